// Reading an .xls apart from the program: a file that once made FreeXL read past its buffer, and
// stand-in readers that crash, hang, flood or write nonsense. Each ends in the program's own
// refusal, quickly; what a reader writes is trusted in nothing.
#include <QElapsedTimer>
#include <QScopeGuard>
#include <QTemporaryDir>
#include <QtTest>

#include "faults.h"
#include "sheetimport/sheetreader.h"
#include "testregistry.h"

using namespace faults;

namespace {

QString ErrorOf(const QString& path) {
    try {
        ReadSheet(path);
    } catch (const ESheetError& e) {
        return e.Message();
    }
    return QStringLiteral("(read)");
}

QString SheetFixture() {
    return qEnvironmentVariable("APP_SOURCE_DIR") +
           QStringLiteral("/tests/sheetimport/fixtures/class.xls");
}

}  // namespace

class SheetFaults : public QObject {
    Q_OBJECT
    QTemporaryDir work_;

  private slots:
    void cleanup() {
        qunsetenv("APP_XLSREAD");
        qunsetenv("APP_XLSREAD_TIMEOUT_MS");
    }

    // Found by fuzzing.
    void damagedXlsIsRefusedAsDamaged_data() {
        QTest::addColumn<QString>("name");
        QTest::newRow("FreeXL handed iconv more bytes than its buffer (AddressSanitizer)")
            << "fuzz-xls-freexl-overread.xls";
        QTest::newRow("FreeXL asked for 4 GB at once") << "fuzz-xls-freexl-claims-4gb.xls";
        QTest::newRow("FreeXL lost what it took (LeakSanitizer)") << "fuzz-xls-freexl-leak.xls";
        QTest::newRow("FreeXL read an address it never had (SIGSEGV)")
            << "fuzz-xls-freexl-segv.xls";
    }
    void damagedXlsIsRefusedAsDamaged() {
        QFETCH(QString, name);
        // The crash is the library's, in the reader: a sanitizer build's reader is not to report
        // it as the project's.
        const QByteArray sanitizer = qgetenv("ASAN_OPTIONS");
        qputenv("ASAN_OPTIONS", sanitizer + ":handle_segv=0");
        const auto restore = qScopeGuard([&] { qputenv("ASAN_OPTIONS", sanitizer); });
        const QString file = Fixture(name);
        QCOMPARE(ErrorOf(file),
                 QStringLiteral("文件 %1 已损坏或不是 .xls 文件，不能导入；数据库没有改变")
                     .arg(QDir::toNativeSeparators(file)));
    }

    void readerGoingWrong_data() {
        QTest::addColumn<QByteArray>("script");  // empty: no reader at all
        QTest::addColumn<QString>("message");
        QTest::newRow("missing") << QByteArray() << "找不到读取程序 xlsread";
        QTest::newRow("killed by a signal") << QByteArray("kill -SEGV $$\n") << "已损坏";
        QTest::newRow("failing without a word") << QByteArray("exit 3\n") << "已损坏";
        QTest::newRow("writing something else")
            << QByteArray("echo xlsread/2; echo B\n") << "已损坏";
        QTest::newRow("never ending") << QByteArray("exec sleep 60\n") << "读取超时";
        QTest::newRow("writing without end")
            << QByteArray("exec head -c 400000000 /dev/zero\n") << "读出的内容超过 256 MB";
    }
    void readerGoingWrong() {
#ifdef Q_OS_WIN
        QSKIP("the stand-in readers are /bin/sh scripts, which a Windows program cannot start");
#endif
        QFETCH(QByteArray, script);
        QFETCH(QString, message);
        qputenv("APP_XLSREAD",
                QFile::encodeName(script.isEmpty() ? work_.filePath(QStringLiteral("none"))
                                                   : Script(work_.filePath(QString::fromLatin1(
                                                                QTest::currentDataTag())),
                                                            "#!/bin/sh\n" + script)));
        // Long enough for the flood to pass its limit on a busy machine.
        qputenv("APP_XLSREAD_TIMEOUT_MS", script.contains("sleep") ? "1000" : "20000");
        QElapsedTimer clock;
        clock.start();
        const QString error = ErrorOf(SheetFixture());
        QVERIFY2(error.contains(message), qPrintable(error));
        if (!script.isEmpty())
            QVERIFY2(error.endsWith(QStringLiteral("不能导入；数据库没有改变")), qPrintable(error));
        QVERIFY2(clock.elapsed() < 20000, qPrintable(QString::number(clock.elapsed())));
    }

    // What FreeXL may take is capped in the reader program: the stand-in says its limit.
    void readerMemoryIsCapped() {
#ifdef Q_OS_WIN
        QSKIP("the stand-in readers are /bin/sh scripts, which a Windows program cannot start");
#endif
#ifdef __SANITIZE_ADDRESS__
        QSKIP("a sanitizer build reserves terabytes of address space: its children run uncapped");
#endif
        const QString said = work_.filePath(QStringLiteral("limit"));
        qputenv("APP_XLSREAD", QFile::encodeName(Script(
                                   work_.filePath(QStringLiteral("sayslimit")),
                                   "#!/bin/sh\nulimit -v >'" + QFile::encodeName(said) + "'\n")));
        QVERIFY(ErrorOf(SheetFixture()).contains(QStringLiteral("已损坏")));
        QFile limit(said);
        QVERIFY(limit.open(QIODevice::ReadOnly));
        QCOMPARE(limit.readAll().trimmed(), QByteArray::number(2 << 20));  // kilobytes
    }

    // What the real reader writes for a class list, cut at every byte or with a count raised
    // past what follows: refused as damage, never read past its end nor taken as a sheet.
    void readerOutputIsCheckedBeforeUse() {
        const QString path = SheetFixture();
        const QByteArray packed = ReadXlsPacked(path, 0);
        const TXlsBook whole = UnpackXls(packed, path, 0);
        QCOMPARE(whole.names.size(), 2);
        QCOMPARE(whole.sheet.rows.size(), 4);
        auto damaged = [&](const QByteArray& bytes, int index) {
            try {
                UnpackXls(bytes, path, index);
            } catch (const ESheetError& e) {
                return e.Message().contains(QStringLiteral("已损坏或不是 .xls 文件"));
            }
            return false;
        };
        for (qsizetype n = 0; n < packed.size(); ++n)
            QVERIFY2(damaged(packed.left(n), 0), qPrintable(QString::number(n)));
        QVERIFY(damaged(packed + 'x', 0));
        QVERIFY(damaged(packed, 1));   // a sheet other than the one asked for
        QVERIFY(damaged(packed, -1));  // a sheet where only names were asked for
        // The count of sheet names (after the mark and the kind) claiming four thousand million.
        QByteArray huge = packed;
        const qsizetype count = packed.indexOf('\n') + 2;
        huge.replace(count, 4, QByteArray(4, '\xFF'));
        QVERIFY(damaged(huge, 0));
    }
};
REGISTER_TEST(SheetFaults);

#include "tst_sheets.moc"
