// Copies before a merge and the undo of the last merge, over real database files.
#include <sqlite3.h>

#include <QCoreApplication>
#include <QDir>
#include <QFile>
#include <QProcess>
#include <QRandomGenerator>
#include <QRegularExpression>
#include <QTest>
#include <QThread>
#include <cstdio>

#include "backup/backup.h"
#include "data/funpub.h"
#include "data/statements.h"
#include "dataimport/merge.h"
#include "platform/controls/application.h"
#include "testsupport.h"

namespace {

// Checks that the copy taken before a merge can bring the database back, by comparing text dumps,
// row counts and file bytes from before and after. MergeWithBackup stages one import for the
// tests: it takes the copy, merges, and records the outcome that LastMergeUndo and UndoMerge then
// work from. A test makes its ProgramDir first, because the database it works on lies in that
// folder. The executable also has a second role: started with --restore-loop it restores without
// end, so that a test can kill it in the middle of its work.
const mkdb::Options kDemo{.demo = true};

// Every row of the tables a merge writes, in key order: equal dumps are equal databases.
QString Dump(TADOConnection* conn) {
    QStringList out;
    // sqlite_sequence holds SQLite's autoincrement counters. Without it, a database with the old
    // rows but advanced counters would pass as equal, although it would hand out different keys
    // next.
    for (const char* sql :
         {"Select * From Info_Students Order by ID", "Select * From Code_BanJInfo Order by ID",
          "Select * From Code_XiS Order by ID",
          "Select seq, name From sqlite_sequence Order by name"}) {
        TADOQuery q;
        q.SetConnection(conn);
        q.SQL.Add(QString::fromLatin1(sql));
        q.Open();
        for (q.First(); !q.Eof(); q.Next()) {
            QStringList row;
            for (int c = 0; c < q.FieldCount(); ++c) row << q.Fields(c).AsString();
            out << row.join(QLatin1Char('|'));
        }
    }
    return out.join(QLatin1Char('\n'));
}

// A merge as the import runs it: the copy, the merge, the record of how it ended.
void MergeWithBackup(const QString& sourcePath) {
    TADOConnection source;
    source.ConnectionString = TADOConnection::ConnectionStringFor(sourcePath, true);
    source.Open();
    TADOQuery rows;
    rows.SetConnection(&source);
    // QVERIFY and QCOMPARE leave the function they stand in with a plain return, so this helper
    // has to be void. A failure is recorded, but ends only the helper, not the calling test.
    QVERIFY(RunSQL(&rows, Sql::ImportSourceList()));
    TADOQuery target;
    target.SetConnection(SharedConnection);
    // The copy must be taken before the first write of the merge, otherwise an undo would restore
    // a half-merged state.
    const TMergeBackup backup = BackupBeforeMerge(SharedConnection);
    QVERIFY(QFile::exists(backup.Path));
    const TMergeResult r = MergeRegistrations(&rows, &target);
    QCOMPARE(int(r.End), int(TMergeEnd::Completed));
    // The last argument says that the merge kept its changes, so the copy stays and can be offered
    // for an undo. With false the copy is removed, as theTenNewestCopiesStay checks.
    MergeBackupDone(SharedConnection, backup, true);
}

// Gives bare file names, not paths, and an empty list when the folder does not exist.
QStringList Copies(const ProgramDir& dir) {
    return QDir(dir.Dir() + QStringLiteral("Data/backup"))
        .entryList({QStringLiteral("*.mdb")}, QDir::Files, QDir::Name);
}

// The first column of the first row of `sql` on the file at `path`.
QString ScalarOf(const QString& path, const QString& sql) {
    // Reads through a connection of its own, so it sees what is committed in the file, whatever
    // another connection still holds open.
    TADOConnection c;
    c.ConnectionString = TADOConnection::ConnectionStringFor(path, true);
    c.Open();
    TADOQuery q;
    q.SetConnection(&c);
    q.SQL.Add(sql);
    q.Open();
    return q.Fields(0).AsString();
}

int Count(const QString& path) {
    return ScalarOf(path, QStringLiteral("Select count(*) From Info_Students")).toInt();
}

}  // namespace

// Each slot builds its own ProgramDir, so none depends on what an earlier one left behind.
class BackupTest : public QObject {
    Q_OBJECT
  private slots:
    void undoGivesBackTheDatabaseFromBeforeTheMerge() {
        ExpectBoxes boxes;
        ProgramDir dir(kDemo);
        // This seed yields registrations the target does not have, so the merge adds all of them:
        // 20 before, 20 + 20 = 40 after.
        const QString src = dir.MakeOtherDb(QStringLiteral("copy.mdb"), {.demo = true, .seed = 7});
        const QString before = Dump(SharedConnection);

        MergeWithBackup(src);
        // Without this check a merge that did nothing would make the comparison after the undo
        // pass without proving anything.
        QVERIFY(Dump(SharedConnection) != before);
        const TUndoOffer offer = LastMergeUndo(SharedConnection);
        QVERIFY(offer.Available);
        QCOMPARE(offer.CountBefore, 20);
        QCOMPARE(offer.CountAfter, 40);
        QVERIFY(!offer.ChangedSince);
        QVERIFY(qAbs(offer.MergeTime.secsTo(QDateTime::currentDateTime())) < 60);

        UndoMerge(SharedConnection, offer);
        // The undo replaces the content below an open connection. Callers go on using
        // SharedConnection, so it has to be connected again afterwards.
        QVERIFY(SharedConnection->Connected());
        QCOMPARE(Dump(SharedConnection), before);
        // The restore writes a file of this name beside the database; none may remain once it has
        // finished.
        QVERIFY(!QFile::exists(dir.DbPath() + QStringLiteral(".restore")));
        // The state undone was itself kept; that merge is not offered again.
        QCOMPARE(Copies(dir).size(), 2);
        QVERIFY(!LastMergeUndo(SharedConnection).Available);
    }

    void changesAfterTheMergeAreNoticed() {
        ExpectBoxes boxes;
        ProgramDir dir(kDemo);
        const QString first = dir.MakeOtherDb(QStringLiteral("a.mdb"), {.demo = true, .seed = 3});
        const QString second = dir.MakeOtherDb(QStringLiteral("b.mdb"), {.demo = true, .seed = 4});
        MergeWithBackup(first);
        const QString afterFirst = Dump(SharedConnection);
        MergeWithBackup(second);
        QVERIFY(!LastMergeUndo(SharedConnection).ChangedSince);

        // Undoing the second merge puts back the state right after the first: no change since.
        UndoMerge(SharedConnection, LastMergeUndo(SharedConnection));
        QCOMPARE(Dump(SharedConnection), afterFirst);
        // The undone second merge is no longer on offer, so this is the first one again, whose
        // result was 20 + 20 = 40.
        TUndoOffer offer = LastMergeUndo(SharedConnection);
        QCOMPARE(offer.CountAfter, 40);
        QVERIFY(!offer.ChangedSince);

        // A save after it is a change the undo would take away.
        dir.Exec(
            QStringLiteral("Update Info_Students Set Tel = '13900000000' Where ID = '0000001'"));
        QVERIFY(LastMergeUndo(SharedConnection).ChangedSince);
    }

    // Another program writing at the same moment: the copy holds what it has committed, and its
    // commit waits for the copy, not the other way round.
    void aCopyHoldsWhatOthersCommitted() {
        ExpectBoxes boxes;
        ProgramDir dir(kDemo);
        TADOConnection other;
        other.ConnectionString = TADOConnection::ConnectionStringFor(dir.DbPath());
        other.Open();
        // The deletion below stays uncommitted while the copy is made. Both connections run on
        // this one thread, so a copy that waited for the other transaction to end would wait for a
        // commit that cannot come.
        other.BeginTrans();
        TADOQuery q;
        q.SetConnection(&other);
        q.SQL.Add(QStringLiteral("Delete From Info_Students Where ID > '0000010'"));
        q.ExecSQL();
        const TMergeBackup backup = BackupBeforeMerge(SharedConnection);
        other.CommitTrans();
        // The copy still has all 20 rows, since the deletion was not committed when it was taken.
        // The database itself keeps only the keys up to 0000010, which are 10 rows.
        QCOMPARE(Count(backup.Path), 20);
        QCOMPARE(Count(dir.DbPath()), 10);
        QCOMPARE(ScalarOf(backup.Path, QStringLiteral("Pragma integrity_check")),
                 QStringLiteral("ok"));
    }

    void theTenNewestCopiesStay() {
        ProgramDir dir(kDemo);
        QString newest;
        // Twelve rounds are two more than may stay, so the oldest copies have to be dropped on the
        // way.
        for (int i = 0; i < 12; ++i) {
            const TMergeBackup b = BackupBeforeMerge(SharedConnection);
            MergeBackupDone(SharedConnection, b, true);
            newest = QFileInfo(b.Path).fileName();
        }
        const QStringList copies = Copies(dir);
        QCOMPARE(copies.size(), 10);
        QVERIFY(copies.contains(newest));
        // The optional last number leaves room for copies whose names would otherwise be alike,
        // which quick rounds like these can produce.
        QVERIFY2(QRegularExpression(QStringLiteral("^db-\\d{8}-\\d{6}(-\\d+)?\\.mdb$"))
                     .match(newest)
                     .hasMatch(),
                 qPrintable(newest));
        QCOMPARE(LastMergeUndo(SharedConnection).Path.endsWith(newest), true);
        // A merge that kept nothing leaves no copy to undo.
        const TMergeBackup b = BackupBeforeMerge(SharedConnection);
        // With false the copy is deleted at once, and the offer falls back to the newest merge
        // that did keep something.
        MergeBackupDone(SharedConnection, b, false);
        QVERIFY(!QFile::exists(b.Path));
        QVERIFY(LastMergeUndo(SharedConnection).Path.endsWith(newest));
    }

    void aCopyThatCannotBeWrittenStopsBeforeAnything() {
        ProgramDir dir(kDemo);
        // A plain file takes the place of the backup folder, so the folder cannot be created
        // whatever rights the user running the test has.
        QFile blocker(dir.Dir() + QStringLiteral("Data/backup"));
        QVERIFY(blocker.open(QIODevice::WriteOnly));
        blocker.close();
        // The raw bytes are compared here rather than a dump, so that a write that leaves the rows
        // alone would show as well.
        const QByteArray before = [&] {
            QFile f(dir.DbPath());
            f.open(QIODevice::ReadOnly);
            return f.readAll();
        }();
        try {
            BackupBeforeMerge(SharedConnection);
            QFAIL("a copy was reported in a folder that cannot exist");
        } catch (const Exception& e) {
            QVERIFY2(e.Message().startsWith(QStringLiteral("无法在")), qPrintable(e.Message()));
        }
        QFile f(dir.DbPath());
        QVERIFY(f.open(QIODevice::ReadOnly));
        QCOMPARE(f.readAll(), before);
    }

    void theMenuCommandAsksAndTells() {
        ExpectBoxes boxes;
        ProgramDir dir(kDemo);
        // No merge has been recorded yet, so the command has to say so and return without asking
        // anything.
        boxes.ExpectMessage(QStringLiteral("没有可以撤销的导入"));
        UndoLastImport();
        QVERIFY(boxes.AllShown());

        const QString src = dir.MakeOtherDb(QStringLiteral("copy.mdb"), {.demo = true, .seed = 7});
        MergeWithBackup(src);
        // One row deleted after the merge leaves 40 - 1 = 39 and makes the question carry its
        // warning about later changes.
        dir.Exec(QStringLiteral("Delete From Info_Students Where ID = '0000001'"));
        const TUndoOffer offer = LastMergeUndo(SharedConnection);
        const QString question =
            QStringLiteral(
                "是否撤销 %1 的导入?\r导入前共有 20 条参保登记，导入后共有 40 条。\r"
                "注意：那次导入之后数据库又有改动（保存、删除或再次导入），撤销后这些改动"
                "也将一并失去。")
                .arg(offer.MergeTime.toString(QStringLiteral("yyyy-MM-dd HH:mm:ss")));
        // Answering No must leave the 39 rows as they are.
        boxes.ExpectMessage(question, dialogs::Icon::Question, dialogs::Answer::No);
        UndoLastImport();
        QVERIFY(boxes.AllShown());
        QCOMPARE(dir.Scalar(QStringLiteral("Select count(*) From Info_Students")),
                 QStringLiteral("39"));

        // Yes goes back to the 20 rows of the copy, so the row deleted since is there again too.
        boxes.ExpectMessage(question, dialogs::Icon::Question, dialogs::Answer::Yes)
            .ExpectMessage(QStringLiteral("已撤销上次导入，数据库已恢复到导入前的状态"));
        UndoLastImport();
        QVERIFY(boxes.AllShown());
        QCOMPARE(dir.Scalar(QStringLiteral("Select count(*) From Info_Students")),
                 QStringLiteral("20"));
    }

    // A restore killed while it wrote its file beside the database leaves that file's journal;
    // the next restore must not play it back onto its own new file.
    void aJournalLeftBesideDoesNotSpoilTheNextRestore() {
        ProgramDir dir(kDemo, false);
        const QString copy = dir.MakeOtherDb(QStringLiteral("copy.mdb"), {.demo = true, .seed = 7});
        const QString other =
            dir.MakeOtherDb(QStringLiteral("other.mdb"), {.demo = true, .students = 3000});
        sqlite3* w = nullptr;
        QCOMPARE(sqlite3_open(other.toUtf8().constData(), &w), SQLITE_OK);
        // A small cache spills the transaction's first pages to the journal before its end.
        QCOMPARE(sqlite3_exec(w,
                              "PRAGMA journal_mode=DELETE; PRAGMA cache_size=2; Begin; "
                              "Update Info_Students Set Name = Name || 'x'",
                              nullptr, nullptr, nullptr),
                 SQLITE_OK);
        // The journal has to be copied while the transaction is open, because the rollback deletes
        // it. SQLite looks for a journal under the database's name plus -journal, so this one
        // would be taken as belonging to the .restore file. The result is checked only after the
        // handle is closed, since a failing QVERIFY returns at once.
        const bool left = QFile::copy(other + QStringLiteral("-journal"),
                                      dir.DbPath() + QStringLiteral(".restore-journal"));
        sqlite3_exec(w, "Rollback", nullptr, nullptr, nullptr);
        sqlite3_close(w);
        QVERIFY(left);

        TADOConnection conn;
        conn.ConnectionString = TADOConnection::ConnectionStringFor(dir.DbPath());
        conn.Open();
        RestoreDatabase(&conn, copy);
        conn.Close();
        // Had the foreign journal been played back, pages of other.mdb would lie among those of
        // the copy, which the integrity check or the count below would show.
        QCOMPARE(ScalarOf(dir.DbPath(), QStringLiteral("PRAGMA integrity_check")),
                 QStringLiteral("ok"));
        QCOMPARE(Count(dir.DbPath()), Count(copy));
    }

    void aKilledRestoreLeavesOneWholeDatabase() {
        ProgramDir dir(kDemo, false);
        const QString small = dir.MakeOtherDb(QStringLiteral("small.mdb"), kDemo);
        const QString large =
            dir.MakeOtherDb(QStringLiteral("large.mdb"), {.demo = true, .students = 20000});
        // The three row counts a whole database can have here: either copy, or the file as it was
        // at the start. Another number means a mixture.
        const int sizes[] = {Count(small), Count(large), Count(dir.DbPath())};
        int restored = 0;
        for (int round = 0; round < 6; ++round) {
            QProcess child;
            child.start(QCoreApplication::applicationFilePath(),
                        {QStringLiteral("--restore-loop"), dir.DbPath(), small, large});
            // The first restore has been done; a loaded machine may take long to sync it.
            QVERIFY(child.waitForReadyRead(60000));
            // A random wait of 10 to 119 ms lets the kill fall at a different point of a restore
            // in each round.
            QThread::msleep(QRandomGenerator::global()->bounded(10, 120));
            child.kill();  // SIGKILL
            QVERIFY(child.waitForFinished(10000));
            // Waiting for output does not consume it, so the first line is counted here too. Each
            // round thus adds at least one, which gives the 6 demanded at the end.
            restored += int(child.readAll().count('\n'));
            QCOMPARE(ScalarOf(dir.DbPath(), QStringLiteral("PRAGMA integrity_check")),
                     QStringLiteral("ok"));
            const int n = Count(dir.DbPath());
            QVERIFY2(n == sizes[0] || n == sizes[1] || n == sizes[2],
                     qPrintable(QString::number(n)));
        }
        QVERIFY(restored >= 6);
    }
};

// The child of the kill test: restores the two copies in turn until it is killed, writing a line
// after each restore.
static int RestoreLoop(const QString& db, const QString& a, const QString& b) {
    TADOConnection conn;
    conn.ConnectionString = TADOConnection::ConnectionStringFor(db);
    conn.Open();
    for (int i = 0;; ++i) {
        // Even rounds take a, odd ones b, so successive restores change the content between the
        // small and the large file.
        RestoreDatabase(&conn, i % 2 ? b : a);
        std::fputs("restored\n", stdout);
        // Output to a pipe is buffered in blocks; without the flush the parent would wait in vain
        // for the first line.
        std::fflush(stdout);
    }
}

int main(int argc, char** argv) {
    // Five arguments are the program name, the switch and three paths. This has to come before
    // qExec, which would not know the switch, and it needs no windows, so a QCoreApplication is
    // enough.
    if (argc == 5 && qstrcmp(argv[1], "--restore-loop") == 0) {
        QCoreApplication app(argc, argv);
        return RestoreLoop(QString::fromLocal8Bit(argv[2]), QString::fromLocal8Bit(argv[3]),
                           QString::fromLocal8Bit(argv[4]));
    }
    TApplication app(argc, argv);
    BackupTest t;
    return QTest::qExec(&t, argc, argv);
}

#include "tst_backup.moc"
