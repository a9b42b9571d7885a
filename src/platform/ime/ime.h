#pragma once
// The system's input methods: the list of installed ones, and opening, closing or selecting one
// for the control that has just received the focus.
#include <QString>
#include <QStringList>
#include <memory>

class QWidget;

// A control's input-method mode; applied when the control receives the focus.
enum TImeMode { imDontCare, imOpen, imClose };

namespace ime {

class Backend {
  public:
    virtual ~Backend() = default;
    // "windows", "fcitx5", "ibus" or "none".
    virtual QString Kind() const = 0;
    // Display names of the input methods installed for the user, in the system's order.
    virtual QStringList InstalledNames() = 0;
    // Called once `control` has the focus and its OnEnter has run. imOpen with an empty name
    // opens whichever input method is active; with a name, selects that one. imClose turns it
    // off (the control also answers Qt's ImEnabled query with false).
    virtual void Apply(QWidget* control, TImeMode mode, const QString& name) = 0;
    // A control that selected an input method by name lost the focus: the default comes back.
    virtual void RestoreDefault(QWidget* control) = 0;
};

// The backend in use; chosen on first use (Windows; on Linux fcitx5 when its controller is on
// the session bus, else IBus when its bus is found; else none).
Backend& Current();
// Replaces the backend in use (nullptr: choose again on next use).
void SetCurrent(std::unique_ptr<Backend> backend);

// Installed input methods of the backend in use (the list a window offers to choose from).
QStringList InstalledNames();

std::unique_ptr<Backend> MakeNone();
// fcitx5's controller on the D-Bus bus at `busAddress` (empty: the session bus). nullptr when
// the program is built without D-Bus or the controller does not answer.
std::unique_ptr<Backend> MakeFcitx5(const QString& busAddress = QString());
// IBus on its own bus (`busAddress` empty: IBUS_ADDRESS or the user's bus file). nullptr when
// built without D-Bus or no IBus daemon answers.
std::unique_ptr<Backend> MakeIBus(const QString& busAddress = QString());
#ifdef Q_OS_WIN
std::unique_ptr<Backend> MakeWindows();
#endif

}  // namespace ime
