// The collection round at the size of a school: the copies of every college made by the
// command, against the engine copying the same rows into the same schema by itself; and the
// counts of the submission window, against one statement of the engine counting the same sets.
#include <sqlite3.h>

#include <QCoreApplication>
#include <QDir>
#include <QFile>
#include <QProcess>
#include <cstdio>
#include <stdexcept>

#include "benchutil.h"
#include "collect/collectcopy.h"
#include "collect/submissions.h"
#include "data/funpub.h"
#include "data/makedb.h"
#include "data/statements.h"

using namespace bench;

namespace {

// A minimum, not an exact count: main adds colleges only until this many exist and never removes
// one. With 3 present, k runs from 3 to 19 and the added names are numbered 4 to 20. Later loops
// go by the list read back from the table, not by this number.
constexpr int kColleges = 20;

// Takes a whole script of statements separated by semicolons; SQLite stops at the first that
// fails, and the exception carries its message with the full script.
void Exec(sqlite3* db, const QString& sql) {
    char* err = nullptr;
    if (sqlite3_exec(db, sql.toUtf8().constData(), nullptr, nullptr, &err) != SQLITE_OK) {
        // The message belongs to SQLite, so it is copied into a std::string before being freed.
        // The pointer can stay null, hence the fallback text.
        const std::string why = err ? err : "statement failed";
        sqlite3_free(err);
        throw std::runtime_error(why + " in " + sql.toStdString());
    }
}

// For queries giving one number: the first column of the first row is read, and nothing after the
// first statement in the text is run.
long long Integer(sqlite3* db, const QString& sql) {
    sqlite3_stmt* s = nullptr;
    if (sqlite3_prepare_v2(db, sql.toUtf8().constData(), -1, &s, nullptr) != SQLITE_OK)
        throw std::runtime_error(sqlite3_errmsg(db));
    // -1 stands for no row or a failed step, which keeps it apart from a real count of 0.
    const long long v = sqlite3_step(s) == SQLITE_ROW ? sqlite3_column_int64(s, 0) : -1;
    sqlite3_finalize(s);
    return v;
}

// Makes a complete SQL literal, outer quotes included, by doubling each quote inside: a'b becomes
// 'a''b'. EngineCopy needs it because its path and origin are spliced into a script for
// sqlite3_exec, which has no bound parameters.
QString Quoted(const QString& path) {
    return u'\'' + QString(path).replace(u'\'', QStringLiteral("''")) + u'\'';
}

// The registrations of every copy in `folder`, summed.
long long RowsIn(const QString& folder) {
    long long rows = 0;
    // The filter keeps to the databases themselves; an archive such as 3.mdb.zip does not match
    // it.
    for (const QString& f : QDir(folder).entryList({QStringLiteral("*.mdb")}, QDir::Files)) {
        sqlite3* db = nullptr;
        sqlite3_open_v2(QFile::encodeName(QDir(folder).filePath(f)).constData(), &db,
                        SQLITE_OPEN_READONLY, nullptr);
        rows += Integer(db, QStringLiteral("Select count(*) From Info_Students"));
        sqlite3_close(db);
    }
    return rows;
}

// Removing the contents takes the folder away too, so it is made again. The callers do this before
// their clock starts, which keeps the clearing out of the times and leaves only the last run's
// files to be counted afterwards.
void EmptyFolder(const QString& folder) {
    QDir(folder).removeRecursively();
    QDir().mkpath(folder);
}

// What the command writes into a copy of one college, by the engine alone: the same schema made
// by the same code, then every coded list, the college's classes and their registrations, the
// received keys and the origin, each by one INSERT ... SELECT from the attached school.
void EngineCopy(const QString& school, const QString& path, long long college,
                const QString& origin) {
    QFile::remove(path);
    mkdb::MakeDatabase(path);
    sqlite3* db = nullptr;
    // Without the create flag, a missing file makes the open fail instead of giving an empty
    // database with no tables.
    if (sqlite3_open_v2(QFile::encodeName(path).constData(), &db, SQLITE_OPEN_READWRITE, nullptr) !=
        SQLITE_OK)
        throw std::runtime_error("copy not opened");
    const QString c = QString::number(college);
    // The order matters. SQLite does not change the journal mode or the synchronous level inside a
    // transaction, and refuses DETACH there, so these stand outside BEGIN and COMMIT.
    // Code_StateList is emptied first so that no row already in the new file can clash with the
    // copied ones. The Info_Students read for Sys_CollectReceived has no prefix and so means the
    // copy's own table, main being searched before s: only the registrations just copied get a
    // key.
    Exec(db, QStringLiteral("PRAGMA journal_mode=DELETE; PRAGMA synchronous=FULL; ATTACH ") +
                 Quoted(school) +
                 QStringLiteral(
                     " AS s; BEGIN; Delete From Code_StateList;"
                     "Insert Into Code_StateList(ID,Name,MasterID) Select ID,Name,MasterID From "
                     "s.Code_StateList;"
                     "Insert Into Code_XiS(ID,Name,SID) Select ID,Name,SID From s.Code_XiS;"
                     "Insert Into Code_BanJInfo(ID,Name,XiS_ID) Select ID,Name,XiS_ID From "
                     "s.Code_BanJInfo Where XiS_ID = ") +
                 c +
                 QStringLiteral(
                     ";Insert Into Info_Students(ID,SmallID,ClassID,AreaID,SortID,SFQK,Name,CID,"
                     "Tel,Address,HosCode,HosName) Select ID,SmallID,ClassID,AreaID,SortID,SFQK,"
                     "Name,CID,Tel,Address,HosCode,HosName From s.Info_Students Where ClassID In "
                     "(Select ID From s.Code_BanJInfo Where XiS_ID = ") +
                 c +
                 QStringLiteral(
                     ");Insert Into Sys_CollectReceived(ID) Select ID From Info_Students;"
                     "Insert Into Sys_CollectOrigin(OriginID,MadeAt,College,Classes) Values(") +
                 Quoted(origin) + QStringLiteral(",'now','','');COMMIT; DETACH s;"));
    sqlite3_close(db);
}

// The three counts of the submission window in one statement of the engine: registrations never
// submitted (or submitted and then deleted, and back), those whose exported values differ from
// their last submission, and submitted ones that are gone.
QString EngineCounts() {
    // Is Not treats NULL as a value: NULL against 'x' counts as a difference and NULL against NULL
    // does not. With <> both would give NULL, and a field filled in or cleared since the
    // submission would be missed.
    QStringList differs;
    for (const char* c : {"Name", "CID", "Tel", "SortName", "AreaID", "Address", "SFQK", "HosCode",
                          "HosName", "Area_Name", "SFQK_Name", "ClassName", "XiS_Name"})
        differs << QStringLiteral("T.%1 Is Not s.%1").arg(QLatin1String(c));
    // The result columns come in the order never, changed, deleted, which main relies on when it
    // compares them by index. No registration falls into two counts: one present again after
    // Deleted = 1 belongs to the first, the second asks for Deleted = 0, and the third needs the
    // registration to be absent.
    return QStringLiteral(
               "Select (Select count(*) From Info_Students i Left Join Sub_Last s On s.ID = i.ID "
               "Where s.ID Is Null Or s.Deleted = 1), (Select count(*) From (") +
           Sql::EnrolmentView +
           QStringLiteral(") T Join Sub_Last s On s.ID = T.ID Where s.Deleted = 0 And (") +
           differs.join(QStringLiteral(" Or ")) +
           QStringLiteral(
               ")), (Select count(*) From Sub_Last s Where s.Deleted = 0 And Not "
               "Exists (Select 1 From Info_Students i Where i.ID = s.ID))");
}

}  // namespace

int main(int argc, char** argv) {
    // Has to exist before applicationDirPath and the QProcess runs below are used.
    QCoreApplication app(argc, argv);
    try {
        const int n = Students("BENCH_N", 100000);
        // The copies take far longer than the counts, so they get half the runs, by integer
        // division, but at least 3: 7 gives 3 and 10 gives 5.
        const int runs = std::max(3, Runs(7) / 2);
        std::fprintf(stderr, "making a school of %d registrations in %d colleges...\n", n,
                     kColleges);
        Program program(n);
        TADOConnection* conn = program.Connection();
        // The raw statements below go through the same connection as the program's own calls, so
        // both sides work on the same data.
        sqlite3* school = conn->Handle();
        // The classes spread over twenty colleges.
        const long long have = Integer(school, QStringLiteral("Select count(*) From Code_XiS"));
        for (long long k = have; k < kColleges; ++k)
            Exec(school, QStringLiteral("Insert Into Code_XiS(Name,SID) Values('第%1学院','%1')")
                             .arg(k + 1));
        const QString origin = Collect::DatabaseIdentity(conn);
        QList<long long> colleges;
        {
            // The IDs are read into a list and the statement is finalized before the updates
            // begin; the ordering fixes which college gets which remainder.
            sqlite3_stmt* s = nullptr;
            sqlite3_prepare_v2(school, "Select ID From Code_XiS Order By ID", -1, &s, nullptr);
            while (sqlite3_step(s) == SQLITE_ROW) colleges << sqlite3_column_int64(s, 0);
            sqlite3_finalize(s);
        }
        // Deals the classes out by remainder: with 20 colleges, class 43 has remainder 3 and goes
        // to colleges[3]. A class matches exactly one k, so its registrations land in one copy
        // only, and the copies together must hold n rows.
        for (int k = 0; k < colleges.size(); ++k)
            Exec(school, QStringLiteral("Update Code_BanJInfo Set XiS_ID = %1 Where ID % %2 = %3")
                             .arg(colleges[k])
                             .arg(colleges.size())
                             .arg(k));

        // 15: the copies of every college.
        const QString byCommand = program.Dir() + QStringLiteral("command");
        const QString byEngine = program.Dir() + QStringLiteral("engine");
        const QString command = QCoreApplication::applicationDirPath() + QStringLiteral("/collect");
        // The command making every copy into `folder`; `input` is its standard input.
        auto collect = [&](const QString& folder, const QStringList& more,
                           const QByteArray& input = {}) {
            QProcess p;
            p.start(command, QStringList{program.DbPath(), QStringLiteral("--out"), folder,
                                         QStringLiteral("--with-registrations")} +
                                 more);
            // The channel is closed after the input so that a command reading it meets the end
            // instead of waiting; with empty input the end comes at once.
            p.write(input);
            p.closeWriteChannel();
            // The wait is also false when the program could not be started or is still running
            // after 600000 ms, ten minutes.
            if (!p.waitForFinished(600000) || p.exitCode() != 0)
                throw std::runtime_error("collect failed: " +
                                         p.readAllStandardError().toStdString());
        };
        auto programSide = [&] {
            EmptyFolder(byCommand);
            // One process makes all the copies, and its start is part of the measured time.
            return Seconds([&] { collect(byCommand, {}); });
        };
        auto engineSide = [&] {
            EmptyFolder(byEngine);
            return Seconds([&] {
                for (const long long c : colleges)
                    EngineCopy(program.DbPath(), byEngine + QStringLiteral("/%1.mdb").arg(c), c,
                               origin);
            });
        };
        const Pair copies = Compare(1, runs, programSide, engineSide);
        const long long copied = RowsIn(byCommand);
        // Two checks: both sides must have copied equally many registrations, and as many as the
        // school was made with, so that the times compare the same work.
        if (copied != RowsIn(byEngine) || copied != n)
            std::fprintf(stderr, "the copies differ: %lld / %lld of %d\n", copied, RowsIn(byEngine),
                         n);
        Print({QStringLiteral("15 collection copies of every college"),
               QStringLiteral("collect --with-registrations"),
               QStringLiteral("mkdb + ATTACH+INSERT SELECT"), QStringLiteral("s"), 1, true, 1.5, 0,
               QStringLiteral("%1 copies, %2 registrations in all; both make each file by the "
                              "mkdb code")
                   .arg(colleges.size())
                   .arg(copied)},
              copies);

        // 15b: the same copies sealed, against the plain ones sealed afterwards by 7-Zip, one
        // archive each as the command writes them.
        const QByteArray password("bench-password-2027\n");
        const QString sealed = program.Dir() + QStringLiteral("sealed");
        auto sealedSide = [&] {
            EmptyFolder(sealed);
            // The password travels on standard input, ended by its newline. The 7-Zip side trims
            // that newline off, so both seal with the same password.
            return Seconds([&] { collect(sealed, {QStringLiteral("--seal")}, password); });
        };
        auto sevenZipSide = [&] {
            // Clears the archives of the run before as well; the a command of 7-Zip would
            // otherwise update an existing archive instead of writing a new one.
            EmptyFolder(byCommand);
            return Seconds([&] {
                // Making the plain copies is timed too, since the sealing command also has to make
                // them.
                collect(byCommand, {});
                for (const QString& f :
                     QDir(byCommand).entryList({QStringLiteral("*.mdb")}, QDir::Files)) {
                    QProcess z;
                    // Every database gets an archive of its own beside it, 3.mdb going into
                    // 3.mdb.zip. The password follows -p directly, as 7-Zip expects.
                    z.start(QStringLiteral("7zz"),
                            {QStringLiteral("a"), QStringLiteral("-tzip"),
                             QStringLiteral("-mem=AES256"),
                             QStringLiteral("-p") + QString::fromLatin1(password.trimmed()),
                             QDir(byCommand).filePath(f + QStringLiteral(".zip")),
                             QDir(byCommand).filePath(f)});
                    if (!z.waitForFinished(600000) || z.exitCode() != 0)
                        throw std::runtime_error("7zz failed");
                }
            });
        };
        const Pair seal = Compare(1, runs, sealedSide, sevenZipSide);
        qint64 sealedBytes = 0, zippedBytes = 0;
        // Read after the comparison, so these are the sizes of the last run's archives, in bytes;
        // the note divides by 1e6.
        for (const QFileInfo& f : QDir(sealed).entryInfoList({QStringLiteral("*.zip")}))
            sealedBytes += f.size();
        for (const QFileInfo& f : QDir(byCommand).entryInfoList({QStringLiteral("*.zip")}))
            zippedBytes += f.size();
        Print({QStringLiteral("15b sealed collection copies of every college"),
               QStringLiteral("collect --with-registrations --seal"),
               QStringLiteral("collect, then 7zz a -tzip -mem=AES256"), QStringLiteral("s"), 1,
               true, 1.5, 0,
               QStringLiteral("%1 archives; %2 MB sealed, %3 MB by 7-Zip")
                   .arg(QDir(sealed).entryList({QStringLiteral("*.zip")}).size())
                   .arg(sealedBytes / 1e6, 0, 'f', 1)
                   .arg(zippedBytes / 1e6, 0, 'f', 1)},
              seal);

        // 16: the submission counts after a full submission and a term of changes: a tenth of
        // a percent changed, as many deleted, and as many added.
        {
            // The inner block ends this query before the table it lists is changed. The condition
            // 1=1 holds for every row, so the whole school is submitted.
            TADOQuery all;
            all.SetConnection(conn);
            if (!RunSQL(&all, Submissions::ListStatement(Submissions::Kind::All,
                                                         QStringLiteral(" Where 1=1 "))))
                throw std::runtime_error("list failed");
            Submissions::Record(conn, Submissions::Kind::All, QStringLiteral("全部.xls"), &all);
        }
        // The three changes pick the remainders 1, 2 and 3, so no registration is both changed and
        // deleted, or deleted and copied. With consecutive IDs, 100000 registrations give 100 of
        // each.
        const int step = 1000;
        Exec(school, QStringLiteral("Update Info_Students Set Tel = '13000000000' Where "
                                    "CAST(ID AS INTEGER) % %1 = 1")
                         .arg(step));
        Exec(school, QStringLiteral("Delete From Info_Students Where CAST(ID AS INTEGER) % %1 = 2")
                         .arg(step));
        // The ID is text, so it is cast to a number for the sum and back again: 1003 becomes
        // 5001003. The offset keeps the new IDs clear of existing ones as long as those stay below
        // 5000000.
        Exec(school, QStringLiteral("Insert Into Info_Students(ID,ClassID,AreaID,SortID,SFQK,Name,"
                                    "CID,Tel,Address,HosCode,HosName) Select CAST(CAST(ID AS "
                                    "INTEGER) + 5000000 AS TEXT),ClassID,AreaID,SortID,SFQK,"
                                    "Name,CID,Tel,Address,HosCode,HosName From Info_Students "
                                    "Where CAST(ID AS INTEGER) % %1 = 3")
                         .arg(step));
        // Kept outside the timed function so that the last run's result is still there for the
        // check and the note.
        Submissions::Counts counts;
        auto programCounts = [&] {
            return Seconds([&] { counts = Submissions::WholeCounts(conn); });
        };
        // The text is built once, outside the clock; preparing, stepping and finalizing the
        // statement are all timed.
        const QByteArray engineSql = EngineCounts().toUtf8();
        long long engine[3] = {};
        auto engineCounts = [&] {
            return Seconds([&] {
                sqlite3_stmt* s = nullptr;
                if (sqlite3_prepare_v2(school, engineSql.constData(), -1, &s, nullptr) != SQLITE_OK)
                    throw std::runtime_error(sqlite3_errmsg(school));
                if (sqlite3_step(s) == SQLITE_ROW)
                    for (int i = 0; i < 3; ++i) engine[i] = sqlite3_column_int64(s, i);
                sqlite3_finalize(s);
            });
        };
        const Pair c = Compare(1, Runs(7), programCounts, engineCounts);
        // Pairs by position with the columns of EngineCounts. Agreement shows that both sides
        // counted the same sets.
        if (counts.never != engine[0] || counts.changed != engine[1] || counts.deleted != engine[2])
            std::fprintf(stderr, "the counts differ: %d %d %d / %lld %lld %lld\n", counts.never,
                         counts.changed, counts.deleted, engine[0], engine[1], engine[2]);
        Print({QStringLiteral("16 submission counts of the whole database"),
               QStringLiteral("Submissions::WholeCounts"), QStringLiteral("one statement"),
               QStringLiteral("ms"), 1000, true, 1.5, 1000,
               QStringLiteral("%1 registrations after a full submission: %2 never submitted, %3 "
                              "changed, %4 deleted")
                   .arg(n)
                   .arg(counts.never)
                   .arg(counts.changed)
                   .arg(counts.deleted)},
              c);
    } catch (const std::exception& e) {
        // Failures thrown by the helpers end here, after unwinding has already destroyed the
        // Program made inside the try block.
        std::fprintf(stderr, "bench_collect: %s\n", e.what());
        return 1;
    }
    return 0;
}
