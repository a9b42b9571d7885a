#pragma once
// The schema of both engines, in one place: the tables a new database starts from and what the
// program adds to them as numbered steps (schemasteps.cpp). Step n brings a database from version
// n-1 to n; a file keeps its version in PRAGMA user_version, a server in its table Sys_Schema.
// mkdb applies every step to a new database; the program and the tools apply the missing ones, in
// one transaction, when they open a database made before. On a file it cannot change the program
// works with what is there, and says which features must wait. The tables of the registrations
// keep their columns, so old copies and the import keep working.
#include <QString>
#include <QStringList>
#include <vector>

class TADOConnection;

namespace Schema {

enum class Engine { File, Server };
Engine EngineOf(TADOConnection* connection);

struct Step {
    const char* feature;  // what the user gains, for the message when it must wait (UTF-8)
    QStringList statements;
};

// The statements that make the tables of a new database, before any step (version 0).
const QStringList& BaseTables(Engine engine);
// The steps in order; step n is at index n - 1.
const QList<Step>& Steps(Engine engine = Engine::File);
int LatestVersion(Engine engine = Engine::File);

// The database's version. A server made before it kept one has it worked out from the tables
// and objects that are there. Raises EOleException when it cannot be read.
int Version(TADOConnection* connection);

struct Outcome {
    int from = 0;
    int to = 0;           // the version the database has now
    QStringList waiting;  // features of the steps not applied (the file is read-only, or failed)
    QString error;        // the engine's reason when the steps were tried and failed
};

// Applies the missing steps to an open connection, all or none. Never raises.
Outcome Upgrade(TADOConnection* connection);

// Applies the steps after `from` and records the latest version, inside the caller's
// transaction (the making of a new database). Raises EOleException.
void ApplySteps(TADOConnection* connection, int from);

// The tables a copy must have to be imported, with the columns of each that the enrolment view
// joins on and the merge copies; the source check and the Access reader both refuse by it.
struct SourceTable {
    const char* name;
    QStringList columns;
};
const std::vector<SourceTable>& SourceTables();

// A file without a single table (a zero-byte file is one): no database of this program, and
// nothing to bring up to date. Raises EOleException when the file cannot be read.
bool HoldsNoTable(TADOConnection* connection);

}  // namespace Schema
