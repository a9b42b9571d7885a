/*
 * Runs one SQL statement repeatedly with fresh values, on whichever path the constructor picks: a
 * prepared SQLite statement for a database file, or a TADOQuery for a server. The later methods
 * test query_ to follow that choice, and stmt_ stays null on a server. Bind the values, call Run,
 * read the columns, then call Next until it gives false.
 */
#include "platform/ado/command.h"

#include <sqlite3.h>

TADOCommand::TADOCommand(TADOConnection* conn, const QString& sql) : conn_(conn), sql_(sql) {
    if (!conn_ || !conn_->Connected()) {
        if (conn_) conn_->Errors().Clear();
        throw EDatabaseError(QStringLiteral("数据库连接未打开"));
    }
    if (conn_->Server()) {
        query_ = std::make_unique<TADOQuery>();
        query_->SetConnection(conn_);
        query_->SQL.Add(sql_);
        // Binding writes values_[index - 1] without growing the list, so the slots must exist by
        // now: "a = ? AND b = ?" gives two, for index 1 and 2.
        values_.resize(sql_.count(QLatin1Char('?')));
        return;
    }
    const QByteArray utf8 = sql.toUtf8();
    const int rc = sqlite3_prepare_v3(conn_->Handle(), utf8.constData(), int(utf8.size()),
                                      SQLITE_PREPARE_PERSISTENT, &stmt_, nullptr);
    if (rc != SQLITE_OK) {
        // The destructor does not run when a constructor throws, so the handle is released here.
        sqlite3_finalize(stmt_);
        stmt_ = nullptr;
        conn_->RaiseEngineError(sql_, rc);
    }
    // Blank or comment-only SQL compiles without error to no statement at all.
    if (!stmt_) throw EDatabaseError(QStringLiteral("语句为空"));
    texts_.resize(std::size_t(sqlite3_bind_parameter_count(stmt_)));
}

TADOCommand::~TADOCommand() { sqlite3_finalize(stmt_); }

void TADOCommand::BindText(int index, const QString& text) {
    if (query_) {
        values_[index - 1] = text;
        return;
    }
    // SQLite refuses to bind while a run is unfinished; the reset keeps the other bindings.
    sqlite3_reset(stmt_);
    QString& kept = texts_.at(std::size_t(index - 1));
    kept = text;
    // UTF-16 as the string holds it; the engine converts while it binds. Empty text stays text.
    static const char16_t empty = 0;
    const void* chars = kept.isEmpty() ? static_cast<const void*>(&empty) : kept.utf16();
    // SQLITE_STATIC stores only the pointer, so texts_ keeps the string alive. The length is in
    // bytes: three UTF-16 units give 6.
    const int rc = sqlite3_bind_text16(stmt_, index, chars, int(kept.size() * sizeof(char16_t)),
                                       SQLITE_STATIC);
    if (rc != SQLITE_OK) conn_->RaiseEngineError(sql_, rc);
}

void TADOCommand::BindUtf8(int index, QByteArrayView text) {
    if (query_) {
        values_[index - 1] = QString::fromUtf8(text);
        return;
    }
    sqlite3_reset(stmt_);
    // An empty view may hold a null pointer, which SQLite would bind as NULL.
    const char* chars = text.isEmpty() ? "" : text.data();
    const int rc = sqlite3_bind_text(stmt_, index, chars, int(text.size()), SQLITE_STATIC);
    if (rc != SQLITE_OK) conn_->RaiseEngineError(sql_, rc);
}

void TADOCommand::BindInteger(int index, qint64 value) {
    if (query_) {
        values_[index - 1] = value;
        return;
    }
    sqlite3_reset(stmt_);
    const int rc = sqlite3_bind_int64(stmt_, index, value);
    if (rc != SQLITE_OK) conn_->RaiseEngineError(sql_, rc);
}

void TADOCommand::BindNull(int index) {
    if (query_) {
        values_[index - 1] = QVariant();
        return;
    }
    sqlite3_reset(stmt_);
    const int rc = sqlite3_bind_null(stmt_, index);
    if (rc != SQLITE_OK) conn_->RaiseEngineError(sql_, rc);
}

bool TADOCommand::Run() {
    if (!query_ && !sqlite3_stmt_readonly(stmt_))
        conn_->RequireWrites();  // the query checks its own
    if (query_) {
        query_->Parameters = values_;
        row_ = 0;
        if (sql_.trimmed().startsWith(QLatin1String("Select"), Qt::CaseInsensitive)) {
            query_->Open();
            return !query_->IsEmpty();
        }
        query_->ExecSQL();
        return false;
    }
    sqlite3_reset(stmt_);
    conn_->StatementStarts();
    return Next();
}

bool TADOCommand::Next() {
    // Run leaves row_ at 0, so with 3 records Next gives true for rows 1 and 2, then false.
    if (query_) return query_->Active() && ++row_ < query_->RecordCount();
    const int rc = sqlite3_step(stmt_);
    if (rc == SQLITE_ROW) return true;
    if (rc == SQLITE_DONE) return false;
    sqlite3_reset(stmt_);
    conn_->RaiseEngineError(sql_, rc);
}

void TADOCommand::Reset() {
    if (!query_) sqlite3_reset(stmt_);
}

int TADOCommand::RowsAffected() const {
    // SQLite keeps this count per connection: read it before another statement there changes rows.
    return query_ ? query_->RowsAffected() : sqlite3_changes(conn_->Handle());
}

int TADOCommand::FindColumn(const QString& name) const {
    if (query_) return query_->FindField(name);
    for (int c = 0; c < sqlite3_column_count(stmt_); ++c)
        if (name.compare(QString::fromUtf8(sqlite3_column_name(stmt_, c)), Qt::CaseInsensitive) ==
            0)
            return c;
    return -1;
}

QString TADOCommand::ColumnText(int column) const {
    if (query_) return query_->Value(row_, column);
    // The text call comes first because it converts the value to UTF-16, which the byte count then
    // measures: 6 bytes make 3 units.
    const auto* p = static_cast<const char16_t*>(sqlite3_column_text16(stmt_, column));
    return p ? QString::fromUtf16(p, sqlite3_column_bytes16(stmt_, column) / 2) : QString();
}
