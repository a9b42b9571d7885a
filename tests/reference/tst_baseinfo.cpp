// The basic settings window driven as a user would: typing, clicking buttons, rows, titles and
// tabs, answering its boxes, then looking at the database and the grids.
#include <QDir>
#include <QHeaderView>
#include <QMdiArea>
#include <QMdiSubWindow>
#include <QPointer>
#include <QSplitter>
#include <QTabWidget>
#include <QTableView>
#include <QTest>
#include <algorithm>

#include "data/funpub.h"
#include "platform/grid/dbgrideh.h"
#include "reference/Unt_BaseInfo.h"
#include "reference/Unt_ClassSet.h"
#include "reference/rzcontrols.h"
#include "tst_reference.h"

using dialogs::Answer;
using dialogs::Icon;

namespace {

// Drives the basic settings window with mouse and key events, then compares the database, the
// grids' models and the unit's shared EditState and CurrentID with what the action should leave.
// The Window fixture fills a fresh program directory before it creates the form, because the form
// loads its lists while it is constructed. Message boxes are announced to ExpectBoxes before the
// click that raises them. EditState and CurrentID outlive a window, so they are reset before each
// test. Most expected values rest on three colleges: 信息学院 (ID 1, mark B), 经管学院 (2, C) and 外语学院 (3,
// A).
QStringList ColumnTexts(TDBGridEh* grid, int column) {
    QStringList out;
    QAbstractItemModel* m = grid->View()->model();
    for (int r = 0; r < m->rowCount(); ++r) out << m->index(r, column).data().toString();
    return out;
}

void ClickTitle(TDBGridEh* grid, int column) {
    QHeaderView* h = grid->View()->horizontalHeader();
    // A third of the way into the section keeps clear of its edges, where a press would start
    // resizing the column. A section 90 wide that starts at 240 is clicked at 270.
    const QPoint at(h->sectionViewportPosition(column) + h->sectionSize(column) / 3,
                    h->height() / 2);
    // The header is a scroll area, so mouse events have to go to its viewport to reach the
    // sections.
    QTest::mouseClick(h->viewport(), Qt::LeftButton, {}, at);
    // Lets work queued by the click finish before the caller reads the grid.
    QCoreApplication::processEvents();
}

void DoubleClickRow(TDBGridEh* grid, int row) {
    QTableView* v = grid->View();
    // The point comes from the row's place on screen, so the row must be within the visible part
    // of the grid.
    const QPoint at = v->visualRect(v->model()->index(row, 0)).center();
    // The single click makes the row current first, as the first press of a user's double click
    // does.
    QTest::mouseClick(v->viewport(), Qt::LeftButton, {}, at);
    QTest::mouseDClick(v->viewport(), Qt::LeftButton, {}, at);
}

// Clicks the tab itself instead of setting the index, so the control goes through what a user's
// click sets off.
void ChooseTab(TRzTabControl* tabs, int index) {
    QTest::mouseClick(tabs, Qt::LeftButton, {}, tabs->tabRect(index).center());
}

// Gives a college as "ID|mark", such as "1|B", and an empty string when there is none of that
// name. Coalesce is needed because joining a null mark would make the whole result null. The name
// is put into the statement as it is, so it must not contain a quote.
QString Row(const ProgramDir& dir, const QString& name) {
    return dir.Scalar(
        QStringLiteral("Select ID || '|' || Coalesce(SID,'') From Code_XiS Where Name = '") + name +
        QStringLiteral("'"));
}

// The window on a fresh program directory, shown, on the page it opens with.
struct Window {
    explicit Window(bool colleges = true) {
        // Has to come before the form is created, or its first list would be empty.
        if (colleges) AddColleges(dir);
        form = new TFrm_BaseInfo;
        form->show();
        if (!QTest::qWaitForWindowExposed(form)) qWarning("window not exposed");
    }
    // The QPointer is null if the form has already been freed, and deleting null does nothing.
    // This body runs before the members are destroyed, so the form is gone before its program
    // directory.
    ~Window() { delete form.data(); }

    // Clears the field first, so nothing of a loaded name remains. Of the texts used here only the
    // blank name with a tab in it is set directly; the others are typed key by key.
    void Type(const QString& text) {
        form->Edit1->clear();
        // A control character cannot be typed into a line edit; it can be pasted.
        if (std::any_of(text.begin(), text.end(), [](QChar c) { return c < u' '; }))
            form->Edit1->setText(text);
        else
            TypeText(form->Edit1, text);
    }
    void Click(TBitBtn* button) { QTest::mouseClick(button, Qt::LeftButton); }
    QStringList Colleges() const { return ColumnTexts(form->DBGridEh1, 0); }
    int Count(const QString& table) const {
        return dir.Scalar(QStringLiteral("Select Count(*) From ") + table).toInt();
    }

    ProgramDir dir;
    QPointer<TFrm_BaseInfo> form;
};

}  // namespace

class BaseInfoTest : public QObject {
    Q_OBJECT

  private Q_SLOTS:
    void init() {
        // Starting from None shows that the Add seen after opening was set by the window and not
        // left over from the test before.
        Unt_BaseInfo::EditState = TEditState::None;
        Unt_BaseInfo::CurrentID.clear();
    }

    void opensWithItsPagesColumnsAndLists() {
        Window w;
        TFrm_BaseInfo* f = w.form;
        QCOMPARE(f->objectName(), QStringLiteral("Frm_BaseInfo"));
        // The global pointer is set by constructing the form;
        // closingFreesTheWindowAndTheUnitKeepsItsState checks that it is null again afterwards.
        QVERIFY(Frm_BaseInfo == f);
        QCOMPARE(f->Caption(), QStringLiteral("基本设定"));
        QCOMPARE(f->RzPageControl1->currentIndex(), 0);
        QCOMPARE(f->RzPageControl1->tabText(0), QStringLiteral("学院设定"));
        QCOMPARE(f->RzPageControl1->tabText(1), QStringLiteral("系统参数列表"));
        QCOMPARE(f->RzSizePanel1Bar->handleWidth(), 7);
        QCOMPARE(f->Label1->text(), QStringLiteral("学院名称"));
        QVERIFY(f->Label1->buddy() == f->Edit1);
        QCOMPARE(f->Edit1->width(), 284);
        // Hidden but in use: it holds the mark of the college loaded for modification, as
        // addsAndRenamesKeepingTheMark shows.
        QVERIFY(!f->Edit2->isVisible());
        QVERIFY(!f->Label2->isVisible());
        QCOMPARE(f->Label2->text(), QStringLiteral("系标识"));
        const QStringList captions = {f->BitBtn1->Caption(), f->BitBtn2->Caption(),
                                      f->BitBtn3->Caption(), f->BitBtn4->Caption()};
        QCOMPARE(captions, QStringList({"保  存", "取  消", "删  除", "退  出"}));
        QVERIFY(f->focusWidget() == f->Edit1);

        struct Col {
            TDBGridEh* grid;
            int index;
            const char* field;
            const char* title;
            int width;
        };
        for (const Col& c : {Col{f->DBGridEh1, 0, "Name", "学院名称", 239},
                             Col{f->DBGridEh1, 1, "SID", "标识", 59},
                             Col{f->DBGridEh2, 0, "Name", "名    称", 225},
                             Col{f->DBGridEh2, 1, "XiS_Name", "学院名称", 270}}) {
            TColumnEh* col = c.grid->Columns()[c.index];
            QCOMPARE(col->FieldName(), QString::fromUtf8(c.field));
            QCOMPARE(col->Title().Caption(), QString::fromUtf8(c.title));
            QCOMPARE(col->Width(), c.width);
            // The mask drops the vertical part of the alignment, which is not what is checked
            // here.
            QCOMPARE(col->Title().Alignment() & Qt::AlignHorizontal_Mask, Qt::AlignHCenter);
        }
        QVERIFY(f->DBGridEh1->ShowRecNo());
        QVERIFY(!f->DBGridEh2->ShowRecNo());

        const QStringList tabs = {"班级列表", "人员类别", "身份情况", "退付类型", "户籍所在地"};
        QCOMPARE(f->RzTabControl1->count(), tabs.size());
        for (int i = 0; i < tabs.size(); ++i) {
            QCOMPARE(f->RzTabControl1->tabText(i), tabs.at(i));
            // Tag and position agree for every tab, 0 to 4, so either one identifies the list.
            QCOMPARE(f->RzTabControl1->TabTag(i), i);
        }
        QCOMPARE(f->RzTabControl1->TabIndex(), 0);
        QCOMPARE(f->RzTabControl1->shape(), QTabBar::RoundedSouth);

        QCOMPARE(w.Colleges(), QStringList({"信息学院", "经管学院", "外语学院"}));
        // The marks come as B, C, A, so the opening order is not sorted by mark. The sorting test
        // relies on this to see a difference after its first click.
        QCOMPARE(ColumnTexts(f->DBGridEh1, 1), QStringList({"B", "C", "A"}));
        QCOMPARE(f->DBGridEh1->FooterText(0, 0), QStringLiteral("记录数"));
        // The counting footers match the rows: three colleges here, two classes in the other grid.
        QCOMPARE(f->DBGridEh1->FooterText(0, 1), QStringLiteral("3"));
        QCOMPARE(f->DBGridEh2->FooterText(0, 1), QStringLiteral("2"));
        QCOMPARE(Unt_BaseInfo::EditState, TEditState::Add);
    }

    // Each refusal says why, keeps the focus on the name, writes nothing and keeps the fields.
    void saveRefusals_data() {
        // True loads the first row, 信息学院, before typing, so the save goes the way of a rename;
        // false leaves the window adding.
        QTest::addColumn<bool>("modify");
        QTest::addColumn<QString>("existing");  // a college added before, if any
        QTest::addColumn<QString>("typed");
        QTest::addColumn<QString>("message");
        // Spaces and a tab alone count as no name at all.
        QTest::newRow("blank name") << false << QString() << QStringLiteral(" \t ")
                                    << QStringLiteral("没有输入系所名称，请输入");
        QTest::newRow("blank rename") << true << QString() << QStringLiteral("  ")
                                      << QStringLiteral("没有输入系所名称，请输入");
        // The spaces around the name are ignored in the comparison and left out of the message,
        // while the field keeps them.
        QTest::newRow("duplicate when adding")
            << false << QString() << QStringLiteral(" 经管学院 ")
            << QStringLiteral("该系所[经管学院]已经存在，不需要再增加");
        QTest::newRow("another college's name when renaming")
            << true << QString() << QStringLiteral("外语学院")
            << QStringLiteral("该系所[外语学院]已经存在，不能修改为该系所");
        // Names that differ only in case count as the same. The message repeats the name as typed,
        // mba中心, and not as stored.
        QTest::newRow("duplicate in another case when adding")
            << false << QStringLiteral("MBA中心") << QStringLiteral("mba中心")
            << QStringLiteral("该系所[mba中心]已经存在，不需要再增加");
        QTest::newRow("another college's name in another case when renaming")
            << true << QStringLiteral("MBA中心") << QStringLiteral("Mba中心")
            << QStringLiteral("该系所[Mba中心]已经存在，不能修改为该系所");
    }
    void saveRefusals() {
        QFETCH(bool, modify);
        QFETCH(QString, existing);
        QFETCH(QString, typed);
        QFETCH(QString, message);
        Window w;
        if (!existing.isEmpty()) {
            // Written straight to the table, behind the window's back, so the list has to be
            // reloaded afterwards to show it.
            w.dir.Exec(
                QStringLiteral("Insert Into Code_XiS(Name,SID) Values('%1','')").arg(existing));
            RefreshKeepPosition(w.form->ADOQuery1);
        }
        if (modify) DoubleClickRow(w.form->DBGridEh1, 0);
        w.Type(typed);
        ExpectBoxes boxes;
        // Announced before the click, because the box appears and must be answered while the click
        // is still being handled.
        boxes.ExpectMessage(message, Icon::Warning, Answer::Ok);
        w.Click(w.form->BitBtn1);
        QVERIFY(boxes.AllShown());
        // The field keeps the text exactly as typed, outer spaces included, so the user can
        // correct it.
        QCOMPARE(w.form->Edit1->text(), typed);
        QVERIFY(w.form->focusWidget() == w.form->Edit1);
        QCOMPARE(Unt_BaseInfo::EditState, modify ? TEditState::Modify : TEditState::Add);
        // A refused rename still refers to ID 1, so a second attempt would change the same
        // college.
        QCOMPARE(Unt_BaseInfo::CurrentID, modify ? QStringLiteral("1") : QString());
        // Three colleges from the fixture, plus the one added for the case if there is one: the
        // refused save inserted nothing.
        QCOMPARE(w.Count("Code_XiS"), existing.isEmpty() ? 3 : 4);
        // In the rename cases this is the loaded college, so it also shows that nothing was
        // updated.
        QCOMPARE(Row(w.dir, "信息学院"), QStringLiteral("1|B"));
    }

    void addsAndRenamesKeepingTheMark() {
        Window w;
        ExpectBoxes boxes;  // a successful save shows nothing
        // The outer spaces are there to be trimmed: the next check finds the college under 理学院
        // alone.
        w.Type(QStringLiteral("  理学院 "));
        w.Click(w.form->BitBtn1);
        // The new college gets the next ID after the three existing ones and an empty mark.
        QCOMPARE(Row(w.dir, "理学院"), QStringLiteral("4|"));
        QCOMPARE(w.Colleges(), QStringList({"信息学院", "经管学院", "外语学院", "理学院"}));
        QCOMPARE(w.form->DBGridEh1->FooterText(0, 1), QStringLiteral("4"));
        QCOMPARE(w.form->Edit1->text(), QString());
        QCOMPARE(Unt_BaseInfo::EditState, TEditState::Add);

        // Loaded for modification: name and mark in the fields, the key in CurrentID.
        DoubleClickRow(w.form->DBGridEh1, 1);
        // Row 1 is 经管学院, with ID 2 and mark C.
        QCOMPARE(w.form->Edit1->text(), QStringLiteral("经管学院"));
        QCOMPARE(w.form->Edit2->text(), QStringLiteral("C"));
        QCOMPARE(Unt_BaseInfo::CurrentID, QStringLiteral("2"));
        QCOMPARE(Unt_BaseInfo::EditState, TEditState::Modify);
        // Its own unchanged name is no duplicate.
        w.Click(w.form->BitBtn1);
        QCOMPARE(Row(w.dir, "经管学院"), QStringLiteral("2|C"));
        QCOMPARE(Unt_BaseInfo::EditState, TEditState::Add);

        // Has to be loaded again, since the save before returned the window to adding.
        DoubleClickRow(w.form->DBGridEh1, 1);
        w.Type(QStringLiteral("经济管理学院"));
        w.Click(w.form->BitBtn1);
        // Same ID and same mark under the new name: the row was updated, not replaced. The count
        // of four below confirms that none was added.
        QCOMPARE(Row(w.dir, "经济管理学院"), QStringLiteral("2|C"));
        QCOMPARE(w.Count("Code_XiS"), 4);
        QCOMPARE(w.Colleges().at(1), QStringLiteral("经济管理学院"));
        QCOMPARE(w.form->Edit1->text(), QString());
        QCOMPARE(w.form->Edit2->text(), QString());
        QCOMPARE(Unt_BaseInfo::CurrentID, QString());
        QCOMPARE(Unt_BaseInfo::EditState, TEditState::Add);
        QVERIFY(w.form->focusWidget() == w.form->Edit1);
        // No box was announced, so none of the three saves may have raised one.
        QVERIFY(boxes.AllShown());
    }

    void renameOfAVanishedCollegeSaysSo() {
        Window w;
        DoubleClickRow(w.form->DBGridEh1, 2);
        // Removes the loaded college, ID 3, behind the window's back. The grid still shows it and
        // CurrentID still names it when the save is clicked.
        w.dir.Exec(QStringLiteral("Delete From Code_XiS Where ID = 3"));
        w.Type(QStringLiteral("外国语学院"));
        ExpectBoxes boxes;
        boxes.ExpectMessage(QStringLiteral("要修改的系所已不存在，不能修改"), Icon::Warning,
                            Answer::Ok);
        w.Click(w.form->BitBtn1);
        QVERIFY(boxes.AllShown());
        QCOMPARE(w.Count("Code_XiS"), 2);
        QCOMPARE(Row(w.dir, "外国语学院"), QString());
        // The refusal also reloads the list, so the vanished college is gone from the grid.
        QCOMPARE(w.Colleges(), QStringList({"信息学院", "经管学院"}));
        // The typed name and the Modify state both stay, so the user's text is not lost; only
        // cancelling gives them up.
        QCOMPARE(w.form->Edit1->text(), QStringLiteral("外国语学院"));
        QCOMPARE(Unt_BaseInfo::EditState, TEditState::Modify);
        // Cancel returns to adding, and the name can then be added.
        w.Click(w.form->BitBtn2);
        QCOMPARE(Unt_BaseInfo::EditState, TEditState::Add);
        QCOMPARE(Unt_BaseInfo::CurrentID, QString());
        QCOMPARE(w.form->Edit1->text(), QString());
    }

    void deleteAsksAndKeepsCollegesWithRegistrations() {
        Window w;
        ExpectBoxes boxes;
        // The highlighted row goes, whatever is loaded for modification.
        DoubleClickRow(w.form->DBGridEh1, 2);
        // A single click moves the highlight to row 0 while 外语学院 from row 2 stays loaded in the
        // fields, which sets the two apart.
        QTest::mouseClick(w.form->DBGridEh1->View()->viewport(), Qt::LeftButton, {},
                          w.form->DBGridEh1->View()
                              ->visualRect(w.form->DBGridEh1->View()->model()->index(0, 0))
                              .center());
        // The question names the highlighted college, not the loaded one. Answering No must change
        // nothing.
        boxes.ExpectMessage(QStringLiteral("是否删除该系所[信息学院]?"), Icon::Question,
                            Answer::No);
        w.Click(w.form->BitBtn3);
        QCOMPARE(w.Count("Code_XiS"), 3);
        // The refused deletion also leaves the loaded college in place for editing.
        QCOMPARE(Unt_BaseInfo::EditState, TEditState::Modify);

        // Its class stays; no registration is lost.
        boxes.ExpectMessage(QStringLiteral("是否删除该系所[信息学院]?"), Icon::Question,
                            Answer::Yes);
        // The boxes come in this order: the question first, then the report of success.
        boxes.ExpectMessage(QStringLiteral("删除成功"), Icon::Warning, Answer::Ok);
        w.Click(w.form->BitBtn3);
        QVERIFY(boxes.AllShown());
        QCOMPARE(Row(w.dir, "信息学院"), QString());
        // Both classes are still there, including the one that belonged to the deleted college.
        QCOMPARE(w.Count("Code_BanJInfo"), 2);
        QCOMPARE(w.Colleges(), QStringList({"经管学院", "外语学院"}));
        QCOMPARE(w.form->Edit1->text(), QString());
        // A successful deletion clears the fields and returns to adding, even though another
        // college was the one loaded.
        QCOMPARE(Unt_BaseInfo::EditState, TEditState::Add);
        QCOMPARE(Unt_BaseInfo::CurrentID, QString());

        // A college whose class holds a registration is refused by the database.
        QCOMPARE(w.form->ADOQuery1->FieldByName("Name").AsString(), QStringLiteral("经管学院"));
        boxes.ExpectMessage(QStringLiteral("是否删除该系所[经管学院]?"), Icon::Question,
                            Answer::Yes);
        boxes.ExpectMessage(QStringLiteral("该数据仍被其他数据引用，不能删除！"), Icon::Warning,
                            Answer::Ok);
        w.Click(w.form->BitBtn3);
        QVERIFY(boxes.AllShown());
        QCOMPARE(Row(w.dir, "经管学院"), QStringLiteral("2|C"));
        // The registration that blocks the deletion is untouched as well.
        QCOMPARE(w.Count("Info_Students"), 1);
        QCOMPARE(w.Colleges(), QStringList({"经管学院", "外语学院"}));
    }

    void emptyCollegeListIgnoresDeleteAndDoubleClick() {
        // Without colleges neither grid row nor current record exists for the two actions to work
        // on.
        Window w(false);
        ExpectBoxes boxes;
        w.Type(QStringLiteral("正在输入"));
        // There is no row whose place could be looked up, so a fixed point near the top left of
        // the empty grid is used.
        QTest::mouseDClick(w.form->DBGridEh1->View()->viewport(), Qt::LeftButton, {},
                           QPoint(20, 5));
        // With nothing to delete not even the question appears: no box is announced, and AllShown
        // is checked at the end.
        w.Click(w.form->BitBtn3);
        // Neither action may overwrite what the user is typing.
        QCOMPARE(w.form->Edit1->text(), QStringLiteral("正在输入"));
        QCOMPARE(Unt_BaseInfo::EditState, TEditState::Add);
        QCOMPARE(Unt_BaseInfo::CurrentID, QString());
        QVERIFY(boxes.AllShown());
    }

    void secondPageShowsCollegeNamesOnlyOnceATabIsChosen() {
        Window w;
        TFrm_BaseInfo* f = w.form;
        f->RzPageControl1->setCurrentIndex(1);
        QCOMPARE(ColumnTexts(f->DBGridEh2, 0), QStringList({"B软件1班", "A会计1班"}));
        // The rows loaded on opening carry no college names, so the column is there but blank.
        QCOMPARE(ColumnTexts(f->DBGridEh2, 1), QStringList({"", ""}));

        ChooseTab(f->RzTabControl1, 2);
        QCOMPARE(f->RzTabControl1->TabIndex(), 2);
        QCOMPARE(ColumnTexts(f->DBGridEh2, 0),
                 QStringList({"本地户籍", "外地户籍", "港澳台居民", "外籍人员"}));
        QCOMPARE(f->DBGridEh2->FooterText(0, 1), QStringLiteral("4"));
        ChooseTab(f->RzTabControl1, 0);
        // The first tab was current from the start, but only choosing it loads the classes
        // together with their colleges.
        QCOMPARE(ColumnTexts(f->DBGridEh2, 1), QStringList({"信息学院", "经管学院"}));

        // Saves on the first page leave the second as it was until a tab is chosen.
        f->RzPageControl1->setCurrentIndex(0);
        DoubleClickRow(f->DBGridEh1, 0);
        w.Type(QStringLiteral("信息工程学院"));
        w.Click(f->BitBtn1);
        // Still the old name: a save on the first page does not reload the second page's list.
        QCOMPARE(ColumnTexts(f->DBGridEh2, 1), QStringList({"信息学院", "经管学院"}));
        f->RzPageControl1->setCurrentIndex(1);
        // Goes by way of another tab, since the first one is already the current tab.
        ChooseTab(f->RzTabControl1, 4);
        ChooseTab(f->RzTabControl1, 0);
        QCOMPARE(ColumnTexts(f->DBGridEh2, 1), QStringList({"信息工程学院", "经管学院"}));
    }

    // A failing list behind a tab, with a log that cannot be written: one box, and the window
    // goes on.
    void aFailingTabListShowsOneBox() {
        Window w;
        TFrm_BaseInfo* f = w.form;
        f->RzPageControl1->setCurrentIndex(1);
        // A directory that takes the log file's name makes opening the file for writing fail.
        QVERIFY(QDir().mkdir(w.dir.Dir() + QStringLiteral("SYS_ERROR.txt")));
        // The list behind tab 2 reads this table, so choosing that tab now fails.
        w.dir.Exec(QStringLiteral("Drop Table Code_StateList"));
        ExpectBoxes boxes;
        boxes.ExpectMessage(QString(), Icon::Warning, Answer::Ok);
        ChooseTab(f->RzTabControl1, 2);
        QVERIFY(boxes.AllShown());
        // Log keeps the texts that were shown. Only the end is compared: the box reports that the
        // log could not be written.
        QVERIFY(boxes.Log().last().endsWith(QStringLiteral(" 无法写入！")));
        // The tab stays chosen although its list could not be loaded.
        QCOMPARE(f->RzTabControl1->TabIndex(), 2);
    }

    void titleClicksSortDescendingThenAscending() {
        Window w;
        TFrm_BaseInfo* f = w.form;
        ExpectBoxes boxes;  // no click may raise an error
        // The marks start as B, C, A. The first click gives C, B, A, the second A, B, C, and the
        // third returns to descending.
        ClickTitle(f->DBGridEh1, 1);
        QCOMPARE(ColumnTexts(f->DBGridEh1, 1), QStringList({"C", "B", "A"}));
        ClickTitle(f->DBGridEh1, 1);
        QCOMPARE(ColumnTexts(f->DBGridEh1, 1), QStringList({"A", "B", "C"}));
        ClickTitle(f->DBGridEh1, 1);
        QCOMPARE(ColumnTexts(f->DBGridEh1, 1), QStringList({"C", "B", "A"}));
        // Another column starts again with descending.
        ClickTitle(f->DBGridEh1, 0);
        // Read from the query and not from the rows, because it is the direction of a first click
        // on this column that counts.
        QCOMPARE(f->ADOQuery1->Sort(), QStringLiteral("Name DESC"));
        // A reload returns to the statement's order.
        w.Type(QStringLiteral("理学院"));
        w.Click(f->BitBtn1);
        // The marks are back in opening order, with the blank one of the new college last: saving
        // reloaded the list and dropped the sort.
        QCOMPARE(ColumnTexts(f->DBGridEh1, 1), QStringList({"B", "C", "A", ""}));

        f->RzPageControl1->setCurrentIndex(1);
        ClickTitle(f->DBGridEh2, 0);
        // Descending order is the order the classes already had, so only the second click visibly
        // moves the rows.
        QCOMPARE(ColumnTexts(f->DBGridEh2, 0), QStringList({"B软件1班", "A会计1班"}));
        ClickTitle(f->DBGridEh2, 0);
        QCOMPARE(ColumnTexts(f->DBGridEh2, 0), QStringList({"A会计1班", "B软件1班"}));
        // smUpEh is the marker for ascending, matching A before B in the rows.
        QCOMPARE(f->DBGridEh2->Columns()[0]->Title().SortMarker(), smUpEh);

        // The college column over rows without it: nothing happens, not even to the markers.
        ClickTitle(f->DBGridEh2, 1);
        QCOMPARE(ColumnTexts(f->DBGridEh2, 0), QStringList({"A会计1班", "B软件1班"}));
        // The click on the other column was ignored as a whole: the first column keeps its marker
        // and the second gets none.
        QCOMPARE(f->DBGridEh2->Columns()[0]->Title().SortMarker(), smUpEh);
        QCOMPARE(f->DBGridEh2->Columns()[1]->Title().SortMarker(), smNoneEh);
        ChooseTab(f->RzTabControl1, 1);
        ClickTitle(f->DBGridEh2, 1);
        // The rows of this tab have no college field either, so the click must not set a sort on a
        // column the query lacks.
        QCOMPARE(f->ADOQuery3->Sort(), QString());
        // Once the rows carry it, its first click sorts descending.
        ChooseTab(f->RzTabControl1, 0);
        ClickTitle(f->DBGridEh2, 1);
        QCOMPARE(f->ADOQuery3->Sort(), QStringLiteral("XiS_Name DESC"));
        QCOMPARE(ColumnTexts(f->DBGridEh2, 1),
                 QStringList({"信息学院", "经管学院"}));  // xin before jing
        QVERIFY(boxes.AllShown());
    }

    // Opened as the main window opens it: an MDI child, which its exit button frees.
    void closingFreesTheWindowAndTheUnitKeepsItsState() {
        ProgramDir dir;
        AddColleges(dir);
        QMdiArea area;
        // A guarded pointer, so the test can see that the window was freed without touching it.
        QPointer<TFrm_BaseInfo> form = new TFrm_BaseInfo;
        area.addSubWindow(form)->showMaximized();
        area.show();
        QVERIFY(QTest::qWaitForWindowExposed(&area));
        DoubleClickRow(form->DBGridEh1, 1);
        QTest::mouseClick(form->BitBtn4, Qt::LeftButton);
        // The window may be freed only once the event loop runs again, so the check is repeated
        // until it holds.
        QTRY_VERIFY(form.isNull());
        QVERIFY(area.subWindowList().isEmpty());
        // Cleared with the window, so the global pointer never leads to a freed form.
        QVERIFY(Frm_BaseInfo == nullptr);
        // The key of the college that was loaded, ID 2, outlives the window because it belongs to
        // the unit.
        QCOMPARE(Unt_BaseInfo::CurrentID, QStringLiteral("2"));
        // A new window returns to adding but keeps CurrentID.
        TFrm_BaseInfo again;
        QCOMPARE(Unt_BaseInfo::EditState, TEditState::Add);
        QCOMPARE(Unt_BaseInfo::CurrentID, QStringLiteral("2"));
        QCOMPARE(again.Edit1->text(), QString());
    }

    void failedOpeningLeavesAddingOff() {
        ProgramDir dir;
        // Renamed and not dropped, so the table can be put back further down.
        dir.Exec(QStringLiteral("Alter Table Code_XiS Rename To Away"));
        ExpectBoxes boxes;
        // Announced before the form exists, because the constructor itself raises this box.
        boxes.ExpectMessage(QString(), Icon::Warning, Answer::Ok);
        TFrm_BaseInfo f;
        QVERIFY(boxes.AllShown());
        // The failed load stops the opening before it switches to adding. The missing footer row
        // and the empty second grid below show that the later steps were not reached either.
        QCOMPARE(Unt_BaseInfo::EditState, TEditState::None);
        QCOMPARE(f.DBGridEh1->FooterRowCount(), 0);
        QCOMPARE(f.DBGridEh2->View()->model()->rowCount(), 0);
        // Once the table is back, a save runs no check and no insert, reloads the list and
        // returns to adding.
        dir.Exec(QStringLiteral("Alter Table Away Rename To Code_XiS"));
        // A row that the window has not seen yet, so its appearing in the grid proves the reload.
        dir.Exec(QStringLiteral("Insert Into Code_XiS(Name,SID) Values ('信息学院','')"));
        // This form is never shown, so the text is set and the button clicked directly instead of
        // by mouse and keys.
        f.Edit1->setText(QStringLiteral("理学院"));
        f.BitBtn1->click();
        QCOMPARE(Unt_BaseInfo::EditState, TEditState::Add);
        QCOMPARE(f.Edit1->text(), QString());
        // Only the row inserted by hand is listed. 理学院 was not saved, since the state was None
        // when the button was clicked.
        QCOMPARE(ColumnTexts(f.DBGridEh1, 0), QStringList({"信息学院"}));
        QVERIFY(boxes.AllShown());
    }

    // A college added as a new user would is offered by the class dialog of the next program
    // start, and not by the dialog of this run.
    void addedCollegeReachesTheClassDialogNextStart() {
        Window w;
        // Created before the college is added, so its list is filled with the three existing ones
        // and stays that way.
        TFrm_ClassSet thisRun;
        w.Type(QStringLiteral("理学院"));
        w.Click(w.form->BitBtn1);
        QCOMPARE(w.Colleges().last(), QStringLiteral("理学院"));
        QCOMPARE(thisRun.ComboBox1->count(), 3);
        TFrm_ClassSet nextStart;
        // A dialog created after the save stands for the next program start and finds all four
        // colleges.
        QCOMPARE(nextStart.ComboBox1->count(), 4);
        QCOMPARE(nextStart.ComboBox1->itemText(3), QStringLiteral("理学院"));
        // One ID to a line in the order of the items, each line ended by CR LF. Item 3, 理学院,
        // therefore matches the fourth line, ID 4.
        QCOMPARE(nextStart.ComboBox1->HelpKeyword, QStringLiteral("1\r\n2\r\n3\r\n4\r\n"));
    }
};

REGISTER_TEST(BaseInfoTest);

#include "tst_baseinfo.moc"
