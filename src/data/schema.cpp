#include "data/schema.h"

#include <algorithm>

#include "platform/ado/ado.h"

namespace Schema {

namespace {

QString Scalar(TADOConnection* c, const QString& sql) {
    TADOQuery q;
    q.SetConnection(c);
    q.SQL.Add(sql);
    q.Open();
    return q.IsEmpty() ? QString() : q.Fields(0).AsString();
}

// A server's record of its steps, one row each.
const QString kServerVersions = QStringLiteral(
    "CREATE TABLE IF NOT EXISTS Sys_Schema (Step integer PRIMARY KEY, Feature text, Done "
    "timestamp(0) NOT NULL DEFAULT localtimestamp)");

// Two sessions opening an older server at once: the second waits, then finds the steps done.
const QString kServerUpgradeLock = QStringLiteral("SELECT pg_advisory_xact_lock(19190002)");

// The step of a server made before Sys_Schema, from what each step made that an earlier build
// made too; -1 when the database holds none of the program's tables. A step whose objects may be
// missing after it ran (the trigram indexes, without the extension) runs again harmlessly.
const QString kServerVersionFromObjects = QStringLiteral(
    "SELECT CASE WHEN to_regclass('info_students') IS NULL THEN -1 "
    "WHEN to_regclass('info_students_key') IS NOT NULL THEN 4 "
    "WHEN to_regclass('info_students_name_trigrams') IS NOT NULL THEN 3 "
    "WHEN to_regclass('sys_merge') IS NOT NULL THEN 2 "
    "WHEN to_regclass('sys_info') IS NOT NULL THEN 1 ELSE 0 END");

}  // namespace

Engine EngineOf(TADOConnection* connection) {
    return connection->Server() ? Engine::Server : Engine::File;
}

int LatestVersion(Engine engine) { return int(Steps(engine).size()); }

int Version(TADOConnection* connection) {
    if (EngineOf(connection) == Engine::File)
        return Scalar(connection, QStringLiteral("PRAGMA user_version")).toInt();
    if (Scalar(connection,
               QStringLiteral("SELECT CASE WHEN to_regclass('sys_schema') IS NULL THEN 0 ELSE 1 "
                              "END")) == QLatin1String("1"))
        return Scalar(connection, QStringLiteral("SELECT COALESCE(MAX(Step), 0) FROM Sys_Schema"))
            .toInt();
    return Scalar(connection, kServerVersionFromObjects).toInt();
}

void ApplySteps(TADOConnection* connection, int from) {
    const Engine engine = EngineOf(connection);
    const QList<Step>& steps = Steps(engine);
    if (engine == Engine::File) {
        for (int i = from; i < steps.size(); ++i)
            for (const QString& sql : steps[i].statements) connection->Execute(sql);
        // The version is a number of ours, never typed text.
        connection->Execute(QStringLiteral("PRAGMA user_version = %1").arg(LatestVersion(engine)));
        return;
    }
    const QString record = QStringLiteral(
        "INSERT INTO Sys_Schema(Step, Feature) VALUES (?, ?) ON CONFLICT (Step) DO NOTHING");
    connection->Execute(kServerVersions);
    // Steps a server of an earlier build had made before it kept the record.
    for (int i = 0; i < from; ++i)
        connection->Execute(record, {i + 1, QString::fromUtf8(steps[i].feature)});
    for (int i = from; i < steps.size(); ++i) {
        for (const QString& sql : steps[i].statements) connection->Execute(sql);
        connection->Execute(record, {i + 1, QString::fromUtf8(steps[i].feature)});
    }
}

bool HoldsNoTable(TADOConnection* connection) {
    TADOQuery q;
    q.SetConnection(connection);
    q.SQL.Add(QStringLiteral("Select count(*) From sqlite_master Where type = 'table'"));
    q.Open();
    return q.Fields(0).AsString().toInt() == 0;
}

Outcome Upgrade(TADOConnection* connection) {
    Outcome out;
    const Engine engine = EngineOf(connection);
    const QList<Step>& steps = Steps(engine);
    auto waitFrom = [&](int version) {
        for (int i = version; i < steps.size(); ++i)
            out.waiting << QString::fromUtf8(steps[i].feature);
    };
    try {
        out.from = out.to = Version(connection);
    } catch (const Exception& e) {
        out.error = e.Message();
        waitFrom(0);
        return out;
    }
    // Not a database of the program: its statements say what is missing.
    if (out.from < 0) {
        out.from = out.to = 0;
        return out;
    }
    if (out.from >= LatestVersion(engine)) return out;
    if (connection->ReadOnly()) {
        waitFrom(out.from);
        return out;
    }
    try {
        connection->BeginTrans();
        if (engine == Engine::Server) {
            connection->Execute(kServerUpgradeLock);
            out.from = std::max(Version(connection), 0);
        }
        ApplySteps(connection, out.from);
        connection->CommitTrans();
        out.to = LatestVersion(engine);
    } catch (const Exception& e) {
        if (connection->InTransaction()) connection->RollbackTrans();
        out.error = e.Message();
        waitFrom(out.from);
    }
    return out;
}

}  // namespace Schema
