#include "dataimport/importsource.h"

#include <QDir>
#include <QFile>
#include <QFileInfo>

#include "platform/exception.h"
#include "platform/files/sealed.h"
#include "platform/process/childrun.h"
#include "platform/process/privatedir.h"

namespace {

// A damaged file can make the reader loop for ever; a healthy file of 200,000 rows takes a few
// seconds.
const int kReaderTimeLimitMs = 30000;

// The copies of Access sources and of sealed copies live in folders of this name, marked with
// the process id.
const QString kCopyFolderPrefix = privatedir::ProgramPrefix();

// Tests may shorten the time limit.
int ReaderTimeLimitMs() {
    bool ok = false;
    const int ms = qEnvironmentVariableIntValue("APP_MDBREAD_TIMEOUT_MS", &ok);
    return ok && ms > 0 ? ms : kReaderTimeLimitMs;
}

[[noreturn]] void Refuse(const QString& reason) {
    throw Exception(QStringLiteral("无法读取 Access 数据文件：%1").arg(reason));
}

// Runs the reader on `source` into `target`.
void RunReader(const QString& source, const QString& target) {
    const process::TChildRun run =
        process::RunChild(process::ProgramBeside(QStringLiteral("mdbread"), "APP_MDBREAD"),
                          {source, target}, ReaderTimeLimitMs());
    using End = process::TChildRun::End;
    switch (run.end) {
        case End::FailedToStart:
            Refuse(QStringLiteral("找不到读取程序 mdbread"));
        case End::TimedOut:
            Refuse(QStringLiteral("读取超时，文件可能已损坏"));
        case End::Crashed:
        case End::TooMuchOutput:
            Refuse(QStringLiteral("读取程序异常终止，文件可能已损坏"));
        case End::Exited:
            break;
    }
    if (run.exitCode != 0) {
        const QString line = run.LastErrorLine();
        Refuse(line.isEmpty() ? QStringLiteral("读取失败") : line);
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
