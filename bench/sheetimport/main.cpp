// A class list of 20,000 rows from a spreadsheet: the window's preview (read, matched, every row
// checked, shown), and the writing of the ready rows against a set-based insert of the same rows.
#include <sqlite3.h>
#include <xlsxwriter.h>

#include <QApplication>
#include <QFile>
#include <QTableView>
#include <cstdio>

#include "benchutil.h"
#include "data/funpub.h"
#include "sheetimport/Unt_SheetImport.h"
#include "sheetimport/sheetwrite.h"

using namespace bench;

namespace {

// A monitor's list as a spreadsheet program writes it: shared strings, the identity numbers as
// text, every row ready.
void MakeList(const QString& path, int rows) {
    // libxlsxwriter takes plain char strings, so the path goes in the file system's encoding while
    // the cell texts below are UTF-8.
    lxw_workbook* book = workbook_new(QFile::encodeName(path).constData());
    lxw_worksheet* sheet = workbook_add_worksheet(book, "名单");
    const char* header[] = {"姓名",     "身份证号", "联系电话",     "家庭地址",
                            "人员类别", "身份情况", "户籍所属城区", "班级"};
    // Row 0 holds the headings, so the people start at row 1 and the sheet ends up with rows + 1
    // rows.
    for (int c = 0; c < 8; ++c) worksheet_write_string(sheet, 0, lxw_col_t(c), header[c], nullptr);
    for (int r = 1; r <= rows; ++r) {
        // The order must match the headings above. Row 341, for example, gets 学生341, telephone
        // 13900000341, 文苑路41号 and class 文21班; the remainder by 40 keeps the list to at most 40
        // different classes, however long it is.
        const QByteArray cells[] = {
            QStringLiteral("学生%1").arg(r).toUtf8(),
            mkdb::IdNumberFor(500000 + r).toUtf8(),
            QStringLiteral("139%1").arg(r, 8, 10, QLatin1Char('0')).toUtf8(),
            QStringLiteral("文苑路%1号").arg(r % 300).toUtf8(),
            QByteArray("本科生"),
            QByteArray("本地户籍"),
            QByteArray("第一城区"),
            QStringLiteral("文%1班").arg(r % 40).toUtf8()};
        for (int c = 0; c < 8; ++c)
            worksheet_write_string(sheet, lxw_row_t(r), lxw_col_t(c), cells[c].constData(),
                                   nullptr);
    }
    // Closing is what writes the file and frees the workbook, so a bad path or a full disk shows
    // up only here.
    if (workbook_close(book) != LXW_NO_ERROR) throw std::runtime_error("list not written");
}

// The caller owns the open connection, and it must outlive every query and shared pointer set to
// it.
std::unique_ptr<TADOConnection> Connect(const QString& path) {
    auto c = std::make_unique<TADOConnection>();
    c->ConnectionString = TADOConnection::ConnectionStringFor(path);
    c->Open();
    return c;
}

// Takes several statements separated by semicolons and stops at the first that fails, which is how
// the whole set-based script runs in one call.
void Exec(sqlite3* db, const char* sql) {
    char* err = nullptr;
    if (sqlite3_exec(db, sql, nullptr, nullptr, &err) != SQLITE_OK)
        throw std::runtime_error(err ? err : "statement failed");
}

// Gives the first column of the first row as text, or an empty string when there is no row. The
// text belongs to the statement, so it is copied into the QString before the statement is
// finalized.
QString Scalar(sqlite3* db, const char* sql) {
    sqlite3_stmt* s = nullptr;
    sqlite3_prepare_v2(db, sql, -1, &s, nullptr);
    QString v;
    if (sqlite3_step(s) == SQLITE_ROW)
        v = QString::fromUtf8(reinterpret_cast<const char*>(sqlite3_column_text(s, 0)));
    sqlite3_finalize(s);
    return v;
}

// The checked rows in a temporary table, for the set-based insert; loaded outside the timing.
void LoadRows(sqlite3* db, const TSheetCheck& check) {
    // A temporary table belongs to this connection alone, so the timed script must run on the same
    // one. Inserting NULL into n numbers the rows 1, 2, 3 in list order, and the script adds n to
    // the highest existing key: after 0100000, the first row becomes 0100001.
    Exec(db,
         "CREATE TEMP TABLE rows(n INTEGER PRIMARY KEY, College INTEGER, ClassName TEXT, AreaID "
         "TEXT, SortID TEXT, SFQK TEXT, Name TEXT, CID TEXT, Tel TEXT, Address TEXT)");
    sqlite3_stmt* ins = nullptr;
    sqlite3_prepare_v2(db, "INSERT INTO rows VALUES(NULL,?,?,?,?,?,?,?,?,?)", -1, &ins, nullptr);
    // One transaction around the loop; otherwise each insert would be a transaction of its own.
    Exec(db, "BEGIN");
    for (const TCheckedRow& r : check.rows) {
        const QByteArray v[] = {r.className.toUtf8(),    r.districtCode.toUtf8(),
                                r.categoryCode.toUtf8(), r.statusCode.toUtf8(),
                                r.name.toUtf8(),         r.idNumber.toUtf8(),
                                r.tel.toUtf8(),          r.address.toUtf8()};
        // Bound as an integer to suit the College column, which the script compares with XiS_ID.
        // It is parameter 1, so the eight texts follow as parameters 2 to 9.
        sqlite3_bind_int64(ins, 1, r.collegeKey.toLongLong());
        for (int i = 0; i < 8; ++i)
            sqlite3_bind_text(ins, i + 2, v[i].constData(), int(v[i].size()), SQLITE_TRANSIENT);
        // The reset lets the same statement run again for the next row. SQLITE_TRANSIENT made
        // SQLite copy the texts, since v is gone by then.
        sqlite3_step(ins);
        sqlite3_reset(ins);
    }
    // Must come before the timed script, which starts with its own BEGIN: SQLite refuses a
    // transaction inside another.
    Exec(db, "COMMIT");
    sqlite3_finalize(ins);
}

// What the row-by-row writing does, in two statements: the missing classes, then every row under
// a new seven-digit key with the hospital of every registration.
const char kSetBased[] =
    "BEGIN;"
    "INSERT INTO Code_BanJInfo(Name, XiS_ID) SELECT DISTINCT ClassName, College FROM temp.rows r "
    "WHERE NOT EXISTS (SELECT 1 FROM Code_BanJInfo b WHERE b.XiS_ID = r.College AND b.Name = "
    "r.ClassName);"
    "INSERT INTO Info_Students(ID,ClassID,AreaID,SortID,SFQK,Name,CID,Tel,Address,HosCode,HosName) "
    "SELECT printf('%07d', (SELECT IFNULL(MAX(CAST(ID AS INTEGER)), 0) FROM Info_Students) + r.n), "
    "b.ID, r.AreaID, r.SortID, r.SFQK, r.Name, r.CID, r.Tel, r.Address, '10000914', 'Quorvan医院' "
    "FROM temp.rows r JOIN Code_BanJInfo b ON b.XiS_ID = r.College AND b.Name = r.ClassName "
    "ORDER BY r.n;"
    "COMMIT;";

}  // namespace

// The two measurements depend on their order: the check left in the window by the last preview
// supplies the rows that both ways of writing then insert.
int main(int argc, char** argv) {
    QApplication app(argc, argv);
    try {
        const int n = Students("BENCH_N", 100000);
        const int listRows = Students("BENCH_SHEET_ROWS", 20000);
        std::fprintf(stderr, "making a database of %d registrations and a list of %d rows...\n", n,
                     listRows);
        Program program(n);
        const QString list = program.Dir() + QStringLiteral("名单.xlsx");
        MakeList(list, listRows);
        // Half the usual number of runs but at least three: 7 gives 3, and 20 gives 10.
        const int runs = std::max(3, Runs(7) / 2);

        // 10: what the clerk waits for after choosing the file: read, matched, checked, shown.
        TFrm_SheetImport window;
        window.resize(1000, 700);
        window.show();
        QCoreApplication::processEvents();
        // The list names a class but has no college column, so the college is set in the window
        // before the first preview.
        window.ComboBox2->setText(QStringLiteral("信息工程学院"));
        auto preview = [&] {
            const double s = Seconds([&] {
                window.OpenList(list);
                // repaint() paints at once, where update() would only queue it and leave the
                // painting outside the measured time.
                window.TableView1->viewport()->repaint();
            });
            // A run with fewer ready rows would have done different work, and would also leave
            // fewer rows for the writing below.
            if (window.Check().ready != listRows) throw std::runtime_error("rows not all ready");
            return s;
        };
        // The same file read without matching, checking or painting, so the comparison shows what
        // those steps add.
        auto readOnly = [&] { return Seconds([&] { (void)ReadSheet(list); }); };
        Pair p = Compare(1, runs, preview, readOnly);
        Print({QStringLiteral("13 preview of a 20,000-row .xlsx list"),
               QStringLiteral("OpenList+grid painted"), QStringLiteral("ReadSheet alone"),
               QStringLiteral("s"), 1, true, 4, 2,
               QStringLiteral("%1 rows over %2 registrations; every row checked")
                   .arg(listRows)
                   .arg(n)},
              p);

        // 11: writing the ready rows, each run into a fresh copy of the database.
        const TSheetCheck check = window.Check();
        const QString pristine = program.Dir() + QStringLiteral("pristine.mdb");
        const QString work = program.Dir() + QStringLiteral("work.mdb");
        QFile::copy(program.DbPath(), pristine);
        auto fresh = [&] {
            SharedConnection = nullptr;
            // QFile::copy does not overwrite, so the previous run's file has to go first. Its
            // connection is already closed, as each run's target is destroyed when its lambda
            // returns.
            QFile::remove(work);
            QFile::copy(pristine, work);
            return Connect(work);
        };
        QString written, setWritten;
        auto rowByRow = [&] {
            auto target = fresh();
            SharedConnection = target.get();
            TADOQuery q;
            q.SetConnection(target.get());
            TSheetWriteResult r;
            const double s = Seconds([&] { r = WriteReadyRows(check, &q); });
            if (!r.completed || r.written != listRows)
                throw std::runtime_error("writing did not complete");
            written = Scalar(target->Handle(),
                             "SELECT count(*) || ' rows, ' || max(ID) FROM Info_Students");
            // The query and the shared pointer let go of the connection before target is destroyed
            // at the end of the lambda.
            q.SetConnection(nullptr);
            SharedConnection = nullptr;
            return listRows / s;
        };
        auto setBased = [&] {
            auto target = fresh();
            LoadRows(target->Handle(), check);
            const double s = Seconds([&] { Exec(target->Handle(), kSetBased); });
            setWritten = Scalar(target->Handle(),
                                "SELECT count(*) || ' rows, ' || max(ID) FROM Info_Students");
            return listRows / s;
        };
        Pair w = Compare(1, runs, rowByRow, setBased);
        // Both texts come from the last run of each side and hold the row count and highest key. A
        // difference is only reported; the figures are still printed.
        if (written != setWritten)
            std::fprintf(stderr, "the two writes differ: %s / %s\n", qPrintable(written),
                         qPrintable(setWritten));
        Print(
            {QStringLiteral("14 writing the ready rows of the list"),
             QStringLiteral("WriteReadyRows"), QStringLiteral("INSERT SELECT"),
             QStringLiteral("rows/s"), 1, false, 0.8, 0, QStringLiteral("after: %1").arg(written)},
            w);
        QFile::remove(work);
    } catch (const std::exception& e) {
        std::fprintf(stderr, "bench_sheetimport: %s\n", e.what());
        return 1;
    }
    return 0;
}
