// The find window from a keystroke to its list painted, and the totals window read again, each
// against the engine running the same statement on the same index by itself.
#include <sqlite3.h>

#include <QApplication>
#include <QTableView>
#include <cstdio>

#include "benchutil.h"
#include "data/funpub.h"
#include "desk/Unt_Find.h"
#include "desk/Unt_Totals.h"
#include "desk/barchart.h"
#include "desk/finder.h"
#include "desk/totals.h"
#include "platform/grid/dbgrideh.h"

using namespace bench;

namespace {

// Takes the result of each reference read, so the compiler has to keep the work.
volatile std::size_t g_sink = 0;

// The engine alone: `sql` prepared once, its values bound as text, stepped to the end reading
// every column.
struct Reference {
    sqlite3_stmt* s = nullptr;
    Reference(sqlite3* db, const QString& sql) {
        const QByteArray t = sql.toUtf8();
        if (sqlite3_prepare_v2(db, t.constData(), int(t.size()), &s, nullptr) != SQLITE_OK)
            throw std::runtime_error(sqlite3_errmsg(db));
    }
    ~Reference() { sqlite3_finalize(s); }
    // The statement is reset before binding, because SQLite refuses new values on one that is
    // still being stepped. Binding is part of the measured time.
    double Run(const QVariantList& values) const {
        return Seconds([&] {
            sqlite3_reset(s);
            // SQLite numbers its parameters from 1, the list from 0.
            for (int i = 0; i < values.size(); ++i) {
                const QVariant& v = values[i];
                // Integers are bound as integers, since a number bound as text would compare
                // differently and could not serve as a LIMIT.
                if (v.typeId() == QMetaType::LongLong || v.typeId() == QMetaType::Int) {
                    sqlite3_bind_int64(s, i + 1, v.toLongLong());
                } else {
                    const QByteArray b = v.toString().toUtf8();
                    // SQLITE_TRANSIENT makes SQLite copy the bytes; `b` is gone before the
                    // statement is stepped.
                    sqlite3_bind_text(s, i + 1, b.constData(), int(b.size()), SQLITE_TRANSIENT);
                }
            }
            g_sink = g_sink + StepAll(s);
        });
    }
};

// Identity numbers of registrations spread over the file, to look up one after another.
QStringList Numbers(TADOConnection* c, int n) {
    TADOQuery q;
    q.SetConnection(c);
    // With row IDs running from 1, this takes rows 997, 1994 and so on: 64 numbers reach to row
    // 63808. A file with fewer than 997 rows gives none.
    q.SQL.Add(QStringLiteral("Select CID From Info_Students Where rowid % 997 = 0 Limit ?"));
    q.Parameters = {n};
    q.Open();
    QStringList out;
    for (q.First(); !q.Eof(); q.Next()) out << q.Fields(0).AsString();
    return out;
}

void Find(const Program& program, int students, int runs) {
    TFrm_Find f;
    f.resize(1000, 700);
    f.show();
    QCoreApplication::processEvents();
    const bool indexed = Finder::HasIndex(program.Connection());
    const QStringList numbers = Numbers(program.Connection(), 64);
    // Also protects the remainder by numbers.size() below, which would divide by zero.
    if (numbers.isEmpty()) throw std::runtime_error("no registrations");
    const QString shown = QString::number(students);

    struct Case {
        QString what;
        std::function<QString(int)> text;
        double absLimit;
    };
    // Each text depends on the run's number, so successive runs look for something else instead of
    // repeating one search.
    const Case cases[] = {
        {QStringLiteral("last six digits of an identity number"),
         [&](int i) { return numbers[i % numbers.size()].right(6); }, 100},
        {QStringLiteral("two characters of a name (read through)"),
         [](int i) { return i % 2 ? QStringLiteral("秀英") : QStringLiteral("建国"); }, 0},
    };
    // Counts on across both loops: 11a and 11b are the identity number without and with painting,
    // 11c and 11d the name.
    char letter = 'a';
    for (const Case& c : cases) {
        // The statement is the same for every text of a kind; only its values change.
        const Reference ref(program.Connection()->Handle(), Finder::Find(c.text(0), indexed).sql);
        for (bool paint : {false, true}) {
            // Separate counters, so both sides go through the same texts in the same order,
            // however their runs are interleaved.
            int p = 0, r = 0;
            Pair pair = Compare(
                3, runs,
                [&] {
                    // Set before the clock starts and searched for by a direct call, so neither
                    // the typing nor any delay after it is timed. The reference's values are
                    // likewise worked out before Run starts its clock.
                    f.Edit1->setText(c.text(p++));
                    return Seconds([&] {
                        f.Search();
                        if (paint) f.DBGridEh1->View()->viewport()->repaint();
                    });
                },
                [&] { return ref.Run(Finder::Find(c.text(r++), indexed).values); });
            // The label's text is what the last search left there. The absolute limit is passed
            // only for the painted case.
            Print(
                {QStringLiteral("11") + QLatin1Char(letter++) + QStringLiteral(" find, ") + c.what +
                     (paint ? QStringLiteral(", list painted, ") : QStringLiteral(", ")) + shown,
                 paint ? QStringLiteral("search+paint") : QStringLiteral("search"),
                 QStringLiteral("sqlite3 step"), QStringLiteral("ms"), 1e3, true, 1.5,
                 paint ? c.absLimit : 0,
                 f.Label2->text() +
                     (indexed ? QStringLiteral("; trigram index") : QStringLiteral("; no index")) +
                     (paint ? QStringLiteral("; the grid painting its screen is most of it")
                            : QStringLiteral("; statement, fetch and count, as after the pause"))},
                pair);
        }
    }
}

void TotalsWindow(const Program& program, int students, int runs) {
    TFrm_Totals f;
    f.resize(1000, 700);
    f.show();
    QCoreApplication::processEvents();
    // The grouping statement has no parameters, so Run is given an empty list below.
    const Reference ref(program.Connection()->Handle(), Totals::GroupCounts(Totals::By::Category));
    Pair pair = Compare(
        1, runs,
        [&] {
            return Seconds([&] {
                // Reads the totals again; the two repaints then draw table and chart at once,
                // inside the measured time.
                f.Refresh();
                f.DBGridEh1->View()->viewport()->repaint();
                f.ChartView1->repaint();
            });
        },
        [&] { return ref.Run({}); });
    Print({QStringLiteral("12 totals per college and category, ") + QString::number(students),
           QStringLiteral("refresh+paint"), QStringLiteral("GROUP BY step"), QStringLiteral("ms"),
           1e3, true, 1.5, 0,
           QString::number(f.GrandTotal()) + QStringLiteral(" counted; table and chart")},
          pair);
}

}  // namespace

int main(int argc, char** argv) {
    QApplication app(argc, argv);
    const int runs = Runs(7);
    try {
        const int n = Students("BENCH_N", 100000);
        const int large = Students("BENCH_N_LARGE", 1000000);
        {
            std::fprintf(stderr, "making a database of %d registrations...\n", n);
            Program program(n);
            // Searches in the smaller file are shorter, so three times as many are timed. Each
            // database has its own block and is gone before the next is made.
            Find(program, n, runs * 3);
        }
        {
            std::fprintf(stderr, "making a database of %d registrations...\n", large);
            Program program(large);
            Find(program, large, runs);
            // Totals are measured on the large file only, where the grouping has the most rows to
            // read.
            TotalsWindow(program, large, runs);
        }
    } catch (const std::exception& e) {
        std::fprintf(stderr, "bench_desk: %s\n", e.what());
        return 1;
    }
    return 0;
}
