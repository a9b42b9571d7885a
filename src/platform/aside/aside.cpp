/*
 * Runs a piece of work on its own thread, with its own database connection if it wants one, while
 * the window that started it is disabled. RunAside enters a Job in the list, the worker executes
 * Run, and the end is posted to the window's thread, where Finish joins the worker and reports the
 * outcome. Posted calls carry a bare Job pointer and look it up in the list first, so a call
 * arriving after the end does nothing. Without a QApplication, or off its thread, the work runs in
 * place.
 */
#include "platform/aside/aside.h"

#include <QApplication>
#include <QCloseEvent>
#include <QMdiSubWindow>
#include <QPointer>
#include <QProgressDialog>
#include <QThread>
#include <QTimer>
#include <QWidget>
#include <atomic>
#include <chrono>
#include <list>
#include <memory>
#include <mutex>
#include <thread>

#ifdef _WIN32
#include <windows.h>
// The system's macro would rename dialogs::MessageBox below.
#undef MessageBox
#else
#include <time.h>
#endif

#include "platform/ado/ado.h"
#include "platform/dialogs/dialogs.h"

namespace {

// The progress window comes only for work that lasts: short work would only flash it.
constexpr int kProgressShownAfterMs = 300;
// Progress is posted to the window's thread at most this often.
constexpr std::int64_t kProgressPostNs = 40'000'000;

std::int64_t Now() {
    return std::chrono::duration_cast<std::chrono::nanoseconds>(
               std::chrono::steady_clock::now().time_since_epoch())
        .count();
}

// The list of jobs owns it. The worker fills outcome and the window's thread reads it after
// joining, so it needs no lock; cancelled and conn are shared while the work runs, hence the
// atomic and connLock.
struct Job final : TAsideTask {
    TAsideLink link = TAsideLink::None;
    QString connectionString;
    QPointer<QWidget> starter;
    bool bound = false;  // started from a window: its end is told while the window is there
    QPointer<TADOConnection> like;
    std::function<void(TAsideTask&)> work;
    std::function<void(const TAsideOutcome&)> finished;
    TAsideOutcome outcome;
    std::thread thread;
    std::atomic<bool> cancelled{false};
    std::mutex connLock;  // the connection is made and closed on the worker, interrupted here
    std::unique_ptr<TADOConnection> conn;
    std::atomic<std::int64_t> lastPost{0};
    QPointer<QProgressDialog> dialog;
    QList<QPointer<QWidget>> closeAfter;  // windows the clerk closed meanwhile
    bool starterWasEnabled = true;

    TADOConnection* Connection() override { return conn.get(); }
    bool Cancelled() const override { return cancelled.load(std::memory_order_relaxed); }
    void Progress(qint64 done, qint64 total) override;
    void Text(const QString& text) override;
    void Tell(std::function<void()> f) override;

    // The flag comes before the lock: while the connection is still being opened there is nothing
    // to interrupt, but the flag is already set when Run reaches its CheckCancel.
    void Cancel() {
        cancelled = true;
        const std::lock_guard<std::mutex> hold(connLock);
        if (conn) conn->Interrupt();
    }
    void Run();  // on the worker, or here without an event loop
};

std::list<std::shared_ptr<Job>>& Jobs() {
    static std::list<std::shared_ptr<Job>> jobs;
    return jobs;
}

// Compares addresses only, so a pointer to a job that is gone may be passed. The result keeps the
// job alive while the caller holds it.
std::shared_ptr<Job> Shared(Job* job) {
    for (const std::shared_ptr<Job>& j : Jobs())
        if (j.get() == job) return j;
    return nullptr;
}

// The progress window is the window thread's: what changes it is posted there, to run while the
// job is still there.
void PostToDialog(Job* job, std::function<void(QProgressDialog*)> f) {
    QCoreApplication* app = QCoreApplication::instance();
    if (!app) return;
    QMetaObject::invokeMethod(
        app,
        [job, f = std::move(f)] {
            if (const std::shared_ptr<Job> j = Shared(job); j && j->dialog) f(j->dialog);
        },
        Qt::QueuedConnection);
}

void Job::Progress(qint64 done, qint64 total) {
    // Before the time check, so that calls whose report is dropped notice a cancel too.
    CheckCancel();
    const std::int64_t now = Now();
    if (now - lastPost.load(std::memory_order_relaxed) < kProgressPostNs) return;
    lastPost.store(now, std::memory_order_relaxed);
    // The window counts in thousandths: 250 of 2000 gives 125. A done beyond total stays at 1000,
    // and a total of 0 or less shows 0.
    const int value = total > 0 ? int(std::min<qint64>(done, total) * 1000 / total) : 0;
    PostToDialog(this, [value](QProgressDialog* d) { d->setValue(value); });
}

void Job::Text(const QString& text) {
    PostToDialog(this, [text](QProgressDialog* d) { d->setLabelText(text); });
}

// On the worker this does not wait for f. The end of the job is posted to the same object
// afterwards, so f gets its turn before Finish; it is dropped if the starting window is gone.
void Job::Tell(std::function<void()> f) {
    QCoreApplication* app = QCoreApplication::instance();
    if (!app) return;
    if (QThread::currentThread() == app->thread()) return f();  // run here, without a loop
    Job* job = this;
    QMetaObject::invokeMethod(
        app,
        [job, f = std::move(f)] {
            const std::shared_ptr<Job> j = Shared(job);
            if (j && (j->starter || !j->bound)) f();
        },
        Qt::QueuedConnection);
}

void Job::Run() {
    try {
        if (link != TAsideLink::None) {
            // Opened outside the lock, which is taken only for the hand-over: a slow login would
            // otherwise block Cancel, and with it the window's thread.
            auto c = std::make_unique<TADOConnection>();
            c->ConnectionString = connectionString;
            c->Open();
            const std::lock_guard<std::mutex> hold(connLock);
            conn = std::move(c);
        }
        CheckCancel();
        work(*this);
        outcome.state = TAsideOutcome::Done;
    } catch (...) {
        // An interrupted statement fails with an error of its own, so after a cancel whatever was
        // thrown counts as Cancelled. Work that returns normally in spite of a cancel is still
        // Done.
        outcome.state = Cancelled() ? TAsideOutcome::Cancelled : TAsideOutcome::Failed;
        if (outcome.state == TAsideOutcome::Failed) outcome.failure = std::current_exception();
    }
    // Closed without a commit, what the work wrote goes with its connection.
    std::unique_ptr<TADOConnection> closing;
    {
        const std::lock_guard<std::mutex> hold(connLock);
        // Once conn is empty, Cancel finds nothing to interrupt, so the closing below needs no
        // lock.
        closing = std::move(conn);
    }
    closing.reset();
}

// Closing a window while work it started runs asks first; a yes cancels the work, and the window
// closes once it has ended.
class CloseGuard : public QObject {
  public:
    // True stops the close, false lets it pass. A job matches if it was started from this window
    // or from one inside it, so closing the main frame asks too.
    bool eventFilter(QObject* watched, QEvent* event) override {
        if (event->type() != QEvent::Close || !watched->isWidgetType()) return false;
        auto* w = static_cast<QWidget*>(watched);
        QList<Job*> inside;
        for (const std::shared_ptr<Job>& j : Jobs())
            if (j->starter && (j->starter == w || w->isAncestorOf(j->starter))) inside << j.get();
        if (inside.isEmpty()) return false;
        event->ignore();
        // Another close can arrive while the box is open; it is refused without a second box.
        if (asking_) return true;
        asking_ = true;
        const dialogs::Answer a =
            dialogs::MessageBox(AsideCloseQuestion(), QStringLiteral("提示"),
                                dialogs::Icon::Question, dialogs::Buttons::YesNo);
        asking_ = false;
        if (a != dialogs::Answer::Yes) return true;
        QPointer<QWidget> window(w);
        for (Job* j : inside) {
            if (!Shared(j)) continue;  // it ended while the box was open
            j->closeAfter << window;
            j->Cancel();
        }
        // Every job ended meanwhile: nothing is left to wait for.
        bool waiting = false;
        for (Job* j : inside) waiting = waiting || Shared(j) != nullptr;
        if (!waiting)
            QTimer::singleShot(0, w, [window] {
                if (window) window->close();
            });
        return true;
    }

  private:
    bool asking_ = false;
};

CloseGuard* Guard() {
    static CloseGuard* guard = nullptr;
    if (!guard) guard = new CloseGuard;
    return guard;
}

// The program ends: every work still running is cancelled and waited for.
void EndAll() {
    // The swap empties the shared list, so calls still queued find no job, and finished is not
    // called. All jobs are cancelled before the first join, so they wind down side by side.
    std::list<std::shared_ptr<Job>> jobs;
    jobs.swap(Jobs());
    for (const std::shared_ptr<Job>& j : jobs) j->Cancel();
    for (const std::shared_ptr<Job>& j : jobs)
        if (j->thread.joinable()) j->thread.join();
}

// The window `w` is in: a top-level window, or the form of a child window of the frame.
QWidget* WindowOf(QWidget* w) {
    // For a child window this is the widget inside the QMdiSubWindow, not the subwindow itself.
    // Null gives null, which leaves the job unbound.
    for (; w; w = w->parentWidget())
        if (w->isWindow() || qobject_cast<QMdiSubWindow*>(w->parentWidget())) return w;
    return nullptr;
}

void StarterWaits(Job& job, bool waits) {
    QWidget* s = job.starter;
    if (!s) return;
    if (waits) {
        // Remembered so that a window already disabled does not come out enabled.
        job.starterWasEnabled = s->isEnabled();
        s->setEnabled(false);
        s->setCursor(Qt::WaitCursor);
    } else {
        s->unsetCursor();
        s->setEnabled(job.starterWasEnabled);
    }
}

// The caller must hold its own shared_ptr, since the list's is dropped here. The job leaves the
// list and the window is enabled before finished is called, so finished can start the next job,
// even a writing one.
void Finish(const std::shared_ptr<Job>& job) {
    if (job->thread.joinable()) job->thread.join();
    Jobs().remove(job);
    if (job->dialog) {
        job->dialog->hide();
        job->dialog->deleteLater();
    }
    StarterWaits(*job, false);
    if (job->like) job->like->HoldWrites(false);
    if (Jobs().empty() && QCoreApplication::instance())
        QCoreApplication::instance()->removeEventFilter(Guard());
    // Queued from the event loop: what the end raises is said here, never unwound through it.
    try {
        if ((job->starter || !job->bound) && job->finished) job->finished(job->outcome);
    } catch (const Exception& e) {
        dialogs::ErrorBox(e.Message());
    } catch (const std::exception& e) {
        dialogs::ErrorBox(QString::fromLocal8Bit(e.what()));
    }
    // Last, so that finished still has its window. The guard lets the close pass unless another
    // job inside is running.
    for (const QPointer<QWidget>& w : job->closeAfter)
        if (w) w->close();
}

void ShowProgress(Job& job, const TAsideOrder& order) {
    QWidget* over = job.starter;
    if (!over) return;
    auto* d = new QProgressDialog(order.text, QStringLiteral("取  消"), 0, 1000, over->window());
    d->setWindowTitle(order.title);
    d->setFont(over->font());
    d->setWindowModality(Qt::NonModal);
    // Otherwise reaching 1000 would reset and hide the window while the work still runs.
    d->setAutoReset(false);
    d->setAutoClose(false);
    d->setMinimumDuration(std::numeric_limits<int>::max());  // shown by the timer below
    d->setValue(0);
    job.dialog = d;
    Job* raw = &job;
    QObject::connect(d, &QProgressDialog::canceled, d, [raw] {
        if (Shared(raw)) raw->Cancel();
    });
    QPointer<QProgressDialog> shown(d);
    QPointer<QWidget> at(over);
    QTimer::singleShot(kProgressShownAfterMs, d, [shown, at] {
        if (!shown || !at) return;
        shown->adjustSize();
        const QPoint centre = at->mapToGlobal(at->rect().center());
        shown->move(centre - QPoint(shown->width() / 2, shown->height() / 2));
        shown->show();
        shown->raise();
    });
}

}  // namespace

// Throws the stored exception again to learn its type. Only an Exception yields a text; other
// types give an empty string, just as no failure does, so success must be read from state.
QString TAsideOutcome::Message() const {
    if (!failure) return QString();
    try {
        std::rethrow_exception(failure);
    } catch (const Exception& e) {
        return e.Message();
    } catch (...) {
    }
    return QString();
}

QString AsideCloseQuestion() {
    return QStringLiteral("当前操作尚未完成，是否取消该操作并关闭窗口？");
}

bool AsideRunning() { return !Jobs().empty(); }

bool AsideWriting() {
    for (const std::shared_ptr<Job>& j : Jobs())
        if (j->link == TAsideLink::Write) return true;
    return false;
}

// finished is called before this returns when the order is refused or the work runs in place;
// otherwise it comes later from the event loop, and not at all if the starting window is gone or
// the program ends first.
void RunAside(const TAsideOrder& order, std::function<void(TAsideTask&)> work,
              std::function<void(const TAsideOutcome&)> finished) {
    auto job = std::make_shared<Job>();
    job->link = order.link;
    job->work = std::move(work);
    job->finished = std::move(finished);
    job->starter = WindowOf(order.starter);
    job->bound = job->starter != nullptr;
    auto refuse = [&](const QString& why) {
        job->outcome = {TAsideOutcome::Failed, std::make_exception_ptr(EDatabaseError(why))};
        if (job->finished) job->finished(job->outcome);
    };
    if (order.link != TAsideLink::None) {
        if (!order.like || !order.like->Connected())
            return refuse(QStringLiteral("数据库连接未打开"));
        if (order.link == TAsideLink::Write && AsideWriting())
            return refuse(QStringLiteral("数据库正在执行其他操作，请稍候再试"));
    }
    job->like = order.like;
    if (order.link != TAsideLink::None) {
        // Settled here, so that the worker need not touch the caller's connection.
        job->connectionString = order.like->Server()
                                    ? order.like->ConnectionString
                                    : TADOConnection::ConnectionStringFor(
                                          order.like->FileName(), order.link == TAsideLink::Read);
    }
    auto* app = qobject_cast<QApplication*>(QCoreApplication::instance());
    if (!app || QThread::currentThread() != app->thread()) {
        job->Run();
        if (job->finished) job->finished(job->outcome);
        return;
    }
    static const bool ending = [] {
        qAddPostRoutine(EndAll);
        return true;
    }();
    Q_UNUSED(ending);
    if (Jobs().empty()) app->installEventFilter(Guard());
    Jobs().push_back(job);
    if (job->like) job->like->HoldWrites(true);
    StarterWaits(*job, true);
    if (order.progress) ShowProgress(*job, order);
    // The thread gets no shared_ptr: as last owner it would destroy the Job, and with it its own
    // joinable std::thread, which terminates the program. The bare pointer stays valid during Run
    // because Finish and EndAll join before letting go.
    Job* raw = job.get();
    // Finish waits for the event loop on this thread, so the handle is stored before it is joined,
    // however short the work.
    job->thread = std::thread([raw] {
        raw->Run();
        // The list of jobs is the window thread's: the end is posted there.
        if (QCoreApplication* a = QCoreApplication::instance())
            QMetaObject::invokeMethod(
                a,
                [raw] {
                    if (const std::shared_ptr<Job> j = Shared(raw)) Finish(j);
                },
                Qt::QueuedConnection);
    });
}

// Processor time used by the calling thread, so time spent waiting does not count; 0 if the system
// call fails.
qint64 ThreadCpuNanoseconds() {
#ifdef _WIN32
    FILETIME created, ended, kernel, user;
    if (!GetThreadTimes(GetCurrentThread(), &created, &ended, &kernel, &user)) return 0;
    auto ticks = [](const FILETIME& t) {
        return (qint64(t.dwHighDateTime) << 32) | qint64(t.dwLowDateTime);
    };
    // FILETIME counts steps of 100 ns: one second is 10,000,000 ticks, and times 100 gives
    // 1,000,000,000.
    return (ticks(kernel) + ticks(user)) * 100;
#else
    timespec t{};
    if (clock_gettime(CLOCK_THREAD_CPUTIME_ID, &t) != 0) return 0;
    return qint64(t.tv_sec) * 1'000'000'000 + t.tv_nsec;
#endif
}
