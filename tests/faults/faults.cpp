#include "faults.h"

#include <QDeadlineTimer>
#include <QDir>
#include <QFile>
#include <QThread>

#include "platform/process/process.h"

namespace faults {

QString Bin(const QString& name) {
    return qEnvironmentVariable("APP_BIN_DIR") + QLatin1Char('/') + name;
}

QString Fixture(const QString& name) {
    return qEnvironmentVariable("APP_SOURCE_DIR") + QStringLiteral("/tests/faults/fixtures/") +
           name;
}

QString ImportSample() {
    return qEnvironmentVariable("APP_SOURCE_DIR") +
           QStringLiteral("/tests/mdbread/fixtures/fixture-import-V2000.mdb");
}

QString Script(const QString& path, const QByteArray& body) {
    QFile f(path);
    if (!f.open(QIODevice::WriteOnly | QIODevice::Truncate) || f.write(body) != body.size())
        qFatal("cannot write %s", qPrintable(path));
    f.close();
    f.setPermissions(QFile::ReadOwner | QFile::WriteOwner | QFile::ExeOwner);
    return path;
}

QString WaitForLine(QProcess& child, const QString& prefix, int ms) {
    QDeadlineTimer deadline(ms);
    while (!deadline.hasExpired()) {
        while (child.canReadLine()) {
            const QString line = QString::fromUtf8(child.readLine()).trimmed();
            if (line.startsWith(prefix)) return line.mid(prefix.size());
        }
        if (child.state() == QProcess::NotRunning) break;
        child.waitForReadyRead(int(qMax<qint64>(1, deadline.remainingTime())));
    }
    return QString();
}

namespace {
bool Zombie(qint64 pid) {
    QFile stat(QStringLiteral("/proc/%1/stat").arg(pid));
    if (!stat.open(QIODevice::ReadOnly)) return false;
    const QByteArray text = stat.readAll();
    const qsizetype close = text.lastIndexOf(')');
    return close > 0 && text.mid(close + 2, 1) == "Z";
}
}  // namespace

bool EndsWithin(qint64 pid, int ms) {
    QDeadlineTimer deadline(ms);
    do {
        if (!process::IsRunning(pid) || Zombie(pid)) return true;
        QThread::msleep(20);
    } while (!deadline.hasExpired());
    return false;
}

QStringList CopyFolders() {
    return QDir(QDir::tempPath())
        .entryList({QStringLiteral("Tavresk-import-*")},
                   QDir::AllEntries | QDir::Hidden | QDir::System | QDir::NoDotAndDotDot);
}

}  // namespace faults
