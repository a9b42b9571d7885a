/*
 * Starts at most one database cluster per test program and gives tests their way into it.
 * Instance() makes and starts it through a shell script and keeps either the server or the reason
 * it failed, so later calls get the same answer without a new attempt. Settings() turns the socket
 * folder and the password into connection settings, Exec() opens a short connection with them, and
 * NewDatabase() and CreateRole() are built on Exec().
 */
#include "testserver.h"

#include <QCoreApplication>
#include <QFile>
#include <QProcess>
#include <QRandomGenerator>
#include <cstdio>
#include <cstdlib>
#include <memory>

#include "testsupport.h"

namespace {
// Empty until a start succeeds, and empty again once the post routine has stopped the server;
// Instance() gives null after that, as it does not start a second one.
std::unique_ptr<TestServer> g_server;

QString Script() {
    return qEnvironmentVariable("APP_SOURCE_DIR") + QStringLiteral("/scripts/pg-test-server.sh");
}
}  // namespace

TestServer* TestServer::InstanceOrSkip() {
    QString why;
    TestServer* server = Instance(&why);
    if (!server) {
        std::fprintf(stderr, "SKIP: no database server can run here: %s\n", qPrintable(why));
        std::exit(kSkipExitCode);
    }
    return server;
}

bool TestServer::EngineRequested() {
    return qEnvironmentVariable("APP_TEST_ENGINE") == QLatin1String("server");
}

TestServer* TestServer::Instance(QString* whyNot) {
#ifdef Q_OS_WIN
    // The Windows build is tested under Wine, which has no PostgreSQL for Windows, and a Windows
    // program cannot start the script (bash over Debian's server).
    if (whyNot)
        *whyNot = QStringLiteral(
            "no PostgreSQL for Windows under Wine to run a server for the "
            "Windows build");
    return nullptr;
#endif
    std::unique_ptr<TestServer>& server = g_server;
    static QString reason;
    // Set before the attempt, so a failure is remembered too and costs its waiting time only once.
    static bool tried = false;
    if (!tried) {
        tried = true;
        // Held locally until everything has worked: on a failure it is destroyed here and its
        // temporary folder goes with it.
        std::unique_ptr<TestServer> s(new TestServer);
        QString output;
        if (!s->dir_.isValid()) {
            reason = QStringLiteral("no temporary folder for the server");
        } else {
            // A password only this run knows, kept in a file only for the making of the cluster.
            s->password_ = QString::number(QRandomGenerator::system()->generate64(), 36);
            const QString pwfile = s->dir_.filePath(QStringLiteral("pw"));
            QFile f(pwfile);
            if (!f.open(QIODevice::WriteOnly) || f.write(s->password_.toUtf8() + '\n') < 0) {
                reason = QStringLiteral("cannot write the password file");
            } else {
                // Closing writes out the buffered password before the script reads the file.
                f.close();
                const bool made = s->Run({QStringLiteral("init"), s->dir_.path(), pwfile}, &output);
                QFile::remove(pwfile);
                if (!made || !s->Start())
                    reason = output.isEmpty() ? QStringLiteral("server did not start") : output;
            }
        }
        if (reason.isEmpty()) {
            server = std::move(s);
            // Stopped while the application still runs, not among the static destructors.
            qAddPostRoutine([] { g_server.reset(); });
        }
    }
    if (!server && whyNot) *whyNot = reason;
    return server.get();
}

TestServer::~TestServer() { Stop(); }

bool TestServer::Run(const QStringList& args, QString* output) const {
    QProcess p;
    p.setProcessChannelMode(QProcess::MergedChannels);
    p.start(QStringLiteral("bash"), QStringList{Script()} + args);
    // Also false when bash could not be started, so that case reports the same text as running
    // past 60 seconds.
    if (!p.waitForFinished(60000)) {
        p.kill();
        p.waitForFinished();
        if (output) *output = QStringLiteral("pg-test-server.sh did not finish");
        return false;
    }
    if (output) *output = QString::fromLocal8Bit(p.readAll()).trimmed();
    return p.exitStatus() == QProcess::NormalExit && p.exitCode() == 0;
}

bool TestServer::Start() {
    running_ = Run(
        {QStringLiteral("start"), dir_.path(), QString::number(QCoreApplication::applicationPid())},
        nullptr);
    return running_;
}

bool TestServer::Stop() {
    if (!running_) return true;
    // A failed stop leaves running_ true, so the destructor tries once more.
    running_ = !Run({QStringLiteral("stop"), dir_.path()}, nullptr);
    return !running_;
}

TServerSettings TestServer::Settings(const QString& database, const QString& user,
                                     const QString& password) const {
    TServerSettings s;
    s.host = dir_.path();
    s.database = database;
    // Without a user the given password is ignored and the generated one is used.
    s.user = user.isEmpty() ? QStringLiteral("admin") : user;
    s.password = user.isEmpty() ? password_ : password;
    return s;
}

void TestServer::Exec(const QString& sql) const {
    TADOConnection c;
    c.ConnectionString = TADOConnection::ConnectionStringFor(Settings(QStringLiteral("postgres")));
    c.Open();
    TADOQuery q;
    q.SetConnection(&c);
    q.SQL.Add(sql);
    q.ExecSQL();
}

QString TestServer::NewDatabase() {
    // The counter belongs to this cluster, so the names t1, t2 and so on do not repeat in it.
    const QString name = QStringLiteral("t%1").arg(++databases_);
    Exec(QStringLiteral("CREATE DATABASE ") + name);
    return name;
}

void TestServer::CreateRole(const QString& name, const QString& password) {
    QString quoted = password;
    // A quote inside the SQL literal is doubled: o'k becomes o''k. The role name goes in unquoted,
    // so it must be a plain identifier.
    quoted.replace(QLatin1Char('\''), QLatin1String("''"));
    Exec(QStringLiteral("CREATE ROLE %1 LOGIN PASSWORD '%2'").arg(name, quoted));
}
