#include "collect/submissions.h"

#include <QCryptographicHash>
#include <QDateTime>
#include <QPointer>
#include <QStringList>
#include <chrono>
#include <condition_variable>
#include <functional>
#include <memory>
#include <mutex>
#include <optional>

#include "data/funpub.h"
#include "data/statements.h"
#include "formsupport/gridsupport.h"
#include "platform/ado/ado.h"
#include "platform/ado/command.h"
#include "platform/aside/aside.h"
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
// `sameOnFile` on a file (nothing changed since it ran, asked before the record began), the same
// rows on a server. Gives the batch's key.
qint64 Mark(TADOConnection* conn, Kind kind, const QString& fileName, const TADOQuery* rows,
            bool sameOnFile) {
    const QString listed = rows->SQL.Text();
    const QVariantList values = rows->Parameters;
    // Asked before this transaction writes anything; otherwise the rows are marked from
    // themselves, slower but what was sent.
    const bool same = conn->Server() ? SameRowsOnServer(conn, listed, values, rows) : sameOnFile;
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

// Whether the list's statement would give the rows of `rows` again on a file: nothing written
// since they were read. Asked on the connection that read them.
bool SameOnFile(TADOConnection* conn, const TADOQuery* rows) {
    return !conn->Server() && rows->ContentVersionRead() != 0 &&
           conn->ContentVersion() == rows->ContentVersionRead();
}

// The record in one transaction of `writer`.
void RecordOn(TADOConnection* writer, Kind kind, const QString& fileName, const TADOQuery* rows,
              bool sameOnFile) {
    const bool outer = !writer->InTransaction();
    if (outer) writer->BeginSnapshotTrans();
    try {
        Mark(writer, kind, fileName, rows, sameOnFile);
        if (outer) writer->CommitTrans();
    } catch (...) {
        if (outer && writer->InTransaction()) writer->RollbackTrans();
        throw;
    }
}

void SayNotRecorded(const QString& why) {
    ShowMsg(QStringLiteral("报盘文件已写出，但未能记录本次报盘：") + why, MsgKind::Warning);
}

TAsideOrder RecordOrder(QWidget* starter) {
    TAsideOrder order;
    order.starter = starter;
    order.title = QStringLiteral("报盘");
    order.text = QStringLiteral("正在记录本次报盘，请稍候...");
    order.like = SharedConnection;
    order.link = TAsideLink::Write;
    return order;
}

}  // namespace

void Record(TADOConnection* conn, Kind kind, const QString& fileName, TADOQuery* rows) {
    rows->RecordCount();
    RecordOn(conn, kind, fileName, rows, SameOnFile(conn, rows));
    // The whole list reads nothing of the record: it may be submitted again as it is (another
    // format). The other lists are what the record changed.
    if (kind == Kind::All) rows->TakeContentVersion();
}

void RecordAside(QWidget* starter, Kind kind, const QString& fileName,
                 std::shared_ptr<TADOQuery> rows, std::function<void(bool)> then) {
    rows->RecordCount();  // every row fetched here, before the worker reads them
    const bool same = SameOnFile(SharedConnection, rows.get());
    auto finished = [kind, rows, then](const TAsideOutcome& o) {
        if (o.state == TAsideOutcome::Failed) SayNotRecorded(o.Message());
        if (o.state == TAsideOutcome::Done && kind == Kind::All) rows->TakeContentVersion();
        if (then) then(o.state == TAsideOutcome::Done);
    };
    RunAside(
        RecordOrder(starter),
        [kind, fileName, rows, same](TAsideTask& task) {
            RecordOn(task.Connection(), kind, fileName, rows.get(), same);
        },
        finished);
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

void ExportSubmission(Kind kind, const QString& condition, TDBGridEh* columnsLike,
                      TSaveDialog* dialog, std::function<void(bool)> then) {
    auto rows = std::make_shared<TADOQuery>();
    rows->SetConnection(SharedConnection);
    auto no = [&] {
        if (then) then(false);
    };
    if (!RunSQL(rows.get(), ListStatement(kind, condition))) return no();
    if (rows->IsEmpty()) {
        ShowMsg(kind == Kind::Correction ? QStringLiteral("没有需要修改报盘的人员！")
                                         : QStringLiteral("没有需要补录报盘的人员！"),
                MsgKind::Information);
        return no();
    }
    // An unseen grid of the list's columns, so the export writes what the list shows; it lives
    // until the file is written.
    struct Unseen {
        TDBGridEh grid;
        TDataSource source;
    };
    auto unseen = std::make_shared<Unseen>();
    unseen->source.SetDataSet(rows.get());
    unseen->grid.SetDataSource(&unseen->source);
    const TDBGridColumnsEh& from = columnsLike->Columns();
    for (int i = 0; i < from.Count(); ++i)
        unseen->grid.Columns().Add(from[i]->FieldName(), from[i]->Title().Caption(),
                                   from[i]->Width());
    if (kind == Kind::Correction)
        unseen->grid.Columns().Add(Sql::SubmissionChange, Sql::SubmissionChange, 40);
    QPointer<TDBGridEh> by(columnsLike);
    ExportGrid(
        &unseen->grid, dialog, ProposedName(kind),
        [unseen, rows, kind, by, then](const QString& written) mutable {
            unseen->source.SetDataSet(nullptr);
            if (written.isEmpty() || !by) {
                if (then) then(false);
                return;
            }
            RecordAside(by, kind, written, rows, std::move(then));
        },
        columnsLike);
}

namespace {

// What the record made while the file is chosen and written waits for: the file written (its
// name), or none.
struct ShownListExport {
    std::mutex lock;
    std::condition_variable told;
    bool exported = false;
    QString written;
    std::optional<TAsideOutcome> recorded;
};

}  // namespace

void ExportShownList(TDBGridEh* grid, TSaveDialog* dialog, std::function<void(bool)> then) {
    TADOQuery* rows = grid->DataSet();
    TADOConnection* conn = SharedConnection;
    if (!rows || !rows->Active() || !conn || conn->Server() || conn->InTransaction() ||
        AsideWriting()) {
        QPointer<TDBGridEh> shown(grid);
        ExportGrid(
            grid, dialog, ProposedName(Kind::All), [shown, then](const QString& written) mutable {
                TADOQuery* rows = shown ? shown->DataSet() : nullptr;
                if (written.isEmpty() || !rows || !rows->Active()) {
                    if (then) then(false);
                    return;
                }
                // The grid's own rows: the window keeps them while it waits.
                RecordAside(shown, Kind::All, written,
                            std::shared_ptr<TADOQuery>(rows, [](TADOQuery*) {}), std::move(then));
            });
        return;
    }
    // On a file the record is made aside while the file is chosen and written, and kept once the
    // file is in place; a cancelled or failed export takes it back.
    rows->RecordCount();
    const bool same = SameOnFile(conn, rows);
    auto state = std::make_shared<ShownListExport>();
    QPointer<TADOQuery> shown(rows);
    // Said once both have ended: the export here and the record aside.
    auto conclude = [state, shown, then] {
        if (!state->exported || !state->recorded) return;
        const TAsideOutcome& o = *state->recorded;
        const bool kept = o.state == TAsideOutcome::Done && !state->written.isEmpty();
        if (o.state == TAsideOutcome::Failed && !state->written.isEmpty())
            SayNotRecorded(o.Message());
        if (kept && shown) shown->TakeContentVersion();
        if (then) then(kept);
    };
    TAsideOrder order = RecordOrder(grid);
    order.progress = false;  // the export shows its own
    RunAside(
        order,
        [state, rows, same](TAsideTask& task) {
            TADOConnection* w = task.Connection();
            w->BeginTrans();
            const qint64 batchId = Mark(w, Kind::All, QString(), rows, same);
            std::unique_lock<std::mutex> hold(state->lock);
            while (!state->exported) {
                state->told.wait_for(hold, std::chrono::milliseconds(20));
                task.CheckCancel();
            }
            if (state->written.isEmpty()) return;  // closed uncommitted: nothing was recorded
            // Named and timed as written, not as the dialog opened.
            TADOCommand name(w, Sql::SubmissionBatchRename);
            name.BindText(1, state->written);
            name.BindText(2, QDateTime::currentDateTime().toString(Qt::ISODate));
            name.BindInteger(3, batchId);
            name.Run();
            w->CommitTrans();
        },
        [state, conclude](const TAsideOutcome& o) {
            state->recorded = o;
            conclude();
        });
    ExportGrid(grid, dialog, ProposedName(Kind::All), [state, conclude](const QString& written) {
        {
            const std::lock_guard<std::mutex> hold(state->lock);
            state->written = written;
            state->exported = true;
        }
        state->told.notify_all();
        conclude();
    });
}

}  // namespace Submissions
