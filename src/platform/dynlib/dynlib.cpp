#include "platform/dynlib/dynlib.h"

#include <QDir>
#include <QFile>

#ifdef Q_OS_WIN
#include <windows.h>
#else
#include <dlfcn.h>
#endif

namespace dynlib {

namespace {

#ifdef Q_OS_WIN
// The same search as for the libraries the program imports: its own folder first.
void* Load(const QString& file, QString* why) {
    const QString native = QDir::toNativeSeparators(file);  // a path with "/" is not found
    // A damaged file is reported here, not by a box of the system's own.
    DWORD mode = 0;
    SetThreadErrorMode(SEM_FAILCRITICALERRORS, &mode);
    HMODULE h = LoadLibraryW(reinterpret_cast<const wchar_t*>(native.utf16()));
    const DWORD code = GetLastError();
    SetThreadErrorMode(mode, nullptr);
    if (!h) {
        wchar_t* text = nullptr;
        FormatMessageW(FORMAT_MESSAGE_ALLOCATE_BUFFER | FORMAT_MESSAGE_FROM_SYSTEM |
                           FORMAT_MESSAGE_IGNORE_INSERTS,
                       nullptr, code, 0, reinterpret_cast<wchar_t*>(&text), 0, nullptr);
        *why = text ? QString::fromWCharArray(text).trimmed() : QStringLiteral("错误 %1").arg(code);
        LocalFree(text);
    }
    return h;
}
void* Find(void* library, const char* name) {
    return reinterpret_cast<void*>(GetProcAddress(static_cast<HMODULE>(library), name));
}
void Unload(void* library) { FreeLibrary(static_cast<HMODULE>(library)); }
#else
void* Load(const QString& file, QString* why) {
    void* h = dlopen(QFile::encodeName(file).constData(), RTLD_NOW | RTLD_LOCAL);
    if (!h) {
        const char* text = dlerror();
        *why = QString::fromLocal8Bit(text ? text : "");
    }
    return h;
}
// Looks in the library and the libraries it needs.
void* Find(void* library, const char* name) { return dlsym(library, name); }
void Unload(void* library) { dlclose(library); }
#endif

}  // namespace

Library::Library(const char* file, const char* overrideVariable, std::vector<const char*> entries)
    : file_(file), overrideVariable_(overrideVariable), names_(std::move(entries)) {}

bool Library::Open(QString* why) {
    if (open_.load(std::memory_order_acquire)) return true;
    std::lock_guard<std::mutex> lock(mutex_);
    if (open_.load(std::memory_order_relaxed)) return true;
    QString file = overrideVariable_ ? qEnvironmentVariable(overrideVariable_) : QString();
    if (file.isEmpty()) file = QString::fromUtf8(file_);
    QString reason;
    void* handle = Load(file, &reason);
    if (!handle) {
        if (why) *why = QStringLiteral("无法加载程序库 %1（%2）").arg(file, reason);
        return false;
    }
    std::vector<void*> found;
    found.reserve(names_.size());
    for (const char* name : names_) {
        void* entry = Find(handle, name);
        if (!entry) {
            Unload(handle);
            if (why)
                *why = QStringLiteral("程序库 %1 的版本不对：缺少 %2")
                           .arg(file, QString::fromLatin1(name));
            return false;
        }
        found.push_back(entry);
    }
    // Kept loaded until the process ends: what it returned may still be in use.
    entries_ = std::move(found);
    open_.store(true, std::memory_order_release);
    return true;
}

void* Library::Entry(std::size_t index) {
    if (!open_.load(std::memory_order_acquire) && !Open()) return nullptr;
    return entries_[index];
}

}  // namespace dynlib
