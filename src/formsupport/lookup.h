#pragma once
// Drop-down lists that show names while the database keeps codes: the codes behind the entries
// are kept as a CodeList (one code a line, each followed by CR LF) in the box's HelpKeyword.
#include <QString>
#include <QStringList>

class TComboBox;

// Fixed first entries FillLookup can put before the rows.
enum class LookupPrefix {
    None = 0,     // no first entry
    Nothing = 1,  // "无", code "999999"
    Blank = 2,    // empty entry, code "888888"
    All = 3,      // "全部内容", code "0"
    Choose = 4,   // "未选择,请选择", code "-1"
};

// What FillLookup does with the box's HelpKeyword.
enum class CodeListKeep {
    Clear = 0,  // empties it
    Store = 1,  // stores the new CodeList there
    Leave = 2,  // leaves it as it was
};

// Fills `box` from `sql` (a SELECT: code in column 0, display text in column 1), after the first
// entry of `kind` (a value outside the list: none). A keep mode outside the list leaves the
// HelpKeyword. `codeList` receives the CodeList; it stays empty when the statement fails (RunSQL
// has reported it). No entry is selected afterwards.
void FillLookup(TComboBox* box, const QString& sql, LookupPrefix kind, CodeListKeep keep,
                QString& codeList);
void FillLookup(TComboBox* box, const QString& sql, LookupPrefix kind, CodeListKeep keep);

// The lines of a CodeList text, split at CR LF, lone CR or lone LF; a final line break adds no
// empty line.
QStringList SplitCodeList(const QString& text);
// The box's CodeList, as lines.
QStringList CodeLines(const TComboBox* box);
// The code of entry `index` (the selected one: box->ItemIndex()); empty text when the CodeList
// has no such line (no entry selected, or a list not filled by FillLookup).
QString CodeAt(const TComboBox* box, int index);
