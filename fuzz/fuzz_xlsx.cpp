// The .xlsx reader: the zip, the workbook and its relationships, shared strings and the sheet.
#include "common.h"
#include "sheet.h"
#include "sheetimport/tablefile.h"

namespace {

void Seeds(const QString& dir) {
    WriteTableFile(dir + QStringLiteral("/list.xlsx"), fuzz::ListRows());
    WriteTableFile(dir + QStringLiteral("/title.xlsx"), {{QStringLiteral("姓名")}});
}

}  // namespace

extern "C" int LLVMFuzzerInitialize(int*, char***) {
    fuzz::MakeSeedsWhenAsked(Seeds);
    return 0;
}

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    fuzz::ReadAsSheet(data, size, QStringLiteral("input.xlsx"));
    return 0;
}
