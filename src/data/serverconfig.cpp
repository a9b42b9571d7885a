/*
 * Locates and validates the ini file that describes the database server, and separately keeps the
 * last login name in a per-user ini file. Reading fills the caller's settings field by field and
 * then checks port, SSL mode and database in that order, so the first problem found is the one
 * reported. The two files share no state.
 */
#include "data/serverconfig.h"

#include <QDir>
#include <QFileInfo>
#include <QSettings>

#include "data/funpub.h"

QString ServerConfig::IniPath() {
    return AppPath() + QStringLiteral("Data") + QDir::separator() + QStringLiteral("server.ini");
}

// Tests existence only; whether the content is usable comes out in Read.
bool ServerConfig::Present() { return QFileInfo::exists(IniPath()); }

// On false, `s` may already hold some of the file's values, so use it only after true. `error` is
// written only on failure, and an empty host is accepted.
bool ServerConfig::Read(const QString& path, TServerSettings* s, QString* error) {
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
    // A missing Port gives 5432 and leaves `ok` true; "abc" or an empty value clears `ok` and is
    // refused below, as is 70000.
    s->port = port.isValid() ? port.toString().toInt(&ok) : 5432;
    s->database = ini.value(QStringLiteral("Database")).toString().trimmed();
    s->sslMode = ini.value(QStringLiteral("SSLMode")).toString().trimmed();
    s->user = ini.value(QStringLiteral("User")).toString().trimmed();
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
    // Lowered before the lookup, so "Require" is accepted and stored as "require"; an empty mode
    // skips the check.
    s->sslMode = s->sslMode.toLower();
    if (!s->sslMode.isEmpty() && !kSslModes.contains(s->sslMode)) {
        *error = QStringLiteral("服务器设置文件中的 SSLMode 不正确（可用 %1）")
                     .arg(kSslModes.join(QStringLiteral("、")));
        return false;
    }
    if (s->database.isEmpty()) {
        *error = QStringLiteral("服务器设置文件中没有数据库名 (Database)");
        return false;
    }
    return true;
}

namespace {
const QString kUserKey = QStringLiteral("Frm_Login/User");
}

QString ServerConfig::RememberedUser(const QString& stateFile) {
    if (stateFile.isEmpty() || !QFileInfo::exists(stateFile)) return QString();
    return QSettings(stateFile, QSettings::IniFormat).value(kUserKey).toString().trimmed();
}

void ServerConfig::RememberUser(const QString& stateFile, const QString& user) {
    if (stateFile.isEmpty()) return;
    QDir().mkpath(QFileInfo(stateFile).absolutePath());
    // The name is written out at the latest when `settings` is destroyed on return.
    QSettings settings(stateFile, QSettings::IniFormat);
    settings.setValue(kUserKey, user);
}
