#include "collect/submissions.h"

#include <QCryptographicHash>
#include <QDateTime>
#include <QStringList>
#include <functional>

#include "data/funpub.h"
#include "data/statements.h"
#include "formsupport/gridsupport.h"
#include "platform/ado/ado.h"
#include "platform/ado/command.h"
#include "platform/controls/waitcursor.h"
#include "platform/grid/dbgrideh.h"

namespace Submissions {

QString ProposedName(Kind kind) {
    switch (kind) {
        case Kind::Supplement:
            return QStringLiteral("参保人员补录");
        case Kind::Correction:
            return QStringLiteral("参保人员修改");
        case Kind::All:
            break;
    }
    return QStringLiteral("参保人员信息");
}

QString ListStatement(Kind kind, const QString& condition) {
    switch (kind) {
        case Kind::All:
            return Sql::RegistrationList(condition);
        case Kind::Supplement:
            return Sql::NeverSubmittedList(condition);
        case Kind::Correction:
            return Sql::ChangedSinceSubmittedList(condition);
    }
    return QString();
}

namespace {

const char* const kKinds[] = {"全部报盘", "补录报盘", "修改报盘"};

// Order-free digest of `rows`: the count and the sum of the first 60 bits of each row's MD5.
QString ClientDigest(const TADOQuery* rows) {
    std::vector<int> at;
    for (const QString& c : Sql::SubmissionColumns()) at.push_back(rows->FindField(c));
    unsigned __int128 sum = 0;
    QByteArray text;
    const int n = rows->RecordCount();
    for (int r = 0; r < n; ++r) {
        text.clear();
        for (std::size_t i = 0; i < at.size(); ++i) {
            if (i > 0) text += '\x1f';
            if (at[i] < 0 || rows->Kind(r, at[i]) == TFieldKind::Null)
                text += '\x1e';
            else
                text += rows->Value(r, at[i]).toUtf8();
        }
        const QByteArray hex =
            QCryptographicHash::hash(text, QCryptographicHash::Md5).toHex().left(15);
        sum += hex.toULongLong(nullptr, 16);
    }
    QByteArray digits;
    do {
        digits.prepend(char('0' + int(sum % 10)));
        sum /= 10;
    } while (sum != 0);
    return QString::number(n) + QLatin1Char('/') + QString::fromLatin1(n ? digits : "");
}

// On a server other clerks change the database at any time: true when the list as the record's
// snapshot sees it still gives the rows written.
bool SameRowsOnServer(TADOConnection* conn, const QString& listed, const QVariantList& values,
                      const TADOQuery* rows) {
    TADOQuery q;
    q.SetConnection(conn);
    q.SQL.Add(Sql::ServerListDigest(listed));
    q.Parameters = values;
    q.Open();
    return q.Value(0, 0) + QLatin1Char('/') + q.Value(0, 1) == ClientDigest(rows);
}

// The rows marked from the values exported, one by one: the database no longer gives them as
// they were read, and what was sent is what the next corrections compare with.
void MarkFromRows(TADOConnection* conn, qint64 batchId, const TADOQuery* rows) {
    TADOCommand keep(conn, Sql::SubmissionMarkRow());
    TADOCommand gone(conn, Sql::SubmissionMarkGone);
    std::vector<int> at;
    for (const QString& c : Sql::SubmissionColumns()) at.push_back(rows->FindField(c));
    const int change = rows->FindField(Sql::SubmissionChange);
    for (int r = 0; r < rows->RecordCount(); ++r) {
        if (change >= 0 && rows->Value(r, change) == QStringLiteral("删除")) {
            gone.BindInteger(1, batchId);
            gone.BindText(2, rows->Value(r, at[0]));
            gone.Run();
            continue;
        }
        keep.BindInteger(1, batchId);
        for (std::size_t i = 0; i < at.size(); ++i) {
            if (at[i] >= 0 && rows->Kind(r, at[i]) != TFieldKind::Null)
                keep.BindText(int(i) + 2, rows->Value(r, at[i]));
            else
                keep.BindNull(int(i) + 2);
        }
        keep.Run();
    }
}

}  // namespace

QStringList MarkStatements(Kind kind, const QString& listed, qint64 batchId) {
    return Sql::SubmissionMarks(kind == Kind::Correction, listed, batchId);
}

namespace {

// Inside the record's transaction: the batch and its rows marked. The rows are marked from the
// statement that listed them, set-based, when that statement still gives what was exported:
// nothing changed on a file since it ran, the same rows on a server. Gives the batch's key.
qint64 Mark(TADOConnection* conn, Kind kind, const QString& fileName, const TADOQuery* rows) {
    const QString listed = rows->SQL.Text();
    const QVariantList values = rows->Parameters;
    // Set-based while the list's statement still gives the rows exported (asked before this
    // transaction writes anything); otherwise from the rows themselves, slower but what was sent.
    const bool same = conn->Server() ? SameRowsOnServer(conn, listed, values, rows)
                                     : rows->ContentVersionRead() != 0 &&
                                           conn->ContentVersion() == rows->ContentVersionRead();
    TADOCommand batch(conn, Sql::SubmissionBatchInsert);
    batch.BindText(1, QDateTime::currentDateTime().toString(Qt::ISODate));
    batch.BindText(2, QString::fromUtf8(kKinds[int(kind)]));
    batch.BindText(3, fileName);
    batch.BindInteger(4, rows->RecordCount());
    batch.Run();
    TADOCommand last(conn, Sql::LastSubmissionBatch);
    last.Run();
    const qint64 batchId = last.ColumnText(0).toLongLong();
    last.Reset();
    if (same) {
        for (const QString& mark : MarkStatements(kind, listed, batchId))
            conn->Execute(mark, values);
    } else {
        MarkFromRows(conn, batchId, rows);
    }
    return batchId;
}

void WithWaitCursor(const std::function<void()>& work) {
    const TWaitCursor wait;
    work();
}

}  // namespace

void Record(TADOConnection* conn, Kind kind, const QString& fileName, TADOQuery* rows) {
    rows->RecordCount();  // every row fetched here, before the worker reads them
    // The whole list takes seconds at a million rows: the window repaints meanwhile, under the
    // wait cursor, without taking input.
    WithWaitCursor([&] {
        conn->RunAside([&] {
            const bool outer = !conn->InTransaction();
            if (outer) conn->BeginSnapshotTrans();
            try {
                Mark(conn, kind, fileName, rows);
                if (outer) conn->CommitTrans();
            } catch (...) {
                if (outer && conn->InTransaction()) conn->RollbackTrans();
                throw;
            }
        });
    });
    // The whole list reads nothing of the record: it may be submitted again as it is (another
    // format). The other lists are what the record changed.
    if (kind == Kind::All) rows->TakeContentVersion();
}

Counts WholeCounts(TADOConnection* conn) {
    Counts c;
    TADOQuery q;
    q.SetConnection(conn);
    auto count = [&](Kind kind) {
        q.Close();
        q.SQL.Clear();
        q.SQL.Add(Sql::RowCount(ListStatement(kind, QStringLiteral(" Where 1=1 "))));
        q.Open();
        return q.Value(0, 0).toInt();
    };
    c.never = count(Kind::Supplement);
    q.Close();
    q.SQL.Clear();
    q.SQL.Add(Sql::ChangeCounts(ListStatement(Kind::Correction, QStringLiteral(" Where 1=1 "))));
    q.Open();
    c.changed = q.Value(0, 0).toInt();
    c.deleted = q.Value(0, 1).toInt();
    return c;
}

namespace {

bool RecordWritten(Kind kind, const QString& written, TADOQuery* rows) {
    try {
        Record(SharedConnection, kind, written, rows);
    } catch (const Exception& e) {
        ShowMsg(QStringLiteral("报盘文件已写出，但未能记录本次报盘：") + e.Message(),
                MsgKind::Warning);
        return false;
    }
    return true;
}

}  // namespace

bool ExportSubmission(Kind kind, const QString& condition, TDBGridEh* columnsLike,
                      TSaveDialog* dialog) {
    TADOQuery rows;
    rows.SetConnection(SharedConnection);
    if (!RunSQL(&rows, ListStatement(kind, condition))) return false;
    if (rows.IsEmpty()) {
        ShowMsg(kind == Kind::Correction ? QStringLiteral("没有需要修改报盘的人员！")
                                         : QStringLiteral("没有需要补录报盘的人员！"),
                MsgKind::Information);
        return false;
    }
    // An unseen grid of the list's columns, so the export writes what the list shows.
    TDBGridEh grid;
    TDataSource source;
    source.SetDataSet(&rows);
    grid.SetDataSource(&source);
    const TDBGridColumnsEh& from = columnsLike->Columns();
    for (int i = 0; i < from.Count(); ++i)
        grid.Columns().Add(from[i]->FieldName(), from[i]->Title().Caption(), from[i]->Width());
    if (kind == Kind::Correction)
        grid.Columns().Add(Sql::SubmissionChange, Sql::SubmissionChange, 40);
    const QString written = ExportGrid(&grid, dialog, ProposedName(kind));
    return !written.isEmpty() && RecordWritten(kind, written, &rows);
}

bool ExportShownList(TDBGridEh* grid, TSaveDialog* dialog) {
    TADOQuery* rows = grid->DataSet();
    TADOConnection* conn = SharedConnection;
    if (!rows || !rows->Active() || !conn || conn->Server() || conn->InTransaction()) {
        const QString written = ExportGrid(grid, dialog, ProposedName(Kind::All));
        return !written.isEmpty() && rows && rows->Active() &&
               RecordWritten(Kind::All, written, rows);
    }
    // On a file the record is made while the file is chosen and written, and kept once the file
    // is in place; a cancelled or failed export takes it back.
    rows->RecordCount();
    qint64 batchId = 0;
    conn->StartAside([&] {
        conn->BeginTrans();
        batchId = Mark(conn, Kind::All, QString(), rows);
    });
    const QString written = ExportGrid(grid, dialog, ProposedName(Kind::All));
    try {
        WithWaitCursor([&] {
            conn->FinishAside();
            conn->RunAside([&] {
                if (written.isEmpty()) return conn->RollbackTrans();
                // Named and timed as written, not as the dialog opened.
                TADOCommand name(conn, Sql::SubmissionBatchRename);
                name.BindText(1, written);
                name.BindText(2, QDateTime::currentDateTime().toString(Qt::ISODate));
                name.BindInteger(3, batchId);
                name.Run();
                conn->CommitTrans();
            });
        });
    } catch (const Exception& e) {
        conn->RunAside([&] { conn->RollbackTrans(); });
        if (!written.isEmpty())
            ShowMsg(QStringLiteral("报盘文件已写出，但未能记录本次报盘：") + e.Message(),
                    MsgKind::Warning);
        return false;
    }
    if (written.isEmpty()) return false;
    rows->TakeContentVersion();
    return true;
}

}  // namespace Submissions
