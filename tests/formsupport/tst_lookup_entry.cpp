// Lookup lists over a real database, and the entry-field routines on small forms.
#include <QGuiApplication>
#include <QInputMethod>
#include <QInputMethodQueryEvent>
#include <QTest>

#include "formsupport/entryfields.h"
#include "formsupport/lookup.h"
#include "platform/controls/controls.h"
#include "platform/controls/form.h"
#include "platform/ime/ime.h"
#include "testregistry.h"
#include "testsupport.h"

namespace {

// The first column supplies the codes and the second the entry texts. Ordering by ID fixes the row
// order, so the expected lists can be written out literally.
const QString kColleges = QStringLiteral("Select ID,Name From Code_XiS Order by ID");

// Copies the texts in box order, so a single comparison checks count, order and content together.
QStringList Entries(TComboBox* box) {
    QStringList out;
    for (int i = 0; i < box->Items().Count(); ++i) out << box->Items().Strings(i);
    return out;
}

}  // namespace

// Tests of lookup lists against a database each build their own ProgramDir, so the rows they
// insert get keys counted from 1 and no test sees another's data. The entry-field tests need no
// database and work on controls made on the spot.
class LookupEntryTest : public QObject {
    Q_OBJECT

  private Q_SLOTS:
    void initTestCase() {
        // No desktop input method takes part here: the fields answer Qt themselves.
        ime::SetCurrent(ime::MakeNone());
    }
    // PreferredImeName is a global that applyImeOnEnter sets. QTest calls init before each test
    // function and each data row, so a name picked in one row can't reach the next.
    void init() { PreferredImeName.clear(); }

    // The code text holds one CR LF-ended line per entry, in entry order, with the prefix's own
    // code first. Kind 4 over rows A and B therefore gives the three lines -1, 1 and 2 beside
    // three entries, and line number and item index stay equal.
    void fillByKind_data() {
        QTest::addColumn<int>("kind");
        QTest::addColumn<QStringList>("entries");
        QTest::addColumn<QString>("codes");
        const QString ab = QStringLiteral("1\r\n2\r\n");
        QTest::newRow("0 none") << 0 << QStringList{"A", "B"} << ab;
        QTest::newRow("1 nothing") << 1 << QStringList{"无", "A", "B"} << "999999\r\n" + ab;
        QTest::newRow("2 blank") << 2 << QStringList{"", "A", "B"} << "888888\r\n" + ab;
        QTest::newRow("3 all") << 3 << QStringList{"全部内容", "A", "B"} << "0\r\n" + ab;
        QTest::newRow("4 choose") << 4 << QStringList{"未选择,请选择", "A", "B"} << "-1\r\n" + ab;
        // A kind outside the four prefixes adds neither an entry nor a code, so the list equals
        // that of kind 0.
        QTest::newRow("other kind as none") << 7 << QStringList{"A", "B"} << ab;
    }
    // HelpKeyword and the output string both start with old content, so the comparisons also prove
    // that a fill replaces it instead of appending to it.
    void fillByKind() {
        QFETCH(int, kind);
        QFETCH(QStringList, entries);
        QFETCH(QString, codes);
        ProgramDir dir;
        dir.Exec(QStringLiteral("Insert into Code_XiS(Name) values ('A'), ('B')"));
        TComboBox box;
        box.setStyle(csDropDownList);
        box.HelpKeyword = QStringLiteral("old\r\n");
        QString out = QStringLiteral("stale");
        FillLookup(&box, kColleges, LookupPrefix(kind), CodeListKeep::Store, out);
        QCOMPARE(Entries(&box), entries);
        QCOMPARE(box.HelpKeyword, codes);
        QCOMPARE(out, codes);
        // A fill leaves nothing selected, even when a prefix entry is there to stand first.
        QCOMPARE(box.ItemIndex(), -1);
        QCOMPARE(box.Text(), QString());
        // The last entry sits at index 1 without a prefix and at index 2 with one. Its code is 2
        // both times, because the prefix shifts entries and codes by the same amount.
        QCOMPARE(CodeAt(&box, int(entries.size()) - 1), QStringLiteral("2"));  // B
    }

    // The pattern of every window: kind 3, keep mode 1, then the code of the chosen entry.
    void readsCodeOfSelectedEntry() {
        ProgramDir dir;
        dir.Exec(QStringLiteral("Insert into Code_XiS(Name) values ('A'), ('B'), ('C')"));
        // The gap in the keys makes key and position differ, so a code worked out from the index
        // would be caught.
        dir.Exec(QStringLiteral("Delete From Code_XiS Where Name = 'B'"));  // keys 1 and 3
        TComboBox box;
        FillLookup(&box, kColleges, LookupPrefix::All, CodeListKeep::Store);
        QCOMPARE(Entries(&box), (QStringList{"全部内容", "A", "C"}));
        // The lower-case search text finds the entry C, so IndexOf ignores case here. The hit is
        // index 2 while the row's key is 3, which shows that the code is read from the stored
        // list.
        box.setItemIndex(box.Items().IndexOf(QStringLiteral("c")));
        QCOMPARE(box.ItemIndex(), 2);
        QCOMPARE(CodeAt(&box, box.ItemIndex()), QStringLiteral("3"));
        QCOMPARE(CodeAt(&box, 0), QStringLiteral("0"));
        // Both ends out of range give an empty string. As -1 is also the index of a box with no
        // selection, a caller may pass ItemIndex() on without testing it first.
        QCOMPARE(CodeAt(&box, -1), QString());
        QCOMPARE(CodeAt(&box, 3), QString());
    }

    // Without rows the prefix alone decides the result: kind 0 leaves entries and codes empty,
    // kind 3 leaves one entry with its code.
    void emptyTable_data() {
        QTest::addColumn<int>("kind");
        QTest::addColumn<QStringList>("entries");
        QTest::addColumn<QString>("codes");
        QTest::newRow("kind 0") << 0 << QStringList{} << QString();
        QTest::newRow("kind 3") << 3 << QStringList{"全部内容"} << QStringLiteral("0\r\n");
    }
    void emptyTable() {
        QFETCH(int, kind);
        QFETCH(QStringList, entries);
        QFETCH(QString, codes);
        ProgramDir dir;
        TComboBox box;
        // This entry must vanish although no row arrives to replace it, so the clearing can't
        // depend on the statement returning data.
        box.Items().Add(QStringLiteral("left over"));
        QString out;
        FillLookup(&box, kColleges, LookupPrefix(kind), CodeListKeep::Store, out);
        QCOMPARE(Entries(&box), entries);
        QCOMPARE(box.HelpKeyword, codes);
        QCOMPARE(out, codes);
    }

    // The keep mode governs HelpKeyword alone. The box starts with an old code list, which mode 0
    // empties, mode 1 replaces with the new codes and mode 2 leaves as it was.
    void keepModes_data() {
        QTest::addColumn<int>("keepMode");
        QTest::addColumn<QString>("helpKeyword");
        QTest::newRow("0 empties") << 0 << QString();
        QTest::newRow("1 stores") << 1 << QStringLiteral("0\r\n1\r\n");
        QTest::newRow("2 leaves") << 2 << QStringLiteral("old\r\n");
    }
    void keepModes() {
        QFETCH(int, keepMode);
        QFETCH(QString, helpKeyword);
        ProgramDir dir;
        dir.Exec(QStringLiteral("Insert into Code_XiS(Name) values ('A')"));
        TComboBox box;
        box.HelpKeyword = QStringLiteral("old\r\n");
        QString out;
        // With mode 2 the output string is the one place where the caller finds the codes that
        // match the new entries, since HelpKeyword still describes the earlier fill.
        FillLookup(&box, kColleges, LookupPrefix::All, CodeListKeep(keepMode), out);
        QCOMPARE(box.HelpKeyword, helpKeyword);
        QCOMPARE(out, QStringLiteral("0\r\n1\r\n"));  // whatever the keep mode
    }

    void nullCodeKeepsItsLine() {
        ProgramDir dir;
        dir.Exec(
            QStringLiteral("Insert into Code_XiS(Name, SID) values ('A', 'S1'), ('B', NULL), "
                           "('C', 'S3')"));
        TComboBox box;
        FillLookup(&box, QStringLiteral("Select SID,Name From Code_XiS Order by ID"),
                   LookupPrefix::All, CodeListKeep::Store);
        // The two breaks in a row after S1 enclose the empty line of B: prefix 0, S1, nothing, S3,
        // for the entries at index 0 to 3.
        QCOMPARE(box.HelpKeyword, QStringLiteral("0\r\nS1\r\n\r\nS3\r\n"));
        QCOMPARE(CodeLines(&box), (QStringList{"0", "S1", "", "S3"}));
        QCOMPARE(box.Items().Strings(2), QStringLiteral("B"));
        QCOMPARE(CodeAt(&box, 2), QString());
        QCOMPARE(CodeAt(&box, 3), QStringLiteral("S3"));
    }

    // Shows how far a fill gets when its statement fails: the entries are already cleared and the
    // prefix added, the output string is emptied, but HelpKeyword is not rewritten. The box ends
    // with one entry beside the two code lines of the earlier fill.
    void failingStatementKeepsOldCodes() {
        ProgramDir dir;
        dir.Exec(QStringLiteral("Insert into Code_XiS(Name) values ('A')"));
        TComboBox box;
        FillLookup(&box, kColleges, LookupPrefix::All, CodeListKeep::Store);
        ExpectBoxes boxes;
        // The expectation has to be in place before the fill, because the report comes up while
        // FillLookup is running.
        boxes.ExpectMessage(QString());  // RunSQL's report
        QString out = QStringLiteral("stale");
        FillLookup(&box, QStringLiteral("Select ID,Name From No_Such_Table"), LookupPrefix::All,
                   CodeListKeep::Store, out);
        QVERIFY(boxes.AllShown());
        QCOMPARE(Entries(&box), QStringList{"全部内容"});
        QCOMPARE(box.HelpKeyword, QStringLiteral("0\r\n1\r\n"));
        QCOMPARE(out, QString());
    }

    // The statement itself is valid, so the failure comes from reading the missing second column
    // and reaches the caller as an exception instead of a message. By then the prefix entry is in
    // the box, but no row has been added and HelpKeyword still has its old text.
    void oneColumnFailsOnFirstRow() {
        ProgramDir dir;
        dir.Exec(QStringLiteral("Insert into Code_XiS(Name) values ('A'), ('B')"));
        TComboBox box;
        box.HelpKeyword = QStringLiteral("old\r\n");
        QString out;
        QVERIFY_THROWS_EXCEPTION(EDatabaseError,
                                 FillLookup(&box, QStringLiteral("Select ID From Code_XiS"),
                                            LookupPrefix::All, CodeListKeep::Store, out));
        QCOMPARE(Entries(&box), QStringList{"全部内容"});
        QCOMPARE(box.HelpKeyword, QStringLiteral("old\r\n"));
    }

    // CR LF counts as one break, and a CR or LF alone as one too. A break ends a line and doesn't
    // open another, so a final one adds no empty entry, while the second of two final breaks ends
    // an empty line that is kept.
    void splitCodeList_data() {
        QTest::addColumn<QString>("text");
        QTest::addColumn<QStringList>("lines");
        QTest::newRow("crlf, final break") << "0\r\n1\r\n" << QStringList{"0", "1"};
        QTest::newRow("no final break") << "0\r\n1" << QStringList{"0", "1"};
        QTest::newRow("lone cr and lf") << "a\rb\nc" << QStringList{"a", "b", "c"};
        QTest::newRow("empty lines kept") << "a\r\n\r\nb\n\n" << QStringList{"a", "", "b", ""};
        // In this order LF and CR don't pair up: LF ends the a, and CR then ends an empty line
        // before b.
        QTest::newRow("lf cr is two breaks") << "a\n\rb" << QStringList{"a", "", "b"};
        QTest::newRow("empty") << "" << QStringList{};
    }
    void splitCodeList() {
        QFETCH(QString, text);
        QFETCH(QStringList, lines);
        QCOMPARE(SplitCodeList(text), lines);
    }

    // ---- reset routines -----------------------------------------------------------------

    void clearPanelTouchesDirectEntryControlsOnly() {
        // ResetPanels handles the panel's direct children and doesn't descend, so the edit in the
        // nested panel keeps its text, as does the one outside the panel.
        Fixture f;
        ResetPanels({f.panel}, ResetMode::Clear);
        // The hint picks the cleared value: an edit with 105 goes to 0, one with 204 becomes
        // empty.
        QCOMPARE(f.edit105->text(), QStringLiteral("0"));
        QCOMPARE(f.edit204->text(), QString());
        QCOMPARE(f.list->ItemIndex(), -1);
        QCOMPARE(f.list->Text(), QString());
        QCOMPARE(f.dropDown->ItemIndex(), -1);
        QCOMPARE(f.dropDown->Text(), QString());
        QVERIFY(f.check->Checked());
        QCOMPARE(f.clicks, 1);  // ticking it is a change, so its OnClick ran
        // The label has the hint 105 as well, so this shows that a hint alone doesn't make a
        // control an entry field.
        QCOMPARE(f.label->text(), QStringLiteral("label"));
        QCOMPARE(f.nestedEdit->text(), QStringLiteral("nested"));
        QCOMPARE(f.outsideEdit->text(), QStringLiteral("outside"));
    }

    // Unlike the panel routine, the form routine goes down through nested panels and also takes
    // controls lying directly on the form. The cleared values follow the same rules, and the label
    // is again passed over.
    void clearFormReachesEveryEntryControl() {
        Fixture f;
        ResetFormControls(&f.form, ResetMode::Clear);
        QCOMPARE(f.edit105->text(), QStringLiteral("0"));
        QCOMPARE(f.edit204->text(), QString());
        QCOMPARE(f.nestedEdit->text(), QString());
        QCOMPARE(f.outsideEdit->text(), QString());
        QCOMPARE(f.dropDown->Text(), QString());
        QCOMPARE(f.dropDown->ItemIndex(), -1);
        QCOMPARE(f.list->ItemIndex(), -1);
        QVERIFY(f.check->Checked());
        QCOMPARE(f.label->text(), QStringLiteral("label"));
    }

    void enableAndDisable() {
        Fixture f;
        ResetPanels({f.panel}, ResetMode::Disable);
        // The casts give the braced list a single element type, which the range loop needs to
        // deduce it. The object names set in the fixture tell in a failure message which control
        // it was.
        for (QWidget* w : {static_cast<QWidget*>(f.edit105), static_cast<QWidget*>(f.list),
                           static_cast<QWidget*>(f.check), static_cast<QWidget*>(f.dropDown)})
            QVERIFY2(!w->isEnabled(), qPrintable(w->objectName()));
        // Buttons are left out of enabling and disabling, both here and in the form-wide call
        // below.
        QVERIFY(f.button->isEnabled());
        QVERIFY(f.nestedEdit->isEnabled());
        QCOMPARE(f.edit105->text(), QStringLiteral("typed"));  // disabling clears nothing
        ResetPanels({f.panel}, ResetMode::Enable);
        QVERIFY(f.edit105->isEnabled() && f.list->isEnabled() && f.check->isEnabled());
        ResetFormControls(&f.form, ResetMode::Disable);
        QVERIFY(!f.nestedEdit->isEnabled() && !f.outsideEdit->isEnabled());
        QVERIFY(f.button->isEnabled());
        // The fields are still disabled from the form-wide call and still hold their typed text,
        // so a mode of -1 that enabled or cleared them would show up in the next two checks.
        ResetPanels({f.panel}, ResetMode(-1));  // a negative mode does nothing
        QVERIFY(!f.edit105->isEnabled());
        QCOMPARE(f.edit105->text(), QStringLiteral("typed"));
    }

    // ---- input method on entry ----------------------------------------------------------

    void applyImeOnEnter_data() {
        // A tag of 0 leaves the settings alone, and a negative tag (-1 and -3 here) closes the
        // input method whatever the hint says. With the positive tags used here the hint decides:
        // 102 and 202 open it, 204 and 105 close it. Closing also empties the name.
        QTest::addColumn<QString>("control");
        QTest::addColumn<int>("tag");
        QTest::addColumn<QString>("hint");
        QTest::addColumn<QString>("preferred");
        QTest::addColumn<int>("mode");
        QTest::addColumn<QString>("name");
        // This is the name each control has before the call. Rows expecting it, together with
        // imDontCare, are those where the routine must change nothing.
        const QString keep = QStringLiteral("before");
        const QString py = QStringLiteral("拼音");
        QTest::newRow("edit 102, nothing picked") << "edit" << 1 << "102"
                                                  << "" << int(imOpen) << "";
        QTest::newRow("edit 102, picked") << "edit" << 1 << "102" << py << int(imOpen) << py;
        QTest::newRow("edit 202, picked") << "edit" << 1 << "202" << py << int(imOpen) << py;
        QTest::newRow("edit 204") << "edit" << 1 << "204" << py << int(imClose) << "";
        QTest::newRow("edit 105") << "edit" << 5 << "105" << py << int(imClose) << "";
        QTest::newRow("edit empty hint") << "edit" << 1 << "" << py << int(imDontCare) << keep;
        // The middle character is the letter o, so the hint isn't a number and counts as no code
        // at all.
        QTest::newRow("edit hint no number")
            << "edit" << 1 << "1o2" << py << int(imDontCare) << keep;
        QTest::newRow("edit tag 0") << "edit" << 0 << "102" << py << int(imDontCare) << keep;
        QTest::newRow("edit tag -1 ignores hint")
            << "edit" << -1 << "102" << py << int(imClose) << "";
        QTest::newRow("drop-down 102") << "dropdown" << 1 << "102" << py << int(imOpen) << py;
        // A drop-down list gets the open mode but an empty name even though one is picked, whereas
        // the plain drop-down in the row above takes the picked name.
        QTest::newRow("drop-down list 102") << "list" << 1 << "102" << py << int(imOpen) << "";
        QTest::newRow("drop-down list 204") << "list" << 1 << "204" << py << int(imClose) << "";
        QTest::newRow("drop-down tag -1") << "dropdown" << -3 << "" << py << int(imClose) << "";
    }
    void applyImeOnEnter() {
        QFETCH(QString, control);
        QFETCH(int, tag);
        QFETCH(QString, hint);
        QFETCH(QString, preferred);
        QFETCH(int, mode);
        QFETCH(QString, name);
        TEdit edit;
        TComboBox combo;
        combo.setStyle(control == QLatin1String("list") ? csDropDownList : csDropDown);
        // Codes, input-method settings and QObject are separate bases of the same control, so each
        // needs its own typed pointer. ApplyImeOnEnter gets just the QObject and has to find the
        // other two from it.
        TControlCodes* codes =
            control == QLatin1String("edit") ? static_cast<TControlCodes*>(&edit) : &combo;
        TImeSettings* ime =
            control == QLatin1String("edit") ? static_cast<TImeSettings*>(&edit) : &combo;
        QObject* sender = control == QLatin1String("edit") ? static_cast<QObject*>(&edit) : &combo;
        codes->Tag = tag;
        codes->Hint = hint;
        // A non-empty starting name lets the check tell a name that was emptied from one that was
        // not touched.
        ime->ImeName = QStringLiteral("before");
        PreferredImeName = preferred;
        ApplyImeOnEnter(sender);
        QCOMPARE(int(ime->ImeMode), mode);
        QCOMPARE(ime->ImeName, name);
    }

    // A check box carries the codes but no input-method settings: nothing of it changes.
    void applyImeOnEnterLeavesOtherControls() {
        TCheckBox check;
        // On an edit, tag 1 with hint 204 would close the input method, so the check box has all
        // the codes needed to trigger a change.
        check.Tag = 1;
        check.Hint = QStringLiteral("204");
        check.setChecked(true);
        const bool imeBefore = check.testAttribute(Qt::WA_InputMethodEnabled);
        const Qt::InputMethodHints hintsBefore = check.inputMethodHints();
        ApplyImeOnEnter(&check);
        QCOMPARE(check.Tag, 1);
        QCOMPARE(check.Hint, QStringLiteral("204"));
        QVERIFY(check.isChecked());
        QCOMPARE(check.testAttribute(Qt::WA_InputMethodEnabled), imeBefore);
        QCOMPARE(check.inputMethodHints(), hintsBefore);
        QObject plain;
        plain.setObjectName(QStringLiteral("plain"));
        ApplyImeOnEnter(&plain);
        QCOMPARE(plain.objectName(), QStringLiteral("plain"));
        // Setting an undeclared property on a QObject creates a dynamic one, so an empty list
        // shows that no setting was written that way.
        QVERIFY(plain.dynamicPropertyNames().isEmpty());
        ApplyImeOnEnter(nullptr);  // no sender: nothing to do, and no crash
    }

    // What Qt hears from a field that ApplyImeOnEnter set up as it received the focus.
    void focusedFieldAnswersQt_data() {
        QTest::addColumn<QString>("hint");
        QTest::addColumn<bool>("enabled");
        QTest::newRow("204 closes") << "204" << false;
        QTest::newRow("102 opens") << "102" << true;
        QTest::newRow("no code leaves it on") << "" << true;
    }
    void focusedFieldAnswersQt() {
        QFETCH(QString, hint);
        QFETCH(bool, enabled);
        TForm form;
        // The focus rests here first, so that the second field gains it through a real Tab key
        // press and its OnEnter handler runs.
        auto* start = new TEdit(&form);
        auto* edit = new TEdit(&form);
        edit->move(0, 30);
        edit->Tag = 1;
        edit->Hint = hint;
        QObject::connect(edit, &TEdit::OnEnter, &form,
                         [](QObject* sender) { ApplyImeOnEnter(sender); });
        form.show();
        form.activateWindow();
        QVERIFY(QTest::qWaitForWindowActive(&form));
        start->setFocus();
        QTRY_VERIFY(start->hasFocus());
        // This field has no OnEnter handler and answers that input methods are enabled. A false
        // from the other field must therefore come from ApplyImeOnEnter.
        QVERIFY(QGuiApplication::inputMethod()->queryFocusObject(Qt::ImEnabled, {}).toBool());
        // Tab order follows creation order, so the edit has to be created right after the start
        // field for this key to reach it.
        QTest::keyClick(start, Qt::Key_Tab);
        QTRY_VERIFY(edit->hasFocus());
        // The answer is asked for twice, through QInputMethod here and by a query event below, and
        // both must agree with what the hint calls for.
        QCOMPARE(QGuiApplication::inputMethod()->queryFocusObject(Qt::ImEnabled, {}).toBool(),
                 enabled);
        // The platform's input context asks with the query event.
        QInputMethodQueryEvent query(Qt::ImEnabled);
        QCoreApplication::sendEvent(QGuiApplication::focusObject(), &query);
        QCOMPARE(query.value(Qt::ImEnabled).toBool(), enabled);
    }

  private:
    // A form with a panel holding one of each kind of control, a panel nested in it, and a
    // control outside both.
    struct Fixture {
        // Members are initialised in declaration order and the controls below take the form as
        // their direct or indirect parent, so it must stay first. The parents own the controls,
        // which is why the fixture deletes nothing.
        TForm form;
        TPanel* panel = new TPanel(&form);
        TEdit* edit105 = new TEdit(panel);
        TEdit* edit204 = new TEdit(panel);
        TComboBox* list = new TComboBox(panel);
        TComboBox* dropDown = new TComboBox(panel);
        TCheckBox* check = new TCheckBox(panel);
        TLabel* label = new TLabel(panel);
        TBitBtn* button = new TBitBtn(panel);
        TPanel* nested = new TPanel(panel);
        TEdit* nestedEdit = new TEdit(nested);
        TEdit* outsideEdit = new TEdit(&form);
        int clicks = 0;

        Fixture() {
            edit105->setObjectName(QStringLiteral("edit105"));
            edit105->Hint = QStringLiteral("105");
            edit105->setText(QStringLiteral("typed"));
            edit204->Hint = QStringLiteral("204");
            edit204->setText(QStringLiteral("typed"));
            list->setObjectName(QStringLiteral("list"));
            list->setStyle(csDropDownList);
            list->Items().AddStrings({QStringLiteral("x"), QStringLiteral("y")});
            // Starting from a real selection makes the reset to -1 visible.
            list->setItemIndex(1);
            dropDown->setObjectName(QStringLiteral("dropDown"));
            dropDown->Items().AddStrings({QStringLiteral("x"), QStringLiteral("y")});
            dropDown->setText(QStringLiteral("typed"));
            check->setObjectName(QStringLiteral("check"));
            check->setChecked(false);
            // Connected after the box has been unticked, so the counter sees just the changes that
            // a test causes.
            QObject::connect(check, &TCheckBox::OnClick, check, [this] { ++clicks; });
            label->setText(QStringLiteral("label"));
            label->Hint = QStringLiteral("105");
            nestedEdit->setText(QStringLiteral("nested"));
            outsideEdit->setText(QStringLiteral("outside"));
        }
    };
};

REGISTER_TEST(LookupEntryTest);

#include "tst_lookup_entry.moc"
