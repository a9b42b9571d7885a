#pragma once
// A window of the program: shown as an MDI child of the main window (which puts it into its
// QMdiArea) or as a modal dialog (ShowModal). Its objectName is its component name
// ("Frm_Input"). The form classes call their FormCreate from their constructor and connect
// OnShow and OnClose to FormShow and FormClose.
#include <QWidget>

#include "platform/controls/controls.h"

class QEventLoop;
class QMdiSubWindow;

enum TCloseAction { caNone, caHide, caFree, caMinimize };

// Results of a modal form.
enum TModalResult { mrNone = 0, mrOk = 1, mrCancel = 2 };

class TForm : public QWidget, public TControlCodes {
    Q_OBJECT
    Q_PROPERTY(int Tag MEMBER Tag)
    Q_PROPERTY(QString Hint MEMBER Hint)
  public:
    using enum TCloseAction;

    explicit TForm(QWidget* parent = nullptr);
    ~TForm() override;

    QString Caption() const { return windowTitle(); }
    void setCaption(const QString& caption) { setWindowTitle(caption); }

    // Shows the form (its MDI child window when it is in one) and brings it to the front.
    void Show();
    // Shows the form as a modal dialog over the active window and returns when it closes.
    int ShowModal();
    // Closes the form, or the MDI child window that holds it; OnClose decides what follows.
    void Close();

    int ModalResult = mrNone;
    void setModalResult(int result);

    QMdiSubWindow* SubWindow() const;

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

  private:
    bool showPending_ = true;
    QEventLoop* modalLoop_ = nullptr;
};
