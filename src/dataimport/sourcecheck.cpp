/*
 * Turns a refused import file into one Chinese sentence for the clerk. The checks follow the
 * stages of opening: whether the choice is the target's own file, then why preparing or connecting
 * failed, then why listing the registrations failed. The two failure checks share one reading of
 * the connection's error list and, where it gives nothing, fall back to the raised message or a
 * general sentence.
 */
#include "dataimport/sourcecheck.h"

#include <QFileInfo>

#include "dataimport/importsource.h"
#include "platform/files/files.h"

namespace {

// What the engine said of the connection's last failure, in the clerk's words; empty when it
// said nothing the clerk can act on.
QString EngineReason(TADOConnection* conn) {
    if (!conn || conn->Errors().Count() == 0) return QString();
    const TADOError& e = conn->Errors().Item(0);
    if (e.NativeError == NativeErrors::Locked)
        return QStringLiteral("文件正被其他程序使用（已锁定），请关闭该程序后再试");
    if (e.Description.contains(QLatin1String("not a database")))
        return QStringLiteral("文件不是数据库文件，或设有数据库密码");
    if (e.Description.contains(QLatin1String("malformed")) ||
        e.NativeError == NativeErrors::FileGone)
        return QStringLiteral("文件已损坏，读不出其中的数据");
    return QString();
}

}  // namespace

bool IsOwnDatabase(const QString& chosen, TADOConnection* target) {
    // Without a target, or with a closed one, there is no file to compare and the answer is false.
    return target && target->Connected() && files::SameFile(chosen, target->FileName());
}

QString OwnDatabaseReason() {
    return QStringLiteral("所选文件就是本程序正在使用的数据库，不能导入到它自身");
}

QString OpenFailureReason(const QString& chosen, const Exception& error, TADOConnection* conn) {
    // isFile is false for a folder too, which then gets the same sentence as a missing file.
    if (!QFileInfo(chosen).isFile()) return QStringLiteral("文件不存在");
    switch (TImportSource::KindOf(chosen)) {
        case TImportSource::Kind::Unknown:
            return QStringLiteral("文件不是数据库文件");
        case TImportSource::Kind::Jet:
            // The reader's own words: a password, damage, a missing table or column.
            return error.Message();
        case TImportSource::Kind::Sqlite:
            break;
    }
    const QString engine = EngineReason(conn);
    return engine.isEmpty() ? error.Message() : engine;
}

QString ListFailureReason(TADOConnection* conn) {
    struct Needed {
        const char* table;
        QStringList columns;
    };
    const Needed needed[] = {
        {"Info_Students",
         {"ID", "ClassID", "AreaID", "SortID", "SFQK", "Name", "CID", "Tel", "Address", "HosName",
          "HosCode"}},
        {"Code_BanJInfo", {"ID", "Name", "XiS_ID"}},
        {"Code_StateList", {"ID", "Name", "MasterID"}},
        {"Code_XiS", {"ID", "Name"}},
    };
    // Read before the probes below, which use the same connection and may change its Errors. It is
    // returned only when no missing table or column explains the failure.
    const QString engine = EngineReason(conn);
    try {
        for (const Needed& n : needed) {
            const QString table = QString::fromLatin1(n.table);
            TADOQuery q;
            q.SetConnection(conn);
            q.SQL.Add(QStringLiteral("PRAGMA table_info(") + table + QStringLiteral(")"));
            q.Open();
            if (q.IsEmpty()) return QStringLiteral("文件中缺少数据表 %1").arg(table);
            QStringList have;
            for (q.First(); !q.Eof(); q.Next())
                have << q.FieldByName(QStringLiteral("name")).AsString();
            // SQLite ignores case in column names, so a column classid passes for ClassID.
            for (const QString& c : n.columns)
                if (!have.contains(c, Qt::CaseInsensitive))
                    return QStringLiteral("数据表 %1 中缺少字段 %2").arg(table, c);
        }
    } catch (const Exception&) {
    }
    return engine.isEmpty() ? QStringLiteral("读不出文件中的参保登记，文件可能已损坏") : engine;
}
