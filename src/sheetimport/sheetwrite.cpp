#include "sheetimport/sheetwrite.h"

#include <QHash>

#include "backup/backup.h"
#include "data/funpub.h"
#include "data/registrations.h"
#include "data/statements.h"

namespace {

// Runs a step of the transaction, reported as a failing statement would be.

void RollBack(TADOQuery* target) {
    TADOConnection* conn = target->Connection();
    if (conn && conn->InTransaction()) conn->RollbackTrans();
}

}  // namespace

namespace {

// Adds the ready rows inside the transaction; false after a reported failure.
bool AddRows(const TSheetCheck& check, TADOQuery* target,
             const std::function<void(int written)>& progress, int& written, int& classesAdded) {
    QHash<QString, QString> classKeys;  // college key + '\n' + class name -> class key
    for (const TCheckedRow& row : check.rows) {
        if (row.verdict != TRowVerdict::Ready) continue;
        const QString classId = Registrations::ClassIdentity(row.collegeKey, row.className);
        QString classKey = classKeys.value(classId);
        if (classKey.isEmpty()) {
            bool added = false;
            classKey = Registrations::FindOrAddClass(target, row.collegeKey, row.className, &added);
            if (classKey.isEmpty()) return false;
            classesAdded += added;
            classKeys.insert(classId, classKey);
        }
        const QString key = Registrations::InsertRegistration(
            target, Sql::RegistrationInsert,
            {classKey, row.districtCode, row.categoryCode, row.statusCode, row.name, row.idNumber,
             row.tel, row.address, Sql::HospitalCode, Sql::HospitalName});
        if (key.isEmpty()) return false;
        ++written;
        if (progress) progress(written);
    }
    return true;
}

}  // namespace

TSheetWriteResult WriteReadyRows(const TSheetCheck& check, TADOQuery* target,
                                 const std::function<void(int written)>& progress) {
    TSheetWriteResult result;
    if (check.ready == 0) {
        result.completed = true;
        return result;
    }
    TADOConnection* conn = target->Connection();
    // The copy that the undo of the last import puts back; without it nothing is written.
    TMergeBackup backup;
    try {
        backup = BackupBeforeMerge(conn);
    } catch (const Exception& e) {
        ShowMsg(e.Message(), MsgKind::Warning);
        return result;
    }
    int written = 0, classesAdded = 0;
    bool done = false;
    try {
        done = RunTransactionStep(target, "BEGIN", &TADOConnection::BeginTrans) &&
               AddRows(check, target, progress, written, classesAdded) &&
               RunTransactionStep(target, "COMMIT", &TADOConnection::CommitTrans);
    } catch (...) {
        RollBack(target);
        MergeBackupDone(conn, backup, false);
        throw;
    }
    if (!done) RollBack(target);
    MergeBackupDone(conn, backup, done);
    if (done) {
        result.completed = true;
        result.written = written;
        result.classesAdded = classesAdded;
    }
    return result;
}
