#include "platform/controls/form.h"

#include <QApplication>
#include <QCloseEvent>
#include <QEventLoop>
#include <QMdiArea>
#include <QMdiSubWindow>
#include <QPointer>
#include <QShowEvent>

TForm::TForm(QWidget* parent) : QWidget(parent) {}

TForm::~TForm() {
    if (modalLoop_) modalLoop_->quit();
}

QMdiSubWindow* TForm::SubWindow() const { return qobject_cast<QMdiSubWindow*>(parentWidget()); }

void TForm::Show() {
    QWidget::show();
    if (QMdiSubWindow* sub = SubWindow()) {
        sub->show();
        if (QMdiArea* area = sub->mdiArea()) area->setActiveSubWindow(sub);
        sub->raise();
        return;
    }
    raise();
    activateWindow();
}

int TForm::ShowModal() {
    if (!isWindow()) setWindowFlags(windowFlags() | Qt::Dialog);
    setWindowModality(Qt::ApplicationModal);
    ModalResult = mrNone;
    // In the centre of the window it is opened from.
    if (QWidget* over = QApplication::activeWindow(); over && over != this) {
        ensurePolished();
        const QSize size =
            isVisible() ? frameGeometry().size() : sizeHint().expandedTo(this->size());
        move(over->frameGeometry().center() - QPoint(size.width() / 2, size.height() / 2));
    }
    QEventLoop loop;
    modalLoop_ = &loop;
    QPointer<TForm> self(this);
    show();
    raise();
    activateWindow();
    loop.exec(QEventLoop::DialogExec);
    if (!self) return mrCancel;
    modalLoop_ = nullptr;
    return ModalResult;
}

void TForm::Close() {
    if (QMdiSubWindow* sub = SubWindow())
        sub->close();  // it asks the form first
    else
        close();
}

void TForm::setModalResult(int result) {
    ModalResult = result;
    if (modalLoop_ && result != mrNone) Close();
}

void TForm::showEvent(QShowEvent* event) {
    QWidget::showEvent(event);
    if (showPending_ && !event->spontaneous()) {
        showPending_ = false;
        Q_EMIT OnShow(this);
    }
}

void TForm::hideEvent(QHideEvent* event) {
    QWidget::hideEvent(event);
    if (modalLoop_ && !event->spontaneous()) modalLoop_->quit();
}

void TForm::closeEvent(QCloseEvent* event) {
    TCloseAction action = caHide;
    QPointer<TForm> self(this);
    Q_EMIT OnClose(this, action);
    if (!self) return;
    QMdiSubWindow* sub = SubWindow();
    switch (action) {
        case caNone:
            event->ignore();
            return;
        case caMinimize:
            event->ignore();
            if (sub)
                sub->showMinimized();
            else
                showMinimized();
            return;
        case caHide:
            if (modalLoop_ && ModalResult == mrNone) ModalResult = mrCancel;
            showPending_ = true;
            if (sub) {
                // The MDI child window deletes itself when it closes: hide it instead.
                event->ignore();
                sub->hide();
                return;
            }
            event->accept();
            return;
        case caFree:
            if (modalLoop_ && ModalResult == mrNone) ModalResult = mrCancel;
            event->accept();
            // An MDI child window deletes itself, and the form with it, once the close is
            // accepted; a top-level form goes once the event is over.
            if (sub)
                sub->setAttribute(Qt::WA_DeleteOnClose);
            else
                deleteLater();
            return;
    }
}
