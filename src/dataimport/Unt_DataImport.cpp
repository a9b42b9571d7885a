/*
 * Runs one import in two steps: choosing a file opens and lists it, and confirming merges the
 * listed rows into the program's database. A chosen file passes a check against the program's own
 * database, then conversion or unsealing, opening and a schema check, before its rows are listed
 * and the merge's effect is previewed; a refusal on the way disables the import button. The import
 * backs up the target first, merges in a background task, and hands the result back to the window
 * through a shared outcome. ADOQuery1 stays on the source connection and ADOQuery2 on the
 * target's.
 */
#include "dataimport/Unt_DataImport.h"

#include <QElapsedTimer>
#include <QProgressBar>

#include "backup/backup.h"
#include "data/funpub.h"
#include "data/statements.h"
#include "dataimport/merge.h"
#include "dataimport/sourcecheck.h"
#include "dataimport/sourcefile.h"
#include "formsupport/gridsupport.h"
#include "platform/aside/aside.h"
#include "platform/controls/application.h"
#include "platform/controls/waitcursor.h"
#include "platform/dialogs/dialogs.h"
#include "platform/grid/dbgrideh.h"
#include "platform/grid/listgrid.h"
#include "ui_Unt_DataImport.h"

TFrm_DataImport* Frm_DataImport = nullptr;

TFrm_DataImport::TFrm_DataImport(QWidget* parent)
    : TForm(parent), ui_(std::make_unique<Ui::TFrm_DataImport>()) {
    ui_->setupUi(this);
    Panel1 = ui_->Panel1;
    Label1 = ui_->Label1;
    Edit1 = ui_->Edit1;
    BitBtn1 = ui_->BitBtn1;
    BitBtn2 = ui_->BitBtn2;
    BitBtn3 = ui_->BitBtn3;
    Label2 = ui_->Label2;
    DBGridEh1 = ui_->DBGridEh1;
    ProgressBar1 = ui_->ProgressBar1;

    // Tool-window border without system menu or close box: the exit button closes it.
    setWindowFlags(Qt::Tool | Qt::CustomizeWindowHint | Qt::WindowTitleHint);
    OpenDialog1 = new TOpenDialog(this);
    OpenDialog1->setObjectName(QStringLiteral("OpenDialog1"));
    // The filter just narrows what the dialog lists. What the file really is gets decided by its
    // leading bytes in TImportSource::KindOf, so a wrongly named file is still recognised or
    // refused there.
    OpenDialog1->Filter = QStringLiteral("*.mdb|*.mdb;*.mdb.zip");
    ADOConnection1 = new TADOConnection(this);
    ADOConnection1->setObjectName(QStringLiteral("ADOConnection1"));
    ADOQuery1 = new TADOQuery(this);
    ADOQuery1->setObjectName(QStringLiteral("ADOQuery1"));
    ADOQuery1->SetConnection(ADOConnection1);
    ADOQuery2 = new TADOQuery(this);
    ADOQuery2->setObjectName(QStringLiteral("ADOQuery2"));
    DataSource1 = SetupListGrid(DBGridEh1, ADOQuery1, this, QStringLiteral("DataSource1"),
                                {.footerInWindowColor = false});

    // The first text of a column is the field it shows. ID, SortID and XiS_ID have no column here,
    // yet the merge looks them up by name, so the source list must keep returning them.
    DBGridEh1->Columns().Add({
        {"Name", "姓名", 60},
        {"CID", "身份证", 120},
        {"Tel", "电话", 121},
        {"SortName", "人员类别", 85},
        {"AreaID", "户籍所属城区", 72},
        {"Address", "详细家庭地址", 105},
        {"SFQK", "身份情况", 50},
        {"HosCode", "首诊医院编号", 76, Qt::AlignLeft},
        {"HosName", "首诊医院名称", 121},
        {"Area_Name", "所属城区名称", 76},
        {"SFQK_Name", "身份情况名称", 77},
        {"ClassName", "所在班级", 85},
        {"XiS_Name", "学院名称", 112},
    });

    ConnectHandler(BitBtn1, &TBitBtn::OnClick, this, &TFrm_DataImport::BitBtn1Click);
    ConnectHandler(BitBtn2, &TBitBtn::OnClick, this, &TFrm_DataImport::BitBtn2Click);
    ConnectHandler(BitBtn3, &TBitBtn::OnClick, this, &TFrm_DataImport::BitBtn3Click);

    Frm_DataImport = this;
    FormCreate();
}

TFrm_DataImport::~TFrm_DataImport() {
    // The pointer names the dialog built last; if a newer one has taken it over, it stays.
    if (Frm_DataImport == this) Frm_DataImport = nullptr;
    // Closed before the source's temporary copy is removed: an open file cannot be deleted on
    // every system.
    ADOQuery1->Close();
    // Needed although the connection is a child object: children are deleted by the base
    // destructor, after source_ has already tried to remove its folder.
    ADOConnection1->Close();
}

void TFrm_DataImport::FormCreate() {
    // The target side. The preview and the import take just the connection from this query; the
    // merge runs its statements on a query local to the task.
    ADOQuery2->SetConnection(SharedConnection);
    SetupGridFooter(DBGridEh1, QStringLiteral("ID"), FooterMode::Count, fvtSum);
}

namespace {

const QString kNotOpen = QStringLiteral("要导入的数据未打开不能进行导入操作");

}  // namespace

// An empty message shows no box, for a failure the user has already been told of.
void TFrm_DataImport::RefuseSource(const QString& message, const QString& reason) {
    if (!message.isEmpty()) ShowMsg(message, MsgKind::Warning);
    BitBtn2->setEnabled(false);
    Label2->setText(QStringLiteral("未能打开：") + reason);
}

void TFrm_DataImport::BitBtn1Click() {
    if (!OpenDialog1->Execute()) return;
    TWaitCursor wait;  // a second or more at a hundred thousand rows
    Edit1->setText(OpenDialog1->FileName);
    Label2->clear();
    // The rows of the previous source go with its connection.
    ADOQuery1->Close();
    // Must come before Prepare, which starts by deleting the temporary copy this connection may
    // have open.
    ADOConnection1->Close();
    const QString chosen = TrimText(Edit1->text());
    // Merged into itself, the database would gain every registration entered directly again.
    if (IsOwnDatabase(chosen, SharedConnection)) {
        // Ends the wait cursor before the message box opens; otherwise it would last until the
        // function returns.
        wait.Done();
        RefuseSource(OwnDatabaseReason(), OwnDatabaseReason());
        return;
    }
    try {
        // For a SQLite file this is the chosen path itself; for an Access or sealed file it is
        // source.db in a private folder, so path can differ from what Edit1 shows.
        const QString path = source_.Prepare(chosen, AskSealPassword());
        ADOConnection1->ConnectionString = TADOConnection::UntrustedConnectionStringFor(path);
        ADOConnection1->Open();
        // Empty text means the schema is accepted. The check comes before the list query, so a
        // refused file is closed without its rows being read.
        const QString unsafe = SchemaRefusal(ADOConnection1);
        if (!unsafe.isEmpty()) {
            ADOConnection1->Close();
            wait.Done();
            RefuseSource(kNotOpen, unsafe);
            return;
        }
    } catch (const Exception& e) {
        wait.Done();
        RefuseSource(kNotOpen, OpenFailureReason(chosen, e, ADOConnection1));
        return;
    }
    // A source whose list fails has no rows to merge: the button must not offer the old ones.
    if (!RunSQL(ADOQuery1, Sql::ImportSourceList())) {
        RefuseSource(QString(), ListFailureReason(ADOConnection1));
        return;
    }
    // Set before the preview, so a preview that fails replaces the label but leaves the import
    // possible.
    BitBtn2->setEnabled(!ADOQuery1->IsEmpty());
    try {
        Label2->setText(MergeCountsLine(QStringLiteral("导入将"),
                                        PreviewMerge(ADOQuery1, ADOQuery2->Connection()), true));
    } catch (const Exception& e) {
        Label2->setText(QStringLiteral("无法预计导入的结果：") + e.Message());
    }
}

void TFrm_DataImport::BitBtn2Click() {
    if (ShowMsg(QStringLiteral("是否将以下数据导入到全校数据表中?"), MsgKind::Question) != 'y')
        return;
    // The merge reports rows counted from 1, so the last report equals this maximum and fills the
    // bar.
    const int rows = ADOQuery1->RecordCount();
    ProgressBar1->setMaximum(rows);
    struct Outcome {
        QString backupFailed;
        TMergeResult result;
    };
    // Both lambdas hold a copy, so the outcome outlives this function if the task does.
    auto out = std::make_shared<Outcome>();
    TAsideOrder order;
    order.starter = this;
    order.title = QStringLiteral("导入");
    order.text = QStringLiteral("正在导入，请稍候...");
    order.like = ADOQuery2->Connection();
    order.link = TAsideLink::Write;
    TADOQuery* source = ADOQuery1;
    // The backup and the merge run aside, on a connection of their own.
    RunAside(
        order,
        [this, out, source, rows](TAsideTask& task) {
            TADOConnection* target = task.Connection();
            // The copy that the undo of this merge restores; without it nothing is written.
            TMergeBackup backup;
            try {
                backup = BackupBeforeMerge(target);
            } catch (const Exception& e) {
                // Returns normally instead of throwing, so the finishing step must look at this
                // text, not at the task's state.
                out->backupFailed = e.Message();
                return;
            }
            TADOQuery statements;
            statements.SetConnection(target);
            // The bar shows the first row, then moves about twenty times a second, and the last.
            QElapsedTimer shown;
            shown.start();
            try {
                out->result =
                    MergeRegistrations(source, &statements,
                                       [&](int row) {
                                           // Called for each written row, even those the bar
                                           // skips. Rows are written in batches, so reports come
                                           // in bursts: of 1000 rows, row 1 is shown, then the
                                           // next one reported after 50 ms have passed, and row
                                           // 1000 regardless.
                                           task.Progress(row, rows);
                                           if (row != 1 && row != rows && !shown.hasExpired(50))
                                               return;
                                           // Passed through Tell because Qt widgets may be used
                                           // only from the GUI thread.
                                           task.Tell([this, row] { ProgressBar1->setValue(row); });
                                           shown.restart();
                                       },
                                       {.MoveSource = false});
            } catch (...) {
                // The result is not assigned when the merge throws, so the flag cannot be worked
                // out from it and is given as true. Rethrowing keeps the run from counting as
                // done.
                MergeBackupDone(target, backup, true);
                throw;
            }
            const TMergeResult& result = out->result;
            // The flag says whether merged rows stayed in the database. Stopped with 40 rows kept
            // gives true; refused, rolled back or an empty source gives false. Merged includes
            // rows found unchanged, so a merge that altered nothing can still give true.
            MergeBackupDone(
                target, backup,
                result.End != TMergeEnd::Refused && !result.RolledBack && result.Merged > 0);
        },
        [this, out, source](const TAsideOutcome& o) {
            // The grid moves here because the merge was told not to move it (MoveSource).
            // SourceRow counts from 1: a failure at index 4 selects row 5, ten merged rows give
            // 11, which goes past the end, and 0 leaves the grid where it was.
            ShowSourceRow(source, out->result.SourceRow);
            // Tested before the state: after a failed backup the result was never filled, and
            // ShowMergeResult would report it as if a merge had run.
            if (!out->backupFailed.isEmpty()) {
                ShowMsg(out->backupFailed + QStringLiteral("\r导入未进行，数据库没有改变。"),
                        MsgKind::Warning);
                return;
            }
            if (o.state != TAsideOutcome::Done) {
                ProgressBar1->setValue(0);
                Label2->setText(QStringLiteral("本次导入没有保留任何数据"));
                // Other unfinished ends, such as a cancel, get the label alone. MergeRegistrations
                // rolls back before passing on an exception that cuts off its row loop.
                if (o.state == TAsideOutcome::Failed)
                    ShowMsg(QStringLiteral("导入未能完成：") + o.Message(), MsgKind::Warning);
                return;
            }
            ShowMergeResult(out->result);
        });
}

void TFrm_DataImport::ShowMergeResult(const TMergeResult& result) {
    switch (result.End) {
        case TMergeEnd::Completed:
            ProgressBar1->setValue(0);
            Label2->setText(MergeCountsLine(QStringLiteral("导入完成："), result.Done, false));
            ShowMsg(QStringLiteral("导入成功"), MsgKind::Warning);
            break;
        case TMergeEnd::Refused:
            Label2->setText(QStringLiteral("未导入：本数据库缺少要导入的数据所用的学院或代码"));
            ShowMsg(result.Refusal, MsgKind::Warning);
            break;
        case TMergeEnd::Stopped:
            // True when the engine itself ended the transaction on the failure, taking the rows
            // already written with it.
            if (result.RolledBack) {
                ProgressBar1->setValue(0);
                Label2->setText(QStringLiteral("本次导入没有保留任何数据"));
                ShowMsg(QStringLiteral("数据库已撤回本次导入的全部数据，本次导入没有保留任何数据，"
                                       "数据库与导入前相同。"),
                        MsgKind::Warning);
            } else {
                // The bar may lag behind, as it skips rows: last shown at 480 with 500 kept, it is
                // set to 500. No message box follows, since the failing statement was reported
                // when it failed.
                if (result.Merged > 0) ProgressBar1->setValue(result.Merged);
                Label2->setText(
                    MergeCountsLine(QStringLiteral("导入中止，已"), result.Done, false));
            }
            break;
    }
}

// Releases nothing: the source connection and any temporary copy last until another file is chosen
// or the dialog is destroyed.
void TFrm_DataImport::BitBtn3Click() { Close(); }
