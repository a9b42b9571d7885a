#pragma once
// Which column of a class list holds which value of a registration: the title row is found among
// the top rows, and its titles are matched with blanks and full-width forms ignored.
#include <QString>
#include <QStringList>
#include <array>

#include "sheetimport/sheetreader.h"

enum class TSheetField {
    Name,
    IdNumber,
    Tel,
    Address,
    College,
    Class,
    Category,
    Status,
    District,
};
constexpr int kSheetFieldCount = 9;

// The caption of a field as the registration window labels it.
QString FieldCaption(TSheetField field);

// The column of each field, -1 for none.
using TColumnMap = std::array<int, kSheetFieldCount>;

inline int& ColumnOf(TColumnMap& map, TSheetField field) { return map[std::size_t(field)]; }
inline int ColumnOf(const TColumnMap& map, TSheetField field) { return map[std::size_t(field)]; }

// A title without blanks of any kind, full-width letters, digits and signs made half-width.
QString NormalizedTitle(const QString& title);

// Rows searched for the title row: a list may carry its own title lines above it.
constexpr int kTitleRowsSearched = 10;

// The title row: of the top kTitleRowsSearched rows, the first whose cells name the most fields;
// when none names one, the first row holding a non-blank cell; -1 for a sheet without text.
int HeaderRow(const TSheet& sheet);
// The titles of the header row, one per column up to its last title.
QStringList HeaderTitles(const TSheet& sheet, int headerRow);
// Each field's column by its title; when several columns could hold a field, the one whose title
// comes first in the field's list of titles, then the leftmost. A column serves one field.
TColumnMap MatchColumns(const QStringList& titles);
// How many fields have a column.
int MatchedFields(const TColumnMap& columns);
