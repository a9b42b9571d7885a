#include "data/registrations.h"

#include "data/funpub.h"
#include "data/statements.h"
#include "idnumber/idnumber.h"
#include "platform/codepage.h"
#include "platform/trim.h"

QVariant Registrations::CodeValue(const QString& code) {
    bool ok = false;
    const qlonglong i = code.trimmed().toLongLong(&ok);
    if (ok) return i;
    const double d = code.trimmed().toDouble(&ok);
    if (ok) return d;
    return code;
}

QString Registrations::FoldLatinCase(const QString& text) {
    QString folded = text;
    for (QChar& c : folded)
        if (c >= QLatin1Char('A') && c <= QLatin1Char('Z')) c = QChar(c.unicode() + ('a' - 'A'));
    return folded;
}

QString Registrations::ClassIdentity(const QString& collegeCode, const QString& className) {
    // A text code meets the integer key by its numeric value, as in the engine; the name as the
    // column's NOCASE collation compares it.
    bool ok = false;
    const qlonglong college = collegeCode.trimmed().toLongLong(&ok);
    return (ok ? QString::number(college) : collegeCode) + QLatin1Char('\n') +
           FoldLatinCase(className);
}

bool Registrations::FindClass(TADOQuery* query, const QString& collegeCode,
                              const QString& className, QString& key) {
    key.clear();
    if (!RunSQL(query, Sql::ClassCheckInCollege, {CodeValue(collegeCode), className})) return false;
    if (!query->IsEmpty()) key = query->FieldByName(QStringLiteral("ID")).AsString();
    return true;
}

QString Registrations::FindClass(TADOCommand& check, const QString& collegeCode,
                                 const QString& className) {
    const QVariant college = CodeValue(collegeCode);
    if (college.typeId() == QMetaType::LongLong)
        check.BindInteger(1, college.toLongLong());
    else
        check.BindText(1, collegeCode);
    check.BindText(2, className);
    QString key;
    if (check.Run()) key = check.ColumnText(check.FindColumn(QStringLiteral("ID")));
    check.Reset();
    return key;
}

namespace {

using Registrations::EntryFault;
using Registrations::EntryField;
using Registrations::EntryVerdict;

EntryVerdict Refused(EntryField field, EntryFault fault, const QString& detail = QString()) {
    return {field, fault, detail};
}

}  // namespace

Registrations::EntryVerdict Registrations::CheckIdNumber(const QString& number, bool rounded) {
    if (number.isEmpty()) return Refused(EntryField::IdNumber, EntryFault::Missing);
    if (rounded) return Refused(EntryField::IdNumber, EntryFault::NumberRounded);
    try {
        const QString fault = TrimText(ValidateIdNumber(codepage::FromUnicode(number)));
        if (!fault.isEmpty())
            return Refused(EntryField::IdNumber, EntryFault::NumberInvalid, fault);
    } catch (const EConvertError& e) {
        return Refused(EntryField::IdNumber, EntryFault::NotANumber, e.Message());
    }
    return {};
}

Registrations::EntryVerdict Registrations::CheckEntry(const EntryValues& e) {
    struct Choice {
        EntryField field;
        const QString& name;
        const QString* code;  // null: no code needed
    };
    const Choice choices[] = {
        {EntryField::College, e.College, &e.CollegeCode},
        {EntryField::Class, e.ClassName, nullptr},
        {EntryField::District, e.District, &e.DistrictCode},
        {EntryField::Category, e.Category, &e.CategoryCode},
        {EntryField::Status, e.Status, &e.StatusCode},
    };
    for (const Choice& c : choices) {
        if (c.name.isEmpty()) return Refused(c.field, EntryFault::Missing);
        if (c.code && c.code->isEmpty()) return Refused(c.field, EntryFault::Unknown);
    }
    if (e.Name.isEmpty()) return Refused(EntryField::Name, EntryFault::Missing);
    // Only the blank of code 32: other spaces pass.
    if (e.Name.contains(QLatin1Char(' '))) return Refused(EntryField::Name, EntryFault::Blank);
    const EntryVerdict number = CheckIdNumber(e.IdNumber, e.IdNumberRounded);
    if (!number.Passed()) return number;
    if (e.Tel.isEmpty()) return Refused(EntryField::Tel, EntryFault::Missing);
    if (e.Address.isEmpty()) return Refused(EntryField::Address, EntryFault::Missing);
    return {};
}

namespace {

// Runs `body` (which gives empty text after a reported failure) on a server under the writers'
// lock, inside the caller's transaction or one of its own; on the file engine as it is.
template <class Body>
QString UnderWriterLock(TADOQuery* query, Body body) {
    TADOConnection* conn = query->Connection();
    if (!conn || !conn->Server()) return body();
    const bool own = !conn->InTransaction();
    if (own && !RunTransactionStep(query, "BEGIN", &TADOConnection::BeginTrans)) return QString();
    QString result;
    if (RunSQL(query, Sql::ServerWriterLock)) result = body();
    if (own) {
        if (result.isEmpty())
            conn->RollbackTrans();
        else if (!RunTransactionStep(query, "COMMIT", &TADOConnection::CommitTrans))
            result.clear();
    }
    return result;
}

}  // namespace

QString Registrations::FindOrAddClass(TADOQuery* query, const QString& collegeCode,
                                      const QString& className, bool* added) {
    if (added) *added = false;
    TADOConnection* conn = query->Connection();
    if (conn && conn->Server()) {
        // Most saves go to a class that exists: found without waiting for the other writers.
        QString key;
        if (!FindClass(query, collegeCode, className, key)) return QString();
        if (!key.isEmpty()) return key;
    }
    return UnderWriterLock(query, [&] {
        QString key;
        if (!FindClass(query, collegeCode, className, key)) return QString();
        if (key.isEmpty()) {
            if (!RunSQL(query, Sql::ClassInsert, {className, CodeValue(collegeCode)}))
                return QString();
            if (!FindClass(query, collegeCode, className, key)) return QString();
            if (added) *added = true;
        }
        return key;
    });
}

namespace {

QString KeyText(qlonglong key) { return QStringLiteral("%1").arg(key, 7, 10, QLatin1Char('0')); }

// `count` keys from the server's sequence, which no two clerks ever get alike, in the order
// given; empty after a reported failure.
QList<qlonglong> ServerKeys(TADOConnection* conn, int count) {
    TADOQuery keys;
    keys.SetConnection(conn);
    if (!RunSQL(&keys, Sql::ServerNextKeys, {count})) return {};
    QList<qlonglong> taken;
    for (keys.First(); !keys.Eof(); keys.Next()) taken << keys.Fields(0).AsVariant().toLongLong();
    return taken;
}

}  // namespace

QString Registrations::NextRegistrationKey(TADOConnection* connection) {
    TADOConnection* conn = connection ? connection : SharedConnection;
    if (conn && conn->Server()) {
        const QList<qlonglong> key = ServerKeys(conn, 1);
        return key.isEmpty() ? QString() : KeyText(key.first());
    }
    return NextCode(QStringLiteral("Info_Students"), QStringLiteral("ID"), QStringLiteral(" "), 7,
                    conn);
}

bool Registrations::LockWriters(TADOQuery* query) {
    TADOConnection* conn = query->Connection();
    if (!conn || !conn->Server()) return true;
    return RunSQL(query, Sql::ServerWriterLock);
}

bool Registrations::TKeySequence::Take(TADOConnection* conn, int count) {
    // A list holds the writers' lock for its whole transaction, as a merge does.
    if (!locked_ && conn->InTransaction()) {
        TADOQuery lock;
        lock.SetConnection(conn);
        if (!LockWriters(&lock)) return false;
        locked_ = true;
    }
    const QList<qlonglong> keys = ServerKeys(conn, count);
    if (keys.size() != count) return false;
    reserved_ += keys;
    return true;
}

bool Registrations::TKeySequence::Reserve(int count, TADOConnection* connection) {
    TADOConnection* conn = connection ? connection : SharedConnection;
    if (!conn || !conn->Server() || count <= reserved_.size()) return true;
    return Take(conn, int(count - reserved_.size()));
}

QString Registrations::TKeySequence::Next(TADOConnection* connection) {
    TADOConnection* conn = connection ? connection : SharedConnection;
    if (conn && conn->Server()) {
        if (reserved_.isEmpty() && !Take(conn, 1)) return QString();
        return KeyText(reserved_.takeFirst());
    }
    if (next_ < 0) {
        const QString first = NextRegistrationKey(connection);
        if (first.isEmpty()) return QString();
        next_ = first.toLongLong();
        width_ = int(first.size());
        return first;
    }
    return QStringLiteral("%1").arg(++next_, width_, 10, QLatin1Char('0'));
}

QString Registrations::InsertRegistration(TADOQuery* query, const QString& insert,
                                          const QVariantList& values) {
    // The server's sequence gives keys no other clerk gets: no lock needed for them.
    const QString key = NextRegistrationKey(query->Connection());
    if (key.isEmpty()) return QString();  // numbering has said why
    if (!RunSQL(query, insert, QVariantList{key} + values)) return QString();
    return key;
}

namespace {

// Ends a transaction that cannot be committed; the engine may have ended it already.
void RollBack(TADOConnection* conn) {
    if (!conn || !conn->InTransaction()) return;
    try {
        conn->RollbackTrans();
    } catch (const Exception&) {
    }
}

}  // namespace

namespace {
const char* const kMergeRecord = "mergeRecord";
}

void Registrations::SetMergeRecord(TADOConnection* conn, qlonglong record) {
    if (conn) conn->setProperty(kMergeRecord, record);
}

qlonglong Registrations::MergeRecord(TADOConnection* conn) {
    return conn ? conn->property(kMergeRecord).toLongLong() : 0;
}

namespace {

// The records of this many newest finished merges are kept, as the file engine keeps ten copies.
constexpr int kKeptMerges = 10;

// The record a merge's transaction writes for, made in its first transaction under the writers'
// lock: a merge that does not commit leaves none, and the pruning of old records there never
// meets a merge still writing (it takes only finished ones, or those abandoned a day ago).
qlonglong NameMergeRecord(TADOConnection* conn, qlonglong record) {
    TADOQuery q;
    q.SetConnection(conn);
    auto open = [&](const QString& sql, const QVariantList& values = {}) {
        q.Close();
        q.SQL.Clear();
        q.SQL.Add(sql);
        q.Parameters = values;
        q.Open();
        return q.Fields(0).AsString();
    };
    open(Sql::ServerWriterLock);
    // Made and pruned by the schema's owner: no clerk writes the records themselves.
    if (record <= 0 || open(QStringLiteral("SELECT count(*) FROM Sys_Merge WHERE ID = ?"),
                            {record}) != QLatin1String("1"))
        record = open(QStringLiteral("SELECT Sys_Merge_Open(%1)").arg(kKeptMerges)).toLongLong();
    // Named for this transaction only: a reconnect or a later writer never inherits it.
    open(Sql::ServerMergeName, {QString::number(record)});
    return record;
}

}  // namespace

bool Registrations::TransactionStep(TADOQuery* query, bool begin) {
    TADOConnection* conn = query->Connection();
    try {
        if (!conn) throw EDatabaseError(QStringLiteral("数据库连接未打开"));
        if (!begin && !conn->InTransaction()) return true;
        if (begin) {
            conn->BeginTrans();
            const qlonglong record = MergeRecord(conn);
            if (record != 0 && conn->Server()) SetMergeRecord(conn, NameMergeRecord(conn, record));
        } else {
            conn->CommitTrans();
        }
        return true;
    } catch (const Exception& e) {
        ReportStatementError(query, begin ? QStringLiteral("BEGIN") : QStringLiteral("COMMIT"), e);
    }
    // A commit refused, or a transaction begun but not named, leaves nothing half-done.
    if (conn && (!begin || conn->InTransaction())) RollBack(conn);
    return false;
}

namespace {

// Why a change by key and row version touched no row: the row is gone, or another has changed it
// (its values now in `result`).
Registrations::SaveEnd WhyUntouched(TADOQuery* query, const QString& key,
                                    Registrations::SaveResult& result) {
    for (const QString& sql : {Sql::RegistrationById, Sql::RegistrationByKey}) {
        if (!RunSQL(query, sql, {key})) return Registrations::SaveEnd::Failed;
        if (query->IsEmpty()) continue;
        const QStringList names = query->FieldNames();
        for (int c = 0; c < names.size(); ++c) result.Stored.insert(names[c], query->Value(0, c));
        return Registrations::SaveEnd::Changed;
    }
    return Registrations::SaveEnd::Vanished;
}

Registrations::SaveEnd WriteRegistration(TADOQuery* query, const Registrations::Registration& r,
                                         const std::optional<Registrations::Loaded>& modify,
                                         Registrations::SaveResult& result) {
    using Registrations::SaveEnd;
    result.ClassKey =
        Registrations::FindOrAddClass(query, r.CollegeCode, r.ClassName, &result.ClassAdded);
    if (result.ClassKey.isEmpty()) return SaveEnd::Failed;
    const QVariantList fields = {result.ClassKey, r.District, r.Category, r.Status,
                                 r.Name,          r.Number,   r.Tel,      r.Address};
    if (modify) {
        if (!RunSQL(query, Sql::RegistrationUpdate,
                    fields + QVariantList{modify->Key, Registrations::CodeValue(modify->Version)}))
            return SaveEnd::Failed;
        if (query->RowsAffected() == 0) return WhyUntouched(query, modify->Key, result);
        result.Key = modify->Key;
        return SaveEnd::Saved;
    }
    result.Key = Registrations::InsertRegistration(
        query, Sql::RegistrationInsert,
        fields + QVariantList{Sql::HospitalCode, Sql::HospitalName});
    return result.Key.isEmpty() ? SaveEnd::Failed : SaveEnd::Saved;
}

}  // namespace

Registrations::SaveResult Registrations::DeleteRegistration(TADOQuery* query,
                                                            const Loaded& loaded) {
    SaveResult result;
    if (!RunSQL(query, Sql::RegistrationDeletion, {loaded.Key, CodeValue(loaded.Version)}))
        return result;
    result.End =
        query->RowsAffected() > 0 ? SaveEnd::Saved : WhyUntouched(query, loaded.Key, result);
    return result;
}

Registrations::SaveResult Registrations::SaveRegistration(TADOQuery* query, const Registration& r,
                                                          const std::optional<Loaded>& modify) {
    SaveResult result;
    if (!TransactionStep(query, true)) return result;
    try {
        result.End = WriteRegistration(query, r, modify, result);
    } catch (...) {
        RollBack(query->Connection());
        throw;
    }
    if (result.End == SaveEnd::Saved && !TransactionStep(query, false))
        result.End = SaveEnd::Failed;
    if (result.End != SaveEnd::Saved) {
        RollBack(query->Connection());
        result.ClassAdded = false;  // gone with the rest
    }
    return result;
}
