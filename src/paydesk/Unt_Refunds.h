#pragma once
// The window "缴费退付": a paid registration of a year found by part of its name or identity
// number, refunded by a type of the coded list 退付类型, an amount up to what was paid less what
// was refunded, a date and a remark; the refunds of the year listed, exported and printed; a
// refund never submitted may be deleted. An MDI child, freed when closed.
#include "platform/ado/ado.h"
#include "platform/controls/form.h"

class TDBGridEh;
class TSaveDialog;

class TFrm_Refunds : public TForm {
    Q_OBJECT
  public:
    explicit TFrm_Refunds(QWidget* parent = nullptr);

    TComboBox* ComboBox1;      // 参保年度
    TEdit* Edit1;              // 姓名或身份证号 (part of either)
    TBitBtn* BitBtn1;          // 查  找
    TComboBox* ComboBox2;      // 退付类型
    TEdit* Edit2;              // 退付金额: what may still be refunded offered
    TEdit* Edit3;              // 退付日期
    TEdit* Edit4;              // 备注
    TBitBtn* BitBtn2;          // 退  付
    TBitBtn* BitBtn3;          // 删除退付
    TBitBtn* BitBtn4;          // 导  出
    TBitBtn* BitBtn5;          // 打  印
    TBitBtn* BitBtn6;          // 退  出
    TDBGridEh* DBGridEh1;      // the paid registrations found
    TDBGridEh* DBGridEh2;      // the refunds of the year
    TADOQuery* ADOQuery1;      // the found
    TADOQuery* ADOQuery2;      // the refunds
    TSaveDialog* SaveDialog1;  // the refunds' export

    void FormShow(QObject* Sender);
    void FormClose(QObject* Sender, TCloseAction& Action);
    void ComboBox1Change(QObject* Sender);  // another year: found and refunds again
    void BitBtn1Click(QObject* Sender);
    void BitBtn2Click(QObject* Sender);
    void BitBtn3Click(QObject* Sender);
    void BitBtn4Click(QObject* Sender);
    void BitBtn5Click(QObject* Sender);
    void BitBtn6Click(QObject* Sender);

    void Find();
    void RefreshRefunds();

  private:
    void OfferRest(int row);
};
