#pragma once
// Shared by the fault tests: where the built programs and fixtures are, and small helpers to
// run, watch and kill the programs under test.
#include <QByteArray>
#include <QProcess>
#include <QString>
#include <QStringList>

namespace faults {

QString Bin(const QString& name);      // a program built beside the tests
QString Fixture(const QString& name);  // tests/faults/fixtures/<name>
QString ImportSample();                // a healthy Access file with the program's tables

// Writes an executable shell script.
QString Script(const QString& path, const QByteArray& body);

// Waits up to `ms` until `child` prints a line that begins with `prefix`; gives that line
// without the prefix, or a null string.
QString WaitForLine(QProcess& child, const QString& prefix, int ms = 20000);

// True once the process has ended (a zombie counts as ended), waiting up to `ms`.
bool EndsWithin(qint64 pid, int ms);

// The folders of import copies in the temporary folder.
QStringList CopyFolders();

// On a database file through a connection of its own; raise on failure.
void Exec(const QString& db, const QStringList& statements);
QString Scalar(const QString& db, const QString& sql);  // first column of the first row
// Every registration and class, in key order, as one text: equal texts, equal databases.
QString Snapshot(const QString& db);

}  // namespace faults
