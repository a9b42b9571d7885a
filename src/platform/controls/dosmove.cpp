#include "platform/controls/dosmove.h"

#include <QApplication>
#include <QKeyEvent>
#include <QPushButton>
#include <QWidget>

#include "platform/controls/controls.h"

TDosMove::TDosMove(QWidget* form) : QObject(form), form_(form) {
    // Keys go to the focused control, not to the form; see them first, as a form with key
    // preview does.
    qApp->installEventFilter(this);
}

TDosMove::~TDosMove() {
    if (qApp) qApp->removeEventFilter(this);
}

bool TDosMove::Serves(QWidget* widget) const {
    // Up to the form without crossing another window: a drop-down's list, a message box or an
    // open dialog is a window of its own.
    for (QWidget* w = widget; w; w = w->parentWidget()) {
        if (w == form_) return true;
        if (w->isWindow()) return false;
    }
    return false;
}

QWidget* TDosMove::NextControl(QWidget* from) const {
    if (!form_ || !from) return nullptr;
    for (QWidget* w = from->nextInFocusChain(); w && w != from; w = w->nextInFocusChain()) {
        // Qt's own rules for Tab, within this form.
        if ((w->focusPolicy() & Qt::TabFocus) == Qt::TabFocus && w->isEnabled() &&
            w->isVisibleTo(form_) && form_->isVisible() && !w->focusProxy() && Serves(w))
            return w;
    }
    return nullptr;
}

bool TDosMove::eventFilter(QObject* watched, QEvent* event) {
    if (event->type() != QEvent::KeyPress || !Active || !form_) return false;
    if (!IsEnterKey(static_cast<QKeyEvent*>(event))) return false;
    auto* widget = qobject_cast<QWidget*>(watched);
    if (!widget || !Serves(widget) || qobject_cast<QPushButton*>(widget)) return false;
    if (QWidget* next = NextControl(widget)) next->setFocus(Qt::TabFocusReason);
    return true;
}
