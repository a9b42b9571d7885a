#pragma once
// What the program needs of its platform about processes: whether one still runs, and a child
// that cannot outlive the program.
#include <QFile>
#include <QProcess>
#include <QString>
#include <QtGlobal>

namespace process {

// True while a process with this id runs. A process of another user counts as running.
bool IsRunning(qint64 pid);

// Makes the child that `child` starts end when this program ends, however it ends (a crash or a
// kill included): a parent-death signal on Linux, a job object that kills on close on Windows.
// With `memoryLimitBytes`, the child cannot take more memory than that (its address space on
// Unix, what it commits on Windows): an allocation past it fails. Sanitizer builds reserve
// terabytes of address space for themselves, so there the limit is left off. Call before start().
void EndWithThisProgram(QProcess& child, qint64 memoryLimitBytes = 0);

// Opens the process's standard input in `file` as a named file is opened: unbuffered bytes, in
// binary mode where the system knows a text mode, so that a NUL byte or UTF-16 text is read as
// it is. False when it cannot be opened.
bool OpenStandardInput(QFile& file);

// Opens the process's standard output in `file` for bytes, in binary mode where the system
// knows a text mode (so that a line end is not written as two bytes). False when it cannot.
bool OpenStandardOutput(QFile& file);

// For a program run on a file from outside: a crash ends it at once, with no crash dialog of the
// system nor a debugger waiting for someone to answer, so that the program that started it can
// tell the user. Call first thing in main.
void CrashWithoutDialogs();

// True when standard input is a terminal (a console) rather than a pipe or a file.
bool StandardInputIsTerminal();
// The first line of standard input, without its end. At a terminal `prompt` is written to
// standard error first and what is typed is not shown.
QString ReadSecretLine(const QString& prompt);

}  // namespace process
