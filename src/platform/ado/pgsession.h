#pragma once
// The server engine behind TADOConnection: one libpq session with its prepared statements, the
// mapping of the server's errors, and reconnection after a lost link.
#include <QByteArray>
#include <QHash>
#include <QString>
#include <QStringList>
#include <QVariantList>
#include <memory>

#include "platform/ado/ado.h"

struct pg_conn;
struct pg_result;

class TServerSession {
  public:
    // Logs in. A refused login, a missing database or an unreachable server fills the owner's
    // Errors and raises EOleException.
    static std::unique_ptr<TServerSession> Connect(TADOConnection& owner,
                                                   const TServerSettings& settings);
    ~TServerSession();
    TServerSession(const TServerSession&) = delete;
    TServerSession& operator=(const TServerSession&) = delete;

    // Runs one statement ("?" parameters, bound as text the server converts to the column's
    // type); fills `rows` when it is not null.
    void Run(TADOConnection& owner, const QString& sql, const QVariantList& values,
             TFetchedRows* rows, int* rowsAffected);
    void Begin(TADOConnection& owner);
    void Commit(TADOConnection& owner);
    void Rollback();
    // Between a Begin and its Commit or Rollback, also when the link was lost meanwhile.
    bool InTransaction() const { return transaction_; }
    // Logged in over the network without encryption (SSL Mode disable chosen).
    bool PlainTextLink() const { return plainText_; }

  private:
    explicit TServerSession(pg_conn* conn) : conn_(conn) {}
    struct Prepared {
        QByteArray name;
        QByteArray text;  // with numbered placeholders
        int params = 0;
        QStringList names;  // result column names as the statement spells them
    };
    void ReadSpellings();
    void EnsureLink(TADOConnection& owner, const QString& sql);
    // Logs in again on the same settings; raises FileGone when the server is not back.
    void Relink(TADOConnection& owner, const QString& sql);
    pg_result* RunOutside(TADOConnection& owner, const QString& sql, bool known,
                          const char* const* data, const int* lengths, const int* formats);
    pg_result* RunGuarded(TADOConnection& owner, const QString& sql, bool known,
                          const QByteArray& name, const QByteArray& text, int n,
                          const char* const* data, const int* lengths, const int* formats);
    void ExecCommand(TADOConnection& owner, const char* command);
    [[noreturn]] void Fail(TADOConnection& owner, const QString& sql, const pg_result* result);

    pg_conn* conn_;
    bool transaction_ = false;
    bool plainText_ = false;
    bool ended_ = false;  // the server said it ends the session
    QHash<QString, Prepared> prepared_;
    QHash<QString, QString> spellings_;  // folded column name -> its spelling in the schema
    int nextName_ = 0;
};
