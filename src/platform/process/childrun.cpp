/*
 * Starts a child process, waits for it in a local event loop and returns how it ended together
 * with what it wrote. The pipe handlers and the time limit share that result and the loop: one
 * that meets a limit records the reason in `end` and quits the loop. After the loop `end` decides
 * the rest: a child stopped for a limit is killed, one that ended by itself has its pipes drained
 * and its exit status read.
 */
#include "platform/process/childrun.h"

#include <QCoreApplication>
#include <QEventLoop>
#include <QProcess>
#include <QTimer>
#include <algorithm>

#include "platform/process/process.h"

namespace process {

namespace {

// Some damaged files make a library write warnings at tens of megabytes a second; a message is
// the last line, so the tail is all that is kept.
const qsizetype kErrorTailBytes = 8192;

}  // namespace

QString ProgramBeside(const QString& name, const char* override) {
    const QString other = qEnvironmentVariable(override);
    if (!other.isEmpty()) return other;
#ifdef Q_OS_WIN
    return QCoreApplication::applicationDirPath() + u'/' + name + QStringLiteral(".exe");
#else
    return QCoreApplication::applicationDirPath() + u'/' + name;
#endif
}

QString TChildRun::LastErrorLine() const {
    // The tail is cut by bytes, so its first line may begin inside a character; only the last line
    // is used. Skipping empty parts drops the one after the final line end.
    const QStringList lines = QString::fromUtf8(errorTail).split(u'\n', Qt::SkipEmptyParts);
    return lines.isEmpty() ? QString() : lines.last().trimmed();
}

TChildRun RunChild(const QString& program, const QStringList& arguments, int timeLimitMs,
                   qsizetype maxOutputBytes, qint64 memoryLimitBytes) {
    TChildRun run;
    QProcess child;
    child.setProgram(program);
    child.setArguments(arguments);
    child.setProcessChannelMode(QProcess::SeparateChannels);
    if (maxOutputBytes == 0) child.setStandardOutputFile(QProcess::nullDevice());
    EndWithThisProgram(child, memoryLimitBytes);
    QEventLoop loop;
    auto keepTail = [&] {
        run.errorTail += child.readAllStandardError();
        // With 8000 bytes held and 1000 new ones, the oldest 808 go.
        if (run.errorTail.size() > kErrorTailBytes)
            run.errorTail.remove(0, run.errorTail.size() - kErrorTailBytes);
    };
    auto keepOutput = [&] {
        // Output can still arrive while the killed child is waited for; without this the cleared
        // buffer would fill again.
        if (run.end == TChildRun::End::TooMuchOutput) return;
        // What has come, not the whole allowance: read(n) takes n bytes of memory first.
        run.output += child.read(
            std::min(child.bytesAvailable(), qint64(maxOutputBytes + 1 - run.output.size())));
        // One byte past the limit is asked for so that an excess shows: with a limit of 100 and 90
        // held, at most 11 are read; 101 is too much, exactly 100 is kept.
        if (run.output.size() > maxOutputBytes) {
            run.end = TChildRun::End::TooMuchOutput;
            run.output.clear();
            loop.quit();
        }
    };
    QObject::connect(&child, &QProcess::readyReadStandardError, &child, keepTail);
    if (maxOutputBytes > 0)
        QObject::connect(&child, &QProcess::readyReadStandardOutput, &child, keepOutput);
    QObject::connect(&child, &QProcess::finished, &loop, &QEventLoop::quit);
    QObject::connect(&child, &QProcess::errorOccurred, &loop, [&](QProcess::ProcessError e) {
        if (e == QProcess::FailedToStart) loop.quit();
    });
    QTimer limit;
    limit.setSingleShot(true);
    QObject::connect(&limit, &QTimer::timeout, &loop, [&] {
        run.end = TChildRun::End::TimedOut;
        loop.quit();
    });
    child.start();
    limit.start(timeLimitMs);
    // A start can fail before the loop runs, when quit() has no effect; entering the loop then
    // would wait out the whole time limit.
    if (child.state() != QProcess::NotRunning || child.error() != QProcess::FailedToStart)
        loop.exec(QEventLoop::ExcludeUserInputEvents);
    if (child.error() == QProcess::FailedToStart) {
        run.end = TChildRun::End::FailedToStart;
        return run;
    }
    if (run.end != TChildRun::End::Exited) {
        child.kill();
        child.waitForFinished(5000);
        return run;
    }
    keepTail();
    if (maxOutputBytes > 0) keepOutput();
    // TooMuchOutput found by the last read above is kept, even if the child also crashed.
    if (run.end == TChildRun::End::Exited && child.exitStatus() != QProcess::NormalExit)
        run.end = TChildRun::End::Crashed;
    run.exitCode = child.exitCode();
    return run;
}

}  // namespace process
