// The import window driven as a clerk drives it: a list chosen in the file dialog, the matching
// corrected in a drop-down, the counts read, the rows imported, the others saved for the monitor.
#include <QAbstractItemView>
#include <QApplication>
#include <QInputMethodEvent>
#include <QLineEdit>
#include <QMdiArea>
#include <QMdiSubWindow>
#include <QPointer>
#include <QTableView>
#include <QTemporaryDir>
#include <QTest>

#include "platform/controls/application.h"
#include "sheetfixtures.h"
#include "sheetimport/Unt_SheetImport.h"
#include "testsupport.h"

using dialogs::Answer;

namespace {

struct Window {
    ExpectBoxes boxes;
    ProgramDir dir{{.demo = true}};
    QMdiArea area;
    QPointer<TFrm_SheetImport> f;

    Window() {
        f = new TFrm_SheetImport;
        Application()->Own(f);
        area.resize(1000, 720);
        area.addSubWindow(f)->showMaximized();
        area.show();
        if (!QTest::qWaitForWindowActive(&area)) qFatal("window not active");
    }
    ~Window() {
        if (f) delete f.data();
    }
    int Count() const {
        return dir.Scalar(QStringLiteral("Select count(*) From Info_Students")).toInt();
    }
};

// The user opens the list and picks the entry with this text.
void Choose(TComboBox* box, const QString& text) { ChooseEntry(box, text); }

QString Cell(QTableView* view, int row, int column) {
    return view->model()->index(row, column).data().toString();
}

}  // namespace

class TestSheetWindow : public QObject {
    Q_OBJECT

  private Q_SLOTS:
    // A list without telephone title nor class column: the clerk points 联系电话 at its column
    // and chooses the college and types the class; the counts follow; the ready rows go in and
    // the others come back as a file.
    void importsAList() {
        Window w;
        TFrm_SheetImport* f = w.f;
        QCOMPARE(f->Caption(), QStringLiteral("导入表格名单"));
        QCOMPARE(f->BitBtn2->Caption(), QStringLiteral("导  入"));
        QVERIFY(!f->BitBtn2->isEnabled());
        QCOMPARE(f->ComboBox2->count(), 3);  // the colleges

        QTemporaryDir tmp;
        const QString list = tmp.filePath(QStringLiteral("文一班.xlsx"));
        QVariantList bad = ListRow(QStringLiteral("孙三"), mkdb::IdNumberFor(9003));
        bad[4] = QStringLiteral("博士生");
        FixtureRows rows{
            {QStringLiteral("姓名"), QStringLiteral("身份证号"), QStringLiteral("联络方式"),
             QStringLiteral("家庭地址"), QStringLiteral("人员类别"), QStringLiteral("身份情况"),
             QStringLiteral("户籍所属城区")},
            ListRow(QStringLiteral("赵一"), mkdb::IdNumberFor(9001)).mid(0, 7),
            ListRow(QStringLiteral("钱二"), mkdb::IdNumberFor(9002)).mid(0, 7),
            bad.mid(0, 7),
            ListRow(QStringLiteral("李四"), mkdb::IdNumberFor(5)).mid(0, 7)};
        MakeXlsx(list, rows);
        w.boxes.ExpectOpen(list);
        QTest::mouseClick(f->BitBtn1, Qt::LeftButton);
        QVERIFY(w.boxes.AllShown());
        QCOMPARE(f->Edit1->text(), list);
        QCOMPARE(f->ComboBox1->Text(), QStringLiteral("Sheet1"));
        QCOMPARE(f->ComboBox4->Text(), QStringLiteral("A 姓名"));
        QCOMPARE(f->ComboBox6->Text(), QStringLiteral("（无）"));
        QCOMPARE(f->TableView1->model()->rowCount(), 4);
        QCOMPARE(f->Label14->text(),
                 QStringLiteral("可导入 0 行，拒绝 4 行，已登记 0 行。表格中没有以下列："
                                "联系电话、学院、班级"));
        QCOMPARE(Cell(f->TableView1, 0, 1), QStringLiteral("没有所在学院"));
        QVERIFY(!f->BitBtn2->isEnabled());

        Choose(f->ComboBox6, QStringLiteral("C 联络方式"));
        Choose(f->ComboBox2, QStringLiteral("信息工程学院"));
        // Typed through the input method, as Chinese text is.
        QInputMethodEvent typed;
        typed.setCommitString(QStringLiteral("文一班"));
        QApplication::sendEvent(f->ComboBox3->lineEdit(), &typed);
        QTRY_COMPARE(f->Label14->text(), QStringLiteral("可导入 2 行，拒绝 1 行，已登记 1 行"));
        QCOMPARE(Cell(f->TableView1, 0, 0), QStringLiteral("可导入"));
        QCOMPARE(Cell(f->TableView1, 0, 1), QStringLiteral("将在信息工程学院新建班级“文一班”"));
        QCOMPARE(Cell(f->TableView1, 2, 1), QStringLiteral("人员类别“博士生”不在代码表中"));
        QCOMPARE(f->TableView1->model()->headerData(2, Qt::Vertical).toInt(), 4);

        w.boxes.ExpectMessage(
            QStringLiteral("是否导入可导入的 2 行? 拒绝的 1 行和已登记的 1 行不导入。"),
            Answer::Yes);
        w.boxes.ExpectMessage(QStringLiteral("导入完成：导入 2 行，拒绝 1 行，已登记 1 行"));
        QTest::mouseClick(f->BitBtn2, Qt::LeftButton);
        QVERIFY(w.boxes.AllShown());
        QCOMPARE(w.Count(), 22);
        QCOMPARE(Cell(f->TableView1, 0, 0), QStringLiteral("已导入"));
        QCOMPARE(f->Label14->text(), QStringLiteral("已导入 2 行，拒绝 1 行，已登记 1 行"));
        QVERIFY(!f->BitBtn2->isEnabled());  // a list goes in once

        const QString back = tmp.filePath(QStringLiteral("退回"));
        w.boxes.ExpectSave(back, 2);
        QTest::mouseClick(f->BitBtn3, Qt::LeftButton);
        QVERIFY(w.boxes.AllShown());
        const TSheet returned = ReadSheet(back + QStringLiteral(".csv"));
        QCOMPARE(returned.rows.size(), 3);
        QCOMPARE(returned.rows.at(0).last().text, QStringLiteral("未导入原因"));
        QCOMPARE(returned.rows.at(1).at(0).text, QStringLiteral("孙三"));
        QCOMPARE(returned.rows.at(2).at(1).text, mkdb::IdNumberFor(5));
    }

    // A class monitor's list as it comes: a title line above the titles, only name, number and
    // telephone. Its file name typed and Enter; the title row found; the coded values and the
    // class chosen in the window, the address the registration window's own. Another title row
    // chosen by hand matches its titles instead.
    void listAsItComes() {
        Window w;
        TFrm_SheetImport* f = w.f;
        QTemporaryDir tmp;
        const QString list = tmp.filePath(QStringLiteral("class2.xlsx"));
        FixtureRows rows{{QStringLiteral("护理学院2023级2班 学生医保参保名单")},
                         {},
                         {QStringLiteral("序号"), QStringLiteral("姓名"),
                          QStringLiteral("身份证号码"), QStringLiteral("手机号")}};
        for (int i = 0; i < 3; ++i)
            rows << QVariantList{double(i + 1), QStringLiteral("学生%1").arg(i),
                                 mkdb::IdNumberFor(9100 + i),
                                 QStringLiteral("1390000000%1").arg(i)};
        MakeXlsx(list, rows);

        f->Edit1->setFocus();
        QTest::keyClicks(f->Edit1, list);
        QTest::keyClick(f->Edit1, Qt::Key_Return);
        QCOMPARE(f->TableView1->model()->rowCount(), 3);
        QCOMPARE(f->ComboBox16->Text(), QStringLiteral("第 3 行：序号 姓名 身份证号码 手机号"));
        QCOMPARE(f->ComboBox5->Text(), QStringLiteral("C 身份证号码"));
        QCOMPARE(f->Label14->text(),
                 QStringLiteral("可导入 0 行，拒绝 3 行，已登记 0 行。表格中没有以下列："
                                "学院、班级、人员类别、身份情况、户籍所属城区"));

        Choose(f->ComboBox2, QStringLiteral("信息工程学院"));
        QInputMethodEvent typed;
        typed.setCommitString(QStringLiteral("护理2班"));
        QApplication::sendEvent(f->ComboBox3->lineEdit(), &typed);
        Choose(f->ComboBox13, QStringLiteral("本科生"));
        Choose(f->ComboBox14, QStringLiteral("本地户籍"));
        QCOMPARE(Cell(f->TableView1, 0, 1), QStringLiteral("没有户籍所属城区"));
        Choose(f->ComboBox15, QStringLiteral("第二城区"));
        QCOMPARE(f->Label14->text(), QStringLiteral("可导入 3 行，拒绝 0 行，已登记 0 行"));
        QCOMPARE(Cell(f->TableView1, 0, 5), QStringLiteral("Quorvan"));

        // By hand, the title line: none of its titles is a field.
        Choose(f->ComboBox16, QStringLiteral("第 1 行：护理学院2023级2班 学生医保参保名单"));
        QCOMPARE(f->ComboBox4->Text(), QStringLiteral("（无）"));
        QCOMPARE(f->TableView1->model()->rowCount(), 4);
        QCOMPARE(f->Check().ready, 0);
        Choose(f->ComboBox16, QStringLiteral("第 3 行：序号 姓名 身份证号码 手机号"));
        QCOMPARE(f->Check().ready, 3);

        w.boxes.ExpectMessage(QStringLiteral("是否导入这 3 行?"), Answer::Yes);
        w.boxes.ExpectMessage(QStringLiteral("导入完成：导入 3 行，拒绝 0 行，已登记 0 行"));
        QTest::mouseClick(f->BitBtn2, Qt::LeftButton);
        QVERIFY(w.boxes.AllShown());
        QCOMPARE(w.dir
                     .Scalar(QStringLiteral(
                         "Select count(*) From Info_Students s Join Code_BanJInfo b On b.ID = "
                         "s.ClassID Where b.Name = '护理2班' And b.XiS_ID = 1 And s.SortID = '11' "
                         "And s.SFQK = '21' And s.AreaID = '42' And s.Address = 'Quorvan'"))
                     .toInt(),
                 3);
    }

    // A file name typed that is no file says so, and the name stays to be corrected.
    void typedNameMissing() {
        Window w;
        w.f->Edit1->setFocus();
        QTest::keyClicks(w.f->Edit1, QStringLiteral("/nonexistent/list.xlsx"));
        w.boxes.ExpectMessage(QString());
        QTest::keyClick(w.f->Edit1, Qt::Key_Return);
        QVERIFY(w.boxes.AllShown());
        QCOMPARE(w.f->Edit1->text(), QStringLiteral("/nonexistent/list.xlsx"));
        QVERIFY(!w.f->BitBtn2->isEnabled());
    }

    // A file that cannot be read says why and leaves nothing to import.
    void damagedFile() {
        Window w;
        QTemporaryDir tmp;
        const QString path = tmp.filePath(QStringLiteral("坏.xlsx"));
        WriteBytes(path, "PK\x03\x04broken");
        w.boxes.ExpectOpen(path);
        w.boxes.ExpectMessage(QString());
        QTest::mouseClick(w.f->BitBtn1, Qt::LeftButton);
        QVERIFY(w.boxes.AllShown());
        QVERIFY2(w.boxes.Log().last().contains(QStringLiteral("已损坏")),
                 qPrintable(w.boxes.Log().last()));
        QVERIFY(!w.f->BitBtn2->isEnabled());
        QCOMPARE(w.f->TableView1->model()->rowCount(), 0);
    }
};

std::unique_ptr<QObject> MakeWindowTest() { return std::make_unique<TestSheetWindow>(); }

#include "tst_window.moc"
