#pragma once
// The data routines every window uses: the program directory, the message box, the statement
// runner with its Chinese error report, re-running a query in place, and key numbering.
#include <QString>
#include <QVariantList>

#include "platform/ado/ado.h"
#include "platform/trim.h"

// The one database connection of the process; empty until the database opened at start-up.
extern TADOConnection* SharedConnection;

// The directory of the program file, always ending with the native separator.
QString AppPath();
// Tests run the program's code from a temporary program directory.
void SetAppPathOverride(const QString& dir);

// The kinds of ShowMsg's box: its icon and buttons.
enum class MsgKind {
    Warning = 1,         // warning, OK
    Question = 2,        // question, Yes and No
    Information = 3,     // information, OK
    QuestionCancel = 4,  // question, Yes, No and Cancel
};

// Gives 'y', 'n', 'c', or ' ' for every other way of closing.
char ShowMsg(const QString& message, MsgKind kind);

// Loads `statement` into `query`, binds `values`, and opens it when it begins with SELECT
// (after blanks, any case), otherwise executes it. Gives false after a reported failure.
bool RunSQL(TADOQuery* query, const QString& statement, const QVariantList& values = {});
// Shows the failure of the query's statement in one box and saves the statement to
// SYS_ERROR.txt; never raises (a log that cannot be written is said in the same box).
void ReportDbError(TADOQuery* query, const Exception& error);
// While one lives, statements that fail because the database is not open are said in one box:
// a window that opens runs several, and one message says why they all fail. Only the outermost
// of nested ones counts.
class OneBoxWithoutDatabase {
  public:
    OneBoxWithoutDatabase();
    ~OneBoxWithoutDatabase();
    OneBoxWithoutDatabase(const OneBoxWithoutDatabase&) = delete;
    OneBoxWithoutDatabase& operator=(const OneBoxWithoutDatabase&) = delete;

  private:
    friend void ReportDbError(TADOQuery* query, const Exception& error);
    bool shown_ = false;
};
// The failure of `statement`, run outside RunSQL (a prepared command, a transaction step),
// reported as RunSQL reports one: its box, and the statement saved.
void ReportStatementError(TADOQuery* query, const QString& statement, const Exception& error);
// Runs the query's statement again and returns to the row that was current.
void RefreshKeepPosition(TADOQuery* query);

// Begins, commits or rolls back the query's connection's transaction (`step`), a failure reported
// as a failing statement `statement` would be. False after the report.
bool RunTransactionStep(TADOQuery* query, const char* statement, void (TADOConnection::*step)());

// The next key of a table whose keys are decimal numbers written as text with leading zeros;
// empty text (after a message) when the numbering statement failed. Read on `connection`
// (SharedConnection when null).
QString NextCode(const QString& table, const QString& column, const QString& condition, int width,
                 TADOConnection* connection = nullptr);

// False for a server login that may only read (查询); true for a file and for any other login.
// Raises EOleException when the server cannot be asked.
bool MayChangeData(TADOConnection* connection);
