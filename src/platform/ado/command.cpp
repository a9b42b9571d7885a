#include "platform/ado/command.h"

#include <sqlite3.h>

TADOCommand::TADOCommand(TADOConnection* conn, const QString& sql) : conn_(conn), sql_(sql) {
    if (!conn_ || !conn_->Connected()) {
        if (conn_) conn_->Errors().Clear();
        throw EDatabaseError(QStringLiteral("数据库连接未打开"));
    }
    const QByteArray utf8 = sql.toUtf8();
    const int rc = sqlite3_prepare_v3(conn_->Handle(), utf8.constData(), int(utf8.size()),
                                      SQLITE_PREPARE_PERSISTENT, &stmt_, nullptr);
    if (rc != SQLITE_OK) {
        sqlite3_finalize(stmt_);
        stmt_ = nullptr;
        conn_->RaiseEngineError(sql_, rc);
    }
    if (!stmt_) throw EDatabaseError(QStringLiteral("语句为空"));
    texts_.resize(std::size_t(sqlite3_bind_parameter_count(stmt_)));
}

TADOCommand::~TADOCommand() { sqlite3_finalize(stmt_); }

void TADOCommand::BindText(int index, const QString& text) {
    sqlite3_reset(stmt_);
    QString& kept = texts_.at(std::size_t(index - 1));
    kept = text;
    // UTF-16 as the string holds it; the engine converts while it binds. Empty text stays text.
    static const char16_t empty = 0;
    const void* chars = kept.isEmpty() ? static_cast<const void*>(&empty) : kept.utf16();
    const int rc = sqlite3_bind_text16(stmt_, index, chars, int(kept.size() * sizeof(char16_t)),
                                       SQLITE_STATIC);
    if (rc != SQLITE_OK) conn_->RaiseEngineError(sql_, rc);
}

void TADOCommand::BindInteger(int index, qint64 value) {
    sqlite3_reset(stmt_);
    const int rc = sqlite3_bind_int64(stmt_, index, value);
    if (rc != SQLITE_OK) conn_->RaiseEngineError(sql_, rc);
}

bool TADOCommand::Run() {
    sqlite3_reset(stmt_);
    return Next();
}

bool TADOCommand::Next() {
    const int rc = sqlite3_step(stmt_);
    if (rc == SQLITE_ROW) return true;
    if (rc == SQLITE_DONE) return false;
    sqlite3_reset(stmt_);
    conn_->RaiseEngineError(sql_, rc);
}

void TADOCommand::Reset() { sqlite3_reset(stmt_); }

int TADOCommand::RowsAffected() const { return sqlite3_changes(conn_->Handle()); }

int TADOCommand::FindColumn(const QString& name) const {
    for (int c = 0; c < sqlite3_column_count(stmt_); ++c)
        if (name.compare(QString::fromUtf8(sqlite3_column_name(stmt_, c)), Qt::CaseInsensitive) ==
            0)
            return c;
    return -1;
}

QString TADOCommand::ColumnText(int column) const {
    const auto* p = static_cast<const char16_t*>(sqlite3_column_text16(stmt_, column));
    return p ? QString::fromUtf16(p, sqlite3_column_bytes16(stmt_, column) / 2) : QString();
}
