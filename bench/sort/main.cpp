// The registration list sorted by name in memory, as a click on the grid's 姓名 title does,
// against the same names sorted by their collator keys in a plain vector.
#include <QCollator>
#include <QCoreApplication>
#include <algorithm>
#include <cstdio>
#include <numeric>

#include "benchutil.h"
#include "data/funpub.h"
#include "data/statements.h"

using namespace bench;

namespace {

// Taking the first index of the sorted order into a volatile is an effect the compiler must keep,
// so the reference sort cannot be dropped as unused work.
volatile std::uint32_t g_sink = 0;

}  // namespace

int main(int argc, char** argv) {
    QCoreApplication app(argc, argv);
    const int runs = Runs(7);
    try {
        const int n = Students("BENCH_N", 100000);
        std::fprintf(stderr, "making a database of %d registrations...\n", n);
        Program program(n);
        TADOQuery query;
        query.SetConnection(SharedConnection);
        if (!RunSQL(&query, Sql::RegistrationList(QStringLiteral(" Where 1=1 "))))
            throw std::runtime_error("listing failed");
        const int col = query.FindField(QStringLiteral("Name"));
        std::vector<QByteArray> names;
        names.reserve(std::size_t(query.RecordCount()));
        // Read before any sort is set. The UTF-8 form means the reference has to decode each name
        // again inside its own timing.
        for (int r = 0; r < query.RecordCount(); ++r) names.push_back(query.Value(r, col).toUtf8());

        Pair p = Compare(
            1, runs,
            [&] {
                // Clearing the sort stays outside the clock, so every timed call goes from no sort
                // to Name ASC and does not ask for a sort already in force.
                query.SetSort(QString());
                return Seconds([&] { query.SetSort(QStringLiteral("Name ASC")); });
            },
            [&] {
                return Seconds([&] {
                    // Collator, keys and index vector are built inside the timing: the reference
                    // pays for the whole job, not for the comparisons alone.
                    QCollator coll{QLocale(QLocale::Chinese, QLocale::China)};
                    std::vector<QCollatorSortKey> keys;
                    keys.reserve(names.size());
                    for (const QByteArray& name : names)
                        keys.push_back(coll.sortKey(QString::fromUtf8(name)));
                    std::vector<std::uint32_t> order(names.size());
                    std::iota(order.begin(), order.end(), 0u);
                    // Only indices move; a comparison looks up two finished keys, and equal names
                    // keep their listing order.
                    std::stable_sort(order.begin(), order.end(),
                                     [&](auto a, auto b) { return keys[a].compare(keys[b]) < 0; });
                    g_sink = g_sink + order.front();
                });
            });
        Print({QStringLiteral("9 sort the list by name"), QStringLiteral("SetSort"),
               QStringLiteral("keys+stable_sort"), QStringLiteral("ms"), 1e3, true, 1.5, 0,
               QStringLiteral("%1 rows, in memory, pinyin order").arg(query.RecordCount())},
              p);
    } catch (const std::exception& e) {
        std::fprintf(stderr, "bench_sort: %s\n", e.what());
        return 1;
    }
    return 0;
}
