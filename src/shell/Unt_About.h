#pragma once
// 关于本软件: the version, the build date, the database in use and its schema step.
#include "platform/controls/form.h"

class TADOConnection;
class TBitBtn;
class TLabel;

class TFrm_About : public TForm {
    Q_OBJECT
  public:
    // `where` names the database as the clerk knows it (the file, or the server and login);
    // empty when none is open. `connection` is read for the schema step.
    TFrm_About(const QString& where, TADOConnection* connection, QWidget* parent = nullptr);

    TLabel* Label1;  // the program's name
    TLabel* Label2;  // 版本
    TLabel* Label3;  // 编译日期
    TLabel* Label4;  // 数据库
    TLabel* Label5;  // 数据库格式
    TBitBtn* BitBtn1;
};

// The build date of the program, yyyy-MM-dd.
QString BuildDate();
