#pragma once
// The window "参保数据查询": the registrations with their payment of a year, chosen by any of
// college, class, person category, identity status, district and payment state, and part of a
// name or identity number; the list, its footer, export and print. An MDI child, freed when
// closed.
#include "platform/ado/ado.h"
#include "platform/controls/form.h"

class TDBGridEh;
class TSaveDialog;

class TFrm_PayQuery : public TForm {
    Q_OBJECT
  public:
    explicit TFrm_PayQuery(QWidget* parent = nullptr);

    TComboBox* ComboBox1;  // 参保年度
    TComboBox* ComboBox2;  // 学院
    TComboBox* ComboBox3;  // 班级
    TComboBox* ComboBox4;  // 人员类别
    TComboBox* ComboBox5;  // 身份情况
    TComboBox* ComboBox6;  // 户籍所属城区
    TComboBox* ComboBox7;  // 缴费状态
    TEdit* Edit1;          // 姓名 (a part)
    TEdit* Edit2;          // 身份证号 (a part)
    TBitBtn* BitBtn1;      // 查  询
    TBitBtn* BitBtn2;      // 导  出
    TBitBtn* BitBtn3;      // 打  印
    TBitBtn* BitBtn4;      // 退  出
    TDBGridEh* DBGridEh1;  // the list
    TADOQuery* ADOQuery1;
    TSaveDialog* SaveDialog1;

    void FormShow(QObject* Sender);
    void FormClose(QObject* Sender, TCloseAction& Action);
    void ComboBox2Change(QObject* Sender);  // college: its classes
    void BitBtn1Click(QObject* Sender);
    void BitBtn2Click(QObject* Sender);
    void BitBtn3Click(QObject* Sender);
    void BitBtn4Click(QObject* Sender);

    void Query();
};
