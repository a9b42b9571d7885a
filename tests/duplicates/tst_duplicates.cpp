// The window of duplicate identity numbers over a real database.
#include <QMdiArea>
#include <QMdiSubWindow>
#include <QSignalSpy>
#include <QTemporaryDir>
#include <QTest>
#include "platform/codepage.h"

#include "backup/backup.h"
#include "data/funpub.h"
#include "data/statements.h"
#include "dataimport/merge.h"
#include "duplicates/Unt_Duplicates.h"
#include "platform/controls/application.h"
#include "platform/grid/dbgrideh.h"
#include "registration/Unt_Input.h"
#include "shell/Unt_Main.h"
#include "testsupport.h"

namespace {

// Reads the ID of every row by index, from 0 up to RecordCount, in the order the query gives them.
// Comparing the result with a list therefore checks the sorting as well as which rows are there.
QStringList Keys(TADOQuery* q) {
    QStringList keys;
    for (int r = 0; r < q->RecordCount(); ++r) keys << q->Value(r, q->FindField("ID"));
    return keys;
}

}  // namespace

// The first three tests plant equal numbers in CID with plain SQL before the window opens, then
// read its query, grid, signal or exported file. The last test merges a second database and undoes
// that from the menu. Boxes a test expects are queued on ExpectBoxes before the action that raises
// them, and AllShown() afterwards proves that they came.
class DuplicatesTest : public QObject {
    Q_OBJECT
  private slots:
    void listsExactlyTheRegistrationsSharingANumber() {
        ExpectBoxes boxes;
        ProgramDir dir({.demo = true});
        // Borrowing the number of record 1 makes a group of three: 1, 3 and 7.
        const QString a = dir.Scalar("Select CID From Info_Students Where ID = '0000001'");
        dir.Exec("Update Info_Students Set CID = '" + a + "' Where ID In ('0000007','0000003')");
        // These two numbers differ only in the case of the last letter, and both rows are expected
        // in the list: X and x count as the same number.
        dir.Exec("Update Info_Students Set CID = '11010120000101123X' Where ID = '0000012'");
        dir.Exec("Update Info_Students Set CID = '11010120000101123x' Where ID = '0000010'");
        // No number is no duplicate; a row the list cannot show is not listed.
        dir.Exec("Update Info_Students Set CID = '' Where ID In ('0000014','0000015')");
        // Four rows now hold the number a, but only three are expected below, because this one has
        // class 99.
        dir.Exec("Update Info_Students Set CID = '" + a + "', ClassID = 99 Where ID = '0000016'");

        TFrm_Duplicates f;
        f.show();
        QVERIFY(QTest::qWaitForWindowExposed(&f));
        QCOMPARE(f.Caption(), QStringLiteral("重复身份证号"));
        QStringList expected{"0000001", "0000003", "0000007", "0000010", "0000012"};
        // Rows are ordered by number and then by ID. The value of a comes from the demo data, so
        // the comparison decides which group leads: if a sorts after 11010120000101123X, records
        // 10 and 12 come before 1, 3 and 7.
        if (QString::compare(a, "11010120000101123X") > 0)
            expected = QStringList{"0000010", "0000012", "0000001", "0000003", "0000007"};
        QCOMPARE(Keys(f.ADOQuery1), expected);
        // Three rows with the number a and two with the X number make 5.
        QCOMPARE(f.DBGridEh1->FooterText(0, 1), QStringLiteral("5"));
        QVERIFY(boxes.AllShown());

        // A double-click asks for the row, with its college and class.
        QSignalSpy asked(&f, &TFrm_Duplicates::OpenRegistration);
        // SetRecNo counts from 1 and Value counts rows from 0, so record 2 here is row 1 below.
        f.ADOQuery1->SetRecNo(2);
        // Raising the grid's signal directly spares the test from finding a cell under the mouse.
        Q_EMIT f.DBGridEh1->OnDblClick();
        QCOMPARE(asked.count(), 1);
        const QString id = f.ADOQuery1->Value(1, f.ADOQuery1->FindField("ID"));
        // The signal carries college, class and ID, in that order, as arguments 0, 1 and 2.
        QCOMPARE(asked.first().at(2).toString(), id);
        QCOMPARE(asked.first().at(1).toString(),
                 dir.Scalar("Select ClassID From Info_Students Where ID = '" + id + "'"));
        // The college is looked up through the class of the registration, as XiS_ID stands in the
        // class table.
        QCOMPARE(asked.first().at(0).toString(),
                 dir.Scalar("Select XiS_ID From Code_BanJInfo b, Info_Students s Where "
                            "s.ClassID = b.ID And s.ID = '" +
                            id + "'"));
    }

    void exportsTheListWithItsFooter() {
        ExpectBoxes boxes;
        ProgramDir dir({.demo = true});
        dir.Exec(
            "Update Info_Students Set CID = '11010120000101123X' Where ID In "
            "('0000002','0000004')");
        TFrm_Duplicates f;
        f.show();
        QVERIFY(QTest::qWaitForWindowExposed(&f));
        QTemporaryDir out;
        // Must be queued before the click, which opens the save dialog. The path has no extension,
        // yet dup.csv is read below, so the export has to add the ending.
        boxes.ExpectSave(out.filePath("dup"), 4);
        QTest::mouseClick(f.BitBtn1, Qt::LeftButton);
        // The file is written aside, after the click has returned, so reading it without this wait
        // could find it absent or incomplete.
        WaitForAside();
        QVERIFY(boxes.AllShown());
        QFile file(out.filePath("dup.csv"));
        QVERIFY(file.open(QIODevice::ReadOnly));
        // The export is in the program's code page, so the bytes are converted before comparing.
        // Skipping empty parts keeps the final line break from counting as a fifth line.
        const QStringList lines =
            codepage::ToUnicode(file.readAll()).split("\r\n", Qt::SkipEmptyParts);
        QCOMPARE(lines.size(), 4);  // titles, two records, footer
        QVERIFY(lines.first().startsWith("\"身份证\";\"姓名\";\"学院名称\";\"所在班级\""));
        QVERIFY(lines.at(1).startsWith("\"11010120000101123X\""));
        QVERIFY(lines.at(2).startsWith("\"11010120000101123X\""));
        QVERIFY(lines.last().startsWith("\"记录数\";\"2\""));
    }

    void fromTheMenuADoubleClickOpensTheRowForCorrection() {
        ExpectBoxes boxes;
        ProgramDir dir({.demo = true});
        dir.Exec(
            "Update Info_Students Set CID = '11010120000101123X' Where ID In "
            "('0000002','0000015')");
        InitApplication();
        TFrm_Main main;
        main.show();
        main.Item("N24")->trigger();
        auto* f = Application()->Find<TFrm_Duplicates>("Frm_Duplicates");
        QVERIFY(f);
        QVERIFY(f->SubWindow() && f->SubWindow()->isMaximized());
        QCOMPARE(f->ADOQuery1->RecordCount(), 2);
        f->ADOQuery1->SetRecNo(2);
        // Kept before the double-click, so that the correction window is compared with the row
        // that was chosen.
        const QString id = f->ADOQuery1->FieldByName("ID").AsString();
        Q_EMIT f->DBGridEh1->OnDblClick();

        auto* input = Application()->Find<TFrm_Input>("Frm_Input");
        QVERIFY(input);
        QCOMPARE(main.MdiArea->activeSubWindow(), input->SubWindow());
        // The correction window takes its mode and record from variables of Unt_Input, so these
        // are checked as well as its controls.
        QCOMPARE(Unt_Input::EditState, TEditState::Modify);
        QCOMPARE(Unt_Input::CurrentID, id);
        QCOMPARE(input->Edit2->Text(), QStringLiteral("11010120000101123X"));
        QCOMPARE(input->ADOQuery1->FieldByName("ID").AsString(), id);
        QCOMPARE(input->ComboBox1->Text(), input->ADOQuery1->FieldByName("ClassName").AsString());
        QVERIFY(boxes.AllShown());
        Application()->DestroyComponents();
    }

    void theMenuUndoesTheLastMergeAndTheOpenListFollows() {
        ExpectBoxes boxes;
        // The main window opens the database itself; a second connection of the test's own would
        // keep the file open, which Windows does not replace.
        ProgramDir dir({.demo = true}, false);
        // The other seed gives registrations that all count as new: the 20 here and the 20 of the
        // source make the 40 expected after the merge.
        const QString src = dir.MakeOtherDb("copy.mdb", {.demo = true, .seed = 7});
        InitApplication();
        TFrm_Main main;
        main.show();
        main.Item("N2")->trigger();
        auto* input = Application()->Find<TFrm_Input>("Frm_Input");
        QVERIFY(input);
        input->ComboBox6->setItemIndex(0);
        // The handler is called explicitly, so the list is filled whether or not setting the index
        // raises it.
        input->ComboBox6Change(input->ComboBox6);  // every registration listed
        QCOMPARE(input->ADOQuery1->RecordCount(), 20);
        {
            // The inner scope ends the source connection and both queries before the undo replaces
            // the database file.
            TADOConnection source;
            source.ConnectionString = TADOConnection::ConnectionStringFor(src, true);
            source.Open();
            TADOQuery rows, query;
            rows.SetConnection(&source);
            query.SetConnection(SharedConnection);
            QVERIFY(RunSQL(&rows, Sql::ImportSourceList()));
            // The order matters: the backup must hold the state before the first merged row, and
            // MergeBackupDone is told of success only after the merge has completed.
            const TMergeBackup copy = BackupBeforeMerge(SharedConnection);
            QCOMPARE(int(MergeRegistrations(&rows, &query).End), int(TMergeEnd::Completed));
            MergeBackupDone(SharedConnection, copy, true);
        }
        // The rows were added through another query, so the open list shows them only once
        // refreshed.
        RefreshKeepPosition(input->ADOQuery1);
        QCOMPARE(input->ADOQuery1->RecordCount(), 40);

        boxes.ExpectMessage(QString(), dialogs::Icon::Question, dialogs::Answer::Yes)
            .ExpectMessage(QStringLiteral("已撤销上次导入，数据库已恢复到导入前的状态"));
        main.Item("N25")->trigger();
        QVERIFY(boxes.AllShown());
        // The test does not refresh the list this time: the undo itself must bring it from 40 back
        // to 20. The count below then asks the database directly.
        QCOMPARE(input->ADOQuery1->RecordCount(), 20);
        TADOQuery count;
        count.SetConnection(SharedConnection);
        QVERIFY(RunSQL(&count, "Select count(*) From Info_Students"));
        QCOMPARE(count.Fields(0).AsString(), QStringLiteral("20"));
        Application()->DestroyComponents();
    }
};

int main(int argc, char** argv) {
    TApplication app(argc, argv);
    DuplicatesTest test;
    return QTest::qExec(&test, argc, argv);
}

#include "tst_duplicates.moc"
