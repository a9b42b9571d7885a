// The .xls reader as the program runs it: the input written as a file and read by the reader
// program xlsread (FreeXL in a process of its own, whose crashes are answered as damage), what it
// wrote taken by the program; and the input itself taken as a reader's output, as a reader gone
// wrong could write it.
#include <QCoreApplication>
#include <QFileInfo>
#include <cstdlib>

#include "common.h"
#include "sheet.h"
#include "sheetimport/sheetreader.h"

namespace {

// The class list the reader's tests keep, saved by a spreadsheet program for this project, and
// what the reader program writes for it.
void Seeds(const QString& dir) {
    fuzz::CopySeed(dir, QStringLiteral("tests/sheetimport/fixtures/class.xls"));
    fuzz::WriteFile(dir, QStringLiteral("class.packed"),
                    ReadXlsPacked(dir + QStringLiteral("/class.xls"), 0));
}

}  // namespace

extern "C" int LLVMFuzzerInitialize(int* argc, char*** argv) {
    static QCoreApplication app(*argc, *argv);
    fuzz::MakeSeedsWhenAsked(Seeds);
    // The reader built beside the harness (without it every input would be refused alike); a
    // hung one is refused well before the harness's own limit on an input.
    if (qEnvironmentVariableIsEmpty("APP_XLSREAD"))
        qputenv("APP_XLSREAD",
                QFile::encodeName(QFileInfo(QString::fromLocal8Bit((*argv)[0])).absolutePath() +
                                  QStringLiteral("/xlsread")));
    if (!QFileInfo(qEnvironmentVariable("APP_XLSREAD")).isExecutable()) std::abort();
    qputenv("APP_XLSREAD_TIMEOUT_MS", "20000");
    return 0;
}

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    fuzz::ReadAsSheet(data, size, QStringLiteral("input.xls"));
    try {
        UnpackXls(QByteArray::fromRawData(reinterpret_cast<const char*>(data), qsizetype(size)),
                  QStringLiteral("input.xls"), 0);
    } catch (const ESheetError&) {
    }
    return 0;
}
