/*
 * Finds the title row of a class list and assigns its columns to the registration fields.
 * HeaderRow tries MatchColumns on the top rows and keeps the row that names the most fields; the
 * match itself compares normalised titles with the accepted ones in kFields.
 */
#include "sheetimport/sheetcolumns.h"

#include <algorithm>

namespace {

struct FieldTitles {
    const char16_t* caption;
    // Best first. The program's own export titles are among them, so that a list exported from
    // a registration window comes back in: where it shows a code and a name, the name wins.
    std::initializer_list<const char16_t*> titles;
};

// Indexed by TSheetField, so the entries must keep the order of that enum. These titles are
// compared with normalised text but not normalised themselves: one written here with a blank or a
// full-width sign would match nothing.
const FieldTitles kFields[kSheetFieldCount] = {
    {u"姓名", {u"姓名", u"学生姓名"}},
    {u"身份证号", {u"身份证号", u"身份证", u"公民身份号码", u"身份证号码"}},
    {u"联系电话", {u"联系电话", u"电话", u"手机", u"手机号", u"手机号码"}},
    {u"详细地址", {u"详细地址", u"家庭地址", u"地址", u"详细家庭地址"}},
    {u"学院", {u"学院", u"学院名称"}},
    {u"班级", {u"班级", u"所在班级"}},
    {u"人员类别", {u"人员类别"}},
    {u"身份情况", {u"身份情况名称", u"身份情况"}},
    {u"户籍所属城区", {u"所属城区名称", u"户籍所属城区", u"户籍", u"户籍所在地"}},
};

}  // namespace

QString FieldCaption(TSheetField field) {
    return QString::fromUtf16(kFields[std::size_t(field)].caption);
}

QString NormalizedTitle(const QString& title) {
    QString out;
    out.reserve(title.size());
    for (QChar c : title) {
        if (c.isSpace() || c.unicode() == 0x3000) continue;
        const char16_t u = c.unicode();
        // The full-width forms lie 0xFEE0 above their ASCII counterparts: “Ａ”, 0xFF21, becomes
        // 0x41, “A”.
        out += (u >= 0xFF01 && u <= 0xFF5E) ? QChar(char16_t(u - 0xFEE0)) : c;
    }
    return out;
}

int HeaderRow(const TSheet& sheet) {
    int best = -1, bestCount = 0;
    const int searched = std::min(int(sheet.rows.size()), kTitleRowsSearched);
    for (int r = 0; r < searched; ++r) {
        const int count = MatchedFields(MatchColumns(HeaderTitles(sheet, r)));
        // Strictly greater, so the upper of two equal rows wins and a row that names no field is
        // not taken here.
        if (count > bestCount) {
            best = r;
            bestCount = count;
        }
    }
    if (best >= 0) return best;
    // Titles of its own: the clerk matches them by hand.
    for (int r = 0; r < sheet.rows.size(); ++r)
        for (const TSheetCell& cell : sheet.rows.at(r))
            if (!NormalizedTitle(cell.text).isEmpty()) return r;
    return -1;
}

QStringList HeaderTitles(const TSheet& sheet, int headerRow) {
    QStringList titles;
    if (headerRow < 0 || headerRow >= sheet.rows.size()) return titles;
    for (const TSheetCell& cell : sheet.rows.at(headerRow)) titles.append(cell.text.trimmed());
    while (!titles.isEmpty() && titles.last().isEmpty()) titles.removeLast();
    return titles;
}

TColumnMap MatchColumns(const QStringList& titles) {
    TColumnMap map;
    map.fill(-1);
    QStringList normal;
    for (const QString& t : titles) normal.append(NormalizedTitle(t));
    QList<bool> taken(titles.size(), false);
    for (int f = 0; f < kSheetFieldCount; ++f) {
        // With the columns “身份情况” and “身份情况名称” the status takes the second, since that title
        // stands first in its list.
        for (const char16_t* title : kFields[f].titles) {
            const int column = int(normal.indexOf(QString::fromUtf16(title)));
            if (column >= 0 && !taken[column]) {
                map[std::size_t(f)] = column;
                taken[column] = true;
                break;
            }
        }
    }
    return map;
}

int MatchedFields(const TColumnMap& columns) {
    return int(std::count_if(columns.begin(), columns.end(), [](int c) { return c >= 0; }));
}
