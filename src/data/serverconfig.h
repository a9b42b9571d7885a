#pragma once
// Data/server.ini beside the program: when it is there, the program works on the database server
// it names instead of Data/db.mdb. It names the server only; no password is ever kept in it.
//
//   [Server]
//   Host=db.example.edu.cn     ; or the directory of the server's Unix socket
//   Port=5432
//   Database=tavresk
//   SSLMode=verify-full        ; optional: verify-full when missing
//   SSLRootCert=Data/ca.crt    ; the office's certificate authority, beside the program
//   User=zhangsan              ; optional: the user name offered until a clerk has logged in
#include <QString>

#include "platform/ado/ado.h"

namespace ServerConfig {

QString IniPath();  // AppPath() + Data/server.ini
bool Present();

// Reads the file into `settings`: the server, and the remembered user name; never a password.
// False with the reason in Chinese when the file cannot be read or names no database.
bool Read(const QString& path, TServerSettings* settings, QString* error);

// The clerk's message for a login refused by the server's access rules, or for encryption or a
// certificate (`native`: AccessRefused, EncryptionRefused or CertificateRefused), naming the
// setting of server.ini to look at.
QString RefusalMessage(const TServerSettings& server, int native, const QString& user);
// Said at each login over a link without encryption.
QString PlainTextWarning();

// The user name of the last login, kept in the user's own settings file `stateFile` (never beside
// the program, which every clerk of an office may share); empty when none or no file is named.
QString RememberedUser(const QString& stateFile);
void RememberUser(const QString& stateFile, const QString& user);

}  // namespace ServerConfig
