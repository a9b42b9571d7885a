#include "platform/ado/onlinebackup.h"

#include <sqlite3.h>

#include <QDir>
#include <QFile>
#include <cstring>

namespace {

// The file copied as it stands while the engine holds it for reading: no writer can commit
// meanwhile, so its bytes are the database. Several times quicker than copying page by page.
// False, with nothing written, where that does not hold: inside a transaction of this
// connection (its own changes may be half in the file), a journal other than the rollback one,
// or a file reaching the byte range Windows locks.
bool CopyWhileReadable(sqlite3* db, const QString& path, QString* reason) {
    constexpr qint64 kLockedRange = qint64(1) << 30;
    if (!sqlite3_get_autocommit(db)) return false;
    const char* file = sqlite3_db_filename(db, "main");
    if (!file || !*file) return false;
    QFile in(QString::fromUtf8(file));
    if (in.size() >= kLockedRange) return false;
    sqlite3_stmt* mode = nullptr;
    bool rollbackJournal = false;
    if (sqlite3_prepare_v2(db, "PRAGMA journal_mode", -1, &mode, nullptr) == SQLITE_OK &&
        sqlite3_step(mode) == SQLITE_ROW) {
        const auto* m = reinterpret_cast<const char*>(sqlite3_column_text(mode, 0));
        rollbackJournal = m && std::strcmp(m, "wal") != 0;
    }
    sqlite3_finalize(mode);
    if (!rollbackJournal) return false;
    // The read lock is held from this first read to the end of the transaction.
    if (sqlite3_exec(db, "BEGIN;SELECT count(*) FROM sqlite_master", nullptr, nullptr, nullptr) !=
        SQLITE_OK) {
        if (!sqlite3_get_autocommit(db)) sqlite3_exec(db, "ROLLBACK", nullptr, nullptr, nullptr);
        return false;
    }
    QFile out(path);
    bool ok = in.open(QIODevice::ReadOnly);
    if (!ok)
        *reason = in.errorString();
    else if (!(ok = out.open(QIODevice::WriteOnly | QIODevice::NewOnly)))
        *reason = out.errorString();
    if (ok) {
        QByteArray chunk(1 << 20, Qt::Uninitialized);
        for (;;) {
            const qint64 n = in.read(chunk.data(), chunk.size());
            if (n <= 0) {
                ok = n == 0;
                break;
            }
            if (out.write(chunk.constData(), n) != n) {
                ok = false;
                break;
            }
        }
        ok = out.flush() && ok;
        if (!ok) *reason = in.error() != QFile::NoError ? in.errorString() : out.errorString();
    }
    if (!ok && reason->isEmpty()) *reason = QStringLiteral("无法复制数据库文件");
    out.close();
    sqlite3_exec(db, "COMMIT", nullptr, nullptr, nullptr);
    if (!ok) QFile::remove(path);
    return true;
}

}  // namespace

void BackupDatabase(TADOConnection* from, const QString& path) {
    auto fail = [&](const QString& reason) {
        QFile::remove(path);
        throw Exception(
            QStringLiteral("无法写入备份文件 %1：%2").arg(QDir::toNativeSeparators(path), reason));
    };
    if (!from || !from->Connected()) fail(QStringLiteral("数据库连接未打开"));
    if (from->Server()) fail(QStringLiteral("数据库服务器上的数据库不能复制为文件"));
    if (QFile::exists(path)) fail(QStringLiteral("文件已存在"));
    QString reason;
    if (CopyWhileReadable(from->Handle(), path, &reason)) {
        if (!reason.isEmpty()) fail(reason);
        return;
    }
    sqlite3* to = nullptr;
    // SQLite takes file names in UTF-8 everywhere; the ANSI code page would lose Chinese names.
    int rc = sqlite3_open_v2(path.toUtf8().constData(), &to,
                             SQLITE_OPEN_READWRITE | SQLITE_OPEN_CREATE, nullptr);
    // The copy is written under a name of its own, forced to disk and renamed by the caller: a
    // journal and the engine's own syncs would only write it twice.
    if (rc == SQLITE_OK)
        rc = sqlite3_exec(to, "PRAGMA journal_mode=OFF;PRAGMA synchronous=OFF", nullptr, nullptr,
                          nullptr);
    if (rc == SQLITE_OK) {
        sqlite3_backup* b = sqlite3_backup_init(to, "main", from->Handle(), "main");
        if (b) {
            rc = sqlite3_backup_step(b, -1);
            const int finished = sqlite3_backup_finish(b);
            rc = rc == SQLITE_DONE ? finished : rc;
        } else {
            rc = sqlite3_errcode(to);
        }
    }
    if (rc != SQLITE_OK) reason = QString::fromUtf8(to ? sqlite3_errmsg(to) : sqlite3_errstr(rc));
    if (sqlite3_close(to) != SQLITE_OK && reason.isEmpty())
        reason = QStringLiteral("无法关闭备份文件");
    if (!reason.isEmpty()) fail(reason);
}

std::int64_t DatabaseChangeCounter(const QString& path) {
    QFile f(path);
    if (!f.open(QIODevice::ReadOnly)) return -1;
    const QByteArray head = f.read(28);
    if (head.size() < 28 || !head.startsWith(QByteArray("SQLite format 3\0", 16))) return -1;
    const auto* p = reinterpret_cast<const unsigned char*>(head.constData()) + 24;
    return (std::int64_t(p[0]) << 24) | (std::int64_t(p[1]) << 16) | (std::int64_t(p[2]) << 8) |
           std::int64_t(p[3]);
}
