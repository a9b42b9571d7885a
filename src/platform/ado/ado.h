#pragma once
// Data-access components over SQLite, or over a PostgreSQL server: a connection, queries with a
// client-side cursor (the whole result is fetched when the query opens), and data sources for
// bound grids. The connection string chooses the engine; nothing above this layer tells them
// apart except through Server().
#include <QByteArray>
#include <QHash>
#include <QObject>
#include <QPointer>
#include <QString>
#include <QStringList>
#include <QVariant>
#include <QVariantList>
#include <atomic>
#include <cstdint>
#include <cstdlib>
#include <cstring>
#include <functional>
#include <list>
#include <memory>
#include <new>
#include <optional>
#include <thread>
#include <vector>

#include "platform/exception.h"

struct sqlite3;
struct sqlite3_stmt;
class TServerSession;

struct TADOError {
    int NativeError = 0;
    QString Description;
};

// The errors of the connection's last failed statement.
class TADOErrors {
  public:
    int Count() const { return int(items_.size()); }
    const TADOError& Item(int index) const { return items_.at(std::size_t(index)); }
    void Clear() { items_.clear(); }
    void Add(TADOError e) { items_.push_back(std::move(e)); }

  private:
    std::vector<TADOError> items_;
};

// Native error numbers the reporter knows, mapped from SQLite's extended result codes and from
// the server's SQLSTATEs.
namespace NativeErrors {
constexpr int Unique = 2627;
constexpr int NotNull = 515;
constexpr int Reference = 547;
constexpr int Locked = 4850;
constexpr int OutOfMemory = 945;
constexpr int TooBig = 8152;
constexpr int FileGone = 11;  // also: the server is gone or the connection to it was lost
constexpr int LoginFailed = 18456;
constexpr int NoSuchDatabase = 4060;
// The database file cannot be opened, or was moved or deleted while open.
constexpr int FileMissing = 5120;
constexpr int ReadOnly = 3906;
// The file's folder is read-only: the engine cannot make its journal beside the file.
constexpr int ReadOnlyFolder = 5123;
constexpr int DiskFull = 1105;
constexpr int IoError = 823;
constexpr int Damaged = 824;        // damaged, or not a database at all
constexpr int MissingObject = 208;  // a table or column the statement names is not there
constexpr int ClientMissing = 126;  // the server's client library cannot be loaded
// Reading a file from outside took longer than its limit and was stopped.
constexpr int TimedOut = 3617;
// A login the server's access rules (pg_hba.conf) refused for this client, user or database.
constexpr int AccessRefused = 18470;
// The encryption asked for and the server's do not meet: TLS required and the server offers
// none, or the server takes only encrypted logins and the client asked for none.
constexpr int EncryptionRefused = 18471;
// The server's certificate could not be checked against the authority named, or failed.
constexpr int CertificateRefused = 18472;
// The login lacks the right for the statement (a read-only role, or the server's own record).
constexpr int PermissionDenied = 229;
// `engineText` tells a missing table or column from other statement errors.
int FromSqlite(int extendedCode, const QString& engineText = QString());
// A SQLSTATE the table does not name keeps a number of its own: its five characters packed six
// bits each, as the server itself packs them.
int FromSqlState(const QByteArray& sqlState);
}  // namespace NativeErrors

// Where a server connection goes. The password is only ever held in memory.
struct TServerSettings {
    QString host;  // a host name, or the directory of the server's Unix socket
    int port = 5432;
    QString database;
    QString user;
    QString password;
    QString sslMode;      // empty: verify-full
    QString sslRootCert;  // the authority that signed the server's certificate; empty: libpq's
};

// One column value type as the engine gave it.
enum class TFieldKind : std::uint8_t { Null, Integer, Float, Text, Blob };

// The rows of one result as the server engine hands them over: every value as UTF-8 text in one
// arena; ends[r * cols + c] is the end offset of a cell.
struct TFetchedRows {
    QStringList names;
    QByteArray arena;
    std::vector<std::uint32_t> ends;
    std::vector<TFieldKind> kinds;
    std::size_t rows = 0;
};

class TADOQuery;

class TADOConnection : public QObject {
    Q_OBJECT
  public:
    explicit TADOConnection(QObject* owner = nullptr);
    ~TADOConnection() override;

    // A file: "Data Source=<file>" (quoted when it holds ';') and optionally "Mode=Read".
    // A server: "Provider=PostgreSQL" with "Host", "Port", "Database", "User ID", "Password"
    // and optionally "SSL Mode". A value may be quoted ("" inside stands for "); other keys are
    // ignored.
    QString ConnectionString;
    static QString ConnectionStringFor(const QString& file, bool readOnly = false);
    // A file from outside ("Mode=Untrusted"): read-only, with the engine's defensive settings,
    // limits on values, expressions and columns, and every statement stopped (TimedOut) after
    // a generous time.
    static QString UntrustedConnectionStringFor(const QString& file);
    static QString ConnectionStringFor(const TServerSettings& server);

    // Opens an existing database file; never creates one. A file that is not a database, or is
    // locked or unreadable, fails here. For a server: logs in, and fails with LoginFailed,
    // NoSuchDatabase or FileGone (not reachable) in Errors. Raises EOleException.
    void Open();
    void Close();
    bool Connected() const { return db_ != nullptr || server_ != nullptr; }
    bool Server() const { return server_ != nullptr; }
    // A server session whose link over the network is not encrypted (SSL Mode disable).
    bool PlainTextLink() const;
    bool ReadOnly() const { return readOnly_; }
    bool Untrusted() const { return untrusted_; }
    // A statement starts: on an untrusted file its time limit starts again. Prepare does this.
    void StatementStarts();
    QString FileName() const { return fileName_; }

    TADOErrors& Errors() { return errors_; }

    void BeginTrans();
    // A transaction whose statements all see the database as it was at its first one, whatever
    // other sessions commit meanwhile (a file's transactions always do).
    void BeginSnapshotTrans();
    void CommitTrans();
    void RollbackTrans();
    bool InTransaction() const;
    // Runs a statement that gives no rows, with its "?" values. Raises as TADOQuery::ExecSQL.
    void Execute(const QString& sql, const QVariantList& values = {});
    // The most "?" values one statement may carry: the engine's limit on this connection, or
    // the server protocol's.
    int MaxStatementValues() const;

    // While held (by work run aside from it), writes through this connection raise
    // EDatabaseError at once instead of waiting for the engine's lock; reads go on. Counted.
    void HoldWrites(bool held);
    // Stops the statement running on this connection from any thread: it fails as cancelled.
    void Interrupt();

    // On a file, a number that changes whenever the database's content may have changed, through
    // this connection or any other; 0 on a server, where other sessions change it at any time.
    quint64 ContentVersion();

    // For the layer and for benchmarks that compare against the engine itself.
    sqlite3* Handle() const { return db_; }

    // A prepared statement for `sql`, kept per statement text and reused; reset and unbound.
    // A result still being fetched in slices is read to its end first. Raises EOleException
    // (and fills Errors) when the engine refuses it.
    sqlite3_stmt* Prepare(const QString& sql);
    // Records the engine's current error in Errors and raises EOleException.
    [[noreturn]] void RaiseEngineError(const QString& sql, int code);
    // Records one error in Errors (the description made Chinese) and raises EOleException.
    [[noreturn]] void RaiseError(int native, const QString& sql, const QString& engineText);

    // Raises EDatabaseError while writes are held (HoldWrites).
    void RequireWrites() const;

  private:
    friend class TADOQuery;
    void FinalizeCache();
    void FinishFetching();
    void EndSnapshot();

    std::unique_ptr<TServerSession> server_;
    bool serverMode_ = false;
    sqlite3* db_ = nullptr;
    // The query whose result is still being fetched in slices, at most one a connection: any
    // other statement waits until it is complete.
    QPointer<TADOQuery> fetching_;
    bool readOnly_ = false;
    bool untrusted_ = false;
    std::atomic<std::int64_t> deadline_{0};  // steady-clock nanoseconds, while untrusted
    static int Progress(void* connection);
    bool snapshot_ = false;  // a server transaction begun by BeginSnapshotTrans
    std::atomic<int> writesHeld_{0};
    sqlite3_stmt* versionStmt_ = nullptr;
    QString fileName_;
    TADOErrors errors_;
    struct Cached {
        QString sql;
        sqlite3_stmt* stmt;
    };
    std::list<Cached> lru_;  // most recently used first
    QHash<QString, std::list<Cached>::iterator> cache_;
};

// The lines of a query's statement.
class TStrings {
  public:
    void Clear() { lines_.clear(); }
    void Add(const QString& line) { lines_.append(line); }
    QString Text() const;  // lines joined by CR LF, as saved
    int Count() const { return int(lines_.size()); }
    // Raises Exception when the file cannot be written.
    void SaveToFile(const QString& path) const;

  private:
    QStringList lines_;
};

class TADOQuery;

// A field of the current row.
class TField {
  public:
    TField(const TADOQuery* q, int column) : q_(q), col_(column) {}
    QString FieldName() const;
    QString AsString() const;    // empty text for a missing value
    QVariant AsVariant() const;  // null QVariant for a missing value; int64, double or text
    bool IsNull() const;

  private:
    const TADOQuery* q_;
    int col_;
};

// A growing array of plain values kept with realloc: a large block grows and shrinks in place
// (the system remaps its pages), so a result of a million rows is never copied while it grows.
template <class T>
class TPlainArray {
  public:
    TPlainArray() = default;
    TPlainArray(const TPlainArray&) = delete;
    TPlainArray& operator=(const TPlainArray&) = delete;
    ~TPlainArray() { std::free(p_); }
    // The values of a result handed over whole (from a server).
    TPlainArray& operator=(const std::vector<T>& values) {
        clear();
        Reserve(std::max<std::size_t>(1, values.size()));
        if (!values.empty()) std::memcpy(p_, values.data(), values.size() * sizeof(T));
        n_ = values.size();
        return *this;
    }
    void push_back(T v) {
        if (n_ == cap_) Reserve(std::max<std::size_t>(64, cap_ * 2));
        p_[n_++] = v;
    }
    T& operator[](std::size_t i) { return p_[i]; }
    const T& operator[](std::size_t i) const { return p_[i]; }
    std::size_t size() const { return n_; }
    std::size_t capacity() const { return cap_; }
    void clear() { n_ = 0; }
    void shrink_to_fit() {
        if (n_ == 0) {
            std::free(p_);
            p_ = nullptr;
            cap_ = 0;
        } else if (n_ < cap_) {
            Reserve(n_);
        }
    }

  private:
    void Reserve(std::size_t cap) {
        T* p = static_cast<T*>(std::realloc(p_, cap * sizeof(T)));
        if (!p) throw std::bad_alloc();
        p_ = p;
        cap_ = cap;
    }
    T* p_ = nullptr;
    std::size_t n_ = 0, cap_ = 0;
};

struct TBookmarkData;
using TBookmark = TBookmarkData*;

class TADOQuery : public QObject {
    Q_OBJECT
  public:
    explicit TADOQuery(QObject* owner = nullptr);
    ~TADOQuery() override;

    TADOConnection* Connection() const { return conn_; }
    void SetConnection(TADOConnection* c);

    TStrings SQL;
    // Values bound to the statement's "?" parameters, in order. Text binds as text, integers and
    // doubles as numbers, a null QVariant as NULL.
    QVariantList Parameters;

    void Open();  // runs the statement and fetches every row; raises on failure

    // With this on, Open fetches the first rows only and the rest in slices from the event loop,
    // announced by RowsFetched; whatever needs the whole result (RecordCount, Last, Sort, a
    // bookmark further on, another statement on the connection) fetches the rest first.
    void SetFetchInSlices(bool on) { inSlices_ = on; }
    bool Fetching() const { return fetch_ != nullptr; }
    int FetchedCount() const { return int(rows_); }  // rows fetched so far, without waiting
    void FetchSlice();  // fetches the next slice now (nothing when complete)
    void Close();
    bool Active() const { return active_; }
    void ExecSQL();  // runs a statement that returns no rows
    int RowsAffected() const { return rowsAffected_; }

    // Bound controls are redrawn only when every DisableControls has been matched.
    void DisableControls();
    void EnableControls();
    bool ControlsDisabled() const { return disableCount_ > 0; }

    bool IsEmpty() const;
    void First();
    void Last();
    void Next();
    void Prior();
    bool Eof() const { return eof_; }
    bool Bof() const { return bof_; }
    int RecordCount() const;   // raises EDatabaseError when closed
    int RecNo() const;         // 1-based position of the current row; 0 when empty or closed
    void SetRecNo(int recNo);  // moves to that row (1-based)

    int FieldCount() const { return int(names_.size()); }
    TField Fields(int index) const;                 // raises EDatabaseError when out of range
    TField FieldByName(const QString& name) const;  // case-insensitive; raises EDatabaseError
    int FindField(const QString& name) const;       // column index or -1
    QStringList FieldNames() const { return names_; }

    TBookmark GetBookmark() const;
    bool BookmarkValid(TBookmark b) const;
    void GotoBookmark(TBookmark b);  // raises EDatabaseError when it is not valid
    // The same move without waiting for rows not fetched yet: while they are still coming, the
    // move is made when the bookmark's record arrives, or at the end to its position (nowhere
    // when the result is shorter); CurrentChanged tells. Another move, a sort, Close or a new
    // statement drops it.
    void GotoBookmarkWhenFetched(TBookmark b);
    bool Locating() const { return locate_.has_value(); }
    // What acts on the current row waits for such a move: the rows it needs are fetched now.
    void WaitForLocate();
    void FreeBookmark(TBookmark b) const;

    // "Field ASC" or "Field DESC" (several, separated by commas); empty restores the statement's
    // order. Reorders the fetched rows in memory. Raises EDatabaseError for an unknown field.
    QString Sort() const { return sort_; }
    void SetSort(const QString& sort);

    // Access by display row (0-based, in the current sort order) for grids and exporters.
    QString Value(int row, int column) const;
    // The same value as the UTF-8 bytes the query holds, not copied: valid while the rows stay
    // (until the query fetches more of them, runs another statement or closes).
    QByteArrayView Utf8Value(int row, int column) const;
    QVariant VariantValue(int row, int column) const;
    TFieldKind Kind(int row, int column) const;
    int CurrentRow() const { return cur_; }  // 0-based, -1 when empty

    // Bytes held for the fetched rows (values and their index), for memory checks.
    std::size_t ResultBytes() const;

    // The connection's ContentVersion when the statement ran: the same now means the statement
    // would give the same rows again.
    quint64 ContentVersionRead() const { return versionRead_; }
    // For a caller that knows its writes left the rows as they are: the present version.
    void TakeContentVersion() {
        if (active_ && conn_ && !conn_->Server()) versionRead_ = conn_->ContentVersion();
    }

  Q_SIGNALS:
    // The rows were replaced, reordered or cleared (open, close, sort). Not emitted while
    // controls are disabled; emitted once when they are enabled again.
    void DataChanged();
    // The current row moved (not emitted while controls are disabled).
    void CurrentChanged(int row);
    // More rows of a result fetched in slices arrived (FetchedCount() rows now); `complete` on
    // the last slice. Not emitted while controls are disabled (DataChanged comes instead).
    void RowsFetched(bool complete);
    // Something needs rows not fetched yet: they are fetched now, between these two (`waiting`
    // true, then false), without returning to the event loop.
    void WaitingForRows(bool waiting);

  private:
    friend class TField;
    friend class TADOConnection;
    void RequireActive() const;
    void Run(bool wantRows);
    void RunOnServer(bool wantRows);
    struct Fetch;
    bool FetchRows(qsizetype rows, qint64 nanoseconds);  // true when the result is complete
    void FetchUntil(std::size_t rows) const;             // at least that many, when there are
    void FetchAll() const { FetchUntil(SIZE_MAX); }
    void EndFetch();
    void Announce(bool complete);
    void TryLocate();
    void ScheduleSlice();
    void ApplySort();
    void Moved();
    void Changed();
    std::size_t Physical(int row) const {
        return order_.empty() ? std::size_t(row) : order_[std::size_t(row)];
    }
    const char* CellData(std::size_t phys, int col, int* len) const;

    QPointer<TADOConnection> conn_;
    bool active_ = false;
    int rowsAffected_ = 0;
    int disableCount_ = 0;
    bool pendingChange_ = false;
    bool pendingMove_ = false;
    QStringList names_;
    // Every value as UTF-8 text in one arena; ends_[r * cols + c] is the end offset of a cell.
    QByteArray arena_;
    qsizetype used_ = 0;  // bytes of arena_ in use (it grows ahead while fetching)
    TPlainArray<std::uint32_t> ends_;
    TPlainArray<TFieldKind> kinds_;
    std::size_t rows_ = 0;
    std::vector<std::uint32_t> order_;  // display row -> physical row; empty means identity
    QString sort_;
    int cur_ = -1;
    quint64 versionRead_ = 0;
    bool eof_ = true;
    bool bof_ = true;
    bool inSlices_ = false;
    std::unique_ptr<Fetch> fetch_;
    struct Locate {
        int row;
        QByteArray key;
        std::size_t scanned = 0;  // rows looked at for the key
    };
    std::optional<Locate> locate_;
};

// Links a grid to a query.
class TDataSource : public QObject {
    Q_OBJECT
  public:
    explicit TDataSource(QObject* owner = nullptr) : QObject(owner) {}
    TADOQuery* DataSet() const { return ds_; }
    void SetDataSet(TADOQuery* q) {
        ds_ = q;
        Q_EMIT DataSetChanged();
    }
  Q_SIGNALS:
    void DataSetChanged();

  private:
    QPointer<TADOQuery> ds_;
};
