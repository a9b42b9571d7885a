/*
 * Exercises the change record Sys_Audit of a server database from end to end: statements run under
 * separate logins produce its rows, and the admin connection, the record window and the main menu
 * read them back. The server tests each build their own Office, a new database with roles of its
 * own, and then act either through a plain connection from LogIn or through the whole program
 * started by Program. The tests read and compare the whole record, so nothing but their own
 * changes may reach it. The window finds its connection in the global SharedConnection, which has
 * to be set before the window is made. The last test works on a local file instead.
 */
#include <QFile>
#include <QStringDecoder>
#include <QTemporaryDir>
#include <QTest>
#include <QTimer>
#include <cstdio>

#include "data/funpub.h"
#include "data/makedb.h"
#include "data/statements.h"
#include "paydesk/Unt_Payments.h"
#include "platform/controls/application.h"
#include "platform/grid/dbgrideh.h"
#include "registration/Unt_Input.h"
#include "round/Unt_OperationLog.h"
#include "shell/Unt_Login.h"
#include "shell/Unt_Main.h"
#include "testregistry.h"
#include "testserver.h"
#include "testsupport.h"

namespace {

// The semicolon, the two kinds of quote, the space and the characters outside ASCII have to
// survive both the creation of the role and the connection string, or no clerk or reader can log
// in. The text is UTF-8, hence the fromUtf8 wherever it is used.
const char kPassword[] = "Pw;\"quoted' 密码";

// A registration deleted by its key, whatever its version.
const QString kDeletion = QStringLiteral("Delete From Info_Students Where ID = ?");

TestServer* Server() { return TestServer::InstanceOrSkip(); }

// A server database made by mkdb's code, with logins granted as the README's administrator
// section grants them: clerks (after the grant on every table, the record taken back) and a
// read-only login of the group 查询.
struct Office {
    QString db;
    // Stays connected as long as the Office lives, so a test can read the record whatever rights
    // its clerks have.
    TADOConnection admin;

    Office() {
        TestServer* s = Server();
        db = s->NewDatabase();
        admin.ConnectionString = TADOConnection::ConnectionStringFor(s->Settings(db));
        admin.Open();
        // The demo supplies the registrations that the tests delete, such as 0000001. Filling it
        // in must leave Sys_Audit empty, because the tests compare the record from its first row
        // on.
        mkdb::MakeServerDatabase(&admin, mkdb::Options{.demo = true});
    }
    // Roles belong to the whole server: each database has its own.
    QString Role(const QString& name) const { return db + QLatin1Char('_') + name; }
    TServerSettings Clerk(const QString& shortName) {
        const QString name = Role(shortName);
        Server()->CreateRole(name, QString::fromUtf8(kPassword));
        // In PostgreSQL this reaches only the tables that exist at this moment, so the database
        // has to be filled before a clerk is made.
        admin.Execute(QStringLiteral("Grant Select, Insert, Update, Delete On All Tables In "
                                     "Schema public To %1")
                          .arg(name));
        // An insert that leaves out a serial key draws it from the sequence under the clerk's own
        // rights; the refund further down is inserted without an ID.
        admin.Execute(QStringLiteral("Grant Usage, Select On All Sequences In Schema public To %1")
                          .arg(name));
        // Select stays, so a clerk may still read the record. Run before the grant on all tables,
        // this would be undone by it. The triggers have to add their rows for a clerk who has no
        // right to insert them.
        admin.Execute(QStringLiteral("Revoke Insert, Update, Delete, Truncate On Sys_Audit From %1")
                          .arg(name));
        return Server()->Settings(db, name, QString::fromUtf8(kPassword));
    }
    // With Select alone and no right on the sequences, it is the server that refuses a write,
    // whatever the program's windows allow.
    TServerSettings Reader(const QString& shortName) {
        const QString name = Role(shortName);
        Server()->CreateRole(name, QString::fromUtf8(kPassword));
        admin.Execute(
            QStringLiteral("Grant Select On All Tables In Schema public To %1").arg(name));
        return Server()->Settings(db, name, QString::fromUtf8(kPassword));
    }
};

// Each call opens a connection of its own, so two clerks can take turns within one test and the
// server sees a different user behind each change.
std::unique_ptr<TADOConnection> LogIn(const TServerSettings& s) {
    auto c = std::make_unique<TADOConnection>();
    c->ConnectionString = TADOConnection::ConnectionStringFor(s);
    c->Open();
    return c;
}

// Gives 0 when the statement went through, the code of the first error when it was refused, and -1
// when it failed without leaving an error on the connection, so a failure is not mistaken for
// success.
int NativeErrorOf(TADOConnection* c, const QString& sql) {
    try {
        c->Execute(sql);
    } catch (const Exception&) {
        return c->Errors().Count() ? c->Errors().Item(0).NativeError : -1;
    }
    return 0;
}

// A registration of the demo's class 1 as the windows write it, under `id`.
QVariantList Person(const QString& id, const QString& name, long number) {
    // Twelve values in the order of the placeholders of Sql::PersonInsert. Two such lists joined
    // make the 24 values of Sql::PersonMergeRows(2), so a column added to the statement needs its
    // value here at the same place.
    return {id,
            QString(),
            1,
            41,
            11,
            21,
            name,
            mkdb::IdNumberFor(number),
            QStringLiteral("13800000000"),
            QStringLiteral("学府路1号"),
            Sql::HospitalName,
            Sql::HospitalCode};
}

void Click(QWidget* button) { QTest::mouseClick(button, Qt::LeftButton); }

// The program run against the office's server, its login answered for `server`'s user once the
// dialog is up.
struct Program : ServerProgramDir {
    explicit Program(const TServerSettings& server) : ServerProgramDir(server) {
        // A timer of zero fires only when an event loop turns, here that of the login dialog, so a
        // Program has to be built before the TFrm_Main that brings the dialog up. The settings are
        // captured by value because the caller's temporary is gone by then.
        QTimer::singleShot(0, [server] {
            Frm_Login->Edit1->setText(server.user);
            Frm_Login->Edit2->setText(server.password);
            Click(Frm_Login->BitBtn1);
        });
    }
};

// The cells of the record's list in the window, a row per line, `fields` joined by '|'.
QStringList Listed(TFrm_OperationLog* f, const QStringList& fields) {
    QStringList rows;
    TADOQuery* q = f->ADOQuery1;
    // A query that is not open gives an empty list instead of being read.
    for (int r = 0; q->Active() && r < q->RecordCount(); ++r) {
        QStringList cells;
        for (const QString& field : fields) cells << q->Value(r, q->FindField(field));
        rows << cells.join(QLatin1Char('|'));
    }
    return rows;
}

}  // namespace

class AuditTest : public QObject {
    Q_OBJECT
  private Q_SLOTS:
    // Asking for the server here first means that a skip raised at this point covers the whole
    // class, since Qt Test then runs none of its test functions.
    void initTestCase() { Server(); }

    // Two clerks change, one deletes, a merge's batch adds and corrects in one statement: the
    // record names the login of each, with the values before and after, and nothing for a
    // correction that changed nothing.
    void theRecordNamesEachClerkWithOldAndNewValues() {
        Office office;
        const auto wang = LogIn(office.Clerk(QStringLiteral("wang")));
        const auto li = LogIn(office.Clerk(QStringLiteral("li")));
        wang->Execute(Sql::PersonInsert,
                      Person(QStringLiteral("9000001"), QStringLiteral("张三"), 1));
        li->Execute(QStringLiteral("Update Info_Students Set Name = ? Where ID = ?"),
                    {QStringLiteral("张叁"), QStringLiteral("9000001")});
        // An update that touches the row but leaves its values as they were; it has to add
        // nothing, or the five expected rows would be six.
        li->Execute(QStringLiteral("Update Info_Students Set Name = Name Where ID = ?"),
                    {QStringLiteral("9000001")});
        QVariantList batch = Person(QStringLiteral("9000001"), QStringLiteral("张三丰"), 1);
        batch += Person(QStringLiteral("9000002"), QStringLiteral("李四"), 2);
        li->Execute(Sql::PersonMergeRows(2), batch);
        wang->Execute(kDeletion, {QStringLiteral("9000002")});

        // An insert has no Old and a deletion no New, so the missing side becomes an empty name,
        // and the identity number is taken from whichever side exists. The field names inside the
        // stored values are lower case, as PostgreSQL folds unquoted names.
        QCOMPARE(
            RowsOf(&office.admin,
                   QStringLiteral(
                       "Select Login, Tbl, Action, Key, StudentID, coalesce(Old->>'name', ''), "
                       "coalesce(New->>'name', ''), coalesce(New->>'cid', Old->>'cid') From "
                       "Sys_Audit Order By ID")),
            QStringList({
                office.Role("wang") + "|info_students|I|9000001|9000001||张三|" +
                    mkdb::IdNumberFor(1),
                office.Role("li") + "|info_students|U|9000001|9000001|张三|张叁|" +
                    mkdb::IdNumberFor(1),
                office.Role("li") + "|info_students|U|9000001|9000001|张叁|张三丰|" +
                    mkdb::IdNumberFor(1),
                office.Role("li") + "|info_students|I|9000002|9000002||李四|" +
                    mkdb::IdNumberFor(2),
                office.Role("wang") + "|info_students|D|9000002|9000002|李四||" +
                    mkdb::IdNumberFor(2),
            }));
        // The time is the server's, within this test's run.
        QCOMPARE(Scalar(office.admin,
                        "Select count(*) From Sys_Audit Where Time > now() - "
                        "interval '10 minutes' And Time <= now()"),
                 QStringLiteral("5"));
    }

    // The money is recorded too, under the registration it belongs to; a standard by its year
    // and status.
    void paymentsRefundsAndStandardsAreRecorded() {
        Office office;
        const auto wang = LogIn(office.Clerk(QStringLiteral("pay")));
        wang->Execute(
            QStringLiteral("Insert Into Pay_Standard(Year, SFQK, Amount) Values(2027, "
                           "21, 38000)"));
        wang->Execute(QStringLiteral("Update Pay_Standard Set Amount = 40000 Where Year = 2027"));
        // The ID is given as 77 so that the expected key is known; the person is the registration
        // with the lowest key, which `first` finds again with the same order below.
        wang->Execute(QStringLiteral(
            "Insert Into Pay_Payment(ID, Year, StudentID, Name, CID, Amount, PaidOn, Receipt) "
            "Select 77, 2027, ID, Name, CID, 40000, '2027-01-04', 'R1' From Info_Students "
            "Order By ID Limit 1"));
        wang->Execute(QStringLiteral(
            "Insert Into Pay_Refund(PaymentID, Year, StudentID, TypeID, Amount, RefundedOn) "
            "Select ID, Year, StudentID, 1, 100, '2027-01-05' From Pay_Payment"));
        // Deletes the single refund, whose generated ID is 1, so the last row of the record must
        // carry the amount 100 on its old side only.
        wang->Execute(QStringLiteral("Delete From Pay_Refund"));
        const QString first =
            Scalar(office.admin, "Select ID From Info_Students Order By ID Limit 1");
        // The dash stands for null: a standard belongs to no registration, an insert has no old
        // amount and a deletion no new one. A standard is keyed by year and status together, as in
        // 2027/21.
        QCOMPARE(RowsOf(&office.admin,
                        QStringLiteral("Select Tbl, Action, Key, coalesce(StudentID, '-'), "
                                       "coalesce(Old->>'amount', '-'), coalesce(New->>'amount', "
                                       "'-') From Sys_Audit Order By ID")),
                 QStringList(
                     {"pay_standard|I|2027/21|-|-|38000", "pay_standard|U|2027/21|-|38000|40000",
                      "pay_payment|I|77|" + first + "|-|40000",
                      "pay_refund|I|1|" + first + "|-|100", "pay_refund|D|1|" + first + "|100|-"}));
    }

    // Whatever a clerk tries on the record or its triggers is refused as a missing right, and
    // the record stays as it was; also for a clerk whose grants reached the record.
    void aClerkCannotChangeTheRecord_data() {
        QTest::addColumn<bool>("grantedAll");
        QTest::addColumn<QString>("sql");
        // The first four go at the rows of the record, the next two at the triggers on
        // Info_Students, and the last at the function the triggers run.
        const char* const statements[] = {
            "Update Sys_Audit Set Login = 'someone'",
            "Delete From Sys_Audit",
            "Truncate Sys_Audit",
            "Insert Into Sys_Audit(Login, Tbl, Key, Action) Values('x', 'info_students', '1', 'D')",
            "Alter Table Info_Students Disable Trigger Info_Students_Audit_Update",
            "Drop Trigger Info_Students_Audit_Delete On Info_Students",
            "Create Or Replace Function Sys_Audit_Record() Returns trigger Language plpgsql As $$ "
            "Begin Return Null; End $$",
        };
        // Seven statements for two kinds of clerk make 14 rows; the prefix keeps their names
        // apart.
        for (const bool all : {false, true})
            for (const char* sql : statements)
                QTest::addRow("%s%s", all ? "granted all: " : "", sql)
                    << all << QString::fromUtf8(sql);
    }
    void aClerkCannotChangeTheRecord() {
        QFETCH(bool, grantedAll);
        QFETCH(QString, sql);
        Office office;
        const auto clerk = LogIn(office.Clerk(QStringLiteral("bad")));
        // Gives back more than Clerk() took away, so table rights no longer stop the first four
        // statements. The same refusal is still expected, so the database must guard the record by
        // something beyond those rights.
        if (grantedAll)
            office.admin.Execute(QStringLiteral("Grant All On Sys_Audit To ") + office.Role("bad"));
        // Puts one row into the record before the attempt, so that an update, a deletion or a
        // truncation would have something to change.
        clerk->Execute(kDeletion, {QStringLiteral("0000001")});
        const QStringList before = RowsOf(&office.admin, QStringLiteral("Select * From Sys_Audit"));
        QCOMPARE(before.size(), 1);
        // The exact code is compared because a mistyped statement would fail as well, and would
        // then pass for a refusal.
        QCOMPARE(NativeErrorOf(clerk.get(), sql), NativeErrors::PermissionDenied);
        // Still recorded after the attempt, and the record unchanged.
        clerk->Execute(kDeletion, {QStringLiteral("0000002")});
        QCOMPARE(RowsOf(&office.admin, QStringLiteral("Select * From Sys_Audit")).mid(0, 1),
                 before);
        // Two rows settle it: a trigger that was disabled, dropped or replaced would leave one,
        // and a forged entry would make three.
        QCOMPARE(Scalar(office.admin, "Select count(*) From Sys_Audit"), QStringLiteral("2"));
    }

    // The window chooses the record by registration (key or identity number), by clerk and by
    // day, shows what a correction changed, refuses a day it cannot read, and exports the list.
    void theWindowShowsTheRecordByRegistrationClerkAndDay() {
        Office office;
        const auto wang = LogIn(office.Clerk(QStringLiteral("wang")));
        const auto li = LogIn(office.Clerk(QStringLiteral("li")));
        wang->Execute(Sql::PersonInsert,
                      Person(QStringLiteral("9000001"), QStringLiteral("张三"), 900001));
        li->Execute(
            QStringLiteral("Update Info_Students Set Name = ?, Tel = ? Where ID = ?"),
            {QStringLiteral("张叁"), QStringLiteral("13900000000"), QStringLiteral("9000001")});
        li->Execute(kDeletion, {QStringLiteral("0000001")});
        const auto reader = LogIn(office.Reader(QStringLiteral("look")));
        ProgramDir dir({}, false);
        // The window works under a login that may only select, which shows that looking at the
        // record needs no more than that. The global merely borrows the connection, which `reader`
        // still owns.
        SharedConnection = reader.get();
        ExpectBoxes boxes;
        auto* f = new TFrm_OperationLog;
        f->show();
        // The list of clerks holds those who appear in the record; the reader, who changed
        // nothing, is not among them.
        QCOMPARE(f->ComboBox1->Items().Count(), 3);  // 全部 and the two clerks

        f->Edit1->setText(mkdb::IdNumberFor(900001));
        f->Edit2->clear();
        Click(f->BitBtn1);
        const QStringList fields = {"Login", "ActionName", "TblName", "Key", "Name", "Changes"};
        // The newest change comes first, so index 0 is the correction and index 1 the insertion. A
        // correction lists just the fields that differ, old value before new, while an insertion
        // lists the values it wrote.
        const QStringList changes = Listed(f, fields);
        QCOMPARE(changes.size(), 2);
        QCOMPARE(changes[0], office.Role("li") +
                                 "|修改|参保登记|9000001|张叁|姓名：张三 → 张叁；联系电话："
                                 "13800000000 → 13900000000");
        QVERIFY2(changes[1].startsWith(office.Role("wang") +
                                       "|新增|参保登记|9000001|张三|编号："
                                       "9000001；姓名：张三；身份证号：" +
                                       mkdb::IdNumberFor(900001)),
                 qPrintable(changes[1]));

        f->Edit1->clear();
        // Clerk and day are combined: the insertion made the same day by the other clerk must be
        // missing, which leaves the deletion and the correction.
        f->ComboBox1->setItemIndex(f->ComboBox1->findText(office.Role("li")));
        f->Edit2->setText(QDate::currentDate().toString(QStringLiteral("yyyy-MM-dd")));
        Click(f->BitBtn1);
        QCOMPARE(Listed(f, {"ActionName", "Key"}), QStringList({"删除|0000001", "修改|9000001"}));
        // The same clerk with tomorrow's date finds nothing, which proves that the day really
        // narrows the search.
        f->Edit2->setText(QDate::currentDate().addDays(1).toString(QStringLiteral("yyyy-MM-dd")));
        Click(f->BitBtn1);
        QCOMPARE(f->ADOQuery1->RecordCount(), 0);

        f->Edit2->setText(QStringLiteral("4 Jan"));
        boxes.ExpectMessage(QStringLiteral("日期请写成 %1 的样子，或者不填（所有日期）！")
                                .arg(QDate::currentDate().toString(QStringLiteral("yyyy-MM-dd"))));
        Click(f->BitBtn1);
        // With the first entry chosen and both fields empty nothing limits the search, and the
        // window asks for a condition instead of listing the whole record.
        f->ComboBox1->setItemIndex(0);
        f->Edit2->clear();
        boxes.ExpectMessage(
            QStringLiteral("请输入登记编号或身份证号、选择操作员或输入日期后再查询！"));
        Click(f->BitBtn1);
        QVERIFY(boxes.AllShown());

        f->Edit1->setText(QStringLiteral("9000001"));
        Click(f->BitBtn1);
        const QString out = dir.Dir() + QStringLiteral("record");
        // The path is given without an ending; the file checked below has .csv, added according to
        // the chosen filter.
        boxes.ExpectSave(out, 4);
        Click(f->BitBtn2);
        // The file is written in the background, so it may be opened only after this returns.
        WaitForAside();
        QVERIFY(boxes.AllShown());
        QFile file(out + QStringLiteral(".csv"));
        QVERIFY(file.open(QIODevice::ReadOnly));
        // The export is in GB18030, so reading it as UTF-8 would garble the Chinese text compared
        // below.
        const QString text = QStringDecoder("GB18030").decode(file.readAll());
        QVERIFY2(text.contains(QStringLiteral("姓名：张三 → 张叁")), qPrintable(text));
        // No line break follows the count, or the split would yield a fifth, empty part.
        QCOMPARE(text.split(QStringLiteral("\r\n")).size(), 4);  // titles, two rows, the count
        QVERIFY(text.endsWith(QStringLiteral("\"记录数\";\"2\";\"\";\"\";\"\";\"\";\"\";\"\"")));
        f->close();
        // `reader` closes at the end of this test, and the global must not go on pointing at it.
        SharedConnection = nullptr;
    }

    // A login of the group 查询 finds and lists, but what changes data is grey and stays grey; a
    // statement that writes anyway is refused with the Chinese message, and changes nothing.
    void aReadOnlyLoginListsButChangesNothing() {
        Office office;
        {
            // The counterpart for the checks below: the same items are enabled for a clerk, so
            // their greying later is due to the login. The braces end this program and its main
            // window before the second login begins.
            const Program program(office.Clerk(QStringLiteral("clerk")));
            TFrm_Main main;
            QVERIFY(SharedConnection);
            QVERIFY(!main.ReadOnly());
            QVERIFY(main.Item(QStringLiteral("N20"))->isEnabled());
            main.Item(QStringLiteral("N2"))->trigger();
            QVERIFY(Frm_Input->BitBtn1->isEnabled());
        }
        const Program program(office.Reader(QStringLiteral("look")));
        TFrm_Main main;
        QVERIFY(SharedConnection);
        QVERIFY(main.ReadOnly());
        for (const char* item : {"N20", "N22", "N23", "N25", "N9", "N11", "N13", "N14"})
            QVERIFY2(!main.Item(QString::fromLatin1(item))->isEnabled(), item);
        for (const char* item : {"N2", "N26", "N27", "N8", "N16", "N32"})
            QVERIFY2(main.Item(QString::fromLatin1(item))->isEnabled(), item);
        QVERIFY(main.findChild<QLabel*>(QStringLiteral("ServerLabel"))
                    ->text()
                    .endsWith(QStringLiteral("（只能查询）")));

        main.Item(QStringLiteral("N2"))->trigger();
        TFrm_Input* input = Frm_Input;
        for (QWidget* b : {input->BitBtn1, input->BitBtn3, input->BitBtn4, input->BitBtn6}) {
            QVERIFY(!b->isEnabled());
            b->setEnabled(true);  // as the window does when a row is chosen
            QVERIFY(!b->isEnabled());
        }
        QVERIFY(input->BitBtn9->isEnabled());  // 打  印
        main.Item(QStringLiteral("N4"))->trigger();
        auto* payments = Application()->Find<TFrm_Payments>(QStringLiteral("Frm_Payments"));
        QVERIFY(!payments->BitBtn2->isEnabled());
        QVERIFY(payments->BitBtn5->isEnabled());  // 导  出

        ExpectBoxes boxes;
        boxes.ExpectMessage(QString());
        TADOQuery q;
        q.SetConnection(SharedConnection);
        // Sent straight to the database, past the greyed buttons, so the refusal is the server's;
        // RunSQL reports it in a box and returns false.
        QVERIFY(!RunSQL(&q, kDeletion, {QStringLiteral("0000001")}));
        QVERIFY(boxes.AllShown());
        QVERIFY2(boxes.Log().last().contains(QStringLiteral(
                     "您登录的用户没有修改这些数据的权限（例如只能查询的用户），本次操作"
                     "未完成，数据库没有改变。")),
                 qPrintable(boxes.Log().last()));
        // The same query object must still work after the refusal, and the registration must still
        // be there.
        QVERIFY(
            RunSQL(&q, QStringLiteral("Select count(*) From Info_Students Where ID = '0000001'")));
        QCOMPARE(q.Fields(0).AsString(), QStringLiteral("1"));

        main.Item(QStringLiteral("N32"))->trigger();
        QVERIFY(Application()->FindComponent(QStringLiteral("Frm_OperationLog")));
    }

    // A file keeps no record: the menu says so plainly instead of opening an empty window.
    void onAFileTheMenuSaysTheRecordIsOnAServer() {
        const ProgramDir dir;
        TFrm_Main main;
        ExpectBoxes boxes;
        boxes.ExpectMessage(QString());
        main.Item(QStringLiteral("N32"))->trigger();
        QVERIFY(boxes.AllShown());
        QVERIFY(boxes.Log().last().contains(QStringLiteral("本机的数据库文件没有操作记录")));
        QVERIFY(!Application()->FindComponent(QStringLiteral("Frm_OperationLog")));
        Application()->DestroyComponents();
    }

  private:
    // Gives the first row only, and an empty string when there is none.
    static QString Scalar(TADOConnection& c, const char* sql) {
        const QStringList rows = RowsOf(&c, QString::fromUtf8(sql));
        return rows.isEmpty() ? QString() : rows.first();
    }
};

REGISTER_TEST(AuditTest);
#include "tst_audit.moc"
