#pragma once
// The server's record of changes: every insert, correction and deletion of a registration, a
// payment, a refund and a year's standard, written by the database itself with the login, the
// time, the key and the values before and after. The record is written only by trigger functions
// that run with the rights of the schema's owner; a clerk's role may read it but never change it,
// whatever the grants say. A file keeps no such record: one person works in it at a time.
#include <QStringList>

namespace Schema {

// The table Sys_Audit: ID, Time (when the transaction began), Login (the role that logged in),
// Tbl (the table, in lower case), Key (the row's key: ID, or Year/SFQK of a standard), StudentID
// (the registration the row belongs to, if any), Action ('I', 'U' or 'D'), Old and New (the
// whole rows as jsonb, with lower-case names).
QStringList AuditRecordOnServer();

}  // namespace Schema
