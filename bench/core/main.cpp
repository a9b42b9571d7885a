// Listing through the enrolment view into the grid, one college's list, the next key, and the
// grid's CSV and XLS exports, each against the engine doing the same work by itself.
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

volatile std::size_t g_sink = 0;

struct Statement {
    sqlite3_stmt* s = nullptr;
    Statement(sqlite3* db, const QString& sql) {
        const QByteArray t = sql.toUtf8();
        if (sqlite3_prepare_v2(db, t.constData(), int(t.size()), &s, nullptr) != SQLITE_OK)
            throw std::runtime_error(sqlite3_errmsg(db));
    }
    ~Statement() { sqlite3_finalize(s); }
};

// Every cell of every row of the grid's columns, as the view asks for them.
std::size_t ReadModel(TDBGridEh& grid, int rows) {
    const QAbstractItemModel* m = grid.View()->model();
    const int cols = m->columnCount();
    std::size_t chars = 0;
    for (int r = 0; r < rows; ++r)
        for (int c = 0; c < cols; ++c) chars += std::size_t(m->data(m->index(r, c)).toString().size());
    return chars;
}

void Lists(int warmup, int runs) {
    const int n = Students("BENCH_N", 100000);
    std::fprintf(stderr, "making a database of %d registrations...\n", n);
    Program program(n);
    RegistrationGrid g;
    g.grid.show();
    QCoreApplication::processEvents();

    const QString all = Sql::RegistrationList(QStringLiteral(" Where 1=1 "));
    Statement ref(program.Connection()->Handle(), all);
    auto reference = [&] { return Seconds([&] { g_sink = g_sink + StepAllAsText(ref.s); }); };

    auto listed = [&] {
        if (!RunSQL(&g.query, all)) throw std::runtime_error("listing failed");
    };
    Pair model = Compare(warmup, runs, [&] {
        return Seconds([&] {
            listed();
            g_sink = g_sink + ReadModel(g.grid, g.grid.View()->model()->rowCount());
        });
    }, reference);
    const QString rows = QString::number(g.query.RecordCount());
    if (qEnvironmentVariableIsSet("BENCH_ONLY_LIST")) {
        Pair open = Compare(warmup, runs, [&] { return Seconds(listed); }, reference);
        Print({QStringLiteral("RunSQL alone"), QStringLiteral("RunSQL"), QStringLiteral("sqlite3 step"),
               QStringLiteral("ms"), 1e3, true, 2.0, 0, rows}, open);
        return;
    }
    Print({QStringLiteral("1 list all, every cell read via the grid model"), QStringLiteral("RunSQL+model"),
           QStringLiteral("sqlite3 step"), QStringLiteral("ms"), 1e3, true, 2.0, 0,
           rows + QStringLiteral(" rows, 13 grid columns read, 18 stepped")},
          model);

    Pair shown = Compare(warmup, runs, [&] {
        return Seconds([&] {
            listed();
            g.grid.View()->viewport()->repaint();
        });
    }, reference);
    Print({QStringLiteral("1b list all, grid repainted (first screen)"), QStringLiteral("RunSQL+paint"),
           QStringLiteral("sqlite3 step"), QStringLiteral("ms"), 1e3, true, 2.0, 0, rows + QStringLiteral(" rows")},
          shown);

    // One college with a person category, as the registration window filters.
    const int college = 3;
    const QString one = Sql::RegistrationList(
        QStringLiteral(" Where 1=1  And XiS_ID = %1 And SortID = '11'").arg(college));
    Statement refOne(program.Connection()->Handle(), one);
    Pair filtered = Compare(warmup * 5, runs * 3, [&] {
        return Seconds([&] {
            if (!RunSQL(&g.query, one)) throw std::runtime_error("listing failed");
            g_sink = g_sink + ReadModel(g.grid, g.grid.View()->model()->rowCount());
            g.grid.View()->viewport()->repaint();
        });
    }, [&] { return Seconds([&] { g_sink = g_sink + StepAllAsText(refOne.s); }); });
    Print({QStringLiteral("2 one college and category"), QStringLiteral("RunSQL+model+paint"),
           QStringLiteral("sqlite3 step"), QStringLiteral("ms"), 1e3, true, 2.0, 10,
           QString::number(g.query.RecordCount()) + QStringLiteral(" rows")},
          filtered);

    // Exports of the whole list as the registration window has it.
    listed();
    const QString csv = program.Dir() + QStringLiteral("list.csv");
    const QString xls = program.Dir() + QStringLiteral("list.xls");
    const QString refCsv = program.Dir() + QStringLiteral("ref.csv");
    const QString cli = QStandardPaths::findExecutable(QStringLiteral("sqlite3"));
    if (cli.isEmpty()) {
        PrintSkipped(QStringLiteral("6 export CSV / XLS"), QStringLiteral("the sqlite3 program is not installed"));
        return;
    }
    auto sqliteCsv = [&] {
        return Seconds([&] {
            QProcess p;
            p.setStandardOutputFile(refCsv);
            p.start(cli, {QStringLiteral("-csv"), program.DbPath(), all});
            if (!p.waitForFinished(-1) || p.exitCode() != 0) throw std::runtime_error("sqlite3 -csv failed");
        });
    };
    const int exportRuns = std::max(3, runs / 2);
    Pair toCsv = Compare(1, exportRuns, [&] {
        return Seconds([&] { SaveDBGridEhToExportFile<TDBGridEhExportAsCSV>(&g.grid, csv, false); });
    }, sqliteCsv);
    Print({QStringLiteral("6a export to CSV"), QStringLiteral("grid exporter"), QStringLiteral("sqlite3 -csv"),
           QStringLiteral("ms"), 1e3, true, 2.0, 0,
           QStringLiteral("%1 MB vs %2 MB")
               .arg(QFile(csv).size() / 1e6, 0, 'f', 1)
               .arg(QFile(refCsv).size() / 1e6, 0, 'f', 1)},
          toCsv);
    Pair toXls = Compare(1, exportRuns, [&] {
        return Seconds([&] { SaveDBGridEhToExportFile<TDBGridEhExportAsXLS>(&g.grid, xls, false); });
    }, sqliteCsv);
    Print({QStringLiteral("6b export to XLS"), QStringLiteral("grid exporter"), QStringLiteral("sqlite3 -csv"),
           QStringLiteral("ms"), 1e3, true, 4.0, 0,
           QStringLiteral("%1 MB").arg(QFile(xls).size() / 1e6, 0, 'f', 1)},
          toXls);
}

void NextKey(int warmup, int runs) {
    const int n = Students("BENCH_N_LARGE", 1000000);
    std::fprintf(stderr, "making a database of %d registrations...\n", n);
    Program program(n);
    const int calls = 200;
    Statement ref(program.Connection()->Handle(), QStringLiteral("SELECT MAX(ID) FROM Info_Students"));
    QString last;
    Pair p = Compare(warmup, runs, [&] {
        return Seconds([&] {
            for (int i = 0; i < calls; ++i) last = NextCode(QStringLiteral("Info_Students"), QStringLiteral("ID"),
                                                           QStringLiteral(" "), 7);
        }) / calls;
    }, [&] {
        return Seconds([&] {
            for (int i = 0; i < calls; ++i) g_sink = g_sink + StepAllAsText(ref.s);
        }) / calls;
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
    auto wanted = [&](const char* what) { return args.isEmpty() || args.contains(QLatin1String(what)); };
    try {
        if (wanted("lists")) Lists(2, runs);
        if (wanted("nextcode")) NextKey(2, runs);
    } catch (const std::exception& e) {
        std::fprintf(stderr, "bench_core: %s\n", e.what());
        return 1;
    }
    return 0;
}
