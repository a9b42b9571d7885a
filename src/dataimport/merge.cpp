#include "dataimport/merge.h"

#include <QMap>
#include <QSet>
#include <QStringList>
#include <algorithm>
#include <array>
#include <bit>
#include <map>
#include <memory>
#include <string>
#include <unordered_map>
#include <unordered_set>
#include <vector>

#include "collect/collectcopy.h"
#include "data/funpub.h"
#include "data/registrations.h"
#include "data/statements.h"
#include "platform/ado/command.h"
#include "platform/trim.h"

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

    // The source's codes found known, as the source holds them: most rows repeat a few codes.
    std::unordered_set<std::string> knownBytes[std::size(lists)];
    const int rows = source->RecordCount();
    bool any = false;
    for (int r = 0; r < rows; ++r) {
        for (std::size_t i = 0; i < std::size(lists); ++i) {
            List& l = lists[i];
            const QByteArrayView bytes = source->Utf8Value(r, l.column);
            std::string probe(bytes.data(), std::size_t(bytes.size()));
            if (knownBytes[i].count(probe)) continue;
            const QString code = source->Value(r, l.column);
            const QString key = KeyOf(code);
            if (l.known.contains(key)) {
                knownBytes[i].insert(std::move(probe));
                continue;
            }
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

// The refusal of a source whose colleges have keys the target gives to colleges of other names:
// its persons would land in another college without a word. Empty text when there is none; false
// after a reported failure.
bool CollegesNamedOtherwise(const TADOQuery* source, const SourceColumns& cols, TADOQuery* target,
                            QString& message) {
    message.clear();
    if (cols.collegeName < 0) return true;
    if (!RunSQL(target, Sql::CollegeLookup)) return false;
    QHash<QString, QString> names;  // key -> name in the target
    for (int r = 0; r < target->RecordCount(); ++r)
        names.insert(KeyOf(target->Value(r, 0)), target->Value(r, 1));
    target->Close();
    QMap<qlonglong, QString> clashes;
    QSet<QString> seen;
    for (int r = 0; r < source->RecordCount(); ++r) {
        const QString key = KeyOf(source->Value(r, cols.at[SourceColumns::XiS_ID]));
        if (seen.contains(key)) continue;
        seen.insert(key);
        const auto it = names.constFind(key);
        const QString name = source->Value(r, cols.collegeName);
        // As the names' collation compares them.
        if (it == names.cend() || Registrations::FoldLatinCase(TrimText(*it)) ==
                                      Registrations::FoldLatinCase(TrimText(name)))
            continue;
        clashes.insert(
            key.toLongLong(),
            QStringLiteral("编号 %1：本库为“%2”，要导入的数据中为“%3”").arg(key, *it, name));
    }
    if (clashes.isEmpty()) return true;
    message = QStringLiteral(
                  "以下学院在本数据库和要导入的数据中编号相同而名称不同，导入会把人员登记到另一个"
                  "学院，因此未导入任何数据：") +
              kCR + QStringList(clashes.values()).join(kCR) + kCR +
              QStringLiteral("请先在“基本设定”中使两边的学院编号与名称一致。");
    return true;
}

// The refusal of a source with a NUL character inside a value: a database file keeps it, a
// server cuts the text there, and no window can show it. Empty text when there is none.
QString NulRefusal(const TADOQuery* source, const SourceColumns& cols) {
    static const char* const kTitles[SourceColumns::Count] = {
        "编号", "户籍所属城区", "人员类别",     "身份情况",     "姓名", "身份证号",
        "电话", "详细家庭地址", "首诊医院名称", "首诊医院编号", "班级", "学院编号"};
    for (int r = 0; r < source->RecordCount(); ++r)
        for (int c = 0; c < SourceColumns::Count; ++c) {
            if (cols.at[std::size_t(c)] < 0) continue;
            if (!source->Utf8Value(r, cols.at[std::size_t(c)]).contains('\0')) continue;
            return QStringLiteral(
                       "要导入的数据中第 %1 条人员记录（编号 %2）的%3中含有空字符（NUL），"
                       "无法如实保存，因此未导入任何数据。请在原数据库中改正后重新导入。")
                .arg(r + 1)
                .arg(source->Value(r, cols.at[SourceColumns::ID]), QString::fromUtf8(kTitles[c]));
        }
    return QString();
}

// The refusal of a source whose persons lack their key: every such person would be matched with
// every other one of its class and overwrite it. Empty text when each has one.
QString KeylessRefusal(const TADOQuery* source, const SourceColumns& cols) {
    int keyless = 0;
    const int rows = source->RecordCount();
    for (int r = 0; r < rows; ++r) {
        // Trimmed of the characters up to 32, as TrimText does: in UTF-8 those are the bytes.
        const QByteArrayView id = source->Utf8Value(r, cols.at[SourceColumns::ID]);
        if (std::all_of(id.begin(), id.end(), [](char c) { return uchar(c) <= 32; })) ++keyless;
    }
    if (keyless == 0) return QString();
    return QStringLiteral(
               "要导入的数据中有 %1 条人员记录没有编号（ID 为空），这些人员无法相互区分，"
               "导入时会相互覆盖，因此未导入任何数据。请在原数据库中为这些人员补上编号后重新导入。")
        .arg(keyless);
}

// Whether the registration a command stands on (a row of Info_Students) already holds what the
// merge writes for source row `row` in class `classKey`; its SmallID matched already.
class SameValues {
  public:
    SameValues(const TADOQuery* source, const SourceColumns& cols) : source_(source), cols_(cols) {}

    bool operator()(const TADOCommand& person, int row, const QString& classKey) {
        if (classColumn_ < 0) {
            classColumn_ = person.FindColumn(QStringLiteral("ClassID"));
            for (std::size_t i = 0; i < std::size(kCompared); ++i)
                columns_[i] = person.FindColumn(QLatin1String(kNames[i]));
        }
        if (KeyOf(person.ColumnText(classColumn_)) != KeyOf(classKey)) return false;
        for (std::size_t i = 0; i < std::size(kCompared); ++i)
            if (person.ColumnText(columns_[i]) !=
                source_->Value(row, cols_.at[std::size_t(kCompared[i])]))
                return false;
        return true;
    }

  private:
    static constexpr int kCompared[] = {
        SourceColumns::AreaID,  SourceColumns::SortID,  SourceColumns::SFQK,
        SourceColumns::Name,    SourceColumns::CID,     SourceColumns::Tel,
        SourceColumns::Address, SourceColumns::HosName, SourceColumns::HosCode};
    static constexpr const char* kNames[] = {"AreaID", "SortID",  "SFQK",    "Name",   "CID",
                                             "Tel",    "Address", "HosName", "HosCode"};
    static_assert(std::size(kCompared) == std::size(kNames));

    const TADOQuery* source_;
    const SourceColumns& cols_;
    int classColumn_ = -1;
    std::array<int, std::size(kCompared)> columns_{};
};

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
    TADOCommand byKey(target, Sql::RegistrationByKey);
    for (const QString& key : std::as_const(missing)) {
        byKey.BindText(1, key);
        kept += byKey.Run();
        byKey.Reset();
    }
    return kept;
}

// A source value as the merge binds it: the bytes the source holds, not copied. Bytes that are no
// UTF-8 go as the text the layer reads of them, kept until the merge ends.
class SourceText {
  public:
    explicit SourceText(const TADOQuery* source) : source_(source) {}

    QByteArrayView operator()(int row, int column) {
        const QByteArrayView bytes = source_->Utf8Value(row, column);
        if (bytes.isValidUtf8()) return bytes;
        const qint64 cell = qint64(row) * source_->FieldCount() + column;
        auto it = repaired_.find(cell);
        if (it == repaired_.end())
            it = repaired_.emplace(cell, source_->Value(row, column).toUtf8()).first;
        return it->second;
    }

  private:
    const TADOQuery* source_;
    std::unordered_map<qint64, QByteArray> repaired_;  // nodes stay put: views into them hold
};

// A class of the target as a statement takes its key: the integer it is (class keys are
// integers), otherwise its text.
struct TargetClass {
    QString key;
    qlonglong number = 0;
    bool numeric = false;

    explicit TargetClass(const QString& k) : key(k) { number = k.toLongLong(&numeric); }
    void Bind(TADOCommand& c, int index) const {
        if (numeric)
            c.BindInteger(index, number);
        else
            c.BindText(index, key);
    }
};

// The persons of one statement: as many as the engine takes values, up to the size beyond which
// a larger statement gains nothing.
std::size_t BatchRows(const TADOConnection* conn) {
    constexpr int kValuesPerPerson = 12;
    return std::clamp<std::size_t>(std::size_t(conn->MaxStatementValues() / kValuesPerPerson), 1,
                                   8192);
}

// The row loop of a merge: the classes found once each, the persons looked up one by one and
// written in batches of one statement each (a statement costs the engine more than a row: the
// find index's triggers flush at every statement). The statements are prepared once, and the
// source's values go to them as the source holds them.
class RowMerger {
  public:
    RowMerger(TADOQuery* source, const SourceColumns& cols, TADOQuery* target,
              const QSet<QString>& received, std::function<void(int row)> merged)
        : source_(source),
          text_(source),
          cols_(cols),
          target_(target),
          received_(received),
          merged_(std::move(merged)),
          batchRows_(BatchRows(target->Connection())),
          lookup_(target->Connection(), Sql::PersonLookup),
          byKey_(target->Connection(), Sql::RegistrationByKey),
          insert_(target->Connection(), Sql::PersonInsert),
          update_(target->Connection(), Sql::PersonUpdate),
          same_(source, cols) {}

    TMergeCounts done;
    int failedRow = -1;  // the source row that stopped the merge

    // Takes source row `row` (0-based): finds or adds its class and looks the person up; the
    // write waits for its batch. False after a reported failure.
    bool Take(int row) {
        Pending p;
        p.row = row;
        p.cls = ClassOf(row);
        if (p.cls < 0) return Fail(row);
        // A registration the copy received from the target is updated under its own key.
        if (!received_.isEmpty()) {
            const QString id = source_->Value(row, cols_.at[SourceColumns::ID]);
            if (received_.contains(id)) {
                try {
                    byKey_.BindText(1, id);
                    if (byKey_.Run()) {
                        p.found = true;
                        p.key = id;
                        p.ownSmallId = true;
                        p.smallId = byKey_.ColumnText(byKey_.FindColumn(QStringLiteral("SmallID")));
                        p.unchanged = same_(byKey_, row, classes_[std::size_t(p.cls)].key);
                    }
                    byKey_.Reset();
                } catch (const Exception& e) {
                    ReportCommandError(target_, byKey_.Text(), e);
                    return Flush() && Fail(row);
                }
            }
        }
        // A person already waiting is written first, so that this row finds it.
        std::string identity(reinterpret_cast<const char*>(&p.cls), sizeof p.cls);
        if (p.ownSmallId) {
            identity += p.smallId.toStdString();
        } else {
            const QByteArrayView smallId = SmallId(p);
            identity.append(smallId.data(), std::size_t(smallId.size()));
        }
        if ((identities_.count(identity) || pending_.size() == batchRows_) && !Flush())
            return false;
        if (!p.found) {
            try {
                classes_[std::size_t(p.cls)].Bind(lookup_, 1);
                BindSmallId(lookup_, 2, p);
                p.found = lookup_.Run();
                if (p.found) {
                    if (lookupId_ < 0) lookupId_ = lookup_.FindColumn(QStringLiteral("ID"));
                    p.key = lookup_.ColumnText(lookupId_);
                    p.unchanged = same_(lookup_, row, classes_[std::size_t(p.cls)].key);
                }
                lookup_.Reset();
            } catch (const Exception& e) {
                ReportCommandError(target_, lookup_.Text(), e);
                return Flush() && Fail(row);
            }
        }
        pending_.push_back(std::move(p));
        identities_.insert(std::move(identity));
        return true;
    }

    // Writes the rows waiting: a full batch in one statement, fewer in statements of a power of
    // two rows each, so that few statements of different lengths are ever prepared. When a
    // statement fails and the transaction is still open, the engine has undone that statement:
    // its rows are then written one by one, so that those before the failing row stay, as when
    // every row is its own statement.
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
        for (std::size_t from = 0; from < pending_.size();) {
            const std::size_t left = pending_.size() - from;
            const std::size_t rows = left >= batchRows_ ? batchRows_ : std::bit_floor(left);
            if (!WriteBatch(from, rows)) return false;
            from += rows;
        }
        return Done();
    }

  private:
    static constexpr int kValues[] = {
        SourceColumns::AreaID,  SourceColumns::SortID,  SourceColumns::SFQK,
        SourceColumns::Name,    SourceColumns::CID,     SourceColumns::Tel,
        SourceColumns::Address, SourceColumns::HosName, SourceColumns::HosCode};

    struct Pending {
        int row = 0;
        int cls = 0;         // in classes_
        bool found = false;  // the person found (updated), else added under the new key
        QString key;
        bool ownSmallId = false;  // the SmallID the registration has, not the source's key
        QString smallId;
        bool unchanged = false;  // found, and holding every value the merge writes already
    };

    // The class of source row `row`, found or added once for each college and name the source
    // holds; -1 after a reported failure.
    int ClassOf(int row) {
        const QByteArrayView college = source_->Utf8Value(row, cols_.at[SourceColumns::XiS_ID]);
        const QByteArrayView name = source_->Utf8Value(row, cols_.at[SourceColumns::ClassName]);
        const qsizetype length = college.size();
        probe_.assign(reinterpret_cast<const char*>(&length), sizeof length);
        probe_.append(college.data(), std::size_t(college.size()));
        probe_.append(name.data(), std::size_t(name.size()));
        const auto seen = byBytes_.find(probe_);
        if (seen != byBytes_.end()) return seen->second;
        const QString collegeText = source_->Value(row, cols_.at[SourceColumns::XiS_ID]);
        const QString nameText = source_->Value(row, cols_.at[SourceColumns::ClassName]);
        const QString identity = Registrations::ClassIdentity(collegeText, nameText);
        int index = byIdentity_.value(identity, -1);
        if (index < 0) {
            bool added = false;
            const QString key =
                Registrations::FindOrAddClass(target_, collegeText, nameText, &added);
            if (key.isEmpty()) return -1;
            done.ClassesCreated += added;
            index = int(classes_.size());
            classes_.emplace_back(key);
            byIdentity_.insert(identity, index);
        }
        byBytes_.emplace(probe_, index);
        return index;
    }

    QByteArrayView SmallId(const Pending& p) { return text_(p.row, cols_.at[SourceColumns::ID]); }

    void BindSmallId(TADOCommand& c, int index, const Pending& p) {
        if (p.ownSmallId)
            c.BindText(index, p.smallId);
        else
            c.BindUtf8(index, SmallId(p));
    }

    // SmallID, ClassID and the values of `p` from `index` on, the same in every statement that
    // writes a person; gives the index after them.
    int BindPerson(TADOCommand& c, int index, const Pending& p) {
        BindSmallId(c, index++, p);
        classes_[std::size_t(p.cls)].Bind(c, index++);
        for (const int v : kValues) c.BindUtf8(index++, text_(p.row, cols_.at[std::size_t(v)]));
        return index;
    }

    // Pending rows [from, from + rows) in one statement.
    bool WriteBatch(std::size_t from, std::size_t rows) {
        std::unique_ptr<TADOCommand>& batch = batches_[rows];
        try {
            if (!batch)
                batch = std::make_unique<TADOCommand>(target_->Connection(),
                                                      Sql::PersonMergeRows(int(rows)));
            int index = 1;
            for (std::size_t i = from; i < from + rows; ++i) {
                batch->BindText(index++, pending_[i].key);
                index = BindPerson(*batch, index, pending_[i]);
            }
            batch->Run();
        } catch (const Exception& e) {
            if (!target_->Connection()->InTransaction()) {
                ReportCommandError(target_, batch ? batch->Text() : Sql::PersonInsert, e);
                return Fail(pending_[from].row);
            }
            for (std::size_t i = from; i < from + rows; ++i)
                if (!WriteOne(pending_[i])) return Fail(pending_[i].row);
            return true;
        }
        for (std::size_t i = from; i < from + rows; ++i) Count(pending_[i]);
        return true;
    }

    // One person by the statement of its own kind; false after a reported failure.
    bool WriteOne(const Pending& p) {
        TADOCommand& c = p.found ? update_ : insert_;
        try {
            if (p.found) {
                update_.BindText(BindPerson(update_, 1, p), p.key);
            } else {
                insert_.BindText(1, p.key);
                BindPerson(insert_, 2, p);
            }
            c.Run();
        } catch (const Exception& e) {
            ReportCommandError(target_, c.Text(), e);
            return false;
        }
        Count(p);
        return true;
    }

    void Count(const Pending& p) {
        ++(!p.found ? done.Added : p.unchanged ? done.Unchanged : done.Updated);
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
    SourceText text_;
    const SourceColumns& cols_;
    TADOQuery* target_;
    const QSet<QString>& received_;  // empty unless the source is a collection copy of the target
    std::function<void(int row)> merged_;
    const std::size_t batchRows_;
    TADOCommand lookup_, byKey_, insert_, update_;
    SameValues same_;
    int lookupId_ = -1;
    std::map<std::size_t, std::unique_ptr<TADOCommand>> batches_;  // by number of rows
    std::vector<Pending> pending_;
    std::unordered_set<std::string> identities_;  // class and SmallID of the persons waiting
    std::vector<TargetClass> classes_;
    QHash<QString, int> byIdentity_;                // ClassIdentity -> index in classes_
    std::unordered_map<std::string, int> byBytes_;  // college and name as the source holds them
    std::string probe_;
    Registrations::TKeySequence keys_;
};

}  // namespace

TMergeResult MergeRegistrations(TADOQuery* source, TADOQuery* target,
                                const std::function<void(int row)>& progress,
                                const TMergeOptions& options) {
    TMergeResult result;
    const SourceColumns cols(source);

    result.Refusal = KeylessRefusal(source, cols);
    if (result.Refusal.isEmpty()) result.Refusal = NulRefusal(source, cols);
    if (!result.Refusal.isEmpty()) {
        result.End = TMergeEnd::Refused;
        return result;
    }
    if (!CollegesNamedOtherwise(source, cols, target, result.Refusal)) {
        result.End = TMergeEnd::Stopped;
        return result;
    }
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
        // Cut off from outside (a cancel): nothing of it stays.
        conn->RollbackTrans();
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
        result.SourceRow = merger->failedRow + 1;
    else if (!stopped && rows > 0)
        result.SourceRow = rows + 1;
    if (options.MoveSource) ShowSourceRow(source, result.SourceRow);
    return result;
}

void ShowSourceRow(TADOQuery* source, int row) {
    if (row <= 0) return;
    if (row <= source->RecordCount()) {
        source->SetRecNo(row);
        return;
    }
    source->Last();
    source->Next();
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
    TADOCommand allNumbers(target, Sql::RegisteredIdNumbers);
    for (bool more = allNumbers.Run(); more; more = allNumbers.Next()) {
        const auto it = known.find(allNumbers.ColumnText(0));
        if (it != known.end()) ++it.value();
    }

    TADOCommand classCheck(target, Sql::ClassCheckInCollege);
    TADOCommand lookup(target, Sql::PersonLookup);
    TADOCommand byKey(target, Sql::RegistrationByKey);
    SameValues same(source, cols);
    int cidColumn = -1;
    QHash<QString, QString> classes;  // college key and class name -> class key, "" when new
    QSet<QString> persons;            // persons this merge adds, by class and SmallID
    for (int r = 0; r < rows; ++r) {
        const QString college = value(r, SourceColumns::XiS_ID);
        const QString className = value(r, SourceColumns::ClassName);
        const QString classId = Registrations::ClassIdentity(college, className);
        auto cls = classes.find(classId);
        if (cls == classes.end()) {
            const QString key = Registrations::FindClass(classCheck, college, className);
            if (key.isEmpty()) ++counts.ClassesCreated;
            cls = classes.insert(classId, key);
        }
        const QString smallId = value(r, SourceColumns::ID);
        const QString cid = value(r, SourceColumns::CID);
        QString ownNumber;  // the identity number of the registration this row updates
        bool found = false, unchanged = false;
        // The class a registration found by its key is written into: the row's own, once the
        // merge has added it.
        const QString writtenClass = cls.value().isEmpty() ? QStringLiteral("new:") : cls.value();
        if (received.contains(smallId)) {
            byKey.BindText(1, smallId);
            found = byKey.Run();
            if (found) {
                ownNumber = byKey.ColumnText(byKey.FindColumn(QStringLiteral("CID")));
                unchanged = same(byKey, r, writtenClass);
            }
            byKey.Reset();
        }
        if (!found && !cls.value().isEmpty()) {
            BindClassKey(lookup, 1, cls.value());
            lookup.BindText(2, smallId);
            found = lookup.Run();
            if (found) {
                if (cidColumn < 0) cidColumn = lookup.FindColumn(QStringLiteral("CID"));
                ownNumber = lookup.ColumnText(cidColumn);
                unchanged = same(lookup, r, cls.value());
            }
            lookup.Reset();
        }
        const QString person =
            (cls.value().isEmpty() ? QStringLiteral("new:") + classId : cls.value()) +
            QLatin1Char('\n') + smallId;
        if (!found && !persons.contains(person)) {
            persons.insert(person);
            ++counts.Added;
        } else if (found && unchanged) {
            ++counts.Unchanged;
        } else {
            ++counts.Updated;
        }
        const int others = known.value(cid) - (found && ownNumber == cid ? 1 : 0);
        if (!cid.isEmpty() && others > 0) ++counts.KnownIdNumbers;
    }
    return counts;
}
