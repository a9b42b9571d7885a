#include "platform/controls/controls.h"

#include <QAbstractItemView>
#include <QEvent>
#include <QFocusEvent>
#include <QGuiApplication>
#include <QInputMethod>
#include <QKeyEvent>
#include <QPainter>
#include <QPointer>
#include <QValidator>

TControlCodes* ControlCodes(QObject* control) { return dynamic_cast<TControlCodes*>(control); }

namespace {

// Focus that comes back to a control whose window was activated again, or whose own popup
// closed, is no entry into the control.
bool IsEntry(const QFocusEvent* event) {
    return event->reason() != Qt::ActiveWindowFocusReason &&
           event->reason() != Qt::PopupFocusReason;
}

// Qt asked the platform's input context about the control before the FocusIn arrived; the
// settings may have changed since (OnEnter), so ask again and then make the native calls.
void ApplyIme(QWidget* control, const TImeSettings& settings) {
    if (QGuiApplication::focusObject() == control)
        QGuiApplication::inputMethod()->update(Qt::ImEnabled | Qt::ImHints);
    ime::Current().Apply(control, settings.ImeMode, settings.ImeName);
}

// OnEnter first, then the input-method settings (which OnEnter may just have changed).
template <class Control>
void EnterControl(Control* control, const QFocusEvent* event) {
    QPointer<Control> self(control);
    if (IsEntry(event)) Q_EMIT control->OnEnter(control);
    if (self) ApplyIme(control, *control);
}

void LeaveIme(QWidget* control, const TImeSettings& settings, const QFocusEvent* event) {
    if (!settings.ImeName.isEmpty() && IsEntry(event)) ime::Current().RestoreDefault(control);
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

void TEdit::focusInEvent(QFocusEvent* event) {
    QLineEdit::focusInEvent(event);
    EnterControl(this, event);
}

void TEdit::focusOutEvent(QFocusEvent* event) {
    QLineEdit::focusOutEvent(event);
    LeaveIme(this, *this, event);
}

void TEdit::keyPressEvent(QKeyEvent* event) {
    const QString text = event->text();
    if (text.size() != 1) {
        QLineEdit::keyPressEvent(event);
        return;
    }
    char16_t key = text.at(0).unicode();
    Q_EMIT OnKeyPress(this, key);
    if (key == 0) {
        event->accept();
        return;
    }
    if (key == text.at(0).unicode()) {
        QLineEdit::keyPressEvent(event);
        return;
    }
    // The handler typed another character instead.
    QKeyEvent replaced(event->type(), Qt::Key_unknown, event->modifiers(), QString(QChar(key)),
                       event->isAutoRepeat(), ushort(event->count()));
    QLineEdit::keyPressEvent(&replaced);
    event->setAccepted(replaced.isAccepted());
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
    EnterControl(this, event);
}

void TComboBox::focusOutEvent(QFocusEvent* event) {
    QComboBox::focusOutEvent(event);
    LeaveIme(this, *this, event);
}

// ---- the others ---------------------------------------------------------------------------

TCheckBox::TCheckBox(QWidget* parent) : QCheckBox(parent) {
    connect(this, &QCheckBox::toggled, this, [this] { Q_EMIT OnClick(this); });
}

TBitBtn::TBitBtn(QWidget* parent) : QPushButton(parent) {
    setAutoDefault(false);
    connect(this, &QPushButton::clicked, this, [this] { Q_EMIT OnClick(this); });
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
