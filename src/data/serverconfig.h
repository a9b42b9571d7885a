#pragma once
// Data/server.ini beside the program: when it is there, the program works on the database server
// it names instead of Data/db.mdb. It names the server only; no password is ever kept in it.
//
//   [Server]
//   Host=db.example.edu.cn     ; or the directory of the server's Unix socket
//   Port=5432
//   Database=tavresk
//   SSLMode=require            ; optional
//   User=zhangsan              ; the last clerk who logged in, remembered by the program
#include <QString>

#include "platform/ado/ado.h"

namespace ServerConfig {

QString IniPath();  // AppPath() + Data/server.ini
bool Present();

// Reads the file into `settings`: the server, and the remembered user name; never a password.
// False with the reason in Chinese when the file cannot be read or names no database.
bool Read(const QString& path, TServerSettings* settings, QString* error);

// Remembers the user name of the last login in the file.
void RememberUser(const QString& path, const QString& user);

}  // namespace ServerConfig
