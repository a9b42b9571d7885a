// The merge on its own: real source files made by the mkdb code, merged into a real target.
#include <QFile>
#include <QTest>

#include "data/funpub.h"
#include "data/statements.h"
#include "dataimport/merge.h"
#include "fixture.h"
#include "testsupport.h"

using namespace importtest;

namespace {

// Used for the target and for most sources. Each then holds 20 registrations, the base of the
// counts expected below.
const mkdb::Options kDemo{.demo = true};

// What one merge returned, with the row numbers it reported on the way. A complete merge of the
// demo data reports 1 to 20, a refused one nothing.
struct Merged {
    TMergeResult result;
    std::vector<int> progress;
};

// Opens the source through a connection of its own that closes on return, so a test can change the
// file and merge it again. The target is whatever SharedConnection points to, so the ProgramDir of
// the test must exist by then.
Merged Merge(const QString& sourcePath) {
    SourceRows source(sourcePath);
    TADOQuery target;
    target.SetConnection(SharedConnection);
    Merged m;
    m.result =
        MergeRegistrations(source.Query(), &target, [&m](int row) { m.progress.push_back(row); });
    return m;
}

// The progress expected after n merged rows, for example 1, 2, 3, 4 for n = 4.
std::vector<int> OneTo(int n) {
    std::vector<int> v;
    for (int i = 1; i <= n; ++i) v.push_back(i);
    return v;
}

// Each imported person as the target's own lists show it, by the key it had in the source.
QMap<QString, QString> TargetBySmallId() {
    TADOQuery q;
    q.SetConnection(SharedConnection);
    // Reads through the list statement of the program and not from the table, so a person whose
    // class or codes the target cannot resolve would be missing from the result.
    RunSQL(&q, Sql::RegistrationList(QStringLiteral(" Where 1=1 And SmallID Is Not Null")));
    QMap<QString, QString> rows;
    for (q.First(); !q.Eof(); q.Next()) {
        QStringList values;
        for (const char* f : {"Name", "CID", "Tel", "Address", "AreaID", "SortID", "SFQK",
                              "HosName", "HosCode", "ClassName", "XiS_ID"})
            values << q.FieldByName(QLatin1String(f)).AsString();
        // Keyed by the source's key, so the map can be compared as a whole with SourceById. If two
        // rows shared a SmallID the later would replace the earlier, which is why the tests also
        // count the rows.
        rows.insert(q.FieldByName(QStringLiteral("SmallID")).AsString(),
                    values.join(QLatin1Char('|')));
    }
    return rows;
}

// The counterpart of TargetBySmallId, keyed by ID. Both must join the same fields in the same
// order, or equal persons would compare as different.
QMap<QString, QString> SourceById(const QString& path) {
    SourceRows s(path);
    TADOQuery* q = s.Query();
    QMap<QString, QString> rows;
    for (q->First(); !q->Eof(); q->Next()) {
        QStringList values;
        for (const char* f : {"Name", "CID", "Tel", "Address", "AreaID", "SortID", "SFQK",
                              "HosName", "HosCode", "ClassName", "XiS_ID"})
            values << q->FieldByName(QLatin1String(f)).AsString();
        rows.insert(q->FieldByName(QStringLiteral("ID")).AsString(), values.join(QLatin1Char('|')));
    }
    return rows;
}

// SmallID -> ID of every imported person.
QMap<QString, QString> KeysBySmallId(const ProgramDir& dir) {
    // Shows which target key each person received. Taken before and after a second merge, it tells
    // an update in place from a row removed and added again.
    TADOQuery q;
    q.SetConnection(dir.Connection());
    q.SQL.Add(QStringLiteral("Select SmallID, ID From Info_Students Where SmallID Is Not Null"));
    q.Open();
    QMap<QString, QString> keys;
    for (q.First(); !q.Eof(); q.Next()) keys.insert(q.Fields(0).AsString(), q.Fields(1).AsString());
    return keys;
}

}  // namespace

// Each test makes a target and a source file, runs MergeRegistrations and then reads the target
// back. Besides the rows, the tests check how the merge ended, that no transaction is left open
// and that no unexpected box came up. A source or target that cannot fit is refused before the
// first row; a statement that fails midway stops the merge but keeps the rows before it.
class MergeTest : public QObject {
    Q_OBJECT
  private slots:
    // A source whose merge would mislead is refused before anything is written, saying why:
    // persons landing in a college of another name, a value a NUL would cut.
    void misleadingSourcesAreRefused_data() { MisleadingSourceRows(); }
    void misleadingSourcesAreRefused() {
        // The statement that spoils the source, and the words the refusal must contain.
        QFETCH(QString, change);
        QFETCH(QString, said);
        ProgramDir dir(kDemo);
        const QString copy = dir.MakeOtherDb(QStringLiteral("copy.mdb"), kDemo);
        ExecOnFile(copy, {change});
        const QString before = dir.Scalar(QStringLiteral("Select count(*) From Info_Students"));
        const Merged m = Merge(copy);
        QCOMPARE(int(m.result.End), int(TMergeEnd::Refused));
        QVERIFY2(m.result.Refusal.contains(said), qPrintable(m.result.Refusal));
        // Refused means that nothing was written, so the count is the one from before the merge.
        QCOMPARE(dir.Scalar(QStringLiteral("Select count(*) From Info_Students")), before);
    }

    void firstMergeAddsSecondUpdates() {
        ExpectBoxes boxes;
        ProgramDir dir(kDemo);
        const QString src = dir.MakeOtherDb(QStringLiteral("copy.mdb"), {.demo = true, .seed = 7});

        const Merged first = Merge(src);
        QCOMPARE(int(first.result.End), int(TMergeEnd::Completed));
        QCOMPARE(first.result.Merged, 20);
        // Reported once for each row, in order and without gaps.
        QCOMPARE(first.progress, OneTo(20));
        QVERIFY(!SharedConnection->InTransaction());
        // Added under the keys that follow the target's greatest; every value as the source has it,
        // and shown by the target's own lists.
        QCOMPARE(dir.Scalar(QStringLiteral("Select count(*) From Info_Students")),
                 QStringLiteral("40"));
        // The target's own keys end at 0000020, so the 20 new persons take 0000021 to 0000040.
        // They do not keep the keys they had in the source, which would collide with those already
        // there.
        QCOMPARE(dir.Scalar(
                     QStringLiteral("Select min(ID) From Info_Students Where SmallID Is Not Null")),
                 QStringLiteral("0000021"));
        QCOMPARE(dir.Scalar(
                     QStringLiteral("Select max(ID) From Info_Students Where SmallID Is Not Null")),
                 QStringLiteral("0000040"));
        QCOMPARE(TargetBySmallId(), SourceById(src));
        // The target's own registrations, the same persons by identity number, are never matched.
        QCOMPARE(
            dir.Scalar(QStringLiteral("Select count(*) From Info_Students Where SmallID Is Null")),
            QStringLiteral("20"));
        // Noted between the two merges, for the check that the second leaves every key as it is.
        const QMap<QString, QString> keys = KeysBySmallId(dir);
        const QString classes = dir.Scalar(QStringLiteral("Select count(*) From Code_BanJInfo"));

        // The doubled apostrophe is SQL quoting; the stored address is O'Brien 路. It shows that a
        // value containing a quote gets through the merge unharmed.
        ExecFile(src, {QStringLiteral(
                          "Update Info_Students Set Tel = '13912345678', Address = 'O''Brien 路' "
                          "Where ID = '0000003'")});
        const Merged second = Merge(src);
        QCOMPARE(int(second.result.End), int(TMergeEnd::Completed));
        QCOMPARE(dir.Scalar(QStringLiteral("Select count(*) From Info_Students")),
                 QStringLiteral("40"));
        // The same source key still leads to the same target key, so the second merge changed the
        // rows in place.
        QCOMPARE(KeysBySmallId(dir), keys);
        QCOMPARE(dir.Scalar(QStringLiteral("Select count(*) From Code_BanJInfo")), classes);
        QCOMPARE(dir.Scalar(
                     QStringLiteral("Select Address From Info_Students Where SmallID = '0000003'")),
                 QStringLiteral("O'Brien 路"));
        QCOMPARE(TargetBySmallId(), SourceById(src));
        QVERIFY(boxes.AllShown());
    }

    void everyValueGoesAsTheTextTheSourceListShows() {
        ExpectBoxes boxes;
        ProgramDir dir(kDemo);
        const QString src = dir.MakeOtherDb(QStringLiteral("copy.mdb"), {.demo = true, .seed = 7});
        // A number, no value at all, and bytes that are no UTF-8 (a name in GBK).
        ExecFile(src, {QStringLiteral("Update Info_Students Set Tel = 13800000000, Address = NULL, "
                                      "Name = CAST(X'B2E2CAD4' AS TEXT) Where ID = '0000003'")});
        QString shown;
        {
            // The block closes this reader before the merge opens the file for itself.
            SourceRows source(src);
            TADOQuery* q = source.Query();
            for (q->First(); !q->Eof(); q->Next())
                if (q->FieldByName(QStringLiteral("ID")).AsString() == QLatin1String("0000003"))
                    shown = q->FieldByName(QStringLiteral("Name")).AsString();
        }
        // The four bytes are not valid UTF-8, so reading them as text puts in replacement
        // characters. That text is what the merge is expected to carry over.
        QVERIFY(shown.contains(QChar::ReplacementCharacter));

        QCOMPARE(int(Merge(src).result.End), int(TMergeEnd::Completed));
        const QString row = QStringLiteral(" From Info_Students Where SmallID = '0000003'");
        // The source was given a number; the target must hold it as text with the same digits.
        QCOMPARE(dir.Scalar(QStringLiteral("Select typeof(Tel) || ' ' || Tel") + row),
                 QStringLiteral("text 13800000000"));
        // NULL in the source becomes empty text. Had it stayed NULL, joining it with || would make
        // the whole result NULL and not "text:".
        QCOMPARE(dir.Scalar(QStringLiteral("Select typeof(Address) || ':' || Address") + row),
                 QStringLiteral("text:"));
        // Compares bytes, not displayed text: the target holds the replacement characters
        // themselves, EF BF BD each, and not the four bytes of the source.
        QCOMPARE(dir.Scalar(QStringLiteral("Select hex(Name)") + row),
                 QString::fromLatin1(shown.toUtf8().toHex().toUpper()));
        QVERIFY(boxes.AllShown());
    }

    void missingClassIsCreatedOnce() {
        ExpectBoxes boxes;
        ProgramDir dir(kDemo);
        const QString src = dir.MakeOtherDb(QStringLiteral("copy.mdb"), kDemo);
        ExecFile(
            src,
            {QStringLiteral("Insert Into Code_BanJInfo(ID,Name,XiS_ID) Values(50,'新建班',2)"),
             // the same name in another college is another class
             QStringLiteral("Insert Into Code_BanJInfo(ID,Name,XiS_ID) Values(51,'新建班',3)")});
        // The keys come out as 000010, 000011 and 000012. With six characters they differ from the
        // demo's keys, which have seven.
        for (int i = 0; i < 3; ++i)
            AddPerson(src, {.id = QStringLiteral("00001%1").arg(i), .classId = 50});
        AddPerson(src, {.id = QStringLiteral("0000200"), .classId = 51});

        // The second run must find the classes made by the first, by name and college. One class
        // of this name in college 2 and two in all is right after either run, and so are three
        // persons in the first.
        for (int run = 0; run < 2; ++run) {
            QCOMPARE(int(Merge(src).result.End), int(TMergeEnd::Completed));
            QCOMPARE(
                dir.Scalar(QStringLiteral(
                    "Select count(*) From Code_BanJInfo Where Name = '新建班' And XiS_ID = 2")),
                QStringLiteral("1"));
            QCOMPARE(dir.Scalar(QStringLiteral(
                         "Select count(*) From Code_BanJInfo Where Name = '新建班'")),
                     QStringLiteral("2"));
            QCOMPARE(dir.Scalar(QStringLiteral(
                         "Select count(*) From Info_Students s, Code_BanJInfo b "
                         "Where s.ClassID = b.ID And b.Name = '新建班' And b.XiS_ID = 2")),
                     QStringLiteral("3"));
        }
        // A class renamed in the source since: its persons are added again under the new class.
        ExecFile(src, {QStringLiteral("Update Code_BanJInfo Set Name = '改名班' Where ID = 50")});
        QCOMPARE(int(Merge(src).result.End), int(TMergeEnd::Completed));
        // After the two runs there are 44: 20 of the target, 20 of the copy and the four added
        // here. A person is looked up by source key and class together, so the three under the
        // renamed class are not found and are added again, making 47.
        QCOMPARE(dir.Scalar(QStringLiteral("Select count(*) From Info_Students")),
                 QStringLiteral("47"));
        QVERIFY(boxes.AllShown());
    }

    void sameIdentityNumberDifferentKeysBothAdded() {
        ExpectBoxes boxes;
        ProgramDir dir(kDemo);
        // Made without demo data, so the college, the class and the persons all have to be added
        // here. The persons take class 1 by default.
        const QString src = dir.MakeOtherDb(QStringLiteral("copy.mdb"));
        ExecFile(
            src,
            {QStringLiteral("Insert Into Code_XiS(Name,SID) Values('信息工程学院','')"),
             QStringLiteral("Insert Into Code_BanJInfo(Name,XiS_ID) Values('信息2022级1班',1)")});
        // Two persons with one identity number but different keys. Matching goes by the key, so
        // both must arrive; matching by the number would merge them into one.
        AddPerson(src,
                  {.id = QStringLiteral("0000001"), .cid = QStringLiteral("11010120000101123X")});
        AddPerson(src,
                  {.id = QStringLiteral("0000002"), .cid = QStringLiteral("11010120000101123X")});
        const Merged m = Merge(src);
        QCOMPARE(int(m.result.End), int(TMergeEnd::Completed));
        QCOMPARE(dir.Scalar(QStringLiteral(
                     "Select count(*) From Info_Students Where CID = '11010120000101123X'")),
                 QStringLiteral("2"));
        // Found in the class the target already had, not a new one.
        QCOMPARE(dir.Scalar(QStringLiteral(
                     "Select count(*) From Code_BanJInfo Where Name = '信息2022级1班'")),
                 QStringLiteral("1"));
        QVERIFY(boxes.AllShown());
    }

    // Each case breaks one link of a person: to the class, from the class to its college, or to
    // one of the three codes.
    void unresolvedPersonsAreNotMerged_data() {
        QTest::addColumn<QStringList>("setup");
        QTest::addColumn<QString>("person");  // ClassID, AreaID, SortID, SFQK
        QTest::newRow("class missing") << QStringList() << "99,'41','11','21'";
        QTest::newRow("college missing")
            << QStringList{QStringLiteral(
                   "Insert Into Code_BanJInfo(ID,Name,XiS_ID) Values(60,'孤班',9)")}
            << "60,'41','11','21'";
        QTest::newRow("district missing") << QStringList() << "1,'99','11','21'";
        // Code 11 does exist, but as a personnel category. A code has to belong to the right list,
        // not merely be present.
        QTest::newRow("district code of another list") << QStringList() << "1,'11','11','21'";
        QTest::newRow("category missing") << QStringList() << "1,'41','99','21'";
        QTest::newRow("status missing") << QStringList() << "1,'41','11','99'";
    }
    void unresolvedPersonsAreNotMerged() {
        QFETCH(QStringList, setup);
        QFETCH(QString, person);
        ExpectBoxes boxes;
        ProgramDir dir(kDemo);
        const QString src = dir.MakeOtherDb(QStringLiteral("copy.mdb"), kDemo);
        // The setup comes first, since the person may refer to a class that it inserts. The text
        // of the row fills %1 with the class and the three codes.
        ExecFile(src, setup + QStringList{
                                  QStringLiteral(
                                      "Insert Into Info_Students(ID,ClassID,AreaID,SortID,SFQK,"
                                      "Name,CID) Values('0000099',%1,'无码','110101200001011234')")
                                      .arg(person)});
        {
            SourceRows rows(src);
            // The table now has 21 registrations, yet the view the merge reads from still lists
            // 20. The person drops out there, before the merge sees it.
            QCOMPARE(rows.Query()->RecordCount(), 20);
        }
        const Merged m = Merge(src);
        // A person who is not listed neither stops the merge nor causes a refusal; the other 20 go
        // through.
        QCOMPARE(int(m.result.End), int(TMergeEnd::Completed));
        QCOMPARE(m.result.Merged, 20);
        QCOMPARE(dir.Scalar(QStringLiteral(
                     "Select count(*) From Info_Students Where SmallID = '0000099'")),
                 QStringLiteral("0"));
        QVERIFY(boxes.AllShown());
    }

    void targetLackingCollegesOrCodesRefusesAll_data() {
        QTest::addColumn<QStringList>("target");
        QTest::addColumn<QStringList>("expected");
        // While this trigger exists the target does not let go of a college that has
        // registrations, so the cases that delete one drop the trigger first.
        const QString dropKeep = QStringLiteral("Drop Trigger Code_XiS_Keep_Registrations");
        QTest::newRow("college") << QStringList{dropKeep,
                                                QStringLiteral("Delete From Code_XiS Where ID = 3")}
                                 << QStringList{QStringLiteral("学院：3（外国语学院）")};
        QTest::newRow("district") << QStringList{QStringLiteral(
                                         "Delete From Code_StateList Where ID = 41")}
                                  << QStringList{QStringLiteral("户籍所属城区：41（第一城区）")};
        QTest::newRow("category") << QStringList{QStringLiteral(
                                         "Delete From Code_StateList Where ID = 11")}
                                  << QStringList{QStringLiteral("人员类别：11（本科生）")};
        QTest::newRow("status") << QStringList{QStringLiteral(
                                       "Delete From Code_StateList Where ID = 21")}
                                << QStringList{QStringLiteral("身份情况：21（本地户籍）")};
        // Several gaps are reported together: one line for each kind, with the codes of a kind
        // joined in that line, as for colleges 1 and 3 here. The names must come from the source,
        // since the target has lost those rows.
        QTest::newRow("colleges and a code")
            << QStringList{dropKeep, QStringLiteral("Delete From Code_XiS Where ID In (1,3)"),
                           QStringLiteral("Delete From Code_StateList Where ID = 21")}
            << QStringList{QStringLiteral("学院：1（信息工程学院）、3（外国语学院）"),
                           QStringLiteral("身份情况：21（本地户籍）")};
    }
    void targetLackingCollegesOrCodesRefusesAll() {
        QFETCH(QStringList, target);
        QFETCH(QStringList, expected);
        ExpectBoxes boxes;
        ProgramDir dir(kDemo);
        const QString src = dir.MakeOtherDb(QStringLiteral("copy.mdb"), kDemo);
        // Every college and code in use by the source, so each case has rows it concerns.
        ExecFile(src, {QStringLiteral(
                          "Update Info_Students Set AreaID = '41', SortID = '11', SFQK = '21' "
                          "Where ID = '0000001'")});
        for (const QString& s : target) dir.Exec(s);
        // Counted after the target was changed, so the comparison below covers the merge alone.
        const QString persons = dir.Scalar(QStringLiteral("Select count(*) From Info_Students"));
        const QString classes = dir.Scalar(QStringLiteral("Select count(*) From Code_BanJInfo"));

        const Merged m = Merge(src);
        QCOMPARE(int(m.result.End), int(TMergeEnd::Refused));
        QCOMPARE(m.result.Merged, 0);
        // The refusal comes before the first row, so no progress was reported.
        QVERIFY(m.progress.empty());
        QVERIFY(!SharedConnection->InTransaction());
        // The lines are separated by carriage returns. The first says that nothing was imported;
        // the rest are compared in order with the expected list.
        const QStringList lines = m.result.Refusal.split(QLatin1Char('\r'));
        QVERIFY2(lines.first().contains(QStringLiteral("未导入任何数据")),
                 qPrintable(m.result.Refusal));
        QCOMPARE(lines.mid(1), expected);
        QCOMPARE(dir.Scalar(QStringLiteral("Select count(*) From Info_Students")), persons);
        QCOMPARE(dir.Scalar(QStringLiteral("Select count(*) From Code_BanJInfo")), classes);
        QVERIFY(boxes.AllShown());  // the caller shows the refusal
    }

    // Persons without a key would each be matched with every other one of their class: the
    // source is refused before anything is written, saying how many lack it.
    void sourcePersonsWithoutKeyRefuseAll() {
        ExpectBoxes boxes;
        ProgramDir dir(kDemo);
        const QString src = dir.MakeOtherDb(QStringLiteral("copy.mdb"), kDemo);
        // Two keys set to NULL, one empty and one a single blank make the four persons named in
        // the refusal. A blank counts as no key.
        ExecFile(src, {QStringLiteral("Update Info_Students Set ID = NULL Where ID In "
                                      "('0000001', '0000002')"),
                       QStringLiteral("Update Info_Students Set ID = '' Where ID = '0000003'"),
                       QStringLiteral("Update Info_Students Set ID = ' ' Where ID = '0000004'")});
        const QString persons = dir.Scalar(QStringLiteral("Select count(*) From Info_Students"));
        const QString classes = dir.Scalar(QStringLiteral("Select count(*) From Code_BanJInfo"));

        const Merged m = Merge(src);
        QCOMPARE(int(m.result.End), int(TMergeEnd::Refused));
        QCOMPARE(m.result.Merged, 0);
        QVERIFY2(m.result.Refusal.contains(QStringLiteral("有 4 条人员记录没有编号")) &&
                     m.result.Refusal.contains(QStringLiteral("未导入任何数据")),
                 qPrintable(m.result.Refusal));
        QCOMPARE(dir.Scalar(QStringLiteral("Select count(*) From Info_Students")), persons);
        QCOMPARE(dir.Scalar(QStringLiteral("Select count(*) From Code_BanJInfo")), classes);
        // A refusal must not leave a transaction open, or later work on the shared connection
        // would become part of it.
        QVERIFY(!SharedConnection->InTransaction());
        QVERIFY(boxes.AllShown());
    }

    void failingStatementKeepsRowsBefore() {
        ExpectBoxes boxes;
        ProgramDir dir(kDemo);
        const QString src = dir.MakeOtherDb(QStringLiteral("copy.mdb"), kDemo);
        QString fifthCid;
        {
            SourceRows rows(src);
            // Rows count from 0 here, so 4 is the fifth. The block closes the file again before
            // the merge.
            fifthCid = rows.Query()->Value(4, rows.Query()->FindField(QStringLiteral("CID")));
        }
        // The target refuses a second person with the identity number of the source's fifth row.
        RefuseIdentityNumber(dir, fifthCid);
        boxes.ExpectMessage(QStringLiteral("当前数据不允许重复，请检查后重新录入！"));

        const Merged m = Merge(src);
        QCOMPARE(int(m.result.End), int(TMergeEnd::Stopped));
        // The failing row is neither counted nor reported: four merged, and progress ends at 4.
        QCOMPARE(m.result.Merged, 4);
        QCOMPARE(m.progress, OneTo(4));
        QVERIFY(boxes.AllShown());
        // Committed: another connection sees the four rows merged before the failure.
        QVERIFY(!SharedConnection->InTransaction());
        // Read through a connection of its own, because SharedConnection would also see rows that
        // were not committed.
        QCOMPARE(ScalarFile(dir.DbPath(),
                            QStringLiteral(
                                "Select count(*) From Info_Students Where SmallID Is Not Null")),
                 QStringLiteral("4"));
        QFile saved(dir.Dir() + QStringLiteral("SYS_ERROR.txt"));
        QVERIFY(saved.open(QIODevice::ReadOnly));
        // The log holds the one failed statement and a line end. It is the constant text of the
        // insert, so the values of the person do not appear in it.
        QCOMPARE(QString::fromUtf8(saved.readAll()), Sql::PersonInsert + QStringLiteral("\r\n"));
    }

    void mergeIsOneTransaction() {
        ExpectBoxes boxes;
        ProgramDir dir(kDemo);
        const QString src = dir.MakeOtherDb(QStringLiteral("copy.mdb"), kDemo);
        SourceRows source(src);
        TADOQuery target;
        target.SetConnection(SharedConnection);
        QString seenMidway;
        // Calls the merge directly and not through Merge, because the callback has to look into
        // the file while rows are still being written.
        MergeRegistrations(source.Query(), &target, [&](int row) {
            if (row == 10)
                seenMidway =
                    ScalarFile(dir.DbPath(), QStringLiteral("Select count(*) From Info_Students"));
        });
        // Until the merge ends nothing of it is in the file: cut off there, the target stays as it
        // was.
        QCOMPARE(seenMidway, QStringLiteral("20"));
        QCOMPARE(ScalarFile(dir.DbPath(), QStringLiteral("Select count(*) From Info_Students")),
                 QStringLiteral("40"));
        QVERIFY(boxes.AllShown());
    }

    void noKeyStopsTheMerge() {
        ExpectBoxes boxes;
        ProgramDir dir(kDemo);
        const QString src = dir.MakeOtherDb(QStringLiteral("copy.mdb"), kDemo);
        SourceRows source(src);
        TADOQuery target;
        // Tied to the directory's connection and not to SharedConnection, which is about to be
        // replaced. Writing would still work, so the missing key is the one thing that fails.
        target.SetConnection(dir.Connection());
        // Numbering runs on SharedConnection; closed, it fails and gives no key.
        TADOConnection closed;
        SharedConnection = &closed;
        boxes.ExpectMessage(QStringLiteral("ID自动编码时执行失败"));
        const TMergeResult r = MergeRegistrations(source.Query(), &target);
        // Put back before the checks: a failing QCOMPARE returns at once and would leave the
        // global pointing at a local object that is gone.
        SharedConnection = dir.Connection();
        QCOMPARE(int(r.End), int(TMergeEnd::Stopped));
        QCOMPARE(r.Merged, 0);
        // Looks for an empty ID as well, so a person written without a key would be noticed even
        // if SmallID were missing.
        QCOMPARE(dir.Scalar(QStringLiteral(
                     "Select count(*) From Info_Students Where SmallID Is Not Null Or ID = ''")),
                 QStringLiteral("0"));
        QVERIFY(!dir.Connection()->InTransaction());
        QVERIFY(boxes.AllShown());
    }

    void sourceWithoutAColumnFailsBeforeWriting() {
        ExpectBoxes boxes;
        ProgramDir dir(kDemo);
        const QString src = dir.MakeOtherDb(QStringLiteral("copy.mdb"), kDemo);
        // HosName is one of the values carried over. Lacking it, the merge cannot read its rows in
        // full.
        ExecFile(src, {QStringLiteral("Alter Table Info_Students Drop Column HosName")});
        SourceRows source(src);
        TADOQuery target;
        target.SetConnection(SharedConnection);
        // Here the merge throws and returns no result, unlike a refusal or a stop. The checks that
        // follow show that it did so with nothing written and no transaction left open.
        QVERIFY_THROWS_EXCEPTION(EDatabaseError, MergeRegistrations(source.Query(), &target));
        QCOMPARE(dir.Scalar(QStringLiteral("Select count(*) From Info_Students")),
                 QStringLiteral("20"));
        QVERIFY(!SharedConnection->InTransaction());
        QVERIFY(boxes.AllShown());
    }
};

REGISTER_TEST(MergeTest);

#include "tst_merge.moc"
