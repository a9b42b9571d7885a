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

// How a database is searched: a file through its trigram index or without one (older files opened
// read-only may lack it), a server through its own statement (its trigram indexes, when the
// server could make them, serve the same patterns).
enum class Index { None, File, Server };
Index IndexOf(TADOConnection* connection);
inline bool HasIndex(TADOConnection* connection) { return IndexOf(connection) != Index::None; }

// The hits for `text` (trimmed by the caller, not empty): each registration of the enrolment view
// whose name, identity number or telephone contains the text, with its college, class and coded
// names. With the file's trigram index a text of three or more characters is looked up there;
// without it the registrations are read through. One or two characters are looked for in the
// names only. Latin letters match in either case, on either engine.
Statement Find(const QString& text, Index index);
inline Statement Find(const QString& text, bool indexed) {
    return Find(text, indexed ? Index::File : Index::None);
}

// The index's query for `text`: every trigram of it, quoted, all required; empty below three
// characters.
QString IndexQuery(const QString& text);

// `text` as a LIKE pattern (escape character "\") that finds it anywhere.
QString ContainsPattern(const QString& text);

}  // namespace Finder
