// The whole school imported at once through its window, compared with the batch merge of the
// same copies one by one.
#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QProcess>
#include <QTemporaryDir>
#include <QTest>

#include "backup/backup.h"
#include "collect/collectcopy.h"
#include "data/funpub.h"
#include "platform/controls/application.h"
#include "round/Unt_SchoolImport.h"
#include "testsupport.h"

namespace {

// Every registration and class of a database, in key order.
QStringList Dump(TADOConnection* conn) {
    QStringList out;
    for (const char* sql : {"Select ID,SmallID,ClassID,Name,CID,Tel,Address From Info_Students "
                            "Order By ID",
                            "Select ID,XiS_ID,Name From Code_BanJInfo Order By ID"})
        out << RowsOf(conn, QString::fromLatin1(sql));
    return out;
}

QStringList DumpFile(const QString& path) {
    TADOConnection c;
    c.ConnectionString = TADOConnection::ConnectionStringFor(path, true);
    c.Open();
    return Dump(&c);
}

// The batch merge run from a program folder of its own, where it logs a failing statement: the
// build's program folder is left as it was.
class BatchMerge {
  public:
    BatchMerge() {
        QString tool = qEnvironmentVariable("APP_BIN_DIR") + QStringLiteral("/dbmerge");
        if (!QFile::exists(tool)) tool += QStringLiteral(".exe");
        exe_ = folder_.filePath(QFileInfo(tool).fileName());
        if (!QFile::copy(tool, exe_)) qFatal("dbmerge cannot be copied");
    }
    int Run(const QStringList& args) const {
        QProcess p;
        p.start(exe_, args);
        if (!p.waitForFinished(60000) || p.exitStatus() != QProcess::NormalExit) return -1;
        return p.exitCode();
    }
    QByteArray Log() const {
        QFile log(folder_.filePath(QStringLiteral("SYS_ERROR.txt")));
        return log.open(QIODevice::ReadOnly) ? log.readAll() : QByteArray();
    }

  private:
    QTemporaryDir folder_;
    QString exe_;
};

// Rejects the registration named 坏数据: a merge reaching it fails halfway.
const QString kTrap = QStringLiteral(
    "Create Trigger Trap Before Insert On Info_Students When New.Name = '坏数据' "
    "Begin Select Raise(Abort, 'trap'); End");

// The copies of the database kept before merges.
qsizetype Backups() {
    return QDir(BackupFolder(SharedConnection))
        .entryList({QStringLiteral("*.mdb")}, QDir::Files)
        .size();
}

}  // namespace

class TestSchoolImport : public QObject {
    Q_OBJECT
  private slots:
    void importsTheWholeSchoolAsTheBatchMergeDoes();
};

void TestSchoolImport::importsTheWholeSchoolAsTheBatchMergeDoes() {
    ProgramDir dir({.demo = true});
    QTemporaryDir in, elsewhere;
    // A collection copy of this database, corrected and added to by its college.
    Collect::CopyRequest request;
    request.collegeCode =
        dir.Scalar(QStringLiteral("Select ID From Code_XiS Where Name = '外国语学院'"));
    request.withRegistrations = true;
    request.folder = in.path();
    const Collect::CopyMade made = Collect::MakeCopies(SharedConnection, request).at(0);
    QVERIFY2(made.error.isEmpty(), qPrintable(made.error));
    ExecOnFile(
        made.path,
        {QStringLiteral("Update Info_Students Set Tel = '13900000001' Where ID = (Select "
                        "min(ID) From Info_Students)"),
         QStringLiteral("Insert Into Info_Students(ID,ClassID,AreaID,SortID,SFQK,Name,CID,Tel,"
                        "Address,HosCode,HosName) Select '9000001',ClassID,AreaID,SortID,SFQK,"
                        "'新同学','110101200001010011','',Address,HosCode,HosName From "
                        "Info_Students Order By ID Limit 1")});
    // A copy of another database; another whose last registration fails to merge; a damaged
    // Access file that once crashed the reader; a file that is no copy at all is not listed.
    const QString other = dir.MakeOtherDb(QStringLiteral("other.mdb"), {.demo = true, .seed = 3});
    QVERIFY(QFile::rename(other, in.filePath(QStringLiteral("b-other.mdb"))));
    const QString failing =
        dir.MakeOtherDb(QStringLiteral("failing.mdb"), {.demo = true, .seed = 4});
    ExecOnFile(failing,
               {QStringLiteral("Update Info_Students Set Name = '坏数据' Where ID = (Select "
                               "max(ID) From Info_Students)")});
    QVERIFY(QFile::rename(failing, in.filePath(QStringLiteral("c-failing.mdb"))));
    QVERIFY(QFile::copy(
        qEnvironmentVariable("APP_SOURCE_DIR") +
            QStringLiteral("/tests/faults/fixtures/mdbread-signal_11-usage-map-fixture-import-"
                           "V2000.mdb"),
        in.filePath(QStringLiteral("a-damaged.mdb"))));
    QFile note(in.filePath(QStringLiteral("说明.txt")));
    QVERIFY(note.open(QIODevice::WriteOnly));
    note.close();

    dir.Exec(kTrap);
    const QStringList before = Dump(SharedConnection);
    // What the batch merge makes of the same copies, one run each, in the window's order.
    const QString expected = elsewhere.filePath(QStringLiteral("db.mdb"));
    QVERIFY(QFile::copy(dir.DbPath(), expected));
    const QStringList order = {QStringLiteral("a-damaged.mdb"), QStringLiteral("b-other.mdb"),
                               QStringLiteral("c-failing.mdb"), QFileInfo(made.path).fileName()};
    const QList<int> codes = {1, 0, 1, 0};
    const BatchMerge batch;
    for (int i = 0; i < order.size(); ++i)
        QCOMPARE(batch.Run({expected, in.filePath(order[i])}), codes[i]);
    QVERIFY(batch.Log().startsWith("Insert Into Info_Students"));  // the statement that failed

    TFrm_SchoolImport form;
    {
        ExpectBoxes boxes;
        boxes.ExpectFolder(in.path());
        form.BitBtn1->click();
        WaitForAside();
        QVERIFY(boxes.AllShown());
    }
    const QList<TFrm_SchoolImport::Copy>& copies = form.Copies();
    QCOMPARE(copies.size(), 4);
    for (int i = 0; i < order.size(); ++i) QCOMPARE(QFileInfo(copies[i].path).fileName(), order[i]);
    QVERIFY2(copies[0].state.startsWith(QStringLiteral("未能打开：无法读取 Access 数据文件：")),
             qPrintable(copies[0].state));
    QVERIFY(!copies[0].ready);
    QVERIFY(!copies[1].fromThis);
    const TFrm_SchoolImport::Copy& college = copies[3];
    QVERIFY(college.fromThis);
    QCOMPARE(college.colleges, QStringLiteral("外国语学院"));
    QCOMPARE(college.rows, made.registrations + 1);
    QCOMPARE(college.counts.Added, 1);
    QCOMPARE(college.counts.Updated, 1);  // the telephone corrected
    QCOMPARE(college.counts.Unchanged, made.registrations - 1);
    // The grid shows the lines.
    QCOMPARE(form.ADOQuery1->RecordCount(), 4);
    auto shown = [&](const char* field) {
        return form.ADOQuery1->Value(3, form.ADOQuery1->FindField(QString::fromLatin1(field)));
    };
    QCOMPARE(shown("FromThis"), QStringLiteral("是"));
    QCOMPARE(shown("Updated"), QStringLiteral("1"));
    QCOMPARE(shown("Unchanged"), QString::number(made.registrations - 1));
    QVERIFY(form.BitBtn3->isEnabled());
    // Nothing written by listing.
    QCOMPARE(Dump(SharedConnection), before);

    const int backups = Backups();
    {
        ExpectBoxes boxes;
        boxes.ExpectMessage(QStringLiteral("是否将以上 3 个文件的数据依次导入到全校数据表中?"),
                            dialogs::Answer::Yes);
        boxes.ExpectMessage(QString());  // the failing statement of c-failing.mdb
        boxes.ExpectMessage(QStringLiteral("导入完成：已导入 2 个文件，未导入 1 个文件。"));
        form.BitBtn3->click();
        WaitForAside();
        QVERIFY(boxes.AllShown());
    }
    QCOMPARE(Dump(SharedConnection), DumpFile(expected));
    QVERIFY2(copies[1].state.startsWith(QStringLiteral("已导入：新增 20 人")),
             qPrintable(copies[1].state));
    QVERIFY2(copies[2].state.startsWith(QStringLiteral("未导入：")), qPrintable(copies[2].state));
    QCOMPARE(copies[2].counts.Added, 0);
    QCOMPARE(college.state,
             QStringLiteral("已导入：新增 1 人，更新 1 人，未变 %1 人，新建班级 0 个")
                 .arg(made.registrations - 1));
    QCOMPARE(shown("Unchanged"), QString::number(made.registrations - 1));  // after the merge
    QVERIFY(!form.BitBtn3->isEnabled());

    // One backup for the whole school: the undo gives back the database from before it.
    QCOMPARE(Backups(), backups + 1);
    const TUndoOffer offer = LastMergeUndo(SharedConnection);
    QVERIFY(offer.Available);
    UndoMerge(SharedConnection, offer);
    QCOMPARE(Dump(SharedConnection), before);
}

QTEST_MAIN(TestSchoolImport)
#include "tst_schoolimport.moc"
