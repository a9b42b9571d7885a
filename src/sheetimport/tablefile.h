#pragma once
// Writing a table of texts as a spreadsheet a class monitor can open and correct: .xlsx (every
// cell text, so identity numbers keep their digits) or .csv (the system's code page, comma
// separated, long numbers written so that a spreadsheet keeps them as text). Both are read back
// by the sheet reader.
#include <QList>
#include <QString>
#include <QStringList>

// Writes `rows` (the first is the title row) to `path`, as .csv when its suffix is csv and as
// .xlsx otherwise. The file is replaced only once it is complete. Raises ESheetError.
void WriteTableFile(const QString& path, const QList<QStringList>& rows);
