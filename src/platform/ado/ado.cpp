/*
 * Gives the program one connection and one scrollable dataset over either an SQLite file or a
 * PostgreSQL session. TADOConnection::Open reads the connection string and picks the engine; for a
 * file it then lends prepared statements from a cache. TADOQuery::Run binds the parameters and
 * either steps a write to its end or keeps the rows in one byte arena with end offsets and kinds
 * per cell, which the navigation and value methods read. A file's result may arrive in slices: the
 * connection remembers the one unfinished fetch in fetching_ and completes it before it prepares
 * another statement or begins a transaction. Engine errors become native numbers with a Chinese
 * text, kept in errors_ and thrown as EOleException.
 */
#include "platform/ado/ado.h"

#include "platform/ado/pgsession.h"
#include "platform/ado/queryfetch.h"

#include <sqlite3.h>

#include <QCoreApplication>
#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QUrl>
#include <algorithm>
#include <chrono>
#include <exception>
#include <mutex>
#if defined(__GLIBC__)
#include <malloc.h>
#endif

namespace {

// Applies to each connection's own cache; Prepare drops the least recently used statement beyond
// it.
constexpr int kCacheLimit = 64;

// Column names of the cached statements, so that a statement opened again does not build them
// again. Keyed by statement; an entry goes when its statement is finalized. Shared by every
// connection, of which work run aside uses its own on a worker thread.
QHash<const sqlite3_stmt*, QStringList>& ColumnNames() {
    static QHash<const sqlite3_stmt*, QStringList> names;
    return names;
}
std::mutex& ColumnNamesLock() {
    static std::mutex lock;
    return lock;
}

// Returns its own copy of the list, so the caller needs no lock afterwards. A statement seen for
// the first time gets an empty entry here, which the count check then fills.
QStringList NamesOf(sqlite3_stmt* s) {
    const std::lock_guard<std::mutex> hold(ColumnNamesLock());
    QStringList& names = ColumnNames()[s];
    const int cols = sqlite3_column_count(s);
    if (names.size() != cols) {  // first run, or the engine compiled it again for a changed schema
        names.clear();
        names.reserve(cols);
        for (int c = 0; c < cols; ++c) names << QString::fromUtf8(sqlite3_column_name(s, c));
    }
    return names;
}

void Finalize(sqlite3_stmt* s) {
    {
        // The entry must go before the statement is finalized: the engine may give the same
        // address to a new statement, which would then be found under the old one's names.
        const std::lock_guard<std::mutex> hold(ColumnNamesLock());
        ColumnNames().remove(s);
    }
    sqlite3_finalize(s);
}

// A fetched result grows by doubling; glibc would keep the blocks given up on the way in its heap
// (its mmap threshold rises with every large block freed), so a listing of 100,000 rows left a
// third more resident memory than it holds. A fixed threshold returns them to the system at once.
void KeepLargeBlocksOutOfHeap() {
#if defined(__GLIBC__)
    // The threshold is 1,048,576 bytes. The static initializer makes the call once per process,
    // however many connections are opened.
    static const bool done = mallopt(M_MMAP_THRESHOLD, 1 << 20) != 0;
    Q_UNUSED(done);
#endif
}

// Clears a statement's bindings (bound without copying) and resets it when a run ends, however.
struct RunEnd {
    // Null disarms the guard; Run does this when it hands the statement over to a fetch.
    sqlite3_stmt* s;
    ~RunEnd() {
        if (!s) return;
        sqlite3_reset(s);
        sqlite3_clear_bindings(s);
    }
};

// The engine's text belongs to its latest call on the handle, so it has to be read before the
// handle is closed or used again.
QString EngineText(sqlite3* db) { return db ? QString::fromUtf8(sqlite3_errmsg(db)) : QString(); }

// For a text such as "Delete From T" this gives DELETE; it is empty when the statement does not
// start with a letter.
QString FirstWord(const QString& sql) {
    const QString t = sql.trimmed();
    int n = 0;
    while (n < t.size() && t[n].isLetter()) ++n;
    return t.left(n).toUpper();
}

// The sql is used only for the reference conflict, whose text begins with the statement's verb.
// The server flag changes just the wording for a lock and for a lost database. The engine's own
// text, when there is one, follows after a full-width colon.
QString ChineseDescription(int native, const QString& sql, const QString& engine, bool server) {
    QString head;
    switch (native) {
        case NativeErrors::Unique:
            head = QStringLiteral("违反唯一约束，数据重复");
            break;
        case NativeErrors::NotNull:
            head = QStringLiteral("不能将空值插入不允许为空的列");
            break;
        case NativeErrors::Reference:
            head =
                QStringLiteral("%1 语句与引用约束冲突，仍有其他数据引用该记录").arg(FirstWord(sql));
            break;
        case NativeErrors::Locked:
            head = server ? QStringLiteral("数据被其他用户锁定或并发修改冲突")
                          : QStringLiteral("数据库文件被锁定");
            break;
        case NativeErrors::OutOfMemory:
            head = QStringLiteral("内存不足");
            break;
        case NativeErrors::TooBig:
            head = QStringLiteral("字符串或记录超出允许长度");
            break;
        case NativeErrors::FileGone:
            head = server ? QStringLiteral("无法连接数据库服务器或与服务器的连接已断开")
                          : QStringLiteral("数据库文件无法读写或已不存在");
            break;
        case NativeErrors::LoginFailed:
            head = QStringLiteral("用户名或密码错误，登录数据库服务器失败");
            break;
        case NativeErrors::NoSuchDatabase:
            head = QStringLiteral("数据库服务器上没有这个数据库");
            break;
        case NativeErrors::AccessRefused:
            head = QStringLiteral("数据库服务器的访问规则 (pg_hba.conf) 不允许这次登录");
            break;
        case NativeErrors::EncryptionRefused:
            head = QStringLiteral("连接的加密设置 (SSLMode) 与数据库服务器的不符");
            break;
        case NativeErrors::CertificateRefused:
            head = QStringLiteral("不能确认数据库服务器的证书 (SSLRootCert)");
            break;
        case NativeErrors::FileMissing:
            head = QStringLiteral("数据库文件无法打开或已被移走");
            break;
        case NativeErrors::ReadOnly:
            head = QStringLiteral("数据库文件是只读的");
            break;
        case NativeErrors::ReadOnlyFolder:
            head = QStringLiteral("数据库文件所在的文件夹是只读的或无法写入");
            break;
        case NativeErrors::DiskFull:
            head = QStringLiteral("磁盘空间已满");
            break;
        case NativeErrors::IoError:
            head = QStringLiteral("读写数据库文件时发生磁盘错误");
            break;
        case NativeErrors::Damaged:
            head = QStringLiteral("数据库文件已损坏或不是数据库");
            break;
        case NativeErrors::MissingObject:
            head = QStringLiteral("数据库中缺少所需的数据表或字段");
            break;
        case NativeErrors::ClientMissing:
            head = QStringLiteral("缺少连接数据库服务器所需的程序库");
            break;
        case NativeErrors::TimedOut:
            head = QStringLiteral("读取文件用时过长，已停止");
            break;
        default:
            head = QStringLiteral("数据库执行语句失败");
            break;
    }
    return engine.isEmpty() ? head : head + QStringLiteral("：") + engine;
}

// What a connection string says. Unless Provider names PostgreSQL, server stays false and the
// source is opened as a file.
struct ConnParts {
    QString source;
    bool readOnly = false;
    bool untrusted = false;
    bool server = false;
    TServerSettings settings;
};

// key=value pairs separated by ';'. A value in double quotes may hold ';', and "" inside it
// stands for one double quote.
ConnParts ParseConnectionString(const QString& text) {
    // Keys are matched without regard to case, unknown ones are skipped and a repeated one
    // overrides the earlier value. Text after the last '=' pair that holds no further '=' ends the
    // parse.
    ConnParts p;
    qsizetype i = 0;
    while (i < text.size()) {
        const qsizetype eq = text.indexOf(QLatin1Char('='), i);
        if (eq < 0) break;
        const QString key = text.mid(i, eq - i).trimmed().toLower();
        qsizetype v = eq + 1;
        while (v < text.size() && text[v] == QLatin1Char(' ')) ++v;
        QString value;
        if (v < text.size() && text[v] == QLatin1Char('"')) {
            // A quoted value is kept exactly, spaces included, whereas an unquoted one is trimmed.
            // From "a;b";Mode=Read the value is a;b and the parse goes on at Mode. Without a
            // closing quote the value runs to the end of the text.
            qsizetype k = v + 1;
            while (k < text.size()) {
                if (text[k] == QLatin1Char('"')) {
                    if (k + 1 < text.size() && text[k + 1] == QLatin1Char('"')) {
                        value += QLatin1Char('"');
                        k += 2;
                        continue;
                    }
                    break;
                }
                value += text[k++];
            }
            // The search starts at the closing quote, so a ';' inside the value does not end the
            // pair; anything between the quote and the next ';' is dropped.
            const qsizetype semi = text.indexOf(QLatin1Char(';'), k);
            i = semi < 0 ? text.size() : semi + 1;
        } else {
            const qsizetype semi = text.indexOf(QLatin1Char(';'), v);
            const qsizetype end = semi < 0 ? text.size() : semi;
            value = text.mid(v, end - v).trimmed();
            i = end + 1;
        }
        if (key == QLatin1String("data source"))
            p.source = value;
        else if (key == QLatin1String("mode")) {
            // Untrusted implies read-only, so code that looks at readOnly alone opens such a file
            // without write access too.
            p.untrusted = value.compare(QLatin1String("untrusted"), Qt::CaseInsensitive) == 0;
            p.readOnly =
                p.untrusted || value.compare(QLatin1String("read"), Qt::CaseInsensitive) == 0;
        } else if (key == QLatin1String("provider"))
            p.server = value.compare(QLatin1String("PostgreSQL"), Qt::CaseInsensitive) == 0;
        else if (key == QLatin1String("host"))
            p.settings.host = value;
        else if (key == QLatin1String("port"))
            p.settings.port = value.toInt();
        else if (key == QLatin1String("database"))
            p.settings.database = value;
        else if (key == QLatin1String("user id"))
            p.settings.user = value;
        else if (key == QLatin1String("password"))
            p.settings.password = value;
        else if (key == QLatin1String("ssl mode"))
            p.settings.sslMode = value;
        else if (key == QLatin1String("ssl root cert"))
            p.settings.sslRootCert = value;
    }
    return p;
}

// A file from outside is read within these bounds. A registration's values are a few hundred
// bytes, the program's tables a few dozen columns and its statements' expressions shallow; a
// healthy copy of a few hundred thousand registrations is read in seconds.
constexpr int kUntrustedValueBytes = 1'000'000;
constexpr int kUntrustedExprDepth = 100;
constexpr int kUntrustedColumns = 200;
constexpr int kUntrustedProgressSteps = 4096;  // engine steps between looks at the clock
constexpr qint64 kUntrustedTimeLimitMs = 60'000;

// A positive whole number in the environment variable replaces the limit of 60,000 ms; a missing,
// unreadable, zero or negative one leaves it.
qint64 UntrustedTimeLimitMs() {
    bool ok = false;
    const qint64 ms = qEnvironmentVariableIntValue("APP_SOURCE_TIME_LIMIT_MS", &ok);
    return ok && ms > 0 ? ms : kUntrustedTimeLimitMs;
}

// The steady clock does not jump when the system time is set, so a deadline is neither cut short
// nor put off by that.
std::int64_t SteadyNanoseconds() {
    return std::chrono::duration_cast<std::chrono::nanoseconds>(
               std::chrono::steady_clock::now().time_since_epoch())
        .count();
}

// The engine's settings for a file that may have been made to do harm: no schema object runs a
// function with side effects, no write even through the engine's own back doors, every page's
// cells checked before use, no memory mapping of a file that may change under it.
bool SetUntrusted(sqlite3* db) {
    // The engine writes the state actually in force into on. Both settings must be confirmed;
    // otherwise the result is false and Open refuses the file rather than reading it without them.
    int on = 0;
    bool ok = sqlite3_db_config(db, SQLITE_DBCONFIG_DEFENSIVE, 1, &on) == SQLITE_OK && on == 1;
    ok =
        ok && sqlite3_db_config(db, SQLITE_DBCONFIG_TRUSTED_SCHEMA, 0, &on) == SQLITE_OK && on == 0;
    // These limits belong to this handle alone, so other connections keep the engine's usual ones.
    sqlite3_limit(db, SQLITE_LIMIT_LENGTH, kUntrustedValueBytes);
    sqlite3_limit(db, SQLITE_LIMIT_EXPR_DEPTH, kUntrustedExprDepth);
    sqlite3_limit(db, SQLITE_LIMIT_COLUMN, kUntrustedColumns);
    return ok;
}

// The counterpart of ParseConnectionString: a"b becomes "a""b" and is read back as a"b, and a ';'
// inside the value does not end it.
QString Quoted(const QString& value) {
    QString q = value;
    q.replace(QLatin1Char('"'), QLatin1String("\"\""));
    return QLatin1Char('"') + q + QLatin1Char('"');
}

}  // namespace

// Extended codes come first, because their low byte alone would say less: a moved database would
// count as merely read-only and a failed allocation during a read as a disk error. Codes without a
// number of their own come back unchanged and get the general description.
int NativeErrors::FromSqlite(int code, const QString& engineText) {
    switch (code) {
        case SQLITE_CONSTRAINT_UNIQUE:
        case SQLITE_CONSTRAINT_PRIMARYKEY:
        case SQLITE_CONSTRAINT_ROWID:
            return Unique;
        case SQLITE_CONSTRAINT_NOTNULL:
            return NotNull;
        case SQLITE_CONSTRAINT_FOREIGNKEY:
        case SQLITE_CONSTRAINT_TRIGGER:
            return Reference;
        case SQLITE_READONLY_DIRECTORY:
            return ReadOnlyFolder;
        case SQLITE_READONLY_DBMOVED:  // renamed or deleted under the open connection
            return FileMissing;
        case SQLITE_IOERR_NOMEM:
            return OutOfMemory;
        case SQLITE_INTERRUPT:  // only the time limit of an untrusted file interrupts
            return TimedOut;
        default:
            break;
    }
    // The low byte of an extended code is its primary code. A read error, 266, is 256 + 10 and so
    // falls under SQLITE_IOERR, which is 10.
    switch (code & 0xff) {
        case SQLITE_BUSY:
        case SQLITE_LOCKED:
            return Locked;
        case SQLITE_NOMEM:
            return OutOfMemory;
        case SQLITE_TOOBIG:
            return TooBig;
        case SQLITE_READONLY:
            return ReadOnly;
        case SQLITE_FULL:
            return DiskFull;
        case SQLITE_IOERR:
            return IoError;
        case SQLITE_CANTOPEN:
            return FileMissing;
        case SQLITE_NOTADB:
        case SQLITE_CORRUPT:
            return Damaged;
        case SQLITE_ERROR:
            // The engine reports a missing table or column with its general error code, so only
            // the text tells them apart from other faults in a statement.
            if (engineText.startsWith(QLatin1String("no such table")) ||
                engineText.startsWith(QLatin1String("no such column")))
                return MissingObject;
            return code;
        default:
            return code;
    }
}

// ---------------------------------------------------------------------------------------------
// TADOConnection

TADOConnection::TADOConnection(QObject* owner) : QObject(owner) {}

QString TADOConnection::ConnectionStringFor(const QString& file, bool readOnly) {
    return QStringLiteral("Data Source=") + Quoted(file) +
           (readOnly ? QStringLiteral(";Mode=Read") : QString());
}

// Each text value is quoted, so a password may hold ';' or a double quote. The two SSL parts are
// left out when empty, and the parsed settings then keep their defaults.
QString TADOConnection::ConnectionStringFor(const TServerSettings& server) {
    QString text = QStringLiteral("Provider=PostgreSQL;Host=") + Quoted(server.host) +
                   QStringLiteral(";Port=") + QString::number(server.port) +
                   QStringLiteral(";Database=") + Quoted(server.database) +
                   QStringLiteral(";User ID=") + Quoted(server.user) +
                   QStringLiteral(";Password=") + Quoted(server.password);
    if (!server.sslMode.isEmpty()) text += QStringLiteral(";SSL Mode=") + Quoted(server.sslMode);
    if (!server.sslRootCert.isEmpty())
        text += QStringLiteral(";SSL Root Cert=") + Quoted(server.sslRootCert);
    return text;
}

QString TADOConnection::UntrustedConnectionStringFor(const QString& file) {
    return QStringLiteral("Data Source=") + Quoted(file) + QStringLiteral(";Mode=Untrusted");
}

bool TADOConnection::PlainTextLink() const { return server_ && server_->PlainTextLink(); }

TADOConnection::~TADOConnection() { Close(); }

// The engine calls this every 4,096 steps with the pointer given in Open. A result other than 0
// makes it stop the statement with SQLITE_INTERRUPT.
int TADOConnection::Progress(void* connection) {
    const auto* c = static_cast<const TADOConnection*>(connection);
    return SteadyNanoseconds() > c->deadline_.load(std::memory_order_relaxed) ? 1 : 0;
}

// Each statement gets a fresh time allowance: 60,000 ms become 60,000,000,000 ns from now. Trusted
// connections have no progress handler and need no deadline.
void TADOConnection::StatementStarts() {
    if (untrusted_)
        deadline_.store(SteadyNanoseconds() + UntrustedTimeLimitMs() * 1'000'000,
                        std::memory_order_relaxed);
}

// Closes whatever was open first. For a file, db_ is set at the very end, so a failure anywhere
// before leaves the connection closed.
void TADOConnection::Open() {
    Close();
    errors_.Clear();
    const ConnParts parts = ParseConnectionString(ConnectionString);
    // Set before Connect, because server_ is still null while the session is being made and
    // RaiseError takes its wording from this flag.
    serverMode_ = parts.server;
    if (parts.server) {
        server_ = TServerSession::Connect(*this, parts.settings);
        readOnly_ = false;
        return;
    }
    const QString path = QDir::cleanPath(QDir::fromNativeSeparators(parts.source));
    // Records the error and throws; the code after each call relies on its not returning.
    auto fail = [&](int code, const QString& engine) {
        const int native = NativeErrors::FromSqlite(code, engine);
        errors_.Add({native, ChineseDescription(native, QString(), engine, false)});
        throw EOleException(errors_.Item(0).Description);
    };
    if (path.isEmpty() || !QFileInfo(path).isFile())
        fail(SQLITE_CANTOPEN,
             QStringLiteral("找不到数据库文件 %1").arg(QDir::toNativeSeparators(path)));
    // Never create: a missing file must fail and leave nothing behind.
    // One thread uses a connection: no mutex around every call into the engine.
    const int flags = (parts.readOnly ? SQLITE_OPEN_READONLY : SQLITE_OPEN_READWRITE) |
                      SQLITE_OPEN_URI | SQLITE_OPEN_NOMUTEX;
    // The path travels as an encoded URI, so that characters such as '#', '?' or '%' in a file
    // name are not taken for parts of the URI.
    QUrl url = QUrl::fromLocalFile(QFileInfo(path).absoluteFilePath());
    url.setQuery(parts.readOnly ? QStringLiteral("mode=ro") : QStringLiteral("mode=rw"));
    sqlite3* db = nullptr;
    int rc =
        sqlite3_open_v2(url.toString(QUrl::FullyEncoded).toUtf8().constData(), &db, flags, nullptr);
    if (rc != SQLITE_OK) {
        // A failed open can still yield a handle. Its message is read first, then the handle is
        // closed, as db_ does not hold it yet and Close would not find it.
        const QString engine = EngineText(db);
        sqlite3_close(db);
        fail(rc, engine);
    }
    // Without extended codes a duplicate key and a null in a required column would both arrive as
    // the same constraint error, and FromSqlite could not tell them apart.
    sqlite3_extended_result_codes(db, 1);
    // A lock held by another connection is waited for up to 500 ms before the call fails and is
    // reported as Locked.
    sqlite3_busy_timeout(db, 500);
    // StatementStarts looks at this member, so it must be set before the first deadline is.
    untrusted_ = parts.untrusted;
    if (untrusted_) {
        if (!SetUntrusted(db)) {
            sqlite3_close(db);
            untrusted_ = false;
            fail(SQLITE_ERROR, QStringLiteral("数据引擎不支持只读保护设置"));
        }
        // The deadline comes before the handler, so that the setup statements below are not
        // measured against an old one.
        StatementStarts();
        sqlite3_progress_handler(db, kUntrustedProgressSteps, &TADOConnection::Progress, this);
    }
    // Reading the schema proves the file is a database (a text file fails here, not later). A
    // page cache of up to 64 MiB holds the whole file of a few hundred thousand registrations,
    // so that a college's list, whose rows lie all over the file, is not read from disk again.
    const char* setup = parts.untrusted ? "PRAGMA cell_size_check=ON; PRAGMA mmap_size=0; "
                                          "SELECT count(*) FROM sqlite_master; "
                                          "PRAGMA cache_size=-65536;"
                        : parts.readOnly
                            ? "SELECT count(*) FROM sqlite_master; PRAGMA cache_size=-65536;"
                            : "SELECT count(*) FROM sqlite_master; PRAGMA cache_size=-65536; "
                              "PRAGMA journal_mode=DELETE; "
                              "PRAGMA synchronous=FULL;";
    rc = sqlite3_exec(db, setup, nullptr, nullptr, nullptr);
    if (rc != SQLITE_OK) {
        // Code and text are taken before the handle is closed, which would invalidate both.
        const int ext = sqlite3_extended_errcode(db);
        const QString engine = EngineText(db);
        sqlite3_close(db);
        untrusted_ = false;
        fail(ext, engine);
    }
    KeepLargeBlocksOutOfHeap();
    db_ = db;
    readOnly_ = parts.readOnly;
    fileName_ = path;
}

// cache_ holds iterators into lru_, so the two are emptied together.
void TADOConnection::FinalizeCache() {
    for (Cached& c : lru_) Finalize(c.stmt);
    lru_.clear();
    cache_.clear();
}

void TADOConnection::Close() {
    server_.reset();
    if (!db_) return;
    // The fetch uses a statement of the cache, so it has to end before the cache is finalized.
    if (fetching_) fetching_->EndFetch();  // the rows so far stay; their statement goes
    FinalizeCache();
    // This statement is kept outside the cache and needs its own call; finalizing null does
    // nothing.
    sqlite3_finalize(versionStmt_);
    versionStmt_ = nullptr;
    sqlite3_close_v2(db_);
    db_ = nullptr;
    untrusted_ = false;
    fileName_.clear();
}

// Throws in every case. The handle's extended code is preferred, and code serves when the handle
// is closed or reports none.
void TADOConnection::RaiseEngineError(const QString& sql, int code) {
    errors_.Clear();
    const int ext = db_ ? sqlite3_extended_errcode(db_) : code;
    const QString engine = EngineText(db_);
    int native = NativeErrors::FromSqlite(ext ? ext : code, engine);
    // The file is open: what cannot be opened now is the journal beside it, in its folder.
    if (native == NativeErrors::FileMissing && ((ext ? ext : code) & 0xff) == SQLITE_CANTOPEN)
        native = NativeErrors::ReadOnlyFolder;
    errors_.Add({native, ChineseDescription(native, sql, engine, false)});
    throw EOleException(errors_.Item(0).Description);
}

// For errors already given as a native number. The list is cleared first, so Item(0) is the
// present error.
void TADOConnection::RaiseError(int native, const QString& sql, const QString& engineText) {
    errors_.Clear();
    errors_.Add({native, ChineseDescription(native, sql, engineText, serverMode_)});
    throw EOleException(errors_.Item(0).Description);
}

// Reads the rest of an unfinished result into its query, which keeps its rows and no longer
// depends on the statement.
void TADOConnection::FinishFetching() {
    if (fetching_) fetching_->FetchAll();
}

// Gives a statement that is reset and without bindings. The cache owns it: callers must not
// finalize it, and it lasts until it is evicted or the connection closes.
sqlite3_stmt* TADOConnection::Prepare(const QString& sql) {
    if (!db_) throw EDatabaseError(QStringLiteral("数据库连接未打开"));
    // Must come before the lookup. The same text may be the one still being fetched, and resetting
    // its statement would cut off the remaining rows.
    FinishFetching();
    StatementStarts();
    auto it = cache_.find(sql);
    if (it != cache_.end()) {
        // Moves the entry to the front as the most recently used. Splicing keeps list iterators
        // valid, so the one stored in cache_ stays right.
        lru_.splice(lru_.begin(), lru_, it.value());
        sqlite3_stmt* s = lru_.front().stmt;
        if (!sqlite3_stmt_readonly(s)) RequireWrites();
        sqlite3_reset(s);
        sqlite3_clear_bindings(s);
        return s;
    }
    sqlite3_stmt* s = nullptr;
    const QByteArray utf8 = sql.toUtf8();
    const char* tail = nullptr;
    int rc = sqlite3_prepare_v3(db_, utf8.constData(), int(utf8.size()), SQLITE_PREPARE_PERSISTENT,
                                &s, &tail);
    if (rc != SQLITE_OK) {
        sqlite3_finalize(s);
        RaiseEngineError(sql, rc);
    }
    if (!s) {  // blank statement
        errors_.Clear();
        throw EDatabaseError(QStringLiteral("语句为空"));
    }
    // Cached before the write check, so that a refusal there leaves the statement owned by the
    // cache instead of leaking it.
    lru_.push_front({sql, s});
    cache_.insert(sql, lru_.begin());
    if (!sqlite3_stmt_readonly(s)) RequireWrites();
    // The 65th statement pushes out the one at the back. The new one sits at the front and cannot
    // be the victim. The text at the back is still needed as the key for cache_, hence the pop
    // comes last.
    if (int(lru_.size()) > kCacheLimit) {
        Finalize(lru_.back().stmt);
        cache_.remove(lru_.back().sql);
        lru_.pop_back();
    }
    return s;
}

void TADOConnection::BeginTrans() {
    RequireWrites();
    if (server_) return server_->Begin(*this);
    if (!db_) throw EDatabaseError(QStringLiteral("数据库连接未打开"));
    FinishFetching();
    // IMMEDIATE takes the write lock at once, so a competing writer shows up here and not halfway
    // through the transaction's statements.
    if (sqlite3_exec(db_, "BEGIN IMMEDIATE", nullptr, nullptr, nullptr) != SQLITE_OK)
        RaiseEngineError(QStringLiteral("BEGIN"), sqlite3_extended_errcode(db_));
}

// The server takes the isolation of a transaction from the session's default when it begins;
// the default goes back to the login's once the transaction has ended.
void TADOConnection::BeginSnapshotTrans() {
    // A file gets an ordinary transaction, in which SQLite already reads from one state.
    if (!server_) return BeginTrans();
    RequireWrites();
    int n = 0;
    server_->Run(*this,
                 QStringLiteral("Select set_config('default_transaction_isolation',"
                                "'repeatable read',false)"),
                 {}, nullptr, &n);
    // Set before Begin, since EndSnapshot does nothing without it and a failed Begin must restore
    // the default.
    snapshot_ = true;
    try {
        server_->Begin(*this);
    } catch (...) {
        EndSnapshot();
        throw;
    }
}

void TADOConnection::EndSnapshot() {
    if (!snapshot_ || !server_) return;
    // Cleared before the statement runs, so a failure here does not lead to a second attempt by a
    // later call.
    snapshot_ = false;
    try {
        int n = 0;
        server_->Run(*this,
                     QStringLiteral("Select set_config(name,reset_val,false) From pg_settings "
                                    "Where name = 'default_transaction_isolation'"),
                     {}, nullptr, &n);
    } catch (const Exception&) {  // a lost link takes the setting with it
    }
}

void TADOConnection::CommitTrans() {
    if (server_) {
        // The destructor runs after Commit has returned or thrown, so the isolation default is
        // restored on both ways out.
        struct End {
            TADOConnection* c;
            ~End() { c->EndSnapshot(); }
        } end{this};
        return server_->Commit(*this);
    }
    if (!db_) throw EDatabaseError(QStringLiteral("数据库连接未打开"));
    // A commit refused because of a lock leaves the transaction open; the caller then has to roll
    // back, as PaySubmit::Record does after asking InTransaction.
    if (sqlite3_exec(db_, "COMMIT", nullptr, nullptr, nullptr) != SQLITE_OK)
        RaiseEngineError(QStringLiteral("COMMIT"), sqlite3_extended_errcode(db_));
}

void TADOConnection::RollbackTrans() {
    if (server_) {
        server_->Rollback();
        EndSnapshot();
        return;
    }
    // Autocommit is on outside a transaction. The engine rolls back by itself after some errors,
    // and a further ROLLBACK would then only fail.
    if (db_ && !sqlite3_get_autocommit(db_))
        sqlite3_exec(db_, "ROLLBACK", nullptr, nullptr, nullptr);
}

void TADOConnection::Execute(const QString& sql, const QVariantList& values) {
    TADOQuery q;
    q.SetConnection(this);
    q.SQL.Add(sql);
    q.Parameters = values;
    q.ExecSQL();
}

bool TADOConnection::InTransaction() const {
    if (server_) return server_->InTransaction();
    return db_ && !sqlite3_get_autocommit(db_);
}

int TADOConnection::MaxStatementValues() const {
    if (server_) return 65535;  // a count of 16 bits in the protocol's bind message
    // The value -1 asks for the limit without changing it. A closed connection gives 0.
    return db_ ? sqlite3_limit(db_, SQLITE_LIMIT_VARIABLE_NUMBER, -1) : 0;
}

// A counter, so holds may overlap: after two holds and one release, writes are still refused. Each
// hold needs its release.
void TADOConnection::HoldWrites(bool held) { writesHeld_.fetch_add(held ? 1 : -1); }

// The running statement ends with SQLITE_INTERRUPT, which FromSqlite reports as TimedOut. A server
// connection has no db_, so nothing happens there.
void TADOConnection::Interrupt() {
    if (db_) sqlite3_interrupt(db_);
}

void TADOConnection::RequireWrites() const {
    if (writesHeld_.load(std::memory_order_acquire) > 0)
        throw EDatabaseError(QStringLiteral("数据库正在执行其他操作，请稍候再试"));
}

// Gives a number to compare for equality, not a count. It is 0 without an open file, and the added
// 1 keeps an open one from giving 0.
quint64 TADOConnection::ContentVersion() {
    if (!db_) return 0;
    if (!versionStmt_ &&
        sqlite3_prepare_v3(db_, "PRAGMA data_version", -1, SQLITE_PREPARE_PERSISTENT, &versionStmt_,
                           nullptr) != SQLITE_OK) {
        sqlite3_finalize(versionStmt_);
        versionStmt_ = nullptr;
        RaiseEngineError(QStringLiteral("PRAGMA data_version"), sqlite3_extended_errcode(db_));
    }
    // Commits of other connections move the one, writes through this connection the other.
    const quint64 others = sqlite3_step(versionStmt_) == SQLITE_ROW
                               ? quint64(sqlite3_column_int64(versionStmt_, 0))
                               : 0;
    sqlite3_reset(versionStmt_);
    // The counter of other connections' commits sits above bit 40, this connection's changes
    // below. With 3 and 25 the result is 3 * 2^40 + 26 = 3,298,534,883,354.
    return (others << 40) + quint64(sqlite3_total_changes64(db_)) + 1;
}

// ---------------------------------------------------------------------------------------------
// TStrings

QString TStrings::Text() const {
    // Each line, the last included, ends in CR LF. Run passes this text to Prepare, so queries
    // share a cached statement only if their lines are split alike.
    QString t;
    for (const QString& l : lines_) t += l + QStringLiteral("\r\n");
    return t;
}

void TStrings::SaveToFile(const QString& path) const {
    QFile f(path);
    if (!f.open(QIODevice::WriteOnly | QIODevice::Truncate))
        throw Exception(QStringLiteral("无法写入文件 %1：%2")
                            .arg(QDir::toNativeSeparators(path), f.errorString()));
    const QByteArray bytes = Text().toUtf8();
    // The file object buffers, so a full disk may show only at the flush; both results are
    // checked.
    if (f.write(bytes) != bytes.size() || !f.flush())
        throw Exception(QStringLiteral("无法写入文件 %1：%2")
                            .arg(QDir::toNativeSeparators(path), f.errorString()));
}

// ---------------------------------------------------------------------------------------------
// TField

QString TField::FieldName() const { return q_->names_.value(col_); }

// A field is a query and a column number, so it reads whatever row is current at the time of the
// call. Without a current row the text is null.
QString TField::AsString() const {
    q_->RequireActive();
    if (q_->cur_ < 0) return QString();
    return q_->Value(q_->cur_, col_);
}

QVariant TField::AsVariant() const {
    q_->RequireActive();
    if (q_->cur_ < 0) return QVariant();
    return q_->VariantValue(q_->cur_, col_);
}

bool TField::IsNull() const {
    q_->RequireActive();
    return q_->cur_ < 0 || q_->Kind(q_->cur_, col_) == TFieldKind::Null;
}

// ---------------------------------------------------------------------------------------------
// TADOQuery

struct TBookmarkData {
    int row;         // display row when taken
    QByteArray key;  // first column of that row, to find the same record after a re-run
};

TADOQuery::TADOQuery(QObject* owner) : QObject(owner) {}
TADOQuery::~TADOQuery() { EndFetch(); }

void TADOQuery::SetConnection(TADOConnection* c) { conn_ = c; }

void TADOQuery::RequireActive() const {
    if (!active_) throw EDatabaseError(QStringLiteral("数据集未打开，不能进行此操作"));
}

// While controls are disabled the signal is only noted; EnableControls sends it once, however many
// changes there were.
void TADOQuery::Changed() {
    if (disableCount_ > 0) {
        pendingChange_ = true;
        return;
    }
    Q_EMIT DataChanged();
}

void TADOQuery::Moved() {
    if (disableCount_ > 0) {
        pendingMove_ = true;
        return;
    }
    Q_EMIT CurrentChanged(cur_);
}

void TADOQuery::DisableControls() { ++disableCount_; }

void TADOQuery::EnableControls() {
    if (disableCount_ == 0) return;
    // Calls nest, and only the outermost enable sends signals. The flags are cleared before
    // emitting, so that a slot which disables and enables again does not repeat them.
    if (--disableCount_ > 0) return;
    if (pendingChange_) {
        pendingChange_ = pendingMove_ = false;
        Q_EMIT DataChanged();
        Q_EMIT CurrentChanged(cur_);
    } else if (pendingMove_) {
        pendingMove_ = false;
        Q_EMIT CurrentChanged(cur_);
    }
}

void TADOQuery::Close() {
    // The fetch must end while the buffers still exist and before names_, on which the cell layout
    // depends, is cleared.
    EndFetch();
    locate_.reset();
    const bool was = active_;
    active_ = false;
    names_.clear();
    used_ = 0;
    arena_.clear();
    // Clearing alone may keep the capacity; squeeze and shrink_to_fit give the memory of a large
    // result back.
    arena_.squeeze();
    ends_.clear();
    ends_.shrink_to_fit();
    kinds_.clear();
    kinds_.shrink_to_fit();
    order_.clear();
    rows_ = 0;
    sort_.clear();
    cur_ = -1;
    eof_ = bof_ = true;
    // Signalled after the state is reset, so listeners find a closed dataset; closing a closed one
    // is silent.
    if (was) Changed();
}

void TADOQuery::Run(bool wantRows) {
    if (!conn_ || !conn_->Connected()) {
        if (conn_) conn_->Errors().Clear();
        throw EDatabaseError(QStringLiteral("数据库连接未打开"));
    }
    if (!wantRows) conn_->RequireWrites();
    if (conn_->server_) return RunOnServer(wantRows);
    // Taken before the rows are read, so a commit by another connection in between makes the
    // result look older than it is, not newer.
    versionRead_ = conn_->ContentVersion();
    const QString sql = SQL.Text();
    sqlite3_stmt* s = conn_->Prepare(sql);
    sqlite3* db = conn_->Handle();
    RunEnd end{s};
    const int params = sqlite3_bind_parameter_count(s);
    // Text and blobs are bound without a copy: they live here until the run has ended.
    std::vector<QByteArray> bound;
    bound.reserve(std::size_t(std::min<qsizetype>(Parameters.size(), params)));
    // Surplus values are ignored. Placeholders without a value stay NULL, because Prepare cleared
    // the bindings: with three placeholders and two values the third is NULL.
    for (int i = 0; i < Parameters.size() && i < params; ++i) {
        const QVariant& v = Parameters[i];
        int rc;
        if (v.isNull()) {
            rc = sqlite3_bind_null(s, i + 1);
        } else {
            switch (v.metaType().id()) {
                case QMetaType::Int:
                case QMetaType::UInt:
                case QMetaType::LongLong:
                case QMetaType::ULongLong:
                case QMetaType::Bool:
                    rc = sqlite3_bind_int64(s, i + 1, v.toLongLong());
                    break;
                case QMetaType::Double:
                case QMetaType::Float:
                    rc = sqlite3_bind_double(s, i + 1, v.toDouble());
                    break;
                case QMetaType::QByteArray: {
                    const QByteArray& b = bound.emplace_back(v.toByteArray());
                    rc = sqlite3_bind_blob(s, i + 1, b.constData(), int(b.size()), SQLITE_STATIC);
                    break;
                }
                // Everything else goes in as text by way of QVariant; a QDate becomes its ISO
                // form, such as 2024-03-05, which sorts by date as text.
                default: {
                    const QByteArray& t = bound.emplace_back(v.toString().toUtf8());
                    rc = sqlite3_bind_text(s, i + 1, t.constData(), int(t.size()), SQLITE_STATIC);
                }
            }
        }
        if (rc != SQLITE_OK) conn_->RaiseEngineError(sql, rc);
    }
    if (!wantRows) {
        int rc;
        // Rows a write gives back are stepped over, so the statement runs to its end.
        while ((rc = sqlite3_step(s)) == SQLITE_ROW) {
        }
        if (rc != SQLITE_DONE) {
            sqlite3_reset(s);
            conn_->RaiseEngineError(sql, rc);
        }
        rowsAffected_ = sqlite3_changes(db);
        return;
    }
    names_ = NamesOf(s);
    // Moving the vector hands over its buffer, so the addresses bound without a copy remain valid
    // for as long as the fetch lives.
    fetch_ = std::make_unique<Fetch>(Fetch{s, std::move(bound)});
    end.s = nullptr;  // the fetch resets the statement when it ends
    active_ = true;
    bof_ = true;
    // With slices, the rest comes from the event loop.
    const bool complete = FetchRows(-1, inSlices_ ? ado_detail::kFirstSliceNanoseconds : -1);
    if (!complete) {
        // The connection tracks one unfinished fetch, so another query's must be complete before
        // this one takes its place.
        if (conn_->fetching_ && conn_->fetching_ != this) conn_->FinishFetching();
        conn_->fetching_ = this;
        ScheduleSlice();
    }
    cur_ = rows_ ? 0 : -1;
    eof_ = rows_ == 0;
}

// The server hands over the whole result at once.
void TADOQuery::RunOnServer(bool wantRows) {
    TFetchedRows fetched;
    // A null target tells the session that rows are not wanted; the affected count is filled
    // either way.
    conn_->server_->Run(*conn_, SQL.Text(), Parameters, wantRows ? &fetched : nullptr,
                        &rowsAffected_);
    if (!wantRows) return;
    names_ = std::move(fetched.names);
    arena_ = std::move(fetched.arena);
    used_ = arena_.size();
    ends_ = std::move(fetched.ends);
    kinds_ = std::move(fetched.kinds);
    rows_ = fetched.rows;
    active_ = true;
    bof_ = true;
    cur_ = rows_ ? 0 : -1;
    eof_ = rows_ == 0;
}

bool TADOQuery::IsEmpty() const {
    RequireActive();
    return rows_ == 0;  // the first slice holds a row when there is one
}

void TADOQuery::Open() {
    if (active_) Close();
    Run(true);
    Changed();
    Moved();
}

void TADOQuery::ExecSQL() {
    if (active_) Close();
    Run(false);
}

// Reads the whole remaining result to count it; IsEmpty answers from the first slice and is the
// cheaper question.
int TADOQuery::RecordCount() const {
    RequireActive();
    FetchAll();
    return int(rows_);
}

int TADOQuery::RecNo() const { return active_ && cur_ >= 0 ? cur_ + 1 : 0; }

// Counts from 1 and clamps: with 10 rows, 15 goes to the last row and 0 to the first. An empty
// result is left untouched.
void TADOQuery::SetRecNo(int recNo) {
    RequireActive();
    // An explicit move cancels a pending bookmark search, which would otherwise pull the cursor
    // away later.
    locate_.reset();
    FetchUntil(std::size_t(std::max(recNo, 1)));
    if (rows_ == 0) return;
    const int r = std::clamp(recNo - 1, 0, int(rows_) - 1);
    bof_ = eof_ = false;
    if (r != cur_) {
        cur_ = r;
        Moved();
    }
}

void TADOQuery::First() {
    RequireActive();
    locate_.reset();
    bof_ = true;
    eof_ = rows_ == 0;
    const int r = rows_ ? 0 : -1;
    if (r != cur_) {
        cur_ = r;
        Moved();
    }
}

void TADOQuery::Last() {
    RequireActive();
    locate_.reset();
    // The last row is known only once all rows are there.
    FetchAll();
    eof_ = true;
    bof_ = rows_ == 0;
    const int r = int(rows_) - 1;
    if (r != cur_) {
        cur_ = r;
        Moved();
    }
}

void TADOQuery::Next() {
    RequireActive();
    locate_.reset();
    // The next row has index cur_ + 1, so cur_ + 2 rows are needed: from index 4 that is 6 rows.
    FetchUntil(std::size_t(cur_ + 2));
    bof_ = false;
    if (cur_ + 1 >= int(rows_)) {
        // The cursor stays on the last row; only the flag tells a loop that it has passed the end.
        eof_ = true;
        return;
    }
    ++cur_;
    eof_ = false;
    Moved();
}

void TADOQuery::Prior() {
    RequireActive();
    locate_.reset();
    eof_ = false;
    if (cur_ <= 0) {
        bof_ = true;
        return;
    }
    --cur_;
    bof_ = false;
    Moved();
}

// Ignores case and returns the first match when names repeat, or -1.
int TADOQuery::FindField(const QString& name) const {
    for (int i = 0; i < names_.size(); ++i)
        if (names_[i].compare(name, Qt::CaseInsensitive) == 0) return i;
    return -1;
}

TField TADOQuery::Fields(int index) const {
    RequireActive();
    if (index < 0 || index >= names_.size())
        throw EDatabaseError(QStringLiteral("列表索引越界 (%1)").arg(index));
    return TField(this, index);
}

TField TADOQuery::FieldByName(const QString& name) const {
    RequireActive();
    const int i = FindField(name);
    if (i < 0) throw EDatabaseError(QStringLiteral("%1: 找不到字段 '%2'").arg(objectName(), name));
    return TField(this, i);
}

// Cells lie row after row, and ends_ holds where each stops. With 3 columns, row 2 and column 1
// give index 7, so the bytes run from ends_[6] to ends_[7]. The row is the stored one, not the
// displayed one, and the pointer holds only until the arena changes.
const char* TADOQuery::CellData(std::size_t phys, int col, int* len) const {
    const std::size_t idx = phys * std::size_t(names_.size()) + std::size_t(col);
    const std::uint32_t begin = idx ? ends_[idx - 1] : 0;
    *len = int(ends_[idx] - begin);
    return arena_.constData() + begin;
}

QString TADOQuery::Value(int row, int column) const {
    return QString::fromUtf8(Utf8Value(row, column));  // null text out of range, as the view
}

// Fetches as far as the row asked for, then maps the displayed row to the stored one. The view
// points into the arena, so a caller must copy it before more rows are fetched or the query is
// closed.
QByteArrayView TADOQuery::Utf8Value(int row, int column) const {
    if (row >= 0) FetchUntil(std::size_t(row) + 1);
    if (row < 0 || std::size_t(row) >= rows_ || column < 0 || column >= names_.size())
        return QByteArrayView();
    int len;
    const char* p = CellData(Physical(row), column, &len);
    return QByteArrayView(p, len);
}

TFieldKind TADOQuery::Kind(int row, int column) const {
    if (row >= 0) FetchUntil(std::size_t(row) + 1);
    if (row < 0 || std::size_t(row) >= rows_ || column < 0 || column >= names_.size())
        return TFieldKind::Null;
    return kinds_[Physical(row) * std::size_t(names_.size()) + std::size_t(column)];
}

// Numbers are kept as text and parsed here. A cell out of range counts as Null and gives an
// invalid QVariant.
QVariant TADOQuery::VariantValue(int row, int column) const {
    switch (Kind(row, column)) {
        case TFieldKind::Null:
            return QVariant();
        case TFieldKind::Integer:
            return Value(row, column).toLongLong();
        case TFieldKind::Float:
            return Value(row, column).toDouble();
        case TFieldKind::Blob: {
            int len;
            const char* p = CellData(Physical(row), column, &len);
            return QByteArray(p, len);
        }
        case TFieldKind::Text:
            return Value(row, column);
    }
    return QVariant();
}

// Counts reserved capacity rather than bytes in use; the column names are not included.
std::size_t TADOQuery::ResultBytes() const {
    return std::size_t(arena_.capacity()) + ends_.capacity() * sizeof(std::uint32_t) +
           kinds_.capacity() * sizeof(TFieldKind) + order_.capacity() * sizeof(std::uint32_t);
}

TBookmark TADOQuery::GetBookmark() const {
    RequireActive();
    if (cur_ < 0) return nullptr;
    int len = 0;
    const char* p = names_.isEmpty() ? "" : CellData(Physical(cur_), 0, &len);
    // The key is copied, so the bookmark survives closing and reopening the query. The caller owns
    // it and returns it through FreeBookmark.
    return new TBookmarkData{cur_, QByteArray(p, len)};
}

void TADOQuery::FreeBookmark(TBookmark b) const { delete b; }

// Checks the position only: a shorter result makes a bookmark invalid even if its record still
// exists in another row.
bool TADOQuery::BookmarkValid(TBookmark b) const {
    if (b && active_ && b->row >= 0) FetchUntil(std::size_t(b->row) + 1);
    return b && active_ && b->row >= 0 && std::size_t(b->row) < rows_;
}

void TADOQuery::GotoBookmark(TBookmark b) {
    locate_.reset();
    if (!BookmarkValid(b)) throw EDatabaseError(QStringLiteral("书签无效"));
    // The same record when it is still there (its first column, the key), else the same position.
    auto keyAt = [&](int row) {
        // Compares without copying; the array points into the arena and must not be kept beyond
        // the comparison.
        int len;
        const char* p = CellData(Physical(row), 0, &len);
        return QByteArray::fromRawData(p, len);
    };
    int target = b->row;
    if (!names_.isEmpty() && keyAt(target) != b->key) {
        FetchAll();
        for (int r = 0; r < int(rows_); ++r) {
            if (keyAt(r) == b->key) {
                target = r;
                break;
            }
        }
    }
    // Rows count from 0 here and from 1 in SetRecNo, which also sends the signal.
    SetRecNo(target + 1);
}

void TADOQuery::GotoBookmarkWhenFetched(TBookmark b) {
    locate_.reset();
    if (!b || !active_ || b->row < 0) return;
    // Row and key are copied, so the bookmark may be freed at once. The search goes on as rows
    // arrive.
    locate_ = Locate{b->row, b->key};
    TryLocate();
}

void TADOQuery::WaitForLocate() {
    while (locate_ && fetch_) FetchUntil(rows_ + 65536);
    TryLocate();  // a result already complete
}

// Does nothing without a pending search, so it may be called after any fetch.
void TADOQuery::TryLocate() {
    if (!locate_) return;
    int target = -1;
    if (!names_.isEmpty()) {
        auto keyIs = [&](std::size_t row) {
            int len;
            const char* p = CellData(Physical(int(row)), 0, &len);
            return QByteArray::fromRawData(p, len) == locate_->key;
        };
        // The bookmark's own row first, as GotoBookmark looks.
        if (std::size_t(locate_->row) < rows_ && keyIs(std::size_t(locate_->row)))
            target = locate_->row;
        // Starts where the last call stopped: with 1,000 rows scanned and 3,000 present, it looks
        // at 1,000 to 2,999. The first match wins if keys repeat.
        for (std::size_t r = locate_->scanned; target < 0 && r < rows_; ++r)
            if (keyIs(r)) target = int(r);
        locate_->scanned = rows_;
    }
    if (target < 0) {
        if (fetch_) return;  // more rows are coming
        // With the result complete and the key gone, the old position serves; if the result is now
        // too short for it, the cursor stays where it is.
        if (std::size_t(locate_->row) < rows_) target = locate_->row;
    }
    // Ended before the signal below, so a slot reacting to the move finds no search still pending.
    locate_.reset();
    if (target < 0) return;
    bof_ = eof_ = false;
    if (target != cur_) {
        cur_ = target;
        Moved();
    }
}
