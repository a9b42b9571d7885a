#pragma once
// The server a batch command works on with --server INI [--user NAME]: the database INI names
// (as Data/server.ini does), the user from --user or INI, the password as ReadPassword gives it.
#include <QString>

#include "platform/ado/ado.h"

namespace toolserver {

// Sets `conn` to the server's database and `shown` to user@host/database. False with `error`
// (Chinese) when INI cannot be read or no user is named; nothing is asked then.
bool Prepare(const QString& ini, const QString& user, TADOConnection* conn, QString* shown,
             QString* error);

// After `conn` opened: the warning of a link without encryption, after `prefix`, to standard
// error.
void WarnPlainText(const TADOConnection& conn, const QString& prefix);

}  // namespace toolserver
