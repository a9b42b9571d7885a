#pragma once
// Copies of a database file taken through the engine, so that a copy made while the program
// holds the file open is consistent.
#include <QString>
#include <cstdint>

#include "platform/ado/ado.h"

// Writes a consistent copy of the connection's database to `path`, which must not exist yet.
// A failed copy leaves no file behind. Raises Exception (Chinese) with the engine's reason.
void BackupDatabase(TADOConnection* from, const QString& path);

// The database file's change counter, which the engine raises with every committed change to the
// file; -1 when it cannot be read.
std::int64_t DatabaseChangeCounter(const QString& path);
