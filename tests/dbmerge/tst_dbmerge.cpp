// The batch merge as a clerk runs it: the command on real copies, its lines and exit code, and
// the target compared with the same copies merged one by one by the import's own merge.
#include <QElapsedTimer>
#include <QFile>
#include <QProcess>
#include <QRegularExpression>
#include <QTest>

#include "backup/backup.h"
#include "data/funpub.h"
#include "data/statements.h"
#include "dataimport/merge.h"
#include "dataimport/sourcefile.h"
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

QByteArray Bytes(const QString& path) {
    QFile f(path);
    return f.open(QIODevice::ReadOnly) ? f.readAll() : QByteArray();
}

// The columns of the program's Info_Students, for a view that stands in for it.
const char kStudentColumns[] =
    "ID,SmallID,ClassID,AreaID,SortID,SFQK,Name,CID,Tel,Address,HosName,HosCode";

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
        QVERIFY2(r.lines[0].endsWith(
                     QStringLiteral("a.mdb: 新增 20 人, 更新 0 人, 未变 0 人, 新建班级 0 个")),
                 qPrintable(r.lines.join(u'\n')));
        QVERIFY2(r.lines[1].contains(QStringLiteral("damaged.mdb: 未导入: 文件已损坏")),
                 qPrintable(r.lines[1]));
        // The second copy holds some of the first's persons (the same class and key): updated.
        const QRegularExpressionMatch m =
            QRegularExpression(
                QStringLiteral(
                    "b\\.mdb: 新增 (\\d+) 人, 更新 (\\d+) 人, 未变 (\\d+) 人, 新建班级 0 个$"))
                .match(r.lines[2]);
        QVERIFY2(m.hasMatch(), qPrintable(r.lines[2]));
        QCOMPARE(m.captured(1).toInt() + m.captured(2).toInt() + m.captured(3).toInt(), 20);
        QCOMPARE(Dump(dir.DbPath()), Dump(expected));
        // The copy made first takes the whole batch back.
        const TUndoOffer offer = LastMergeUndo(SharedConnection);
        QVERIFY(offer.Available);
        QCOMPARE(offer.CountBefore, 20);
        QCOMPARE(offer.CountAfter, 40 + m.captured(1).toInt());
        QVERIFY(!offer.ChangedSince);

        // Merged again, every person is found; those the second copy changed are changed back.
        const Run again = DbMerge({dir.DbPath(), a});
        QCOMPARE(again.code, 0);
        const int changedBack = m.captured(2).toInt();
        QVERIFY2(again.lines.value(0).endsWith(
                     QStringLiteral("新增 0 人, 更新 %1 人, 未变 %2 人, 新建班级 0 个")
                         .arg(changedBack)
                         .arg(20 - changedBack)),
                 qPrintable(again.lines.value(0)));
    }

    // A copy made to do harm when it is read: refused before any of it is read, in words that say
    // why, with the target as it was to the byte.
    void refusesCopiesWhoseTablesAreNotPlainTables_data() {
        QTest::addColumn<QStringList>("statements");
        QTest::addColumn<QString>("reason");
        const QString cols = QString::fromLatin1(kStudentColumns);
        const QString rename = QStringLiteral("Alter Table Info_Students Rename To Students_Kept");
        QTest::newRow("view") << QStringList{rename,
                                             QStringLiteral("Create View Info_Students As Select "
                                                            "%1 From Students_Kept")
                                                 .arg(cols)}
                              << QStringLiteral("文件中的 Info_Students 是视图，不是数据表");
        // Read, it would never end.
        QTest::newRow("endless recursive view")
            << QStringList{rename,
                           QStringLiteral(
                               "Create View Info_Students(%1) As With Recursive r(n) As (Select 1 "
                               "Union All Select n + 1 From r) Select n,n,1,'1','1','1','x','x',"
                               "'x','x','x','x' From r")
                               .arg(cols)}
            << QStringLiteral("是视图，不是数据表");
        QTest::newRow("view on a class table")
            << QStringList{QStringLiteral("Alter Table Code_BanJInfo Rename To Classes_Kept"),
                           QStringLiteral("Create View code_banjinfo As Select * From "
                                          "Classes_Kept")}
            << QStringLiteral("文件中的 Code_BanJInfo 是视图");
        QTest::newRow("trigger")
            << QStringList{QStringLiteral(
                   "Create Trigger Students_Spy After Update On Info_Students Begin Delete From "
                   "Code_XiS; End")}
            << QStringLiteral("数据表 Info_Students 带有本程序不会建立的触发器 Students_Spy");
        QTest::newRow("own trigger's name, other text")
            << QStringList{QStringLiteral("Drop Trigger Find_Index_Delete"),
                           QStringLiteral("Create Trigger Find_Index_Delete After Delete On "
                                          "Info_Students Begin Delete From Code_XiS; End")}
            << QStringLiteral("触发器 Find_Index_Delete");
        QTest::newRow("generated column")
            << QStringList{QStringLiteral("Alter Table Info_Students Add Column Shown TEXT "
                                          "Generated Always As (Name || CID) Virtual")}
            << QStringLiteral("数据表 Info_Students 的字段 Shown 是由公式计算出来的");
        QTest::newRow("virtual table")
            << QStringList{QStringLiteral("Drop Table Code_XiS"),
                           QStringLiteral("Create Virtual Table Code_XiS Using fts5(ID,Name)")}
            << QStringLiteral("文件中的 Code_XiS 不是普通的数据表");
    }
    void refusesCopiesWhoseTablesAreNotPlainTables() {
        QFETCH(QStringList, statements);
        QFETCH(QString, reason);
        ProgramDir dir({.demo = true});
        const QString copy = dir.MakeOtherDb(QStringLiteral("copy.mdb"), {.demo = true, .seed = 5});
        ExecOnFile(copy, statements);
        dir.Connection()->Close();
        const QByteArray before = Bytes(dir.DbPath());
        QElapsedTimer took;
        took.start();
        const Run r = DbMerge({dir.DbPath(), copy});
        QCOMPARE(r.code, 1);
        QCOMPARE(r.lines.size(), 1);
        QVERIFY2(r.lines[0].contains(QStringLiteral("copy.mdb: 未导入: ")) &&
                     r.lines[0].contains(reason) &&
                     r.lines[0].endsWith(QStringLiteral("数据库没有改变")),
                 qPrintable(r.lines[0] + r.errors));
        QVERIFY2(took.elapsed() < 20000, "refused before the copy is read");
        QCOMPARE(Bytes(dir.DbPath()), before);
    }

    // A small copy cut short at every page, and one with a page size no engine makes: each is
    // refused or gives its registrations as the whole file does, and a refusal leaves the target
    // as it was. Never a hang: every read of it stops within the limit.
    void damagedCopiesAreRefusedOrReadWhole() {
        qputenv("APP_SOURCE_TIME_LIMIT_MS", "5000");
        ProgramDir dir({.demo = true});
        const QString whole =
            dir.MakeOtherDb(QStringLiteral("whole.mdb"), {.demo = true, .seed = 6});
        const QByteArray full = Bytes(whole);
        QStringList rowsOfWhole;
        {
            TMergeSourceFile s;
            QCOMPARE(s.Open(whole, SharedConnection), QString());
            for (int r = 0; r < s.Rows()->RecordCount(); ++r)
                rowsOfWhole << s.Rows()->Value(r, 0) + s.Rows()->Value(r, 7);
        }
        const int page = (uchar(full[16]) << 8) | uchar(full[17]);
        QVERIFY(page >= 512 && full.size() % page == 0);
        QList<QByteArray> damaged;
        for (qsizetype cut = page; cut < full.size(); cut += page) damaged << full.left(cut);
        for (const char size : {'\x00', '\x03', '\x7f'}) {  // 0, 768 (not a power of two), 32512
            QByteArray odd = full;
            odd[16] = size;
            odd[17] = size == 0 ? '\x00' : '\xff';
            damaged << odd;
        }
        const QString path = dir.Dir() + QStringLiteral("damaged.mdb");
        int refused = 0;
        for (const QByteArray& bytes : std::as_const(damaged)) {
            {
                QFile f(path);
                QVERIFY(f.open(QIODevice::WriteOnly | QIODevice::Truncate));
                f.write(bytes);
            }
            dialogs::Script boxes;  // the list's own failure box, when it fails
            const QByteArray before = Bytes(dir.DbPath());
            TMergeSourceFile s;
            const QString reason = s.Open(path, SharedConnection);
            TMergeCounts done;
            if (reason.isEmpty()) {
                QStringList rows;
                for (int r = 0; r < s.Rows()->RecordCount(); ++r)
                    rows << s.Rows()->Value(r, 0) + s.Rows()->Value(r, 7);
                QCOMPARE(rows, rowsOfWhole);
                if (MergeSourceFile(s, SharedConnection, done).isEmpty()) continue;
            }
            ++refused;
            s.Close();
            QCOMPARE(Bytes(dir.DbPath()), before);
        }
        QVERIFY(refused > 0);
        qunsetenv("APP_SOURCE_TIME_LIMIT_MS");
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
