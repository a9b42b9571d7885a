/*
 * Turns the payments or refunds of a year into a file and then records that file as a submission.
 * ListStatement builds the query, ListGrid runs it and puts the file's columns over the rows, an
 * exporter writes the grid, and Record enters the history row and marks the rows. The order
 * matters: Record runs after the file is written, and on the same rows that were exported, so what
 * is marked is what the file holds. The window path does the recording aside, the command line
 * path does it in line.
 */
#include "payments/paysubmit.h"

#include <QDateTime>
#include <QFileInfo>
#include <QPointer>
#include <memory>

#include "data/funpub.h"
#include "formsupport/gridsupport.h"
#include "payments/money.h"
#include "payments/paysql.h"
#include "platform/ado/command.h"
#include "platform/aside/aside.h"
#include "platform/grid/dbgrideh.h"
#include "platform/grid/exportformats.h"
#include "platform/grid/gridexport.h"

namespace PaySubmit {

QString ProposedName(Kind kind, int year) {
    return (kind == Kind::Payments ? QStringLiteral("参保人缴费数据_%1")
                                   : QStringLiteral("参保人缴费退付_%1"))
        .arg(year);
}

// The year goes in first by itself, because the arg overload taking several values accepts strings
// only; the next call then fills %2 and %3. For 2024, payments and sinceLast the result is
// 2024年度缴费补报.
QString HistoryKind(Kind kind, int year, bool sinceLast) {
    return QStringLiteral("%1年度%2%3")
        .arg(year)
        .arg(kind == Kind::Payments ? QStringLiteral("缴费") : QStringLiteral("退付"),
             sinceLast ? QStringLiteral("补报") : QStringLiteral("报盘"));
}

namespace {

// The registration's college and class as they stand; the person's name and number as paid.
const QString kPlace = QStringLiteral(
    " Left Join Info_Students i On i.ID = x.StudentID Left Join Code_BanJInfo b On b.ID = "
    "i.ClassID Left Join Code_XiS j On j.ID = b.XiS_ID");

// Gives the table name that Record puts into the statement text. It is one of two constants, so
// nothing from outside reaches the SQL unbound.
QString Table(Kind kind) {
    return kind == Kind::Payments ? QStringLiteral("Pay_Payment") : QStringLiteral("Pay_Refund");
}

}  // namespace

// Both kinds read their own table under the alias x, which lets the shared place joins, the year
// condition and the order serve either. The place joins are left joins, so a payment whose
// registration was deleted stays in the list with college and class null.
Payments::Statement ListStatement(Kind kind, int year, bool sinceLast, bool server) {
    Payments::Statement s;
    s.sql = QStringLiteral(
                "Select x.ID As ID,x.Name As Name,x.CID As CID,(j.Name)as XiS_Name,(b.Name)as "
                "ClassName,") +
            Money::SqlText(QStringLiteral("x.Amount"), server);
    if (kind == Kind::Payments)
        s.sql += QStringLiteral(
                     " As Paid,x.PaidOn As PaidOn,x.Receipt As Receipt,x.Method As Method From "
                     "Pay_Payment x") +
                 kPlace;
    else
        s.sql +=
            QStringLiteral(
                " As Refunded,(c.Name)as TypeName,x.RefundedOn As RefundedOn,p.Receipt As "
                "Receipt,x.Remark As Remark From Pay_Refund x Join Pay_Payment p On p.ID = "
                "x.PaymentID Left Join Code_StateList c On c.ID = x.TypeID And c.MasterID = 3") +
            kPlace;
    // With sinceLast, rows that already carry a BatchID drop out. Sorting by key keeps the file's
    // order the same from one run to the next.
    s.sql += QStringLiteral(" Where x.Year = ?") +
             (sinceLast ? QStringLiteral(" And x.BatchID Is Null") : QString()) +
             QStringLiteral(" Order by x.ID");
    s.values << year;
    return s;
}

void AddColumns(TDBGridEh* grid, Kind kind) {
    grid->Columns().Add({
        {"Name", "姓名", 60},
        {"CID", "身份证号", 132},
        {"XiS_Name", "学院", 108},
        {"ClassName", "班级", 85},
    });
    if (kind == Kind::Payments)
        grid->Columns().Add({
            {"Paid", "缴费金额", 70},
            {"PaidOn", "缴费日期", 76},
            {"Receipt", "票据号", 100},
            {"Method", "缴费方式", 64},
        });
    else
        grid->Columns().Add({
            {"Refunded", "退付金额", 70},
            {"TypeName", "退付类型", 70},
            {"RefundedOn", "退付日期", 76},
            {"Receipt", "票据号", 100},
            {"Remark", "备注", 120},
        });
}

// The history row and the marks stand or fall together: an exception on the way rolls both back
// and goes on to the caller.
void Record(TADOConnection* conn, Kind kind, int year, bool sinceLast, const QString& fileName,
            const TADOQuery& rows) {
    const int id = rows.FindField(QStringLiteral("ID"));
    // RecordCount reads the rest of the result, so the rows are complete in memory before the
    // transaction begins.
    const int n = rows.RecordCount();
    conn->BeginTrans();
    try {
        qint64 batchId = 0;
        {
            TADOCommand batch(conn, QStringLiteral("Insert Into Sub_Batch(Time,Kind,FileName,Rows) "
                                                   "Values(?,?,?,?) Returning ID"));
            batch.BindText(1, QDateTime::currentDateTime().toString(Qt::ISODate));
            batch.BindText(2, HistoryKind(kind, year, sinceLast));
            batch.BindText(3, fileName);
            // This is the number of rows in the file. Fewer may be marked, since rows submitted
            // earlier are part of a full list and keep their first batch.
            batch.BindInteger(4, n);
            batch.Run();
            batchId = batch.ColumnText(0).toLongLong();
            batch.Reset();
        }
        // A row another submission carried meanwhile keeps that one.
        constexpr int kChunk = 500;
        std::unique_ptr<TADOCommand> full;
        // The keys go in groups of 500 to bound the number of values per statement. With 1,200
        // rows, from is 0, 500 and 1,000 and count is 500, 500 and 200: the first two groups share
        // the statement in full, the last needs a shorter one in rest.
        for (int from = 0; from < n; from += kChunk) {
            const int count = std::min(kChunk, n - from);
            const QString sql =
                QStringLiteral("Update %1 Set BatchID = ? Where BatchID Is Null And ID In (?")
                    .arg(Table(kind)) +
                QStringLiteral(",?").repeated(count - 1) + QStringLiteral(")");
            std::unique_ptr<TADOCommand> rest;
            TADOCommand* mark = nullptr;
            if (count == kChunk) {
                if (!full) full = std::make_unique<TADOCommand>(conn, sql);
                mark = full.get();
            } else {
                rest = std::make_unique<TADOCommand>(conn, sql);
                mark = rest.get();
            }
            mark->BindInteger(1, batchId);
            // Value 1 is the batch, so the keys start at 2.
            for (int i = 0; i < count; ++i)
                mark->BindInteger(i + 2, rows.Value(from + i, id).toLongLong());
            mark->Run();
        }
        conn->CommitTrans();
    } catch (...) {
        if (conn->InTransaction()) conn->RollbackTrans();
        throw;
    }
}

namespace {

// The rows of a submission in an unseen grid of its columns.
struct ListGrid {
    // The member order matters: grid, source and rows are destroyed in that sequence, so nothing
    // outlives what it points to.
    TADOQuery rows;
    TDataSource source;
    TDBGridEh grid;

    ListGrid(TADOConnection* conn, Kind kind, int year, bool sinceLast) {
        const Payments::Statement s = ListStatement(kind, year, sinceLast, conn->Server());
        PaySql::Open(rows, conn, s.sql, s.values);
        source.SetDataSet(&rows);
        grid.SetDataSource(&source);
        AddColumns(&grid, kind);
    }
};

// For 2024 and payments this gives 2024 年度没有未报盘的缴费记录 with sinceLast, and the same without 未报盘的
// otherwise.
QString NothingMessage(Kind kind, int year, bool sinceLast) {
    return QStringLiteral("%1 年度没有%2%3")
        .arg(year)
        .arg(sinceLast ? QStringLiteral("未报盘的") : QString(),
             kind == Kind::Payments ? QStringLiteral("缴费记录") : QStringLiteral("退付记录"));
}

}  // namespace

void ExportSubmission(Kind kind, int year, bool sinceLast, TSaveDialog* dialog, QWidget* starter,
                      std::function<void(bool)> then) {
    // The ending for each path that recorded nothing; it allows for an empty callback.
    auto no = [then] {
        if (then) then(false);
    };
    // Shared, because the export and the recording aside finish after this function has returned;
    // the callbacks that hold it keep the rows and the grid alive.
    std::shared_ptr<ListGrid> list;
    try {
        list = std::make_shared<ListGrid>(SharedConnection, kind, year, sinceLast);
    } catch (const Exception& e) {
        ShowMsg(e.Message(), MsgKind::Warning);
        return no();
    }
    if (list->rows.IsEmpty()) {
        ShowMsg(NothingMessage(kind, year, sinceLast), MsgKind::Information);
        return no();
    }
    QPointer<QWidget> by(starter);
    // Called with the name of the written file. An empty name, or a starter destroyed meanwhile,
    // ends with false and nothing recorded.
    auto record = [list, kind, year, sinceLast, by, then, no](const QString& written) {
        if (written.isEmpty() || !by) return no();
        TAsideOrder order;
        order.starter = by;
        order.title = QStringLiteral("报盘");
        order.text = QStringLiteral("正在记录本次报盘，请稍候...");
        order.like = SharedConnection;
        order.link = TAsideLink::Write;
        RunAside(
            order,
            [list, kind, year, sinceLast, written](TAsideTask& task) {
                Record(task.Connection(), kind, year, sinceLast, written, list->rows);
            },
            [list, then](const TAsideOutcome& o) {
                // The file already exists at this point and stays; the message tells the clerk
                // that only the record is lacking.
                if (o.state == TAsideOutcome::Failed)
                    ShowMsg(QStringLiteral("报盘文件已写出，但未能记录本次报盘：") + o.Message(),
                            MsgKind::Warning);
                if (then) then(o.state == TAsideOutcome::Done);
            });
    };
    ExportGrid(&list->grid, dialog, ProposedName(kind, year), record, starter);
}

// The format is settled before the database is read, so an unknown extension costs no query and
// leaves no file.
int ExportToFile(TADOConnection* conn, Kind kind, int year, bool sinceLast, const QString& path) {
    const QString ext = QFileInfo(path).suffix().toLower();
    const TExportFormat* format = nullptr;
    for (const TExportFormat& f : ExportFormats())
        if (ext == QLatin1String(f.extension) ||
            (ext == u"html" && qstrcmp(f.extension, "htm") == 0))
            format = &f;
    if (!format) {
        QStringList known;
        for (const TExportFormat& f : ExportFormats())
            known << QLatin1Char('.') + QLatin1String(f.extension);
        throw Exception(QStringLiteral("不能按文件扩展名“%1”导出，请用 %2")
                            .arg(ext, known.join(QStringLiteral("、"))));
    }
    const std::unique_ptr<TDBGridEhExport> exporter = format->make();
    ListGrid list(conn, kind, year, sinceLast);
    // An empty list raises before the exporter starts, so no file is written and no batch of zero
    // rows enters the history.
    if (list.rows.IsEmpty()) throw Exception(NothingMessage(kind, year, sinceLast));
    exporter->ExportToFile(&list.grid, path, false);
    // Reached only when the exporter has not thrown. The absolute path is stored, so the history
    // does not depend on the current folder.
    Record(conn, kind, year, sinceLast, QFileInfo(path).absoluteFilePath(), list.rows);
    return list.rows.RecordCount();
}

}  // namespace PaySubmit
