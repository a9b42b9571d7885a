#include "data/schema.h"

#include "platform/ado/ado.h"

namespace Schema {

namespace {

void Exec(TADOConnection* c, const QString& sql) {
    TADOQuery q;
    q.SetConnection(c);
    q.SQL.Add(sql);
    q.ExecSQL();
}

}  // namespace

const QList<Step>& Steps() {
    static const QList<Step> steps = {
        // 1: the find window's index of names, identity numbers and telephones. Trigrams find any
        // part of three characters or more; detail=none keeps the index small, and the find
        // checks every candidate against the registration itself. Kept by triggers, so every
        // writer (the windows, the merge, other tools) keeps it current.
        {"快速查找",
         {QStringLiteral("Create Virtual Table Find_Index Using fts5(Name,CID,Tel,tokenize="
                         "'trigram',detail=none)"),
          QStringLiteral("Insert Into Find_Index(rowid,Name,CID,Tel) Select rowid,Name,CID,Tel "
                         "From Info_Students"),
          QStringLiteral("Create Trigger Find_Index_Insert After Insert On Info_Students Begin "
                         "Insert Into Find_Index(rowid,Name,CID,Tel) Values(new.rowid,new.Name,"
                         "new.CID,new.Tel); End"),
          QStringLiteral("Create Trigger Find_Index_Delete After Delete On Info_Students Begin "
                         "Delete From Find_Index Where rowid = old.rowid; End"),
          QStringLiteral("Create Trigger Find_Index_Update After Update Of Name,CID,Tel On "
                         "Info_Students Begin Delete From Find_Index Where rowid = old.rowid; "
                         "Insert Into Find_Index(rowid,Name,CID,Tel) Values(new.rowid,new.Name,"
                         "new.CID,new.Tel); End")}},
    };
    return steps;
}

int LatestVersion() { return int(Steps().size()); }

int Version(TADOConnection* connection) {
    TADOQuery q;
    q.SetConnection(connection);
    q.SQL.Add(QStringLiteral("PRAGMA user_version"));
    q.Open();
    return q.IsEmpty() ? 0 : q.Fields(0).AsString().toInt();
}

Outcome Upgrade(TADOConnection* connection) {
    Outcome out;
    const QList<Step>& steps = Steps();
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
    if (out.from >= LatestVersion()) return out;
    if (connection->ReadOnly()) {
        waitFrom(out.from);
        return out;
    }
    try {
        connection->BeginTrans();
        for (int i = out.from; i < steps.size(); ++i)
            for (const QString& sql : steps[i].statements) Exec(connection, sql);
        // The version is a number of ours, never typed text.
        Exec(connection, QStringLiteral("PRAGMA user_version = %1").arg(LatestVersion()));
        connection->CommitTrans();
        out.to = LatestVersion();
    } catch (const Exception& e) {
        if (connection->InTransaction()) connection->RollbackTrans();
        out.error = e.Message();
        waitFrom(out.from);
    }
    return out;
}

}  // namespace Schema
