#include "dataimport/importsource.h"

#include <QCoreApplication>
#include <QDir>
#include <QEventLoop>
#include <QFile>
#include <QFileInfo>
#include <QProcess>
#include <QTimer>

#include "platform/exception.h"
#include "platform/files/sealed.h"
#include "platform/process/privatedir.h"
#include "platform/process/process.h"

namespace {

// A damaged file can make the reader loop for ever; a healthy file of 200,000 rows takes a few
// seconds.
const int kReaderTimeLimitMs = 30000;

// On some damaged files libmdb writes warnings at tens of megabytes a second; the message is the
// last line, so the tail is all that is kept.
const qsizetype kErrorTailBytes = 8192;

// The copies of Access sources and of sealed copies live in folders of this name, marked with
// the process id.
const QString kCopyFolderPrefix = privatedir::ProgramPrefix();

// The reader program beside the executable. Tests may point at another program and shorten the
// time limit.
QString ReaderProgram() {
    const QString other = qEnvironmentVariable("APP_MDBREAD");
    if (!other.isEmpty()) return other;
#ifdef Q_OS_WIN
    return QCoreApplication::applicationDirPath() + QStringLiteral("/mdbread.exe");
#else
    return QCoreApplication::applicationDirPath() + QStringLiteral("/mdbread");
#endif
}

int ReaderTimeLimitMs() {
    bool ok = false;
    const int ms = qEnvironmentVariableIntValue("APP_MDBREAD_TIMEOUT_MS", &ok);
    return ok && ms > 0 ? ms : kReaderTimeLimitMs;
}

[[noreturn]] void Refuse(const QString& reason) {
    throw Exception(QStringLiteral("无法读取 Access 数据文件：%1").arg(reason));
}

// Runs the reader on `source` into `target`. The wait keeps painting the windows but takes no
// input, so that nothing else starts meanwhile.
void RunReader(const QString& source, const QString& target) {
    QProcess reader;
    reader.setProgram(ReaderProgram());
    reader.setArguments({source, target});
    reader.setProcessChannelMode(QProcess::SeparateChannels);
    reader.setStandardOutputFile(QProcess::nullDevice());
    process::EndWithThisProgram(reader);
    QByteArray errorTail;
    auto keepTail = [&] {
        errorTail += reader.readAllStandardError();
        if (errorTail.size() > kErrorTailBytes)
            errorTail.remove(0, errorTail.size() - kErrorTailBytes);
    };
    QObject::connect(&reader, &QProcess::readyReadStandardError, &reader, keepTail);
    QEventLoop loop;
    bool timedOut = false;
    QObject::connect(&reader, &QProcess::finished, &loop, &QEventLoop::quit);
    QObject::connect(&reader, &QProcess::errorOccurred, &loop, [&](QProcess::ProcessError e) {
        if (e == QProcess::FailedToStart) loop.quit();
    });
    QTimer limit;
    limit.setSingleShot(true);
    QObject::connect(&limit, &QTimer::timeout, &loop, [&] {
        timedOut = true;
        loop.quit();
    });
    reader.start();
    limit.start(ReaderTimeLimitMs());
    if (reader.state() != QProcess::NotRunning || reader.error() != QProcess::FailedToStart)
        loop.exec(QEventLoop::ExcludeUserInputEvents);
    if (reader.error() == QProcess::FailedToStart) Refuse(QStringLiteral("找不到读取程序 mdbread"));
    if (timedOut) {
        reader.kill();
        reader.waitForFinished(5000);
        Refuse(QStringLiteral("读取超时，文件可能已损坏"));
    }
    if (reader.exitStatus() != QProcess::NormalExit)
        Refuse(QStringLiteral("读取程序异常终止，文件可能已损坏"));
    if (reader.exitCode() != 0) {
        keepTail();
        const QStringList lines =
            QString::fromUtf8(errorTail).split(QLatin1Char('\n'), Qt::SkipEmptyParts);
        Refuse(lines.isEmpty() ? QStringLiteral("读取失败") : lines.last().trimmed());
    }
    if (!QFileInfo(target).isFile()) Refuse(QStringLiteral("读取程序没有写出数据"));
}

}  // namespace

TImportSource::~TImportSource() { Release(); }

TImportSource::Kind TImportSource::KindOf(const QString& path) {
    QFile f(path);
    if (!f.open(QIODevice::ReadOnly)) return Kind::Unknown;
    const QByteArray head = f.read(32);
    if (head.startsWith(QByteArray("SQLite format 3\0", 16))) return Kind::Sqlite;
    if (head.startsWith(QByteArray("PK\x03\x04", 4))) return Kind::Sealed;
    if (head.size() >= 19 &&
        (head.mid(4, 15) == "Standard Jet DB" || head.mid(4, 15) == "Standard ACE DB"))
        return Kind::Jet;
    return Kind::Unknown;
}

QString TImportSource::Prepare(const QString& chosen, const TPasswordPrompt& password) {
    Release();
    switch (KindOf(chosen)) {
        case Kind::Sqlite:
            return chosen;
        case Kind::Jet:
            break;
        case Kind::Sealed:
            return Unseal(chosen, password);
        case Kind::Unknown:
            throw Exception(QStringLiteral("文件不是可以导入的数据库"));
    }
    // The copy lives in a private folder of its own, removed whole with it; one that a killed
    // run left behind is removed at the next start.
    const QString folder = privatedir::Make(kCopyFolderPrefix);
    if (folder.isEmpty()) Refuse(QStringLiteral("无法建立临时文件夹"));
    const QString target = folder + QStringLiteral("/source.db");
    try {
        RunReader(chosen, target);
    } catch (...) {
        QDir(folder).removeRecursively();
        throw;
    }
    temp_ = target;
    return temp_;
}

QString TImportSource::Unseal(const QString& chosen, const TPasswordPrompt& password) {
    const QString folder = privatedir::Make(kCopyFolderPrefix);
    if (folder.isEmpty()) throw Exception(QStringLiteral("无法建立临时文件夹"));
    const QString target = folder + QStringLiteral("/source.db");
    QString wrong;
    for (;;) {
        const QString given = password ? password(chosen, !wrong.isEmpty()) : QString();
        if (given.isNull()) {
            QDir(folder).removeRecursively();
            throw Exception(wrong.isEmpty()
                                ? QStringLiteral("文件是加密的数据文件，没有输入密码，未导入")
                                : wrong);
        }
        try {
            sealed::Unseal(chosen, target, given);
            break;
        } catch (const sealed::EWrongPassword& e) {
            wrong = e.Message();
        } catch (...) {
            QDir(folder).removeRecursively();
            throw;
        }
    }
    temp_ = target;
    // What it holds is read as any other source: only a database of ours is taken.
    if (KindOf(target) != Kind::Sqlite) {
        Release();
        throw Exception(QStringLiteral("加密文件中不是可以导入的数据库"));
    }
    return temp_;
}

int TImportSource::RemoveLeftovers() { return privatedir::RemoveOrphans(kCopyFolderPrefix); }

void TImportSource::Release() {
    if (temp_.isEmpty()) return;
    QDir(QFileInfo(temp_).absolutePath()).removeRecursively();
    temp_.clear();
}
