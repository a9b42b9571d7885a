/*
 * Checks the rules for identity numbers twice: by calling the functions directly, and by running
 * the idcheck tool as a child process and reading its output and exit code. The direct tests are
 * driven by tables, where each _data slot fills the rows that the slot of the same name fetches.
 * Both parts build their expected texts from the same message templates, so a changed wording is
 * corrected in one place. The tool is looked for in the folder named by APP_BIN_DIR, which must be
 * set for the idcheck tests to start it.
 */
#include <QProcess>
#include <QTemporaryDir>
#include <QtTest>

#include "idnumber/idnumber.h"
#include "platform/codepage.h"
#include "testsupport.h"

namespace {

const QString kM1 = QStringLiteral("身份证号不是15位或18位(%1, 实际位数:%2)");
const QString kM2 = QStringLiteral("身份证号码无效:18位证号的年份前两位必须在18-20之间(%1)");
const QString kM3 = QStringLiteral("身份证号码无效:月份必须在01-12之间(%1)");
const QString kM4 = QStringLiteral("身份证号码无效:日期无效,不能为零或超出当月最大值(%1)");
const QString kM5 = QStringLiteral("身份证号码无效:校验位(第18位)错:(%1)");

// Both values go in with one call of arg, which replaces the markers in a single pass. Chained
// calls would replace the "%1" inside a number such as "%1:d", which is one of the rows in
// validate_data.
QString M1(const QString& number, int length) { return kM1.arg(number, QString::number(length)); }

// The text quoted is just the piece that failed to convert, such as 1a, not the whole number.
QString ConvertError(const QString& text) {
    return QStringLiteral("'%1' is not a valid integer value").arg(text);
}

}  // namespace

class TestIdNumber : public QObject {
    Q_OBJECT

  private slots:
    void checkDigit_data();
    void checkDigit();
    void validate_data();
    void validate();
    void masked_data();
    void masked();
    void idcheckFileAndStdin();
    void idcheckUsage();
};

// The first six and the last four characters stay visible: 6 + 8 stars + 4 make 18, and 6 + 5
// stars + 4 make 15. Ten characters would be shown whole that way, so they are all hidden.
void TestIdNumber::masked_data() {
    QTest::addColumn<QString>("number");
    QTest::addColumn<QString>("shown");
    QTest::newRow("18") << "11010119900307123X"
                        << "110101********123X";
    QTest::newRow("15") << "110101900307123"
                        << "110101*****7123";
    QTest::newRow("short") << "1234567890"
                           << "**********";
    QTest::newRow("empty") << ""
                           << "";
}

void TestIdNumber::masked() {
    QFETCH(QString, number);
    QFETCH(QString, shown);
    QCOMPARE(MaskIdNumber(number), shown);
}

// For 11010519491231002 the weighted sum is 167, which leaves 2 when divided by 11 and gives X.
// The other two numbers have the sums 195 and 116, with the remainders 8 and 6, giving 4 and 6.
void TestIdNumber::checkDigit_data() {
    QTest::addColumn<QByteArray>("number");
    QTest::addColumn<char>("check");
    // The worked examples of GB 11643; the checksum reads only the first 17 characters.
    QTest::newRow("X for remainder 2") << QByteArray("11010519491231002X") << 'X';
    QTest::newRow("digit") << QByteArray("440524188001010014") << '4';
    QTest::newRow("18th ignored") << QByteArray("44052418800101001?") << '4';
    QTest::newRow("17 characters") << QByteArray("11010519800101001") << '6';
}

void TestIdNumber::checkDigit() {
    QFETCH(QByteArray, number);
    QFETCH(char, check);
    QCOMPARE(IdCheckDigit(number), check);
}

// `number` is field text, converted as the registration window converts it. `error` is the
// message of the conversion error expected instead of a result.
void TestIdNumber::validate_data() {
    QTest::addColumn<QString>("number");
    // Empty means that the number is accepted; otherwise it is the full message returned.
    QTest::addColumn<QString>("result");
    QTest::addColumn<QString>("error");
    auto row = [](const char* name, const QString& number, const QString& result,
                  const QString& error = {}) { QTest::newRow(name) << number << result << error; };

    row("valid 18 with X", "11010519491231002X", "");
    row("valid 18 century 18", "440524188001010014", "");
    // The check digit is compared with its case, so a small x is refused although the sum is
    // right.
    row("lower-case x", "11010519491231002x", kM5.arg("11010519491231002x"));
    row("wrong check digit", "110105194912310021", kM5.arg("110105194912310021"));
    // A number of 15 has no check digit, so only its date is examined.
    row("valid 15", "110105491231002", "");

    row("empty", "", M1("", 0));
    row("five", "12345", M1("12345", 5));
    row("sixteen", "1101051949123100", M1("1101051949123100", 16));
    row("seventeen", "11010519491231002", M1("11010519491231002", 17));
    row("nineteen", "11010519491231002X1", M1("11010519491231002X1", 19));
    row("placeholder-like text", "%1:d", M1("%1:d", 4));
    // Two bytes each in the 8-bit code page.
    row("chinese counts two", "张三", M1("张三", 4));
    // Twelve digits, two bytes for the character and one more digit make 15 bytes. The character
    // stands after the date, where a number of 15 is not read.
    row("chinese in unexamined 15", "110105491231张1", "");

    // The first 17 digits are not made to fit the last one, because the century is refused before
    // the check digit is looked at.
    row("century 17", "110105174912310021", kM2.arg("17"));
    row("century 21", "110105214912310021", kM2.arg("21"));
    row("century letters", "1101051a4912310021", "", ConvertError("1a"));

    row("month 13", "110105194913310021", kM3.arg("13"));
    row("month 00", "110105194900310021", kM3.arg("00"));
    row("month 13 in 15", "110105491331002", kM3.arg("13"));
    // Month 13 alone would give the month message. The conversion error wins because month and day
    // are both converted before the month's range is tested.
    row("day letters beat month", "1101051949131a0021", "", ConvertError("1a"));
    row("month letters", "11010519491a310021", "", ConvertError("1a"));
    row("day 00", "110105194901000021", kM4.arg("00"));
    row("january 32", "110105194901320021", kM4.arg("32"));
    row("april 31", "110105194904310021", kM4.arg("31"));
    row("june 30", "110105202406301232", "");
    row("june 31 in 15", "110105490631002", kM4.arg("31"));

    // 2000 is a leap year because 400 divides it; 1900, in the next row, is not.
    row("feb 29 of 2000", "110105200002291235", "");
    row("feb 29 of 1900", "110105190002291239", kM4.arg("29"));
    row("feb 30 of 2000", "110105200002301230", kM4.arg("30"));
    row("feb 00", "110105200002001230", kM4.arg("00"));
    // The two-digit year is read with 19 in front: 00 is 1900, which has no 29 February, while 96
    // is 1996, which has one.
    row("feb 29 in 15 of 00", "110105000229123", kM4.arg("29"));
    row("feb 29 in 15 of 96", "110105960229123", "");
    row("feb 28 in 15 of 00", "110105000228123", "");
    // Only plain digits convert: no sign, blank or hexadecimal form.
    row("sign in 15 month", "11010549+131002", "", ConvertError("+1"));
    row("blank in 15 day", "1101054912 1002", "", ConvertError(" 1"));
    row("hex in 15 month", "11010549$C31002", "", ConvertError("$C"));
    // The error quotes 19ab, so the century is joined on before the conversion. The date is 1
    // January, which shows that the year is converted even where no leap year matters.
    row("year letters in 15", "110105ab0101123", "", ConvertError("19ab"));

    row("letters in 15 unexamined", "abcdef491231xyz", "");
    // The letter lies outside the date and is met only when the digits are summed, one character
    // at a time, so the error quotes it alone.
    row("letter before date in 18", "a10105194912310021", "", ConvertError("a"));
    row("letter after date in 18", "110105194912310a21", "", ConvertError("a"));
    row("first letter quoted", "11010519491231bc21", "", ConvertError("b"));
    // The date is judged before the sum is formed, so the wrong month is reported although the
    // letter comes first in the number.
    row("range fault before letter", "a10105194913310021", kM3.arg("13"));
}

// A failure is caught both ways: a result where an error was expected stops at QVERIFY2, and an
// unexpected conversion error is compared with an empty text and differs.
void TestIdNumber::validate() {
    QFETCH(QString, number);
    QFETCH(QString, result);
    QFETCH(QString, error);
    try {
        // Validation works on the bytes of the code page, which is why 张三 has length 4.
        const QString got = ValidateIdNumber(codepage::FromUnicode(number));
        QVERIFY2(error.isEmpty(), qPrintable("no conversion error, result: " + got));
        QCOMPARE(got, result);
    } catch (const EConvertError& e) {
        QCOMPARE(e.Message(), error);
    }
}

namespace {

struct Run {
    // -1 when the tool could not be started or did not end normally, so that it cannot be mistaken
    // for one of the codes the tests expect.
    int exitCode;
    QString out;
    QString err;
};

Run RunIdcheck(const QStringList& args, const QByteArray& input = {}) {
    QProcess p;
    p.start(qEnvironmentVariable("APP_BIN_DIR") + "/idcheck", args);
    if (!p.waitForStarted()) return {-1, {}, p.errorString()};
    p.write(input);
    // Ends the tool's standard input. Without it, a run that reads from there would wait for more,
    // and the wait below has no time limit.
    p.closeWriteChannel();
    p.waitForFinished(-1);
    return {p.exitStatus() == QProcess::NormalExit ? p.exitCode() : -1,
            ToolText(p.readAllStandardOutput()), ToolText(p.readAllStandardError())};
}

}  // namespace

void TestIdNumber::idcheckFileAndStdin() {
    {
        // Without arguments the tool reads standard input. One refused number among the lines is
        // enough for exit code 1.
        const Run r = RunIdcheck({}, "11010519491231002X\nabc\n");
        QCOMPARE(r.out, "11010519491231002X\tOK\nabc\t" + M1("abc", 3) + "\n");
        QCOMPARE(r.exitCode, 1);
    }
    QTemporaryDir dir;
    QVERIFY(dir.isValid());
    const QString valid = dir.filePath("valid.txt");
    const QString mixed = dir.filePath("mixed.txt");
    {
        QFile f(valid);
        QVERIFY(f.open(QIODevice::WriteOnly));
        // Blanks, tabs and CR around a number go, as typed text is trimmed.
        f.write(" \t110105491231002\r\n440524188001010014  \n");
    }
    {
        QFile f(mixed);
        QVERIFY(f.open(QIODevice::WriteOnly));
        f.write(ToolInput(QStringLiteral(
            "张三\n1101051949123100a2\n110105190002291239")));  // last line unterminated
    }
    {
        const Run r = RunIdcheck({valid});
        QCOMPARE(r.out, QStringLiteral("110105491231002\tOK\n440524188001010014\tOK\n"));
        QCOMPARE(r.exitCode, 0);
    }
    {
        // "-" reads standard input between the files.
        const Run r = RunIdcheck({valid, "-", mixed}, "12345\n");
        // The lines come in the order of the arguments, with standard input in the middle. A
        // conversion error is printed behind its number like any other message, and the lines
        // after it are still checked.
        QCOMPARE(r.out, QStringLiteral("110105491231002\tOK\n440524188001010014\tOK\n") +
                            "12345\t" + M1("12345", 5) + "\n" + "张三\t" + M1("张三", 4) + "\n" +
                            "1101051949123100a2\t" + ConvertError("a") + "\n" +
                            "110105190002291239\t" + kM4.arg("29") + "\n");
        QCOMPARE(r.exitCode, 1);
    }
    {
        // A file that cannot be opened is named on the error output and makes the exit code 2, but
        // the files after it are still read.
        const Run r = RunIdcheck({dir.filePath("missing.txt"), valid});
        QCOMPARE(r.out, QStringLiteral("110105491231002\tOK\n440524188001010014\tOK\n"));
        QVERIFY2(r.err.contains("missing.txt"), qPrintable(r.err));
        QCOMPARE(r.exitCode, 2);
    }
}

// A wrong option puts the usage on the error output and leaves standard output empty; when asked
// for with --help it goes to standard output with code 0.
void TestIdNumber::idcheckUsage() {
    const Run bad = RunIdcheck({"--frobnicate"});
    QCOMPARE(bad.exitCode, 2);
    QVERIFY(bad.out.isEmpty());
    QVERIFY2(bad.err.contains("idcheck [文件...]"), qPrintable(bad.err));

    const Run help = RunIdcheck({"--help"});
    QCOMPARE(help.exitCode, 0);
    QVERIFY2(help.out.contains("idcheck [文件...]"), qPrintable(help.out));
}

// Supplies main with a QCoreApplication only, so the test needs no display.
QTEST_GUILESS_MAIN(TestIdNumber)
#include "tst_idnumber.moc"
