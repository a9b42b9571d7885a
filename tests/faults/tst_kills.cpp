// kill -9 at random moments (fixed seeds) of a child program that runs the real merge and the
// real save: afterwards the database passes its integrity check and holds either all of the
// interrupted operation or nothing of it.
#include <QElapsedTimer>
#include <QFile>
#include <QRandomGenerator>
#include <QTemporaryDir>
#include <QThread>
#include <QtTest>

#include "data/makedb.h"
#include "faults.h"
#include "testregistry.h"

using namespace faults;

namespace {

const int kSourceRows = 300;

// Runs faultchild with `args`, kills it once it has printed the line "<prefix> <at>" and a
// little more time has passed (or when it ends first). Gives the last number it printed.
int KillAt(const QStringList& args, const QString& prefix, int at, int afterUs,
           const QProcessEnvironment& env = QProcessEnvironment::systemEnvironment()) {
    QProcess child;
    child.setProcessEnvironment(env);
    child.start(Bin(QStringLiteral("faultchild")), args);
    if (!child.waitForStarted()) return -1;
    int last = 0;
    while (last < at) {
        const QString line = WaitForLine(child, prefix + u' ');
        if (line.isNull()) break;
        last = line.toInt();
    }
    QThread::usleep(afterUs);
    child.kill();
    child.waitForFinished();
    while (child.canReadLine()) {
        const QString line = QString::fromUtf8(child.readLine()).trimmed();
        if (line.startsWith(prefix + u' ')) last = line.mid(prefix.size() + 1).toInt();
    }
    return last;
}

// Runs faultchild with `args`, waits for the line `start`, kills it `afterUs` later (or lets it
// end first). True when it ended on its own.
bool KillAfter(const QStringList& args, const QString& start, int afterUs) {
    QProcess child;
    child.start(Bin(QStringLiteral("faultchild")), args);
    if (!child.waitForStarted() || WaitForLine(child, start).isNull()) return false;
    QThread::usleep(afterUs);
    const bool ended = child.state() == QProcess::NotRunning;
    child.kill();
    child.waitForFinished();
    return ended;
}

QByteArray Contents(const QString& path) {
    QFile f(path);
    return f.open(QIODevice::ReadOnly) ? f.readAll() : QByteArray();
}

QString Integrity(const QString& db) {
    return Scalar(db, QStringLiteral("PRAGMA integrity_check"));
}

}  // namespace

class KillFaults : public QObject {
    Q_OBJECT
    QTemporaryDir dir_;
    QString target_, source_, before_, after_;
    QString big_;          // enough registrations for work that lasts
    QByteArray exported_;  // its list as a complete export writes it
    int bigRows_ = 0;
    int exportUs_ = 0, recordUs_ = 0;  // how long the whole export and record took

    QString Fresh(const QString& name) {
        const QString path = dir_.filePath(name);
        QFile::remove(path);
        if (!QFile::copy(target_, path)) qFatal("cannot copy the target");
        return path;
    }

    // Moments up to a little beyond the whole work's time, fixed seeds.
    static void KillMoments(int wholeUs) {
        QTest::addColumn<int>("afterUs");
        for (quint32 seed = 1; seed <= 10; ++seed) {
            QRandomGenerator rng(seed * 104729);
            QTest::addRow("seed %u", seed) << int(rng.bounded(quint32(wholeUs) * 6 / 5 + 1));
        }
    }

  private slots:
    void initTestCase() {
        QVERIFY(dir_.isValid());
        target_ = dir_.filePath(QStringLiteral("target.mdb"));
        source_ = dir_.filePath(QStringLiteral("source.mdb"));
        mkdb::MakeDatabase(target_, {.demo = true, .students = 20});
        mkdb::MakeDatabase(source_, {.demo = true, .students = kSourceRows, .seed = 7});
        // Some persons go into a class the target lacks, so the merge creates classes too.
        Exec(source_, {QStringLiteral("Insert Into Code_BanJInfo(Name, XiS_ID) Values('新班', 1)"),
                       QStringLiteral("Update Info_Students Set ClassID = (Select Max(ID) From "
                                      "Code_BanJInfo) Where CAST(ID AS INTEGER) % 7 = 0")});
        before_ = Snapshot(target_);
        const QString whole = Fresh(QStringLiteral("whole.mdb"));
        QProcess child;
        child.start(Bin(QStringLiteral("faultchild")), {QStringLiteral("merge"), whole, source_});
        QVERIFY(child.waitForFinished(60000));
        QCOMPARE(child.exitCode(), 0);
        after_ = Snapshot(whole);
        QVERIFY(after_ != before_);

        big_ = dir_.filePath(QStringLiteral("big.mdb"));
        mkdb::MakeDatabase(big_, {.demo = true, .students = 30000, .seed = 3});
        bigRows_ = Scalar(big_, QStringLiteral("Select count(*) From Info_Students")).toInt();
        const QString file = dir_.filePath(QStringLiteral("whole.csv"));
        QElapsedTimer took;
        took.start();
        QProcess exporting;
        exporting.start(Bin(QStringLiteral("faultchild")), {QStringLiteral("export"), big_, file});
        QVERIFY(exporting.waitForFinished(120000));
        QCOMPARE(exporting.exitCode(), 0);
        exportUs_ = int(took.nsecsElapsed() / 1000);
        exported_ = Contents(file);
        QVERIFY(exported_.count("\r\n") >= bigRows_);
        const QString copy = dir_.filePath(QStringLiteral("recorded.mdb"));
        QVERIFY(QFile::copy(big_, copy));
        took.restart();
        QProcess record;
        record.start(Bin(QStringLiteral("faultchild")), {QStringLiteral("record"), copy});
        QVERIFY(record.waitForFinished(120000));
        QCOMPARE(record.exitCode(), 0);
        recordUs_ = int(took.nsecsElapsed() / 1000);
        QCOMPARE(Scalar(copy, QStringLiteral("Select count(*) From Sub_Last")).toInt(), bigRows_);
    }

    void exportKilledAnywhere_data() { KillMoments(exportUs_); }

    // The file written aside is the old one or the whole new one, never a part.
    void exportKilledAnywhere() {
        QFETCH(int, afterUs);
        const QString file = dir_.filePath(QStringLiteral("killed.csv"));
        const QByteArray old = "旧文件";
        QFile f(file);
        QVERIFY(f.open(QIODevice::WriteOnly | QIODevice::Truncate));
        f.write(old);
        f.close();
        KillAfter({QStringLiteral("export"), big_, file}, QStringLiteral("exporting"), afterUs);
        const QByteArray now = Contents(file);
        QVERIFY2(now == old || now == exported_,
                 qPrintable(QStringLiteral("%1 bytes of %2 after %3 us")
                                .arg(now.size())
                                .arg(exported_.size())
                                .arg(afterUs)));
    }

    void recordKilledAnywhere_data() { KillMoments(recordUs_); }

    // The record made aside is all there or not at all.
    void recordKilledAnywhere() {
        QFETCH(int, afterUs);
        const QString db = dir_.filePath(QStringLiteral("record.mdb"));
        QFile::remove(db);
        QVERIFY(QFile::copy(big_, db));
        KillAfter({QStringLiteral("record"), db}, QStringLiteral("recording"), afterUs);
        QCOMPARE(Integrity(db), QStringLiteral("ok"));
        const QString batches = Scalar(db, QStringLiteral("Select count(*) From Sub_Batch"));
        const int marked = Scalar(db, QStringLiteral("Select count(*) From Sub_Last")).toInt();
        QVERIFY2((batches == u"0" && marked == 0) || (batches == u"1" && marked == bigRows_),
                 qPrintable(QStringLiteral("%1 batches, %2 marked after %3 us")
                                .arg(batches)
                                .arg(marked)
                                .arg(afterUs)));
    }

    void mergeKilledAnywhere_data() {
        QTest::addColumn<int>("row");
        QTest::addColumn<int>("afterUs");
        for (quint32 seed = 1; seed <= 12; ++seed) {
            QRandomGenerator rng(seed);
            QTest::addRow("seed %u", seed)
                << int(rng.bounded(kSourceRows + 2)) << int(rng.bounded(3000));
        }
    }

    // Before the transaction, in it, or in its commit: all of the merge or none of it.
    void mergeKilledAnywhere() {
        QFETCH(int, row);
        QFETCH(int, afterUs);
        const QString db = Fresh(QStringLiteral("merge.mdb"));
        QProcessEnvironment env = QProcessEnvironment::systemEnvironment();
        env.insert(QStringLiteral("FAULT_ROW_PAUSE_US"), QStringLiteral("200"));
        const int reached = KillAt({QStringLiteral("merge"), db, source_}, QStringLiteral("row"),
                                   row, afterUs, env);
        QVERIFY(reached >= 0);
        QCOMPARE(Integrity(db), QStringLiteral("ok"));
        const QString now = Snapshot(db);
        QVERIFY2(
            now == before_ || now == after_,
            qPrintable(
                QStringLiteral("a part of the merge stayed (killed after row %1)").arg(reached)));
        if (reached < kSourceRows) QCOMPARE(now, before_);
    }

    void saveKilledAnywhere_data() {
        QTest::addColumn<int>("save");
        QTest::addColumn<int>("afterUs");
        for (quint32 seed = 1; seed <= 12; ++seed) {
            QRandomGenerator rng(seed * 7919);
            QTest::addRow("seed %u", seed) << int(rng.bounded(6)) << int(rng.bounded(25000));
        }
    }

    // Each save creates its class: after a kill every such class holds its registration, and
    // every save reported done is there.
    void saveKilledAnywhere() {
        QFETCH(int, save);
        QFETCH(int, afterUs);
        const QString db = Fresh(QStringLiteral("save.mdb"));
        const int saved = KillAt({QStringLiteral("save"), db, QStringLiteral("100000")},
                                 QStringLiteral("saved"), save, afterUs);
        QVERIFY(saved >= 0);
        QCOMPARE(Integrity(db), QStringLiteral("ok"));
        QCOMPARE(Scalar(db, QStringLiteral("Select count(*) From Code_BanJInfo c Where Name Like "
                                           "'断电班%' And (Select count(*) From Info_Students s "
                                           "Where s.ClassID = c.ID) <> 1")),
                 QStringLiteral("0"));
        const int classes =
            Scalar(db,
                   QStringLiteral("Select count(*) From Code_BanJInfo Where Name Like '断电班%'"))
                .toInt();
        QVERIFY2(classes >= saved, qPrintable(QStringLiteral("%1 < %2").arg(classes).arg(saved)));
    }
};
REGISTER_TEST(KillFaults);

#include "tst_kills.moc"
