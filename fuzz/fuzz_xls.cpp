// The .xls reader (BIFF through FreeXL).
#include "common.h"
#include "sheet.h"

namespace {

// The class list the reader's tests keep, saved by a spreadsheet program for this project.
void Seeds(const QString& dir) {
    fuzz::CopySeed(dir, QStringLiteral("tests/sheetimport/fixtures/class.xls"));
}

}  // namespace

extern "C" int LLVMFuzzerInitialize(int*, char***) {
    fuzz::MakeSeedsWhenAsked(Seeds);
    return 0;
}

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    fuzz::ReadAsSheet(data, size, QStringLiteral("input.xls"));
    return 0;
}
