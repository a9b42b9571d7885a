#include "platform/controls/controls.h"

#include <QAbstractItemView>
#include <QApplication>
#include <QClipboard>
#include <QEvent>
#include <QFocusEvent>
#include <QGuiApplication>
#include <QInputMethod>
#include <QKeyEvent>
#include <QMenu>
#include <QMimeData>
#include <QPainter>
#include <QPointer>
#include <QValidator>
#include <QWindow>
#include <algorithm>

TControlCodes* ControlCodes(QObject* control) { return dynamic_cast<TControlCodes*>(control); }

namespace {

// Focus that comes back to a control whose window was activated again, or whose own popup
// closed.
bool ComesBack(const QFocusEvent* event) {
    return event->reason() == Qt::ActiveWindowFocusReason ||
           event->reason() == Qt::PopupFocusReason;
}

// Qt asked the platform's input context about the control before the FocusIn arrived; the
// settings may have changed since (OnEnter), so ask again and then make the native calls.
void ApplyIme(QWidget* control, const TImeSettings& settings) {
    if (QGuiApplication::focusObject() == control)
        QGuiApplication::inputMethod()->update(Qt::ImEnabled | Qt::ImHints);
    ime::Current().Apply(control, settings.ImeMode, settings.ImeName);
}

// The platform's input context follows the window that has the keyboard focus, which can come
// after the field: a window opened from a menu sets the focus in its first field while the menu
// still holds the keyboard. The focused field's settings are applied again once its window has
// the focus (after Qt has told the input context), whatever held it before.
void ApplyImeWhenItsWindowHasTheFocus() {
    static bool connected = false;
    if (connected) return;
    connected = true;
    QObject::connect(
        qGuiApp, &QGuiApplication::focusWindowChanged, qGuiApp,
        [] {
            QWidget* focus = QApplication::focusWidget();
            QWindow* window = QGuiApplication::focusWindow();
            if (!focus || !window || focus->window()->windowHandle() != window) return;
            if (auto* edit = qobject_cast<TEdit*>(focus))
                ApplyIme(edit, *edit);
            else if (auto* box = qobject_cast<TComboBox*>(focus))
                ApplyIme(box, *box);
        },
        Qt::QueuedConnection);
}

// OnEnter first, then the input-method settings (which OnEnter may just have changed). Every
// focus is an entry but the return of the focus to the field the user was in: the first focus
// of a field counts even when it arrives with the activation of its window, as in a window
// that opens with the focus already set in a field.
template <class Control>
void EnterControl(Control* control, bool& entered, const QFocusEvent* event) {
    QPointer<Control> self(control);
    const bool back = entered && ComesBack(event);
    entered = true;
    if (!back) Q_EMIT control->OnEnter(control);
    if (self) ApplyIme(control, *control);
    ApplyImeWhenItsWindowHasTheFocus();
}

void LeaveControl(QWidget* control, const TImeSettings& settings, bool& entered,
                  const QFocusEvent* event) {
    if (ComesBack(event)) return;  // the window or a popup took the focus for a while
    entered = false;
    if (!settings.ImeName.isEmpty()) ime::Current().RestoreDefault(control);
}

// Characters that the user types, as opposed to editing keys and shortcuts: a key with Control
// or Meta (but not AltGr, which is Control and Alt on Windows) is a shortcut, and control
// characters are keys. Backspace is told apart by the caller.
bool IsTyped(const QKeyEvent* event) {
    const QString text = event->text();
    if (text.isEmpty()) return false;
    const Qt::KeyboardModifiers mods = event->modifiers();
    if ((mods & (Qt::ControlModifier | Qt::MetaModifier)) && !(mods & Qt::AltModifier))
        return false;
    for (QChar c : text)
        if (c.unicode() < 32 || c.unicode() == 127) return false;
    return true;
}

// Letters become capitals whichever way the text arrives (typing, pasting, setText).
class UpperCaseValidator : public QValidator {
  public:
    using QValidator::QValidator;
    State validate(QString& input, int&) const override {
        for (QChar& c : input) c = c.toUpper();
        return Acceptable;
    }
};

}  // namespace

// ---- TEdit --------------------------------------------------------------------------------

TEdit::TEdit(QWidget* parent) : QLineEdit(parent) {
    connect(this, &QLineEdit::textEdited, this, [this] { Q_EMIT OnChange(this); });
}

void TEdit::setCharCase(TEditCharCase charCase) {
    charCase_ = charCase;
    if (charCase == ecUpperCase) {
        setValidator(new UpperCaseValidator(this));
        setText(text());
    } else {
        setValidator(nullptr);
    }
}

QVariant TEdit::inputMethodQuery(Qt::InputMethodQuery query) const {
    return inputMethodQuery(query, QVariant());
}

QVariant TEdit::inputMethodQuery(Qt::InputMethodQuery query, const QVariant& argument) const {
    // QLineEdit answers ImEnabled from its enabled state alone.
    if (query == Qt::ImEnabled && ImeMode == imClose) return false;
    return QLineEdit::inputMethodQuery(query, argument);
}

void TEdit::setMaxLength(int length) { maxLength_ = length; }

void TEdit::focusInEvent(QFocusEvent* event) {
    QLineEdit::focusInEvent(event);
    EnterControl(this, entered_, event);
}

void TEdit::focusOutEvent(QFocusEvent* event) {
    QLineEdit::focusOutEvent(event);
    LeaveControl(this, *this, entered_, event);
}

QString TEdit::Filter(const QString& text) {
    QPointer<TEdit> self(this);
    QString kept;
    kept.reserve(text.size());
    for (QChar c : text) {
        char16_t key = c.unicode();
        Q_EMIT OnKeyPress(this, key);
        if (!self) return QString();
        if (key != 0) kept += QChar(key);
    }
    return kept;
}

QString TEdit::Fit(const QString& text, qsizetype stays) const {
    if (maxLength_ <= 0) return text;
    qsizetype room = std::max<qsizetype>(0, maxLength_ - stays);
    if (text.size() <= room) return text;
    if (room > 0 && text.at(room - 1).isHighSurrogate()) --room;  // never half a character
    return text.left(room);
}

void TEdit::InsertUserText(const QString& text) {
    if (isReadOnly()) return;
    const QString kept = Fit(Filter(text), this->text().size() - selectedText().size());
    if (!kept.isEmpty()) insert(kept);  // in place of the selection, as typing; one undo step
}

void TEdit::keyPressEvent(QKeyEvent* event) {
    if (event->matches(QKeySequence::Paste)) {
        InsertUserText(QGuiApplication::clipboard()->text());
        event->accept();
        return;
    }
    constexpr char16_t kBackSpace = 8;
    if (event->text() == QString(QChar(kBackSpace))) {
        char16_t key = kBackSpace;
        QPointer<TEdit> self(this);
        Q_EMIT OnKeyPress(this, key);
        if (!self) return;
        if (key == kBackSpace) {
            QLineEdit::keyPressEvent(event);
            return;
        }
        // The handler typed another character instead, or discarded the key.
        if (key != 0 && !isReadOnly())
            insert(Fit(QString(QChar(key)), text().size() - selectedText().size()));
        event->accept();
        return;
    }
    if (!IsTyped(event) || isReadOnly()) {
        QLineEdit::keyPressEvent(event);
        return;
    }
    InsertUserText(event->text());
    event->accept();
}

void TEdit::inputMethodEvent(QInputMethodEvent* event) {
    const QString commit = event->commitString();
    if (commit.isEmpty() || isReadOnly()) {
        QLineEdit::inputMethodEvent(event);
        return;
    }
    const QString kept =
        Fit(Filter(commit), text().size() - selectedText().size() - event->replacementLength());
    if (kept == commit) {
        QLineEdit::inputMethodEvent(event);
        return;
    }
    QInputMethodEvent admitted(event->preeditString(), event->attributes());
    admitted.setCommitString(kept, event->replacementStart(), event->replacementLength());
    QLineEdit::inputMethodEvent(&admitted);
    event->setAccepted(admitted.isAccepted());
}

void TEdit::contextMenuEvent(QContextMenuEvent* event) {
    QMenu* menu = createStandardContextMenu();
    if (!menu) return;
    menu->setAttribute(Qt::WA_DeleteOnClose);
    // Qt's Paste entry inserts the clipboard as it is; ours admits it as the keyboard's paste.
    const QString paste = QLineEdit::tr("&Paste");
    for (QAction* action : menu->actions()) {
        if (!action->text().startsWith(paste)) continue;
        disconnect(action, &QAction::triggered, nullptr, nullptr);
        connect(action, &QAction::triggered, this,
                [this] { InsertUserText(QGuiApplication::clipboard()->text()); });
    }
    menu->popup(event->globalPos());
}

void TEdit::mouseReleaseEvent(QMouseEvent* event) {
    // The middle button pastes the selection where the system has one (X11).
    QClipboard* clipboard = QGuiApplication::clipboard();
    if (event->button() == Qt::MiddleButton && clipboard->supportsSelection() && !isReadOnly()) {
        deselect();
        setCursorPosition(cursorPositionAt(event->position().toPoint()));
        InsertUserText(clipboard->text(QClipboard::Selection));
        event->accept();
        return;
    }
    QLineEdit::mouseReleaseEvent(event);
}

void TEdit::dropEvent(QDropEvent* event) {
    // Text moved within the field brings no new characters.
    const bool within = event->source() == this && event->dropAction() == Qt::MoveAction;
    if (within || isReadOnly() || !event->mimeData()->hasText()) {
        QLineEdit::dropEvent(event);
        return;
    }
    // Dropped text lands at the drop point; the selection stays.
    QMimeData admittedText;
    admittedText.setText(Fit(Filter(event->mimeData()->text()), text().size()));
    QDropEvent admitted(event->position(), event->possibleActions(), &admittedText,
                        event->buttons(), event->modifiers(), event->type());
    admitted.setDropAction(event->dropAction());
    QLineEdit::dropEvent(&admitted);
    event->setDropAction(admitted.dropAction());
    event->setAccepted(admitted.isAccepted());
}

// ---- TComboBox ----------------------------------------------------------------------------

void TComboBoxItems::Add(const QString& text) { AddStrings({text}); }

void TComboBoxItems::AddStrings(const QStringList& texts) {
    // QComboBox selects the first entry put into an empty box; ours stay unselected.
    const bool none = box_->currentIndex() < 0;
    const QString typed = box_->currentText();
    box_->addItems(texts);
    if (none && box_->currentIndex() >= 0) {
        box_->setCurrentIndex(-1);
        if (box_->isEditable()) box_->setEditText(typed);
    }
}

void TComboBoxItems::Clear() { box_->clear(); }

int TComboBoxItems::Count() const { return box_->count(); }

QString TComboBoxItems::Strings(int index) const { return box_->itemText(index); }

int TComboBoxItems::IndexOf(const QString& text) const {
    for (int i = 0; i < box_->count(); ++i)
        if (box_->itemText(i).compare(text, Qt::CaseInsensitive) == 0) return i;
    return -1;
}

TComboBox::TComboBox(QWidget* parent) : QComboBox(parent) {
    // Every close of the list hides the popup container, whatever closed it (a choice, Escape,
    // a click outside, another window activated); hidePopup() alone misses some of these.
    popup_ = view()->parentWidget();
    if (popup_) popup_->installEventFilter(this);
    connect(this, &QComboBox::activated, this, [this] { Q_EMIT OnChange(this); });
    setStyle(csDropDown);
}

TComboBox::~TComboBox() {
    if (popup_) popup_->removeEventFilter(this);
}

void TComboBox::setStyle(TComboBoxStyle style) {
    style_ = style;
    setEditable(style == csDropDown);
    if (style == csDropDown) {
        // Enter must not add the typed text as an entry.
        setInsertPolicy(QComboBox::NoInsert);
        WatchLineEdit();
    }
}

void TComboBox::WatchLineEdit() {
    QLineEdit* edit = lineEdit();
    if (!edit || edit == watchedEdit_) return;
    watchedEdit_ = edit;
    connect(edit, &QLineEdit::textEdited, this, [this] { Q_EMIT OnChange(this); });
}

void TComboBox::setText(const QString& text) {
    if (isEditable()) {
        setEditText(text);
    } else {
        const int index = findText(text);
        if (index >= 0) setCurrentIndex(index);
    }
}

QVariant TComboBox::inputMethodQuery(Qt::InputMethodQuery query) const {
    return inputMethodQuery(query, QVariant());
}

QVariant TComboBox::inputMethodQuery(Qt::InputMethodQuery query, const QVariant& argument) const {
    if (query == Qt::ImEnabled && ImeMode == imClose) return false;
    return QComboBox::inputMethodQuery(query, argument);
}

bool TComboBox::eventFilter(QObject* watched, QEvent* event) {
    if (watched == popup_ && event->type() == QEvent::Hide) {
        // A choice made with the mouse or Enter is applied only after the list has hidden.
        QMetaObject::invokeMethod(
            this, [this] { Q_EMIT OnCloseUp(this); }, Qt::QueuedConnection);
    }
    return QComboBox::eventFilter(watched, event);
}

void TComboBox::focusInEvent(QFocusEvent* event) {
    QComboBox::focusInEvent(event);
    EnterControl(this, entered_, event);
}

void TComboBox::focusOutEvent(QFocusEvent* event) {
    QComboBox::focusOutEvent(event);
    LeaveControl(this, *this, entered_, event);
}

// ---- the others ---------------------------------------------------------------------------

TCheckBox::TCheckBox(QWidget* parent) : QCheckBox(parent) {
    connect(this, &QCheckBox::toggled, this, [this] { Q_EMIT OnClick(this); });
}

TBitBtn::TBitBtn(QWidget* parent) : QPushButton(parent) {
    setAutoDefault(false);
    connect(this, &QPushButton::clicked, this, [this] { Q_EMIT OnClick(this); });
}

bool IsEnterKey(const QKeyEvent* event) {
    return (event->key() == Qt::Key_Return || event->key() == Qt::Key_Enter) &&
           (event->modifiers() & ~Qt::KeypadModifier) == Qt::NoModifier;
}

void TBitBtn::keyPressEvent(QKeyEvent* event) {
    // Qt presses a button on Enter only in a dialog's own default handling.
    if (IsEnterKey(event)) {
        if (!event->isAutoRepeat()) click();  // held down, it presses once
        event->accept();
        return;
    }
    QPushButton::keyPressEvent(event);
}

TPanel::TPanel(QWidget* parent) : QFrame(parent) { setBevelOuter(bvRaised); }

void TPanel::setBevelOuter(TBevelCut bevel) {
    bevel_ = bevel;
    switch (bevel) {
        case bvNone:
            setFrameStyle(QFrame::NoFrame);
            break;
        case bvLowered:
            setFrameStyle(QFrame::Panel | QFrame::Sunken);
            break;
        case bvRaised:
            setFrameStyle(QFrame::Panel | QFrame::Raised);
            break;
    }
    setLineWidth(1);
}

void TPanel::setCaption(const QString& caption) {
    caption_ = caption;
    update();
}

void TPanel::paintEvent(QPaintEvent* event) {
    QFrame::paintEvent(event);
    if (caption_.isEmpty()) return;
    QPainter painter(this);
    painter.drawText(contentsRect(), Qt::AlignCenter, caption_);
}

TLabel::TLabel(QWidget* parent) : QLabel(parent) {}
