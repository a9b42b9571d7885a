/*
 * Loads the database server's connection settings from an INI file, words the messages for a
 * refused or unencrypted login, and keeps the last user name in a separate INI file. Read fills a
 * structure owned by the caller, and RefusalMessage later takes the host, database, SSL mode and
 * certificate path from such a structure. Nothing is held in memory between calls, so an edited
 * file takes effect at the next Read.
 */
#include "data/serverconfig.h"

#include <QDir>
#include <QFileInfo>
#include <QSettings>

#include "data/funpub.h"
#include "platform/files/files.h"

// AppPath() is joined to "Data" without a separator, so it has to end with one itself.
QString ServerConfig::IniPath() {
    return AppPath() + QStringLiteral("Data") + QDir::separator() + QStringLiteral("server.ini");
}

// Tests existence alone: an unreadable or incomplete file still counts as present, and Read then
// gives the reason.
bool ServerConfig::Present() { return QFileInfo::exists(IniPath()); }

// The fields are written before they are checked, so after a false return `s` may be partly filled
// and must not be used. `error` is set only on failure.
bool ServerConfig::Read(const QString& path, TServerSettings* s, QString* error) {
    // QSettings reports no error for a missing file, it just has no values; without this test the
    // clerk would be told that the database name is missing.
    if (!QFileInfo(path).isFile()) {
        *error = QStringLiteral("找不到服务器设置文件 %1").arg(QDir::toNativeSeparators(path));
        return false;
    }
    QSettings ini(path, QSettings::IniFormat);
    if (ini.status() != QSettings::NoError) {
        *error = QStringLiteral("服务器设置文件 %1 无法读取").arg(QDir::toNativeSeparators(path));
        return false;
    }
    ini.beginGroup(QStringLiteral("Server"));
    s->host = ini.value(QStringLiteral("Host")).toString().trimmed();
    bool ok = true;
    const QVariant port = ini.value(QStringLiteral("Port"));
    // A missing Port gives 5432 and leaves `ok` true; a Port that is there but empty or not a
    // number, such as "abc", sets `ok` false and is refused below.
    s->port = port.isValid() ? port.toString().toInt(&ok) : 5432;
    s->database = ini.value(QStringLiteral("Database")).toString().trimmed();
    s->sslMode = ini.value(QStringLiteral("SSLMode")).toString().trimmed();
    s->user = ini.value(QStringLiteral("User")).toString().trimmed();
    // The office's certificate authority, given as a file beside the program or by its full path.
    s->sslRootCert = ini.value(QStringLiteral("SSLRootCert")).toString().trimmed();
    // Resolved against the program's directory, not the working directory, which depends on how
    // the program was started. An empty path stays empty, as RefusalMessage tells "not set" by
    // that.
    if (!s->sslRootCert.isEmpty() && QDir::isRelativePath(s->sslRootCert))
        s->sslRootCert = QDir::cleanPath(QDir(AppPath()).filePath(s->sslRootCert));
    s->password.clear();
    if (!ok || s->port <= 0 || s->port > 65535) {
        *error = QStringLiteral("服务器设置文件中的端口 (Port) 不正确");
        return false;
    }
    // The client library's own words for these; another word would fail at the login as if the
    // server were not there.
    static const QStringList kSslModes = {
        QStringLiteral("disable"), QStringLiteral("allow"),     QStringLiteral("prefer"),
        QStringLiteral("require"), QStringLiteral("verify-ca"), QStringLiteral("verify-full")};
    // Stored in lower case, so "Disable" is accepted and RefusalMessage can compare with "disable"
    // exactly.
    s->sslMode = s->sslMode.toLower();
    if (!s->sslMode.isEmpty() && !kSslModes.contains(s->sslMode)) {
        *error = QStringLiteral("服务器设置文件中的 SSLMode 不正确（可用 %1）")
                     .arg(kSslModes.join(QStringLiteral("、")));
        return false;
    }
    // Host and User may be empty; only the database name is required.
    if (s->database.isEmpty()) {
        *error = QStringLiteral("服务器设置文件中没有数据库名 (Database)");
        return false;
    }
    return true;
}

QString ServerConfig::RefusalMessage(const TServerSettings& s, int native, const QString& user) {
    const QString host = s.host.isEmpty() ? QStringLiteral("本机") : s.host;
    switch (native) {
        case NativeErrors::AccessRefused:
            // One arg call fills the three places in a single pass; in chained calls a user name
            // containing "%3" would itself be replaced.
            return QStringLiteral(
                       "数据库服务器 %1 的访问规则（pg_hba.conf）不允许用户 %2 "
                       "从这台电脑登录数据库 "
                       "%3（也可能服务器上没有这个数据库），请与管理员联系。")
                .arg(host, user, s.database);
        case NativeErrors::EncryptionRefused:
            // One code covers two opposite cases: with "disable" the server insists on encryption,
            // with another mode it offers none.
            if (s.sslMode == QLatin1String("disable"))
                return QStringLiteral(
                           "数据库服务器 %1 只接受加密的连接，而 Data\\server.ini 中的 SSLMode 为 "
                           "disable。请删去 SSLMode 这一行（即 verify-full），"
                           "并按管理员的说明放好 SSLRootCert 所指的证书文件。")
                    .arg(host);
            return QStringLiteral(
                       "数据库服务器 %1 不提供加密的连接（TLS），按 Data\\server.ini 中的 SSLMode"
                       "（%2）不能登录。请管理员为服务器启用 TLS；只有在可信的网络中才可把 SSLMode "
                       "设为 disable。")
                .arg(host, s.sslMode.isEmpty() ? QStringLiteral("verify-full") : s.sslMode);
        // Any other code ends here too, so callers should pass only the three codes meant for this
        // function.
        default:
            return QStringLiteral(
                       "不能确认数据库服务器 %1 的身份：Data\\server.ini 中 SSLRootCert "
                       "所指的证书机构"
                       "文件（%2）不存在或不能读取，或服务器的证书不是它签发的，或证书上的名称与 "
                       "Host "
                       "不符。请与管理员联系。")
                .arg(host, s.sslRootCert.isEmpty() ? QStringLiteral("未设定")
                                                   : QDir::toNativeSeparators(s.sslRootCert));
    }
}

QString ServerConfig::PlainTextWarning() {
    return QStringLiteral(
        "与数据库服务器的连接没有加密（Data\\server.ini 中 SSLMode=disable）：密码和数据在网络中"
        "以明文传送，可能被他人截取或篡改。");
}

namespace {
// The part before the slash is the INI section: the name is stored as User under [Frm_Login].
// Changing the key loses the names already remembered.
const QString kUserKey = QStringLiteral("Frm_Login/User");
}

QString ServerConfig::RememberedUser(const QString& stateFile) {
    if (stateFile.isEmpty() || !QFileInfo::exists(stateFile)) return QString();
    return QSettings(stateFile, QSettings::IniFormat).value(kUserKey).toString().trimmed();
}

void ServerConfig::RememberUser(const QString& stateFile, const QString& user) {
    if (stateFile.isEmpty()) return;
    try {
        files::MakeOwnerOnlyPath(QFileInfo(stateFile).absolutePath());
        {
            // The inner block ends `settings`, whose destructor writes the value out, so the file
            // is on disk before MakeOwnerOnly gets its path.
            QSettings settings(stateFile, QSettings::IniFormat);
            settings.setValue(kUserKey, user);
        }
        files::MakeOwnerOnly(stateFile);
    } catch (const Exception&) {
        // Not remembered: the next login asks for the name again.
    }
}
