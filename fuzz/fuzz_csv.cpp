// The .csv/.txt reader (every encoding it tells apart, every separator) and the column matcher.
#include <QStringEncoder>

#include "common.h"
#include "sheet.h"
#include "sheetimport/tablefile.h"

namespace {

void Seeds(const QString& dir) {
    WriteTableFile(dir + QStringLiteral("/list.csv"), fuzz::ListRows());  // the code page
    QString text;
    for (const QStringList& row : fuzz::ListRows())
        text += row.join(u'\t') + QStringLiteral("\r\n");
    // The byte order mark is put in front by hand, here and for UTF-16, because neither conversion
    // writes one.
    fuzz::WriteFile(dir, QStringLiteral("utf8.txt"), "\xEF\xBB\xBF" + text.toUtf8());
    QStringEncoder utf16(QStringConverter::Utf16LE);
    fuzz::WriteFile(dir, QStringLiteral("utf16.txt"), "\xFF\xFE" + QByteArray(utf16.encode(text)));
    // A separator inside a quoted title, and the ="0012" form that spreadsheets use to keep
    // leading zeros.
    fuzz::WriteFile(dir, QStringLiteral("semicolon.csv"),
                    QStringLiteral("\"姓名;别名\";电话\n赵一;=\"0012\"\n").toUtf8());
}

}  // namespace

extern "C" int LLVMFuzzerInitialize(int*, char***) {
    fuzz::MakeSeedsWhenAsked(Seeds);
    return 0;
}

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    // A refusal is caught in there; an exception of another type passes through and ends the run
    // as a finding.
    fuzz::ReadAsSheet(data, size, QStringLiteral("input.csv"));
    return 0;
}
