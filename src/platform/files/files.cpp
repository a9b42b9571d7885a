/*
 * Compares, flushes, replaces, restricts and erases files, with a Windows branch and a POSIX
 * branch where Qt does not cover the need. Operations that change something report failure through
 * Fail, which throws Exception, while the two questions SameFile and ReadableByOthers answer false
 * when the system cannot tell them. ReplaceFile moves only the name, so a caller that needs the
 * new content to survive a crash calls FlushFile on it first. On Windows the list from Owners is
 * shared: MakeOwnerOnly grants access to it and ReadableByOthers measures against it.
 */
#include "platform/files/files.h"

#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QStringList>
#include <algorithm>

#include "platform/exception.h"

#ifdef Q_OS_WIN
#include <windows.h>
// windows.h names ReplaceFileW so, which would rename ours here and not in its callers
#undef ReplaceFile
#include <aclapi.h>

#include <vector>
#else
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <cstdio>
#include <cstring>
#endif

namespace files {

namespace {

// The three texts go into one arg call, which fills all places in a single pass, so a path that
// itself contains "%3" is left as it is.
[[noreturn]] void Fail(const QString& what, const QString& path, const QString& reason) {
    throw Exception(
        QStringLiteral("%1 %2 失败：%3").arg(what, QDir::toNativeSeparators(path), reason));
}

#ifdef Q_OS_WIN

// Makes the path absolute without asking whether it exists, so it also serves for a target that is
// yet to be created.
std::wstring Native(const QString& path) {
    return QDir::toNativeSeparators(QFileInfo(path).absoluteFilePath()).toStdWString();
}

// Windows allocates the text itself and stores its address through the cast pointer, hence the
// LocalFree. A code without a system message gives an empty string, and trimmed() takes off the
// line break that system messages end with.
QString ErrorText(DWORD code) {
    wchar_t* text = nullptr;
    FormatMessageW(
        FORMAT_MESSAGE_ALLOCATE_BUFFER | FORMAT_MESSAGE_FROM_SYSTEM | FORMAT_MESSAGE_IGNORE_INSERTS,
        nullptr, code, 0, reinterpret_cast<wchar_t*>(&text), 0, nullptr);
    const QString s = text ? QString::fromWCharArray(text).trimmed() : QString();
    LocalFree(text);
    return s;
}

QString LastError() { return ErrorText(GetLastError()); }

using Sid = std::vector<BYTE>;

// The buffer starts at the largest size a SID can have and is cut to the length Windows reports.
// An empty Sid means failure.
Sid WellKnown(WELL_KNOWN_SID_TYPE type) {
    DWORD size = SECURITY_MAX_SID_SIZE;
    Sid sid(size);
    if (!CreateWellKnownSid(type, nullptr, sid.data(), &size)) return {};
    sid.resize(size);
    return sid;
}

// The first GetTokenInformation call only asks for the size, the second fills the buffer. The SID
// it yields points into that buffer, so it is copied out before the buffer goes away. An empty
// result means the user could not be found.
Sid CurrentUser() {
    HANDLE token = nullptr;
    if (!OpenProcessToken(GetCurrentProcess(), TOKEN_QUERY, &token)) return {};
    DWORD size = 0;
    GetTokenInformation(token, TokenUser, nullptr, 0, &size);
    std::vector<BYTE> info(size);
    Sid sid;
    if (size && GetTokenInformation(token, TokenUser, info.data(), size, &size)) {
        PSID user = reinterpret_cast<TOKEN_USER*>(info.data())->User.Sid;
        sid.resize(GetLengthSid(user));
        if (!CopySid(DWORD(sid.size()), sid.data(), user)) sid.clear();
    }
    CloseHandle(token);
    return sid;
}

// The user, the administrators and SYSTEM: who may read what the program writes.
const std::vector<Sid>& Owners() {
    // Looked up once per process. The current user stays first because MakeOwnerOnly tests
    // front(), and a failed lookup leaves an empty Sid in its place, which the loops over this
    // list skip.
    static const std::vector<Sid> owners = {CurrentUser(), WellKnown(WinBuiltinAdministratorsSid),
                                            WellKnown(WinLocalSystemSid)};
    return owners;
}

// A FAT stick keeps no access lists: nothing to restrict there.
bool KeepsAccessLists(const std::wstring& path) {
    wchar_t volume[MAX_PATH + 1] = {};
    DWORD flags = 0;
    // When the volume cannot be queried the answer is true, so MakeOwnerOnly still tries and
    // reports what goes wrong instead of silently doing nothing.
    if (!GetVolumePathNameW(path.c_str(), volume, MAX_PATH)) return true;
    if (!GetVolumeInformationW(volume, nullptr, 0, nullptr, nullptr, &flags, nullptr, 0))
        return true;
    return (flags & FILE_PERSISTENT_ACLS) != 0;
}

// Closes its handle at the end of the scope. Access 0 is enough to ask for a file's identity, the
// share flags admit files that others hold open, and FILE_FLAG_BACKUP_SEMANTICS is what lets
// CreateFileW open a folder.
struct Handle {
    HANDLE h;
    explicit Handle(const QString& path, DWORD access)
        : h(CreateFileW(Native(path).c_str(), access,
                        FILE_SHARE_READ | FILE_SHARE_WRITE | FILE_SHARE_DELETE, nullptr,
                        OPEN_EXISTING, FILE_FLAG_BACKUP_SEMANTICS, nullptr)) {}
    ~Handle() {
        if (h != INVALID_HANDLE_VALUE) CloseHandle(h);
    }
    bool Valid() const { return h != INVALID_HANDLE_VALUE; }
};

#else

QString LastError() { return QString::fromLocal8Bit(std::strerror(errno)); }

// A file of ours whose mode cannot be changed lies on a file system that keeps no modes (a FAT
// stick): nothing to restrict there.
bool KeepsNoModes(const struct stat& st) {
    // Reads errno, so it has to run straight after the failed chmod, with no other call between
    // them. EPERM on a file of another user remains an error.
    return (errno == EPERM && st.st_uid == ::getuid()) || errno == ENOTSUP || errno == EOPNOTSUPP;
}
#endif

}  // namespace

bool SameFile(const QString& a, const QString& b) {
    if (a.isEmpty() || b.isEmpty()) return false;
#ifdef Q_OS_WIN
    // Both handles stay open during the comparison, since Windows vouches for a file index only
    // while the file is open.
    Handle ha(a, 0), hb(b, 0);
    BY_HANDLE_FILE_INFORMATION ia{}, ib{};
    if (ha.Valid() && hb.Valid() && GetFileInformationByHandle(ha.h, &ia) &&
        GetFileInformationByHandle(hb.h, &ib))
        return ia.dwVolumeSerialNumber == ib.dwVolumeSerialNumber &&
               ia.nFileIndexHigh == ib.nFileIndexHigh && ia.nFileIndexLow == ib.nFileIndexLow;
    // Without the file's identity, its canonical path; names on Windows ignore letter case.
    const QString ca = QFileInfo(a).canonicalFilePath(), cb = QFileInfo(b).canonicalFilePath();
    // A path that cannot be resolved gives an empty canonical path, and without the first test two
    // such paths would count as equal.
    return !ca.isEmpty() && ca.compare(cb, Qt::CaseInsensitive) == 0;
#else
    struct stat sa {
    }, sb{};
    if (::stat(QFile::encodeName(a).constData(), &sa) != 0) return false;
    if (::stat(QFile::encodeName(b).constData(), &sb) != 0) return false;
    // Inode numbers are unique only within one device, so both numbers must agree.
    return sa.st_dev == sb.st_dev && sa.st_ino == sb.st_ino;
#endif
}

void FlushFile(const QString& path) {
#ifdef Q_OS_WIN
    // FlushFileBuffers demands a handle with write access.
    Handle h(path, GENERIC_WRITE);
    if (!h.Valid() || !FlushFileBuffers(h.h)) Fail(QStringLiteral("写入"), path, LastError());
#else
    const int fd = ::open(QFile::encodeName(path).constData(), O_RDONLY);
    if (fd < 0) Fail(QStringLiteral("写入"), path, LastError());
    const bool ok = ::fsync(fd) == 0;
    // The reason is taken before close, which may set errno anew.
    const QString reason = ok ? QString() : LastError();
    ::close(fd);
    if (!ok) Fail(QStringLiteral("写入"), path, reason);
#endif
}

void ReplaceFile(const QString& from, const QString& to) {
#ifdef Q_OS_WIN
    // MOVEFILE_COPY_ALLOWED is not given, so a move to another volume fails rather than turning
    // into a copy that could stop halfway.
    if (!MoveFileExW(Native(from).c_str(), Native(to).c_str(),
                     MOVEFILE_REPLACE_EXISTING | MOVEFILE_WRITE_THROUGH))
        Fail(QStringLiteral("替换文件"), to, LastError());
#else
    // rename swaps the name in one step within a file system and fails across two of them.
    if (::rename(QFile::encodeName(from).constData(), QFile::encodeName(to).constData()) != 0)
        Fail(QStringLiteral("替换文件"), to, LastError());
    // The new name lasts only once the folder itself is on the disk.
    const QString dir = QFileInfo(to).absolutePath();
    const int fd = ::open(QFile::encodeName(dir).constData(), O_RDONLY | O_DIRECTORY);
    // A folder that cannot be opened or synced raises nothing: by now `to` already names the new
    // file.
    if (fd >= 0) {
        ::fsync(fd);
        ::close(fd);
    }
#endif
}

void CreateOwnerOnly() {
#ifndef Q_OS_WIN
    ::umask(S_IRWXG | S_IRWXO);
#endif
}

// Sets the rights anew rather than adding to them: whatever access others had been given before is
// gone afterwards.
void MakeOwnerOnly(const QString& path) {
    const QString what = QStringLiteral("设置访问权限");
#ifdef Q_OS_WIN
    const std::wstring native = Native(path);
    if (!KeepsAccessLists(native)) return;
    const bool folder = QFileInfo(path).isDir();
    const std::vector<Sid>& owners = Owners();
    std::vector<EXPLICIT_ACCESSW> access;
    for (const Sid& sid : owners) {
        if (sid.empty()) continue;
        EXPLICIT_ACCESSW a{};
        a.grfAccessPermissions = GENERIC_ALL;
        a.grfAccessMode = SET_ACCESS;
        // With inheritance on a folder, files and folders made in it later get the same entries.
        a.grfInheritance = folder ? SUB_CONTAINERS_AND_OBJECTS_INHERIT : NO_INHERITANCE;
        a.Trustee.TrusteeForm = TRUSTEE_IS_SID;
        a.Trustee.TrusteeType = TRUSTEE_IS_UNKNOWN;
        // Points into the static list from Owners, which outlives the call that reads it.
        a.Trustee.ptstrName = reinterpret_cast<LPWSTR>(const_cast<BYTE*>(sid.data()));
        access.push_back(a);
    }
    // A list without the current user would shut the program out of its own file, so this stops
    // before anything is changed.
    if (owners.front().empty()) Fail(what, path, QStringLiteral("无法取得当前用户"));
    PACL acl = nullptr;
    // No old list is passed in, so the new one holds just the entries collected above.
    DWORD rc = SetEntriesInAclW(ULONG(access.size()), access.data(), nullptr, &acl);
    if (rc == ERROR_SUCCESS) {
        std::wstring name = native;
        // The PROTECTED flag cuts the object off from its parent folder's entries, which would
        // otherwise still apply beside the new ones.
        rc = SetNamedSecurityInfoW(name.data(), SE_FILE_OBJECT,
                                   DACL_SECURITY_INFORMATION | PROTECTED_DACL_SECURITY_INFORMATION,
                                   nullptr, nullptr, acl, nullptr);
    }
    if (acl) LocalFree(acl);
    if (rc != ERROR_SUCCESS) Fail(what, path, ErrorText(rc));
#else
    const QByteArray native = QFile::encodeName(path);
    struct stat st {};
    if (::stat(native.constData(), &st) != 0) Fail(what, path, LastError());
    const mode_t mode = S_ISDIR(st.st_mode) ? S_IRWXU : (S_IRUSR | S_IWUSR);
    // The mask 07777 also compares the setuid, setgid and sticky bits. A file at 0644 differs from
    // 0600 and goes on to chmod, one already at 0600 returns here.
    if ((st.st_mode & 07777) == mode) return;
    if (::chmod(native.constData(), mode) != 0 && !KeepsNoModes(st)) Fail(what, path, LastError());
#endif
}

void MakeOwnerOnlyPath(const QString& path) {
    QStringList missing;
    QFileInfo info(QFileInfo(path).absoluteFilePath());
    // Climbs to the nearest existing parent and collects the rest outermost first. With only /a
    // present, /a/b/c gives the list /a/b, /a/b/c, the order in which mkdir can make them.
    while (!info.exists()) {
        missing.prepend(info.absoluteFilePath());
        const QString up = info.absolutePath();
        // A root is its own parent, so without this a missing drive would loop for ever.
        if (up == info.absoluteFilePath()) break;
        info = QFileInfo(up);
    }
    for (const QString& folder : missing) {
        // mkdir also fails when the folder has appeared in the meantime, which is accepted.
        if (!QDir().mkdir(folder) && !QFileInfo(folder).isDir())
            Fail(QStringLiteral("建立文件夹"), folder, QStringLiteral("无法建立"));
        MakeOwnerOnly(folder);
    }
    // Catches a plain file at `path`: it exists, so the list stayed empty and nothing above
    // objected.
    if (!QFileInfo(path).isDir())
        Fail(QStringLiteral("建立文件夹"), path, QStringLiteral("同名的文件已存在"));
}

void RemoveOverwritten(const QString& path) {
    const QString what = QStringLiteral("删除");
    {
        QFile f(path);
        // ReadWrite keeps the present content and length. WriteOnly would truncate the file first,
        // and the zeros could then land in other blocks than the old bytes.
        if (!f.open(QIODevice::ReadWrite)) Fail(what, path, f.errorString());
        const QByteArray zeros(1 << 20, '\0');
        // Writes at most 1 MiB at a time: a file of 2.5 MiB takes two full blocks and one of 0.5
        // MiB, an empty file none.
        for (qint64 left = f.size(); left > 0;) {
            const qint64 n = std::min<qint64>(left, zeros.size());
            if (f.write(zeros.constData(), n) != n) Fail(what, path, f.errorString());
            left -= n;
        }
        if (!f.flush()) Fail(what, path, f.errorString());
    }
    // The block above has closed the file, so Qt's buffer is with the system by now. The zeros
    // must reach the disk before the removal, or the system could drop them unwritten.
    FlushFile(path);
    if (!QFile::remove(path)) Fail(what, path, QStringLiteral("无法删除文件"));
}

bool ReadableByOthers(const QString& path) {
#ifdef Q_OS_WIN
    PACL acl = nullptr;
    PSECURITY_DESCRIPTOR sd = nullptr;
    std::wstring name = Native(path);
    // Where no access list can be kept (a FAT stick) there is nothing the user could change.
    if (!KeepsAccessLists(name)) return false;
    if (GetNamedSecurityInfoW(name.data(), SE_FILE_OBJECT, DACL_SECURITY_INFORMATION, nullptr,
                              nullptr, &acl, nullptr, &sd) != ERROR_SUCCESS)
        return false;
    bool others = acl == nullptr;  // no list at all: everyone
    // Stops at the first entry that lets someone outside Owners read.
    for (DWORD i = 0; acl && !others && i < acl->AceCount; ++i) {
        void* entry = nullptr;
        if (!GetAce(acl, i, &entry)) continue;
        const auto* header = static_cast<const ACE_HEADER*>(entry);
        // Entries that are not plain grants are passed over, and so are inherit-only ones, which
        // concern a folder's children and not the object itself.
        if (header->AceType != ACCESS_ALLOWED_ACE_TYPE || (header->AceFlags & INHERIT_ONLY_ACE))
            continue;
        const auto* allowed = static_cast<const ACCESS_ALLOWED_ACE*>(entry);
        if (!(allowed->Mask & (FILE_READ_DATA | GENERIC_READ | GENERIC_ALL))) continue;
        // SidStart is the first part of a SID of variable length that lies inside the entry.
        PSID sid = const_cast<DWORD*>(&allowed->SidStart);
        bool owner = false;
        for (const Sid& o : Owners())
            owner = owner || (!o.empty() && EqualSid(sid, const_cast<BYTE*>(o.data())));
        others = !owner;
    }
    // The access list lies inside this descriptor, so it is released only after the loop.
    LocalFree(sd);
    return others;
#else
    struct stat st {};
    if (::stat(QFile::encodeName(path).constData(), &st) != 0) return false;
    // Mode 0640 has the group's read bit and gives true, 0600 gives false.
    return (st.st_mode & (S_IRGRP | S_IROTH)) != 0;
#endif
}

}  // namespace files
