/*
 * Runs a private PostgreSQL server for the tests by way of a bash script, in a temporary folder
 * with a password made for the run. The first call of Instance creates and starts it; later calls
 * return the same server or the same reason for having none. It is reached through its socket
 * folder at first, and ListenTcp restarts it with a TCP port, with or without TLS. Tests then
 * create databases and roles on it and get matching connection settings from Settings or
 * TcpSettings.
 */
#include "testserver.h"

#include <QCoreApplication>
#include <QDir>
#include <QFile>
#include <QProcess>
#include <QRandomGenerator>
#ifdef APP_HAVE_QT_NETWORK
#include <QTcpServer>
#endif
#include <cstdio>
#include <cstdlib>
#include <memory>

#include "data/schema.h"
#include "testsupport.h"

namespace {
// Sole owner of the running server. Callers of Instance get a plain pointer that they must not
// delete, valid until the application object is torn down.
std::unique_ptr<TestServer> g_server;

// APP_SOURCE_DIR must name the root of the source tree; the script is run from there and not from
// the build folder.
QString Script() {
    return qEnvironmentVariable("APP_SOURCE_DIR") + QStringLiteral("/scripts/pg-test-server.sh");
}
}  // namespace

// Without a server this ends the whole process with the skip code, so no further test of the
// program runs. Callers may use the result without a null check.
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

// Tries once in a process. A failure is remembered in the static reason and handed out again, so
// later callers do not wait for another attempt. whyNot may be null and is set only when null is
// returned.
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
    static bool tried = false;
    if (!tried) {
        tried = true;
        // Held locally until everything has worked. A server that fails half way is destroyed at
        // the end of this block and never reaches g_server.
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
                // Closed before the script starts, so the password has left Qt's buffer and can be
                // read from the file.
                f.close();
                const bool made = s->Run({QStringLiteral("init"), s->dir_.path(), pwfile}, &output);
                // Removed whether or not init succeeded, and before the server is started.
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

// The body runs before the members are destroyed, so the server is stopped while its temporary
// folder still exists.
TestServer::~TestServer() { Stop(); }

// Runs the script and waits up to 60 seconds. True means a normal end with exit code 0. The
// output, errors included, goes to the caller unless the pointer is null.
bool TestServer::Run(const QStringList& args, QString* output) const {
    QProcess p;
    p.setProcessChannelMode(QProcess::MergedChannels);
    p.start(QStringLiteral("bash"), QStringList{Script()} + args);
    if (!p.waitForFinished(60000)) {
        p.kill();
        // Waits for the killed process to end, so that the QProcess is not destroyed while it is
        // still running.
        p.waitForFinished();
        if (output) *output = QStringLiteral("pg-test-server.sh did not finish");
        return false;
    }
    if (output) *output = QString::fromLocal8Bit(p.readAll()).trimmed();
    return p.exitStatus() == QProcess::NormalExit && p.exitCode() == 0;
}

bool TestServer::Start() {
    QStringList args{QStringLiteral("start"), dir_.path(),
                     QString::number(QCoreApplication::applicationPid())};
    // Left out until ListenTcp has picked a port; from then on each start gets the same one.
    if (port_ > 0) args << QString::number(port_);
    running_ = Run(args, nullptr);
    return running_;
}

namespace {

// Needs a whyNot that is not null. Starting and finishing are waited for separately, so a missing
// openssl is told apart from one that reports an error.
bool OpenSsl(const QStringList& args, const QString& in, QString* whyNot) {
    QProcess p;
    p.setProcessChannelMode(QProcess::MergedChannels);
    p.start(QStringLiteral("openssl"), args);
    if (!p.waitForStarted()) {
        *whyNot = QStringLiteral("openssl cannot be run");
        return false;
    }
    // Gives openssl an end of input at once, so it cannot sit waiting for an answer until the time
    // runs out.
    p.closeWriteChannel();
    if (!p.waitForFinished(60000) || p.exitCode() != 0) {
        *whyNot = QStringLiteral("openssl %1: %2").arg(args.join(u' '), p.readAll());
        return false;
    }
    Q_UNUSED(in);
    return true;
}

// A self-signed authority: key and certificate.
bool MakeAuthority(const QString& stem, const QString& name, QString* whyNot) {
    // Writes stem.key and stem.crt, valid for two days. With -nodes the key is not encrypted, so
    // no passphrase is asked for.
    return OpenSsl(
        {QStringLiteral("req"), QStringLiteral("-x509"), QStringLiteral("-newkey"),
         QStringLiteral("ec"), QStringLiteral("-pkeyopt"),
         QStringLiteral("ec_paramgen_curve:prime256v1"), QStringLiteral("-nodes"),
         QStringLiteral("-days"), QStringLiteral("2"), QStringLiteral("-subj"),
         QStringLiteral("/CN=") + name, QStringLiteral("-keyout"), stem + QStringLiteral(".key"),
         QStringLiteral("-out"), stem + QStringLiteral(".crt")},
        QString(), whyNot);
}

}  // namespace

// Switches the server to TCP, plain or with TLS, by rewriting the files in the tls folder and
// restarting. Asking for the mode already in force does nothing. On failure whyNot, which must not
// be null, holds the reason.
bool TestServer::ListenTcp(bool tls, QString* whyNot) {
    if (tcpMode_ == int(tls)) return true;
    const QDir dir(dir_.path());
    dir.mkpath(QStringLiteral("ca"));
    dir.mkpath(QStringLiteral("tls"));
    const QString ca = dir.filePath(QStringLiteral("ca/ca"));
    const QString tlsDir = dir.filePath(QStringLiteral("tls"));
    // Keys and certificates are made once, so switching between the modes keeps the same authority
    // and a client's root certificate stays valid.
    if (!QFile::exists(AuthorityFile())) {
        const QString ext = dir.filePath(QStringLiteral("ca/server.ext"));
        QFile e(ext);
        // The certificate has to carry the names clients connect by; TcpSettings uses localhost.
        if (!e.open(QIODevice::WriteOnly) ||
            e.write("subjectAltName=DNS:localhost,IP:127.0.0.1\n") < 0) {
            *whyNot = QStringLiteral("cannot write the certificate's extensions");
            return false;
        }
        e.close();
        // The order matters: the last step signs the server's request with the first authority's
        // key, so both must exist by then. The chain stops at the first failure, which leaves its
        // reason in whyNot. The second authority signs nothing here, so trusting it alone does not
        // verify this server.
        if (!MakeAuthority(ca, QStringLiteral("Test office CA"), whyNot) ||
            !MakeAuthority(dir.filePath(QStringLiteral("ca/other")), QStringLiteral("Other CA"),
                           whyNot) ||
            !OpenSsl({QStringLiteral("req"), QStringLiteral("-new"), QStringLiteral("-newkey"),
                      QStringLiteral("ec"), QStringLiteral("-pkeyopt"),
                      QStringLiteral("ec_paramgen_curve:prime256v1"), QStringLiteral("-nodes"),
                      QStringLiteral("-subj"), QStringLiteral("/CN=localhost"),
                      QStringLiteral("-keyout"), dir.filePath(QStringLiteral("ca/server.key")),
                      QStringLiteral("-out"), dir.filePath(QStringLiteral("ca/server.csr"))},
                     QString(), whyNot) ||
            !OpenSsl({QStringLiteral("x509"), QStringLiteral("-req"), QStringLiteral("-in"),
                      dir.filePath(QStringLiteral("ca/server.csr")), QStringLiteral("-CA"),
                      ca + QStringLiteral(".crt"), QStringLiteral("-CAkey"),
                      ca + QStringLiteral(".key"), QStringLiteral("-CAcreateserial"),
                      QStringLiteral("-days"), QStringLiteral("2"), QStringLiteral("-extfile"), ext,
                      QStringLiteral("-out"), dir.filePath(QStringLiteral("ca/server.crt"))},
                     QString(), whyNot))
            return false;
    }
    // QFile::copy does not overwrite, so the old files must go first. In plain mode they stay
    // away, leaving no certificate in the folder.
    for (const char* f : {"server.crt", "server.key", "pg_hba.conf"})
        QFile::remove(tlsDir + QLatin1Char('/') + QLatin1String(f));
    QByteArray hba = "local all all scram-sha-256\n";
    if (tls) {
        if (!QFile::copy(dir.filePath(QStringLiteral("ca/server.crt")),
                         tlsDir + QStringLiteral("/server.crt")) ||
            !QFile::copy(dir.filePath(QStringLiteral("ca/server.key")),
                         tlsDir + QStringLiteral("/server.key"))) {
            *whyNot = QStringLiteral("cannot place the server's certificate");
            return false;
        }
        // PostgreSQL takes the first line that matches, so the rejection of outsider must stand
        // before the general line. With only hostssl lines, a TCP connection without TLS matches
        // none and is refused.
        hba +=
            "hostssl all outsider 127.0.0.1/32 reject\n"
            "hostssl all all 127.0.0.1/32 scram-sha-256\n";
    } else {
        hba += "host all all 127.0.0.1/32 scram-sha-256\n";
    }
    QFile rules(tlsDir + QStringLiteral("/pg_hba.conf"));
    if (!rules.open(QIODevice::WriteOnly) || rules.write(hba) < 0) {
        *whyNot = QStringLiteral("cannot write the access rules");
        return false;
    }
    rules.close();
    if (port_ == 0) {
#ifdef APP_HAVE_QT_NETWORK
        // A port free now, kept for the run.
        QTcpServer probe;
        // Port 0 lets the system choose a free one. The probe closes at the end of this block,
        // before the server is started on that port.
        if (!probe.listen(QHostAddress::LocalHost, 0)) {
            *whyNot = QStringLiteral("no free TCP port");
            return false;
        }
        port_ = probe.serverPort();
#else
        *whyNot = QStringLiteral("built without Qt Network");
        return false;
#endif
    }
    // The access rules and port take effect through a full restart. Open connections do not
    // survive it, and settings fetched before the first port was chosen no longer fit.
    if (!Stop() || !Start()) {
        *whyNot = QStringLiteral("the server did not start on port %1").arg(port_);
        return false;
    }
    // Set only after a successful start, so a failed switch is tried again at the next call.
    tcpMode_ = int(tls);
    return true;
}

TServerSettings TestServer::TcpSettings(const QString& database, const QString& user,
                                        const QString& password, const QString& rootCert) const {
    TServerSettings s = Settings(database, user, password);
    s.host = QStringLiteral("localhost");
    s.port = port_;
    s.sslRootCert = rootCert;
    return s;
}

bool TestServer::Stop() {
    if (!running_) return true;
    // If the script fails, running_ stays true and a later call tries again.
    running_ = !Run({QStringLiteral("stop"), dir_.path()}, nullptr);
    return !running_;
}

// The host is a folder, which PostgreSQL's client library takes as the place of a Unix socket. An
// empty user means admin with the password of this run, and the password argument is then ignored.
TServerSettings TestServer::Settings(const QString& database, const QString& user,
                                     const QString& password) const {
    TServerSettings s;
    s.host = dir_.path();
    // The server's one port names its socket too.
    if (port_ > 0) s.port = port_;
    s.database = database;
    s.user = user.isEmpty() ? QStringLiteral("admin") : user;
    s.password = user.isEmpty() ? password_ : password;
    return s;
}

// Works as admin in the postgres database over a connection of its own, because a new database has
// to be created from an existing one.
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
    // The counter is raised before use and never lowered, so after t4 comes t5 and tests do not
    // meet each other's tables.
    const QString name = QStringLiteral("t%1").arg(++databases_);
    Exec(QStringLiteral("CREATE DATABASE ") + name);
    return name;
}

// Builds a database as it stood after the first steps: 0 gives the base tables alone, 2 adds
// steps[0] and steps[1]. The number must not exceed the length of Schema::Steps.
QString TestServer::OlderDatabase(int steps) {
    const QString name = NewDatabase();
    TADOConnection c;
    c.ConnectionString = TADOConnection::ConnectionStringFor(Settings(name));
    c.Open();
    QStringList statements = Schema::BaseTables(Schema::Engine::Server);
    for (int i = 0; i < steps; ++i)
        statements << Schema::Steps(Schema::Engine::Server)[i].statements;
    for (const QString& sql : statements) c.Execute(sql);
    return name;
}

void TestServer::CreateRole(const QString& name, const QString& password) {
    QString quoted = password;
    // A quote inside an SQL string is written twice, so o'k becomes 'o''k'. The name goes in
    // unquoted and must be a plain identifier, which PostgreSQL folds to lower case.
    quoted.replace(QLatin1Char('\''), QLatin1String("''"));
    Exec(QStringLiteral("CREATE ROLE %1 LOGIN PASSWORD '%2'").arg(name, quoted));
}
