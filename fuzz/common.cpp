/*
 * Gives the harnesses file handling that stops the process on failure, so that a full disk or an
 * absent fixture is not taken for a result. WriteInput and CopySeed both go through WriteFile.
 */
#include "common.h"

#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QTemporaryDir>
#include <cstdio>
#include <cstdlib>

namespace fuzz {

QString Scratch() {
    static QTemporaryDir dir;
    if (!dir.isValid()) std::abort();
    return dir.path();
}

void WriteFile(const QString& dir, const QString& name, const QByteArray& bytes) {
    QFile f(dir + u'/' + name);
    if (!f.open(QIODevice::WriteOnly | QIODevice::Truncate) || f.write(bytes) != bytes.size()) {
        std::fprintf(stderr, "cannot write %s\n", qPrintable(f.fileName()));
        std::abort();
    }
}

// The array only borrows the fuzzer's buffer, which is enough because the write ends before this
// returns. The same name overwrites the previous input.
QString WriteInput(const std::uint8_t* data, std::size_t size, const QString& name) {
    WriteFile(Scratch(), name,
              QByteArray::fromRawData(reinterpret_cast<const char*>(data), qsizetype(size)));
    return Scratch() + u'/' + name;
}

void CopySeed(const QString& dir, const QString& fromTree) {
    QFile f(QStringLiteral(APP_SOURCE_DIR "/") + fromTree);
    if (!f.open(QIODevice::ReadOnly)) std::abort();
    WriteFile(dir, QFileInfo(fromTree).fileName(), f.readAll());
}

void MakeSeedsWhenAsked(void (*make)(const QString& dir)) {
    const QString dir = qEnvironmentVariable("FUZZ_SEEDS");
    if (dir.isEmpty()) return;
    QDir().mkpath(dir);
    make(dir);
    // Leaving here keeps the fuzzing loop from starting.
    std::exit(0);
}

}  // namespace fuzz
