#pragma once
// Enter as Tab: while active, Enter pressed in a control of the form moves the focus to the next
// enabled, visible control of the form in tab order, and the key goes no further (no default
// button fires, an editable combo box adds nothing). An open drop-down list keeps its own Enter,
// and a button its own: Enter presses it.
#include <QObject>
#include <QPointer>

class QWidget;

class TDosMove : public QObject {
    Q_OBJECT
  public:
    // `form` is the window whose controls it serves; it also owns the component.
    explicit TDosMove(QWidget* form);
    ~TDosMove() override;

    bool Active = true;
    void setActive(bool active) { Active = active; }

    // The control that Enter in `from` moves to; nullptr when there is none.
    QWidget* NextControl(QWidget* from) const;

  protected:
    bool eventFilter(QObject* watched, QEvent* event) override;

  private:
    bool Serves(QWidget* widget) const;

    QPointer<QWidget> form_;
};
