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

QString Registrations::ClassIdentity(const QString& collegeCode, const QString& className) {
    // A text code meets the integer key by its numeric value, as in the engine.
    bool ok = false;
    const qlonglong college = collegeCode.trimmed().toLongLong(&ok);
    return (ok ? QString::number(college) : collegeCode) + QLatin1Char('\n') + className;
}

bool Registrations::FindClass(TADOQuery* query, const QString& collegeCode,
                              const QString& className, QString& key) {
    key.clear();
    if (!RunSQL(query, Sql::ClassCheckInCollege, {CodeValue(collegeCode), className})) return false;
    if (!query->IsEmpty()) key = query->FieldByName(QStringLiteral("ID")).AsString();
    return true;
}

QString Registrations::FindOrAddClass(TADOQuery* query, const QString& collegeCode,
                                      const QString& className, bool* added) {
    if (added) *added = false;
    QString key;
    if (!FindClass(query, collegeCode, className, key)) return QString();
    if (key.isEmpty()) {
        if (!RunSQL(query, Sql::ClassInsert, {className, CodeValue(collegeCode)})) return QString();
        if (added) *added = true;
        if (!FindClass(query, collegeCode, className, key)) return QString();
    }
    return key;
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
