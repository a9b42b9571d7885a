// The import dialog driven as a user drives it: file dialog, boxes answered, buttons clicked.
#include <QFile>
#include <QProgressBar>
#include <QTest>
#include <QTimer>
#include <algorithm>
#include <memory>
#include <optional>

#include "backup/backup.h"
#include "data/funpub.h"
#include "dataimport/Unt_DataImport.h"
#include "dataimport/sourcecheck.h"
#include "fixture.h"
#include "platform/controls/application.h"
#include "platform/grid/dbgrideh.h"
#include "testsupport.h"

using namespace importtest;

namespace {

// The demo data holds 20 registrations and six classes in Code_BanJInfo. The counts in these tests
// follow from that: 40 after a copy is merged in, 21 and 41 when the source has one person more.
const mkdb::Options kDemo{.demo = true};
// Expected at the opening, when the chosen file cannot be used as a database. A file that opens
// but cannot be listed brings another box, which the tests accept whatever its text.
const QString kNotOpen = QStringLiteral("要导入的数据未打开不能进行导入操作");
const QString kConfirm = QStringLiteral("是否将以下数据导入到全校数据表中?");
const QString kDone = QStringLiteral("导入成功");

// The button's handler runs inside this call, so answers must be queued before it. A merge goes on
// aside after the click, which is why those tests call WaitForAside before they check anything.
void Click(QWidget* button) { QTest::mouseClick(button, Qt::LeftButton); }

// Gives 0 for a grid without a data set, for a closed one and for an open one without rows. Tests
// that need to tell these apart also check the connection or the import button.
int Rows(TFrm_DataImport& f) {
    TADOQuery* q = f.DBGridEh1->DataSet();
    return q && q->Active() ? q->RecordCount() : 0;
}

// Chooses `path` in the file dialog (empty: cancels), answering the notice that should follow.
void Open(TFrm_DataImport& f, ExpectBoxes& boxes, const QString& path,
          const std::optional<QString>& notice = std::nullopt) {
    // Queued before the click, because the file dialog comes up and is answered while Click is
    // still running.
    boxes.ExpectOpen(path);
    // Without a notice no box is expected at all. An empty string does expect one but accepts any
    // text, so nullopt and QString() are not interchangeable here.
    if (notice) boxes.ExpectMessage(*notice, dialogs::Icon::Warning, dialogs::Answer::Ok);
    Click(f.BitBtn1);
}

// A file that cannot be opened gives the same empty array as an empty file.
QByteArray Bytes(const QString& path) {
    QFile f(path);
    return f.open(QIODevice::ReadOnly) ? f.readAll() : QByteArray();
}

// QVERIFY returns without a value and so cannot be used in a function with a result; a failure
// here ends the whole run instead. The name is appended directly, so Dir() has to end with a
// separator. The file is closed on return, which puts the bytes on disk before the dialog opens
// it.
QString WriteFile(const ProgramDir& dir, const QString& name, const QByteArray& bytes) {
    const QString path = dir.Dir() + name;
    QFile f(path);
    if (!f.open(QIODevice::WriteOnly) || f.write(bytes) != bytes.size())
        qFatal("cannot write fixture");
    return path;
}

// The values a progress bar showed each time it was painted.
class PaintedValues : public QObject {
  public:
    // Watches from construction until destruction, when Qt drops the filter by itself. It does not
    // own the bar, which must outlive it, and it has to exist before the click whose paints it
    // records.
    explicit PaintedValues(QProgressBar* bar) : bar_(bar) { bar->installEventFilter(this); }
    QList<int> values;
    // Grows together with values, one entry for each paint, so the same index in both lists means
    // the same paint.
    QList<bool> underWaitCursor;

  protected:
    // Runs before the bar handles the event, so the value noted is the one about to be drawn.
    // Returning false passes the event on; true would swallow it and the bar would not be painted.
    bool eventFilter(QObject*, QEvent* event) override {
        if (event->type() != QEvent::Paint) return false;
        values << bar_->value();
        // The window waits under the wait cursor while its work runs aside.
        underWaitCursor << (bar_->cursor().shape() == Qt::WaitCursor);
        return false;
    }

  private:
    QProgressBar* bar_;
};

// A target with the demo data, a copy of it as source, and the dialog shown.
struct Shown {
    // The order of the members matters. src is made by dir, so dir comes first, and the dialog
    // stands last so that it is destroyed before the database directory it works on. The tests
    // unpack the members in this same order.
    ExpectBoxes boxes;
    ProgramDir dir{kDemo};
    QString src = dir.MakeOtherDb(QStringLiteral("copy.mdb"), kDemo);
    TFrm_DataImport f;
    Shown() {
        f.show();
        // Paint events come to an exposed window; without this wait the paints that PaintedValues
        // counts could be missing.
        if (!QTest::qWaitForWindowExposed(&f)) qFatal("dialog not exposed");
    }
};

}  // namespace

// Nearly every test builds a Shown of its own, so none depends on what another merged. The usual
// course is to queue the answers on boxes, click, wait for the work aside if a merge runs, and
// then check AllShown before the state of the dialog and the database. Qt Test runs a _data slot
// before the slot of the same name and repeats the latter for each row.
class DialogTest : public QObject {
    Q_OBJECT
  private slots:
    void opensSourceReadOnlyAndListsIt() {
        Shown t;
        auto& [boxes, dir, src, f] = t;
        // The import button starts disabled and is enabled by a source that has rows, as the end
        // of this test shows.
        QVERIFY(!f.BitBtn2->isEnabled());
        QCOMPARE(f.OpenDialog1->Filter, QStringLiteral("*.mdb|*.mdb;*.mdb.zip"));

        Open(f, boxes, src);
        QVERIFY(boxes.AllShown());
        QCOMPARE(f.Edit1->text(), src);
        QVERIFY(f.ADOConnection1->Connected());
        QVERIFY(f.ADOConnection1->ReadOnly());
        QCOMPARE(Rows(f), 20);
        QVERIFY(f.BitBtn2->isEnabled());
        QCOMPARE(f.DBGridEh1->FooterText(0, 0), QStringLiteral("记录数"));
        QCOMPARE(f.DBGridEh1->FooterText(0, 1), QStringLiteral("20"));
        // Every column the grid shows is one the source rows carry.
        for (int i = 0; i < f.DBGridEh1->Columns().Count(); ++i)
            QVERIFY2(f.ADOQuery1->FindField(f.DBGridEh1->Columns()[i]->FieldName()) >= 0,
                     qPrintable(f.DBGridEh1->Columns()[i]->FieldName()));
    }

    void cancellingTheFileDialogChangesNothing() {
        Shown t;
        auto& [boxes, dir, src, f] = t;
        Open(f, boxes, src);
        // Moves off the first row, so that a list opened anew by the cancelled dialog would show:
        // it would no longer stand on 7.
        f.ADOQuery1->SetRecNo(7);
        Open(f, boxes, QString());
        QVERIFY(boxes.AllShown());
        QCOMPARE(f.Edit1->text(), src);
        QCOMPARE(Rows(f), 20);
        QCOMPARE(f.ADOQuery1->RecNo(), 7);
        QVERIFY(f.BitBtn2->isEnabled());
    }

    void fileThatIsNoDatabaseIsRefusedAtTheOpening_data() {
        QTest::addColumn<QByteArray>("bytes");
        QTest::newRow("text file")
            << QStringLiteral("姓名,身份证\r\n张三,110101200001011234\r\n").toUtf8();
        // SQLite itself takes a file of no bytes for a new, empty database, so opening it without
        // an error does not prove that it is one.
        QTest::newRow("empty file") << QByteArray();
        // The text has 15 characters; the length 16 takes in its closing NUL, which makes the
        // complete SQLite file signature. With the 4080 filler bytes the file is 4096 long: it
        // begins like a database, but what follows is not one.
        QByteArray damaged("SQLite format 3", 16);
        damaged.append(QByteArray(4080, '\x5a'));
        QTest::newRow("damaged database") << damaged;
    }
    void fileThatIsNoDatabaseIsRefusedAtTheOpening() {
        QFETCH(QByteArray, bytes);
        Shown t;
        auto& [boxes, dir, good, f] = t;
        const QString bad = WriteFile(dir, QStringLiteral("notes.mdb"), bytes);
        // A good source comes first, so the refusal has to undo something: disable the button,
        // close the connection and empty the grid. Starting from a fresh dialog these checks would
        // hold without any work.
        Open(f, boxes, good);
        QVERIFY(f.BitBtn2->isEnabled());

        Open(f, boxes, bad, kNotOpen);
        // The message came at the opening, not as a database error later.
        QVERIFY(boxes.AllShown());
        // The path of the refused file stays in the box, although nothing is open.
        QCOMPARE(f.Edit1->text(), bad);
        QVERIFY(!f.BitBtn2->isEnabled());
        QVERIFY(!f.ADOConnection1->Connected());
        QCOMPARE(Rows(f), 0);
        QFile check(bad);
        QVERIFY(check.open(QIODevice::ReadOnly));
        // The attempt to open must leave the file as it was. This matters most for the empty one,
        // which a writing connection could turn into a database.
        QCOMPARE(check.readAll(), bytes);
    }

    void sourceWithoutRowsOrWithoutTheViewDisablesImport_data() {
        QTest::addColumn<QStringList>("change");
        QTest::addColumn<bool>("reported");
        // Without its rows the table can still be listed, so the source is merely empty and no box
        // comes up. Without the table the list itself fails, which is reported. Both end with no
        // rows and no import.
        QTest::newRow("no registrations")
            << QStringList{QStringLiteral("Delete From Info_Students")} << false;
        QTest::newRow("no registration table")
            << QStringList{QStringLiteral("Drop Table Info_Students")} << true;
    }
    void sourceWithoutRowsOrWithoutTheViewDisablesImport() {
        QFETCH(QStringList, change);
        QFETCH(bool, reported);
        Shown t;
        auto& [boxes, dir, good, f] = t;
        const QString other = dir.MakeOtherDb(QStringLiteral("other.mdb"), kDemo);
        ExecFile(other, change);
        Open(f, boxes, good);
        // RunSQL's report of the failing list, whatever its text
        Open(f, boxes, other, reported ? std::optional<QString>(QString()) : std::nullopt);
        QVERIFY(boxes.AllShown());
        QCOMPARE(Rows(f), 0);
        QVERIFY(!f.BitBtn2->isEnabled());
    }

    void mergeAsksOnceThenMerges() {
        Shown t;
        auto& [boxes, dir, src, f] = t;
        Open(f, boxes, src);
        // A row other than the first, to show further down that answering No leaves the grid where
        // it stood.
        f.ADOQuery1->SetRecNo(5);

        boxes.ExpectMessage(kConfirm, dialogs::Icon::Question, dialogs::Answer::No);
        Click(f.BitBtn2);
        // Waits even after No, so that a merge started in spite of the answer would have ended
        // before the counts are read.
        WaitForAside();
        QVERIFY(boxes.AllShown());
        QCOMPARE(f.ADOQuery1->RecNo(), 5);
        QCOMPARE(f.ProgressBar1->value(), 0);
        QCOMPARE(dir.Scalar(QStringLiteral("Select count(*) From Info_Students")),
                 QStringLiteral("20"));
        QCOMPARE(dir.Scalar(QStringLiteral("Select count(*) From Code_BanJInfo")),
                 QStringLiteral("6"));

        // The first run adds the 20 persons of the copy to the 20 present, making 40. The second
        // finds them again by their source key and updates them, so the count is 40 both times.
        for (int run = 0; run < 2; ++run) {
            boxes.ExpectMessage(kConfirm, dialogs::Icon::Question, dialogs::Answer::Yes);
            boxes.ExpectMessage(kDone, dialogs::Icon::Warning, dialogs::Answer::Ok);
            // Made anew for each run, so the values of the first merge do not mix with those of
            // the second.
            PaintedValues painted(f.ProgressBar1);
            Click(f.BitBtn2);
            WaitForAside();
            QVERIFY(boxes.AllShown());
            // Painted as the rows were merged, before the click handler returned: the first row
            // at once, later ones as time passes, and the last.
            QVERIFY2(painted.values.contains(1) && painted.values.contains(20),
                     qPrintable(QString::number(painted.values.size())));
            // The last paint is left out because it shows the bar set back to 0. Painted values
            // such as 1, 8, 20, 0 pass, since 1, 8, 20 is sorted. The check above has made sure
            // that the list is not empty.
            QVERIFY(std::is_sorted(painted.values.begin(), painted.values.end() - 1));
            // Merged aside while the window waits under the wait cursor, taken back before the bar
            // returns to 0 and the box.
            const qsizetype merging = painted.values.size() - 1;
            // Compares all paints but the closing one at 0, by which time the wait cursor has been
            // taken back.
            QCOMPARE(painted.underWaitCursor.first(merging), QList<bool>(merging, true));
            // No cursor set for the whole application may be left behind; that would cover the
            // message boxes as well.
            QVERIFY(!QApplication::overrideCursor());
            QCOMPARE(f.ProgressBar1->maximum(), 20);
            QCOMPARE(f.ProgressBar1->value(), 0);
            QVERIFY(f.ADOQuery1->Eof());
            QVERIFY(f.BitBtn2->isEnabled());  // the same source can be merged again
            QCOMPARE(dir.Scalar(QStringLiteral("Select count(*) From Info_Students")),
                     QStringLiteral("40"));
        }
    }

    void stoppedMergeShowsTheLastRowMerged() {
        Shown t;
        auto& [boxes, dir, src, f] = t;
        Open(f, boxes, src);
        // Value counts rows from 0, so 5 is the sixth row, while RecNo counts from 1 and gives 6
        // for the same row further down.
        const QString sixthCid =
            f.ADOQuery1->Value(5, f.ADOQuery1->FindField(QStringLiteral("CID")));
        // Leaves the target one registration, the one with this number, and makes it refuse a
        // second. Rows one to five of the source therefore go in and the sixth fails.
        RefuseIdentityNumber(dir, sixthCid);

        boxes.ExpectMessage(kConfirm, dialogs::Icon::Question, dialogs::Answer::Yes);
        boxes.ExpectMessage(QStringLiteral("当前数据不允许重复，请检查后重新录入！"));
        Click(f.BitBtn2);
        WaitForAside();
        QVERIFY(boxes.AllShown());  // and no "导入成功"
        QCOMPARE(f.ProgressBar1->value(), 5);
        QCOMPARE(f.ADOQuery1->RecNo(), 6);  // the grid stands on the row that failed
        // SmallID holds the key a person had in the source. The registration left in the target
        // has none, so this counts the merged rows alone: five of them.
        QCOMPARE(dir.Scalar(QStringLiteral(
                     "Select count(*) From Info_Students Where SmallID Is Not Null")),
                 QStringLiteral("5"));
    }

    void mergeTheTargetCouldNotShowIsRefused() {
        Shown t;
        auto& [boxes, dir, src, f] = t;
        // One person of the source now uses district 46, which the next statement removes from the
        // target. That single code is enough to refuse all 20 persons.
        ExecFile(src,
                 {QStringLiteral("Update Info_Students Set AreaID = '46' Where ID = '0000002'")});
        dir.Exec(QStringLiteral("Delete From Code_StateList Where ID = 46"));
        Open(f, boxes, src);

        boxes.ExpectMessage(kConfirm, dialogs::Icon::Question, dialogs::Answer::Yes);
        // Any text is accepted here; the part that matters is looked up in the log once the merge
        // has ended.
        boxes.ExpectMessage(QString());
        Click(f.BitBtn2);
        WaitForAside();
        QVERIFY(boxes.AllShown());
        QVERIFY2(boxes.Log().last().contains(QStringLiteral("户籍所属城区：46（外埠）")),
                 qPrintable(boxes.Log().last()));
        QCOMPARE(f.ProgressBar1->value(), 0);
        QCOMPARE(dir.Scalar(QStringLiteral("Select count(*) From Info_Students")),
                 QStringLiteral("20"));
    }

    // Does without Shown, because here the dialog belongs to the application object and is
    // destroyed by it, not by leaving the test.
    void onePerProgramHiddenWhenClosed() {
        ExpectBoxes boxes;
        ProgramDir dir(kDemo);
        const QString src = dir.MakeOtherDb(QStringLiteral("copy.mdb"), kDemo);
        QVERIFY(Application());
        auto* f = new TFrm_DataImport;
        // From here on the application object owns the dialog. The test must not delete it;
        // DestroyComponents does so at the end, after which the global pointer is null.
        Application()->Own(f);
        QCOMPARE(Application()->FindComponent(QStringLiteral("Frm_DataImport")), f);
        QCOMPARE(Frm_DataImport, f);
        QCOMPARE(f->Caption(), QStringLiteral("数据导入"));
        QVERIFY(!(f->windowFlags() & Qt::WindowCloseButtonHint));
        QVERIFY(!(f->windowFlags() & Qt::WindowSystemMenuHint));

        boxes.ExpectOpen(src);
        // Queued before ShowModal, which does not return until the dialog closes. The timer fires
        // in the modal loop and does the clicking there: BitBtn1 picks the source and BitBtn3
        // closes.
        QTimer::singleShot(0, f, [f] {
            Click(f->BitBtn1);
            Click(f->BitBtn3);
        });
        f->ShowModal();
        QVERIFY(boxes.AllShown());
        QVERIFY(!f->isVisible());
        QCOMPARE(Application()->FindComponent(QStringLiteral("Frm_DataImport")), f);

        // Opened again: the same dialog with its source, rows and buttons.
        bool seen = false;
        // The findings are carried out in seen and verified after ShowModal. A failing QVERIFY
        // inside the lambda would return before the click on BitBtn3 and leave the modal loop
        // running.
        QTimer::singleShot(0, f, [f, &seen, src] {
            seen = f->isVisible() && f->Edit1->text() == src && Rows(*f) == 20 &&
                   f->BitBtn2->isEnabled();
            Click(f->BitBtn3);
        });
        f->ShowModal();
        QVERIFY(seen);
        Application()->DestroyComponents();
        QCOMPARE(Frm_DataImport, nullptr);
    }

    // Four ways of naming the program's own database. Merging it into itself must be refused
    // however the path is written.
    void theDatabaseItselfIsRefused_data() {
        QTest::addColumn<QString>("how");
        QTest::newRow("its own path") << QStringLiteral("path");
        QTest::newRow("another spelling") << QStringLiteral("spelling");
        QTest::newRow("symbolic link") << QStringLiteral("symlink");
        QTest::newRow("hard link") << QStringLiteral("hardlink");
    }
    void theDatabaseItselfIsRefused() {
        QFETCH(QString, how);
        Shown t;
        auto& [boxes, dir, src, f] = t;
        QString path = dir.DbPath();
        if (how == QLatin1String("spelling")) {
            // Resolves to Data/db.mdb, the file in use, but differs from its path as text, so
            // comparing the two strings would not find it.
            path = dir.Dir() + QStringLiteral("Data/../Data/./db.mdb");
        } else if (how == QLatin1String("symlink")) {
            path = dir.Dir() + QStringLiteral("link.mdb");
#ifdef Q_OS_WIN
            // On Windows a link that cannot be made skips the case; elsewhere it counts as a
            // failure.
            if (!MakeLink(dir.DbPath(), path))
                QSKIP(
                    "no symbolic link made here (Wine makes none; Windows only in developer mode)");
#else
            QVERIFY(MakeLink(dir.DbPath(), path));
#endif
        } else if (how == QLatin1String("hardlink")) {
            path = dir.Dir() + QStringLiteral("hard.mdb");
            // The last argument asks for a hard link. Such a link is a second name of equal
            // standing with no target to follow, so resolving the path is not enough: the files
            // themselves have to be compared.
            QVERIFY(MakeLink(dir.DbPath(), path, true));
        }
        Open(f, boxes, src);
        QVERIFY(f.BitBtn2->isEnabled());
        // Taken just before the refused opening, so the comparison at the end covers that step and
        // nothing earlier.
        const QByteArray before = Bytes(dir.DbPath());

        Open(f, boxes, path, OwnDatabaseReason());
        QVERIFY(boxes.AllShown());
        QVERIFY(!f.BitBtn2->isEnabled());
        QCOMPARE(Rows(f), 0);
        QVERIFY(f.Label2->text().contains(OwnDatabaseReason()));
        QCOMPARE(Bytes(dir.DbPath()), before);
    }

    // Pairs each defect with the reason shown in Label2. Defects found while opening bring the box
    // kNotOpen; a missing table or column and damaged pages come out when the rows are listed.
    void theReasonAFileWasRefused_data() {
        QTest::addColumn<QString>("kind");
        QTest::addColumn<bool>("atOpening");  // Part of the opening's box, else RunSQL's report
        QTest::addColumn<QString>("reason");
        QTest::newRow("not a database") << "text" << true << "文件不是数据库文件";
        QTest::newRow("missing table") << "table" << false << "文件中缺少数据表 Code_XiS";
        QTest::newRow("missing column")
            << "column" << false << "数据表 Info_Students 中缺少字段 SFQK";
        QTest::newRow("damaged") << "damaged" << false << "文件已损坏";
        QTest::newRow("locked") << "locked" << true << "文件正被其他程序使用";
        QTest::newRow("database password") << "password" << true << "数据库设有密码";
        QTest::newRow("registrations a view")
            << "view" << true << "文件中的 Info_Students 是视图，不是数据表";
    }
    void theReasonAFileWasRefused() {
        QFETCH(QString, kind);
        QFETCH(bool, atOpening);
        QFETCH(QString, reason);
        Shown t;
        auto& [boxes, dir, src, f] = t;
        QString path = dir.MakeOtherDb(QStringLiteral("other.mdb"), kDemo);
        // Declared outside the branches because the lock must last until the dialog has tried the
        // file. Inside its branch the connection would close, and release the file, before that.
        std::unique_ptr<TADOConnection> holder;
        if (kind == QLatin1String("text")) {
            path = WriteFile(dir, QStringLiteral("notes.mdb"), "姓名,身份证\r\n");
        } else if (kind == QLatin1String("table")) {
            ExecFile(path, {QStringLiteral("Drop Table Code_XiS")});
        } else if (kind == QLatin1String("column")) {
            ExecFile(path, {QStringLiteral("Alter Table Info_Students Drop Column SFQK")});
        } else if (kind == QLatin1String("damaged")) {
            // The schema stays readable; the pages of the registrations do not.
            QFile file(path);
            QVERIFY(file.open(QIODevice::ReadWrite));
            const qint64 size = file.size();
            // Keeps the first 4096 bytes and overwrites the rest without changing the length, so
            // the file still opens and fails when the registrations are read.
            QVERIFY(file.seek(4096));
            file.write(QByteArray(int(size - 4096), '\x5a'));
        } else if (kind == QLatin1String("locked")) {
            holder = std::make_unique<TADOConnection>();
            holder->ConnectionString = TADOConnection::ConnectionStringFor(path);
            holder->Open();
            TADOQuery lock;
            lock.SetConnection(holder.get());
            // In this mode SQLite keeps its file locks when a transaction ends instead of giving
            // them back, so they last as long as the connection held by holder.
            lock.SQL.Add(QStringLiteral("PRAGMA locking_mode=EXCLUSIVE"));
            lock.Open();
            // Held from the first write on, as a program that keeps the file to itself holds it.
            lock.SQL.Clear();
            lock.SQL.Add(QStringLiteral("Delete From Info_Students Where ID = '0000001'"));
            lock.ExecSQL();
        } else if (kind == QLatin1String("view")) {
            // The view has the name, columns and rows of the table, so listing would succeed. The
            // file has to be refused for the kind of object alone.
            ExecFile(path, {QStringLiteral("Alter Table Info_Students Rename To Kept"),
                            QStringLiteral("Create View Info_Students As Select * From Kept")});
        } else if (kind == QLatin1String("password")) {
            path = qEnvironmentVariable("APP_SOURCE_DIR") +
                   QStringLiteral("/tests/mdbread/fixtures/mdbreader-V2000_with-password.mdb");
        }
        Open(f, boxes, path, atOpening ? kNotOpen : QString());
        QVERIFY(boxes.AllShown());
        QVERIFY(!f.BitBtn2->isEnabled());
        QVERIFY2(f.Label2->text().contains(reason), qPrintable(f.Label2->text()));
    }

    void theLineSaysWhatTheMergeWillDoAndDid() {
        Shown t;
        auto& [boxes, dir, src, f] = t;
        ExecFile(src, {QStringLiteral("Insert Into Code_BanJInfo(ID,Name,XiS_ID) "
                                      "Values(50,'新建班',2)")});
        // The one person whose identity number the target does not have yet. With the 20 of the
        // copy that makes 21 to add, 20 of them already registered, and one class to create.
        AddPerson(src, {.id = QStringLiteral("0000100"), .classId = 50});
        Open(f, boxes, src);
        // The copy holds the target's own persons: every identity number is registered already.
        QCOMPARE(f.Label2->text(),
                 QStringLiteral("导入将新增 21 人，更新 0 人，未变 0 人，新建班级 1 个；其中 20 "
                                "人的身份证号本库已有登记（可能重复参保）"));
        boxes.ExpectMessage(kConfirm, dialogs::Icon::Question, dialogs::Answer::Yes)
            .ExpectMessage(kDone);
        Click(f.BitBtn2);
        WaitForAside();
        QVERIFY(boxes.AllShown());
        // The forecast gives way to the result. The counts agree with those announced, and the
        // remark on identity numbers is gone.
        QCOMPARE(f.Label2->text(),
                 QStringLiteral("导入完成：新增 21 人，更新 0 人，未变 0 人，新建班级 1 个"));
        QCOMPARE(dir.Scalar(QStringLiteral("Select count(*) From Info_Students")),
                 QStringLiteral("41"));
        // Every merge leaves the copy its undo restores.
        const TUndoOffer offer = LastMergeUndo(SharedConnection);
        QVERIFY(offer.Available);
        QCOMPARE(offer.CountBefore, 20);
        QCOMPARE(offer.CountAfter, 41);
    }

    void aMergeWithoutItsCopyWritesNothing() {
        Shown t;
        auto& [boxes, dir, src, f] = t;
        Open(f, boxes, src);
        // A plain file takes the name of the backup directory, so the directory cannot be made and
        // the copy that precedes a merge fails.
        QFile blocker(dir.Dir() + QStringLiteral("Data/backup"));
        QVERIFY(blocker.open(QIODevice::WriteOnly));
        blocker.close();
        const QByteArray before = Bytes(dir.DbPath());
        boxes.ExpectMessage(kConfirm, dialogs::Icon::Question, dialogs::Answer::Yes)
            .ExpectMessage(QString());
        Click(f.BitBtn2);
        WaitForAside();
        QVERIFY(boxes.AllShown());
        QVERIFY2(boxes.Log().last().contains(QStringLiteral("导入未进行，数据库没有改变")),
                 qPrintable(boxes.Log().last()));
        QCOMPARE(Bytes(dir.DbPath()), before);
    }

    void aMergeTheEngineRolledBackSaysNothingWasKept() {
        Shown t;
        auto& [boxes, dir, src, f] = t;
        ExecFile(src, {QStringLiteral("Update Info_Students Set ID = ID")});
        // Fires on the source person with key 0000005, after four have been inserted.
        // Raise(Rollback) ends the whole transaction in SQLite, unlike the refused number in
        // stoppedMergeShowsTheLastRowMerged, where the rows before the failure are kept.
        dir.Exec(QStringLiteral(
            "Create Trigger full Before Insert On Info_Students When NEW.SmallID = '0000005' "
            "Begin Select Raise(Rollback, 'disk is full'); End"));
        Open(f, boxes, src);
        const QString persons = dir.Scalar(QStringLiteral("Select count(*) From Info_Students"));
        boxes.ExpectMessage(kConfirm, dialogs::Icon::Question, dialogs::Answer::Yes)
            .ExpectMessage(QString())  // the database error
            .ExpectMessage(QStringLiteral("数据库已撤回本次导入的全部数据，本次导入没有保留任何"
                                          "数据，数据库与导入前相同。"));
        Click(f.BitBtn2);
        WaitForAside();
        QVERIFY(boxes.AllShown());
        // Back at 0 and not at 4: the rows merged before the trigger fired were rolled back with
        // the rest.
        QCOMPARE(f.ProgressBar1->value(), 0);
        QCOMPARE(dir.Scalar(QStringLiteral("Select count(*) From Info_Students")), persons);
        // Nothing to undo of a merge that kept nothing.
        QVERIFY(!LastMergeUndo(SharedConnection).Available);
    }
};

REGISTER_TEST(DialogTest);

#include "tst_dialog.moc"
