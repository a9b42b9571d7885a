#include "data/registrations.h"

#include "data/funpub.h"
#include "data/statements.h"

QVariant Registrations::CodeValue(const QString& code) {
    bool ok = false;
    const qlonglong i = code.trimmed().toLongLong(&ok);
    if (ok) return i;
    const double d = code.trimmed().toDouble(&ok);
    if (ok) return d;
    return code;
}

QString Registrations::FindOrAddClass(TADOQuery* query, const QString& collegeCode,
                                      const QString& className, bool* added) {
    if (added) *added = false;
    const QVariant college = CodeValue(collegeCode);
    const QVariantList lookup = {college, className};
    if (!RunSQL(query, Sql::ClassCheckInCollege, lookup)) return QString();
    if (query->IsEmpty()) {
        if (!RunSQL(query, Sql::ClassInsert, {className, college})) return QString();
        if (added) *added = true;
        if (!RunSQL(query, Sql::ClassCheckInCollege, lookup)) return QString();
    }
    return query->FieldByName(QStringLiteral("ID")).AsString();
}

QString Registrations::NextRegistrationKey() {
    return NextCode(QStringLiteral("Info_Students"), QStringLiteral("ID"), QStringLiteral(" "), 7);
}

QString Registrations::InsertRegistration(TADOQuery* query, const QString& insert,
                                          const QVariantList& values) {
    const QString key = NextRegistrationKey();
    if (key.isEmpty()) return QString();  // numbering has said why
    if (!RunSQL(query, insert, QVariantList{key} + values)) return QString();
    return key;
}
