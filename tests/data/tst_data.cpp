#include <QDir>
#include <QFile>
#include <QTest>
#include <functional>

#include "data/funpub.h"
#include "data/registrations.h"
#include "data/schema.h"
#include "data/statements.h"
#include "idnumber/idnumber.h"
#include "testsupport.h"

using EntryChange = std::function<void(Registrations::EntryValues&)>;
Q_DECLARE_METATYPE(EntryChange)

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
        QVERIFY(!q.IsEmpty());  // the loop below proves nothing on no rows
        for (q.First(); !q.Eof(); q.Next()) {
            QCOMPARE(q.FieldByName(QStringLiteral("XiS_ID")).AsString(), QStringLiteral("1"));
            QCOMPARE(q.FieldByName(QStringLiteral("SortID")).AsString(), QStringLiteral("11"));
        }
    }

    // Every statement text the program runs, and the list conditions it builds, against the
    // texts written out here: a change of a statement must be a change of this table too.
    void statementTexts_data() {
        QTest::addColumn<QString>("text");
        QTest::addColumn<QString>("expected");
        const QString view = QStringLiteral(
            "Select i.*,(j.Name)as XiS_Name From (Select g.*,(h.Name)as SFQK_Name From (Select "
            "e.*,(f.Name)as SortName From (Select c.*,(d.Name)as Area_Name From (Select a.*,"
            "(b.Name)as ClassName,b.XiS_ID From Info_Students a,Code_BanJInfo b Where a.ClassID "
            "= b.ID) c,Code_StateList d Where c.AreaID = d.ID And d.MasterID = 4) e,"
            "Code_StateList f Where e.SortID = f.ID And f.MasterID = 1) g,Code_StateList h Where "
            "g.SFQK = h.ID And h.MasterID = 2) i,Code_XiS j Where i.XiS_ID = j.ID");
        const std::pair<const char*, std::pair<QString, QString>> rows[] = {
            {"enrolment view", {Sql::EnrolmentView, view}},
            {"registration list",
             {Sql::RegistrationList(" Where 1=1 "), "Select * From (" + view + ") T  Where 1=1 "}},
            {"import source list", {Sql::ImportSourceList(), view + " "}},
            {"college list", {Sql::CollegeList, "Select * from Code_XiS ORder by ID"}},
            {"class list", {Sql::ClassList, "Select * From Code_BanJInfo Order by ID"}},
            {"class list with colleges",
             {Sql::ClassListWithColleges,
              "Select a.*,(b.Name)as XiS_Name From Code_BanJInfo a,Code_XiS b Where a.XiS_ID = "
              "b.ID Order by a.ID"}},
            {"coded list",
             {Sql::CodedList(3), "Select * From Code_StateList Where MasterID = 3 Order by ID"}},
            {"college lookup", {Sql::CollegeLookup, "Select ID,Name From Code_XiS Order by ID"}},
            {"class lookup", {Sql::ClassLookup, "Select ID,Name From Code_BanJInfo Order by ID"}},
            {"class lookup of a college",
             {Sql::ClassLookupOfCollege("12"),
              "Select ID,Name From Code_BanJInfo Where XiS_ID = 12 Order by ID"}},
            {"class lookup of no integer",
             {Sql::ClassLookupOfCollege("1 or 1=1"),
              "Select ID,Name From Code_BanJInfo Where XiS_ID = NULL Order by ID"}},
            {"class lookup of no college",
             {Sql::ClassLookupOfCollege(""),
              "Select ID,Name From Code_BanJInfo Where XiS_ID = NULL Order by ID"}},
            {"district lookup",
             {Sql::DistrictLookup,
              "Select ID,Name From Code_StateList Where MasterID = 4 Order by ID"}},
            {"category lookup",
             {Sql::CategoryLookup,
              "Select ID,Name From Code_StateList Where MasterID = 1 Order by ID"}},
            {"status lookup",
             {Sql::StatusLookup,
              "Select ID,Name From Code_StateList Where MasterID = 2 Order by ID"}},
            {"college deletion", {Sql::CollegeDeletion, "Delete From Code_XiS Where ID = ?"}},
            {"registration deletion",
             {Sql::RegistrationDeletion, "Delete From Info_Students Where ID = ?"}},
            {"college name check for adding",
             {Sql::CollegeNameCheckAdd, "Select * From Code_XiS Where Name = ?"}},
            {"college name check for modifying",
             {Sql::CollegeNameCheckModify, "Select * From Code_XiS Where Name = ? And ID <> ?"}},
            {"college insert", {Sql::CollegeInsert, "Insert Into Code_XiS(Name,SID) Values(?,?)"}},
            {"college update",
             {Sql::CollegeUpdate, "Update Code_XiS Set Name = ?,SID = ? Where ID = ?"}},
            {"class name check",
             {Sql::ClassNameCheck, "Select * From Code_BanJInfo Where Name = ?"}},
            {"class check in college",
             {Sql::ClassCheckInCollege,
              "Select * From Code_BanJInfo Where XiS_ID = ? And Name = ?"}},
            {"class insert",
             {Sql::ClassInsert, "Insert Into Code_BanJInfo(Name,XiS_ID) Values(?,?)"}},
            {"registration insert",
             {Sql::RegistrationInsert,
              "Insert Into Info_Students(ID,ClassID,AreaID,SortID,SFQK,Name,CID,Tel,Address,"
              "HosCode,HosName) Values(?,?,?,?,?,?,?,?,?,?,?)"}},
            {"registration update",
             {Sql::RegistrationUpdate,
              "Update Info_Students Set ClassID = ?,AreaID = ?,SortID = ?,SFQK = ?,Name = ?,CID = "
              "?,Tel = ?,Address = ? Where ID = ?"}},
            {"person lookup",
             {Sql::PersonLookup, "Select * From Info_Students Where ClassID = ? And SmallID = ?"}},
            {"person insert",
             {Sql::PersonInsert,
              "Insert Into Info_Students(ID,SmallID,ClassID,AreaID,SortID,SFQK,Name,CID,Tel,"
              "Address,HosName,HosCode) Values(?,?,?,?,?,?,?,?,?,?,?,?)"}},
            {"person update",
             {Sql::PersonUpdate,
              "Update Info_Students Set SmallID = ?,ClassID = ?,AreaID = ?,SortID = ?,SFQK = ?,"
              "Name = ?,CID = ?,Tel = ?,Address = ?,HosName = ?,HosCode = ? Where ID = ?"}},
            {"hospital code", {Sql::HospitalCode, "10000914"}},
            {"hospital name", {Sql::HospitalName, "Quorvan医院"}},
            {"every college", {Sql::CollegeListCondition("", ""), " Where 1=1 "}},
            {"one college",
             {Sql::CollegeListCondition("2", "11"),
              " Where 1=1  And XiS_ID = 2 And SortID = '11'"}},
            {"one category of every college",
             {Sql::CollegeListCondition("", "13"), " Where 1=1  And SortID = '13'"}},
            {"every class", {Sql::ClassListCondition("", ""), " Where 1 = 1 "}},
            {"one class", {Sql::ClassListCondition("1", ""), " Where 1 = 1  And ClassID = 1"}},
            {"codes that are no integers",
             {Sql::ClassListCondition("1 or 1=1", "x'"),
              " Where 1 = 1  And ClassID = NULL And SortID = 'NULL'"}},
        };
        for (const auto& [name, texts] : rows) QTest::newRow(name) << texts.first << texts.second;
    }
    void statementTexts() {
        QFETCH(QString, text);
        QFETCH(QString, expected);
        QCOMPARE(text, expected);
    }

    void runSqlOpensSelectsAndExecutesTheRest_data() {
        QTest::addColumn<QString>("sql");
        QTest::addColumn<bool>("opened");
        QTest::newRow("plain") << "Select * From Code_XiS" << true;
        QTest::newRow("blanks and lower case") << " \t\r\n select * from Code_XiS" << true;
        QTest::newRow("mixed case") << "SeLeCt 1" << true;
        QTest::newRow("with clause returns rows but is executed")
            << "With x as (Select 1) Select * From x" << false;
        QTest::newRow("engine setting")
            << (OnServer() ? "Show server_version" : "PRAGMA user_version") << false;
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
        QTest::newRow("missing table")
            << "Select * From Info_Missing Where ID = ?"
            << "数据库中缺少本软件所需的数据表或字段，该文件可能不是本软件的"
               "数据库。请检查 Data 文件夹中的数据库文件！";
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
        other.ConnectionString = dir.Connection()->ConnectionString;
        other.Open();
        other.BeginTrans();
        if (OnServer()) {
            TADOQuery lock;
            lock.SetConnection(&other);
            lock.SQL.Add(QStringLiteral("Lock Table Code_XiS In Exclusive Mode"));
            lock.ExecSQL();
            dir.Exec(QStringLiteral("Set lock_timeout = 100"));
        }
        TADOQuery q;
        q.SetConnection(dir.Connection());
        ExpectBoxes boxes;
        // On a server another clerk holds it, not another program.
        boxes.ExpectMessage(
            OnServer()
                ? QStringLiteral("数据正被其他用户锁定，请稍后重试")
                : QStringLiteral(
                      "数据库表被锁定！\r数据库文件正被其他程序使用，请关闭该程序或稍后重试。"));
        QVERIFY(!RunSQL(&q, Sql::CollegeInsert, {QStringLiteral("x"), QString()}));
        QVERIFY(boxes.AllShown());
        other.RollbackTrans();
    }

    void noConnectionStillCompletesTheReport() {
        ProgramDir dir({}, false);
        TADOQuery q;
        ExpectBoxes boxes;
        // The path as the system writes it: Data\db.mdb on Windows.
        boxes.ExpectMessage(
            QStringLiteral("数据库 %1 未能打开，不能执行当前操作。请检查该文件后重新运行本软件！")
                .arg(QDir::toNativeSeparators(QStringLiteral("Data/db.mdb"))));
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

    // Two spellings are one class in memory exactly when the database finds one class for them.
    void classIdentityAgreesWithTheLookup_data() {
        QTest::addColumn<QString>("college");
        QTest::addColumn<QString>("name");
        QTest::addColumn<QString>("otherCollege");
        QTest::addColumn<QString>("otherName");
        QTest::newRow("same") << "1"
                              << "一班"
                              << "1"
                              << "一班";
        QTest::newRow("college with a leading zero") << "1"
                                                     << "一班"
                                                     << "01"
                                                     << "一班";
        QTest::newRow("college with blanks") << "1"
                                             << "一班"
                                             << " 1 "
                                             << "一班";
        QTest::newRow("another college") << "1"
                                         << "一班"
                                         << "2"
                                         << "一班";
        QTest::newRow("another name") << "1"
                                      << "一班"
                                      << "1"
                                      << "二班";
        QTest::newRow("a name with a blank") << "1"
                                             << "一班"
                                             << "1"
                                             << "一班 ";
        QTest::newRow("Latin letters in another case") << "1"
                                                       << "MBA班"
                                                       << "1"
                                                       << "mba班";
        // Only A-Z have another case for the file's collation.
        QTest::newRow("accented letters in another case") << "1"
                                                          << "École班"
                                                          << "1"
                                                          << "école班";
        QTest::newRow("full-width letters in another case") << "1"
                                                            << "ＡＢ班"
                                                            << "1"
                                                            << "ａｂ班";
    }
    void classIdentityAgreesWithTheLookup() {
        QFETCH(QString, college);
        QFETCH(QString, name);
        QFETCH(QString, otherCollege);
        QFETCH(QString, otherName);
        if (OnServer() && QString(QTest::currentDataTag()).contains("letters in another case") &&
            !QString(QTest::currentDataTag()).startsWith("Latin"))
            QSKIP("the server's collation folds the case of every script");
        ProgramDir dir;
        dir.Exec(QStringLiteral("insert into Code_XiS(ID,Name) values(1,'甲学院'),(2,'乙学院')"));
        TADOQuery q;
        q.SetConnection(dir.Connection());
        const QString key = Registrations::FindOrAddClass(&q, college, name);
        const QString other = Registrations::FindOrAddClass(&q, otherCollege, otherName);
        QVERIFY(!key.isEmpty() && !other.isEmpty());
        QCOMPARE(Registrations::ClassIdentity(college, name) ==
                     Registrations::ClassIdentity(otherCollege, otherName),
                 key == other);
    }

    // A file made before gets the collation of the names: its rows, keys and key counter, the
    // index of the class lookup and the trigger that keeps a college with registrations stay.
    void anOlderFileComparesNamesWithoutCaseOnceUpgraded() {
        if (OnServer()) QSKIP("the server's schema has the collation from the start");
        ProgramDir dir;
        MakeCaseSensitiveNames(dir);
        QCOMPARE(dir.Scalar(QStringLiteral("Select count(*) From Code_XiS Where Name = 'mba中心'")),
                 QStringLiteral("0"));
        const Schema::Outcome out = Schema::Upgrade(dir.Connection());
        QCOMPARE(out.from, 1);
        QCOMPARE(out.to, Schema::LatestVersion());
        QVERIFY(out.error.isEmpty());
        QCOMPARE(dir.Scalar(QStringLiteral("Select ID||SID From Code_XiS Where Name = 'mba中心'")),
                 QStringLiteral("1M"));
        TADOQuery q;
        q.SetConnection(dir.Connection());
        QString key;
        QVERIFY(Registrations::FindClass(&q, QStringLiteral("1"), QStringLiteral("abc班"), key));
        QCOMPARE(key, QStringLiteral("1"));
        // A new college never takes the key of the deleted one.
        dir.Exec(QStringLiteral("Insert Into Code_XiS(Name) Values('新学院')"));
        QCOMPARE(dir.Scalar(QStringLiteral("Select ID From Code_XiS Where Name = '新学院'")),
                 QStringLiteral("4"));
        q.SQL.Clear();
        q.SQL.Add(QStringLiteral("Explain Query Plan ") + Sql::ClassCheckInCollege);
        q.Parameters = {1, QStringLiteral("abc班")};
        q.Open();
        QVERIFY2(q.Fields(3).AsString().contains(QLatin1String("Code_BanJInfo_XiS_Name")),
                 qPrintable(q.Fields(3).AsString()));
        QVERIFY_THROWS_EXCEPTION(Exception,
                                 dir.Exec(QStringLiteral("Delete From Code_XiS Where ID = 1")));
    }

    // On the file one above the largest key; on a server the next of its sequence, which the
    // program alone takes keys from.
    // The first field that fails and why, for every writer of registrations alike.
    void entryChecksGiveTheFirstFailingFieldAndWhy_data() {
        using Registrations::EntryFault;
        using Registrations::EntryField;
        using Change = EntryChange;
        QTest::addColumn<Change>("change");
        QTest::addColumn<int>("field");
        QTest::addColumn<int>("fault");
        QTest::addColumn<QString>("detail");
        auto row = [](const char* name, Change change, EntryField field, EntryFault fault,
                      const QString& detail = QString()) {
            QTest::newRow(name) << change << int(field) << int(fault) << detail;
        };
        row(
            "every check passes", [](auto&) {}, EntryField::College, EntryFault::None);
        row(
            "everything empty: the college first",
            [](auto& e) { e = Registrations::EntryValues{}; }, EntryField::College,
            EntryFault::Missing);
        row(
            "college not known", [](auto& e) { e.CollegeCode.clear(); }, EntryField::College,
            EntryFault::Unknown);
        row(
            "no class", [](auto& e) { e.ClassName.clear(); }, EntryField::Class,
            EntryFault::Missing);
        row(
            "district not known, category missing",
            [](auto& e) {
                e.DistrictCode.clear();
                e.Category.clear();
            },
            EntryField::District, EntryFault::Unknown);
        row(
            "no category", [](auto& e) { e.Category.clear(); }, EntryField::Category,
            EntryFault::Missing);
        row(
            "status not known", [](auto& e) { e.StatusCode.clear(); }, EntryField::Status,
            EntryFault::Unknown);
        row(
            "no name", [](auto& e) { e.Name.clear(); }, EntryField::Name, EntryFault::Missing);
        row(
            "blank in the name", [](auto& e) { e.Name = "王 明"; }, EntryField::Name,
            EntryFault::Blank);
        row(
            "ideographic space in the name passes", [](auto& e) { e.Name = "王\u3000明"; },
            EntryField::College, EntryFault::None);
        row(
            "no number", [](auto& e) { e.IdNumber.clear(); }, EntryField::IdNumber,
            EntryFault::Missing);
        row(
            "rounded number, before its own check",
            [](auto& e) {
                e.IdNumber = "1.10105194912310E+17";
                e.IdNumberRounded = true;
            },
            EntryField::IdNumber, EntryFault::NumberRounded);
        row(
            "wrong check character", [](auto& e) { e.IdNumber = "110101199801020001"; },
            EntryField::IdNumber, EntryFault::NumberInvalid,
            "身份证号码无效:校验位(第18位)错:(110101199801020001)");
        row(
            "letter where a digit belongs", [](auto& e) { e.IdNumber = "11010A199801020001"; },
            EntryField::IdNumber, EntryFault::NotANumber, "'A' is not a valid integer value");
        row(
            "number wrong and no telephone: the number first",
            [](auto& e) {
                e.IdNumber = "12345";
                e.Tel.clear();
            },
            EntryField::IdNumber, EntryFault::NumberInvalid,
            "身份证号不是15位或18位(12345, 实际位数:5)");
        row(
            "no telephone", [](auto& e) { e.Tel.clear(); }, EntryField::Tel, EntryFault::Missing);
        row(
            "no address", [](auto& e) { e.Address.clear(); }, EntryField::Address,
            EntryFault::Missing);
    }
    void entryChecksGiveTheFirstFailingFieldAndWhy() {
        using Change = EntryChange;
        QFETCH(Change, change);
        QFETCH(int, field);
        QFETCH(int, fault);
        QFETCH(QString, detail);
        Registrations::EntryValues e{
            .College = "信息工程学院",
            .CollegeCode = "1",
            .ClassName = "信息2023级1班",
            .District = "第一城区",
            .DistrictCode = "41",
            .Category = "本科生",
            .CategoryCode = "11",
            .Status = "本地户籍",
            .StatusCode = "21",
            .Name = "王明",
            .IdNumber = mkdb::IdNumberFor(7),
            .Tel = "0371-12345678",
            .Address = "文化路1号",
        };
        change(e);
        const Registrations::EntryVerdict v = Registrations::CheckEntry(e);
        QCOMPARE(int(v.Fault), fault);
        QCOMPARE(v.Passed(), fault == int(Registrations::EntryFault::None));
        if (!v.Passed()) QCOMPARE(int(v.Field), field);
        QCOMPARE(v.Detail, detail);
    }

    void aNewRegistrationTakesTheNextKey() {
        ProgramDir dir;
        if (!OnServer())
            dir.Exec(QStringLiteral("insert into Info_Students(ID,Name) values('0000041','前')"));
        TADOQuery q;
        q.SetConnection(dir.Connection());
        const QString insert = QStringLiteral("Insert Into Info_Students(ID,Name) Values(?,?)");
        const QString key = OnServer() ? QStringLiteral("0000001") : QStringLiteral("0000042");
        QCOMPARE(Registrations::InsertRegistration(&q, insert, {QStringLiteral("张三")}), key);
        QCOMPARE(dir.Scalar(QStringLiteral("select Name from Info_Students where ID = '") + key +
                            QStringLiteral("'")),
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
        if (OnServer())
            QVERIFY_THROWS_EXCEPTION(std::runtime_error,
                                     mkdb::MakeServerDatabase(dir.Connection()));
        QCOMPARE(dir.Scalar(QStringLiteral("select count(*) from Info_Students")), before);
        QCOMPARE(dir.Scalar(QStringLiteral("select count(distinct CID) from Info_Students")),
                 before);
        // Check digits worked out by hand (ISO 7064 MOD 11-2), not by the program's routine.
        const std::pair<long, const char*> numbers[] = {{0, "110101199801010005"},
                                                        {1, "110101199801020000"},
                                                        {7299, "110101201712260002"},
                                                        {7300, "110101199801010013"},
                                                        {999999, "110101201709171367"}};
        for (const auto& [index, number] : numbers) {
            QCOMPARE(mkdb::IdNumberFor(index), QLatin1String(number));
            QVERIFY2(ValidateIdNumber(number).isEmpty(), number);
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
