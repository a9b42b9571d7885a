/*
 * Finds a year's payments by part of a name or identity number, records refunds against the chosen
 * one, and lists the year's refunds for export and print. Find fills ADOQuery1 and the upper grid,
 * whose current row decides which payment BitBtn2Click refunds and what OfferRest puts into Edit2.
 * RefreshRefunds fills ADOQuery2 and the lower grid, whose current row is what BitBtn3Click
 * deletes. Both lists follow the year in ComboBox1, and a refund recorded or deleted shows in
 * both, so those steps run Find and RefreshRefunds together.
 */
#include "paydesk/Unt_Refunds.h"

#include <QHBoxLayout>
#include <QRegularExpression>
#include <QVBoxLayout>

#include "data/funpub.h"
#include "desk/gridprint.h"
#include "formsupport/gridsupport.h"
#include "formsupport/lookup.h"
#include "paydesk/payform.h"
#include "payments/money.h"
#include "payments/payments.h"
#include "platform/controls/application.h"
#include "platform/dialogs/dialogs.h"
#include "platform/grid/dbgrideh.h"
#include "platform/grid/exportformats.h"
#include "platform/grid/listgrid.h"
#include "round/roundform.h"

// Builds the window from top to bottom: the search row, the payments found, the entry row, the
// buttons, the year's refunds. The handlers are connected last, so filling the years and the date
// cannot start a search while the window is still being put together.
TFrm_Refunds::TFrm_Refunds(QWidget* parent) : TForm(parent) {
    RoundForm::Setup(this, "Frm_Refunds", "缴费退付", 900, 600);
    auto* layout = new QVBoxLayout(this);
    auto* find = new QHBoxLayout;
    ComboBox1 = PayForm::AddCombo(this, find, "ComboBox1", "参保年度", 70);
    Edit1 = PayForm::AddEdit(this, find, "Edit1", "姓名或身份证号", 160);
    BitBtn1 = RoundForm::AddButton(this, find, "BitBtn1", "查  找");
    find->addStretch(1);
    layout->addLayout(find);
    ADOQuery1 = new TADOQuery(this);
    ADOQuery1->setObjectName(QStringLiteral("ADOQuery1"));
    DBGridEh1 = RoundForm::ListGrid(this, "DBGridEh1", ADOQuery1, "DataSource1", {});
    DBGridEh1->Columns().Add({
        {"Name", "姓名", 60},
        {"CID", "身份证号", 132},
        {"XiS_Name", "学院", 108},
        {"ClassName", "班级", 85},
        {"Paid", "实缴金额", 70},
        {"PaidOn", "缴费日期", 76},
        {"Receipt", "票据号", 100},
        {"Refunded", "已退金额", 70},
    });
    layout->addWidget(DBGridEh1, 1);
    auto* entry = new QHBoxLayout;
    ComboBox2 = PayForm::AddCombo(this, entry, "ComboBox2", "退付类型", 90);
    Edit2 = PayForm::AddEdit(this, entry, "Edit2", "退付金额", 80);
    Edit3 = PayForm::AddEdit(this, entry, "Edit3", "退付日期", 90);
    Edit4 = PayForm::AddEdit(this, entry, "Edit4", "备注", 160);
    entry->addStretch(1);
    layout->addLayout(entry);
    auto* buttons = new QHBoxLayout;
    auto button = [&](const char* name, const char* caption) {
        return RoundForm::AddButton(this, buttons, name, caption);
    };
    BitBtn2 = button("BitBtn2", "退  付");
    BitBtn3 = button("BitBtn3", "删除退付");
    BitBtn4 = button("BitBtn4", "导  出");
    BitBtn5 = button("BitBtn5", "打  印");
    BitBtn6 = button("BitBtn6", "退  出");
    buttons->addStretch(1);
    layout->addLayout(buttons);
    ADOQuery2 = new TADOQuery(this);
    ADOQuery2->setObjectName(QStringLiteral("ADOQuery2"));
    DBGridEh2 = RoundForm::ListGrid(this, "DBGridEh2", ADOQuery2, "DataSource2", {});
    // The upper grid needs no footer colour: RefreshRefunds puts a money footer under this one
    // alone.
    DBGridEh2->SetFooterColor(palette().color(QPalette::Base));
    DBGridEh2->Columns().Add({
        {"Name", "姓名", 60},
        {"CID", "身份证号", 132},
        {"XiS_Name", "学院", 108},
        {"ClassName", "班级", 85},
        {"Refunded", "退付金额", 70},
        {"TypeName", "退付类型", 70},
        {"RefundedOn", "退付日期", 76},
        {"Receipt", "票据号", 100},
        {"Remark", "备注", 120},
    });
    layout->addWidget(DBGridEh2, 1);
    SaveDialog1 = NewExportDialog(this, QStringLiteral("SaveDialog1"));

    ADOQuery1->SetConnection(SharedConnection);
    ADOQuery2->SetConnection(SharedConnection);
    PayForm::FillYears(ComboBox1);
    // Written as yyyy-MM-dd, a form PayDate::Parse reads back in BitBtn2Click, so the offered date
    // can be left as it is.
    Edit3->setText(PayDate::Text(QDate::currentDate()));

    ConnectHandler(this, &TForm::OnShow, this, &TFrm_Refunds::FormShow);
    ConnectHandler(this, &TForm::OnClose, this, &TFrm_Refunds::FormClose);
    ConnectHandler(ComboBox1, &TComboBox::OnChange, this, &TFrm_Refunds::ComboBox1Change);
    ConnectHandler(BitBtn1, &TBitBtn::OnClick, this, &TFrm_Refunds::BitBtn1Click);
    ConnectHandler(BitBtn2, &TBitBtn::OnClick, this, &TFrm_Refunds::BitBtn2Click);
    ConnectHandler(BitBtn3, &TBitBtn::OnClick, this, &TFrm_Refunds::BitBtn3Click);
    ConnectHandler(BitBtn4, &TBitBtn::OnClick, this, &TFrm_Refunds::BitBtn4Click);
    ConnectHandler(BitBtn5, &TBitBtn::OnClick, this, &TFrm_Refunds::BitBtn5Click);
    ConnectHandler(BitBtn6, &TBitBtn::OnClick, this, &TFrm_Refunds::BitBtn6Click);
    // A move to another row replaces whatever stands in Edit2, a typed amount included, so an
    // amount meant for one payment is not carried over to the next.
    connect(ADOQuery1, &TADOQuery::CurrentChanged, this, &TFrm_Refunds::OfferRest);
}

void TFrm_Refunds::FormShow(QObject*) {
    FillLookup(ComboBox2,
               QStringLiteral("Select ID,Name From Code_StateList Where MasterID = 3 "
                              "Order by ID"),
               LookupPrefix::None, CodeListKeep::Store);
    // The first type is offered; -1 leaves nothing chosen when the coded list has no rows.
    ComboBox2->setItemIndex(ComboBox2->Items().Count() > 0 ? 0 : -1);
    Find();
    RefreshRefunds();
}

void TFrm_Refunds::FormClose(QObject*, TCloseAction& Action) { Action = caFree; }

void TFrm_Refunds::ComboBox1Change(QObject*) {
    Find();
    RefreshRefunds();
}

void TFrm_Refunds::Find() {
    Payments::Filter f;
    f.year = PayForm::ChosenYear(ComboBox1);
    f.state = Payments::State::WithPayment;
    // The pattern needs at least one character, so an empty field counts as a name part and stays
    // empty. "2001" or "123X" goes to numberPart, "张" to namePart; one of the two is set, the
    // other keeps its default.
    const QString part = Edit1->Text().trimmed();
    // Digits (or the X at the end) are a part of an identity number; anything else a name.
    static const QRegularExpression number(QStringLiteral("^[0-9xX]+$"));
    (number.match(part).hasMatch() ? f.numberPart : f.namePart) = part;
    const Payments::Statement s =
        Payments::YearList(f, SharedConnection && SharedConnection->Server());
    // Called here as well as from CurrentChanged, so a fresh list offers its amount without the
    // clerk having to pick a row first. A list that could not be read leaves Edit2 alone.
    if (RunSQL(ADOQuery1, s.sql, s.values)) OfferRest(ADOQuery1->CurrentRow());
}

void TFrm_Refunds::RefreshRefunds() {
    // The test of SharedConnection comes first so that a null connection chooses the statement of
    // the local engine instead of being dereferenced.
    const Payments::Statement s = Payments::RefundList(
        PayForm::ChosenYear(ComboBox1), SharedConnection && SharedConnection->Server());
    if (!RunSQL(ADOQuery2, s.sql, s.values)) return;
    // The total adds the whole fen of RefundFen, not the text shown in the column: 19000 and 19050
    // give 38050, shown as 380.50.
    PayForm::SetMoneyFooter(
        DBGridEh2, QStringLiteral("CID"), ADOQuery2->RecordCount(),
        {{QStringLiteral("Refunded"), PayForm::SumFen(ADOQuery2, "RefundFen")}});
}

// Offers what is left of the payment in `row`: 38000 fen paid and 19000 refunded give "190.00". A
// row outside the list, as when nothing was found, returns early and leaves Edit2 unchanged.
void TFrm_Refunds::OfferRest(int row) {
    if (!ADOQuery1->Active() || row < 0 || row >= ADOQuery1->RecordCount()) return;
    const qint64 paid =
        ADOQuery1->Value(row, ADOQuery1->FindField(QStringLiteral("PaidFen"))).toLongLong();
    const qint64 refunded =
        ADOQuery1->Value(row, ADOQuery1->FindField(QStringLiteral("RefundFen"))).toLongLong();
    Edit2->setText(Money::Text(paid - refunded));
}

void TFrm_Refunds::BitBtn1Click(QObject*) { Find(); }

// Records a refund of the current payment after checking the choice, the amount and the date in
// that order; the first failure is told, and a bad field gets the focus. Nothing is written before
// all three have passed.
void TFrm_Refunds::BitBtn2Click(QObject*) {
    if (!ADOQuery1->Active() || ADOQuery1->CurrentRow() < 0) {
        ShowMsg(QStringLiteral("请先查找并选择要退付的缴费人员"), MsgKind::Warning);
        return;
    }
    const std::optional<qint64> fen = Money::Parse(Edit2->Text());
    // Parse gives nothing for text that is no amount, but "0" parses to 0, hence the second test.
    // "190.50" becomes 19050 fen.
    if (!fen || *fen <= 0) {
        ShowMsg(QStringLiteral("退付金额无效，请输入如 380 或 190.50 的金额"), MsgKind::Warning);
        Edit2->setFocus();
        return;
    }
    const QDate date = PayDate::Parse(Edit3->Text());
    if (!date.isValid()) {
        ShowMsg(QStringLiteral("退付日期无效，请按 2027-01-04 的格式输入"), MsgKind::Warning);
        Edit3->setFocus();
        return;
    }
    const int r = ADOQuery1->CurrentRow();
    // Filled by position, so the order here must stay that of the members of Payments::Refund:
    // payment, type code, fen, date, remark.
    Payments::Refund refund{
        ADOQuery1->Value(r, ADOQuery1->FindField(QStringLiteral("PaymentID"))).toLongLong(),
        CodeAt(ComboBox2, ComboBox2->ItemIndex()), *fen, date, Edit4->Text()};
    // A refusal by RecordRefund arrives as an exception. Its message is shown and the method ends
    // with the entries untouched, so the clerk can correct them and try again.
    try {
        Payments::RecordRefund(SharedConnection, refund);
    } catch (const Exception& e) {
        ShowMsg(e.Message(), MsgKind::Warning);
        return;
    }
    // The remark belongs to one refund and is cleared; the type and date stay for the next. Find
    // then offers the amount anew from the re-read sums.
    Edit4->clear();
    Find();
    RefreshRefunds();
}

void TFrm_Refunds::BitBtn3Click(QObject*) {
    if (!ADOQuery2->Active() || ADOQuery2->CurrentRow() < 0) return;
    const int r = ADOQuery2->CurrentRow();
    const QString name = ADOQuery2->Value(r, ADOQuery2->FindField(QStringLiteral("Name")));
    // An answer other than 'y' leaves the refund in place.
    if (ShowMsg(QStringLiteral("是否删除 %1 的这笔退付?").arg(name), MsgKind::Question) != 'y')
        return;
    try {
        Payments::DeleteRefund(
            SharedConnection,
            ADOQuery2->Value(r, ADOQuery2->FindField(QStringLiteral("ID"))).toLongLong());
    } catch (const Exception& e) {
        ShowMsg(e.Message(), MsgKind::Warning);
        return;
    }
    // The upper list is read again too, because its 已退金额 and the amount offered from it change
    // with the deletion.
    Find();
    RefreshRefunds();
}

void TFrm_Refunds::BitBtn4Click(QObject*) {
    ExportGrid(DBGridEh2, SaveDialog1,
               QStringLiteral("缴费退付_%1").arg(PayForm::ChosenYear(ComboBox1)));
}

void TFrm_Refunds::BitBtn5Click(QObject*) {
    // A list that never opened prints with a count of 0 instead of being asked for its rows.
    const int n = ADOQuery2->Active() ? ADOQuery2->RecordCount() : 0;
    const TGridPrint print(DBGridEh2, QStringLiteral("缴费退付名单"),
                           PrintHeading({QStringLiteral("参保年度：") + ComboBox1->Text()}),
                           PersonsClosing(n));
    PreviewGridPrint(print, this);
}

void TFrm_Refunds::BitBtn6Click(QObject*) { Close(); }
