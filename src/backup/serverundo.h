#pragma once
// The undo of a merge into a database on a server, where no file can be copied: the server
// notes, in the merge's own transactions, every row the merge adds or changes with its values
// before and after (Sys_Merge, Sys_MergeRows), and the undo reverses exactly those rows.
#include "backup/backup.h"

namespace ServerUndo {

// Opens the record of a merge about to begin and names it on the connection, so that the merge's
// transactions write for it. Raises Exception.
TMergeBackup Begin(TADOConnection* conn);
// Ends the naming; a record that holds no row (nothing kept) is given up.
void Done(TADOConnection* conn, const TMergeBackup& backup, bool keptAnything);
// The newest merge not undone that kept a row. Raises Exception.
TUndoOffer Last(TADOConnection* conn);
// Reverses the rows of `offer`'s merge in one transaction: added rows deleted, updated rows given
// their earlier values back. Refuses (Exception naming them; nothing changed) when one of them is
// no longer as the merge left it, or a class it added holds other registrations now.
void Undo(TADOConnection* conn, const TUndoOffer& offer);

}  // namespace ServerUndo
