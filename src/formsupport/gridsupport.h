#pragma once
// The common finish of the program's grids: footer rows with a record count or totals, the text
// splitter they use for their column list, and the export of a grid to a file the user chooses.
#include <QString>
#include <QStringList>
#include <functional>

#include "platform/grid/dbgrideh.h"

class TSaveDialog;
class QWidget;

// The footer lines SetupGridFooter gives a grid; a value outside the list gives none.
enum class FooterMode {
    Count = 1,           // "记录数" under the first column, the record count under the second
    Totals = 2,          // one line of totals of the listed fields
    CountAndTotals = 3,  // a count line and a totals line
};

// `columns` holds the field names to total, separated by ","; a grid with exactly one column is
// left alone.
void SetupGridFooter(TDBGridEh* grid, const QString& columns, FooterMode mode,
                     TFooterValueType valueType);

// Empties `out` and fills it with the pieces of `text` between occurrences of `delimiter`; an
// empty delimiter is never found, so the whole text is one piece.
void SplitText(const QString& text, const QString& delimiter, QStringList& out);

// Selects the whole grid, asks for a file name (proposing `proposedName`) and exports the grid in
// the format of the chosen filter entry (ExportFormats(): 1 xls, 2 rtf, 3 htm, 4 csv, 5 txt,
// 6 xlsx); a name not ending in the format's extension gets it, after a dot. The file is written
// aside (ExportAside) while the window of `starter` (of the grid when null) waits. Any failure
// shows one message. `then` follows with the name of the file written completely; empty text
// after a cancel or a failure.
void ExportGrid(TDBGridEh* grid, TSaveDialog* dialog, const QString& proposedName,
                std::function<void(const QString& written)> then = {}, QWidget* starter = nullptr);

// The columns of the registration list, which every list of registrations and every submission
// file shows in this order.
void AddRegistrationListColumns(TDBGridEh* grid);
