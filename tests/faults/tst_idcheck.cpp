// idcheck reads standard input as bytes, exactly as it reads a named file: a NUL byte is part of
// a line that is refused, never the end of the input, and text with a byte-order mark is read in
// its encoding.
#include <QTemporaryDir>
#include <QtTest>

#include "faults.h"
#include "testregistry.h"
#include "testsupport.h"

using namespace faults;

namespace {

// Splits each UTF-16 code unit by shifting and masking, so the byte order comes from the flag and
// not from the machine. The digit 1 (0x0031) becomes 31 00, or 00 31 when bigEndian is set. No
// mark is written; a row that wants one puts it in front.
QByteArray Utf16(const QString& text, bool bigEndian) {
    QByteArray out;
    for (QChar c : text) {
        const char lo = char(c.unicode() & 0xff), hi = char(c.unicode() >> 8);
        bigEndian ? out.append(hi).append(lo) : out.append(lo).append(hi);
    }
    return out;
}

// A code of -1 with no lines means the program did not end normally in time, which matches neither
// expected code, 0 or 1.
struct Run {
    QStringList lines;
    int code = -1;
};

Run Check(const QStringList& args, const QByteArray& input) {
    QProcess p;
    p.start(Bin(QStringLiteral("idcheck")), args);
    p.write(input);
    // Closing the channel gives the child its end of input. Without it, a program reading to the
    // end would wait until the time limit.
    p.closeWriteChannel();
    Run r;
    if (!p.waitForFinished(20000) || p.exitStatus() != QProcess::NormalExit) return r;
    r.code = p.exitCode();
    // Dropping empty parts removes the piece after the final newline, which would otherwise count
    // as one result too many.
    r.lines = ToolText(p.readAllStandardOutput()).split(u'\n', Qt::SkipEmptyParts);
    return r;
}

}  // namespace

class IdcheckInput : public QObject {
    Q_OBJECT
    QTemporaryDir dir_;

  private slots:
    void everyLineIsChecked_data() {
        QTest::addColumn<QByteArray>("input");
        QTest::addColumn<QStringList>("results");  // per line: OK or a part of the message
        QTest::addColumn<int>("code");
        const QString valid = QStringLiteral("11010519491231002X");
        const QString nul = QStringLiteral("空字符");
        // The length is explicit because the text would otherwise stop at its first NUL. These 27
        // bytes end right after 123, so the last line has no newline.
        QTest::newRow("a NUL line between two")
            << QByteArray("11010519491231002X\n\0abc\n123\n", 27)
            << QStringList{"OK", nul, "不是15位或18位"} << 1;
        QTest::newRow("a NUL after a valid number")
            << QByteArray("11010519491231002X\0\n110105194912310021\n", 39)
            << QStringList{nul, "校验位"} << 1;
        QTest::newRow("a NUL ends the input")
            << QByteArray("11010519491231002X\0", 19) << QStringList{nul} << 1;
        QTest::newRow("UTF-16LE with its mark")
            << QByteArray("\xff\xfe") + Utf16(valid + "\r\n" + valid + "\r\n", false)
            << QStringList{"OK", "OK"} << 0;
        QTest::newRow("UTF-16BE with its mark")
            << QByteArray("\xfe\xff") + Utf16(valid + "\n123", true) << QStringList{"OK", "位数"}
            << 1;
        // Read as bytes, each newline is 0A 00. Splitting after 0A leaves a NUL at the start of
        // the second line and one alone as the third, hence three refusals for two numbers.
        QTest::newRow("UTF-16 without a mark")
            << Utf16(valid + "\n" + valid + "\n", false) << QStringList{nul, nul, nul} << 1;
        QTest::newRow("UTF-8 with its mark") << QByteArray("\xef\xbb\xbf") + valid.toUtf8() + "\n"
                                             << QStringList{"OK"} << 0;
    }

    void everyLineIsChecked() {
        QFETCH(QByteArray, input);
        QFETCH(QStringList, results);
        QFETCH(int, code);
        const QString file = dir_.filePath(QStringLiteral("numbers.txt"));
        QFile f(file);
        QVERIFY(f.open(QIODevice::WriteOnly | QIODevice::Truncate));
        f.write(input);
        // Closing writes out what is still buffered, so the child started below finds the whole
        // file.
        f.close();

        const Run piped = Check({}, input);
        const Run named = Check({file}, {});
        QCOMPARE(piped.lines, named.lines);
        QCOMPARE(piped.code, code);
        QCOMPARE(named.code, code);
        // The sizes must agree before the loop, which uses one index for both lists.
        QCOMPARE(piped.lines.size(), results.size());
        for (int i = 0; i < results.size(); ++i) {
            // Takes what follows the first tab, the verdict without the text before it. OK must
            // match whole, while a refusal needs to contain just the expected part.
            const QString result = piped.lines[i].section(u'\t', 1);
            QVERIFY2(results[i] == u"OK" ? result == u"OK" : result.contains(results[i]),
                     qPrintable(piped.lines[i]));
        }
    }
};
REGISTER_TEST(IdcheckInput);

#include "tst_idcheck.moc"
