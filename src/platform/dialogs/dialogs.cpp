/*
 * Shows the program's message, choice, file, folder and password boxes with Qt, or plays their
 * answers from a Script. The public box functions copy their arguments into a lambda that
 * OnWindowThread runs on the application's thread; there the matching function asks the active
 * Script first and builds a dialog only when there is none. OpenInBrowser alone runs on the
 * caller's thread. A Script is a queue of expectations: the Expect calls append, and Take compares
 * each requested box with the front entry, logging it and reporting a mismatch. Scripts nest
 * through g_active, while g_title names the boxes that receive no caption.
 */
#include "platform/dialogs/dialogs.h"

#include <QApplication>
#include <QDesktopServices>
#include <QDialogButtonBox>
#include <QFileDialog>
#include <QFormLayout>
#include <QLabel>
#include <QLineEdit>
#include <QMessageBox>
#include <QPushButton>
#include <QThread>
#include <QUrl>
#include <chrono>
#include <condition_variable>
#include <memory>
#include <mutex>

namespace dialogs {

namespace {

// A box asked for on a worker thread (work run aside) is shown by the window thread while the
// worker waits for the answer; a program that is ending answers as if the box were closed.
template <class F>
auto OnWindowThread(F f) -> decltype(f()) {
    using R = decltype(f());
    QCoreApplication* app = QCoreApplication::instance();
    // On the application's own thread the call must be direct: queued there and then waited for,
    // it could never run.
    if (!app || QThread::currentThread() == app->thread()) return f();
    struct Wait {
        std::mutex lock;
        std::condition_variable told;
        bool done = false;
        R answer{};
    };
    // Shared by both threads, because the worker may leave early while the queued call still holds
    // the state and writes to it later. The answer member needs a type that can be
    // default-constructed, so f cannot return void.
    auto w = std::make_shared<Wait>();
    QMetaObject::invokeMethod(
        app,
        [w, f] {
            // The box runs before the lock is taken; held during the box, the lock would keep the
            // worker from waking to look for the program's end.
            R answer = f();
            const std::lock_guard<std::mutex> hold(w->lock);
            w->answer = std::move(answer);
            w->done = true;
            w->told.notify_all();
        },
        Qt::QueuedConnection);
    std::unique_lock<std::mutex> hold(w->lock);
    while (!w->done) {
        // The wait ends every 50 ms to check for shutdown, since a queued call may never run once
        // the event loop has stopped.
        w->told.wait_for(hold, std::chrono::milliseconds(50));
        if (QCoreApplication::closingDown()) return R{};
    }
    return w->answer;
}

Script* g_active = nullptr;
// Title of the password and error boxes; while it is empty they show the application name.
QString g_title;

// These words appear in the script's log and in its problem reports.
const char* KindName(Script::Expectation::Kind k) {
    switch (k) {
        case Script::Expectation::Message:
            return "message";
        case Script::Expectation::Error:
            return "error";
        case Script::Expectation::Open:
            return "open";
        case Script::Expectation::Save:
            return "save";
        case Script::Expectation::Folder:
            return "folder";
        case Script::Expectation::Password:
            return "password";
        case Script::Expectation::Choice:
            return "choice";
        case Script::Expectation::Browser:
            return "browser";
    }
    return "?";
}

QWidget* Parent() {
    // A modal dialog comes first, so that a box opened from it lies over it. With no active window
    // either, the result is null and the box has no parent.
    if (QWidget* w = QApplication::activeModalWidget()) return w;
    return QApplication::activeWindow();
}

// Turns "desc|mask|desc|mask" into Qt's "desc (mask);;..." and back to an index.
QStringList QtFilters(const QString& filter) {
    QStringList parts = filter.split(QLatin1Char('|'));
    QStringList out;
    // Parts are taken in pairs: "Text|*.txt;*.csv|All|*.*" gives "Text (*.txt *.csv)" and "All
    // (*.*)". A last part without a partner serves as both description and mask.
    for (int i = 0; i < parts.size(); i += 2) {
        QString desc = parts[i];
        QString mask = i + 1 < parts.size() ? parts[i + 1] : QString();
        if (mask.isEmpty()) mask = desc;
        if (desc.isEmpty()) desc = mask;
        out << QStringLiteral("%1 (%2)").arg(
            desc, QString(mask).replace(QLatin1Char(';'), QLatin1Char(' ')));
    }
    return out;
}

FileChoice RunFileDialog(bool save, const QString& filter, int filterIndex,
                         const QString& fileName) {
    Script::Expectation e;
    if (Script* s = Script::Active()) {
        FileChoice c;
        // The suggested file name is the text the script compares. When Take fails, the choice
        // goes back as it was constructed.
        if (s->Take(save ? Script::Expectation::Save : Script::Expectation::Open, QString(),
                    fileName, Icon::Information, &e))
            c = e.choice;
        return c;
    }
    QFileDialog dlg(Parent());
    dlg.setAcceptMode(save ? QFileDialog::AcceptSave : QFileDialog::AcceptOpen);
    // AnyFile lets the user name a file that does not exist yet, which saving needs.
    dlg.setFileMode(save ? QFileDialog::AnyFile : QFileDialog::ExistingFile);
    const QStringList filters = QtFilters(filter);
    dlg.setNameFilters(filters);
    // Filter numbers count from 1, so 2 selects filters[1]; a number outside the list leaves the
    // dialog's own selection.
    if (filterIndex >= 1 && filterIndex <= filters.size())
        dlg.selectNameFilter(filters[filterIndex - 1]);
    if (!fileName.isEmpty()) dlg.selectFile(fileName);
    FileChoice c;
    if (dlg.exec() != QDialog::Accepted || dlg.selectedFiles().isEmpty()) return c;
    c.accepted = true;
    c.fileName = QDir::toNativeSeparators(dlg.selectedFiles().first());
    // Back to counting from 1. A filter not found gives -1 + 1 = 0, which the next line raises to
    // 1.
    c.filterIndex = int(filters.indexOf(dlg.selectedNameFilter())) + 1;
    if (c.filterIndex < 1) c.filterIndex = 1;
    return c;
}

}  // namespace

static FileChoice OpenFilesHere(const QString& filter) {
    FileChoice c;
    Script::Expectation e;
    if (Script* s = Script::Active()) {
        // Shares the kind Open with RunFileDialog, but callers here read fileNames: prepare it
        // with ExpectOpenFiles, as ExpectOpen fills only fileName.
        if (s->Take(Script::Expectation::Open, QString(), QString(), Icon::Information, &e))
            c = e.choice;
        return c;
    }
    QFileDialog dlg(Parent());
    dlg.setAcceptMode(QFileDialog::AcceptOpen);
    dlg.setFileMode(QFileDialog::ExistingFiles);
    dlg.setNameFilters(QtFilters(filter));
    if (dlg.exec() != QDialog::Accepted || dlg.selectedFiles().isEmpty()) return c;
    c.accepted = true;
    for (const QString& f : dlg.selectedFiles()) c.fileNames << QDir::toNativeSeparators(f);
    // There is a first entry, because an empty selection has already returned above.
    c.fileName = c.fileNames.first();
    return c;
}

static FileChoice ChooseFolderHere(const QString& caption, const QString& folder) {
    FileChoice c;
    Script::Expectation e;
    if (Script* s = Script::Active()) {
        if (s->Take(Script::Expectation::Folder, caption, folder, Icon::Information, &e))
            c = e.choice;
        return c;
    }
    const QString chosen = QFileDialog::getExistingDirectory(Parent(), caption, folder);
    // Qt returns an empty string when the user cancels.
    if (chosen.isEmpty()) return c;
    c.accepted = true;
    c.fileName = QDir::toNativeSeparators(chosen);
    return c;
}

static PasswordChoice AskPasswordHere(const QString& text, bool twice) {
    PasswordChoice c;
    if (Script* s = Script::Active()) {
        Script::Expectation e;
        if (s->Take(Script::Expectation::Password, QString(), text, Icon::Question, &e))
            c = e.password;
        return c;
    }
    QDialog dlg(Parent());
    dlg.setWindowTitle(g_title.isEmpty() ? QApplication::applicationName() : g_title);
    auto* form = new QFormLayout(&dlg);
    // A label does not break on a lone CR, so it becomes a line feed.
    auto* label = new QLabel(QString(text).replace(QLatin1Char('\r'), QLatin1Char('\n')), &dlg);
    label->setWordWrap(true);
    form->addRow(label);
    auto field = [&dlg](const char* name) {
        auto* edit = new QLineEdit(&dlg);
        edit->setObjectName(QLatin1String(name));
        edit->setEchoMode(QLineEdit::Password);
        return edit;
    };
    QLineEdit* first = field("Password");
    form->addRow(QStringLiteral("密码："), first);
    // Null when one entry is enough; the row below and the reading of the answer both depend on
    // it.
    QLineEdit* second = twice ? field("Repeated") : nullptr;
    if (second) form->addRow(QStringLiteral("再输一次："), second);
    auto* buttons = new QDialogButtonBox(QDialogButtonBox::Ok | QDialogButtonBox::Cancel, &dlg);
    QObject::connect(buttons, &QDialogButtonBox::accepted, &dlg, &QDialog::accept);
    QObject::connect(buttons, &QDialogButtonBox::rejected, &dlg, &QDialog::reject);
    form->addRow(buttons);
    if (dlg.exec() != QDialog::Accepted) return c;
    c.accepted = true;
    c.password = first->text();
    // With a single field the repeat equals the password, so a caller may compare the two in
    // either case. A difference is not checked here: both texts go back as typed.
    c.repeated = second ? second->text() : c.password;
    return c;
}

// Each script remembers the one it covers and puts it back when destroyed, so nested scripts must
// end in the reverse order of their creation.
Script::Script() : previous_(g_active) { g_active = this; }
Script::~Script() { g_active = previous_; }
Script* Script::Active() { return g_active; }

// An empty text matches any message. This form does not request an icon check; the overload with
// an icon does.
Script& Script::ExpectMessage(const QString& text, Answer answer) {
    Expectation e;
    e.kind = Expectation::Message;
    e.text = text;
    e.answer = answer;
    queue_.push_back(e);
    return *this;
}

Script& Script::ExpectMessage(const QString& text, Icon icon, Answer answer) {
    Expectation e;
    e.kind = Expectation::Message;
    e.text = text;
    e.answer = answer;
    e.iconChecked = true;
    e.icon = icon;
    queue_.push_back(e);
    return *this;
}

Script& Script::ExpectError(const QString& text) {
    Expectation e;
    e.kind = Expectation::Error;
    e.text = text;
    queue_.push_back(e);
    return *this;
}

Script& Script::ExpectOpenFiles(const QStringList& paths) {
    Expectation e;
    e.kind = Expectation::Open;
    // An empty list plays a cancelled dialog; value(0) then gives an empty name where first()
    // would not be allowed.
    e.choice.accepted = !paths.isEmpty();
    e.choice.fileNames = paths;
    e.choice.fileName = paths.value(0);
    queue_.push_back(e);
    return *this;
}

// An empty path plays a cancel. No text is set, so the folder the dialog starts in is not
// compared.
Script& Script::ExpectFolder(const QString& path) {
    Expectation e;
    e.kind = Expectation::Folder;
    e.choice.accepted = !path.isEmpty();
    e.choice.fileName = path;
    queue_.push_back(e);
    return *this;
}

Script& Script::ExpectPassword(const QString& password, const QString& repeated) {
    Expectation e;
    e.kind = Expectation::Password;
    // A null password plays a cancel, while an empty one that is not null is accepted as typed. A
    // null repeat means the same text was entered twice.
    e.password = {!password.isNull(), password, repeated.isNull() ? password : repeated};
    queue_.push_back(e);
    return *this;
}

// The button is named by its caption; an empty one plays closing the box without a choice.
Script& Script::ExpectChoice(const QString& text, const QString& button) {
    Expectation e;
    e.kind = Expectation::Choice;
    e.text = text;
    e.button = button;
    queue_.push_back(e);
    return *this;
}

Script& Script::ExpectBrowser(const QString& path) {
    Expectation e;
    e.kind = Expectation::Browser;
    // Stored as the text, so Take compares it with the path to be opened.
    e.text = path;
    queue_.push_back(e);
    return *this;
}

// Records the problem and carries on: the caller still gets an answer, and onUnexpected, if set,
// hears of it at once.
void Script::Report(const QString& problem) {
    failures_ << problem;
    if (onUnexpected) onUnexpected(problem);
}

Script& Script::ExpectOpen(const QString& path) {
    Expectation e;
    e.kind = Expectation::Open;
    e.choice.accepted = !path.isEmpty();
    e.choice.fileName = path;
    queue_.push_back(e);
    return *this;
}

Script& Script::ExpectSave(const QString& path, int filterIndex) {
    Expectation e;
    e.kind = Expectation::Save;
    e.choice.accepted = !path.isEmpty();
    e.choice.fileName = path;
    // Handed back as it is, counting from 1 like the number a real dialog returns.
    e.choice.filterIndex = filterIndex;
    queue_.push_back(e);
    return *this;
}

bool Script::Take(Expectation::Kind kind, const QString& caption, const QString& text, Icon icon,
                  Expectation* out) {
    // Logged before any check, so boxes that fail are in the log too. The caption is only logged,
    // never compared.
    log_ << QStringLiteral("%1: %2: %3").arg(QLatin1String(KindName(kind)), caption, text);
    QString problem;
    if (queue_.empty()) {
        problem = QStringLiteral("unexpected %1 box: %2").arg(QLatin1String(KindName(kind)), text);
    } else {
        const Expectation& e = queue_.front();
        // Checked in the order kind, text, icon, and only the first difference is reported.
        if (e.kind != kind)
            problem =
                QStringLiteral("expected a %1 box, got a %2 box: %3")
                    .arg(QLatin1String(KindName(e.kind)), QLatin1String(KindName(kind)), text);
        else if (!e.text.isEmpty() && e.text != text)
            problem = QStringLiteral("expected box text \"%1\", got \"%2\"").arg(e.text, text);
        else if (e.iconChecked && e.icon != icon)
            problem = QStringLiteral("box \"%1\" has another icon than expected").arg(text);
    }
    if (!problem.isEmpty()) {
        Report(problem);
        // An entry of the same kind was meant for this box and is used up; one of another kind
        // stays for a later box. With a message expected, a stray open box is reported and the
        // message remains in front.
        if (!queue_.empty() && queue_.front().kind == kind) queue_.pop_front();
        return false;
    }
    *out = queue_.front();
    queue_.pop_front();
    return true;
}

namespace {
// CRLF must go first, or each pair would become two line breaks: "a\r\nb\rc" turns into three
// lines, not four.
QString BoxText(const QString& text) {
    // Messages join their lines with a lone CR, which a label does not break on.
    return QString(text)
        .replace(QLatin1String("\r\n"), QLatin1String("\n"))
        .replace(QLatin1Char('\r'), QLatin1Char('\n'));
}

QMessageBox::Icon BoxIcon(Icon icon) {
    switch (icon) {
        case Icon::Warning:
            return QMessageBox::Warning;
        case Icon::Question:
            return QMessageBox::Question;
        case Icon::Information:
            return QMessageBox::Information;
        case Icon::Error:
            return QMessageBox::Critical;
    }
    return QMessageBox::NoIcon;
}
}  // namespace

static int ChooseHere(const QString& text, const QString& caption, Icon icon,
                      const QStringList& buttons) {
    if (Script* s = Script::Active()) {
        Script::Expectation e;
        if (!s->Take(Script::Expectation::Choice, caption, text, icon, &e)) return -1;
        if (e.button.isEmpty()) return -1;  // closed without a choice
        const int index = int(buttons.indexOf(e.button));
        // The expectation is already used up here; a caption the box does not offer is reported
        // and returned as -1.
        if (index < 0)
            s->Report(QStringLiteral("box \"%1\" offers no button %2 (only %3)")
                          .arg(text, e.button, buttons.join(QLatin1Char('/'))));
        return index;
    }
    QMessageBox box(Parent());
    box.setWindowTitle(caption);
    box.setText(BoxText(text));
    box.setIcon(BoxIcon(icon));
    QList<QAbstractButton*> made;
    // The buttons are kept in the order of the captions, so a position in this list is also the
    // index in the caller's.
    for (const QString& b : buttons) made << box.addButton(b, QMessageBox::AcceptRole);
    box.exec();
    // A null clickedButton is not in the list and gives -1.
    return int(made.indexOf(box.clickedButton()));
}

bool OpenInBrowser(const QString& path) {
    if (Script* s = Script::Active()) {
        Script::Expectation e;
        // Under a script nothing is opened; the result tells whether the call was expected.
        return s->Take(Script::Expectation::Browser, QString(), path, Icon::Information, &e);
    }
    // The argument is a path on disk, not a web address: fromLocalFile turns it into a file URL.
    return QDesktopServices::openUrl(QUrl::fromLocalFile(path));
}

static Answer MessageBoxHere(const QString& text, const QString& caption, Icon icon,
                             Buttons buttons) {
    if (Script* s = Script::Active()) {
        Script::Expectation e;
        // A box the script did not expect is answered as closed, so the calling code can go on.
        if (!s->Take(Script::Expectation::Message, caption, text, icon, &e)) return Answer::Closed;
        return e.answer;
    }
    QMessageBox box(Parent());
    box.setWindowTitle(caption);
    box.setText(BoxText(text));
    box.setIcon(BoxIcon(icon));
    switch (buttons) {
        case Buttons::Ok:
            box.setStandardButtons(QMessageBox::Ok);
            break;
        case Buttons::YesNo:
            box.setStandardButtons(QMessageBox::Yes | QMessageBox::No);
            break;
        case Buttons::YesNoCancel:
            box.setStandardButtons(QMessageBox::Yes | QMessageBox::No | QMessageBox::Cancel);
            break;
    }
    // Qt ties Escape to Cancel, or without one to No or to a lone Ok, so dismissing a box usually
    // comes back as that answer and not as Closed.
    switch (box.exec()) {
        case QMessageBox::Ok:
            return Answer::Ok;
        case QMessageBox::Yes:
            return Answer::Yes;
        case QMessageBox::No:
            return Answer::No;
        case QMessageBox::Cancel:
            return Answer::Cancel;
        default:
            return Answer::Closed;
    }
}

static bool ErrorBoxHere(const QString& text) {
    if (Script* s = Script::Active()) {
        Script::Expectation e;
        // The result can be ignored, since Take has already reported a mismatch and there is no
        // answer to pass on.
        s->Take(Script::Expectation::Error, QString(), text, Icon::Error, &e);
        return true;
    }
    QMessageBox box(Parent());
    box.setWindowTitle(g_title.isEmpty() ? QApplication::applicationName() : g_title);
    box.setIcon(QMessageBox::Critical);
    box.setText(text);
    box.setStandardButtons(QMessageBox::Ok);
    box.exec();
    // The value means nothing; it is there because OnWindowThread has to carry one.
    return true;
}

void SetApplicationTitle(const QString& title) { g_title = title; }

FileChoice OpenFile(const QString& filter, int filterIndex, const QString& fileName) {
    // Captured by value: on shutdown the worker may return while the queued call still exists, and
    // references to its arguments would dangle.
    return OnWindowThread([=] { return RunFileDialog(false, filter, filterIndex, fileName); });
}

FileChoice SaveFile(const QString& filter, int filterIndex, const QString& fileName) {
    return OnWindowThread([=] { return RunFileDialog(true, filter, filterIndex, fileName); });
}

FileChoice OpenFiles(const QString& filter) {
    return OnWindowThread([=] { return OpenFilesHere(filter); });
}

FileChoice ChooseFolder(const QString& caption, const QString& folder) {
    return OnWindowThread([=] { return ChooseFolderHere(caption, folder); });
}

PasswordChoice AskPassword(const QString& text, bool twice) {
    return OnWindowThread([=] { return AskPasswordHere(text, twice); });
}

int Choose(const QString& text, const QString& caption, Icon icon, const QStringList& buttons) {
    return OnWindowThread([=] { return ChooseHere(text, caption, icon, buttons); });
}

Answer MessageBox(const QString& text, const QString& caption, Icon icon, Buttons buttons) {
    return OnWindowThread([=] { return MessageBoxHere(text, caption, icon, buttons); });
}

void ErrorBox(const QString& text) {
    OnWindowThread([=] { return ErrorBoxHere(text); });
}

}  // namespace dialogs

bool TOpenDialog::Execute() {
    dialogs::FileChoice c = dialogs::OpenFile(Filter, FilterIndex, FileName);
    // A cancel leaves the fields alone. An accepted choice is written back, so the next Execute
    // starts from that file and filter.
    if (!c.accepted) return false;
    FileName = c.fileName;
    FilterIndex = c.filterIndex;
    return true;
}

bool TSaveDialog::Execute() {
    dialogs::FileChoice c = dialogs::SaveFile(Filter, FilterIndex, FileName);
    if (!c.accepted) return false;
    FileName = c.fileName;
    // May differ from the number passed in, as the user can switch the filter in the dialog.
    FilterIndex = c.filterIndex;
    return true;
}
