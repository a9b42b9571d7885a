#include "dataimport/merge.h"

#include <QMap>
#include <QSet>
#include <QStringList>
#include <algorithm>
#include <array>
#include <map>
#include <memory>
#include <vector>

#include "collect/collectcopy.h"
#include "data/funpub.h"
#include "data/registrations.h"
#include "data/statements.h"
#include "platform/ado/command.h"

namespace {

const QChar kCR = QLatin1Char('\r');

const QString kPersonByKey = QStringLiteral("Select * From Info_Students Where ID = ?");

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

// The registrations a copy of the target received but no longer holds, that the target still has.
int DeletedInCopy(const TADOQuery* source, const SourceColumns& cols, const QSet<QString>& received,
                  TADOConnection* target) {
    if (received.isEmpty()) return 0;
    QSet<QString> missing = received;
    const int rows = source->RecordCount();
    for (int r = 0; r < rows; ++r) missing.remove(source->Value(r, cols.at[SourceColumns::ID]));
    int kept = 0;
    TADOCommand byKey(target, kPersonByKey);
    for (const QString& key : std::as_const(missing)) {
        byKey.BindText(1, key);
        kept += byKey.Run();
        byKey.Reset();
    }
    return kept;
}

// The row loop of a merge: the classes found once each, the persons looked up one by one and
// written in batches of one statement each (a statement costs the engine more than a row: the
// find index's triggers flush at every statement). The statements are prepared once.
class RowMerger {
  public:
    RowMerger(TADOQuery* source, const SourceColumns& cols, TADOQuery* target,
              const QSet<QString>& received, std::function<void(int row)> merged)
        : source_(source),
          cols_(cols),
          target_(target),
          received_(received),
          merged_(std::move(merged)),
          lookup_(target->Connection(), Sql::PersonLookup),
          byKey_(target->Connection(), kPersonByKey),
          insert_(target->Connection(), Sql::PersonInsert),
          update_(target->Connection(), Sql::PersonUpdate) {}

    TMergeCounts done;
    int failedRow = -1;  // the source row that stopped the merge

    // Takes source row `row` (0-based): finds or adds its class and looks the person up; the
    // write waits for its batch. False after a reported failure.
    bool Take(int row) {
        auto value = [&](int which) { return source_->Value(row, cols_.at[std::size_t(which)]); };
        Pending p;
        p.row = row;
        const QString college = value(SourceColumns::XiS_ID);
        const QString className = value(SourceColumns::ClassName);
        QString& classKey = classes_[Registrations::ClassIdentity(college, className)];
        if (classKey.isEmpty()) {
            bool added = false;
            classKey = Registrations::FindOrAddClass(target_, college, className, &added);
            if (classKey.isEmpty()) return Fail(row);
            done.ClassesCreated += added;
        }
        p.classKey = classKey;
        p.smallId = value(SourceColumns::ID);
        for (std::size_t i = 0; i < p.values.size(); ++i) p.values[i] = value(kValues[i]);
        // A registration the copy received from the target is updated under its own key.
        if (received_.contains(p.smallId)) {
            try {
                byKey_.BindText(1, p.smallId);
                if (byKey_.Run()) {
                    p.found = true;
                    p.key = p.smallId;
                    p.smallId = byKey_.ColumnText(byKey_.FindColumn(QStringLiteral("SmallID")));
                }
                byKey_.Reset();
            } catch (const Exception& e) {
                ReportCommandError(target_, byKey_.Text(), e);
                return Flush() && Fail(row);
            }
        }
        // A person already waiting is written first, so that this row finds it.
        const QString identity = classKey + QLatin1Char('\n') + p.smallId;
        if ((identities_.contains(identity) || pending_.size() == kBatch) && !Flush()) return false;
        if (!p.found) {
            try {
                BindClassKey(lookup_, 1, classKey);
                lookup_.BindText(2, p.smallId);
                p.found = lookup_.Run();
                if (p.found) {
                    if (lookupId_ < 0) lookupId_ = lookup_.FindColumn(QStringLiteral("ID"));
                    p.key = lookup_.ColumnText(lookupId_);
                }
                lookup_.Reset();
            } catch (const Exception& e) {
                ReportCommandError(target_, lookup_.Text(), e);
                return Flush() && Fail(row);
            }
        }
        pending_.push_back(std::move(p));
        identities_.insert(identity);
        return true;
    }

    // Writes the rows waiting. When the batch fails and the transaction is still open, the
    // engine has undone the whole statement: the rows are then written one by one, so that
    // those before the failing row stay, as when every row is its own statement.
    bool Flush() {
        if (pending_.empty()) return true;
        // The new persons' keys, taken together for the batch (numbered on SharedConnection,
        // the target's, as every save is).
        const auto added = std::count_if(pending_.begin(), pending_.end(),
                                         [](const Pending& p) { return !p.found; });
        if (!keys_.Reserve(int(added))) return Fail(pending_.front().row);
        for (Pending& p : pending_) {
            if (p.found) continue;
            p.key = keys_.Next();
            if (p.key.isEmpty()) return Fail(p.row);  // numbering has said why
        }
        const int rows = int(pending_.size());
        std::unique_ptr<TADOCommand>& batch = batches_[rows];
        try {
            if (!batch)
                batch = std::make_unique<TADOCommand>(target_->Connection(),
                                                      Sql::PersonMergeRows(rows));
            int index = 1;
            for (const Pending& p : pending_) {
                batch->BindText(index++, p.key);
                batch->BindText(index++, p.smallId);
                BindClassKey(*batch, index++, p.classKey);
                for (const QString& v : p.values) batch->BindText(index++, v);
            }
            batch->Run();
        } catch (const Exception& e) {
            if (!target_->Connection()->InTransaction()) {
                ReportCommandError(target_, batch ? batch->Text() : Sql::PersonInsert, e);
                return Fail(pending_.front().row);
            }
            for (const Pending& p : pending_)
                if (!WriteOne(p)) return Fail(p.row);
            return Done();
        }
        for (const Pending& p : pending_) Count(p);
        return Done();
    }

  private:
    static constexpr std::size_t kBatch = 2048;
    static constexpr int kValues[] = {
        SourceColumns::AreaID,  SourceColumns::SortID,  SourceColumns::SFQK,
        SourceColumns::Name,    SourceColumns::CID,     SourceColumns::Tel,
        SourceColumns::Address, SourceColumns::HosName, SourceColumns::HosCode};

    struct Pending {
        int row = 0;
        bool found = false;  // the person found (updated), else added under the new key
        QString key, smallId, classKey;
        std::array<QString, std::size(kValues)> values;
    };

    // One person by the statement of its own kind; false after a reported failure.
    bool WriteOne(const Pending& p) {
        TADOCommand& c = p.found ? update_ : insert_;
        try {
            // SmallID, ClassID, then the values, the same in both statements.
            int index = p.found ? 1 : 2;
            if (!p.found) insert_.BindText(1, p.key);
            c.BindText(index++, p.smallId);
            BindClassKey(c, index++, p.classKey);
            for (const QString& v : p.values) c.BindText(index++, v);
            if (p.found) update_.BindText(index, p.key);
            c.Run();
        } catch (const Exception& e) {
            ReportCommandError(target_, c.Text(), e);
            return false;
        }
        Count(p);
        return true;
    }

    void Count(const Pending& p) {
        ++(p.found ? done.Updated : done.Added);
        if (merged_) merged_(p.row);
    }

    bool Done() {
        pending_.clear();
        identities_.clear();
        return true;
    }

    bool Fail(int row) {
        Done();
        failedRow = row;
        return false;
    }

    TADOQuery* source_;
    const SourceColumns& cols_;
    TADOQuery* target_;
    const QSet<QString>& received_;  // empty unless the source is a collection copy of the target
    std::function<void(int row)> merged_;
    TADOCommand lookup_, byKey_, insert_, update_;
    int lookupId_ = -1;
    std::map<int, std::unique_ptr<TADOCommand>> batches_;  // by number of rows
    std::vector<Pending> pending_;
    QSet<QString> identities_;         // class key and SmallID of the persons waiting
    QHash<QString, QString> classes_;  // college and class name -> target class key
    Registrations::TKeySequence keys_;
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

    QSet<QString> received;
    IsCopyOfTarget(source->Connection(), target->Connection(), &received);
    int deletedInCopy = 0;
    std::unique_ptr<RowMerger> merger;
    try {
        deletedInCopy = DeletedInCopy(source, cols, received, target->Connection());
        merger = std::make_unique<RowMerger>(source, cols, target, received, [&](int row) {
            ++result.Merged;
            if (progress) progress(row + 1);
        });
    } catch (const Exception& e) {
        ReportCommandError(target, Sql::PersonLookup, e);
        result.End = TMergeEnd::Stopped;
        return result;
    }
    if (!Registrations::TransactionStep(target, true)) {
        result.End = TMergeEnd::Stopped;
        return result;
    }
    TADOConnection* conn = target->Connection();
    // On a server, before the first person is looked up: two merges at once then give what the
    // two give one after the other.
    if (!Registrations::LockWriters(target)) {
        conn->RollbackTrans();
        result.End = TMergeEnd::Stopped;
        return result;
    }
    // Ends the transaction: what was merged stays, unless the caller wants all or nothing.
    auto finish = [&](bool completed) {
        if (!completed && !options.KeepOnFailure) {
            conn->RollbackTrans();
            return false;
        }
        return Registrations::TransactionStep(target, false) && completed;
    };
    const int rows = source->RecordCount();
    bool stopped = false;
    try {
        for (int row = 0; row < rows && !stopped; ++row) stopped = !merger->Take(row);
        if (!stopped) stopped = !merger->Flush();
    } catch (...) {
        finish(false);
        throw;
    }
    // A failure the engine answered by rolling back has left nothing of the merge.
    result.RolledBack = stopped && !conn->InTransaction();
    const bool completed = finish(!stopped);
    const bool kept = completed || (options.KeepOnFailure && !result.RolledBack);
    if (kept) {
        result.Done = merger->done;
        result.Done.DeletedInCopy = deletedInCopy;
    } else {
        result.Merged = 0;
    }
    result.End = completed ? TMergeEnd::Completed : TMergeEnd::Stopped;
    // The source's grid moves once: past the end, or onto the row that failed.
    if (stopped && merger->failedRow >= 0)
        source->SetRecNo(merger->failedRow + 1);
    else if (!stopped && rows > 0) {
        source->Last();
        source->Next();
    }
    return result;
}

bool IsCopyOfTarget(TADOConnection* source, TADOConnection* target, QSet<QString>* received) {
    if (received) received->clear();
    if (!source) return false;
    Collect::Origin origin = Collect::ReadOrigin(source);
    const QString identity = Collect::DatabaseIdentity(target);
    if (!origin.isCopy || identity.isEmpty() || origin.originId != identity) return false;
    if (received) *received = std::move(origin.received);
    return true;
}

TMergeCounts PreviewMerge(TADOQuery* source, TADOConnection* target) {
    const SourceColumns cols(source);
    TMergeCounts counts;
    QSet<QString> received;
    IsCopyOfTarget(source->Connection(), target, &received);
    counts.DeletedInCopy = DeletedInCopy(source, cols, received, target);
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
    TADOCommand byKey(target, kPersonByKey);
    int cidColumn = -1;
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
        if (received.contains(smallId)) {
            byKey.BindText(1, smallId);
            found = byKey.Run();
            if (found) ownNumber = byKey.ColumnText(byKey.FindColumn(QStringLiteral("CID")));
            byKey.Reset();
        }
        if (!found && !cls.value().isEmpty()) {
            BindClassKey(lookup, 1, cls.value());
            lookup.BindText(2, smallId);
            found = lookup.Run();
            if (found) {
                if (cidColumn < 0) cidColumn = lookup.FindColumn(QStringLiteral("CID"));
                ownNumber = lookup.ColumnText(cidColumn);
            }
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
