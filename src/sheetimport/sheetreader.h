#pragma once
// Reading a class list from a spreadsheet: .xlsx (a zip of XML), .xls (BIFF8, through FreeXL),
// and .csv/.txt (UTF-8 with or without BOM, UTF-16 with BOM, GB18030 otherwise; comma, tab or
// semicolon). Every cell comes back as text, as the sheet shows it.
#include <QList>
#include <QString>
#include <QStringList>

#include "platform/exception.h"

// A file that cannot be read as a sheet: missing, damaged, protected, of another kind, or too
// large. The message is for the user.
class ESheetError : public Exception {
  public:
    using Exception::Exception;
};

struct TSheetCell {
    QString text;
    // A number with more digits than a spreadsheet keeps (16 or more before the point): its
    // last digits are lost, so the text is only what the sheet still holds.
    bool inexact = false;
};

using TSheetRow = QList<TSheetCell>;

struct TSheet {
    QString name;  // the sheet's own name; the file name for a text file
    QList<TSheetRow> rows;
};

// The names of the sheets in the file, in order; one name for a text file.
QStringList SheetNames(const QString& path);
// The sheet at `index` (0: the first), every row from the top, empty rows included.
TSheet ReadSheet(const QString& path, int index = 0);

// A number as the sheet shows it: an integral value of up to 15 digits exactly, without a point
// or an exponent; `inexact` is set for an integral value of 16 digits or more.
TSheetCell NumberCell(double value);

// The .xls reader runs FreeXL in a program of its own (xlsread), so that a file that makes the
// library crash or read past its buffers costs that program alone. Its two halves:
struct TXlsBook {
    QStringList names;
    TSheet sheet;  // the sheet asked for, if one was
};
// In that program: the names of the file's sheets and, when `index` >= 0, that sheet, packed
// for the program that started it; a refusal is packed with its message.
QByteArray ReadXlsPacked(const QString& path, int index);
// What the reader wrote for `path` and `index`, taken within the bounds of a sheet: a packed
// refusal is thrown as it is, anything that is not what ReadXlsPacked makes as damage.
TXlsBook UnpackXls(const QByteArray& packed, const QString& path, int index);
