/*
 * Finds the built programs and fixtures through the environment variables APP_BIN_DIR and
 * APP_SOURCE_DIR, follows a child process by its output or its process state, and reads or changes
 * databases. Each database helper opens a connection for the one call and drops it on return, so a
 * test can damage or replace the file between calls.
 */
#include "faults.h"

#include <QDeadlineTimer>
#include <QDir>
#include <QFile>
#include <QThread>

#include "platform/ado/ado.h"
#include "platform/process/process.h"

namespace faults {

QString Bin(const QString& name) {
    return qEnvironmentVariable("APP_BIN_DIR") + QLatin1Char('/') + name;
}

QString Fixture(const QString& name) {
    return qEnvironmentVariable("APP_SOURCE_DIR") + QStringLiteral("/tests/faults/fixtures/") +
           name;
}

QString ImportSample() {
    return qEnvironmentVariable("APP_SOURCE_DIR") +
           QStringLiteral("/tests/mdbread/fixtures/fixture-import-V2000.mdb");
}

QString Script(const QString& path, const QByteArray& body) {
    QFile f(path);
    if (!f.open(QIODevice::WriteOnly | QIODevice::Truncate) || f.write(body) != body.size())
        qFatal("cannot write %s", qPrintable(path));
    // The write is buffered, so closing puts the script on disk; Linux also refuses to run a file
    // that is still open for writing.
    f.close();
    f.setPermissions(QFile::ReadOwner | QFile::WriteOwner | QFile::ExeOwner);
    return path;
}

// Lines that do not match are read and dropped, so a later call cannot find them: wait for lines
// in the order they are printed. With the prefix "row ", the line "row 3" gives "3".
QString WaitForLine(QProcess& child, const QString& prefix, int ms) {
    QDeadlineTimer deadline(ms);
    while (!deadline.hasExpired()) {
        while (child.canReadLine()) {
            const QString line = QString::fromUtf8(child.readLine()).trimmed();
            if (line.startsWith(prefix)) return line.mid(prefix.size());
        }
        // Checked only after the waiting lines are drained, so a line printed just before the
        // child ended is still found.
        if (child.state() == QProcess::NotRunning) break;
        child.waitForReadyRead(int(qMax<qint64>(1, deadline.remainingTime())));
    }
    return QString();
}

namespace {
bool Zombie(qint64 pid) {
    QFile stat(QStringLiteral("/proc/%1/stat").arg(pid));
    if (!stat.open(QIODevice::ReadOnly)) return false;
    const QByteArray text = stat.readAll();
    // The state letter follows the program name, which stands in brackets and may itself hold
    // brackets or spaces. Searching from the end copes with that: in "42 (a) b) Z 1" the last
    // bracket is the one before Z.
    const qsizetype close = text.lastIndexOf(')');
    return close > 0 && text.mid(close + 2, 1) == "Z";
}
}  // namespace

bool EndsWithin(qint64 pid, int ms) {
    QDeadlineTimer deadline(ms);
    do {
        // A killed child keeps its process number until its parent collects it, so the zombie test
        // is needed to see that it has ended. The state is looked at once even when `ms` is 0.
        if (!process::IsRunning(pid) || Zombie(pid)) return true;
        QThread::msleep(20);
    } while (!deadline.hasExpired());
    return false;
}

QStringList CopyFolders() {
    return QDir(QDir::tempPath())
        .entryList({QStringLiteral("Tavresk-import-*")},
                   QDir::AllEntries | QDir::Hidden | QDir::System | QDir::NoDotAndDotDot);
}

namespace {
void Open(TADOConnection& conn, const QString& db) {
    conn.ConnectionString = TADOConnection::ConnectionStringFor(db);
    conn.Open();
}

// One line per row with the values joined by bars, so two rows of two columns read "1|a" and
// "2|b". No rows give an empty text.
QString Rows(TADOConnection& conn, const QString& sql) {
    TADOQuery q;
    q.SetConnection(&conn);
    q.SQL.Add(sql);
    q.Open();
    QStringList rows;
    for (int r = 0; r < q.RecordCount(); ++r) {
        QStringList values;
        for (int c = 0; c < q.FieldCount(); ++c) values << q.Value(r, c);
        rows << values.join(u'|');
    }
    return rows.join(u'\n');
}
}  // namespace

void Exec(const QString& db, const QStringList& statements) {
    TADOConnection conn;
    Open(conn, db);
    for (const QString& sql : statements) {
        TADOQuery q;
        q.SetConnection(&conn);
        q.SQL.Add(sql);
        q.ExecSQL();
    }
}

QString Scalar(const QString& db, const QString& sql) {
    TADOConnection conn;
    Open(conn, db);
    return Rows(conn, sql).section(u'\n', 0, 0).section(u'|', 0, 0);
}

QString Snapshot(const QString& db) {
    TADOConnection conn;
    Open(conn, db);
    // The fixed order makes the text depend on the contents alone, not on where the rows lie in
    // the file.
    return Rows(conn, QStringLiteral("Select * From Info_Students Order By ID")) +
           QStringLiteral("\n--\n") +
           Rows(conn, QStringLiteral("Select * From Code_BanJInfo Order By ID"));
}

}  // namespace faults
