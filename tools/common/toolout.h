#pragma once
// The terminal output of the batch commands.
#include <QString>
#include <cstdio>

#include "platform/dialogs/dialogs.h"

namespace toolout {

// Writes `text` in the locale's encoding, the program's line breaks (a lone CR) as new lines.
void Write(std::FILE* out, QString text);

// Writes to standard error, after `prefix`, every message the shared routines showed since
// `from`: a batch run has no one to answer a box.
void ShowBoxes(const dialogs::Script& boxes, qsizetype& from, const QString& prefix);

}  // namespace toolout

namespace toolout {

// The password of `user` for a server: the first line of standard input, asked for without
// showing it at a terminal. Empty when none was given, and the client library then takes
// PGPASSWORD, and after it the password file (PGPASSFILE).
QString ReadPassword(const QString& user);

}  // namespace toolout
