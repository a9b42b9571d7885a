/*
 * Lists the persons of a year with their payments and records or revokes payments for the chosen
 * rows. Refresh reopens the list from the current filter, and moving through it lets OfferDue copy
 * the amount due into the entry field. BitBtn2Click validates the entry fields, combines
 * ChosenRows with the numbers from ReceiptNumbers and passes the payments to Payments::Record in
 * one call. The handlers that open a dialog or change payments end in Refresh, so that the list
 * shows the stored state again.
 */
#include "paydesk/Unt_Payments.h"

#include <QAbstractItemView>
#include <QHBoxLayout>
#include <QItemSelectionModel>
#include <QRegularExpression>
#include <QTableView>
#include <QVBoxLayout>
#include <algorithm>

#include "data/funpub.h"
#include "data/statements.h"
#include "desk/gridprint.h"
#include "formsupport/gridsupport.h"
#include "paydesk/Unt_PayImport.h"
#include "paydesk/Unt_PayStandards.h"
#include "paydesk/payform.h"
#include "payments/money.h"
#include "platform/controls/application.h"
#include "platform/dialogs/dialogs.h"
#include "platform/grid/dbgrideh.h"
#include "platform/grid/exportformats.h"
#include "platform/grid/listgrid.h"
#include "round/roundform.h"

// Counts up from the digits at the end of the first receipt number, keeping the text before them
// and their width. "A099" with a count of 3 gives A099, A100 and A101. An empty result means that
// the number cannot be counted up, so callers have to test for it.
QStringList ReceiptNumbers(const QString& first, int count) {
    const QString r = first.trimmed();
    // A single receipt needs no digits at its end and is returned trimmed, even when it is empty.
    if (count <= 1) return {r};
    // The first group is lazy, so the second takes the whole run of digits at the end: "A099"
    // splits into "A" and "099", not "A09" and "9".
    static const QRegularExpression digits(QStringLiteral("^(.*?)(\\d+)$"));
    const QRegularExpressionMatch m = digits.match(r);
    // Up to 18 digits fit a qint64 with room for counting; 19 digits could overflow it.
    if (!m.hasMatch() || m.captured(2).size() > 18) return {};
    const QString head = m.captured(1);
    // The width is a minimum: 099 is followed by 100, and 99 by 100 with one digit more.
    const int width = int(m.captured(2).size());
    const qint64 start = m.captured(2).toLongLong();
    QStringList out;
    for (int i = 0; i < count; ++i)
        out << head + QStringLiteral("%1").arg(start + i, width, 10, QLatin1Char('0'));
    return out;
}

TFrm_Payments::TFrm_Payments(QWidget* parent) : TPayListForm(parent, "Frm_Payments", "人员缴费") {
    auto* entry = new QHBoxLayout;
    Edit1 = PayForm::AddEdit(this, entry, "Edit1", "缴费日期", 90);
    Edit2 = PayForm::AddEdit(this, entry, "Edit2", "票据号", 110);
    ComboBox5 = PayForm::AddCombo(this, entry, "ComboBox5", "缴费方式", 80);
    Edit3 = PayForm::AddEdit(this, entry, "Edit3", "实缴金额", 80);
    entry->addStretch(1);
    Rows()->addLayout(entry);
    auto* buttons = new QHBoxLayout;
    auto button = [&](const char* name, const char* caption) {
        return RoundForm::AddButton(this, buttons, name, caption);
    };
    BitBtn1 = button("BitBtn1", "缴费标准");
    BitBtn2 = button("BitBtn2", "登记缴费");
    BitBtn3 = button("BitBtn3", "撤销缴费");
    BitBtn4 = button("BitBtn4", "导入缴费名单");
    BitBtn5 = button("BitBtn5", "导  出");
    BitBtn6 = button("BitBtn6", "打  印");
    BitBtn7 = button("BitBtn7", "退  出");
    buttons->addStretch(1);
    Rows()->addLayout(buttons);
    Label1 = new TLabel(this);
    Label1->setObjectName(QStringLiteral("Label1"));
    Label1->setStyleSheet(QStringLiteral("color: red"));
    Rows()->addWidget(Label1);

    // Several rows can be marked at once, which ChosenRows turns into one payment for each person.
    DBGridEh1->View()->setSelectionMode(QAbstractItemView::ExtendedSelection);
    // ID, DueFen and PaymentID, which the handlers read by name, are fields of the query without a
    // column here.
    AddList({
        {"Name", "姓名", 60},
        {"CID", "身份证号", 132},
        {"XiS_Name", "学院", 108},
        {"ClassName", "班级", 85},
        {"SFQK_Name", "身份情况", 70},
        {"Due", "应缴金额", 70},
        {"Paid", "实缴金额", 70},
        {"PaidOn", "缴费日期", 76},
        {"Receipt", "票据号", 100},
        {"Method", "缴费方式", 64},
        {"Refunded", "退付金额", 70},
        {"State", "缴费状态", 60},
    });
    ComboBox5->Items().AddStrings(Payments::Methods());
    ComboBox5->setItemIndex(0);
    Edit1->setText(PayDate::Text(QDate::currentDate()));

    ConnectHandler(this, &TForm::OnShow, this, &TFrm_Payments::FormShow);
    for (TComboBox* box : {ComboBox1, ComboBox3, ComboBox4})
        ConnectHandler(box, &TComboBox::OnChange, this, &TFrm_Payments::ComboBox1Change);
    ConnectHandler(BitBtn1, &TBitBtn::OnClick, this, &TFrm_Payments::BitBtn1Click);
    ConnectHandler(BitBtn2, &TBitBtn::OnClick, this, &TFrm_Payments::BitBtn2Click);
    ConnectHandler(BitBtn3, &TBitBtn::OnClick, this, &TFrm_Payments::BitBtn3Click);
    ConnectHandler(BitBtn4, &TBitBtn::OnClick, this, &TFrm_Payments::BitBtn4Click);
    ConnectHandler(BitBtn5, &TBitBtn::OnClick, this, &TFrm_Payments::BitBtn5Click);
    ConnectHandler(BitBtn6, &TBitBtn::OnClick, this, &TFrm_Payments::BitBtn6Click);
    ConnectHandler(BitBtn7, &TBitBtn::OnClick, this, &TFrm_Payments::BitBtn7Click);
    // Each move to another row offers that person's amount due in Edit3.
    connect(ADOQuery1, &TADOQuery::CurrentChanged, this, &TFrm_Payments::OfferDue);
}

// After the colleges and classes are filled.
void TFrm_Payments::FormShow(QObject*) { Refresh(); }

void TFrm_Payments::ComboBox1Change(QObject*) { Refresh(); }

// Rebuilds the label and the list from the current choices. It is also the first load, called from
// FormShow.
void TFrm_Payments::Refresh() {
    const Payments::Filter f = CurrentFilter();
    // The rows of the last list still coming are not waited for, and the standards are read
    // before the new list: a statement after it would wait for all its rows.
    ADOQuery1->Close();
    try {
        Label1->setCaption(Payments::NoStandardsMessage(SharedConnection, f.year));
    } catch (const Exception& e) {
        // A failure here only changes the label; the list is still opened below.
        Label1->setCaption(e.Message());
    }
    // The amount for the first current row is offered directly, without depending on a
    // CurrentChanged signal during opening.
    if (OpenList(f)) OfferDue(ADOQuery1->CurrentRow());
}

void TFrm_Payments::OfferDue(int row) {
    // The rows fetched so far hold the current one: the rest of a long list is not waited for.
    if (!ADOQuery1->Active() || row < 0 || row >= ADOQuery1->FetchedCount()) return;
    // This replaces whatever was typed in Edit3, so an amount that differs from the one due has to
    // be entered after choosing the person.
    Edit3->setText(ADOQuery1->Value(row, ADOQuery1->FindField(QStringLiteral("Due"))));
}

// Returns the row numbers to record payments for: two or more selected rows, or else the current
// row alone. The result is empty when the query is closed or has no current row.
QList<int> TFrm_Payments::ChosenRows() const {
    QList<int> rows;
    if (!ADOQuery1->Active()) return rows;
    if (const QItemSelectionModel* s = DBGridEh1->View()->selectionModel())
        for (const QModelIndex& i : s->selectedRows()) rows << i.row();
    // A single selected row gives way to the current row, which is the one whose amount OfferDue
    // has put into Edit3.
    if (rows.size() <= 1) {
        rows.clear();
        if (ADOQuery1->CurrentRow() >= 0) rows << ADOQuery1->CurrentRow();
    }
    // The selection model promises no list order, and the receipts are handed out by position.
    // Rows chosen as 7, 2, 5 become 2, 5, 7, so row 2 gets the first number.
    std::sort(rows.begin(), rows.end());
    return rows;
}

// The list is read again whatever the dialog returned, since the amounts due and the notice about
// standards depend on what was saved.
void TFrm_Payments::BitBtn1Click(QObject*) {
    TFrm_PayStandards dialog(PayForm::ChosenYear(ComboBox1), this);
    dialog.ShowModal();
    Refresh();
}

// Checks the rows, date, receipt and amount in turn, and a failed check returns with its message
// before anything is recorded.
void TFrm_Payments::BitBtn2Click(QObject*) {
    const QList<int> rows = ChosenRows();
    if (rows.isEmpty()) {
        ShowMsg(QStringLiteral("请先在列表中选择要登记缴费的人员"), MsgKind::Warning);
        return;
    }
    const int year = PayForm::ChosenYear(ComboBox1);
    const QDate date = PayDate::Parse(Edit1->Text());
    if (!date.isValid()) {
        ShowMsg(QStringLiteral("缴费日期无效，请按 2027-01-04 的格式输入"), MsgKind::Warning);
        Edit1->setFocus();
        return;
    }
    if (Edit2->Text().trimmed().isEmpty()) {
        ShowMsg(QStringLiteral("没有输入票据号,请输入"), MsgKind::Warning);
        Edit2->setFocus();
        return;
    }
    // A result that is not empty has one number per row, which is what allows receipts.at(i)
    // below.
    const QStringList receipts = ReceiptNumbers(Edit2->Text(), int(rows.size()));
    if (receipts.isEmpty()) {
        ShowMsg(QStringLiteral("为多人登记缴费时，票据号须以数字结尾，依次递增"), MsgKind::Warning);
        Edit2->setFocus();
        return;
    }
    // One amount typed holds for one person; several pay each their own amount due.
    std::optional<qint64> typed;
    if (rows.size() == 1) {
        typed = Money::Parse(Edit3->Text());
        // For one person the amount must parse and be above zero.
        if (!typed || *typed <= 0) {
            ShowMsg(QStringLiteral("实缴金额无效，请输入如 380 或 380.50 的金额"),
                    MsgKind::Warning);
            Edit3->setFocus();
            return;
        }
    }
    const int id = ADOQuery1->FindField(QStringLiteral("ID"));
    const int due = ADOQuery1->FindField(QStringLiteral("DueFen"));
    QList<Payments::Payment> payments;
    for (int i = 0; i < rows.size(); ++i) {
        const int r = rows.at(i);
        // Year, date and method are shared, while the person and receipt belong to position i. For
        // several rows the amount comes from DueFen, the field read as a whole number of fen, and
        // not from the display text in Due.
        payments << Payments::Payment{ADOQuery1->Value(r, id),
                                      year,
                                      typed ? *typed : ADOQuery1->Value(r, due).toLongLong(),
                                      date,
                                      receipts.at(i),
                                      ComboBox5->Text()};
    }
    try {
        // The whole list goes into one call. On an exception the entry fields are left as typed,
        // so the recording can be repeated after a correction.
        Payments::Record(SharedConnection, payments);
    } catch (const Exception& e) {
        ShowMsg(e.Message(), MsgKind::Warning);
        return;
    }
    // The next receipt offered when the numbers count up.
    const QStringList next = ReceiptNumbers(receipts.last(), 2);
    // After A101 the field offers A102. A number without digits at its end gives an empty list,
    // and the field is cleared so that the used number is not left standing.
    Edit2->setText(next.size() == 2 ? next.last() : QString());
    Refresh();
}

// Works on the current row only, even when several rows are selected.
void TFrm_Payments::BitBtn3Click(QObject*) {
    if (!ADOQuery1->Active() || ADOQuery1->CurrentRow() < 0) return;
    const int r = ADOQuery1->CurrentRow();
    auto value = [&](const char* field) {
        return ADOQuery1->Value(r, ADOQuery1->FindField(QLatin1String(field)));
    };
    const int year = PayForm::ChosenYear(ComboBox1);
    // An empty PaymentID marks a person without a payment in the listed year, so there is nothing
    // to revoke.
    if (value("PaymentID").isEmpty()) {
        ShowMsg(QStringLiteral("%1 在 %2 年度没有缴费记录").arg(value("Name")).arg(year),
                MsgKind::Warning);
        return;
    }
    // Any answer other than 'y' leaves the payment in place. Receipt and amount are filled in by
    // one arg call, so a percent sign in the receipt text is not taken for the marker of the
    // amount.
    if (ShowMsg(QStringLiteral("是否撤销 %1 的 %2 年度缴费（票据号 %3，¥ %4）?")
                    .arg(value("Name"))
                    .arg(year)
                    .arg(value("Receipt"), value("Paid")),
                MsgKind::Question) != 'y')
        return;
    try {
        Payments::Revoke(SharedConnection, value("PaymentID").toLongLong());
    } catch (const Exception& e) {
        ShowMsg(e.Message(), MsgKind::Warning);
        return;
    }
    Refresh();
}

// Refreshes after the dialog closes without asking for its result, because its import may have
// written rows before it was left through the exit button.
void TFrm_Payments::BitBtn4Click(QObject*) {
    TFrm_PayImport dialog(PayForm::ChosenYear(ComboBox1), this);
    dialog.ShowModal();
    Refresh();
}

void TFrm_Payments::BitBtn5Click(QObject*) {
    // The suggested name carries the chosen year, for example 人员缴费_2027.
    ExportGrid(DBGridEh1, SaveDialog1,
               QStringLiteral("人员缴费_%1").arg(PayForm::ChosenYear(ComboBox1)));
}

void TFrm_Payments::BitBtn6Click(QObject*) {
    // A query that is not open counts as 0 persons in the closing line, as when opening the list
    // has failed.
    const int n = ADOQuery1->Active() ? ADOQuery1->RecordCount() : 0;
    const TGridPrint print(DBGridEh1, QStringLiteral("人员缴费名单"),
                           PrintHeading({QStringLiteral("参保年度：") + ComboBox1->Text(),
                                         QStringLiteral("学院：") + ComboBox2->Text(),
                                         QStringLiteral("班级：") + ComboBox3->Text(),
                                         QStringLiteral("缴费状态：") + ComboBox4->Text()}),
                           PersonsClosing(n));
    PreviewGridPrint(print, this);
}

void TFrm_Payments::BitBtn7Click(QObject*) { Close(); }
