#include "dataimport/merge.h"

#include <QMap>
#include <QSet>
#include <QStringList>
#include <array>
#include <memory>

#include "data/funpub.h"
#include "data/registrations.h"
#include "data/statements.h"
#include "platform/ado/command.h"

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

// The refusal of a source whose persons lack their key: every such person would be matched with
// every other one of its class and overwrite it. Empty text when each has one.
QString KeylessRefusal(const TADOQuery* source, const SourceColumns& cols) {
    int keyless = 0;
    const int rows = source->RecordCount();
    for (int r = 0; r < rows; ++r)
        if (TrimText(source->Value(r, cols.at[SourceColumns::ID])).isEmpty()) ++keyless;
    if (keyless == 0) return QString();
    return QStringLiteral(
               "要导入的数据中有 %1 条人员记录没有编号（ID 为空），这些人员无法相互区分，"
               "导入时会相互覆盖，因此未导入任何数据。请在原数据库中为这些人员补上编号后重新导入。")
        .arg(keyless);
}

// Binds a class key as the integer it is (class keys are integers), otherwise as its text.
void BindClassKey(TADOCommand& c, int index, const QString& key) {
    bool ok = false;
    const qlonglong v = key.toLongLong(&ok);
    if (ok)
        c.BindInteger(index, v);
    else
        c.BindText(index, key);
}

// A failure of a prepared statement reported as RunSQL reports one, with its statement saved.
void ReportCommandError(TADOQuery* target, const QString& statement, const Exception& e) {
    if (target->Active()) target->Close();
    target->SQL.Clear();
    target->SQL.Add(statement);
    ReportDbError(target, e);
}

// The row loop of a merge: the person statements prepared once, the classes found once each.
class RowMerger {
  public:
    RowMerger(TADOQuery* source, const SourceColumns& cols, TADOQuery* target)
        : source_(source),
          cols_(cols),
          target_(target),
          lookup_(target->Connection(), Sql::PersonLookup),
          insert_(target->Connection(), Sql::PersonInsert),
          update_(target->Connection(), Sql::PersonUpdate),
          lookupId_(lookup_.FindColumn(QStringLiteral("ID"))) {}

    TMergeCounts done;

    // Merges source row `row` (0-based); false when it stopped at a failure, already reported.
    bool Merge(int row) {
        auto value = [&](int which) { return source_->Value(row, cols_.at[std::size_t(which)]); };
        const QString college = value(SourceColumns::XiS_ID);
        const QString className = value(SourceColumns::ClassName);
        QString& classKey = classes_[Registrations::ClassIdentity(college, className)];
        if (classKey.isEmpty()) {
            bool added = false;
            classKey = Registrations::FindOrAddClass(target_, college, className, &added);
            if (classKey.isEmpty()) return false;
            done.ClassesCreated += added;
        }
        const QString smallId = value(SourceColumns::ID);
        TADOCommand* running = &lookup_;
        try {
            BindClassKey(lookup_, 1, classKey);
            lookup_.BindText(2, smallId);
            const bool found = lookup_.Run();
            const QString personKey = found ? lookup_.ColumnText(lookupId_) : QString();
            lookup_.Reset();
            // SmallID, ClassID, then the values, the same in both statements.
            running = found ? &update_ : &insert_;
            const int first = found ? 1 : 2;
            if (!found) {
                const QString key = NextKey();
                if (key.isEmpty()) return false;  // numbering has said why
                insert_.BindText(1, key);
            }
            running->BindText(first, smallId);
            BindClassKey(*running, first + 1, classKey);
            static const int kValues[] = {
                SourceColumns::AreaID,  SourceColumns::SortID,  SourceColumns::SFQK,
                SourceColumns::Name,    SourceColumns::CID,     SourceColumns::Tel,
                SourceColumns::Address, SourceColumns::HosName, SourceColumns::HosCode};
            int index = first + 2;
            for (const int v : kValues) running->BindText(index++, value(v));
            if (found) update_.BindText(index, personKey);
            running->Run();
            if (found)
                ++done.Updated;
            else
                ++done.Added;
        } catch (const Exception& e) {
            ReportCommandError(target_, running->Text(), e);
            return false;
        }
        return true;
    }

  private:
    // One above the largest key, as the numbering gives it; the merge holds the only write
    // transaction, so after its first new key each next one is the previous plus one.
    QString NextKey() {
        if (next_ < 0) {
            const QString first = Registrations::NextRegistrationKey();
            if (first.isEmpty()) return QString();
            next_ = first.toLongLong();
            width_ = int(first.size());
            return first;
        }
        return QStringLiteral("%1").arg(++next_, width_, 10, QLatin1Char('0'));
    }

    TADOQuery* source_;
    const SourceColumns& cols_;
    TADOQuery* target_;
    TADOCommand lookup_, insert_, update_;
    int lookupId_;
    QHash<QString, QString> classes_;  // college key and class name -> target class key
    qlonglong next_ = -1;
    int width_ = 0;
};

}  // namespace

TMergeResult MergeRegistrations(TADOQuery* source, TADOQuery* target,
                                const std::function<void(int row)>& progress,
                                const TMergeOptions& options) {
    TMergeResult result;
    const SourceColumns cols(source);

    result.Refusal = KeylessRefusal(source, cols);
    if (!result.Refusal.isEmpty()) {
        result.End = TMergeEnd::Refused;
        return result;
    }
    if (!MissingReferences(source, cols, target, result.Refusal)) {
        result.End = TMergeEnd::Stopped;
        return result;
    }
    if (!result.Refusal.isEmpty()) {
        result.End = TMergeEnd::Refused;
        return result;
    }

    std::unique_ptr<RowMerger> merger;
    try {
        merger = std::make_unique<RowMerger>(source, cols, target);
    } catch (const Exception& e) {
        ReportCommandError(target, QStringLiteral("Prepare"), e);
        result.End = TMergeEnd::Stopped;
        return result;
    }
    if (!Registrations::TransactionStep(target, true)) {
        result.End = TMergeEnd::Stopped;
        return result;
    }
    TADOConnection* conn = target->Connection();
    // Ends the transaction: what was merged stays, unless the caller wants all or nothing.
    auto finish = [&](bool completed) {
        if (!completed && !options.KeepOnFailure) {
            conn->RollbackTrans();
            return false;
        }
        return Registrations::TransactionStep(target, false) && completed;
    };
    const int rows = source->RecordCount();
    int row = 0;
    try {
        for (; row < rows; ++row) {
            if (!merger->Merge(row)) break;
            ++result.Merged;
            if (progress) progress(row + 1);
        }
    } catch (...) {
        finish(false);
        throw;
    }
    const bool stopped = row < rows;
    // A failure the engine answered by rolling back has left nothing of the merge.
    result.RolledBack = stopped && !conn->InTransaction();
    const bool completed = finish(!stopped);
    const bool kept = completed || (options.KeepOnFailure && !result.RolledBack);
    if (kept) {
        result.Done = merger->done;
    } else {
        result.Merged = 0;
    }
    result.End = completed ? TMergeEnd::Completed : TMergeEnd::Stopped;
    // The source's grid moves once: past the end, or onto the row that failed.
    if (stopped)
        source->SetRecNo(row + 1);
    else if (rows > 0) {
        source->Last();
        source->Next();
    }
    return result;
}

TMergeCounts PreviewMerge(TADOQuery* source, TADOConnection* target) {
    const SourceColumns cols(source);
    TMergeCounts counts;
    const int rows = source->RecordCount();
    auto value = [&](int row, int which) {
        return source->Value(row, cols.at[std::size_t(which)]);
    };
    // How many registrations of the target have each identity number of the source.
    QHash<QString, int> known;
    for (int r = 0; r < rows; ++r) {
        const QString cid = value(r, SourceColumns::CID);
        if (!cid.isEmpty()) known.insert(cid, 0);
    }
    TADOCommand allNumbers(target, QStringLiteral("Select CID From Info_Students"));
    for (bool more = allNumbers.Run(); more; more = allNumbers.Next()) {
        const auto it = known.find(allNumbers.ColumnText(0));
        if (it != known.end()) ++it.value();
    }

    TADOCommand classCheck(target, Sql::ClassCheckInCollege);
    TADOCommand lookup(target, Sql::PersonLookup);
    const int cidColumn = lookup.FindColumn(QStringLiteral("CID"));
    QHash<QString, QString> classes;  // college key and class name -> class key, "" when new
    QSet<QString> persons;            // persons this merge adds, by class and SmallID
    for (int r = 0; r < rows; ++r) {
        const QString college = value(r, SourceColumns::XiS_ID);
        const QString className = value(r, SourceColumns::ClassName);
        const QString classId = Registrations::ClassIdentity(college, className);
        auto cls = classes.find(classId);
        if (cls == classes.end()) {
            const QVariant code = Registrations::CodeValue(college);
            if (code.typeId() == QMetaType::LongLong)
                classCheck.BindInteger(1, code.toLongLong());
            else
                classCheck.BindText(1, college);
            classCheck.BindText(2, className);
            QString key;
            if (classCheck.Run())
                key = classCheck.ColumnText(classCheck.FindColumn(QStringLiteral("ID")));
            classCheck.Reset();
            if (key.isEmpty()) ++counts.ClassesCreated;
            cls = classes.insert(classId, key);
        }
        const QString smallId = value(r, SourceColumns::ID);
        const QString cid = value(r, SourceColumns::CID);
        QString ownNumber;  // the identity number of the registration this row updates
        bool found = false;
        if (!cls.value().isEmpty()) {
            BindClassKey(lookup, 1, cls.value());
            lookup.BindText(2, smallId);
            found = lookup.Run();
            if (found) ownNumber = lookup.ColumnText(cidColumn);
            lookup.Reset();
        }
        const QString person =
            (cls.value().isEmpty() ? QStringLiteral("new:") + classId : cls.value()) +
            QLatin1Char('\n') + smallId;
        if (!found && !persons.contains(person)) {
            persons.insert(person);
            ++counts.Added;
        } else {
            ++counts.Updated;
        }
        const int others = known.value(cid) - (found && ownNumber == cid ? 1 : 0);
        if (!cid.isEmpty() && others > 0) ++counts.KnownIdNumbers;
    }
    return counts;
}
