#pragma once
// Temporary folders that hold personal data for a while: private to the user, marked with the
// id of the process that made them, so that a later run can remove those a killed run left.
#include <QString>

namespace privatedir {

// The prefix of the program's own folders (copies of import sources, copies being sealed), which
// the next start removes when a killed run left them.
inline QString ProgramPrefix() { return QStringLiteral("Tavresk-import"); }

// Makes a new folder `<prefix>-<pid>-<random>` under the system's temporary folder that only the
// current user may open (mode 0700 where the platform has modes; on Windows the user's own
// temporary folder). Empty text when it cannot be made.
QString Make(const QString& prefix);

// Removes, with all they hold, the folders `<prefix>-<pid>-*` under the system's temporary folder
// whose process has ended. Links and folders of other users are left alone. Gives how many were
// removed.
int RemoveOrphans(const QString& prefix);

}  // namespace privatedir
