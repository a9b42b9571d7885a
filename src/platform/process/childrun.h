#pragma once
// Running a program of our own on a file from outside, so that whatever the file makes a library
// do (crash, loop, write without end) costs only that program: the wait is bounded, what it
// writes is bounded, and it ends with this program.
#include <QByteArray>
#include <QString>
#include <QStringList>

namespace process {

// A program that lies beside this one's executable (".exe" added on Windows), or the one the
// environment variable `override` names (for the tests).
QString ProgramBeside(const QString& name, const char* override);

struct TChildRun {
    enum class End { Exited, FailedToStart, TimedOut, Crashed, TooMuchOutput };
    End end = End::Exited;
    int exitCode = 0;
    QByteArray output;     // standard output, when it was kept
    QByteArray errorTail;  // the last few kilobytes of standard error

    // The last line of standard error, trimmed; empty when it wrote none.
    QString LastErrorLine() const;
};

// Runs `program` with `arguments` until it ends or `timeLimitMs` has passed (then it is
// killed). The wait keeps painting the windows but takes no input, so that nothing else starts
// meanwhile. Standard output is kept up to `maxOutputBytes` (0: thrown away); a child writing
// more is killed. With `memoryLimitBytes` the child's memory is capped (EndWithThisProgram).
TChildRun RunChild(const QString& program, const QStringList& arguments, int timeLimitMs,
                   qsizetype maxOutputBytes = 0, qint64 memoryLimitBytes = 0);

}  // namespace process
