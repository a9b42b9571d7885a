/*
 * Keeps dated copies of an SQLite database file in a folder beside it, each with a JSON record,
 * and puts a copy back to undo a merge. BackupBeforeMerge and MergeBackupDone bracket a merge and
 * record the registrations and the file's change counter on either side. LastMergeUndo finds the
 * newest merge not yet undone and uses those counters to tell whether anything else was written
 * since. UndoMerge swaps the copy in, with submissions and payments carried over from the current
 * file, and then marks the record. Connections to a server are handed to ServerUndo instead.
 */
#include "backup/backup.h"

#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QJsonDocument>
#include <QJsonObject>
#include <QRegularExpression>
#include <algorithm>
#include <vector>

#include "backup/serverundo.h"
#include "data/funpub.h"
#include "platform/ado/onlinebackup.h"
#include "platform/files/files.h"

namespace {

// Copies made before a restore take up places among these as well as those made before a merge.
const int kKept = 10;
const QString kMerge = QStringLiteral("merge");
const QString kRestore = QStringLiteral("restore");
const QChar kCR = QLatin1Char('\r');

QString Native(const QString& path) { return QDir::toNativeSeparators(path); }

// Throws for a null or closed connection, so the callers below can use the path unchecked.
QString DatabaseFile(TADOConnection* conn) {
    if (!conn || !conn->Connected())
        throw Exception(QStringLiteral("数据库未打开，不能进行备份或恢复"));
    return QFileInfo(conn->FileName()).absoluteFilePath();
}

int Registrations(TADOConnection* conn) {
    TADOQuery q;
    q.SetConnection(conn);
    q.SQL.Add(QStringLiteral("Select count(*) From Info_Students"));
    q.Open();
    return q.Fields(0).AsString().toInt();
}

// One copy in the folder, told by its name: <base>-YYYYMMDD-HHMMSS[-n].mdb, n for a second copy
// in the same second.
struct Copy {
    QString path;
    QDateTime time;
    int seq = 0;
    // Swaps the last four characters, so the path must end in ".mdb"; only the path matters here,
    // which is why other functions build a Copy with an empty time.
    QString RecordPath() const { return path.chopped(4) + QStringLiteral(".json"); }
};

std::vector<Copy> Copies(const QString& folder, const QString& base) {
    static const QRegularExpression name(
        QStringLiteral("^(.+)-(\\d{8}-\\d{6})(?:-(\\d+))?\\.mdb$"));
    std::vector<Copy> copies;
    for (const QFileInfo& f : QDir(folder).entryInfoList({QStringLiteral("*.mdb")}, QDir::Files)) {
        const QRegularExpressionMatch m = name.match(f.fileName());
        // Several databases may share the folder; the part before the time stamp must equal this
        // one's base name exactly.
        if (!m.hasMatch() || m.captured(1) != base) continue;
        const QDateTime t = QDateTime::fromString(m.captured(2), QStringLiteral("yyyyMMdd-HHmmss"));
        // The pattern accepts any digits, so a month 13 gets this far and is dropped here.
        if (!t.isValid()) continue;
        copies.push_back({f.absoluteFilePath(), t, m.captured(3).toInt()});
    }
    // Newest first.
    std::sort(copies.begin(), copies.end(), [](const Copy& a, const Copy& b) {
        // The higher number is the newer within one second; a name without one has 0. Pruning in
        // MakeCopy and the walk back in LastFileMerge both depend on this order.
        return a.time != b.time ? a.time > b.time : a.seq > b.seq;
    });
    return copies;
}

// An absent or unreadable record gives an empty object, and the callers' defaults then stand for
// "unknown".
QJsonObject ReadRecord(const Copy& c) {
    QFile f(c.RecordPath());
    if (!f.open(QIODevice::ReadOnly)) return {};
    return QJsonDocument::fromJson(f.readAll()).object();
}

// Written under another name and renamed, so that a record is whole or absent.
bool WriteRecord(const QString& copyPath, const QJsonObject& record) {
    const QString path = copyPath.chopped(4) + QStringLiteral(".json");
    const QString part = path + QStringLiteral(".part");
    QFile f(part);
    const QByteArray bytes = QJsonDocument(record).toJson();
    bool ok = f.open(QIODevice::WriteOnly | QIODevice::Truncate);
    try {
        // Access is narrowed while the file is still empty, before the contents go in.
        if (ok) files::MakeOwnerOnly(part);
    } catch (const Exception&) {
        ok = false;
    }
    if (!ok || f.write(bytes) != bytes.size() || !f.flush()) {
        f.close();
        QFile::remove(part);
        return false;
    }
    f.close();
    try {
        // The bytes must be on disk before the rename; otherwise a power cut could leave the final
        // name on an empty file.
        files::FlushFile(part);
        files::ReplaceFile(part, path);
    } catch (const Exception&) {
        QFile::remove(part);
        return false;
    }
    return true;
}

// A consistent copy of the database in its backup folder, with its record; the oldest copies
// beyond the ten newest go. Raises Exception.
QString MakeCopy(TADOConnection* conn, const QJsonObject& record, const QString& keep = {}) {
    const QString db = DatabaseFile(conn);
    const QString folder = BackupFolder(conn);
    const QString base = QFileInfo(db).completeBaseName();
    auto refuse = [&](const QString& reason) {
        throw Exception(
            QStringLiteral("无法在 %1 写入数据库的备份：%2").arg(Native(folder), reason));
    };
    try {
        files::MakeOwnerOnlyPath(folder);
    } catch (const Exception& e) {
        refuse(e.Message());
    }
    // What a crash left half-written.
    for (const QFileInfo& f : QDir(folder).entryInfoList({QStringLiteral("*.part")}, QDir::Files))
        QFile::remove(f.absoluteFilePath());

    // A second copy within the same second follows every copy of that second, even one pruned.
    const QDateTime now = QDateTime::currentDateTime();
    const QString stamp = now.toString(QStringLiteral("yyyyMMdd-HHmmss"));
    // 0 means no number in the name. If the plain name of this second exists, the next is -2,
    // since max(0, 0 + 1, 2) = 2; after -2 comes 3.
    int seq = 0;
    for (const Copy& c : Copies(folder, base))
        if (c.time.toString(QStringLiteral("yyyyMMdd-HHmmss")) == stamp)
            seq = std::max({seq, c.seq + 1, 2});
    QString path = folder + QLatin1Char('/') + base + QLatin1Char('-') + stamp +
                   (seq ? QLatin1Char('-') + QString::number(seq) : QString()) +
                   QStringLiteral(".mdb");
    // The ending keeps an unfinished copy out of Copies, which lists only *.mdb; the rename at the
    // end makes it appear whole.
    const QString part = path + QStringLiteral(".part");
    try {
        BackupDatabase(conn, part);
        files::MakeOwnerOnly(part);
        files::FlushFile(part);
        files::ReplaceFile(part, path);
    } catch (const Exception& e) {
        QFile::remove(part);
        refuse(e.Message());
    }
    // A copy without its record could not be offered for undoing, so it goes again and the caller
    // is refused.
    if (!WriteRecord(path, record)) {
        QFile::remove(path);
        refuse(QStringLiteral("不能写入备份记录"));
    }
    // Listed afresh, so the new copy is counted: with 12 copies, indexes 10 and 11 go. The one
    // named by `keep` is spared even there. The record is removed before its copy, because a
    // record left alone would never be found again by Copies.
    const std::vector<Copy> copies = Copies(folder, base);
    for (std::size_t i = kKept; i < copies.size(); ++i) {
        if (copies[i].path == keep) continue;  // the copy being restored
        QFile::remove(copies[i].RecordPath());
        QFile::remove(copies[i].path);
    }
    return path;
}

}  // namespace

// ListBackupsOf builds the same folder from a bare path; the two must change together.
QString BackupFolder(TADOConnection* conn) {
    return QFileInfo(DatabaseFile(conn)).absolutePath() + QStringLiteral("/backup");
}

QList<TBackupCopy> ListBackups(TADOConnection* conn) { return ListBackupsOf(DatabaseFile(conn)); }

QList<TBackupCopy> ListBackupsOf(const QString& databaseFile) {
    const QFileInfo db(databaseFile);
    QList<TBackupCopy> out;
    for (const Copy& c :
         Copies(db.absolutePath() + QStringLiteral("/backup"), db.completeBaseName())) {
        const QJsonObject r = ReadRecord(c);
        TBackupCopy b;
        b.Path = c.path;
        b.Time = c.time;
        // Anything not marked as a restore counts as made before a merge, even with no readable
        // record. LastFileMerge is stricter and wants the kind to be "merge".
        b.BeforeMerge = r.value(QStringLiteral("kind")).toString() != kRestore;
        // -1 stands for a count that was not recorded; UndoLastImport shows it as unknown.
        b.CountBefore = r.value(QStringLiteral("before")).toInt(-1);
        b.CountAfter = r.value(QStringLiteral("after")).toInt(-1);
        b.Bytes = QFileInfo(c.path).size() + QFileInfo(c.RecordPath()).size();
        out << b;
    }
    return out;
}

void RemoveBackups(const QList<TBackupCopy>& copies) {
    for (const TBackupCopy& b : copies) {
        const Copy c{b.Path, b.Time, 0};
        // The record may be absent, so it is looked for first; the copy itself is expected to
        // exist.
        if (QFileInfo::exists(c.RecordPath())) files::RemoveOverwritten(c.RecordPath());
        files::RemoveOverwritten(c.path);
    }
}

TMergeBackup BackupBeforeMerge(TADOConnection* conn) {
    // A database on a server is no file to copy: the server keeps its own record of a merge.
    if (conn && conn->Server()) return ServerUndo::Begin(conn);
    const QString db = DatabaseFile(conn);
    // Both figures are taken before the merge writes, so this must be called first. The counter is
    // what LastFileMerge later compares with the state an earlier merge left.
    QJsonObject record{{QStringLiteral("kind"), kMerge},
                       {QStringLiteral("before"), Registrations(conn)},
                       {QStringLiteral("counterBefore"), qint64(DatabaseChangeCounter(db))}};
    return {MakeCopy(conn, record)};
}

// To be called once the merge has ended, since the counter stored here must be the one the merge
// left behind.
void MergeBackupDone(TADOConnection* conn, const TMergeBackup& backup, bool keptAnything) {
    if (conn && conn->Server()) return ServerUndo::Done(conn, backup, keptAnything);
    if (backup.Path.isEmpty()) return;
    const Copy c{backup.Path, {}, 0};
    // A merge that kept nothing has nothing to undo; its copy would only take a place among the
    // kept ones and be offered in vain.
    if (!keptAnything) {
        QFile::remove(c.RecordPath());
        QFile::remove(c.path);
        return;
    }
    try {
        QJsonObject record = ReadRecord(c);
        record.insert(QStringLiteral("after"), Registrations(conn));
        record.insert(QStringLiteral("counterAfter"),
                      qint64(DatabaseChangeCounter(DatabaseFile(conn))));
        WriteRecord(c.path, record);
    } catch (const Exception&) {
        // Without the counts the undo says it cannot tell what changed since.
    }
}

namespace {

TUndoOffer LastFileMerge(TADOConnection* conn) {
    TUndoOffer offer;
    const QString db = DatabaseFile(conn);
    const std::vector<Copy> copies = Copies(BackupFolder(conn), QFileInfo(db).completeBaseName());
    // The database is as it was right after the merge when nothing wrote to it since, apart from
    // undoing later merges: each such undo put back the state from before that merge.
    qint64 state = DatabaseChangeCounter(db);
    bool known = state >= 0;
    for (const Copy& c : copies) {
        const QJsonObject r = ReadRecord(c);
        // Skips the copy that each restore makes of the state it replaces.
        if (r.value(QStringLiteral("kind")).toString() != kMerge) continue;
        if (r.value(QStringLiteral("undone")).toBool()) {
            known = known && r.value(QStringLiteral("counterRestored")).toInteger(-1) == state;
            state = r.value(QStringLiteral("counterBefore")).toInteger(-1);
            continue;
        }
        offer.Available = true;
        offer.Path = c.path;
        offer.MergeTime = c.time;
        offer.CountBefore = r.value(QStringLiteral("before")).toInt(-1);
        offer.CountAfter = r.value(QStringLiteral("after")).toInt(-1);
        const qint64 after = r.value(QStringLiteral("counterAfter")).toInteger(-1);
        // Whatever cannot be told counts as changed, so that the user is warned rather than not.
        offer.ChangedSince = !known || after < 0 || after != state;
        break;
    }
    return offer;
}

// The payments the merge wrote when it was a payment list's import, tagged with the name of its
// copy (on a server, with its record).
void CountListPayments(TADOConnection* conn, TUndoOffer& offer) {
    TADOQuery q;
    q.SetConnection(conn);
    q.SQL.Add(QStringLiteral(
        "Select count(*),coalesce(min(Year),0) From Pay_Payment Where ImportTag = ?"));
    // The tag is the bare file name without its folder, the same value RestoreDatabase hands to
    // CarryRecords.
    q.Parameters = {conn->Server() ? QStringLiteral("merge:%1").arg(offer.ServerRecord)
                                   : QFileInfo(offer.Path).fileName()};
    try {
        q.Open();
    } catch (const Exception&) {
        return;  // a database without the money
    }
    offer.Payments = q.Value(0, 0).toInt();
    offer.PaymentYear = q.Value(0, 1).toInt();
}

}  // namespace

TUndoOffer LastMergeUndo(TADOConnection* conn) {
    TUndoOffer offer = conn && conn->Server() ? ServerUndo::Last(conn) : LastFileMerge(conn);
    // Without an offer there is neither path nor server record to build the tag from.
    if (offer.Available) CountListPayments(conn, offer);
    return offer;
}

namespace {

// The first column of the first row as text; an empty string when there is no row.
QString Scalar(TADOConnection& c, const QString& sql, const QVariantList& values = {}) {
    TADOQuery q;
    q.SetConnection(&c);
    q.SQL.Add(sql);
    q.Parameters = values;
    q.Open();
    return q.IsEmpty() ? QString() : q.Value(0, 0);
}

// In the restored file with the payments carried: those of the import undone taken out, while
// none of them was submitted or refunded since; and no payment kept without its registration.
void KeepPayments(TADOConnection& into, const QString& importTag) {
    // The import's own payments go before the search below. The people that import added are
    // absent from the restored file, so its payments would otherwise be found without a
    // registration and block every such undo. The check on submitted or refunded ones comes first
    // because it needs the rows still there.
    if (!importTag.isEmpty()) {
        if (Scalar(into,
                   QStringLiteral("Select count(*) From Pay_Payment p Where p.ImportTag = ? And "
                                  "(p.BatchID Is Not Null Or Exists (Select 1 From Pay_Refund r "
                                  "Where r.PaymentID = p.ID))"),
                   {importTag})
                .toInt() > 0)
            throw Exception(QStringLiteral("那次导入的缴费之后已有报盘或退付，不能撤销"));
        into.Execute(QStringLiteral("Delete From Pay_Payment Where ImportTag = ?"), {importTag});
    }
    // Looks at the restored registrations, which are not carried over. A payment refunded in full
    // does not hold up the undo: 300 paid and 300 refunded is passed over, 300 paid and 100
    // refunded is not.
    TADOQuery q;
    q.SetConnection(&into);
    q.SQL.Add(QStringLiteral(
        "Select p.Name,p.Year From Pay_Payment p Where Not Exists (Select 1 From Info_Students s "
        "Where s.ID = p.StudentID) And p.Amount > coalesce((Select sum(r.Amount) From Pay_Refund "
        "r Where r.PaymentID = p.ID),0) Order by p.ID"));
    q.Open();
    if (q.IsEmpty()) return;
    // Twenty names at most, while the message gives the full number. The exception rolls back
    // CarryRecords and makes RestoreDatabase drop its working file.
    QStringList names;
    for (int r = 0; r < q.RecordCount() && r < 20; ++r)
        names << QStringLiteral("%1（%2 年度）").arg(q.Value(r, 0), q.Value(r, 1));
    throw Exception(
        QStringLiteral("那次导入之后，以下 %1 人已登记缴费：%2。撤销会使这些缴费失去参保登记，"
                       "因此未撤销")
            .arg(q.RecordCount())
            .arg(names.join(QStringLiteral("、"))));
}

// The record of submissions and the money are never undone with the data: the tables of
// `current` are carried into `restored` (made there as they are in `current` when it lacks
// them), but for the payments written by the list import `importTag` names, which go with it.
// Refuses (Exception) when a payment kept would lose its registration. Raises Exception.
void CarryRecords(const QString& current, const QString& restored, const QString& importTag) {
    TADOConnection into;
    into.ConnectionString = TADOConnection::ConnectionStringFor(restored);
    into.Open();
    // Reads exactly two columns, so each query passed in must select two, even where only the
    // presence of a row matters.
    auto rows = [&](const QString& sql) {
        TADOQuery q;
        q.SetConnection(&into);
        q.SQL.Add(sql);
        q.Open();
        QList<QStringList> out;
        for (int r = 0; r < q.RecordCount(); ++r) out << QStringList{q.Value(r, 0), q.Value(r, 1)};
        return out;
    };
    into.Execute(QStringLiteral("Attach Database ? As cur"), {current});
    into.BeginTrans();
    try {
        for (const QString& table : {QStringLiteral("Sub_Batch"), QStringLiteral("Sub_Last"),
                                     QStringLiteral("Pay_Standard"), QStringLiteral("Pay_Payment"),
                                     QStringLiteral("Pay_Refund")}) {
            // The second column is the table's own CREATE statement, run as it stands when the
            // restored file has no such table; being unqualified, it creates the table in main.
            const QList<QStringList> ddl =
                rows(QStringLiteral("Select name,sql From cur.sqlite_master Where type = 'table' "
                                    "And name = '%1'")
                         .arg(table));
            if (ddl.isEmpty()) continue;  // a file from before submissions were recorded
            if (rows(QStringLiteral("Select name,sql From main.sqlite_master Where type = "
                                    "'table' And name = '%1'")
                         .arg(table))
                    .isEmpty())
                into.Execute(ddl.first().value(1));
            // Columns are named because the two files may hold them in a different order. A column
            // that only the current file has makes the insert fail, and with it the whole restore.
            QStringList columns;
            for (const QStringList& c :
                 rows(QStringLiteral("Select name,type From pragma_table_info('%1','cur')")
                          .arg(table)))
                columns << QLatin1Char('"') + c.value(0) + QLatin1Char('"');
            const QString list = columns.join(QLatin1Char(','));
            // Replaced as a whole: the copy's rows are an older state of the same records and
            // their IDs would collide.
            into.Execute(QStringLiteral("Delete From main.%1").arg(table));
            into.Execute(
                QStringLiteral("Insert Into main.%1(%2) Select %2 From cur.%1").arg(table, list));
            // The numbering of its batches goes on from where the current file stands.
            if (!rows(QStringLiteral("Select name,sql From main.sqlite_master Where name = "
                                     "'sqlite_sequence'"))
                     .isEmpty()) {
                // SQLite has this table only once an AUTOINCREMENT table was made. The insert
                // above raises the number just to the highest ID present: if batch 7 was the last
                // and has been deleted, it would stand at 6 and 7 would be given out again. The
                // old entry goes first, since nothing there prevents two for one name.
                into.Execute(QStringLiteral("Delete From main.sqlite_sequence Where name = '%1'")
                                 .arg(table));
                into.Execute(
                    QStringLiteral("Insert Into main.sqlite_sequence(name,seq) Select name,seq "
                                   "From cur.sqlite_sequence Where name = '%1'")
                        .arg(table));
            }
        }
        if (!rows(QStringLiteral("Select name,sql From main.sqlite_master Where type = 'table' "
                                 "And name = 'Pay_Payment'"))
                 .isEmpty())
            KeepPayments(into, importTag);
        into.CommitTrans();
    } catch (...) {
        into.RollbackTrans();
        throw;
    }
    // Only after the commit: SQLite does not detach a database that a transaction is still using.
    into.Execute(QStringLiteral("Detach Database cur"));
    into.Close();
}

}  // namespace

// Works on a second file until the last moment. Up to the replacement a failure leaves the live
// database as it was, which is what the closing sentence of those messages promises; after it,
// that sentence must not be used.
void RestoreDatabase(TADOConnection* conn, const QString& copy) {
    const QString db = DatabaseFile(conn);
    const QString beside = db + QStringLiteral(".restore");
    const QString unchanged = QStringLiteral("数据库未改变。");
    // The copy must itself be a whole database before anything is touched.
    {
        TADOConnection check;
        check.ConnectionString = TADOConnection::ConnectionStringFor(copy, true);
        try {
            check.Open();
        } catch (const Exception& e) {
            throw Exception(
                QStringLiteral("备份文件 %1 无法打开：%2").arg(Native(copy), e.Message()) + kCR +
                unchanged);
        }
    }
    try {
        // The present state is saved first, under the kind "restore" so that it is not taken for a
        // merge. The new copy may push the one being restored past the limit, hence the third
        // argument, given as an absolute path because MakeCopy compares it with such paths.
        MakeCopy(conn, {{QStringLiteral("kind"), kRestore}}, QFileInfo(copy).absoluteFilePath());
        // A restore stopped half-way leaves its file's journal too, which SQLite would play back
        // onto the new file as if it were that file's.
        for (const char* left : {"", "-journal", "-wal", "-shm"})
            QFile::remove(beside + QLatin1String(left));
        // QFile::copy does not overwrite, so the removal above is needed for this to succeed after
        // an interrupted restore.
        if (!QFile::copy(copy, beside))
            throw Exception(QStringLiteral("无法在数据库旁写入 %1").arg(Native(beside)));
        // The file takes over the permissions of the copy; a read-only one could not be written by
        // CarryRecords.
        QFile(beside).setPermissions(QFile(beside).permissions() | QFileDevice::WriteOwner);
        files::MakeOwnerOnly(beside);
        try {
            CarryRecords(db, beside, QFileInfo(copy).fileName());
        } catch (const Exception& e) {
            throw Exception(QStringLiteral("未能保留报盘与缴费记录：%1").arg(e.Message()));
        }
        // Last of the preparations, so that what CarryRecords wrote is on disk before the file
        // takes the database's name.
        files::FlushFile(beside);
    } catch (const Exception& e) {
        QFile::remove(beside);
        throw Exception(e.Message() + kCR + unchanged);
    }
    // The database is closed while it is replaced: Windows cannot replace an open file, and the
    // connection must read the new file, not keep the old one.
    conn->Close();
    try {
        files::ReplaceFile(beside, db);
    } catch (const Exception& e) {
        QFile::remove(beside);
        // The old file is still in place, so the program can go on with it.
        conn->Open();
        throw Exception(e.Message() + kCR + unchanged);
    }
    try {
        conn->Open();
    } catch (const Exception& e) {
        // The replacement has happened, so the message says the database was restored and asks for
        // a restart; the connection stays closed.
        throw Exception(QStringLiteral("数据库已恢复，但未能重新打开：%1").arg(e.Message()) + kCR +
                        QStringLiteral("请重新运行本软件。"));
    }
}

void UndoMerge(TADOConnection* conn, const TUndoOffer& offer) {
    if (conn && conn->Server()) return ServerUndo::Undo(conn, offer);
    // Throws on failure, so a merge is marked as undone only after its copy is in place.
    RestoreDatabase(conn, offer.Path);
    MarkMergeUndone(offer.Path, DatabaseFile(conn));
}

void MarkMergeUndone(const QString& copy, const QString& databaseFile) {
    const Copy c{copy, {}, 0};
    QJsonObject record = ReadRecord(c);
    if (record.value(QStringLiteral("kind")).toString() == kRestore) return;
    record.insert(QStringLiteral("undone"), true);
    // Read from the restored file, whose counter may have moved on from the copy's through
    // CarryRecords. LastFileMerge needs it to see past this undo to an earlier merge.
    record.insert(QStringLiteral("counterRestored"), qint64(DatabaseChangeCounter(databaseFile)));
    WriteRecord(c.path, record);
}

bool UndoLastImport() {
    TUndoOffer offer;
    try {
        offer = LastMergeUndo(SharedConnection);
    } catch (const Exception& e) {
        ShowMsg(e.Message(), MsgKind::Warning);
        return false;
    }
    if (!offer.Available) {
        ShowMsg(QStringLiteral("没有可以撤销的导入"), MsgKind::Warning);
        return false;
    }
    auto count = [](int n) { return n < 0 ? QStringLiteral("未知") : QString::number(n); };
    QString question = QStringLiteral("是否撤销 %1 的导入?")
                           .arg(offer.MergeTime.toString(QStringLiteral("yyyy-MM-dd HH:mm:ss"))) +
                       kCR;
    // The pointer is not null here: for a null one LastMergeUndo has already thrown by way of
    // DatabaseFile.
    const bool server = SharedConnection->Server();
    if (offer.Payments > 0)
        question +=
            QStringLiteral(
                "那次导入的是 %1 年度的缴费名单，写入了 %2 条缴费记录，撤销将删除"
                "这些缴费记录%3")
                .arg(offer.PaymentYear)
                .arg(offer.Payments)
                .arg(server ? QStringLiteral("；其他改动不受影响。") : QStringLiteral("。"));
    else
        question += QStringLiteral("导入前共有 %1 条参保登记，导入后共有 %2 条。")
                        .arg(count(offer.CountBefore), count(offer.CountAfter));
    // The two warnings differ because the undo does: on a server only that import's rows are put
    // back, while a file is exchanged whole and loses later changes too.
    if (server && offer.Payments == 0)
        question += kCR + QStringLiteral(
                              "撤销将删除那次导入新增的人员和班级，并把更新的人员恢复为导入前的"
                              "内容；其他改动不受影响。");
    else if (!server && offer.ChangedSince)
        question += kCR + QStringLiteral(
                              "注意：那次导入之后数据库又有改动（保存、删除或再次导入），"
                              "撤销后这些改动也将一并失去。");
    // Any answer but 'y' leaves everything as it is.
    if (ShowMsg(question, MsgKind::Question) != 'y') return false;
    try {
        UndoMerge(SharedConnection, offer);
    } catch (const Exception& e) {
        ShowMsg(QStringLiteral("撤销上次导入未能完成：") + kCR + e.Message(), MsgKind::Warning);
        return false;
    }
    ShowMsg(SharedConnection->Server()
                ? QStringLiteral("已撤销上次导入，那次导入写入的数据已恢复到导入前的状态")
                : QStringLiteral("已撤销上次导入，数据库已恢复到导入前的状态"),
            MsgKind::Warning);
    return true;
}
