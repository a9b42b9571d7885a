#pragma once
// The dialog "导出数据": collection copies of one college, or of some of its classes, into a
// folder, one file for the college or one for each class, with or without the present
// registrations. A modal dialog of the main window. Opened at a college on the copy the school
// sent, it also writes that copy back for the school, sealed when 加密 is ticked.
#include <QStringList>

#include "platform/controls/form.h"

class QListWidget;
class TEdit;

class TFrm_CollectExport : public TForm {
    Q_OBJECT
  public:
    explicit TFrm_CollectExport(QWidget* parent = nullptr);

    TComboBox* ComboBox1;   // the college
    QListWidget* ListBox1;  // its classes, checkable; none checked: every class
    TCheckBox* CheckBox1;   // 包含现有参保登记
    TCheckBox* CheckBox2;   // 按班级分别导出
    TCheckBox* CheckBox3;   // 加密
    TEdit* Edit1;           // the folder
    TBitBtn* BitBtn1;       // 选择文件夹
    TBitBtn* BitBtn2;       // 导  出
    TBitBtn* BitBtn3;       // 退  出
    TBitBtn* BitBtn4;       // 交回学校 (shown only on a collection copy)

    void FormCreate();
    void FormClose(QObject* Sender, TCloseAction& Action);
    void ComboBox1Change(QObject* Sender);
    void BitBtn1Click(QObject* Sender);
    void BitBtn2Click(QObject* Sender);
    void BitBtn3Click(QObject* Sender);
    void BitBtn4Click(QObject* Sender);

  private:
    QStringList collegeCodes_;  // by the entries of ComboBox1
};
