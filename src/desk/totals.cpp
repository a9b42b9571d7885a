/*
 * Builds the SQL of a college-by-code count table as text and runs none of it. Table uses the
 * grouped counts of GroupCounts as a derived table and turns its rows into columns, so `by` must
 * be the one whose CodesStatement delivered the codes.
 */
#include "desk/totals.h"

#include "data/registrations.h"
#include "data/statements.h"

namespace Totals {

QString CodesStatement(By by) {
    return by == By::Category ? Sql::CategoryLookup : Sql::StatusLookup;
}

QString GroupCounts(By by) {
    const QString code = by == By::Category ? QStringLiteral("f.ID") : QStringLiteral("h.ID");
    return QStringLiteral("Select b.XiS_ID,") + code +
           QStringLiteral(
               " as Code,Count(*) as n From Info_Students a,Code_BanJInfo b,Code_StateList "
               "d,Code_StateList f,Code_StateList h,Code_XiS j Where a.ClassID = b.ID And "
               "a.AreaID = d.ID And d.MasterID = 4 And a.SortID = f.ID And f.MasterID = 1 And "
               "a.SFQK = h.ID And h.MasterID = 2 And b.XiS_ID = j.ID Group by b.XiS_ID,") +
           code;
}

QString CodeField(int index) { return QStringLiteral("C") + QString::number(index + 1); }

Statement Table(By by, const QStringList& codes) {
    Statement s;
    s.sql = QStringLiteral("Select (j.Name)as XiS_Name");
    for (int i = 0; i < codes.size(); ++i) {
        // Each "?" is matched by the value appended in the same pass, so text and values must grow
        // together; codes[0] fills C1.
        s.sql +=
            QStringLiteral(",Coalesce(Sum(Case When s.Code = ? Then s.n End),0)as ") + CodeField(i);
        s.values << Registrations::CodeValue(codes[i]);
    }
    // The left join keeps a college without registrations; its null sums become 0.
    s.sql += QStringLiteral(",Coalesce(Sum(s.n),0)as Total From Code_XiS j Left Join (") +
             GroupCounts(by) + QStringLiteral(") s On s.XiS_ID = j.ID Group by j.ID Order by j.ID");
    return s;
}

}  // namespace Totals
