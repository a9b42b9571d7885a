#include "backup/recovery.h"

#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <stdexcept>

#include "backup/backup.h"
#include "data/makedb.h"
#include "platform/ado/ado.h"
#include "platform/files/files.h"

namespace recovery {

namespace {

// The engine pairs these with the database by name: left beside a new file under the old name,
// a journal would be played back into it.
const char* const kSideFiles[] = {"", "-journal", "-wal", "-shm"};

QString Native(const QString& path) { return QDir::toNativeSeparators(path); }

bool AnyOf(const QString& path) {
    for (const char* side : kSideFiles)
        if (QFileInfo::exists(path + QLatin1String(side))) return true;
    return false;
}

// Registrations in a database file opened read-only; raises when it is none of ours.
int Registrations(const QString& file) {
    TADOConnection conn;
    conn.ConnectionString = TADOConnection::ConnectionStringFor(file, true);
    conn.Open();
    TADOQuery q;
    q.SetConnection(&conn);
    q.SQL.Add(QStringLiteral("Select count(*) From Info_Students"));
    q.Open();
    return q.Fields(0).AsString().toInt();
}

// A name beside `databaseFile` that neither the file nor its journals use yet.
QString KeptName(const QString& databaseFile) {
    const QFileInfo info(databaseFile);
    const QString stem = info.absolutePath() + QLatin1Char('/') + info.completeBaseName() +
                         QStringLiteral("-损坏-") +
                         QDateTime::currentDateTime().toString(QStringLiteral("yyyyMMdd-HHmmss"));
    QString name = stem + QStringLiteral(".mdb");
    for (int n = 2; AnyOf(name); ++n) name = stem + QStringLiteral("-%1.mdb").arg(n);
    return name;
}

// Moves what is at `databaseFile` (with its journals) to a name of its own; empty when nothing
// was there. Raises Exception, having put back what it moved.
QString KeepAside(const QString& databaseFile) {
    if (!AnyOf(databaseFile)) return QString();
    const QString kept = KeptName(databaseFile);
    QStringList moved;
    for (const char* side : kSideFiles) {
        const QString from = databaseFile + QLatin1String(side);
        if (!QFileInfo::exists(from)) continue;
        if (!QFile::rename(from, kept + QLatin1String(side))) {
            for (const QString& s : moved) QFile::rename(kept + s, databaseFile + s);
            throw Exception(QStringLiteral("无法把 %1 改名为 %2").arg(Native(from), Native(kept)));
        }
        moved << QLatin1String(side);
    }
    return kept;
}

// Puts the whole file `prepared` in place of `databaseFile`, the file there kept aside first.
TDone Install(const QString& databaseFile, const QString& prepared) {
    TDone done;
    try {
        done.KeptAs = KeepAside(databaseFile);
    } catch (const Exception&) {
        QFile::remove(prepared);
        throw;
    }
    try {
        files::ReplaceFile(prepared, databaseFile);
    } catch (const Exception&) {
        QFile::remove(prepared);
        if (!done.KeptAs.isEmpty())
            for (const char* side : kSideFiles)
                QFile::rename(done.KeptAs + QLatin1String(side),
                              databaseFile + QLatin1String(side));
        throw;
    }
    return done;
}

QString PreparedName(const QString& databaseFile) {
    const QString part = databaseFile + QStringLiteral(".recover");
    for (const char* side : kSideFiles) QFile::remove(part + QLatin1String(side));
    QFile::remove(part + QStringLiteral(".part"));
    return part;
}

}  // namespace

TBackupOffer NewestBackup(const QString& databaseFile) {
    for (const TBackupCopy& c : ListBackupsOf(databaseFile)) {
        try {
            return {c.Path, c.Time, Registrations(c.Path)};
        } catch (const Exception&) {
            // A copy that does not open is passed over for the one before it.
        }
    }
    return {};
}

TDone MakeNew(const QString& databaseFile) {
    const QString part = PreparedName(databaseFile);
    try {
        mkdb::MakeDatabase(part);
    } catch (const std::runtime_error& e) {
        throw Exception(QString::fromStdString(e.what()));
    }
    return Install(databaseFile, part);
}

TDone RestoreBackup(const QString& databaseFile, const QString& backup) {
    try {
        Registrations(backup);
    } catch (const Exception& e) {
        throw Exception(
            QStringLiteral("备份文件 %1 无法打开：%2").arg(Native(backup), e.Message()));
    }
    const QString part = PreparedName(databaseFile);
    try {
        if (!QFile::copy(backup, part))
            throw Exception(QStringLiteral("无法在数据库旁写入 %1").arg(Native(part)));
        QFile(part).setPermissions(QFile(part).permissions() | QFileDevice::WriteOwner);
        files::MakeOwnerOnly(part);
        files::FlushFile(part);
    } catch (const Exception&) {
        QFile::remove(part);
        throw;
    }
    TDone done = Install(databaseFile, part);
    // The file now holds what it held before that merge: the undo offers the one before.
    MarkMergeUndone(backup, databaseFile);
    return done;
}

}  // namespace recovery
