/*
 * Judges whether a chosen file may serve as an import source and words the reason for the clerk
 * when it may not. Two checks come before any row is read: one compares the chosen path with the
 * target's open file, the other searches the opened source's catalogue for objects that would run
 * or compute something. The other two explain a failure that has already happened, so they need
 * the connection while its error list still describes that failure. In the schema check, empty
 * text means no objection.
 */
#include "dataimport/sourcecheck.h"

#include <QFileInfo>

#include "data/schema.h"
#include "dataimport/importsource.h"
#include "platform/files/files.h"

namespace {

// What the engine said of the connection's last failure, in the clerk's words; empty when it
// said nothing the clerk can act on.
QString EngineReason(TADOConnection* conn) {
    // Callers treat empty text as "use your own wording", so a null connection and an empty error
    // list need no separate handling.
    if (!conn || conn->Errors().Count() == 0) return QString();
    const TADOError& e = conn->Errors().Item(0);
    if (e.NativeError == NativeErrors::Locked)
        return QStringLiteral("文件正被其他程序使用（已锁定），请关闭该程序后再试");
    // Matched on the engine's English wording, case included, not on a code.
    if (e.Description.contains(QLatin1String("not a database")))
        return QStringLiteral("文件不是数据库文件，或设有数据库密码");
    if (e.Description.contains(QLatin1String("malformed")) ||
        e.NativeError == NativeErrors::FileGone)
        return QStringLiteral("文件已损坏，读不出其中的数据");
    if (e.NativeError == NativeErrors::TimedOut)
        return QStringLiteral(
            "读取文件用时过长，已停止，文件可能已损坏或被人改动过；数据库没有改变");
    if (e.NativeError == NativeErrors::TooBig)
        return QStringLiteral(
            "文件中有超出长度限制的数据，文件可能已损坏或被人改动过；数据库没有改变");
    return QString();
}

// A trigger's text as compared: case and spacing aside, without the "CREATE TRIGGER" the engine
// rewrites.
QString TriggerText(QString sql) {
    // simplified() turns line breaks and runs of spaces into single spaces, so the one-space
    // prefix matches: "CREATE TRIGGER  T1\n After Insert" becomes "t1 after insert".
    sql = sql.simplified().toLower();
    const QString head = QStringLiteral("create trigger ");
    return sql.startsWith(head) ? sql.mid(head.size()) : sql;
}

// The triggers the program itself puts on its tables, in any version of the file.
const QStringList& OwnTriggers() {
    // Built on the first call and kept, so the returned reference stays valid. It covers the
    // triggers of every schema step, which lets a source from an earlier step pass.
    static const QStringList own = [] {
        QStringList texts;
        for (const Schema::Step& step : Schema::Steps())
            for (const QString& sql : step.statements)
                if (sql.startsWith(QLatin1String("Create Trigger"), Qt::CaseInsensitive))
                    texts << TriggerText(sql);
        return texts;
    }();
    return own;
}

QString Unsafe(const QString& what) {
    return what + QStringLiteral("，文件可能被人改动过，不能导入；数据库没有改变");
}

}  // namespace

bool IsOwnDatabase(const QString& chosen, TADOConnection* target) {
    return target && target->Connected() && files::SameFile(chosen, target->FileName());
}

QString OwnDatabaseReason() {
    return QStringLiteral("所选文件就是本程序正在使用的数据库，不能导入到它自身");
}

QString OpenFailureReason(const QString& chosen, const Exception& error, TADOConnection* conn) {
    // Tested before KindOf, so a missing path gets its own reason.
    if (!QFileInfo(chosen).isFile()) return QStringLiteral("文件不存在");
    switch (TImportSource::KindOf(chosen)) {
        case TImportSource::Kind::Unknown:
            return QStringLiteral("文件不是数据库文件");
        case TImportSource::Kind::Jet:
            // The reader's own words: a password, damage, a missing table or column.
            return error.Message();
        case TImportSource::Kind::Sqlite:
        case TImportSource::Kind::Sealed:  // the password's refusal, or the copy's engine error
            break;
    }
    // Only the two SQLite kinds arrive here. The engine's reason wins; a failure it has no wording
    // for falls back to the exception's message.
    const QString engine = EngineReason(conn);
    return engine.isEmpty() ? error.Message() : engine;
}

QString ListFailureReason(TADOConnection* conn) {
    // Taken before the probes below, which run on the same connection and could replace its error
    // list.
    const QString engine = EngineReason(conn);
    try {
        for (const Schema::SourceTable& n : Schema::SourceTables()) {
            const QString table = QString::fromLatin1(n.name);
            TADOQuery q;
            q.SetConnection(conn);
            q.SQL.Add(QStringLiteral("PRAGMA table_info(") + table + QStringLiteral(")"));
            q.Open();
            // table_info gives no rows for an unknown table instead of failing, so an empty result
            // means the table is missing.
            if (q.IsEmpty()) return QStringLiteral("文件中缺少数据表 %1").arg(table);
            QStringList have;
            for (q.First(); !q.Eof(); q.Next())
                have << q.FieldByName(QStringLiteral("name")).AsString();
            for (const QString& c : n.columns)
                if (!have.contains(c, Qt::CaseInsensitive))
                    return QStringLiteral("数据表 %1 中缺少字段 %2").arg(table, c);
        }
    } catch (const Exception&) {
    }
    // A probe that raises also ends here, so a locked file is reported as locked and not as
    // lacking a table.
    return engine.isEmpty() ? QStringLiteral("读不出文件中的参保登记，文件可能已损坏") : engine;
}

// Exceptions from these queries are not caught here; TMergeSourceFile::Open turns them into a
// reason. A table that is absent yields no rows and passes, and its lack is reported once the
// enrolment list fails.
QString SchemaRefusal(TADOConnection* conn) {
    // The tables the enrolment view and the merge read.
    static const char* const read[] = {"Info_Students", "Code_BanJInfo", "Code_StateList",
                                       "Code_XiS"};
    for (const char* name : read) {
        const QString table = QString::fromLatin1(name);
        TADOQuery q;
        q.SetConnection(conn);
        q.SQL.Add(
            QStringLiteral("Select type,name,sql From sqlite_master Where (type In "
                           "('table','view') And name = ? Collate NoCase) Or (type = "
                           "'trigger' And tbl_name = ? Collate NoCase)"));
        // One name for each placeholder: the object itself, then the triggers attached to it.
        // NoCase is needed because SQLite resolves table names without regard to case.
        q.Parameters = {table, table};
        q.Open();
        for (q.First(); !q.Eof(); q.Next()) {
            const QString type = q.Fields(0).AsString();
            const QString sql = q.Fields(2).AsString();
            if (type == u"view")
                return Unsafe(QStringLiteral("文件中的 %1 是视图，不是数据表").arg(table));
            // The catalogue lists a virtual table with type "table", so only its SQL tells it
            // apart.
            if (type == u"table" &&
                sql.simplified().startsWith(QLatin1String("CREATE VIRTUAL"), Qt::CaseInsensitive))
                return Unsafe(QStringLiteral("文件中的 %1 不是普通的数据表").arg(table));
            if (type == u"trigger" && !OwnTriggers().contains(TriggerText(sql)))
                return Unsafe(QStringLiteral("文件中的数据表 %1 带有本程序不会建立的触发器 %2")
                                  .arg(table, q.Fields(1).AsString()));
        }
        // Hidden 2 and 3: a column computed by an expression, virtual or stored.
        q.Close();
        // The query is reused, and SQL.Add appends, so the catalogue statement has to be cleared
        // first.
        q.SQL.Clear();
        q.Parameters.clear();
        q.SQL.Add(QStringLiteral("Select name From pragma_table_xinfo(?) Where hidden In (2,3)"));
        q.Parameters = {table};
        q.Open();
        if (!q.IsEmpty())
            return Unsafe(QStringLiteral("文件中数据表 %1 的字段 %2 是由公式计算出来的")
                              .arg(table, q.Fields(0).AsString()));
    }
    return QString();
}
