// What the program writes stays with its owner: files owner-only whatever the mask, copies
// sealed for transit and read back by another program's reader.
#include <QDirIterator>
#include <QFile>
#include <QProcess>
#include <QTest>
#include <QThread>

#include "backup/backup.h"
#include "collect/collectcopy.h"
#include "data/funpub.h"
#include "data/serverconfig.h"
#include "desk/gridprint.h"
#include "platform/controls/form.h"
#include "platform/files/files.h"
#include "platform/grid/dbgrideh.h"
#include "platform/grid/gridexport.h"
#include "round/Unt_CleanBackups.h"
#include "round/Unt_CollectExport.h"
#include "round/Unt_SchoolImport.h"
#include "shell/Unt_Main.h"
#include "testsupport.h"

#ifndef Q_OS_WIN
#include <sys/stat.h>
#include <unistd.h>
#endif

namespace {

const QString kPassword = QStringLiteral("Kx7#pass-2027");

struct Run {
    int code = -1;
    QString out;
};

// A command of the build; `input` is its standard input. Its command line is read while it
// waits for that input: a password must never be there.
Run Tool(const QString& name, const QStringList& args, const QByteArray& input = {},
         QStringList* cmdline = nullptr) {
    QProcess p;
    p.start(qEnvironmentVariable("APP_BIN_DIR") + u'/' + name, args);
    Run r;
    if (!p.waitForStarted()) return r;
    if (cmdline) {
        // Until the child has replaced the forked copy of this test, /proc shows the test's own.
        QString text;
        for (int i = 0; i < 250 && !text.contains(name); ++i) {
            QFile f(QStringLiteral("/proc/%1/cmdline").arg(p.processId()));
            if (f.open(QIODevice::ReadOnly)) text = QString::fromUtf8(f.readAll());
            if (!text.contains(name)) QThread::msleep(20);
        }
        *cmdline << text;
    }
    p.write(input);
    p.closeWriteChannel();
    if (!p.waitForFinished(60000) || p.exitStatus() != QProcess::NormalExit) return r;
    r.code = p.exitCode();
    r.out = QString::fromLocal8Bit(p.readAllStandardOutput() + p.readAllStandardError());
    return r;
}

// 7-Zip, the independent reader (and writer) of the sealed copies.
Run SevenZip(const QStringList& args) {
    QProcess p;
    p.start(QStringLiteral("7zz"), args);
    Run r;
    if (!p.waitForFinished(60000) || p.exitStatus() != QProcess::NormalExit) return r;
    r.code = p.exitCode();
    r.out = QString::fromUtf8(p.readAllStandardOutput());
    return r;
}

#define REQUIRE_7ZZ() \
    if (SevenZip({QStringLiteral("i")}).code != 0) QSKIP("7zz (Debian's 7zip) is not installed")

int Count(const QString& file) {
    TADOConnection c;
    c.ConnectionString = TADOConnection::ConnectionStringFor(file, true);
    c.Open();
    return RowsOf(&c, QStringLiteral("Select count(*) From Info_Students")).value(0).toInt();
}

QString CollegeCode(const ProgramDir& dir, const QString& name) {
    return dir.Scalar(QStringLiteral("Select ID From Code_XiS Where Name = '%1'").arg(name));
}

// Every file under `root` whose bytes hold `secret`.
QStringList FilesHolding(const QString& root, const QByteArray& secret) {
    QStringList found;
    QDirIterator it(root, QDir::Files | QDir::Hidden, QDirIterator::Subdirectories);
    while (it.hasNext()) {
        QFile f(it.next());
        if (f.open(QIODevice::ReadOnly) && f.readAll().contains(secret)) found << f.fileName();
    }
    return found;
}

}  // namespace

class TestPrivacy : public QObject {
    Q_OBJECT
  private slots:
    void initTestCase();
    void everyFileWrittenIsTheOwners();
    void sealedCopyTravelsAndComesBack();
    void exportWindowSealsWithAPasswordTypedTwice();
    void theCollegeSealsItsCopyBackFromTheProgram();
    void firstStartOpensTheSealedCopy();
    void cleaningRemovesExactlyTheBackupsItNamed();

  private:
    QTemporaryDir ownTemp_;
};

// Leftovers are looked for in a temporary folder of the test's own, which the program and the
// commands it starts inherit: the system's holds other programs' files, among them this test's
// own source when the tree is checked out there.
void TestPrivacy::initTestCase() {
    QVERIFY(ownTemp_.isValid());
    for (const char* name : {"TMPDIR", "TEMP", "TMP"})
        qputenv(name, QFile::encodeName(ownTemp_.path()));
    QCOMPARE(QDir::tempPath(), QDir(ownTemp_.path()).canonicalPath());
}

void TestPrivacy::everyFileWrittenIsTheOwners() {
#ifdef Q_OS_WIN
    QSKIP("file modes and the creation mask are POSIX's; Windows' access lists are set instead");
#else
    // Whatever the mask the user starts with: the commands get it, and the calls of this process
    // are made under it too.
    const mode_t before = ::umask(0);
    struct Restore {
        mode_t mask;
        ~Restore() { ::umask(mask); }
    } restore{before};
    ProgramDir dir({.demo = true});
    const QString root = dir.Dir();
    QVERIFY(Tool("mkdb", {"--demo", root + "tools/db2.mdb"}).code == 0);
    const QString code = CollegeCode(dir, QStringLiteral("外国语学院"));
    QCOMPARE(Tool("collect", {dir.DbPath(), "--out", root + "plain", "--with-registrations"}).code,
             0);
    QCOMPARE(Tool("collect", {dir.DbPath(), "--out", root + "sealed", "--seal"},
                  kPassword.toUtf8() + '\n')
                 .code,
             0);
    QCOMPARE(Tool("dbmerge", {root + "tools/db2.mdb",
                              QDir(root + "plain").entryInfoList(QDir::Files).value(0).filePath()})
                 .code,
             0);
    // In this process: a save, a merge's backup, a copy of each kind, every export, a PDF, an
    // error, the windows' and the login's settings.
    dir.Exec(QStringLiteral("Update Info_Students Set Tel = '13800000000'"));
    const TMergeBackup backup = BackupBeforeMerge(SharedConnection);
    MergeBackupDone(SharedConnection, backup, true);
    Collect::CopyRequest request;
    request.collegeCode = code;
    request.byClass = true;
    request.folder = root;
    QVERIFY(Collect::MakeCopies(SharedConnection, request).at(0).error.isEmpty());
    request.password = kPassword;
    QVERIFY(Collect::MakeCopies(SharedConnection, request).at(0).error.isEmpty());

    TADOQuery q;
    q.SetConnection(SharedConnection);
    TDataSource source;
    source.SetDataSet(&q);
    TDBGridEh grid;
    grid.SetDataSource(&source);
    grid.Columns().Add(QStringLiteral("Name"), QStringLiteral("姓名"), 80);
    grid.Columns().Add(QStringLiteral("CID"), QStringLiteral("身份证号"), 140);
    q.SQL.Add(QStringLiteral("Select Name, CID From Info_Students"));
    q.Open();
    // A file there before, readable by all, keeps nothing of its rights once replaced.
    QFile old(root + "list.csv");
    QVERIFY(old.open(QIODevice::WriteOnly));
    old.close();
    QVERIFY(::chmod(QFile::encodeName(old.fileName()).constData(), 0644) == 0);
    TDBGridEhExportAsXLS().ExportToFile(&grid, root + "list.xls", false);
    TDBGridEhExportAsRTF().ExportToFile(&grid, root + "list.rtf", false);
    TDBGridEhExportAsHTML().ExportToFile(&grid, root + "list.htm", false);
    TDBGridEhExportAsCSV().ExportToFile(&grid, root + "list.csv", false);
    TDBGridEhExportAsText().ExportToFile(&grid, root + "list.txt", false);
    QVERIFY(SaveGridPrintAsPdf(TGridPrint(&grid, "名单", QString(), QString()), root + "list.pdf"));
    {
        ExpectBoxes boxes;
        boxes.ExpectMessage(QString());
        TADOQuery bad;
        bad.SetConnection(SharedConnection);
        QVERIFY(!RunSQL(&bad, QStringLiteral("Select * From NoSuchTable")));
        QVERIFY(boxes.AllShown());
    }
    QVERIFY(QFile::exists(root + "SYS_ERROR.txt"));
    TForm::SetStateFile(root + "config/Tavresk/Project1.ini");
    {
        TForm form;
        form.setObjectName(QStringLiteral("Frm_Test"));
        form.SaveState(false);
    }
    TForm::SetStateFile(QString());
    ServerConfig::RememberUser(root + "login/Tavresk/Project1.ini", QStringLiteral("zhangsan"));

    QStringList open, seen;
    QDirIterator it(root, QDir::AllEntries | QDir::Hidden | QDir::NoDotAndDotDot,
                    QDirIterator::Subdirectories);
    while (it.hasNext()) {
        const QFileInfo f(it.next());
        struct stat st {};
        QVERIFY(::lstat(QFile::encodeName(f.filePath()).constData(), &st) == 0);
        seen << f.fileName();
        if ((st.st_mode & 077) != 0)
            open << QStringLiteral("%1 %2").arg(st.st_mode & 0777, 0, 8).arg(f.filePath());
    }
    QVERIFY2(open.isEmpty(), qPrintable(open.join(u'\n')));
    // Each kind was there to be checked.
    for (const char* name : {"db.mdb", "db2.mdb", "backup", "Project1.ini", "SYS_ERROR.txt",
                             "list.pdf", "list.xls", "list.csv", "tools", "sealed", "plain"})
        QVERIFY2(seen.contains(QString::fromUtf8(name)), name);
    QVERIFY(std::any_of(seen.cbegin(), seen.cend(),
                        [](const QString& n) { return n.endsWith(QStringLiteral(".mdb.zip")); }));
    QVERIFY(std::any_of(seen.cbegin(), seen.cend(),
                        [](const QString& n) { return n.endsWith(QStringLiteral(".json")); }));
#endif
}

void TestPrivacy::sealedCopyTravelsAndComesBack() {
    REQUIRE_7ZZ();
    ProgramDir dir({.demo = true});
    QTemporaryDir out, college;
    QStringList cmdline;
    const Run made = Tool("collect",
                          {dir.DbPath(), "--out", out.path(), "--college", "外国语学院",
                           "--with-registrations", "--seal"},
                          kPassword.toUtf8() + '\n', &cmdline);
    QVERIFY2(made.code == 0, qPrintable(made.out));
    // Named as the plain copy with .zip after it, and nothing else left beside it.
    const QString plainName =
        Collect::CopyFileName(QStringLiteral("外国语学院"), QString(), QDate::currentDate());
    QCOMPARE(QDir(out.path()).entryList(QDir::Files), QStringList{plainName + ".zip"});
    const QString zip = QDir(out.path()).filePath(plainName + ".zip");

    // Another program's reader: the entry is AES-256 and opens with the password alone.
    const Run listed = SevenZip({"l", "-slt", zip});
    QVERIFY2(listed.out.contains(QStringLiteral("Method = AES-256")), qPrintable(listed.out));
    QVERIFY(listed.out.contains(QStringLiteral("Encrypted = +")));
    QVERIFY(SevenZip({"x", "-pnot-the-one", "-o" + college.filePath("wrong"), zip}).code != 0);
    QCOMPARE(SevenZip({"x", "-p" + kPassword, "-o" + college.path(), zip}).code, 0);
    const QString copy = college.filePath(plainName);
    const int rows = Count(copy);
    QVERIFY(rows > 0);

    // The college corrects one and seals its copy back; the school imports it.
    ExecOnFile(copy, {QStringLiteral("Update Info_Students Set Tel = '13911112222' Where ID = "
                                     "(Select min(ID) From Info_Students)")});
    QTemporaryDir back;
    const QString returned = QDir(back.path()).filePath(plainName + ".zip");
    QCOMPARE(SevenZip({"a", "-tzip", "-mem=AES256", "-p" + kPassword, returned, copy}).code, 0);
    const QString changed =
        QStringLiteral("Select count(*) From Info_Students Where Tel = '13911112222'");

    // A wrong password writes nothing: dbmerge refuses the copy and keeps the target.
    const QString dump = RowsOf(SharedConnection, "Select * From Info_Students").join(u'\n');
    const Run wrong = Tool("dbmerge", {dir.DbPath(), returned}, "not-the-one\n");
    QCOMPARE(wrong.code, 1);
    QVERIFY2(wrong.out.contains(QStringLiteral("密码不正确")), qPrintable(wrong.out));
    QCOMPARE(RowsOf(SharedConnection, "Select * From Info_Students").join(u'\n'), dump);

    // 导入全校: a wrong password is said and asked again; the right one lists and merges it.
    TFrm_SchoolImport form;
    {
        ExpectBoxes boxes;
        boxes.ExpectOpenFiles({returned});
        boxes.ExpectPassword(QStringLiteral("not-the-one"));
        boxes.ExpectPassword(QString());  // cancelled
        form.BitBtn2->click();
        WaitForAside();
        QVERIFY(boxes.AllShown());
        QVERIFY(boxes.Log().at(2).contains(QStringLiteral("密码不正确")));
    }
    QVERIFY(!form.Copies().at(0).ready);
    QVERIFY2(form.Copies().at(0).state.contains(QStringLiteral("密码不正确")),
             qPrintable(form.Copies().at(0).state));
    QVERIFY(!form.BitBtn3->isEnabled());
    QCOMPARE(RowsOf(SharedConnection, "Select * From Info_Students").join(u'\n'), dump);
    {
        ExpectBoxes boxes;
        boxes.ExpectOpenFiles({returned});
        boxes.ExpectPassword(kPassword);
        form.BitBtn2->click();
        WaitForAside();
        QVERIFY(boxes.AllShown());
    }
    QVERIFY(form.Copies().at(0).ready);
    QVERIFY(form.Copies().at(0).fromThis);
    {
        // The password typed for the list opens it again for the import, without asking.
        ExpectBoxes boxes;
        boxes.ExpectMessage(QString(), dialogs::Answer::Yes);
        boxes.ExpectMessage(QString());
        form.BitBtn3->click();
        WaitForAside();
        QVERIFY(boxes.AllShown());
    }
    QCOMPARE(dir.Scalar(changed), QStringLiteral("1"));
    form.close();

    // The password is in no file the program or its commands wrote, nor in their leftovers.
    for (const QString& root : {dir.Dir(), out.path(), QDir::tempPath()})
        QVERIFY2(FilesHolding(root, kPassword.toUtf8()).isEmpty(),
                 qPrintable(FilesHolding(root, kPassword.toUtf8()).join(u' ')));
#ifndef Q_OS_WIN
    QCOMPARE(cmdline.size(), 1);
    QVERIFY(cmdline.at(0).contains(QStringLiteral("--seal")));
    QVERIFY(!cmdline.at(0).contains(kPassword));
#endif
}

void TestPrivacy::exportWindowSealsWithAPasswordTypedTwice() {
    REQUIRE_7ZZ();
    ProgramDir dir({.demo = true});
    QTemporaryDir out;
    TFrm_CollectExport form;
    ChooseEntry(form.ComboBox1, QStringLiteral("外国语学院"));
    form.CheckBox1->setChecked(true);
    form.CheckBox3->setChecked(true);
    form.Edit1->setText(out.path());
    {
        ExpectBoxes boxes;
        boxes.ExpectPassword(QStringLiteral("short"));
        boxes.ExpectMessage(QStringLiteral("密码至少要有 8 个字符！"));
        boxes.ExpectPassword(kPassword, kPassword + u'x');
        boxes.ExpectMessage(QStringLiteral("两次输入的密码不一致！"));
        boxes.ExpectPassword(kPassword);
        boxes.ExpectMessage(QString());
        form.BitBtn2->click();
        WaitForAside();
        QVERIFY(boxes.AllShown());
    }
    const QStringList files = QDir(out.path()).entryList(QDir::Files);
    QCOMPARE(files.size(), 1);
    QVERIFY(files.at(0).endsWith(QStringLiteral(".mdb.zip")));
    QTemporaryDir read;
    QCOMPARE(
        SevenZip({"x", "-p" + kPassword, "-o" + read.path(), QDir(out.path()).filePath(files[0])})
            .code,
        0);
    QCOMPARE(Count(read.filePath(files.at(0).chopped(4))),
             dir.Scalar(QStringLiteral("Select count(*) From Info_Students s Join Code_BanJInfo "
                                       "b On b.ID = s.ClassID Join Code_XiS x On x.ID = "
                                       "b.XiS_ID Where x.Name = '外国语学院'"))
                 .toInt());
}

// At the college, 导出数据 on the copy the school sent writes it back as it is now, sealed: 7-Zip
// reads it as AES-256, and the school merges it with the password. At the school the button is
// not there.
void TestPrivacy::theCollegeSealsItsCopyBackFromTheProgram() {
    REQUIRE_7ZZ();
    ProgramDir school({.demo = true});
    {
        TFrm_CollectExport form;
        QVERIFY(!form.BitBtn4->isVisibleTo(&form));
    }
    QTemporaryDir sent, back, read;
    Collect::CopyRequest request;
    request.collegeCode = CollegeCode(school, QStringLiteral("外国语学院"));
    request.withRegistrations = true;
    request.folder = sent.path();
    const Collect::CopyMade made = Collect::MakeCopies(SharedConnection, request).at(0);
    QVERIFY2(made.error.isEmpty(), qPrintable(made.error));

    ProgramDir college({}, false);
    QVERIFY(QFile::remove(college.DbPath()) && QFile::copy(made.path, college.DbPath()));
    TADOConnection copy;
    copy.ConnectionString = TADOConnection::ConnectionStringFor(college.DbPath());
    copy.Open();
    copy.Execute(
        QStringLiteral("Update Info_Students Set Tel = '13911112222' Where ID = (Select "
                       "min(ID) From Info_Students)"));
    SharedConnection = &copy;
    TFrm_CollectExport form;
    QVERIFY(form.BitBtn4->isVisibleTo(&form));
    form.CheckBox3->setChecked(true);
    form.Edit1->setText(back.path());
    {
        ExpectBoxes boxes;
        boxes.ExpectPassword(kPassword);
        boxes.ExpectMessage(QString());
        form.BitBtn4->click();
        QVERIFY(boxes.AllShown());
        QVERIFY2(
            boxes.Log().last().contains(QStringLiteral("参保登记 %1 人").arg(made.registrations)),
            qPrintable(boxes.Log().last()));
    }
    const QString plainName = QFileInfo(made.path).fileName();
    QCOMPARE(QDir(back.path()).entryList(QDir::Files), QStringList{plainName + ".zip"});
    const QString zip = QDir(back.path()).filePath(plainName + ".zip");
    QVERIFY(SevenZip({"l", "-slt", zip}).out.contains(QStringLiteral("Method = AES-256")));
    QCOMPARE(SevenZip({"x", "-p" + kPassword, "-o" + read.path(), zip}).code, 0);
    QCOMPARE(Count(read.filePath(plainName)), made.registrations);
    QVERIFY(FilesHolding(QDir::tempPath(), kPassword.toUtf8()).isEmpty());

    SharedConnection = school.Connection();
    const Run merged = Tool("dbmerge", {school.DbPath(), zip}, kPassword.toUtf8() + '\n');
    QVERIFY2(merged.code == 0, qPrintable(merged.out));
    QCOMPARE(school.Scalar(QStringLiteral("Select count(*) From Info_Students Where Tel = "
                                          "'13911112222'")),
             QStringLiteral("1"));
}

void TestPrivacy::firstStartOpensTheSealedCopy() {
    ProgramDir school({.demo = true});
    QTemporaryDir out;
    Collect::CopyRequest request;
    request.collegeCode = CollegeCode(school, QStringLiteral("外国语学院"));
    request.withRegistrations = true;
    request.folder = out.path();
    request.password = kPassword;
    const Collect::CopyMade made = Collect::MakeCopies(SharedConnection, request).at(0);
    QVERIFY2(made.error.isEmpty(), qPrintable(made.error));

    ProgramDir college({}, false);
    QVERIFY(QFile::remove(college.DbPath()));
    const QString zip =
        QFileInfo(college.DbPath()).absolutePath() + u'/' + QFileInfo(made.path).fileName();
    QVERIFY(QFile::copy(made.path, zip));
    ExpectBoxes boxes;
    boxes.ExpectMessage(QString(), dialogs::Answer::Yes);
    boxes.ExpectPassword(QStringLiteral("not-the-one"));
    boxes.ExpectPassword(kPassword);
    TFrm_Main main;
    QVERIFY(boxes.AllShown());
    QVERIFY(boxes.Log().at(2).contains(QStringLiteral("密码不正确")));
    QVERIFY(main.ADOConnection1->Connected());
    QCOMPARE(RowsOf(main.ADOConnection1, "Select count(*) From Info_Students").value(0).toInt(),
             made.registrations);
    QVERIFY(!files::ReadableByOthers(college.DbPath()));
}

void TestPrivacy::cleaningRemovesExactlyTheBackupsItNamed() {
    ProgramDir dir({.demo = true});
    // Four copies made on four days, renamed to those days; a submission on the second.
    const QString folder = BackupFolder(SharedConnection);
    QStringList copies;
    for (int day = 1; day <= 4; ++day) {
        const TMergeBackup b = BackupBeforeMerge(SharedConnection);
        MergeBackupDone(SharedConnection, b, true);
        const QString path = QStringLiteral("%1/db-2026010%2-100000.mdb").arg(folder).arg(day);
        QVERIFY(QFile::rename(b.Path, path));
        QVERIFY(QFile::rename(b.Path.chopped(4) + ".json", path.chopped(4) + ".json"));
        copies << path;
    }
    dir.Exec(
        QStringLiteral("Insert Into Sub_Batch(Time,Kind,FileName,Rows) Values "
                       "('2026-01-02T12:00:00','全部报盘','a.xls',20)"));
    auto left = [&] {
        return QDir(folder).entryList({QStringLiteral("*.mdb"), QStringLiteral("*.json")},
                                      QDir::Files, QDir::Name);
    };
#ifndef Q_OS_WIN
    // A second name of the first copy sees what its bytes became.
    const QString link = dir.Dir() + QStringLiteral("link.mdb");
    QVERIFY(::link(QFile::encodeName(copies[0]).constData(), QFile::encodeName(link).constData()) ==
            0);
#endif

    TFrm_CleanBackups form;
    QCOMPARE(form.Backups().size(), 4);
    QCOMPARE(form.Backups().at(0).Path, copies[3]);  // newest first
    QCOMPARE(form.Backups().at(3).CountBefore, 20);
    QVERIFY(form.Label1->text().contains(QStringLiteral("2026-01-02 12:00:00")));
    {
        // Older than the submission: the first two days'; a No keeps them.
        ExpectBoxes boxes;
        boxes.ExpectMessage(QString(), dialogs::Answer::No);
        form.BitBtn1->click();
        QVERIFY(boxes.AllShown());
        QVERIFY2(boxes.Log().at(0).contains(QStringLiteral("将删除 2 个备份文件")),
                 qPrintable(boxes.Log().at(0)));
        QCOMPARE(left().size(), 8);
    }
    {
        ExpectBoxes boxes;
        boxes.ExpectMessage(QString(), dialogs::Answer::Yes);
        boxes.ExpectMessage(QStringLiteral("已删除 2 个备份文件。"));
        form.BitBtn1->click();
        QVERIFY(boxes.AllShown());
    }
    QCOMPARE(left(), (QStringList{"db-20260103-100000.json", "db-20260103-100000.mdb",
                                  "db-20260104-100000.json", "db-20260104-100000.mdb"}));
#ifndef Q_OS_WIN
    QFile removed(link);
    QVERIFY(removed.open(QIODevice::ReadOnly));
    const QByteArray bytes = removed.readAll();
    QVERIFY(bytes.size() > 0);
    QCOMPARE(bytes.count('\0'), bytes.size());
#endif
    {
        // All but the newest.
        ExpectBoxes boxes;
        ChooseEntry(form.ComboBox1, QStringLiteral("只保留最新的一个备份"));
        boxes.ExpectMessage(QString(), dialogs::Answer::Yes);
        boxes.ExpectMessage(QStringLiteral("已删除 1 个备份文件。"));
        form.BitBtn1->click();
        QVERIFY(boxes.AllShown());
        QVERIFY(boxes.Log().at(0).contains(QStringLiteral("将删除 1 个备份文件")));
    }
    QCOMPARE(left(), (QStringList{"db-20260104-100000.json", "db-20260104-100000.mdb"}));
    // The undo of the last import still has its copy.
    QCOMPARE(LastMergeUndo(SharedConnection).Path, copies[3]);
}

QTEST_MAIN(TestPrivacy)
#include "tst_privacy.moc"
