#pragma once
// Why a file chosen as an import source was refused, in the words a clerk reads under the
// import's buttons and the batch merge prints.
#include <QString>

#include "platform/ado/ado.h"

// True when `chosen` is the very file the program's database `target` has open, by any path.
bool IsOwnDatabase(const QString& chosen, TADOConnection* target);
QString OwnDatabaseReason();

// The reason after the source could not be prepared or opened; `error` is what was raised,
// `conn` the source's connection (its Errors tell the engine's refusal).
QString OpenFailureReason(const QString& chosen, const Exception& error, TADOConnection* conn);

// The reason after the enrolment view failed on the opened source: a table or column it lacks,
// or else the engine's refusal (damaged, locked).
QString ListFailureReason(TADOConnection* conn);

// Why the opened source cannot be read safely: one of the tables the import reads is a view or
// not a plain table, carries a trigger the program does not make, or has a generated column.
// Empty text when none is; checked before anything of the source is read.
QString SchemaRefusal(TADOConnection* conn);
