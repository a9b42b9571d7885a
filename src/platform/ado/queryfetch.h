// What a query and its fetching in slices share; private to platform/ado.
#pragma once

#include "platform/ado/ado.h"

#include <sqlite3.h>

#include <QByteArray>
#include <vector>

namespace ado_detail {

// A result fetched in slices: what comes within 30 ms at once (a short list is then complete and
// shown once), then slices of about 15 ms between the event loop's other work.
constexpr qint64 kFirstSliceNanoseconds = 30'000'000;
constexpr qint64 kSliceNanoseconds = 15'000'000;

}  // namespace ado_detail

struct TADOQuery::Fetch {
    sqlite3_stmt* stmt;
    std::vector<QByteArray> bound;  // text bound without a copy lives here until the end
    bool scheduled = false;
};
