#pragma once
// Checking every row of a class list against the program's own rules before anything is
// written: the checks of a save in their order, the identity number's validation, the coded
// values by name, and identity numbers already registered or repeated in the sheet.
#include <QList>
#include <QString>

#include "platform/ado/ado.h"
#include "sheetimport/sheetcolumns.h"
#include "sheetimport/sheetreader.h"

// What the window (or the command line) gives for a list without one of these columns; a list
// without an address column takes the address a new registration window starts with.
struct TSheetDefaults {
    QString college;
    QString className;
    QString category, status, district;  // by name, as the coded lists show them
};

// The value a row of a list without the column of `field` takes; empty for none.
QString DefaultValue(const TSheetDefaults& defaults, TSheetField field);

enum class TRowVerdict {
    Ready,       // every check passed: it will be written
    Refused,     // a check failed: `reason` says which
    Registered,  // the identity number is registered already, or repeated in the sheet
};

struct TCheckedRow {
    int sheetRow = 0;  // index into the sheet's rows; the spreadsheet shows it plus one
    TRowVerdict verdict = TRowVerdict::Refused;
    QString reason;
    bool newClass = false;  // the class does not exist yet in its college: writing creates it

    // The values as they are stored: trimmed, the identity number in upper case, the telephone
    // filtered; the coded values by name and by code.
    QString name, idNumber, tel, address;
    QString college, className;
    QString collegeKey;
    QString category, categoryCode;
    QString status, statusCode;
    QString district, districtCode;
};

struct TSheetCheck {
    QList<TCheckedRow> rows;  // every row below the header that holds text, in sheet order
    int ready = 0;
    int refused = 0;
    int registered = 0;
};

// Checks every row below `headerRow` through `query` (a query on the program's database). False
// when a statement failed (RunSQL has reported it); nothing is ever written here.
bool CheckSheet(const TSheet& sheet, int headerRow, const TColumnMap& columns,
                const TSheetDefaults& defaults, TADOQuery* query, TSheetCheck& result);

// The rows that were not imported (refused or registered already), as the sheet holds them, under
// the sheet's own titles, each with its reason in a last column "未导入原因": a file for the
// class monitor to correct and send again.
QList<QStringList> NotImportedRows(const TSheet& sheet, int headerRow, const TSheetCheck& check);

// The message naming the columns a list lacks for its rows to pass; empty when none is missing.
QString MissingColumns(const TColumnMap& columns, const TSheetDefaults& defaults);
