/*
 * Checks the SQL statements, the helpers that run them and the rules for registrations against
 * real databases made for the purpose. A test that needs a database builds its own ProgramDir and
 * works through its connection, except the table of statements, which shares one database and
 * rolls back after each row. RunSQL reports a failure in a message box and gives false, so a test
 * first tells ExpectBoxes which message will come, then makes the call, then asks whether it was
 * shown. Results are read back by plain queries and compared as text. The same tests run on a
 * database file and on a server; where the two differ, OnServer() picks the expected value or
 * skips the row.
 */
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
// QTest carries column values in a QVariant, which needs the type declared here before QFETCH can
// take a function out again. The alias gives the type a plain name that addColumn, QFETCH and this
// macro can share.
Q_DECLARE_METATYPE(EntryChange)

namespace {
// A file that cannot be opened gives the same empty array as an empty file. The callers compare
// with a statement that is not empty, so an absent log fails their comparison.
QByteArray ReadFile(const QString& path) {
    QFile f(path);
    return f.open(QIODevice::ReadOnly) ? f.readAll() : QByteArray();
}
}  // namespace

namespace {

// The database of the statements' table: three colleges (the third without classes), four classes
// (one of a college that does not exist) and four registrations (one with a district that does
// not resolve; two with the same identity number but for the case of its x).
std::unique_ptr<ProgramDir> KnownRows() {
    // No keys are given for colleges and classes, so the database numbers them in the order of
    // these inserts: the colleges 1 to 3, the classes 1 to 4. The expected rows of the statements'
    // table rest on that: 信息1班 is class 3 of college 1. A row put in between would shift the keys,
    // so new ones belong at the end of their table.
    auto dir = std::make_unique<ProgramDir>();
    const char* const rows[] = {
        "Insert Into Code_XiS(Name,SID) Values('信息工程学院','X')",
        "Insert Into Code_XiS(Name,SID) Values('经济管理学院','')",
        "Insert Into Code_XiS(Name,SID) Values('外国语学院','')",
        "Insert Into Code_BanJInfo(Name,XiS_ID) Values('信息2班',1)",
        "Insert Into Code_BanJInfo(Name,XiS_ID) Values('经济1班',2)",
        "Insert Into Code_BanJInfo(Name,XiS_ID) Values('信息1班',1)",
        "Insert Into Code_BanJInfo(Name,XiS_ID) Values('孤儿班',9)",
        "Insert Into Info_Students(ID,SmallID,ClassID,AreaID,SortID,SFQK,Name,CID,Tel,Address,"
        "HosCode,HosName) Values"
        "('0000001','A01',1,41,11,21,'王明','11010119980101003X','0371-1','文化路1号','10000914',"
        "'Quorvan医院'),"
        "('0000002',NULL,2,42,12,22,'李芳','110101199801020002','0371-2','经三路2号','10000914',"
        "'Quorvan医院'),"
        "('0000003',NULL,3,41,11,22,'张伟','11010119980101003x','0371-3','花园路3号','10000914',"
        "'Quorvan医院'),"
        "('0000004',NULL,1,99,11,21,'无城区','110101199801040004','0371-4','','10000914',"
        "'Quorvan医院')",
    };
    // The inserts run in the order of the array. The literals are narrow UTF-8 text, hence the
    // conversion before each one is run.
    for (const char* row : rows) dir->Exec(QString::fromUtf8(row));
    return dir;
}

}  // namespace

// QTest calls each private slot as a test of its own, and one with a twin named _data once for
// each row the twin makes. Only known_ outlives a single call; whatever else a test changes sits
// in its local objects.
class TestData : public QObject {
    Q_OBJECT
    std::unique_ptr<ProgramDir> known_;  // made by the first row that needs it

  private Q_SLOTS:
    // QTest calls this once after the last test, so the shared database is released there and not
    // between the rows that use it.
    void cleanupTestCase() { known_.reset(); }

    // The view must drop a person whose class, college, district, category or status is not found,
    // and must still give everyone else with the names joined in.
    void enrolmentViewJoinsNamesAndLeavesOutWhatDoesNotResolve() {
        ProgramDir dir(mkdb::Options{.demo = true});
        // Counted before the six strays go in. The view has to give exactly this number
        // afterwards, which shows both that the strays are left out and that no demo row is lost
        // or doubled by the joins.
        const int all = dir.Scalar(QStringLiteral("select count(*) from Info_Students")).toInt();
        // One person for each reference that does not resolve.
        dir.Exec(
            QStringLiteral("insert into Code_BanJInfo(ID,Name,XiS_ID) values(900,'孤儿班',99)"));
        // Each person has one bad reference and is otherwise sound, so each join is tested alone.
        // Class 999 does not exist, while class 900 does but belongs to college 99, which does
        // not. The last one has district 11, a code that exists but stands in the list of
        // categories: matching the code without its list would let that person through.
        dir.Exec(QStringLiteral(
            "insert into Info_Students(ID,ClassID,AreaID,SortID,SFQK,Name) values"
            "('9000001',1,'99','11','21','area'),('9000002',1,'41','99','21','sort'),"
            "('9000003',1,'41','11','99','status'),('9000004',999,'41','11','21','class'),"
            "('9000005',900,'41','11','21','college'),('9000006',1,'11','11','21','wrong list')"));
        TADOQuery q;
        q.SetConnection(dir.Connection());
        QVERIFY(RunSQL(&q, Sql::RegistrationList(QStringLiteral(" Where 1=1 "))));
        QCOMPARE(q.RecordCount(), all);
        // The order counts as well as the names: first the thirteen fields of the table itself,
        // ending with RowVersion, then the six joined ones. A column added to the table or the
        // view has to be added here in its place.
        QCOMPARE(q.FieldNames(),
                 QStringList({"ID", "SmallID", "ClassID", "AreaID", "SortID", "SFQK", "Name", "CID",
                              "Tel", "Address", "HosCode", "HosName", "RowVersion", "ClassName",
                              "XiS_ID", "Area_Name", "SortName", "SFQK_Name", "XiS_Name"}));
        q.First();
        const QString classId = q.FieldByName(QStringLiteral("ClassID")).AsString();
        // The expected names are read from the code tables by key, not written out, so the check
        // does not depend on which demo person comes first.
        QCOMPARE(
            q.FieldByName(QStringLiteral("ClassName")).AsString(),
            dir.Scalar(QStringLiteral("select Name from Code_BanJInfo where ID = ") + classId));
        QCOMPARE(q.FieldByName(QStringLiteral("Area_Name")).AsString(),
                 dir.Scalar(QStringLiteral("select Name from Code_StateList where ID = ") +
                            q.FieldByName(QStringLiteral("AreaID")).AsString()));
        QVERIFY(!q.FieldByName(QStringLiteral("XiS_Name")).AsString().isEmpty());
        // The list used for import has to leave out the same six strays, so it gives the same
        // count. Running it on the same query also replaces the statement and rows of the list
        // before.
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

    // Every statement against a small database of known rows: the rows it gives, or, for a
    // statement that writes, the rows a plain query reads afterwards. Each row runs in a
    // transaction that is rolled back, so that all start from the same rows. A value that
    // would change the statement if it were spliced (a condition, a quote) only fails to match.
    void statementsGiveTheirRows_data() {
        QTest::addColumn<QStringList>("setup");  // run first, directly
        QTest::addColumn<QString>("statement");
        QTest::addColumn<QVariantList>("values");
        QTest::addColumn<QStringList>("fields");  // the statement's fields compared; none: all
        QTest::addColumn<QString>("check");       // read after the statement; none: its rows
        QTest::addColumn<QStringList>("rows");    // in order where the statement orders them
        // One case of the table. The members stand in order of use, not in the order of the
        // columns, so that a case can stop after the last one it needs. What is left out stays
        // empty, and for rows that is a claim too: the statement must give no rows at all, as with
        // the class lookup of no college.
        struct Row {
            const char* name;
            QString statement;
            QVariantList values = {};
            QStringList rows = {};
            QStringList fields = {};
            QString check = {};
            QStringList setup = {};
        };
        // Code and name as two neighbouring fields of an expected row. KnownRows writes both out
        // as literals, while the expected text takes them from the constants, so "registration by
        // key" fails if the two ever differ.
        const QString hosp = Sql::HospitalCode + "|" + Sql::HospitalName;
        // The keys 7 and 12 are chosen so that comparing them as text would go wrong: "7" is
        // greater than "12" as text, but the last batch has to be 12. The history and the renaming
        // use the same two batches.
        const QStringList batches = {
            "Insert Into Sub_Batch(ID,Time,Kind,FileName,Rows) Values(7,'2027-01-04T10:00:00',"
            "'全部报盘','a.xls',3)",
            "Insert Into Sub_Batch(ID,Time,Kind,FileName,Rows) Values(12,'2027-01-04T11:00:00',"
            "'补录报盘','b.csv',1)"};
        // What was handed in last time, set against KnownRows: 0000001 was sent under another name
        // and so counts as 修改, 0000099 is no longer registered and counts as 删除. 0000002 and
        // 0000003 were never sent. Neither was 0000004, but its district does not resolve, so it
        // appears in neither list.
        const QStringList submitted = {
            "Insert Into Sub_Last(ID,BatchID,Name,Deleted) Values('0000001',7,'旧名',0)",
            "Insert Into Sub_Last(ID,BatchID,Name,Deleted) Values('0000099',7,'已删',0)"};
        // An expected row is the fields joined by a bar, with a null as empty text: 0000002 has no
        // SmallID and reads "0000002||2|...". Values are bound in the order of the statement's
        // marks, which need not be the order of the columns: the person statements take the
        // hospital's name before its code, and the row shows the code first. An update that takes
        // effect raises the version at the end of the row from 1 to 2; one with an outdated
        // version leaves it at 1.
        const Row table[] = {
            {"college list",
             Sql::CollegeList,
             {},
             {"1|信息工程学院|X", "2|经济管理学院|", "3|外国语学院|"}},
            {"class list",
             Sql::ClassList,
             {},
             {"1|信息2班|1", "2|经济1班|2", "3|信息1班|1", "4|孤儿班|9"}},
            {"class list with colleges",
             Sql::ClassListWithColleges,
             {},
             {"1|信息2班|1|信息工程学院", "2|经济1班|2|经济管理学院", "3|信息1班|1|信息工程学院"}},
            {"coded list",
             Sql::CodedList(3),
             {},
             {"31|退保|3", "32|重复参保|3", "33|毕业离校|3", "34|转学|3"}},
            {"college lookup",
             Sql::CollegeLookup,
             {},
             {"1|信息工程学院", "2|经济管理学院", "3|外国语学院"}},
            {"class lookup",
             Sql::ClassLookup,
             {},
             {"1|信息2班", "2|经济1班", "3|信息1班", "4|孤儿班"}},
            {"class lookup of a college",
             Sql::ClassLookupOfCollege("1"),
             {},
             {"1|信息2班", "3|信息1班"}},
            {"class lookup of no integer stays a value", Sql::ClassLookupOfCollege("1 or 1=1")},
            {"class lookup of no college", Sql::ClassLookupOfCollege("")},
            {"district lookup",
             Sql::DistrictLookup,
             {},
             {"41|第一城区", "42|第二城区", "43|第三城区", "44|第四城区", "45|新区", "46|外埠"}},
            {"category lookup",
             Sql::CategoryLookup,
             {},
             {"11|本科生", "12|专科生", "13|研究生", "14|留学生"}},
            {"status lookup",
             Sql::StatusLookup,
             {},
             {"21|本地户籍", "22|外地户籍", "23|港澳台居民", "24|外籍人员"}},
            {"classes of a college", Sql::ClassesOfCollege, {1}, {"1|信息2班", "3|信息1班"}},
            {"classes with their college names, one of no college",
             Sql::ClassesWithCollegeNames,
             {},
             {"信息工程学院|信息2班", "信息工程学院|信息1班", "经济管理学院|经济1班", "|孤儿班"}},
            {"registered identity numbers",
             Sql::RegisteredIdNumbers,
             {},
             {"11010119980101003X", "110101199801020002", "11010119980101003x",
              "110101199801040004"}},
            {"registration by key",
             Sql::RegistrationByKey,
             {"0000002"},
             {"0000002||2|42|12|22|李芳|110101199801020002|0371-2|经三路2号|" + hosp + "|1"}},
            {"enrolment view leaves out what does not resolve",
             Sql::ImportSourceList(),
             {},
             {"0000001", "0000002", "0000003"},
             {"ID"}},
            {"list of a college and a category",
             Sql::RegistrationList(Sql::CollegeListCondition("1", "11")),
             {},
             {"0000001", "0000003"},
             {"ID"}},
            {"list of a category in every college",
             Sql::RegistrationList(Sql::CollegeListCondition("", "12")),
             {},
             {"0000002"},
             {"ID"}},
            {"list of a class",
             Sql::RegistrationList(Sql::ClassListCondition("3", "")),
             {},
             {"0000003"},
             {"ID"}},
            {"list conditions of no integer stay values",
             Sql::RegistrationList(Sql::CollegeListCondition("1 or 1=1", "")),
             {},
             {},
             {"ID"}},
            {"list conditions of no integer and a quote stay values",
             Sql::RegistrationList(Sql::ClassListCondition("1 or 1=1", "x'")),
             {},
             {},
             {"ID"}},
            {"the same identity number, a small x as the capital",
             Sql::DuplicateIdNumbers,
             {},
             {"0000003", "0000001"},
             {"ID"}},
            {"college deletion",
             Sql::CollegeDeletion,
             {3},
             {"1", "2"},
             {},
             "Select ID From Code_XiS Order By ID"},
            {"registration deletion",
             Sql::RegistrationDeletion,
             {"0000002", 1},
             {"0000001", "0000003", "0000004"},
             {},
             "Select ID From Info_Students Order By ID"},
            {"registration deletion of a version changed since",
             Sql::RegistrationDeletion,
             {"0000002", 2},
             {"0000001", "0000002", "0000003", "0000004"},
             {},
             "Select ID From Info_Students Order By ID"},
            {"college name check for adding",
             Sql::CollegeNameCheckAdd,
             {"信息工程学院"},
             {"1|信息工程学院|X"}},
            {"college name check, a quote stays a value",
             Sql::CollegeNameCheckAdd,
             {"x' Or '1'='1"}},
            {"college name check for modifying that college",
             Sql::CollegeNameCheckModify,
             {"信息工程学院", 1}},
            {"college name check for modifying another",
             Sql::CollegeNameCheckModify,
             {"信息工程学院", 2},
             {"1|信息工程学院|X"}},
            {"college insert",
             Sql::CollegeInsert,
             {"O'Hara学院", "S"},
             {"O'Hara学院|S"},
             {},
             "Select Name,SID From Code_XiS Where SID = 'S'"},
            {"college update",
             Sql::CollegeUpdate,
             {"新名称", "M", 1},
             {"1|新名称|M", "2|经济管理学院|"},
             {},
             "Select ID,Name,SID From Code_XiS Where ID < 3 Order By ID"},
            {"class name check spans the colleges",
             Sql::ClassNameCheck,
             {"经济1班"},
             {"2|经济1班|2"}},
            {"class check in college", Sql::ClassCheckInCollege, {1, "信息1班"}, {"3|信息1班|1"}},
            {"class check in another college", Sql::ClassCheckInCollege, {2, "信息1班"}},
            {"class insert with the college as text",
             Sql::ClassInsert,
             {"新班", "2"},
             {"新班|2"},
             {},
             "Select Name,XiS_ID From Code_BanJInfo Where Name = '新班'"},
            {"registration insert",
             Sql::RegistrationInsert,
             {"0000009", "3", "41", "11", "21", "O'Brien", "11010119980101011X", "0371-9",
              "文化路9号", Sql::HospitalCode, Sql::HospitalName},
             {"0000009||3|41|11|21|O'Brien|11010119980101011X|0371-9|文化路9号|" + hosp + "|1"},
             {},
             "Select * From Info_Students Where ID = '0000009'"},
            {"registration insert of two rows",
             Sql::RegistrationInsertRows(2),
             {"0000009", "3", "41", "11", "21", "甲", "C9",  "T9",  "A9",  "H9",  "N9",
              "0000010", "1", "42", "12", "22", "乙", "C10", "T10", "A10", "H10", "N10"},
             {"0000009|3|甲|H9|N9", "0000010|1|乙|H10|N10"},
             {},
             "Select ID,ClassID,Name,HosCode,HosName From Info_Students Where ID > '0000004' "
             "Order By ID"},
            {"registration update keeps the key, the SmallID and the hospital",
             Sql::RegistrationUpdate,
             {"2", "42", "12", "22", "王明明", "C1", "T1", "A1", "0000001", 1},
             {"0000001|A01|2|42|12|22|王明明|C1|T1|A1|" + hosp + "|2"},
             {},
             "Select * From Info_Students Where ID = '0000001'"},
            {"registration update of a version changed since changes nothing",
             Sql::RegistrationUpdate,
             {"2", "42", "12", "22", "王明明", "C1", "T1", "A1", "0000001", 7},
             {"0000001|王明|1"},
             {},
             "Select ID,Name,RowVersion From Info_Students Where ID = '0000001'"},
            {"person lookup", Sql::PersonLookup, {1, "A01"}, {"0000001"}, {"ID"}},
            {"person lookup, a quote stays a value",
             Sql::PersonLookup,
             {1, "A01' Or '1'='1"},
             {},
             {"ID"}},
            {"person insert",
             Sql::PersonInsert,
             {"0000010", "S10", 2, "42", "12", "22", "赵六", "C10", "T10", "A10", "HN", "HC"},
             {"0000010|S10|2|42|12|22|赵六|C10|T10|A10|HC|HN|1"},
             {},
             "Select * From Info_Students Where ID = '0000010'"},
            {"person update",
             Sql::PersonUpdate,
             {"S2", 3, "43", "13", "23", "N", "C", "T", "A", "HN", "HC", "0000002"},
             {"0000002|S2|3|43|13|23|N|C|T|A|HC|HN|2"},
             {},
             "Select * From Info_Students Where ID = '0000002'"},
            {"persons merged in one statement: one updated under its key, one added",
             Sql::PersonMergeRows(2),
             {"0000002", "S2",  2, "42", "12", "22", "改名", "C2",  "T2",  "A2",  "HN", "HC",
              "0000011", "S11", 1, "41", "11", "21", "新人", "C11", "T11", "A11", "HN", "HC"},
             {"0000002|S2|改名|HC", "0000011|S11|新人|HC"},
             {},
             "Select ID,SmallID,Name,HosCode From Info_Students Where ID In "
             "('0000002','0000011') Order By ID"},
            {"next key", Sql::NextKey("Info_Students", "ID", " "), {}, {"5"}},
            {"submission batch insert",
             Sql::SubmissionBatchInsert,
             {"2027-01-04T10:00:00", "全部报盘", "a.xls", 3},
             {"2027-01-04T10:00:00|全部报盘|a.xls|3"},
             {},
             "Select Time,Kind,FileName,Rows From Sub_Batch"},
            {"last submission batch", Sql::LastSubmissionBatch, {}, {"12"}, {}, {}, batches},
            {"submission batch renamed",
             Sql::SubmissionBatchRename,
             {"c.csv", "2027-01-05T09:00:00", 7},
             {"7|2027-01-05T09:00:00|全部报盘|c.csv", "12|2027-01-04T11:00:00|补录报盘|b.csv"},
             {},
             "Select ID,Time,Kind,FileName From Sub_Batch Order By ID",
             batches},
            {"submission history, the latest first",
             Sql::SubmissionHistory,
             {},
             {"12|2027-01-04 11:00:00|补录报盘|1|b.csv", "7|2027-01-04 10:00:00|全部报盘|3|a.xls"},
             {},
             {},
             batches},
            {"never submitted",
             Sql::NeverSubmittedList(" Where 1=1 "),
             {},
             {"0000002", "0000003"},
             {"ID"},
             {},
             submitted},
            {"changed and deleted since submitted",
             Sql::ChangedSinceSubmittedList(" Where 1=1 "),
             {},
             {"0000001|修改", "0000099|删除"},
             {"ID", Sql::SubmissionChange},
             {},
             submitted},
            {"rows of a list counted",
             Sql::RowCount(Sql::NeverSubmittedList(" Where 1=1 ")),
             {},
             {"3"}},
            {"changed and deleted counted",
             Sql::ChangeCounts(Sql::ChangedSinceSubmittedList(" Where 1=1 ")),
             {},
             {"1|1"},
             {},
             {},
             submitted},
            {"lines of copies, every text bound",
             Sql::CopyLines(2),
             {"a'.mdb", "学院", "班", "是", "1", "2", "3", "4", "5", "x' Or '1'='1",
              "b.mdb",  "",     "",   "否", "",  "",  "",  "",  "",  "未能打开"},
             {"a'.mdb|学院|班|是|1|2|3|4|5|x' Or '1'='1", "b.mdb|||否||||||未能打开"}},
        };
        // The values must be streamed in the order of the addColumn calls above, not in that of
        // the struct. QTest checks the type of each, but three of the columns are lists of texts,
        // so two of them swapped would go unnoticed here and fail only in the comparison.
        for (const Row& r : table)
            QTest::newRow(r.name) << r.setup << r.statement << r.values << r.fields << r.check
                                  << r.rows;
    }
    // Runs one case: set up, run the statement, collect rows either from the statement itself or
    // from the check query, and compare them as joined texts.
    void statementsGiveTheirRows() {
        QFETCH(QStringList, setup);
        QFETCH(QString, statement);
        QFETCH(QVariantList, values);
        QFETCH(QStringList, fields);
        QFETCH(QString, check);
        QFETCH(QStringList, rows);
        // Made on first use, so that a single row picked on the command line works too. The later
        // rows find it in place and are spared building the database again.
        if (!known_) known_ = KnownRows();
        TADOConnection* conn = known_->Connection();
        // Begun before the setup, so that the rows the setup adds are undone along with those of
        // the statement. Otherwise the batches of one case would turn up in the next.
        conn->BeginTrans();
        // QVERIFY and QCOMPARE leave the function at once when they fail, so a rollback written as
        // the last line would be skipped and the transaction would stay open for the rows that
        // follow. The destructor runs on every way out. Being declared before the query, it is
        // also destroyed after it, so the query is gone when the rollback comes.
        struct RollBack {
            TADOConnection* conn;
            ~RollBack() { conn->RollbackTrans(); }
        } rollBack{conn};
        for (const QString& s : setup) known_->Exec(s);
        ExpectBoxes boxes;  // a failing statement's report fails the row
        TADOQuery q;
        q.SetConnection(conn);
        QVERIFY(RunSQL(&q, statement, values));
        QStringList got;
        if (!check.isEmpty()) {
            // Read over the same connection: the changes are not committed yet, and another
            // connection would not see them.
            got = RowsOf(conn, check);
        } else {
            for (q.First(); !q.Eof(); q.Next()) {
                QStringList row;
                // Without named fields the whole row is compared by position, which also pins the
                // number and order of the columns. Cases that name fields care about which rows
                // come back, not about every column of the view.
                if (fields.isEmpty())
                    for (int i = 0; i < q.FieldCount(); ++i) row << q.Fields(i).AsString();
                for (const QString& f : fields) row << q.FieldByName(f).AsString();
                got << row.join(u'|');
            }
        }
        // Without an Order By the database may give the rows in any order, so both sides are
        // sorted as text and compared as sets. With one, the order is part of the result and stays
        // as it came. The text examined is the one that produced the rows: the check query where
        // there is one, otherwise the statement.
        if (!(check.isEmpty() ? statement : check).contains("order by", Qt::CaseInsensitive)) {
            got.sort();
            rows.sort();
        }
        QCOMPARE(got, rows);
    }

    // The choice rests on the first word alone, in any case and after any blanks or line ends, not
    // on whether the statement would give rows.
    void runSqlOpensSelectsAndExecutesTheRest_data() {
        QTest::addColumn<QString>("sql");
        QTest::addColumn<bool>("opened");
        QTest::newRow("plain") << "Select * From Code_XiS" << true;
        QTest::newRow("blanks and lower case") << " \t\r\n select * from Code_XiS" << true;
        QTest::newRow("mixed case") << "SeLeCt 1" << true;
        // Although this gives a row, the query stays closed after it, since the text does not
        // start with Select. A caller that wants to read rows has to put its statement so that
        // Select comes first.
        QTest::newRow("with clause returns rows but is executed")
            << "With x as (Select 1) Select * From x" << false;
        QTest::newRow("engine setting")
            << (OnServer() ? "Show server_version" : "PRAGMA user_version") << false;
        // The condition matches nothing: what counts is that the statement runs and leaves the
        // query closed, not what it changes.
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
        // The query keeps the statement as given, leading blanks included. The line end is added
        // by the list of lines that holds it, and the error log shows the same ending.
        QCOMPARE(q.SQL.Text(), sql + QStringLiteral("\r\n"));
    }

    void failuresAreReportedInChinese_data() {
        QTest::addColumn<QString>("sql");
        QTest::addColumn<QString>("message");
        // Each statement fails for another reason, and the database's own error has to come out as
        // the sentence for that reason. The marks are filled by the test with the same two values
        // each time.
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
        // The demo rows are needed for the failures to happen at all: the key 0000001 must be
        // taken already, and the college must have classes that refer to it.
        ProgramDir dir(mkdb::Options{.demo = true});
        TADOQuery q;
        q.SetConnection(dir.Connection());
        ExpectBoxes boxes;
        boxes.ExpectMessage(message, dialogs::Icon::Warning, dialogs::Answer::Ok);
        // The same pair serves all three statements. 0000001 is the key of a registration and,
        // read as a number, college 1. The name goes along even where the statement has a single
        // mark, so that the check of the log below means something in each row.
        QVERIFY(!RunSQL(&q, sql, {QStringLiteral("0000001"), QStringLiteral("张三")}));
        QVERIFY(boxes.AllShown());
        QVERIFY(!q.Active());
        // The statement, never the personal data bound to it.
        const QByteArray saved = ReadFile(dir.Dir() + QStringLiteral("SYS_ERROR.txt"));
        // Compared as a whole, so the log holds this one statement with its line end and nothing
        // more.
        QCOMPARE(saved, (sql + QStringLiteral("\r\n")).toUtf8());
        QVERIFY(!saved.contains("张三"));
        // The refused deletion must leave the three demo colleges as they were.
        QCOMPARE(dir.Scalar(QStringLiteral("select count(*) from Code_XiS")), QStringLiteral("3"));
    }

    // Two clerks change the registration each loaded: the second save or deletion, over a row
    // changed since, changes nothing and gives the row as stored now; over one deleted since,
    // says it is gone. The database counts the row's version up at every change, whoever makes it.
    void aRowChangedSinceItWasLoadedIsNotOverwritten_data() {
        QTest::addColumn<QString>("first");
        QTest::addColumn<QString>("second");
        QTest::addColumn<int>("end");
        QTest::newRow("telephone, then name") << "correct"
                                              << "correct" << int(Registrations::SaveEnd::Changed);
        QTest::newRow("correction, then deletion")
            << "correct"
            << "delete" << int(Registrations::SaveEnd::Changed);
        QTest::newRow("deletion, then correction")
            << "delete"
            << "correct" << int(Registrations::SaveEnd::Vanished);
        // This change is a plain update that neither reads nor sets RowVersion. It shows that a
        // conflict is noticed even when the other side does not take part in the check.
        QTest::newRow("another program's change, then correction")
            << "other"
            << "correct" << int(Registrations::SaveEnd::Changed);
    }
    // Plays both clerks in one thread. Each has a connection of its own to the same database, and
    // both start from the same loaded version; the first change goes through, then the second is
    // tried with a version that is out of date.
    void aRowChangedSinceItWasLoadedIsNotOverwritten() {
        QFETCH(QString, first);
        QFETCH(QString, second);
        QFETCH(int, end);
        ProgramDir dir({.demo = true});
        TADOConnection other;
        other.ConnectionString = dir.Connection()->ConnectionString;
        other.Open();
        const QString key = QStringLiteral("0000001");
        // Reads the stored version anew at each call. Once the row is deleted there is none to
        // read, so the comparison below leaves that case out.
        auto version = [&] {
            return dir.Scalar(QStringLiteral("Select RowVersion From Info_Students Where ID = '") +
                              key + QLatin1Char('\''));
        };
        // Key and version as they stood before either change. The object is not updated in
        // between: that it is stale when the second clerk uses it is the point of the test.
        const Registrations::Loaded loaded{key, version()};
        // College and class are read from the stored row, so that saving leaves the person in the
        // same class and the change lies in the other fields.
        Registrations::Registration r{
            .CollegeCode =
                dir.Scalar(QStringLiteral("Select b.XiS_ID From Info_Students s Join "
                                          "Code_BanJInfo b On b.ID = s.ClassID Where s.ID = "
                                          "'0000001'")),
            .ClassName =
                dir.Scalar(QStringLiteral("Select b.Name From Info_Students s Join Code_BanJInfo "
                                          "b On b.ID = s.ClassID Where s.ID = '0000001'")),
            .District = QStringLiteral("41"),
            .Category = QStringLiteral("11"),
            .Status = QStringLiteral("21"),
            .Name = QStringLiteral("先改"),
            .Number = mkdb::IdNumberFor(1),
            .Tel = QStringLiteral("13900000001"),
            .Address = QStringLiteral("路")};
        TADOQuery theirs, mine;
        theirs.SetConnection(&other);
        mine.SetConnection(dir.Connection());
        ExpectBoxes boxes;
        // The first change meets an untouched row and has to succeed. Without that the second
        // would find nothing to conflict with, and the test would prove nothing.
        if (first == QLatin1String("correct"))
            QCOMPARE(int(Registrations::SaveRegistration(&theirs, r, loaded).End),
                     int(Registrations::SaveEnd::Saved));
        else if (first == QLatin1String("delete"))
            QCOMPARE(int(Registrations::DeleteRegistration(&theirs, loaded).End),
                     int(Registrations::SaveEnd::Saved));
        else
            QVERIFY(RunSQL(&theirs, QStringLiteral("Update Info_Students Set Tel = '1' Where ID "
                                                   "= '0000001'")));
        if (first != QLatin1String("delete")) QVERIFY(version() != loaded.Version);
        // Taken after the first change and before the second, over every field of every row. Equal
        // text afterwards means that the refused change touched neither this registration nor
        // another.
        const QString before =
            RowsOf(dir.Connection(), QStringLiteral("Select * From Info_Students Order "
                                                    "By ID"))
                .join(u'\n');
        // Differs from the name the first save stored. If the second save went through by mistake,
        // the comparison with the earlier rows would show it.
        r.Name = QStringLiteral("后改");
        const Registrations::SaveResult result =
            second == QLatin1String("delete") ? Registrations::DeleteRegistration(&mine, loaded)
                                              : Registrations::SaveRegistration(&mine, r, loaded);
        QCOMPARE(int(result.End), end);
        // No message was announced, so a conflict has to be told by the result alone. What to ask
        // the clerk is left to the caller.
        QVERIFY(boxes.AllShown());
        QCOMPARE(RowsOf(dir.Connection(), QStringLiteral("Select * From Info_Students Order By ID"))
                     .join(u'\n'),
                 before);
        // Only a row that still exists has something to show and can be saved again; for a
        // vanished one the test ends here.
        if (end == int(Registrations::SaveEnd::Changed)) {
            QCOMPARE(result.Stored.value(QStringLiteral("RowVersion")), version());
            // The stored telephone shows whose change won: "1" from the other program, otherwise
            // the number of the first clerk's save, which r still holds since only its name was
            // altered.
            QCOMPARE(result.Stored.value(QStringLiteral("Tel")),
                     first == QLatin1String("other") ? QStringLiteral("1") : r.Tel);
            QVERIFY(!result.Stored.value(QStringLiteral("ClassName")).isEmpty());
            // Once seen, the clerk's choice goes over the stored version.
            const Registrations::Loaded seen{key,
                                             result.Stored.value(QStringLiteral("RowVersion"))};
            // The same action with the version just read must now succeed. So the refusal depends
            // on the version handed in, not on the row having been changed once.
            const Registrations::SaveResult again =
                second == QLatin1String("delete") ? Registrations::DeleteRegistration(&mine, seen)
                                                  : Registrations::SaveRegistration(&mine, r, seen);
            QCOMPARE(int(again.End), int(Registrations::SaveEnd::Saved));
        }
    }

    // A second connection keeps a transaction open while the first tries to write. On a file the
    // open transaction alone is enough to block the other writer; a server locks no table by that,
    // so there the lock is taken explicitly.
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
            // By default the server lets a statement wait for a lock without limit. The
            // transaction that holds it is ended further down in this same thread, so without the
            // limit of 100 milliseconds the insert would wait for ever.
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
        // It has to be a writing statement: in this lock mode the server still lets other
        // connections read the table, so a Select would succeed.
        QVERIFY(!RunSQL(&q, Sql::CollegeInsert, {QStringLiteral("x"), QString()}));
        QVERIFY(boxes.AllShown());
        other.RollbackTrans();
    }

    // The query is given no connection at all. RunSQL must still name the database in its message,
    // write the statement to the log and give false, instead of failing halfway through its own
    // report.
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
        // Puts the key in place first, outside RunSQL, so that the same insert fails as a
        // duplicate just below.
        dir.Exec(QStringLiteral("Insert Into Info_Students(ID) Values('0000001')"));
        // Starts as true, so that the check below proves RunSQL gave false. The catch turns an
        // exception out of the report into a clear failure of this test.
        bool result = true;
        try {
            result = RunSQL(&q, QStringLiteral("Insert Into Info_Students(ID) Values('0000001')"));
        } catch (...) {
            QFAIL("the report raised");
        }
        QVERIFY(!result);
        QVERIFY(boxes.AllShown());
    }

    // After a failed opening the query must not keep the rows of the statement before, or a window
    // would go on showing a list that does not belong to its query. The same object then has to
    // work again without being reset by the caller.
    void aFailedOpeningEmptiesTheQueryAndTheNextRunFillsIt() {
        ProgramDir dir(mkdb::Options{.demo = true});
        TADOQuery q;
        q.SetConnection(dir.Connection());
        QVERIFY(RunSQL(&q, Sql::CollegeList));
        ExpectBoxes boxes;
        boxes.ExpectMessage(QString());
        QVERIFY(!RunSQL(&q, QStringLiteral("Select * From Nowhere")));
        QVERIFY(!q.Active());
        // Bound controls are switched off while a query is reopened. If a failure left them off,
        // the grid would stay frozen although later runs succeed.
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
        // Record numbers start at 1, so this is the second college by name.
        q.SetRecNo(2);
        const QString name = q.FieldByName(QStringLiteral("Name")).AsString();
        // The digit sorts before the Chinese names, so the new college comes first and the one
        // being looked at moves from place 2 to place 3. Going back to the old record number would
        // land on another college, which the comparison of names would show.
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
        // Unlike RunSQL, the refresh shows no message of its own and passes the exception on, so a
        // caller has to be ready for it.
        QVERIFY_THROWS_EXCEPTION(EOleException, RefreshKeepPosition(&fresh));
        QVERIFY(!fresh.ControlsDisabled());
    }

    // Keys are texts of digits, and the next one is the largest plus one, filled up with zeros to
    // seven places. Seven is a least width, not a limit: 9999999 is followed by the eight digits
    // of 10000000. The last row is the telling one. As text, 9999999 is greater than 10000000, so
    // a maximum taken by text would give 10000000 a second time; only the greatest number leads to
    // 10000001.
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
        // A fresh database for each row, so the keys listed are the whole table and an empty list
        // means an empty table.
        for (const QString& k : keys)
            dir.Exec(QStringLiteral("Insert Into Info_Students(ID) Values('%1')").arg(k));
        QCOMPARE(
            NextCode(QStringLiteral("Info_Students"), QStringLiteral("ID"), QStringLiteral(" "), 7),
            next);
    }

    // This failure does not take the way of RunSQL: it has a message of its own, shown as
    // information, and leaves no error log. The caller knows it only by the empty text and has to
    // check for that before using the result as a key.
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

    // A class is identified by college and name together. The lookup gives the key of the one
    // found or inserts it, and tells through the last argument which of the two happened.
    void aClassIsFoundInItsCollegeOrAddedThere() {
        ProgramDir dir;
        dir.Exec(QStringLiteral("insert into Code_XiS(ID,Name) values(1,'甲学院'),(2,'乙学院')"));
        dir.Exec(QStringLiteral(
            "insert into Code_BanJInfo(ID,Name,XiS_ID) values(5,'一班',1),(6,'二班',2)"));
        TADOQuery q;
        q.SetConnection(dir.Connection());
        // Starts as true, so the check after the call shows that the function sets it to false for
        // a class it found, and does not merely leave it alone.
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
        // Asked again, the class just added is found and not added twice: two classes at the start
        // and one new make three. The last argument may be left out.
        QCOMPARE(Registrations::FindOrAddClass(&q, QStringLiteral("2"), QStringLiteral("一班")),
                 key);
        QCOMPARE(dir.Scalar(QStringLiteral("select count(*) from Code_BanJInfo")),
                 QStringLiteral("3"));

        ExpectBoxes boxes;
        boxes.ExpectMessage(QString(), dialogs::Icon::Warning, dialogs::Answer::Ok);
        // With the table gone the lookup itself fails. The result is then empty text after one
        // report, and the flag is false although the last call that set it had left it true, so a
        // caller cannot take a failure for a new class.
        dir.Exec(QStringLiteral("drop table Code_BanJInfo"));
        QCOMPARE(
            Registrations::FindOrAddClass(&q, QStringLiteral("1"), QStringLiteral("一班"), &added),
            QString());
        QVERIFY(!added);
        QVERIFY(boxes.AllShown());
    }

    // Two spellings are one class in memory exactly when the database finds one class for them.
    void classIdentityAgreesWithTheLookup_data() {
        // The rows hold no expected result. The test gets two answers, one from memory and one
        // from the database, and requires them to agree, so a row may be added without knowing
        // whether its two spellings are one class.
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
    // The first spelling is added to an empty table. The second then either finds that class,
    // giving the same key, or is added beside it, giving another. ClassIdentity has to draw the
    // line at the same place; where it did not, code that remembers classes by it would merge two
    // classes or look up one twice.
    void classIdentityAgreesWithTheLookup() {
        QFETCH(QString, college);
        QFETCH(QString, name);
        QFETCH(QString, otherCollege);
        QFETCH(QString, otherName);
        // The skip goes by the names of the rows: the three about letter case share the tail of
        // their name, and only the one that starts with "Latin" still runs on a server. Renaming
        // one of them changes what is skipped.
        if (OnServer() && QString(QTest::currentDataTag()).contains("letters in another case") &&
            !QString(QTest::currentDataTag()).startsWith("Latin"))
            QSKIP("the server's collation folds the case of every script");
        ProgramDir dir;
        dir.Exec(QStringLiteral("insert into Code_XiS(ID,Name) values(1,'甲学院'),(2,'乙学院')"));
        TADOQuery q;
        q.SetConnection(dir.Connection());
        const QString key = Registrations::FindOrAddClass(&q, college, name);
        const QString other = Registrations::FindOrAddClass(&q, otherCollege, otherName);
        // Two failed lookups would both give empty text and so count as the same class, hence this
        // check before the keys are compared.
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
        // Turns the new database back into one whose names differ by case. The query after it
        // proves that this worked: the spelling in small letters finds nothing yet, so the match
        // after the upgrade is due to the upgrade.
        MakeCaseSensitiveNames(dir);
        QCOMPARE(dir.Scalar(QStringLiteral("Select count(*) From Code_XiS Where Name = 'mba中心'")),
                 QStringLiteral("0"));
        const Schema::Outcome out = Schema::Upgrade(dir.Connection());
        QCOMPARE(out.from, 1);
        QCOMPARE(out.to, Schema::LatestVersion());
        QVERIFY(out.error.isEmpty());
        // Key and SID are read together as one text: "1M" means that college 1 kept both its key
        // and its SID while its name is now found in small letters.
        QCOMPARE(dir.Scalar(QStringLiteral("Select ID||SID From Code_XiS Where Name = 'mba中心'")),
                 QStringLiteral("1M"));
        TADOQuery q;
        q.SetConnection(dir.Connection());
        QString key;
        // The key comes back through the last argument; the result itself tells whether a class
        // was found. The small letters match here too, within college 1.
        QVERIFY(Registrations::FindClass(&q, QStringLiteral("1"), QStringLiteral("abc班"), key));
        QCOMPARE(key, QStringLiteral("1"));
        // A new college never takes the key of the deleted one.
        dir.Exec(QStringLiteral("Insert Into Code_XiS(Name) Values('新学院')"));
        // The counter of keys has to come over with the rows. If the next key were worked out from
        // the rows left, the new college would get the deleted one's key.
        QCOMPARE(dir.Scalar(QStringLiteral("Select ID From Code_XiS Where Name = '新学院'")),
                 QStringLiteral("4"));
        q.SQL.Clear();
        // Asks the database how it would run the class check, without running it. An index serves
        // a comparison of names only if both use the same collation, so an index kept with the old
        // one would still exist but no longer be used. Opened directly, because RunSQL opens
        // nothing but a Select.
        q.SQL.Add(QStringLiteral("Explain Query Plan ") + Sql::ClassCheckInCollege);
        q.Parameters = {1, QStringLiteral("abc班")};
        q.Open();
        // The fourth field of the plan describes the step in words and names the index used. It is
        // also printed when the check fails.
        QVERIFY2(q.Fields(3).AsString().contains(QLatin1String("Code_BanJInfo_XiS_Name")),
                 qPrintable(q.Fields(3).AsString()));
        // College 1 still has registrations, so its deletion has to be refused after the upgrade
        // as well.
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
        // Each row is a change made to an entry that passes every check, together with the fault
        // it must lead to. Where a row spoils two fields, it settles which of them is reported.
        QTest::addColumn<Change>("change");
        QTest::addColumn<int>("field");
        QTest::addColumn<int>("fault");
        QTest::addColumn<QString>("detail");
        // Takes the change as EntryChange, so that each lambda is converted before it is streamed.
        // QTest compares the type with that of the column, and a bare lambda has a type of its
        // own.
        auto row = [](const char* name, Change change, EntryField field, EntryFault fault,
                      const QString& detail = QString()) {
            QTest::newRow(name) << change << int(field) << int(fault) << detail;
        };
        // A passing entry has no failing field. The college stands here just to fill the column
        // and is not compared.
        row(
            "every check passes", [](auto&) {}, EntryField::College, EntryFault::None);
        row(
            "everything empty: the college first",
            [](auto& e) { e = Registrations::EntryValues{}; }, EntryField::College,
            EntryFault::Missing);
        // The name of the college stays and only its code is cleared: something was entered, but
        // the list does not have it. That is Unknown, whereas an empty text is Missing.
        row(
            "college not known", [](auto& e) { e.CollegeCode.clear(); }, EntryField::College,
            EntryFault::Unknown);
        row(
            "no class", [](auto& e) { e.ClassName.clear(); }, EntryField::Class,
            EntryFault::Missing);
        row(
            "district not known, category missing",
            [](auto& e) {
                // Both fields are faulty, and the district has to be the one reported. The name of
                // the district stays, so its fault is Unknown.
                e.DistrictCode.clear();
                e.Category.clear();
            },
            EntryField::District, EntryFault::Unknown);
        // The code of the category stays at 11 here, so Missing is decided by the text and not by
        // the code.
        row(
            "no category", [](auto& e) { e.Category.clear(); }, EntryField::Category,
            EntryFault::Missing);
        row(
            "status not known", [](auto& e) { e.StatusCode.clear(); }, EntryField::Status,
            EntryFault::Unknown);
        row(
            "no name", [](auto& e) { e.Name.clear(); }, EntryField::Name, EntryFault::Missing);
        // An ordinary blank inside the name is refused, while the ideographic space of the next
        // row is taken as part of the name. TrimText keeps to the same line and leaves that
        // character alone.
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
                // A number that went through a floating-point cell has lost its last digits and
                // cannot be restored. The flag must give that reason, although the text would fail
                // as a number anyway.
                e.IdNumber = "1.10105194912310E+17";
                e.IdNumberRounded = true;
            },
            EntryField::IdNumber, EntryFault::NumberRounded);
        // The first seventeen digits are those of mkdb::IdNumberFor(1), whose check character is
        // 0. With 1 in its place nothing but the check character is at fault.
        row(
            "wrong check character", [](auto& e) { e.IdNumber = "110101199801020001"; },
            EntryField::IdNumber, EntryFault::NumberInvalid,
            "身份证号码无效:校验位(第18位)错:(110101199801020001)");
        // The letter stands sixth, where a digit is needed. This fault is kept apart from an
        // invalid number, and its detail is the text of the failed conversion.
        row(
            "letter where a digit belongs", [](auto& e) { e.IdNumber = "11010A199801020001"; },
            EntryField::IdNumber, EntryFault::NotANumber, "'A' is not a valid integer value");
        row(
            "number wrong and no telephone: the number first",
            [](auto& e) {
                // Five characters are neither 15 nor 18, and the detail gives the length found.
                // The telephone is empty as well, which shows that the number is checked before
                // it.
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
        // An entry that passes, built anew for each row so that no change carries over. The codes
        // belong to the texts beside them, as a lookup would have filled them in.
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
        // Passed() has to say the same as the fault, since callers may ask either of them.
        QCOMPARE(v.Passed(), fault == int(Registrations::EntryFault::None));
        // On a pass the field means nothing, so it is compared only after a failure.
        if (!v.Passed()) QCOMPARE(int(v.Field), field);
        QCOMPARE(v.Detail, detail);
    }

    // The key is made by InsertRegistration and bound to the first mark of the statement; the
    // caller gives values only for the marks after it. That is why one value goes with two marks
    // here.
    void aNewRegistrationTakesTheNextKey() {
        ProgramDir dir;
        if (!OnServer())
            dir.Exec(QStringLiteral("insert into Info_Students(ID,Name) values('0000041','前')"));
        TADOQuery q;
        q.SetConnection(dir.Connection());
        const QString insert = QStringLiteral("Insert Into Info_Students(ID,Name) Values(?,?)");
        // On the file the row put in beforehand makes 41 the largest key, so 42 follows. A server
        // takes keys from its sequence, which starts at 1 in a new database, so no row is put in
        // there.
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

    // Characters up to the ordinary blank are cut from both ends, control characters among them,
    // and blanks between other characters stay. The ideographic space is no such character and is
    // kept even at the ends.
    void trimRemovesControlCharactersAndBlanksOnly() {
        QCOMPARE(TrimText(QStringLiteral("\t\r\n 张 三\x01 ")), QStringLiteral("张 三"));
        QCOMPARE(TrimText(QStringLiteral("\u3000全角\u3000")), QStringLiteral("\u3000全角\u3000"));
    }

    // Making a database where one exists must raise and leave the rows alone, for a file as for a
    // server. The rest checks what the maker produces: identity numbers that are valid and
    // distinct, and a default database without demo rows.
    void mkdbRefusesToOverwriteAndMakesValidNumbers() {
        ProgramDir dir(mkdb::Options{.demo = true});
        const QString before = dir.Scalar(QStringLiteral("select count(*) from Info_Students"));
        QVERIFY_THROWS_EXCEPTION(std::runtime_error, mkdb::MakeDatabase(dir.DbPath()));
        if (OnServer())
            QVERIFY_THROWS_EXCEPTION(std::runtime_error,
                                     mkdb::MakeServerDatabase(dir.Connection()));
        QCOMPARE(dir.Scalar(QStringLiteral("select count(*) from Info_Students")), before);
        // As many different numbers as persons: no two demo registrations share one, so the demo
        // data does not set off the check for duplicates.
        QCOMPARE(dir.Scalar(QStringLiteral("select count(distinct CID) from Info_Students")),
                 before);
        // Check digits worked out by hand (ISO 7064 MOD 11-2), not by the program's routine.
        const std::pair<long, const char*> numbers[] = {{0, "110101199801010005"},
                                                        {1, "110101199801020000"},
                                                        {7299, "110101201712260002"},
                                                        {7300, "110101199801010013"},
                                                        {999999, "110101201709171367"}};
        // The index first walks through 7300 birth dates from 1998-01-01, then raises the serial
        // number and starts over. So 0 and 7300 share a date, with the serials 000 and 001. For
        // 999999 the serial is 136, as 136 times 7300 is 992800, and day 7199 falls on 2017-09-17.
        for (const auto& [index, number] : numbers) {
            QCOMPARE(mkdb::IdNumberFor(index), QLatin1String(number));
            // ValidateIdNumber gives the text of the fault, empty for a valid number. This sets
            // the program's own routine against the digits worked out by hand.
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
        // Grouping gives one row for each list that has entries: districts, categories, statuses
        // and the list with MasterID 3.
        QCOMPARE(q.RecordCount(), 4);
        QVERIFY(RunSQL(&q, Sql::CollegeList));
        QVERIFY(q.IsEmpty());
    }

    void appPathEndsWithOneSeparator() {
        ProgramDir dir;
        QVERIFY(AppPath().endsWith(QDir::separator()));
        QVERIFY(!AppPath().endsWith(QString(QDir::separator()) + QDir::separator()));
        // The root folder is itself a separator, so nothing may be added to it. A rule that always
        // appended one would give two here, while an ordinary folder would still look right.
        SetAppPathOverride(QStringLiteral("/"));
        QCOMPARE(AppPath(), QDir::toNativeSeparators(QStringLiteral("/")));
    }
};

// Supplies main(), which makes the application object and runs the slots. The class with Q_OBJECT
// is declared in a source file and not in a header, so the output of moc has to be included below
// it, where the class is already known.
QTEST_MAIN(TestData)
#include "tst_data.moc"
