/*
 * Pushes one override cursor onto the application's stack and pops it at most once, however often
 * Done() runs.
 */
#include "platform/controls/waitcursor.h"

#include <QCursor>
#include <QGuiApplication>

TWaitCursor::TWaitCursor() {
    if (!qobject_cast<QGuiApplication*>(QCoreApplication::instance())) return;
    QGuiApplication::setOverrideCursor(QCursor(Qt::WaitCursor));
    on_ = true;
}

void TWaitCursor::Done() {
    if (on_) QGuiApplication::restoreOverrideCursor();
    on_ = false;
}
