/*
 * Runs the ADO-style connection and query classes against real SQLite files and checks what the
 * program's callers rely on. Each test makes its own folder or database, so none depends on rows
 * another has left. A failure in the engine shows in two places: the call throws, and the
 * connection's Errors list holds the native number that the checks read. Later tests cover work in
 * memory on an opened result, such as sorting, bookmarks and change signals, and the limits on
 * files from outside.
 */
#include <QElapsedTimer>
#include <QFile>
#include <QFileInfo>
#include <QSignalSpy>
#include <QTest>

#include "testsupport.h"

// Open replaces the query's text before running it, so one query object can serve several
// statements in a test.
class TestAdo : public QObject {
    Q_OBJECT

    static void Open(TADOQuery& q, TADOConnection* c, const QString& sql) {
        q.SetConnection(c);
        q.SQL.Clear();
        q.SQL.Add(sql);
        q.Open();
    }

  private Q_SLOTS:
    void openingNeverCreatesAFile() {
        QTemporaryDir tmp;
        TADOConnection c;
        // Neither the file nor its folder exists. SQLite by default creates a database that is
        // missing, so a mistyped path could otherwise turn into an empty one.
        const QString missing = tmp.filePath(QStringLiteral("Data/db.mdb"));
        c.ConnectionString = QStringLiteral("Data Source=") + missing;
        QVERIFY_THROWS_EXCEPTION(EOleException, c.Open());
        QVERIFY(!c.Connected());
        QVERIFY(!QFile::exists(missing));
        // The error can still be read from the connection although the opening failed.
        QCOMPARE(c.Errors().Count(), 1);
        QCOMPARE(c.Errors().Item(0).NativeError, NativeErrors::FileMissing);
    }

    void aFileOfAnotherKindFailsAtTheOpening() {
        QTemporaryDir tmp;
        const QString path = tmp.filePath(QStringLiteral("notes.mdb"));
        QFile f(path);
        QVERIFY(f.open(QIODevice::WriteOnly));
        f.write(QByteArray("这不是数据库 this is not a database\n").repeated(200));
        f.close();
        // SQLite does not read a file's header until it is first used, so the connection has to
        // touch the content while opening. Both the writable and the read-only way in must do so.
        for (const QString& mode : {QString(), QStringLiteral(";Mode=Read")}) {
            TADOConnection c;
            c.ConnectionString = QStringLiteral("Data Source=") + path + mode;
            QVERIFY_THROWS_EXCEPTION(EOleException, c.Open());
            QVERIFY(!c.Connected());
        }
    }

    void aPathWithASemicolonOpens() {
        ProgramDir dir;
        const QString odd = dir.MakeOtherDb(QStringLiteral("a;b c.mdb"));
        TADOConnection c;
        // A semicolon separates the parts of a connection string, so the path has to be protected
        // or it would end at "a". The second argument asks for read-only, as the last check
        // confirms.
        c.ConnectionString = TADOConnection::ConnectionStringFor(odd, true);
        c.Open();
        QCOMPARE(QFileInfo(c.FileName()).fileName(), QStringLiteral("a;b c.mdb"));
        QVERIFY(c.ReadOnly());
    }

    void readOnlyConnectionRefusesWrites() {
        ProgramDir dir;
        TADOConnection c;
        c.ConnectionString =
            QStringLiteral("Data Source=") + dir.DbPath() + QStringLiteral(";Mode=Read");
        c.Open();
        TADOQuery q;
        q.SetConnection(&c);
        q.SQL.Add(QStringLiteral("Insert Into Code_XiS(Name,SID) Values('x','')"));
        QVERIFY_THROWS_EXCEPTION(EOleException, q.ExecSQL());
        // The count is taken through the program's own connection, so it shows what is in the file
        // and not what the refused connection believes.
        QCOMPARE(dir.Scalar(QStringLiteral("select count(*) from Code_XiS")), QStringLiteral("0"));
    }

    // What a result was read at tells whether the database could give another result now.
    void contentVersionMovesWithEveryWrite() {
        ProgramDir dir;
        TADOConnection* c = dir.Connection();
        TADOQuery list;
        // The result remembers the version it was read at; the checks compare that with the
        // connection's current one.
        Open(list, c, QStringLiteral("Select * From Code_XiS"));
        auto exec = [](TADOConnection* on, const QString& sql) {
            TADOQuery q;
            q.SetConnection(on);
            q.SQL.Add(sql);
            q.ExecSQL();
        };
        TADOQuery other;
        // A read on the same connection must not move the version, nor must the update after it,
        // whose condition matches no row.
        Open(other, c, QStringLiteral("Select count(*) From Code_StateList"));
        exec(c, QStringLiteral("Update Code_XiS Set Name = Name Where 0"));  // writes no row
        QCOMPARE(c->ContentVersion(), list.ContentVersionRead());
        exec(c, QStringLiteral("Insert Into Code_XiS(Name,SID) Values('甲','')"));
        // The version is taken again after our own insert, so the last check can be met only by
        // the write of the second connection.
        const quint64 ours = c->ContentVersion();
        QVERIFY(ours != list.ContentVersionRead());
        TADOConnection second;
        second.ConnectionString = TADOConnection::ConnectionStringFor(dir.DbPath());
        second.Open();
        exec(&second, QStringLiteral("Insert Into Code_XiS(Name,SID) Values('乙','')"));
        QVERIFY(c->ContentVersion() != ours);
    }

    void valuesAreBoundWithTheirTypes() {
        ProgramDir dir;
        TADOQuery q;
        q.SetConnection(dir.Connection());
        q.SQL.Add(QStringLiteral("Insert Into Code_BanJInfo(Name,XiS_ID) Values(?,?)"));
        // The name holds both kinds of quote and a whole statement. Bound as a parameter it is
        // stored as plain text and comes back unchanged.
        q.Parameters = {QStringLiteral("O'Brien \"班\"; DROP TABLE Code_XiS"),
                        QStringLiteral("12")};
        q.ExecSQL();
        QCOMPARE(q.RowsAffected(), 1);
        Open(q, dir.Connection(),
             QStringLiteral("Select Name, XiS_ID, typeof(XiS_ID) t, NULL n From Code_BanJInfo"));
        // Field names are found without regard to case: "name" finds Name here, and "T" finds t
        // below.
        QCOMPARE(q.FieldByName(QStringLiteral("name")).AsString(),
                 QStringLiteral("O'Brien \"班\"; DROP TABLE Code_XiS"));
        // Text written to an INTEGER column converts, so it compares as a number.
        QCOMPARE(q.FieldByName(QStringLiteral("T")).AsString(), QStringLiteral("integer"));
        QCOMPARE(q.FieldByName(QStringLiteral("XiS_ID")).AsVariant(), QVariant(qlonglong(12)));
        // A null stays null as a variant but reads as an empty string, so AsString alone cannot
        // tell the two apart.
        QVERIFY(q.FieldByName(QStringLiteral("n")).AsVariant().isNull());
        QCOMPARE(q.FieldByName(QStringLiteral("n")).AsString(), QString());
        QVERIFY_THROWS_EXCEPTION(EDatabaseError, q.FieldByName(QStringLiteral("missing")));
        // The result has four columns, numbered 0 to 3, so 4 is the first index out of range.
        QVERIFY_THROWS_EXCEPTION(EDatabaseError, q.Fields(4));
    }

    void navigationAndCounts() {
        ProgramDir dir;
        TADOQuery q;
        Open(q, dir.Connection(),
             QStringLiteral("Select ID From Code_StateList Where MasterID = 1 Order by ID"));
        QCOMPARE(q.RecordCount(), 4);
        QVERIFY(q.Bof());
        QVERIFY(!q.Eof());
        QCOMPARE(q.RecNo(), 1);
        QStringList ids;
        for (q.First(); !q.Eof(); q.Next()) ids << q.Fields(0).AsString();
        QCOMPARE(ids, QStringList({"11", "12", "13", "14"}));
        // Next on the last row sets Eof but leaves the record number at 4; it does not go to 5.
        QCOMPARE(q.RecNo(), 4);
        Open(q, dir.Connection(), QStringLiteral("Select * From Code_XiS"));
        QVERIFY(q.IsEmpty());
        // An empty result is at its beginning and its end at once, with record number 0, so a loop
        // that tests Eof first does nothing.
        QVERIFY(q.Bof() && q.Eof());
        QCOMPARE(q.RecNo(), 0);
        q.Close();
        // A closed query has no count. It throws, where an open but empty one would give 0.
        QVERIFY_THROWS_EXCEPTION(EDatabaseError, q.RecordCount());
    }

    void sortReordersInMemoryAndKeepsTheCurrentRecord() {
        ProgramDir dir;
        // The IDs follow the order of insertion: 乙 is 1, 甲 is 2 and 丙 is 3.
        dir.Exec(QStringLiteral(
            "Insert Into Code_XiS(Name,SID) Values('乙','2'),('甲','10'),('丙',NULL)"));
        TADOQuery q;
        Open(q, dir.Connection(), QStringLiteral("Select * From Code_XiS Order by ID"));
        q.SetRecNo(2);  // 甲
        q.SetSort(QStringLiteral("ID DESC"));
        // Value takes the row and then the column, both from 0, and reads a row without moving the
        // current record. Descending by ID puts 3 first while the current record is still 甲.
        QCOMPARE(q.Value(0, 0), QStringLiteral("3"));
        QCOMPARE(q.FieldByName(QStringLiteral("Name")).AsString(), QStringLiteral("甲"));
        // Numbers order numerically (10 after 2), Chinese text by pinyin (丙 bing, 甲 jia, 乙 yi).
        q.SetSort(QStringLiteral("Name ASC"));
        QCOMPARE(QStringList({q.Value(0, 1), q.Value(1, 1), q.Value(2, 1)}),
                 QStringList({"丙", "甲", "乙"}));
        // The cast makes the column numeric. As text, "10" would come before "2".
        Open(q, dir.Connection(),
             QStringLiteral("Select ID, CAST(SID AS INTEGER) s From Code_XiS"));
        q.SetSort(QStringLiteral("s ASC"));
        // The null of 丙 sorts before the numbers and reads as an empty string.
        QCOMPARE(QStringList({q.Value(0, 1), q.Value(1, 1), q.Value(2, 1)}),
                 QStringList({"", "2", "10"}));
        QVERIFY_THROWS_EXCEPTION(EDatabaseError, q.SetSort(QStringLiteral("XiS_Name ASC")));
    }

    void bookmarksFindTheSameRecordAfterARerun() {
        ProgramDir dir;
        dir.Exec(QStringLiteral("Insert Into Code_XiS(Name,SID) Values('a',''),('b',''),('c','')"));
        TADOQuery q;
        Open(q, dir.Connection(), QStringLiteral("Select * From Code_XiS Order by Name"));
        q.SetRecNo(2);
        TBookmark b = q.GetBookmark();
        // The new row '0' sorts before 'a', so b moves from record 2 to record 3. A bookmark that
        // held only a position would now land on a.
        dir.Exec(QStringLiteral("Insert Into Code_XiS(Name,SID) Values('0','')"));
        q.Close();
        q.Open();
        QVERIFY(q.BookmarkValid(b));
        q.GotoBookmark(b);
        QCOMPARE(q.FieldByName(QStringLiteral("Name")).AsString(), QStringLiteral("b"));
        QCOMPARE(q.RecNo(), 3);
        q.FreeBookmark(b);
    }

    void disabledControlsHearOfChangesOnlyWhenEveryDisableIsMatched() {
        ProgramDir dir;
        TADOQuery q;
        q.SetConnection(dir.Connection());
        q.SQL.Add(QStringLiteral("Select * From Code_StateList"));
        QSignalSpy changed(&q, &TADOQuery::DataChanged);
        // Disables are counted. After two of them the first enable still leaves the controls off,
        // and the opening and the move together give one signal at the second.
        q.DisableControls();
        q.DisableControls();
        q.Open();
        q.Next();
        q.EnableControls();
        QCOMPARE(changed.count(), 0);
        q.EnableControls();
        QCOMPARE(changed.count(), 1);
        q.EnableControls();  // unmatched: ignored
        q.Close();
        // The close signals at once. The count of 2 also shows that the unmatched enable neither
        // sent a signal nor upset the balance for later changes.
        QCOMPARE(changed.count(), 2);
    }

    void engineErrorsMapToNativeNumbers_data() {
        QTest::addColumn<QString>("sql");
        QTest::addColumn<int>("native");
        // Callers see the numbers SQL Server uses for these errors, not SQLite's own. A missing
        // table and a missing column share 208.
        QTest::newRow("duplicate key") << "Insert Into Info_Students(ID) Values('0000001')" << 2627;
        QTest::newRow("missing table") << "Select * From NoSuchTable" << 208;
        QTest::newRow("missing column") << "Update Code_XiS Set NoSuchColumn = 1" << 208;
        // This one has no counterpart in the mapping, so SQLite's general error code 1 comes
        // through.
        QTest::newRow("other statement errors keep their number") << "Selec 1" << 1;
        QTest::newRow("reference on delete") << "Delete From Code_XiS Where ID = 1" << 547;
    }
    void engineErrorsMapToNativeNumbers() {
        QFETCH(QString, sql);
        QFETCH(int, native);
        // The demo data is needed for two of the rows: student 0000001 must exist for the
        // duplicate key, and college 1 must be referenced for the refused delete.
        ProgramDir dir(mkdb::Options{.demo = true});
        TADOQuery q;
        q.SetConnection(dir.Connection());
        q.SQL.Add(sql);
        QVERIFY_THROWS_EXCEPTION(EOleException, q.ExecSQL());
        QCOMPARE(dir.Connection()->Errors().Count(), 1);
        QCOMPARE(dir.Connection()->Errors().Item(0).NativeError, native);
        // The number 547 alone does not say which operation met the reference; the description has
        // to name the DELETE.
        if (native == 547)
            QVERIFY(
                dir.Connection()->Errors().Item(0).Description.contains(QLatin1String("DELETE")));
    }

    // A file from outside: read-only under the engine's defensive settings, its values, columns
    // and time bounded; the program's own file keeps the engine's defaults.
    void anUntrustedFileIsReadWithinBounds() {
        ProgramDir dir;
        dir.Exec(QStringLiteral("Create Table Big(v TEXT)"));
        // A single value of two million characters, larger than the limit on a value from an
        // outside file.
        dir.Exec(QStringLiteral("Insert Into Big Values(printf('%.*c', 2000000, 'x'))"));
        TADOConnection c;
        c.ConnectionString = TADOConnection::UntrustedConnectionStringFor(dir.DbPath());
        c.Open();
        QVERIFY(c.ReadOnly() && c.Untrusted());
        TADOQuery q;
        QString settings;
        // Each setting reads as one digit, and together they make "010": the schema is not
        // trusted, cell sizes are checked and memory mapping is off.
        for (const char* pragma : {"trusted_schema", "cell_size_check", "mmap_size"}) {
            Open(q, &c, QStringLiteral("PRAGMA ") + QLatin1String(pragma));
            settings += q.Fields(0).AsString();
        }
        QCOMPARE(settings, QStringLiteral("010"));
        // The program's own connection to the same file still trusts the schema, so the settings
        // belong to a connection and not to the file.
        Open(q, dir.Connection(), QStringLiteral("PRAGMA trusted_schema"));
        QCOMPARE(q.Fields(0).AsString(), QStringLiteral("1"));

        QVERIFY_THROWS_EXCEPTION(EOleException, Open(q, &c, QStringLiteral("Select v From Big")));
        QCOMPARE(c.Errors().Item(0).NativeError, NativeErrors::TooBig);
        QVERIFY_THROWS_EXCEPTION(EOleException, c.Execute(QStringLiteral("Delete From Code_XiS")));
        QCOMPARE(c.Errors().Item(0).NativeError, NativeErrors::ReadOnly);

        qputenv("APP_SOURCE_TIME_LIMIT_MS", "300");
        QElapsedTimer took;
        took.start();
        // The recursion has no end condition, so only the time limit can stop it.
        QVERIFY_THROWS_EXCEPTION(
            EOleException, Open(q, &c,
                                QStringLiteral("With Recursive r(n) As (Select 1 Union All "
                                               "Select n + 1 From r) Select count(*) From r")));
        // The bound is far above the 300 ms limit, so a slow machine does not fail the test while
        // a statement that never stops would.
        QVERIFY(took.elapsed() < 10000);
        QCOMPARE(c.Errors().Item(0).NativeError, NativeErrors::TimedOut);
        // Each statement has its own time.
        Open(q, &c, QStringLiteral("Select count(*) From Code_XiS"));
        // The connection is still usable after a timeout, and the time spent by the stopped
        // statement does not count against this one.
        QVERIFY(q.Active());
        // The variable belongs to the whole process and would shorten the limit for the tests that
        // follow.
        qunsetenv("APP_SOURCE_TIME_LIMIT_MS");

        // A table wider than any of the program's: the file fails at the opening.
        c.Close();
        // The width is tested at the opening, so the connection is closed before the table of 300
        // columns is made and then opened again.
        QStringList columns;
        for (int i = 0; i < 300; ++i) columns << QStringLiteral("c%1").arg(i);
        dir.Exec(QStringLiteral("Create Table Wide(%1)").arg(columns.join(u',')));
        QVERIFY_THROWS_EXCEPTION(EOleException, c.Open());
        QVERIFY(!c.Connected());
    }

    void aFileLockedByAnotherConnectionIsReportedAsLocked() {
        ProgramDir dir;
        TADOConnection other;
        other.ConnectionString = QStringLiteral("Data Source=") + dir.DbPath();
        other.Open();
        other.BeginTrans();
        TADOQuery w;
        w.SetConnection(&other);
        w.SQL.Add(QStringLiteral("Insert Into Code_XiS(Name,SID) Values('x','')"));
        // The insert inside the open transaction takes SQLite's write lock, which is held until
        // the transaction ends. Beginning the transaction alone need not take it.
        w.ExecSQL();
        TADOQuery q;
        q.SetConnection(dir.Connection());
        q.SQL.Add(QStringLiteral("Insert Into Code_XiS(Name,SID) Values('y','')"));
        QVERIFY_THROWS_EXCEPTION(EOleException, q.ExecSQL());
        QCOMPARE(dir.Connection()->Errors().Item(0).NativeError, NativeErrors::Locked);
        // The rollback releases the lock and drops the pending row before the connections close.
        other.RollbackTrans();
    }
};

QTEST_MAIN(TestAdo)
#include "tst_ado.moc"
