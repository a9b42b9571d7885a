/*
 * Merges the data files that colleges and classes hand back into the connected database, one after
 * another. ListCopies reads the files aside and fills copies_ with what each holds and what
 * merging it would do; BitBtn3Click then makes one backup and merges the copies marked ready. The
 * work runs in functions given to RunAside, which do not touch copies_ or the controls themselves
 * but pass each change through task.Tell. ShowCopies puts copies_ into the grid, and busy_ keeps
 * the window open while either run lasts.
 */
#include "round/Unt_SchoolImport.h"

#include <QDir>
#include <QFileInfo>
#include <QHBoxLayout>
#include <QProgressBar>
#include <QVBoxLayout>
#include <algorithm>

#include "backup/backup.h"
#include "data/funpub.h"
#include "data/statements.h"
#include "dataimport/sourcefile.h"
#include "formsupport/gridsupport.h"
#include "platform/aside/aside.h"
#include "platform/controls/application.h"
#include "platform/dialogs/dialogs.h"
#include "platform/grid/dbgrideh.h"
#include "platform/grid/listgrid.h"
#include "round/roundform.h"

namespace {

// Class names shown on a line before the rest are only counted.
constexpr int kClassesNamed = 6;

// The colleges and classes a copy holds (a collection copy holds only the chosen classes, but
// every college). Leaves them empty when they cannot be read.
void ReadClasses(TADOConnection* source, TFrm_SchoolImport::Copy& copy) {
    TADOQuery q;
    q.SetConnection(source);
    q.SQL.Add(Sql::ClassesWithCollegeNames);
    try {
        q.Open();
    } catch (const Exception&) {
        // Not reported: names only help the user to recognise a file, and the copy can be merged
        // without them.
        return;
    }
    QStringList colleges, classes;
    for (int r = 0; r < q.RecordCount(); ++r) {
        // The read gives a row for each class, so a college comes up repeatedly and is added only
        // once.
        if (!colleges.contains(q.Value(r, 0))) colleges << q.Value(r, 0);
        classes << q.Value(r, 1);
    }
    copy.colleges = colleges.join(QStringLiteral("、"));
    copy.classes = classes.mid(0, kClassesNamed).join(QStringLiteral("、"));
    // The number is the total, not the remainder: nine classes show six names followed by 等 9 个班级.
    if (classes.size() > kClassesNamed)
        copy.classes += QStringLiteral(" 等 %1 个班级").arg(classes.size());
}

// The merge's counts as the grid's number columns show them: empty when there are none yet.
QVariant Count(const TFrm_SchoolImport::Copy& copy, int value) {
    return copy.rows < 0 ? QVariant() : QVariant(value);
}

}  // namespace

TFrm_SchoolImport::TFrm_SchoolImport(QWidget* parent) : TForm(parent) {
    RoundForm::Setup(this, "Frm_SchoolImport", "导入全校", 760, 420);

    auto* layout = new QVBoxLayout(this);
    auto* top = new QHBoxLayout;
    Label1 = new TLabel(this);
    Label1->setObjectName(QStringLiteral("Label1"));
    Label1->setCaption(
        QStringLiteral("请选择各学院、班级交回的数据文件所在的文件夹，或选择数据文件"));
    top->addWidget(Label1, 1);
    auto button = [&](const char* name, const char* caption) {
        return RoundForm::AddButton(this, top, name, caption);
    };
    BitBtn1 = button("BitBtn1", "选择文件夹");
    BitBtn2 = button("BitBtn2", "选择文件");
    BitBtn3 = button("BitBtn3", "导  入");
    BitBtn4 = button("BitBtn4", "退  出");
    BitBtn4->Cancel = true;
    // Only a finished reading with at least one ready copy enables it, at the end of ListCopies.
    BitBtn3->setEnabled(false);
    layout->addLayout(top);
    ADOQuery1 = new TADOQuery(this);
    ADOQuery1->setObjectName(QStringLiteral("ADOQuery1"));
    DBGridEh1 = RoundForm::ListGrid(this, "DBGridEh1", ADOQuery1, "DataSource1",
                                    {.footerInWindowColor = false});
    DataSource1 = DBGridEh1->DataSource();
    layout->addWidget(DBGridEh1, 1);
    ProgressBar1 = new QProgressBar(this);
    ProgressBar1->setObjectName(QStringLiteral("ProgressBar1"));
    ProgressBar1->setValue(0);
    layout->addWidget(ProgressBar1);

    DBGridEh1->Columns().Add({
        {"FileName", "数据文件", 200},
        {"Colleges", "学院", 100},
        {"Classes", "班级", 160},
        {"FromThis", "本库导出", 60},
        {"Persons", "人数", 50},
        {"Added", "新增", 50},
        {"Updated", "更新", 50},
        {"Unchanged", "未变", 50},
        {"ClassesCreated", "新建班级", 60},
        {"State", "导入情况", 300},
    });
    for (int number = 4; number <= 8; ++number)  // 人数 to 新建班级
        DBGridEh1->Columns()[number]->SetAlignment(Qt::AlignRight | Qt::AlignVCenter);

    ConnectHandler(this, &TForm::OnClose, this, &TFrm_SchoolImport::FormClose);
    ConnectHandler(BitBtn1, &TBitBtn::OnClick, this, &TFrm_SchoolImport::BitBtn1Click);
    ConnectHandler(BitBtn2, &TBitBtn::OnClick, this, &TFrm_SchoolImport::BitBtn2Click);
    ConnectHandler(BitBtn3, &TBitBtn::OnClick, this, &TFrm_SchoolImport::BitBtn3Click);
    ConnectHandler(BitBtn4, &TBitBtn::OnClick, this, &TFrm_SchoolImport::BitBtn4Click);
    FormCreate();
}

void TFrm_SchoolImport::FormCreate() { ADOQuery1->SetConnection(SharedConnection); }

void TFrm_SchoolImport::FormClose(QObject*, TCloseAction& Action) {
    // Not closed halfway through a copy: the rest of the list would never be said.
    Action = busy_ ? caNone : caFree;
    // The password is kept in the window so that reading and importing can both use it, and is
    // dropped when the window closes.
    if (!busy_) password_.clear();
}

void TFrm_SchoolImport::BitBtn1Click(QObject*) {
    const dialogs::FileChoice c =
        dialogs::ChooseFolder(QStringLiteral("选择数据文件所在的文件夹"), QString());
    if (!c.accepted) return;
    QStringList paths;
    const QDir folder(c.fileName);
    // Takes files directly in the folder, not in folders below it, and sorts them by name; this is
    // also the order of the lines and of the merging.
    for (const QString& name :
         folder.entryList({QStringLiteral("*.mdb"), QStringLiteral("*.mdb.zip")},
                          QDir::Files | QDir::Readable, QDir::Name))
        paths << folder.filePath(name);
    if (paths.isEmpty()) {
        ShowMsg(QStringLiteral("文件夹 %1 中没有数据文件（*.mdb）！")
                    .arg(QDir::toNativeSeparators(c.fileName)),
                MsgKind::Warning);
        return;
    }
    ListCopies(paths);
}

void TFrm_SchoolImport::BitBtn2Click(QObject*) {
    const dialogs::FileChoice c = dialogs::OpenFiles(QStringLiteral("*.mdb|*.mdb;*.mdb.zip"));
    // A cancelled dialog leaves the present list as it is.
    if (c.accepted && !c.fileNames.isEmpty()) ListCopies(c.fileNames);
}

namespace {

// The settings common to both runs; they differ in the text and in whether the link is for reading
// or for writing.
TAsideOrder SpecOf(QWidget* starter, const char* text, TAsideLink link) {
    TAsideOrder order;
    order.starter = starter;
    order.title = QStringLiteral("导入全校");
    order.text = QString::fromUtf8(text);
    order.like = SharedConnection;
    order.link = link;
    return order;
}

// Opens the copy at `copy.path` and fills its line: what it holds and what merging it into
// `target` would do.
void ReadCopy(TFrm_SchoolImport::Copy& copy, TADOConnection* target,
              const TPasswordPrompt& password) {
    // Lives only for this call, so the import has to open the file again.
    TMergeSourceFile source;
    // Open answers with the reason for a refusal, empty on success. A refused copy keeps ready
    // false and gets no row count, so its number columns stay empty.
    const QString refused = source.Open(copy.path, target, password);
    if (!refused.isEmpty()) {
        copy.state = QStringLiteral("未能打开：") + refused;
        return;
    }
    ReadClasses(source.Connection(), copy);
    copy.rows = source.Rows()->RecordCount();
    copy.fromThis = IsCopyOfTarget(source.Connection(), target);
    // Set before the preview: if only the forecast fails, the copy can still be imported and its
    // line says why there are no figures.
    copy.ready = true;
    try {
        copy.counts = PreviewMerge(source.Rows(), target);
        copy.state = MergeCountsLine(QStringLiteral("导入将"), copy.counts, true);
    } catch (const Exception& e) {
        copy.state = QStringLiteral("无法预计导入的结果：") + e.Message();
    }
}

}  // namespace

void TFrm_SchoolImport::ListCopies(const QStringList& paths) {
    // The old list and the import button go first, so after a failed connection no copies of an
    // earlier choice can be imported.
    copies_.clear();
    ShowCopies();
    BitBtn3->setEnabled(false);
    if (!SharedConnection || !SharedConnection->Connected()) {
        ReportDbError(ADOQuery1, Exception(QString()));
        return;
    }
    busy_ = true;
    for (const QString& path : paths) {
        Copy copy;
        copy.path = path;
        // The same text is looked for when the reading ends, to find the lines that were not
        // reached; change it in both places.
        copy.state = QStringLiteral("正在读取……");
        copies_ << copy;
    }
    Label1->setCaption(QStringLiteral("正在读取 %1 个数据文件……").arg(copies_.size()));
    ShowCopies();
    // Read aside, on a connection of its own; each line is shown as its copy is read.
    const TPasswordPrompt password = AskSealPassword(&password_);
    RunAside(
        SpecOf(this, "正在读取数据文件，请稍候...", TAsideLink::Read),
        [this, paths, password](TAsideTask& task) {
            for (int i = 0; i < paths.size(); ++i) {
                task.Progress(i, paths.size());
                // The copy is built here and handed over by value, so copies_ is changed only
                // within the function given to Tell. Index i is the same in paths and copies_,
                // which were filled in the same order.
                Copy copy;
                copy.path = paths[i];
                ReadCopy(copy, task.Connection(), password);
                task.Tell([this, i, copy] {
                    copies_[i] = copy;
                    ShowCopies(i);
                });
            }
        },
        [this](const TAsideOutcome& o) {
            busy_ = false;
            // Lines still marked as being read were left over by a failure or a cancel and get
            // that as their state; those already read keep their result and can be imported.
            for (Copy& c : copies_)
                if (!c.ready && c.rows < 0 && c.state == QStringLiteral("正在读取……"))
                    c.state = o.state == TAsideOutcome::Failed
                                  ? QStringLiteral("未能打开：") + o.Message()
                                  : QStringLiteral("未读取（已取消）");
            const auto ready = std::count_if(copies_.cbegin(), copies_.cend(),
                                             [](const Copy& c) { return c.ready; });
            Label1->setCaption(QStringLiteral("共 %1 个数据文件，可导入 %2 个，未能打开 %3 个")
                                   .arg(copies_.size())
                                   .arg(ready)
                                   .arg(copies_.size() - ready));
            BitBtn3->setEnabled(ready > 0);
            ShowCopies();
        });
}

void TFrm_SchoolImport::BitBtn3Click(QObject*) {
    // Indexes into copies_, so that each result finds its line again although files that could not
    // be opened are skipped.
    QList<int> ready;
    int rows = 0;
    for (int i = 0; i < copies_.size(); ++i)
        if (copies_[i].ready) {
            ready << i;
            rows += copies_[i].rows;
        }
    if (ready.isEmpty()) return;
    if (ShowMsg(
            QStringLiteral("是否将以上 %1 个文件的数据依次导入到全校数据表中?").arg(ready.size()),
            MsgKind::Question) != 'y')
        return;
    busy_ = true;
    BitBtn1->setEnabled(false);
    BitBtn2->setEnabled(false);
    BitBtn3->setEnabled(false);
    // At least 1, because a QProgressBar with minimum and maximum 0 shows a busy animation instead
    // of progress, as would happen if all the copies were empty.
    ProgressBar1->setMaximum(std::max(1, rows));
    ProgressBar1->setValue(0);
    // Cleared before the copies for the run are taken below. Each of them is written back to
    // copies_ later, and a flag still set would offer an imported file for merging again.
    for (const int i : ready) copies_[i].ready = false;
    struct Outcome {
        QString backupFailed;
        int merged = 0, refused = 0;
    };
    // Carries the backup error and the two counts from the work to the closing function, which has
    // no other way to see them.
    auto out = std::make_shared<Outcome>();
    const TPasswordPrompt password = AskSealPassword(&password_);
    QList<Copy> copies;
    for (const int i : ready) copies << copies_[i];
    RunAside(
        SpecOf(this, "正在导入，请稍候...", TAsideLink::Write),
        [this, ready, copies, rows, out, password](TAsideTask& task) {
            TADOConnection* target = task.Connection();
            // One copy for the whole school: the undo of the last import takes every file back.
            TMergeBackup backup;
            // Without a backup nothing is merged. The work then ends normally, so the closing
            // function has to look at backupFailed and not only at the outcome's state.
            try {
                backup = BackupBeforeMerge(target);
            } catch (const Exception& e) {
                out->backupFailed = e.Message();
                return;
            }
            // The bar moves in steps it can show.
            const int step = std::max(1, rows / 500);
            int before = 0;  // rows of the copies merged before this one
            bool keptAnything = false;
            // A cancel is noticed here between two files; the files merged before it stay merged.
            for (int k = 0; k < ready.size() && !task.Cancelled(); ++k) {
                const int i = ready[k];
                Copy copy = copies[k];
                task.Tell([this, i] {
                    copies_[i].state = QStringLiteral("正在导入……");
                    ShowCopies(i);
                });
                TMergeSourceFile source;
                // reason collects whatever stops this copy, from opening or from merging; empty at
                // the end means it was merged. One refused file does not stop the others.
                QString reason = source.Open(copy.path, target, password);
                TMergeCounts done;
                // A cancel stops the merge of this copy, which then keeps nothing.
                if (reason.isEmpty())
                    reason = MergeSourceFile(source, target, done, [&](int row) {
                        if (row % step != 0) return;
                        task.Progress(before + row, rows);
                        // The position is computed now and captured by value, since before will
                        // have moved on when the next copy begins. With copies of 120 and 80 rows,
                        // row 30 of the second stands at 150 of 200.
                        task.Tell([this, at = before + row] { ProgressBar1->setValue(at); });
                    });
                // Added for refused copies too, so the bar still reaches its end.
                before += copy.rows;
                if (reason.isEmpty()) {
                    ++out->merged;
                    copy.counts = done;
                    copy.state = MergeCountsLine(QStringLiteral("已导入："), done, false);
                    // A copy whose rows were all unchanged does not count as a change;
                    // MergeBackupDone is told whether any copy altered the database.
                    keptAnything =
                        keptAnything || done.Added + done.Updated + done.ClassesCreated > 0;
                } else {
                    // Nothing of this copy was kept: its counts would say otherwise.
                    ++out->refused;
                    copy.counts = {};
                    // The reason may hold line breaks meant for a message box, but here it has to
                    // fit one line of the grid. It is copied first because replace changes the
                    // string it is called on.
                    copy.state = QStringLiteral("未导入：") + QString(reason).replace(u'\r', u' ');
                }
                task.Tell([this, i, copy, before] {
                    copies_[i] = copy;
                    ProgressBar1->setValue(std::min(before, ProgressBar1->maximum()));
                    ShowCopies(i);
                });
            }
            // Also reached after a cancel between files, since copies merged until then remain.
            // CheckCancel comes after it, so that the backup is dealt with before the run ends as
            // cancelled.
            MergeBackupDone(target, backup, keptAnything);
            task.CheckCancel();
        },
        [this, out](const TAsideOutcome& o) {
            // Cleared before any message or early return, since otherwise the window could no
            // longer be closed. BitBtn3 stays disabled: no copy is ready until files are chosen
            // again.
            busy_ = false;
            BitBtn1->setEnabled(true);
            BitBtn2->setEnabled(true);
            ProgressBar1->setValue(0);
            // Tested first, because this is the one case in which it is certain that no merge was
            // begun.
            if (!out->backupFailed.isEmpty()) {
                ShowMsg(out->backupFailed + QStringLiteral("\r导入未进行，数据库没有改变。"),
                        MsgKind::Warning);
                return;
            }
            if (o.state == TAsideOutcome::Failed) {
                ShowMsg(QStringLiteral("导入未能完成：") + o.Message(), MsgKind::Warning);
                return;
            }
            QString summary = QStringLiteral("导入完成：已导入 %1 个文件，未导入 %2 个文件")
                                  .arg(out->merged)
                                  .arg(out->refused);
            // After a cancel only the merged files are named, as the number of refused ones would
            // say nothing about those not reached.
            if (o.state == TAsideOutcome::Cancelled)
                summary = QStringLiteral("导入已取消：已导入 %1 个文件").arg(out->merged);
            Label1->setCaption(summary);
            // Shown as a warning when any file was refused or the run did not finish, even if
            // others were merged.
            ShowMsg(summary + QStringLiteral("。"),
                    out->refused > 0 || o.state != TAsideOutcome::Done ? MsgKind::Warning
                                                                       : MsgKind::Information);
        });
}

void TFrm_SchoolImport::BitBtn4Click(QObject*) { Close(); }

// Rebuilds the whole grid from copies_, even when a single line has changed. A row of 0 or more
// then becomes the current line; a negative one selects nothing.
void TFrm_SchoolImport::ShowCopies(int row) {
    if (copies_.isEmpty()) {
        ADOQuery1->Close();
        return;
    }
    // The lines go to the grid through the engine as bound values: nothing of a file's name or
    // of a reason becomes statement text.
    QVariantList values;
    // Ten values for each copy, in the order of the grid's columns; the number of copies given to
    // CopyLines must agree with them.
    for (const Copy& c : copies_) {
        values << QFileInfo(c.path).fileName() << c.colleges << c.classes
               << (c.rows < 0   ? QString()
                   : c.fromThis ? QStringLiteral("是")
                                : QStringLiteral("否"))
               << Count(c, c.rows) << Count(c, c.counts.Added) << Count(c, c.counts.Updated)
               << Count(c, c.counts.Unchanged) << Count(c, c.counts.ClassesCreated) << c.state;
    }
    if (RunSQL(ADOQuery1, Sql::CopyLines(int(copies_.size())), values) && row >= 0 &&
        row < ADOQuery1->RecordCount())
        ADOQuery1->SetRecNo(row + 1);
}
