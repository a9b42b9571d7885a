/*
 * Measures a program against a reference and prints the outcome as tab-separated lines on stdout.
 * Compare and ComparePaired call the two sides in turn and hand the collected figures to
 * Summarize; Print takes the resulting Pair, forms the ratio and judges it against the Row's
 * target. Program sets process-wide state for as long as it lives, the application path and
 * SharedConnection, so two of them must not overlap. The environment readers at the end let a run
 * choose its sizes and rows.
 */
#include "benchutil.h"

#include <sqlite3.h>

#include <unistd.h>
#include <QDir>
#include <QFile>
#include <QTextStream>
#include <algorithm>
#include <cmath>
#include <cstdio>
#include <cstdlib>

#include "data/funpub.h"

namespace bench {

Stats Summarize(std::vector<double> samples) {
    Stats s;
    // Kept in measured order, before the sort below. The result for no samples is all zeros with
    // an empty list, which Print relies on to tell an unpaired measurement.
    s.samples = samples;
    if (samples.empty()) return s;
    std::sort(samples.begin(), samples.end());
    const std::size_t n = samples.size();
    s.min = samples.front();
    s.max = samples.back();
    // An even count takes the mean of the two middle values: 1, 2, 3, 10 gives (2 + 3) / 2 = 2.5.
    s.median = n % 2 ? samples[n / 2] : (samples[n / 2 - 1] + samples[n / 2]) / 2;
    return s;
}

double Seconds(const std::function<void()>& f) {
    const auto t0 = std::chrono::steady_clock::now();
    f();
    return std::chrono::duration<double>(std::chrono::steady_clock::now() - t0).count();
}

Pair Compare(int warmup, int runs, const std::function<double()>& program,
             const std::function<double()>& reference) {
    for (int i = 0; i < warmup; ++i) {
        reference();
        program();
    }
    std::vector<double> p, r;
    for (int i = 0; i < runs; ++i) {
        r.push_back(reference());
        p.push_back(program());
    }
    // The ratios stay empty here, so Print divides the two medians instead.
    return {Summarize(p), Summarize(r), {}};
}

Pair ComparePaired(int warmup, int pairs, const std::function<double()>& program,
                   const std::function<double()>& reference) {
    for (int i = 0; i < warmup; ++i) {
        reference();
        program();
    }
    std::vector<double> p, r, ratios;
    for (int i = 0; i < pairs; ++i) {
        // Even rounds start with the reference and odd ones with the program, so that neither side
        // gains from always running second.
        if (i % 2 == 0) {
            r.push_back(reference());
            p.push_back(program());
        } else {
            p.push_back(program());
            r.push_back(reference());
        }
        // Both lists grow by one each round, so the two last elements belong to the same pair. A
        // reference figure of zero or less gives ratio 0, which still counts in the median.
        ratios.push_back(r.back() > 0 ? p.back() / r.back() : 0);
    }
    return {Summarize(p), Summarize(r), Summarize(ratios)};
}

namespace {
// Fewer decimals as the size grows, judged without the sign: 0.5 prints as 0.500 and 123.44 as
// 123.4.
QString Num(double v) {
    const double a = std::abs(v);
    if (a >= 1000) return QString::number(v, 'f', 0);
    if (a >= 100) return QString::number(v, 'f', 1);
    if (a >= 10) return QString::number(v, 'f', 2);
    return QString::number(v, 'f', 3);
}
// Nothing is escaped, so a field must hold no tab or line break of its own.
void Emit(const QStringList& fields) {
    QTextStream out(stdout);
    out << fields.join(QLatin1Char('\t')) << '\n';
    out.flush();
}
// The spread of the pairs' ratios: the range in which their median lies with 95 % confidence
// (between the order statistics a sign test gives), and the ratio of the two sides' best runs,
// those the load disturbed least.
QString PairedNote(const Pair& pair, bool lowerIsBetter) {
    std::vector<double> r = pair.ratios.samples;
    std::sort(r.begin(), r.end());
    // For 20 pairs (20 - 1.96 * 4.47) / 2 is 5.6, rank 5, so k = 4 and the interval runs from r[4]
    // to r[15]. With few pairs k is held at 0 and the interval is the whole range. There must be
    // at least one ratio; Print calls this only then.
    const int n = int(r.size());
    // the lower rank, counted from 1, is (n - 1.96 sqrt(n)) / 2 rounded down
    const int k = std::max(0, int(std::floor((n - 1.96 * std::sqrt(double(n))) / 2)) - 1);
    const double best = lowerIsBetter ? pair.program.min / pair.reference.min
                                      : pair.program.max / pair.reference.max;
    return QStringLiteral(
               "; median of %1 paired ratios, 95 % interval %2 to %3 (all %4 to %5); "
               "best runs %6")
        .arg(n)
        .arg(r[std::size_t(k)], 0, 'f', 3)
        .arg(r[std::size_t(n - 1 - k)], 0, 'f', 3)
        .arg(r.front(), 0, 'f', 3)
        .arg(r.back(), 0, 'f', 3)
        .arg(best, 0, 'f', 3);
}

}  // namespace

void Print(const Row& row, const Pair& pair) {
    const bool paired = !pair.ratios.samples.empty();
    const double ratio = paired                      ? pair.ratios.median
                         : pair.reference.median > 0 ? pair.program.median / pair.reference.median
                                                     : 0;
    bool ok = row.lowerIsBetter ? ratio <= row.target : ratio >= row.target;
    QString target =
        (row.lowerIsBetter ? QStringLiteral("<=") : QStringLiteral(">=")) + Num(row.target);
    if (row.absLimit > 0) {
        // The limit is in the printed unit, so the median is scaled first: 0.045 s with scale 1000
        // is 45, which meets a limit of 50. Both conditions must hold for the row to be met.
        ok = ok && pair.program.median * row.scale < row.absLimit;
        target += QStringLiteral(", <") + Num(row.absLimit) + QLatin1Char(' ') + row.unit;
    }
    auto three = [&](const Stats& s) {
        return QStringList{Num(s.median * row.scale), Num(s.min * row.scale),
                           Num(s.max * row.scale)};
    };
    QStringList f{QStringLiteral("ROW"), row.name, row.unit, row.programLabel};
    f << three(pair.program) << row.referenceLabel << three(pair.reference);
    // An informative row shows a dash for target and verdict alike, whatever was computed above.
    f << QString::number(ratio, 'f', 2) << (row.informative ? QStringLiteral("-") : target)
      << (row.informative ? QStringLiteral("-")
          : ok            ? QStringLiteral("met")
                          : QStringLiteral("MISSED"))
      << QString::number(pair.program.samples.size())
      << (paired ? row.note + PairedNote(pair, row.lowerIsBetter) : row.note);
    Emit(f);
}

void PrintSkipped(const QString& name, const QString& reason) {
    Emit({QStringLiteral("SKIP"), name, reason});
}

Program::Program(int students) {
    if (!tmp_.isValid()) throw std::runtime_error("no temporary folder");
    mkdb::MakeDatabase(DbPath(), {.students = students});
    SetAppPathOverride(tmp_.path());
    conn_ = std::make_unique<TADOConnection>();
    conn_->ConnectionString = QStringLiteral("Data Source=") + DbPath();
    conn_->Open();
    SharedConnection = conn_.get();
    boxes_ = std::make_unique<dialogs::Script>();
    boxes_->onUnexpected = [](const QString& what) {
        std::fprintf(stderr, "unexpected box: %s\n", qPrintable(what));
    };
}

// SharedConnection is cleared before the connection is freed, and only if it still points here, so
// nobody is left with a dangling pointer. The folder, declared first, is destroyed last, once the
// database in it is closed.
Program::~Program() {
    boxes_.reset();
    if (SharedConnection == conn_.get()) SharedConnection = nullptr;
    conn_.reset();
    SetAppPathOverride(QString());
}

QString Program::Dir() const { return QDir::toNativeSeparators(tmp_.path()) + QDir::separator(); }
QString Program::DbPath() const { return tmp_.path() + QStringLiteral("/Data/db.mdb"); }

QString Program::MakeOtherDb(const QString& name, int students, unsigned seed) const {
    const QString path = tmp_.path() + QLatin1Char('/') + name;
    mkdb::MakeDatabase(path, {.students = students, .seed = seed});
    return path;
}

// The text call comes before the bytes call because it is what converts the value; the length then
// refers to that encoding. NULL columns add nothing. An error ends the loop just as the last row
// does. The closing reset lets go of the statement's read lock.
std::size_t StepAll(sqlite3_stmt* s, bool utf16) {
    sqlite3_reset(s);
    std::size_t bytes = 0;
    const int cols = sqlite3_column_count(s);
    while (sqlite3_step(s) == SQLITE_ROW) {
        for (int c = 0; c < cols; ++c) {
            if (utf16 ? sqlite3_column_text16(s, c) != nullptr
                      : sqlite3_column_text(s, c) != nullptr)
                bytes +=
                    std::size_t(utf16 ? sqlite3_column_bytes16(s, c) : sqlite3_column_bytes(s, c));
        }
    }
    sqlite3_reset(s);
    return bytes;
}

std::size_t ResidentBytes() {
    // Linux: the second field of statm is the resident page count.
    QFile f(QStringLiteral("/proc/self/statm"));
    if (!f.open(QIODevice::ReadOnly)) return 0;
    const QList<QByteArray> parts = f.readAll().split(' ');
    return parts.size() > 1
               ? std::size_t(parts[1].toULongLong()) * std::size_t(sysconf(_SC_PAGESIZE))
               : 0;
}

int Students(const char* variable, int fallback) {
    const char* v = std::getenv(variable);
    // Unset, non-numeric, zero and negative values all fall back; atoi stops at the first
    // non-digit, so "12abc" counts as 12.
    return v && std::atoi(v) > 0 ? std::atoi(v) : fallback;
}

int Runs(int fallback) {
    const char* v = std::getenv("BENCH_RUNS");
    return v && std::atoi(v) > 0 ? std::atoi(v) : fallback;
}

bool Wanted(const char* row) {
    const QString only = qEnvironmentVariable("BENCH_ROWS");
    // Names are compared exactly and not trimmed: in "a, b" the second entry is " b" and does not
    // match "b".
    return only.isEmpty() || only.split(QLatin1Char(',')).contains(QLatin1String(row));
}

}  // namespace bench
