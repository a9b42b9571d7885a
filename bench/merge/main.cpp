// Merging an import source into the program's database, row by row as the import does it,
// against the same merge written as set-based SQL over an attached source.
#include <sqlite3.h>

#include <QApplication>
#include <QFile>
#include <QTableView>
#include <cstdio>

#include "backup/backup.h"
#include "benchutil.h"
#include "data/funpub.h"
#include "data/statements.h"
#include "dataimport/Unt_DataImport.h"
#include "dataimport/merge.h"
#include "platform/aside/aside.h"
#include "platform/controls/controls.h"
#include "platform/files/files.h"

using namespace bench;

namespace {

// The enrolment view over the attached source: every table of the view qualified with "s.".
QString SourceView() {
    // The alias is part of each search text because Code_StateList occurs three times:
    // "Code_StateList d" becomes "s.Code_StateList d" once, while replacing the bare name in three
    // passes would pile up prefixes. The spelling must match the view exactly. A table left
    // without its prefix would be looked up in main first and give the target's rows instead of
    // the source's.
    QString v = Sql::EnrolmentView;
    for (const char* t : {"Info_Students a", "Code_BanJInfo b", "Code_StateList d",
                          "Code_StateList f", "Code_StateList h", "Code_XiS j"})
        v.replace(QLatin1String(t), QLatin1String("s.") + QLatin1String(t));
    return v;
}

// Classes the target lacks, then updates of the persons found by class and source key, then the
// others under new seven-digit keys: what the row-by-row merge does, in three statements.
QString SetBasedMerge(const QString& source) {
    // The qualified view becomes a subquery named v, which the three statements share, so they see
    // the same source rows.
    const QString v = QStringLiteral("(") + SourceView() + QStringLiteral(") v");
    // A class is matched by its name and XiS_ID, not by its ID, which the two databases give out
    // independently. The ID written to a person is therefore the target's b.ID.
    const QString cls = QStringLiteral(
        " JOIN main.Code_BanJInfo b ON b.Name = v.ClassName AND b.XiS_ID = v.XiS_ID ");
    // Classes go in first because the other two statements join on them, and DISTINCT adds a class
    // of many persons once. Updating before inserting keeps the new persons out of the update. New
    // keys continue from the highest one: with 0000150 in the target, the first new row gets 150 +
    // 1, padded to 0000151; an empty target starts at 0000001. A quote in the path is doubled to
    // stay inside the SQL literal. DETACH follows COMMIT, as a database still in use by a
    // transaction cannot be detached.
    return QStringLiteral("ATTACH '%1' AS s; BEGIN;")
               .arg(QString(source).replace(QLatin1Char('\''), QStringLiteral("''"))) +
           QStringLiteral(
               "INSERT INTO main.Code_BanJInfo(Name, XiS_ID) SELECT DISTINCT v.ClassName, v.XiS_ID "
               "FROM ") +
           v +
           QStringLiteral(
               " WHERE NOT EXISTS (SELECT 1 FROM main.Code_BanJInfo b WHERE b.Name = v.ClassName "
               "AND b.XiS_ID = v.XiS_ID);") +
           QStringLiteral(
               "UPDATE main.Info_Students AS p SET SmallID = v.ID, ClassID = b.ID, AreaID = "
               "v.AreaID, "
               "SortID = v.SortID, SFQK = v.SFQK, Name = v.Name, CID = v.CID, Tel = v.Tel, "
               "Address = v.Address, HosName = v.HosName, HosCode = v.HosCode FROM ") +
           v + cls + QStringLiteral("WHERE p.ClassID = b.ID AND p.SmallID = v.ID;") +
           QStringLiteral(
               "INSERT INTO "
               "main.Info_Students(ID,SmallID,ClassID,AreaID,SortID,SFQK,Name,CID,Tel,Address,"
               "HosName,HosCode) SELECT printf('%07d', (SELECT IFNULL(MAX(CAST(ID AS INTEGER)), 0) "
               "FROM "
               "main.Info_Students) + row_number() OVER ()), v.ID, b.ID, v.AreaID, v.SortID, "
               "v.SFQK, v.Name, "
               "v.CID, v.Tel, v.Address, v.HosName, v.HosCode FROM ") +
           v + cls +
           QStringLiteral(
               "WHERE NOT EXISTS (SELECT 1 FROM main.Info_Students p WHERE p.ClassID = b.ID AND "
               "p.SmallID = v.ID);") +
           QStringLiteral("COMMIT; DETACH s;");
}

// The caller owns the connection, and queries set on it must not be used after it is gone.
std::unique_ptr<TADOConnection> Connect(const QString& path, bool readOnly) {
    auto c = std::make_unique<TADOConnection>();
    c->ConnectionString = QStringLiteral("Data Source=") + path +
                          (readOnly ? QStringLiteral(";Mode=Read") : QString());
    c->Open();
    return c;
}

// Gives the first column of the first row as text, or an empty string when there is no row or the
// value is NULL. The text is copied into v before finalize, which frees the engine's buffer.
QString Scalar(TADOConnection* c, const char* sql) {
    sqlite3_stmt* s = nullptr;
    sqlite3_prepare_v2(c->Handle(), sql, -1, &s, nullptr);
    QString v;
    if (sqlite3_step(s) == SQLITE_ROW)
        v = QString::fromUtf8(reinterpret_cast<const char*>(sqlite3_column_text(s, 0)));
    sqlite3_finalize(s);
    return v;
}

}  // namespace

int main(int argc, char** argv) {
    QApplication app(argc, argv);
    try {
        const int n = Students("BENCH_N", 100000);
        std::fprintf(stderr, "making a target and a source of %d registrations each...\n", n);
        Program program(n);
        // Taken before any merge has run, this copy is the starting point that fresh() restores
        // for each run.
        const QString pristine = program.Dir() + QStringLiteral("target.pristine");
        QFile::copy(program.DbPath(), pristine);
        const QString sourcePath = program.MakeOtherDb(QStringLiteral("source.mdb"), n, 7);
        const QString work = program.Dir() + QStringLiteral("work.mdb");

        auto source = Connect(sourcePath, true);
        TADOQuery sourceRows;
        sourceRows.SetConnection(source.get());
        if (!RunSQL(&sourceRows, Sql::ImportSourceList()))
            throw std::runtime_error("source view failed");
        // The row count serves twice: as the number a complete merge has to reach and as the
        // numerator of the rows per second.
        const int rows = sourceRows.RecordCount();

        // Every run merges into a fresh copy of the target, so each does the same work.
        QString checked;
        // The remove is needed because QFile::copy does not overwrite an existing file.
        // SharedConnection is cleared first, so that it does not point at an earlier run's
        // connection.
        auto fresh = [&] {
            SharedConnection = nullptr;
            QFile::remove(work);
            QFile::copy(pristine, work);
            return Connect(work, false);
        };
        auto rowByRow = [&] {
            auto target = fresh();
            SharedConnection = target.get();
            TADOQuery q;
            q.SetConnection(target.get());
            TMergeResult r;
            // Just the merge is timed; copying the target and opening it happened in fresh().
            const double s = Seconds([&] { r = MergeRegistrations(&sourceRows, &q); });
            // A merge that stopped early would look fast, so an incomplete one ends the benchmark
            // instead of giving a figure.
            if (r.End != TMergeEnd::Completed || r.Merged != rows)
                throw std::runtime_error("merge did not complete");
            // The row count and the highest key are compared later with the same query after the
            // set-based merge. Keys of equal width sort as text in number order, so max(ID) finds
            // the newest.
            checked =
                Scalar(target.get(), "SELECT count(*) || ' rows, ' || max(ID) FROM Info_Students");
            // Cleared before target goes out of scope, or it would be left pointing at a destroyed
            // connection.
            SharedConnection = nullptr;
            // A rate, not a time: 100,000 rows in 4 s give 25,000, and higher is better.
            return rows / s;
        };
        const QByteArray setSql = SetBasedMerge(sourcePath).toUtf8();
        QString setChecked;
        auto setBased = [&] {
            auto target = fresh();
            char* err = nullptr;
            // The time covers the whole script, from ATTACH through COMMIT to DETACH.
            const double s = Seconds([&] {
                if (sqlite3_exec(target->Handle(), setSql.constData(), nullptr, nullptr, &err) !=
                    SQLITE_OK)
                    throw std::runtime_error(err ? err : "set-based merge failed");
            });
            setChecked =
                Scalar(target.get(), "SELECT count(*) || ' rows, ' || max(ID) FROM Info_Students");
            return rows / s;
        };
        // At least three runs: a count of 7 halves to 3, a count of 20 to 10.
        const int runs = std::max(3, Runs(7) / 2);
        if (Wanted("4")) {
            Pair p = Compare(1, runs, rowByRow, setBased);
            // A difference is reported but does not stop the run, so the figures are still
            // printed.
            if (checked != setChecked)
                std::fprintf(stderr, "the two merges differ: %s / %s\n", qPrintable(checked),
                             qPrintable(setChecked));
            Print(
                {QStringLiteral("4 merge source into target"), QStringLiteral("MergeRegistrations"),
                 QStringLiteral("ATTACH+INSERT SELECT"), QStringLiteral("rows/s"), 1, false, 0.5, 0,
                 QStringLiteral("%1 source rows into %2; after: %3").arg(rows).arg(n).arg(checked)},
                p);
        }

        // The source opened as a file from outside (the engine's defensive settings, its limits
        // and the clock of every statement) against the same file opened plainly read-only: the
        // opening, the list and the merge.
        auto openedAs = [&](bool untrusted, bool merge) {
            // Unlike rowByRow, this opens the source inside the timed part. A fresh target is made
            // even when merge is false, so both kinds of run have the same preparation.
            auto target = fresh();
            SharedConnection = target.get();
            TADOConnection from;
            from.ConnectionString = untrusted
                                        ? TADOConnection::UntrustedConnectionStringFor(sourcePath)
                                        : TADOConnection::ConnectionStringFor(sourcePath, true);
            TADOQuery list, q;
            list.SetConnection(&from);
            q.SetConnection(target.get());
            TMergeResult r;
            const double s = Seconds([&] {
                from.Open();
                if (!RunSQL(&list, Sql::ImportSourceList()))
                    throw std::runtime_error("source view failed");
                if (merge) r = MergeRegistrations(&list, &q);
            });
            // Checking Untrusted() makes sure the mode asked for is really in force; otherwise the
            // pair could compare a mode with itself. The merge result is looked at only when a
            // merge was run.
            if (list.RecordCount() != rows || from.Untrusted() != untrusted ||
                (merge && (r.End != TMergeEnd::Completed || r.Merged != rows)))
                throw std::runtime_error("merge did not complete");
            SharedConnection = nullptr;
            return rows / s;
        };
        // A cost of a few per cent: measured in pairs, many of them (see ComparePaired).
        const int pairs = std::max(15, Runs(7) * 3);
        if (Wanted("4d")) {
            Pair u = ComparePaired(
                1, pairs, [&] { return openedAs(true, true); },
                [&] { return openedAs(false, true); });
            Print(
                {QStringLiteral("4d merge of a source opened as untrusted"),
                 QStringLiteral("Mode=Untrusted"), QStringLiteral("Mode=Read"),
                 QStringLiteral("rows/s"), 1, false, 0.95, 0,
                 QStringLiteral("defensive, trusted_schema off, cell_size_check, no mmap, limits, "
                                "progress handler; opening, list and merge")},
                u);
        }
        // Without the merge, the opening and the list make up the whole time, so their extra cost
        // is not diluted. Twice as many pairs are taken as for 4d.
        if (Wanted("4e")) {
            Pair l = ComparePaired(
                1, pairs * 2, [&] { return openedAs(true, false); },
                [&] { return openedAs(false, false); });
            Print({QStringLiteral("4e list of a source opened as untrusted"),
                   QStringLiteral("Mode=Untrusted"), QStringLiteral("Mode=Read"),
                   QStringLiteral("rows/s"), 1, false, 0.95, 0,
                   QStringLiteral("the opening and the list alone, where the settings act")},
                  l);
        }

        // The dialog is not created unless one of its two rows is wanted. Asking for either runs
        // both measurements below.
        if (!Wanted("4b") && !Wanted("4c")) {
            QFile::remove(work);
            return 0;
        }
        // The same merge as the import dialog runs it: the copy for the undo, then the merge with
        // its progress bar, the two boxes answered.
        TFrm_DataImport dialog;
        dialog.show();
        QCoreApplication::processEvents();
        // The answer must be waiting before the click, because the click is what brings up the
        // file box. BitBtn2 being enabled afterwards is taken as the sign that the source was
        // opened.
        program.Boxes().ExpectOpen(sourcePath);
        dialog.BitBtn1->click();
        if (!dialog.BitBtn2->isEnabled())
            throw std::runtime_error("the dialog did not open the source");
        std::unique_ptr<TADOConnection> dialogTarget;
        auto inDialog = [&] {
            dialogTarget = fresh();
            SharedConnection = dialogTarget.get();
            // The dialog writes through ADOQuery2, so the query has to move to each run's new
            // target.
            dialog.ADOQuery2->SetConnection(dialogTarget.get());
            // Both answers are queued before the click. If one is still unused at the end, the
            // merge did not get as far as its success message, and the run is refused.
            program.Boxes()
                .ExpectMessage(QStringLiteral("是否将以下数据导入到全校数据表中?"),
                               dialogs::Answer::Yes)
                .ExpectMessage(QStringLiteral("导入成功"), dialogs::Answer::Ok);
            // The click can return while the merge is still working aside. The loop keeps the
            // events going until it ends, so the time covers the whole merge and not just its
            // start.
            const double s = Seconds([&] {
                dialog.BitBtn2->click();
                while (AsideRunning()) QCoreApplication::processEvents();  // the merge aside
            });
            if (program.Boxes().Remaining() != 0)
                throw std::runtime_error("the dialog's merge did not complete");
            checked = Scalar(dialogTarget.get(),
                             "SELECT count(*) || ' rows, ' || max(ID) FROM Info_Students");
            // The query lets go of the connection before reset() destroys it, since the dialog
            // outlives each run's target.
            dialog.ADOQuery2->SetConnection(nullptr);
            SharedConnection = nullptr;
            dialogTarget.reset();
            return rows / s;
        };
        // setBased runs again here, so setChecked is filled even when row 4 was not wanted.
        Pair d = Compare(1, runs, inDialog, setBased);
        if (checked != setChecked)
            std::fprintf(stderr, "the two merges differ: %s / %s\n", qPrintable(checked),
                         qPrintable(setChecked));
        Print({QStringLiteral("4b merge as the import dialog runs it"),
               QStringLiteral("BitBtn2Click"), QStringLiteral("ATTACH+INSERT SELECT"),
               QStringLiteral("rows/s"), 1, false, 0.8, 0,
               QStringLiteral("the copy for the undo first (row 4c), progress bar, boxes answered; "
                              "the find index's triggers cost every write of both sides")},
              d);

        // The copy the dialog makes before it writes, against copying the same file.
        const QString copyPath = program.Dir() + QStringLiteral("plain-copy.mdb");
        std::unique_ptr<TADOConnection> copied;
        auto backup = [&] {
            // Only the backup call is timed. The copy and the .json file beside it are then
            // deleted so that runs do not pile up; chopped(4) drops the extension, turning a name
            // like x.mdb into x.json.
            copied = fresh();
            TMergeBackup b;
            const double s = Seconds([&] { b = BackupBeforeMerge(copied.get()); });
            QFile::remove(b.Path);
            QFile::remove(b.Path.chopped(4) + QStringLiteral(".json"));
            return s;
        };
        auto plainCopy = [&] {
            QFile::remove(copyPath);
            // The flush is inside the timed part because the backup is forced to disk too; without
            // it this side could finish with data still in the system's cache.
            const double s = Seconds([&] {
                QFile::copy(work, copyPath);
                files::FlushFile(copyPath);
            });
            return s;
        };
        Pair c = Compare(1, runs, backup, plainCopy);
        // Both sides return seconds; the factor 1000 turns them into the milliseconds of the
        // printed row.
        Print({QStringLiteral("4c copy of the target before a merge"),
               QStringLiteral("BackupBeforeMerge"), QStringLiteral("file copy, forced to disk"),
               QStringLiteral("ms"), 1000, true, 2, 0,
               QStringLiteral(
                   "copied under the read lock, forced to disk, and the count; part of 4b")},
              c);
        QFile::remove(copyPath);
        QFile::remove(work);
    } catch (const std::exception& e) {
        // Failed checks in the runs end up here, and the exit code 1 tells a broken benchmark from
        // a finished one.
        std::fprintf(stderr, "bench_merge: %s\n", e.what());
        return 1;
    }
    return 0;
}
