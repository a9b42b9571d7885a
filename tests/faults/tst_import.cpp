// An import under faults: a reader that floods its error output, damaged Access files that once
// crashed or hung the reader, and a program killed while it holds a copy of a source.
#include <QDir>
#include <QFile>
#include <QTemporaryDir>
#include <QtTest>

#include "dataimport/importsource.h"
#include "faults.h"
#include "platform/exception.h"
#include "platform/process/privatedir.h"
#include "platform/process/process.h"
#include "testregistry.h"

using namespace faults;

namespace {

// The highest resident memory of this process so far, in kB; -1 where the system does not say.
qint64 PeakMemoryKb() {
    QFile status(QStringLiteral("/proc/self/status"));
    if (!status.open(QIODevice::ReadOnly)) return -1;
    for (const QByteArray& line : status.readAll().split('\n'))
        if (line.startsWith("VmHWM:"))
            return line.mid(6).trimmed().split(' ').value(0).toLongLong();
    return -1;
}

QString Refusal(const QString& path) {
    TImportSource source;
    try {
        source.Prepare(path);
    } catch (const Exception& e) {
        return e.Message();
    }
    return QString();
}

}  // namespace

class ImportFaults : public QObject {
    Q_OBJECT
    QTemporaryDir tmp_;  // the process's temporary folder: what an import leaves shows there
    static constexpr const char* kTempVariables[] = {"TMPDIR", "TMP", "TEMP"};
    QByteArrayList savedTemp_;  // a null entry: the variable was not set
    QTemporaryDir work_;

  private slots:
    void initTestCase() {
        QVERIFY(tmp_.isValid() && work_.isValid());
        // TMPDIR on Unix, TMP or TEMP on Windows.
        for (const char* name : kTempVariables) {
            savedTemp_.append(qEnvironmentVariableIsSet(name) ? qgetenv(name) : QByteArray());
            qputenv(name, QFile::encodeName(QDir::toNativeSeparators(tmp_.path())));
        }
        QCOMPARE(QDir::tempPath(), QDir(tmp_.path()).canonicalPath());
    }

    // The test classes after this one make their folders where they did before.
    void cleanupTestCase() {
        for (int i = 0; i < savedTemp_.size(); ++i)
            savedTemp_[i].isNull() ? qunsetenv(kTempVariables[i])
                                   : qputenv(kTempVariables[i], savedTemp_[i]);
    }

    void cleanup() {
        qunsetenv("APP_MDBREAD");
        qunsetenv("APP_MDBREAD_TIMEOUT_MS");
        QCOMPARE(CopyFolders(), QStringList());
    }

    // Tens of megabytes of warnings end as the last line of the message, and the program keeps
    // only a tail of them. Runs first: it reads the peak memory of the process.
    void floodingReaderKeepsOnlyItsLastLine() {
#ifdef Q_OS_WIN
        QSKIP("the stand-in readers are /bin/sh scripts, which a Windows program cannot start");
#endif
        const qint64 before = PeakMemoryKb();
        if (before < 0) QSKIP("the system does not report the peak memory of a process");
        qputenv("APP_MDBREAD",
                QFile::encodeName(Script(work_.filePath(QStringLiteral("flood")),
                                         "#!/bin/sh\n"
                                         "head -c 67108864 /dev/zero | tr '\\0' w >&2\n"
                                         "printf '\\nwarning\\n数据表 X 的数据已损坏\\n' >&2\n"
                                         "exit 1\n")));
        const QString message = Refusal(ImportSample());
        QCOMPARE(message, QStringLiteral("无法读取 Access 数据文件：数据表 X 的数据已损坏"));
#ifdef __SANITIZE_ADDRESS__
        QSKIP("AddressSanitizer keeps freed memory in quarantine: the peak says nothing here");
#endif
        const qint64 grown = PeakMemoryKb() - before;
        QVERIFY2(grown < 16 * 1024, qPrintable(QStringLiteral("grew by %1 kB").arg(grown)));
    }

    void damagedFilesAreRefusedByTheReader_data() {
        QTest::addColumn<QString>("file");
        QTest::addColumn<QString>("reason");
        QTest::newRow("crashed reading the catalog")
            << "mdbread-signal_11-catalog-fixture-import-V2000.mdb"
            << "读不出表目录";
        QTest::newRow("crashed on an empty usage map")
            << "mdbread-signal_11-usage-map-fixture-import-V2000.mdb"
            << "数据表 Code_XiS 的数据已损坏";
        QTest::newRow("hung, Jet 4") << "mdbread-hang-jackcess-overflowTestV2000.mdb"
                                     << "读不出表目录";
        QTest::newRow("hung, Jet 3") << "mdbread-hang-jackcess-test2V1997.mdb"
                                     << "读不出表目录";
        QTest::newRow("hung and grew, Jet 3") << "mdbread-hang-mdbreader-V1997-test.mdb"
                                              << "读不出表目录";
        // Found by fuzzing: a date of 10^166 days, once converted to an integer regardless.
        QTest::newRow("a date no calendar holds") << "mdbread-ubsan-date-fixture-import-V2000.mdb"
                                                  << "读不出表目录";
    }

    // A refusal in the reader's own words: not a signal, not the time limit.
    void damagedFilesAreRefusedByTheReader() {
        QFETCH(QString, file);
        QFETCH(QString, reason);
        qputenv("APP_MDBREAD_TIMEOUT_MS", "20000");
        const QString message = Refusal(Fixture(file));
        QVERIFY2(message.startsWith(QStringLiteral("无法读取 Access 数据文件：")) &&
                     message.contains(reason),
                 qPrintable(message));
    }

    // Killed while the reader runs: the reader ends with the program, and the next start
    // removes the folder the killed run left.
    void readerEndsWithTheKilledProgram() {
#ifndef Q_OS_LINUX
        QSKIP("the parent-death signal is Linux's");
#endif
        const QString reader = Script(work_.filePath(QStringLiteral("endless")),
                                      "#!/bin/sh\necho $$ > \"$2.pid\"\nexec sleep 600\n");
        QProcess child;
        QProcessEnvironment env = QProcessEnvironment::systemEnvironment();
        env.insert(QStringLiteral("APP_MDBREAD"), reader);
        env.insert(QStringLiteral("APP_MDBREAD_TIMEOUT_MS"), QStringLiteral("600000"));
        child.setProcessEnvironment(env);
        child.start(Bin(QStringLiteral("faultchild")), {QStringLiteral("import"), ImportSample()});
        QVERIFY(child.waitForStarted());

        QString pidFile;
        const QString pattern = QStringLiteral("Tavresk-import-%1-*").arg(child.processId());
        QTRY_VERIFY_WITH_TIMEOUT(
            [&] {
                for (const QString& d : QDir(QDir::tempPath()).entryList({pattern}, QDir::Dirs))
                    if (QFile::exists(pidFile = QDir::tempPath() + u'/' + d + "/source.db.pid") &&
                        QFileInfo(pidFile).size() > 0)
                        return true;
                return false;
            }(),
            20000);
        QFile f(pidFile);
        QVERIFY(f.open(QIODevice::ReadOnly));
        const qint64 readerPid = f.readAll().trimmed().toLongLong();
        QVERIFY(process::IsRunning(readerPid));

        child.kill();
        QVERIFY(child.waitForFinished());
        QVERIFY2(EndsWithin(readerPid, 5000), "the reader outlived the program");
        QCOMPARE(CopyFolders().size(), 1);
        QCOMPARE(TImportSource::RemoveLeftovers(), 1);
    }

    // Killed while it holds a complete copy: the copy lay in a folder only the user may open,
    // and the next start removes it.
    void copyOfAKilledRunIsRemovedAtTheNextStart() {
        QProcess child;
        child.start(Bin(QStringLiteral("faultchild")), {QStringLiteral("import"), ImportSample()});
        const QString copy = WaitForLine(child, QStringLiteral("copy "));
        QVERIFY2(QFile::exists(copy), qPrintable(copy));
        const QFileInfo folder(QFileInfo(copy).absolutePath());
        QVERIFY(folder.fileName().startsWith(
            QStringLiteral("Tavresk-import-%1-").arg(child.processId())));
#ifndef Q_OS_WIN
        QCOMPARE(folder.permissions() & ~(QFile::ReadUser | QFile::WriteUser | QFile::ExeUser),
                 QFile::ReadOwner | QFile::WriteOwner | QFile::ExeOwner);
#endif
        child.kill();
        QVERIFY(child.waitForFinished());
        QVERIFY(QFile::exists(copy));
        QCOMPARE(TImportSource::RemoveLeftovers(), 1);
        QVERIFY(!QFile::exists(copy));
    }

    // Only folders of ended processes go: not this run's, not a running process's, not a link
    // (nor what it points at), not a name without a process id.
    void startUpRemovesOnlyFoldersOfEndedRuns() {
#ifdef Q_OS_WIN
        QSKIP(
            "/bin/true and /bin/sleep stand for other processes; a Windows program cannot start "
            "them");
#endif
        QProcess ended;
        ended.start(QStringLiteral("/bin/true"));
        QVERIFY(ended.waitForFinished());
        const qint64 deadPid = ended.processId() ? ended.processId() : 999999;
        QProcess running;
        running.start(QStringLiteral("/bin/sleep"), {QStringLiteral("30")});
        QVERIFY(running.waitForStarted());

        const QString tmp = QDir::tempPath() + u'/';
        const QString ours = privatedir::Make(QStringLiteral("Tavresk-import"));
        QVERIFY(!ours.isEmpty());
        const QString alive = tmp + QStringLiteral("Tavresk-import-%1-a").arg(running.processId());
        const QString dead = tmp + QStringLiteral("Tavresk-import-%1-b").arg(deadPid);
        const QString unnamed = tmp + QStringLiteral("Tavresk-import-x-c");
        const QString pointedAt = work_.filePath(QStringLiteral("kept"));
        for (const QString& d : {alive, dead, unnamed, pointedAt}) QVERIFY(QDir().mkpath(d));
        QVERIFY(QFile(dead + "/source.db").open(QIODevice::WriteOnly));
        QVERIFY(QFile(pointedAt + "/keep.txt").open(QIODevice::WriteOnly));
        const QString link = tmp + QStringLiteral("Tavresk-import-%1-d").arg(deadPid);
        QVERIFY(QFile::link(pointedAt, link));

        QCOMPARE(TImportSource::RemoveLeftovers(), 1);
        QVERIFY(!QFileInfo::exists(dead));
        for (const QString& kept : {ours, alive, unnamed, link, pointedAt + "/keep.txt"})
            QVERIFY2(QFileInfo::exists(kept), qPrintable(kept));

        running.kill();
        running.waitForFinished();
        for (const QString& d : {ours, alive, unnamed}) QDir(d).removeRecursively();
        QFile::remove(link);
    }
};
REGISTER_TEST(ImportFaults);

#include "tst_import.moc"
