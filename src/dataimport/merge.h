#pragma once
// Merging the registrations of an import source into the program's database, apart from the
// dialog's widgets so that a test or a batch tool can run it too.
#include <QString>
#include <functional>

#include "platform/ado/ado.h"

enum class TMergeEnd {
    Completed,  // every source row merged
    Stopped,    // a statement failed (already reported by RunSQL) or no key could be numbered
    Refused,    // the target lacks colleges or codes of the source rows; nothing written
};

struct TMergeResult {
    TMergeEnd End = TMergeEnd::Completed;
    int Merged = 0;   // source rows merged completely
    QString Refusal;  // for Refused: which colleges and codes the target lacks, in one message
};

// Merges every row of `source` (the enrolment view of the source file, open) through `target`,
// a query on SharedConnection (new keys are numbered there): finds or creates the row's class
// by college key and name, then updates the person found by class and SmallID or adds it under a
// new key. `progress` gets the number of each row once it is merged (may be empty).
//
// Before the first write every row is checked against the target's colleges and coded lists; a
// row the target could never show refuses the whole merge. The writes run in one transaction,
// committed when the merge ends, however it ends, so what was merged before a failing statement
// stays, and a merge cut off by a crash leaves the target as it was.
//
// Database failures are reported by RunSQL; a source without a column the merge reads raises
// EDatabaseError before anything is written.
TMergeResult MergeRegistrations(TADOQuery* source, TADOQuery* target,
                                const std::function<void(int row)>& progress = {});
