// Listing through the enrolment view into the grid, one college's list, the next key, and the
// grid's CSV and XLS exports, each against the engine doing the same work by itself.
// Arguments pick measurements (list, college, export, nextcode); none runs them all.
#include <sqlite3.h>

#include <QAbstractItemModel>
#include <QApplication>
#include <QFile>
#include <QProcess>
#include <QStandardPaths>
#include <QTableView>
#include <cstdio>

#include "benchutil.h"
#include "data/funpub.h"
#include "data/statements.h"
#include "platform/grid/gridexport.h"
#include "registrationgrid.h"

using namespace bench;

namespace {

// Results are added to this volatile so that the compiler cannot drop the reads being timed.
volatile std::size_t g_sink = 0;

// Owns one prepared statement, compiled before any clock starts, so Step measures the reading
// alone. It must be destroyed before its connection closes. When preparing fails, SQLite leaves
// `s` null, so the throw leaks nothing.
struct Statement {
    sqlite3_stmt* s = nullptr;
    Statement(sqlite3* db, const QString& sql) {
        const QByteArray t = sql.toUtf8();
        if (sqlite3_prepare_v2(db, t.constData(), int(t.size()), &s, nullptr) != SQLITE_OK)
            throw std::runtime_error(sqlite3_errmsg(db));
    }
    ~Statement() { sqlite3_finalize(s); }
    double Step() const {
        return Seconds([&] { g_sink = g_sink + StepAll(s); });
    }
};

// The condition is true for every row; it fills the place where a filter goes, and the one-college
// list extends the same beginning with its own conditions.
const QString kAll = Sql::RegistrationList(QStringLiteral(" Where 1=1 "));

// Listing `sql` into the grid: its rows read through the grid's model (every cell of the grid's
// columns, as text), and separately until the grid has painted its first screen (the view reads
// only the rows it shows), both against the engine stepping the same statement.
void Listing(RegistrationGrid& g, const Program& program, const QString& sql, const QString& number,
             const QString& what, double absLimit, int warmup, int runs, bool utf16Anchor) {
    Statement ref(program.Connection()->Handle(), sql);
    // Called inside the timed part, so the program's side pays for running the statement anew each
    // time, while `ref` was prepared once.
    auto listed = [&] {
        if (!RunSQL(&g.query, sql)) throw std::runtime_error("listing failed");
    };
    Pair model = Compare(
        warmup, runs,
        [&] {
            return Seconds([&] {
                listed();
                g_sink = g_sink + ReadModel(g.grid);
            });
        },
        [&] { return ref.Step(); });
    // Taken after the model runs, when the list has been read to its end, and used again for the
    // first-screen line.
    const QString rows = QString::number(g.query.RecordCount()) + QStringLiteral(" rows");
    Print({number + QLatin1Char(' ') + what + QStringLiteral(" into the grid's model"),
           QStringLiteral("RunSQL+model"), QStringLiteral("sqlite3 step"), QStringLiteral("ms"),
           1e3, true, 2.0, absLimit,
           rows + QStringLiteral("; 13 columns read as QString, 18 stepped as UTF-8")},
          model);
    // QString holds UTF-16, so the program has to convert what the engine stores. Here the engine
    // is made to deliver UTF-16 too, which takes that difference out of the comparison.
    if (utf16Anchor) {
        Pair p = Compare(
            warmup, runs,
            [&] {
                return Seconds([&] {
                    listed();
                    g_sink = g_sink + ReadModel(g.grid);
                });
            },
            [&] { return Seconds([&] { g_sink = g_sink + StepAll(ref.s, true); }); });
        Print({number + QStringLiteral("c ") + what +
                   QStringLiteral(" into the grid's model, UTF-16 anchor"),
               QStringLiteral("RunSQL+model"), QStringLiteral("step as UTF-16"),
               QStringLiteral("ms"), 1e3, true, 2.0, absLimit,
               QStringLiteral("the engine gives every column as UTF-16 (sqlite3_column_text16)")},
              p);
    }
    // repaint draws before it returns, where update would only queue a paint that falls outside
    // the timing. The table's rows are drawn on the viewport, so that is the widget repainted.
    Pair shown = Compare(
        warmup, runs,
        [&] {
            return Seconds([&] {
                listed();
                g.grid.View()->viewport()->repaint();
            });
        },
        [&] { return ref.Step(); });
    Print({number + QStringLiteral("b ") + what + QStringLiteral(", first screen painted"),
           QStringLiteral("RunSQL+paint"), QStringLiteral("sqlite3 step"), QStringLiteral("ms"),
           1e3, true, 2.0, absLimit, rows},
          shown);
}

void Export(RegistrationGrid& g, const Program& program, int runs) {
    const QString cli = QStandardPaths::findExecutable(QStringLiteral("sqlite3"));
    if (cli.isEmpty()) {
        PrintSkipped(QStringLiteral("6 export CSV / XLS"),
                     QStringLiteral("the sqlite3 program is not installed"));
        return;
    }
    // The whole list as the registration window has it when its export button is pressed.
    if (!RunSQL(&g.query, kAll)) throw std::runtime_error("listing failed");
    const QString csv = program.Dir() + QStringLiteral("list.csv");
    const QString xls = program.Dir() + QStringLiteral("list.xls");
    const QString refCsv = program.Dir() + QStringLiteral("ref.csv");
    // The shell's output goes straight to a file, not through this process. Its time includes
    // starting the program and opening the database, and -1 sets no time limit.
    auto sqliteCsv = [&] {
        return Seconds([&] {
            QProcess p;
            p.setStandardOutputFile(refCsv);
            p.start(cli, {QStringLiteral("-csv"), program.DbPath(), kAll});
            if (!p.waitForFinished(-1) || p.exitCode() != 0)
                throw std::runtime_error("sqlite3 -csv failed");
        });
    };
    const int exportRuns = std::max(3, runs / 2);
    // In millions of bytes: 12345678 gives "12.3 MB". It is called only after the runs, when the
    // files exist.
    auto mb = [](const QString& f) {
        return QString::number(QFile(f).size() / 1e6, 'f', 1) + QStringLiteral(" MB");
    };
    Pair toCsv = Compare(
        1, exportRuns,
        [&] { return Seconds([&] { TDBGridEhExportAsCSV().ExportToFile(&g.grid, csv, false); }); },
        sqliteCsv);
    Print({QStringLiteral("6a export the list to CSV"), QStringLiteral("grid exporter"),
           QStringLiteral("sqlite3 -csv"), QStringLiteral("ms"), 1e3, true, 2.0, 0,
           mb(csv) + QStringLiteral(" (13 columns, GB18030) vs ") + mb(refCsv) +
               QStringLiteral(" (18, UTF-8)")},
          toCsv);
    // Measured against the same CSV reference, as the sqlite3 shell writes no XLS; the ratio given
    // to Print is therefore 4.0 rather than the 2.0 used for CSV.
    Pair toXls = Compare(
        1, exportRuns,
        [&] { return Seconds([&] { TDBGridEhExportAsXLS().ExportToFile(&g.grid, xls, false); }); },
        sqliteCsv);
    Print({QStringLiteral("6b export the list to XLS"), QStringLiteral("grid exporter"),
           QStringLiteral("sqlite3 -csv"), QStringLiteral("ms"), 1e3, true, 4.0, 0, mb(xls)},
          toXls);
}

void NextKey(int warmup, int runs) {
    const int n = Students("BENCH_N_LARGE", 1000000);
    std::fprintf(stderr, "making a database of %d registrations...\n", n);
    Program program(n);
    // One call is too short to time well, so a sample is 500 calls divided by 500: 10 ms for the
    // lot is 20 us a call. Both sides are divided alike.
    const int calls = 500;
    Statement ref(program.Connection()->Handle(),
                  QStringLiteral("SELECT MAX(ID) FROM Info_Students"));
    // Holds the last key for the printed note. Nothing is inserted between calls, so the table's
    // largest key stays the same throughout.
    QString last;
    Pair p = Compare(
        warmup, runs,
        [&] {
            return Seconds([&] {
                       for (int i = 0; i < calls; ++i)
                           last = NextCode(QStringLiteral("Info_Students"), QStringLiteral("ID"),
                                           QStringLiteral(" "), 7);
                   }) /
                   calls;
        },
        [&] {
            return Seconds([&] {
                       for (int i = 0; i < calls; ++i) g_sink = g_sink + StepAll(ref.s);
                   }) /
                   calls;
        });
    Print({QStringLiteral("3 NextCode"), QStringLiteral("NextCode"), QStringLiteral("MAX(ID)"),
           QStringLiteral("us"), 1e6, true, 2.0, 0,
           QStringLiteral("%1 rows, gives %2").arg(n).arg(last)},
          p);
}

}  // namespace

int main(int argc, char** argv) {
    QApplication app(argc, argv);
    const int runs = Runs(7);
    const QStringList args = app.arguments().mid(1);
    // Without arguments everything is wanted. A word that matches no measurement selects nothing,
    // and the program then ends with 0 and no results.
    auto wanted = [&](const char* what) {
        return args.isEmpty() || args.contains(QLatin1String(what));
    };
    try {
        if (wanted("list") || wanted("college") || wanted("export")) {
            const int n = Students("BENCH_N", 100000);
            std::fprintf(stderr, "making a database of %d registrations...\n", n);
            // Must come before the grid, whose constructor takes the shared connection. Being
            // declared first it is also destroyed last, after the grid's query has let go of it.
            Program program(n);
            RegistrationGrid g;
            // A hidden widget ignores repaint, so the grid is shown and its first events handled
            // before anything is timed.
            g.grid.show();
            QCoreApplication::processEvents();
            // The whole list gets 2 warm-ups and `runs` samples. One college is far shorter work,
            // so it gets 10 and three times as many: 21 when `runs` is 7.
            if (wanted("list"))
                Listing(g, program, kAll, QStringLiteral("1"), QStringLiteral("list all"), 0, 2,
                        runs, true);
            // One college with a person category, as the registration window filters.
            if (wanted("college"))
                Listing(g, program,
                        Sql::RegistrationList(
                            QStringLiteral(" Where 1=1  And XiS_ID = %1 And SortID = '11'").arg(3)),
                        QStringLiteral("2"), QStringLiteral("one college and category"), 10, 10,
                        runs * 3, false);
            // Export lists the registrations again by itself, so it does not matter which of the
            // measurements above ran before it.
            if (wanted("export")) Export(g, program, runs);
        }
        // Stands outside the block so that the first database is gone before the large one is
        // made.
        if (wanted("nextcode")) NextKey(2, runs);
    } catch (const std::exception& e) {
        std::fprintf(stderr, "bench_core: %s\n", e.what());
        return 1;
    }
    return 0;
}
