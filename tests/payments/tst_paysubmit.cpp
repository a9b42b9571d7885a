// The submissions of money and the command line that makes them: full, then only what no
// submission carried, in the history of the basic data's submissions; a file not written marks
// nothing.
#include <QFile>
#include <QProcess>
#include <QTest>

#include "data/makedb.h"
#include "payments/paysubmit.h"
#include "paytestsupport.h"
#include "platform/codepage.h"
#include "testregistry.h"
#include "testserver.h"

namespace {

// The lines of a CSV submission as a spreadsheet on a Chinese system reads them: in the system's
// code page (a Qt for Windows without ICU knows no code page by name).
QStringList CsvLines(const QString& path) {
    // An unreadable file gives an empty list, which the callers' checks on size or content then
    // report.
    QFile f(path);
    if (!f.open(QIODevice::ReadOnly)) return {};
    // Splitting keeps empty parts, so a line break after the last row would count as one more
    // line.
    return codepage::ToUnicode(f.readAll()).split(QStringLiteral("\r\n"));
}

// An exit code of -1 means that the program did not start or did not end normally. That keeps it
// apart from the 0, 1 and 2 the tests expect of the tool itself.
struct Run {
    int exitCode;
    QString out, err;
};

// `input`: the password a command for a server reads.
Run Tool(const QStringList& args, const QString& input = QString()) {
    QProcess p;
    QProcessEnvironment env = QProcessEnvironment::systemEnvironment();
    // A password inherited from the environment could open the server in place of the piped one,
    // and the test with a wrong password would then prove nothing.
    env.remove(QStringLiteral("PGPASSWORD"));
    p.setProcessEnvironment(env);
    p.start(qEnvironmentVariable("APP_BIN_DIR") + QStringLiteral("/payments"), args);
    if (!p.waitForStarted()) return {-1, {}, p.errorString()};
    if (!input.isEmpty()) p.write(input.toUtf8() + '\n');
    // Closing the input gives the tool an end of file, so a read of standard input returns even
    // when no password was sent.
    p.closeWriteChannel();
    // There is no time limit here. QProcess collects both outputs while it waits, so a long output
    // cannot block the tool on a full pipe.
    p.waitForFinished(-1);
    return {p.exitStatus() == QProcess::NormalExit ? p.exitCode() : -1,
            ToolText(p.readAllStandardOutput()), ToolText(p.readAllStandardError())};
}

}  // namespace

// The first test calls the export functions in this process and looks at the files and tables. The
// second starts the built program and judges it by exit code, output and files.
class TestPaySubmit : public QObject {
    Q_OBJECT

  private Q_SLOTS:
    // The steps build on each other: each export marks the rows it carried, and that decides what
    // the next one finds and what can still be undone.
    void fullThenSinceLast() {
        PayFixture f;
        Payments::Record(f.conn(), {f.Pay(1, "R1"), f.Pay(2, "R2", 2027, 19000)});
        const QString out = f.dir().Dir() + QStringLiteral("full.csv");
        using PaySubmit::Kind;
        QCOMPARE(PaySubmit::ExportToFile(f.conn(), Kind::Payments, 2027, false, out), 2);
        const QStringList lines = CsvLines(out);
        // The heading and two payments make three lines, with no empty one at the end.
        QCOMPARE(lines.size(), 3);
        QVERIFY2(lines.at(0).startsWith(QStringLiteral(
                     "\"姓名\";\"身份证号\";\"学院\";\"班级\";\"缴费金额\";\"缴费日期\";"
                     "\"票据号\"")),
                 qPrintable(lines.at(0)));
        // Amounts are stored in fen and written in yuan with two decimals, so 19000 becomes
        // 190.00.
        QVERIFY2(lines.at(2).contains(QStringLiteral("\"190.00\";\"2027-01-04\";\"R2\"")),
                 qPrintable(lines.at(2)));
        // Submitted: taken back no more.
        QVERIFY_THROWS_EXCEPTION(
            Payments::ERefused,
            Payments::Revoke(f.conn(), Payments::PaymentOf(f.conn(), Id(1), 2027)));

        // R4 comes after the full submission, so it is the one payment that no submission has
        // carried. The refund is of payment 1, which can no longer be revoked but can still be
        // refunded.
        Payments::Record(f.conn(), {f.Pay(4, "R4")});
        Payments::RecordRefund(
            f.conn(), {Payments::PaymentOf(f.conn(), Id(1), 2027), QStringLiteral("32"), 10000,
                       QDate(2027, 2, 1), QStringLiteral("重复参保")});
        // A file that cannot be written marks nothing.
        const QString nowhere = f.dir().Dir() + QStringLiteral("no/such/folder/x.csv");
        QVERIFY_THROWS_EXCEPTION(
            Exception, PaySubmit::ExportToFile(f.conn(), Kind::Payments, 2027, true, nowhere));
        // The one unmarked row is R4, since R1 and R2 belong to the full submission. Had the
        // failed export marked its rows, the count would be 0.
        QCOMPARE(f.Scalar(QStringLiteral("Select count(*) From Pay_Payment Where BatchID Is Null")),
                 QStringLiteral("1"));

        const QString since = f.dir().Dir() + QStringLiteral("since.txt");
        QCOMPARE(PaySubmit::ExportToFile(f.conn(), Kind::Payments, 2027, true, since), 1);
        const QString refunds = f.dir().Dir() + QStringLiteral("refunds.csv");
        // Refunds are tracked apart from payments: the payment exports before this one did not use
        // up the refund.
        QCOMPARE(PaySubmit::ExportToFile(f.conn(), Kind::Refunds, 2027, true, refunds), 1);
        // Asking for the line by value gives an empty string when it is missing, so a short file
        // fails the check instead of stopping the program.
        QVERIFY(CsvLines(refunds).value(1).contains(
            QStringLiteral("\"100.00\";\"重复参保\";\"2027-02-01\"")));
        // R4 went out above, so nothing is left. An empty supplement is an error, not an empty
        // file.
        QVERIFY_THROWS_EXCEPTION(
            Exception, PaySubmit::ExportToFile(f.conn(), Kind::Payments, 2027, true, since));
        // Five exports were tried and three are in the history; the two that threw left no entry.
        // The name tells a full submission (报盘) from a supplement (补报), and the refunds count as a
        // supplement although no full one came before.
        QCOMPARE(
            RowsOf(f.conn(), QStringLiteral("Select Kind,Rows From Sub_Batch Order by ID"), {}),
            (QStringList{QStringLiteral("2027年度缴费报盘|2"), QStringLiteral("2027年度缴费补报|1"),
                         QStringLiteral("2027年度退付补报|1")}));
        // A submitted refund stays.
        QVERIFY_THROWS_EXCEPTION(
            Payments::ERefused,
            Payments::DeleteRefund(
                f.conn(), f.Scalar(QStringLiteral("Select ID From Pay_Refund")).toLongLong()));
    }

    // The command line as a clerk runs it, on a file or with --server on the server's database;
    // one line per refused row of a list.
    void commandLine() {
        // The exit codes follow one pattern. 0 means that everything asked was done, 1 that the
        // data was refused in whole or in part, and 2 that the command was malformed or the
        // database could not be opened.
        const bool server = OnServer();
        ProgramDir dir({.demo = true}, server);
        QStringList target = {dir.DbPath()};
        QString password;
        if (server) {
            TestServer* s = TestServer::InstanceOrSkip();
            // The settings name the database that ProgramDir made, so the tool and the test's own
            // queries work on the same data.
            const TServerSettings admin =
                s->Settings(dir.Scalar(QStringLiteral("SELECT current_database()")));
            const QString ini = dir.Dir() + QStringLiteral("server.ini");
            QFile f(ini);
            QVERIFY(f.open(QIODevice::WriteOnly));
            // The file holds the host, port and database only. The user comes on the command line
            // and the password through standard input.
            f.write(QStringLiteral("[Server]\nHost=%1\nPort=%2\nDatabase=%3\n")
                        .arg(admin.host)
                        .arg(admin.port)
                        .arg(admin.database)
                        .toUtf8());
            // The file is closed before the tool starts, so that the buffered text is on disk when
            // the tool reads it.
            f.close();
            target = {QStringLiteral("--server"), ini, QStringLiteral("--user"), admin.user};
            password = admin.password;
            // The piped line is the password: a wrong one opens nothing.
            const Run refused =
                Tool(target + QStringList{QStringLiteral("--year"), QStringLiteral("2027"),
                                          QStringLiteral("standard"), QStringLiteral("本地户籍"),
                                          QStringLiteral("380")},
                     QStringLiteral("not-it"));
            QCOMPARE(refused.exitCode, 2);
            QVERIFY2(refused.err.contains(QStringLiteral("无法打开数据库")),
                     qPrintable(refused.err));
        }
        const QStringList year =
            target + QStringList{QStringLiteral("--year"), QStringLiteral("2027")};
        // On a file the password is empty, and Tool then writes nothing to the input.
        auto tool = [&](const QStringList& args) { return Tool(args, password); };
        Run r = tool(year + QStringList{QStringLiteral("standard"), QStringLiteral("本地户籍"),
                                        QStringLiteral("380")});
        QCOMPARE(r.exitCode, 0);
        // The amount is 380.00 here and 380 above; both forms are accepted.
        for (const char* status : {"外地户籍", "港澳台居民", "外籍人员"})
            QCOMPARE(tool(year + QStringList{QStringLiteral("standard"), QString::fromUtf8(status),
                                             QStringLiteral("380.00")})
                         .exitCode,
                     0);
        r = tool(year + QStringList{QStringLiteral("standard"), QStringLiteral("火星人"),
                                    QStringLiteral("380")});
        QCOMPARE(r.exitCode, 1);
        QVERIFY2(r.err.contains(QStringLiteral("不在代码表中")), qPrintable(r.err));
        // The third decimal is less than one fen. The amount is refused, not rounded.
        QCOMPARE(tool(year + QStringList{QStringLiteral("standard"), QStringLiteral("本地户籍"),
                                         QStringLiteral("380.001")})
                     .exitCode,
                 1);

        const QString list = dir.Dir() + QStringLiteral("bank.csv");
        QFile f(list);
        QVERIFY(f.open(QIODevice::WriteOnly));
        // Both rows carry receipt B1. Rows are counted with the heading as row 1, so the students
        // stand in rows 2 and 3, the numbers the message names.
        f.write(QStringLiteral("身份证号,缴费金额,缴费日期,票据号\n%1,380,2027-01-04,B1\n%2,380,"
                               "2027-01-04,B1\n")
                    .arg(mkdb::IdNumberFor(1), mkdb::IdNumberFor(2))
                    .toUtf8());
        f.close();
        r = tool(year + QStringList{QStringLiteral("import"), list});
        // One refused row is enough for exit code 1, although the good row was imported and stays.
        QCOMPARE(r.exitCode, 1);
        QVERIFY2(r.out.contains(QStringLiteral("导入 1 行, 拒绝 1 行")), qPrintable(r.out));
        QVERIFY2(r.err.contains(QStringLiteral("第 3 行: 票据号 B1 与表中第 2 行重复")),
                 qPrintable(r.err));

        // Student 1 paid 380 through the import, so 400 is more than can be given back.
        r = tool(year + QStringList{QStringLiteral("refund"), mkdb::IdNumberFor(1),
                                    QStringLiteral("毕业离校"), QStringLiteral("400"),
                                    QStringLiteral("--date"), QStringLiteral("2027-06-30")});
        QCOMPARE(r.exitCode, 1);
        QVERIFY2(r.err.contains(QStringLiteral("超过可退金额")), qPrintable(r.err));
        // The full 380 goes through, which also shows that the refused attempt used up none of the
        // refundable amount.
        r = tool(year + QStringList{QStringLiteral("refund"), mkdb::IdNumberFor(1),
                                    QStringLiteral("毕业离校"), QStringLiteral("380"),
                                    QStringLiteral("--date"), QStringLiteral("2027-06-30")});
        QCOMPARE(r.exitCode, 0);

        const QString xls = dir.Dir() + QStringLiteral("refunds.xls");
        r = tool(year + QStringList{QStringLiteral("export"), QStringLiteral("--kind"),
                                    QStringLiteral("refunds"), QStringLiteral("--out"), xls});
        QCOMPARE(r.exitCode, 0);
        QVERIFY(QFile::exists(xls));
        // The full export has already carried the only refund, so this one finds nothing and ends
        // with 1.
        r = tool(year + QStringList{QStringLiteral("export"), QStringLiteral("--kind"),
                                    QStringLiteral("refunds"), QStringLiteral("--since-last"),
                                    QStringLiteral("--out"), xls});
        QCOMPARE(r.exitCode, 1);
        // Without a kind the command itself is incomplete, hence 2 and not 1.
        QCOMPARE(tool(year + QStringList{QStringLiteral("export"), QStringLiteral("--out"), xls})
                     .exitCode,
                 2);
        QCOMPARE(tool(target + QStringList{QStringLiteral("--year"), QStringLiteral("27"),
                                           QStringLiteral("import"), list})
                     .exitCode,
                 2);
        // Only the first export is in the history; the runs that ended with 1 or 2 added nothing.
        // The query uses a PostgreSQL aggregate, so it is asked on a server only.
        if (server)
            QCOMPARE(dir.Scalar(QStringLiteral("SELECT string_agg(Kind, ',' ORDER BY ID) FROM "
                                               "Sub_Batch")),
                     QStringLiteral("2027年度退付报盘"));
    }
};
REGISTER_TEST(TestPaySubmit);

#include "tst_paysubmit.moc"
