#include "platform/ado/pgsession.h"

#include <libpq-fe.h>

#include <algorithm>
#include <cstring>
#include <vector>

#include "platform/dynlib/dynlib.h"

namespace {

// Type numbers of the server's built-in types that are not read as text.
constexpr Oid kBool = 16, kBytea = 17, kInt8 = 20, kInt2 = 21, kInt4 = 23, kOid = 26, kFloat4 = 700,
              kFloat8 = 701, kNumeric = 1700;

// The statements of a session are compiled once; past this many they are all dropped at once,
// which only a program building many distinct texts (every college's list) ever reaches.
constexpr int kPreparedLimit = 256;

struct ResultFree {
    void operator()(PGresult* r) const { PQclear(r); }
};
using Result = std::unique_ptr<PGresult, ResultFree>;

QString Trimmed(const char* text) { return QString::fromUtf8(text ? text : "").trimmed(); }

// "?" placeholders become "$1", "$2"...; quoted text, quoted names and comments stay as written.
QByteArray Numbered(const QString& sql, int* count) {
    const QByteArray in = sql.toUtf8();
    QByteArray out;
    out.reserve(in.size() + 16);
    int n = 0;
    for (qsizetype i = 0; i < in.size(); ++i) {
        const char c = in[i];
        if (c == '\'' || c == '"') {
            const qsizetype close = in.indexOf(c, i + 1);
            const qsizetype end = close < 0 ? in.size() - 1 : close;
            out += in.mid(i, end - i + 1);
            i = end;
        } else if (c == '-' && i + 1 < in.size() && in[i + 1] == '-') {
            const qsizetype nl = in.indexOf('\n', i);
            const qsizetype end = nl < 0 ? in.size() - 1 : nl;
            out += in.mid(i, end - i + 1);
            i = end;
        } else if (c == '?') {
            out += '$' + QByteArray::number(++n);
        } else {
            out += c;
        }
    }
    *count = n;
    return out;
}

// The server folds unquoted names to lower case; the statement's own spelling is given back, or
// else the spelling the schema keeps (a column's comment that is its name in other letter case),
// so that a column reads the same from both engines.
QStringList SpelledAsWritten(const QString& sql, const QStringList& folded,
                             const QHash<QString, QString>& schema) {
    QHash<QString, QString> spelling = schema;
    for (qsizetype i = 0; i < sql.size();) {
        if (sql[i].isLetter() || sql[i] == QLatin1Char('_')) {
            qsizetype j = i;
            while (j < sql.size() && (sql[j].isLetterOrNumber() || sql[j] == QLatin1Char('_'))) ++j;
            const QString word = sql.mid(i, j - i);
            spelling.insert(word.toLower(), word);  // the last spelling wins: aliases come last
            i = j;
        } else {
            ++i;
        }
    }
    QStringList names;
    names.reserve(folded.size());
    for (const QString& f : folded) names << spelling.value(f, f);
    return names;
}

TFieldKind KindOf(Oid type) {
    switch (type) {
        case kBool:
        case kInt8:
        case kInt2:
        case kInt4:
        case kOid:
            return TFieldKind::Integer;
        case kFloat4:
        case kFloat8:
        case kNumeric:
            return TFieldKind::Float;
        case kBytea:
            return TFieldKind::Blob;
        default:
            return TFieldKind::Text;
    }
}

bool Contains(const QString& text, const char* what) {
    return text.contains(QLatin1String(what), Qt::CaseInsensitive);
}

// Why a login failed, from the client library's text (the server sends its reason in words only;
// its Chinese translation is recognised too).
int LoginFailure(PGconn* c, const QString& text) {
    if ((Contains(text, "database") && Contains(text, "does not exist")) ||
        (text.contains(QStringLiteral("数据库")) && text.contains(QStringLiteral("不存在"))))
        return NativeErrors::NoSuchDatabase;
    // Asked for TLS, and the server has none; or the server's rules take only encrypted logins
    // and this one asked for none.
    if (Contains(text, "does not support SSL") ||
        (Contains(text, "pg_hba.conf") && Contains(text, "no encryption")) ||
        (text.contains(QStringLiteral("pg_hba.conf")) && text.contains(QStringLiteral("未加密"))))
        return NativeErrors::EncryptionRefused;
    if (Contains(text, "pg_hba.conf") || Contains(text, "permission denied for database"))
        return NativeErrors::AccessRefused;
    if (Contains(text, "certificate") || Contains(text, "SSL error"))
        return NativeErrors::CertificateRefused;
    if (PQconnectionNeedsPassword(c) || Contains(text, "password") ||
        Contains(text, "authentication") || text.contains(QStringLiteral("认证")) ||
        Contains(text, "role"))
        return NativeErrors::LoginFailed;
    return NativeErrors::FileGone;
}

// A host given as a folder is the server's Unix socket on this machine, which never carries TLS
// and never leaves the machine.
bool LocalSocket(const QString& host) {
    return host.isEmpty() || host.startsWith(QLatin1Char('/')) || host.startsWith(QLatin1Char('@'));
}

}  // namespace

int NativeErrors::FromSqlState(const QByteArray& state) {
    struct Entry {
        const char* state;
        int native;
    };
    static const Entry kTable[] = {
        {"23505", Unique},           {"23502", NotNull},       {"23503", Reference},
        {"40001", Locked},           {"40P01", Locked},        {"55P03", Locked},
        {"55006", Locked},           {"53200", OutOfMemory},   {"22001", TooBig},
        {"54000", TooBig},           {"57P01", FileGone},      {"57P02", FileGone},
        {"57P03", FileGone},         {"28P01", LoginFailed},   {"28000", LoginFailed},
        {"3D000", NoSuchDatabase},   {"42P01", MissingObject}, {"42703", MissingObject},
        {"42501", PermissionDenied},
    };
    for (const Entry& e : kTable)
        if (state == e.state) return e.native;
    if (state.startsWith("08") || state.size() != 5) return FileGone;  // the connection itself
    int packed = 0;
    for (int i = 0; i < 5; ++i) packed += ((state[i] - '0') & 0x3F) << (6 * i);
    return packed;
}

std::unique_ptr<TServerSession> TServerSession::Connect(TADOConnection& owner,
                                                        const TServerSettings& s) {
    // The client library is loaded here, at the first login, never at start-up.
    QString missing;
    if (!dynlib::LibPq().Open(&missing))
        owner.RaiseError(NativeErrors::ClientMissing, QString(), missing);
    const QByteArray host = s.host.toUtf8(), port = QByteArray::number(s.port),
                     db = s.database.toUtf8(), user = s.user.toUtf8(),
                     password = s.password.toUtf8(),
                     // Unless told otherwise, the server proves who it is.
        ssl = s.sslMode.isEmpty() ? QByteArray("verify-full") : s.sslMode.toUtf8(),
                     rootCert = s.sslRootCert.toUtf8();
    std::vector<const char*> keys = {"host",
                                     "port",
                                     "dbname",
                                     "user",
                                     "password",
                                     "connect_timeout",
                                     "client_encoding",
                                     "application_name"};
    std::vector<const char*> values = {host.constData(),
                                       port.constData(),
                                       db.constData(),
                                       user.constData(),
                                       password.constData(),
                                       "10",
                                       "UTF8",
                                       "Tavresk"};
    keys.push_back("sslmode");
    values.push_back(ssl.constData());
    if (!rootCert.isEmpty()) {
        keys.push_back("sslrootcert");
        values.push_back(rootCert.constData());
    }
    keys.push_back(nullptr);
    values.push_back(nullptr);
    PGconn* c = PQconnectdbParams(keys.data(), values.data(), 0);
    if (!c) owner.RaiseError(NativeErrors::OutOfMemory, QString(), QString());
    if (PQstatus(c) != CONNECTION_OK) {
        const QString text = Trimmed(PQerrorMessage(c));
        const int native = LoginFailure(c, text);
        PQfinish(c);
        owner.RaiseError(native, QString(), text);
    }
    // "allow" and "prefer" fall back on plain text without a word: only "disable" says so.
    const bool plain = !LocalSocket(s.host) && !PQsslInUse(c);
    if (plain && ssl != "disable") {
        PQfinish(c);
        owner.RaiseError(NativeErrors::EncryptionRefused, QString(),
                         QStringLiteral("server does not support SSL"));
    }
    std::unique_ptr<TServerSession> session(new TServerSession(c));
    // The server's notices are not printed; its errors are reported. A fatal one that comes
    // while the session is idle (the server shut down) means the link is gone.
    PQsetNoticeReceiver(
        c,
        [](void* self, const PGresult* r) {
            const char* severity = PQresultErrorField(r, PG_DIAG_SEVERITY_NONLOCALIZED);
            if (severity &&
                (std::strcmp(severity, "FATAL") == 0 || std::strcmp(severity, "PANIC") == 0))
                static_cast<TServerSession*>(self)->ended_ = true;
        },
        session.get());
    session->plainText_ = plain;
    session->ReadSpellings();
    return session;
}

void TServerSession::ReadSpellings() {
    Result r(PQexec(conn_,
                    "SELECT a.attname, d.description FROM pg_description d "
                    "JOIN pg_attribute a ON a.attrelid = d.objoid AND a.attnum = d.objsubid "
                    "JOIN pg_class c ON c.oid = a.attrelid "
                    "WHERE c.relnamespace = current_schema()::regnamespace "
                    "AND lower(d.description) = a.attname::text"));
    if (!r || PQresultStatus(r.get()) != PGRES_TUPLES_OK) return;  // names stay as folded
    for (int i = 0; i < PQntuples(r.get()); ++i)
        spellings_.insert(QString::fromUtf8(PQgetvalue(r.get(), i, 0)),
                          QString::fromUtf8(PQgetvalue(r.get(), i, 1)));
}

TServerSession::~TServerSession() { PQfinish(conn_); }

void TServerSession::Fail(TADOConnection& owner, const QString& sql, const PGresult* r) {
    if (PQstatus(conn_) != CONNECTION_OK)
        owner.RaiseError(NativeErrors::FileGone, sql, Trimmed(PQerrorMessage(conn_)));
    const char* state = r ? PQresultErrorField(r, PG_DIAG_SQLSTATE) : nullptr;
    const char* primary = r ? PQresultErrorField(r, PG_DIAG_MESSAGE_PRIMARY) : nullptr;
    owner.RaiseError(NativeErrors::FromSqlState(QByteArray(state ? state : "")), sql,
                     primary ? Trimmed(primary) : Trimmed(PQerrorMessage(conn_)));
}

void TServerSession::EnsureLink(TADOConnection& owner, const QString& sql) {
    // A server that restarted while the session was idle has left a notice and closed the
    // socket; reading it now finds the link gone before a statement is sent into it.
    // Over TLS the end of the link may only be read after that notice, once it is parsed.
    if (PQstatus(conn_) == CONNECTION_OK && PQtransactionStatus(conn_) == PQTRANS_IDLE) {
        PQconsumeInput(conn_);
        PQisBusy(conn_);
    }
    if (PQstatus(conn_) == CONNECTION_OK && !ended_) return;
    // A transaction cut off by the lost link is not carried on in a new session: its caller
    // rolls back first, so what it had done is not half kept.
    if (transaction_)
        owner.RaiseError(NativeErrors::FileGone, sql,
                         QStringLiteral("连接断开时尚未提交的修改已全部撤销"));
    Relink(owner, sql);
}

void TServerSession::Relink(TADOConnection& owner, const QString& sql) {
    PQreset(conn_);
    ended_ = false;
    prepared_.clear();
    if (PQstatus(conn_) != CONNECTION_OK)
        owner.RaiseError(NativeErrors::FileGone, sql, Trimmed(PQerrorMessage(conn_)));
}

namespace {
// Statements that change nothing when run twice, which a link lost before their answer may
// send again: reading, and beginning a transaction.
bool Repeatable(const QString& sql) {
    const QStringView s = QStringView(sql).trimmed();
    return s.startsWith(QLatin1String("SELECT"), Qt::CaseInsensitive) ||
           s.compare(QLatin1String("BEGIN"), Qt::CaseInsensitive) == 0;
}
}  // namespace

PGresult* TServerSession::RunOutside(TADOConnection& owner, const QString& sql, bool known,
                                     const char* const* data, const int* lengths,
                                     const int* formats) {
    for (bool again = Repeatable(sql);; again = false) {
        const Prepared p = prepared_.value(sql);
        if (!known) {
            Result prep(
                PQprepare(conn_, p.name.constData(), p.text.constData(), p.params, nullptr));
            if (!prep || PQresultStatus(prep.get()) != PGRES_COMMAND_OK) {
                if (again && PQstatus(conn_) != CONNECTION_OK) {
                    Relink(owner, sql);
                    prepared_.insert(sql, p);
                    continue;
                }
                prepared_.remove(sql);
                Fail(owner, sql, prep.get());
            }
        }
        Result r(PQexecPrepared(conn_, p.name.constData(), p.params, data, lengths, formats, 0));
        const ExecStatusType status = r ? PQresultStatus(r.get()) : PGRES_FATAL_ERROR;
        if (status == PGRES_COMMAND_OK || status == PGRES_TUPLES_OK || !again ||
            PQstatus(conn_) == CONNECTION_OK)
            return r.release();
        // The first statement after the server came back finds the link gone: once more on a
        // new one, before anything is said.
        Relink(owner, sql);
        prepared_.insert(sql, p);
        known = false;
    }
}

void TServerSession::Run(TADOConnection& owner, const QString& sql, const QVariantList& values,
                         TFetchedRows* out, int* rowsAffected) {
    EnsureLink(owner, sql);
    auto it = prepared_.find(sql);
    const bool known = it != prepared_.end();
    if (!known) {
        if (prepared_.size() >= kPreparedLimit) {
            Result(PQexec(conn_, "DEALLOCATE ALL"));
            prepared_.clear();
        }
        Prepared fresh;
        fresh.name = "s" + QByteArray::number(++nextName_);
        fresh.text = Numbered(sql, &fresh.params);
        it = prepared_.insert(sql, fresh);
    }
    const QByteArray name = it->name;
    const QByteArray text = it->text;
    const int n = it->params;
    const auto count = static_cast<std::size_t>(n);
    std::vector<QByteArray> texts(count);
    std::vector<const char*> data(count, nullptr);
    std::vector<int> lengths(count, 0), formats(count, 0);
    for (int i = 0; i < n && i < values.size(); ++i) {
        const QVariant& v = values[i];
        if (v.isNull()) continue;
        QByteArray& t = texts[std::size_t(i)];
        switch (v.metaType().id()) {
            case QMetaType::Bool:
                t = v.toBool() ? "1" : "0";
                break;
            case QMetaType::Int:
            case QMetaType::UInt:
            case QMetaType::LongLong:
            case QMetaType::ULongLong:
                t = QByteArray::number(v.toLongLong());
                break;
            case QMetaType::Double:
            case QMetaType::Float:
                t = QByteArray::number(v.toDouble(), 'g', 17);
                break;
            case QMetaType::QByteArray:
                t = v.toByteArray();
                formats[std::size_t(i)] = 1;
                break;
            default:
                t = v.toString().toUtf8();
                // The server would end the text there: refused rather than cut.
                if (t.contains('\0')) {
                    if (!known) prepared_.remove(sql);
                    owner.RaiseError(
                        NativeErrors::FromSqlState("22021"), sql,
                        QStringLiteral("文字中含有空字符（NUL），数据库服务器不能如实保存"));
                }
        }
        data[std::size_t(i)] = t.constData();
        lengths[std::size_t(i)] = int(t.size());
    }
    Result r;
    if (!transaction_) {
        r.reset(RunOutside(owner, sql, known, data.data(), lengths.data(), formats.data()));
    } else {
        r.reset(RunGuarded(owner, sql, known, name, text, n, data.data(), lengths.data(),
                           formats.data()));
    }
    const ExecStatusType status = r ? PQresultStatus(r.get()) : PGRES_FATAL_ERROR;
    if (status != PGRES_COMMAND_OK && status != PGRES_TUPLES_OK) Fail(owner, sql, r.get());
    *rowsAffected = std::atoi(PQcmdTuples(r.get()));
    if (!out) return;
    PGresult* res = r.get();
    const int cols = PQnfields(res);
    const int rows = PQntuples(res);
    Prepared& cached = prepared_[sql];  // still there: a failure has raised before
    if (cached.names.size() != cols) {
        QStringList folded;
        for (int c = 0; c < cols; ++c) folded << QString::fromUtf8(PQfname(res, c));
        cached.names = SpelledAsWritten(sql, folded, spellings_);
        // A schema made after the login: its spellings are read again, once per statement.
        if (cached.names.contains(QString()) ||
            std::any_of(cached.names.cbegin(), cached.names.cend(),
                        [](const QString& n) { return n == n.toLower() && n != n.toUpper(); })) {
            ReadSpellings();
            cached.names = SpelledAsWritten(sql, folded, spellings_);
        }
    }
    out->names = cached.names;
    std::vector<TFieldKind> kinds(static_cast<std::size_t>(cols));
    for (int c = 0; c < cols; ++c) kinds[std::size_t(c)] = KindOf(PQftype(res, c));
    qsizetype total = 0;
    for (int row = 0; row < rows; ++row)
        for (int c = 0; c < cols; ++c) total += PQgetlength(res, row, c);
    out->arena.resize(total);
    char* arena = out->arena.data();
    qsizetype used = 0;
    out->ends.reserve(std::size_t(rows) * std::size_t(cols));
    out->kinds.reserve(std::size_t(rows) * std::size_t(cols));
    for (int row = 0; row < rows; ++row) {
        for (int c = 0; c < cols; ++c) {
            TFieldKind k = kinds[std::size_t(c)];
            if (PQgetisnull(res, row, c)) {
                k = TFieldKind::Null;
            } else if (PQftype(res, c) == kBool) {
                arena[used++] = PQgetvalue(res, row, c)[0] == 't' ? '1' : '0';
            } else if (k == TFieldKind::Blob) {
                std::size_t len = 0;
                unsigned char* raw = PQunescapeBytea(
                    reinterpret_cast<const unsigned char*>(PQgetvalue(res, row, c)), &len);
                // The escaped text is never shorter than the bytes it stands for.
                if (raw) std::memcpy(arena + used, raw, len);
                used += qsizetype(len);
                PQfreemem(raw);
            } else {
                const int len = PQgetlength(res, row, c);
                std::memcpy(arena + used, PQgetvalue(res, row, c), std::size_t(len));
                used += len;
            }
            out->ends.push_back(std::uint32_t(used));
            out->kinds.push_back(k);
        }
    }
    out->arena.resize(used);
    out->rows = std::size_t(rows);
}

// Inside a transaction a failing statement must not take the whole transaction with it, as it
// does not on the file engine: each statement runs under a savepoint, sent in one round trip
// with the statement, and a failure rolls back to it.
PGresult* TServerSession::RunGuarded(TADOConnection& owner, const QString& sql, bool known,
                                     const QByteArray& name, const QByteArray& text, int n,
                                     const char* const* data, const int* lengths,
                                     const int* formats) {
    static const char kSave[] = "SAVEPOINT ado_statement";
    static const char kRelease[] = "RELEASE SAVEPOINT ado_statement";
    auto forget = [&] {
        if (!known) prepared_.remove(sql);
    };
    if (!PQenterPipelineMode(conn_)) {
        forget();
        Fail(owner, sql, nullptr);
    }
    bool sent = PQsendQueryParams(conn_, kSave, 0, nullptr, nullptr, nullptr, nullptr, 0) == 1;
    if (sent && !known)
        sent = PQsendPrepare(conn_, name.constData(), text.constData(), n, nullptr) == 1;
    sent = sent && PQsendQueryPrepared(conn_, name.constData(), n, data, lengths, formats, 0) == 1;
    sent =
        sent && PQsendQueryParams(conn_, kRelease, 0, nullptr, nullptr, nullptr, nullptr, 0) == 1;
    sent = sent && PQpipelineSync(conn_) == 1;
    // Every reply up to the sync is read, so that the session is clean for the next statement.
    // Each reply is one result and a null; the statement's own reply is the last but one.
    Result failed, rows;
    const int replies = known ? 3 : 4;
    int reply = 0;
    while (sent) {
        Result got(PQgetResult(conn_));
        if (!got) {
            if (PQstatus(conn_) != CONNECTION_OK) break;
            ++reply;
            continue;
        }
        const ExecStatusType st = PQresultStatus(got.get());
        if (st == PGRES_PIPELINE_SYNC) break;
        if (st == PGRES_FATAL_ERROR && !failed)
            failed = std::move(got);
        else if (reply == replies - 2)
            rows = std::move(got);
    }
    PQexitPipelineMode(conn_);
    if (!sent || PQstatus(conn_) != CONNECTION_OK) {
        forget();
        Fail(owner, sql, failed.get());
    }
    if (failed) {
        Result(
            PQexec(conn_, "ROLLBACK TO SAVEPOINT ado_statement; RELEASE SAVEPOINT ado_statement"));
        forget();
        Fail(owner, sql, failed.get());
    }
    return rows.release();
}

void TServerSession::ExecCommand(TADOConnection& owner, const char* command) {
    Result r(PQexec(conn_, command));
    if ((!r || PQresultStatus(r.get()) != PGRES_COMMAND_OK) && !transaction_ &&
        PQstatus(conn_) != CONNECTION_OK && Repeatable(QString::fromLatin1(command))) {
        Relink(owner, QString::fromLatin1(command));
        r.reset(PQexec(conn_, command));
    }
    if (!r || PQresultStatus(r.get()) != PGRES_COMMAND_OK)
        Fail(owner, QString::fromLatin1(command), r.get());
}

void TServerSession::Begin(TADOConnection& owner) {
    EnsureLink(owner, QStringLiteral("BEGIN"));
    ExecCommand(owner, "BEGIN");
    transaction_ = true;
}

void TServerSession::Commit(TADOConnection& owner) {
    transaction_ = false;  // ended either way
    if (PQstatus(conn_) != CONNECTION_OK)
        owner.RaiseError(NativeErrors::FileGone, QStringLiteral("COMMIT"),
                         Trimmed(PQerrorMessage(conn_)));
    Result r(PQexec(conn_, "COMMIT"));
    if (!r || PQresultStatus(r.get()) != PGRES_COMMAND_OK)
        Fail(owner, QStringLiteral("COMMIT"), r.get());
    // A transaction that a failed statement had aborted answers COMMIT by rolling back.
    if (std::strcmp(PQcmdStatus(r.get()), "ROLLBACK") == 0)
        owner.RaiseError(NativeErrors::FromSqlState("25P02"), QStringLiteral("COMMIT"),
                         QStringLiteral("事务中有语句失败，全部修改已撤销"));
}

void TServerSession::Rollback() {
    const bool open = transaction_;
    transaction_ = false;
    if (open && PQstatus(conn_) == CONNECTION_OK) Result(PQexec(conn_, "ROLLBACK"));
}
