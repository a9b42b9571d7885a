/*
 * Shows how many payments or refunds of a year still await submission and exports them in full or
 * only the remainder. One class serves both windows: kind_ selects the captions, the statement
 * that is counted and the data that is exported. Refresh loads the history and recounts; it runs
 * when the window is shown, when the year changes and from the callback of each export.
 */
#include "paydesk/Unt_PaySubmissions.h"

#include <QHBoxLayout>
#include <QVBoxLayout>

#include "data/funpub.h"
#include "data/statements.h"
#include "paydesk/payform.h"
#include "payments/paysql.h"
#include "platform/controls/application.h"
#include "platform/dialogs/dialogs.h"
#include "platform/grid/dbgrideh.h"
#include "platform/grid/exportformats.h"
#include "platform/grid/listgrid.h"
#include "round/roundform.h"

TFrm_MoneySubmissions::TFrm_MoneySubmissions(PaySubmit::Kind kind, QWidget* parent)
    : TForm(parent), kind_(kind) {
    const bool payments = kind == PaySubmit::Kind::Payments;
    // The two kinds also get different form names, so the windows can be told apart by name.
    RoundForm::Setup(this, payments ? "Frm_PaySubmissions" : "Frm_RefundSubmissions",
                     payments ? "参保人缴费数据报盘" : "参保人缴费退付报盘", 640, 420);
    auto* layout = new QVBoxLayout(this);
    auto* top = new QHBoxLayout;
    ComboBox1 = PayForm::AddCombo(this, top, "ComboBox1", "参保年度", 70);
    Label1 = new TLabel(this);
    Label1->setObjectName(QStringLiteral("Label1"));
    top->addWidget(Label1, 1);
    BitBtn1 = RoundForm::AddButton(this, top, "BitBtn1", "全部报盘");
    BitBtn2 = RoundForm::AddButton(this, top, "BitBtn2", "补录报盘");
    BitBtn3 = RoundForm::AddButton(this, top, "BitBtn3", "退  出");
    layout->addLayout(top);
    ADOQuery1 = new TADOQuery(this);
    ADOQuery1->setObjectName(QStringLiteral("ADOQuery1"));
    DBGridEh1 = RoundForm::ListGrid(this, "DBGridEh1", ADOQuery1, "DataSource1", {});
    DBGridEh1->Columns().Add({
        {"Time", "报盘时间", 140},
        {"Kind", "报盘类型", 120},
        {"Rows", "人数", 60},
        {"FileName", "报盘文件", 300},
    });
    layout->addWidget(DBGridEh1, 1);
    SaveDialog1 = NewExportDialog(this, QStringLiteral("SaveDialog1"));
    ADOQuery1->SetConnection(SharedConnection);
    // The years are filled before OnChange is connected below, so filling them does not run
    // Refresh; the first one comes from FormShow.
    PayForm::FillYears(ComboBox1);
    ConnectHandler(this, &TForm::OnShow, this, &TFrm_MoneySubmissions::FormShow);
    ConnectHandler(this, &TForm::OnClose, this, &TFrm_MoneySubmissions::FormClose);
    ConnectHandler(ComboBox1, &TComboBox::OnChange, this, &TFrm_MoneySubmissions::ComboBox1Change);
    ConnectHandler(BitBtn1, &TBitBtn::OnClick, this, &TFrm_MoneySubmissions::BitBtn1Click);
    ConnectHandler(BitBtn2, &TBitBtn::OnClick, this, &TFrm_MoneySubmissions::BitBtn2Click);
    ConnectHandler(BitBtn3, &TBitBtn::OnClick, this, &TFrm_MoneySubmissions::BitBtn3Click);
}

void TFrm_MoneySubmissions::FormShow(QObject*) { Refresh(); }

// Asks for the window to be freed on closing instead of only hidden.
void TFrm_MoneySubmissions::FormClose(QObject*, TCloseAction& Action) { Action = caFree; }

void TFrm_MoneySubmissions::ComboBox1Change(QObject*) { Refresh(); }

// The history statement takes neither the year nor the kind, so changing the year affects only the
// count in the label.
void TFrm_MoneySubmissions::Refresh() {
    RunSQL(ADOQuery1, Sql::SubmissionHistory);
    const int year = PayForm::ChosenYear(ComboBox1);
    try {
        // The flag true limits the list to entries not yet submitted, the same value BitBtn2Click
        // passes for the supplementary export.
        const Payments::Statement s =
            PaySubmit::ListStatement(kind_, year, true, SharedConnection->Server());
        TADOQuery q;
        // Wrapping the list statement in a count keeps the number in step with the rows that
        // statement selects. The derived table needs the alias L in many SQL dialects, and the
        // values of the inner statement are passed along unchanged.
        PaySql::Open(q, SharedConnection,
                     QStringLiteral("Select count(*) From (") + s.sql + QStringLiteral(") L"),
                     s.values);
        Label1->setCaption(QStringLiteral("%1 年度尚未报盘的%2：%3 笔")
                               .arg(year)
                               .arg(kind_ == PaySubmit::Kind::Payments ? QStringLiteral("缴费")
                                                                       : QStringLiteral("退付"))
                               .arg(q.Value(0, 0)));
    } catch (const Exception& e) {
        // The error text takes the place of the count, so no message box interrupts showing the
        // window or changing the year.
        Label1->setCaption(e.Message());
    }
}

void TFrm_MoneySubmissions::BitBtn1Click(QObject*) {
    // The flag false asks for the full list, including what was submitted before. The callback
    // ignores its argument and refreshes in either case.
    PaySubmit::ExportSubmission(kind_, PayForm::ChosenYear(ComboBox1), false, SaveDialog1, this,
                                [this](bool) { Refresh(); });
}

void TFrm_MoneySubmissions::BitBtn2Click(QObject*) {
    // With true, only entries without a submission are exported; the refresh afterwards brings the
    // label and the history up to date.
    PaySubmit::ExportSubmission(kind_, PayForm::ChosenYear(ComboBox1), true, SaveDialog1, this,
                                [this](bool) { Refresh(); });
}

void TFrm_MoneySubmissions::BitBtn3Click(QObject*) { Close(); }
