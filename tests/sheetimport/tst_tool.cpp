// The sheetimport command run as a clerk runs it on many files.
#include <QDir>
#include <QFile>
#include <QProcess>
#include <QTest>

#include "sheetfixtures.h"
#include "testsupport.h"

namespace {

// An exitCode of -1 means the tool did not start or did not end normally. If it never started, err
// holds QProcess's own error text and out is empty.
struct Run {
    int exitCode;
    QString out;
    QString err;
};

// Blocks until the tool ends: the -1 turns off QProcess's default 30 second limit, so a long
// import is not cut short. APP_BIN_DIR must name the directory that holds the tool.
Run RunTool(const QStringList& args) {
    QProcess p;
    p.start(qEnvironmentVariable("APP_BIN_DIR") + QStringLiteral("/sheetimport"), args);
    if (!p.waitForStarted()) return {-1, {}, p.errorString()};
    p.waitForFinished(-1);
    return {p.exitStatus() == QProcess::NormalExit ? p.exitCode() : -1,
            ToolText(p.readAllStandardOutput()), ToolText(p.readAllStandardError())};
}

// A header and two rows with consecutive numbers: first = 8000 gives 学生8000 and 学生8001. Calls
// whose ranges overlap would repeat identity numbers.
FixtureRows GoodList(long first) {
    FixtureRows rows;
    QVariantList header;
    for (const QString& t : ListHeader()) header << t;
    rows << header;
    for (long i = first; i < first + 2; ++i)
        rows << ListRow(QStringLiteral("学生%1").arg(i), mkdb::IdNumberFor(i));
    return rows;
}

// The first row of `sql` in the database the tool wrote, through a connection of its own.
QStringList FirstRow(const QString& db, const QString& sql) {
    TADOConnection conn;
    conn.ConnectionString = TADOConnection::ConnectionStringFor(db);
    conn.Open();
    TADOQuery q;
    q.SetConnection(&conn);
    q.SQL.Add(sql);
    q.Open();
    QStringList row;
    // With no result row the loop never reads a field and the list stays empty, so a comparison
    // with expected values fails.
    for (int c = 0; !q.IsEmpty() && c < q.FieldCount(); ++c) row << q.Fields(c).AsString();
    return row;
}

}  // namespace

class TestSheetTool : public QObject {
    Q_OBJECT

  private Q_SLOTS:
    // One line per file; the rows not imported with their reasons on standard error; exit 1
    // while any row was not imported, 0 when all were.
    void importsFiles() {
        ProgramDir dir({.demo = true}, false);
        const QString good = dir.Dir() + QStringLiteral("good.xlsx");
        MakeXlsx(good, GoodList(8000));
        const QString xls = FixturePath(QStringLiteral("class.xls"));
        const QString damaged = dir.Dir() + QStringLiteral("damaged.xlsx");
        // These are the first bytes of a ZIP archive, which an xlsx file is, with no archive after
        // them. The space ends the hex escape; a hex digit there would be taken into it.
        WriteBytes(damaged, "PK\x03\x04 not really");
        const QStringList base = {dir.DbPath(), QStringLiteral("--college"),
                                  QStringLiteral("信息工程学院"), QStringLiteral("--class"),
                                  QStringLiteral("文一班")};

        // The damaged file goes in the same run as the two readable ones, whose rows must still
        // arrive.
        Run r = RunTool(base + QStringList{good, xls, damaged});
        QCOMPARE(r.exitCode, 1);
        const QStringList lines = r.out.split(u'\n', Qt::SkipEmptyParts);
        QCOMPARE(lines.size(), 3);
        QCOMPARE(lines.at(0), QDir::toNativeSeparators(good) +
                                  QStringLiteral(": 导入 2 行, 拒绝 0 行, 已登记 0 行"));
        QCOMPARE(lines.at(1), QDir::toNativeSeparators(xls) +
                                  QStringLiteral(": 导入 2 行, 拒绝 1 行, 已登记 0 行"));
        QVERIFY2(lines.at(2).contains(QStringLiteral("已损坏")), qPrintable(lines.at(2)));
        // A spreadsheet number keeps about 15 significant digits, too few for an 18-digit identity
        // number, so the row is refused.
        QVERIFY2(r.err.contains(QStringLiteral("第 3 行: 身份证号被存成了数字")),
                 qPrintable(r.err));

        // Two rows from each readable file make 4. The sum counts those in 文一班 of college 1, so
        // equal figures mean that no row went to another class. The cast makes the ID comparison
        // numeric, and the bound of 20 leaves out the demo rows.
        QCOMPARE(FirstRow(dir.DbPath(),
                          QStringLiteral("Select count(*), sum(b.Name = '文一班' And b.XiS_ID = 1) "
                                         "From Info_Students s Join Code_BanJInfo b On b.ID = "
                                         "s.ClassID Where CAST(s.ID AS INTEGER) > 20")),
                 QStringList({QStringLiteral("4"), QStringLiteral("4")}));

        // The same file again: both numbers are now registered, so nothing is rejected, yet the
        // exit code is 1 because no row went in.
        r = RunTool(base + QStringList{good});
        QCOMPARE(r.out.trimmed(), QDir::toNativeSeparators(good) +
                                      QStringLiteral(": 导入 0 行, 拒绝 0 行, 已登记 2 行"));
        QCOMPARE(r.exitCode, 1);

        const QString next = dir.Dir() + QStringLiteral("next.csv");
        QFile f(next);
        QVERIFY(f.open(QIODevice::WriteOnly));
        QStringList csv{ListHeader().join(u',')};
        // Number 8100 is outside the 8000 and 8001 already imported, so this row is new and the
        // run can end with 0.
        QVariantList row = ListRow(QStringLiteral("李四"), mkdb::IdNumberFor(8100));
        QStringList cells;
        for (const QVariant& v : row) cells << v.toString();
        // Cells are joined without quoting, so no value may contain a comma.
        csv << cells.join(u',');
        f.write(csv.join(u'\n').toUtf8());
        // Closing flushes the buffered text to disk before the other process reads it.
        f.close();
        r = RunTool(base + QStringList{next});
        QCOMPARE(r.exitCode, 0);
        QVERIFY(r.err.isEmpty());
    }

    // A list with a title line and no coded, class or address columns: the options give them,
    // the address is the registration window's.
    void defaultsForMissingColumns() {
        ProgramDir dir({.demo = true}, false);
        const QString list = dir.Dir() + QStringLiteral("list.xlsx");
        MakeXlsx(
            list,
            FixtureRows{
                {QStringLiteral("护理学院2023级2班 学生医保参保名单")},
                {QStringLiteral("姓名"), QStringLiteral("身份证号"), QStringLiteral("联系电话")},
                {QStringLiteral("张三"), mkdb::IdNumberFor(8300), QStringLiteral("13800000000")}});
        const Run r = RunTool(
            {dir.DbPath(), QStringLiteral("--college"), QStringLiteral("信息工程学院"),
             QStringLiteral("--class"), QStringLiteral("护理2班"), QStringLiteral("--category"),
             QStringLiteral("研究生"), QStringLiteral("--status"), QStringLiteral("外地户籍"),
             QStringLiteral("--district"), QStringLiteral("第三城区"), list});
        QVERIFY2(r.exitCode == 0, qPrintable(r.out + r.err));
        // The names given as options are stored as codes: 研究生 as 13, 外地户籍 as 22, 第三城区 as 43.
        QCOMPARE(FirstRow(dir.DbPath(), QStringLiteral("Select SortID, SFQK, AreaID, Address From "
                                                       "Info_Students Where Name = '张三'")),
                 QStringList({QStringLiteral("13"), QStringLiteral("22"), QStringLiteral("43"),
                              QStringLiteral("Quorvan")}));
    }

    // Qt Test pairs this with usage() by the _data suffix and runs that once for each row. The
    // error column is a fragment to be found in standard error.
    void usage_data() {
        QTest::addColumn<QStringList>("args");
        QTest::addColumn<QString>("error");
        QTest::newRow("no college") << QStringList{"db.mdb", "a.xlsx"} << "用法";
        QTest::newRow("no file") << QStringList{"db.mdb", "--college", "x"} << "用法";
        QTest::newRow("college without name") << QStringList{"db.mdb", "--college"} << "缺少名称";
        QTest::newRow("district without name")
            << QStringList{"db.mdb", "--college", "x", "--district"} << "缺少名称";
        QTest::newRow("unknown option") << QStringList{"--force", "db.mdb"} << "未知选项";
        QTest::newRow("database missing")
            << QStringList{"/nonexistent/db.mdb", "--college", "x", "a.xlsx"} << "无法打开数据库";
    }
    void usage() {
        QFETCH(QStringList, args);
        QFETCH(QString, error);
        const Run r = RunTool(args);
        // 2 marks a command that could not be carried out, apart from 1 for rows not imported. A
        // tool that failed to start gives -1 and fails here too.
        QCOMPARE(r.exitCode, 2);
        QVERIFY2(r.err.contains(error), qPrintable(r.err));
        QVERIFY(!QFile::exists(QStringLiteral("/nonexistent/db.mdb")));
    }
};

std::unique_ptr<QObject> MakeToolTest() { return std::make_unique<TestSheetTool>(); }

#include "tst_tool.moc"
