#pragma once
// The windows "参保人缴费数据报盘" and "参保人缴费退付报盘": for a year, the payments (or refunds)
// submitted as the full list or only those no submission carried yet, in the formats of every
// export; the history of all submissions beside them. MDI children, freed when closed.
#include "payments/paysubmit.h"
#include "platform/ado/ado.h"
#include "platform/controls/form.h"

class TDBGridEh;
class TSaveDialog;

class TFrm_MoneySubmissions : public TForm {
    Q_OBJECT
  public:
    TFrm_MoneySubmissions(PaySubmit::Kind kind, QWidget* parent);

    TComboBox* ComboBox1;      // 参保年度
    TLabel* Label1;            // how many were never submitted
    TBitBtn* BitBtn1;          // 全部报盘
    TBitBtn* BitBtn2;          // 补录报盘: only those never submitted
    TBitBtn* BitBtn3;          // 退  出
    TDBGridEh* DBGridEh1;      // the history of submissions
    TADOQuery* ADOQuery1;      // the history
    TSaveDialog* SaveDialog1;  // the submission's file

    void FormShow(QObject* Sender);
    void FormClose(QObject* Sender, TCloseAction& Action);
    void ComboBox1Change(QObject* Sender);
    void BitBtn1Click(QObject* Sender);
    void BitBtn2Click(QObject* Sender);
    void BitBtn3Click(QObject* Sender);

    void Refresh();

  private:
    PaySubmit::Kind kind_;
};

class TFrm_PaySubmissions : public TFrm_MoneySubmissions {
    Q_OBJECT
  public:
    explicit TFrm_PaySubmissions(QWidget* parent = nullptr)
        : TFrm_MoneySubmissions(PaySubmit::Kind::Payments, parent) {}
};

class TFrm_RefundSubmissions : public TFrm_MoneySubmissions {
    Q_OBJECT
  public:
    explicit TFrm_RefundSubmissions(QWidget* parent = nullptr)
        : TFrm_MoneySubmissions(PaySubmit::Kind::Refunds, parent) {}
};
