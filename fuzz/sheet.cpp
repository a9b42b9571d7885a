/*
 * Runs an input through the steps of a sheet import, from file to matched columns, and supplies
 * the rows from which seeds are written.
 */
#include "sheet.h"

#include "common.h"
#include "sheetimport/sheetcolumns.h"
#include "sheetimport/sheetreader.h"

namespace fuzz {

void ReadAsSheet(const std::uint8_t* data, std::size_t size, const QString& name) {
    const QString path = WriteInput(data, size, name);
    try {
        const int sheets = int(SheetNames(path).size());
        // Two sheets at most, which bounds the time a workbook with many sheets can take.
        for (int i = 0; i < std::min(sheets, 2); ++i) {
            const TSheet sheet = ReadSheet(path, i);
            const int header = HeaderRow(sheet);
            // The match is discarded; only getting through it counts.
            MatchColumns(HeaderTitles(sheet, header));
        }
    } catch (const ESheetError&) {
    }
}

// Cells that strain a writer: commas with quotes, a line break, an empty phone and a 14-digit
// number.
QList<QStringList> ListRows() {
    return {{QStringLiteral("姓名"), QStringLiteral("身份证号"), QStringLiteral("联系电话"),
             QStringLiteral("家庭地址"), QStringLiteral("人员类别"), QStringLiteral("班级")},
            {QStringLiteral("赵一"), QStringLiteral("110105194912310017"),
             QStringLiteral("13800000001"), QStringLiteral("文苑路1号, \"东\"门"),
             QStringLiteral("本科生"), QStringLiteral("文一班")},
            {QStringLiteral("钱二"), QStringLiteral("11010549123100"), QString(),
             QStringLiteral("多行\n地址"), QStringLiteral("研究生"), QStringLiteral("文二班")}};
}

}  // namespace fuzz
