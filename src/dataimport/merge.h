#pragma once
// Merging the registrations of an import source into the program's database, apart from the
// dialog's widgets so that a test or a batch tool can run it too.
#include <QSet>
#include <QString>
#include <functional>

#include "platform/ado/ado.h"

enum class TMergeEnd {
    Completed,  // every source row merged
    Stopped,    // a statement failed (already reported by RunSQL) or no key could be numbered
    Refused,    // persons of the source lack their key, or the target lacks colleges or codes of
                // the source rows; nothing written
};

// What a merge does, or would do.
struct TMergeCounts {
    int Added = 0;           // persons added under a new key
    int Updated = 0;         // persons found by class and SmallID whose values change
    int Unchanged = 0;       // persons found who already hold every value of the source
    int ClassesCreated = 0;  // classes the target lacked
    int KnownIdNumbers = 0;  // persons whose identity number another registration of the target has
    // For a collection copy of the target: registrations the copy received but no longer holds,
    // still in the target (kept, never deleted by a merge).
    int DeletedInCopy = 0;
};

struct TMergeResult {
    TMergeEnd End = TMergeEnd::Completed;
    int Merged = 0;     // source rows merged completely (and kept, unless RolledBack)
    QString Refusal;    // for Refused: how many persons lack a key, or which colleges and codes
                        // the target lacks, in one message
    TMergeCounts Done;  // what the merge did (KnownIdNumbers is not counted while merging)
    // Stopped by a failure the engine answered by rolling the whole transaction back (a full
    // disk, an I/O error): nothing of this merge was kept.
    bool RolledBack = false;
    // The source row to show afterwards (from 1; past the last when every row went through),
    // 0 to leave it.
    int SourceRow = 0;
};

struct TMergeOptions {
    // After a failing statement, keep what was merged before it (the import dialog), or give the
    // target back as it was before the merge (the batch merge).
    bool KeepOnFailure = true;
    // Move the source's current row to SourceRow. Off when the merge runs aside: the source's
    // grid belongs to the main thread, which moves it when the merge has ended.
    bool MoveSource = true;
};

// Moves `source` to a merge's SourceRow.
void ShowSourceRow(TADOQuery* source, int row);

// Whether `source` is a collection copy made from the database of `target`; its received keys
// then go to `received` (may be null).
bool IsCopyOfTarget(TADOConnection* source, TADOConnection* target,
                    QSet<QString>* received = nullptr);

// Merges every row of `source` (the enrolment view of the source file, open) through `target`,
// a query on SharedConnection (new keys are numbered there): finds or creates the row's class
// by college key and name, then updates the person found by class and SmallID or adds it under a
// new key. When `source` is a collection copy of the target, a row the copy received from it
// updates the registration with its own key instead (its SmallID kept), unless the target no
// longer has that key. `progress` gets the number of each row once it is merged (may be empty). The
// source's current row is not moved along (a grid on it would repaint for every row): it stands
// after the last row when the merge completed, and on the failing row when it stopped.
//
// Before the first write every row is checked: a person without a key (it would be matched with
// every other one of its class) and a row the target could never show (a college or code it
// lacks) refuse the whole merge. The writes run in one transaction,
// committed when the merge ends, however it ends (unless options say otherwise), so what was
// merged before a failing statement stays, and a merge cut off by a crash leaves the target as it
// was. Each statement is prepared once for the whole merge.
//
// Database failures are reported by RunSQL; a source without a column the merge reads raises
// EDatabaseError before anything is written.
TMergeResult MergeRegistrations(TADOQuery* source, TADOQuery* target,
                                const std::function<void(int row)>& progress = {},
                                const TMergeOptions& options = {});

// What merging `source` into the database of `target` would do, by the same matching, without
// writing anything. Raises Exception (a source without a column the merge reads, a failing read).
TMergeCounts PreviewMerge(TADOQuery* source, TADOConnection* target);
