#include <QHeaderView>
#include <QItemSelectionModel>
#include <QScrollBar>
#include <QSignalSpy>
#include <QTableView>
#include <QTest>

#include "data/funpub.h"
#include "platform/grid/dbgrideh.h"
#include "testsupport.h"
#include "tst_grid.h"

void ExecBound(TADOConnection* conn, const QString& sql, const QVariantList& values) {
    TADOQuery q;
    q.SetConnection(conn);
    q.SQL.Add(sql);
    q.Parameters = values;
    q.ExecSQL();
}

namespace {

// The college list of the basic settings window. Names sort in pinyin order: 丁 ding, 七 qi,
// 三 san, 万 wan, 一 yi, so by name descending the SIDs read BEACD; by SID they are A to E.
struct CollegeGrid {
    ProgramDir pd;
    TADOQuery q;
    TDataSource ds;
    TDBGridEh grid;

    CollegeGrid() {
        const QStringList names{"一学院", "三学院", "七学院", "丁学院", "万学院"};
        const QStringList sids{"B", "A", "C", "D", "E"};
        for (int i = 0; i < names.size(); ++i)
            ExecBound(pd.Connection(), "Insert Into Code_XiS (Name, SID) Values (?, ?)",
                      {names[i], sids[i]});
        q.SetConnection(pd.Connection());
        q.SQL.Add("Select * from Code_XiS ORder by ID");
        q.Open();
        ds.SetDataSet(&q);
        grid.Columns().Add("Name", "学院名称", 239, Qt::AlignHCenter);
        grid.Columns().Add("SID", "标识", 59, Qt::AlignHCenter);
        grid.SetDataSource(&ds);
    }

    void Show(int width = 400, int height = 300) {
        grid.resize(width, height);
        grid.show();
        QVERIFY(QTest::qWaitForWindowExposed(&grid));
    }

    QAbstractItemModel* Model() const { return grid.View()->model(); }
    QString Cell(int row, int column) const {
        return Model()->index(row, column).data().toString();
    }
    // The SID column top to bottom.
    QString SidOrder() const {
        QString s;
        for (int r = 0; r < Model()->rowCount(); ++r) s += Cell(r, 1);
        return s;
    }

    void ClickTitle(int column, Qt::KeyboardModifiers mods = {}) {
        QHeaderView* h = grid.View()->horizontalHeader();
        QPoint at(h->sectionViewportPosition(column) + h->sectionSize(column) / 3, h->height() / 2);
        QTest::mouseClick(h->viewport(), Qt::LeftButton, mods, at);
    }
    void ClickRow(int row) {
        QTableView* v = grid.View();
        QTest::mouseClick(v->viewport(), Qt::LeftButton, {},
                          v->visualRect(Model()->index(row, 0)).center());
    }
};

// The title-click handler of the basic settings window: the clicked field, ascending when its
// marker is smDownEh and descending otherwise, as the data set's sort order.
void SortByTitle(int, TColumnEh* column) {
    QString sort =
        column->FieldName() + (column->Title().SortMarker() == smDownEh ? QStringLiteral(" ASC")
                                                                        : QStringLiteral(" DESC"));
    column->Grid()->DataSource()->DataSet()->SetSort(sort);
}

}  // namespace

void TestGrid::modelReadsTheQueryRows() {
    CollegeGrid g;
    QAbstractItemModel* m = g.Model();
    QCOMPARE(m->rowCount(), 5);
    QCOMPARE(m->columnCount(), 2);
    QCOMPARE(g.Cell(0, 0), QStringLiteral("一学院"));
    QCOMPARE(g.Cell(1, 1), QStringLiteral("A"));
    QCOMPARE(m->headerData(0, Qt::Horizontal).toString(), QStringLiteral("学院名称"));
    QVERIFY(!(m->flags(m->index(0, 0)) & Qt::ItemIsEditable));

    // Serial numbers in the indicator column only when asked for.
    QCOMPARE(m->headerData(2, Qt::Vertical).toString(), QString());
    g.grid.SetShowRecNo(true);
    QCOMPARE(m->headerData(2, Qt::Vertical).toString(), QStringLiteral("3"));

    const QColor moneyGreen(192, 220, 192);
    g.grid.SetOddRowColor(moneyGreen);
    QCOMPARE(m->index(1, 0).data(Qt::BackgroundRole).value<QColor>(), moneyGreen);
    QVERIFY(!m->index(2, 0).data(Qt::BackgroundRole).isValid());

    g.grid.Columns()[1]->SetVisible(false);
    QVERIFY(g.grid.View()->isColumnHidden(1));
    QCOMPARE(g.grid.VisibleColumns().size(), 1);
    QCOMPARE(g.grid.View()->horizontalHeader()->sectionSize(0), 239);

    // A query run again with another result is shown with it.
    g.q.Close();
    g.q.SQL.Clear();
    g.q.SQL.Add("Select * from Code_XiS Where SID > 'B' ORder by ID");
    g.q.Open();
    QCOMPARE(m->rowCount(), 3);
    QCOMPARE(g.Cell(0, 0), QStringLiteral("七学院"));
}

void TestGrid::redrawWaitsForEnableControls() {
    CollegeGrid g;
    g.grid.SumList().SetActive(true);
    g.grid.SetFooterRowCount(1);
    g.grid.Columns()[1]->Footer().ValueType = fvtCount;
    QCOMPARE(g.grid.FooterText(0, 1), QStringLiteral("5"));

    ExecBound(g.pd.Connection(), "Insert Into Code_XiS (Name, SID) Values (?, ?)", {"新学院", "F"});
    g.q.DisableControls();
    g.q.DisableControls();
    g.q.Close();
    g.q.Open();
    g.q.EnableControls();
    QCOMPARE(g.Model()->rowCount(), 5);  // one DisableControls still unmatched
    QCOMPARE(g.grid.FooterText(0, 1), QStringLiteral("5"));
    g.q.EnableControls();
    QCOMPARE(g.Model()->rowCount(), 6);
    QCOMPARE(g.grid.FooterText(0, 1), QStringLiteral("6"));
}

void TestGrid::currentRowFollowsBothWays() {
    CollegeGrid g;
    g.Show();
    g.q.SetRecNo(3);
    QCOMPARE(g.grid.View()->currentIndex().row(), 2);
    QVERIFY(g.grid.View()->selectionModel()->isRowSelected(2, {}));

    g.ClickRow(3);
    QCOMPARE(g.q.RecNo(), 4);
    QTest::keyClick(g.grid.View(), Qt::Key_Down);
    QCOMPARE(g.q.RecNo(), 5);
    QCOMPARE(g.q.FieldByName("Name").AsString(), QStringLiteral("万学院"));
}

void TestGrid::titleClicksAdvanceMarkers_data() {
    QTest::addColumn<QStringList>("clicks");  // column index, "^" before it: with Ctrl
    QTest::addColumn<QString>("markers");     // Name's and SID's marker afterwards
    QTest::addColumn<QString>("order");       // SID column top to bottom

    QTest::newRow("first click sorts descending") << QStringList{"1"} << "-v"
                                                  << "EDCBA";
    QTest::newRow("second click ascending") << QStringList{"1", "1"} << "-^"
                                            << "ABCDE";
    QTest::newRow("third click descending again") << QStringList{"1", "1", "1"} << "-v"
                                                  << "EDCBA";
    QTest::newRow("other column starts descending") << QStringList{"1", "1", "0"} << "v-"
                                                    << "BEACD";
    QTest::newRow("ctrl leaves other markers") << QStringList{"1", "^0"} << "vv"
                                               << "BEACD";
    QTest::newRow("ctrl on an up marker clears it") << QStringList{"^1", "^1", "^1"} << "--"
                                                    << "EDCBA";
    QTest::newRow("plain click after ctrl clears others") << QStringList{"^1", "^0", "1"} << "-^"
                                                          << "ABCDE";
}

void TestGrid::titleClicksAdvanceMarkers() {
    QFETCH(QStringList, clicks);
    QFETCH(QString, markers);
    QFETCH(QString, order);
    CollegeGrid g;
    g.Show();
    QObject::connect(&g.grid, &TDBGridEh::OnTitleBtnClick, &g.grid, &SortByTitle);
    for (QString c : clicks) {
        bool ctrl = c.startsWith('^');
        g.ClickTitle(c.remove('^').toInt(), ctrl ? Qt::ControlModifier : Qt::NoModifier);
    }
    auto sign = [](TSortMarkerEh m) { return m == smNoneEh ? '-' : m == smDownEh ? 'v' : '^'; };
    QString shown;
    shown += sign(g.grid.Columns()[0]->Title().SortMarker());
    shown += sign(g.grid.Columns()[1]->Title().SortMarker());
    QCOMPARE(shown, markers);
    QCOMPARE(g.SidOrder(), order);
}

void TestGrid::failingTitleHandlerLeavesMarkers() {
    CollegeGrid g;
    g.grid.Columns().Add("XiS_Name", "学院名称", 100);  // a field the college list lacks
    g.Show();
    QObject::connect(&g.grid, &TDBGridEh::OnTitleBtnClick, &g.grid, &SortByTitle);
    ExpectBoxes boxes;
    boxes.ExpectError();
    g.ClickTitle(2);
    QVERIFY(boxes.AllShown());
    QCOMPARE(g.grid.Columns()[2]->Title().SortMarker(), smNoneEh);
    QCOMPARE(g.SidOrder(), QStringLiteral("BACDE"));
}

void TestGrid::footersFollowData() {
    CollegeGrid g;
    TDBGridEh& grid = g.grid;
    grid.Columns().Add("ID", "编号", 50);
    grid.SetFooterRowCount(2);
    TColumnEh* name = grid.Columns()[0];
    TColumnFooterEh* label = name->Footers().Add();
    label->ValueType = fvtStaticText;
    label->Value = "记录数";
    name->Footers().Add()->ValueType = fvtFieldValue;
    grid.Columns()[1]->Footer().ValueType = fvtCount;  // default footer: shown on both rows
    TColumnEh* id = grid.Columns()[2];
    id->Footers().Add()->ValueType = fvtSum;
    id->Footers().Add()->ValueType = fvtAvg;

    // Computed footers stay empty until the sum list is active; static texts show at once.
    QCOMPARE(grid.FooterText(0, 0), QStringLiteral("记录数"));
    QCOMPARE(grid.FooterText(0, 1), QString());
    grid.SumList().SetActive(true);

    auto rows = [&] {
        QStringList out;
        for (int r = 0; r < 2; ++r) {
            QStringList line;
            for (int c = 0; c < 3; ++c) line << grid.FooterText(r, c);
            out << line.join('|');
        }
        return out;
    };
    g.q.SetRecNo(2);
    QCOMPARE(rows(), (QStringList{"记录数|5|15", "三学院|5|3"}));

    ExecBound(g.pd.Connection(), "Insert Into Code_XiS (Name, SID) Values (?, ?)", {"新学院", "F"});
    RefreshKeepPosition(&g.q);
    QCOMPARE(rows(), (QStringList{"记录数|6|21", "三学院|6|3.5"}));

    ExecBound(g.pd.Connection(), "Delete From Code_XiS Where ID <= ?", {3});
    RefreshKeepPosition(&g.q);
    g.q.SetRecNo(1);
    QCOMPARE(rows(), (QStringList{"记录数|3|15", "丁学院|3|5"}));
}

void TestGrid::footerStripFollowsColumns() {
    CollegeGrid g;
    g.grid.Columns().Add("ID", "编号", 120);
    g.grid.SetFooterRowCount(1);
    g.Show(260, 200);  // narrower than the columns: the view scrolls sideways
    QTableView* v = g.grid.View();
    QHeaderView* h = v->horizontalHeader();

    auto check = [&](const char* when) {
        for (int c = 0; c < 3; ++c) {
            QRect cell = g.grid.FooterCellRect(0, c);
            int x = h->viewport()->mapTo(&g.grid, QPoint(h->sectionViewportPosition(c), 0)).x();
            QVERIFY2(cell.x() == x && cell.width() == h->sectionSize(c),
                     qPrintable(QStringLiteral("%1, column %2: footer %3+%4, title %5+%6")
                                    .arg(when)
                                    .arg(c)
                                    .arg(cell.x())
                                    .arg(cell.width())
                                    .arg(x)
                                    .arg(h->sectionSize(c))));
            QVERIFY(cell.top() >= v->geometry().bottom());
        }
    };
    check("shown");
    h->resizeSection(0, 100);
    QCOMPARE(g.grid.Columns()[0]->Width(), 100);
    check("resized");
    v->horizontalScrollBar()->setValue(v->horizontalScrollBar()->maximum());
    QVERIFY(v->horizontalScrollBar()->value() > 0);
    check("scrolled");
    h->moveSection(0, 2);
    check("moved");
    QCOMPARE(g.grid.VisibleColumns().first()->FieldName(), QStringLiteral("SID"));
}

void TestGrid::selectAllAndDoubleClick() {
    CollegeGrid g;
    g.Show();
    g.grid.Selection().SelectAll();
    QCOMPARE(g.grid.Selection().SelectionType(), gstAll);
    for (int r = 0; r < 5; ++r) QVERIFY(g.grid.View()->selectionModel()->isRowSelected(r, {}));
    QCOMPARE(g.grid.SelectedRows(), (std::vector<int>{0, 1, 2, 3, 4}));

    g.ClickRow(2);
    QCOMPARE(g.grid.Selection().SelectionType(), gstNon);
    QCOMPARE(g.grid.SelectedRows(), std::vector<int>{2});
    QVERIFY(!g.grid.View()->selectionModel()->isRowSelected(0, {}));

    QSignalSpy dbl(&g.grid, &TDBGridEh::OnDblClick);
    QTest::mouseDClick(g.grid.View()->viewport(), Qt::LeftButton, {}, QPoint(20, 5));
    QCOMPARE(dbl.count(), 1);
    // An empty grid still reports the double-click; the window decides what it means.
    g.q.Close();
    QCOMPARE(g.Model()->rowCount(), 0);
    QTest::mouseDClick(g.grid.View()->viewport(), Qt::LeftButton, {}, QPoint(20, 5));
    QCOMPARE(dbl.count(), 2);
}

namespace {

// A list of `n` numbered rows in a grid with a record-count footer.
struct LongList {
    ProgramDir pd;
    TADOQuery q;
    TDataSource ds;
    TDBGridEh grid;

    explicit LongList(int n) {
        ExecBound(pd.Connection(),
                  "Create Table L As With Recursive n(i) As (Select 1 Union All "
                  "Select i + 1 From n Where i < ?) Select printf('%07d', i) As ID, i As N, "
                  "printf('%0200d', i) As Pad From n",
                  {n});
        q.SetConnection(pd.Connection());
        ds.SetDataSet(&q);
        grid.Columns().Add("ID", "编号", 60);
        grid.Columns().Add("N", "序号", 60);
        grid.SetDataSource(&ds);
        grid.SumList().SetActive(true);
        grid.SetFooterRowCount(1);
        grid.Columns()[1]->Footer().ValueType = fvtCount;
        Open("Select ID, N, Pad From L Order by N");
    }
    void Open(const char* sql) {
        q.Close();
        q.SQL.Clear();
        q.SQL.Add(sql);
        q.Open();
    }
    int Shown() const { return grid.View()->model()->rowCount(); }
};

}  // namespace

// The grid shows the first rows of a long list at once and gets the rest from the event loop;
// its footer counts once the list is complete.
void TestGrid::longListShowsFirstRowsFirst() {
    LongList l(300000);
    QVERIFY(l.q.Fetching());
    QVERIFY(l.Shown() > 0 && l.Shown() < 300000);
    QCOMPARE(l.grid.FooterText(0, 1, false), QString());
    QCOMPARE(l.grid.View()->model()->data(l.grid.View()->model()->index(0, 0)).toString(),
             QStringLiteral("0000001"));
    QSignalSpy fetched(&l.q, &TADOQuery::RowsFetched);
    QTRY_VERIFY(!l.q.Fetching());
    QVERIFY(!fetched.isEmpty());
    QCOMPARE(fetched.last().at(0).toBool(), true);
    QCOMPARE(l.Shown(), 300000);
    QCOMPARE(l.grid.FooterText(0, 1, false), QStringLiteral("300000"));

    // A list started while another loads replaces it; the old one sends nothing more.
    l.Open("Select ID, N, Pad From L Order by N Desc");
    QVERIFY(l.q.Fetching());
    l.Open("Select ID, N From L Where N <= 3");
    QVERIFY(!l.q.Fetching());
    QTest::qWait(50);
    QCOMPARE(l.Shown(), 3);
    QCOMPARE(l.grid.FooterText(0, 1, false), QStringLiteral("3"));
}

// What needs the whole list or the connection waits for the rows, and sees the list as it was
// when it was opened.
void TestGrid::fetchingListMeetsOtherWork() {
    LongList l(300000);
    QVERIFY(l.q.Fetching());
    // Another statement on the connection: the list is completed before it runs.
    ExecBound(l.pd.Connection(), "Insert Into L (ID, N) Values (?, ?)", {"0300001", 300001});
    QVERIFY(!l.q.Fetching());
    QCOMPARE(l.q.RecordCount(), 300000);
    QCOMPARE(l.Shown(), 300000);

    l.Open("Select ID, N, Pad From L Order by N");
    QVERIFY(l.q.Fetching());
    l.q.SetRecNo(250000);  // a row further on is fetched as far as needed
    QCOMPARE(l.q.FieldByName("N").AsString(), QStringLiteral("250000"));
    QCOMPARE(l.grid.FooterText(0, 1), QStringLiteral("300001"));  // waits for the count
    QVERIFY(!l.q.Fetching());
}

// A list opened again returns to its row without waiting for it: the window goes on, and the
// cursor moves when the row arrives; a move or a list of the user's own meanwhile wins.
void TestGrid::returnToARowWaitsForIt() {
    struct Case {
        const char* name;
        const char* change;    // run before the list is opened again
        const char* undo;      // puts the table back for the next case
        const char* meantime;  // "wait", "move", "list" or nothing
        const char* landsOn;   // the current ID at the end
    };
    const Case cases[] = {
        {"record moved down", "Insert Into L (ID, N) Values ('0000000', 0)",
         "Delete From L Where N = 0", "", "0150000"},
        {"record gone: same position", "Delete From L Where ID = '0150000'",
         "Insert Into L Values ('0150000', 150000, printf('%0200d', 150000))", "", "0150001"},
        {"row needed meanwhile", "", "", "wait", "0150000"},
        {"moved by the user meanwhile", "", "", "move", "0000005"},
        {"another list meanwhile", "", "", "list", "0000003"},
    };
    LongList l(300000);  // one table for every case: it takes a while to make
    for (const Case& c : cases) {
        const QByteArray name(c.name);
        l.Open("Select ID, N, Pad From L Order by N");
        l.q.SetRecNo(150000);
        TBookmark mark = l.q.GetBookmark();
        if (*c.change) ExecBound(l.pd.Connection(), c.change, {});
        l.Open("Select ID, N, Pad From L Order by N");
        QVERIFY2(l.q.Fetching(), name);
        l.q.GotoBookmarkWhenFetched(mark);
        l.q.FreeBookmark(mark);
        QVERIFY2(l.q.Fetching(), name);  // nothing was fetched ahead for it
        QVERIFY2(l.q.Locating(), name);
        QCOMPARE(l.q.RecNo(), 1);
        const QString meantime = QString::fromLatin1(c.meantime);
        if (meantime == "wait") {
            l.q.WaitForLocate();
            QVERIFY2(!l.q.Locating(), name);
            QCOMPARE(l.q.FieldByName("ID").AsString(), QLatin1String(c.landsOn));
        }
        if (meantime == "move") l.q.SetRecNo(5);
        if (meantime == "list") l.Open("Select ID, N From L Where N <= 3 Order by N Desc");
        QTRY_VERIFY(!l.q.Fetching());
        QVERIFY2(!l.q.Locating(), name);
        QCOMPARE(l.q.FieldByName("ID").AsString(), QLatin1String(c.landsOn));
        const int row = l.q.RecNo() - 1;
        QTRY_COMPARE(l.grid.View()->currentIndex().row(), row);
        if (*c.undo) ExecBound(l.pd.Connection(), c.undo, {});
    }
}
