#include "platform/process/process.h"

#include <iostream>
#include <string>

#ifdef Q_OS_WIN
#include <fcntl.h>
#include <io.h>
#include <windows.h>

#include <QHash>
#include <QMutex>

#include <cstdio>
#else
#include <signal.h>
#include <sys/resource.h>
#include <termios.h>
#include <unistd.h>

#include <cerrno>
#ifdef Q_OS_LINUX
#include <sys/prctl.h>
#endif
#endif

namespace process {

#ifdef Q_OS_WIN

bool IsRunning(qint64 pid) {
    if (pid <= 0) return false;
    HANDLE h = OpenProcess(PROCESS_QUERY_LIMITED_INFORMATION | SYNCHRONIZE, FALSE, DWORD(pid));
    if (!h) return GetLastError() == ERROR_ACCESS_DENIED;
    const bool running = WaitForSingleObject(h, 0) == WAIT_TIMEOUT;
    CloseHandle(h);
    return running;
}

namespace {

// A job that kills what it holds when its handle closes, with a limit on each process's
// memory when one is given. The handles are never closed here, so the system closes them when
// the program ends, and that kills the children.
HANDLE MakeJob(qint64 memoryLimitBytes) {
    HANDLE j = CreateJobObjectW(nullptr, nullptr);
    if (!j) return HANDLE(nullptr);
    JOBOBJECT_EXTENDED_LIMIT_INFORMATION info{};
    info.BasicLimitInformation.LimitFlags = JOB_OBJECT_LIMIT_KILL_ON_JOB_CLOSE;
    if (memoryLimitBytes > 0) {
        info.BasicLimitInformation.LimitFlags |= JOB_OBJECT_LIMIT_PROCESS_MEMORY;
        info.ProcessMemoryLimit = SIZE_T(memoryLimitBytes);
    }
    if (!SetInformationJobObject(j, JobObjectExtendedLimitInformation, &info, sizeof info)) {
        CloseHandle(j);
        return HANDLE(nullptr);
    }
    return j;
}

// One job for the children without a limit, one for each limit asked for.
HANDLE ChildrenJob(qint64 memoryLimitBytes) {
    static QMutex lock;
    static QHash<qint64, HANDLE> jobs;
    QMutexLocker locked(&lock);
    auto it = jobs.find(memoryLimitBytes);
    if (it == jobs.end()) it = jobs.insert(memoryLimitBytes, MakeJob(memoryLimitBytes));
    return it.value();
}

}  // namespace

void EndWithThisProgram(QProcess& child, qint64 memoryLimitBytes) {
    QObject::connect(&child, &QProcess::started, &child, [&child, memoryLimitBytes] {
        HANDLE job = ChildrenJob(memoryLimitBytes);
        if (!job) return;
        HANDLE h =
            OpenProcess(PROCESS_SET_QUOTA | PROCESS_TERMINATE, FALSE, DWORD(child.processId()));
        if (!h) return;
        AssignProcessToJobObject(job, h);
        CloseHandle(h);
    });
}

#else

bool IsRunning(qint64 pid) {
    if (pid <= 0) return false;
    if (::kill(pid_t(pid), 0) == 0) return true;
    return errno == EPERM;
}

void EndWithThisProgram(QProcess& child, qint64 memoryLimitBytes) {
#if defined(__SANITIZE_ADDRESS__)
    memoryLimitBytes = 0;
#elif defined(__has_feature)
#if __has_feature(address_sanitizer)
    memoryLimitBytes = 0;
#endif
#endif
    [[maybe_unused]] const pid_t parent = ::getpid();
    // Runs in the child between fork and exec. The parent may have died before the signal was
    // asked for: then the child has been handed to another process already.
    child.setChildProcessModifier([parent, memoryLimitBytes] {
#ifdef Q_OS_LINUX
        ::prctl(PR_SET_PDEATHSIG, SIGKILL);
        if (::getppid() != parent) ::_exit(127);
#endif
        // Lowered only: a child of a capped program keeps the lower cap.
        rlimit limit{};
        if (memoryLimitBytes > 0 && ::getrlimit(RLIMIT_AS, &limit) == 0 &&
            (limit.rlim_max == RLIM_INFINITY || limit.rlim_max > rlim_t(memoryLimitBytes))) {
            limit.rlim_cur = limit.rlim_max = rlim_t(memoryLimitBytes);
            if (::setrlimit(RLIMIT_AS, &limit) != 0) ::_exit(127);
        }
    });
}

#endif

bool OpenStandardInput(QFile& file) {
#ifdef Q_OS_WIN
    _setmode(_fileno(stdin), _O_BINARY);
#endif
    // By descriptor, not by FILE*: Qt reads lines of a FILE* with fgets, which ends at a NUL.
    return file.open(0, QIODevice::ReadOnly);
}

bool OpenStandardOutput(QFile& file) {
#ifdef Q_OS_WIN
    _setmode(_fileno(stdout), _O_BINARY);
#endif
    return file.open(1, QIODevice::WriteOnly);
}

void CrashWithoutDialogs() {
#ifdef Q_OS_WIN
    SetErrorMode(GetErrorMode() | SEM_FAILCRITICALERRORS | SEM_NOGPFAULTERRORBOX |
                 SEM_NOOPENFILEERRORBOX);
    // An exception nobody handles ends the process with its code at once: no report dialog,
    // and no debugger started (Wine starts one whatever the error mode says).
    SetUnhandledExceptionFilter(
        [](EXCEPTION_POINTERS*) -> LONG { return EXCEPTION_EXECUTE_HANDLER; });
#endif
}

namespace {

// The line typed, without its end; false at the end of input.
bool ReadLine(std::string& line) {
    if (!std::getline(std::cin, line)) return false;
    if (!line.empty() && line.back() == '\r') line.pop_back();
    return true;
}

}  // namespace

bool StandardInputIsTerminal() {
#ifdef Q_OS_WIN
    return _isatty(_fileno(stdin)) != 0;
#else
    return isatty(STDIN_FILENO) == 1;
#endif
}

QString ReadSecretLine(const QString& prompt) {
    std::string line;
    if (!StandardInputIsTerminal()) {
        ReadLine(line);
        return QString::fromStdString(line);
    }
    // Echo goes off (and what was typed before is dropped) before the prompt shows, so that a
    // password typed as soon as it is asked for is neither shown nor dropped.
    auto ask = [&prompt] {
        std::fputs(prompt.toLocal8Bit().constData(), stderr);
        std::fflush(stderr);
    };
#ifdef Q_OS_WIN
    HANDLE in = GetStdHandle(STD_INPUT_HANDLE);
    DWORD mode = 0;
    const bool console = GetConsoleMode(in, &mode) != 0;
    if (console) SetConsoleMode(in, mode & ~DWORD(ENABLE_ECHO_INPUT));
    ask();
    ReadLine(line);
    if (console) SetConsoleMode(in, mode);
#else
    termios before{};
    const bool terminal = tcgetattr(STDIN_FILENO, &before) == 0;
    if (terminal) {
        termios quiet = before;
        quiet.c_lflag &= tcflag_t(~ECHO);
        quiet.c_lflag |= ECHONL;
        tcsetattr(STDIN_FILENO, TCSAFLUSH, &quiet);
    }
    ask();
    ReadLine(line);
    if (terminal) tcsetattr(STDIN_FILENO, TCSAFLUSH, &before);
#endif
    return QString::fromLocal8Bit(line.data(), qsizetype(line.size()));
}

}  // namespace process
