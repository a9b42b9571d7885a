#include "data/schema.h"

#include "platform/ado/ado.h"

namespace Schema {

namespace {

// The statements that give `table` the columns `columns` (its names then `definition`), its
// rows, keys and AUTOINCREMENT counter kept: SQLite changes no column's collation in place.
// Indexes and triggers on the table go with the old one.
QStringList Rebuild(const QString& table, const QString& definition, const QString& columns) {
    const QString next = table + QStringLiteral("_Next");
    return {
        QStringLiteral("Create Table %1 (%2)").arg(next, definition),
        QStringLiteral("Insert Into %1(%2) Select %2 From %3").arg(next, columns, table),
        QStringLiteral("Delete From sqlite_sequence Where name = '%1'").arg(next),
        QStringLiteral("Update sqlite_sequence Set name = '%1' Where name = '%2'").arg(next, table),
        QStringLiteral("Drop Table %1").arg(table),
        QStringLiteral("Alter Table %1 Rename To %2").arg(next, table),
    };
}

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
        // 2: college and class names compare without regard to the case of Latin letters
        // (NOCASE folds A-Z only, and Registrations::ClassIdentity folds the same), in every
        // statement that matches them: the duplicate checks and the class lookups. The tables
        // are made anew with the collation on their Name columns; the indexes on the names, and
        // the trigger that keeps a college with registrations, are made here for every file.
        {"学院和班级名称不区分大小写",
         QStringList{QStringLiteral("Drop Trigger If Exists Code_XiS_Keep_Registrations")} +
             Rebuild(QStringLiteral("Code_XiS"),
                     QStringLiteral("ID INTEGER PRIMARY KEY AUTOINCREMENT, Name TEXT COLLATE "
                                    "NOCASE, SID TEXT"),
                     QStringLiteral("ID,Name,SID")) +
             Rebuild(QStringLiteral("Code_BanJInfo"),
                     QStringLiteral("ID INTEGER PRIMARY KEY AUTOINCREMENT, Name TEXT COLLATE "
                                    "NOCASE, XiS_ID INTEGER"),
                     QStringLiteral("ID,Name,XiS_ID")) +
             QStringList{
                 QStringLiteral("Create Index Code_XiS_Name On Code_XiS(Name)"),
                 QStringLiteral(
                     "Create Index Code_BanJInfo_XiS_Name On Code_BanJInfo(XiS_ID,Name)"),
                 QStringLiteral("Create Index Code_BanJInfo_Name On Code_BanJInfo(Name)"),
                 // A college whose classes still hold registrations must not vanish with them.
                 QStringLiteral(
                     "Create Trigger Code_XiS_Keep_Registrations Before Delete On Code_XiS "
                     "When Exists (Select 1 From Code_BanJInfo b Join Info_Students s On "
                     "s.ClassID = b.ID Where b.XiS_ID = OLD.ID) Begin Select Raise(Abort, "
                     "'DELETE refused: registrations still refer to this college'); End"),
             }},
        // 3: the collection round. The database's own lasting identity (a copy of the file keeps
        // it, so a backup put back is still the same database); in a collection copy, the
        // database it was made from and the registrations it received; and the submissions:
        // each one written, and for each registration the values it was last submitted with.
        // Written so that running it again over its own tables changes nothing.
        {"采集副本与报盘记录",
         {QStringLiteral("Create Table If Not Exists Sys_Info(Name TEXT PRIMARY KEY,Value TEXT)"),
          QStringLiteral("Insert Or Ignore Into Sys_Info(Name,Value) Values('DatabaseID',"
                         "lower(hex(randomblob(16))))"),
          QStringLiteral(
              "Create Table If Not Exists Sys_CollectOrigin(OriginID TEXT,MadeAt TEXT,College TEXT,"
              "Classes TEXT)"),
          QStringLiteral("Create Table If Not Exists Sys_CollectReceived(ID TEXT PRIMARY KEY)"),
          QStringLiteral(
              "Create Table If Not Exists Sub_Batch(ID INTEGER PRIMARY KEY AUTOINCREMENT,Time TEXT,"
              "Kind TEXT,FileName TEXT,Rows INTEGER)"),
          QStringLiteral(
              "Create Table If Not Exists Sub_Last(ID TEXT PRIMARY KEY,BatchID INTEGER,XiS_ID "
              "INTEGER,"
              "ClassID INTEGER,SortID TEXT,Name TEXT,CID TEXT,Tel TEXT,SortName TEXT,AreaID TEXT,"
              "Address TEXT,SFQK TEXT,HosCode TEXT,HosName TEXT,Area_Name TEXT,SFQK_Name TEXT,"
              "ClassName TEXT,XiS_Name TEXT,Deleted INTEGER NOT NULL DEFAULT 0)")}},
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
