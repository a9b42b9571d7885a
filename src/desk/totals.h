#pragma once
// The number of registrations per college and person category (or identity status): one row per
// college, one column per code of the list, and the row's total. Registrations are counted as
// the enrolment view lists them, so every code must resolve.
#include <QString>
#include <QStringList>
#include <QVariantList>

namespace Totals {

enum class By { Category, Status };

// The coded list whose entries make the columns (ID, Name, in order).
QString CodesStatement(By by);

// The count of every college and code that has registrations: XiS_ID, Code, n.
QString GroupCounts(By by);

struct Statement {
    QString sql;
    QVariantList values;
};
// The table: XiS_Name, then C1...Cn for the codes in order, then Total; every college, in the
// order of its key, with zeros where it has nobody.
Statement Table(By by, const QStringList& codes);

// The field of the column of the code at `index`.
QString CodeField(int index);

}  // namespace Totals
