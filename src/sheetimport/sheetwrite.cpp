#include "sheetimport/sheetwrite.h"

#include <QHash>
#include <algorithm>

#include "backup/backup.h"
#include "data/funpub.h"
#include "data/registrations.h"
#include "data/statements.h"
#include "platform/ado/command.h"

namespace {

// Registrations per insert statement. The find index flushes what it gathered at every
// statement and then merges its pieces, so a statement per row costs ten times the rows
// themselves; 2,900 rows of 11 values stay below the engine's limit of 32,766 values.
constexpr int kBatch = 2900;
constexpr int kValues = 11;

// The ready rows bound into multi-row inserts, each prepared once.
class RowWriter {
  public:
    explicit RowWriter(TADOQuery* target) : target_(target) {}

    // Adds the ready rows; false after a reported failure.
    bool Write(const TSheetCheck& check, const std::function<void(int written)>& progress,
               int& written, int& classesAdded) {
        QHash<QString, QString> classKeys;  // by Registrations::ClassIdentity
        const auto ready = std::count_if(check.rows.begin(), check.rows.end(), [](const auto& row) {
            return row.verdict == TRowVerdict::Ready;
        });
        if (!keys_.Reserve(int(ready), target_->Connection())) return false;
        for (const TCheckedRow& row : check.rows) {
            if (row.verdict != TRowVerdict::Ready) continue;
            QString& classKey =
                classKeys[Registrations::ClassIdentity(row.collegeKey, row.className)];
            if (classKey.isEmpty()) {
                bool added = false;
                classKey =
                    Registrations::FindOrAddClass(target_, row.collegeKey, row.className, &added);
                if (classKey.isEmpty()) return false;
                classesAdded += added;
            }
            const QString key = keys_.Next(target_->Connection());
            if (key.isEmpty()) return false;  // numbering has said why
            // ID, ClassID, AreaID, SortID, SFQK, Name, CID, Tel, Address, HosCode, HosName: all
            // text, as a save writes them.
            pending_ << key << classKey << row.districtCode << row.categoryCode << row.statusCode
                     << row.name << row.idNumber << row.tel << row.address << Sql::HospitalCode
                     << Sql::HospitalName;
            if (pending_.size() == kBatch * kValues && !Flush()) return false;
            ++written;
            if (progress && written % 256 == 0) progress(written);
        }
        if (!Flush()) return false;
        if (progress) progress(written);
        return true;
    }

  private:
    bool Flush() {
        const int rows = int(pending_.size()) / kValues;
        if (rows == 0) return true;
        const QString statement = Sql::RegistrationInsertRows(rows);
        try {
            std::unique_ptr<TADOCommand>& insert = rows == kBatch ? full_ : rest_;
            if (!insert) insert = std::make_unique<TADOCommand>(target_->Connection(), statement);
            for (int i = 0; i < pending_.size(); ++i) insert->BindText(i + 1, pending_.at(i));
            insert->Run();
        } catch (const Exception& e) {
            ReportStatementError(target_, statement, e);
            return false;
        }
        pending_.clear();
        return true;
    }

    TADOQuery* target_;
    Registrations::TKeySequence keys_;
    QStringList pending_;  // values of the rows not yet inserted
    std::unique_ptr<TADOCommand> full_, rest_;
};

// Ends the transaction of a list that cannot be committed; the engine may have ended it.
void RollBack(TADOQuery* target) {
    TADOConnection* conn = target->Connection();
    if (!conn || !conn->InTransaction()) return;
    try {
        conn->RollbackTrans();
    } catch (const Exception&) {
    }
}

}  // namespace

TSheetWriteResult WriteReadyRows(const TSheetCheck& check, TADOQuery* target,
                                 const std::function<void(int written)>& progress) {
    TSheetWriteResult result;
    if (check.ready == 0) {
        result.completed = true;
        return result;
    }
    int written = 0, classesAdded = 0;
    bool done = false;
    try {
        if (Registrations::TransactionStep(target, true)) {
            // The prepared inserts end before the commit.
            done = RowWriter(target).Write(check, progress, written, classesAdded) &&
                   Registrations::TransactionStep(target, false);
        }
    } catch (...) {
        RollBack(target);
        throw;
    }
    if (!done) {
        RollBack(target);
        return result;
    }
    result.completed = true;
    result.written = written;
    result.classesAdded = classesAdded;
    return result;
}

TSheetWriteResult ImportReadyRows(const TSheetCheck& check, TADOQuery* target,
                                  const std::function<void(int written)>& progress) {
    if (check.ready == 0) return WriteReadyRows(check, target, progress);
    TADOConnection* conn = target->Connection();
    TMergeBackup backup;
    try {
        backup = BackupBeforeMerge(conn);
    } catch (const Exception& e) {
        ShowMsg(e.Message(), MsgKind::Warning);
        return {};
    }
    TSheetWriteResult result;
    try {
        result = WriteReadyRows(check, target, progress);
    } catch (...) {
        MergeBackupDone(conn, backup, false);
        throw;
    }
    MergeBackupDone(conn, backup, result.completed);
    return result;
}
