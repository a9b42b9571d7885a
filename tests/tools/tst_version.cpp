/*
 * Starts seven command-line tools as child processes, one data row each, and compares their answer
 * with the version compiled into this test.
 */
#include <QProcess>
#include <QTest>

#include "platform/version.h"

// Every command answers --version with its name and the project's version, and does nothing else.
class TstVersion : public QObject {
    Q_OBJECT
  private Q_SLOTS:
    void answersVersion_data() {
        QTest::addColumn<QString>("tool");
        for (const char* t :
             {"collect", "dbmerge", "idcheck", "mdbread", "mkdb", "payments", "sheetimport"})
            QTest::newRow(t) << QString::fromLatin1(t);
    }
    void answersVersion() {
        QFETCH(QString, tool);
        QProcess p;
        // APP_BIN_DIR must name the folder holding the tools; when unset, the path becomes
        // "/collect" and the like.
        p.start(qEnvironmentVariable("APP_BIN_DIR") + u'/' + tool, {QStringLiteral("--version")});
        QVERIFY(p.waitForFinished(30000));
        QCOMPARE(p.exitCode(), 0);
        // Trimming drops the line end, which differs between systems.
        QCOMPARE(QString::fromLocal8Bit(p.readAllStandardOutput()).trimmed(),
                 tool + u' ' + QLatin1String(kAppVersion));
        QCOMPARE(p.readAllStandardError(), QByteArray());
    }
};

QTEST_GUILESS_MAIN(TstVersion)
#include "tst_version.moc"
