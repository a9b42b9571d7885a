/*
 * Fills a connection string for a batch command from a settings file, an optional user name and a
 * password read at run time; the caller opens the connection itself and only then asks for the
 * plain-text warning.
 */
#include "toolserver.h"

#include <cstdio>

#include "data/serverconfig.h"
#include "toolout.h"

namespace toolserver {

bool Prepare(const QString& ini, const QString& user, TADOConnection* conn, QString* shown,
             QString* error) {
    TServerSettings settings;
    if (!ServerConfig::Read(ini, &settings, error)) return false;
    // A name given by the caller wins over the one in INI; an empty one keeps INI's.
    if (!user.isEmpty()) settings.user = user;
    if (settings.user.isEmpty()) {
        *error = QStringLiteral("请用 --user 指定登录服务器的用户名");
        return false;
    }
    // Never on the command line, where every process list would show it.
    settings.password = toolout::ReadPassword(settings.user);
    *shown = QStringLiteral("%1@%2/%3").arg(settings.user, settings.host, settings.database);
    conn->ConnectionString = TADOConnection::ConnectionStringFor(settings);
    return true;
}

void WarnPlainText(const TADOConnection& conn, const QString& prefix) {
    if (conn.PlainTextLink())
        toolout::Write(stderr, prefix + ServerConfig::PlainTextWarning() + u'\n');
}

}  // namespace toolserver
