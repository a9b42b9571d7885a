#pragma once
// The record of submissions: every submission file written completely, and for each
// registration the values it was last submitted with, so that the next submission holds only
// what was added, changed or deleted since.
#include <QString>
#include <QStringList>
#include <functional>
#include <memory>

class TADOConnection;
class TADOQuery;
class TDBGridEh;
class TSaveDialog;
class QWidget;

namespace Submissions {

enum class Kind {
    All,         // 全部报盘: the whole list
    Supplement,  // 补录报盘: registrations never submitted
    Correction,  // 修改报盘: changed since their last submission, and deleted since
};

// The name the save dialog offers for a kind.
QString ProposedName(Kind kind);

// The registrations of `kind` within the registration list's `condition` (as the registration
// window builds it: " Where 1=1 ..." over the list's columns). The correction list has a column
// 变动: "修改" or "删除". `All` gives the list itself.
QString ListStatement(Kind kind, const QString& condition);

// Records the rows of `rows` (a result of ListStatement on `conn`, or the list shown for `All`)
// as submitted in `fileName`: set-based from their statement while the database still gives
// them, from the rows themselves otherwise, in one transaction of `conn`. Raises Exception, and
// nothing is recorded.
void Record(TADOConnection* conn, Kind kind, const QString& fileName, TADOQuery* rows);
// The same for rows read on SharedConnection, run aside on a connection of its own while the
// window of `starter` waits; a failure is said. `then` follows with true once recorded.
void RecordAside(QWidget* starter, Kind kind, const QString& fileName,
                 std::shared_ptr<TADOQuery> rows, std::function<void(bool)> then);
// The statements by which Record marks the rows of `listed` (a list of `kind`, with its values)
// as submitted in the batch `batchId`, in their order.
QStringList MarkStatements(Kind kind, const QString& listed, qint64 batchId);

struct Counts {
    int never = 0;    // never submitted
    int changed = 0;  // changed since submitted
    int deleted = 0;  // deleted since submitted
};
// The counts for the whole database. Raises Exception.
Counts WholeCounts(TADOConnection* conn);

// Reads the rows of `kind` within `condition`, exports them through the save dialog in the
// columns of `columnsLike` (plus 变动 for corrections), and records them once the file is
// written completely (aside, while the window of `columnsLike` waits). An empty result says so
// instead of writing a file; a failure or a cancel records nothing. `then` follows with true
// once a submission was recorded.
void ExportSubmission(Kind kind, const QString& condition, TDBGridEh* columnsLike,
                      TSaveDialog* dialog, std::function<void(bool)> then = {});

// 全部报盘 of the list `grid` shows: exported through the save dialog and recorded as above.
void ExportShownList(TDBGridEh* grid, TSaveDialog* dialog, std::function<void(bool)> then = {});

}  // namespace Submissions
