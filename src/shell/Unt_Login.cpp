/*
 * Asks for a user name and password and opens the given connection with them. BitBtn1Click checks
 * the input, builds the connection string and tries to open; on failure FailureMessage turns the
 * connection's first error into the clerk's message and the dialog stays. The dialog ends with
 * mrOk only after the connection has opened. The typed password goes into the connection string
 * and is cleared from there again when the login fails.
 */
#include "shell/Unt_Login.h"

#include <QGuiApplication>
#include <QScreen>

#include "data/funpub.h"
#include "data/serverconfig.h"
#include "platform/controls/application.h"
#include "platform/controls/waitcursor.h"
#include "platform/trim.h"
#include "ui_Unt_Login.h"

TFrm_Login* Frm_Login = nullptr;

namespace {
const QString kTryAgain = QStringLiteral("\r请检查后重新登录，或按“退  出”结束本软件。");

// An empty host stands for the local machine and is shown as 本机.
QString ServerName(const TServerSettings& s) {
    return s.host.isEmpty() ? QStringLiteral("本机") : s.host;
}
}  // namespace

TFrm_Login::TFrm_Login(TADOConnection* connection, const TServerSettings& server, QWidget* parent)
    : TForm(parent),
      ui_(std::make_unique<Ui::TFrm_Login>()),
      connection_(connection),
      server_(server) {
    ui_->setupUi(this);
    Label1 = ui_->Label1;
    Label2 = ui_->Label2;
    Label3 = ui_->Label3;
    Edit1 = ui_->Edit1;
    Edit2 = ui_->Edit2;
    BitBtn1 = ui_->BitBtn1;
    BitBtn2 = ui_->BitBtn2;

    setWindowFlags(Qt::Dialog | Qt::CustomizeWindowHint | Qt::WindowTitleHint |
                   Qt::WindowSystemMenuHint | Qt::WindowCloseButtonHint);
    setFixedSize(330, 160);
    // It comes before the main window: in the middle of the screen.
    if (const QScreen* screen = QGuiApplication::primaryScreen())
        move(screen->availableGeometry().center() - rect().center());

    // A long host or socket folder is shortened in the middle; the whole of it is the hint.
    const QString where =
        QStringLiteral("服务器：%1    数据库：%2").arg(ServerName(server_), server_.database);
    Label3->setText(Label3->fontMetrics().elidedText(where, Qt::ElideMiddle, Label3->width()));
    Label3->setToolTip(where);
    // User names and passwords are Latin text: no input method composes them.
    Edit1->setImeMode(TEdit::imClose);
    Edit2->setImeMode(TEdit::imClose);
    // A password that came with the settings is dropped, so a login uses only what is typed here.
    server_.password.clear();
    // The name last remembered goes before the one in the settings. With either in place the
    // cursor starts in the password field.
    const QString remembered = ServerConfig::RememberedUser(StateFile());
    Edit1->setText(remembered.isEmpty() ? server_.user : remembered);

    ConnectHandler(BitBtn1, &TBitBtn::OnClick, this, &TFrm_Login::BitBtn1Click);
    ConnectHandler(BitBtn2, &TBitBtn::OnClick, this, &TFrm_Login::BitBtn2Click);
    // Enter goes from the name to the password, and from the password logs in.
    ConnectHandler(Edit1, &QLineEdit::returnPressed, this, [this] { Edit2->setFocus(); });
    ConnectHandler(Edit2, &QLineEdit::returnPressed, this, [this] { BitBtn1Click(BitBtn1); });
    (Edit1->text().isEmpty() ? Edit1 : Edit2)->setFocus();

    Frm_Login = this;
}

TFrm_Login::~TFrm_Login() {
    // A later dialog may have taken the global over; then it is left alone.
    if (Frm_Login == this) Frm_Login = nullptr;
}

void TFrm_Login::BitBtn1Click(QObject*) {
    const QString user = TrimText(Edit1->Text());
    if (user.isEmpty()) {
        ShowMsg(QStringLiteral("没有输入用户名,请输入"), MsgKind::Warning);
        Edit1->setFocus();
        return;
    }
    // The password is tested and used untrimmed, since blanks may belong to it; the user name is
    // trimmed.
    if (Edit2->Text().isEmpty()) {
        ShowMsg(QStringLiteral("没有输入密码,请输入"), MsgKind::Warning);
        Edit2->setFocus();
        return;
    }
    // Kept only in the connection, in memory, so that it can log in again after a lost server.
    TServerSettings login = server_;
    login.user = user;
    login.password = Edit2->Text();
    // The connection may hold an earlier attempt; it is closed before its string changes.
    connection_->Close();
    connection_->ConnectionString = TADOConnection::ConnectionStringFor(login);
    TWaitCursor wait;
    bool opened = false;
    // The exception is dropped because the reason is read from the connection's Errors, here and
    // in FailureMessage.
    try {
        connection_->Open();
        opened = true;
    } catch (const Exception&) {
    }
    // Ends the wait cursor before a message box can appear.
    wait.Done();
    if (!opened) {
        // The string holds the password just typed, so it does not outlast a failed login.
        connection_->ConnectionString.clear();
        // Only a refused login empties the password field. After a network failure, for one, the
        // password stays and Enter tries again.
        const bool wrongLogin =
            connection_->Errors().Count() > 0 &&
            connection_->Errors().Item(0).NativeError == NativeErrors::LoginFailed;
        ShowMsg(FailureMessage(), MsgKind::Warning);
        if (wrongLogin) Edit2->clear();
        Edit2->setFocus();
        return;
    }
    Edit2->clear();
    // Stored only after a successful login, so a mistyped name is not offered the next time.
    ServerConfig::RememberUser(StateFile(), user);
    // Chosen on purpose, and said at every login all the same.
    if (connection_->PlainTextLink()) ShowMsg(ServerConfig::PlainTextWarning(), MsgKind::Warning);
    setModalResult(mrOk);
}

void TFrm_Login::BitBtn2Click(QObject*) { setModalResult(mrCancel); }

// Reads the errors that the failed Open left on the connection, so it has to run before the
// connection is used again. Each message ends with the advice to try again or leave.
QString TFrm_Login::FailureMessage() {
    const TADOErrors& errors = connection_->Errors();
    // The list can be empty even though Open failed; the default branch tests the count again
    // before it reads a description.
    const int native = errors.Count() > 0 ? errors.Item(0).NativeError : 0;
    switch (native) {
        case NativeErrors::LoginFailed:
            return QStringLiteral("用户名或密码不正确，不能登录数据库服务器。") + kTryAgain;
        case NativeErrors::NoSuchDatabase:
            return QStringLiteral(
                       "数据库服务器 %1 上没有数据库 %2，请与管理员联系"
                       "（Data\\server.ini 中的 Database）。")
                       .arg(ServerName(server_), server_.database) +
                   kTryAgain;
        // These three refusals share one source of text, which gets the code to tell them apart
        // and the name typed.
        case NativeErrors::AccessRefused:
        case NativeErrors::EncryptionRefused:
        case NativeErrors::CertificateRefused:
            return ServerConfig::RefusalMessage(server_, native, Edit1->Text().trimmed()) +
                   kTryAgain;
        case NativeErrors::FileGone:
            return QStringLiteral(
                       "无法连接数据库服务器 %1（端口 %2）：服务器没有启动，"
                       "或网络连接不通。")
                       .arg(ServerName(server_))
                       .arg(server_.port) +
                   kTryAgain;
        default:
            return QStringLiteral("不能登录数据库服务器：%1")
                       .arg(errors.Count() > 0 ? errors.Item(0).Description : QString()) +
                   kTryAgain;
    }
}
