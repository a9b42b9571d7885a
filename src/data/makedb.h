#pragma once
// Makes a new program database (the tables and every step of data/schema.h, the coded lists),
// optionally with sample data. Shared by mkdb, the Access reader, the collection copies, the
// tests and the benchmarks.
#include <QString>
#include <QStringList>
#include <stdexcept>
#include <utility>
#include <vector>

#include "platform/ado/ado.h"

namespace mkdb {

struct Options {
    bool demo = false;  // a few colleges, classes and registrations
    int students = 0;   // this many more registrations (needs at least one college and class)
    unsigned seed = 1;
    // Columns beyond the program's own, by table: the Access reader brings every column of a
    // source along, since the enrolment view selects them all.
    std::vector<std::pair<QString, QStringList>> moreColumns = {};
    // A server only: the program database file whose rows it starts from instead of new ones
    // (its colleges, classes, coded lists, registrations, submissions and identity, with their
    // keys).
    QString from = {};
};

// Raises std::runtime_error (message in Chinese) when the file exists or cannot be made.
void MakeDatabase(const QString& path, const Options& options = {});

// Makes the tables, indexes, triggers and coded lists (and the sample rows of `options`) on a
// server database, in one transaction. Refuses a database that already holds the tables. Raises
// std::runtime_error (message in Chinese).
void MakeServerDatabase(TADOConnection* target, const Options& options = {});

// A valid 18-character identity number, different for every index.
QString IdNumberFor(long index);

}  // namespace mkdb
