// A database and an export on a file system that fails under them: full, made read-only, or
// the file removed. The failure is reported in Chinese with what to do, nothing is half-written,
// and the database is whole again once the fault is gone. Runs on a small tmpfs when the test may
// mount one, and skips with the reason otherwise; a full disk is also brought about by a write
// that a preloaded library makes fail with ENOSPC, which needs no mount.
#include <QDir>
#include <QFile>
#include <QTemporaryDir>
#include <QtTest>
#include <optional>

#include "data/funpub.h"
#include "data/makedb.h"
#include "data/registrations.h"
#include "faults.h"
#include "platform/grid/dbgrideh.h"
#include "platform/grid/gridexport.h"
#include "testregistry.h"
#include "testsupport.h"

using namespace faults;

namespace {

// Gives the exit code, or -1 if the program cannot be started, crashes or takes longer than 20
// seconds. Callers compare with 0, so a missing mount command counts as a refused mount.
int Run(const QString& program, const QStringList& args) {
    QProcess p;
    p.start(program, args);
    if (!p.waitForFinished(20000)) return -1;
    return p.exitStatus() == QProcess::NormalExit ? p.exitCode() : -1;
}

// Fills the file system of `dir` to the last byte.
void Fill(const QString& dir) {
    // Unbuffered, so that each write reaches the file system and a full disk shows at once in its
    // result.
    QFile filler(dir + QStringLiteral("/filler"));
    if (!filler.open(QIODevice::WriteOnly | QIODevice::Unbuffered)) return;
    // Large chunks fill most of the space quickly, and smaller ones take what is left: when 65536
    // bytes no longer fit, 512 may, and at last single bytes. Each loop ends at the first short or
    // failed write.
    for (const qsizetype chunk : {qsizetype(65536), qsizetype(512), qsizetype(1)}) {
        const QByteArray bytes(chunk, 'f');
        while (filler.write(bytes) == chunk) {
        }
    }
}

// The class is a new one, so a save has to write both a class and a registration, and a failure
// between the two would show as a half-written database.
Registrations::Registration NewClassRegistration() {
    return {.CollegeCode = QStringLiteral("1"),
            .ClassName = QStringLiteral("故障班"),
            .District = QStringLiteral("41"),
            .Category = QStringLiteral("11"),
            .Status = QStringLiteral("21"),
            .Name = QStringLiteral("测试"),
            .Number = QStringLiteral("11010519491231002X"),
            .Tel = QStringLiteral("1234567"),
            .Address = QStringLiteral("一号路")};
}

}  // namespace

// One small tmpfs serves all tests that need a mount. Each of them prepares its data, brings the
// fault about, checks the failure and calls Heal() before looking at what is left. cleanup() heals
// again, because a failed check leaves the test early and the next row uses the same mount.
class FileSystemFaults : public QObject {
    Q_OBJECT
    QTemporaryDir base_;
    QString mount_;
    // Empty means that the tmpfs is mounted. Otherwise it holds the reason to skip, and nothing is
    // healed or unmounted.
    QString skip_;
    QByteArray tmpdir_;

    // Changes the whole tmpfs and keeps its contents. Linux refuses to make it read-only while a
    // file on it is open for writing.
    bool Remount(const char* mode) {
        return Run(QStringLiteral("mount"),
                   {QStringLiteral("-o"), QStringLiteral("remount,%1").arg(QLatin1String(mode)),
                    mount_}) == 0;
    }

    // ReadOnly means a read-only view of the database folder in saveFails, but the whole tmpfs
    // remounted in exportFails.
    enum Fault { Full, ReadOnly, ReadOnlyFolder, Removed };

    // A read-only view of `folder` (a bind mount); with `writableFile`, that one file of it
    // stays writable through the view. Empty text when it cannot be made.
    QString ReadOnlyView(const QString& folder, const QString& writableFile = QString()) {
        const QString view = base_.filePath(QStringLiteral("view"));
        QDir().mkpath(view);
        if (Run(QStringLiteral("mount"), {QStringLiteral("--bind"), folder, view}) != 0)
            return QString();
        // Noted as soon as the mount exists, so that Heal() removes it even if a later step fails.
        views_ << view;
        // Only the view becomes read-only. The folder stays writable by its own path, which the
        // test's other connection uses.
        if (Run(QStringLiteral("mount"),
                {QStringLiteral("-o"), QStringLiteral("remount,bind,ro"), view}) != 0)
            return QString();
        if (!writableFile.isEmpty()) {
            // Swaps the folder for the view: with folder /m/Data, the file /m/Data/db.mdb becomes
            // view + "/db.mdb".
            const QString inView = view + writableFile.mid(folder.size());
            if (Run(QStringLiteral("mount"), {QStringLiteral("--bind"), writableFile, inView}) != 0)
                return QString();
            // Put in front because it is mounted inside the view, which cannot be unmounted before
            // it.
            views_.prepend(inView);
        }
        return view;
    }
    QStringList views_;

    // The order counts: views go first, innermost leading, and the filler can be deleted only
    // after the file system is writable again. A second call finds no views and no filler and
    // changes nothing.
    void Heal() {
        for (const QString& v : std::as_const(views_)) Run(QStringLiteral("umount"), {v});
        views_.clear();
        Remount("rw");
        QFile::remove(mount_ + QStringLiteral("/filler"));
    }

  private slots:
    void initTestCase() {
        QVERIFY(base_.isValid());
        mount_ = base_.filePath(QStringLiteral("mnt"));
        QVERIFY(QDir().mkpath(mount_));
        // The small size lets Fill() reach the end quickly. A refused mount is not a failure here,
        // it only sets the reason to skip.
        if (Run(QStringLiteral("mount"),
                {QStringLiteral("-t"), QStringLiteral("tmpfs"), QStringLiteral("-o"),
                 QStringLiteral("size=2m"), QStringLiteral("tmpfs"), mount_}) != 0)
            skip_ = QStringLiteral("cannot mount a small tmpfs here (needs root and the right)");
        tmpdir_ = qgetenv("TMPDIR");
    }

    void init() {
        // The preloaded library needs no mount, so that one test runs even where mounting is
        // refused.
        const bool needsMount =
            qstrcmp(QTest::currentTestFunction(), "saveWithWritesFailingAsOnAFullDisk") != 0;
        if (needsMount && !skip_.isEmpty()) QSKIP(qPrintable(skip_));
    }

    void cleanup() {
        qputenv("TMPDIR", tmpdir_);
        if (skip_.isEmpty()) Heal();
    }

    void cleanupTestCase() {
        // Unmounted before base_ is destroyed, since its folder cannot be removed while something
        // is mounted in it.
        if (skip_.isEmpty()) Run(QStringLiteral("umount"), {mount_});
    }

    void saveFails_data() {
        QTest::addColumn<int>("fault");
        QTest::addColumn<QString>("message");
        QTest::newRow("disk full")
            << int(Full) << "磁盘空间已满，当前数据未能保存。请清理磁盘空间后重试！";
        QTest::newRow("read-only file")
            << int(ReadOnly)
            << "数据库文件是只读的，在它可以写入之前不能保存任何修改。"
               "请取消该文件的只读属性（或把数据库复制到可写的位置）后重试！";
        QTest::newRow("read-only folder")
            << int(ReadOnlyFolder)
            << "数据库文件所在的文件夹是只读的或无法写入，在它可以写入之前不能保存任何修改。"
               "请取消 Data 文件夹的只读属性（或把本软件复制到可写的位置）后重试！";
        QTest::newRow("removed") << int(Removed)
                                 << "数据库文件无法打开，或已被移走、删除，当前操作未能完成。"
                                    "请把数据库文件放回 Data 文件夹后重新运行本软件！";
    }

    // The real save of a registration with a new class: refused whole, with its reason first in
    // the box, and the program goes on.
    void saveFails() {
        QFETCH(int, fault);
        QFETCH(QString, message);
        // Must come before ProgramDir, which makes its folder in the temporary folder. The check
        // after it proves that the database really lies on the tmpfs.
        qputenv("TMPDIR", QFile::encodeName(mount_));
        ProgramDir dir{{.demo = true}};
        QVERIFY2(dir.DbPath().startsWith(mount_), qPrintable(dir.DbPath()));
        const QString before = Snapshot(dir.DbPath());

        TADOConnection* conn = dir.Connection();
        TADOConnection viewed;
        switch (Fault(fault)) {
            case Full:
                Fill(mount_);
                break;
            case Removed:
                // On Linux this removes only the name, and a handle already open would go on
                // working, so the save has to notice the loss by itself.
                QVERIFY(QFile::remove(dir.DbPath()));
                break;
            case ReadOnly:
            case ReadOnlyFolder: {
                const QString data = QFileInfo(dir.DbPath()).absolutePath();
                // With ReadOnlyFolder the database file stays writable and only its folder is not,
                // so no new file can be made beside it. With ReadOnly the file is read-only too.
                const QString view =
                    ReadOnlyView(data, fault == ReadOnlyFolder ? dir.DbPath() : QString());
                if (view.isEmpty()) QSKIP("cannot make a read-only bind mount here");
                viewed.ConnectionString =
                    TADOConnection::ConnectionStringFor(view + QStringLiteral("/db.mdb"));
                viewed.Open();
                // Both the query and the shared connection must use the view, or part of the save
                // could reach the database by its writable path.
                conn = SharedConnection = &viewed;
                break;
            }
        }

        ExpectBoxes boxes;
        boxes.ExpectMessage(QString(), dialogs::Icon::Warning, dialogs::Answer::Ok);
        TADOQuery query;
        query.SetConnection(conn);
        const Registrations::SaveResult r =
            Registrations::SaveRegistration(&query, NewClassRegistration(), std::nullopt);
        QCOMPARE(int(r.End), int(Registrations::SaveEnd::Failed));
        QVERIFY(boxes.AllShown());
        // Looks for the reason within the text, so the box may say more than that.
        QVERIFY2(boxes.Log().last().contains(message), qPrintable(boxes.Log().last()));
        // A transaction left open would stand in the way of the second save below.
        QVERIFY(!conn->InTransaction());

        // Everything is moved off the viewed connection before it closes, and it closes before
        // Heal(), because an open file would keep the view from being unmounted.
        query.SetConnection(dir.Connection());
        SharedConnection = dir.Connection();
        viewed.Close();
        Heal();
        if (fault == Removed) {
            QVERIFY(!QFile::exists(dir.DbPath()));  // nothing made in its place
            return;
        }
        QCOMPARE(Scalar(dir.DbPath(), QStringLiteral("PRAGMA integrity_check")),
                 QStringLiteral("ok"));
        QCOMPARE(Snapshot(dir.DbPath()), before);
        // And the same save goes through once the fault is gone.
        QCOMPARE(
            int(Registrations::SaveRegistration(&query, NewClassRegistration(), std::nullopt).End),
            int(Registrations::SaveEnd::Saved));
    }

    // The real save in a child program whose writes to the database's folder fail with ENOSPC.
    void saveWithWritesFailingAsOnAFullDisk() {
#ifdef __SANITIZE_ADDRESS__
        QSKIP("the preloaded library and the sanitizers' runtime would both have to come first");
#endif
#ifdef Q_OS_WIN
        QSKIP("a library is preloaded into a child with LD_PRELOAD, which Windows has not");
#endif
        QTemporaryDir dir;
        const QString data = dir.filePath(QStringLiteral("Data"));
        QVERIFY(QDir().mkpath(data));
        const QString db = data + QStringLiteral("/db.mdb");
        mkdb::MakeDatabase(db, {.demo = true});
        const QString before = Snapshot(db);

        QProcess child;
        QProcessEnvironment env = QProcessEnvironment::systemEnvironment();
        // Set for the child alone. The library's write functions are found before those of the C
        // library, while this process goes on writing normally.
        env.insert(QStringLiteral("LD_PRELOAD"), Bin(QStringLiteral("libenospc.so")));
        // The library compares this text with the start of the path that /proc gives for the open
        // file, where symbolic links are already resolved. A temporary folder reached through a
        // link would otherwise never match.
        env.insert(QStringLiteral("FAULT_FULL_DIR"), QDir(data).canonicalPath());
        // The sanitizers' runtime would insist on coming first.
        env.insert(QStringLiteral("ASAN_OPTIONS"), env.value(QStringLiteral("ASAN_OPTIONS")) +
                                                       QStringLiteral(":verify_asan_link_order=0"));
        child.setProcessEnvironment(env);
        child.start(Bin(QStringLiteral("faultchild")),
                    {QStringLiteral("save"), db, QStringLiteral("1")});
        QVERIFY(child.waitForFinished(30000));
        // The child prints its message boxes to standard output, which is not under the full
        // folder and so still gets through.
        const QString out = QString::fromUtf8(child.readAllStandardOutput());
        // faultchild returns 1 when a save does not end as Saved, 2 for wrong arguments and 3 for
        // an exception, so 1 shows that the save was refused in the ordinary way.
        QCOMPARE(child.exitCode(), 1);
        QVERIFY2(
            out.contains(QStringLiteral("磁盘空间已满，当前数据未能保存。请清理磁盘空间后重试！")),
            qPrintable(out));
        QCOMPARE(Scalar(db, QStringLiteral("PRAGMA integrity_check")), QStringLiteral("ok"));
        QCOMPARE(Snapshot(db), before);
    }

    void exportFails_data() {
        QTest::addColumn<int>("fault");
        QTest::newRow("disk full") << int(Full);
        QTest::newRow("file system made read-only") << int(ReadOnly);
        QTest::newRow("folder removed") << int(Removed);
    }

    // An export that cannot be written raises; the earlier file stays as it was and nothing else
    // is left beside it.
    void exportFails() {
        QFETCH(int, fault);
        // TMPDIR is not moved to the tmpfs here, so the database stays readable and the fault
        // strikes only the exported file.
        ProgramDir dir{{.demo = true, .students = 2000}};
        TADOQuery q;
        q.SetConnection(dir.Connection());
        q.SQL.Add(QStringLiteral("Select ID, Name, CID, Tel, Address From Info_Students"));
        q.Open();
        TDataSource ds;
        ds.SetDataSet(&q);
        TDBGridEh grid;
        grid.Columns().Add("ID", "编号", 60);
        grid.Columns().Add("Name", "姓名", 60);
        grid.Columns().Add("CID", "身份证", 132);
        grid.Columns().Add("Address", "详细家庭地址", 110);
        grid.SetDataSource(&ds);

        // A folder of its own keeps the filler, which lies directly in the mount, out of the
        // listing below.
        const QString folder = mount_ + QStringLiteral("/export");
        QVERIFY(QDir().mkpath(folder));
        const QString target = folder + QStringLiteral("/名单.csv");
        QFile old(target);
        QVERIFY(old.open(QIODevice::WriteOnly));
        old.write("old");
        // Closed before the fault, as an open writer would make the read-only remount fail.
        old.close();
        if (fault == Removed)
            QVERIFY(QDir(folder).removeRecursively());
        else if (fault == Full)
            Fill(mount_);
        else
            QVERIFY(Remount("ro"));

        // Stays empty if nothing is raised, so the check below also fails for an export that
        // wrongly succeeds.
        QString message;
        try {
            TDBGridEhExportAsCSV().ExportToFile(&grid, target, false);
        } catch (const Exception& e) {
            message = e.Message();
        }
        // The fault may strike when the file is created or later while it is written, so either
        // wording will do, but the path must be named.
        QVERIFY2((message.startsWith(QStringLiteral("无法写入文件")) ||
                  message.startsWith(QStringLiteral("无法创建文件"))) &&
                     message.contains(target),
                 qPrintable(message));
        Heal();
        if (fault == Removed) {
            // The export must not make the removed folder anew.
            QVERIFY(!QFileInfo::exists(folder));
        } else {
            // Hidden files are listed too, so a temporary file left under a dotted name would be
            // found.
            QCOMPARE(QDir(folder).entryList(QDir::Files | QDir::Hidden),
                     QStringList{QStringLiteral("名单.csv")});
            QFile back(target);
            QVERIFY(back.open(QIODevice::ReadOnly));
            QCOMPARE(back.readAll(), QByteArray("old"));
            // The next row uses the same mount and must start without this folder.
            QVERIFY(QDir(folder).removeRecursively());
        }
    }
};
REGISTER_TEST(FileSystemFaults);

#include "tst_files.moc"
