#pragma once
// The window "人员缴费": the registrations of a year with their payments, chosen by college, class
// and state; the payment of the chosen rows recorded (the amount due offered, the date today, a
// receipt number unique in the year), a payment never submitted taken back, the year's standards
// set, the bank's list imported; the list exported and printed. An MDI child, freed when closed.
#include "paydesk/payform.h"

class TFrm_Payments : public TPayListForm {
    Q_OBJECT
  public:
    explicit TFrm_Payments(QWidget* parent = nullptr);

    TEdit* Edit1;          // 缴费日期
    TEdit* Edit2;          // 票据号 (of the first chosen row; the next ones count up)
    TComboBox* ComboBox5;  // 缴费方式
    TEdit* Edit3;          // 实缴金额: the amount due of the current row offered
    TLabel* Label1;        // what the year lacks (its standards)
    TBitBtn* BitBtn1;      // 缴费标准
    TBitBtn* BitBtn2;      // 登记缴费
    TBitBtn* BitBtn3;      // 撤销缴费
    TBitBtn* BitBtn4;      // 导入缴费名单
    TBitBtn* BitBtn5;      // 导  出
    TBitBtn* BitBtn6;      // 打  印
    TBitBtn* BitBtn7;      // 退  出

    void FormShow(QObject* Sender);
    void ComboBox1Change(QObject* Sender);  // year, class or state: the list again
    void BitBtn1Click(QObject* Sender);
    void BitBtn2Click(QObject* Sender);
    void BitBtn3Click(QObject* Sender);
    void BitBtn4Click(QObject* Sender);
    void BitBtn5Click(QObject* Sender);
    void BitBtn6Click(QObject* Sender);
    void BitBtn7Click(QObject* Sender);

    // The list of the filters read again; its footer follows once all its rows are in.
    void Refresh();
    // The rows chosen: those selected in the grid, or the current one.
    QList<int> ChosenRows() const;

  protected:
    void CollegeChanged() override { Refresh(); }

  private:
    void OfferDue(int row);
};

// The receipt numbers of `count` payments from `first`: its last digits counted up with their
// width kept ("A0098" -> A0098, A0099, A0100). Empty when `count` > 1 and `first` does not end
// in a digit.
QStringList ReceiptNumbers(const QString& first, int count);
