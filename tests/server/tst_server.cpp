/*
 * Runs the program's data layer and its mkdb tool against a real database server and checks the
 * keys, rows, error numbers, messages and settings that come back. The tests share one server,
 * reached through Server(), and separate themselves by new databases and roles; those that stop
 * the server start it again, since later tests depend on it. NewProgramDatabase gives a filled
 * database and a clerk's login, while the mkdb tests begin with an empty database and run the tool
 * as a process. Code that saves registrations first points the global SharedConnection at its own
 * connection. The program is also its own helper: started with --register it acts as one clerk
 * through RegisterAsChild and runs no tests.
 */
#include <QCoreApplication>
#include <QDir>
#include <QDirIterator>
#include <QFile>
#include <QProcess>
#include <QTemporaryDir>
#include <QTest>
#include <cstdio>
#include <iostream>
#include <string>
#include <utility>

#include "data/funpub.h"
#include "data/makedb.h"
#include "data/registrations.h"
#include "data/schema.h"
#include "data/statements.h"
#include "platform/controls/application.h"
#include "testserver.h"
#include "testsupport.h"

namespace {

// The semicolon, both kinds of quote, the space and the non-ASCII characters are what a connection
// string or an SQL literal has to quote, so a login succeeds only if the password passes through
// both unchanged. The bytes are UTF-8: they are read with fromUtf8, and searched for as raw bytes
// in files and command lines.
const char kClerkPassword[] = "Pw;\"quoted' 密码";

// Callers use the result without a null check, because a missing server ends the whole process
// here with kSkipExitCode instead of failing one test. The reason goes to standard error first.
TestServer* Server() {
    QString why;
    TestServer* s = TestServer::Instance(&why);
    if (!s) {
        std::fprintf(stderr, "SKIP: no database server can run here: %s\n", qPrintable(why));
        std::exit(kSkipExitCode);
    }
    return s;
}

// A new database made by mkdb's code, and a clerk's role that may use it.
TServerSettings NewProgramDatabase(const QString& clerk) {
    // The order matters: the tables are made first, then the role, then the grants, which name
    // both. The work is done under the server's own login, and the settings returned are the
    // clerk's, so the tests run with a clerk's rights.
    TestServer* s = Server();
    const QString db = s->NewDatabase();
    TADOConnection admin;
    admin.ConnectionString = TADOConnection::ConnectionStringFor(s->Settings(db));
    admin.Open();
    // The tests count on the demo rows: 20 persons, one of them with the key 0000001, and colleges
    // with the IDs 1 and 3.
    mkdb::MakeServerDatabase(&admin, mkdb::Options{.demo = true});
    // Roles belong to the whole server, not to one database, so a name used by an earlier test
    // would still be taken. The counter runs on through the process: clerk1, clerk2 and so on.
    static int roles = 0;
    const QString role = clerk + QString::number(++roles);
    s->CreateRole(role, QString::fromUtf8(kClerkPassword));
    TADOQuery q;
    q.SetConnection(&admin);
    // This grant covers the tables that exist at this moment and none made later, so it has to
    // follow MakeServerDatabase. The role's name goes in unquoted and must therefore be a plain
    // lower-case identifier.
    q.SQL.Add(QStringLiteral("Grant Select, Insert, Update, Delete On All Tables In Schema public "
                             "To %1")
                  .arg(role));
    q.ExecSQL();
    q.SQL.Clear();
    // Rights on a table don't include the sequence that numbers it; without this grant an insert
    // that draws its key from a sequence is refused.
    q.SQL.Add(QStringLiteral("Grant Usage On All Sequences In Schema public To %1").arg(role));
    q.ExecSQL();
    return s->Settings(db, role, QString::fromUtf8(kClerkPassword));
}

// Gives the first column of the first row as text. A query without rows gives an empty string, so
// it can't be told apart from a row that holds empty text.
QString Scalar(TADOConnection* c, const QString& sql) {
    TADOQuery q;
    q.SetConnection(c);
    q.SQL.Add(sql);
    q.Open();
    return q.IsEmpty() ? QString() : q.Fields(0).AsString();
}

// Writes a server.ini at `path` that names the server, port and database of `s`; gives `path`.
QString WriteServerIni(const QString& path, const TServerSettings& s) {
    // Truncating lets a test write the same path again to point the tool at another database. The
    // file holds neither user nor password; the tools get these by other ways. A failure to open
    // ends the whole run, as no caller checks for it.
    QFile f(path);
    if (!f.open(QIODevice::WriteOnly | QIODevice::Truncate)) qFatal("cannot write server.ini");
    f.write(QStringLiteral("[Server]\nHost=%1\nPort=%2\nDatabase=%3\n")
                .arg(s.host)
                .arg(s.port)
                .arg(s.database)
                .toUtf8());
    return path;
}

// The child: registers `count` persons into class 1 as one clerk would, one save after another.
// The connection settings come on standard input, never on the command line.
int RegisterAsChild(int count) {
    // Five lines in a fixed order, the same in which twoClerksAtOnceTakeDistinctKeys writes them.
    // The values are split at line ends, so none may contain one. The exit codes tell the steps
    // apart: 2 for short input, 3 for an unexpected box, 4 for a failed login, 5 for a save that
    // gave no key.
    std::string host, port, database, user, password;
    if (!std::getline(std::cin, host) || !std::getline(std::cin, port) ||
        !std::getline(std::cin, database) || !std::getline(std::cin, user) ||
        !std::getline(std::cin, password))
        return 2;
    TServerSettings s;
    s.host = QString::fromStdString(host);
    s.port = std::atoi(port.c_str());
    s.database = QString::fromStdString(database);
    s.user = QString::fromStdString(user);
    s.password = QString::fromStdString(password);
    TADOConnection conn;
    conn.ConnectionString = TADOConnection::ConnectionStringFor(s);
    dialogs::Script boxes;  // any box is a failure, printed instead of waited for
    boxes.onUnexpected = [](const QString& problem) {
        std::fprintf(stderr, "%s\n", qPrintable(problem));
        std::exit(3);
    };
    try {
        conn.Open();
    } catch (const Exception& e) {
        std::fprintf(stderr, "%s\n", qPrintable(e.Message()));
        return 4;
    }
    SharedConnection = &conn;
    TADOQuery q;
    q.SetConnection(&conn);
    // Both children count from 0, so they save the same names and the same ID numbers, 100000 + i.
    // Nothing but the key tells one clerk's row from the other's, which makes a key given twice
    // show up in the parent's count.
    for (int i = 0; i < count; ++i) {
        const QString key = Registrations::InsertRegistration(
            &q, Sql::RegistrationInsert,
            {QStringLiteral("1"), QStringLiteral("41"), QStringLiteral("11"), QStringLiteral("21"),
             QStringLiteral("同时%1").arg(i), mkdb::IdNumberFor(100000 + i),
             QStringLiteral("13800000000"), QStringLiteral("学府路1号"), Sql::HospitalCode,
             Sql::HospitalName});
        if (key.isEmpty()) return 5;
    }
    return 0;
}

}  // namespace

// Qt Test runs the private slots in the order they are declared. A slot whose name ends in _data
// fills the table for the slot of the same name, which then runs once for each row and reads its
// columns with QFETCH. The names in addColumn and QFETCH must therefore agree.
class ServerTest : public QObject {
    Q_OBJECT
  private Q_SLOTS:
    // Runs before the tests, so a machine without a server leaves with the skip code before any
    // test has been reported.
    void initTestCase() { Server(); }

    // Several states share one number where the program reacts alike: a lock timeout, a
    // serialization failure and a deadlock all count as Locked, and a broken connection and a
    // server shutting down both count as FileGone.
    void sqlStatesMapToTheNativeNumbers_data() {
        QTest::addColumn<QByteArray>("state");
        QTest::addColumn<int>("native");
        QTest::newRow("unique") << QByteArray("23505") << NativeErrors::Unique;
        QTest::newRow("not null") << QByteArray("23502") << NativeErrors::NotNull;
        QTest::newRow("reference") << QByteArray("23503") << NativeErrors::Reference;
        QTest::newRow("lock") << QByteArray("55P03") << NativeErrors::Locked;
        QTest::newRow("serialization") << QByteArray("40001") << NativeErrors::Locked;
        QTest::newRow("deadlock") << QByteArray("40P01") << NativeErrors::Locked;
        QTest::newRow("connection") << QByteArray("08006") << NativeErrors::FileGone;
        QTest::newRow("server shut down") << QByteArray("57P01") << NativeErrors::FileGone;
        QTest::newRow("wrong password") << QByteArray("28P01") << NativeErrors::LoginFailed;
        QTest::newRow("no database") << QByteArray("3D000") << NativeErrors::NoSuchDatabase;
        // Packed as the server packs it: '2','2','P','0','2' six bits each, first lowest.
        QTest::newRow("other keeps its own")
            << QByteArray("22P02") << (2 | 2 << 6 | ('P' - '0') << 12 | 0 << 18 | 2 << 24);
    }
    void sqlStatesMapToTheNativeNumbers() {
        QFETCH(QByteArray, state);
        QFETCH(int, native);
        // A state with no number of its own has to come back packed, so that it can still be read
        // from the number. For 22P02 the digits are 2, 2, 32, 0 and 2 ('P' is 80, less 48 for
        // '0'), which gives 2 + 2*64 + 32*4096 + 0 + 2*16777216 = 33685634.
        QCOMPARE(NativeErrors::FromSqlState(state), native);
    }

    // Each statement breaks one rule on the demo rows, and the message is the part of the box's
    // text that must appear. The last row needs ID 3, the college that the test itself keeps
    // locked from a second connection.
    void statementsGiveTheReporterItsMessages_data() {
        QTest::addColumn<QString>("sql");
        QTest::addColumn<QString>("message");
        QTest::newRow("duplicate key") << "Insert Into Info_Students(ID) Values('0000001')"
                                       << "当前数据不允许重复，请检查后重新录入！";
        QTest::newRow("missing key") << "Insert Into Info_Students(ID) Values(NULL)"
                                     << "当前数据不允许为空，请录入数据！";
        QTest::newRow("college still referred to") << "Delete From Code_XiS Where ID = 1"
                                                   << "该数据仍被其他数据引用，不能删除！";
        QTest::newRow("held by another clerk") << "Update Code_XiS Set SID = 'x' Where ID = 3"
                                               << "数据正被其他用户锁定，请稍后重试";
    }
    void statementsGiveTheReporterItsMessages() {
        QFETCH(QString, sql);
        QFETCH(QString, message);
        ProgramDir dir({}, false);
        const TServerSettings s = NewProgramDatabase(QStringLiteral("clerk"));
        TADOConnection conn, other;
        conn.ConnectionString = other.ConnectionString = TADOConnection::ConnectionStringFor(s);
        conn.Open();
        other.Open();
        // The update stays uncommitted, so the server keeps the row of college 3 locked until the
        // rollback at the end. The other statements of the table don't touch that row and aren't
        // held up by it.
        other.BeginTrans();
        TADOQuery hold;
        hold.SetConnection(&other);
        hold.SQL.Add(QStringLiteral("Update Code_XiS Set SID = 'held' Where ID = 3"));
        hold.ExecSQL();
        TADOQuery q;
        q.SetConnection(&conn);
        ExpectBoxes boxes;
        // One box is announced here without its text; the text is compared further down with the
        // last entry of the log, because it differs from row to row.
        boxes.ExpectMessage(QString());
        // By default PostgreSQL waits for a row lock without limit. The lock's holder is this same
        // thread, which rolls back only after the statement returns, so without the 200 ms limit
        // the row for the locked college would hang.
        QVERIFY(RunSQL(&q, QStringLiteral("Set lock_timeout = 200")));
        QVERIFY(!RunSQL(&q, sql));
        QVERIFY(boxes.AllShown());
        QVERIFY2(boxes.Log().last().contains(message), qPrintable(boxes.Log().last()));
        other.RollbackTrans();
        // Nothing of the failed statement stays; the session goes on.
        QVERIFY(RunSQL(&q, QStringLiteral("Select count(*) From Info_Students Where ID Is Null")));
        QCOMPARE(q.Fields(0).AsString(), QStringLiteral("0"));
    }

    // The first statement has four question marks but only two parameters: those inside '?' and
    // "?x" are text and a column name and must not take a value. The value it's carries a quote of
    // its own, which has to arrive unchanged.
    void placeholdersInQuotesStayAndColumnsKeepTheirSpelling() {
        const TServerSettings s = NewProgramDatabase(QStringLiteral("clerk"));
        TADOConnection conn;
        conn.ConnectionString = TADOConnection::ConnectionStringFor(s);
        conn.Open();
        TADOQuery q;
        q.SetConnection(&conn);
        q.SQL.Add(QStringLiteral(
            "Select '?' as Mark, ? as Value, Name as \"?x\" From Code_XiS Where ID = ?"));
        q.Parameters = {QStringLiteral("it's"), 1};
        q.Open();
        // PostgreSQL folds unquoted names to lower case, so Mark and Value come back as written
        // only because the program keeps their spelling. The Select * below asks the same for
        // names that don't appear in the statement at all.
        QCOMPARE(q.FieldNames(), QStringList({"Mark", "Value", "?x"}));
        QCOMPARE(q.Fields(0).AsString(), QStringLiteral("?"));
        QCOMPARE(q.Fields(1).AsString(), QStringLiteral("it's"));
        q.SQL.Clear();
        q.SQL.Add(QStringLiteral("Select * From Code_XiS Order by ID"));
        q.Open();
        QCOMPARE(q.FieldNames(), QStringList({"ID", "Name", "SID"}));
        // The ID must arrive as a 64-bit integer, neither as text nor as a narrower number.
        QCOMPARE(q.Fields(0).AsVariant().metaType().id(), QMetaType::LongLong);
    }

    // A statement that fails inside a transaction leaves the transaction and what it did, as on
    // the file.
    void aFailedStatementInATransactionKeepsTheTransaction() {
        const TServerSettings s = NewProgramDatabase(QStringLiteral("clerk"));
        TADOConnection conn;
        conn.ConnectionString = TADOConnection::ConnectionStringFor(s);
        conn.Open();
        TADOQuery q;
        q.SetConnection(&conn);
        conn.BeginTrans();
        q.SQL.Add(QStringLiteral("Insert Into Code_XiS(Name,SID) Values('新学院','')"));
        q.ExecSQL();
        q.SQL.Clear();
        q.SQL.Add(QStringLiteral("Insert Into Info_Students(ID) Values('0000001')"));
        // In PostgreSQL an error spoils the whole transaction: later statements are refused, and a
        // commit turns into a rollback. The count of 1 after the commit therefore holds only if
        // the failed insert alone was undone and the college inserted before it was kept.
        QVERIFY_THROWS_EXCEPTION(EOleException, q.ExecSQL());
        QCOMPARE(conn.Errors().Item(0).NativeError, NativeErrors::Unique);
        QVERIFY(conn.InTransaction());
        conn.CommitTrans();
        QCOMPARE(
            Scalar(&conn, QStringLiteral("Select count(*) From Code_XiS Where Name = '新学院'")),
            QStringLiteral("1"));
    }

    // The first column names the one setting that the test spoils. A wrong password and an unknown
    // user must give the same number, while a missing database has its own.
    void loginFailuresSayWhy_data() {
        QTest::addColumn<QString>("what");
        QTest::addColumn<int>("native");
        QTest::newRow("wrong password") << "password" << NativeErrors::LoginFailed;
        QTest::newRow("unknown clerk") << "user" << NativeErrors::LoginFailed;
        QTest::newRow("database missing") << "database" << NativeErrors::NoSuchDatabase;
        QTest::newRow("server not reachable") << "host" << NativeErrors::FileGone;
    }
    void loginFailuresSayWhy() {
        QFETCH(QString, what);
        QFETCH(int, native);
        // The settings are good to begin with and exactly one is changed, so a refusal can have no
        // other cause than the one the row names.
        TServerSettings s = NewProgramDatabase(QStringLiteral("clerk"));
        if (what == QLatin1String("password")) s.password += QLatin1Char('x');
        if (what == QLatin1String("user")) s.user = QStringLiteral("nobody_here");
        if (what == QLatin1String("database")) s.database = QStringLiteral("no_such_db");
        // A directory with no server socket in it, so the connection fails at once instead of
        // waiting for a network timeout.
        if (what == QLatin1String("host")) s.host = Server()->SocketDir() + QStringLiteral("/none");
        TADOConnection conn;
        conn.ConnectionString = TADOConnection::ConnectionStringFor(s);
        QVERIFY_THROWS_EXCEPTION(EOleException, conn.Open());
        QVERIFY(!conn.Connected());
        // One failed login must leave exactly one entry, so that whoever reports the first error
        // reports the right one.
        QCOMPARE(conn.Errors().Count(), 1);
        QCOMPARE(conn.Errors().Item(0).NativeError, native);
        // The reason is told, the password never.
        QVERIFY(!conn.Errors().Item(0).Description.contains(s.password));
    }

    // Over TCP the link is encrypted and the server proven by the office's authority, unless
    // SSLMode says otherwise; every refusal says which setting to look at.
    void tlsLoginsAndRefusals_data() {
        // An empty mode leaves SSLMode unset, and an empty authority names no certificate file.
        // The rows cover both directions: a server with TLS that admits only encrypted logins, and
        // one without TLS.
        QTest::addColumn<bool>("tls");
        QTest::addColumn<QString>("mode");
        QTest::addColumn<QString>("authority");  // ca, other, missing
        QTest::addColumn<QString>("what");       // what else differs from a good login
        QTest::addColumn<int>("native");         // 0: logged in
        QTest::newRow("verify-full by default") << true << ""
                                                << "ca"
                                                << "" << 0;
        // This mode encrypts without proving who the server is, so the login works with no
        // authority file named.
        QTest::newRow("require") << true << "require"
                                 << ""
                                 << "" << 0;
        QTest::newRow("another authority") << true << ""
                                           << "other"
                                           << "" << NativeErrors::CertificateRefused;
        // A file that can't be found must lead to a refusal; going on without the check would
        // accept a server that nobody has proven.
        QTest::newRow("authority file missing") << true << "verify-ca"
                                                << "missing"
                                                << "" << NativeErrors::CertificateRefused;
        QTest::newRow("disable against encrypted-only rules")
            << true << "disable"
            << ""
            << "" << NativeErrors::EncryptionRefused;
        QTest::newRow("rules refuse the role") << true << ""
                                               << "ca"
                                               << "outsider" << NativeErrors::AccessRefused;
        QTest::newRow("wrong password") << true << ""
                                        << "ca"
                                        << "password" << NativeErrors::LoginFailed;
        QTest::newRow("database missing") << true << ""
                                          << "ca"
                                          << "database" << NativeErrors::NoSuchDatabase;
        QTest::newRow("no TLS on the server") << false << ""
                                              << "ca"
                                              << "" << NativeErrors::EncryptionRefused;
        // In libpq, prefer quietly goes on in plain text when the server offers no TLS. Here it
        // must be refused, so that plain text is used only where disable was chosen, as in the row
        // after this one.
        QTest::newRow("prefer falls back on plain text") << false << "prefer"
                                                         << "ca"
                                                         << "" << NativeErrors::EncryptionRefused;
        QTest::newRow("disable chosen") << false << "disable"
                                        << ""
                                        << "" << 0;
    }
    void tlsLoginsAndRefusals() {
        QFETCH(bool, tls);
        QFETCH(QString, mode);
        QFETCH(QString, authority);
        QFETCH(QString, what);
        QFETCH(int, native);
        TestServer* server = Server();
        QString why;
        // The server is shared by the rows and keeps the mode of the row before, so each run sets
        // the TCP listener again to what its row needs.
        if (!server->ListenTcp(tls, &why)) QFAIL(qPrintable(why));
        // The role outlives the row that made it, and creating it twice would fail. std::exchange
        // returns the old value and stores true: the first run sees false and creates the role,
        // later runs see true and skip it.
        static bool outsider = false;
        if (!std::exchange(outsider, true))
            server->CreateRole(QStringLiteral("outsider"), QString::fromUtf8(kClerkPassword));
        const TServerSettings socket = NewProgramDatabase(QStringLiteral("clerk"));
        const QString ca = authority == QLatin1String("ca")      ? server->AuthorityFile()
                           : authority == QLatin1String("other") ? server->OtherAuthorityFile()
                           : authority == QLatin1String("missing")
                               ? server->SocketDir() + QStringLiteral("/none.crt")
                               : QString();
        // The outsider has the same password as the clerk, so in that row the refusal comes from
        // the server's access rules and not from the password. Database and user are those made
        // over the socket; only the way in differs.
        TServerSettings s = server->TcpSettings(
            what == QLatin1String("database") ? QStringLiteral("no_such_db") : socket.database,
            what == QLatin1String("outsider") ? QStringLiteral("outsider") : socket.user,
            socket.password + (what == QLatin1String("password") ? QStringLiteral("x") : QString()),
            ca);
        s.sslMode = mode;
        TADOConnection conn;
        conn.ConnectionString = TADOConnection::ConnectionStringFor(s);
        if (native != 0) {
            QVERIFY_THROWS_EXCEPTION(EOleException, conn.Open());
            QCOMPARE(conn.Errors().Item(0).NativeError, native);
            QVERIFY(!conn.Connected());
            return;
        }
        conn.Open();
        // The server is asked about its own side of this very session, so the test doesn't rest on
        // what the client believes. PlainTextLink is the client's view and must agree: with TLS
        // the server says 1 and the client says no plain text.
        QCOMPARE(Scalar(&conn, QStringLiteral("Select ssl From pg_stat_ssl Where pid = "
                                              "pg_backend_pid()")),
                 QString::fromLatin1(tls ? "1" : "0"));
        QCOMPARE(conn.PlainTextLink(), !tls);
    }

    // A server restarted while a clerk's session was idle: the first statement after it finds
    // the link gone, logs in again and runs, with no box; so does a save.
    void anIdleSessionOverTlsOutlivesARestart() {
        TestServer* server = Server();
        QString why;
        if (!server->ListenTcp(true, &why)) QFAIL(qPrintable(why));
        ProgramDir dir({}, false);
        const TServerSettings socket = NewProgramDatabase(QStringLiteral("clerk"));
        TADOConnection conn;
        conn.ConnectionString = TADOConnection::ConnectionStringFor(server->TcpSettings(
            socket.database, socket.user, socket.password, server->AuthorityFile()));
        conn.Open();
        SharedConnection = &conn;
        TADOQuery q;
        q.SetConnection(&conn);
        ExpectBoxes boxes;
        // Each round restarts the server first, so both the query and the save begin on a link
        // that is already dead. No box is announced, which makes any message about the lost link a
        // failure.
        for (const bool save : {false, true}) {
            QVERIFY(server->Stop());
            QVERIFY(server->Start());
            if (save)
                QVERIFY(!Registrations::InsertRegistration(
                             &q, Sql::RegistrationInsert,
                             {QStringLiteral("1"), QStringLiteral("41"), QStringLiteral("11"),
                              QStringLiteral("21"), QStringLiteral("重启"), mkdb::IdNumberFor(7),
                              QStringLiteral("1"), QStringLiteral("路"), Sql::HospitalCode,
                              Sql::HospitalName})
                             .isEmpty());
            else
                QVERIFY(RunSQL(&q, QStringLiteral("Select count(*) From Info_Students")));
            QVERIFY(boxes.AllShown());
        }
        // conn is a local of this test; a global pointer left to it would reach the next test
        // dangling.
        SharedConnection = nullptr;
        // Exactly one row: the save that had to log in again must be neither lost nor carried out
        // twice.
        QCOMPARE(Scalar(&conn, QStringLiteral("Select count(*) From Info_Students Where Name = "
                                              "'重启'")),
                 QStringLiteral("1"));
    }

    // The server goes away during a save: the save reports it and writes nothing; once the
    // server is back, the next save reconnects by itself and works.
    void aLostServerIsReportedAndTheNextSaveReconnects() {
        ProgramDir dir({}, false);
        const TServerSettings s = NewProgramDatabase(QStringLiteral("clerk"));
        TADOConnection conn;
        conn.ConnectionString = TADOConnection::ConnectionStringFor(s);
        conn.Open();
        SharedConnection = &conn;
        TADOQuery q;
        q.SetConnection(&conn);
        const QVariantList person = {QStringLiteral("1"),    QStringLiteral("41"),
                                     QStringLiteral("11"),   QStringLiteral("21"),
                                     QStringLiteral("断线"), mkdb::IdNumberFor(5),
                                     QStringLiteral("1"),    QStringLiteral("路"),
                                     Sql::HospitalCode,      Sql::HospitalName};
        // A save while the server is up gives the key that the later one is compared with, and
        // shows that these values are acceptable, so the failure that follows is due to the server
        // alone.
        const QString before =
            Registrations::InsertRegistration(&q, Sql::RegistrationInsert, person);
        QVERIFY(!before.isEmpty());
        QVERIFY(Server()->Stop());
        {
            // The expected box belongs to this block only; the save after the restart runs outside
            // it.
            ExpectBoxes boxes;
            boxes.ExpectMessage(
                QStringLiteral("与数据库服务器的连接已断开，本次操作未完成；恢复连接后请重试。"));
            QVERIFY(
                Registrations::InsertRegistration(&q, Sql::RegistrationInsert, person).isEmpty());
            QVERIFY(boxes.AllShown());
            // The server's side of the transaction died with the link. If the connection still
            // believed itself inside one, the next save couldn't start its own.
            QVERIFY(!conn.InTransaction());
        }
        QVERIFY(Server()->Start());
        const QString key = Registrations::InsertRegistration(&q, Sql::RegistrationInsert, person);
        SharedConnection = nullptr;
        // A server stopped at once may skip numbers of its sequence, never give one twice.
        QVERIFY2(key.toLongLong() > before.toLongLong(), qPrintable(key + u' ' + before));
        // 20 demo persons and the two saves that gave a key make 22; a 23rd row would mean that
        // the save reported as failed had been written after all.
        QCOMPARE(Scalar(&conn, QStringLiteral("Select count(*) From Info_Students")),
                 QStringLiteral("22"));
        // The report kept the statement and nothing typed, and no file holds the password.
        QDirIterator files(dir.Dir(), QDir::Files, QDirIterator::Subdirectories);
        // The person's name and the password are looked for as bytes in whatever files the program
        // left in its directory, at any depth.
        while (files.hasNext()) {
            QFile f(files.next());
            QVERIFY(f.open(QIODevice::ReadOnly));
            const QByteArray bytes = f.readAll();
            QVERIFY2(!bytes.contains(QByteArray(kClerkPassword)), qPrintable(f.fileName()));
            QVERIFY(!bytes.contains("断线"));
        }
    }

    // mkdb --server makes the schema on the database server.ini names, and refuses it the
    // second time; the password comes on standard input.
    void mkdbMakesTheServerDatabaseOnce() {
        TestServer* server = Server();
        const QString db = server->NewDatabase();
        QTemporaryDir tmp;
        const QString ini = tmp.filePath(QStringLiteral("server.ini"));
        QFile f(ini);
        QVERIFY(f.open(QIODevice::WriteOnly));
        // The numbers, not the order in the text, decide what goes where: arg with two values
        // fills %1 and %2 with host and database, and the next call fills %3 with the port.
        f.write(QStringLiteral("[Server]\nHost=%1\nPort=%3\nDatabase=%2\n")
                    .arg(server->SocketDir(), db)
                    .arg(server->Settings(db).port)
                    .toUtf8());
        // Closing writes out the buffer; the tool is another process and would otherwise find an
        // incomplete file.
        f.close();
        const TServerSettings admin = server->Settings(db);
        // Each call is a complete run of the tool. The password goes in as one line, and closing
        // the channel gives the tool an end of input, so it can't wait for more. APP_BIN_DIR must
        // name the directory of the built tools.
        auto mkdb = [&] {
            QProcess p;
            p.start(qEnvironmentVariable("APP_BIN_DIR") + QStringLiteral("/mkdb"),
                    {QStringLiteral("--server"), ini, QStringLiteral("--user"), admin.user,
                     QStringLiteral("--demo")});
            p.write(admin.password.toUtf8() + '\n');
            p.closeWriteChannel();
            p.waitForFinished(60000);
            return p.exitCode();
        };
        QCOMPARE(mkdb(), 0);
        TADOConnection conn;
        conn.ConnectionString = TADOConnection::ConnectionStringFor(admin);
        conn.Open();
        QCOMPARE(Scalar(&conn, QStringLiteral("Select count(*) From Info_Students")),
                 QStringLiteral("20"));
        QCOMPARE(Scalar(&conn, QStringLiteral("Select max(Step) From Sys_Schema")),
                 QString::number(Schema::LatestVersion(Schema::Engine::Server)));
        // The second run must stop with 1 and change nothing: 20 persons still, neither 40 nor
        // none.
        QCOMPARE(mkdb(), 1);
        QCOMPARE(Scalar(&conn, QStringLiteral("Select count(*) From Info_Students")),
                 QStringLiteral("20"));
        // Read back after both runs: the tool was handed this file and must not have stored the
        // password in it.
        QFile written(ini);
        QVERIFY(written.open(QIODevice::ReadOnly));
        QVERIFY(!written.readAll().contains(admin.password.toUtf8()));
    }

    // The tools' password: the terminal or the pipe first, then PGPASSWORD, then the password
    // file; the pipe's line wins over the variable.
    void toolsTakeThePasswordInOrder_data() {
        QTest::addColumn<QString>("piped");
        QTest::addColumn<QString>("variable");
        QTest::addColumn<QString>("file");
        QTest::addColumn<int>("code");
        QTest::newRow("pipe") << "right"
                              << ""
                              << "" << 0;
        // The wrong password from the pipe is final even though the variable holds the right one.
        // The tool must not go on to the next source after a refused login, only when a source is
        // empty.
        QTest::newRow("pipe before the variable") << "wrong"
                                                  << "right"
                                                  << "" << 1;
        QTest::newRow("variable when nothing piped") << ""
                                                     << "right"
                                                     << "wrong" << 0;
        QTest::newRow("password file last") << ""
                                            << ""
                                            << "right" << 0;
    }
    void toolsTakeThePasswordInOrder() {
        QFETCH(QString, piped);
        QFETCH(QString, variable);
        QFETCH(QString, file);
        QFETCH(int, code);
        TestServer* server = Server();
        const QString db = server->NewDatabase();
        const TServerSettings admin = server->Settings(db);
        // Turns the words of the table into passwords: right is the real one, empty stays empty,
        // and anything else becomes a text that isn't the password.
        auto given = [&](const QString& which) {
            return which == QLatin1String("right") ? admin.password
                   : which.isEmpty()               ? QString()
                                                   : QStringLiteral("not-it");
        };
        QTemporaryDir tmp;
        const QString ini = WriteServerIni(tmp.filePath(QStringLiteral("server.ini")), admin);
        const QString passfile = tmp.filePath(QStringLiteral("pgpass"));
        QFile pass(passfile);
        QVERIFY(pass.open(QIODevice::WriteOnly));
        pass.write(QStringLiteral("*:*:*:*:%1\n").arg(given(file)).toUtf8());
        pass.close();
        // libpq ignores a password file that the group or others may read, so with wider
        // permissions the row that relies on the file would fail to log in.
        QFile::setPermissions(passfile, QFile::ReadOwner | QFile::WriteOwner);
        QProcess p;
        QProcessEnvironment env = QProcessEnvironment::systemEnvironment();
        // A PGPASSWORD set where the tests are run would otherwise be used in the rows that leave
        // it empty. Setting PGPASSFILE keeps the password file of the person running the tests out
        // in the same way.
        env.remove(QStringLiteral("PGPASSWORD"));
        if (!variable.isEmpty()) env.insert(QStringLiteral("PGPASSWORD"), given(variable));
        env.insert(QStringLiteral("PGPASSFILE"), passfile);
        p.setProcessEnvironment(env);
        p.start(qEnvironmentVariable("APP_BIN_DIR") + QStringLiteral("/mkdb"),
                {QStringLiteral("--server"), ini, QStringLiteral("--user"), admin.user});
        // With nothing to pipe, not even a line end is written: the tool meets the end of input at
        // once, which is different from an empty line.
        if (!piped.isEmpty()) p.write(given(piped).toUtf8() + '\n');
        p.closeWriteChannel();
        QVERIFY(p.waitForFinished(60000));
        QCOMPARE(p.exitCode(), code);
    }

    // At a terminal the tools ask for the password and do not show what is typed. The tool
    // changes the terminal late, as on a busy machine: a password typed as soon as the prompt
    // shows is read all the same.
    void toolsAskAtATerminalWithoutEcho() {
        TestServer* server = Server();
        const QString db = server->NewDatabase();
        const TServerSettings admin = server->Settings(db);
        QTemporaryDir tmp;
        const QString ini = WriteServerIni(tmp.filePath(QStringLiteral("server.ini")), admin);
        // script gives the tool a pseudo-terminal and passes on what is written to it.
        QProcess p;
        QProcessEnvironment env = QProcessEnvironment::systemEnvironment();
        env.remove(QStringLiteral("PGPASSWORD"));
        // The prompt is Chinese and is looked for as UTF-8 below, so the locale is fixed here,
        // whatever the machine's own is.
        env.insert(QStringLiteral("LC_ALL"), QStringLiteral("C.UTF-8"));
#ifndef __SANITIZE_ADDRESS__
        // The sanitizers' runtime would have to come first as well.
        env.insert(QStringLiteral("LD_PRELOAD"),
                   qEnvironmentVariable("APP_BIN_DIR") + QStringLiteral("/libslowtty.so"));
#endif
        p.setProcessEnvironment(env);
        // Both outputs go into one stream, so the password would be noticed wherever it was shown.
        p.setProcessChannelMode(QProcess::MergedChannels);
        // script runs the command through a shell, hence the quotes around the paths. With -e it
        // hands on the tool's exit code, which is checked below, and its own recording goes to
        // /dev/null.
        p.start(QStringLiteral("script"),
                {QStringLiteral("-q"), QStringLiteral("-e"), QStringLiteral("-c"),
                 QStringLiteral("'%1/mkdb' --server '%2' --user %3")
                     .arg(qEnvironmentVariable("APP_BIN_DIR"), ini, admin.user),
                 QStringLiteral("/dev/null")});
        QVERIFY(p.waitForStarted());
        QByteArray shown;
        // Reads until the prompt appears, the tool ends, or nothing comes for 10 seconds. The
        // whole output is decoded anew each time, because one read may end in the middle of a
        // multi-byte character.
        while (!QString::fromUtf8(shown).contains(QStringLiteral("密码")) &&
               p.state() == QProcess::Running && p.waitForReadyRead(10000))
            shown += p.readAll();
        QVERIFY2(QString::fromUtf8(shown).contains(admin.user), shown.constData());
        // Sent the moment the prompt is seen, when a change of the terminal may still be in its
        // 300 ms wait. A change that also discards waiting input, as TCSAFLUSH does, would then
        // throw the password away and leave the tool waiting.
        p.write(admin.password.toUtf8() + '\n');
        QVERIFY(p.waitForFinished(60000));
        shown += p.readAll();
        QCOMPARE(p.exitCode(), 0);
        QVERIFY2(!shown.contains(admin.password.toUtf8()), shown.constData());
        TADOConnection conn;
        conn.ConnectionString = TADOConnection::ConnectionStringFor(admin);
        conn.Open();
        // The tool ran without --demo here, and the coded list must be filled even so.
        QCOMPARE(Scalar(&conn, QStringLiteral("Select count(*) From Code_StateList")).toInt() > 0,
                 true);
    }

    // A server an earlier build made, before it kept the record of its steps, is known by what
    // it holds and gains the later steps: its rows stay, new keys come after its own, and the
    // steps are applied once.
    void anOlderServerGainsTheLaterSteps_data() {
        // The number of steps the old database already has. OlderDatabase builds it to that state,
        // and the upgrade must begin from there.
        QTest::addColumn<int>("steps");
        QTest::newRow("the first servers") << 0;
        QTest::newRow("with the collection tables") << 1;
        QTest::newRow("with the merge record") << 2;
        QTest::newRow("with the find indexes") << 3;
    }
    void anOlderServerGainsTheLaterSteps() {
        QFETCH(int, steps);
        TestServer* s = Server();
        TADOConnection conn;
        conn.ConnectionString =
            TADOConnection::ConnectionStringFor(s->Settings(s->OlderDatabase(steps)));
        conn.Open();
        // This row stands for the data of the older server. Its key 0000007 has to survive the
        // upgrade, and the save at the end must then get 0000008, so the numbering has to start
        // after the highest key present.
        conn.Execute(
            QStringLiteral("Insert Into Info_Students(ID,ClassID,Name) Values('0000007',1,'早')"));
        QCOMPARE(Schema::Version(&conn), steps);

        const int latest = Schema::LatestVersion(Schema::Engine::Server);
        const Schema::Outcome out = Schema::Upgrade(&conn);
        QVERIFY2(out.error.isEmpty(), qPrintable(out.error));
        QCOMPARE(out.from, steps);
        QCOMPARE(out.to, latest);
        QCOMPARE(Schema::Version(&conn), latest);
        // Builds the list of step numbers from 1 on; for a latest step of 4 it would be 1,2,3,4.
        // The record must match it exactly, which includes the steps the server had before it kept
        // a record and rules out a step noted twice.
        QStringList all;
        for (int step = 1; step <= latest; ++step) all << QString::number(step);
        QCOMPARE(
            Scalar(&conn, QStringLiteral(
                              "Select string_agg(Step::text, ',' Order By Step) From Sys_Schema")),
            all.join(u','));
        // What the later steps make.
        QCOMPARE(
            Scalar(&conn, QStringLiteral("Select string_agg(n, ',') From (Values ('sys_info'), "
                                         "('sub_last'), ('sys_merge'), "
                                         "('info_students_name_trigrams'), "
                                         "('info_students_key')) v(n) Where to_regclass(n) "
                                         "Is Null")),
            QString());
        // The upgrade must give the database its identity once: the row may be neither missing nor
        // doubled.
        QCOMPARE(Scalar(&conn,
                        QStringLiteral("Select count(*) From Sys_Info Where Name = 'DatabaseID'")),
                 QStringLiteral("1"));
        SharedConnection = &conn;
        TADOQuery q;
        q.SetConnection(&conn);
        const QString key = Registrations::InsertRegistration(
            &q, Sql::RegistrationInsert,
            {QStringLiteral("1"), QStringLiteral("41"), QStringLiteral("11"), QStringLiteral("21"),
             QStringLiteral("晚"), mkdb::IdNumberFor(8), QString(), QString(), Sql::HospitalCode,
             Sql::HospitalName});
        SharedConnection = nullptr;
        QCOMPARE(key, QStringLiteral("0000008"));
        // A second upgrade finds the newest version already there, so it starts at the latest step
        // and has nothing left to apply.
        QCOMPARE(Schema::Upgrade(&conn).from, latest);
    }

    // A clerk's role may not change tables: on an older server the steps wait, named, and the
    // server stays as it was.
    void aClerkLeavesAnOlderServerAsItWas() {
        TestServer* s = Server();
        const QString db = s->OlderDatabase(1);
        // Roles are shared by the whole server, so the name is built from the database's own,
        // which is new.
        const QString role = db + QStringLiteral("_clerk");
        s->CreateRole(role, QString::fromUtf8(kClerkPassword));
        TADOConnection admin;
        admin.ConnectionString = TADOConnection::ConnectionStringFor(s->Settings(db));
        admin.Open();
        // These rights let the clerk work with the rows, but PostgreSQL lets only a table's owner
        // alter it. That is what makes the upgrade below fail.
        admin.Execute(
            QStringLiteral(
                "Grant Select, Insert, Update, Delete On All Tables In Schema public To ") +
            role);
        TADOConnection clerk;
        clerk.ConnectionString = TADOConnection::ConnectionStringFor(
            s->Settings(db, role, QString::fromUtf8(kClerkPassword)));
        clerk.Open();

        const Schema::Outcome out = Schema::Upgrade(&clerk);
        QVERIFY(!out.error.isEmpty());
        QCOMPARE(out.from, 1);
        QCOMPARE(out.to, 1);
        // The database already has the first step, so mid(1) leaves that one out. The remaining
        // names must come back in the order of the steps.
        QStringList waiting;
        for (const Schema::Step& step : Schema::Steps(Schema::Engine::Server).mid(1))
            waiting << QString::fromUtf8(step.feature);
        QCOMPARE(out.waiting, waiting);
        QVERIFY(!clerk.InTransaction());
        // Asked through the administrator's connection, so a table can't seem absent for lack of
        // rights. to_regclass gives NULL for a name that doesn't exist; if either table had been
        // made, the Case would give NULL and the comparison would fail.
        QCOMPARE(
            Scalar(&admin, QStringLiteral("Select Case When to_regclass('sys_schema') Is Null And "
                                          "to_regclass('sys_merge') Is Null Then 'as it was' End")),
            QStringLiteral("as it was"));
        QCOMPARE(Schema::Version(&admin), 1);
    }

    // mkdb --from moves a file onto a new server in one step: its colleges, classes, coded
    // lists, registrations, submissions and identity, row for row with their keys; the
    // numbering goes on after them. A server that holds the tables is refused, and so is a file
    // that breaks a rule.
    void mkdbMovesAFileOntoTheServer() {
        TestServer* server = Server();
        ProgramDir file({.demo = true});
        // The added rows have keys far from the next free number, such as 77 and 500, so a move
        // that numbered the rows anew would show. Parents go in before the rows that refer to
        // them: the college, then its class, then the person's place in it.
        file.Exec(QStringLiteral("Insert Into Code_XiS(ID,Name,SID) Values(77,'迁移学院','M')"));
        file.Exec(
            QStringLiteral("Insert Into Code_BanJInfo(ID,Name,XiS_ID) Values(500,'MBA班',77)"));
        file.Exec(
            QStringLiteral("Update Info_Students Set ClassID = 500, SmallID = 'S9' Where ID "
                           "= '0000003'"));
        file.Exec(
            QStringLiteral("Insert Into Sub_Batch(ID,Time,Kind,FileName,Rows) Values(4,"
                           "'2026-12-01 10:00:00','全部','a.xls',20)"));
        file.Exec(
            QStringLiteral("Insert Into Sub_Last(ID,BatchID,Name,CID) Select ID,4,Name,CID "
                           "From Info_Students"));
        file.Exec(
            QStringLiteral("Insert Into Pay_Standard(Year,SFQK,Amount) Values(2027,'21',38000)"));
        // The keys follow from the persons': 40 + 1, 40 + 2 and 40 + 3 give payments 41, 42 and
        // 43. The refund below refers to 41, and the last part of the test spoils 43.
        file.Exec(QStringLiteral(
            "Insert Into Pay_Payment(ID,Year,StudentID,Name,CID,Amount,PaidOn,Receipt,ImportTag,"
            "BatchID) Select 40 + CAST(ID AS INTEGER),2027,ID,Name,CID,38000,'2027-01-02','R' || "
            "ID,'db-1.mdb',4 From Info_Students Where CAST(ID AS INTEGER) <= 3"));
        file.Exec(QStringLiteral(
            "Insert Into Pay_Refund(ID,PaymentID,Year,StudentID,Name,CID,TypeID,Amount,RefundedOn) "
            "Select 9,ID,Year,StudentID,Name,CID,'1',1000,'2027-02-01' From Pay_Payment Where ID "
            "= 41"));
        const QString db = server->NewDatabase();
        const TServerSettings admin = server->Settings(db);
        QTemporaryDir tmp;
        const QString ini = WriteServerIni(tmp.filePath(QStringLiteral("server.ini")), admin);
        auto mkdb = [&](const QString& from) {
            QProcess p;
            p.setProcessChannelMode(QProcess::ForwardedErrorChannel);
            p.start(qEnvironmentVariable("APP_BIN_DIR") + QStringLiteral("/mkdb"),
                    {QStringLiteral("--server"), ini, QStringLiteral("--user"), admin.user,
                     QStringLiteral("--from"), from});
            p.write(admin.password.toUtf8() + '\n');
            p.closeWriteChannel();
            p.waitForFinished(60000);
            return p.exitCode();
        };
        QCOMPARE(mkdb(file.DbPath()), 0);
        TADOConnection conn;
        conn.ConnectionString = TADOConnection::ConnectionStringFor(admin);
        conn.Open();
        // The same statement runs on the server and on the file, and the rows are compared as
        // text. The ordering matters because the two engines may return unordered rows
        // differently.
        for (const char* sql :
             {"Select ID,Name,SID From Code_XiS Order By ID",
              "Select ID,Name,XiS_ID From Code_BanJInfo Order By ID",
              "Select ID,Name,MasterID From Code_StateList Order By ID",
              "Select "
              "ID,SmallID,ClassID,AreaID,SortID,SFQK,Name,CID,Tel,Address,HosCode,HosName "
              "From Info_Students Order By ID",
              "Select ID,Time,Kind,FileName,Rows From Sub_Batch Order By ID",
              "Select ID,BatchID,Name,CID,Deleted From Sub_Last Order By ID",
              "Select Name,Value From Sys_Info Order By Name",
              "Select Year,SFQK,Amount From Pay_Standard",
              "Select ID,Year,StudentID,Name,CID,Amount,PaidOn,Receipt,ImportTag,BatchID From "
              "Pay_Payment Order By ID",
              "Select ID,PaymentID,StudentID,TypeID,Amount,RefundedOn From Pay_Refund"})
            QCOMPARE(RowsOf(&conn, QString::fromLatin1(sql)),
                     RowsOf(file.Connection(), QString::fromLatin1(sql)));
        // The next number must follow the highest key in the file: from 0000020, read as 20, the
        // server has to go on with 21.
        QCOMPARE(Scalar(&conn, QStringLiteral("Select nextval('info_students_key')")),
                 QString::number(
                     file.Scalar(QStringLiteral("Select max(ID) From Info_Students")).toInt() + 1));
        // These tables take their numbers from sequences of their own, which don't move when rows
        // are inserted with their keys given. Without a correction the next insert would start
        // again at a low number and meet an existing key.
        for (const char* table : {"Pay_Payment", "Pay_Refund", "Sub_Batch"})
            QCOMPARE(Scalar(&conn, QStringLiteral("Select nextval(pg_get_serial_sequence('%1', "
                                                  "'id'))")
                                       .arg(QString::fromLatin1(table).toLower())),
                     QString::number(
                         file.Scalar(QStringLiteral("Select max(ID) From ") + QLatin1String(table))
                             .toInt() +
                         1));
        // The same file again onto the database just filled: it must be refused.
        QCOMPARE(mkdb(file.DbPath()), 1);
        // The administrator's own search by part of a class name, as README.md gives it.
        QFile readme(qEnvironmentVariable("APP_SOURCE_DIR") + QStringLiteral("/README.md"));
        QVERIFY(readme.open(QIODevice::ReadOnly));
        // Takes the statement out of the README between its backquotes and without the semicolon,
        // so the documented text itself is tested. Rewording its beginning there makes the match
        // empty and fails the check below.
        const QString search =
            QRegularExpression(QStringLiteral("`(SELECT \\* FROM Code_BanJInfo WHERE [^`]*);`"))
                .match(QString::fromUtf8(readme.readAll()))
                .captured(1);
        QVERIFY(!search.isEmpty());
        QCOMPARE(RowsOf(&conn, search), QStringList{QStringLiteral("500|MBA班|77")});

        // A row the server refuses, after the rows it took: none of them stays.
        const QString second = server->NewDatabase();
        WriteServerIni(ini, server->Settings(second));
        // Puts a zero character into the name of payment 43. The file keeps it, but a PostgreSQL
        // text can't hold one, so the server refuses the row in the middle of the move.
        file.Exec(
            QStringLiteral("Update Pay_Payment Set Name = '断' || char(0) || '名' Where ID = 43"));
        QCOMPARE(mkdb(file.DbPath()), 1);
        TADOConnection empty;
        empty.ConnectionString = TADOConnection::ConnectionStringFor(server->Settings(second));
        empty.Open();
        // No table at all may remain, not just no rows. PostgreSQL undoes the making of tables
        // with the transaction, and a database left half made would be refused at the next
        // attempt.
        QCOMPARE(Scalar(&empty, QStringLiteral("Select count(*) From information_schema.tables "
                                               "Where table_schema = current_schema()")),
                 QStringLiteral("0"));
    }

    // Two clerks register 1,000 persons each at the same moment into one class.
    void twoClerksAtOnceTakeDistinctKeys() {
        const TServerSettings s = NewProgramDatabase(QStringLiteral("clerk"));
        const int each = 1000;
        QProcess clerks[2];
        // Both children are started before either gets its settings. They wait on standard input
        // meanwhile, so their work overlaps instead of running one after the other.
        for (QProcess& p : clerks) {
            p.setProcessChannelMode(QProcess::ForwardedErrorChannel);
            p.start(QCoreApplication::applicationFilePath(),
                    {QStringLiteral("--register"), QString::number(each)});
            QVERIFY(p.waitForStarted());
        }
        for (QProcess& p : clerks) {
            // The password goes through the pipe; no process shows it on its command line.
            QFile proc(QStringLiteral("/proc/%1/cmdline").arg(p.processId()));
            // Checked before the settings are written, while the child is still waiting for them
            // and its entry in /proc exists.
            if (proc.open(QIODevice::ReadOnly))
                QVERIFY(!proc.readAll().contains(QByteArray(kClerkPassword)));
            // Host, port, database, user and password, in the order in which RegisterAsChild reads
            // the lines.
            p.write((s.host + QLatin1Char('\n') + QString::number(s.port) + QLatin1Char('\n') +
                     s.database + QLatin1Char('\n') + s.user + QLatin1Char('\n') + s.password +
                     QLatin1Char('\n'))
                        .toUtf8());
            p.closeWriteChannel();
        }
        for (QProcess& p : clerks) {
            QVERIFY(p.waitForFinished(120000));
            QCOMPARE(p.exitCode(), 0);
        }
        TADOConnection conn;
        conn.ConnectionString = TADOConnection::ConnectionStringFor(s);
        conn.Open();
        QCOMPARE(Scalar(&conn, QStringLiteral("Select count(*) From Info_Students Where Name Like "
                                              "'同时%'")),
                 QString::number(2 * each));
        // 2,000 new persons and the 20 of the demo make 2,020 different keys; one key fewer would
        // mean that two clerks had shared it.
        QCOMPARE(Scalar(&conn, QStringLiteral("Select count(distinct ID) From Info_Students")),
                 QString::number(2 * each + 20));
        // The highest key must be 0002020: the number padded with zeros to seven places, where
        // text order and number order agree. With 2,020 different keys this also shows that no
        // number was skipped.
        QCOMPARE(Scalar(&conn, QStringLiteral("Select max(ID) From Info_Students")),
                 QStringLiteral("%1").arg(2 * each + 20, 7, 10, QLatin1Char('0')));
    }
};

// The helper's arguments are looked at first, because Qt Test would reject --register as an
// unknown option. The helper needs no more than a QCoreApplication, while the tests run under the
// program's own application class.
int main(int argc, char** argv) {
    if (argc == 3 && std::string(argv[1]) == "--register") {
        QCoreApplication app(argc, argv);
        return RegisterAsChild(std::atoi(argv[2]));
    }
    TApplication app(argc, argv);
    ServerTest test;
    return QTest::qExec(&test, argc, argv);
}

#include "tst_server.moc"
