#pragma once
// What the program needs of the file system beyond Qt: telling two paths of one file apart from
// two files, replacing a file in one step that survives a crash, and keeping what it writes to
// its owner (every file holds students' personal data).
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

// From now on every file and folder this process creates, whoever creates it (the engine, Qt),
// starts readable and writable by its owner alone, whatever the mask the program was started
// with (POSIX). Windows has no such mask: there each creator calls MakeOwnerOnly. Called first
// thing by every program.
void CreateOwnerOnly();

// Restricts an existing file or folder to its owner: 0600 or 0700; on Windows an access list of
// its own, not inherited, for the current user, the administrators and SYSTEM (a folder passes
// it on to what is made in it). Raises Exception (Chinese).
void MakeOwnerOnly(const QString& path);

// Makes `path` and its missing parents as folders; those made now are owner-only. Raises
// Exception (Chinese) when a folder cannot be made.
void MakeOwnerOnlyPath(const QString& path);

// Overwrites the file's bytes with zeros, forces them to the disk and removes the file, so that
// what it held is not left on the disk where the file system writes in place. Raises Exception
// (Chinese); a file that cannot be overwritten is not removed.
void RemoveOverwritten(const QString& path);

// True when users other than the owner (and the administrators) may read the file; false on a
// Windows volume that keeps no access lists, where nothing can restrict it.
bool ReadableByOthers(const QString& path);

}  // namespace files
