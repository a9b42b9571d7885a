#include "dataimport/merge.h"

#include <QMap>
#include <QSet>
#include <QStringList>
#include <array>

#include "data/funpub.h"
#include "data/registrations.h"
#include "data/statements.h"

namespace {

const QChar kCR = QLatin1Char('\r');

// The source columns the merge reads, resolved once.
struct SourceColumns {
    enum {
        ID,
        AreaID,
        SortID,
        SFQK,
        Name,
        CID,
        Tel,
        Address,
        HosName,
        HosCode,
        ClassName,
        XiS_ID,
        Count
    };
    std::array<int, Count> at{};
    int collegeName = -1;  // only for the refusal message
    std::array<int, 3> codeName{-1, -1, -1};

    explicit SourceColumns(const TADOQuery* q) {
        static const char* const names[Count] = {"ID",      "AreaID",  "SortID",    "SFQK",
                                                 "Name",    "CID",     "Tel",       "Address",
                                                 "HosName", "HosCode", "ClassName", "XiS_ID"};
        for (int i = 0; i < Count; ++i) {
            const QString name = QLatin1String(names[i]);
            at[std::size_t(i)] = q->FindField(name);
            if (at[std::size_t(i)] < 0) q->FieldByName(name);  // raises the layer's own error
        }
        collegeName = q->FindField(QStringLiteral("XiS_Name"));
        codeName = {q->FindField(QStringLiteral("Area_Name")),
                    q->FindField(QStringLiteral("SortName")),
                    q->FindField(QStringLiteral("SFQK_Name"))};
    }
};

// A key as the engine matches a text code against an integer key: by its numeric value when it
// is an integer, otherwise by its text.
QString KeyOf(const QString& text) {
    bool ok = false;
    const qlonglong i = text.trimmed().toLongLong(&ok);
    return ok ? QString::number(i) : text;
}

// The keys in the first column of a target list; false after a reported failure.
bool ReadKeys(TADOQuery* target, const QString& statement, QSet<QString>& keys) {
    if (!RunSQL(target, statement)) return false;
    for (int r = 0; r < target->RecordCount(); ++r) keys.insert(KeyOf(target->Value(r, 0)));
    target->Close();
    return true;
}

// What the target lacks for the source rows to be seen there, as one message; empty text when it
// lacks nothing. False after a reported failure.
bool MissingReferences(const TADOQuery* source, const SourceColumns& cols, TADOQuery* target,
                       QString& message) {
    struct List {
        QString title;
        QString statement;
        int column;
        int nameColumn;
        QSet<QString> known;
        QMap<qlonglong, QString> missingNumbers;  // numeric codes in order
        QMap<QString, QString> missingTexts;
    };
    List lists[] = {
        {QStringLiteral("学院"),
         Sql::CollegeLookup,
         cols.at[SourceColumns::XiS_ID],
         cols.collegeName,
         {},
         {},
         {}},
        {QStringLiteral("户籍所属城区"),
         Sql::DistrictLookup,
         cols.at[SourceColumns::AreaID],
         cols.codeName[0],
         {},
         {},
         {}},
        {QStringLiteral("人员类别"),
         Sql::CategoryLookup,
         cols.at[SourceColumns::SortID],
         cols.codeName[1],
         {},
         {},
         {}},
        {QStringLiteral("身份情况"),
         Sql::StatusLookup,
         cols.at[SourceColumns::SFQK],
         cols.codeName[2],
         {},
         {},
         {}},
    };
    for (List& l : lists)
        if (!ReadKeys(target, l.statement, l.known)) return false;

    const int rows = source->RecordCount();
    bool any = false;
    for (int r = 0; r < rows; ++r) {
        for (List& l : lists) {
            const QString code = source->Value(r, l.column);
            const QString key = KeyOf(code);
            if (l.known.contains(key)) continue;
            const QString name = l.nameColumn >= 0 ? source->Value(r, l.nameColumn) : QString();
            bool numeric = false;
            const qlonglong n = key.toLongLong(&numeric);
            if (numeric)
                l.missingNumbers.insert(n, name);
            else
                l.missingTexts.insert(code, name);
            any = true;
        }
    }
    message.clear();
    if (!any) return true;

    message = QStringLiteral(
        "本数据库缺少要导入的数据所用的以下学院或代码，导入后这些数据将无法显示，"
        "因此未导入任何数据：");
    auto entry = [](const QString& code, const QString& name) {
        return name.isEmpty() ? code : QStringLiteral("%1（%2）").arg(code, name);
    };
    for (const List& l : lists) {
        QStringList entries;
        for (auto it = l.missingNumbers.cbegin(); it != l.missingNumbers.cend(); ++it)
            entries << entry(QString::number(it.key()), it.value());
        for (auto it = l.missingTexts.cbegin(); it != l.missingTexts.cend(); ++it)
            entries << entry(it.key(), it.value());
        if (!entries.isEmpty())
            message += kCR + l.title + QStringLiteral("：") + entries.join(QStringLiteral("、"));
    }
    return true;
}

// Begins or commits the target's transaction, reported as a failing statement would be.
bool TransactionStep(TADOQuery* target, bool begin) {
    TADOConnection* conn = target->Connection();
    try {
        if (!conn) throw EDatabaseError(QStringLiteral("数据库连接未打开"));
        // A failure the engine answered by rolling back has left nothing to commit.
        if (!begin && !conn->InTransaction()) return true;
        if (begin)
            conn->BeginTrans();
        else
            conn->CommitTrans();
        return true;
    } catch (const Exception& e) {
        if (target->Active()) target->Close();
        target->SQL.Clear();
        target->SQL.Add(begin ? QStringLiteral("BEGIN") : QStringLiteral("COMMIT"));
        ReportDbError(target, e);
    }
    if (!begin && conn) conn->RollbackTrans();  // a commit refused leaves nothing half-done
    return false;
}

// Merges the current source row; false when it stopped at a failing statement.
bool MergeRow(TADOQuery* source, const SourceColumns& cols, TADOQuery* target) {
    auto value = [&](int which) { return source->Fields(cols.at[std::size_t(which)]).AsString(); };
    const QString classText = Registrations::FindOrAddClass(target, value(SourceColumns::XiS_ID),
                                                            value(SourceColumns::ClassName));
    if (classText.isEmpty()) return false;
    const QVariant classKey = Registrations::CodeValue(classText);
    const QString smallId = value(SourceColumns::ID);

    if (!RunSQL(target, Sql::PersonLookup, {classKey, smallId})) return false;
    const QVariantList fields = {value(SourceColumns::AreaID),  value(SourceColumns::SortID),
                                 value(SourceColumns::SFQK),    value(SourceColumns::Name),
                                 value(SourceColumns::CID),     value(SourceColumns::Tel),
                                 value(SourceColumns::Address), value(SourceColumns::HosName),
                                 value(SourceColumns::HosCode)};
    if (target->IsEmpty())
        return !Registrations::InsertRegistration(target, Sql::PersonInsert,
                                                  QVariantList{smallId, classKey} + fields)
                    .isEmpty();
    const QString personKey = target->FieldByName(QStringLiteral("ID")).AsString();
    return RunSQL(target, Sql::PersonUpdate,
                  QVariantList{smallId, classKey} + fields + QVariantList{personKey});
}

}  // namespace

TMergeResult MergeRegistrations(TADOQuery* source, TADOQuery* target,
                                const std::function<void(int row)>& progress) {
    TMergeResult result;
    const SourceColumns cols(source);

    if (!MissingReferences(source, cols, target, result.Refusal)) {
        result.End = TMergeEnd::Stopped;
        return result;
    }
    if (!result.Refusal.isEmpty()) {
        result.End = TMergeEnd::Refused;
        return result;
    }

    if (!TransactionStep(target, true)) {
        result.End = TMergeEnd::Stopped;
        return result;
    }
    bool completed = true;
    try {
        source->First();
        while (!source->Eof()) {
            if (!MergeRow(source, cols, target)) {
                completed = false;
                break;
            }
            ++result.Merged;
            if (progress) progress(source->RecNo());
            source->Next();
        }
    } catch (...) {
        // What was merged stays, as after a failing statement.
        TransactionStep(target, false);
        throw;
    }
    if (!TransactionStep(target, false)) completed = false;
    result.End = completed ? TMergeEnd::Completed : TMergeEnd::Stopped;
    return result;
}
