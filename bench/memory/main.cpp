// Resident memory of the registration list in the grid, per row, against the bytes of the rows'
// values. Each measurement runs in a fresh process, so that nothing earlier inflates it.
#include <sqlite3.h>

#include <malloc.h>
#include <QApplication>
#include <QProcess>
#include <QTableView>
#include <cstdio>

#include "benchutil.h"
#include "data/funpub.h"
#include "data/statements.h"
#include "registrationgrid.h"

using namespace bench;

namespace {

// Measures how far resident memory grows when the registration list is loaded into a grid, by
// starting the same executable again with "--child" for each run. The parent builds the database
// and totals the value bytes through plain SQLite; the child loads the grid and prints four
// numbers, which the parent divides by the row count. Parent and child share this query text, so
// their figures describe the same rows.
const QString kAll = Sql::RegistrationList(QStringLiteral(" Where 1=1 "));

// Prints "<resident before> <resident after> <rows> <bytes held by the query>".
int Child(const QString& db) {
    TADOConnection conn;
    conn.ConnectionString = QStringLiteral("Data Source=") + db;
    conn.Open();
    SharedConnection = &conn;
    dialogs::Script boxes;
    RegistrationGrid g;
    g.grid.show();
    QCoreApplication::processEvents();
    // Read after the empty grid has been shown, so the cost of the window itself is not counted as
    // growth.
    const std::size_t before = ResidentBytes();
    if (!RunSQL(&g.query, kAll)) return 1;
    // repaint() paints at once, and the loop then waits for the remaining rows; reading memory
    // earlier would count only part of them.
    g.grid.View()->viewport()->repaint();
    while (g.query.Fetching()) QCoreApplication::processEvents();
    const std::size_t after = ResidentBytes();
    // Runs after the second reading and writes to stderr, so it changes neither the result nor the
    // four fields the parent expects on stdout.
    if (qEnvironmentVariableIsSet("BENCH_TRIM")) {
        malloc_trim(0);
        std::fprintf(stderr, "after trim %zu (growth %zu)\n", ResidentBytes(),
                     ResidentBytes() - before);
    }
    std::printf("%zu %zu %d %zu\n", before, after, g.query.RecordCount(), g.query.ResultBytes());
    SharedConnection = nullptr;
    return 0;
}

}  // namespace

int main(int argc, char** argv) {
    QApplication app(argc, argv);
    const QStringList args = app.arguments();
    if (args.size() == 3 && args[1] == QLatin1String("--child")) return Child(args[2]);
    try {
        const int n = Students("BENCH_N", 100000);
        std::fprintf(stderr, "making a database of %d registrations...\n", n);
        Program program(n);
        sqlite3_stmt* s = nullptr;
        const QByteArray sql = kAll.toUtf8();
        sqlite3_prepare_v2(program.Connection()->Handle(), sql.constData(), -1, &s, nullptr);
        const double valueBytes = double(StepAll(s));
        sqlite3_finalize(s);
        std::vector<double> perRow, values;
        std::size_t held = 0;
        int rows = 0;
        // Integer division with a floor of 3: 7 gives 3, 10 gives 5.
        const int runs = std::max(3, Runs(7) / 2);
        for (int i = 0; i < runs; ++i) {
            QProcess p;
            p.setProcessChannelMode(QProcess::ForwardedErrorChannel);
            p.start(QCoreApplication::applicationFilePath(),
                    {QStringLiteral("--child"), program.DbPath()});
            if (!p.waitForFinished(-1) || p.exitCode() != 0)
                throw std::runtime_error("child failed");
            const QList<QByteArray> f = p.readAllStandardOutput().simplified().split(' ');
            if (f.size() != 4) throw std::runtime_error("child gave no figures");
            rows = f[2].toInt();
            held = f[3].toULongLong();
            // For example, growth from 50,000,000 to 90,000,000 bytes over 100,000 rows is 400
            // bytes per row.
            perRow.push_back((f[1].toDouble() - f[0].toDouble()) / rows);
            values.push_back(valueBytes / rows);
        }
        Print(
            {QStringLiteral("8 resident memory per row in the grid"), QStringLiteral("RSS growth"),
             QStringLiteral("value bytes"), QStringLiteral("B/row"), 1, true, 2.5, 0,
             QStringLiteral("%1 rows; the query holds %2 B/row")
                 .arg(rows)
                 .arg(double(held) / rows, 0, 'f', 1)},
            {Summarize(perRow), Summarize(values)});
    } catch (const std::exception& e) {
        std::fprintf(stderr, "bench_memory: %s\n", e.what());
        return 1;
    }
    return 0;
}
