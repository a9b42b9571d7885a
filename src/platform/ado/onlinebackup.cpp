#include "platform/ado/onlinebackup.h"

#include <sqlite3.h>

#include <QDir>
#include <QFile>

void BackupDatabase(TADOConnection* from, const QString& path) {
    auto fail = [&](const QString& reason) {
        QFile::remove(path);
        throw Exception(
            QStringLiteral("无法写入备份文件 %1：%2").arg(QDir::toNativeSeparators(path), reason));
    };
    if (!from || !from->Connected()) fail(QStringLiteral("数据库连接未打开"));
    if (from->Server()) fail(QStringLiteral("数据库服务器上的数据库不能复制为文件"));
    if (QFile::exists(path)) fail(QStringLiteral("文件已存在"));
    sqlite3* to = nullptr;
    // SQLite takes file names in UTF-8 everywhere; the ANSI code page would lose Chinese names.
    int rc = sqlite3_open_v2(path.toUtf8().constData(), &to,
                             SQLITE_OPEN_READWRITE | SQLITE_OPEN_CREATE, nullptr);
    QString reason;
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
