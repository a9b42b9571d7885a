#pragma once
// The controls the forms are made of, on Qt's widgets, with the properties and events the
// windows use. Also the header of the promoted widgets in the form files: every class takes
// (QWidget* parent) and every property X has the setter setX that uic calls; enumerations are
// reachable through the class (TComboBox::csDropDownList), as uic writes them.
//
// Events are signals taking the sender first; connect them to the form's handlers
// (ComboBox6Change, Edit1Enter...).
#include <QCheckBox>
#include <QComboBox>
#include <QFrame>
#include <QLabel>
#include <QLineEdit>
#include <QPushButton>
#include <QString>

#include "platform/ime/ime.h"

// A number and a code text that every control carries for the program's own use. The Hint is
// never shown (no tooltip).
class TControlCodes {
  public:
    int Tag = 0;
    QString Hint;
    void setTag(int tag) { Tag = tag; }
    void setHint(const QString& hint) { Hint = hint; }

  protected:
    ~TControlCodes() = default;
};

// The codes of one of our controls; nullptr for any other object.
TControlCodes* ControlCodes(QObject* control);

// Input-method settings of an entry control, applied each time it receives the focus, after its
// OnEnter has run.
class TImeSettings {
  public:
    TImeMode ImeMode = imDontCare;
    QString ImeName;  // an installed input method; empty: none in particular
    void setImeMode(TImeMode mode) { ImeMode = mode; }
    void setImeName(const QString& name) { ImeName = name; }

  protected:
    ~TImeSettings() = default;
};

enum TEditCharCase { ecNormal, ecUpperCase };

// Single-line edit box. ReadOnly is QLineEdit's own (setReadOnly).
//
// Text the user brings in (typed, pasted by key, menu or middle button, dropped, or committed by
// an input method) passes OnKeyPress character by character and is cut to the room MaxLength
// leaves; text the program sets stays whole, however long. Editing shortcuts (Ctrl+A, Ctrl+C,
// Ctrl+X, Ctrl+Z...) are no characters and never reach OnKeyPress.
class TEdit : public QLineEdit, public TControlCodes, public TImeSettings {
    Q_OBJECT
    Q_PROPERTY(int Tag MEMBER Tag)
    Q_PROPERTY(QString Hint MEMBER Hint)
    // Ours, not QLineEdit's, whose limit also cuts the text the program sets.
    Q_PROPERTY(int maxLength READ MaxLength WRITE setMaxLength)
  public:
    using enum TEditCharCase;
    using enum TImeMode;

    explicit TEdit(QWidget* parent = nullptr);

    QString Text() const { return text(); }
    // The most characters the user can bring in; 0 or less: no limit of ours.
    int MaxLength() const { return maxLength_; }
    void setMaxLength(int length);
    TEditCharCase CharCase() const { return charCase_; }
    // ecUpperCase turns every letter typed, pasted or set into its capital.
    void setCharCase(TEditCharCase charCase);

    // Qt asks both ways (the query event and the invokable); imClose answers ImEnabled false.
    QVariant inputMethodQuery(Qt::InputMethodQuery query) const override;
    Q_INVOKABLE QVariant inputMethodQuery(Qt::InputMethodQuery query,
                                          const QVariant& argument) const;

  Q_SIGNALS:
    // The control received the focus (not when its window is merely activated again).
    void OnEnter(QObject* Sender);
    // The user changed the text (not the program).
    void OnChange(QObject* Sender);
    // A character typed or pasted, and backspace (8); a handler sets Key to 0 to discard it or
    // replaces it.
    void OnKeyPress(QObject* Sender, char16_t& Key);

  protected:
    void focusInEvent(QFocusEvent* event) override;
    void focusOutEvent(QFocusEvent* event) override;
    void keyPressEvent(QKeyEvent* event) override;
    void inputMethodEvent(QInputMethodEvent* event) override;
    void contextMenuEvent(QContextMenuEvent* event) override;
    void mouseReleaseEvent(QMouseEvent* event) override;
    void dropEvent(QDropEvent* event) override;

  private:
    // The characters of `text` that OnKeyPress lets through, as it changed them.
    QString Filter(const QString& text);
    // As much of `text` as fits beside the `stays` characters that remain in the field.
    QString Fit(const QString& text, qsizetype stays) const;
    // Text the user brings in at the cursor, in place of the selection.
    void InsertUserText(const QString& text);

    TEditCharCase charCase_ = ecNormal;
    int maxLength_ = 0;
    bool entered_ = false;  // has the focus as the user's field (see EnterControl)
};

enum TComboBoxStyle { csDropDown, csDropDownList };

// The entries of a combo box, as the windows use them.
class TComboBoxItems {
  public:
    explicit TComboBoxItems(QComboBox* box) : box_(box) {}
    // Adding leaves the selection as it was: a box with no entry selected keeps none.
    void Add(const QString& text);
    void AddStrings(const QStringList& texts);
    // Removes every entry; the displayed text becomes empty and nothing is selected.
    void Clear();
    int Count() const;
    QString Strings(int index) const;
    // The first entry equal to `text` without regard to letter case; -1 when none.
    int IndexOf(const QString& text) const;

  private:
    QComboBox* box_;
};

// Combo box: csDropDown lets the user type (the default, as in the form files' origin),
// csDropDownList only choose.
class TComboBox : public QComboBox, public TControlCodes, public TImeSettings {
    Q_OBJECT
    Q_PROPERTY(int Tag MEMBER Tag)
    Q_PROPERTY(QString Hint MEMBER Hint)
    Q_PROPERTY(QString HelpKeyword MEMBER HelpKeyword)
  public:
    using enum TComboBoxStyle;
    using enum TImeMode;

    explicit TComboBox(QWidget* parent = nullptr);
    ~TComboBox() override;

    // Free text the program keeps with the control (the lookup lists keep their codes here).
    QString HelpKeyword;
    void setHelpKeyword(const QString& text) { HelpKeyword = text; }

    TComboBoxStyle Style() const { return style_; }
    void setStyle(TComboBoxStyle style);
    using QWidget::setStyle;

    TComboBoxItems Items() { return TComboBoxItems(this); }
    int ItemIndex() const { return currentIndex(); }
    // Selects an entry (-1: none, which also empties the text); raises no OnChange.
    void setItemIndex(int index) { setCurrentIndex(index); }
    QString Text() const { return currentText(); }
    // Editable: the text itself; list only: selects the entry with that text, if any.
    void setText(const QString& text);

    QVariant inputMethodQuery(Qt::InputMethodQuery query) const override;
    Q_INVOKABLE QVariant inputMethodQuery(Qt::InputMethodQuery query,
                                          const QVariant& argument) const;

  Q_SIGNALS:
    // The user chose an entry (also the same one again) or typed; never for the program's
    // own selections.
    void OnChange(QObject* Sender);
    // The drop-down list closed, however it was closed and whether or not the choice changed;
    // raised once the choice made in the list is in place.
    void OnCloseUp(QObject* Sender);
    void OnEnter(QObject* Sender);

  protected:
    bool eventFilter(QObject* watched, QEvent* event) override;
    void focusInEvent(QFocusEvent* event) override;
    void focusOutEvent(QFocusEvent* event) override;

  private:
    void WatchLineEdit();

    TComboBoxStyle style_ = csDropDown;
    bool entered_ = false;
    QWidget* popup_ = nullptr;
    QLineEdit* watchedEdit_ = nullptr;
};

class TCheckBox : public QCheckBox, public TControlCodes {
    Q_OBJECT
    Q_PROPERTY(int Tag MEMBER Tag)
    Q_PROPERTY(QString Hint MEMBER Hint)
  public:
    explicit TCheckBox(QWidget* parent = nullptr);
    bool Checked() const { return isChecked(); }
    QString Caption() const { return text(); }
    void setCaption(const QString& caption) { setText(caption); }

  Q_SIGNALS:
    // Every change of Checked, by the user or by the program.
    void OnClick(QObject* Sender);
};

// Button. Enter or Space on the focused button presses it, as Windows' buttons do.
class TBitBtn : public QPushButton, public TControlCodes {
    Q_OBJECT
    Q_PROPERTY(int Tag MEMBER Tag)
    Q_PROPERTY(QString Hint MEMBER Hint)
    Q_PROPERTY(bool Cancel MEMBER Cancel)
  public:
    explicit TBitBtn(QWidget* parent = nullptr);
    QString Caption() const { return text(); }
    void setCaption(const QString& caption) { setText(caption); }

    // Escape in a dialog presses the cancel button of that dialog (see TForm).
    bool Cancel = false;
    void setCancel(bool cancel) { Cancel = cancel; }

  Q_SIGNALS:
    void OnClick(QObject* Sender);

  protected:
    void keyPressEvent(QKeyEvent* event) override;
};

// Whether `event` is Enter (either key) without modifiers.
bool IsEnterKey(const QKeyEvent* event);

enum TBevelCut { bvNone, bvLowered, bvRaised };

// Panel: a frame holding controls, with an optional centred caption.
class TPanel : public QFrame, public TControlCodes {
    Q_OBJECT
    Q_PROPERTY(int Tag MEMBER Tag)
    Q_PROPERTY(QString Hint MEMBER Hint)
  public:
    using enum TBevelCut;

    explicit TPanel(QWidget* parent = nullptr);
    TBevelCut BevelOuter() const { return bevel_; }
    void setBevelOuter(TBevelCut bevel);
    QString Caption() const { return caption_; }
    void setCaption(const QString& caption);

  protected:
    void paintEvent(QPaintEvent* event) override;

  private:
    TBevelCut bevel_ = bvRaised;
    QString caption_;
};

// Label; the buddy of the control it names (setBuddy), so the field is announced by it.
class TLabel : public QLabel, public TControlCodes {
    Q_OBJECT
    Q_PROPERTY(int Tag MEMBER Tag)
    Q_PROPERTY(QString Hint MEMBER Hint)
  public:
    explicit TLabel(QWidget* parent = nullptr);
    QString Caption() const { return text(); }
    void setCaption(const QString& caption) { setText(caption); }
};
