#pragma once
// Long work on a worker thread of its own, so that the window's thread stays in its event loop:
// the work gets a connection of its own to the database, reports its progress and its end back
// through queued calls, and the window that started it waits under the wait cursor, taking no
// input, with a progress window and its cancel above it. Every other window answers meanwhile.
#include <QString>
#include <exception>
#include <functional>

#include "platform/exception.h"

class QWidget;
class TADOConnection;

// What the work does with the database: nothing, reads, or writes. While work that reads or
// writes runs, writes through the connection it was started from are refused (the database
// is one writer's at a time); only one work that writes runs at once.
enum class TAsideLink { None, Read, Write };

// Raised inside the work when the clerk cancelled; the work ends without finishing anything.
class EAsideCancelled : public Exception {
  public:
    EAsideCancelled() : Exception(QStringLiteral("操作已取消")) {}
};

// The work's side: used on the worker thread only.
class TAsideTask {
  public:
    virtual ~TAsideTask() = default;
    // The work's own connection (read-only for Read); null for None.
    virtual TADOConnection* Connection() = 0;
    virtual bool Cancelled() const = 0;
    // Raises EAsideCancelled once the clerk cancelled.
    void CheckCancel() const {
        if (Cancelled()) throw EAsideCancelled();
    }
    // The progress window's bar at `done` of `total` (0: no measure yet); raises as CheckCancel.
    virtual void Progress(qint64 done, qint64 total) = 0;
    // The progress window's line.
    virtual void Text(const QString& text) = 0;
    // Runs `f` on the window's thread, in turn with the rest of what the work tells and before
    // its end; not when the starter is gone by then.
    virtual void Tell(std::function<void()> f) = 0;
};

struct TAsideOutcome {
    enum State { Done, Cancelled, Failed } state = Done;
    std::exception_ptr failure;  // Failed: what the work raised
    // Failed: the message of the Exception raised (empty for anything else).
    QString Message() const;
};

struct TAsideOrder {
    QWidget* starter = nullptr;  // its window waits; null: no window waits (a tool)
    QString title;               // the progress window's title
    QString text;                // its line
    // The database the work's connection goes to; writes through `like` wait for the work
    // (also for work without a connection that reads rows fetched through it).
    TADOConnection* like = nullptr;
    TAsideLink link = TAsideLink::None;
    // False: no progress window (the starter shows its own progress meanwhile).
    bool progress = true;
};

// Starts `work` on a worker thread and returns at once; `finished` then runs on this thread,
// unless the starter is gone by then (a null starter: always). Without an event loop to return to
// (no QApplication, or not its thread) both run here before this returns. When `like` is not open,
// or work that writes runs already and this one writes, nothing starts: `finished` runs at once
// with the failure (EDatabaseError).
void RunAside(const TAsideOrder& order, std::function<void(TAsideTask&)> work,
              std::function<void(const TAsideOutcome&)> finished);

// True while any work runs aside, or its `finished` has yet to run.
bool AsideRunning();
// True while work that writes runs aside.
bool AsideWriting();

// What closing a window asks while work it started, or work of a window inside it, runs.
QString AsideCloseQuestion();

// The processor time this thread has used, in nanoseconds: what tells a thread that worked from
// one that waited for the machine.
qint64 ThreadCpuNanoseconds();
