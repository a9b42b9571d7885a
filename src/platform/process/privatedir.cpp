/*
 * Creates temporary folders tagged with the process id and later deletes those whose process has
 * ended. The two halves share no state but the folder name: creation writes the id right after the
 * prefix and a dash, and cleanup parses it from there, so the layout must change in both together.
 */
#include "platform/process/privatedir.h"

#include <QCoreApplication>
#include <QDir>
#include <QFileInfo>
#include <QTemporaryDir>

#include "platform/process/process.h"

#ifndef Q_OS_WIN
#include <sys/stat.h>
#include <unistd.h>
#endif

namespace privatedir {

namespace {

QString Start(const QString& prefix) { return prefix + QLatin1Char('-'); }

// A folder this user made and may remove; on Windows the user's temporary folder is the user's.
bool Mine(const QFileInfo& info) {
#ifdef Q_OS_WIN
    Q_UNUSED(info);
    return true;
#else
    return info.ownerId() == uint(::getuid());
#endif
}

}  // namespace

QString Make(const QString& prefix) {
    QTemporaryDir dir(QDir::tempPath() + QLatin1Char('/') + Start(prefix) +
                      QString::number(QCoreApplication::applicationPid()) +
                      QStringLiteral("-XXXXXX"));
    if (!dir.isValid()) return QString();
#ifndef Q_OS_WIN
    const QByteArray native = QFile::encodeName(dir.path());
    struct stat st {};
    // lstat does not follow links, so a link at this path fails the directory test.
    if (::chmod(native.constData(), S_IRWXU) != 0 || ::lstat(native.constData(), &st) != 0 ||
        !S_ISDIR(st.st_mode) || st.st_uid != ::getuid() || (st.st_mode & 0777) != S_IRWXU)
        return QString();  // `dir` removes itself
#endif
    // Only after the checks: until here, each early return lets the destructor delete the folder.
    dir.setAutoRemove(false);
    return dir.path();
}

int RemoveOrphans(const QString& prefix) {
    const QString start = Start(prefix);
    const QFileInfoList found =
        QDir(QDir::tempPath())
            .entryInfoList({start + QLatin1Char('*')},
                           QDir::Dirs | QDir::NoSymLinks | QDir::Hidden | QDir::NoDotAndDotDot);
    int removed = 0;
    for (const QFileInfo& info : found) {
        if (info.isSymLink() || !Mine(info)) continue;
        // With prefix "doc", "doc-412-a1B2c3" gives "412" and "a1B2c3"; "doc-old-412-x" gives
        // "old" first, which is no number, and stays.
        const QStringList parts = info.fileName().mid(start.size()).split(QLatin1Char('-'));
        bool ok = false;
        const qint64 pid = parts.value(0).toLongLong(&ok);
        if (!ok || parts.size() < 2 || pid <= 0) continue;
        // An id since reused by another process counts as running, so its folder waits for a later
        // call.
        if (pid == QCoreApplication::applicationPid() || process::IsRunning(pid)) continue;
        if (QDir(info.absoluteFilePath()).removeRecursively()) ++removed;
    }
    return removed;
}

}  // namespace privatedir
