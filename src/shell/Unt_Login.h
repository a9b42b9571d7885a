#pragma once
// The login to the database server named by Data/server.ini: the clerk's user name (remembered
// per user) and password. Logging in opens the given connection; a failed login says why and the
// dialog stays for another try, or for 退  出.
#include <memory>

#include "platform/ado/ado.h"
#include "platform/controls/form.h"

namespace Ui {
class TFrm_Login;
}

class TFrm_Login : public TForm {
    Q_OBJECT
  public:
    // `connection` is opened on `server` with the user name and password typed.
    TFrm_Login(TADOConnection* connection, const TServerSettings& server,
               QWidget* parent = nullptr);
    ~TFrm_Login() override;

    TLabel* Label1;    // 用户名
    TLabel* Label2;    // 密  码
    TLabel* Label3;    // the server and database logged in to
    TEdit* Edit1;      // the user name
    TEdit* Edit2;      // the password, never shown
    TBitBtn* BitBtn1;  // 登  录
    TBitBtn* BitBtn2;  // 退  出

    void BitBtn1Click(QObject* Sender);
    void BitBtn2Click(QObject* Sender);

  private:
    // The clerk's message for a login the server refused or could not take.
    QString FailureMessage();

    std::unique_ptr<Ui::TFrm_Login> ui_;
    TADOConnection* connection_;
    TServerSettings server_;
};

extern TFrm_Login* Frm_Login;
