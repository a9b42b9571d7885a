#include "collect/submissions.h"

#include <QApplication>
#include <QDateTime>
#include <QElapsedTimer>
#include <QStringList>

#include "data/funpub.h"
#include "data/statements.h"
#include "formsupport/gridsupport.h"
#include "platform/ado/ado.h"
#include "platform/ado/command.h"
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

void Record(TADOConnection* conn, Kind kind, const QString& fileName, const TADOQuery* rows) {
    static const char* const kKinds[] = {"全部报盘", "补录报盘", "修改报盘"};
    const bool outer = !conn->InTransaction();
    if (outer) conn->BeginTrans();
    try {
        TADOCommand batch(conn, QStringLiteral("Insert Into Sub_Batch(Time,Kind,FileName,Rows) "
                                               "Values(?,?,?,?)"));
        batch.BindText(1, QDateTime::currentDateTime().toString(Qt::ISODate));
        batch.BindText(2, QString::fromUtf8(kKinds[int(kind)]));
        batch.BindText(3, fileName);
        batch.BindInteger(4, rows->RecordCount());
        batch.Run();
        TADOCommand last(conn, QStringLiteral("Select max(ID) From Sub_Batch"));
        last.Run();
        const QString batchId = last.ColumnText(0);
        last.Reset();

        QStringList replaced;
        for (const char* c : kPlace) replaced << QStringLiteral("%1 = excluded.%1").arg(c);
        for (const char* c : kValues) replaced << QStringLiteral("%1 = excluded.%1").arg(c);
        TADOCommand keep(conn, QStringLiteral("Insert Into Sub_Last(BatchID,") +
                                   Columns(QString()) +
                                   QStringLiteral(",Deleted) Values(?,?,?,?,?,?,?,?,?,?,?,?,?,?,"
                                                  "?,?,?,?,0) On Conflict(ID) Do Update Set "
                                                  "BatchID = excluded.BatchID,Deleted = 0,") +
                                   replaced.join(QLatin1Char(',')));
        TADOCommand gone(conn, QStringLiteral("Update Sub_Last Set Deleted = 1,BatchID = ? "
                                              "Where ID = ?"));
        std::vector<int> at;
        for (const char* c : kPlace) at.push_back(rows->FindField(QLatin1String(c)));
        for (const char* c : kValues) at.push_back(rows->FindField(QLatin1String(c)));
        const int change = rows->FindField(kChange);
        // The record of a whole list takes seconds: the window repaints meanwhile, under the
        // wait cursor, without taking input.
        QApplication::setOverrideCursor(Qt::WaitCursor);
        const struct Restore {
            ~Restore() { QApplication::restoreOverrideCursor(); }
        } restore;
        QElapsedTimer sinceEvents;
        sinceEvents.start();
        for (int r = 0; r < rows->RecordCount(); ++r) {
            if ((r & 255) == 255 && sinceEvents.elapsed() >= 25) {
                QApplication::processEvents(QEventLoop::ExcludeUserInputEvents);
                sinceEvents.restart();
            }
            if (change >= 0 && rows->Value(r, change) == QStringLiteral("删除")) {
                gone.BindText(1, batchId);
                gone.BindText(2, rows->Value(r, at[0]));
                gone.Run();
                continue;
            }
            keep.BindText(1, batchId);
            for (std::size_t i = 0; i < at.size(); ++i)
                keep.BindText(int(i) + 2, at[i] >= 0 ? rows->Value(r, at[i]) : QString());
            keep.Run();
        }
        if (outer) conn->CommitTrans();
    } catch (...) {
        if (outer && conn->InTransaction()) conn->RollbackTrans();
        throw;
    }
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
    if (written.isEmpty()) return false;
    try {
        Record(SharedConnection, kind, written, &rows);
    } catch (const Exception& e) {
        ShowMsg(QStringLiteral("报盘文件已写出，但未能记录本次报盘：") + e.Message(),
                MsgKind::Warning);
        return false;
    }
    return true;
}

}  // namespace Submissions
