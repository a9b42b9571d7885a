#include <QDir>
#include <QFile>
#include <QTest>

#include "data/funpub.h"
#include "data/registrations.h"
#include "data/statements.h"
#include "idnumber/idnumber.h"
#include "testsupport.h"

namespace {
QByteArray ReadFile(const QString& path) {
    QFile f(path);
    return f.open(QIODevice::ReadOnly) ? f.readAll() : QByteArray();
}
}  // namespace

class TestData : public QObject {
    Q_OBJECT
  private Q_SLOTS:
    void enrolmentViewJoinsNamesAndLeavesOutWhatDoesNotResolve() {
        ProgramDir dir(mkdb::Options{.demo = true});
        const int all = dir.Scalar(QStringLiteral("select count(*) from Info_Students")).toInt();
        // One person for each reference that does not resolve.
        dir.Exec(
            QStringLiteral("insert into Code_BanJInfo(ID,Name,XiS_ID) values(900,'孤儿班',99)"));
        dir.Exec(QStringLiteral(
            "insert into Info_Students(ID,ClassID,AreaID,SortID,SFQK,Name) values"
            "('9000001',1,'99','11','21','area'),('9000002',1,'41','99','21','sort'),"
            "('9000003',1,'41','11','99','status'),('9000004',999,'41','11','21','class'),"
            "('9000005',900,'41','11','21','college'),('9000006',1,'11','11','21','wrong list')"));
        TADOQuery q;
        q.SetConnection(dir.Connection());
        QVERIFY(RunSQL(&q, Sql::RegistrationList(QStringLiteral(" Where 1=1 "))));
        QCOMPARE(q.RecordCount(), all);
        QCOMPARE(q.FieldNames(),
                 QStringList({"ID", "SmallID", "ClassID", "AreaID", "SortID", "SFQK", "Name", "CID",
                              "Tel", "Address", "HosCode", "HosName", "ClassName", "XiS_ID",
                              "Area_Name", "SortName", "SFQK_Name", "XiS_Name"}));
        q.First();
        const QString classId = q.FieldByName(QStringLiteral("ClassID")).AsString();
        QCOMPARE(
            q.FieldByName(QStringLiteral("ClassName")).AsString(),
            dir.Scalar(QStringLiteral("select Name from Code_BanJInfo where ID = ") + classId));
        QCOMPARE(q.FieldByName(QStringLiteral("Area_Name")).AsString(),
                 dir.Scalar(QStringLiteral("select Name from Code_StateList where ID = ") +
                            q.FieldByName(QStringLiteral("AreaID")).AsString()));
        QVERIFY(!q.FieldByName(QStringLiteral("XiS_Name")).AsString().isEmpty());
        QVERIFY(RunSQL(&q, Sql::ImportSourceList()));
        QCOMPARE(q.RecordCount(), all);
        // A college's list through the filter the registration window builds.
        QVERIFY(RunSQL(&q, Sql::RegistrationList(
                               QStringLiteral(" Where 1=1  And XiS_ID = 1 And SortID = '11'"))));
        for (q.First(); !q.Eof(); q.Next()) {
            QCOMPARE(q.FieldByName(QStringLiteral("XiS_ID")).AsString(), QStringLiteral("1"));
            QCOMPARE(q.FieldByName(QStringLiteral("SortID")).AsString(), QStringLiteral("11"));
        }
    }

    void checkedCodesSpliceOnlyIntegers() {
        QCOMPARE(Sql::ClassLookupOfCollege(QStringLiteral("12")),
                 QStringLiteral("Select ID,Name From Code_BanJInfo Where XiS_ID = 12 Order by ID"));
        QCOMPARE(Sql::CheckedCode(QStringLiteral("1 or 1=1")), QStringLiteral("NULL"));
        QCOMPARE(Sql::CheckedCode(QString()), QStringLiteral("NULL"));
    }

    void runSqlOpensSelectsAndExecutesTheRest_data() {
        QTest::addColumn<QString>("sql");
        QTest::addColumn<bool>("opened");
        QTest::newRow("plain") << "Select * From Code_XiS" << true;
        QTest::newRow("blanks and lower case") << " \t\r\n select * from Code_XiS" << true;
        QTest::newRow("mixed case") << "SeLeCt 1" << true;
        QTest::newRow("with clause returns rows but is executed")
            << "With x as (Select 1) Select * From x" << false;
        QTest::newRow("pragma") << "PRAGMA user_version" << false;
        QTest::newRow("update") << "Update Code_XiS Set SID = '' Where 1 = 0" << false;
    }
    void runSqlOpensSelectsAndExecutesTheRest() {
        QFETCH(QString, sql);
        QFETCH(bool, opened);
        ProgramDir dir;
        TADOQuery q;
        q.SetConnection(dir.Connection());
        QVERIFY(RunSQL(&q, sql));
        QCOMPARE(q.Active(), opened);
        QCOMPARE(q.SQL.Text(), sql + QStringLiteral("\r\n"));
    }

    void failuresAreReportedInChinese_data() {
        QTest::addColumn<QString>("sql");
        QTest::addColumn<QString>("message");
        QTest::newRow("duplicate key") << "Insert Into Info_Students(ID,Name) Values(?,?)"
                                       << "当前数据不允许重复，请检查后重新录入！";
        QTest::newRow("college still referred to") << "Delete From Code_XiS Where ID = ?"
                                                   << "该数据仍被其他数据引用，不能删除！";
        QTest::newRow("missing table: the engine's own text")
            << "Select * From Info_Missing Where ID = ?"
            << "";
    }
    void failuresAreReportedInChinese() {
        QFETCH(QString, sql);
        QFETCH(QString, message);
        ProgramDir dir(mkdb::Options{.demo = true});
        TADOQuery q;
        q.SetConnection(dir.Connection());
        ExpectBoxes boxes;
        boxes.ExpectMessage(message, dialogs::Icon::Warning, dialogs::Answer::Ok);
        QVERIFY(!RunSQL(&q, sql, {QStringLiteral("0000001"), QStringLiteral("张三")}));
        QVERIFY(boxes.AllShown());
        if (message.isEmpty()) QVERIFY(boxes.Log().last().contains(QLatin1String("Info_Missing")));
        QVERIFY(!q.Active());
        // The statement, never the personal data bound to it.
        const QByteArray saved = ReadFile(dir.Dir() + QStringLiteral("SYS_ERROR.txt"));
        QCOMPARE(saved, (sql + QStringLiteral("\r\n")).toUtf8());
        QVERIFY(!saved.contains("张三"));
        QCOMPARE(dir.Scalar(QStringLiteral("select count(*) from Code_XiS")), QStringLiteral("3"));
    }

    void aLockedFileIsReported() {
        ProgramDir dir;
        TADOConnection other;
        other.ConnectionString = QStringLiteral("Data Source=") + dir.DbPath();
        other.Open();
        other.BeginTrans();
        TADOQuery q;
        q.SetConnection(dir.Connection());
        ExpectBoxes boxes;
        boxes.ExpectMessage(QStringLiteral("数据库表被锁定！"));
        QVERIFY(!RunSQL(&q, Sql::CollegeInsert, {QStringLiteral("x"), QString()}));
        QVERIFY(boxes.AllShown());
        other.RollbackTrans();
    }

    void noConnectionStillCompletesTheReport() {
        ProgramDir dir({}, false);
        TADOQuery q;
        ExpectBoxes boxes;
        boxes.ExpectMessage(QStringLiteral(
            "数据库 Data/db.mdb 未能打开，不能执行当前操作。请检查该文件后重新运行本软件！"));
        QVERIFY(!RunSQL(&q, Sql::CollegeList));
        QVERIFY(boxes.AllShown());
        QCOMPARE(ReadFile(dir.Dir() + QStringLiteral("SYS_ERROR.txt")),
                 (Sql::CollegeList + "\r\n").toUtf8());
    }

    // A read-only program folder: the failure is still reported once, with the log's fault.
    void anUnwritableLogIsSaidInTheSameBox() {
        ProgramDir dir;
        const QString log = dir.Dir() + QStringLiteral("SYS_ERROR.txt");
        QVERIFY(QDir().mkdir(log));  // a folder in its place cannot be written, not even by root
        TADOQuery q;
        q.SetConnection(dir.Connection());
        ExpectBoxes boxes;
        boxes.ExpectMessage(
            QStringLiteral("当前数据不允许重复，请检查后重新录入！\r错误记录文件 ") +
                QDir::toNativeSeparators(log) + QStringLiteral(" 无法写入！"),
            dialogs::Icon::Warning, dialogs::Answer::Ok);
        dir.Exec(QStringLiteral("Insert Into Info_Students(ID) Values('0000001')"));
        bool result = true;
        try {
            result = RunSQL(&q, QStringLiteral("Insert Into Info_Students(ID) Values('0000001')"));
        } catch (...) {
            QFAIL("the report raised");
        }
        QVERIFY(!result);
        QVERIFY(boxes.AllShown());
    }

    void aFailedOpeningEmptiesTheQueryAndTheNextRunFillsIt() {
        ProgramDir dir(mkdb::Options{.demo = true});
        TADOQuery q;
        q.SetConnection(dir.Connection());
        QVERIFY(RunSQL(&q, Sql::CollegeList));
        ExpectBoxes boxes;
        boxes.ExpectMessage(QString());
        QVERIFY(!RunSQL(&q, QStringLiteral("Select * From Nowhere")));
        QVERIFY(!q.Active());
        QVERIFY(!q.ControlsDisabled());
        QVERIFY(RunSQL(&q, Sql::CollegeList));
        QCOMPARE(q.RecordCount(), 3);
        QVERIFY(boxes.AllShown());
    }

    void refreshKeepsTheCurrentRecord() {
        ProgramDir dir(mkdb::Options{.demo = true});
        TADOQuery q;
        q.SetConnection(dir.Connection());
        QVERIFY(RunSQL(&q, QStringLiteral("Select * From Code_XiS Order by Name")));
        q.SetRecNo(2);
        const QString name = q.FieldByName(QStringLiteral("Name")).AsString();
        dir.Exec(QStringLiteral("Insert Into Code_XiS(Name,SID) Values('0 first','')"));
        RefreshKeepPosition(&q);
        QCOMPARE(q.RecordCount(), 4);
        QCOMPARE(q.FieldByName(QStringLiteral("Name")).AsString(), name);
        QVERIFY(!q.ControlsDisabled());
        // Never opened: opens with its statement and stands on the first row.
        TADOQuery fresh;
        fresh.SetConnection(dir.Connection());
        fresh.SQL.Add(Sql::CollegeList);
        RefreshKeepPosition(&fresh);
        QCOMPARE(fresh.RecNo(), 1);
        // A failure while reopening reaches the caller, with controls enabled again.
        fresh.SQL.Clear();
        fresh.SQL.Add(QStringLiteral("Select * From Nowhere"));
        QVERIFY_THROWS_EXCEPTION(EOleException, RefreshKeepPosition(&fresh));
        QVERIFY(!fresh.ControlsDisabled());
    }

    void nextCode_data() {
        QTest::addColumn<QStringList>("keys");
        QTest::addColumn<QString>("next");
        QTest::newRow("empty table") << QStringList() << "0000001";
        QTest::newRow("after 41") << QStringList({"0000041", "0000002"}) << "0000042";
        QTest::newRow("gaps are not filled") << QStringList({"0000001", "0000005"}) << "0000006";
        QTest::newRow("seven nines") << QStringList({"9999999"}) << "10000000";
        QTest::newRow("past seven digits")
            << QStringList({"0000001", "9999999", "10000000"}) << "10000001";
    }
    void nextCode() {
        QFETCH(QStringList, keys);
        QFETCH(QString, next);
        ProgramDir dir;
        for (const QString& k : keys)
            dir.Exec(QStringLiteral("Insert Into Info_Students(ID) Values('%1')").arg(k));
        QCOMPARE(
            NextCode(QStringLiteral("Info_Students"), QStringLiteral("ID"), QStringLiteral(" "), 7),
            next);
    }

    void nextCodeFailureShowsItsOwnMessageAndGivesEmptyText() {
        ProgramDir dir;
        ExpectBoxes boxes;
        boxes.ExpectMessage(QStringLiteral("ID自动编码时执行失败"), dialogs::Icon::Information,
                            dialogs::Answer::Ok);
        QCOMPARE(
            NextCode(QStringLiteral("Info_Nothing"), QStringLiteral("ID"), QStringLiteral(" "), 7),
            QString());
        QVERIFY(boxes.AllShown());
        QVERIFY(!QFile::exists(dir.Dir() + QStringLiteral("SYS_ERROR.txt")));
    }

    void aClassIsFoundInItsCollegeOrAddedThere() {
        ProgramDir dir;
        dir.Exec(QStringLiteral("insert into Code_XiS(ID,Name) values(1,'甲学院'),(2,'乙学院')"));
        dir.Exec(QStringLiteral(
            "insert into Code_BanJInfo(ID,Name,XiS_ID) values(5,'一班',1),(6,'二班',2)"));
        TADOQuery q;
        q.SetConnection(dir.Connection());
        bool added = true;
        QCOMPARE(
            Registrations::FindOrAddClass(&q, QStringLiteral("1"), QStringLiteral("一班"), &added),
            QStringLiteral("5"));
        QVERIFY(!added);
        // The same name in another college is another class.
        const QString key =
            Registrations::FindOrAddClass(&q, QStringLiteral("2"), QStringLiteral("一班"), &added);
        QVERIFY(added);
        QCOMPARE(
            dir.Scalar(QStringLiteral("select XiS_ID||Name from Code_BanJInfo where ID = ") + key),
            QStringLiteral("2一班"));
        QCOMPARE(Registrations::FindOrAddClass(&q, QStringLiteral("2"), QStringLiteral("一班")),
                 key);
        QCOMPARE(dir.Scalar(QStringLiteral("select count(*) from Code_BanJInfo")),
                 QStringLiteral("3"));

        ExpectBoxes boxes;
        boxes.ExpectMessage(QString(), dialogs::Icon::Warning, dialogs::Answer::Ok);
        dir.Exec(QStringLiteral("drop table Code_BanJInfo"));
        QCOMPARE(
            Registrations::FindOrAddClass(&q, QStringLiteral("1"), QStringLiteral("一班"), &added),
            QString());
        QVERIFY(!added);
        QVERIFY(boxes.AllShown());
    }

    void aNewRegistrationTakesTheNextKey() {
        ProgramDir dir;
        dir.Exec(QStringLiteral("insert into Info_Students(ID,Name) values('0000041','前')"));
        TADOQuery q;
        q.SetConnection(dir.Connection());
        const QString insert = QStringLiteral("Insert Into Info_Students(ID,Name) Values(?,?)");
        QCOMPARE(Registrations::InsertRegistration(&q, insert, {QStringLiteral("张三")}),
                 QStringLiteral("0000042"));
        QCOMPARE(dir.Scalar(QStringLiteral("select Name from Info_Students where ID = '0000042'")),
                 QStringLiteral("张三"));
        // A failing insert gives no key, after its report.
        ExpectBoxes boxes;
        boxes.ExpectMessage(QString(), dialogs::Icon::Warning, dialogs::Answer::Ok);
        QCOMPARE(Registrations::InsertRegistration(
                     &q, QStringLiteral("Insert Into Info_Nothing(ID,Name) Values(?,?)"), {1}),
                 QString());
        QVERIFY(boxes.AllShown());
    }

    void trimRemovesControlCharactersAndBlanksOnly() {
        QCOMPARE(TrimText(QStringLiteral("\t\r\n 张 三\x01 ")), QStringLiteral("张 三"));
        QCOMPARE(TrimText(QStringLiteral("\u3000全角\u3000")), QStringLiteral("\u3000全角\u3000"));
    }

    void mkdbRefusesToOverwriteAndMakesValidNumbers() {
        ProgramDir dir(mkdb::Options{.demo = true});
        const QString before = dir.Scalar(QStringLiteral("select count(*) from Info_Students"));
        QVERIFY_THROWS_EXCEPTION(std::runtime_error, mkdb::MakeDatabase(dir.DbPath()));
        QCOMPARE(dir.Scalar(QStringLiteral("select count(*) from Info_Students")), before);
        QCOMPARE(dir.Scalar(QStringLiteral("select count(distinct CID) from Info_Students")),
                 before);
        for (long i : {0L, 1L, 7299L, 7300L, 999999L}) {
            const QString number = mkdb::IdNumberFor(i);
            QVERIFY2(ValidateIdNumber(number.toLatin1()).isEmpty(), qPrintable(number));
        }
        // The default database has the coded lists and no college.
        const QString fresh = dir.MakeOtherDb(QStringLiteral("fresh.mdb"));
        TADOConnection c;
        c.ConnectionString = TADOConnection::ConnectionStringFor(fresh, true);
        c.Open();
        TADOQuery q;
        q.SetConnection(&c);
        QVERIFY(RunSQL(
            &q, QStringLiteral("Select MasterID, count(*) From Code_StateList Group by MasterID")));
        QCOMPARE(q.RecordCount(), 4);
        QVERIFY(RunSQL(&q, Sql::CollegeList));
        QVERIFY(q.IsEmpty());
    }

    void appPathEndsWithOneSeparator() {
        ProgramDir dir;
        QVERIFY(AppPath().endsWith(QDir::separator()));
        QVERIFY(!AppPath().endsWith(QString(QDir::separator()) + QDir::separator()));
        SetAppPathOverride(QStringLiteral("/"));
        QCOMPARE(AppPath(), QDir::toNativeSeparators(QStringLiteral("/")));
    }
};

QTEST_MAIN(TestData)
#include "tst_data.moc"
