/*
 * Compares, flushes and replaces files through direct system calls, with a Windows and a POSIX
 * branch in each function. Failures of flushing and replacing meet in Fail, which turns the
 * system's last error into an Exception, while the comparison answers false instead of raising. A
 * caller that writes a new file and puts it in place of an old one flushes it first and replaces
 * second, because a rename by itself does not put the contents on the disk.
 */
#include "platform/files/files.h"

#include <QDir>
#include <QFileInfo>

#include "platform/exception.h"

#ifdef Q_OS_WIN
#include <windows.h>
// windows.h names ReplaceFileW so, which would rename ours here and not in its callers
#undef ReplaceFile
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

// The three values are filled in by one arg call, so a percent sign in a path is not taken for a
// placeholder.
[[noreturn]] void Fail(const QString& what, const QString& path, const QString& reason) {
    throw Exception(
        QStringLiteral("%1 %2 失败：%3").arg(what, QDir::toNativeSeparators(path), reason));
}

#ifdef Q_OS_WIN

// The path is made absolute, with backslashes and in UTF-16, the form the wide Windows calls take.
std::wstring Native(const QString& path) {
    return QDir::toNativeSeparators(QFileInfo(path).absoluteFilePath()).toStdWString();
}

QString LastError() {
    wchar_t* text = nullptr;
    // With ALLOCATE_BUFFER the system writes the address of its own buffer into text, hence the
    // cast. The buffer must go back through LocalFree, and text stays null when there is no
    // message for the code.
    FormatMessageW(
        FORMAT_MESSAGE_ALLOCATE_BUFFER | FORMAT_MESSAGE_FROM_SYSTEM | FORMAT_MESSAGE_IGNORE_INSERTS,
        nullptr, GetLastError(), 0, reinterpret_cast<wchar_t*>(&text), 0, nullptr);
    const QString s = text ? QString::fromWCharArray(text).trimmed() : QString();
    LocalFree(text);
    return s;
}

// Opens an existing file without shutting out other programs and closes it on leaving the scope.
// BACKUP_SEMANTICS lets folders be opened too, and an access of 0 is enough to ask for a file's
// identity.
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

// errno belongs to the last failing call, so this must run before another system call can
// overwrite it.
QString LastError() { return QString::fromLocal8Bit(std::strerror(errno)); }

#endif

}  // namespace

bool SameFile(const QString& a, const QString& b) {
    if (a.isEmpty() || b.isEmpty()) return false;
#ifdef Q_OS_WIN
    // Both files stay open while their indexes are compared, so that neither index can pass to
    // another file in between.
    Handle ha(a, 0), hb(b, 0);
    BY_HANDLE_FILE_INFORMATION ia{}, ib{};
    if (ha.Valid() && hb.Valid() && GetFileInformationByHandle(ha.h, &ia) &&
        GetFileInformationByHandle(hb.h, &ib))
        return ia.dwVolumeSerialNumber == ib.dwVolumeSerialNumber &&
               ia.nFileIndexHigh == ib.nFileIndexHigh && ia.nFileIndexLow == ib.nFileIndexLow;
    // Without the file's identity, its canonical path; names on Windows ignore letter case.
    const QString ca = QFileInfo(a).canonicalFilePath(), cb = QFileInfo(b).canonicalFilePath();
    // A missing file has an empty canonical path; without the first test two missing files would
    // count as one.
    return !ca.isEmpty() && ca.compare(cb, Qt::CaseInsensitive) == 0;
#else
    struct stat sa {
    }, sb{};
    // stat follows symbolic links, so a link is compared by the file it leads to.
    if (::stat(QFile::encodeName(a).constData(), &sa) != 0) return false;
    if (::stat(QFile::encodeName(b).constData(), &sb) != 0) return false;
    // Inode numbers are unique only within one device, so both must agree.
    return sa.st_dev == sb.st_dev && sa.st_ino == sb.st_ino;
#endif
}

void FlushFile(const QString& path) {
#ifdef Q_OS_WIN
    // FlushFileBuffers demands a handle opened for writing, though nothing is written here.
    Handle h(path, GENERIC_WRITE);
    if (!h.Valid() || !FlushFileBuffers(h.h)) Fail(QStringLiteral("写入"), path, LastError());
#else
    const int fd = ::open(QFile::encodeName(path).constData(), O_RDONLY);
    if (fd < 0) Fail(QStringLiteral("写入"), path, LastError());
    const bool ok = ::fsync(fd) == 0;
    // The reason is read before the file is closed, since close may change errno.
    const QString reason = ok ? QString() : LastError();
    ::close(fd);
    if (!ok) Fail(QStringLiteral("写入"), path, reason);
#endif
}

void ReplaceFile(const QString& from, const QString& to) {
#ifdef Q_OS_WIN
    // Without a flag that allows copying, a move to another volume fails rather than becoming a
    // copy, which would not be a single step.
    if (!MoveFileExW(Native(from).c_str(), Native(to).c_str(),
                     MOVEFILE_REPLACE_EXISTING | MOVEFILE_WRITE_THROUGH))
        Fail(QStringLiteral("替换文件"), to, LastError());
#else
    if (::rename(QFile::encodeName(from).constData(), QFile::encodeName(to).constData()) != 0)
        Fail(QStringLiteral("替换文件"), to, LastError());
    // The new name lasts only once the folder itself is on the disk.
    const QString dir = QFileInfo(to).absolutePath();
    // A folder that cannot be opened is passed over: the replacement itself has already happened.
    const int fd = ::open(QFile::encodeName(dir).constData(), O_RDONLY | O_DIRECTORY);
    if (fd >= 0) {
        ::fsync(fd);
        ::close(fd);
    }
#endif
}

}  // namespace files
