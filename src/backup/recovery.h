#pragma once
// A database file that is missing or damaged at start-up, put right without a command line: a
// new empty database as mkdb makes it, or the newest backup copy in its place. A damaged file is
// never overwritten: it is kept beside, under a name of its own.
#include <QDateTime>
#include <QString>

namespace recovery {

// The newest copy in Data/backup that opens as a database of the program; empty Path when none.
struct TBackupOffer {
    QString Path;
    QDateTime Time;
    int Registrations = 0;  // the registrations it holds
};
TBackupOffer NewestBackup(const QString& databaseFile);

// What was done: where the file that was there went (empty when there was none).
struct TDone {
    QString KeptAs;
};

// A new database with the tables and coded lists in place of `databaseFile`. Raises Exception
// (Chinese); the folder is then as it was.
TDone MakeNew(const QString& databaseFile);
// A copy of `backup` in place of `databaseFile`. Raises Exception (Chinese), as MakeNew.
TDone RestoreBackup(const QString& databaseFile, const QString& backup);

}  // namespace recovery
