#pragma once
// The window "参保数据查询": the registrations with their payment of a year, chosen by any of
// college, class, person category, identity status, district and payment state, and part of a
// name or identity number; the list, its footer, export and print. An MDI child, freed when
// closed.
#include "paydesk/payform.h"

class TFrm_PayQuery : public TPayListForm {
    Q_OBJECT
  public:
    explicit TFrm_PayQuery(QWidget* parent = nullptr);

    TComboBox* ComboBox5;  // 人员类别
    TComboBox* ComboBox6;  // 身份情况
    TComboBox* ComboBox7;  // 户籍所属城区
    TEdit* Edit1;          // 姓名 (a part)
    TEdit* Edit2;          // 身份证号 (a part)
    TBitBtn* BitBtn1;      // 查  询
    TBitBtn* BitBtn2;      // 导  出
    TBitBtn* BitBtn3;      // 打  印
    TBitBtn* BitBtn4;      // 退  出

    void FormShow(QObject* Sender);
    void BitBtn1Click(QObject* Sender);
    void BitBtn2Click(QObject* Sender);
    void BitBtn3Click(QObject* Sender);
    void BitBtn4Click(QObject* Sender);

    void Query();
};
