/*
 * Undoes a merge on a server database by reversing its recorded rows, where a database file would
 * be put back from a copy. Begin sets a mark on the connection, the merge then writes, and Done
 * clears the mark and closes the record that the merge's writes made. Later Last finds the newest
 * merge still to be undone, and its offer goes to Undo. Undo works from the rows in Sys_MergeRows:
 * the last record of a row shows whether it has changed since, the first one what to give back.
 */
#include "backup/serverundo.h"

#include <QStringList>

#include "data/registrations.h"
#include "data/statements.h"

namespace ServerUndo {

namespace {

const QChar kCR = QLatin1Char('\r');
// At most this many rows are named in a refusal.
const int kNamed = 20;

// Runs one statement on a query that is used again and again, so the rows of the statement before
// are gone afterwards. The values fill the ? marks in order.
TADOQuery* Run(TADOQuery& q, TADOConnection* conn, const QString& sql,
               const QVariantList& values = {}) {
    q.Close();
    q.SetConnection(conn);
    q.SQL.Clear();
    q.SQL.Add(sql);
    q.Parameters = values;
    // The first word decides, in capitals and with nothing before it. "SELECT Sys_Merge_Close(?,
    // ?)" is therefore opened although it is run for its effect, while DELETE and UPDATE are
    // executed.
    if (sql.startsWith(QLatin1String("SELECT")) || sql.startsWith(QLatin1String("WITH")))
        q.Open();
    else
        q.ExecSQL();
    return &q;
}

// The first record of each row the merge touched, in one table: what the undo gives back.
QString FirstOfEach(const QString& table) {
    // DISTINCT ON keeps the first line per Key in the sort order, here the lowest Seq. A row
    // recorded as 'I' and then 'U' comes out as 'I', so the undo deletes it; one with two 'U'
    // records gives the Old from before the first. The text holds one ?, which takes the merge's
    // ID.
    return QStringLiteral(
               "(SELECT DISTINCT ON (Key) Key, Action, Old FROM Sys_MergeRows WHERE MergeID = ? "
               "AND Tbl = '%1' ORDER BY Key, Seq)")
        .arg(table);
}

// The last record of each, with the values the merge left there.
QString LastOfEach(const QString& table) {
    return QStringLiteral(
               "(SELECT DISTINCT ON (Key) Key, New FROM Sys_MergeRows WHERE MergeID = ? AND "
               "Tbl = '%1' ORDER BY Key, Seq DESC)")
        .arg(table);
}

// How a payment list imported under the record m names it (Pay_Payment.ImportTag).
QString ImportTag() { return QStringLiteral("('merge:' || m.ID::text)"); }

// With 25 items the first 20 are joined and " 等 25 项" follows: the number is the total, not the
// rest.
QString Named(const QStringList& items) {
    QString text = items.mid(0, kNamed).join(QStringLiteral("、"));
    if (items.size() > kNamed) text += QStringLiteral(" 等 %1 项").arg(items.size());
    return text;
}

}  // namespace

TMergeBackup Begin(TADOConnection* conn) {
    // Made by the merge's first transaction, so that a merge that never commits leaves none.
    Registrations::SetMergeRecord(conn, -1);
    // The -1 is no record's ID. It makes ServerRecord differ from 0, which is what lets Done ask
    // the connection for the real one.
    return TMergeBackup{QString(), -1};
}

void Done(TADOConnection* conn, const TMergeBackup& backup, bool keptAnything) {
    // Read before the mark is cleared on the next line, which would lose it. A value of 0 or less
    // means there is no record to close.
    const qlonglong record = backup.ServerRecord != 0 ? Registrations::MergeRecord(conn) : 0;
    Registrations::SetMergeRecord(conn, 0);
    if (record <= 0) return;
    try {
        TADOQuery q;
        // A row kept by a merge that stopped stays undoable, whatever the caller counted.
        Run(q, conn, QStringLiteral("SELECT Sys_Merge_Close(?, ?)"),
            {record, keptAnything ? 1 : 0});
    } catch (const Exception&) {
        // Without the count the question says it is unknown; the rows are recorded all the same.
    }
}

TUndoOffer Last(TADOConnection* conn) {
    TADOQuery q;
    // A merge that left neither row records nor payments under its tag has nothing to reverse and
    // is passed over for the one before.
    Run(q, conn,
        QStringLiteral("SELECT m.ID, to_char(m.Time, 'YYYY-MM-DD HH24:MI:SS'), m.CountBefore, "
                       "m.CountAfter FROM Sys_Merge m WHERE NOT m.Undone AND (EXISTS (SELECT 1 "
                       "FROM Sys_MergeRows r WHERE r.MergeID = m.ID) OR EXISTS (SELECT 1 FROM "
                       "Pay_Payment p WHERE p.ImportTag = ") +
            ImportTag() + QStringLiteral(")) ORDER BY m.ID DESC LIMIT 1"));
    TUndoOffer offer;
    if (q.IsEmpty()) return offer;
    offer.Available = true;
    offer.ServerRecord = q.Fields(0).AsString().toLongLong();
    // This pattern must match the one given to to_char above, or the time comes out invalid.
    offer.MergeTime =
        QDateTime::fromString(q.Fields(1).AsString(), QStringLiteral("yyyy-MM-dd HH:mm:ss"));
    auto count = [&](int c) { return q.Fields(c).IsNull() ? -1 : q.Fields(c).AsString().toInt(); };
    offer.CountBefore = count(2);
    offer.CountAfter = count(3);
    return offer;
}

// Checks and changes share one transaction: a refusal at any step, even after payments were
// deleted, rolls everything back.
void Undo(TADOConnection* conn, const TUndoOffer& offer) {
    const QVariantList id{offer.ServerRecord};
    const QString persons = QStringLiteral("info_students");
    const QString classes = QStringLiteral("code_banjinfo");
    TADOQuery q;
    conn->BeginTrans();
    try {
        // One writer at a time: no merge or save takes keys or adds classes meanwhile.
        Run(q, conn, Sql::ServerWriterLock);
        Run(q, conn, QStringLiteral("SELECT Undone FROM Sys_Merge WHERE ID = ?"), id);
        // Asked again under the lock, since the offer may be older than another undo. A record
        // that is gone counts as undone, and true is accepted in three spellings.
        if (q.IsEmpty() || q.Fields(0).AsString() == QLatin1String("true") ||
            q.Fields(0).AsString() == QLatin1String("t") ||
            q.Fields(0).AsString() == QLatin1String("1"))
            throw Exception(QStringLiteral("那次导入已经撤销过了"));
        // The rows as they stand, held until the end, so that no clerk changes one in between.
        Run(q, conn,
            QStringLiteral("SELECT count(*) FROM (SELECT 1 FROM Info_Students s WHERE s.ID IN "
                           "(SELECT Key FROM Sys_MergeRows WHERE MergeID = ? AND Tbl = "
                           "'info_students') FOR UPDATE) l"),
            id);
        // PostgreSQL allows no FOR UPDATE beside an aggregate, hence the inner SELECT. Key is
        // text, so the class ID is cast to compare.
        Run(q, conn,
            QStringLiteral("SELECT count(*) FROM (SELECT 1 FROM Code_BanJInfo b WHERE b.ID::text "
                           "IN (SELECT Key FROM Sys_MergeRows WHERE MergeID = ? AND Tbl = "
                           "'code_banjinfo') FOR UPDATE) l"),
            id);

        QStringList changed;
        // Compares the whole row as JSON, without its rowversion, to what the merge left. A
        // deleted row gives NULL, which differs from a recorded New; its name is then taken from
        // New.
        Run(q, conn,
            QStringLiteral(
                "SELECT l.Key, coalesce(s.Name, l.New->>'name') FROM %1 l LEFT JOIN "
                "Info_Students s ON s.ID = l.Key WHERE CASE WHEN s.ID IS NULL THEN "
                "NULL ELSE to_jsonb(s) - 'rowversion' END IS DISTINCT FROM l.New - 'rowversion' "
                "ORDER BY l.Key")
                .arg(LastOfEach(persons)),
            id);
        for (int r = 0; r < q.RecordCount(); ++r)
            changed << QStringLiteral("%1（编号 %2）").arg(q.Value(r, 1), q.Value(r, 0));
        QStringList heldClasses;
        // A class is held if it differs from what the merge left, or if a registration this merge
        // did not touch points to it. The ID is passed twice: for the inserted subquery, then for
        // the NOT EXISTS.
        Run(q, conn,
            QStringLiteral(
                "SELECT l.Key, coalesce(b.Name, l.New->>'name') FROM %1 l LEFT JOIN "
                "Code_BanJInfo b ON b.ID::text = l.Key WHERE CASE WHEN b.ID IS NULL THEN NULL "
                "ELSE to_jsonb(b) END IS DISTINCT FROM l.New OR EXISTS (SELECT 1 FROM "
                "Info_Students s WHERE s.ClassID = b.ID AND NOT EXISTS (SELECT 1 FROM "
                "Sys_MergeRows r WHERE r.MergeID = ? AND r.Tbl = 'info_students' AND r.Key = "
                "s.ID)) ORDER BY l.Key")
                .arg(LastOfEach(classes)),
            {offer.ServerRecord, offer.ServerRecord});
        for (int r = 0; r < q.RecordCount(); ++r)
            heldClasses << QStringLiteral("%1（编号 %2）").arg(q.Value(r, 1), q.Value(r, 0));
        // Both lists are gathered before refusing, so one message names everything in the way.
        if (!changed.isEmpty() || !heldClasses.isEmpty()) {
            QString why = QStringLiteral("那次导入之后，");
            if (!changed.isEmpty())
                why += QStringLiteral("以下 %1 条参保登记又被修改或删除：%2")
                           .arg(changed.size())
                           .arg(Named(changed));
            if (!heldClasses.isEmpty())
                why += (changed.isEmpty() ? QString() : QString(kCR)) +
                       QStringLiteral("以下由那次导入新建的班级已有其他参保登记或已被修改：%1")
                           .arg(Named(heldClasses));
            throw Exception(why + kCR +
                            QStringLiteral("撤销会丢失这些改动，因此未撤销，数据库没有改变。"));
        }

        // The payments of a list imported go with it, unless one was submitted or refunded
        // since; a payment recorded since for a registration the merge added keeps it.
        const QString tag = QStringLiteral("merge:%1").arg(offer.ServerRecord);
        // For record 7 the tag is "merge:7", the same text ImportTag builds in SQL; the two must
        // stay alike.
        Run(q, conn,
            QStringLiteral("SELECT count(*) FROM Pay_Payment p WHERE p.ImportTag = ? AND "
                           "(p.BatchID IS NOT NULL OR EXISTS (SELECT 1 FROM Pay_Refund r WHERE "
                           "r.PaymentID = p.ID))"),
            {tag});
        if (q.Fields(0).AsString().toInt() > 0)
            throw Exception(
                QStringLiteral("那次导入的缴费之后已有报盘或退付，不能撤销，数据库没有改变。"));
        // Deleted before the next check, which would otherwise find the import's own payments and
        // refuse.
        Run(q, conn, QStringLiteral("DELETE FROM Pay_Payment WHERE ImportTag = ?"), {tag});
        QStringList paid;
        Run(q, conn,
            QStringLiteral("SELECT p.Name, p.Year FROM Pay_Payment p JOIN %1 f ON f.Key = "
                           "p.StudentID AND f.Action = 'I' ORDER BY p.ID")
                .arg(FirstOfEach(persons)),
            id);
        for (int r = 0; r < q.RecordCount(); ++r)
            paid << QStringLiteral("%1（%2 年度）").arg(q.Value(r, 0), q.Value(r, 1));
        if (!paid.isEmpty())
            throw Exception(
                QStringLiteral("那次导入新增的以下 %1 人之后已登记缴费：%2。撤销会使这些缴费"
                               "失去参保登记，因此未撤销，数据库没有改变。")
                    .arg(paid.size())
                    .arg(Named(paid)));
        Run(q, conn,
            QStringLiteral("DELETE FROM Info_Students s USING %1 f WHERE s.ID = f.Key AND "
                           "f.Action = 'I'")
                .arg(FirstOfEach(persons)),
            id);
        // Old is turned back into a row of the table's type. Only the columns listed here are
        // restored: another column the merge writes would keep the merge's value until it is
        // added.
        Run(q, conn,
            QStringLiteral("UPDATE Info_Students s SET SmallID = o.SmallID, ClassID = o.ClassID, "
                           "AreaID = o.AreaID, SortID = o.SortID, SFQK = o.SFQK, Name = o.Name, "
                           "CID = o.CID, Tel = o.Tel, Address = o.Address, HosCode = o.HosCode, "
                           "HosName = o.HosName FROM %1 f CROSS JOIN LATERAL "
                           "jsonb_populate_record(NULL::Info_Students, f.Old) o WHERE s.ID = "
                           "f.Key AND f.Action = 'U'")
                .arg(FirstOfEach(persons)),
            id);
        // Classes come after the registrations: those added are gone by now, and those changed
        // have their old ClassID back.
        Run(q, conn,
            QStringLiteral("DELETE FROM Code_BanJInfo b USING %1 f WHERE b.ID::text = f.Key AND "
                           "f.Action = 'I'")
                .arg(FirstOfEach(classes)),
            id);
        Run(q, conn,
            QStringLiteral("UPDATE Code_BanJInfo b SET Name = o.Name, XiS_ID = o.XiS_ID FROM %1 f "
                           "CROSS JOIN LATERAL jsonb_populate_record(NULL::Code_BanJInfo, f.Old) "
                           "o WHERE b.ID::text = f.Key AND f.Action = 'U'")
                .arg(FirstOfEach(classes)),
            id);
        // Marked in the same transaction as the changes, so the merge is still offered if they are
        // rolled back.
        Run(q, conn, QStringLiteral("SELECT Sys_Merge_Undone(?)"), id);
        conn->CommitTrans();
    } catch (...) {
        // The transaction may already have ended when the error arrives, so it is tested first;
        // the caller gets the original error either way.
        if (conn->InTransaction()) conn->RollbackTrans();
        throw;
    }
}

}  // namespace ServerUndo
