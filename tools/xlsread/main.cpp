// xlsread <file.xls> <index>: reads an .xls class list with FreeXL and writes, packed on
// standard output, the names of its sheets and, when index >= 0, that sheet, or why the file was
// refused. Runs as its own process, so that a damaged file that makes the library crash or read
// past its buffers cannot take the program with it. Exit 0 when it wrote either; any other end
// is taken as damage.
#include <QCoreApplication>
#include <QFile>
#include <QStringList>
#include <cstdio>
#include <new>

#include "platform/process/process.h"
#include "platform/version.h"
#include "sheetimport/sheetreader.h"

int main(int argc, char** argv) {
    process::CrashWithoutDialogs();
    QCoreApplication app(argc, argv);
    if (PrintVersionIfAsked(app)) return 0;
    const QStringList args = app.arguments();
    bool ok = false;
    const int index = args.size() == 3 ? args[2].toInt(&ok) : 0;
    if (!ok) {
        std::fputs("usage: xlsread <file.xls> <index>\n", stderr);
        return 2;
    }
    try {
        const QByteArray packed = ReadXlsPacked(args[1], index);
        QFile out;
        if (!process::OpenStandardOutput(out)) return 1;
        return out.write(packed) == packed.size() && out.flush() ? 0 : 1;
    } catch (const std::bad_alloc&) {
        return 1;
    }
}
