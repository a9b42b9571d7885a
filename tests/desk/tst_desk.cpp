// The clerk's desk over real databases: finding registrations, the totals, printing a list, and
// the windows driven as a user drives them.
#include <QApplication>
#include <QDir>
#include <QHeaderView>
#include <QImage>
#include <QMdiArea>
#include <QMdiSubWindow>
#include <QMenu>
#include <QPointer>
#include <QPrintPreviewDialog>
#include <QPrintPreviewWidget>
#include <QPrinter>
#include <QProcess>
#include <QRandomGenerator>
#include <QSettings>
#include <QSignalSpy>
#include <QTableView>
#include <QTemporaryDir>
#include <QTest>
#include <QTimer>
#include <set>
#include <vector>

#include "data/funpub.h"
#include "data/schema.h"
#include "data/statements.h"
#include "dataimport/merge.h"
#include "desk/Unt_Find.h"
#include "desk/Unt_Totals.h"
#include "desk/barchart.h"
#include "desk/finder.h"
#include "desk/gridprint.h"
#include "idnumber/idnumber.h"
#include "platform/codepage.h"
#include "platform/controls/application.h"
#include "platform/grid/dbgrideh.h"
#include "registration/Unt_Input.h"
#include "shell/Unt_Main.h"
#include "testsupport.h"

namespace {

// What a file made before every schema step waits for.
QStringList AllFeatures() {
    // The names keep the order of Schema::Steps(), so comparing this list with an outcome's
    // waiting list checks the order of the steps as well as their presence.
    QStringList out;
    for (const Schema::Step& step : Schema::Steps()) out << QString::fromUtf8(step.feature);
    return out;
}

// Runs a statement with bound values on the fixture's database.
void Run(const ProgramDir& dir, const QString& sql, const QVariantList& values = {}) {
    // A new query for each call, so neither SQL text nor bound values are left over from the
    // statement before. The values bind by position to the question marks.
    TADOQuery q;
    q.SetConnection(dir.Connection());
    q.SQL.Add(sql);
    q.Parameters = values;
    q.ExecSQL();
}

// The defaults 11, 21 and 41 are codes that resolve to names, as findHitCarriesCollegeAndClass
// checks. The three codes are bound as text and the class as a number. Nothing here checks that
// the class exists: callers create it first and pass the number it received.
void AddPerson(const ProgramDir& dir, const QString& id, int classId, const QString& name,
               const QString& cid, const QString& tel, int sort = 11, int status = 21,
               int area = 41) {
    Run(dir,
        "Insert Into Info_Students(ID,ClassID,AreaID,SortID,SFQK,Name,CID,Tel,Address,HosCode,"
        "HosName) Values(?,?,?,?,?,?,?,?,'学府路1号','10000914','Quorvan医院')",
        {id, classId, QString::number(area), QString::number(sort), QString::number(status), name,
         cid, tel});
}

// The class is tied to the college with the highest ID, which is the one inserted just above. That
// holds as long as IDs rise from one insertion to the next.
void AddCollegeAndClass(const ProgramDir& dir, const QString& college, const QString& cls) {
    Run(dir, "Insert Into Code_XiS(Name,SID) Values(?,'')", {college});
    Run(dir, "Insert Into Code_BanJInfo(Name,XiS_ID) Values(?,(Select max(ID) From Code_XiS))",
        {cls});
}

// Two colleges with a class each, and people whose names, numbers and telephones the find looks
// for; the last one's district does not resolve, so the enrolment view never lists it.
void AddFindPeople(const ProgramDir& dir) {
    // In a new database these two calls give colleges 1 and 2 and classes 1 and 2, and the class
    // numbers passed below rely on that order.
    AddCollegeAndClass(dir, "信息工程学院", "信息2022级1班");
    AddCollegeAndClass(dir, "外国语学院", "外语2023级2班");
    AddPerson(dir, "0000001", 1, "张三丰", mkdb::IdNumberFor(1), "13800001111");
    AddPerson(dir, "0000002", 1, "李三", mkdb::IdNumberFor(2), "13900002222");
    AddPerson(dir, "0000003", 2, "O'Neil", mkdb::IdNumberFor(3), "010-6123 4567");
    AddPerson(dir, "0000004", 2, "A%B", mkdb::IdNumberFor(4), "13700003333");
    AddPerson(dir, "0000005", 2, "AxB", mkdb::IdNumberFor(5), "13700004444");
    // Same name as 0000001 but district 99. A search that read the bare table instead of the
    // enrolment view would return this row too.
    AddPerson(dir, "0000006", 1, "张三丰", mkdb::IdNumberFor(6), "13600005555", 11, 21, 99);
}

// With `indexed`, as the find window searches the database of `c`.
QStringList Found(TADOConnection* c, const QString& text, bool indexed) {
    // The index is asked of the connection itself, while Index::None forces the search that does
    // without it. Tests run both ways to compare the two kinds of statement.
    const Finder::Statement s =
        Finder::Find(text, indexed ? Finder::IndexOf(c) : Finder::Index::None);
    TADOQuery q;
    q.SetConnection(c);
    q.SQL.Add(s.sql);
    q.Parameters = s.values;
    q.Open();
    QStringList ids;
    for (q.First(); !q.Eof(); q.Next()) ids << q.FieldByName("ID").AsString();
    // Sorted by ID, so a test can compare with a fixed list whatever order the search gives its
    // hits in.
    ids.sort();
    return ids;
}

// The window as the main window shows it: owned by the application, in an MDI area.
template <class Form>
struct Shown {
    // Declared before the form pointer, and the destructor's body runs before members are
    // destroyed, so the form is deleted while the area around it still exists.
    QMdiArea area;
    QPointer<Form> f;
    Shown() {
        f = new Form;
        Application()->Own(f);
        area.resize(1000, 700);
        area.addSubWindow(f)->showMaximized();
        area.show();
        // A QVERIFY in a constructor would merely leave the constructor and let the test go on
        // with an unusable window. qFatal ends the program instead, because the key and mouse
        // events of the tests need an active window.
        if (!QTest::qWaitForWindowActive(&area)) qFatal("window not active");
    }
    // The QPointer becomes null if the form was deleted earlier, for example when it was closed,
    // and deleting null does nothing.
    ~Shown() { delete f; }
};

// The program's main window on the database of the fixture, shown.
struct Program {
    // The main window lives exactly as long as this object. Leaving the scope of a Program
    // therefore stands for the end of the program, which windowsComeBackAsTheyWereLeft uses to
    // play a restart.
    TFrm_Main main;
    Program() {
        main.resize(1100, 760);
        main.show();
        if (!QTest::qWaitForWindowActive(&main)) qFatal("main window not active");
    }
};

// Sends the characters as key events that carry text but no key code, because Chinese characters
// have no Qt key of their own. The widget receives one event per QChar, so a search field sees the
// text grow as it does under a user's hands.
void Type(QWidget* w, const QString& text) {
    for (QChar c : text)
        QTest::sendKeyEvent(QTest::Click, w, Qt::Key_unknown, QString(c), Qt::NoModifier);
}

// A closed query counts as 0 rows, so QTRY_COMPARE can poll before a search has opened it. A 0
// does not tell a closed query from an empty result; tests that need the difference ask Active().
int Rows(TADOQuery* q) { return q->Active() ? q->RecordCount() : 0; }

// PDFs are read back by poppler's pdftotext and pdfinfo: Debian programs, which the Windows build
// cannot start when it is tested under Wine.
#ifdef Q_OS_WIN
#define READ_BACK_PDF() QSKIP("pdftotext and pdfinfo are Debian programs, not started under Wine")
#else
// With the other definition QSKIP returns from the test function at this place, so the checks that
// need no PDF reader stand before the macro. Here it expands to nothing and the test runs on.
#define READ_BACK_PDF()
#endif

// The text of one page of a PDF, or of all pages (page 0), as another program reads it.
QString PdfText(const QString& pdf, int page = 0) {
    // Blanks are removed from the result, so expected texts must be written without them:
    // "第1页共2页", not "第 1 页 共 2 页". The last argument, a dash, sends the text to standard output
    // instead of a file.
    QStringList args;
    if (page > 0) args << "-f" << QString::number(page) << "-l" << QString::number(page);
    args << "-layout" << pdf << "-";
    QProcess p;
    p.start("pdftotext", args);
    // A reader that does not start, takes longer than 30 seconds or fails gives an empty text. An
    // empty text also passes a check that something is absent, so such checks are paired with one
    // for a text that must be there.
    if (!p.waitForFinished(30000) || p.exitCode() != 0) return QString();
    // The reader lays words out by their places; blanks between them are its own.
    return QString::fromUtf8(p.readAllStandardOutput()).remove(' ');
}

// Clicks a print button; in its preview, notes the number of pages and saves the PDF (the file
// name answered by the test). Gives the pages of the preview, -1 when none came.
int PreviewThenSavePdf(QWidget* printButton, bool wholeIdNumbers = false) {
    // The value stays -1 if the click returns without a print preview having come up.
    int pages = -1;
    QTimer poll;
    poll.setInterval(20);
    // The preview is modal, so the mouse click below does not return until it has closed. The
    // timer fires inside the dialog's own event loop, which is the one place from which the test
    // can still act on it.
    QObject::connect(&poll, &QTimer::timeout, [&] {
        auto* preview = qobject_cast<QPrintPreviewDialog*>(QApplication::activeModalWidget());
        if (!preview) return;
        // Stopped before anything is triggered: saving may run further event loops, and another
        // tick there would handle the same preview a second time.
        poll.stop();
        auto* widget = preview->findChild<QPrintPreviewWidget*>();
        pages = widget ? widget->pageCount() : -1;
        // Switched before the PDF is saved, so the file holds the whole numbers. The page count
        // was taken before the switch.
        if (QAction* whole = preview->findChild<QAction*>("WholeIdNumbers");
            whole && wholeIdNumbers)
            whole->trigger();
        // If the preview has no such action it is rejected, because the click that opened it would
        // otherwise never return.
        if (QAction* pdf = preview->findChild<QAction*>("SavePdf"))
            pdf->trigger();
        else
            preview->reject();
    });
    // Must run before the click, since nothing after the click is reached while the preview is
    // open.
    poll.start();
    QTest::mouseClick(printButton, Qt::LeftButton);
    return pages;
}

// Reads the line of pdfinfo that starts with "Pages:". The label has six characters, so mid(6)
// leaves blanks and the number: "Pages:   4" gives 4. Without such a line, or after a timeout, the
// result is -1, which no real page count equals.
int PdfPages(const QString& pdf) {
    QProcess p;
    p.start("pdfinfo", {pdf});
    if (!p.waitForFinished(30000)) return -1;
    for (const QString& line : QString::fromUtf8(p.readAllStandardOutput()).split('\n'))
        if (line.startsWith("Pages:")) return line.mid(6).trimmed().toInt();
    return -1;
}

// The order matters: printedListHoldsEveryRowOnce pairs these thirteen titles by position with its
// list of field names, so a title added or moved here needs the same change there.
const QStringList kListTitles = {"姓名",         "身份证",       "电话",         "人员类别",
                                 "户籍所属城区", "详细家庭地址", "身份情况",     "首诊医院编号",
                                 "首诊医院名称", "所属城区名称", "身份情况名称", "所在班级",
                                 "学院名称"};

}  // namespace

// QTest runs init() before each test function and before each row of a data table. Tests build
// their own ProgramDir and may change it freely; only the rows of findMatches share one, kept in
// people_, and they just read it.
class DeskTest : public QObject {
    Q_OBJECT

    std::unique_ptr<ProgramDir> people_;

  private slots:
    // qstrcmp gives 0 for equal names, so the shared database survives from row to row of
    // findMatches and is dropped as soon as a different test begins, before that test sets up its
    // own.
    void init() {
        if (qstrcmp(QTest::currentTestFunction(), "findMatches") != 0) people_.reset();
    }

    // Runs once before the tests. A font with a size in pixels keeps text and column sizes
    // independent of the desktop's default font and screen resolution.
    void initTestCase() {
        QFont font(QStringLiteral("宋体"));
        font.setPixelSize(12);
        QApplication::setFont(font);
    }

    // --- find -----------------------------------------------------------------------------

    void findMatches_data() {
        QTest::addColumn<QString>("text");
        QTest::addColumn<QStringList>("ids");
        // 0000006 has the same name, but its district does not resolve, so it is missing from this
        // expected list and from the next two.
        QTest::newRow("part of a name") << "三丰" << QStringList{"0000001"};
        QTest::newRow("one character of two names") << "三" << QStringList{"0000001", "0000002"};
        QTest::newRow("whole name, unresolved twin left out") << "张三丰" << QStringList{"0000001"};
        QTest::newRow("last six digits") << mkdb::IdNumberFor(2).right(6) << QStringList{"0000002"};
        QTest::newRow("whole identity number") << mkdb::IdNumberFor(3) << QStringList{"0000003"};
        QTest::newRow("telephone") << "13900002222" << QStringList{"0000002"};
        // The piece lies at the end of 13900002222, so a search that compared just the beginning
        // of a number would miss it.
        QTest::newRow("part of a telephone") << "0002222" << QStringList{"0000002"};
        // The stored number is "010-6123 4567". The blank belongs to the text looked for and must
        // not split it into two words.
        QTest::newRow("telephone with a blank") << "6123 4567" << QStringList{"0000003"};
        QTest::newRow("apostrophe in a name") << "O'N" << QStringList{"0000003"};
        // A single quote alone would break a statement built by joining strings; bound as a value
        // it is an ordinary character, and one name contains it.
        QTest::newRow("apostrophe alone") << "'" << QStringList{"0000003"};
        // Taken literally it is found in "A%B" alone. As a wildcard it would match everybody
        // listed.
        QTest::newRow("percent alone") << "%" << QStringList{"0000004"};
        // As a pattern this would also match "AxB", which is 0000005.
        QTest::newRow("percent in a name") << "A%B" << QStringList{"0000004"};
        QTest::newRow("Latin letters in the other case") << "axb" << QStringList{"0000005"};
        // As a pattern the underscore would match both "A%B" and "AxB". Taken literally no name
        // contains it, so the list is empty.
        QTest::newRow("underscore is no wildcard") << "A_B" << QStringList{};
        // The double quote must neither cause a syntax error in the index query nor be dropped,
        // which would turn the text into another one. No name contains it.
        QTest::newRow("quote of the index syntax") << "A\"B" << QStringList{};
        QTest::newRow("nobody") << "王五" << QStringList{};
    }
    void findMatches() {
        QFETCH(QString, text);
        QFETCH(QStringList, ids);
        // The first row of the table creates and fills the database, and the rows after it find
        // the pointer set.
        if (!people_) {  // one database for every row of the table
            people_ = std::make_unique<ProgramDir>();
            AddFindPeople(*people_);
        }
        TADOConnection* c = people_->Connection();
        // Without this check the comparison below could pass through the search that needs no
        // index, and the index would go untested.
        QVERIFY(Finder::HasIndex(c));
        QCOMPARE(Found(c, text, true), ids);
        if (!OnServer()) QCOMPARE(Found(c, text, false), ids);  // a file without the index
    }

    // O'Neil is in class 2, so the college and class must be the second pair, which a join on the
    // wrong key would not give. The codes 11, 21 and 41 must come back as names.
    void findHitCarriesCollegeAndClass() {
        ProgramDir dir;
        AddFindPeople(dir);
        const Finder::Statement s = Finder::Find("O'Neil", Finder::IndexOf(dir.Connection()));
        TADOQuery q;
        q.SetConnection(dir.Connection());
        q.SQL.Add(s.sql);
        q.Parameters = s.values;
        q.Open();
        QCOMPARE(q.RecordCount(), 1);
        QCOMPARE(q.FieldByName("XiS_Name").AsString(), QStringLiteral("外国语学院"));
        QCOMPARE(q.FieldByName("ClassName").AsString(), QStringLiteral("外语2023级2班"));
        QCOMPARE(q.FieldByName("SortName").AsString(), QStringLiteral("本科生"));
        QCOMPARE(q.FieldByName("SFQK_Name").AsString(), QStringLiteral("本地户籍"));
        QCOMPARE(q.FieldByName("Area_Name").AsString(), QStringLiteral("第一城区"));
    }

    void findFollowsEveryWrite() {
        ProgramDir dir;
        AddFindPeople(dir);
        // The values follow the statement's order: class, district, category, status, name,
        // identity number, telephone, address and then the key. Only the name matters here; it
        // changes from 张三丰 to 张无忌.
        Run(dir, Sql::RegistrationUpdate,
            {"1", "41", "11", "21", "张无忌", mkdb::IdNumberFor(1), "13800001111", "x", "0000001",
             1});
        // 0000006 still bears the old name in the table, yet the result is empty because the view
        // does not list that row.
        QCOMPARE(Found(dir.Connection(), "张三丰", true), QStringList{});
        QCOMPARE(Found(dir.Connection(), "张无忌", true), QStringList{"0000001"});
        // The deletion comes after the rename, so it is the new name that has to leave the index.
        Run(dir, Sql::RegistrationDeletion, {"0000001", 2});
        QCOMPARE(Found(dir.Connection(), "张无忌", true), QStringList{});
        AddPerson(dir, "0000007", 2, "赵敏敏", mkdb::IdNumberFor(7), "13500007777");
        QCOMPARE(Found(dir.Connection(), "赵敏敏", true), QStringList{"0000007"});
    }

    void findIsLimited() {
        // Fifty people more than the limit, so a search that matches all of them shows whether the
        // result is cut.
        ProgramDir dir({.students = Finder::kLimit + 50});
        // Every telephone of mkdb begins with 13.
        QCOMPARE(Found(dir.Connection(), "13", false).size(), 0);
        // Checks just the upper bound, because how many generated telephones contain "130" is not
        // fixed here.
        QCOMPARE(Found(dir.Connection(), "130", true).size() <= Finder::kLimit, true);
        // The generated identity numbers share their first four digits widely enough to exceed the
        // limit, so the result must hold exactly kLimit rows, neither fewer nor more.
        const Finder::Statement s =
            Finder::Find(mkdb::IdNumberFor(1).left(4), Finder::IndexOf(dir.Connection()));
        TADOQuery q;
        q.SetConnection(dir.Connection());
        q.SQL.Add(s.sql);
        q.Parameters = s.values;
        q.Open();
        QCOMPARE(q.RecordCount(), Finder::kLimit);
    }

    // What a merge added, what it changed, and what a stopped merge kept are found, and the
    // index's triggers stay as they were.
    void findFollowsAMerge() {
        ExpectBoxes boxes;
        ProgramDir dir;
        AddFindPeople(dir);
        // The copy is made once and keeps its changes, so the three merges below see them add up:
        // the second still contains the person added for the first.
        const QString src = dir.Dir() + QStringLiteral("copy.mdb");
        QVERIFY(QFile::copy(dir.DbPath(), src));
        // Changes the copy first, then opens it again read-only as the source of the merge, so the
        // merge cannot write to it. The target is the fixture's database through SharedConnection.
        // The connection is declared before the query that uses it and is therefore destroyed
        // after it.
        auto merge = [&](const QStringList& changes) {
            ExecOnFile(src, changes);
            TADOConnection c;
            c.ConnectionString = TADOConnection::ConnectionStringFor(src, true);
            c.Open();
            TADOQuery rows;
            rows.SetConnection(&c);
            TADOQuery target;
            target.SetConnection(SharedConnection);
            // A source list that cannot be read counts as a stopped merge, so a test expecting
            // Completed fails here as well.
            if (!RunSQL(&rows, Sql::ImportSourceList())) return TMergeEnd::Stopped;
            return MergeRegistrations(&rows, &target).End;
        };
        // Merged people get new keys in the target, and SmallID holds the key they had in the
        // copy. This turns a copy's key such as 0000002 into the key the search will return.
        auto keyOf = [&](const char* smallId) {
            return dir.Scalar(QStringLiteral("Select ID From Info_Students Where SmallID = '%1'")
                                  .arg(QLatin1String(smallId)));
        };
        // Names, a name not yet in use, pieces of telephones and the end of an identity number.
        // Some match nobody at a given stage; then both searches must agree on the empty list.
        const QStringList texts = {"三丰",
                                   "李三",
                                   "李四光",
                                   "周芷若",
                                   "0002222",
                                   "6123 4567",
                                   mkdb::IdNumberFor(9).right(6),
                                   "赵敏敏"};
        // Compares the search through the index with the one that reads the people themselves. A
        // row the merge wrote but did not index, or an old entry it left behind, makes the two
        // differ.
        auto indexedAsRead = [&] {
            for (const QString& t : texts)
                if (Found(dir.Connection(), t, true) != Found(dir.Connection(), t, false))
                    return false;
            return true;
        };
        // Three triggers whose names begin with Find_Index must exist in the main schema, and
        // nothing may remain in SQLite's temporary one. A merge that sets the triggers aside has
        // to put back exactly that state, whether it completes or stops.
        auto untouchedSchema = [&] {
            return dir.Scalar(
                       "Select count(*) From sqlite_master Where type = 'trigger' And "
                       "name Like 'Find_Index%'") == QStringLiteral("3") &&
                   dir.Scalar("Select count(*) From sqlite_temp_master") == QStringLiteral("0");
        };

        // Added: the five listed persons of the copy under new keys, and one more.
        QCOMPARE(merge({"Insert Into Info_Students(ID,ClassID,AreaID,SortID,SFQK,Name,CID,Tel) "
                        "Values('0000009',1,'41','11','21','周芷若','" +
                        mkdb::IdNumberFor(9) + "','13100009999')"}),
                 TMergeEnd::Completed);
        QCOMPARE(Found(dir.Connection(), "周芷若", true), QStringList{keyOf("0000009")});
        // Now there are two 李三: the original and the merged copy. Found() sorts by key, so the
        // expected list relies on the new key sorting after 0000002.
        QCOMPARE(Found(dir.Connection(), "李三", true), (QStringList{"0000002", keyOf("0000002")}));
        QVERIFY(indexedAsRead());
        QVERIFY(untouchedSchema());

        // Changed: the copy of 0000002 renamed; its old name no longer finds it.
        QCOMPARE(merge({"Update Info_Students Set Name = '李四光' Where ID = '0000002'"}),
                 TMergeEnd::Completed);
        // The second merge must change the row that the first one added, not add another, so
        // exactly one key is expected.
        QCOMPARE(Found(dir.Connection(), "李四光", true), QStringList{keyOf("0000002")});
        // The original 0000002 keeps its name, because the merge touches the row that came from
        // the copy and not the one that happens to have the same key.
        QCOMPARE(Found(dir.Connection(), "李三", true), QStringList{"0000002"});
        QVERIFY(indexedAsRead());
        QVERIFY(untouchedSchema());

        // Stopped at a row: what came before it stays, indexed; the triggers are back and keep
        // the index for the next write.
        dir.Exec(
            "Create Trigger refuse Before Update On Info_Students When NEW.Name = '周芷若' "
            "Begin Select Raise(Abort, 'refused'); End");
        boxes.ExpectMessage(QString());
        // First all names in the copy become "三丰" plus the key, for example 三丰0000001; then
        // 0000009 gets back the name the trigger refuses. The rows written before that one must
        // stay, which the search for 三丰0000001 checks.
        QCOMPARE(merge({"Update Info_Students Set Name = '三丰' || ID",
                        "Update Info_Students Set Name = '周芷若' Where ID = '0000009'"}),
                 TMergeEnd::Stopped);
        QVERIFY(boxes.AllShown());
        QCOMPARE(Found(dir.Connection(), "三丰0000001", true), QStringList{keyOf("0000001")});
        QVERIFY(indexedAsRead());
        QVERIFY(untouchedSchema());
        AddPerson(dir, "0000020", 2, "赵敏敏", mkdb::IdNumberFor(20), "13500007777");
        QCOMPARE(Found(dir.Connection(), "赵敏敏", true), QStringList{"0000020"});
    }

    // --- the schema steps -----------------------------------------------------------------

    void olderFileGetsTheIndexOnOpen() {
        // Takes away what the schema steps created and sets SQLite's user_version to 0, so the
        // file looks as if no step had run. The trigger on RowVersion goes before the column,
        // because SQLite refuses to drop a column that a trigger still uses.
        ProgramDir dir;
        AddFindPeople(dir);
        for (const char* sql :
             {"Drop Trigger Find_Index_Insert", "Drop Trigger Find_Index_Delete",
              "Drop Trigger Find_Index_Update", "Drop Table Find_Index", "Drop Table Sys_Info",
              "Drop Table Sys_CollectOrigin", "Drop Table Sys_CollectReceived",
              "Drop Table Sub_Batch", "Drop Table Sub_Last",
              "Drop Trigger Info_Students_RowVersion",
              "Alter Table Info_Students Drop Column RowVersion", "PRAGMA user_version = 0"})
            dir.Exec(sql);
        QVERIFY(!Finder::HasIndex(dir.Connection()));

        // A file that cannot be written must still open: the upgrade changes nothing, stays at
        // version 0 and names the features that have to wait.
        TADOConnection readOnly;
        readOnly.ConnectionString = TADOConnection::ConnectionStringFor(dir.DbPath(), true);
        readOnly.Open();
        const Schema::Outcome waits = Schema::Upgrade(&readOnly);
        QCOMPARE(waits.to, 0);
        QCOMPARE(waits.waiting, AllFeatures());
        QVERIFY(!Finder::HasIndex(&readOnly));
        // Closed before the same file is upgraded through the writable connection, so no second
        // connection is in the way of the change.
        readOnly.Close();

        const Schema::Outcome done = Schema::Upgrade(dir.Connection());
        QCOMPARE(done.from, 0);
        QCOMPARE(done.to, Schema::LatestVersion());
        QVERIFY(done.waiting.isEmpty());
        QCOMPARE(Schema::Version(dir.Connection()), Schema::LatestVersion());
        // This person was stored before the index existed, so the step has to fill the index from
        // the rows already there and not just follow later writes.
        QCOMPARE(Found(dir.Connection(), mkdb::IdNumberFor(3), true), QStringList{"0000003"});
        // Applied once: opening again changes nothing.
        QCOMPARE(Schema::Upgrade(dir.Connection()).from, Schema::LatestVersion());
    }

    // The plain table of the same name makes the step fail when it creates its own. The version
    // must stay 0, so that the next opening tries again, and the error text must say that
    // something went wrong.
    void failedStepLeavesTheFileAsItWas() {
        ProgramDir dir;
        dir.Exec("Drop Table Find_Index");
        dir.Exec("PRAGMA user_version = 0");
        dir.Exec("Create Table Find_Index(x)");  // in the way of the step
        const Schema::Outcome out = Schema::Upgrade(dir.Connection());
        QCOMPARE(out.to, 0);
        QCOMPARE(out.waiting, AllFeatures());
        QVERIFY(!out.error.isEmpty());
        QCOMPARE(Schema::Version(dir.Connection()), 0);
        // Dropping the table Find_Index does not remove these triggers, so all three are still
        // there. A step that failed halfway without rolling back could leave a different number.
        QCOMPARE(dir.Scalar("Select count(*) From sqlite_master Where type = 'trigger' And name "
                            "Like 'Find_Index%'"),
                 QStringLiteral("3"));  // the triggers of the file, not new ones
    }

    // --- the find window ------------------------------------------------------------------

    void findWindowListsAfterThePauseAndOpensTheHit() {
        ExpectBoxes boxes;
        ProgramDir dir;
        AddFindPeople(dir);
        Shown<TFrm_Find> w;
        TFrm_Find* f = w.f;
        QCOMPARE(f->windowTitle(), QStringLiteral("查找"));
        // Records the signal with which the window asks for a registration to be opened. No
        // registration window is needed for this test.
        QSignalSpy opened(f, &TFrm_Find::OnOpenRegistration);
        f->Edit1->setFocus();
        Type(f->Edit1, "0002222");
        QCOMPARE(Rows(f->ADOQuery1), 0);  // nothing before the pause
        // Polls while running the event loop, so the window's own timer can fire. The check just
        // above runs without that loop and sees the state before the search.
        QTRY_COMPARE(Rows(f->ADOQuery1), 1);
        QCOMPARE(f->Label2->text(), QStringLiteral("找到 1 人"));
        QCOMPARE(f->ADOQuery1->FieldByName("Name").AsString(), QStringLiteral("李三"));
        QTest::keyClick(f->Edit1, Qt::Key_Return);
        QCOMPARE(opened.size(), 1);
        // The arguments are college, class and person, in the order in which OpenRegistration
        // takes them. 李三 is in class 1 of college 1.
        QCOMPARE(opened.at(0), QVariantList({"1", "1", "0000002"}));

        // Enter right after typing searches at once and opens the first hit.
        f->Edit1->clear();
        // No waiting between typing and Enter, so the list still belongs to the earlier text.
        // Opening from it would give 0000002 again, and the check for 0000003 would fail.
        Type(f->Edit1, "O'Neil");
        QTest::keyClick(f->Edit1, Qt::Key_Return);
        QCOMPARE(opened.size(), 2);
        QCOMPARE(opened.at(1).at(2).toString(), QStringLiteral("0000003"));

        // Double-click on a row of the list.
        f->Edit1->clear();
        Type(f->Edit1, "三");
        QTRY_COMPARE(Rows(f->ADOQuery1), 2);
        QTableView* view = f->DBGridEh1->View();
        // Row index 1 is the second hit, so a window that always opened the first would be
        // noticed. The point is taken in the coordinates of the viewport, which is also where the
        // clicks are sent.
        const QPoint at = view->visualRect(view->model()->index(1, 0)).center();
        QTest::mouseClick(view->viewport(), Qt::LeftButton, {}, at);
        QTest::mouseDClick(view->viewport(), Qt::LeftButton, {}, at);
        QCOMPARE(opened.size(), 3);
        // The order of the two hits is not assumed: the key is compared with the record on which
        // the click has placed the query.
        QCOMPARE(opened.at(2).at(2).toString(), f->ADOQuery1->FieldByName("ID").AsString());

        f->Edit1->clear();
        // The change is signalled by hand after the clear. An empty text must close the query, not
        // list everybody and not keep the former hits.
        Q_EMIT f->Edit1->OnChange(f->Edit1);
        QTRY_VERIFY(!f->ADOQuery1->Active());
        QVERIFY(boxes.AllShown());
    }

    // With the index table gone the search must fall back to reading the people, find the same
    // single person and say in the label that there is no find index.
    void findWindowSaysWhenTheIndexMustWait() {
        ExpectBoxes boxes;
        ProgramDir dir;
        AddFindPeople(dir);
        dir.Exec("Drop Table Find_Index");
        Shown<TFrm_Find> w;
        Type(w.f->Edit1, "张三丰");
        QTRY_COMPARE(Rows(w.f->ADOQuery1), 1);
        QVERIFY(w.f->Label2->text().contains("没有查找索引"));
        QVERIFY(boxes.AllShown());
    }

    // --- totals ---------------------------------------------------------------------------

    void totalsTable_data() {
        QTest::addColumn<int>("by");
        QTest::addColumn<QStringList>("titles");
        QTest::addColumn<QList<QStringList>>("rows");
        QTest::addColumn<QStringList>("footer");
        // The four columns between college and total stand for the category codes 11 to 14 in this
        // order; the list below does the same for the status codes 21 to 24.
        const QStringList category = {"学院名称", "本科生", "专科生", "研究生", "留学生", "合计"};
        const QStringList status = {"学院名称",   "本地户籍", "外地户籍",
                                    "港澳台居民", "外籍人员", "合计"};
        // 甲学院 has two people with code 11 and one with 12, which gives 2, 1, 0, 0 and the total 3.
        // 乙学院 has three with 13. 丙学院 has nobody and still gets a row of zeros.
        QTest::newRow("per category") << 0 << category
                                      << QList<QStringList>{{"甲学院", "2", "1", "0", "0", "3"},
                                                            {"乙学院", "0", "0", "3", "0", "3"},
                                                            {"丙学院", "0", "0", "0", "0", "0"}}
                                      << QStringList{"合计", "2", "1", "3", "0", "6"};
        // The same six people counted by status: 21 twice and 22 once in 甲学院, 24 three times in
        // 乙学院. The totals stay 3, 3 and 6, while the three people of 乙学院 move from the third to
        // the fourth column.
        QTest::newRow("per identity status")
            << 1 << status
            << QList<QStringList>{{"甲学院", "2", "1", "0", "0", "3"},
                                  {"乙学院", "0", "0", "0", "3", "3"},
                                  {"丙学院", "0", "0", "0", "0", "0"}}
            << QStringList{"合计", "2", "1", "0", "3", "6"};
    }
    void totalsTable() {
        QFETCH(int, by);
        QFETCH(QStringList, titles);
        QFETCH(QList<QStringList>, rows);
        QFETCH(QStringList, footer);
        ExpectBoxes boxes;
        ProgramDir dir;
        AddCollegeAndClass(dir, "甲学院", "甲1班");
        AddCollegeAndClass(dir, "乙学院", "乙1班");
        // A college without a class, so neither a class nor a person leads to it. It must appear
        // in the table and the chart all the same.
        Run(dir, "Insert Into Code_XiS(Name,SID) Values('丙学院','')");
        AddPerson(dir, "0000001", 1, "甲一", mkdb::IdNumberFor(1), "1", 11, 21);
        AddPerson(dir, "0000002", 1, "甲二", mkdb::IdNumberFor(2), "2", 11, 22);
        AddPerson(dir, "0000003", 1, "甲三", mkdb::IdNumberFor(3), "3", 12, 21);
        for (int i = 4; i <= 6; ++i)
            AddPerson(dir, QString("000000%1").arg(i), 2, "乙", mkdb::IdNumberFor(i), "4", 13, 24);
        // Not in the enrolment view: its district has no entry.
        AddPerson(dir, "0000007", 2, "乙", mkdb::IdNumberFor(7), "5", 13, 24, 99);

        Shown<TFrm_Totals> w;
        TFrm_Totals* f = w.f;
        // The window opens with the first choice, which is what row 0 of the data expects. The
        // other one is chosen as a user would, so its change signal is sent too.
        if (by == 1) {
            f->ComboBox1->setItemIndex(1);
            Q_EMIT f->ComboBox1->OnChange(f->ComboBox1);
        }
        TDBGridEh* grid = f->DBGridEh1;
        QStringList shownTitles;
        for (TColumnEh* c : grid->VisibleColumns()) shownTitles << c->Title().Caption();
        QCOMPARE(shownTitles, titles);
        QList<QStringList> shownRows;
        const QList<TColumnEh*> columns = grid->VisibleColumns();
        for (int r = 0; r < Rows(f->ADOQuery1); ++r) {
            QStringList cells;
            for (TColumnEh* c : columns)
                cells << f->ADOQuery1->Value(r, f->ADOQuery1->FindField(c->FieldName()));
            shownRows << cells;
        }
        QCOMPARE(shownRows, rows);
        QStringList shownFooter;
        // The footer is asked by the column's own index, not by its place among the visible ones,
        // so hidden columns do not shift the comparison.
        for (TColumnEh* c : columns) shownFooter << grid->FooterText(0, c->Index());
        QCOMPARE(shownFooter, footer);
        QCOMPARE(f->GrandTotal(), 6);

        // The chart draws the same table: one series per column, one bar per college.
        const TBarChart* chart = f->ChartView1;
        QCOMPARE(chart->Categories(), (QStringList{"甲学院", "乙学院", "丙学院"}));
        // Six columns less the college's name and the total. Series s therefore belongs to column
        // s + 1 in the loops below.
        QCOMPARE(chart->SeriesList().size(), 4);
        for (int s = 0; s < 4; ++s) {
            QCOMPARE(chart->SeriesList()[s].name, titles[s + 1]);
            for (int r = 0; r < rows.size(); ++r)
                QCOMPARE(chart->Value(s, r), rows[r][s + 1].toInt());
        }
        // Whole numbers on the axis, the highest bar within it.
        QCOMPARE(chart->AxisStep(), 1);
        QCOMPARE(chart->AxisMax(), 3);

        // Painted: a series' colour covers more of the picture the more it counts, and one with
        // nobody shows only its legend mark.
        const QImage picture = chart->Picture();
        std::vector<qsizetype> painted;
        for (int s = 0; s < 4; ++s) {
            // Pixels are counted when they have exactly the series' colour, so softened edges and
            // text do not count. The legend mark has that colour too and is part of each sum.
            const QRgb colour = TBarChart::SeriesColor(s).rgb();
            qsizetype n = 0;
            for (int y = 0; y < picture.height(); ++y)
                for (int x = 0; x < picture.width(); ++x) n += picture.pixel(x, y) == colour;
            painted.push_back(n);
        }
        std::vector<int> counted;
        for (int s = 0; s < 4; ++s) {
            int sum = 0;
            for (int r = 0; r < rows.size(); ++r) sum += chart->Value(s, r);
            counted.push_back(sum);
        }
        // The area of one legend mark in pixels, 144. A series that counts nobody must cover
        // exactly this much; any more would mean a bar drawn for zero.
        constexpr qsizetype kMarkOnly = 12 * 12;
        for (int s = 0; s < 4; ++s) {
            QVERIFY2(painted[s] >= kMarkOnly, qPrintable(QString::number(s)));
            if (counted[s] == 0) QCOMPARE(painted[s], kMarkOnly);
            // Compares the series in pairs. Per category the sums are 2, 1, 3 and 0, so the third
            // must cover the most, then the first, then the second. Series with equal sums are not
            // compared.
            for (int t = 0; t < 4; ++t)
                if (counted[s] > counted[t]) QVERIFY(painted[s] > painted[t]);
        }

        // Read again on 刷  新: a new registration counts.
        AddPerson(dir, "0000008", 1, "甲四", mkdb::IdNumberFor(8), "6", 11, 21);
        QTest::mouseClick(f->BitBtn1, Qt::LeftButton);
        QCOMPARE(f->GrandTotal(), 7);
        // The new person has category 11 and status 21, both counted in the first column after the
        // name. The footer there goes from 2 to 3 in either row of the data.
        QCOMPARE(grid->FooterText(0, 1), QStringLiteral("3"));
        QVERIFY(boxes.AllShown());
    }

    // Without a single college the table is open but has no rows. The footer must still show its
    // label and a 0 in the other five columns, where a sum over no rows could easily come out
    // blank.
    void totalsOfAnEmptyDatabase() {
        ExpectBoxes boxes;
        ProgramDir dir;
        Shown<TFrm_Totals> w;
        QVERIFY(w.f->ADOQuery1->Active());
        QCOMPARE(w.f->ADOQuery1->RecordCount(), 0);
        const QList<TColumnEh*> columns = w.f->DBGridEh1->VisibleColumns();
        QCOMPARE(columns.size(), 6);
        QCOMPARE(w.f->DBGridEh1->FooterText(0, 0), QStringLiteral("合计"));
        for (int c = 1; c < columns.size(); ++c)
            QCOMPARE(w.f->DBGridEh1->FooterText(0, c), QStringLiteral("0"));
        QVERIFY(boxes.AllShown());
    }

    void totalsExportTableAndChart() {
        ExpectBoxes boxes;
        ProgramDir dir({.demo = true});
        QTemporaryDir out;
        Shown<TFrm_Totals> w;
        // The name is given without an extension and the picture is then read as chart.png, so the
        // window has to add the extension itself.
        boxes.ExpectSave(out.filePath("chart"), 1);
        QTest::mouseClick(w.f->BitBtn3, Qt::LeftButton);
        const QImage chart(out.filePath("chart.png"));
        QVERIFY(!chart.isNull());
        QVERIFY(chart.width() > 100 && chart.height() > 100);

        boxes.ExpectSave(out.filePath("table.csv"), 4);
        QTest::mouseClick(w.f->BitBtn2, Qt::LeftButton);
        WaitForAside();
        QFile csv(out.filePath("table.csv"));
        QVERIFY(csv.open(QIODevice::ReadOnly));
        // The bytes are decoded through the program's code page rather than as UTF-8. The last
        // line has no line break after it; one more would give a sixth, empty piece and fail the
        // count below.
        const QStringList lines = codepage::ToUnicode(csv.readAll()).split("\r\n");
        QCOMPARE(lines.size(), 1 + 3 + 1);  // titles, three colleges, the totals
        QVERIFY(lines.first().startsWith("\"学院名称\";\"本科生\""));
        QVERIFY(lines.last().startsWith("\"合计\";"));
        QVERIFY(lines.last().endsWith(";\"20\""));  // the demo's twenty registrations

        // Printed: the table, then the chart on a page of its own.
        boxes.ExpectSave(out.filePath("totals"), 1);
        // The preview counts two pages, and the saved PDF is then read page by page to see that
        // the numbering on the paper says the same.
        QCOMPARE(PreviewThenSavePdf(w.f->BitBtn4), 2);
        READ_BACK_PDF();
        const QString table = PdfText(out.filePath("totals.pdf"), 1);
        QVERIFY(table.contains("参保人数统计"));
        QVERIFY(table.contains("统计项目：人员类别"));
        QVERIFY(table.contains("共20人"));
        QVERIFY(table.contains("第1页共2页"));
        QVERIFY(PdfText(out.filePath("totals.pdf"), 2).contains("第2页共2页"));
        QVERIFY(boxes.AllShown());
    }

    // --- printing -------------------------------------------------------------------------

    void printedListHoldsEveryRowOnce() {
        ProgramDir dir({.students = 130});
        TADOQuery q;
        q.SetConnection(dir.Connection());
        TDataSource source;
        source.SetDataSet(&q);
        // Declared after the query and the source it is connected to, so it is destroyed before
        // them.
        TDBGridEh grid;
        grid.SetDataSource(&source);
        for (int i = 0; i < kListTitles.size(); ++i)
            grid.Columns().Add(QString("F%1").arg(i), kListTitles[i], 90);
        static const char* const fields[] = {
            "Name",    "CID",     "Tel",       "SortName",  "AreaID",    "Address", "SFQK",
            "HosCode", "HosName", "Area_Name", "SFQK_Name", "ClassName", "XiS_Name"};
        for (int i = 0; i < kListTitles.size(); ++i) grid.Columns()[i]->SetFieldName(fields[i]);
        QVERIFY(RunSQL(&q, Sql::RegistrationList(" Where 1=1 ")));
        QCOMPARE(q.RecordCount(), 130);

        TGridPrint print(&grid, "参保人员名单", PrintHeading({"学院：全部", "班级：全部"}),
                         PersonsClosing(q.RecordCount()));
        // Needed for the check at the end, which looks for the full identity number of each
        // person; masked numbers could not be counted there.
        print.SetWholeIdNumbers(true);
        QTemporaryDir out;
        const QString pdf = out.filePath("list.pdf");
        QVERIFY(SaveGridPrintAsPdf(print, pdf));
        // The pages are counted on a second printer with the same set-up, so the count must not
        // depend on the printer object that wrote the PDF.
        QPrinter printer(QPrinter::HighResolution);
        TGridPrint::SetUpPrinter(&printer);
        const int pages = print.PageCount(&printer);
        // Three pages or more, so there is at least one that is neither the first nor the last. It
        // has no special case to help it with titles and numbering.
        QVERIFY(pages >= 3);
        READ_BACK_PDF();
        QCOMPARE(PdfPages(pdf), pages);

        for (int page = 1; page <= pages; ++page) {
            const QString text = PdfText(pdf, page);
            for (const QString& title : kListTitles)
                QVERIFY2(text.contains(title),
                         qPrintable(QString("page %1: %2").arg(page).arg(title)));
            QVERIFY(text.contains("参保人员名单"));
            QVERIFY(text.contains("学院：全部"));
            QVERIFY(text.contains(QString("第%1页共%2页").arg(page).arg(pages)));
            // Compares two truth values: the closing line with the number of people must be on the
            // last page and must be absent from the pages before it.
            QCOMPARE(text.contains("共130人"), page == pages);
        }
        const QString all = PdfText(pdf);
        for (int r = 0; r < q.RecordCount(); ++r) {
            const QString cid = q.Value(r, q.FindField("CID"));
            // Exactly 1 rules out both faults a page break can cause: a row lost between two pages
            // (0) and a row printed on both (2).
            QCOMPARE(all.count(cid), 1);
        }
    }

    void printPreviewFromTheFindWindow() {
        ExpectBoxes boxes;
        ProgramDir dir;
        AddFindPeople(dir);
        QTemporaryDir out;
        Shown<TFrm_Find> w;
        Type(w.f->Edit1, "三");
        QTRY_COMPARE(Rows(w.f->ADOQuery1), 2);
        boxes.ExpectSave(out.filePath("hits"), 1);
        QCOMPARE(PreviewThenSavePdf(w.f->BitBtn1), 1);
        READ_BACK_PDF();
        const QString text = PdfText(out.filePath("hits.pdf"));
        QVERIFY(text.contains("查找结果"));
        // The find window's list prints identity numbers masked too.
        for (long i : {1, 2}) {
            QVERIFY(!text.contains(mkdb::IdNumberFor(i)));
            QVERIFY(text.contains(MaskIdNumber(mkdb::IdNumberFor(i))));
        }
        QVERIFY(text.contains("查找内容：三"));
        QVERIFY(text.contains("张三丰"));
        QVERIFY(text.contains("李三"));
        QVERIFY(text.contains("共2人"));
        QVERIFY(text.contains("第1页共1页"));
        QVERIFY(boxes.AllShown());
    }

    // --- from the menu --------------------------------------------------------------------

    void lastSixDigitsFindAndCorrectARegistration() {
        ExpectBoxes boxes;
        ProgramDir dir({}, false);
        Program program;
        TFrm_Main& main = program.main;
        // The data goes in through the main window's own connection, so its windows see the same
        // database as this test.
        TADOQuery add;
        add.SetConnection(main.ADOConnection1);
        for (const QString& sql :
             {QString("Insert Into Code_XiS(Name,SID) Values('信息工程学院','')"),
              QString("Insert Into Code_XiS(Name,SID) Values('外国语学院','')"),
              QString("Insert Into Code_BanJInfo(Name,XiS_ID) Values('信息2022级1班',1)"),
              QString("Insert Into Code_BanJInfo(Name,XiS_ID) Values('外语2023级2班',2)")}) {
            add.SQL.Clear();
            add.SQL.Add(sql);
            add.ExecSQL();
        }
        add.SQL.Clear();
        add.SQL.Add(Sql::RegistrationInsert);
        for (int i = 1; i <= 5; ++i) {
            // Person 4 alone is put into class 2, which belongs to the second college. The checks
            // on college, class and the single listed row below rest on that.
            add.Parameters = {QString("000000%1").arg(i),
                              i == 4 ? "2" : "1",
                              "41",
                              "12",
                              "22",
                              QString("学生%1").arg(i),
                              mkdb::IdNumberFor(i),
                              QString("1380000000%1").arg(i),
                              "学府路1号",
                              Sql::HospitalCode,
                              Sql::HospitalName};
            add.ExecSQL();
        }

        main.Item("N26")->trigger();
        auto* find = Application()->Find<TFrm_Find>("Frm_Find");
        QVERIFY(find);
        QVERIFY(find->isVisible());
        find->Edit1->setFocus();
        Type(find->Edit1, mkdb::IdNumberFor(4).right(6));
        QTRY_COMPARE(Rows(find->ADOQuery1), 1);
        QTest::keyClick(find->Edit1, Qt::Key_Return);

        // Read only now, because pressing Enter in the find window is what brings up the
        // registration window.
        TFrm_Input* input = Frm_Input;
        QVERIFY(input);
        QVERIFY(input->isVisible());
        QCOMPARE(Unt_Input::CurrentID, QStringLiteral("0000004"));
        // With the state Modify, saving must change the registration that was found and not add a
        // new one.
        QCOMPARE(Unt_Input::EditState, TEditState::Modify);
        QCOMPARE(input->Edit1->Text(), QStringLiteral("学生4"));
        QCOMPARE(input->Edit2->Text(), mkdb::IdNumberFor(4));
        QCOMPARE(input->ComboBox6->Text(), QStringLiteral("外国语学院"));
        QCOMPARE(input->ComboBox1->Text(), QStringLiteral("外语2023级2班"));
        QCOMPARE(input->ComboBox3->Text(), QStringLiteral("专科生"));
        QCOMPARE(Rows(input->ADOQuery1), 1);

        // The correction is saved to that row.
        input->Edit3->selectAll();
        // The old number is selected and deleted with a key, then the new one typed, so the field
        // sees the events of a real correction.
        QTest::keyClick(input->Edit3, Qt::Key_Delete);
        Type(input->Edit3, "13912345678");
        QTest::mouseClick(input->BitBtn1, Qt::LeftButton);
        TADOQuery check;
        check.SetConnection(main.ADOConnection1);
        check.SQL.Add("Select Tel,ClassID From Info_Students Where ID = '0000004'");
        check.Open();
        QCOMPARE(check.Fields(0).AsString(), QStringLiteral("13912345678"));
        // The save writes the class together with the telephone, so this makes sure that the class
        // loaded from the hit went back unchanged.
        QCOMPARE(check.Fields(1).AsString(), QStringLiteral("2"));

        // A registration deleted after it was found says so instead of loading something else.
        main.MdiArea->setActiveSubWindow(find->SubWindow());  // back to the find window
        find->Edit1->clear();
        Type(find->Edit1, "学生1");
        // Until the pause is over the query still holds the earlier hit, 0000004. Waiting for the
        // key, not for a number of rows, tells the new result from the old one.
        QTRY_COMPARE(find->ADOQuery1->FieldByName("ID").AsString(), QStringLiteral("0000001"));
        // Deleted behind the find window's back: its list still shows the person when Enter is
        // pressed.
        check.SQL.Clear();
        check.SQL.Add("Delete From Info_Students Where ID = '0000001'");
        check.ExecSQL();
        boxes.ExpectMessage("要修改的人员信息已不存在");
        QTest::keyClick(find->Edit1, Qt::Key_Return);
        // The registration opened before must remain the current one, so a later save cannot land
        // on a row that was never loaded.
        QCOMPARE(Unt_Input::CurrentID, QStringLiteral("0000004"));

        // The menu's 统计 opens the totals of the same file.
        main.Item("N27")->trigger();
        auto* totals = Application()->Find<TFrm_Totals>("Frm_Totals");
        QVERIFY(totals);
        // Five people were added and one has been deleted since.
        QCOMPARE(totals->GrandTotal(), 4);
        QVERIFY(boxes.AllShown());
        main.close();
    }

    // --- remembered state -----------------------------------------------------------------

    void windowsComeBackAsTheyWereLeft() {
        ExpectBoxes boxes;
        ProgramDir dir({.demo = true}, false);
        QTemporaryDir config;
        const QString file = config.filePath("Tavresk/Project1.ini");
        TForm::SetStateFile(file);
        const QRect place(20, 10, 640, 380);
        // Lives outside the block because it is compared after the first Program is gone.
        QString college;
        {
            // The inner block ends the first run of the program: the main window is destroyed
            // before the settings file is looked at.
            Program program;
            TFrm_Main& main = program.main;
            main.Item("N26")->trigger();
            auto* find = Application()->Find<TFrm_Find>("Frm_Find");
            QVERIFY(find->SubWindow()->isMaximized());  // nothing remembered yet
            find->SubWindow()->showNormal();
            find->SubWindow()->setGeometry(place);
            // The column is 160 wide when nothing is remembered, as the check in reopen shows, so
            // 177 can only come from the stored state.
            find->DBGridEh1->View()->horizontalHeader()->resizeSection(1, 177);
            QTest::mouseClick(find->BitBtn2, Qt::LeftButton);

            main.Item("N2")->trigger();
            TFrm_Input* input = Frm_Input;
            QVERIFY(input);
            input->ComboBox6->setItemIndex(2);
            Q_EMIT input->ComboBox6->OnChange(input->ComboBox6);
            college = input->ComboBox6->Text();
            main.close();  // the program ends with the registration window open
        }
        QVERIFY(QFile::exists(file));

        // Starts the program once more and checks both windows, either as they were left or,
        // without usable settings, as they come up the first time: maximized, with default widths
        // and no college chosen.
        auto reopen = [&](bool remembered) {
            Program program;
            TFrm_Main& main = program.main;
            main.Item("N26")->trigger();
            auto* find = Application()->Find<TFrm_Find>("Frm_Find");
            QCOMPARE(find->SubWindow()->isMaximized(), !remembered);
            if (remembered) QCOMPARE(find->SubWindow()->geometry(), place);
            QCOMPARE(find->DBGridEh1->Columns()[1]->Width(), remembered ? 177 : 160);
            main.Item("N2")->trigger();
            TFrm_Input* input = Frm_Input;
            if (remembered) {
                // Chosen as the user chose it: that college is listed.
                QCOMPARE(input->ComboBox6->Text(), college);
                // It is not enough that the box shows the college's name. The list below it must
                // have been read as well, as after a choice by the user.
                QVERIFY(Rows(input->ADOQuery1) > 0);
                QCOMPARE(input->ADOQuery1->FieldByName("XiS_Name").AsString(), college);
            } else {
                QCOMPARE(input->ComboBox6->Text(), QStringLiteral("全部内容"));
                QVERIFY(!input->ADOQuery1->Active());
            }
            main.close();
        };
        reopen(true);  // after a restart

        // A settings file of random bytes is ignored, and written anew at the next close.
        QFile damaged(file);
        QVERIFY(damaged.open(QIODevice::WriteOnly | QIODevice::Truncate));
        QByteArray noise(4096, 0);
        for (char& c : noise) c = char(QRandomGenerator::global()->generate());
        damaged.write(noise);
        // Closed before the program starts again, so the random bytes are on disk when it reads
        // the file.
        damaged.close();
        reopen(false);
        QSettings written(file, QSettings::IniFormat);
        QCOMPARE(written.status(), QSettings::NoError);
        // The damaged run came up with defaults and wrote them at its close: a maximized window
        // here, and below a second column of 160 instead of the former 177.
        QCOMPARE(written.value("Frm_Input/maximized").toBool(), true);
        QCOMPARE(written.value("Frm_Find/DBGridEh1/widths").toStringList().value(1), "160");
        TForm::SetStateFile(QString());
        QVERIFY(boxes.AllShown());
    }

    void registrationListPrintsItsCollegeAndClass() {
        ExpectBoxes boxes;
        ProgramDir dir({.demo = true});
        QTemporaryDir out;
        Shown<TFrm_Input> w;
        TFrm_Input* f = w.f;
        // The first person of the demo data; the class is looked up from that row and the college
        // from the class, so the three arguments always belong together.
        const QString id = dir.Scalar("Select min(ID) From Info_Students");
        const QString cls = dir.Scalar("Select ClassID From Info_Students Where ID = '" + id + "'");
        f->OpenRegistration(dir.Scalar("Select XiS_ID From Code_BanJInfo Where ID = " + cls), cls,
                            id);
        QCOMPARE(Unt_Input::CurrentID, id);
        const int rows = Rows(f->ADOQuery1);
        QVERIFY(rows >= 1);
        // Kept as they stand in the window, since the printed heading must show exactly the
        // college and class that are chosen there.
        const QString college = f->ComboBox6->Text(), className = f->ComboBox1->Text();
        // Masked unless the preview is told to print the whole numbers.
        boxes.ExpectSave(out.filePath("masked"), 1);
        // The same button is pressed twice into two files: first with the preview left as it
        // comes, then with the whole numbers switched on. The first file shows that masking needs
        // no action by the user.
        QCOMPARE(PreviewThenSavePdf(f->BitBtn9), 1);
        boxes.ExpectSave(out.filePath("class"), 1);
        QCOMPARE(PreviewThenSavePdf(f->BitBtn9, true), 1);
        READ_BACK_PDF();
        const QString masked = PdfText(out.filePath("masked.pdf"));
        for (int r = 0; r < rows; ++r) {
            const QString cid = f->ADOQuery1->Value(r, f->ADOQuery1->FindField("CID"));
            // The whole number must be missing from the masked file. The check for its masked form
            // that follows fails on an unread PDF, whose empty text would pass this one.
            QVERIFY2(!masked.contains(cid), qPrintable(cid));
            QVERIFY(masked.contains(MaskIdNumber(cid)));
        }
        const QString text = PdfText(out.filePath("class.pdf"));
        QVERIFY(text.contains("参保人员名单"));
        QVERIFY(text.contains("学院：" + college));
        QVERIFY(text.contains("班级：" + className));
        QVERIFY(text.contains(QString("共%1人").arg(rows)));
        for (int r = 0; r < rows; ++r)
            QCOMPARE(text.count(f->ADOQuery1->Value(r, f->ADOQuery1->FindField("CID"))), 1);
        QVERIFY(boxes.AllShown());
    }
};

// A TApplication is needed instead of the one QTEST_MAIN would make, because the windows are owned
// and found through Application(). The test object is made after it and so destroyed before it.
// The result of qExec is the exit code: 0 when nothing failed.
int main(int argc, char** argv) {
    TApplication app(argc, argv);
    DeskTest test;
    return QTest::qExec(&test, argc, argv);
}

#include "tst_desk.moc"
