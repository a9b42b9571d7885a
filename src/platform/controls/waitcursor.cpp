#include "platform/controls/waitcursor.h"

#include <QCursor>
#include <QGuiApplication>
#include <QThread>

TWaitCursor::TWaitCursor() {
    // Work run aside shows no cursor of its own: its window waits under one.
    QCoreApplication* app = QCoreApplication::instance();
    if (!qobject_cast<QGuiApplication*>(app) || QThread::currentThread() != app->thread()) return;
    QGuiApplication::setOverrideCursor(QCursor(Qt::WaitCursor));
    on_ = true;
}

void TWaitCursor::Done() {
    if (on_) QGuiApplication::restoreOverrideCursor();
    on_ = false;
}
