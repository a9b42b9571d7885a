#pragma once
// The window "操作记录": the server's record of who added, corrected or deleted a registration,
// a payment, a refund or a year's standard, and when, with the values before and after; chosen
// by registration (its key or identity number), by login or by day; the list and its export. An
// MDI child, freed when closed. A file keeps no record: the menu says so instead of opening it.
#include "platform/ado/ado.h"
#include "platform/controls/form.h"

class TDBGridEh;
class TSaveDialog;

class TFrm_OperationLog : public TForm {
    Q_OBJECT
  public:
    explicit TFrm_OperationLog(QWidget* parent = nullptr);

    TEdit* Edit1;          // 登记编号或身份证号
    TComboBox* ComboBox1;  // 操作员
    TEdit* Edit2;          // 日期 (YYYY-MM-DD; empty: every day)
    TBitBtn* BitBtn1;      // 查  询
    TBitBtn* BitBtn2;      // 导  出
    TBitBtn* BitBtn3;      // 退  出
    TDBGridEh* DBGridEh1;  // the record
    TADOQuery* ADOQuery1;  // the record chosen
    TADOQuery* ADOQuery2;  // the logins it names
    TSaveDialog* SaveDialog1;

    void FormCreate();
    void FormShow(QObject* Sender);
    void FormClose(QObject* Sender, TCloseAction& Action);
    void BitBtn1Click(QObject* Sender);
    void BitBtn2Click(QObject* Sender);
    void BitBtn3Click(QObject* Sender);
};
