#include "desk/finder.h"

#include "platform/ado/ado.h"

namespace Finder {

namespace {

// The enrolment view's joins written flat, so that the index (or the scan) drives the search and
// the limit ends it early; every code must resolve, as in the view.
const QString kColumns = QStringLiteral(
    "Select a.ID,a.Name,a.CID,a.Tel,(j.Name)as XiS_Name,(b.Name)as ClassName,(f.Name)as "
    "SortName,(h.Name)as SFQK_Name,(d.Name)as Area_Name,b.XiS_ID,a.ClassID From ");
const QString kJoins = QStringLiteral(
    "Info_Students a,Code_BanJInfo b,Code_StateList d,Code_StateList f,Code_StateList h,Code_XiS "
    "j Where a.ClassID = b.ID And a.AreaID = d.ID And d.MasterID = 4 And a.SortID = f.ID And "
    "f.MasterID = 1 And a.SFQK = h.ID And h.MasterID = 2 And b.XiS_ID = j.ID");
// The file engine's LIKE ignores the case of Latin letters; the server's ILIKE does the same.
QString Contains(const QString& like) {
    return QStringLiteral(
               " And (a.Name %1 ? Escape '\\' Or a.CID %1 ? Escape '\\' Or a.Tel %1 ? "
               "Escape '\\')")
        .arg(like);
}

}  // namespace

QString ContainsPattern(const QString& text) {
    QString escaped;
    for (QChar c : text) {
        if (c == QLatin1Char('\\') || c == QLatin1Char('%') || c == QLatin1Char('_'))
            escaped += QLatin1Char('\\');
        escaped += c;
    }
    return QLatin1Char('%') + escaped + QLatin1Char('%');
}

QString IndexQuery(const QString& text) {
    const QList<uint> points = text.toUcs4();
    QStringList terms;
    for (qsizetype i = 0; i + 3 <= points.size(); ++i) {
        QString gram =
            QString::fromUcs4(reinterpret_cast<const char32_t*>(points.constData() + i), 3);
        gram.replace(QLatin1Char('"'), QStringLiteral("\"\""));
        const QString term = QLatin1Char('"') + gram + QLatin1Char('"');
        if (!terms.contains(term)) terms << term;
    }
    return terms.join(QStringLiteral(" AND "));
}

Statement Find(const QString& text, Index index) {
    const QString pattern = ContainsPattern(text);
    const QString limit = QStringLiteral(" Limit ") + QString::number(kLimit);
    const QString like = index == Index::Server ? QStringLiteral("ILike") : QStringLiteral("Like");
    const QString match = index == Index::File ? IndexQuery(text) : QString();
    // One or two characters are part of a name: numbers are searched from three digits on.
    if (text.toUcs4().size() < 3)
        return {
            kColumns + kJoins + QStringLiteral(" And a.Name %1 ? Escape '\\'").arg(like) + limit,
            {pattern}};
    if (match.isEmpty())
        return {kColumns + kJoins + Contains(like) + limit, {pattern, pattern, pattern}};
    // The index names the candidates; the same test on the registration itself keeps only true
    // hits, even should the index hold a stale entry.
    return {kColumns + QStringLiteral("Find_Index x,") + kJoins +
                QStringLiteral(" And Find_Index Match ? And a.rowid = x.rowid") + Contains(like) +
                limit,
            {match, pattern, pattern, pattern}};
}

Index IndexOf(TADOConnection* connection) {
    if (!connection || !connection->Connected()) return Index::None;
    if (connection->Server()) return Index::Server;
    TADOQuery q;
    q.SetConnection(connection);
    q.SQL.Add(QStringLiteral("Select 1 From sqlite_master Where type = 'table' And name = ?"));
    q.Parameters = {QStringLiteral("Find_Index")};
    try {
        q.Open();
    } catch (const Exception&) {
        return Index::None;
    }
    return q.IsEmpty() ? Index::None : Index::File;
}

}  // namespace Finder
