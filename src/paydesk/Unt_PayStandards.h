#pragma once
// The dialog "缴费标准": the amount due of a year for each identity status, an empty field for a
// status without one. Shown modally from 人员缴费.
#include <QList>

#include "payments/payments.h"
#include "platform/controls/form.h"

class TFrm_PayStandards : public TForm {
    Q_OBJECT
  public:
    TFrm_PayStandards(int year, QWidget* parent = nullptr);

    TLabel* Label1;       // the year
    QList<TEdit*> Edits;  // one per status, in the order of the list
    TBitBtn* BitBtn1;     // 保  存
    TBitBtn* BitBtn2;     // 取  消

    void BitBtn1Click(QObject* Sender);
    void BitBtn2Click(QObject* Sender);

  private:
    int year_;
    QList<Payments::Standard> standards_;
};
