// The .xls reader, both its halves in process: what the reader program does with a file
// (FreeXL, then the packing of what it read), with the program's taking of that output; and the
// input itself taken as a reader's output, as a reader gone wrong could write it.
#include "common.h"
#include "sheetimport/sheetcolumns.h"
#include "sheetimport/sheetreader.h"

namespace {

// The class list the reader's tests keep, saved by a spreadsheet program for this project, and
// what the reader program writes for it.
void Seeds(const QString& dir) {
    fuzz::CopySeed(dir, QStringLiteral("tests/sheetimport/fixtures/class.xls"));
    fuzz::WriteFile(dir, QStringLiteral("class.packed"),
                    ReadXlsPacked(dir + QStringLiteral("/class.xls"), 0));
}

void Take(const QByteArray& packed, const QString& path, int index) {
    try {
        const TXlsBook book = UnpackXls(packed, path, index);
        if (index >= 0) MatchColumns(HeaderTitles(book.sheet, HeaderRow(book.sheet)));
    } catch (const ESheetError&) {
    }
}

}  // namespace

extern "C" int LLVMFuzzerInitialize(int*, char***) {
    fuzz::MakeSeedsWhenAsked(Seeds);
    return 0;
}

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    const QString path = fuzz::WriteInput(data, size, QStringLiteral("input.xls"));
    for (int index : {-1, 0, 1}) Take(ReadXlsPacked(path, index), path, index);
    Take(QByteArray::fromRawData(reinterpret_cast<const char*>(data), qsizetype(size)), path, 0);
    return 0;
}
