// Merging copies into a database on the server: the import's merge and dbmerge as on a file, the
// undo that reverses exactly the merge's rows, and two merges at the same moment.
#include <QFile>
#include <QProcess>
#include <QTest>
#include <functional>

#include "backup/backup.h"
#include "data/funpub.h"
#include "data/schema.h"
#include "data/statements.h"
#include "dataimport/Unt_DataImport.h"
#include "dataimport/merge.h"
#include "desk/finder.h"
#include "testregistry.h"
#include "testserver.h"
#include "testsupport.h"

namespace {

const mkdb::Options kDemo{.demo = true};

// A copy of the demo database with `rows` more persons (source keys from `firstKey`) in a class
// `className` of college `college` that the target does not have.
QString MakeCopy(const ProgramDir& dir, const QString& name, const QString& className, int college,
                 int firstKey, int rows) {
    const QString path = dir.MakeOtherDb(name, kDemo);
    ExecOnFile(
        path,
        {QStringLiteral("Insert Into Code_BanJInfo(ID,Name,XiS_ID) Values(100,'%1',%2)")
             .arg(className)
             .arg(college),
         QStringLiteral("With Recursive n(i) As (Select 0 Union All Select i+1 From n Where "
                        "i+1 < %1) Insert Into Info_Students(ID,ClassID,AreaID,SortID,SFQK,"
                        "Name,CID,Tel) Select printf('%07d',%2+i),100,'41','11','21','并发'||i,"
                        "printf('1101012000%08d',%2+i),'138' From n")
             .arg(rows)
             .arg(firstKey)});
    return path;
}

// Every registration and class, in key order: equal before a merge and after its undo.
QString Dump(TADOConnection* c) {
    QStringList out;
    for (const char* sql : {"Select ID,SmallID,ClassID,AreaID,SortID,SFQK,Name,CID,Tel,Address,"
                            "HosCode,HosName From Info_Students Order By ID",
                            "Select ID,Name,XiS_ID From Code_BanJInfo Order By ID"})
        out << RowsOf(c, QString::fromLatin1(sql));
    return out.join(u'\n');
}

// The same without the keys the target numbers, which depend on which merge came first: each
// registration by its class's name and college and its own values.
QString DumpByContent(TADOConnection* c) {
    TADOQuery q;
    q.SetConnection(c);
    q.SQL.Add(QStringLiteral(
        "Select coalesce(s.SmallID,'-')||'|'||b.Name||'|'||b.XiS_ID||'|'||s.Name||'|'||s.CID From "
        "Info_Students s Join Code_BanJInfo b On b.ID = s.ClassID"));
    q.Open();
    QStringList out;
    for (q.First(); !q.Eof(); q.Next()) out << q.Fields(0).AsString();
    q.Close();
    q.SQL.Clear();
    q.SQL.Add(QStringLiteral("Select Name||'|'||XiS_ID From Code_BanJInfo"));
    q.Open();
    for (q.First(); !q.Eof(); q.Next()) out << q.Fields(0).AsString();
    // Sorted here: the engines order names by collations of their own.
    out.sort();
    return out.join(u'\n');
}

QString ScalarOn(TADOConnection* c, const QString& sql) {
    TADOQuery q;
    q.SetConnection(c);
    q.SQL.Add(sql);
    q.Open();
    return q.IsEmpty() ? QString() : q.Fields(0).AsString();
}

// Merges `source` into SharedConnection as the dialog does: the undo's record first. `beforeDone`
// runs between the merge and the telling of its end.
TMergeResult Merge(const QString& source, const TMergeOptions& options = {},
                   const std::function<void()>& beforeDone = {}) {
    TADOConnection from;
    from.ConnectionString = TADOConnection::ConnectionStringFor(source, true);
    from.Open();
    TADOQuery rows, target;
    rows.SetConnection(&from);
    target.SetConnection(SharedConnection);
    if (!RunSQL(&rows, Sql::ImportSourceList())) return {};
    const TMergeBackup backup = BackupBeforeMerge(SharedConnection);
    const TMergeResult r = MergeRegistrations(&rows, &target, {}, options);
    if (beforeDone) beforeDone();
    MergeBackupDone(SharedConnection, backup, r.End == TMergeEnd::Completed);
    return r;
}

// An Access file of the program's tables, with Chinese text and edge cases.
QString AccessFile() {
    return qEnvironmentVariable("APP_SOURCE_DIR") +
           QStringLiteral("/tests/mdbread/fixtures/fixture-import-V2000.mdb");
}

// The server.ini of a database of the throwaway server, and the password of its superuser.
struct ServerTarget {
    QString ini;
    QString password;
};

ServerTarget TargetOf(const ProgramDir& dir, TADOConnection* c) {
    TestServer* server = TestServer::Instance();
    const TServerSettings s =
        server->Settings(ScalarOn(c, QStringLiteral("Select current_database()")));
    ServerTarget t{dir.Dir() + QStringLiteral("server.ini"), s.password};
    QFile f(t.ini);
    if (!f.open(QIODevice::WriteOnly)) qFatal("cannot write server.ini");
    f.write(QStringLiteral("[Server]\nHost=%1\nDatabase=%2\nUser=%3\n")
                .arg(s.host, s.database, s.user)
                .toUtf8());
    return t;
}

// dbmerge started on the server target; the password goes on its standard input.
std::unique_ptr<QProcess> StartDbMerge(const ServerTarget& t, const QStringList& sources) {
    auto p = std::make_unique<QProcess>();
    p->start(qEnvironmentVariable("APP_BIN_DIR") + QStringLiteral("/dbmerge"),
             QStringList{QStringLiteral("--server"), t.ini} + sources);
    p->write(t.password.toUtf8() + '\n');
    p->closeWriteChannel();
    return p;
}

struct Ran {
    int code = -1;
    QStringList lines;
    QString errors;
};

Ran Finish(QProcess& p) {
    Ran r;
    if (!p.waitForFinished(120000)) return r;
    r.code = p.exitStatus() == QProcess::NormalExit ? p.exitCode() : -1;
    r.lines = ToolText(p.readAllStandardOutput()).split(u'\n', Qt::SkipEmptyParts);
    r.errors = ToolText(p.readAllStandardError());
    return r;
}

}  // namespace

class TestServerMerge : public QObject {
    Q_OBJECT

  private slots:
    // Two merges, then their undos one after the other: each gives back exactly the database
    // from before it, the added class and persons gone and the updated ones as they were.
    void UndoReversesEachMerge() {
        ProgramDir dir(kDemo);
        const QString copy = dir.MakeOtherDb(QStringLiteral("copy.mdb"), kDemo);
        const QString original = Dump(SharedConnection);

        QCOMPARE(int(Merge(copy).End), int(TMergeEnd::Completed));
        const QString afterFirst = Dump(SharedConnection);
        QVERIFY(afterFirst != original);
        // The copy corrected and grown: the second merge updates, adds and creates a class.
        ExecOnFile(
            copy, {QStringLiteral("Update Info_Students Set Name = '改过' Where ID = '0000003'"),
                   QStringLiteral("Insert Into Code_BanJInfo(ID,Name,XiS_ID) Values(100,'新班',1)"),
                   QStringLiteral("Insert Into Info_Students(ID,ClassID,AreaID,SortID,SFQK,Name,"
                                  "CID) Values('0000099',100,'41','11','21','新人','')")});
        const TMergeResult second = Merge(copy);
        QCOMPARE(second.Done.Added, 1);
        QCOMPARE(second.Done.Updated, 1);  // the name corrected
        QCOMPARE(second.Done.Unchanged, 19);
        QCOMPARE(second.Done.ClassesCreated, 1);

        TUndoOffer offer = LastMergeUndo(SharedConnection);
        QVERIFY(offer.Available);
        QCOMPARE(offer.CountBefore, 40);
        QCOMPARE(offer.CountAfter, 41);
        QVERIFY(offer.MergeTime.isValid());
        UndoMerge(SharedConnection, offer);
        QCOMPARE(Dump(SharedConnection), afterFirst);

        offer = LastMergeUndo(SharedConnection);
        QVERIFY(offer.Available);
        QCOMPARE(offer.CountBefore, 20);
        UndoMerge(SharedConnection, offer);
        QCOMPARE(Dump(SharedConnection), original);
        QVERIFY(!LastMergeUndo(SharedConnection).Available);
        // A merge that kept nothing leaves no record to undo.
        ExecOnFile(copy, {QStringLiteral("Update Info_Students Set ID = '' Where ID = '0000001'")});
        QCOMPARE(int(Merge(copy).End), int(TMergeEnd::Refused));
        QVERIFY(!LastMergeUndo(SharedConnection).Available);
    }

    // The records of the ten newest merges are kept, the older ones go with their rows.
    void TenNewestMergesKept() {
        ProgramDir dir(kDemo);
        const QString copy = dir.MakeOtherDb(QStringLiteral("copy.mdb"), kDemo);
        for (int i = 0; i < 12; ++i) QCOMPARE(int(Merge(copy).End), int(TMergeEnd::Completed));
        QCOMPARE(dir.Scalar(QStringLiteral("Select count(*)||'/'||min(ID) From Sys_Merge")),
                 QStringLiteral("10/3"));
        QCOMPARE(dir.Scalar(QStringLiteral("Select count(*) From Sys_MergeRows Where MergeID < 3")),
                 QStringLiteral("0"));
    }

    // A row the undo would reverse that a clerk changed since: refused, naming it, nothing changed.
    void UndoRefusesChangedRows_data() {
        QTest::addColumn<QString>("change");
        QTest::addColumn<QString>("named");
        QTest::newRow("added person corrected")
            << "Update Info_Students Set Tel = '1' Where SmallID = '0000005'"
            << "（编号 0000025）";
        QTest::newRow("updated person corrected")
            << "Update Info_Students Set Name = '又改' Where ID = '0000021'"
            << "又改（编号 0000021）";
        QTest::newRow("added person deleted") << "Delete From Info_Students Where ID = '0000041'"
                                              << "新人（编号 0000041）";
        QTest::newRow("new class given a registration")
            << "Insert Into Info_Students(ID,ClassID,AreaID,SortID,SFQK,Name) Select '0000500',"
               "ID,41,11,21,'直接登记' From Code_BanJInfo Where Name = '新班'"
            << "新班（编号";
    }
    void UndoRefusesChangedRows() {
        QFETCH(QString, change);
        QFETCH(QString, named);
        ProgramDir dir(kDemo);
        const QString copy = dir.MakeOtherDb(QStringLiteral("copy.mdb"), kDemo);
        QCOMPARE(int(Merge(copy).End), int(TMergeEnd::Completed));
        ExecOnFile(
            copy, {QStringLiteral("Update Info_Students Set Name = '改过'"),
                   QStringLiteral("Insert Into Code_BanJInfo(ID,Name,XiS_ID) Values(100,'新班',1)"),
                   QStringLiteral("Insert Into Info_Students(ID,ClassID,AreaID,SortID,SFQK,Name,"
                                  "CID) Values('0000099',100,'41','11','21','新人','')")});
        QCOMPARE(int(Merge(copy).End), int(TMergeEnd::Completed));
        dir.Exec(change);
        const QString before = Dump(SharedConnection);
        const TUndoOffer offer = LastMergeUndo(SharedConnection);
        try {
            UndoMerge(SharedConnection, offer);
            QFAIL("the undo went through");
        } catch (const Exception& e) {
            QVERIFY2(e.Message().contains(named), qPrintable(e.Message()));
            QVERIFY(e.Message().contains(QStringLiteral("未撤销")));
        }
        QCOMPARE(Dump(SharedConnection), before);
        QVERIFY(LastMergeUndo(SharedConnection).Available);
    }

    // The menu command: the question names the merge and its counts, the answer undoes it.
    void UndoFromTheMenu() {
        ProgramDir dir(kDemo);
        const QString copy = dir.MakeOtherDb(QStringLiteral("copy.mdb"), kDemo);
        const QString original = Dump(SharedConnection);
        QCOMPARE(int(Merge(copy).End), int(TMergeEnd::Completed));
        const TUndoOffer offer = LastMergeUndo(SharedConnection);
        ExpectBoxes boxes;
        boxes.ExpectMessage(
            QStringLiteral("是否撤销 %1 的导入?\r导入前共有 20 条参保登记，导入后共有 40 条。\r"
                           "撤销将删除那次导入新增的人员和班级，并把更新的人员恢复为导入前的内容；"
                           "其他改动不受影响。")
                .arg(offer.MergeTime.toString(QStringLiteral("yyyy-MM-dd HH:mm:ss"))),
            dialogs::Answer::Yes);
        boxes.ExpectMessage(
            QStringLiteral("已撤销上次导入，那次导入写入的数据已恢复到导入前的状态"));
        QVERIFY(UndoLastImport());
        QVERIFY(boxes.AllShown());
        QCOMPARE(Dump(SharedConnection), original);
    }

    // The import dialog merges a copy of the program or an Access file into the server as into a
    // file, and the undo takes it back.
    void DialogMergesIntoTheServer_data() {
        QTest::addColumn<bool>("access");
        QTest::addColumn<QString>("done");
        QTest::newRow("copy of the program")
            << false << "导入完成：新增 25 人，更新 0 人，未变 0 人，新建班级 1 个";
        QTest::newRow("Access file")
            << true << "导入完成：新增 5 人，更新 0 人，未变 0 人，新建班级 3 个";
    }
    void DialogMergesIntoTheServer() {
        QFETCH(bool, access);
        QFETCH(QString, done);
        ProgramDir dir(kDemo);
        const QString source =
            access ? AccessFile()
                   : MakeCopy(dir, QStringLiteral("copy.mdb"), QStringLiteral("甲班"), 2, 1000, 5);
        const QString original = Dump(SharedConnection);
        ExpectBoxes boxes;
        TFrm_DataImport f;
        f.show();
        boxes.ExpectOpen(source);
        QTest::mouseClick(f.BitBtn1, Qt::LeftButton);
        QVERIFY(f.BitBtn2->isEnabled());
        boxes.ExpectMessage(QStringLiteral("是否将以下数据导入到全校数据表中?"),
                            dialogs::Answer::Yes);
        boxes.ExpectMessage(QStringLiteral("导入成功"));
        QTest::mouseClick(f.BitBtn2, Qt::LeftButton);
        WaitForAside();
        QVERIFY(boxes.AllShown());
        QCOMPARE(f.Label2->text(), done);
        UndoMerge(SharedConnection, LastMergeUndo(SharedConnection));
        QCOMPARE(Dump(SharedConnection), original);
    }

    // dbmerge with the server as target gives what it gives into a file, for a copy of the
    // program and an Access file; the batch is one undo.
    void DbMergeIntoTheServer() {
        ProgramDir dir(kDemo);
        const QString copy =
            MakeCopy(dir, QStringLiteral("copy.mdb"), QStringLiteral("甲班"), 1, 1000, 3);
        const QStringList sources{copy, AccessFile()};
        const QString original = Dump(SharedConnection);

        const ServerTarget target = TargetOf(dir, SharedConnection);
        const std::unique_ptr<QProcess> p = StartDbMerge(target, sources);
        const Ran onServer = Finish(*p);

        const QString file = dir.MakeOtherDb(QStringLiteral("file.mdb"), kDemo);
        QProcess q;
        q.start(qEnvironmentVariable("APP_BIN_DIR") + QStringLiteral("/dbmerge"),
                QStringList{file} + sources);
        const Ran onFile = Finish(q);
        QCOMPARE(onServer.code, onFile.code);
        QCOMPARE(onServer.lines, onFile.lines);
        QVERIFY2(onServer.lines.value(0).endsWith(
                     QStringLiteral("新增 23 人, 更新 0 人, 未变 0 人, 新建班级 1 个")),
                 qPrintable(onServer.lines.join(u'\n') + onServer.errors));
        TADOConnection fileConn;
        fileConn.ConnectionString = TADOConnection::ConnectionStringFor(file, true);
        fileConn.Open();
        QCOMPARE(DumpByContent(SharedConnection), DumpByContent(&fileConn));

        UndoMerge(SharedConnection, LastMergeUndo(SharedConnection));
        QCOMPARE(Dump(SharedConnection), original);
    }

    void DbMergeRefusesBadUse_data() {
        QTest::addColumn<QStringList>("args");
        QTest::addColumn<int>("code");
        QTest::newRow("no source")
            << QStringList{QStringLiteral("--server"), QStringLiteral("%1")} << 2;
        QTest::newRow("user without server")
            << QStringList{QStringLiteral("--user"), QStringLiteral("x"), QStringLiteral("a.mdb"),
                           QStringLiteral("b.mdb")}
            << 2;
        QTest::newRow("wrong password")
            << QStringList{QStringLiteral("--server"), QStringLiteral("%1"), QStringLiteral("%2")}
            << 2;
    }
    void DbMergeRefusesBadUse() {
        QFETCH(QStringList, args);
        QFETCH(int, code);
        ProgramDir dir(kDemo);
        const ServerTarget target = TargetOf(dir, SharedConnection);
        const QString copy = dir.MakeOtherDb(QStringLiteral("copy.mdb"), kDemo);
        for (QString& a : args)
            a.replace(QStringLiteral("%1"), target.ini).replace(QStringLiteral("%2"), copy);
        QProcess p;
        p.start(qEnvironmentVariable("APP_BIN_DIR") + QStringLiteral("/dbmerge"), args);
        p.write("not the password\n");
        p.closeWriteChannel();
        QCOMPARE(Finish(p).code, code);
        QCOMPARE(dir.Scalar(QStringLiteral("Select count(*) From Info_Students")),
                 QStringLiteral("20"));
    }

    // dbmerge into a server an earlier build made brings it up to date first: the merge's
    // record and the new keys come from later steps.
    void DbMergeBringsAnOlderServerUpToDate() {
        ProgramDir dir(kDemo);
        TestServer* server = TestServer::Instance();
        TADOConnection older;
        older.ConnectionString =
            TADOConnection::ConnectionStringFor(server->Settings(server->OlderDatabase(0)));
        older.Open();
        // Its coded lists and colleges, which the merge requires of a target.
        const QString copy = dir.MakeOtherDb(QStringLiteral("copy.mdb"), kDemo);
        TADOConnection file;
        file.ConnectionString = TADOConnection::ConnectionStringFor(copy, true);
        file.Open();
        const std::pair<const char*, const char*> lists[] = {
            {"Select ID,Name,MasterID From Code_StateList",
             "Insert Into Code_StateList(ID,Name,MasterID) Values(?,?,?)"},
            {"Select ID,Name,SID From Code_XiS",
             "Insert Into Code_XiS(ID,Name,SID) Values(?,?,?)"}};
        for (const auto& [select, insert] : lists) {
            TADOQuery rows;
            rows.SetConnection(&file);
            rows.SQL.Add(QString::fromLatin1(select));
            rows.Open();
            for (rows.First(); !rows.Eof(); rows.Next())
                older.Execute(QString::fromLatin1(insert),
                              {rows.Fields(0).AsVariant(), rows.Fields(1).AsVariant(),
                               rows.Fields(2).AsVariant()});
        }
        const ServerTarget target = TargetOf(dir, &older);
        const std::unique_ptr<QProcess> p = StartDbMerge(target, {copy});
        const Ran ran = Finish(*p);
        QVERIFY2(ran.code == 0, qPrintable(ran.lines.join(u'\n') + ran.errors));
        QVERIFY2(ran.lines.value(0).endsWith(
                     QStringLiteral("新增 20 人, 更新 0 人, 未变 0 人, 新建班级 6 个")),
                 qPrintable(ran.lines.join(u'\n')));
        QCOMPARE(Schema::Version(&older), Schema::LatestVersion(Schema::Engine::Server));
        QCOMPARE(ScalarOn(&older, QStringLiteral("Select count(*) From Sys_Merge")),
                 QStringLiteral("1"));
    }

    // The find's patterns (ILIKE with an escape character) are served by trigram indexes of the
    // name, the identity number and the telephone, as the file's by its own index; and the find
    // statement runs on the server.
    void FindUsesTheTrigramIndexes() {
        ProgramDir dir(kDemo);
        QCOMPARE(dir.Scalar(QStringLiteral("Select count(*) From pg_indexes Where tablename = "
                                           "'info_students' And indexdef Like '%gin_trgm_ops%'")),
                 QStringLiteral("3"));
        dir.Exec(QStringLiteral("Set enable_seqscan = off"));
        TADOQuery q;
        q.SetConnection(dir.Connection());
        q.SQL.Add(
            QStringLiteral("Explain Select ID From Info_Students Where CID ILike ? Escape "
                           "'\\'"));
        q.Parameters = {Finder::ContainsPattern(QStringLiteral("0101"))};
        q.Open();
        QVERIFY2(q.Fields(0).AsString().contains(QLatin1String("Bitmap Heap Scan")),
                 qPrintable(q.Fields(0).AsString()));
        const Finder::Statement s =
            Finder::Find(QStringLiteral("0101"), Finder::IndexOf(dir.Connection()));
        q.Close();
        q.SQL.Clear();
        q.SQL.Add(QStringLiteral("Select string_agg(ID, ',' Order By ID) From (") + s.sql +
                  QStringLiteral(") f"));
        q.Parameters = s.values;
        q.Open();
        const QString expected = dir.Scalar(QStringLiteral(
            "Select string_agg(ID, ',' Order By ID) From Info_Students Where position('0101' in "
            "CID) > 0 Or position('0101' in Tel) > 0 Or position('0101' in Name) > 0"));
        QVERIFY(!expected.isEmpty());
        QCOMPARE(q.Fields(0).AsString(), expected);
    }

    // Two clerks' merges of different copies at the same moment give the database the two give
    // one after the other: no person or class twice, no key taken twice.
    void TwoMergesAtOnce() {
        ProgramDir dir(kDemo);
        const QString first =
            MakeCopy(dir, QStringLiteral("first.mdb"), QStringLiteral("共同班"), 3, 1000, 400);
        const QString second =
            MakeCopy(dir, QStringLiteral("second.mdb"), QStringLiteral("共同班"), 3, 5000, 400);
        const ServerTarget target = TargetOf(dir, SharedConnection);
        // Both held at their first write until both are there, so that they meet.
        TADOConnection* held = dir.Connection();
        held->BeginTrans();
        dir.Exec(QStringLiteral("Lock Table Info_Students In Exclusive Mode"));
        const std::unique_ptr<QProcess> a = StartDbMerge(target, {first});
        const std::unique_ptr<QProcess> b = StartDbMerge(target, {second});
        QTRY_COMPARE_WITH_TIMEOUT(
            dir.Scalar(QStringLiteral("Select count(*) From pg_locks Where Not granted")),
            QStringLiteral("2"), 60000);
        held->CommitTrans();
        const Ran ra = Finish(*a);
        const Ran rb = Finish(*b);
        QVERIFY2(ra.code == 0 && rb.code == 0, qPrintable(ra.errors + rb.errors));
        const QString together = DumpByContent(SharedConnection);

        ProgramDir sequential(kDemo);
        QCOMPARE(int(Merge(first).End), int(TMergeEnd::Completed));
        QCOMPARE(int(Merge(second).End), int(TMergeEnd::Completed));
        QCOMPARE(together, DumpByContent(sequential.Connection()));
        QCOMPARE(ScalarOn(dir.Connection(),
                          QStringLiteral("Select count(distinct ID)||'/'||count(*)||'/'||"
                                         "max(ID) From Info_Students")),
                 QStringLiteral("840/840/0000840"));
    }

    // Sixteen dbmerge runs at once all land, and give what they give one after another; each
    // keeps its record for the undo until ten newer ones are finished, none is left empty.
    void SixteenMergesAtOnce() {
        ProgramDir dir(kDemo);
        const int n = 16;
        QStringList copies;
        for (int i = 0; i < n; ++i)
            copies << MakeCopy(dir, QStringLiteral("c%1.mdb").arg(i), QStringLiteral("共同班"), 3,
                               1000 + 100 * i, 60);
        const ServerTarget target = TargetOf(dir, SharedConnection);
        TADOConnection* held = dir.Connection();
        held->BeginTrans();
        dir.Exec(QStringLiteral("Lock Table Info_Students In Exclusive Mode"));
        std::vector<std::unique_ptr<QProcess>> runs;
        for (const QString& copy : copies) runs.push_back(StartDbMerge(target, {copy}));
        QTRY_COMPARE_WITH_TIMEOUT(
            dir.Scalar(QStringLiteral("Select count(*) From pg_locks Where Not granted")),
            QString::number(n), 60000);
        held->CommitTrans();
        for (auto& p : runs) {
            const Ran r = Finish(*p);
            QVERIFY2(r.code == 0, qPrintable(r.lines.join(u'\n') + r.errors));
        }
        const QString together = DumpByContent(SharedConnection);
        QCOMPARE(dir.Scalar(QStringLiteral(
                     "Select count(*)||'/'||count(*) Filter (Where Exists (Select 1 From "
                     "Sys_MergeRows r Where r.MergeID = m.ID) And CountAfter Is Not Null) From "
                     "Sys_Merge m")),
                 QStringLiteral("10/10"));

        ProgramDir sequential(kDemo);
        for (const QString& copy : copies)
            QCOMPARE(int(Merge(copy).End), int(TMergeEnd::Completed));
        QCOMPARE(together, DumpByContent(sequential.Connection()));
    }

    // As on a file: a source whose merge would mislead is refused before anything is written.
    void MisleadingSourcesAreRefused_data() { MisleadingSourceRows(); }
    void MisleadingSourcesAreRefused() {
        QFETCH(QString, change);
        QFETCH(QString, said);
        ProgramDir dir(kDemo);
        const QString copy = dir.MakeOtherDb(QStringLiteral("copy.mdb"), kDemo);
        ExecOnFile(copy, {change});
        const QString before = Dump(SharedConnection);
        const TMergeResult r = Merge(copy);
        QCOMPARE(int(r.End), int(TMergeEnd::Refused));
        QVERIFY2(r.Refusal.contains(said), qPrintable(r.Refusal));
        QCOMPARE(Dump(SharedConnection), before);
        QCOMPARE(dir.Scalar(QStringLiteral("Select count(*) From Sys_Merge")), QStringLiteral("0"));
    }

    // A merge that does not commit leaves no record of itself, not even one taking a place
    // among the ten kept.
    void AMergeRolledBackLeavesNoRecord() {
        ProgramDir dir(kDemo);
        const QString copy = dir.MakeOtherDb(QStringLiteral("copy.mdb"), kDemo);
        ExecOnFile(copy,
                   {QStringLiteral("Update Info_Students Set Name = '不收' Where ID = '0000005'")});
        dir.Exec(QStringLiteral("Alter Table Info_Students Add Check (Name <> '不收')"));
        ExpectBoxes boxes;
        boxes.ExpectMessage(QString());
        QString records;
        // Looked at before the end is told, as after a crash of the merging program.
        const TMergeResult r = Merge(copy, {.KeepOnFailure = false}, [&] {
            records = dir.Scalar(QStringLiteral("Select count(*) From Sys_Merge"));
        });
        QCOMPARE(int(r.End), int(TMergeEnd::Stopped));
        QVERIFY(boxes.AllShown());
        QCOMPARE(records, QStringLiteral("0"));
    }
};
REGISTER_TEST(TestServerMerge);

#include "tst_servermerge.moc"
