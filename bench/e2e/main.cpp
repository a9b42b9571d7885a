// The registration window as a user waits for it, on an X server (the run script starts Xvfb):
// key presses and clicks go through the X server (its test extension) into the program, and a
// step ends when the main thread has done its last work for it (the grid's last paint, the last
// slice of a list, the export's rename) and is idle again. For every step, the longest time the
// main thread took no event (a probe thread posts one every 2 ms) and the peak resident memory.
// Steps at BENCH_N and BENCH_N_LARGE registrations: choose one college, list all (全部内容),
// save one registration, export .csv, .xls and .xlsx; each against the engine doing the same
// reading.
#include <sqlite3.h>
#include <xcb/xcb.h>
#include <xcb/xtest.h>

#include <QAbstractEventDispatcher>
#include <QDir>
#include <QFile>
#include <QMdiArea>
#include <QMdiSubWindow>
#include <QPointer>
#include <QProcess>
#include <QStandardPaths>
#include <QTableView>
#include <QThread>
#include <atomic>
#include <chrono>
#include <cstdio>
#include <thread>

#include "benchutil.h"
#include "collect/submissions.h"
#include "data/funpub.h"
#include "data/makedb.h"
#include "platform/aside/aside.h"
#include "platform/controls/application.h"
#include "platform/controls/controls.h"
#include "platform/grid/dbgrideh.h"
#include "platform/ime/ime.h"
#include "registration/Unt_Input.h"

using namespace bench;
using Clock = std::chrono::steady_clock;

namespace {

double Now() {
    static const Clock::time_point t0 = Clock::now();
    return std::chrono::duration<double>(Clock::now() - t0).count();
}

// Paints of one widget, timed around their delivery.
class App : public TApplication {
  public:
    using TApplication::TApplication;
    QObject* watched = nullptr;
    double lastPaintEnd = 0;
    int paints = 0;
    double firstPaintWithRows = -1;  // since `armed`
    bool armed = false;
    std::function<bool()> hasRows;
    bool notify(QObject* o, QEvent* e) override {
        const bool paint = o == watched && e->type() == QEvent::Paint;
        const bool r = TApplication::notify(o, e);
        if (paint) {
            ++paints;
            lastPaintEnd = Now();
            if (armed && firstPaintWithRows < 0 && hasRows && hasRows())
                firstPaintWithRows = lastPaintEnd;
        }
        return r;
    }
};

// Posts an event to the main thread every 2 ms; the longest wait for one is the longest time
// the main thread took no event.
class Probe : public QObject {
  public:
    Probe() {
        thread_ = std::thread([this] {
            while (run_) {
                QCoreApplication::postEvent(this, new Ping(Now()));
                std::this_thread::sleep_for(std::chrono::milliseconds(2));
            }
        });
    }
    ~Probe() override {
        run_ = false;
        thread_.join();
        QCoreApplication::removePostedEvents(this);
    }
    void Reset() {
        longest_ = 0;
        start_ = Now();
    }
    double Longest() const { return longest_; }

  protected:
    bool event(QEvent* e) override {
        if (e->type() != kPing) return QObject::event(e);
        const double sent = static_cast<Ping*>(e)->sent;
        const double wait = Now() - sent;
        longest_ = std::max(longest_, wait);
        // Where in the step the long waits lie, for finding their cause.
        if (wait > 0.05 && sent >= gapEnd_) {
            gapEnd_ = Now();  // the pings sent within the same gap are not told again
            std::fprintf(stderr, "  wait of %.0f ms from %.0f ms into the step\n", wait * 1e3,
                         (sent - start_) * 1e3);
        }
        return true;
    }

  private:
    static constexpr QEvent::Type kPing = QEvent::Type(QEvent::User + 17);
    struct Ping : QEvent {
        explicit Ping(double t) : QEvent(kPing), sent(t) {}
        double sent;
    };
    std::atomic<bool> run_{true};
    std::thread thread_;
    double longest_ = 0;
    double start_ = 0;
    double gapEnd_ = 0;
};

// Key presses and clicks sent through the X server.
class XInput {
  public:
    XInput() {
        int screen = 0;
        c_ = xcb_connect(nullptr, &screen);
        if (xcb_connection_has_error(c_)) throw std::runtime_error("no X server on DISPLAY");
        xcb_screen_iterator_t it = xcb_setup_roots_iterator(xcb_get_setup(c_));
        for (; screen > 0; --screen) xcb_screen_next(&it);
        root_ = it.data->root;
        const xcb_setup_t* setup = xcb_get_setup(c_);
        min_ = setup->min_keycode;
        const int count = setup->max_keycode - setup->min_keycode + 1;
        xcb_get_keyboard_mapping_reply_t* map = xcb_get_keyboard_mapping_reply(
            c_, xcb_get_keyboard_mapping(c_, min_, quint8(count)), nullptr);
        if (!map) throw std::runtime_error("no keyboard mapping");
        per_ = map->keysyms_per_keycode;
        const xcb_keysym_t* syms = xcb_get_keyboard_mapping_keysyms(map);
        syms_.assign(syms, syms + count * per_);
        free(map);
    }
    ~XInput() { xcb_disconnect(c_); }

    void Key(xcb_keysym_t sym) {
        const quint8 code = Code(sym);
        xcb_test_fake_input(c_, XCB_KEY_PRESS, code, XCB_CURRENT_TIME, XCB_NONE, 0, 0, 0);
        xcb_test_fake_input(c_, XCB_KEY_RELEASE, code, XCB_CURRENT_TIME, XCB_NONE, 0, 0, 0);
        xcb_flush(c_);
    }
    void Click(QPoint global) {
        xcb_test_fake_input(c_, XCB_MOTION_NOTIFY, 0, XCB_CURRENT_TIME, root_, qint16(global.x()),
                            qint16(global.y()), 0);
        xcb_test_fake_input(c_, XCB_BUTTON_PRESS, 1, XCB_CURRENT_TIME, XCB_NONE, 0, 0, 0);
        xcb_test_fake_input(c_, XCB_BUTTON_RELEASE, 1, XCB_CURRENT_TIME, XCB_NONE, 0, 0, 0);
        xcb_flush(c_);
    }

  private:
    quint8 Code(xcb_keysym_t sym) const {
        for (std::size_t i = 0; i < syms_.size(); i += std::size_t(per_))
            if (syms_[i] == sym) return quint8(min_ + i / std::size_t(per_));
        throw std::runtime_error("no key for a keysym");
    }
    xcb_connection_t* c_;
    xcb_window_t root_;
    quint8 min_ = 8;
    int per_ = 1;
    std::vector<xcb_keysym_t> syms_;
};

constexpr xcb_keysym_t kUp = 0xff52, kDown = 0xff54;

// VmRSS or VmHWM (the peak since the last reset) of this process, in bytes.
std::size_t StatusBytes(const char* field) {
    QFile f(QStringLiteral("/proc/self/status"));
    if (!f.open(QIODevice::ReadOnly)) return 0;
    const QByteArray name = QByteArray(field) + ':';
    for (const QByteArray& line : f.readAll().split('\n'))
        if (line.startsWith(name))
            return line.mid(name.size()).trimmed().split(' ')[0].toULongLong() * 1024;
    return 0;
}

void ResetPeak() {
    QFile f(QStringLiteral("/proc/self/clear_refs"));
    if (f.open(QIODevice::WriteOnly)) f.write("5");
}

struct Step {
    double seconds = 0;     // until the last work for it
    double firstRows = -1;  // until the first paint showing rows
    double freeze = 0;      // longest time without taking an event
    std::size_t peak = 0;   // peak resident memory during it
    std::size_t before = 0;
    int paints = 0;  // of the grid
};

class Window {
  public:
    Window(App& app, Program& program) : app_(app), program_(program) {
        area_.resize(1200, 900);
        f_ = new TFrm_Input;
        area_.addSubWindow(f_)->showMaximized();
        area_.show();
        area_.activateWindow();
        app.watched = f_->DBGridEh1->View()->viewport();
        app.hasRows = [this] { return f_->DBGridEh1->View()->model()->rowCount() > 0; };
        Idle();
        f_->ComboBox6->setFocus();
        Idle();
    }
    ~Window() { delete f_; }
    TFrm_Input* Form() const { return f_; }

    // Runs the event loop until the step's work is done and nothing else happens for 200 ms;
    // gives the time the last work ended.
    double Idle(double since = 0) {
        QAbstractEventDispatcher* d = QAbstractEventDispatcher::instance();
        double lastBusy = since;
        double quietSince = Now();
        for (;;) {
            const double t = Now();
            d->processEvents(QEventLoop::AllEvents);
            const double after = Now();
            if (after - t > 0.0003 || f_->ADOQuery1->Fetching() || AsideRunning() ||
                app_.lastPaintEnd > lastBusy) {
                lastBusy = std::max(after, app_.lastPaintEnd);
                quietSince = after;
            }
            if (after - quietSince > 0.2) return lastBusy;
            QThread::usleep(200);
        }
    }

    // One step: `act` sends the input; the step is done when `done` holds and all is quiet.
    Step Run(const std::function<void()>& act, const std::function<bool()>& done = {}) {
        Step s;
        QCoreApplication::processEvents();  // what came while the benchmark itself worked
        ResetPeak();
        s.before = StatusBytes("VmRSS");
        probe_.Reset();
        app_.armed = true;
        app_.firstPaintWithRows = -1;
        const int paints = app_.paints;
        const double t0 = Now();
        act();
        double end;
        do {
            end = Idle(t0);
        } while (done && !done());
        s.seconds = end - t0;
        s.firstRows = app_.firstPaintWithRows < 0 ? -1 : app_.firstPaintWithRows - t0;
        s.freeze = probe_.Longest();
        s.peak = StatusBytes("VmHWM");
        s.paints = app_.paints - paints;
        std::fprintf(stderr,
                     "step: %.1f ms, first rows %.1f ms, freeze %.1f ms, %d paints, rss %zu -> "
                     "peak %zu MiB\n",
                     s.seconds * 1e3, s.firstRows * 1e3, s.freeze * 1e3, s.paints, s.before >> 20,
                     s.peak >> 20);
        app_.armed = false;
        return s;
    }

    XInput& Input() { return input_; }
    QPoint Center(QWidget* w) const { return w->mapToGlobal(w->rect().center()); }

  private:
    App& app_;
    Program& program_;
    QMdiArea area_;
    QPointer<TFrm_Input> f_;
    Probe probe_;
    XInput input_;
};

// The same statement stepped by the engine, reading the grid's 13 columns as UTF-16.
double EngineRead(sqlite3* db, const QString& sql, const QStringList& columns) {
    sqlite3_stmt* s = nullptr;
    const QByteArray t = sql.toUtf8();
    if (sqlite3_prepare_v2(db, t.constData(), int(t.size()), &s, nullptr) != SQLITE_OK)
        throw std::runtime_error(sqlite3_errmsg(db));
    std::vector<int> idx;
    for (int c = 0; c < sqlite3_column_count(s); ++c)
        if (columns.contains(QString::fromUtf8(sqlite3_column_name(s, c)), Qt::CaseInsensitive))
            idx.push_back(c);
    volatile std::size_t sink = 0;
    const double t0 = Now();
    while (sqlite3_step(s) == SQLITE_ROW)
        for (int c : idx) {
            sqlite3_column_text16(s, c);
            sink = sink + std::size_t(sqlite3_column_bytes16(s, c));
        }
    const double secs = Now() - t0;
    sqlite3_finalize(s);
    return secs;
}

// What the program's record of a full submission does, by the engine alone: the batch, then the
// program's own statements marking the rows of `listing`, in one transaction.
void RecordByEngine(sqlite3* db, const QString& listing, int rows) {
    auto exec = [&](const QString& sql) {
        char* error = nullptr;
        if (sqlite3_exec(db, sql.toUtf8().constData(), nullptr, nullptr, &error) != SQLITE_OK) {
            const std::string why = error ? error : "failed";
            sqlite3_free(error);
            throw std::runtime_error("record by the engine: " + why);
        }
    };
    exec(QStringLiteral("BEGIN IMMEDIATE"));
    exec(QStringLiteral("Insert Into Sub_Batch(Time,Kind,FileName,Rows) Values(datetime(),"
                        "'全部报盘','ref.csv',%1)")
             .arg(rows));
    const qint64 batch = sqlite3_last_insert_rowid(db);
    for (const QString& mark : Submissions::MarkStatements(Submissions::Kind::All, listing, batch))
        exec(mark);
    exec(QStringLiteral("COMMIT"));
}

Stats Of(std::vector<double> v) { return Summarize(std::move(v)); }

struct Results {
    std::vector<double> college, collegeRef, listAll, listRef, firstRows, save, csv, xls, xlsx,
        cliCsv, cliSameWork;
    double firstCsv = 0;    // the first full submission, every row new to the record
    double freeze[6] = {};  // college, list, save, csv, xls, xlsx
    std::size_t listPeak = 0, exportExtra = 0;
};

Results Measure(App& app, int n, int runs) {
    std::fprintf(stderr, "making a database of %d registrations...\n", n);
    Program program(n);
    Window w(app, program);
    TFrm_Input* f = w.Form();
    QStringList columns;
    for (int c = 0; c < f->DBGridEh1->Columns().Count(); ++c)
        columns << f->DBGridEh1->Columns()[c]->FieldName();
    sqlite3* db = program.Connection()->Handle();
    Results r;
    auto keep = [](double& slot, double v) { slot = std::max(slot, v); };

    // One college: from college 1 to 2 and back, the class list refilled and the grid painted.
    w.Run([&] { w.Input().Key(kDown); });  // 全部内容 -> college 1, not measured
    for (int i = 0; i < runs + 1; ++i) {
        const Step s = w.Run([&] { w.Input().Key(i % 2 ? kUp : kDown); });
        const double ref = EngineRead(db, f->ADOQuery1->SQL.Text(), columns);
        if (i == 0) continue;  // warm-up
        r.college.push_back(s.seconds);
        r.collegeRef.push_back(ref);
        keep(r.freeze[0], s.freeze);
    }
    if (f->ComboBox6->ItemIndex() == 2) w.Run([&] { w.Input().Key(kUp); });
    // List all: from college 1 up to 全部内容, then down again (not measured).
    for (int i = 0; i < runs + 1; ++i) {
        const Step s = w.Run([&] { w.Input().Key(kUp); });
        if (f->ADOQuery1->RecordCount() != n)
            throw std::runtime_error("list all lists another count");
        const double ref = EngineRead(db, f->ADOQuery1->SQL.Text(), columns);
        if (i > 0) {
            r.listAll.push_back(s.seconds);
            r.firstRows.push_back(s.firstRows);
            r.listRef.push_back(ref);
            keep(r.freeze[1], s.freeze);
            r.listPeak = std::max(r.listPeak, s.peak);
        }
        if (i < runs) w.Run([&] { w.Input().Key(kDown); });
    }

    // Save one registration while the whole list is shown, on a row in the middle: college 1
    // chosen, then the class list closed on 全部内容 (every college's registrations), then a class
    // and the codes chosen (not measured).
    w.Run([&] { w.Input().Key(kDown); });
    f->ComboBox1->setItemIndex(0);
    f->ComboBox1CloseUp(f->ComboBox1);
    w.Idle();
    for (TComboBox* box : {f->ComboBox1, f->ComboBox2, f->ComboBox3, f->ComboBox4})
        box->setItemIndex(1);
    long person = 5000000;
    for (int i = 0; i < runs + 1; ++i) {
        f->Edit1->setText(QStringLiteral("王明"));
        f->Edit2->setText(mkdb::IdNumberFor(person++));
        f->Edit3->setText(QStringLiteral("13800001111"));
        f->ADOQuery1->SetRecNo(n / 2);
        w.Idle();
        const int before = f->ADOQuery1->RecordCount();
        const QString on = f->ADOQuery1->FieldByName(QStringLiteral("ID")).AsString();
        const Step s = w.Run([&] { w.Input().Click(w.Center(f->BitBtn1)); });
        if (f->ADOQuery1->RecordCount() != before + 1 || !f->Edit1->Text().isEmpty())
            throw std::runtime_error("the save did not complete");
        if (f->ADOQuery1->FieldByName(QStringLiteral("ID")).AsString() != on ||
            f->DBGridEh1->View()->currentIndex().row() != f->ADOQuery1->RecNo() - 1)
            throw std::runtime_error("the grid is not back on its row after the save");
        if (i == 0) continue;
        r.save.push_back(s.seconds);
        keep(r.freeze[2], s.freeze);
    }

    // Exports of the whole list through the export button, against sqlite3 -csv.
    const QString cli = QStandardPaths::findExecutable(QStringLiteral("sqlite3"));
    const QString dir = program.Dir();
    const int exportRuns = std::max(2, runs / 2);
    for (int i = 0; i < exportRuns + 1; ++i) {
        // The save dialog's entries: 4 .csv, 1 .xls, 6 .xlsx.
        const struct {
            int entry;
            const char* name;
            std::vector<double>& times;
            double& freeze;
        } kinds[] = {{4, "list%1.csv", r.csv, r.freeze[3]},
                     {1, "list%1.xls", r.xls, r.freeze[4]},
                     {6, "list%1.xlsx", r.xlsx, r.freeze[5]}};
        for (const auto& kind : kinds) {
            const QString file = dir + QString::fromLatin1(kind.name).arg(i);
            program.Boxes().ExpectSave(file, kind.entry);
            const Step s = w.Run([&] { w.Input().Click(w.Center(f->BitBtn6)); },
                                 [&] { return QFile::exists(file); });
            if (i == 0 && kind.entry == 4) r.firstCsv = s.seconds;
            if (i == 0) continue;
            kind.times.push_back(s.seconds);
            keep(kind.freeze, s.freeze);
            r.exportExtra = std::max(r.exportExtra, s.peak > s.before ? s.peak - s.before : 0);
            QFile::remove(file);
        }
        if (cli.isEmpty()) continue;
        // The list the exports wrote, by the engine's own shell; then, the same work as the
        // export button, the submission recorded by the program's statements.
        const QString exported = f->ADOQuery1->SQL.Text();
        const double t0 = Now();
        QProcess p;
        p.setStandardOutputFile(dir + QStringLiteral("ref.csv"));
        p.start(cli, {QStringLiteral("-csv"), program.DbPath(), exported});
        if (!p.waitForFinished(-1) || p.exitCode() != 0)
            throw std::runtime_error("sqlite3 -csv failed");
        const double written = Now();
        RecordByEngine(db, exported, f->ADOQuery1->RecordCount());
        f->ADOQuery1->TakeContentVersion();  // the record changed nothing the list shows
        if (i > 0) {
            r.cliCsv.push_back(written - t0);
            r.cliSameWork.push_back(Now() - t0);
        }
    }
    if (!program.Boxes().Failures().isEmpty() || program.Boxes().Remaining() != 0)
        throw std::runtime_error("a box came that was not expected, or an expected one did not");
    return r;
}

QString Size(int n) {
    return n >= 1000000 ? QStringLiteral("%1M").arg(n / 1000000)
                        : QStringLiteral("%1k").arg(n / 1000);
}

Pair P(std::vector<double> program, std::vector<double> reference) {
    return {Of(std::move(program)), Of(std::move(reference))};
}
Pair Limit(std::vector<double> program, double limit) {
    return {Of(std::move(program)), Of({limit})};
}

}  // namespace

int main(int argc, char** argv) {
    App app(argc, argv);
    ime::SetCurrent(ime::MakeNone());  // no input method service is started for a benchmark
    try {
        const int runs = std::max(2, Runs(5) / 2);
        const int small = Students("BENCH_N", 100000);
        const int large = Students("BENCH_N_LARGE", 1000000);
        const QString freezeNote =
            QStringLiteral("freeze (ms) college %1, list %2, save %3, csv %4, xls %5, xlsx %6");
        auto freezes = [&](const Results& r) {
            return freezeNote.arg(r.freeze[0] * 1e3, 0, 'f', 0)
                .arg(r.freeze[1] * 1e3, 0, 'f', 0)
                .arg(r.freeze[2] * 1e3, 0, 'f', 0)
                .arg(r.freeze[3] * 1e3, 0, 'f', 0)
                .arg(r.freeze[4] * 1e3, 0, 'f', 0)
                .arg(r.freeze[5] * 1e3, 0, 'f', 0);
        };
        for (int n : {small, large}) {
            const Results r = Measure(app, n, runs);
            const QString at = QStringLiteral(" at ") + Size(n);
            Print({QStringLiteral("9a one college end to end") + at, QStringLiteral("key press"),
                   QStringLiteral("engine read"), QStringLiteral("ms"), 1e3, true, 1.5, 0,
                   QStringLiteral("class list refilled and grid painted vs the same filter "
                                  "stepped, 13 columns as UTF-16; ") +
                       freezes(r)},
                  P(r.college, r.collegeRef));
            Print({QStringLiteral("9b first rows painted after 全部内容") + at,
                   QStringLiteral("key press"), QStringLiteral("limit"), QStringLiteral("ms"), 1e3,
                   true, 1.0, 0,
                   QStringLiteral("a raw-table viewer paints its first rows of 1M in 0.65 s")},
                  Limit(r.firstRows, 0.3));
            Print({QStringLiteral("9c full list ready") + at, QStringLiteral("key press"),
                   QStringLiteral("engine read"), QStringLiteral("ms"), 1e3, true, 1.3, 0,
                   QStringLiteral("every row in the grid, last paint, vs the view stepped, 13 "
                                  "columns as UTF-16; peak %1 MiB")
                       .arg(r.listPeak >> 20)},
                  P(r.listAll, r.listRef));
            Print({QStringLiteral("9d save one registration") + at, QStringLiteral("click"),
                   QStringLiteral("engine read"), QStringLiteral("ms"), 1e3, true, 1.5, 0,
                   QStringLiteral("on the middle row of the whole list, until the grid is back on "
                                  "it against reading the whole list")},
                  P(r.save, r.listRef));
            Print({QStringLiteral("9e export .csv") + at, QStringLiteral("click"),
                   QStringLiteral("sqlite3 -csv"), QStringLiteral("ms"), 1e3, true, 1.1, 0,
                   QStringLiteral("through the export button, until the file is renamed into "
                                  "place and the submission recorded")},
                  P(r.csv, r.cliCsv));
            Print({QStringLiteral("9e2 export .csv, the same work") + at, QStringLiteral("click"),
                   QStringLiteral("csv + record"), QStringLiteral("ms"), 1e3, true, 1.1, 0,
                   QStringLiteral("reference: sqlite3 -csv, then the record's statements by the "
                                  "C API; the first submission (every row new) took %1 ms")
                       .arg(r.firstCsv * 1e3, 0, 'f', 0)},
                  P(r.csv, r.cliSameWork));
            Print({QStringLiteral("9f export .xls") + at, QStringLiteral("click"),
                   QStringLiteral("sqlite3 -csv"), QStringLiteral("ms"), 1e3, true, 1.5, 0,
                   QStringLiteral("through the export button, until the file is renamed into "
                                  "place and the submission recorded")},
                  P(r.xls, r.cliCsv));
            Print({QStringLiteral("9f2 export .xls, the same work") + at, QStringLiteral("click"),
                   QStringLiteral("csv + record"), QStringLiteral("ms"), 1e3, true, 1.5, 0,
                   QStringLiteral("reference as 9e2")},
                  P(r.xls, r.cliSameWork));
            Print({QStringLiteral("9f3 export .xlsx") + at, QStringLiteral("click"),
                   QStringLiteral("sqlite3 -csv"), QStringLiteral("ms"), 1e3, true, 1.5, 0,
                   QStringLiteral("through the export button, until the file is renamed into "
                                  "place and the submission recorded")},
                  P(r.xlsx, r.cliCsv));
            Print({QStringLiteral("9g extra memory during any export") + at,
                   QStringLiteral("peak - before"), QStringLiteral("limit"), QStringLiteral("MiB"),
                   1.0 / (1 << 20), true, 1.0, 0, QString()},
                  Limit({double(r.exportExtra)}, 64.0 * (1 << 20)));
            const double longest = *std::max_element(std::begin(r.freeze), std::end(r.freeze));
            // Every step's work, the exports and the record included, runs off the window's
            // thread: it never stays away from its event loop longer than this.
            Print({QStringLiteral("9h longest freeze in any step") + at, QStringLiteral("probe"),
                   QStringLiteral("limit"), QStringLiteral("ms"), 1e3, true, 1.0, 0, freezes(r)},
                  Limit({longest}, 0.05));
        }
    } catch (const std::exception& e) {
        std::fprintf(stderr, "bench_e2e: %s\n", e.what());
        return 1;
    }
    return 0;
}
