// The registration window driven as a user drives it, over a real database: lists chosen in
// drop-downs, fields typed, rows double-clicked, buttons clicked and boxes answered.
#include <QAbstractItemView>
#include <QApplication>
#include <QClipboard>
#include <QFile>
#include <QHeaderView>
#include <QMdiArea>
#include <QMdiSubWindow>
#include <QPointer>
#include <QTableView>
#include <QTest>
#include <QTimer>

#include "data/funpub.h"
#include "data/statements.h"
#include "dataimport/Unt_DataImport.h"
#include "formsupport/entryfields.h"
#include "formsupport/lookup.h"
#include "idnumber/idnumber.h"
#include "platform/codepage.h"
#include "platform/controls/application.h"
#include "platform/controls/dosmove.h"
#include "platform/grid/dbgrideh.h"
#include "platform/ime/ime.h"
#include "registration/Unt_Input.h"
#include "testsupport.h"

using dialogs::Answer;
using dialogs::Icon;

namespace {

// Drives the registration window with simulated clicks, keys and list choices over a demo
// database, then compares its controls, the state kept in Unt_Input and the stored rows. A Window
// object sets up the expected boxes, the database, the MDI area and the form, and the helpers
// after it choose, type, find rows and read columns for the test slots. A message box has to be
// announced through boxes before the click that raises it. EditState and CurrentID are shared
// state outside the form, so they are checked beside the fields, and the recording input method
// backend is shared by the whole run.
const mkdb::Options kDemo{.demo = true};
const QString kAll = QStringLiteral("全部内容");

// The system's input methods as a test sees them: two installed, every request recorded.
class RecordingIme : public ime::Backend {
  public:
    // The control is kept as a plain pointer, meant to be compared with the fields of a window
    // that is still open. Records from an earlier window may point at controls already destroyed,
    // so tests that read them clear the list first.
    struct Call {
        QWidget* control;
        TImeMode mode;
        QString name;
    };
    QString Kind() const override { return QStringLiteral("none"); }
    // The first name is what ComboBox5 shows when the window opens; the second is the one a test
    // picks so that PreferredImeName has a real change to show.
    QStringList InstalledNames() override {
        return {QStringLiteral("中文 - 拼音"), QStringLiteral("英语")};
    }
    // Requests are kept in the order they arrive, so calls[0] is the first control to get the
    // focus after a clear, and calls.back() the latest.
    void Apply(QWidget* control, TImeMode mode, const QString& name) override {
        calls.push_back({control, mode, name});
    }
    // Left without a record, so that calls holds Apply requests alone; the count of three in
    // inputMethodFollowsTheChoiceAndTheField depends on that.
    void RestoreDefault(QWidget*) override {}
    std::vector<Call> calls;
};
// Does not own the backend, which is moved into ime::SetCurrent in initTestCase. It stays here so
// that tests can read and clear the recorded calls.
RecordingIme* g_ime = nullptr;

// The window as the main window opens it: owned by the application, maximized in an MDI area.
struct Window {
    // The order of these members matters, because they are destroyed in reverse: the MDI area goes
    // first and takes its subwindow and the form with it, while the database folder and the box
    // expectations still exist.
    ExpectBoxes boxes;
    ProgramDir dir;
    QMdiArea area;
    // A guarded pointer, since the form can free itself when the user leaves it;
    // exitFreesTheWindow waits for such a pointer to turn null.
    QPointer<TFrm_Input> f;

    // The database is made in the initializer list, before the form, so that the form finds its
    // code tables there when it fills its lists.
    explicit Window(const mkdb::Options& options = kDemo) : dir(options) {
        f = new TFrm_Input;
        Application()->Own(f);
        area.resize(1000, 720);
        area.addSubWindow(f)->showMaximized();
        area.show();
        // Checks on the focused widget need an active window. A QVERIFY here would just return
        // from the constructor and let the test go on, so a failure ends the whole program
        // instead.
        if (!QTest::qWaitForWindowActive(&area)) qFatal("window not active");
    }
    // The query stays closed until a list has been chosen; that state counts as no rows, and the
    // record count of a closed query is not asked for.
    int Rows() const { return f->ADOQuery1->Active() ? f->ADOQuery1->RecordCount() : 0; }
    // The text is placed right after the table name and a blank, so it may be a plain condition or
    // begin with an alias and a second table, as in "a, Code_BanJInfo b Where ...". Left empty, it
    // counts the whole table, which is 20 rows in the demo data.
    int Count(const QString& where = QString()) const {
        return dir.Scalar(QStringLiteral("Select count(*) From Info_Students ") + where).toInt();
    }
};

// The user opens the list and picks the entry with this text.
void Choose(TComboBox* box, const QString& text) { ChooseEntry(box, text); }

// Typed key by key, as a keyboard (or an input method committing each character) would.
void Type(QWidget* w, const QString& text) {
    // The events go straight to w, so it need not have the focus first. They carry text without a
    // real key, which lets Chinese and Latin characters take the same path while the field still
    // applies its own filter, case and length limit.
    for (QChar c : text)
        QTest::sendKeyEvent(QTest::Click, w, Qt::Key_unknown, QString(c), Qt::NoModifier);
}

// The box is editable and usually holds a text already, so it is emptied first; otherwise the new
// name would be mixed into the old one. Deleting and typing go through the line edit, as the
// user's keys would.
void TypeClass(TFrm_Input* f, const QString& text) {
    f->ComboBox1->lineEdit()->selectAll();
    QTest::keyClick(f->ComboBox1->lineEdit(), Qt::Key_Delete);
    Type(f->ComboBox1->lineEdit(), text);
}

void DoubleClickRow(TFrm_Input* f, int row) {
    QTableView* view = f->DBGridEh1->View();
    const QModelIndex index = view->model()->index(row, 0);
    // Scrolling has to come before the position is taken: a row outside the visible part has its
    // rectangle outside the viewport, and the clicks would miss it.
    view->scrollTo(index);
    // A double-click begins as a click, which makes the row current.
    const QPoint at = view->visualRect(index).center();
    QTest::mouseClick(view->viewport(), Qt::LeftButton, {}, at);
    QTest::mouseDClick(view->viewport(), Qt::LeftButton, {}, at);
}

void Click(QWidget* button) { QTest::mouseClick(button, Qt::LeftButton); }

// The condition of the grid's statement, after the enrolment view.
QString Listed(TFrm_Input* f) {
    // The expected text is the fixed head, the condition and one closing line break. With the head
    // and the two characters "\r\n" cut off, " Where 1 = 1 " is left, blanks included. Anything
    // else comes back whole with a prefix, so that the failed comparison shows the statement.
    const QString text = f->ADOQuery1->SQL.Text();
    const QString head = Sql::RegistrationList(QString());
    if (!text.startsWith(head) || !text.endsWith("\r\n")) return "unexpected statement: " + text;
    return text.mid(head.size()).chopped(2);
}

// The display row of the grid's query that holds this key; -1 when none.
int RowOf(TFrm_Input* f, const QString& id) {
    TADOQuery* q = f->ADOQuery1;
    const int col = q->FindField(QStringLiteral("ID"));
    // Testing Active in the loop condition makes a closed query end the loop at once, so it gives
    // -1 like a key that is not listed.
    for (int r = 0; q->Active() && r < q->RecordCount(); ++r)
        if (q->Value(r, col) == id) return r;
    return -1;
}

// Everything a valid new registration needs, chosen and typed in college 1's first class.
void FillValid(TFrm_Input* f, const QString& name = QStringLiteral("王明")) {
    // The college comes first and through the drop-down, because that choice refills ComboBox1
    // with the classes of the college. Index 1 is then its first class, after the entry for all.
    // The other lists are set directly, which does not run the list query, and Edit4 keeps the
    // address the window opened with.
    Choose(f->ComboBox6, QStringLiteral("信息工程学院"));
    f->ComboBox1->setItemIndex(1);
    f->ComboBox2->setItemIndex(1);
    f->ComboBox3->setItemIndex(1);
    f->ComboBox4->setItemIndex(1);
    Type(f->Edit1, name);
    Type(f->Edit2, mkdb::IdNumberFor(900));
    Type(f->Edit3, QStringLiteral("13800001111"));
}

// The column text goes into the statement as it stands, so an expression works as well as a name:
// "SmallID is null" gives 1 for an empty value.
QString Column(const Window& w, const QString& column, const QString& id) {
    return w.dir.Scalar(QStringLiteral("Select ") + column +
                        QStringLiteral(" From Info_Students Where ID = '") + id +
                        QStringLiteral("'"));
}

}  // namespace

// Qt Test runs initTestCase once before the others and cleanup after each test, and feeds each
// slot from the one with the same name and the ending _data. A test builds its own Window, so rows
// written by one test do not reach the next.
class InputTest : public QObject {
    Q_OBJECT

  private Q_SLOTS:
    void initTestCase() {
        auto backend = std::make_unique<RecordingIme>();
        // The plain pointer has to be taken before the move, because the unique_ptr is empty
        // afterwards.
        g_ime = backend.get();
        ime::SetCurrent(std::move(backend));
    }
    void cleanup() {
        // The preferred input method is a global that outlives the window. Without this reset, the
        // choice made in one test would make the check for an empty name fail in a later one.
        PreferredImeName.clear();
        // Components owned by the application object, such as the import dialog, do not go with
        // the Window of the test. They are destroyed here so that the next test starts without
        // them.
        Application()->DestroyComponents();
    }

    void opensEmptyWithEveryListAtAll() {
        Window w;
        TFrm_Input* f = w.f;
        QCOMPARE(f->objectName(), QStringLiteral("Frm_Input"));
        QCOMPARE(Frm_Input, f);
        QCOMPARE(Application()->FindComponent(QStringLiteral("Frm_Input")), f);
        QCOMPARE(f->Caption(), QStringLiteral("参保人员登记"));
        QVERIFY(f->SubWindow()->isMaximized());
        QCOMPARE(Unt_Input::EditState, TEditState::Add);

        QVERIFY(!f->ADOQuery1->Active());
        QCOMPARE(w.Rows(), 0);
        // The numbers count the entries from the code tables; each list holds one more in front,
        // the entry for all with code 0. ComboBox6 thus has 3 colleges and 4 entries. ComboBox1
        // starts with the classes of every college, 3 times 2, and so 7 entries.
        const std::pair<TComboBox*, int> lists[] = {{f->ComboBox6, 3},
                                                    {f->ComboBox1, 6},
                                                    {f->ComboBox2, 6},
                                                    {f->ComboBox3, 4},
                                                    {f->ComboBox4, 4}};
        for (const auto& [box, rows] : lists) {
            QCOMPARE(box->Text(), kAll);
            QCOMPARE(box->count(), rows + 1);
            QCOMPARE(CodeAt(box, 0), QStringLiteral("0"));
        }
        QCOMPARE(f->ComboBox1->Style(), csDropDown);
        for (TComboBox* box :
             {f->ComboBox2, f->ComboBox3, f->ComboBox4, f->ComboBox5, f->ComboBox6})
            QCOMPARE(box->Style(), csDropDownList);
        QCOMPARE(f->ComboBox5->Text(), QStringLiteral("中文 - 拼音"));
        QVERIFY(PreferredImeName.isEmpty());  // the program's own choice is no change

        QCOMPARE(f->Edit4->Text(), QStringLiteral("Quorvan"));
        QVERIFY(!f->Edit4->isEnabled());
        QVERIFY(!f->Panel2->isEnabled());
        QVERIFY(f->CheckBox1->Checked());
        QVERIFY(!f->CheckBox1->isEnabled());
        QCOMPARE(f->CheckBox1->Caption(), QStringLiteral("设定是否清空详细家庭地址"));
        for (TEdit* e : {f->Edit1, f->Edit2, f->Edit3}) QVERIFY(e->Text().isEmpty());
        QCOMPARE(QApplication::focusWidget(), f->Edit1);

        // Fields: length, hint code, tag.
        const std::tuple<TEdit*, int, const char*> fields[] = {{f->Edit1, 10, "102"},
                                                               {f->Edit2, 20, "204"},
                                                               {f->Edit3, 30, "204"},
                                                               {f->Edit4, 30, "102"}};
        for (const auto& [edit, length, hint] : fields) {
            QCOMPARE(edit->MaxLength(), length);
            QCOMPARE(edit->Hint, QString::fromLatin1(hint));
            QCOMPARE(edit->Tag, 1);
        }
        QCOMPARE(f->Edit2->CharCase(), ecUpperCase);

        // Buttons and their captions; the two submission variants are not offered.
        const std::pair<TBitBtn*, const char*> buttons[] = {
            {f->BitBtn1, "保  存"},   {f->BitBtn2, "取  消"},   {f->BitBtn3, "删  除"},
            {f->BitBtn4, "数据导入"}, {f->BitBtn6, "全部报盘"}, {f->BitBtn7, "补录报盘"},
            {f->BitBtn8, "修改报盘"}, {f->BitBtn5, "退  出"}};
        for (const auto& [button, caption] : buttons) {
            QCOMPARE(button->Caption(), QString::fromUtf8(caption));
            QCOMPARE(button->size(), QSize(75, 25));
        }
        QVERIFY(f->BitBtn7->isVisible());
        QVERIFY(f->BitBtn8->isVisible());
        // BitBtn5 stands to the right of BitBtn6 although the tab order reaches it earlier, so
        // position and tab order are checked apart from each other.
        QVERIFY(f->BitBtn5->x() > f->BitBtn6->x());
        QVERIFY(f->BitBtn5->geometry().right() > f->Panel6->width() - 20);  // at the right end

        // Panels and grid, top to bottom.
        QCOMPARE(f->Panel1->height(), 228);
        QCOMPARE(f->Panel4->height(), 86);
        QCOMPARE(f->Panel2->height(), 41);
        QCOMPARE(f->Panel6->height(), 38);
        QVERIFY(f->Panel4->y() < f->Panel5->y() && f->Panel5->y() < f->Panel2->y() &&
                f->Panel2->y() < f->Panel6->y());
        // The same figure as the height of Panel1: the grid starts where that panel ends.
        QCOMPARE(f->DBGridEh1->y(), 228);
    }

    void gridColumnsAndFooter() {
        Window w;
        TDBGridEh* g = w.f->DBGridEh1;
        const QStringList fields = {"Name",      "CID",       "Tel",     "SortName", "AreaID",
                                    "Address",   "SFQK",      "HosCode", "HosName",  "Area_Name",
                                    "SFQK_Name", "ClassName", "XiS_Name"};
        const QStringList titles = {"姓名",         "身份证",       "电话",         "人员类别",
                                    "户籍所属城区", "详细家庭地址", "身份情况",     "首诊医院编号",
                                    "首诊医院名称", "所属城区名称", "身份情况名称", "所在班级",
                                    "学院名称"};
        const QList<int> widths = {60, 132, 121, 85, 85, 110, 54, 76, 121, 76, 77, 85, 108};
        QCOMPARE(g->Columns().Count(), 13);
        for (int i = 0; i < 13; ++i) {
            TColumnEh* c = g->Columns()[i];
            QCOMPARE(c->FieldName(), fields[i]);
            QCOMPARE(c->Title().Caption(), titles[i]);
            QCOMPARE(c->Width(), widths[i]);
            // The vertical part of the alignment is masked out before comparing. Index 7, counted
            // from 0, is HosCode, the one title set to the left; the other twelve are centred.
            QCOMPARE(Qt::Alignment(c->Title().Alignment() & Qt::AlignHorizontal_Mask),
                     Qt::Alignment(i == 7 ? Qt::AlignLeft : Qt::AlignHCenter));
        }
        QCOMPARE(g->OddRowColor(), QColor(192, 220, 192));
        QVERIFY(g->ShowRecNo());
        QCOMPARE(g->FooterRowCount(), 1);
        // Choosing the entry for all opens the query over every college. The footer then shows the
        // record count, the 20 demo registrations.
        Choose(w.f->ComboBox6, kAll);
        QCOMPARE(g->FooterText(0, 0), QStringLiteral("记录数"));
        QCOMPARE(g->FooterText(0, 1), QStringLiteral("20"));
    }

    void enterFollowsTheTabOrder() {
        Window w;
        TFrm_Input* f = w.f;
        // CheckBox1 and Edit4 are disabled: Enter passes them.
        const QList<QWidget*> order = {
            f->ComboBox2, f->ComboBox3, f->ComboBox4, f->ComboBox5, f->ComboBox6, f->Edit1,
            f->Edit2,     f->Edit3,     f->BitBtn1,   f->BitBtn2,   f->BitBtn3,   f->BitBtn4,
            f->BitBtn5,   f->BitBtn6,   f->BitBtn7,   f->BitBtn8,   f->BitBtn9};
        // Each step feeds the control just reached back into NextControl, so the whole chain is
        // checked, and one wrong link fails at the exact control.
        QWidget* at = f->ComboBox1;
        for (QWidget* next : order) {
            at = f->DosMove1->NextControl(at);
            QCOMPARE(at, next);
        }
        at = f->DosMove1->NextControl(at);
        // The grid is built from inner widgets, and the focus may land on one of those instead of
        // on the grid itself, so both count as reaching it.
        QVERIFY(at == f->DBGridEh1 || f->DBGridEh1->isAncestorOf(at));
        // Enter in the name field really moves on.
        f->Edit1->setFocus();
        QTest::keyClick(f->Edit1, Qt::Key_Return);
        QCOMPARE(QApplication::focusWidget(), f->Edit2);
    }

    // With the keyboard only: Enter from the telephone reaches 保  存 and presses it; Ctrl+S saves
    // from a field.
    void savedByTheKeyboard() {
        Window w;
        TFrm_Input* f = w.f;
        FillValid(f);
        f->Edit3->setFocus();
        QTest::keyClick(f->Edit3, Qt::Key_Return);
        QCOMPARE(QApplication::focusWidget(), f->BitBtn1);
        QTest::keyClick(f->BitBtn1, Qt::Key_Return);
        QCOMPARE(w.Count(QStringLiteral("Where Name = '王明'")), 1);
        QCOMPARE(QApplication::focusWidget(), f->Edit1);  // the next person

        // The lists keep their selections after a save, so the second person needs just the three
        // text fields.
        Type(f->Edit1, QStringLiteral("李华"));
        Type(f->Edit2, mkdb::IdNumberFor(901));
        Type(f->Edit3, QStringLiteral("13800002222"));
        QTest::keyClick(f->Edit3, Qt::Key_S, Qt::ControlModifier);
        QCOMPARE(w.Count(QStringLiteral("Where Name = '李华'")), 1);
        QVERIFY(f->Edit1->Text().isEmpty());
    }

    void listStatements_data() {
        QTest::addColumn<QString>("college");   // chosen by the user first
        QTest::addColumn<QString>("category");  // set beforehand, raising nothing
        QTest::addColumn<QString>("closeUp");   // then: "class:<name>", "category:<name>" or none
        QTest::addColumn<QString>("condition");
        QTest::addColumn<QString>("countWhere");
        QTest::addColumn<int>("classEntries");  // in ComboBox1 afterwards
        // Completes "From Info_Students " in Window::Count. The expected number comes from the
        // plain tables, not from the grid's own statement, so a wrong condition there cannot
        // confirm itself.
        const QString join = "a, Code_BanJInfo b Where a.ClassID = b.ID";
        // The condition is compared character by character. A college choice writes "1=1" and a
        // class or category close-up writes "1 = 1", so the text also tells which of them ran
        // last. The 3 class entries are the one for all and the two classes of the college.
        QTest::newRow("college") << "经济管理学院" << kAll << ""
                                 << " Where 1=1  And XiS_ID = 2" << join + " And b.XiS_ID = 2" << 3;
        QTest::newRow("college and category")
            << "经济管理学院"
            << "本科生"
            << ""
            << " Where 1=1  And XiS_ID = 2 And SortID = '11'"
            << join + " And b.XiS_ID = 2 And a.SortID = '11'" << 3;
        // With no single college chosen, ComboBox1 is cut down to the entry for all, so 1 is
        // expected here, unlike the full list of classes it holds when the window opens.
        QTest::newRow("every college") << kAll << kAll << ""
                                       << " Where 1=1 " << join << 1;
        QTest::newRow("every college, one category")
            << kAll << "研究生"
            << ""
            << " Where 1=1  And SortID = '13'" << join + " And a.SortID = '13'" << 1;
        // A chosen class filters by its own key alone; the condition does not name the college
        // again.
        QTest::newRow("class close-up")
            << "信息工程学院" << kAll << "class:信息2023级1班"
            << " Where 1 = 1  And ClassID = 2" << join + " And a.ClassID = 2" << 3;
        QTest::newRow("class close-up with category")
            << "信息工程学院"
            << "专科生"
            << "class:信息2022级1班"
            << " Where 1 = 1  And ClassID = 1 And SortID = '12'"
            << join + " And a.ClassID = 1 And a.SortID = '12'" << 3;
        // Going back to all classes drops the college from the condition as well, although
        // ComboBox6 still shows it and ComboBox1 still holds that college's classes.
        QTest::newRow("class close-up on all: every college")
            << "信息工程学院" << kAll << "class:" + kAll << " Where 1 = 1 " << join << 3;
        // A category chosen while the class stands at all lists that category across every
        // college, not just the one shown in ComboBox6.
        QTest::newRow("category close-up: every college")
            << "外国语学院" << kAll << "category:本科生"
            << " Where 1 = 1  And SortID = '11'" << join + " And a.SortID = '11'" << 3;
    }
    void listStatements() {
        QFETCH(QString, college);
        QFETCH(QString, category);
        QFETCH(QString, closeUp);
        QFETCH(QString, condition);
        QFETCH(QString, countWhere);
        QFETCH(int, classEntries);
        Window w;
        TFrm_Input* f = w.f;
        // Set directly, so that it does not run the list by itself. The college choice on the next
        // line then has to pick the category up.
        f->ComboBox3->setItemIndex(f->ComboBox3->findText(category));
        Choose(f->ComboBox6, college);
        if (closeUp.startsWith("class:")) Choose(f->ComboBox1, closeUp.mid(6));
        if (closeUp.startsWith("category:")) Choose(f->ComboBox3, closeUp.mid(9));
        QCOMPARE(Listed(f), QString(condition));
        QCOMPARE(w.Rows(), w.Count(countWhere));
        QCOMPARE(f->ComboBox1->count(), classEntries);
        QCOMPARE(f->ComboBox1->Text(), closeUp.startsWith("class:") ? closeUp.mid(6) : kAll);
        if (college != kAll)  // only that college's classes
            QCOMPARE(w.dir
                         .Scalar("Select count(*) From Code_BanJInfo Where XiS_ID = " +
                                 CodeAt(f->ComboBox6, f->ComboBox6->ItemIndex()))
                         .toInt(),
                     classEntries - 1);
    }

    // A row of a college whose classes ComboBox1 does not list, and of a category that came after
    // the window opened: those drop-downs keep no selection, and have no code.
    void loadingARowWhoseNamesAreMissing() {
        Window w;
        TFrm_Input* f = w.f;
        w.dir.Exec("Insert Into Code_StateList(ID,Name,MasterID) Values(15,'进修生',1)");
        w.dir.Exec("Update Info_Students Set SortID = '15', SmallID = 'S7' Where ID = '0000007'");
        const QString college = w.dir.Scalar(
            "Select b.XiS_ID From Info_Students a, Code_BanJInfo b Where a.ClassID = b.ID And a.ID "
            "= '0000007'");
        // The college of the row is read from the database, not assumed, and one that differs from
        // it is chosen: college 2 if the row belongs to 1, otherwise college 1.
        const QString other = college == "1" ? "经济管理学院" : "信息工程学院";
        Choose(f->ComboBox6, other);
        // This lists the rows of every college while ComboBox1 keeps the classes of the other
        // college alone. The row can therefore be double-clicked although its class has no entry
        // in the box.
        Choose(f->ComboBox1, kAll);  // every college
        const int row = RowOf(f, "0000007");
        QVERIFY(row >= 0);
        DoubleClickRow(f, row);
        QCOMPARE(Unt_Input::EditState, TEditState::Modify);
        QCOMPARE(Unt_Input::CurrentID, QStringLiteral("0000007"));
        QCOMPARE(f->Edit1->Text(), Column(w, "Name", "0000007"));
        QCOMPARE(f->Edit2->Text(), Column(w, "CID", "0000007"));
        QCOMPARE(f->Edit3->Text(), Column(w, "Tel", "0000007"));
        QCOMPARE(f->Edit4->Text(), Column(w, "Address", "0000007"));
        QCOMPARE(f->ComboBox1->ItemIndex(), -1);
        QVERIFY(f->ComboBox1->Text().isEmpty());
        QCOMPARE(f->ComboBox3->ItemIndex(), -1);
        // Code_StateList holds several code lists in one table, told apart by MasterID: 4 is the
        // one behind ComboBox2, while the category added above went in under 1.
        QCOMPARE(f->ComboBox2->Text(),
                 w.dir.Scalar("Select d.Name From Info_Students a, Code_StateList d "
                              "Where a.AreaID = d.ID And d.MasterID = 4 And a.ID = '0000007'"));
        QCOMPARE(f->ComboBox6->Text(), other);  // not changed by loading
        QCOMPARE(QApplication::focusWidget(), f->Edit1);

        // The save names the missing choice.
        f->ComboBox1->setItemIndex(1);
        // With the class chosen, the college, class and district checks pass, so the category is
        // the first to fail. The row keeps its code 15: a save without a choice must not write an
        // empty or a first entry over it.
        w.boxes.ExpectMessage("没有选择人员类别,请选择", Icon::Warning, Answer::Ok);
        Click(f->BitBtn1);
        QVERIFY(w.boxes.AllShown());
        QCOMPARE(QApplication::focusWidget(), f->ComboBox3);
        QCOMPARE(Column(w, "SortID", "0000007"), QStringLiteral("15"));
        QCOMPARE(Column(w, "SmallID", "0000007"), QStringLiteral("S7"));

        // The filters leave the missing category out.
        Choose(f->ComboBox1, kAll);
        // A drop-down without a selection adds nothing to the condition, just as if it stood at
        // all.
        QCOMPARE(Listed(f), QString(" Where 1 = 1 "));
        Choose(f->ComboBox6, other);
        QCOMPARE(Listed(f), QString(" Where 1=1  And XiS_ID = " +
                                    CodeAt(f->ComboBox6, f->ComboBox6->ItemIndex())));
    }

    // Each row leaves one control wrong in a form that is otherwise complete, and the rows follow
    // the order of the checks. The "#0" form is for drop-downs; a text given for ComboBox1 is
    // typed into it, and a text for an edit field is set directly.
    void saveChecksInOrder_data() {
        QTest::addColumn<QString>("control");  // what the user leaves wrong
        QTest::addColumn<QString>("value");  // "#0": the list back at "全部内容"; else the text
        QTest::addColumn<QString>("message");  // empty: the validator's own, with "。请输入"
        QTest::addColumn<QString>("focus");    // empty: anywhere but the disabled address
        // The birth date inside it reads 19901301, and there is no month 13, so the validator has
        // something to object to and its own message is expected.
        const QString number = "110101199013011234";
        QTest::newRow("college") << "ComboBox6"
                                 << "#0"
                                 << "没有选择所在学院,请选择"
                                 << "ComboBox6";
        QTest::newRow("class") << "ComboBox1"
                               << "#0"
                               << "没有选择所在班级,请选择"
                               << "ComboBox1";
        // Two blanks count as no class. The box is editable, so the check has to look at the
        // trimmed text and not just at the selected entry.
        QTest::newRow("class text empty") << "ComboBox1"
                                          << "  "
                                          << "没有选择所在班级,请选择"
                                          << "ComboBox1";
        QTest::newRow("district") << "ComboBox2"
                                  << "#0"
                                  << "没有选择户籍所属城区,请选择"
                                  << "ComboBox2";
        QTest::newRow("category") << "ComboBox3"
                                  << "#0"
                                  << "没有选择人员类别,请选择"
                                  << "ComboBox3";
        QTest::newRow("status") << "ComboBox4"
                                << "#0"
                                << "没有选择身份情况,请选择"
                                << "ComboBox4";
        QTest::newRow("name") << "Edit1"
                              << ""
                              << "没有输入姓名,请输入"
                              << "Edit1";
        QTest::newRow("name of blanks") << "Edit1"
                                        << "   "
                                        << "没有输入姓名,请输入"
                                        << "Edit1";
        // Blanks at the ends are not what is refused here: trimmed, the value is still "王 明", and
        // the blank between the characters brings up the second message instead of the one for an
        // empty name.
        QTest::newRow("blank inside the name") << "Edit1"
                                               << " 王 明 "
                                               << "输入姓名中不能包含空格,请输入"
                                               << "Edit1";
        QTest::newRow("number") << "Edit2"
                                << " "
                                << "没有输入身份证号,请输入"
                                << "Edit2";
        QTest::newRow("number invalid") << "Edit2" << number << ""
                                        << "Edit2";
        QTest::newRow("telephone") << "Edit3"
                                   << ""
                                   << "没有输入联系电话,请输入"
                                   << "Edit3";
        // Edit4 is disabled and cannot take the focus, so this row leaves the focus column empty,
        // and the test just makes sure the focus is not there.
        QTest::newRow("address") << "Edit4"
                                 << " "
                                 << "没有输入详细地址,请输入"
                                 << "";
    }
    void saveChecksInOrder() {
        QFETCH(QString, control);
        QFETCH(QString, value);
        QFETCH(QString, message);
        QFETCH(QString, focus);
        Window w;
        TFrm_Input* f = w.f;
        FillValid(f);
        QWidget* wrong = f->findChild<QWidget*>(control);
        QVERIFY(wrong);
        // Set without raising the close-up event, so the class list is not refilled and the other
        // choices stay valid; the changed box is the one thing wrong.
        if (auto* box = qobject_cast<TComboBox*>(wrong); box && value == "#0")
            box->setItemIndex(0);
        else if (box)
            TypeClass(f, value);
        else
            static_cast<TEdit*>(wrong)->setText(value);
        if (message.isEmpty()) {
            message = TrimText(ValidateIdNumber(codepage::FromUnicode(value))) + "。请输入";
            // The ending "。请输入" is four characters long, so a longer message proves that the
            // validator really returned a text for this value.
            QVERIFY(message.size() > 4);
        }
        // Counted before the click, because a save may create a class that was typed. A refused
        // save must leave the class table as it was.
        const QString classes = w.dir.Scalar("Select count(*) From Code_BanJInfo");
        const QString name = f->Edit1->Text();
        w.boxes.ExpectMessage(message, Icon::Warning, Answer::Ok);
        Click(f->BitBtn1);
        QVERIFY(w.boxes.AllShown());
        if (!focus.isEmpty())
            QCOMPARE(QApplication::focusWidget(), f->findChild<QWidget*>(focus));
        else
            QVERIFY(QApplication::focusWidget() != f->Edit4);
        QCOMPARE(w.Count(), 20);
        QCOMPARE(w.dir.Scalar("Select count(*) From Code_BanJInfo"), classes);
        // The field must keep exactly what was entered, outer blanks included: for " 王 明 " the
        // check may trim a copy but not the field.
        QCOMPARE(f->Edit1->Text(), name);
        QCOMPARE(Unt_Input::EditState, TEditState::Add);
    }

    // Only the first failing check speaks.
    void everythingAtAllShowsOnlyTheCollegeMessage() {
        Window w;
        // Every list stands at all and the text fields are empty, so each later check would fail
        // too. A second box would not be expected, which is what makes this one the proof that the
        // checks stop.
        w.boxes.ExpectMessage("没有选择所在学院,请选择", Icon::Warning, Answer::Ok);
        Click(w.f->BitBtn1);
        QVERIFY(w.boxes.AllShown());
        QCOMPARE(QApplication::focusWidget(), w.f->ComboBox6);
        QCOMPARE(w.Count(), 20);
    }

    void numberThatIsNoNumberReachesTheErrorBox() {
        Window w;
        TFrm_Input* f = w.f;
        FillValid(f);
        f->Edit2->setText("110101199001AB1234");
        // Letters in the middle of the number end in the error box, not in a warning with a
        // message of its own. The text shown has to contain the "AB" that could not be read as a
        // number.
        w.boxes.ExpectError();
        Click(f->BitBtn1);
        QVERIFY(w.boxes.AllShown());
        QVERIFY(w.boxes.Log().last().contains("AB"));
        QCOMPARE(f->Edit2->Text(), QStringLiteral("110101199001AB1234"));
        QCOMPARE(f->Edit1->Text(), QStringLiteral("王明"));
        QCOMPARE(w.Count(), 20);
    }

    void addingStoresTheNextKeyAndTheClass_data() {
        QTest::addColumn<QString>("college");
        QTest::addColumn<QString>("typedClass");
        QTest::addColumn<bool>("created");
        QTest::addColumn<QString>("classKey");  // of an existing class
        QTest::newRow("class that does not exist yet") << "经济管理学院"
                                                       << "经济2099级9班" << true << "";
        // The name exists under college 1 but college 2 is chosen. Classes are looked up within
        // the chosen college, so a new one is made there with the same name.
        QTest::newRow("class of another college only") << "经济管理学院"
                                                       << "信息2022级1班" << true << "";
        QTest::newRow("typed existing class") << "信息工程学院"
                                              << "信息2023级1班" << false << "2";
        // Typed into a statement as it is, the apostrophe would end the quoted text early, so this
        // row shows that the save copes with it.
        QTest::newRow("apostrophe in the class") << "外国语学院"
                                                 << "O'Hara班" << true << "";
    }
    void addingStoresTheNextKeyAndTheClass() {
        QFETCH(QString, college);
        QFETCH(QString, typedClass);
        QFETCH(bool, created);
        QFETCH(QString, classKey);
        Window w;
        TFrm_Input* f = w.f;
        Choose(f->ComboBox6, college);
        const QString collegeKey = CodeAt(f->ComboBox6, f->ComboBox6->ItemIndex());
        f->ComboBox1->setItemIndex(1);  // another entry stays selected while the name is typed
        // The blanks around the name must not be stored; the look-up below compares with the bare
        // name.
        TypeClass(f, "  " + typedClass + " ");
        Choose(f->ComboBox2, "第三城区");
        f->ComboBox3->setItemIndex(f->ComboBox3->findText("研究生"));
        Choose(f->ComboBox4, "外地户籍");
        Type(f->Edit1, "  O'Brien ");
        QString number;  // one ending in X, typed in lower case
        // Looks for the first generated number whose check character is X. Typed in lower case
        // below, it has to be stored in upper case, which Edit2 provides through its character
        // case.
        for (long i = 1000; number.isEmpty(); ++i)
            if (mkdb::IdNumberFor(i).endsWith('X')) number = mkdb::IdNumberFor(i);
        Type(f->Edit2, number.toLower());
        Type(f->Edit3, "0371-1234 5678");
        QCOMPARE(f->Edit3->Text(), QStringLiteral("0371-1234 5678"));
        const int classesBefore = w.dir.Scalar("Select count(*) From Code_BanJInfo").toInt();

        Click(f->BitBtn1);
        QVERIFY(w.boxes.AllShown());

        // The demo rows use the keys up to 0000020, so the next one is 0000021. Keys are text of
        // seven digits with leading zeros.
        const QString key = "0000021";
        QCOMPARE(w.Count(), 21);
        // Doubles the apostrophe for the query, so "O'Hara班" becomes "O''Hara班". The college key
        // belongs in the condition because the same class name may exist in another college.
        const QString storedClass =
            w.dir.Scalar("Select ID From Code_BanJInfo Where XiS_ID = " + collegeKey +
                         " And Name = '" + QString(typedClass).replace("'", "''") + "'");
        QVERIFY(!storedClass.isEmpty());
        QCOMPARE(w.dir.Scalar("Select count(*) From Code_BanJInfo").toInt(),
                 classesBefore + (created ? 1 : 0));
        if (!created) QCOMPARE(storedClass, classKey);
        QCOMPARE(Column(w, "ClassID", key), storedClass);
        QCOMPARE(Column(w, "AreaID", key), QStringLiteral("43"));
        QCOMPARE(Column(w, "SortID", key), QStringLiteral("13"));
        QCOMPARE(Column(w, "SFQK", key), QStringLiteral("22"));
        QCOMPARE(Column(w, "Name", key), QStringLiteral("O'Brien"));
        QCOMPARE(Column(w, "CID", key), number);
        QCOMPARE(Column(w, "Tel", key), QStringLiteral("0371-1234 5678"));
        QCOMPARE(Column(w, "Address", key), QStringLiteral("Quorvan"));
        // The hospital code and name have no field in this window, so the save itself has to
        // supply them for a new person.
        QCOMPARE(Column(w, "HosCode", key), QStringLiteral("10000914"));
        QCOMPARE(Column(w, "HosName", key), QStringLiteral("Quorvan医院"));
        QCOMPARE(Column(w, "SmallID is null", key), QStringLiteral("1"));

        // The class list shows the class saved; the selections stay for the next person.
        QCOMPARE(f->ComboBox1->Text(), typedClass);
        // The entry's code must be the stored key, not just its text the same. For a class made by
        // this save, that means the list was filled again after the insert.
        QCOMPARE(CodeAt(f->ComboBox1, f->ComboBox1->ItemIndex()), storedClass);
        QCOMPARE(f->ComboBox6->Text(), college);
        QCOMPARE(f->ComboBox2->Text(), QStringLiteral("第三城区"));
        QCOMPARE(f->ComboBox3->Text(), QStringLiteral("研究生"));
        QCOMPARE(f->ComboBox4->Text(), QStringLiteral("外地户籍"));
        for (TEdit* e : {f->Edit1, f->Edit2, f->Edit3}) QVERIFY(e->Text().isEmpty());
        QCOMPARE(f->Edit4->Text(), QStringLiteral("Quorvan"));
        QCOMPARE(QApplication::focusWidget(), f->Edit1);
        QCOMPARE(Unt_Input::EditState, TEditState::Add);
        // The list ran again and holds the new row.
        QVERIFY(RowOf(f, key) >= 0);

        // The same class typed again, its Latin letters in another case, is found and selected,
        // not made a second time.
        if (created) {
            // Only the Latin letters change: "O'Hara班" becomes "o'hara班", while "经济2099级9班" stays
            // the same. Either way the stored spelling must come back in the box, and the class
            // count must stay one above the start, not two.
            TypeClass(f, typedClass.toLower());
            Type(f->Edit1, "李雷");
            Type(f->Edit2, mkdb::IdNumberFor(901));
            Type(f->Edit3, "1");
            Click(f->BitBtn1);
            QCOMPARE(Column(w, "ClassID", "0000022"), storedClass);
            QCOMPARE(w.dir.Scalar("Select count(*) From Code_BanJInfo").toInt(), classesBefore + 1);
            QCOMPARE(f->ComboBox1->Text(), typedClass);
        }
    }

    // The file numbers from one above the largest key; the server's sequence never gives a key
    // again, so that a deleted person's key is not taken by another.
    void firstKeyOfAnEmptyTable() {
        Window w;
        w.dir.Exec("Delete From Info_Students");
        FillValid(w.f);
        Click(w.f->BitBtn1);
        QVERIFY(w.boxes.AllShown());
        // With the 20 demo rows deleted, the file engine finds no largest key and starts at 1,
        // while the sequence goes on from 20 to 21.
        QCOMPARE(w.dir.Scalar("Select ID From Info_Students"),
                 OnServer() ? QStringLiteral("0000021") : QStringLiteral("0000001"));
    }

    // Without a key nothing is inserted: numbering has said why, and no second box follows. (On
    // a server the key comes from its sequence: the insert into the missing table says it.)
    void noKeyNoInsert() {
        Window w;
        FillValid(w.f);
        // Renamed instead of dropped, so that the rows are still there and can be counted once the
        // name is restored below.
        w.dir.Exec("Alter Table Info_Students Rename To Info_Away");
        // The first statement of the save, the look-up of the number, fails on the missing table.
        w.boxes.ExpectMessage(
            "数据库中缺少本软件所需的数据表或字段，该文件可能不是本"
            "软件的数据库。请检查 Data 文件夹中的数据库文件！",
            Icon::Warning, Answer::Ok);
        Click(w.f->BitBtn1);
        QVERIFY(w.boxes.AllShown());
        w.dir.Exec("Alter Table Info_Away Rename To Info_Students");
        QCOMPARE(w.Count(), 20);
        QCOMPARE(w.f->Edit1->Text(), QStringLiteral("王明"));
    }

    // Modifying keeps what the window does not show, and the loaded row's address carries over.
    void modifyingKeepsHospitalAndSmallId() {
        Window w;
        TFrm_Input* f = w.f;
        // The doubled apostrophe stores "学府路'8号". The hospital values differ from the ones given
        // to new persons, so a save that filled those in again would show.
        w.dir.Exec(
            "Update Info_Students Set SmallID = 'S5', HosCode = '999', HosName = '别的医院', "
            "Address = '学府路''8号' Where ID = '0000005'");
        Choose(f->ComboBox6, kAll);
        DoubleClickRow(f, RowOf(f, "0000005"));
        QCOMPARE(Unt_Input::EditState, TEditState::Modify);
        QCOMPARE(f->Edit4->Text(), QStringLiteral("学府路'8号"));
        f->ComboBox2->setItemIndex(f->ComboBox2->findText("外埠"));
        f->ComboBox3->setItemIndex(f->ComboBox3->findText("留学生"));
        f->ComboBox4->setItemIndex(f->ComboBox4->findText("外籍人员"));
        // The college has to be chosen before the class: its choice refills ComboBox1, and the
        // class looked for on the next line is in the list only after that. The window stays in
        // the Modify state although the list has run again.
        Choose(f->ComboBox6, "外国语学院");
        f->ComboBox1->setItemIndex(f->ComboBox1->findText("外国2023级1班"));
        f->Edit1->setText("改名");
        Click(f->BitBtn1);
        QVERIFY(w.boxes.AllShown());

        QCOMPARE(w.Count(), 20);
        QCOMPARE(Column(w, "Name", "0000005"), QStringLiteral("改名"));
        QCOMPARE(Column(w, "ClassID", "0000005"), QStringLiteral("6"));
        QCOMPARE(Column(w, "AreaID", "0000005"), QStringLiteral("46"));
        QCOMPARE(Column(w, "SortID", "0000005"), QStringLiteral("14"));
        QCOMPARE(Column(w, "SFQK", "0000005"), QStringLiteral("24"));
        QCOMPARE(Column(w, "SmallID", "0000005"), QStringLiteral("S5"));
        QCOMPARE(Column(w, "HosCode", "0000005"), QStringLiteral("999"));
        QCOMPARE(Column(w, "HosName", "0000005"), QStringLiteral("别的医院"));
        QCOMPARE(Unt_Input::EditState, TEditState::Add);
        // The key of the last loaded row remains after the save. EditState alone decides whether
        // the next save adds or modifies, so a leftover CurrentID must not turn a new person into
        // a change of this row.
        QCOMPARE(Unt_Input::CurrentID, QStringLiteral("0000005"));

        // The next person gets the loaded address, with its apostrophe, and is found in the list.
        QCOMPARE(f->Edit4->Text(), QStringLiteral("学府路'8号"));
        f->ComboBox1->setItemIndex(1);
        Type(f->Edit1, "新人");
        Type(f->Edit2, mkdb::IdNumberFor(902));
        Type(f->Edit3, "5");
        Click(f->BitBtn1);
        QCOMPARE(Column(w, "Address", "0000021"), QStringLiteral("学府路'8号"));
        QVERIFY(RowOf(f, "0000021") >= 0);
    }

    // A number registered to another person is asked about, on adding and on a correction that
    // takes it; 否 writes nothing and leaves the focus in the number, 是 saves.
    void aRegisteredNumberIsAskedAbout() {
        Window w;
        TFrm_Input* f = w.f;
        const QString taken = Column(w, "CID", "0000003");
        // The question names the person already holding the number, then the college and the
        // class, read here through the class key because a registration stores no college of its
        // own.
        const QString question =
            QStringLiteral("该身份证号已登记：%1（%2 %3），仍要保存吗？")
                .arg(Column(w, "Name", "0000003"),
                     w.dir.Scalar("Select x.Name From Info_Students s Join Code_BanJInfo b On "
                                  "b.ID = s.ClassID Join Code_XiS x On x.ID = b.XiS_ID Where s.ID "
                                  "= '0000003'"),
                     w.dir.Scalar("Select b.Name From Info_Students s Join Code_BanJInfo b On "
                                  "b.ID = s.ClassID Where s.ID = '0000003'"));
        FillValid(f);
        // FillValid has typed a number already. With a limit of 20 characters, a second one typed
        // after it would be cut off, so the field is emptied first.
        f->Edit2->clear();
        Type(f->Edit2, taken);
        w.boxes.ExpectMessage(question, dialogs::Icon::Question, dialogs::Answer::No);
        Click(f->BitBtn1);
        QVERIFY(w.boxes.AllShown());
        QCOMPARE(w.Count(), 20);
        QCOMPARE(QApplication::focusWidget(), f->Edit2);
        QCOMPARE(f->Edit1->Text(), QStringLiteral("王明"));  // the entries stay
        // The same click with the entries left as they were, now answered with yes. The number is
        // then stored twice, as it is a question and not a ban.
        w.boxes.ExpectMessage(question, dialogs::Icon::Question, dialogs::Answer::Yes);
        Click(f->BitBtn1);
        QVERIFY(w.boxes.AllShown());
        QCOMPARE(w.Count(QStringLiteral("Where CID = '%1'").arg(taken)), 2);

        // A correction taking the number of 0000003: asked; 否 changes nothing.
        Choose(f->ComboBox6, kAll);
        DoubleClickRow(f, RowOf(f, "0000005"));
        const QString own = f->Edit2->Text();
        Choose(f->ComboBox6, QStringLiteral("信息工程学院"));  // a college to save in
        f->ComboBox1->setItemIndex(1);
        f->Edit2->setText(taken);
        // The question concerns other persons' rows: limitsHoldForTypingOnly saves a loaded row
        // with its own unchanged number, and no box is expected there.
        w.boxes.ExpectMessage(question, dialogs::Icon::Question, dialogs::Answer::No);
        Click(f->BitBtn1);
        QVERIFY(w.boxes.AllShown());
        QCOMPARE(Column(w, "CID", "0000005"), own);
        QCOMPARE(Unt_Input::EditState, TEditState::Modify);
    }

    void modifyingARowDeletedMeanwhileKeepsTheEntries() {
        Window w;
        TFrm_Input* f = w.f;
        Choose(f->ComboBox6, kAll);
        DoubleClickRow(f, 0);
        const QString id = Unt_Input::CurrentID;
        // The row was listed with every college, so its own college is chosen to get the save past
        // the college and class checks and on to the update.
        Choose(f->ComboBox6,
               w.dir.Scalar("Select j.Name From Info_Students a, Code_BanJInfo b, Code_XiS j "
                            "Where a.ClassID = b.ID And b.XiS_ID = j.ID And a.ID = '" +
                            id + "'"));
        f->ComboBox1->setItemIndex(1);
        // Deleted behind the window's back, while the loaded entries and CurrentID still refer to
        // the row, as when another user removes it.
        w.dir.Exec("Delete From Info_Students Where ID = '" + id + "'");
        f->Edit1->setText("改名");
        w.boxes.ExpectMessage("要修改的人员信息已不存在", Icon::Warning, Answer::Ok);
        Click(f->BitBtn1);
        QVERIFY(w.boxes.AllShown());
        // 19 rows show that the save did not put the person in again as a new row. The entries and
        // the Modify state stay, so nothing typed is lost.
        QCOMPARE(w.Count(), 19);
        QCOMPARE(f->Edit1->Text(), QStringLiteral("改名"));
        QVERIFY(!f->Edit2->Text().isEmpty());
        QCOMPARE(Unt_Input::EditState, TEditState::Modify);
    }

    void cancelEmptiesTheFieldsAndKeepsTheAddress() {
        Window w;
        TFrm_Input* f = w.f;
        // Before any list: nothing runs, nothing is shown.
        Type(f->Edit1, "张三");
        Click(f->BitBtn2);
        QVERIFY(f->Edit1->Text().isEmpty());
        QVERIFY(!f->ADOQuery1->Active());
        QCOMPARE(f->Edit4->Text(), QStringLiteral("Quorvan"));

        Choose(f->ComboBox6, kAll);
        DoubleClickRow(f, 3);
        const QString id = Unt_Input::CurrentID;
        // Makes row index 5 current while the fields still hold row index 3. The address must then
        // be that of the loaded row, and the grid must come back to the current one: record 6,
        // since RecNo counts from 1.
        f->DBGridEh1->View()->selectRow(5);
        Click(f->BitBtn2);
        QCOMPARE(Unt_Input::EditState, TEditState::Add);
        QCOMPARE(Unt_Input::CurrentID, id);
        for (TEdit* e : {f->Edit1, f->Edit2, f->Edit3}) QVERIFY(e->Text().isEmpty());
        QCOMPARE(f->Edit4->Text(), Column(w, "Address", id));
        QCOMPARE(f->ADOQuery1->RecNo(), 6);  // back on its row
        QCOMPARE(QApplication::focusWidget(), f->Edit1);
    }

    void telephoneTakesDigitsBlankDashAndBackspace() {
        Window w;
        TEdit* tel = w.f->Edit3;
        tel->setFocus();
        // Of these characters 1, 2, the blank, the dash and 3 pass. The full-width ９ is dropped
        // although Unicode counts it as a digit, so the filter has to test for the plain digits 0
        // to 9.
        Type(tel, "1a+2 -b*3x９");
        QCOMPARE(tel->Text(), QStringLiteral("12 -3"));
        QTest::keyClick(tel, Qt::Key_Backspace);
        QCOMPARE(tel->Text(), QStringLiteral("12 -"));
        // Shortcuts are no characters; pasted text passes the same rule.
        QTest::keyClick(tel, Qt::Key_A, Qt::ControlModifier);
        Type(tel, "5");
        QCOMPARE(tel->Text(), QStringLiteral("5"));
        QGuiApplication::clipboard()->setText(QStringLiteral("138-0000 0000 转 12"));
        QTest::keyClick(tel, Qt::Key_A, Qt::ControlModifier);
        QTest::keyClick(tel, Qt::Key_V, Qt::ControlModifier);
        // Just the character 转 is taken out of the pasted text; the blanks on both sides of it
        // stay and now stand next to each other.
        QCOMPARE(tel->Text(), QStringLiteral("138-0000 0000  12"));
        // One undo takes back the whole paste, filtering included, and the "5" typed before it
        // returns.
        QTest::keyClick(tel, Qt::Key_Z, Qt::ControlModifier);
        QCOMPARE(tel->Text(), QStringLiteral("5"));
    }

    // Values longer than the fields' limits (from an import) load whole and are stored as they
    // were; the limits hold for typing.
    void limitsHoldForTypingOnly() {
        Window w;
        TFrm_Input* f = w.f;
        const QString id = QStringLiteral("0000005");
        // Each value is one character over the limit of its field: 2 + 9 = 11 for a limit of 10,
        // 31 for 30, and 3 + 28 = 31 for 30. A load that cut them off would lose the last
        // character on saving.
        const std::tuple<TEdit*, const char*, QString> loaded[] = {
            {f->Edit1, "Name", QStringLiteral("欧阳") + QString(9, QChar(u'明'))},
            {f->Edit3, "Tel", QString(31, QLatin1Char('1'))},
            {f->Edit4, "Address", QStringLiteral("学府路") + QString(28, QLatin1Char('8'))},
        };
        for (const auto& [edit, column, value] : loaded)
            w.dir.Exec(QStringLiteral("Update Info_Students Set %1 = '%2' Where ID = '%3'")
                           .arg(QLatin1String(column), value, id));
        // The college of the row is chosen before loading, so that its class is in ComboBox1 and
        // the save finds a valid class without another choice.
        Choose(f->ComboBox6,
               w.dir.Scalar("Select j.Name From Info_Students a, Code_BanJInfo b, Code_XiS j "
                            "Where a.ClassID = b.ID And b.XiS_ID = j.ID And a.ID = '" +
                            id + "'"));
        DoubleClickRow(f, RowOf(f, id));
        for (const auto& [edit, column, value] : loaded) QCOMPARE(edit->Text(), value);
        // Only the identity status changes.
        const int status = f->ComboBox4->ItemIndex() == 1 ? 2 : 1;
        // Switches between entries 1 and 2, whichever the row does not have, so the save is sure
        // to contain a change and neither value is the entry for all.
        f->ComboBox4->setItemIndex(status);
        Click(f->BitBtn1);
        QVERIFY(w.boxes.AllShown());
        QCOMPARE(Column(w, "SFQK", id), CodeAt(f->ComboBox4, status));
        for (const auto& [edit, column, value] : loaded)
            QCOMPARE(Column(w, QLatin1String(column), id), value);
        QCOMPARE(f->Edit4->Text(), std::get<2>(loaded[2]));  // carried on whole

        const std::pair<TEdit*, int> typed[] = {{f->Edit1, 10}, {f->Edit2, 20}, {f->Edit3, 30}};
        for (const auto& [edit, limit] : typed) {
            edit->clear();
            edit->setFocus();
            // One character more than allowed is typed and the last must be refused. A digit is
            // used because all three fields accept it, the telephone with its filter too.
            Type(edit, QString(limit + 1, QLatin1Char('1')));
            QCOMPARE(edit->Text().size(), limit);
        }
    }

    // The window opens with the focus in the name field: its input method is open at once.
    void inputMethodOpensForTheFirstName() {
        // Cleared before the window is made, because the request looked for comes while it opens;
        // clearing later could remove it.
        g_ime->calls.clear();
        Window w;
        QTRY_VERIFY(!g_ime->calls.empty());
        // Earlier requests are left open, since the focus may pass through other controls while
        // the window opens. The latest one must belong to the name field.
        const RecordingIme::Call& last = g_ime->calls.back();
        QCOMPARE(last.control, w.f->Edit1);
        QCOMPARE(last.mode, imOpen);
    }

    void deleteAsksAndRemovesTheCurrentRow() {
        Window w;
        TFrm_Input* f = w.f;
        Click(f->BitBtn3);  // no list: no question
        QVERIFY(w.boxes.AllShown());

        Choose(f->ComboBox6, kAll);
        DoubleClickRow(f, 2);
        const QString loaded = Unt_Input::CurrentID;
        // The loaded person is row index 2 and the current row now index 4. The two differ on
        // purpose: the deletion must follow the grid's current row and leave the entries alone.
        f->DBGridEh1->View()->selectRow(4);
        // Read before the deletion, as the query moves to another record afterwards.
        const QString current = f->ADOQuery1->FieldByName("ID").AsString();
        w.boxes.ExpectMessage("是否删除该学生的信息?", Icon::Question, Answer::No);
        Click(f->BitBtn3);
        QVERIFY(w.boxes.AllShown());
        QCOMPARE(w.Count(), 20);

        w.boxes.ExpectMessage("是否删除该学生的信息?", Icon::Question, Answer::Yes);
        Click(f->BitBtn3);
        QVERIFY(w.boxes.AllShown());
        QCOMPARE(w.Count(), 19);
        QCOMPARE(w.Count("Where ID = '" + current + "'"), 0);
        QCOMPARE(w.Rows(), 19);
        QCOMPARE(RowOf(f, current), -1);
        // The entries of the loaded row are not touched.
        QCOMPARE(Unt_Input::EditState, TEditState::Modify);
        QCOMPARE(Unt_Input::CurrentID, loaded);
        QCOMPARE(f->Edit1->Text(), Column(w, "Name", loaded));
    }

    // A registration whose premium was paid and not refunded stays, and the clerk is told the
    // year and the amount; nothing is asked.
    void deleteRefusedWhilePaid() {
        Window w;
        TFrm_Input* f = w.f;
        Choose(f->ComboBox6, kAll);
        f->DBGridEh1->View()->selectRow(0);
        const QString key = f->ADOQuery1->FieldByName("ID").AsString();
        // The amount is stored in hundredths: 38000 is shown as 380.00. No refund is entered, so
        // the message gives the same figure as paid and as still to be refunded.
        w.dir.Exec(
            "Insert Into Pay_Payment(Year,StudentID,Name,CID,Amount,PaidOn,Receipt) Values("
            "2027,'" +
            key + "','x','x',38000,'2027-01-04','R1')");
        w.boxes.ExpectMessage(
            "该学生在 2027 年度已缴费 ¥ 380.00，尚有 ¥ 380.00 未退付，不能删除。"
            "请先在“缴费退付”中退付。",
            Icon::Warning, Answer::Ok);
        Click(f->BitBtn3);
        QVERIFY(w.boxes.AllShown());
        QCOMPARE(w.Count(), 20);
    }

    void exportOffersTheListName() {
        Window w;
        TFrm_Input* f = w.f;
        QTemporaryDir out;
        Choose(f->ComboBox6, "信息工程学院");
        const int rows = w.Rows();
        QVERIFY(rows > 0);
        w.boxes.ExpectSave(out.filePath("list"), 4);
        Click(f->BitBtn6);
        // The boxes, the file and the database are looked at after this wait, not straight after
        // the click.
        WaitForAside();
        QVERIFY(w.boxes.AllShown());
        QVERIFY(w.boxes.Log().last().contains("参保人员信息"));
        QFile file(out.filePath("list.csv"));
        QVERIFY(file.open(QIODevice::ReadOnly));
        const QStringList lines =
            codepage::ToUnicode(file.readAll()).split("\r\n", Qt::SkipEmptyParts);
        // The text ends with a line break, and the empty part behind it is skipped in the split.
        // What is left is one title line, a line for each row listed and the footer with the
        // count.
        QCOMPARE(lines.size(), rows + 2);  // titles, records, footer
        QCOMPARE(lines.first().split(';').size(), 13);
        QVERIFY(
            lines.first().startsWith("\"姓名\";\"身份证\";\"电话\";\"人员类别\";\"户籍所属城区\""));
        QVERIFY(lines.first().endsWith("\"所在班级\";\"学院名称\""));
        QVERIFY(lines.last().startsWith("\"记录数\";\"" + QString::number(rows) + "\""));
        // Recorded as a submission of the rows listed.
        QCOMPARE(w.dir.Scalar("Select Rows||Kind From Sub_Batch"),
                 QString::number(rows) + QStringLiteral("全部报盘"));
        QCOMPARE(w.dir.Scalar("Select count(*) From Sub_Last"), QString::number(rows));
    }

    // Classes the import made meanwhile are offered afterwards; the list itself is not run again.
    void importOpensTheDialogAndRefillsTheLists() {
        Window w;
        TFrm_Input* f = w.f;
        Choose(f->ComboBox6, "信息工程学院");
        const QString statement = f->ADOQuery1->SQL.Text();
        const int rows = w.Rows();
        QPointer<TFrm_DataImport> seen;
        // The click below returns only after the modal dialog has closed, so the work to be done
        // while it is open is queued first and runs inside the dialog's own event loop. If no
        // dialog is active, seen stays null and the check after the click fails.
        QTimer::singleShot(0, f, [&] {
            seen = qobject_cast<TFrm_DataImport*>(QApplication::activeModalWidget());
            w.dir.Exec("Insert Into Code_BanJInfo(Name,XiS_ID) Values('导入班',1)");
            w.dir.Exec("Insert Into Code_StateList(ID,Name,MasterID) Values(47,'导入区',4)");
            // Moves every registration into class 1, which belongs to the chosen college. Run
            // again, the list would show all of them, so the unchanged row count later proves that
            // it was not.
            w.dir.Exec("Update Info_Students Set ClassID = 1");
            if (seen) Click(seen->BitBtn3);
        });
        Click(f->BitBtn4);
        QVERIFY(seen);
        QCOMPARE(Application()->FindComponent("Frm_DataImport"), seen.data());
        QVERIFY(!seen->isVisible());
        // The entry for all, the two classes of the college and the one just added make 4.
        // ComboBox2 likewise goes from 7 entries to 8.
        QCOMPARE(f->ComboBox1->count(), 4);
        QCOMPARE(f->ComboBox1->itemText(3), QStringLiteral("导入班"));
        QCOMPARE(f->ComboBox2->count(), 8);
        for (TComboBox* box : {f->ComboBox1, f->ComboBox2, f->ComboBox3, f->ComboBox4})
            QCOMPARE(box->ItemIndex(), 0);
        QCOMPARE(f->ADOQuery1->SQL.Text(), statement);
        QCOMPARE(w.Rows(), rows);

        // Opened again: the same dialog.
        QPointer<TFrm_DataImport> again;
        QTimer::singleShot(0, f, [&] {
            again = qobject_cast<TFrm_DataImport*>(QApplication::activeModalWidget());
            if (again) Click(again->BitBtn3);
        });
        Click(f->BitBtn4);
        // The same object is expected the second time: closing hides the dialog and the
        // application keeps it for the next opening.
        QCOMPARE(again.data(), seen.data());
        QVERIFY(w.boxes.AllShown());
    }

    void inputMethodFollowsTheChoiceAndTheField() {
        Window w;
        TFrm_Input* f = w.f;
        Choose(f->ComboBox5, "英语");
        QCOMPARE(PreferredImeName, QStringLiteral("英语"));
        // Opening the window and choosing from the list can leave requests of their own, so the
        // record is emptied just before the three focus moves that are counted.
        g_ime->calls.clear();
        f->Edit2->setFocus();
        f->Edit1->setFocus();
        f->Edit3->setFocus();
        QCOMPARE(g_ime->calls.size(), std::size_t(3));
        QCOMPARE(g_ime->calls[0].control, f->Edit2);
        QCOMPARE(g_ime->calls[0].mode, imClose);
        QCOMPARE(g_ime->calls[1].control, f->Edit1);
        QCOMPARE(g_ime->calls[1].mode, imOpen);
        // The name chosen in ComboBox5 has to travel with the request that opens the input method.
        // For the number and the telephone only the closing mode is checked.
        QCOMPARE(g_ime->calls[1].name, QStringLiteral("英语"));
        QCOMPARE(g_ime->calls[2].mode, imClose);
    }

    void exitFreesTheWindow() {
        Window w;
        QPointer<TFrm_Input> f = w.f;
        QPointer<QMdiSubWindow> sub = f->SubWindow();
        Click(f->BitBtn5);
        // The form may be freed once control is back in the event loop, after the click has
        // returned, so the checks wait for both pointers to turn null before the globals are
        // looked at.
        QTRY_VERIFY(!f);
        QTRY_VERIFY(!sub);
        QCOMPARE(Frm_Input, nullptr);
        QCOMPARE(Application()->FindComponent("Frm_Input"), nullptr);
        QCOMPARE(Unt_Input::EditState, TEditState::Add);  // outlives the window
    }
};

// The application object has to exist before any widget is made and outlive the tests. qExec
// returns the number of failed tests, so the exit code is 0 when none failed.
int main(int argc, char** argv) {
    TApplication app(argc, argv);
    InputTest test;
    return QTest::qExec(&test, argc, argv);
}

#include "tst_input.moc"
