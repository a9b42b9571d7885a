/*
 * Builds a window from code that lists the past submissions, shows how many people still need one,
 * and starts a submission over the whole database. The constructor creates and wires the controls
 * and ends with FormCreate, which sets the connection; data is first read when the window is
 * shown. The three submission buttons differ only in the kind they pass, and share the hidden
 * grid, the save dialog and a callback to Refresh, so that history and counts are read again
 * afterwards.
 */
#include "round/Unt_Submissions.h"

#include <QHBoxLayout>
#include <QVBoxLayout>

#include "collect/submissions.h"
#include "data/funpub.h"
#include "data/statements.h"
#include "formsupport/gridsupport.h"
#include "platform/controls/application.h"
#include "platform/dialogs/dialogs.h"
#include "platform/grid/dbgrideh.h"
#include "platform/grid/exportformats.h"
#include "platform/grid/listgrid.h"
#include "round/roundform.h"

namespace {

// A condition that holds for every row, so the three submissions are not narrowed to a part of the
// database.
const QString kWhole = QStringLiteral(" Where 1=1 ");

}  // namespace

TFrm_Submissions::TFrm_Submissions(QWidget* parent) : TForm(parent) {
    RoundForm::Setup(this, "Frm_Submissions", "参保人基本数据报盘", 640, 420);

    auto* layout = new QVBoxLayout(this);
    auto* top = new QHBoxLayout;
    Label1 = new TLabel(this);
    Label1->setObjectName(QStringLiteral("Label1"));
    top->addWidget(Label1, 1);
    auto button = [&](const char* name, const char* caption) {
        return RoundForm::AddButton(this, top, name, caption);
    };
    BitBtn1 = button("BitBtn1", "全部报盘");
    BitBtn2 = button("BitBtn2", "补录报盘");
    BitBtn3 = button("BitBtn3", "修改报盘");
    BitBtn4 = button("BitBtn4", "导  出");
    BitBtn5 = button("BitBtn5", "退  出");
    layout->addLayout(top);
    // The query has to exist before ListGrid, which ties the grid and its data source to it.
    ADOQuery1 = new TADOQuery(this);
    ADOQuery1->setObjectName(QStringLiteral("ADOQuery1"));
    DBGridEh1 = RoundForm::ListGrid(this, "DBGridEh1", ADOQuery1, "DataSource1", {});
    DataSource1 = DBGridEh1->DataSource();
    layout->addWidget(DBGridEh1, 1);
    // This grid gets no query here and is not placed in the layout; it serves to hand its columns
    // to ExportSubmission.
    DBGridEh2 = new TDBGridEh(this);
    DBGridEh2->setObjectName(QStringLiteral("DBGridEh2"));
    DBGridEh2->hide();

    SaveDialog1 = NewExportDialog(this, QStringLiteral("SaveDialog1"));

    // FormCreate names the column "Time" again for the footer, so the two must change together.
    DBGridEh1->Columns().Add({
        {"Time", "报盘时间", 140},
        {"Kind", "报盘类型", 80},
        {"Rows", "人数", 60},
        {"FileName", "报盘文件", 300},
    });
    // A submission file holds the columns of the registration list.
    AddRegistrationListColumns(DBGridEh2);

    ConnectHandler(this, &TForm::OnShow, this, &TFrm_Submissions::FormShow);
    ConnectHandler(this, &TForm::OnClose, this, &TFrm_Submissions::FormClose);
    ConnectHandler(BitBtn1, &TBitBtn::OnClick, this, &TFrm_Submissions::BitBtn1Click);
    ConnectHandler(BitBtn2, &TBitBtn::OnClick, this, &TFrm_Submissions::BitBtn2Click);
    ConnectHandler(BitBtn3, &TBitBtn::OnClick, this, &TFrm_Submissions::BitBtn3Click);
    ConnectHandler(BitBtn4, &TBitBtn::OnClick, this, &TFrm_Submissions::BitBtn4Click);
    ConnectHandler(BitBtn5, &TBitBtn::OnClick, this, &TFrm_Submissions::BitBtn5Click);
    // Comes last because FormCreate uses the query and the grid made above.
    FormCreate();
}

void TFrm_Submissions::FormCreate() {
    ADOQuery1->SetConnection(SharedConnection);
    SetupGridFooter(DBGridEh1, QStringLiteral("Time"), FooterMode::Count, fvtSum);
}

void TFrm_Submissions::FormShow(QObject*) { Refresh(); }

void TFrm_Submissions::FormClose(QObject*, TCloseAction& Action) { Action = caFree; }

// The history is queried outside the try block and before the counts, so when counting throws, the
// list is already loaded and the label carries the error text instead of old numbers.
void TFrm_Submissions::Refresh() {
    RunSQL(ADOQuery1, Sql::SubmissionHistory);
    try {
        const Submissions::Counts c = Submissions::WholeCounts(SharedConnection);
        Label1->setCaption(QStringLiteral("从未报盘 %1 人，报盘后修改 %2 人，报盘后删除 %3 人")
                               .arg(c.never)
                               .arg(c.changed)
                               .arg(c.deleted));
    } catch (const Exception& e) {
        Label1->setCaption(QStringLiteral("无法统计报盘情况：") + e.Message());
    }
}

// The callback ignores its bool, so the window is read again whichever value it brings. It
// captures this window, which must still exist when it runs.
void TFrm_Submissions::BitBtn1Click(QObject*) {
    Submissions::ExportSubmission(Submissions::Kind::All, kWhole, DBGridEh2, SaveDialog1,
                                  [this](bool) { Refresh(); });
}

void TFrm_Submissions::BitBtn2Click(QObject*) {
    Submissions::ExportSubmission(Submissions::Kind::Supplement, kWhole, DBGridEh2, SaveDialog1,
                                  [this](bool) { Refresh(); });
}

void TFrm_Submissions::BitBtn3Click(QObject*) {
    Submissions::ExportSubmission(Submissions::Kind::Correction, kWhole, DBGridEh2, SaveDialog1,
                                  [this](bool) { Refresh(); });
}

void TFrm_Submissions::BitBtn4Click(QObject*) {
    // Exports the visible history, not DBGridEh2, through the same dialog that the submissions
    // use.
    ExportGrid(DBGridEh1, SaveDialog1, QStringLiteral("报盘记录"));
}

void TFrm_Submissions::BitBtn5Click(QObject*) { Close(); }
