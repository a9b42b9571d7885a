#pragma once
// A window of the program: shown as an MDI child of the main window (which puts it into its
// QMdiArea) or as a modal dialog (ShowModal). Its objectName is its component name
// ("Frm_Input"). The form classes call their FormCreate from their constructor and connect
// OnShow and OnClose to FormShow and FormClose.
#include <QFont>
#include <QWidget>

#include "platform/controls/controls.h"

class QEventLoop;
class QMdiSubWindow;

enum TCloseAction { caNone, caHide, caFree, caMinimize };

// Results of a modal form.
enum TModalResult { mrNone = 0, mrOk = 1, mrCancel = 2 };

// The program's font, 宋体 at 12 pixels, which every window and its controls use.
QFont ProgramFont();

class TForm : public QWidget, public TControlCodes {
    Q_OBJECT
    Q_PROPERTY(int Tag MEMBER Tag)
    Q_PROPERTY(QString Hint MEMBER Hint)
  public:
    using enum TCloseAction;

    // The form starts in ProgramFont().
    explicit TForm(QWidget* parent = nullptr);
    ~TForm() override;

    QString Caption() const { return windowTitle(); }
    void setCaption(const QString& caption) { setWindowTitle(caption); }

    // Shows the form (its MDI child window when it is in one) and brings it to the front.
    void Show();
    // Shows the form as a modal dialog over the active window and returns when it closes.
    // Escape then does what the dialog's cancel does: it presses the button marked Cancel, or
    // closes the dialog when it has none.
    int ShowModal();
    // Closes the form, or the MDI child window that holds it; OnClose decides what follows.
    void Close();

    int ModalResult = mrNone;
    void setModalResult(int result);

    QMdiSubWindow* SubWindow() const;

    // Remembered between runs, per user, in one settings file: each window's place and size, the
    // column widths of its lists and the choices it names with RememberChoice. Nothing is
    // remembered until the program names the file; a damaged or missing file leaves every window
    // as it is made, and is written anew at the next close.
    static void SetStateFile(const QString& path);
    static QString StateFile();
    // The file in the user's own configuration folder (never beside the program, which may be
    // read-only).
    static QString UserStateFile();
    // The choice of `box` is kept, and made again when the form is first shown (after OnShow has
    // filled it), as the user would make it: its OnChange follows.
    void RememberChoice(TComboBox* box);
    // An MDI child goes back to where it was left; false when nothing is remembered or it was
    // left maximized.
    bool RestorePlace();
    // Keeps the state now; every close does. `place` false leaves the remembered place as it was
    // (for an MDI child behind the active one, which the frame un-maximizes on its own).
    void SaveState(bool place = true);

  Q_SIGNALS:
    // The form is about to be seen: its first show, and each show after it was hidden by a
    // close. Not raised when an MDI child is merely restored from minimized.
    void OnShow(QObject* Sender);
    // Closing; Action starts as caHide and the handler may change it (caFree destroys the form,
    // caNone keeps it open).
    void OnClose(QObject* Sender, TCloseAction& Action);

  protected:
    void showEvent(QShowEvent* event) override;
    void hideEvent(QHideEvent* event) override;
    void closeEvent(QCloseEvent* event) override;
    void keyPressEvent(QKeyEvent* event) override;

  private:
    void RestoreState();

    bool showPending_ = true;
    QList<TComboBox*> remembered_;
    QEventLoop* modalLoop_ = nullptr;
};
