/*
 * Fills combo boxes from SQL and finds the code behind an entry. FillLookup adds entries and codes
 * in step, so entry i of the box belongs to line i of the CodeList, a fixed first entry included.
 * CodeAt relies on that order and reads HelpKeyword, so it needs a box filled with Store; sorting
 * or removing entries afterwards would break the match.
 */
#include "formsupport/lookup.h"

#include "data/funpub.h"
#include "platform/controls/controls.h"

namespace {

struct Prefix {
    const char* text;
    const char* code;
};

// By prefix kind 1 to 4.
constexpr Prefix kPrefixes[] = {
    {"无", "999999"},
    {"", "888888"},
    {"全部内容", "0"},
    {"未选择,请选择", "-1"},
};

}  // namespace

void FillLookup(TComboBox* box, const QString& sql, LookupPrefix kind, CodeListKeep keep,
                QString& codeList) {
    codeList.clear();
    TADOQuery query;
    query.SetConnection(SharedConnection);
    box->Items().Clear();
    QStringList codes;
    if (kind >= LookupPrefix::Nothing && kind <= LookupPrefix::Choose) {
        // Kind 1 is element 0 of the table: All = 3 gives kPrefixes[2], code "0".
        const Prefix& prefix = kPrefixes[int(kind) - 1];
        box->Items().Add(QString::fromUtf8(prefix.text));
        codes << QString::fromLatin1(prefix.code);
    }
    // On failure the box holds just the fixed entry, if any, and HelpKeyword stays as it was.
    if (!RunSQL(&query, sql)) return;
    QStringList names;
    query.First();
    while (!query.Eof()) {
        // A result without a second column fails here, on the first row.
        codes << query.Fields(0).AsString();
        names << query.Fields(1).AsString();
        query.Next();
    }
    box->Items().AddStrings(names);
    QString text;
    for (const QString& code : codes) text += code + QStringLiteral("\r\n");
    if (keep == CodeListKeep::Clear)
        box->HelpKeyword.clear();
    else if (keep == CodeListKeep::Store)
        box->HelpKeyword = text;
    codeList = text;
}

void FillLookup(TComboBox* box, const QString& sql, LookupPrefix kind, CodeListKeep keep) {
    QString unused;
    FillLookup(box, sql, kind, keep, unused);
}

QStringList SplitCodeList(const QString& text) {
    QStringList lines;
    qsizetype start = 0;
    const qsizetype n = text.size();
    for (qsizetype i = 0; i < n; ++i) {
        const QChar c = text.at(i);
        if (c != u'\r' && c != u'\n') continue;
        lines << text.mid(start, i - start);
        // CR LF counts as one break, so "0\r\n1\r\n" gives 0 and 1. An empty code still yields a
        // line of its own, which keeps the later indexes right.
        if (c == u'\r' && i + 1 < n && text.at(i + 1) == u'\n') ++i;
        start = i + 1;
    }
    if (start < n) lines << text.mid(start);
    return lines;
}

QStringList CodeLines(const TComboBox* box) { return SplitCodeList(box->HelpKeyword); }

QString CodeAt(const TComboBox* box, int index) {
    const QStringList lines = CodeLines(box);
    return index >= 0 && index < lines.size() ? lines.at(index) : QString();
}
