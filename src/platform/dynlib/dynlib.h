#pragma once
// Libraries that only some work needs (the server's client library, the .xls container, the zip
// archives of .xlsx files, the .xlsx exports' deflate) are loaded when that work first needs
// them, not when the program starts: every library loaded at start-up delays the first window.
// Their entry points are defined here under their own names and with their own signatures (checked
// against the libraries' headers) and forward to the library once it is loaded.
#include <QString>
#include <atomic>
#include <mutex>
#include <vector>

namespace dynlib {

class Library {
  public:
    // `file` is what the system loader looks for; `overrideVariable`, when set in the
    // environment, names another file (tests point it at a missing one). `entries` are every
    // entry point the program uses, resolved together when the library is opened.
    Library(const char* file, const char* overrideVariable, std::vector<const char*> entries);
    Library(const Library&) = delete;
    Library& operator=(const Library&) = delete;

    // Loads the library and resolves every entry unless done before. False, with a Chinese
    // reason naming the file, when the file cannot be loaded or lacks an entry; a later call
    // tries again.
    bool Open(QString* why = nullptr);
    // Entry `index` of the list given at construction; null when the library cannot be opened.
    void* Entry(std::size_t index);

  private:
    const char* file_;
    const char* overrideVariable_;
    std::vector<const char*> names_;
    std::vector<void*> entries_;
    std::mutex mutex_;
    std::atomic<bool> open_{false};
};

// The server's client library; the .xls container with the two GLib libraries it is used
// through (separate files on Windows); the zip archives of .xlsx files; deflate for the .xlsx
// exports.
Library& LibPq();
Library& LibGsf();
Library& LibGObject();
Library& LibGLib();
Library& LibZip();
Library& LibZ();

// What a forwarded entry gives back while its library cannot be loaded.
template <typename T>
T Zero() {
    return T();
}
template <>
inline void Zero<void>() {}

}  // namespace dynlib

// A library's entries are listed once, as X(result, name, (parameters), (arguments)), and
// DYNLIB_LIBRARY makes of the list the library `accessor` (declared above) and the definitions
// of its entries. Each library's indexes are an enumeration of their own, which finds the
// library of an entry.
#define DYNLIB_LIBRARY(accessor, ENTRIES, file, variable)                      \
    namespace {                                                                \
    enum accessor##Entry : std::size_t{ENTRIES(DYNLIB_INDEX)};                 \
    dynlib::Library& LibraryOf(accessor##Entry) { return dynlib::accessor(); } \
    }                                                                          \
    dynlib::Library& dynlib::accessor() {                                      \
        static Library library(file, variable, {ENTRIES(DYNLIB_NAME)});        \
        return library;                                                        \
    }                                                                          \
    ENTRIES(DYNLIB_DEFINE)

#define DYNLIB_INDEX(ret, name, params, args) k_##name,
#define DYNLIB_NAME(ret, name, params, args) #name,

// Kept inside the executable: a program that also links the real library (a test reading an
// export back) and the libraries themselves go on calling it directly.
#if defined(__GNUC__) && !defined(_WIN32)
#define DYNLIB_LOCAL __attribute__((visibility("hidden")))
#else
#define DYNLIB_LOCAL
#endif

// The definition of one forwarded entry point. A call made while the library cannot be loaded
// returns a zero value; callers open the library first and report why it could not be.
#define DYNLIB_DEFINE(ret, name, params, args)             \
    extern "C" DYNLIB_LOCAL ret name params {              \
        using Fn = ret(*) params;                          \
        void* entry = LibraryOf(k_##name).Entry(k_##name); \
        if (!entry) return dynlib::Zero<ret>();            \
        return reinterpret_cast<Fn>(entry) args;           \
    }
