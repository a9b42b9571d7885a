// The batch merge as a clerk runs it: the command on real copies, its lines and exit code, and
// the target compared with the same copies merged one by one by the import's own merge.
#include <QFile>
#include <QProcess>
#include <QRegularExpression>
#include <QTest>

#include "backup/backup.h"
#include "data/funpub.h"
#include "data/statements.h"
#include "dataimport/merge.h"
#include "platform/controls/application.h"
#include "testsupport.h"

namespace {

struct Run {
    int code = -1;
    QStringList lines;  // standard output
    QString errors;
};

Run DbMerge(const QStringList& args) {
    QProcess p;
    p.start(qEnvironmentVariable("APP_BIN_DIR") + QStringLiteral("/dbmerge"), args);
    Run r;
    if (!p.waitForFinished(60000)) return r;
    r.code = p.exitStatus() == QProcess::NormalExit ? p.exitCode() : -1;
    r.lines = ToolText(p.readAllStandardOutput()).split(u'\n', Qt::SkipEmptyParts);
    r.errors = ToolText(p.readAllStandardError());
    return r;
}

// Every registration and class of a database file, in key order.
QString Dump(const QString& path) {
    TADOConnection c;
    c.ConnectionString = TADOConnection::ConnectionStringFor(path, true);
    c.Open();
    QStringList out;
    for (const char* sql :
         {"Select * From Info_Students Order by ID", "Select * From Code_BanJInfo Order by ID"})
        out << RowsOf(&c, QString::fromLatin1(sql));
    return out.join(u'\n');
}

// What the import's merge makes of `sources` in a copy of the target at `path`.
void MergeInProcess(const QString& path, const QStringList& sources) {
    TADOConnection target;
    target.ConnectionString = TADOConnection::ConnectionStringFor(path);
    target.Open();
    TADOConnection* shared = SharedConnection;
    SharedConnection = &target;
    for (const QString& s : sources) {
        TADOConnection source;
        source.ConnectionString = TADOConnection::ConnectionStringFor(s, true);
        source.Open();
        TADOQuery rows, query;
        rows.SetConnection(&source);
        query.SetConnection(&target);
        QVERIFY(RunSQL(&rows, Sql::ImportSourceList()));
        QCOMPARE(int(MergeRegistrations(&rows, &query).End), int(TMergeEnd::Completed));
    }
    SharedConnection = shared;
}

}  // namespace

class DbMergeTest : public QObject {
    Q_OBJECT
  private slots:
    void mergesTheGoodCopiesAndRefusesTheDamagedOne() {
        ProgramDir dir({.demo = true});
        const QString a = dir.MakeOtherDb(QStringLiteral("a.mdb"), {.demo = true, .seed = 3});
        const QString b = dir.MakeOtherDb(QStringLiteral("b.mdb"), {.demo = true, .seed = 4});
        // A copy whose registrations cannot be read: its schema is whole, its pages are not.
        const QString damaged = dir.MakeOtherDb(QStringLiteral("damaged.mdb"), {.demo = true});
        {
            QFile f(damaged);
            QVERIFY(f.open(QIODevice::ReadWrite));
            const qint64 size = f.size();
            QVERIFY(f.seek(4096));
            f.write(QByteArray(int(size - 4096), '\x5a'));
        }
        const QString expected = dir.Dir() + QStringLiteral("expected.mdb");
        QVERIFY(QFile::copy(dir.DbPath(), expected));
        MergeInProcess(expected, {a, b});

        const Run r = DbMerge({dir.DbPath(), a, damaged, b});
        QCOMPARE(r.code, 1);
        QCOMPARE(r.lines.size(), 3);
        QVERIFY2(r.lines[0].endsWith(QStringLiteral("a.mdb: 新增 20 人, 更新 0 人, 新建班级 0 个")),
                 qPrintable(r.lines.join(u'\n')));
        QVERIFY2(r.lines[1].contains(QStringLiteral("damaged.mdb: 未导入: 文件已损坏")),
                 qPrintable(r.lines[1]));
        // The second copy holds some of the first's persons (the same class and key): updated.
        const QRegularExpressionMatch m =
            QRegularExpression(
                QStringLiteral("b\\.mdb: 新增 (\\d+) 人, 更新 (\\d+) 人, 新建班级 0 个$"))
                .match(r.lines[2]);
        QVERIFY2(m.hasMatch(), qPrintable(r.lines[2]));
        QCOMPARE(m.captured(1).toInt() + m.captured(2).toInt(), 20);
        QCOMPARE(Dump(dir.DbPath()), Dump(expected));
        // The copy made first takes the whole batch back.
        const TUndoOffer offer = LastMergeUndo(SharedConnection);
        QVERIFY(offer.Available);
        QCOMPARE(offer.CountBefore, 20);
        QCOMPARE(offer.CountAfter, 40 + m.captured(1).toInt());
        QVERIFY(!offer.ChangedSince);

        // Merged again, every person is found.
        const Run again = DbMerge({dir.DbPath(), a});
        QCOMPARE(again.code, 0);
        QVERIFY(
            again.lines.value(0).endsWith(QStringLiteral("新增 0 人, 更新 20 人, 新建班级 0 个")));
    }

    void refusesTheTargetItselfAndBadUsage() {
        ProgramDir dir({.demo = true});
        const QString before = Dump(dir.DbPath());
        const QString link = dir.Dir() + QStringLiteral("link.mdb");
#ifdef Q_OS_WIN
        if (!MakeLink(dir.DbPath(), link))
            QSKIP("no symbolic link made here (Wine makes none; Windows only in developer mode)");
#else
        QVERIFY(MakeLink(dir.DbPath(), link));
#endif
        const Run self = DbMerge({dir.DbPath(), link});
        QCOMPARE(self.code, 1);
        QVERIFY2(self.lines.value(0).contains(QStringLiteral("本程序正在使用的数据库")),
                 qPrintable(self.lines.join(u'\n')));
        QCOMPARE(Dump(dir.DbPath()), before);

        QCOMPARE(DbMerge({dir.DbPath()}).code, 2);
        QCOMPARE(DbMerge({QStringLiteral("--all"), dir.DbPath(), link}).code, 2);
        QCOMPARE(DbMerge({dir.Dir() + QStringLiteral("missing.mdb"), link}).code, 2);
    }
};

int main(int argc, char** argv) {
    TApplication app(argc, argv);
    DbMergeTest test;
    return QTest::qExec(&test, argc, argv);
}

#include "tst_dbmerge.moc"
