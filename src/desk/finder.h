#pragma once
// Finding registrations anywhere in the database by part of a name, of an identity number or of
// a telephone number. Typed text is bound, never spliced, and taken literally (a "%" is a "%").
#include <QString>
#include <QVariantList>

class TADOConnection;

namespace Finder {

// At most this many hits are listed; more text narrows the search.
constexpr int kLimit = 1000;

struct Statement {
    QString sql;
    QVariantList values;
};

// The hits for `text` (trimmed by the caller, not empty): each registration of the enrolment view
// whose name, identity number or telephone contains the text, with its college, class and coded
// names. With the trigram index (`indexed`) a text of three or more characters is looked up
// there; a file without the index reads the registrations through. One or two characters are
// looked for in the names only.
Statement Find(const QString& text, bool indexed);

// The trigram index is in the file (older files opened read-only may lack it).
bool HasIndex(TADOConnection* connection);

// The index's query for `text`: every trigram of it, quoted, all required; empty below three
// characters.
QString IndexQuery(const QString& text);

// `text` as a LIKE pattern (escape character "\") that finds it anywhere.
QString ContainsPattern(const QString& text);

}  // namespace Finder
