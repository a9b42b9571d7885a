// Start-up until the main window is shown, watched from outside: the time from starting the
// process until its window is mapped, exposed, and has its first pixels painted (read back from
// the X server), for the program and for a Qt program showing one empty window. Needs an X
// server on DISPLAY with a black root (Xvfb -br), which the run script starts.
#include <poll.h>
#include <xcb/xcb.h>

#include <QCoreApplication>
#include <QDir>
#include <QFile>
#include <QProcess>
#include <QSet>
#include <chrono>
#include <cstdio>

#include "benchutil.h"

using namespace bench;

namespace {

using Clock = std::chrono::steady_clock;

// Times are seconds from just before the process is started; -1 means the event has not been seen,
// which is what the loop in Watch tests.
struct Shown {
    double mapped = -1, exposed = -1, painted = -1;
    int libraries = 0;  // shared objects mapped once painted
};

// The shared objects a process has mapped: what its start-up had to load.
int MappedLibraries(qint64 pid) {
    // A library has several lines here, one for each mapped segment. Keying the set on the text
    // from the first slash onward counts its path once, so four lines ending in
    // /usr/lib/libxcb.so.1 add 1. An unreadable file gives 0, not an error.
    QFile maps(QStringLiteral("/proc/%1/maps").arg(pid));
    if (!maps.open(QIODevice::ReadOnly)) return 0;
    QSet<QByteArray> files;
    for (const QByteArray& line : maps.readAll().split('\n')) {
        const qsizetype slash = line.indexOf('/');
        if (slash >= 0 && line.contains(".so")) files.insert(line.mid(slash));
    }
    return int(files.size());
}

// One connection serves all the runs, one process after another. Watch therefore starts by
// emptying the queue and ends by killing its process, so that one run's window is not taken for
// the next one's.
class Display {
  public:
    Display() {
        int n = 0;
        // The screen number named by DISPLAY comes back in n, and the iterator is stepped that
        // many times: ":0.1" gives n = 1, one step, the second screen.
        c_ = xcb_connect(nullptr, &n);
        // xcb_connect returns a connection object even when it fails, so the error has to be asked
        // for.
        if (xcb_connection_has_error(c_)) throw std::runtime_error("no X server on DISPLAY");
        xcb_screen_iterator_t it = xcb_setup_roots_iterator(xcb_get_setup(c_));
        for (; n > 0; --n) xcb_screen_next(&it);
        root_ = it.data->root;
        // Selected on the root, this mask makes the server report the creation and mapping of
        // top-level windows that belong to other clients.
        const uint32_t mask = XCB_EVENT_MASK_SUBSTRUCTURE_NOTIFY;
        xcb_change_window_attributes(c_, root_, XCB_CW_EVENT_MASK, &mask);
        // The selection must be in force before a process starts, or its first window could be
        // created unreported.
        Sync();
    }
    ~Display() { xcb_disconnect(c_); }

    // A round trip: the server handles a client's requests in order, so once this cheap one is
    // answered all earlier ones have been processed. xcb leaves the reply for the caller to free.
    void Sync() { free(xcb_get_input_focus_reply(c_, xcb_get_input_focus(c_), nullptr)); }

    // Starts the program and follows its first large top-level window.
    Shown Watch(const QString& program, const QStringList& args, const QString& dir) {
        Drain();
        QProcess p;
        p.setProgram(program);
        p.setArguments(args);
        p.setWorkingDirectory(dir);
        QProcessEnvironment env = QProcessEnvironment::systemEnvironment();
        // Overrides any platform set in the environment; a window opened elsewhere than on this X
        // server would not be seen.
        env.insert(QStringLiteral("QT_QPA_PLATFORM"), QStringLiteral("xcb"));
        p.setProcessEnvironment(env);
        p.setStandardOutputFile(QProcess::nullDevice());
        // Taken before start(), so that creating the process counts as part of the start-up.
        const auto t0 = Clock::now();
        auto since = [&] { return std::chrono::duration<double>(Clock::now() - t0).count(); };
        p.start();
        Shown s;
        xcb_window_t win = 0;
        int cx = 0, cy = 0;
        pollfd fd{xcb_get_file_descriptor(c_), POLLIN, 0};
        // A process that paints nothing within 30 seconds leaves painted at -1; it is still killed
        // below before the exception is raised.
        while (s.painted < 0 && since() < 30) {
            // The wait is at most 1 ms and its result is ignored: waiting for a reply may already
            // have moved events from the socket into xcb's queue, and the pixel has to be looked
            // at even when no event comes.
            poll(&fd, 1, 1);
            while (xcb_generic_event_t* ev = xcb_poll_for_event(c_)) {
                // The top bit only tells that the event was sent by another client; without it the
                // type compares with the constants.
                switch (ev->response_type & 0x7f) {
                    case XCB_CREATE_NOTIFY: {
                        auto* e = reinterpret_cast<xcb_create_notify_event_t*>(ev);
                        if (e->parent == root_) {
                            // Expose goes only to clients that asked for it, so it is requested at
                            // creation, before the window is mapped, and flushed at once. Event
                            // masks are kept per client, so the program's own selection is
                            // unaffected.
                            const uint32_t mask = XCB_EVENT_MASK_EXPOSURE;
                            xcb_change_window_attributes(c_, e->window, XCB_CW_EVENT_MASK, &mask);
                            xcb_flush(c_);
                        }
                        break;
                    }
                    case XCB_MAP_NOTIFY: {
                        auto* e = reinterpret_cast<xcb_map_notify_event_t*>(ev);
                        // The first window accepted stays the one watched; later ones are ignored.
                        if (win || e->event != root_) break;
                        xcb_get_geometry_reply_t* g =
                            xcb_get_geometry_reply(c_, xcb_get_geometry(c_, e->window), nullptr);
                        // Small helper windows are passed over, and a window already gone gives no
                        // reply. The centre is the point sampled for paint: 1280 x 1024 gives 640,
                        // 512.
                        if (g && g->width > 200 && g->height > 200) {
                            win = e->window;
                            cx = g->width / 2;
                            cy = g->height / 2;
                            s.mapped = since();
                        }
                        free(g);
                        break;
                    }
                    case XCB_EXPOSE: {
                        auto* e = reinterpret_cast<xcb_expose_event_t*>(ev);
                        // An exposure may arrive as several rectangles; the first one sets the
                        // time.
                        if (e->window == win && s.exposed < 0) s.exposed = since();
                        break;
                    }
                    default:
                        break;
                }
                free(ev);
            }
            // Asked on every pass once the window is known, after the queued events, so the
            // resolution is about the poll interval plus a round trip.
            if (win && Painted(win, cx, cy)) s.painted = since();
        }
        // Must come before the kill, since the /proc entry disappears with the process.
        if (s.painted >= 0) s.libraries = MappedLibraries(p.processId());
        p.kill();
        p.waitForFinished();
        if (s.painted < 0)
            throw std::runtime_error(("no window painted by " + program).toStdString());
        return s;
    }

  private:
    // The server paints nothing into the program's window (no background): a pixel that is no
    // longer the black of the root has been painted by the program.
    bool Painted(xcb_window_t w, int x, int y) {
        // One pixel with all its planes. A request that fails, as for a window not viewable, gives
        // no reply and counts as not painted yet.
        xcb_get_image_reply_t* r = xcb_get_image_reply(
            c_, xcb_get_image(c_, XCB_IMAGE_FORMAT_Z_PIXMAP, w, int16_t(x), int16_t(y), 1, 1, ~0u),
            nullptr);
        if (!r) return false;
        const uint8_t* d = xcb_get_image_data(r);
        const int n = xcb_get_image_data_length(r);
        bool painted = false;
        // At 32 bits a pixel with the low byte first, the colour is in the first three bytes and
        // the fourth is padding, which must not count. One nonzero byte is enough: pure blue, ff
        // 00 00, is painted.
        for (int i = 0; i < n && i < 3; ++i) painted = painted || d[i] != 0;
        free(r);
        return painted;
    }
    void Drain() {
        // Events the server produced before the reply arrive ahead of it, so after this the loop
        // below finds them all in the queue.
        Sync();
        while (xcb_generic_event_t* ev = xcb_poll_for_event(c_)) free(ev);
    }

    xcb_connection_t* c_ = nullptr;
    xcb_window_t root_ = 0;
};

}  // namespace

int main(int argc, char** argv) {
    QCoreApplication app(argc, argv);
    try {
        const QString bin = QCoreApplication::applicationDirPath();
        const QString empty = bin + QStringLiteral("/bench_emptywindow");
        const int n = Students("BENCH_N", 100000);
        std::fprintf(stderr, "making a program directory with %d registrations...\n", n);
        // The program beside its own Data/db.mdb, as users have it.
        Program dir(n);
        const QString program = dir.Dir() + QStringLiteral("Project1");
        if (!QFile::copy(bin + QStringLiteral("/Project1"), program))
            throw std::runtime_error("cannot copy Project1");
        QFile::setPermissions(program, QFile::permissions(program) | QFileDevice::ExeOwner);
        Display display;
        const QString median = QStringLiteral("%1 / %2 ms");
        auto compare = [&](const QString& name, const QString& label, const QStringList& args,
                           double target) {
            // Compare keeps just the figure a callable returns, the painted time; the mapped and
            // exposed times are collected here on the side.
            std::vector<double> pm, pe, rm, re;
            int pl = 0, rl = 0;
            auto watch = [&](const QString& exe, const QStringList& a, std::vector<double>& mapped,
                             std::vector<double>& exposed, int& libraries) {
                const Shown s = display.Watch(exe, a, dir.Dir());
                mapped.push_back(s.mapped);
                exposed.push_back(s.exposed);
                // Overwritten on each run, so the row shows the count of the last one.
                libraries = s.libraries;
                return s.painted;
            };
            const int warmup = 2;
            Pair p = Compare(
                warmup, Runs(7), [&] { return watch(program, {}, pm, pe, pl); },
                [&] { return watch(empty, args, rm, re, rl); });
            // Mapped and exposed are recorded in the warm-up too; only the measured runs count.
            auto ms = [&](std::vector<double>& v) {
                // With the default of 7 runs the vector holds 9 times and the first 2 go. The
                // erase changes the vector itself, so this may be called only once for each.
                v.erase(v.begin(), v.begin() + warmup);
                return QString::number(Summarize(v).median * 1e3, 'f', 1);
            };
            Print({name, QStringLiteral("Project1"), label, QStringLiteral("ms"), 1e3, true, target,
                   0,
                   QStringLiteral("until painted; mapped ") + median.arg(ms(pm), ms(rm)) +
                       QStringLiteral(", exposed ") + median.arg(ms(pe), ms(re)) +
                       QStringLiteral(", shared libraries %1 / %2").arg(pl).arg(rl) +
                       QStringLiteral(" (program / reference)")},
                  p);
        };
        compare(QStringLiteral("7 start-up until the main window is painted"),
                QStringLiteral("empty Qt window"), {}, 1.5);
        compare(QStringLiteral("7a start-up, against a window with one Chinese menu"),
                QStringLiteral("Qt window+menu"), {QStringLiteral("--menu")}, 1.2);
    } catch (const std::exception& e) {
        std::fprintf(stderr, "bench_startup: %s\n", e.what());
        return 1;
    }
    return 0;
}
