// The money of a year at 100,000 registrations (BENCH_N): the bank's list of as many rows checked
// and written against a set-based insert of the same rows; the year's list and its totals against
// the engine's own reading of the same statements; and the first rows of the list at BENCH_N_LARGE
// (default 1,000,000) registrations.
#include <sqlite3.h>

#include <QApplication>
#include <QFile>
#include <QTableView>
#include <cstdio>

#include "backup/backup.h"
#include "benchutil.h"
#include "data/funpub.h"
#include "paydesk/Unt_Payments.h"
#include "payments/paylist.h"
#include "payments/payments.h"
#include "platform/grid/dbgrideh.h"

using namespace bench;

namespace {

// Runs one or several statements separated by semicolons. The first failure stops the rest and is
// thrown with the engine's message, so callers need no result check.
void Exec(sqlite3* db, const char* sql) {
    char* err = nullptr;
    if (sqlite3_exec(db, sql, nullptr, nullptr, &err) != SQLITE_OK)
        throw std::runtime_error(err ? err : "statement failed");
}

std::unique_ptr<TADOConnection> Connect(const QString& path) {
    auto c = std::make_unique<TADOConnection>();
    c->ConnectionString = TADOConnection::ConnectionStringFor(path);
    c->Open();
    return c;
}

// The bank's list as the reader gives it: one row per registration, every one ready.
TSheet BankList(TADOConnection* conn) {
    // The values have to pass the check as ready: 380.00 equals the standard of 38000 in
    // hundredths, and 46391 is a day count from 1899-12-30, which gives 2027-01-04. Putting "B"
    // before the registration's ID makes a different receipt number for each row.
    TSheet sheet;
    sheet.rows << TSheetRow{{QStringLiteral("身份证号")},
                            {QStringLiteral("缴费金额")},
                            {QStringLiteral("缴费日期")},
                            {QStringLiteral("票据号")}};
    TADOQuery q;
    q.SetConnection(conn);
    q.SQL.Add(QStringLiteral("Select CID,ID From Info_Students Order by ID"));
    q.Open();
    for (int r = 0; r < q.RecordCount(); ++r)
        sheet.rows << TSheetRow{{q.Value(r, 0)},
                                {QStringLiteral("380.00")},
                                {QStringLiteral("46391")},
                                {QStringLiteral("B") + q.Value(r, 1)}};
    return sheet;
}

// The statement text bound to its values, for the engine's own run.
sqlite3_stmt* Prepared(sqlite3* db, const Payments::Statement& s) {
    // Values are bound as whole numbers, so a statement with a text parameter cannot be run
    // through here. Parameters count from 1 and the list from 0, hence i + 1. The caller finalizes
    // the result.
    sqlite3_stmt* st = nullptr;
    const QByteArray sql = s.sql.toUtf8();
    if (sqlite3_prepare_v2(db, sql.constData(), int(sql.size()), &st, nullptr) != SQLITE_OK)
        throw std::runtime_error(sqlite3_errmsg(db));
    for (int i = 0; i < s.values.size(); ++i)
        sqlite3_bind_int64(st, i + 1, s.values.at(i).toLongLong());
    return st;
}

// 人员缴费 at BENCH_N_LARGE registrations, half of them paid: the year's list opened again
// (Refresh, as a change of year does) until the grid has painted its first screen, against the
// issue's limit of 0.3 s. The rest of the list is fetched between runs.
void FirstRows(int runs) {
    const int n = Students("BENCH_N_LARGE", 1000000);
    std::fprintf(stderr, "making a database of %d registrations...\n", n);
    Program program(n);
    TADOConnection* conn = program.Connection();
    // The standard below is set for SFQK '21' alone, so each registration is given that value to
    // have an amount due.
    conn->Execute(QStringLiteral("Update Info_Students Set SFQK = '21'"));
    Payments::SetStandard(conn, 2027, QStringLiteral("21"), 38000);
    // ID is text, so it is cast before the test for even numbers, which picks the paid half. 'R'
    // || ID keeps the receipt numbers distinct.
    conn->Execute(QStringLiteral(
        "Insert Into Pay_Payment(Year,StudentID,Name,CID,Amount,PaidOn,Receipt) Select 2027,ID,"
        "Name,CID,38000,'2027-01-04','R' || ID From Info_Students Where CAST(ID AS INTEGER) % 2 "
        "= 0"));
    TFrm_Payments window;
    window.resize(1100, 700);
    window.show();
    // Without the year in the list, IndexOf would give -1 and no year would be selected.
    if (window.ComboBox1->Items().IndexOf(QStringLiteral("2027")) < 0)
        window.ComboBox1->Items().Add(QStringLiteral("2027"));
    window.ComboBox1->setItemIndex(window.ComboBox1->Items().IndexOf(QStringLiteral("2027")));
    std::vector<double> samples;
    // With runs at 3 the loop passes four times and keeps three samples.
    for (int i = 0; i <= runs; ++i) {
        // repaint() paints before it returns, while update() would only ask for a paint later,
        // outside the measured time.
        const double s = Seconds([&] {
            window.Refresh();
            window.DBGridEh1->View()->viewport()->repaint();
        });
        // The rest of the list is fetched after the time is taken, and the count is checked only
        // then, because RecordCount has to be compared with the complete list. Finishing the fetch
        // also keeps one run's leftover work out of the next.
        if (window.ADOQuery1->FetchedCount() == 0) throw std::runtime_error("no rows listed");
        while (window.ADOQuery1->Fetching()) window.ADOQuery1->FetchSlice();
        if (window.ADOQuery1->RecordCount() != n) throw std::runtime_error("list incomplete");
        if (i > 0) samples.push_back(s);  // the first run warms up
    }
    // The limit enters the comparison as a single sample of 0.3 s, and 1e3 prints both sides in
    // milliseconds.
    Print({QStringLiteral("31b 人员缴费: a year's first rows painted"), QStringLiteral("Refresh"),
           QStringLiteral("limit"), QStringLiteral("ms"), 1e3, true, 1.0, 0,
           QStringLiteral("%1 registrations, half paid").arg(n)},
          {Summarize(samples), Summarize({0.3})});
}

}  // namespace

int main(int argc, char** argv) {
    QApplication app(argc, argv);
    try {
        const int n = Students("BENCH_N", 100000);
        const int runs = std::max(3, Runs(7) / 2);
        std::fprintf(stderr, "making a database of %d registrations...\n", n);
        Program program(n);
        // One SFQK for all registrations lets a single standard cover them, which the check for n
        // ready rows depends on.
        program.Connection()->Execute(QStringLiteral("Update Info_Students Set SFQK = '21'"));
        Payments::SetStandard(program.Connection(), 2027, QStringLiteral("21"), 38000);
        const TSheet sheet = BankList(program.Connection());
        // Matched once, outside the timing: the same column positions are used for each check of
        // the sheet.
        const PayList::Columns columns =
            PayList::MatchColumns(HeaderTitles(sheet, HeaderRow(sheet)));

        // The copy is taken after the standard is set but before the half-paid payments are
        // inserted further down. Moving it below that insert would start the imports with
        // registrations already paid, and the check for n ready rows would fail.
        const QString pristine = program.Dir() + QStringLiteral("pristine.mdb");
        const QString work = program.Dir() + QStringLiteral("Data/work.mdb");
        QFile::copy(program.DbPath(), pristine);
        // The old work file has to go first, as QFile::copy does not overwrite. The runs therefore
        // never see payments written by an earlier one.
        auto fresh = [&] {
            SharedConnection = nullptr;
            QFile::remove(work);
            QFile::copy(pristine, work);
            return Connect(work);
        };
        // Checked, then written after the backup, as 导入缴费名单 does; the parts kept apart.
        std::vector<double> checking, writing, copying;
        // One timer runs inside the other: with 5.0 s in all and 2.0 s for the check, 3.0 s are
        // left for the backup and the write.
        auto imported = [&] {
            auto target = fresh();
            SharedConnection = target.get();
            double checked = 0;
            const double s = Seconds([&] {
                PayList::Check check;
                checked = Seconds(
                    [&] { check = PayList::CheckList(target.get(), sheet, 0, columns, 2027); });
                // A row that is not ready would not be written, and the run would be compared with
                // an insert of more rows.
                if (check.ready != n) throw std::runtime_error("rows not all ready");
                PayList::WriteReady(target.get(), check);
            });
            checking.push_back(checked);
            writing.push_back(s - checked);
            // The copy for the undo alone, as the write makes it.
            copying.push_back(Seconds(
                [&] { MergeBackupDone(target.get(), BackupBeforeMerge(target.get()), false); }));
            // Cleared while target still exists, so that it is not left pointing at a closed
            // connection.
            SharedConnection = nullptr;
            return s;
        };
        // The same rows joined to their registrations and inserted by the engine in one statement.
        auto setBased = [&] {
            // Loading the list into a temporary table is preparation and stays outside the timing;
            // only the joined insert is measured.
            auto target = fresh();
            sqlite3* db = target->Handle();
            Exec(db, "CREATE TEMP TABLE rows(CID TEXT, Amount TEXT, Day TEXT, Receipt TEXT)");
            sqlite3_stmt* ins = nullptr;
            sqlite3_prepare_v2(db, "INSERT INTO rows VALUES(?,?,?,?)", -1, &ins, nullptr);
            // One transaction around the load, as otherwise each row would be committed by itself.
            Exec(db, "BEGIN");
            // Starts at 1 because row 0 holds the titles.
            for (int r = 1; r < sheet.rows.size(); ++r) {
                for (int c = 0; c < 4; ++c) {
                    const QByteArray v = sheet.rows.at(r).at(c).text.toUtf8();
                    // SQLITE_TRANSIENT makes the engine take its own copy; v is gone by the time
                    // the row is stepped.
                    sqlite3_bind_text(ins, c + 1, v.constData(), int(v.size()), SQLITE_TRANSIENT);
                }
                sqlite3_step(ins);
                sqlite3_reset(ins);
            }
            Exec(db, "COMMIT");
            sqlite3_finalize(ins);
            // The conversions follow the sheet: '380.00' times 100 is stored as 38000, and day
            // 46391 becomes 2027-01-04. Rows are left out when no standard fits the registration,
            // when it has already paid for the year, or when the receipt number is in use.
            return Seconds([&] {
                Exec(
                    db,
                    "BEGIN; INSERT INTO Pay_Payment(Year,StudentID,Name,CID,Amount,PaidOn,Receipt) "
                    "SELECT 2027, i.ID, i.Name, i.CID, CAST(ROUND(r.Amount * 100) AS INTEGER), "
                    "date('1899-12-30', '+' || r.Day || ' days'), r.Receipt FROM temp.rows r "
                    "JOIN Info_Students i ON i.CID = r.CID JOIN Pay_Standard s ON s.Year = 2027 "
                    "AND s.SFQK = i.SFQK WHERE NOT EXISTS (SELECT 1 FROM Pay_Payment p WHERE "
                    "p.Year = 2027 AND (p.StudentID = i.ID OR p.Receipt = r.Receipt)); COMMIT;");
            });
        };
        // The second argument is a lambda called on the spot, so the comparison has run and the
        // three lists are filled before their medians are taken.
        Print({QStringLiteral("30 导入缴费名单 of as many rows, checked and written"),
               QStringLiteral("CheckList+WriteReady"), QStringLiteral("INSERT SELECT"),
               QStringLiteral("s"), 1, true, 1.5, 0,
               QStringLiteral("%1 rows; the program's time includes the backup copy").arg(n)},
              [&] {
                  const Pair pair = Compare(1, runs, imported, setBased);
                  std::fprintf(stderr,
                               "30: check %.3f s, backup and write %.3f s, the backup alone "
                               "%.3f s (medians)\n",
                               Summarize(checking).median, Summarize(writing).median,
                               Summarize(copying).median);
                  return pair;
              }());

        // The year's list and totals, with half paid.
        program.Connection()->Execute(QStringLiteral(
            "Insert Into Pay_Payment(Year,StudentID,Name,CID,Amount,PaidOn,Receipt) Select 2027,ID,"
            "Name,CID,38000,'2027-01-04','R' || ID From Info_Students Where CAST(ID AS INTEGER) % "
            "2 "
            "= 0"));
        // Program and engine are given this same statement with the same values, so the difference
        // between them is the cost of the query class.
        const Payments::Statement list = Payments::YearList({.year = 2027}, false);
        auto programList = [&] {
            TADOQuery q;
            q.SetConnection(program.Connection());
            q.SQL.Add(list.sql);
            q.Parameters = list.values;
            return Seconds([&] {
                q.Open();
                if (q.RecordCount() != n) throw std::runtime_error("list incomplete");
            });
        };
        // Preparing is not timed here; just the stepping through the rows is.
        auto engineList = [&] {
            sqlite3_stmt* st = Prepared(program.Connection()->Handle(), list);
            const double s = Seconds([&] { StepAll(st); });
            sqlite3_finalize(st);
            return s;
        };
        Print({QStringLiteral("31 人员缴费: the year's whole list"), QStringLiteral("TADOQuery"),
               QStringLiteral("sqlite3 step"), QStringLiteral("s"), 1, true, 1.3, 0,
               QStringLiteral("%1 registrations, half paid").arg(n)},
              Compare(1, runs, programList, engineList));

        const Payments::Statement totals = Payments::YearTotals(2027, false);
        // The result is dropped, as only the time of reading the sums matters.
        auto programTotals = [&] {
            return Seconds([&] { (void)Payments::ReadSums(program.Connection(), {.year = 2027}); });
        };
        // The LEFT JOIN keeps those who have not paid: count(*) counts them, while count(p.ID) and
        // sum skip their NULLs. Ten registrations with four paid at 38000 give 10, 4 and 152000.
        auto groupBy = [&] {
            sqlite3_stmt* st = nullptr;
            sqlite3_prepare_v2(program.Connection()->Handle(),
                               "SELECT b.XiS_ID, count(*), count(p.ID), sum(p.Amount) FROM "
                               "Info_Students a JOIN Code_BanJInfo b ON b.ID = a.ClassID LEFT JOIN "
                               "Pay_Payment p ON p.Year = 2027 AND p.StudentID = a.ID GROUP BY "
                               "b.XiS_ID",
                               -1, &st, nullptr);
            const double s = Seconds([&] { StepAll(st); });
            sqlite3_finalize(st);
            return s;
        };
        Print({QStringLiteral("32 统计: the year's totals"), QStringLiteral("ReadSums"),
               QStringLiteral("one GROUP BY"), QStringLiteral("s"), 1, true, 1.5, 0,
               QStringLiteral("%1 registrations").arg(n)},
              Compare(1, runs, programTotals, groupBy));
        // Runs the statement from YearTotals directly in the engine, so this row compares two SQL
        // texts without the program's reading code.
        auto windowTotals = [&] {
            sqlite3_stmt* st = Prepared(program.Connection()->Handle(), totals);
            const double s = Seconds([&] { StepAll(st); });
            sqlite3_finalize(st);
            return s;
        };
        Print(
            {QStringLiteral("32b 统计 window's table per college"), QStringLiteral("YearTotals"),
             QStringLiteral("one GROUP BY"), QStringLiteral("s"), 1, true, 1.5, 0, QString(), true},
            Compare(1, runs, windowTotals, groupBy));
        // Comes last and builds a separate, larger database of its own.
        FirstRows(runs);
    } catch (const std::exception& e) {
        std::fprintf(stderr, "bench_payments: %s\n", e.what());
        return 1;
    }
    return 0;
}
