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

namespace {

// The exported values a submission keeps and compares, in the order of Sub_Last's columns.
const char* const kValues[] = {"Name",      "CID",       "Tel",     "SortName", "AreaID",
                               "Address",   "SFQK",      "HosCode", "HosName",  "Area_Name",
                               "SFQK_Name", "ClassName", "XiS_Name"};
// What a list carries besides the values: enough to place a deleted one in a list.
const char* const kPlace[] = {"ID", "XiS_ID", "ClassID", "SortID"};

QString Columns(const QString& prefix) {
    QStringList out;
    for (const char* c : kPlace) out << prefix + QLatin1String(c);
    for (const char* c : kValues) out << prefix + QLatin1String(c);
    return out.join(QLatin1Char(','));
}

QString Differs() {
    QStringList out;
    for (const char* c : kValues)
        out << QStringLiteral("T.%1 Is Distinct From s.%1").arg(QLatin1String(c));
    return out.join(QStringLiteral(" Or "));
}

const QString kChange = QStringLiteral("变动");
const QString kChangedSinceListed =
    QStringLiteral("名单列出后数据库中的数据已有改动，请重新列出后再报盘");

}  // namespace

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
    const QString view = QStringLiteral("(") + Sql::EnrolmentView + QStringLiteral(") T");
    switch (kind) {
        case Kind::All:
            return Sql::RegistrationList(condition);
        case Kind::Supplement:
            return QStringLiteral("Select * From (Select T.* From ") + view +
                   QStringLiteral(
                       " Left Join Sub_Last s On s.ID = T.ID Where s.ID Is Null Or "
                       "s.Deleted = 1) U ") +
                   condition + QStringLiteral(" Order By ID");
        case Kind::Correction:
            return QStringLiteral("Select * From (Select ") + Columns(QStringLiteral("T.")) +
                   QStringLiteral(",'修改' As \"变动\" From ") + view +
                   QStringLiteral(" Join Sub_Last s On s.ID = T.ID Where s.Deleted = 0 And (") +
                   Differs() + QStringLiteral(") Union All Select ") +
                   Columns(QStringLiteral("s.")) +
                   QStringLiteral(
                       ",'删除' From Sub_Last s Where s.Deleted = 0 And Not Exists "
                       "(Select 1 From Info_Students i Where i.ID = s.ID)) U ") +
                   condition + QStringLiteral(" Order By ID");
    }
    return QString();
}

namespace {

const char* const kKinds[] = {"全部报盘", "补录报盘", "修改报盘"};

// What a row of a list contributes to its digest: its recorded columns as text, a null marked
// apart from empty text; the same on both sides of the comparison.
QString DigestText(const QString& prefix) {
    QStringList parts;
    auto add = [&](const QString& column) {
        parts << QStringLiteral("coalesce(%1%2::text,chr(30))").arg(prefix, column);
    };
    for (const char* c : kPlace) add(QLatin1String(c));
    for (const char* c : kValues) add(QLatin1String(c));
    return QStringLiteral("concat_ws(chr(31),") + parts.join(QLatin1Char(',')) +
           QStringLiteral(")");
}

// Order-free digest of `rows`: the count and the sum of the first 60 bits of each row's MD5.
QString ClientDigest(const TADOQuery* rows) {
    std::vector<int> at;
    for (const char* c : kPlace) at.push_back(rows->FindField(QLatin1String(c)));
    for (const char* c : kValues) at.push_back(rows->FindField(QLatin1String(c)));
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
    q.SQL.Add(QStringLiteral("Select count(*),sum(('x'||substr(md5(") + DigestText("L.") +
              QStringLiteral("),1,15))::bit(60)::bigint)::text From (") + listed +
              QStringLiteral(") L"));
    q.Parameters = values;
    q.Open();
    return q.Value(0, 0) + QLatin1Char('/') + q.Value(0, 1) == ClientDigest(rows);
}

// The columns a record keeps, and what an existing record takes of a row submitted again: only
// a changed one is written.
QStringList RecordedColumns() {
    QStringList columns;
    for (const char* c : kPlace) columns << QLatin1String(c);
    for (const char* c : kValues) columns << QLatin1String(c);
    return columns;
}

QString UpsertTail() {
    QStringList set, changed;
    changed << QStringLiteral("Sub_Last.Deleted <> 0");
    for (const QString& c : RecordedColumns()) {
        if (c != QLatin1String("ID")) set << QStringLiteral("%1 = excluded.%1").arg(c);
        changed << QStringLiteral("Sub_Last.%1 Is Distinct From excluded.%1").arg(c);
    }
    return QStringLiteral(
               " On Conflict(ID) Do Update Set BatchID = excluded.BatchID,Deleted = 0,") +
           set.join(QLatin1Char(',')) + QStringLiteral(" Where ") +
           changed.join(QStringLiteral(" Or "));
}

// The rows marked from the values exported, one by one: the database no longer gives them as
// they were read, and what was sent is what the next corrections compare with.
void MarkFromRows(TADOConnection* conn, qint64 batchId, const TADOQuery* rows) {
    const QStringList columns = RecordedColumns();
    QStringList marks;
    for (int i = 0; i < columns.size(); ++i) marks << QStringLiteral("?");
    TADOCommand keep(conn, QStringLiteral("Insert Into Sub_Last(BatchID,") +
                               columns.join(QLatin1Char(',')) +
                               QStringLiteral(",Deleted) Values(?,") +
                               marks.join(QLatin1Char(',')) + QStringLiteral(",0)") + UpsertTail());
    TADOCommand gone(conn, QStringLiteral("Update Sub_Last Set Deleted = 1,BatchID = ? "
                                          "Where ID = ? And Deleted = 0"));
    std::vector<int> at;
    for (const QString& c : columns) at.push_back(rows->FindField(c));
    const int change = rows->FindField(kChange);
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
    const QStringList columns = RecordedColumns();
    // A key the engine gave, so a number in the statement's text.
    const QString batch = QString::number(batchId);
    const QString from = QStringLiteral(" From (") + listed + QStringLiteral(") L Where ");
    const QString change = QStringLiteral("L.\"") + kChange + QStringLiteral("\" = ");
    QStringList out;
    if (kind == Kind::Correction)
        out << QStringLiteral("Update Sub_Last Set Deleted = 1,BatchID = ") + batch +
                   QStringLiteral(" Where Deleted = 0 And ID In (Select L.ID") + from + change +
                   QStringLiteral("'删除')");
    // A registration submitted before with the same values keeps its record as it is: a full
    // submission repeated writes only what changed.
    out << QStringLiteral("Insert Into Sub_Last(BatchID,") + columns.join(QLatin1Char(',')) +
               QStringLiteral(",Deleted) Select ") + batch + QStringLiteral(",L.") +
               columns.join(QStringLiteral(",L.")) + QStringLiteral(",0") + from +
               (kind == Kind::Correction ? change + QStringLiteral("'修改'")
                                         : QStringLiteral("1 = 1")) +
               UpsertTail();
    return out;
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
    TADOCommand batch(conn, QStringLiteral("Insert Into Sub_Batch(Time,Kind,FileName,"
                                           "Rows) Values(?,?,?,?)"));
    batch.BindText(1, QDateTime::currentDateTime().toString(Qt::ISODate));
    batch.BindText(2, QString::fromUtf8(kKinds[int(kind)]));
    batch.BindText(3, fileName);
    batch.BindInteger(4, rows->RecordCount());
    batch.Run();
    TADOCommand last(conn, QStringLiteral("Select max(ID) From Sub_Batch"));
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
        q.SQL.Add(QStringLiteral("Select Count(*) From (") +
                  ListStatement(kind, QStringLiteral(" Where 1=1 ")) + QStringLiteral(") C"));
        q.Open();
        return q.Value(0, 0).toInt();
    };
    c.never = count(Kind::Supplement);
    q.Close();
    q.SQL.Clear();
    q.SQL.Add(QStringLiteral("Select Sum(Case When \"变动\" = '修改' Then 1 Else 0 End),"
                             "Sum(Case When \"变动\" = '删除' Then 1 Else 0 End) From (") +
              ListStatement(Kind::Correction, QStringLiteral(" Where 1=1 ")) +
              QStringLiteral(") C"));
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
    if (kind == Kind::Correction) grid.Columns().Add(kChange, kChange, 40);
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
                TADOCommand name(conn, QStringLiteral("Update Sub_Batch Set FileName = ?,Time = ? "
                                                      "Where ID = ?"));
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
