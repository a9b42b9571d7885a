// The class setup dialog shown modally as the main window shows it, its OK button pressed while
// it runs, then the database and the dialog looked at.
#include <QApplication>
#include <QPointer>
#include <QTest>
#include <QTimer>
#include <functional>

#include "data/funpub.h"
#include "reference/Unt_ClassSet.h"
#include "tst_reference.h"

using dialogs::Answer;
using dialogs::Icon;

namespace {

// Shows the dialog modally, does `act` inside its loop, and tells whether it closed itself;
// one left open is closed here so that the test goes on.
bool ClosesAfter(TFrm_ClassSet* dialog, const std::function<void()>& act) {
    bool closed = false;
    QTimer::singleShot(0, dialog, [&] {
        act();
        closed = !dialog->isVisible();
        if (!closed) dialog->Close();
    });
    dialog->ShowModal();
    return closed;
}

// The control that Tab reaches from `from`.
QWidget* NextTabStop(QWidget* from) {
    for (QWidget* w = from->nextInFocusChain(); w && w != from; w = w->nextInFocusChain())
        if ((w->focusPolicy() & Qt::TabFocus) && w->isEnabled()) return w;
    return nullptr;
}

void PressOk(TFrm_ClassSet* dialog) { QTest::mouseClick(dialog->BitBtn1, Qt::LeftButton); }

QString ClassRow(const ProgramDir& dir, const QString& name) {
    return dir.Scalar(
        (OnServer() ? QStringLiteral("Select string_agg(XiS_ID || ':' || pg_typeof(XiS_ID), ',') "
                                     "From Code_BanJInfo Where Name = '")
                    : QStringLiteral("Select Group_Concat(XiS_ID || ':' || typeof(XiS_ID)) From "
                                     "Code_BanJInfo Where Name = '")) +
        name + QStringLiteral("'"));
}

}  // namespace

class ClassSetTest : public QObject {
    Q_OBJECT

  private Q_SLOTS:
    void opensOnTheFirstCollege() {
        ProgramDir dir;
        AddColleges(dir);
        TFrm_ClassSet d;
        QCOMPARE(d.objectName(), QStringLiteral("Frm_ClassSet"));
        QVERIFY(Frm_ClassSet == &d);
        QCOMPARE(d.Caption(), QStringLiteral("班级设定"));
        QCOMPARE(d.Label2->text(), QStringLiteral("选择学院名称"));
        QCOMPARE(d.Label1->text(), QStringLiteral("设定班级名称"));
        QCOMPARE(d.BitBtn1->Caption(), QStringLiteral("确  定"));
        QCOMPARE(d.ComboBox1->Style(), csDropDownList);
        QCOMPARE(d.ComboBox1->ItemIndex(), 0);
        QCOMPARE(d.ComboBox1->Text(), QStringLiteral("信息学院"));
        QCOMPARE(d.Edit1->text(), QString());
        QVERIFY(d.windowFlags() & Qt::WindowCloseButtonHint);
        QVERIFY(!(d.windowFlags() & (Qt::WindowMinimizeButtonHint | Qt::WindowMaximizeButtonHint)));
        QCOMPARE(d.size(), QSize(405, 113));
        // Tab order: class name, button, college.
        QVERIFY(NextTabStop(d.Edit1) == d.BitBtn1);
        QVERIFY(NextTabStop(d.BitBtn1) == d.ComboBox1);
    }

    // Typing at once goes to the class name.
    void theClassNameHasTheFirstFocus() {
        ProgramDir dir;
        AddColleges(dir);
        TFrm_ClassSet d;
        ClosesAfter(&d, [&] {
            QTRY_COMPARE(QApplication::focusWidget(), d.Edit1);
            TypeText(QApplication::focusWidget(), QStringLiteral("软件2班"));
        });
        QCOMPARE(d.Edit1->text(), QStringLiteral("软件2班"));
        QCOMPARE(d.ComboBox1->ItemIndex(), 0);
    }

    // Escape closes the dialog as its close box does, from the field and from the list; nothing
    // is written, the text typed stays for the next opening.
    void escapeClosesIt() {
        ProgramDir dir;
        AddColleges(dir);
        TFrm_ClassSet d;
        for (QWidget* at : {static_cast<QWidget*>(d.Edit1), static_cast<QWidget*>(d.ComboBox1)}) {
            QVERIFY(ClosesAfter(&d, [&] {
                TypeText(d.Edit1, QStringLiteral("软件3班"));
                at->setFocus();
                QTRY_VERIFY(at->hasFocus());
                QTest::keyClick(at, Qt::Key_Escape);
            }));
            QCOMPARE(d.ModalResult, int(mrCancel));
        }
        QCOMPARE(ClassRow(dir, QStringLiteral("软件3班")), QString());
        QVERIFY(d.Edit1->text().startsWith(QStringLiteral("软件3班")));
    }

    // Checked in order: the college, then the class name; nothing is written and the dialog
    // stays open with the focus on the field concerned.
    void refusals_data() {
        QTest::addColumn<bool>("colleges");
        QTest::addColumn<QString>("typed");
        QTest::addColumn<QString>("message");
        QTest::addColumn<QString>("focus");
        QTest::newRow("no college, no class name")
            << false << QString() << QStringLiteral("没有选择所在系所名称，请选择")
            << QStringLiteral("ComboBox1");
        QTest::newRow("no college")
            << false << QStringLiteral("软件1班") << QStringLiteral("没有选择所在系所名称，请选择")
            << QStringLiteral("ComboBox1");
        QTest::newRow("blank class name")
            << true << QStringLiteral("   ") << QStringLiteral("没有设置本班级名称，请输入")
            << QStringLiteral("Edit1");
    }
    void refusals() {
        QFETCH(bool, colleges);
        QFETCH(QString, typed);
        QFETCH(QString, message);
        QFETCH(QString, focus);
        ProgramDir dir;
        if (colleges) AddColleges(dir);
        TFrm_ClassSet d;
        ExpectBoxes boxes;
        boxes.ExpectMessage(message, Icon::Warning, Answer::Ok);
        const bool closed = ClosesAfter(&d, [&] {
            TypeText(d.Edit1, typed);
            PressOk(&d);
            QCOMPARE(d.focusWidget()->objectName(), focus);
        });
        QVERIFY(boxes.AllShown());
        QVERIFY(!closed);
        QCOMPARE(dir.Scalar(QStringLiteral("Select Count(*) From Code_BanJInfo")),
                 colleges ? "2" : "0");
    }

    // The key comes from the CodeList, not from the position: with key 2 gone, the second entry
    // is college 3.
    void addsTheClassUnderTheSelectedCollegesKey() {
        ProgramDir dir;
        AddColleges(dir);
        dir.Exec(QStringLiteral("Delete From Info_Students"));
        dir.Exec(QStringLiteral("Delete From Code_XiS Where ID = 2"));
        TFrm_ClassSet d;
        ExpectBoxes boxes;
        boxes.ExpectMessage(QStringLiteral("设定班级信息成功，可以进行人员参保登记"), Icon::Warning,
                            Answer::Ok);
        const bool closed = ClosesAfter(&d, [&] {
            d.ComboBox1->setItemIndex(1);
            QCOMPARE(d.ComboBox1->Text(), QStringLiteral("外语学院"));
            TypeText(d.Edit1, QStringLiteral(" 英语1班 "));
            PressOk(&d);
        });
        QVERIFY(boxes.AllShown());
        QVERIFY(closed);
        QCOMPARE(ClassRow(dir, "英语1班"), QStringLiteral("3:integer"));
    }

    void shownAgainKeepsItsFieldsAndRefusesTheSameClass() {
        ProgramDir dir;
        AddColleges(dir);
        TFrm_ClassSet d;
        ExpectBoxes boxes;
        boxes.ExpectMessage(QStringLiteral("设定班级信息成功，可以进行人员参保登记"), Icon::Warning,
                            Answer::Ok);
        QVERIFY(ClosesAfter(&d, [&] {
            d.ComboBox1->setItemIndex(2);
            TypeText(d.Edit1, QStringLiteral("法语1班"));
            PressOk(&d);
        }));
        // Shown again: the same name and college; OK now finds the class and closes.
        boxes.ExpectMessage(QStringLiteral("输入的班级名称已经存在，不需要再次输入"), Icon::Warning,
                            Answer::Ok);
        QVERIFY(ClosesAfter(&d, [&] {
            QCOMPARE(d.Edit1->text(), QStringLiteral("法语1班"));
            QCOMPARE(d.ComboBox1->Text(), QStringLiteral("外语学院"));
            PressOk(&d);
        }));
        // A name used in another college counts as existing too, in any case of its letters.
        for (const char* name : {"A会计1班", "a会计1班"}) {
            boxes.ExpectMessage(QStringLiteral("输入的班级名称已经存在，不需要再次输入"),
                                Icon::Warning, Answer::Ok);
            QVERIFY(ClosesAfter(&d, [&] {
                d.ComboBox1->setItemIndex(0);
                d.Edit1->setText(QString::fromUtf8(name));
                PressOk(&d);
            }));
        }
        QVERIFY(boxes.AllShown());
        QCOMPARE(ClassRow(dir, "法语1班"), QStringLiteral("3:integer"));
        QCOMPARE(ClassRow(dir, "A会计1班"), QStringLiteral("2:integer"));
    }

    void aRefusedInsertKeepsTheDialogOpen() {
        if (OnServer()) QSKIP("the refusing trigger is written in the file engine's dialect");
        ProgramDir dir;
        AddColleges(dir);
        dir.Exec(
            QStringLiteral("Create Trigger NoClasses Before Insert On Code_BanJInfo "
                           "Begin Select Raise(Abort, 'no more classes'); End"));
        TFrm_ClassSet d;
        ExpectBoxes boxes;
        boxes.ExpectMessage(QString(), Icon::Warning, Answer::Ok);
        const bool closed = ClosesAfter(&d, [&] {
            TypeText(d.Edit1, QStringLiteral("德语1班"));
            PressOk(&d);
        });
        QVERIFY(boxes.AllShown());
        QVERIFY(!closed);
        QCOMPARE(d.Edit1->text(), QStringLiteral("德语1班"));
        QCOMPARE(ClassRow(dir, "德语1班"), QString());
    }
};

REGISTER_TEST(ClassSetTest);

#include "tst_classset.moc"
