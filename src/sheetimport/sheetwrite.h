#pragma once
// Writing the ready rows of a checked class list as new registrations, all in one transaction.
#include <functional>

#include "platform/ado/ado.h"
#include "sheetimport/sheetcheck.h"

struct TSheetWriteResult {
    bool completed = false;  // every ready row written and committed
    int written = 0;         // registrations added (0 unless completed)
    int classesAdded = 0;
};

// Adds every ready row of `check` through `target` (a query on SharedConnection) as a save adds
// a registration: its class found in its college or added there, a new key, the first-visit
// hospital of every registration. Refused and registered rows are never written. A failing
// statement (reported as RunSQL reports one) rolls the whole list back, classes included, so
// that the clerk can correct and import it again. `progress` gets the count of rows written.
TSheetWriteResult WriteReadyRows(const TSheetCheck& check, TADOQuery* target,
                                 const std::function<void(int written)>& progress = {});

// The import of a list: the database copied first, as before a merge, so that the undo of the
// last import takes the list back, then WriteReadyRows. A copy that cannot be made (its message
// shown) writes nothing.
TSheetWriteResult ImportReadyRows(const TSheetCheck& check, TADOQuery* target,
                                  const std::function<void(int written)>& progress = {});
