#pragma once
// The submissions of money: the payments of a year (参保人缴费数据报盘) and its refunds
// (参保人缴费退付报盘), each as the full list or only what no submission carried yet. A submission
// is recorded in the history of the basic data's submissions (Sub_Batch), and its rows marked
// with it, only once its file was written completely.
#include <QString>
#include <functional>

#include "payments/payments.h"
#include "platform/ado/ado.h"

class TDBGridEh;
class TSaveDialog;
class QWidget;

namespace PaySubmit {

enum class Kind { Payments, Refunds };

// The name the save dialog offers.
QString ProposedName(Kind kind, int year);
// How the history names the submission.
QString HistoryKind(Kind kind, int year, bool sinceLast);

// ID, then the columns of the file: 姓名, 身份证号, 学院, 班级, then for payments 缴费金额,
// 缴费日期, 票据号, 缴费方式, for refunds 退付金额, 退付类型, 退付日期, 票据号, 备注.
Payments::Statement ListStatement(Kind kind, int year, bool sinceLast, bool server);
// The columns of the file, in their order.
void AddColumns(TDBGridEh* grid, Kind kind);

// Records `rows` (read by ListStatement) as submitted in `fileName`: the history's row, and each
// row not yet submitted marked with it, in one transaction. Raises Exception; nothing recorded.
void Record(TADOConnection* conn, Kind kind, int year, bool sinceLast, const QString& fileName,
            const TADOQuery& rows);

// The window's submission on SharedConnection: the rows read, exported through `dialog` in
// their columns and recorded once written, both aside while the window of `starter` waits. An
// empty list says so. `then` follows with true once recorded.
void ExportSubmission(Kind kind, int year, bool sinceLast, TSaveDialog* dialog, QWidget* starter,
                      std::function<void(bool)> then = {});

// The command line's: written to `path` in the format its extension names (.xls, .rtf, .htm,
// .html, .csv, .txt), then recorded. Gives the rows written. Raises Exception (Chinese): the
// format, the file or the record; a file not written records nothing.
int ExportToFile(TADOConnection* conn, Kind kind, int year, bool sinceLast, const QString& path);

}  // namespace PaySubmit
