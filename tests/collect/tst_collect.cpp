// Collection copies and the record of submissions, over real database files.
#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QPointer>
#include <QTest>
#include <optional>

#include <QLineEdit>
#include <QListWidget>
#include <QProgressDialog>
#include "backup/backup.h"
#include "collect/collectcopy.h"
#include "collect/submissions.h"
#include "data/funpub.h"
#include "data/statements.h"
#include "dataimport/merge.h"
#include "formsupport/gridsupport.h"
#include "platform/aside/aside.h"
#include "platform/controls/application.h"
#include "platform/grid/dbgrideh.h"
#include "platform/grid/exportformats.h"
#include "round/Unt_CollectExport.h"
#include "round/Unt_Submissions.h"
#include "testsupport.h"

namespace {

// The demo holds 20 registrations, from which the figures 20, 21 and 40 in the tests below follow.
const mkdb::Options kDemo{.demo = true};

// Reads the first column of the first row on whichever connection is given, unlike dir.Scalar,
// which takes none; the tests use it to look inside a copy. No rows give an empty string.
QString ScalarOn(TADOConnection* conn, const QString& sql) {
    TADOQuery q;
    q.SetConnection(conn);
    q.SQL.Add(sql);
    q.Open();
    return q.IsEmpty() ? QString() : q.Value(0, 0);
}

struct Opened {
    TADOConnection conn;
    explicit Opened(const QString& path) {
        conn.ConnectionString = TADOConnection::ConnectionStringFor(path);
        conn.Open();
    }
};

// The row counts of every table of a file, by name.
QMap<QString, int> TableCounts(TADOConnection* conn) {
    // Find_Index and the tables whose names begin with it are left out. A caller that asks the map
    // with value() gets 0 for a table that is absent as well as for one that is empty.
    QMap<QString, int> out;
    for (const QString& t :
         RowsOf(conn, QStringLiteral("Select name From sqlite_master Where type = 'table' And "
                                     "name Not Like 'Find_Index_%' And name <> 'Find_Index'")))
        out[t] = ScalarOn(conn, QStringLiteral("Select count(*) From \"%1\"").arg(t)).toInt();
    return out;
}

// Every registration of a file, one line each, in key order.
QStringList Registrations(TADOConnection* conn) {
    // In SQL a null joined with || makes the whole line null, hence the coalesce for SmallID,
    // which may be missing. The order by key lets two lists be compared as they are.
    return RowsOf(conn, QStringLiteral("Select ID||'|'||coalesce(SmallID,'')||'|'||ClassID||'|'||"
                                       "Name||'|'||CID||'|'||Tel From Info_Students Order By ID"));
}

// Merges the file at `path` into the program's database as the import dialog does; the preview
// taken before it must tell what it did.
TMergeCounts MergeFile(const QString& path) {
    TADOConnection conn;
    conn.ConnectionString = TADOConnection::ConnectionStringFor(path, true);
    conn.Open();
    TADOQuery rows;
    rows.SetConnection(&conn);
    // A source that cannot be read, like a merge that did not complete, comes back as counts of
    // zero. Callers tell that from a real merge by expecting at least one count that is not zero,
    // such as DeletedInCopy.
    if (!RunSQL(&rows, Sql::ImportSourceList())) return {};
    // Has to run before the merge: afterwards the rows it counts as added would already be in the
    // database. Both work from the same rows already read.
    const TMergeCounts preview = PreviewMerge(&rows, SharedConnection);
    TADOQuery target;
    target.SetConnection(SharedConnection);
    const TMergeResult result = MergeRegistrations(&rows, &target);
    if (result.End != TMergeEnd::Completed) return {};
    const TMergeCounts& done = result.Done;
    // A preview that differs from the outcome is turned into an Added of -1, which matches no
    // count a test expects, so the caller's own comparison fails.
    if (preview.Added != done.Added || preview.Updated != done.Updated ||
        preview.Unchanged != done.Unchanged || preview.ClassesCreated != done.ClassesCreated ||
        preview.DeletedInCopy != done.DeletedInCopy)
        return {.Added = -1};
    return done;
}

}  // namespace

class TestCollect : public QObject {
    Q_OBJECT
  private slots:
    void copyHoldsOnlyItsOwn_data();
    void copyHoldsOnlyItsOwn();
    void existingCopyIsNotOverwritten();
    void aLargeClassIsCopiedWhole();
    void copyMergesBackWithoutDoubling();
    void exportDialogSaysWhatWasMade();
    void submissionsRemember();
    void failedExportMarksNothing();
    void recordHoldsWhatWasExported();
    void shownListIsRecordedOnlyWhenWritten();
    void undoOfAMergeKeepsTheSubmissions();
    void submissionWindowExportsTheWholeDatabase();
    void largeSubmissionRunsAside();
};

void TestCollect::copyHoldsOnlyItsOwn_data() {
    QTest::addColumn<bool>("byClass");
    QTest::addColumn<bool>("withRegistrations");
    QTest::newRow("college with registrations") << false << true;
    QTest::newRow("college, classes only") << false << false;
    QTest::newRow("each class") << true << true;
}

void TestCollect::copyHoldsOnlyItsOwn() {
    QFETCH(bool, byClass);
    QFETCH(bool, withRegistrations);
    ProgramDir dir(kDemo);
    QTemporaryDir out;
    const QString college =
        dir.Scalar(QStringLiteral("Select ID From Code_XiS Where Name = '外国语学院'"));
    Collect::CopyRequest request;
    request.collegeCode = college;
    request.byClass = byClass;
    request.withRegistrations = withRegistrations;
    request.folder = out.path();
    // A fixed day makes the file name predictable: 20261222 stands at its end.
    request.date = QDate(2026, 12, 22);
    const QList<Collect::CopyMade> made = Collect::MakeCopies(SharedConnection, request);
    // The college has two classes in the demo, so one copy per class makes two files, and one for
    // the college a single file.
    QCOMPARE(made.size(), byClass ? 2 : 1);
    const QString origin = Collect::DatabaseIdentity(SharedConnection);
    QVERIFY(!origin.isEmpty());
    for (const Collect::CopyMade& m : made) {
        QVERIFY2(m.error.isEmpty(), qPrintable(m.error));
        QCOMPARE(QFileInfo(m.path).fileName(),
                 byClass ? QStringLiteral("采集_外国语学院_%1_20261222.mdb").arg(m.className)
                         : QStringLiteral("采集_外国语学院_20261222.mdb"));
        Opened copy(m.path);
        const QStringList classes =
            RowsOf(&copy.conn, QStringLiteral("Select Name From Code_BanJInfo"));
        QStringList expectedClasses =
            RowsOf(SharedConnection,
                   QStringLiteral("Select Name From Code_BanJInfo Where XiS_ID = %1").arg(college));
        // A copy for one class must hold that class alone, not the other one of the college.
        if (byClass) expectedClasses = {m.className};
        QCOMPARE(classes, expectedClasses);
        // Every registration of the copy is one of those classes, and all of theirs came.
        const QStringList ids =
            RowsOf(&copy.conn, QStringLiteral("Select ID From Info_Students Order By ID"));
        // Stays empty for a copy of classes only, so the comparisons below then expect no
        // registration and none counted.
        QStringList expectedIds;
        if (withRegistrations)
            for (const QString& c : expectedClasses)
                expectedIds << RowsOf(
                    SharedConnection,
                    QStringLiteral("Select s.ID From Info_Students s, Code_BanJInfo "
                                   "b Where s.ClassID = b.ID And b.Name = '%1'")
                        .arg(c));
        // The keys were gathered class by class, while the copy is read in key order.
        expectedIds.sort();
        QCOMPARE(ids, expectedIds);
        QCOMPARE(m.registrations, expectedIds.size());
        // The rest of the file: all colleges and codes, the record of its origin, nothing else.
        const QMap<QString, int> counts = TableCounts(&copy.conn);
        // All three colleges are present although the classes of just one were copied: the code
        // tables go along whole.
        QCOMPARE(counts.value(QStringLiteral("Code_XiS")), 3);
        QCOMPARE(counts.value(QStringLiteral("Code_StateList")),
                 dir.Scalar(QStringLiteral("Select count(*) From Code_StateList")).toInt());
        // One row for each registration handed out, and none when only the classes were copied.
        QCOMPARE(counts.value(QStringLiteral("Sys_CollectReceived")), expectedIds.size());
        // What the school has submitted stays with the school; the copy starts with no batches and
        // no remembered rows.
        QCOMPARE(counts.value(QStringLiteral("Sub_Batch")), 0);
        QCOMPARE(counts.value(QStringLiteral("Sub_Last")), 0);
        QCOMPARE(counts.value(QStringLiteral("Sys_CollectOrigin")), 1);
        const Collect::Origin o = Collect::ReadOrigin(&copy.conn);
        QVERIFY(o.isCopy);
        QCOMPARE(o.originId, origin);
        // The copy has an identity of its own and keeps the school's separately as its origin, so
        // the two files are not taken for the same database.
        QVERIFY(Collect::DatabaseIdentity(&copy.conn) != origin);
        QCOMPARE(ScalarOn(&copy.conn, QStringLiteral("PRAGMA integrity_check")),
                 QStringLiteral("ok"));
    }
    QCOMPARE(QDir(out.path()).entryList(QDir::Files).size(), made.size());  // no stray file
    // Making copies must not mark the school's own database as a copy.
    QVERIFY(!Collect::ReadOrigin(SharedConnection).isCopy);
}

void TestCollect::existingCopyIsNotOverwritten() {
    ProgramDir dir(kDemo);
    QTemporaryDir out;
    Collect::CopyRequest request;
    request.collegeCode = QStringLiteral("1");
    request.folder = out.path();
    QVERIFY(Collect::MakeCopies(SharedConnection, request).at(0).error.isEmpty());
    // The same request leads to the same file name. The refusal comes back in the `error` of the
    // result, and the folder still holds one file.
    const Collect::CopyMade again = Collect::MakeCopies(SharedConnection, request).at(0);
    QVERIFY(again.error.contains(QStringLiteral("已经存在")));
    QCOMPARE(QDir(out.path()).entryList(QDir::Files).size(), 1);
}

void TestCollect::aLargeClassIsCopiedWhole() {
    // More registrations in one class than one statement writes: every value stays in its row.
    ProgramDir dir({.demo = true, .students = 4100});
    const QString college =
        dir.Scalar(QStringLiteral("Select ID From Code_XiS Where Name = '外国语学院'"));
    // Moves all registrations into the college's first class, so that a single copy has to carry
    // them all.
    dir.Exec(QStringLiteral("Update Info_Students Set ClassID = (Select min(ID) From "
                            "Code_BanJInfo Where XiS_ID = %1)")
                 .arg(college));
    QTemporaryDir out;
    Collect::CopyRequest request;
    request.collegeCode = college;
    request.withRegistrations = true;
    request.folder = out.path();
    const Collect::CopyMade made = Collect::MakeCopies(SharedConnection, request).at(0);
    QVERIFY2(made.error.isEmpty(), qPrintable(made.error));
    // Joins the values of a row into one line, so a value that slipped into a neighbouring column
    // or row shows up as a difference; counting rows would not notice it.
    const QString every = QStringLiteral(
        "Select ID||'|'||coalesce(SmallID,'')||'|'||ClassID||'|'||AreaID||'|'||SortID||'|'||SFQK||"
        "'|'||Name||'|'||CID||'|'||Tel||'|'||Address||'|'||HosCode||'|'||HosName From "
        "Info_Students Order By ID");
    const QStringList school = RowsOf(SharedConnection, every);
    // The 4100 come on top of the demo's own, and the check makes sure the class is as large as
    // the test needs.
    QVERIFY(school.size() > 4100);
    Opened copy(made.path);
    QCOMPARE(RowsOf(&copy.conn, every), school);
    QCOMPARE(made.registrations, school.size());
}

void TestCollect::copyMergesBackWithoutDoubling() {
    ProgramDir dir(kDemo);
    QTemporaryDir out;
    const QString college =
        dir.Scalar(QStringLiteral("Select ID From Code_XiS Where Name = '外国语学院'"));
    Collect::CopyRequest request;
    request.collegeCode = college;
    request.withRegistrations = true;
    request.folder = out.path();
    const Collect::CopyMade made = Collect::MakeCopies(SharedConnection, request).at(0);
    QVERIFY2(made.error.isEmpty(), qPrintable(made.error));
    // One registration is corrected, one deleted and at least one left alone, so fewer than three
    // would leave a case untested.
    QVERIFY(made.registrations >= 3);
    // A second copy whose origin is another database: the same keys, never matched by them.
    const QString foreign = out.filePath(QStringLiteral("foreign.mdb"));

    QString corrected, deleted, clash;
    {
        Opened copy(made.path);
        const QStringList keys =
            RowsOf(&copy.conn, QStringLiteral("Select ID From Info_Students Order By ID"));
        corrected = keys.at(0);
        // The first two keys are used for different purposes; the insert below still reads the
        // corrected row, so that one must not be the deleted one.
        deleted = keys.at(1);
        // The copy numbers its new registration after its own keys: that key may belong to a
        // registration of another college in the school's database.
        clash = dir.Scalar(
            QStringLiteral("Select s.ID From Info_Students s, Code_BanJInfo b Where s.ClassID = "
                           "b.ID And b.XiS_ID <> %1 Order By s.ID Limit 1")
                .arg(college));
        QVERIFY(!clash.isEmpty());
        // The three edits a college might make in its copy. The new person takes the class and
        // codes from the corrected row but gets the key `clash`, which in the school's database
        // belongs to someone in another college.
        for (const QString& sql :
             {QStringLiteral("Update Info_Students Set Tel = '13900000001' Where ID = '%1'")
                  .arg(corrected),
              QStringLiteral("Delete From Info_Students Where ID = '%1'").arg(deleted),
              QStringLiteral("Insert Into Info_Students(ID,ClassID,AreaID,SortID,SFQK,Name,CID,"
                             "Tel,Address,HosCode,HosName) Select '%1',ClassID,AreaID,SortID,"
                             "SFQK,'新同学','110101200001010011','',Address,HosCode,HosName From "
                             "Info_Students Where ID = '%2'")
                  .arg(clash, corrected)}) {
            TADOQuery q;
            q.SetConnection(&copy.conn);
            q.SQL.Add(sql);
            q.ExecSQL();
        }
        // The copy is closed before its file is duplicated, so the duplicate holds the finished
        // edits.
        copy.conn.Close();
        QVERIFY(QFile::copy(made.path, foreign));
        Opened other(foreign);
        TADOQuery o;
        o.SetConnection(&other.conn);
        // Only the origin changes: the second file has the same rows and keys, so any difference
        // in how it merges is due to the origin alone.
        o.SQL.Add(QStringLiteral("Update Sys_CollectOrigin Set OriginID = 'another-database'"));
        o.ExecSQL();
    }
    // Taken after the edits, which touched the copies only, so this is the school's state before
    // the first merge.
    const QStringList before = Registrations(SharedConnection);
    const QString clashRow = dir.Scalar(
        QStringLiteral("Select Name||CID From Info_Students Where ID = '%1'").arg(clash));

    const TMergeCounts first = MergeFile(made.path);
    // With 5 registrations handed out, the copy now has 4 of them and the new one: 1 added, 1
    // updated and 5 - 2 = 3 unchanged.
    QCOMPARE(first.Added, 1);
    QCOMPARE(first.Updated, 1);  // the telephone corrected
    QCOMPARE(first.Unchanged, made.registrations - 2);
    QCOMPARE(first.ClassesCreated, 0);
    QCOMPARE(first.DeletedInCopy, 1);
    const QStringList after = Registrations(SharedConnection);
    QCOMPARE(after.size(), before.size() + 1);
    QCOMPARE(
        dir.Scalar(QStringLiteral("Select Tel From Info_Students Where ID = '%1'").arg(corrected)),
        QStringLiteral("13900000001"));
    // A deletion in the copy is counted but not carried out: the school keeps the registration.
    QCOMPARE(dir.Scalar(
                 QStringLiteral("Select count(*) From Info_Students Where ID = '%1'").arg(deleted)),
             QStringLiteral("1"));
    // The person who owned the key in the school is left as before, although the copy used that
    // key for someone else.
    QCOMPARE(dir.Scalar(
                 QStringLiteral("Select Name||CID From Info_Students Where ID = '%1'").arg(clash)),
             clashRow);
    // The newcomer receives another key in the school and keeps the copy's key in SmallID, by
    // which later merges can find the row again.
    QCOMPARE(dir.Scalar(QStringLiteral("Select count(*) From Info_Students Where Name = '新同学' "
                                       "And SmallID = '%1'")
                            .arg(clash)),
             QStringLiteral("1"));

    // Merging the same file again must change nothing. The deletion is still reported as 1, since
    // the copy still lacks a registration the school has.
    const TMergeCounts second = MergeFile(made.path);
    QCOMPARE(second.Added, 0);
    QCOMPARE(second.DeletedInCopy, 1);
    QCOMPARE(Registrations(SharedConnection), after);

    // The copy of another database is matched by class and SmallID only: the row added by the
    // first merge (SmallID its key in the copy) is found, every other one is new.
    const TMergeCounts other = MergeFile(foreign);
    // With 5 rows in the foreign file, 4 are added and the one whose SmallID the first merge set
    // is matched. Their equal keys count for nothing here, because the origin is another database.
    QCOMPARE(other.Added, made.registrations - 1);
    QCOMPARE(other.Updated + other.Unchanged, 1);
    // A file from elsewhere says nothing about what was deleted from this database, so nothing is
    // reported as deleted.
    QCOMPARE(other.DeletedInCopy, 0);
    QCOMPARE(Registrations(SharedConnection).size(), after.size() + made.registrations - 1);
    QCOMPARE(
        dir.Scalar(QStringLiteral("Select Tel From Info_Students Where ID = '%1'").arg(corrected)),
        QStringLiteral("13900000001"));
}

void TestCollect::exportDialogSaysWhatWasMade() {
    ProgramDir dir(kDemo);
    QTemporaryDir out;
    TFrm_CollectExport form;
    {
        ExpectBoxes boxes;
        // No college is chosen yet, so the export button must answer with this request and make no
        // file.
        boxes.ExpectMessage(QStringLiteral("请选择学院！"));
        form.BitBtn2->click();
        WaitForAside();
        QVERIFY(boxes.AllShown());
    }
    form.ComboBox1->setItemIndex(form.ComboBox1->Items().IndexOf(QStringLiteral("外国语学院")));
    // The test raises the change event itself after setting the index, and the class list must
    // then show the college's two classes.
    Q_EMIT form.ComboBox1->OnChange(form.ComboBox1);
    QCOMPARE(form.ListBox1->count(), 2);
    form.ListBox1->item(1)->setCheckState(Qt::Checked);
    form.CheckBox1->setChecked(true);
    // The class name is left empty because one file for the college is expected, even with a
    // single class checked.
    const QString file = QDir(out.path())
                             .filePath(Collect::CopyFileName(QStringLiteral("外国语学院"),
                                                             QString(), QDate::currentDate()));
    // The first round picks the folder and makes the file. The second repeats the export with
    // nothing changed, meets the existing file and must say that it was not exported.
    for (const bool again : {false, true}) {
        ExpectBoxes boxes;
        if (!again) boxes.ExpectFolder(out.path());
        boxes.ExpectMessage(QString());
        if (!again) form.BitBtn1->click();
        form.BitBtn2->click();
        WaitForAside();
        QVERIFY(boxes.AllShown());
        const QString said = boxes.Log().last();
        QVERIFY2(said.contains(QDir::toNativeSeparators(file)), qPrintable(said));
        QVERIFY2(said.contains(again ? QStringLiteral("未导出 1 个文件")
                                     : QStringLiteral("已导出 1 个文件")),
                 qPrintable(said));
    }
    // Only the checked class went into the copy.
    Opened copy(file);
    QCOMPARE(RowsOf(&copy.conn, QStringLiteral("Select Name From Code_BanJInfo")),
             QStringList{form.ListBox1->item(1)->text()});
}

void TestCollect::submissionsRemember() {
    using Submissions::Kind;
    ProgramDir dir(kDemo);
    // A condition that is true for all rows, so that a further one can simply be appended with
    // And, as the college is below.
    const QString all = QStringLiteral(" Where 1=1 ");
    // The list statement is used as a subquery, so it has to remain a single Select that yields an
    // ID column.
    auto ids = [&](Kind kind, const QString& condition) {
        return RowsOf(SharedConnection, QStringLiteral("Select ID From (") +
                                            Submissions::ListStatement(kind, condition) +
                                            QStringLiteral(") Z Order By ID"));
    };
    // Reads the list and records exactly those rows. A QVERIFY that fails in here leaves only the
    // lambda, and the test goes on behind it.
    auto record = [&](Kind kind) {
        TADOQuery rows;
        rows.SetConnection(SharedConnection);
        QVERIFY(RunSQL(&rows, Submissions::ListStatement(kind, all)));
        Submissions::Record(SharedConnection, kind, QStringLiteral("x.xls"), &rows);
    };
    QCOMPARE(ids(Kind::Supplement, all).size(), 20);
    record(Kind::All);
    // Once the full list is recorded, nobody is left to submit for the first time and nothing has
    // changed since.
    QVERIFY(ids(Kind::Supplement, all).isEmpty());
    QVERIFY(ids(Kind::Correction, all).isEmpty());

    // One added, one corrected, one deleted, one saved again unchanged.
    const QString first = dir.Scalar(QStringLiteral("Select min(ID) From Info_Students"));
    const QString last = dir.Scalar(QStringLiteral("Select max(ID) From Info_Students"));
    dir.Exec(QStringLiteral(
                 "Insert Into Info_Students(ID,ClassID,AreaID,SortID,SFQK,Name,CID,Tel,"
                 "Address,HosCode,HosName) Select '0000099',ClassID,AreaID,SortID,SFQK,"
                 "'新同学',CID,Tel,Address,HosCode,HosName From Info_Students Where ID = '%1'")
                 .arg(first));
    dir.Exec(
        QStringLiteral("Update Info_Students Set Tel = '13800000000' Where ID = '%1'").arg(first));
    // Writes the row without changing a value. It must not appear as a correction, so the
    // comparison has to go by values and not by the fact of an update.
    dir.Exec(QStringLiteral("Update Info_Students Set Name = Name Where ID = '%1'").arg(last));
    // Picks a registration that plays no other part here, so that each of the four cases has its
    // own row.
    const QString gone = dir.Scalar(QStringLiteral("Select ID From Info_Students Where ID Not In "
                                                   "('%1','%2','0000099') Order By ID Limit 1")
                                        .arg(first, last));
    // Has to be read before the deletion, since afterwards the registration that leads to the
    // college is gone.
    const QString goneCollege =
        dir.Scalar(QStringLiteral("Select b.XiS_ID From Info_Students s, Code_BanJInfo b Where "
                                  "s.ClassID = b.ID And s.ID = '%1'")
                       .arg(gone));
    dir.Exec(QStringLiteral("Delete From Info_Students Where ID = '%1'").arg(gone));

    QCOMPARE(ids(Kind::Supplement, all), QStringList{QStringLiteral("0000099")});
    // The corrected one comes first because it has the lowest key. The deleted one is listed too,
    // from what was remembered of it at its submission.
    QCOMPARE(ids(Kind::Correction, all), (QStringList{first, gone}));
    // A deleted registration belongs to the list of the college it was submitted in.
    QVERIFY(ids(Kind::Correction, QStringLiteral(" Where 1=1  And XiS_ID = %1").arg(goneCollege))
                .contains(gone));
    const Submissions::Counts counts = Submissions::WholeCounts(SharedConnection);
    QCOMPARE(counts.never, 1);
    QCOMPARE(counts.changed, 1);
    QCOMPARE(counts.deleted, 1);

    record(Kind::Supplement);
    QVERIFY(ids(Kind::Supplement, all).isEmpty());  // a second 补录 right after is empty
    record(Kind::Correction);
    QVERIFY(ids(Kind::Correction, all).isEmpty());

    // The record lives in the file.
    SharedConnection->Close();
    SharedConnection->Open();
    // One batch each for the full list, the supplement and the correction.
    QCOMPARE(dir.Scalar(QStringLiteral("Select count(*) From Sub_Batch")), QStringLiteral("3"));
    QVERIFY(ids(Kind::Correction, all).isEmpty());
    // The deleted registration keeps its remembered row, now marked, which is why it is not
    // reported a second time.
    QCOMPARE(dir.Scalar(QStringLiteral("Select Deleted From Sub_Last Where ID = '%1'").arg(gone)),
             QStringLiteral("1"));
}

namespace {

// What an export that records aside told at its end; fails the test when it told nothing.
template <class Start>
bool Recorded(Start start) {
    // Empty until the export calls back, so an export that never reports can be told from one that
    // reports false.
    std::optional<bool> told;
    start([&](bool recorded) { told = recorded; });
    // The callback holds a reference to `told`, so it must have run before this function returns.
    WaitForAside();
    // qFail only notes the failure and does not leave the function, so a value is still returned.
    if (!told) QTest::qFail("the export told nothing at its end", __FILE__, __LINE__);
    return told.value_or(false);
}

}  // namespace

void TestCollect::failedExportMarksNothing() {
    ProgramDir dir(kDemo);
    // Has no data behind it and serves only to name the columns to be written.
    TDBGridEh columns;
    columns.Columns().Add({{"Name", "姓名", 60}, {"CID", "身份证", 132}});
    TSaveDialog save;
    save.Filter = ExportFilter();
    {
        ExpectBoxes boxes;
        // The folder does not exist, so the file cannot be opened for writing and the export has
        // to end with the message and a false.
        boxes.ExpectSave(dir.Dir() + QStringLiteral("no/such/folder/补录.csv"), 4);
        boxes.ExpectMessage(QStringLiteral("导出失败！请检查..."));
        QVERIFY(!Recorded([&](auto then) {
            Submissions::ExportSubmission(Submissions::Kind::Supplement,
                                          QStringLiteral(" Where 1=1 "), &columns, &save, then);
        }));
        QVERIFY(boxes.AllShown());
    }
    // A failed write must not mark anyone as submitted, or those people would be missing from the
    // next supplement.
    QCOMPARE(dir.Scalar(QStringLiteral("Select count(*) From Sub_Last")), QStringLiteral("0"));
    {
        ExpectBoxes boxes;
        const QString path = dir.Dir() + QStringLiteral("补录.csv");
        boxes.ExpectSave(path, 4);
        QVERIFY(Recorded([&](auto then) {
            Submissions::ExportSubmission(Submissions::Kind::Supplement,
                                          QStringLiteral(" Where 1=1 "), &columns, &save, then);
        }));
        QVERIFY(boxes.AllShown());
        QVERIFY(QFile::exists(path));
    }
    QCOMPARE(dir.Scalar(QStringLiteral("Select count(*) From Sub_Last")), QStringLiteral("20"));
    {
        ExpectBoxes boxes;
        // After the good export nobody is left, so the message takes the place of the save dialog
        // and the callback still reports false.
        boxes.ExpectMessage(QStringLiteral("没有需要补录报盘的人员！"));
        QVERIFY(!Recorded([&](auto then) {
            Submissions::ExportSubmission(Submissions::Kind::Supplement,
                                          QStringLiteral(" Where 1=1 "), &columns, &save, then);
        }));
        QVERIFY(boxes.AllShown());
    }
}

// The record holds what was exported, also when the database has changed since the list was
// read: the changed registration is then one to correct. The same list may be recorded twice
// (another format).
void TestCollect::recordHoldsWhatWasExported() {
    using Submissions::Kind;
    ProgramDir dir(kDemo);
    TADOQuery rows;
    rows.SetConnection(SharedConnection);
    // Fills `rows` anew, while `record` below writes down whatever `rows` holds already; the test
    // turns on calling the second without the first.
    auto list = [&] {
        QVERIFY(
            RunSQL(&rows, Submissions::ListStatement(Kind::All, QStringLiteral(" Where 1=1 "))));
    };
    auto record = [&] {
        Submissions::Record(SharedConnection, Kind::All, QStringLiteral("x.csv"), &rows);
    };
    auto corrections = [&] {
        return RowsOf(SharedConnection, QStringLiteral("Select ID,Tel,\"变动\" From (") +
                                            Submissions::ListStatement(
                                                Kind::Correction, QStringLiteral(" Where 1=1 ")) +
                                            QStringLiteral(") C"));
    };
    const QString first = dir.Scalar(QStringLiteral("Select min(ID) From Info_Students"));
    // Holds the statement and not its result, so each use reads the number remembered at that
    // moment.
    const QString tel = QStringLiteral("Select Tel From Sub_Last Where ID = '%1'").arg(first);
    // The tilde marks a null, so one that had turned into an empty string on the way would show.
    auto all = [&] {
        return RowsOf(SharedConnection,
                      QStringLiteral("Select ID,coalesce(Tel,'~'),coalesce(HosCode,'~') From "
                                     "Sub_Last Order By ID"));
    };
    // Puts a null into the list, which must neither be lost in the record nor be taken for a
    // change when compared with the null in the registration.
    dir.Exec(QStringLiteral("Update Info_Students Set HosCode = Null Where ID = '%1'").arg(first));
    list();
    record();
    record();
    QCOMPARE(dir.Scalar(QStringLiteral("Select count(*) From Sub_Batch")), QStringLiteral("2"));
    const QString before = dir.Scalar(tel);
    const QStringList recorded = all();
    QVERIFY(corrections().isEmpty());

    // Changed after the list was read, and a registration added: neither was exported.
    dir.Exec(
        QStringLiteral("Update Info_Students Set Tel = '13900000000' Where ID = '%1'").arg(first));
    dir.Exec(QStringLiteral("Insert Into Info_Students(ID,ClassID,AreaID,SortID,SFQK,Name,CID,Tel) "
                            "Select '9999999',ClassID,AreaID,SortID,SFQK,'新增','','' From "
                            "Info_Students Where ID = '%1'")
                 .arg(first));
    // Records the old list once more without reading it again. The batch is the third, but the
    // remembered values must stay those of the list and not those now in the database.
    record();
    QCOMPARE(dir.Scalar(QStringLiteral("Select count(*) From Sub_Batch")), QStringLiteral("3"));
    QCOMPARE(dir.Scalar(tel), before);
    QCOMPARE(all(), recorded);  // nulls kept as nulls
    // The correction shows the telephone as it is now. The registration added meanwhile is missing
    // here because it was never submitted.
    QCOMPARE(corrections(), QStringList{first + QStringLiteral("|13900000000|修改")});

    list();
    record();
    QCOMPARE(dir.Scalar(tel), QStringLiteral("13900000000"));
    // The 20 of the demo and the one added, now that the list has been read afresh.
    QCOMPARE(dir.Scalar(QStringLiteral("Select count(*) From Sub_Last")), QStringLiteral("21"));
    QVERIFY(corrections().isEmpty());
}

// 全部报盘 of the list a grid shows: a cancelled or failed export records nothing; a written one
// is recorded under the file's name.
void TestCollect::shownListIsRecordedOnlyWhenWritten() {
    ProgramDir dir(kDemo);
    TADOQuery rows;
    rows.SetConnection(SharedConnection);
    QVERIFY(RunSQL(
        &rows, Submissions::ListStatement(Submissions::Kind::All, QStringLiteral(" Where 1=1 "))));
    TDBGridEh grid;
    TDataSource source;
    source.SetDataSet(&rows);
    grid.SetDataSource(&source);
    grid.Columns().Add({{"Name", "姓名", 60}, {"CID", "身份证", 132}});
    TSaveDialog save;
    save.Filter = ExportFilter();
    const QString written = dir.Dir() + QStringLiteral("全部.csv");
    struct Case {
        QString path;
        bool fails;
    };
    // A cancelled dialog brings no message, a failed write brings one, and the good path comes
    // last. Were anything recorded by the first two, the list of batches below would hold more
    // than one name.
    for (const Case& c :
         {Case{QString(), false}, Case{dir.Dir() + QStringLiteral("no/such/folder/全部.csv"), true},
          Case{written, false}}) {
        ExpectBoxes boxes;
        boxes.ExpectSave(c.path, 4);
        if (c.fails) boxes.ExpectMessage(QStringLiteral("导出失败！请检查..."));
        QCOMPARE(Recorded([&](auto then) { Submissions::ExportShownList(&grid, &save, then); }),
                 c.path == written);
        QVERIFY(boxes.AllShown());
    }
    QCOMPARE(RowsOf(SharedConnection, QStringLiteral("Select FileName From Sub_Batch")),
             QStringList{written});
    QCOMPARE(dir.Scalar(QStringLiteral("Select count(*) From Sub_Last")), QStringLiteral("20"));
}

void TestCollect::undoOfAMergeKeepsTheSubmissions() {
    ProgramDir dir(kDemo);
    const QString other = dir.MakeOtherDb(QStringLiteral("other.mdb"), kDemo);
    // The backup comes before the merge and is completed after it; the undo further down goes back
    // to this state.
    const TMergeBackup backup = BackupBeforeMerge(SharedConnection);
    // The other file is filled with the same demo but is a database of its own, so its 20
    // registrations are added to the 20 here and not matched with them.
    QCOMPARE(MergeFile(other).Added, 20);
    MergeBackupDone(SharedConnection, backup, true);
    TADOQuery rows;
    rows.SetConnection(SharedConnection);
    QVERIFY(RunSQL(
        &rows, Submissions::ListStatement(Submissions::Kind::All, QStringLiteral(" Where 1=1 "))));
    Submissions::Record(SharedConnection, Submissions::Kind::All, QStringLiteral("x.xls"), &rows);
    // The ID joined with the time identifies each batch, so one that was replaced by another would
    // be noticed, not only a change in their number.
    const QStringList batches =
        RowsOf(SharedConnection, QStringLiteral("Select ID||Time From Sub_Batch"));
    QCOMPARE(dir.Scalar(QStringLiteral("Select count(*) From Sub_Last")), QStringLiteral("40"));

    UndoMerge(SharedConnection, LastMergeUndo(SharedConnection));
    QCOMPARE(dir.Scalar(QStringLiteral("Select count(*) From Info_Students")),
             QStringLiteral("20"));
    QCOMPARE(RowsOf(SharedConnection, QStringLiteral("Select ID||Time From Sub_Batch")), batches);
    // The undo takes back registrations but leaves the submissions made since the merge: what was
    // handed in cannot be undone here.
    QCOMPARE(dir.Scalar(QStringLiteral("Select count(*) From Sub_Last")), QStringLiteral("40"));
    // The registrations the undo took away were submitted: the next correction reports them.
    QCOMPARE(Submissions::WholeCounts(SharedConnection).deleted, 20);
}

void TestCollect::submissionWindowExportsTheWholeDatabase() {
    ProgramDir dir(kDemo);
    TFrm_Submissions form;
    form.show();
    QCOMPARE(form.Label1->text(),
             QStringLiteral("从未报盘 20 人，报盘后修改 0 人，报盘后删除 0 人"));
    {
        ExpectBoxes boxes;
        boxes.ExpectSave(dir.Dir() + QStringLiteral("补录.csv"), 4);
        form.BitBtn2->click();
        WaitForAside();
        QVERIFY(boxes.AllShown());
    }
    QVERIFY(QFile::exists(dir.Dir() + QStringLiteral("补录.csv")));
    // The window refreshes its figures when the export has been recorded, without being opened
    // again.
    QCOMPARE(form.Label1->text(),
             QStringLiteral("从未报盘 0 人，报盘后修改 0 人，报盘后删除 0 人"));
    QCOMPARE(form.ADOQuery1->RecordCount(), 1);
    QCOMPARE(form.ADOQuery1->FieldByName(QStringLiteral("Rows")).AsString(), QStringLiteral("20"));
    {
        ExpectBoxes boxes;
        boxes.ExpectMessage(QStringLiteral("没有需要修改报盘的人员！"));
        // Nothing has to be corrected, so the message comes within the click itself, no file is
        // asked for and the list keeps its single batch.
        form.BitBtn3->click();
        QVERIFY(boxes.AllShown());
    }
    QCOMPARE(form.ADOQuery1->RecordCount(), 1);
}

// 全部报盘 of 50,000 registrations: written and recorded aside while this thread keeps turning
// its event loop and another window takes input; a cancel leaves the file and the record as
// they were.
void TestCollect::largeSubmissionRunsAside() {
    ProgramDir dir({.demo = true, .students = 50000});
    TADOQuery rows;
    rows.SetConnection(SharedConnection);
    QVERIFY(RunSQL(
        &rows, Submissions::ListStatement(Submissions::Kind::All, QStringLiteral(" Where 1=1 "))));
    const int n = rows.RecordCount();
    QVERIFY(n >= 50000);
    QWidget window;
    auto* grid = new TDBGridEh(&window);
    TDataSource source;
    source.SetDataSet(&rows);
    grid->SetDataSource(&source);
    AddRegistrationListColumns(grid);
    window.show();
    // A separate top-level window, which must stay usable while the one with the grid is disabled.
    QLineEdit other;
    other.show();
    TSaveDialog save;
    save.Filter = ExportFilter();
    const QString path = dir.Dir() + QStringLiteral("全部.xlsx");
    {
        ExpectBoxes boxes;
        boxes.ExpectSave(path, 6);
        // Measures the longest stretch in which this thread did not get back to its event loop.
        const LoopWatch watch;
        std::optional<bool> recorded;
        Submissions::ExportShownList(grid, &save, [&](bool r) { recorded = r; });
        // The call has returned while the work still goes on, so the checks up to the wait take
        // place during the export.
        QVERIFY(AsideRunning());
        // The window whose list is being written takes no input meanwhile.
        QVERIFY(!window.isEnabled());
        QTest::keyClicks(&other, QStringLiteral("wang"));
        QCOMPARE(other.text(), QStringLiteral("wang"));
        WaitForAside();
        QVERIFY(boxes.AllShown());
        QVERIFY(recorded.value_or(false));
        QVERIFY2(watch.LongestBusyMs() <= LoopWatch::LimitMs(),
                 qPrintable(QString::number(watch.LongestBusyMs())));
    }
    // A size above a million bytes shows that the list was really written and not just its titles.
    QVERIFY(QFileInfo(path).size() > 1'000'000);
    QCOMPARE(dir.Scalar(QStringLiteral("Select count(*) From Sub_Last")), QString::number(n));

    // Cancelled from the progress window halfway: nothing written, nothing more recorded.
    const QString again = dir.Dir() + QStringLiteral("再次.xlsx");
    {
        ExpectBoxes boxes;
        boxes.ExpectSave(again, 6);
        std::optional<bool> recorded;
        Submissions::ExportShownList(grid, &save, [&](bool r) { recorded = r; });
        // The dialog may be deleted when the export ends. The QPointer then turns null, where a
        // plain pointer would dangle.
        QPointer<QProgressDialog> progress = window.findChild<QProgressDialog*>();
        QVERIFY(progress);
        // Waits until some progress is made or the dialog is gone. The check after it requires
        // that it still exists, so the cancel falls into a running export.
        QTRY_VERIFY(!progress || progress->value() > 0);
        QVERIFY(progress);
        Q_EMIT progress->canceled();  // what its button does, shown or not yet
        WaitForAside();
        QVERIFY(boxes.AllShown());
        // Compared with a filled optional: the callback must have been called with false, and an
        // export that stayed silent would fail here.
        QCOMPARE(recorded, std::optional<bool>(false));
    }
    QVERIFY(!QFile::exists(again));
    // Looks for the name anywhere in the folder, so a partly written file under a longer name
    // would be found as well.
    QCOMPARE(QDir(dir.Dir()).entryList(QDir::Files).filter(QStringLiteral("再次")), QStringList());
    // Still the one batch of the first export.
    QCOMPARE(dir.Scalar(QStringLiteral("Select count(*) From Sub_Batch")), QStringLiteral("1"));
}

QTEST_MAIN(TestCollect)
#include "tst_collect.moc"
