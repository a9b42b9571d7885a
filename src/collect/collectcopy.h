#pragma once
// Collection copies: a database for one college (or one class) made from the program's own, with
// every college and coded list but only the chosen classes and, when asked, their registrations;
// nothing of any other class. The copy records the database it was made from and the
// registrations it received, so that merging it back updates those by their keys.
#include <QDate>
#include <QList>
#include <QSet>
#include <QString>
#include <QStringList>

class TADOConnection;

namespace Collect {

struct CopyRequest {
    QString collegeCode;
    QStringList classCodes;  // empty: every class of the college
    bool byClass = false;    // one copy for each class instead of one for the college
    bool withRegistrations = false;
    QString folder;
    QDate date = QDate::currentDate();
    // Not empty: each copy is sealed with it (CopyFileName with ".zip" after it); never kept.
    QString password;
};

struct CopyMade {
    QString path;  // the sealed copy when the request was sealed
    QString collegeName;
    QString className;  // empty for a copy of the whole college
    int classes = 0;
    int registrations = 0;
    QString error;  // empty when the copy was made; otherwise nothing is left at `path`
};

// The file name of a copy: 采集_<college>[_<class>]_<yyyyMMdd>.mdb, with characters a file
// name cannot hold replaced.
QString CopyFileName(const QString& collegeName, const QString& className, const QDate& date);

// Makes the copies of `request` from the database of `source`. A copy that cannot be made is
// reported in its `error` (in Chinese) and leaves no file. Raises Exception when the source
// cannot be read at all.
QList<CopyMade> MakeCopies(TADOConnection* source, const CopyRequest& request);

// The college's end of the round: a copy of the collection copy open on `copy`, as it is now, for
// the school, written into `folder` under the name the school gave it with today's `date`
// (sealed with `password` when it is not empty, never kept). Its classes and registrations are
// counted in the result; a copy that cannot be written is reported in its `error` and leaves no
// file. Raises Exception when the database is no collection copy or cannot be read.
CopyMade ReturnCopy(TADOConnection* copy, const QString& folder, const QString& password,
                    const QDate& date = QDate::currentDate());

// The lasting identity of a database; empty when it has none (a file made before, opened
// read-only).
QString DatabaseIdentity(TADOConnection* conn);

// What a database says of itself as a collection copy.
struct Origin {
    bool isCopy = false;
    QString originId;        // the identity of the database it was made from
    QSet<QString> received;  // keys of the registrations it received
};

// Never raises: a database that is no collection copy (or whose record cannot be read) gives
// isCopy false.
Origin ReadOrigin(TADOConnection* conn);

}  // namespace Collect
