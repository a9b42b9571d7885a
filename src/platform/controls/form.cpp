/*
 * Runs a window's life: showing it alone, as an MDI child or in a nested event loop, closing it by
 * an action that OnClose handlers may change, and keeping its layout in an INI file. ShowModal
 * waits in a loop that hideEvent or the destructor ends; setModalResult and Escape get there
 * through Close and closeEvent. showEvent raises OnShow and then reads saved widths and choices
 * back, and closeEvent saves them unless the close was refused. The forms share one file path, and
 * objectName is a form's group in it, so it must be set before the first show.
 */
#include "platform/controls/form.h"

#include <QApplication>
#include <QCloseEvent>
#include <QDir>
#include <QEventLoop>
#include <QFile>
#include <QFileInfo>
#include <QHeaderView>
#include <QKeyEvent>
#include <QMdiArea>
#include <QMdiSubWindow>
#include <QPointer>
#include <QSettings>
#include <QShowEvent>
#include <QStandardPaths>
#include <QTableView>
#include <memory>

#include "platform/exception.h"
#include "platform/files/files.h"

namespace {

// While this is empty, ReadState finds nothing and SaveState returns before touching the disk.
QString g_stateFile;

// The settings, or nothing when none are kept or the file cannot be read as settings.
std::unique_ptr<QSettings> ReadState() {
    if (g_stateFile.isEmpty() || !QFileInfo::exists(g_stateFile)) return nullptr;
    auto s = std::make_unique<QSettings>(g_stateFile, QSettings::IniFormat);
    if (s->status() != QSettings::NoError) return nullptr;
    return s;
}

// The horizontal headers of the form's lists, each by the name of the list that holds it.
QList<std::pair<QString, QHeaderView*>> Lists(QWidget* form) {
    QList<std::pair<QString, QHeaderView*>> out;
    for (QTableView* view : form->findChildren<QTableView*>()) {
        QString name;
        // Climbs from the view to the nearest named widget below the form: an unnamed view inside
        // "Grid1" is listed as "Grid1", and one with no named widget on the way is left out.
        for (QWidget* w = view; w && w != form && name.isEmpty(); w = w->parentWidget())
            name = w->objectName();
        if (!name.isEmpty()) out.append({name, view->horizontalHeader()});
    }
    return out;
}

// Limits in pixels for a restored column width. A saved 0 is accepted beside them, as the mark of
// a hidden column.
constexpr int kNarrowest = 8;
constexpr int kWidest = 4000;

}  // namespace

QFont ProgramFont() {
    QFont font(QStringLiteral("宋体"));
    font.setPixelSize(12);
    return font;
}

TForm::TForm(QWidget* parent) : QWidget(parent) { setFont(ProgramFont()); }

TForm::~TForm() {
    // A form deleted while ShowModal waits must end that loop, or nothing else would.
    if (modalLoop_) modalLoop_->quit();
}

QMdiSubWindow* TForm::SubWindow() const { return qobject_cast<QMdiSubWindow*>(parentWidget()); }

void TForm::Show() {
    // Inside a hidden MDI child window this only marks the form as shown; its showEvent comes with
    // the show of the child window below.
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
    // Modality applies to windows only, so an embedded form becomes one first. setWindowFlags
    // hides the widget, so it has to precede show().
    if (!isWindow()) setWindowFlags(windowFlags() | Qt::Dialog);
    setWindowModality(Qt::ApplicationModal);
    // closeEvent turns a remaining mrNone into mrCancel, so a result from an earlier run must not
    // survive here.
    ModalResult = mrNone;
    // In the centre of the window it is opened from.
    if (QWidget* over = QApplication::activeWindow(); over && over != this) {
        ensurePolished();
        // Before the first show there is no real frame to measure, so the larger of hint and
        // present size stands in. A 300 x 200 form over a window centred at (500, 400) goes to
        // (350, 300).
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
    // The form may have been destroyed while the loop ran; then no member may be read, not even to
    // clear modalLoop_.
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
    // The result is stored before closing, so closeEvent keeps it. Assigning ModalResult directly
    // closes nothing.
    if (modalLoop_ && result != mrNone) Close();
}

void TForm::showEvent(QShowEvent* event) {
    QWidget::showEvent(event);
    // Spontaneous shows come from the window system, such as a restore from minimized. The flag
    // drops before OnShow, so a show caused by a handler does not raise it again.
    if (showPending_ && !event->spontaneous()) {
        showPending_ = false;
        QPointer<TForm> self(this);
        Q_EMIT OnShow(this);
        if (self) RestoreState();
    }
}

void TForm::SetStateFile(const QString& path) { g_stateFile = path; }
QString TForm::StateFile() { return g_stateFile; }

QString TForm::UserStateFile() {
    return QStandardPaths::writableLocation(QStandardPaths::GenericConfigLocation) +
           QStringLiteral("/Tavresk/Project1.ini");
}

// The pointer is kept without ownership and used at each restore and save, so the box must live as
// long as the form. Its objectName is its key.
void TForm::RememberChoice(TComboBox* box) { remembered_.append(box); }

void TForm::RestoreState() {
    const std::unique_ptr<QSettings> s = ReadState();
    if (!s) return;
    s->beginGroup(objectName());
    for (const auto& [name, header] : Lists(this)) {
        // Every width or none: a list of another length or with an odd value is someone else's.
        const QStringList saved = s->value(name + QStringLiteral("/widths")).toStringList();
        if (saved.size() != header->count()) continue;
        std::vector<int> widths;
        for (const QString& text : saved) {
            bool ok = false;
            const int w = text.toInt(&ok);
            // Stopping at the first bad value leaves the list short, and the count check below
            // then drops it whole: 80, abc, 60 yields one width for three columns.
            if (!ok || (w != 0 && (w < kNarrowest || w > kWidest))) break;
            widths.push_back(w);
        }
        if (int(widths.size()) != header->count()) continue;
        for (int i = 0; i < header->count(); ++i)
            if (widths[std::size_t(i)] > 0 && !header->isSectionHidden(i))
                header->resizeSection(i, widths[std::size_t(i)]);
    }
    for (TComboBox* box : std::as_const(remembered_)) {
        const QVariant saved = s->value(QStringLiteral("choice/") + box->objectName());
        if (saved.typeId() != QMetaType::QString) continue;
        const int index = box->findText(saved.toString(), Qt::MatchExactly);
        if (index < 0 || index == box->currentIndex()) continue;
        // setItemIndex raises no OnChange, so it is emitted by hand. An entry no longer in the
        // list, or already current, was skipped above.
        box->setItemIndex(index);
        Q_EMIT box->OnChange(box);
    }
    s->endGroup();
}

bool TForm::RestorePlace() {
    QMdiSubWindow* sub = SubWindow();
    const std::unique_ptr<QSettings> s = ReadState();
    if (!sub || !sub->mdiArea() || !s) return false;
    s->beginGroup(objectName());
    const QVariant maximized = s->value(QStringLiteral("maximized"));
    const QRect place = s->value(QStringLiteral("place")).toRect();
    s->endGroup();
    if (maximized.typeId() != QMetaType::Bool || maximized.toBool()) return false;
    // Somewhere it can be reached, on this screen and in this frame.
    const QRect area = sub->mdiArea()->viewport()->rect();
    // Touching the frame's area is enough: in an 800 x 600 area a window at x 780 is accepted and
    // one at x 900 is not. A missing place reads as an empty rectangle and fails the size test.
    if (place.width() < 100 || place.height() < 60 || !area.intersects(place)) return false;
    sub->showNormal();
    sub->setGeometry(place);
    return true;
}

void TForm::SaveState(bool place) {
    if (g_stateFile.isEmpty() || objectName().isEmpty()) return;
    try {
        files::MakeOwnerOnlyPath(QFileInfo(g_stateFile).absolutePath());
    } catch (const Exception&) {
        return;  // the windows open as they first were
    }
    auto s = std::make_unique<QSettings>(g_stateFile, QSettings::IniFormat);
    if (s->status() != QSettings::NoError) {
        // Damaged: what it held is lost anyway; it is written anew.
        s.reset();
        // The file serves all forms, so the other groups go too; each returns when its form next
        // saves.
        QFile::remove(g_stateFile);
        s = std::make_unique<QSettings>(g_stateFile, QSettings::IniFormat);
    }
    s->beginGroup(objectName());
    if (QMdiSubWindow* sub = place ? SubWindow() : nullptr) {
        s->setValue(QStringLiteral("maximized"), sub->isMaximized());
        // A maximized or minimized child leaves the last normal place in the file untouched.
        if (!sub->isMaximized() && !sub->isMinimized())
            s->setValue(QStringLiteral("place"), sub->geometry());
    }
    for (const auto& [name, header] : Lists(this)) {
        QStringList widths;
        for (int i = 0; i < header->count(); ++i)
            widths << QString::number(header->isSectionHidden(i) ? 0 : header->sectionSize(i));
        s->setValue(name + QStringLiteral("/widths"), widths);
    }
    // A box with no entry selected keeps the choice saved earlier.
    for (TComboBox* box : std::as_const(remembered_))
        if (box->currentIndex() >= 0)
            s->setValue(QStringLiteral("choice/") + box->objectName(), box->currentText());
    s->endGroup();
    // Written out now rather than by the destructor, so the file is there for the call below.
    s->sync();
    try {
        files::MakeOwnerOnly(g_stateFile);
    } catch (const Exception&) {
    }
}

void TForm::keyPressEvent(QKeyEvent* event) {
    // A field that has no use for Escape passes it on to its window.
    if (modalLoop_ && event->key() == Qt::Key_Escape && event->modifiers() == Qt::NoModifier) {
        event->accept();
        for (TBitBtn* button : findChildren<TBitBtn*>()) {
            if (button->Cancel && button->isVisible() && button->isEnabled()) {
                button->click();
                // The click may close or even destroy the form, so nothing is touched after it.
                return;
            }
        }
        Close();
        return;
    }
    QWidget::keyPressEvent(event);
}

void TForm::hideEvent(QHideEvent* event) {
    QWidget::hideEvent(event);
    // Any hide of the form ends the modal wait, not only a close; minimizing by the window system
    // is spontaneous and does not.
    if (modalLoop_ && !event->spontaneous()) modalLoop_->quit();
}

void TForm::closeEvent(QCloseEvent* event) {
    TCloseAction action = caHide;
    QPointer<TForm> self(this);
    Q_EMIT OnClose(this, action);
    if (!self) return;
    // Saved before the switch hides or minimizes the child window, while its geometry is still the
    // one the user left.
    if (action != caNone) SaveState();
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
