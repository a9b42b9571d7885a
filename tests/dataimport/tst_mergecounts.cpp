// What a merge would do and did, and how it ends when the engine or the caller takes it back.
#include <sqlite3.h>

#include <QFile>
#include <QTest>

#include "data/funpub.h"
#include "dataimport/merge.h"
#include "dataimport/sourcefile.h"
#include "fixture.h"
#include "testsupport.h"

using namespace importtest;

namespace {

// Runs merges of a copied database into the one behind SharedConnection and checks the counts they
// report against the rows the target holds afterwards. The first two tests compare PreviewMerge
// with what MergeRegistrations then does from the same source rows. The other three make an insert
// fail partway and check what is kept: the rows before the failure, nothing because the engine
// rolled back, or nothing because the caller asked for all or nothing. A test builds its target
// first, then the copy, and sets up any failure before it snapshots the file or merges.
const mkdb::Options kDemo{.demo = true};

// Reads the whole file, so comparing two results shows whether a single byte changed, which row
// counts would miss. A file that cannot be opened gives an empty array.
QByteArray Bytes(const QString& path) {
    QFile f(path);
    return f.open(QIODevice::ReadOnly) ? f.readAll() : QByteArray();
}

// Source and target query live only for this call, so a test can alter the copy between two merges
// and the next call opens it afresh. The target is whatever SharedConnection points to at that
// moment.
TMergeResult Merge(const QString& sourcePath, const TMergeOptions& options = {}) {
    SourceRows source(sourcePath);
    TADOQuery target;
    target.SetConnection(SharedConnection);
    return MergeRegistrations(source.Query(), &target, {}, options);
}

}  // namespace

class MergeCountsTest : public QObject {
    Q_OBJECT
  private slots:
    void previewCountsWhatTheMergeThenDoes() {
        ExpectBoxes boxes;
        ProgramDir dir(kDemo);
        const QString src = dir.MakeOtherDb(QStringLiteral("copy.mdb"), kDemo);
        // A number the target already holds under a row of its own, so source persons given it
        // later are new registrations with a known identity number.
        const QString registered =
            dir.Scalar(QStringLiteral("Select CID From Info_Students Where ID = '0000003'"));
        // Emptying the copy's registrations makes the expected counts depend only on the persons
        // added below. Class 50 is put in the copy alone, so the merge has to create it.
        ExecFile(src, {QStringLiteral("Delete From Info_Students"),
                       QStringLiteral("Insert Into Code_BanJInfo(ID,Name,XiS_ID) "
                                      "Values(50,'新建班',2)")});
        // Merged right away, so that the later preview meets one person who is already in the
        // target and unchanged.
        AddPerson(src, {.id = QStringLiteral("0000001"), .cid = mkdb::IdNumberFor(900001)});
        QCOMPARE(int(Merge(src).End), int(TMergeEnd::Completed));
        // Already merged; then a new person whose number the target has, twice in a new class.
        AddPerson(src, {.id = QStringLiteral("0000002"), .cid = registered});
        // This person and the next share class 50, which must still count as one created class.
        AddPerson(src, {.id = QStringLiteral("0000003"), .classId = 50, .cid = registered});
        AddPerson(
            src,
            {.id = QStringLiteral("0000004"), .classId = 50, .cid = mkdb::IdNumberFor(900004)});
        // Both baselines are read after the first merge, so they include person 0000001 and the
        // later difference is the second merge alone.
        const QString persons = dir.Scalar(QStringLiteral("Select count(*) From Info_Students"));
        const QString classes = dir.Scalar(QStringLiteral("Select count(*) From Code_BanJInfo"));
        const QByteArray before = Bytes(dir.DbPath());

        SourceRows source(src);
        const TMergeCounts preview = PreviewMerge(source.Query(), SharedConnection);
        QCOMPARE(Bytes(dir.DbPath()), before);  // nothing written
        // Persons 0000002, 0000003 and 0000004 are new, while 0000001 was merged above. The two
        // known numbers are those of 0000002 and 0000003: sharing a number does not keep a person
        // from being added.
        QCOMPARE(preview.Added, 3);
        QCOMPARE(preview.Updated, 0);
        QCOMPARE(preview.Unchanged, 1);  // merged before, as it is
        QCOMPARE(preview.ClassesCreated, 1);
        QCOMPARE(preview.KnownIdNumbers, 2);

        TADOQuery target;
        target.SetConnection(SharedConnection);
        // Takes the same source query the preview has just read, so the preview must leave it
        // usable for the merge.
        const TMergeResult r = MergeRegistrations(source.Query(), &target);
        QCOMPARE(int(r.End), int(TMergeEnd::Completed));
        QCOMPARE(r.Done.Added, preview.Added);
        QCOMPARE(r.Done.Updated, preview.Updated);
        QCOMPARE(r.Done.Unchanged, preview.Unchanged);
        QCOMPARE(r.Done.ClassesCreated, preview.ClassesCreated);
        QCOMPARE(dir.Scalar(QStringLiteral("Select count(*) From Info_Students")).toInt(),
                 persons.toInt() + r.Done.Added);
        QCOMPARE(dir.Scalar(QStringLiteral("Select count(*) From Code_BanJInfo")).toInt(),
                 classes.toInt() + r.Done.ClassesCreated);
        // Merged again, everyone is found: the number shared with the target's own row remains.
        const TMergeCounts again = PreviewMerge(source.Query(), SharedConnection);
        QCOMPARE(again.Added, 0);
        QCOMPARE(again.Updated, 0);
        QCOMPARE(again.Unchanged, 4);
        QCOMPARE(again.ClassesCreated, 0);
        QCOMPARE(again.KnownIdNumbers, 2);
        QVERIFY(boxes.AllShown());
    }

    // Only a registration whose values the copy changed counts as updated, before the merge and
    // after it; the others are counted as they are.
    void onlyChangedRegistrationsCountAsUpdated() {
        ExpectBoxes boxes;
        ProgramDir dir(kDemo);
        const QString src = dir.MakeOtherDb(QStringLiteral("copy.mdb"), kDemo);
        ExecFile(src, {QStringLiteral("Delete From Info_Students")});
        // Gives IDs 0000001 to 0000003 the numbers made from 900101 to 900103, so no two persons
        // share one.
        for (int i = 1; i <= 3; ++i)
            AddPerson(src, {.id = QStringLiteral("000000%1").arg(i),
                            .cid = mkdb::IdNumberFor(900100 + i)});
        QCOMPARE(Merge(src).Done.Added, 3);
        // Changes one value of one person in the copy after all three were merged, which should
        // give 1 updated and 2 unchanged.
        ExecFile(src, {QStringLiteral("Update Info_Students Set Tel = '13911112222' Where ID = "
                                      "'0000002'")});

        SourceRows source(src);
        const QString counts = QStringLiteral("新增 0 人，更新 1 人，未变 2 人，新建班级 0 个");
        QCOMPARE(MergeCountsLine(QString(), PreviewMerge(source.Query(), SharedConnection), false),
                 counts);
        TADOQuery target;
        target.SetConnection(SharedConnection);
        const TMergeResult r = MergeRegistrations(source.Query(), &target);
        QCOMPARE(int(r.End), int(TMergeEnd::Completed));
        QCOMPARE(MergeCountsLine(QString(), r.Done, false), counts);
        // The count line alone would not show that the new value arrived; this finds it in exactly
        // one target row.
        QCOMPARE(dir.Scalar(QStringLiteral("Select count(*) From Info_Students Where Tel = "
                                           "'13911112222'")),
                 QStringLiteral("1"));
        QVERIFY(boxes.AllShown());
    }

    // Rows count from zero, so the refused row 2300 has 2300 rows before it: two full batches of
    // 1,000 and the first 300 of the third. Those 300 must survive although their batch fails.
    void aFailureBeyondTheFirstBatchKeepsEveryRowBeforeIt() {
        ExpectBoxes boxes;
        // Target and source alike, so that the target knows every college and code of the source.
        const mkdb::Options large{.demo = true, .students = 2500, .seed = 7};
        ProgramDir dir(large);
        const QString src = dir.MakeOtherDb(QStringLiteral("copy.mdb"), large);
        QString cid;
        int rows = 0;
        {
            SourceRows source(src);
            rows = source.Query()->RecordCount();
            cid = source.Query()->Value(2300, source.Query()->FindField(QStringLiteral("CID")));
        }
        RefuseIdentityNumber(dir, cid);
        // An engine built to take fewer values in one statement: batches of 1,000 persons, and
        // the refused one in the third.
        sqlite3_limit(SharedConnection->Handle(), SQLITE_LIMIT_VARIABLE_NUMBER, 12 * 1000);
        boxes.ExpectMessage(QStringLiteral("当前数据不允许重复，请检查后重新录入！"));
        const TMergeResult r = Merge(src);
        // An empty refusal shows that the merge started and was stopped by a row, rather than
        // being turned down beforehand.
        QVERIFY2(r.Refusal.isEmpty(), qPrintable(r.Refusal));
        QVERIFY(boxes.AllShown());
        QCOMPARE(int(r.End), int(TMergeEnd::Stopped));
        QCOMPARE(r.Merged, 2300);
        QCOMPARE(r.Done.Added, 2300);
        QCOMPARE(dir.Scalar(QStringLiteral(
                     "Select count(*) From Info_Students Where SmallID Is Not Null")),
                 QStringLiteral("2300"));
        // The rest merges after the refusing index is gone, each row found or added once.
        dir.Exec(QStringLiteral("Drop Index Info_Students_CID"));
        const TMergeResult again = Merge(src);
        QCOMPARE(int(again.End), int(TMergeEnd::Completed));
        QCOMPARE(again.Done.Unchanged, 2300);
        QCOMPARE(again.Done.Updated, 0);
        QCOMPARE(again.Done.Added, rows - 2300);
        // Counting distinct keys proves that no source person was lost across the stopped merge
        // and its repeat; the added and unchanged counts above rule out doubles.
        QCOMPARE(dir.Scalar(QStringLiteral("Select count(Distinct SmallID) From Info_Students "
                                           "Where SmallID Is Not Null")),
                 QString::number(rows));
    }

    // Raise(Rollback) ends the whole transaction inside the engine, so the four persons before the
    // failing one vanish too. The merge must notice this and report 0 kept, not the rows it had
    // already passed.
    void engineRollbackKeepsNothing() {
        ExpectBoxes boxes;
        ProgramDir dir(kDemo);
        const QString src = dir.MakeOtherDb(QStringLiteral("copy.mdb"), {.demo = true, .seed = 7});
        // What a full disk does to a transaction, raised at the fifth person.
        dir.Exec(QStringLiteral(
            "Create Trigger full Before Insert On Info_Students When NEW.SmallID = '0000005' "
            "Begin Select Raise(Rollback, 'disk is full'); End"));
        // Taken after the trigger is created, since that changes the file as well.
        const QByteArray before = Bytes(dir.DbPath());
        boxes.ExpectMessage(QString());  // the database error, as RunSQL reports it

        const TMergeResult r = Merge(src);
        QVERIFY(boxes.AllShown());
        QCOMPARE(int(r.End), int(TMergeEnd::Stopped));
        QVERIFY(r.RolledBack);
        QCOMPARE(r.Merged, 0);
        QCOMPARE(r.Done.Added, 0);
        // A transaction still open here would swallow later writes on the shared connection.
        QVERIFY(!SharedConnection->InTransaction());
        QCOMPARE(Bytes(dir.DbPath()), before);
    }

    // With KeepOnFailure off, a refused row makes the merge undo the rows before it, where the
    // default would have kept them.
    void allOrNothingGivesTheTargetBack() {
        ExpectBoxes boxes;
        ProgramDir dir(kDemo);
        const QString src = dir.MakeOtherDb(QStringLiteral("copy.mdb"), kDemo);
        QString fifthCid;
        {
            SourceRows rows(src);
            // Row 4 is the fifth person, so four rows come before the refusal and there is
            // something to take back.
            fifthCid = rows.Query()->Value(4, rows.Query()->FindField(QStringLiteral("CID")));
        }
        RefuseIdentityNumber(dir, fifthCid);
        const QByteArray before = Bytes(dir.DbPath());
        boxes.ExpectMessage(QStringLiteral("当前数据不允许重复，请检查后重新录入！"));

        const TMergeResult r = Merge(src, {.KeepOnFailure = false});
        QVERIFY(boxes.AllShown());
        QCOMPARE(int(r.End), int(TMergeEnd::Stopped));
        // RolledBack tells of a rollback by the engine. Here the engine only refused a row and the
        // merge gave up the rest itself, so it stays false although nothing was kept.
        QVERIFY(!r.RolledBack);
        QCOMPARE(r.Merged, 0);
        QVERIFY(!SharedConnection->InTransaction());
        QCOMPARE(Bytes(dir.DbPath()), before);
    }
};

REGISTER_TEST(MergeCountsTest);

#include "tst_mergecounts.moc"
