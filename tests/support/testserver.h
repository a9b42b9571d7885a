#pragma once
// The throwaway database server of the tests: a cluster made by scripts/pg-test-server.sh in a
// temporary folder, reached only through its Unix socket, started on first use and stopped when
// the test program ends. Test programs registered for the server engine run their database
// tests against it (APP_TEST_ENGINE=server).
#include <QString>
#include <QTemporaryDir>

#include "platform/ado/ado.h"

class TestServer {
  public:
    // The running server, started when it is first asked for; null (with the reason) when no
    // server can run on this machine.
    static TestServer* Instance(QString* whyNot = nullptr);
    // The same, and where no server can run the test program ends as skipped (kSkipExitCode).
    static TestServer* InstanceOrSkip();
    // True in the runs of a test program that are registered for the server engine.
    static bool EngineRequested();

    // Logs in as the superuser unless `user` and `password` are given.
    TServerSettings Settings(const QString& database, const QString& user = QString(),
                             const QString& password = QString()) const;
    // A new empty database, by name.
    QString NewDatabase();
    // A new database as a server of an earlier build left it: the first tables and the first
    // `steps` schema steps, without the record of its steps (the superuser made it).
    QString OlderDatabase(int steps);
    // A login role with this password.
    void CreateRole(const QString& name, const QString& password);
    // Runs one statement as the superuser on the maintenance database; raises on failure.
    void Exec(const QString& sql) const;
    QString SocketDir() const { return dir_.path(); }

    bool Stop();
    bool Start();

    // Restarts the server listening also on a TCP port of 127.0.0.1: with TLS, under a
    // certificate for "localhost" that an authority made here signed (and access rules that take
    // only encrypted logins, and refuse the role "outsider"), or without TLS (plain logins taken).
    // False with the reason.
    bool ListenTcp(bool tls, QString* whyNot);
    // Settings for a login over that port to "localhost", the authority given as `rootCert`.
    TServerSettings TcpSettings(const QString& database, const QString& user,
                                const QString& password, const QString& rootCert) const;
    // The authority that signed the server's certificate, and another that did not.
    QString AuthorityFile() const { return dir_.filePath(QStringLiteral("ca/ca.crt")); }
    QString OtherAuthorityFile() const { return dir_.filePath(QStringLiteral("ca/other.crt")); }
    int TcpPort() const { return port_; }

    ~TestServer();

  private:
    TestServer() = default;
    bool Run(const QStringList& args, QString* output) const;

    QTemporaryDir dir_{QStringLiteral("/tmp/pgtest-XXXXXX")};
    QString password_;
    bool running_ = false;
    int databases_ = 0;
    int port_ = 0;
    int tcpMode_ = -1;  // what ListenTcp last set up: -1 none, 0 without TLS, 1 with
};
