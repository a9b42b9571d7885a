// Several clerks on one database server: registrations saved per second by 1, 4 and 16 clients
// at once, each a process with its own connection saving as the registration window saves,
// against psql clients running the same inserts one transaction a row; and the registration
// list and one college's list read over the server into the grid, against libpq reading the
// same statement.
//
// And what the server's record of changes costs: saves and a merge into a database whose
// triggers record them, against the same database without the record's triggers.
//
// The server is a throwaway cluster made by scripts/pg-test-server.sh; without one the rows are
// reported as not measured. Arguments pick measurements (list, saves, record); none runs all.
#include <libpq-fe.h>

#include <QApplication>
#include <QElapsedTimer>
#include <QFile>
#include <QProcess>
#include <QRandomGenerator>
#include <QStandardPaths>
#include <QTemporaryDir>
#include <cstdio>
#include <iostream>
#include <memory>
#include <string>

#include "backup/backup.h"
#include "backup/serverundo.h"
#include "benchutil.h"
#include "data/funpub.h"
#include "data/makedb.h"
#include "data/registrations.h"
#include "data/statements.h"
#include "dataimport/merge.h"
#include "registrationgrid.h"
#include "testserver.h"

using namespace bench;

namespace {

volatile std::size_t g_sink = 0;

// Where a client saves: the settings of its login and the class it registers into, one a line.
struct Target {
    TServerSettings login;
    QString collegeCode, className;
};

QByteArray Lines(const Target& t) {
    return (QStringList{t.login.host, t.login.database, t.login.user, t.login.password,
                        t.collegeCode, t.className}
                .join(QLatin1Char('\n')) +
            QLatin1Char('\n'))
        .toUtf8();
}

bool ReadLine(QString& out) {
    std::string line;
    if (!std::getline(std::cin, line)) return false;
    out = QString::fromStdString(line);
    return true;
}

// The person `index` of the benchmark: a name and identity number of its own.
Registrations::Registration Person(const Target& t, long index) {
    return {.CollegeCode = t.collegeCode,
            .ClassName = t.className,
            .District = QStringLiteral("41"),
            .Category = QStringLiteral("11"),
            .Status = QStringLiteral("21"),
            .Name = QStringLiteral("并发%1").arg(index),
            .Number = mkdb::IdNumberFor(index),
            .Tel = QStringLiteral("13800000000"),
            .Address = QStringLiteral("学府路1号")};
}

// A client process: logs in with the settings on standard input (never on the command line),
// says "ready", and on "go" saves `saves` new registrations one after another through the
// registration window's save, then says "done".
int Clerk(int saves, long firstPerson) {
    Target t;
    if (!ReadLine(t.login.host) || !ReadLine(t.login.database) || !ReadLine(t.login.user) ||
        !ReadLine(t.login.password) || !ReadLine(t.collegeCode) || !ReadLine(t.className))
        return 2;
    dialogs::Script boxes;  // a box is a failure, printed instead of waited for
    boxes.onUnexpected = [](const QString& problem) {
        std::fprintf(stderr, "clerk: %s\n", qPrintable(problem));
        std::exit(3);
    };
    TADOConnection conn;
    conn.ConnectionString = TADOConnection::ConnectionStringFor(t.login);
    try {
        conn.Open();
    } catch (const Exception& e) {
        std::fprintf(stderr, "clerk: %s\n", qPrintable(e.Message()));
        return 4;
    }
    SharedConnection = &conn;
    TADOQuery q;
    q.SetConnection(&conn);
    std::printf("ready\n");
    std::fflush(stdout);
    QString go;
    if (!ReadLine(go) || go != QLatin1String("go")) return 2;
    for (int i = 0; i < saves; ++i) {
        const auto saved = Registrations::SaveRegistration(&q, Person(t, firstPerson + i), {});
        if (saved.End != Registrations::SaveEnd::Saved) return 5;
    }
    std::printf("done\n");
    std::fflush(stdout);
    SharedConnection = nullptr;
    return 0;
}

void WaitForLine(QProcess& p, const char* line) {
    while (!p.canReadLine())
        if (!p.waitForReadyRead(120000))
            throw std::runtime_error(std::string("a client did not say ") + line);
    if (p.readLine().trimmed() != line)
        throw std::runtime_error(std::string("a client did not say ") + line);
}

// Clients started, each given its input, until each has said "ready"; then to every one at
// once what sets it off, and the seconds until the last has said "done".
double RunClients(std::vector<std::unique_ptr<QProcess>>& clients,
                  const std::vector<QByteArray>& inputs, const std::vector<QByteArray>& go) {
    for (std::size_t i = 0; i < clients.size(); ++i) {
        if (!clients[i]->waitForStarted()) throw std::runtime_error("a client did not start");
        clients[i]->write(inputs[i]);
    }
    for (auto& p : clients) WaitForLine(*p, "ready");
    QElapsedTimer timer;
    timer.start();
    // Written out to every client before any is waited for: a process's buffered input would
    // otherwise reach it only while it is the one waited for, one client after another.
    for (std::size_t i = 0; i < clients.size(); ++i) clients[i]->write(go[i]);
    for (auto& p : clients) {
        while (p->bytesToWrite() > 0)
            if (!p->waitForBytesWritten(60000)) throw std::runtime_error("a client took no input");
        p->closeWriteChannel();
    }
    for (auto& p : clients) WaitForLine(*p, "done");
    const double seconds = double(timer.nsecsElapsed()) / 1e9;
    for (auto& p : clients) {
        p->waitForFinished(60000);
        if (p->exitStatus() != QProcess::NormalExit || p->exitCode() != 0)
            throw std::runtime_error("a client failed");
    }
    return seconds;
}

std::unique_ptr<QProcess> NewClient(const QString& program, const QStringList& args) {
    auto p = std::make_unique<QProcess>();
    p->setProcessChannelMode(QProcess::ForwardedErrorChannel);
    p->start(program, args);
    return p;
}

class Bench {
  public:
    // `admin` owns the database; the clients log in as a clerk of their own role, as in an
    // office.
    explicit Bench(const TServerSettings& admin) : login_(admin) {
        TADOConnection& owner = owner_;
        owner.ConnectionString = TADOConnection::ConnectionStringFor(admin);
        owner.Open();
        login_.user = QStringLiteral("bench_clerk");
        login_.password = QString::number(QRandomGenerator::system()->generate64(), 36);
        for (const QString& grant :
             {QStringLiteral("Create Role bench_clerk Login Password '%1'").arg(login_.password),
              QStringLiteral("Grant Select, Insert, Update, Delete On All Tables In Schema public "
                             "To bench_clerk"),
              QStringLiteral("Grant Usage On All Sequences In Schema public To bench_clerk")}) {
            TADOQuery q;
            q.SetConnection(&owner);
            if (!RunSQL(&q, grant)) throw std::runtime_error("the clerk's role was not made");
        }
        conn_.ConnectionString = TADOConnection::ConnectionStringFor(login_);
        conn_.Open();
        SharedConnection = &conn_;
        boxes_.onUnexpected = [](const QString& what) {
            std::fprintf(stderr, "unexpected box: %s\n", qPrintable(what));
        };
        const QByteArray host = login_.host.toUtf8(), db = login_.database.toUtf8(),
                         user = login_.user.toUtf8(), password = login_.password.toUtf8();
        const char* keys[] = {"host", "dbname", "user", "password", "client_encoding", nullptr};
        const char* values[] = {host.constData(),     db.constData(), user.constData(),
                                password.constData(), "UTF8",         nullptr};
        raw_ = PQconnectdbParams(keys, values, 0);
        if (PQstatus(raw_) != CONNECTION_OK) throw std::runtime_error(PQerrorMessage(raw_));
        TADOQuery q;
        q.SetConnection(&conn_);
        if (!RunSQL(&q, QStringLiteral("Select ID, Name, XiS_ID From Code_BanJInfo Order By ID")) ||
            q.IsEmpty())
            throw std::runtime_error("no class to register into");
        classKey_ = q.Fields(0).AsString();
        target_ = {login_, q.Fields(2).AsString(), q.Fields(1).AsString()};
    }
    ~Bench() {
        PQfinish(raw_);
        SharedConnection = nullptr;
    }

    void Listing(const QString& sql, const QString& name, int warmup, int runs) {
        RegistrationGrid g;
        g.grid.show();
        QCoreApplication::processEvents();
        const QByteArray text = sql.toUtf8();
        std::size_t rows = 0;
        Pair p = Compare(
            warmup, runs,
            [&] {
                return Seconds([&] {
                    if (!RunSQL(&g.query, sql)) throw std::runtime_error("listing failed");
                    g_sink = g_sink + ReadModel(g.grid);
                });
            },
            [&] { return Seconds([&] { rows = ReadRaw(text); }); });
        Print({name + QStringLiteral(", over the server"), QStringLiteral("RunSQL+model"),
               QStringLiteral("libpq PQexec"), QStringLiteral("ms"), 1e3, true, 1.5, 0,
               QStringLiteral("%1 rows; 13 columns read from the grid's model as QString, every "
                              "value read by libpq")
                   .arg(rows)},
              p);
    }

    // Registrations per second of `clients` clients at once, each saving its share of `saves`,
    // against as many psql clients inserting the same rows one transaction a row. Gives the
    // program's figures for comparing one count of clients with another.
    Stats Saves(int clients, int saves, int runs) {
        const int each = saves / clients;
        const QString self = QCoreApplication::applicationFilePath();
        const QString psql = QStandardPaths::findExecutable(QStringLiteral("psql"));
        auto program = [&] {
            std::vector<std::unique_ptr<QProcess>> procs;
            std::vector<QByteArray> inputs;
            for (int c = 0; c < clients; ++c) {
                procs.push_back(NewClient(self, {QStringLiteral("--clerk"), QString::number(each),
                                                 QString::number(nextPerson_)}));
                nextPerson_ += each;
                inputs.push_back(Lines(target_));
            }
            return each * clients /
                   RunClients(procs, inputs, std::vector<QByteArray>(procs.size(), "go\n"));
        };
        auto reference = [&] {
            std::vector<std::unique_ptr<QProcess>> procs;
            std::vector<QByteArray> inputs;
            QProcessEnvironment env = QProcessEnvironment::systemEnvironment();
            env.insert(QStringLiteral("PGPASSWORD"), login_.password);  // never an argument
            for (int c = 0; c < clients; ++c) {
                auto p = std::make_unique<QProcess>();
                p->setProcessEnvironment(env);
                p->setProcessChannelMode(QProcess::ForwardedErrorChannel);
                p->start(psql,
                         {QStringLiteral("-X"), QStringLiteral("-q"), QStringLiteral("-v"),
                          QStringLiteral("ON_ERROR_STOP=1"), QStringLiteral("-h"), login_.host,
                          QStringLiteral("-p"), QString::number(login_.port), QStringLiteral("-d"),
                          login_.database, QStringLiteral("-U"), login_.user});
                procs.push_back(std::move(p));
                inputs.push_back(QByteArray("\\echo ready\n"));
            }
            // Each client's rows in a script of its own, which it is told to run.
            QTemporaryDir scripts;
            std::vector<QByteArray> go;
            for (int c = 0; c < clients; ++c) {
                QByteArray body;
                for (int i = 0; i < each; ++i) body += InsertText(Person(target_, nextPerson_++));
                QFile f(scripts.filePath(QStringLiteral("client%1.sql").arg(c)));
                if (!f.open(QIODevice::WriteOnly) || f.write(body) != body.size())
                    throw std::runtime_error("cannot write a psql script");
                go.push_back("\\i " + f.fileName().toUtf8() + "\n\\echo done\n");
            }
            return each * clients / RunClients(procs, inputs, go);
        };
        Pair p = Compare(1, runs, program, reference);
        Print({QStringLiteral("20%1 registrations saved by %2 client%3 at once")
                   .arg(QChar(clients == 1   ? 'a'
                              : clients == 4 ? 'b'
                                             : 'c'))
                   .arg(clients)
                   .arg(clients == 1 ? QString() : QStringLiteral("s")),
               QStringLiteral("SaveRegistration"), QStringLiteral("psql insert"),
               QStringLiteral("rows/s"), 1, false, 0, 0,
               QStringLiteral("%1 saves a run, each a transaction, keys from the server's sequence")
                   .arg(each * clients),
               true},
              p);
        return p.program;
    }

    // Corrections of registrations through the window's save, which changes a row only while
    // it has the version it was loaded with: with the trigger that counts the version up, against
    // the same statements with that trigger off.
    void Corrections(int count, int runs) {
        TADOQuery q;
        q.SetConnection(&conn_);
        std::vector<Registrations::Loaded> rows;
        for (int i = 0; i < count; ++i) {
            const auto saved =
                Registrations::SaveRegistration(&q, Person(target_, nextPerson_++), {});
            if (saved.End != Registrations::SaveEnd::Saved)
                throw std::runtime_error("a save failed");
            rows.push_back({saved.Key, QStringLiteral("1")});
        }
        long round = 0;
        auto correct = [&](bool versioned) {
            owner_.Execute(
                QStringLiteral("ALTER TABLE Info_Students %1 TRIGGER "
                               "Info_Students_RowVersion")
                    .arg(versioned ? QStringLiteral("ENABLE") : QStringLiteral("DISABLE")));
            ++round;
            return Seconds([&] {
                       for (Registrations::Loaded& l : rows) {
                           Registrations::Registration r = Person(target_, round);
                           r.Tel = QString::number(13900000000LL + round);
                           if (Registrations::SaveRegistration(&q, r, l).End !=
                               Registrations::SaveEnd::Saved)
                               throw std::runtime_error("a correction failed");
                           if (versioned) l.Version = QString::number(l.Version.toLongLong() + 1);
                       }
                   }) /
                   double(rows.size());
        };
        Pair p = Compare(
            1, runs, [&] { return correct(true); }, [&] { return correct(false); });
        owner_.Execute(
            QStringLiteral("ALTER TABLE Info_Students ENABLE TRIGGER Info_Students_RowVersion"));
        Print({QStringLiteral("20e a correction, with the row version"),
               QStringLiteral("SaveRegistration"), QStringLiteral("without the version's trigger"),
               QStringLiteral("ms"), 1e3, true, 1.1, 0,
               QStringLiteral("%1 corrections a run, each a transaction that changes the row only "
                              "at the version it was loaded with")
                   .arg(count)},
              p);
    }

  private:
    QString Scalar(const QString& sql) {
        TADOQuery q;
        q.SetConnection(&conn_);
        if (!RunSQL(&q, sql) || q.IsEmpty()) throw std::runtime_error("a count failed");
        return q.Fields(0).AsString();
    }

    // The registration as psql inserts it, in one transaction of its own, its key from the
    // server's sequence as the program takes it.
    QByteArray InsertText(const Registrations::Registration& r) const {
        auto quoted = [](const QString& s) {
            return QLatin1Char('\'') + QString(s).replace(QLatin1Char('\''), QLatin1String("''")) +
                   QLatin1Char('\'');
        };
        const QStringList values = {
            QStringLiteral("lpad(nextval('info_students_key')::text, 7, '0')"),
            classKey_,
            r.District,
            r.Category,
            r.Status,
            quoted(r.Name),
            quoted(r.Number),
            quoted(r.Tel),
            quoted(r.Address),
            quoted(Sql::HospitalCode),
            quoted(Sql::HospitalName)};
        return (QStringLiteral("BEGIN;\n") +
                QString(Sql::RegistrationInsert)
                    .replace(QStringLiteral("Values(?,?,?,?,?,?,?,?,?,?,?)"),
                             QStringLiteral("Values(") + values.join(QLatin1Char(',')) +
                                 QLatin1Char(')')) +
                QStringLiteral(";\nCOMMIT;\n"))
            .toUtf8();
    }

    // The statement through libpq alone, every value of every row read.
    std::size_t ReadRaw(const QByteArray& sql) {
        PGresult* r = PQexec(raw_, sql.constData());
        if (PQresultStatus(r) != PGRES_TUPLES_OK) {
            const std::string why = PQresultErrorMessage(r);
            PQclear(r);
            throw std::runtime_error(why);
        }
        const int rows = PQntuples(r), cols = PQnfields(r);
        std::size_t bytes = 0;
        for (int i = 0; i < rows; ++i)
            for (int c = 0; c < cols; ++c)
                bytes += std::size_t(PQgetlength(r, i, c)) + std::size_t(*PQgetvalue(r, i, c));
        PQclear(r);
        g_sink = g_sink + bytes;
        return std::size_t(rows);
    }

    TServerSettings login_;  // the clerk's
    TADOConnection owner_;   // the database owner's
    TADOConnection conn_;
    dialogs::Script boxes_;
    PGconn* raw_ = nullptr;
    Target target_;
    QString classKey_;
    long nextPerson_ = 10000000;
};

// Rows 22: the same work on two databases made alike, one of which has the record's triggers
// dropped. Runs alternate between them; the undo after each merge is not timed.
void RecordCost(TestServer* server, int n, int runs) {
    TADOConnection with, without;
    for (TADOConnection* c : {&with, &without}) {
        c->ConnectionString =
            TADOConnection::ConnectionStringFor(server->Settings(server->NewDatabase()));
        c->Open();
        std::fprintf(stderr, "making a server database of %d registrations...\n", n);
        mkdb::MakeServerDatabase(c, {.students = n});
    }
    for (const char* table : {"Info_Students", "Pay_Payment", "Pay_Refund", "Pay_Standard"})
        for (const char* op : {"Insert", "Update", "Delete"})
            without.Execute(QStringLiteral("Drop Trigger %1_Audit_%2 On %1")
                                .arg(QLatin1String(table), QLatin1String(op)));
    const int saves = 300;
    long next = 30000000;
    auto saving = [&](TADOConnection* c) {
        SharedConnection = c;
        TADOQuery q;
        q.SetConnection(c);
        q.SQL.Add(QStringLiteral("Select ID, Name, XiS_ID From Code_BanJInfo Order By ID"));
        q.Open();
        const Target t{{}, q.Fields(2).AsString(), q.Fields(1).AsString()};
        return Seconds([&] {
            for (int i = 0; i < saves; ++i)
                if (Registrations::SaveRegistration(&q, Person(t, next++), {}).End !=
                    Registrations::SaveEnd::Saved)
                    throw std::runtime_error("a save failed");
        });
    };
    Print({QStringLiteral("22a saves with the record of changes"), QStringLiteral("recorded"),
           QStringLiteral("no record"), QStringLiteral("ms"), 1e3 / saves, true, 1.2, 0,
           QStringLiteral("ms a save, %1 saves a run by SaveRegistration, one transaction each, "
                          "at %2 registrations")
               .arg(saves)
               .arg(n)},
          Compare(
              1, runs, [&] { return saving(&with); }, [&] { return saving(&without); }));

    // A copy whose persons the merge finds in their classes and corrects, and some it adds.
    const int copied = 20000;
    QTemporaryDir dir;
    const QString source = dir.filePath(QStringLiteral("copy.mdb"));
    mkdb::MakeDatabase(source, {.students = copied, .seed = 7});
    TADOConnection from;
    from.ConnectionString = TADOConnection::ConnectionStringFor(source, true);
    from.Open();
    auto merging = [&](TADOConnection* c) {
        SharedConnection = c;
        TADOQuery rows, target;
        rows.SetConnection(&from);
        target.SetConnection(c);
        if (!RunSQL(&rows, Sql::ImportSourceList())) throw std::runtime_error("no source");
        const double seconds = Seconds([&] {
            const TMergeBackup backup = BackupBeforeMerge(c);
            const TMergeResult r = MergeRegistrations(&rows, &target);
            MergeBackupDone(c, backup, r.End == TMergeEnd::Completed);
            if (r.End != TMergeEnd::Completed) throw std::runtime_error("the merge failed");
        });
        ServerUndo::Undo(c, ServerUndo::Last(c));
        return seconds;
    };
    Print({QStringLiteral("22b a merge with the record of changes"), QStringLiteral("recorded"),
           QStringLiteral("no record"), QStringLiteral("s"), 1, true, 1.2, 0,
           QStringLiteral("a copy of %1 registrations merged into %2 (record for its undo, the "
                          "merge, its end), undone after each run")
               .arg(copied)
               .arg(n)},
          Compare(
              1, runs, [&] { return merging(&with); }, [&] { return merging(&without); }));
    SharedConnection = nullptr;
}

}  // namespace

int main(int argc, char** argv) {
    if (argc == 4 && std::string(argv[1]) == "--clerk") {
        QCoreApplication app(argc, argv);
        return Clerk(std::atoi(argv[2]), std::atol(argv[3]));
    }
    QApplication app(argc, argv);
    if (qEnvironmentVariableIsEmpty("APP_SOURCE_DIR"))
        qputenv("APP_SOURCE_DIR", QByteArray(BENCH_SOURCE_DIR));
    QString why;
    TestServer* server = TestServer::Instance(&why);
    if (!server) {
        PrintSkipped(QStringLiteral("20 saves on the server"), QStringLiteral("no server: ") + why);
        PrintSkipped(QStringLiteral("21 listing over the server"),
                     QStringLiteral("no server: ") + why);
        PrintSkipped(QStringLiteral("22 the record of changes"),
                     QStringLiteral("no server: ") + why);
        return 0;
    }
    const int runs = Runs(7);
    const QStringList args = app.arguments().mid(1);
    auto wanted = [&](const char* what) {
        return args.isEmpty() || args.contains(QLatin1String(what));
    };
    try {
        const int n = bench::Students("BENCH_N", 100000);
        if (wanted("record")) RecordCost(server, n, runs);
        if (!wanted("list") && !wanted("saves")) return 0;
        const QString db = server->NewDatabase();
        std::fprintf(stderr, "making a server database of %d registrations...\n", n);
        const double made = Seconds([&] {
            TADOConnection admin;
            admin.ConnectionString = TADOConnection::ConnectionStringFor(server->Settings(db));
            admin.Open();
            mkdb::MakeServerDatabase(&admin, {.students = n});
        });
        std::fprintf(stderr, "made in %.1f s\n", made);
        Bench b(server->Settings(db));
        if (wanted("list")) {
            b.Listing(Sql::RegistrationList(QStringLiteral(" Where 1=1 ")),
                      QStringLiteral("21a list all"), 2, runs);
            b.Listing(Sql::RegistrationList(
                          Sql::CollegeListCondition(QStringLiteral("3"), QStringLiteral("11"))),
                      QStringLiteral("21b one college and category"), 5, runs * 2);
        }
        if (!wanted("saves")) return 0;
        if (QStandardPaths::findExecutable(QStringLiteral("psql")).isEmpty()) {
            PrintSkipped(QStringLiteral("20 saves on the server"),
                         QStringLiteral("the psql program is not installed"));
            return 0;
        }
        const int saves = bench::Students("BENCH_SAVES", 3200);
        const int saveRuns = std::max(3, runs / 2);
        const Stats one = b.Saves(1, saves, saveRuns);
        b.Saves(4, saves, saveRuns);
        const Stats sixteen = b.Saves(16, saves, saveRuns);
        Print({QStringLiteral("20d 16 clients against 1"), QStringLiteral("16 clients"),
               QStringLiteral("1 client"), QStringLiteral("rows/s"), 1, false, 4.0, 0,
               QStringLiteral("registrations saved per second, rows 20c and 20a")},
              {sixteen, one});
        b.Corrections(400, saveRuns);
    } catch (const std::exception& e) {
        std::fprintf(stderr, "bench_server: %s\n", e.what());
        return 1;
    }
    return 0;
}
