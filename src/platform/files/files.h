#pragma once
// What the program needs of the file system beyond Qt: telling two paths of one file apart from
// two files, and replacing a file in one step that survives a crash.
#include <QString>

namespace files {

// True when both paths name the same existing file: on Windows the same volume and file index,
// elsewhere the same device and inode, so that a symbolic link, a hard link, another spelling of
// the path or another letter case is still the same file. False when either does not exist.
bool SameFile(const QString& a, const QString& b);

// Writes what the system still holds of the file to the disk. Raises Exception (Chinese).
void FlushFile(const QString& path);

// Puts `from` in the place of `to` in one step: afterwards `to` is either the old file or the
// whole new one, even after a crash. Both lie in the same folder. Raises Exception (Chinese).
void ReplaceFile(const QString& from, const QString& to);

}  // namespace files
