#pragma once
// Drop-down lists that show names while the database keeps codes: the codes behind the entries
// are kept as a CodeList (one code a line, each followed by CR LF) in the box's HelpKeyword.
#include <QString>
#include <QStringList>

class TComboBox;

// Fixed first entries FillLookup can put before the rows.
enum LookupPrefix {
    lpNone = 0,     // no first entry
    lpNothing = 1,  // "无", code "999999"
    lpBlank = 2,    // empty entry, code "888888"
    lpAll = 3,      // "全部内容", code "0"
    lpChoose = 4,   // "未选择,请选择", code "-1"
};

// Fills `box` from `sql` (a SELECT: code in column 0, display text in column 1), after the first
// entry of `kind` (any other value: none). Keep mode 0 empties HelpKeyword, 1 stores the new
// CodeList there, any other value leaves it. `codeList` receives the CodeList; it stays empty
// when the statement fails (RunSQL has reported it). No entry is selected afterwards.
void FillLookup(TComboBox* box, const QString& sql, int kind, int keepMode, QString& codeList);
void FillLookup(TComboBox* box, const QString& sql, int kind, int keepMode);

// The lines of a CodeList text, split at CR LF, lone CR or lone LF; a final line break adds no
// empty line.
QStringList SplitCodeList(const QString& text);
// The box's CodeList, as lines.
QStringList CodeLines(const TComboBox* box);
// The code of entry `index` (the selected one: box->ItemIndex()); empty text when the CodeList
// has no such line (no entry selected, or a list not filled by FillLookup).
QString CodeAt(const TComboBox* box, int index);
