#pragma once
// What every test executable shares: a temporary program directory with its own database, and
// dialog answers that fail the running test when a box comes that the test did not expect.
#include <QString>
#include <QStringList>
#include <QTemporaryDir>
#include <memory>

class QComboBox;

#include "data/makedb.h"
#include "platform/ado/ado.h"
#include "platform/dialogs/dialogs.h"

// A test program that cannot run its server runs exits with this code, which CTest shows as
// skipped.
constexpr int kSkipExitCode = 77;

// True in the server runs of a test program (its database is on the throwaway server).
bool OnServer();

// A program directory in a temporary folder with Data/db.mdb made by the mkdb code. While it
// lives, AppPath() points at it and SharedConnection is its open connection: to that file, or,
// in the server runs of a test program, to a new database made on the throwaway server with the
// same options.
class ProgramDir {
  public:
    explicit ProgramDir(const mkdb::Options& options = {}, bool connect = true);
    ~ProgramDir();
    QString Dir() const;     // with a trailing separator, as AppPath()
    QString DbPath() const;  // .../Data/db.mdb
    TADOConnection* Connection() const { return conn_.get(); }
    // Runs a statement directly on the database (setup and checks in tests); raises on failure.
    void Exec(const QString& sql) const;
    // The first column of the first row of a query, as text ("" when no row).
    QString Scalar(const QString& sql) const;
    // Makes another database file of the same schema inside the folder (an import source).
    QString MakeOtherDb(const QString& name, const mkdb::Options& options = {}) const;

  private:
    QTemporaryDir tmp_;
    std::unique_ptr<TADOConnection> conn_;
    TADOConnection* previousShared_;
};

// Where the program runs against a server: its folder with Data/server.ini naming `server`'s
// host, port and database (and no Data/db.mdb), and the user's own settings file. The windows
// the application owns are destroyed with it.
struct ServerProgramDir {
    ProgramDir dir{{}, false};
    QTemporaryDir config;

    explicit ServerProgramDir(const TServerSettings& server);
    ~ServerProgramDir();
    QString SettingsFile() const;
};

// The rows of a data-driven test of the merge's refusals: a change to a demo copy ("change")
// after which its merge would mislead, and what the refusal says ("said").
void MisleadingSourceRows();

// Runs `statements` in turn on the database file at `path` (setup of a copy); raises on failure.
void ExecOnFile(const QString& path, const QStringList& statements);
// Every row of `sql` on `conn`, its fields joined by '|', in the query's order.
QStringList RowsOf(TADOConnection* conn, const QString& sql);

// Makes the file of `dir` one of the files made before college and class names compared without
// regard to case (schema version 1): the two tables without the collation, with the colleges
// MBA中心 (key 1, mark M) and 信息学院 (2), a deleted third college, the class ABC班 in college 1
// holding one registration, and no trigger.
void MakeCaseSensitiveNames(const ProgramDir& dir);

// The user opens the drop-down list of `box` and picks the entry with this text (its OnChange and
// OnCloseUp follow, as for a choice by hand). Fails the current test when there is none.
void ChooseEntry(QComboBox* box, const QString& text);

// While it lives, the turns of this thread's event loop, watched by a timer: the longest stretch
// between two in which the thread itself worked (processor time, not time it waited for a
// loaded machine).
class LoopWatch {
  public:
    LoopWatch();
    ~LoopWatch();
    qint64 LongestBusyMs() const { return longestNs_ / 1'000'000; }
    // The longest a turn may take: 50 ms, and four times that in a sanitizer build, whose every
    // step is several times slower.
    static qint64 LimitMs();

  private:
    struct Timer;
    std::unique_ptr<Timer> timer_;
    qint64 wall_ = 0, cpu_ = 0, longestNs_ = 0;
};

// Takes this thread's events until no work runs aside (RunAside), its end included.
void WaitForAside();

// Installed while it lives; every unexpected or mismatched box fails the current test function.
class ExpectBoxes : public dialogs::Script {
  public:
    ExpectBoxes();
    // True when every expected box came; otherwise fails the current test and gives false.
    bool AllShown();
};

// The program's command-line tools write and read the locale's encoding, in text mode: on
// Windows the ANSI code page with CR LF, elsewhere UTF-8 with LF. Their output as text with LF.
QString ToolText(const QByteArray& output);
// Text as a tool reads it from a file or its standard input.
QByteArray ToolInput(const QString& text);

// A symbolic (or hard) link at `link` to `target`, as the system makes them. False when the
// system makes none (Windows: symbolic links need developer mode or an administrator; Wine
// makes none).
bool MakeLink(const QString& target, const QString& link, bool hard = false);
