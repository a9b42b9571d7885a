#pragma once
// Copies of the program's database kept before every merge, and the undo of the last merge.
//
// These functions are the whole interface: the merge calls BackupBeforeMerge and
// MergeBackupDone around its writes, the menu calls UndoLastImport. Over a database file the copy
// is a file in Data/backup beside it (db-YYYYMMDD-HHMMSS.mdb, the ten newest kept, each with a
// small record of what the merge did); a database on a server keeps its own record behind the
// same calls.
#include <QDateTime>
#include <QList>
#include <QString>

#include "platform/ado/ado.h"

// The copy made before a merge; empty Path when none was made.
struct TMergeBackup {
    QString Path;
    qlonglong ServerRecord = 0;  // on a server: the record of the merge (Sys_Merge)
};

// Copies the database of `conn` before the merge writes anything. Raises Exception with a Chinese
// message when the copy cannot be written (read-only folder, full disk): the merge must not start.
TMergeBackup BackupBeforeMerge(TADOConnection* conn);

// Records the end of the merge: the number of registrations after it. A merge that kept nothing
// (refused, or rolled back by the engine) gives up its copy, so that the undo offers the one
// before. Never raises: a record that cannot be written only makes a later undo more cautious.
void MergeBackupDone(TADOConnection* conn, const TMergeBackup& backup, bool keptAnything);

// What undoing the last merge would do.
struct TUndoOffer {
    bool Available = false;
    QString Path;          // the copy from before that merge
    QDateTime MergeTime;   // when the copy was made, just before the merge
    int CountBefore = -1;  // registrations before and after the merge; -1 when unknown
    int CountAfter = -1;
    bool ChangedSince = false;   // the database changed after the merge, or that cannot be told
    qlonglong ServerRecord = 0;  // on a server: the record of that merge, whose rows are reversed
    // A payment list's import: the payments it wrote that are still there, and their year.
    int Payments = 0;
    int PaymentYear = 0;
};

// The newest merge that has not been undone. Reads only.
TUndoOffer LastMergeUndo(TADOConnection* conn);

// Puts the copy of `offer` in place of the database and reopens `conn` on it. The current file is
// copied first, like before a merge; the copy is written beside the database and then replaces
// it in one step, so a crash leaves one of the two whole files. Raises Exception (Chinese); the
// database is then the one from before the call.
void UndoMerge(TADOConnection* conn, const TUndoOffer& offer);

// Records that the database file now holds what the merge copy `copy` held: the undo offers
// the merge before it next.
void MarkMergeUndone(const QString& copy, const QString& databaseFile);

// The same for any complete database file `copy`: what UndoMerge does, without the records.
void RestoreDatabase(TADOConnection* conn, const QString& copy);

// The menu command "撤销上次导入" on SharedConnection: asks, naming the time of the merge and
// the counts of registrations before and after, or for a payment list the payments it wrote (and
// any change since), restores, and says how it ended. True when the database was restored.
bool UndoLastImport();

// The folder of the copies of the database `conn` has open.
QString BackupFolder(TADOConnection* conn);

// A copy in the backup folder, as 清理备份 lists it.
struct TBackupCopy {
    QString Path;
    QDateTime Time;           // when it was made
    bool BeforeMerge = true;  // made before a merge; otherwise before a copy was put back
    int CountBefore = -1;     // registrations before and after that merge; -1 when unknown
    int CountAfter = -1;
    qint64 Bytes = 0;  // the copy with its record
};

// Every copy of the database `conn` has open, newest first. Raises Exception.
QList<TBackupCopy> ListBackups(TADOConnection* conn);
// The same for the database file `databaseFile`, which need not exist (nor open).
QList<TBackupCopy> ListBackupsOf(const QString& databaseFile);

// Removes each copy with its record, their bytes overwritten first. Raises Exception (Chinese)
// at the first one that cannot be removed; those before it are gone.
void RemoveBackups(const QList<TBackupCopy>& copies);
