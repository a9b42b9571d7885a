/*
 * Adds five more conditions to the year, college, class and payment state of TPayListForm and
 * shows the matching persons in the inherited grid. The constructor places the boxes, buttons and
 * columns, FormShow fills the three lookup boxes, and Query merges the inherited filter with the
 * added fields before OpenList runs it. Export and print both work from the inherited grid
 * DBGridEh1, so they follow the last list opened.
 */
#include "paydesk/Unt_PayQuery.h"

#include <QHBoxLayout>
#include <QVBoxLayout>

#include "data/funpub.h"
#include "data/statements.h"
#include "desk/gridprint.h"
#include "formsupport/gridsupport.h"
#include "paydesk/payform.h"
#include "payments/payments.h"
#include "platform/controls/application.h"
#include "platform/dialogs/dialogs.h"
#include "platform/grid/dbgrideh.h"
#include "platform/grid/exportformats.h"
#include "platform/grid/listgrid.h"
#include "round/roundform.h"

TFrm_PayQuery::TFrm_PayQuery(QWidget* parent)
    : TPayListForm(parent, "Frm_PayQuery", "参保数据查询") {
    auto* row2 = new QHBoxLayout;
    ComboBox5 = PayForm::AddCombo(this, row2, "ComboBox5", "人员类别", 90);
    ComboBox6 = PayForm::AddCombo(this, row2, "ComboBox6", "身份情况", 90);
    ComboBox7 = PayForm::AddCombo(this, row2, "ComboBox7", "户籍所属城区", 90);
    Edit1 = PayForm::AddEdit(this, row2, "Edit1", "姓名", 80);
    Edit2 = PayForm::AddEdit(this, row2, "Edit2", "身份证号", 130);
    row2->addStretch(1);
    Rows()->addLayout(row2);
    auto* buttons = new QHBoxLayout;
    BitBtn1 = RoundForm::AddButton(this, buttons, "BitBtn1", "查  询");
    BitBtn2 = RoundForm::AddButton(this, buttons, "BitBtn2", "导  出");
    BitBtn3 = RoundForm::AddButton(this, buttons, "BitBtn3", "打  印");
    BitBtn4 = RoundForm::AddButton(this, buttons, "BitBtn4", "退  出");
    buttons->addStretch(1);
    Rows()->addLayout(buttons);
    // Each entry gives a field of the list, its caption and its width; the order here is the order
    // of the columns.
    AddList({
        {"Name", "姓名", 60},
        {"CID", "身份证号", 132},
        {"XiS_Name", "学院", 108},
        {"ClassName", "班级", 85},
        {"SortName", "人员类别", 70},
        {"SFQK_Name", "身份情况", 70},
        {"Area_Name", "户籍所属城区", 80},
        {"Due", "应缴金额", 70},
        {"Paid", "实缴金额", 70},
        {"PaidOn", "缴费日期", 76},
        {"Receipt", "票据号", 100},
        {"Refunded", "退付金额", 70},
        {"State", "缴费状态", 60},
    });
    ConnectHandler(this, &TForm::OnShow, this, &TFrm_PayQuery::FormShow);
    ConnectHandler(BitBtn1, &TBitBtn::OnClick, this, &TFrm_PayQuery::BitBtn1Click);
    ConnectHandler(BitBtn2, &TBitBtn::OnClick, this, &TFrm_PayQuery::BitBtn2Click);
    ConnectHandler(BitBtn3, &TBitBtn::OnClick, this, &TFrm_PayQuery::BitBtn3Click);
    ConnectHandler(BitBtn4, &TBitBtn::OnClick, this, &TFrm_PayQuery::BitBtn4Click);
}

// Fills the choices only; this handler opens no list, which is left to the query button.
void TFrm_PayQuery::FormShow(QObject*) {
    PayForm::FillAll(ComboBox5, Sql::CategoryLookup);
    PayForm::FillAll(ComboBox6, Sql::StatusLookup);
    PayForm::FillAll(ComboBox7, Sql::DistrictLookup);
}

// CurrentFilter supplies the conditions of the shared boxes, and the assignments below add to that
// same filter. A condition added to this window has to be set before OpenList, which receives the
// finished filter.
void TFrm_PayQuery::Query() {
    Payments::Filter f = CurrentFilter();
    f.categoryCode = PayForm::Chosen(ComboBox5);
    f.statusCode = PayForm::Chosen(ComboBox6);
    f.districtCode = PayForm::Chosen(ComboBox7);
    // Both texts are handed over as typed, without trimming.
    f.namePart = Edit1->Text();
    f.numberPart = Edit2->Text();
    OpenList(f);
}

void TFrm_PayQuery::BitBtn1Click(QObject*) { Query(); }

void TFrm_PayQuery::BitBtn2Click(QObject*) {
    ExportGrid(DBGridEh1, SaveDialog1, QStringLiteral("参保数据查询"));
}

void TFrm_PayQuery::BitBtn3Click(QObject*) {
    // The query may not have been opened yet; the closing line is then built for 0 persons instead
    // of asking a closed query for its count.
    const int n = ADOQuery1->Active() ? ADOQuery1->RecordCount() : 0;
    // The heading takes the year, college and payment state from the texts the boxes show at the
    // time of printing.
    const TGridPrint print(DBGridEh1, QStringLiteral("参保数据查询"),
                           PrintHeading({QStringLiteral("参保年度：") + ComboBox1->Text(),
                                         QStringLiteral("学院：") + ComboBox2->Text(),
                                         QStringLiteral("缴费状态：") + ComboBox4->Text()}),
                           PersonsClosing(n));
    PreviewGridPrint(print, this);
}

void TFrm_PayQuery::BitBtn4Click(QObject*) { Close(); }
