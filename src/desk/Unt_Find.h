#pragma once
// The find window: one field, and the registrations of the whole database whose name, identity
// number or telephone holds what is typed, listed after a short pause. Enter or a double-click
// asks for the registration window on that row.
#include <QString>
#include <memory>

#include "desk/finder.h"
#include "platform/ado/ado.h"
#include "platform/controls/form.h"

class QTimer;
class TDBGridEh;
namespace Ui {
class TFrm_Find;
}

class TFrm_Find : public TForm {
    Q_OBJECT
  public:
    explicit TFrm_Find(QWidget* parent = nullptr);
    ~TFrm_Find() override;

    TPanel* Panel1;            // the search field, the count and the buttons
    TLabel* Label1;            // 姓名、身份证号或电话
    TEdit* Edit1;              // what to find
    TLabel* Label2;            // how many were found
    TBitBtn* BitBtn1;          // 打  印
    TBitBtn* BitBtn2;          // 退  出
    TDBGridEh* DBGridEh1;      // the registrations found
    TADOQuery* ADOQuery1;      // the search
    TDataSource* DataSource1;  // ADOQuery1 to the grid
    QTimer* Timer1;            // the pause after typing

    // The pause between the last keystroke and the search, in milliseconds.
    static constexpr int kPause = 250;

    void FormCreate();
    void FormShow(QObject* Sender);
    void FormClose(QObject* Sender, TCloseAction& Action);
    void Edit1Change(QObject* Sender);        // starts the pause before the search
    void Edit1ReturnPressed();                // opens the hit, or searches at once
    void Timer1Timer();                       // the pause is over: search
    void DBGridEh1DblClick(QObject* Sender);  // opens the hit in the registration window
    void BitBtn1Click(QObject* Sender);       // 打  印
    void BitBtn2Click(QObject* Sender);       // 退  出

    // Runs the search for the field's text now.
    void Search();

  Q_SIGNALS:
    // The user chose a hit: its college, class and registration keys.
    void OnOpenRegistration(const QString& XiS_ID, const QString& ClassID, const QString& ID);

  private:
    void OpenCurrent();

    Finder::Index index_ = Finder::Index::None;
    std::unique_ptr<Ui::TFrm_Find> ui_;
};
