#pragma once
// One statement prepared once and run many times, with its values bound as they are: for the
// loops that run the same statement for every row (the merge), where a query's generic values
// and fetched result would cost more than the engine's own work.
#include <QString>
#include <QVariantList>
#include <memory>
#include <vector>

#include "platform/ado/ado.h"

class TADOCommand {
  public:
    // Prepares `sql` on `conn`. Raises EOleException (the connection's Errors filled) or
    // EDatabaseError when the connection is closed.
    TADOCommand(TADOConnection* conn, const QString& sql);
    ~TADOCommand();
    TADOCommand(const TADOCommand&) = delete;
    TADOCommand& operator=(const TADOCommand&) = delete;

    const QString& Text() const { return sql_; }

    // Values of the "?" parameters, 1-based; they hold until bound again. Text is kept (shared,
    // not copied) until the next run.
    void BindText(int index, const QString& text);
    void BindInteger(int index, qint64 value);
    void BindNull(int index);
    // UTF-8 text as it is, not copied: `text` must stay valid until the next run. Empty text
    // stays text.
    void BindUtf8(int index, QByteArrayView text);

    // Runs the statement to its first row: true when there is one, whose columns can then be read.
    // A statement without rows runs to its end and gives false. Raises EOleException.
    bool Run();
    // The next row of a run: false at the end. Raises EOleException.
    bool Next();
    // Ends the run (a row read need not be the last); Run does it too.
    void Reset();
    int RowsAffected() const;
    // -1 when absent. On a server the columns are known once the statement has run.
    int FindColumn(const QString& name) const;
    QString ColumnText(int column) const;

  private:
    TADOConnection* conn_;
    QString sql_;
    sqlite3_stmt* stmt_ = nullptr;
    std::vector<QString> texts_;
    // On a server: the statement runs as a query with its values, which the server prepares once.
    std::unique_ptr<TADOQuery> query_;
    QVariantList values_;
    int row_ = 0;
};
