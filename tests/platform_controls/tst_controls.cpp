// The controls as the windows use them: a form file with promoted widgets, Enter as Tab, the
// user's changes against the program's, the close of a drop-down list, key filtering, and the
// input-method settings applied after OnEnter.
#include <QAbstractItemView>
#include <QApplication>
#include <QClipboard>
#include <QContextMenuEvent>
#include <QInputMethodQueryEvent>
#include <QKeyEvent>
#include <QMdiArea>
#include <QMdiSubWindow>
#include <QMenu>
#include <QPointer>
#include <QTest>
#include <QTimer>

#include "platform/controls/application.h"
#include "platform/controls/dosmove.h"
#include "platform/controls/form.h"
#include "platform/ime/ime.h"
#include "testsupport.h"
#include "ui_enterform.h"

namespace {

// Records what the controls ask of the platform's input-method service.
class RecordingBackend : public ime::Backend {
  public:
    // Only borrows the list: it must outlive the last Apply or RestoreDefault, including those
    // that come while a form is being destroyed. A test therefore declares its log before its
    // form.
    explicit RecordingBackend(QStringList* log) : log_(log) {}
    QString Kind() const override { return QStringLiteral("recording"); }
    QStringList InstalledNames() override { return {QStringLiteral("拼音")}; }
    // Writes the mode as its number and the name last, so an empty name leaves a trailing blank:
    // "apply Edit1 <mode> ". The comparisons in imeSettingsFollowOnEnter count on that blank.
    void Apply(QWidget* control, TImeMode mode, const QString& name) override {
        *log_ << QStringLiteral("apply %1 %2 %3").arg(control->objectName()).arg(mode).arg(name);
    }
    void RestoreDefault(QWidget* control) override {
        *log_ << QStringLiteral("restore %1").arg(control->objectName());
    }

  private:
    QStringList* log_;
};

// Puts the question to the focus object itself by a synchronous event, so the answer is the
// control's current one. Some widget must have the focus before the call.
bool ImEnabledForFocus() {
    QInputMethodQueryEvent query(Qt::ImEnabled);
    QCoreApplication::sendEvent(QGuiApplication::focusObject(), &query);
    return query.value(Qt::ImEnabled).toBool();
}

// The form of enterform.ui, shown and active.
struct EnterForm {
    TForm form;
    Ui::TFrm_Enter ui;
    TDosMove* dosMove = nullptr;
    EnterForm() {
        ui.setupUi(&form);
        dosMove = new TDosMove(&form);
        // Both boxes get the same three entries, at indexes 0 to 2. The tests rely on this: one
        // clicks row 2, another expects the count to be still 3.
        for (const char* s : {"一", "二", "三"}) {
            ui.ComboBox1->Items().Add(QString::fromUtf8(s));
            ui.ComboBox2->Items().Add(QString::fromUtf8(s));
        }
        form.show();
        form.activateWindow();
    }
};

// Opens the list and returns its window, which is the top-level window holding the view, not the
// box's own form. Returns null if that window does not appear in time; callers check this first,
// since a helper with a return value cannot use QVERIFY itself.
QWidget* OpenPopup(TComboBox* box) {
    box->showPopup();
    QWidget* popup = box->view()->window();
    return QTest::qWaitForWindowExposed(popup) ? popup : nullptr;
}

}  // namespace

// QTest runs each private slot as a test on one object; a slot ending in _data supplies the rows
// for its namesake, and cleanup() follows each run. The class has no fields, so tests share
// nothing through it: each builds its own widgets, most through EnterForm, and counts signals in
// locals captured by reference. Focus and key tests wait for the window to be active, because
// widgets in an inactive window do not get the keyboard focus.
class ControlsTest : public QObject {
    Q_OBJECT

  private Q_SLOTS:
    void initTestCase() { ime::SetCurrent(ime::MakeNone()); }
    // The recording backend keeps a pointer to a list local to its test, so it must be replaced
    // before a later test moves the focus and makes it write there.
    void cleanup() { ime::SetCurrent(ime::MakeNone()); }

    // Reads the values back straight after setupUi, without showing the form, so they come from
    // the form file and the controls' setters and not from any show or focus handling.
    void formFileSetsOurProperties() {
        TForm form;
        Ui::TFrm_Enter ui;
        ui.setupUi(&form);
        QCOMPARE(form.objectName(), QStringLiteral("Frm_Enter"));
        QCOMPARE(form.Caption(), QStringLiteral("登记"));
        QCOMPARE(ui.Edit1->Tag, 1);
        QCOMPARE(ui.Edit1->Hint, QStringLiteral("102"));
        QVERIFY(ui.Edit1->toolTip().isEmpty());  // hints are never shown
        QCOMPARE(ui.Edit1->MaxLength(), 10);
        QCOMPARE(ui.Edit3->CharCase(), ecUpperCase);
        QCOMPARE(ui.ComboBox1->Style(), csDropDown);
        // The style has to reach Qt's own editable flag as well: csDropDown accepts typed text,
        // csDropDownList does not.
        QVERIFY(ui.ComboBox1->isEditable());
        QCOMPARE(ui.ComboBox2->Style(), csDropDownList);
        QVERIFY(!ui.ComboBox2->isEditable());
        QCOMPARE(ui.Panel1->BevelOuter(), bvNone);
        QCOMPARE(ui.Panel1->frameShape(), QFrame::NoFrame);
        QCOMPARE(ui.BitBtn1->Caption(), QStringLiteral("保  存"));
        QCOMPARE(ui.Label1->buddy(), ui.Edit1);
    }

    void enterMovesInTabOrder() {
        EnterForm f;
        QVERIFY(QTest::qWaitForWindowActive(&f.form));
        int clicks = 0;
        connect(f.ui.BitBtn1, &TBitBtn::OnClick, this, [&clicks] { ++clicks; });
        f.ui.ComboBox1->setFocus();
        QTRY_VERIFY(f.ui.ComboBox1->hasFocus());
        // Leaves text in the editable box that matches no entry. By default a Qt combo box adds
        // such text to its list on Enter; the count at the end of the walk shows that this did not
        // happen.
        f.ui.ComboBox1->setEditText(QStringLiteral("新班"));
        // Edit2 is disabled and Edit3 hidden; the check box is passed, not ticked.
        for (QWidget* next :
             QList<QWidget*>{f.ui.ComboBox2, f.ui.Edit1, f.ui.CheckBox1, f.ui.BitBtn1}) {
            // The key goes to whichever widget has the focus now, so each step starts where the
            // last one ended: ComboBox1 to ComboBox2, Edit1, CheckBox1 and BitBtn1.
            QTest::keyClick(QApplication::focusWidget(), Qt::Key_Return);
            QCOMPARE(QApplication::focusWidget(), next);
        }
        QCOMPARE(clicks, 0);  // the button got the focus, not a click
        QVERIFY(!f.ui.CheckBox1->Checked());
        // Enter on a button presses it, once however long it is held; the focus stays.
        QTest::keyClick(f.ui.BitBtn1, Qt::Key_Return);
        // The last argument marks the press as auto-repeat, as sent while a key is held down.
        // Return counts 1, the repeat 0 and the keypad's Enter 1, which gives the 2 expected
        // below.
        QKeyEvent held(QEvent::KeyPress, Qt::Key_Return, Qt::NoModifier, QString(), true);
        QApplication::sendEvent(f.ui.BitBtn1, &held);
        QTest::keyClick(f.ui.BitBtn1, Qt::Key_Enter, Qt::KeypadModifier);
        QCOMPARE(clicks, 2);
        QCOMPARE(QApplication::focusWidget(), f.ui.BitBtn1);
        // Edit4 sits on a panel; the order wraps.
        f.ui.Edit4->setFocus();
        QTest::keyClick(f.ui.Edit4, Qt::Key_Return);
        QCOMPARE(QApplication::focusWidget(), f.ui.ComboBox1);
        QTest::keyClick(QApplication::focusWidget(), Qt::Key_Enter, Qt::KeypadModifier);
        QCOMPARE(QApplication::focusWidget(), f.ui.ComboBox2);
        QCOMPARE(f.ui.ComboBox1->Items().Count(), 3);  // the typed text was not added

        // The next stop is worked out when the key is pressed, not when the form is built: Edit2,
        // passed over before, is now the stop after Edit1.
        f.ui.Edit2->setEnabled(true);
        f.ui.Edit1->setFocus();
        QTest::keyClick(f.ui.Edit1, Qt::Key_Return);
        QCOMPARE(QApplication::focusWidget(), f.ui.Edit2);

        // With Active off, Enter no longer moves the focus, although the object still exists.
        f.dosMove->Active = false;
        QTest::keyClick(f.ui.Edit2, Qt::Key_Return);
        QCOMPARE(QApplication::focusWidget(), f.ui.Edit2);
    }

    // An open list takes Enter as the choice of its entry; the focus stays on the box.
    void enterInOpenListChooses() {
        EnterForm f;
        QVERIFY(QTest::qWaitForWindowActive(&f.form));
        f.ui.ComboBox2->setFocus();
        QTRY_VERIFY(f.ui.ComboBox2->hasFocus());
        int changes = 0;
        connect(f.ui.ComboBox2, &TComboBox::OnChange, this, [&changes] { ++changes; });
        QWidget* popup = OpenPopup(f.ui.ComboBox2);
        QVERIFY(popup);
        QAbstractItemView* view = f.ui.ComboBox2->view();
        // Moves only the highlight in the view; the choice is made by the Enter that follows. Row
        // 1 becomes ItemIndex 1, with a single OnChange.
        view->setCurrentIndex(view->model()->index(1, 0));
        QTest::keyClick(view, Qt::Key_Return);
        QTRY_VERIFY(!popup->isVisible());
        QCOMPARE(f.ui.ComboBox2->ItemIndex(), 1);
        QCOMPARE(changes, 1);
        // Waits for the focus instead of comparing at once, as it returns to the box only after
        // the list's window has closed.
        QTRY_COMPARE(QApplication::focusWidget(), f.ui.ComboBox2);
    }

    void comboChangeIsTheUsersOnly() {
        EnterForm f;
        QVERIFY(QTest::qWaitForWindowActive(&f.form));
        TComboBox* box = f.ui.ComboBox2;
        QList<int> seen;
        // Records the index as the handler finds it, so the lists below check both how often the
        // signal came and that ItemIndex was already up to date.
        connect(box, &TComboBox::OnChange, this,
                [&seen](QObject* sender) { seen << static_cast<TComboBox*>(sender)->ItemIndex(); });
        // Setting the index, setting the text, clearing and refilling are all done by the program,
        // so the list of seen changes must still be empty after them.
        box->setItemIndex(2);
        box->setText(QStringLiteral("一"));
        box->Items().Clear();
        for (const char* s : {"甲", "乙"}) box->Items().Add(QString::fromUtf8(s));
        QCOMPARE(box->ItemIndex(), -1);  // adding to an empty box selects nothing
        QVERIFY(seen.isEmpty());
        box->setFocus();
        QTRY_VERIFY(box->hasFocus());
        // From no selection (-1), Down goes to the first entry, so the handler sees 0. Choosing
        // that entry again from the open list adds a second 0, though the index has not changed.
        QTest::keyClick(box, Qt::Key_Down);  // the user's choice without opening the list
        QCOMPARE(seen, QList<int>{0});
        QWidget* popup = OpenPopup(box);
        QVERIFY(popup);
        QTest::keyClick(box->view(), Qt::Key_Return);  // the same entry again still counts
        QTRY_VERIFY(!popup->isVisible());
        QCOMPARE(seen, (QList<int>{0, 0}));

        TEdit* edit = f.ui.Edit1;
        int edits = 0;
        connect(edit, &TEdit::OnChange, this, [&edits] { ++edits; });
        edit->setText(QStringLiteral("程序"));
        QCOMPARE(edits, 0);
        edit->setFocus();
        // One change per character typed: "ab" gives 2, while the setText before it gave none.
        QTest::keyClicks(edit, QStringLiteral("ab"));
        QCOMPARE(edits, 2);
        int typed = 0;
        connect(f.ui.ComboBox1, &TComboBox::OnChange, this, [&typed] { ++typed; });
        f.ui.ComboBox1->setFocus();
        QTest::keyClicks(f.ui.ComboBox1, QStringLiteral("x"));
        QCOMPARE(typed, 1);
    }

    // The box starts at index 0, and only the mouse choice picks another entry, row 2. That row
    // also shows that OnCloseUp comes after the new index is set: a handler called too early would
    // see 0.
    void closeUpHoweverClosed_data() {
        QTest::addColumn<QString>("how");
        QTest::addColumn<int>("index");  // ItemIndex seen by the handler
        QTest::newRow("escape") << "escape" << 0;
        QTest::newRow("click outside") << "outside" << 0;
        QTest::newRow("choice with the mouse") << "click" << 2;
        QTest::newRow("another window activated") << "window" << 0;
    }
    void closeUpHoweverClosed() {
        QFETCH(QString, how);
        QFETCH(int, index);
        EnterForm f;
        QVERIFY(QTest::qWaitForWindowActive(&f.form));
        for (TComboBox* box : {f.ui.ComboBox1, f.ui.ComboBox2}) {
            box->setItemIndex(0);
            QList<int> seen;
            connect(box, &TComboBox::OnCloseUp, this, [&seen](QObject* sender) {
                seen << static_cast<TComboBox*>(sender)->ItemIndex();
            });
            box->setFocus();
            QWidget* popup = OpenPopup(box);
            QVERIFY(popup);
            // Opening the list must not raise OnCloseUp.
            QVERIFY(seen.isEmpty());
            QAbstractItemView* view = box->view();
            std::unique_ptr<QWidget> other;
            if (how == QLatin1String("escape")) {
                QTest::keyClick(view, Qt::Key_Escape);
            } else if (how == QLatin1String("outside")) {
                // Qt hands a press outside an open popup to the popup, which then closes.
                const QPoint at = f.ui.Panel1->mapToGlobal(QPoint(300, 80));
                // Makes sure that the point really lies outside the list. Inside it, the click
                // would choose an entry and the row would test something else.
                QVERIFY(!popup->geometry().contains(at));
                // The press is sent to the popup in the popup's own coordinates, which lie beyond
                // its edges here.
                QTest::mouseClick(popup, Qt::LeftButton, {}, popup->mapFromGlobal(at));
            } else if (how == QLatin1String("click")) {
                const QRect rect = view->visualRect(view->model()->index(2, 0));
                QTest::mouseClick(view->viewport(), Qt::LeftButton, {}, rect.center());
            } else {
                other = std::make_unique<QWidget>();
                other->show();
                other->activateWindow();
                QVERIFY(QTest::qWaitForWindowActive(other.get()));
            }
            QTRY_VERIFY(!popup->isVisible());
            QTRY_COMPARE(seen, QList<int>{index});
            // A second signal could arrive late through the event loop, so the test lets the loop
            // run for 20 ms before it counts.
            QTest::qWait(20);
            QCOMPARE(seen.size(), 1);  // once per close
            // The handler writes to a list that ends with this pass of the loop, while the box
            // lives on, so the connection must go first.
            disconnect(box, &TComboBox::OnCloseUp, this, nullptr);
            // The other window has to go and the form be active again, or the second box could not
            // take the focus.
            if (other) {
                other.reset();
                f.form.activateWindow();
                QVERIFY(QTest::qWaitForWindowActive(&f.form));
            }
        }
    }

    void keyPressCanDiscardOrReplace() {
        EnterForm f;
        QVERIFY(QTest::qWaitForWindowActive(&f.form));
        TEdit* edit = f.ui.Edit4;
        // The handler gets the character by reference: 0 discards it, another value replaces it.
        // In "1a+2 -b*3" the a, + and b are dropped and * becomes -, which leaves "12 --3".
        // Backspace arrives here as character 8, so the filter has to let it through for the
        // deletion below to work.
        connect(edit, &TEdit::OnKeyPress, this, [](QObject*, char16_t& key) {
            if (key == u'*')
                key = u'-';
            else if (key != 8 && key != u' ' && key != u'-' && (key < u'0' || key > u'9'))
                key = 0;
        });
        edit->setFocus();
        QTest::keyClicks(edit, QStringLiteral("1a+2 -b*3"));
        QCOMPARE(edit->text(), QStringLiteral("12 --3"));
        QTest::keyClick(edit, Qt::Key_Backspace);
        QCOMPARE(edit->text(), QStringLiteral("12 --"));
    }

    // The windows' one way to connect: the handler's arguments pass through (references
    // included), a handler may take only the first ones, and what it raises is shown beside it.
    void connectedHandlersAreGuarded() {
        EnterForm f;
        QVERIFY(QTest::qWaitForWindowActive(&f.form));
        struct Receiver : QObject {
            int presses = 0;
            void Pressed(QObject*) {
                // Counts before it throws, so the failed press is included: 1, then 2 with the
                // error, then 3.
                if (++presses == 2) throw Exception(QStringLiteral("第二次按键失败"));
            }
        } receiver;
        TEdit* edit = f.ui.Edit4;
        // Two handlers on one signal: the first takes only the sender, the second changes the key
        // through the reference. The error from the first on the second press must not keep the
        // second from running, or the text would be "bab" instead of "bbb".
        ConnectHandler(edit, &TEdit::OnKeyPress, &receiver, &Receiver::Pressed);
        ConnectHandler(edit, &TEdit::OnKeyPress, &receiver, [](QObject*, char16_t& key) {
            if (key == u'a') key = u'b';
        });
        ExpectBoxes boxes;
        // Announced before the typing, because the box appears in the middle of the key press.
        boxes.ExpectError(QStringLiteral("第二次按键失败"));
        edit->setFocus();
        QTest::keyClicks(edit, QStringLiteral("aaa"));
        QVERIFY(boxes.AllShown());
        QCOMPARE(receiver.presses, 3);
        QCOMPARE(edit->text(), QStringLiteral("bbb"));
    }

    // The limit holds for what the user brings in, however it comes; the program's text stays
    // whole, and a full field takes nothing more.
    void userTextIsLimitedProgramTextIsNot_data() {
        QTest::addColumn<QString>("how");
        QTest::newRow("typed") << "type";
        QTest::newRow("Ctrl+V") << "ctrl+v";
        QTest::newRow("Shift+Insert") << "shift+insert";
        QTest::newRow("context menu") << "menu";
        QTest::newRow("input method") << "ime";
    }
    void userTextIsLimitedProgramTextIsNot() {
        QFETCH(QString, how);
        EnterForm f;
        QVERIFY(QTest::qWaitForWindowActive(&f.form));
        TEdit* edit = f.ui.Edit1;  // MaxLength 10 in the form file
        edit->setFocus();
        QTRY_VERIFY(edit->hasFocus());
        // Brings the text in by the way named in the row. The clipboard is filled in each case,
        // but only the paste ways read it. A QVERIFY in here leaves just this lambda; the test
        // itself goes on to its next comparison, though the failure is recorded.
        auto bring = [&](const QString& text) {
            QGuiApplication::clipboard()->setText(text);
            if (how == "type") {
                // Goes by code points, so a character of two UTF-16 units arrives as one key event
                // and not as two halves.
                for (char32_t c : text.toUcs4())
                    QTest::sendKeyEvent(QTest::Click, edit, Qt::Key_unknown,
                                        QString::fromUcs4(&c, 1), Qt::NoModifier);
            } else if (how == "ctrl+v") {
                QTest::keyClick(edit, Qt::Key_V, Qt::ControlModifier);
            } else if (how == "shift+insert") {
                QTest::keyClick(edit, Qt::Key_Insert, Qt::ShiftModifier);
            } else if (how == "menu") {
                QContextMenuEvent event(QContextMenuEvent::Keyboard, QPoint(5, 5),
                                        edit->mapToGlobal(QPoint(5, 5)));
                QCoreApplication::sendEvent(edit, &event);
                // The menu is found as the active popup, since the event gives nothing back.
                auto* menu = qobject_cast<QMenu*>(QApplication::activePopupWidget());
                QVERIFY(menu);
                QAction* paste = nullptr;
                // Compares only the start of the text because the shortcut may follow it, and uses
                // Qt's own translation so that it works in any language.
                for (QAction* a : menu->actions())
                    if (a->text().startsWith(QLineEdit::tr("&Paste"))) paste = a;
                QVERIFY(paste);
                paste->trigger();
                menu->close();
            } else {
                QInputMethodEvent event;
                // A commit string is how an input method delivers finished text; no key event is
                // involved.
                event.setCommitString(text);
                QCoreApplication::sendEvent(edit, &event);
            }
        };
        // Eleven characters, one over the limit of 10. The program's text is neither cut when set
        // nor shortened when the user tries to add to it.
        const QString eleven = QStringLiteral("欧阳一二三四五六七八九");
        edit->setText(eleven);
        QCOMPARE(edit->text(), eleven);
        edit->end(false);
        bring(QStringLiteral("十"));
        QCOMPARE(edit->text(), eleven);
        edit->setText(QStringLiteral("ab"));
        edit->end(false);
        // Two characters are there, so 8 of the 10 fit and "90" is lost.
        bring(QStringLiteral("1234567890"));
        QCOMPARE(edit->text(), QStringLiteral("ab12345678"));
        // In place of a selection: the selected characters make room.
        edit->setSelection(0, 4);
        // The selection "ab12" frees 4 places in a full field: XYZW goes in, the question mark
        // does not.
        bring(QStringLiteral("XYZW?"));
        QCOMPARE(edit->text(), QStringLiteral("XYZW345678"));
        edit->setText(QStringLiteral("abc"));
        edit->end(false);
        // The three letters leave 7 units. Three of the characters take 6; the unit left over
        // cannot hold a fourth, so the text ends at 9 units.
        bring(QStringLiteral("😀😀😀😀😀"));  // two units each: never half a character
        QCOMPARE(edit->text(), QStringLiteral("abc😀😀😀"));
    }

    // Editing shortcuts are no characters: the filter never sees them, and they work.
    void shortcutsPassTheCharacterFilter() {
        EnterForm f;
        QVERIFY(QTest::qWaitForWindowActive(&f.form));
        TEdit* edit = f.ui.Edit4;
        QString seen;
        connect(edit, &TEdit::OnKeyPress, this, [&seen](QObject*, char16_t& key) {
            seen += QChar(key);
            if (key < u'0' || key > u'9') key = 0;
        });
        edit->setFocus();
        QTRY_VERIFY(edit->hasFocus());
        // Setting the text also clears the field's undo history, so the Ctrl+Z further down can
        // only take back the cut.
        edit->setText(QStringLiteral("123"));
        QTest::keyClick(edit, Qt::Key_A, Qt::ControlModifier);
        QTest::keyClick(edit, Qt::Key_C, Qt::ControlModifier);
        QCOMPARE(QGuiApplication::clipboard()->text(), QStringLiteral("123"));
        QTest::keyClick(edit, Qt::Key_X, Qt::ControlModifier);
        QVERIFY(edit->text().isEmpty());
        QTest::keyClick(edit, Qt::Key_Z, Qt::ControlModifier);
        QCOMPARE(edit->text(), QStringLiteral("123"));
        QVERIFY(seen.isEmpty());
        // Selecting everything first makes the 9 replace "123". The x reaches the filter and is
        // recorded there, but is discarded.
        QTest::keyClick(edit, Qt::Key_A, Qt::ControlModifier);
        QTest::keyClicks(edit, QStringLiteral("9x"));
        QCOMPARE(edit->text(), QStringLiteral("9"));
        QCOMPARE(seen, QStringLiteral("9x"));
    }

    void upperCaseEdit() {
        TEdit edit;
        edit.setMaxLength(5);
        edit.setCharCase(ecUpperCase);
        edit.show();
        edit.activateWindow();
        QVERIFY(QTest::qWaitForWindowActive(&edit));
        // Six keys against a limit of 5: the z is dropped and the rest is raised to capitals. The
        // program's text below is raised as well.
        QTest::keyClicks(&edit, QStringLiteral("x1ab9z"));
        QCOMPARE(edit.text(), QStringLiteral("X1AB9"));
        edit.setText(QStringLiteral("12x"));
        QCOMPARE(edit.text(), QStringLiteral("12X"));
        edit.clear();
        // The full capital form of ß is SS, two characters. Converting one for one keeps ß as it
        // is, so the conversion cannot lengthen the text.
        edit.insert(QStringLiteral("aß"));  // one character stays one character
        QCOMPARE(edit.text(), QStringLiteral("Aß"));
    }

    // OnEnter runs first and may change the settings; they are applied after it, and Qt is
    // asked again. A window merely activated again is no entry.
    void imeSettingsFollowOnEnter() {
        QStringList log;
        ime::SetCurrent(std::make_unique<RecordingBackend>(&log));
        EnterForm f;
        QVERIFY(QTest::qWaitForWindowActive(&f.form));
        f.ui.Edit4->setFocus();
        QTRY_VERIFY(f.ui.Edit4->hasFocus());
        // Drops what the form's first focus moves have logged, so that the comparison below sees
        // the entry into Edit1 alone.
        log.clear();
        int enters = 0;
        connect(f.ui.Edit1, &TEdit::OnEnter, this, [&](QObject* sender) {
            ++enters;
            log << QStringLiteral("enter");
            auto* edit = static_cast<TEdit*>(sender);
            // Switches at each entry: the first sets imClose with no name, the second imOpen with
            // a name. The settings logged after "enter" are thus the ones the handler has just
            // made.
            edit->ImeMode = edit->ImeMode == imClose ? imOpen : imClose;
            edit->ImeName = edit->ImeMode == imOpen ? QStringLiteral("拼音") : QString();
        });
        f.ui.Edit1->setFocus(Qt::TabFocusReason);
        QCOMPARE(log, (QStringList{"enter", QStringLiteral("apply Edit1 %1 ").arg(imClose)}));
        QVERIFY(!ImEnabledForFocus());
        // Asks a second time through Qt's input-method object, to show that the answer also holds
        // along that path.
        QVERIFY(!QGuiApplication::inputMethod()->queryFocusObject(Qt::ImEnabled, {}).toBool());

        f.ui.Edit4->setFocus(Qt::TabFocusReason);
        QVERIFY(ImEnabledForFocus());
        log.clear();
        f.ui.Edit1->setFocus(Qt::TabFocusReason);
        QCOMPARE(log, (QStringList{"enter", QStringLiteral("apply Edit1 %1 拼音").arg(imOpen)}));
        QVERIFY(ImEnabledForFocus());

        // Another window comes and goes: the focus returns without an entry.
        {
            QWidget other;
            other.show();
            other.activateWindow();
            QVERIFY(QTest::qWaitForWindowActive(&other));
            f.form.activateWindow();
            QVERIFY(QTest::qWaitForWindowActive(&f.form));
        }
        QTRY_VERIFY(f.ui.Edit1->hasFocus());
        // Still the two entries made by moving the focus; the return of the window has not added a
        // third.
        QCOMPARE(enters, 2);
        log.clear();
        f.ui.Edit4->setFocus(Qt::TabFocusReason);  // leaving a field that named its input method
        QCOMPARE(log.first(), QStringLiteral("restore Edit1"));

        f.ui.ComboBox1->ImeMode = imClose;
        f.ui.ComboBox1->setFocus(Qt::TabFocusReason);
        QVERIFY(!ImEnabledForFocus());
        // Changed while the box has the focus, so the focus goes to Edit4 and back to have the
        // setting applied on a new entry.
        f.ui.ComboBox1->ImeMode = imDontCare;
        f.ui.Edit4->setFocus(Qt::TabFocusReason);
        f.ui.ComboBox1->setFocus(Qt::TabFocusReason);
        QVERIFY(ImEnabledForFocus());
    }

    void checkBoxClickFollowsEveryChange() {
        TCheckBox box;
        int clicks = 0;
        connect(&box, &TCheckBox::OnClick, this, [&clicks] { ++clicks; });
        // Setting the state it already has raises nothing; only the first of the two calls with
        // true counts, and the user's click then unticks the box as the second change.
        box.setChecked(false);
        QCOMPARE(clicks, 0);
        box.setChecked(true);
        box.setChecked(true);
        QCOMPARE(clicks, 1);
        box.click();
        QCOMPARE(clicks, 2);
        QVERIFY(!box.Checked());
    }

    // ---- forms ------------------------------------------------------------------------------

    void closeActionsOfATopLevelForm() {
        QPointer<TForm> form = new TForm;
        form->setObjectName(QStringLiteral("Frm_ClassSet"));
        int shows = 0;
        TCloseAction next = caHide;
        connect(form, &TForm::OnShow, this, [&shows] { ++shows; });
        // The handler is given caHide as the default and may replace it. It reads the variable at
        // each close, so one connection serves the three cases: refuse, hide and free.
        connect(form, &TForm::OnClose, this, [&next](QObject*, TCloseAction& action) {
            QCOMPARE(action, caHide);
            action = next;
        });
        form->Show();
        QCOMPARE(shows, 1);
        next = caNone;
        form->Close();
        QVERIFY(form->isVisible());
        next = caHide;
        form->Close();
        QVERIFY(!form->isVisible());
        form->Show();
        QCOMPARE(shows, 2);
        next = caFree;
        form->Close();
        // Deferred deletion waits for the event loop, which this test does not run, so the pending
        // deletions are carried out by hand. The QPointer then turns null.
        QCoreApplication::sendPostedEvents(nullptr, QEvent::DeferredDelete);
        QVERIFY(form.isNull());
    }

    void mdiChildFreedOnClose() {
        QMdiArea area;
        area.resize(600, 400);
        area.show();
        QPointer<TForm> form = new TForm;
        int shows = 0;
        connect(form, &TForm::OnShow, this, [&shows] { ++shows; });
        connect(form, &TForm::OnClose, this,
                [](QObject*, TCloseAction& action) { action = caFree; });
        QPointer<QMdiSubWindow> sub = area.addSubWindow(form);
        sub->showMaximized();
        QCOMPARE(shows, 1);
        sub->showMinimized();
        sub->showMaximized();
        QCOMPARE(shows, 1);  // restoring is no new show
        QCOMPARE(form->SubWindow(), sub.data());
        // Closing the form must take its subwindow along; both guarded pointers and the area's
        // list are checked, so no empty frame may stay behind.
        form->Close();
        QCoreApplication::sendPostedEvents(nullptr, QEvent::DeferredDelete);
        QVERIFY(sub.isNull());
        QVERIFY(form.isNull());
        QVERIFY(area.subWindowList().isEmpty());
    }

    // Without Enter as Tab a button still takes Enter as a press.
    void enterPressesAButtonAnywhere() {
        // There is no TDosMove here, so the press comes from the button itself. With Shift held,
        // Return is no press and the count stays at 1.
        TForm form;
        auto* button = new TBitBtn(&form);
        int clicks = 0;
        connect(button, &TBitBtn::OnClick, this, [&clicks] { ++clicks; });
        form.show();
        form.activateWindow();
        QVERIFY(QTest::qWaitForWindowActive(&form));
        button->setFocus();
        QTest::keyClick(button, Qt::Key_Return);
        QCOMPARE(clicks, 1);
        QTest::keyClick(button, Qt::Key_Return, Qt::ShiftModifier);
        QCOMPARE(clicks, 1);
    }

    // Escape in a modal form does what its cancel does: the button marked Cancel, or the close
    // box when it has none; from a field as from a button. Outside a modal form it does nothing.
    void escapeCancelsAModalForm() {
        TForm owner;
        owner.show();
        owner.activateWindow();
        QVERIFY(QTest::qWaitForWindowActive(&owner));
        TForm dialog;
        auto* edit = new TEdit(&dialog);
        auto* cancel = new TBitBtn(&dialog);
        cancel->move(0, 40);
        int cancels = 0;
        // ShowModal returns only when the dialog closes, so the key press is queued beforehand and
        // runs inside the dialog's own event loop. If Escape does not close the dialog, mrOk ends
        // the loop and the comparison with mrCancel fails instead of the test hanging.
        auto escapeIn = [&](QWidget* target) {
            QTimer::singleShot(0, &dialog, [&dialog, target] {
                QVERIFY(QTest::qWaitForWindowActive(&dialog));
                target->setFocus();
                QTest::keyClick(target, Qt::Key_Escape);
                if (dialog.isVisible()) dialog.setModalResult(mrOk);  // not closed by Escape
            });
            return dialog.ShowModal();
        };
        QCOMPARE(escapeIn(edit), int(mrCancel));
        // From here on Escape must go through the button's OnClick: once from the field and once
        // from the button itself make 2.
        cancel->Cancel = true;
        connect(cancel, &TBitBtn::OnClick, this, [&] {
            ++cancels;
            dialog.setModalResult(mrCancel);
        });
        QCOMPARE(escapeIn(edit), int(mrCancel));
        QCOMPARE(escapeIn(cancel), int(mrCancel));
        QCOMPARE(cancels, 2);
        // A disabled button cannot be pressed, so Escape falls back to the close box: the result
        // is the same, but the count stays at 2.
        cancel->setEnabled(false);
        QCOMPARE(escapeIn(edit), int(mrCancel));  // the close box
        QCOMPARE(cancels, 2);

        owner.setFocus();
        QTest::keyClick(&owner, Qt::Key_Escape);
        QVERIFY(owner.isVisible());
    }

    void showModalReturnsWhenClosed() {
        TForm owner;
        owner.show();
        owner.activateWindow();
        QVERIFY(QTest::qWaitForWindowActive(&owner));
        TForm dialog;
        int result = -1;
        QTimer::singleShot(0, &dialog, [&] {
            // Runs inside ShowModal and shows that the form really blocks the others as the active
            // modal window.
            QCOMPARE(QApplication::activeModalWidget(), &dialog);
            dialog.setModalResult(mrOk);
        });
        result = dialog.ShowModal();
        QCOMPARE(result, int(mrOk));
        QVERIFY(!dialog.isVisible());
        QTimer::singleShot(0, &dialog, [&] { dialog.Close(); });  // the close box
        // The same form is shown a second time: the mrOk of the first run must not linger, and
        // closing without a result gives mrCancel.
        QCOMPARE(dialog.ShowModal(), int(mrCancel));
    }
};

// Supplies main() with a QApplication, which the widgets need. The moc file after it belongs at
// the end, because it needs the class defined above.
QTEST_MAIN(ControlsTest)
#include "tst_controls.moc"
