#pragma once
// What the program adds to the tables of the registrations, as numbered steps in one place: step
// n brings a file from PRAGMA user_version n-1 to n. mkdb applies them all to a new file; the
// program applies the missing ones, in one transaction, when it opens a file made before. On a
// file it cannot change it works with what is there, and says which features must wait. The
// tables of the registrations keep their columns, so old copies and the import keep working.
#include <QString>
#include <QStringList>

class TADOConnection;

namespace Schema {

struct Step {
    const char* feature;  // what the user gains, for the message when it must wait (UTF-8)
    QStringList statements;
};

// The steps in order; step n is at index n - 1.
const QList<Step>& Steps();
int LatestVersion();

// The file's PRAGMA user_version; raises EOleException when it cannot be read.
int Version(TADOConnection* connection);

struct Outcome {
    int from = 0;
    int to = 0;           // the version the file has now
    QStringList waiting;  // features of the steps not applied (the file is read-only, or failed)
    QString error;        // the engine's reason when the steps were tried and failed
};

// Applies the missing steps to an open connection, all or none. Never raises.
Outcome Upgrade(TADOConnection* connection);

}  // namespace Schema
