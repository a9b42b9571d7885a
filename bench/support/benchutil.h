#pragma once
// What every benchmark shares: timing with warm-up and interleaved runs, the table rows the
// run script prints, and a temporary program directory with a database made by mkdb.
#include <QString>
#include <QTemporaryDir>
#include <chrono>
#include <functional>
#include <memory>
#include <vector>

#include "data/makedb.h"
#include "platform/ado/ado.h"
#include "platform/dialogs/dialogs.h"

namespace bench {

struct Stats {
    double median = 0, min = 0, max = 0;
    std::vector<double> samples;
};
Stats Summarize(std::vector<double> samples);

// Seconds taken by one call of `f`.
double Seconds(const std::function<void()>& f);

// Runs `program` and `reference` alternately (`warmup` times each unmeasured, then `runs` times
// each), so that drift of the machine touches both alike. Each callable gives its own figure
// (seconds, or a rate); `Seconds` wraps a plain action.
struct Pair {
    Stats program, reference;
    Stats ratios;  // program / reference of each pair, when measured in pairs
};
Pair Compare(int warmup, int runs, const std::function<double()>& program,
             const std::function<double()>& reference);
// As Compare, for a small difference on a busy machine: the two run back to back, in turns
// first (reference-program, program-reference, ...), so that each pair meets the same load, and
// the figure is the median of the pairs' ratios rather than the ratio of two medians.
Pair ComparePaired(int warmup, int pairs, const std::function<double()>& program,
                   const std::function<double()>& reference);

// One line of the table. `lowerIsBetter`: the ratio program/reference must stay at or below
// `target`; otherwise (rates) at or above it. `absLimit` > 0 adds a bound on the program's median
// in `unit`. `scale` converts the figures into `unit` for printing.
struct Row {
    QString name;
    QString programLabel, referenceLabel;
    QString unit;
    double scale = 1;
    bool lowerIsBetter = true;
    double target = 0;
    double absLimit = 0;
    QString note;
    bool informative = false;  // no target: shown beside a row that has one
};
void Print(const Row& row, const Pair& pair);
void PrintSkipped(const QString& name, const QString& reason);

// A program directory in a temporary folder: Data/db.mdb with `students` registrations, AppPath
// pointed at it and SharedConnection opened on it. Every message box is refused and reported on
// stderr instead of waiting for a user.
class Program {
  public:
    explicit Program(int students);
    ~Program();
    QString Dir() const;  // with a trailing separator
    QString DbPath() const;
    TADOConnection* Connection() const { return conn_.get(); }
    // Makes another database file in the folder (an import source).
    QString MakeOtherDb(const QString& name, int students, unsigned seed) const;
    dialogs::Script& Boxes() { return *boxes_; }

  private:
    QTemporaryDir tmp_;
    std::unique_ptr<TADOConnection> conn_;
    std::unique_ptr<dialogs::Script> boxes_;
};

// Steps a prepared statement to its end, reading every column as text (UTF-8, or UTF-16 as a
// QString holds it); gives the bytes read.
std::size_t StepAll(sqlite3_stmt* statement, bool utf16 = false);

// Resident set size of this process in bytes.
std::size_t ResidentBytes();

// Number of registrations from the environment (BENCH_N, BENCH_N_LARGE) or the default.
int Students(const char* variable, int fallback);
// Warm-up and measured runs, from BENCH_RUNS (default `fallback`).
int Runs(int fallback);
// False when BENCH_ROWS (a comma-separated list) is set and does not name `row`.
bool Wanted(const char* row);

}  // namespace bench
