// The tables of both engines and the numbered steps that follow them: the one place where the
// schema is written. Nothing else creates or alters a table.
//
// To add a step: append one entry at the end of FileSteps() and one at the end of ServerSteps()
// (a step of one engine alone goes into that engine's list only): what the user gains, in
// Chinese (said while a database cannot take it yet), and the statements in that engine's
// dialect. mkdb applies it to every new database; opening an older one applies it there, with
// every other missing step, in one transaction. A step once released is never changed, reordered
// or removed. A server's new tables reach the clerks through the default privileges of README.md.
#include "data/schema.h"

#include "data/auditschema.h"
#include "data/paymentschema.h"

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

// The file's tables as files made before the numbered steps have them.
const QStringList& FileBase() {
    static const QStringList base = {
        QStringLiteral("CREATE TABLE Code_XiS (ID INTEGER PRIMARY KEY AUTOINCREMENT, Name TEXT, "
                       "SID TEXT)"),
        QStringLiteral("CREATE TABLE Code_BanJInfo (ID INTEGER PRIMARY KEY AUTOINCREMENT, Name "
                       "TEXT, XiS_ID INTEGER)"),
        QStringLiteral("CREATE TABLE Code_StateList (ID INTEGER PRIMARY KEY, Name TEXT, MasterID "
                       "INTEGER)"),
        QStringLiteral("CREATE TABLE Info_Students (ID TEXT PRIMARY KEY, SmallID TEXT, ClassID "
                       "INTEGER, AreaID TEXT, SortID TEXT, SFQK TEXT, Name TEXT, CID TEXT, Tel "
                       "TEXT, Address TEXT, HosCode TEXT, HosName TEXT)"),
        QStringLiteral("CREATE INDEX Code_StateList_Master ON Code_StateList(MasterID, ID)"),
        QStringLiteral("CREATE INDEX Info_Students_Class_Small ON Info_Students(ClassID, SmallID)"),
        // A college's list filtered by person category.
        QStringLiteral("CREATE INDEX Info_Students_Class_Sort ON Info_Students(ClassID, SortID)"),
        QStringLiteral("CREATE INDEX Info_Students_Number ON Info_Students(CAST(ID AS INTEGER))"),
    };
    return base;
}

const QList<Step>& FileSteps() {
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
        // 4: the money of each insured year: standards, payments and refunds.
        {"缴费与退付", PaymentTablesOnFile()},
        // 5: a registration's version, counted up by the database at every change of the row
        // (whoever makes it), so that a correction or deletion changes it only while it is as
        // the clerk loaded it.
        {"防止修改时覆盖他人的修改",
         {QStringLiteral(
              "Alter Table Info_Students Add Column RowVersion INTEGER NOT NULL DEFAULT 1"),
          QStringLiteral("Create Trigger Info_Students_RowVersion After Update On Info_Students "
                         "When NEW.RowVersion = OLD.RowVersion Begin Update Info_Students Set "
                         "RowVersion = OLD.RowVersion + 1 Where rowid = NEW.rowid; End")}},
    };
    return steps;
}

// The server's tables as the first servers were made. Keys of colleges and classes are given by
// the server; the codes are numbers, so that the enrolment view joins them to the coded lists as
// the file engine does through numeric affinity; college and class names compare without regard
// to case.
const QStringList& ServerBase() {
    static const QStringList base = {
        QStringLiteral("CREATE COLLATION IF NOT EXISTS nocase (provider = icu, locale = "
                       "'und-u-ks-level2', deterministic = false)"),
        QStringLiteral("CREATE TABLE Code_XiS (ID integer GENERATED BY DEFAULT AS IDENTITY PRIMARY "
                       "KEY, Name text COLLATE nocase, SID text)"),
        QStringLiteral("CREATE TABLE Code_BanJInfo (ID integer GENERATED BY DEFAULT AS IDENTITY "
                       "PRIMARY KEY, Name text COLLATE nocase, XiS_ID integer)"),
        QStringLiteral(
            "CREATE TABLE Code_StateList (ID integer PRIMARY KEY, Name text, MasterID integer)"),
        QStringLiteral("CREATE TABLE Info_Students (ID text PRIMARY KEY, SmallID text, ClassID "
                       "integer, AreaID integer, SortID integer, SFQK integer, Name text, CID "
                       "text, Tel text, Address text, HosCode text, HosName text)"),
        QStringLiteral("CREATE INDEX Code_XiS_Name ON Code_XiS(Name)"),
        QStringLiteral("CREATE INDEX Code_BanJInfo_XiS_Name ON Code_BanJInfo(XiS_ID, Name)"),
        QStringLiteral("CREATE INDEX Code_BanJInfo_Name ON Code_BanJInfo(Name)"),
        QStringLiteral("CREATE INDEX Code_StateList_Master ON Code_StateList(MasterID, ID)"),
        QStringLiteral("CREATE INDEX Info_Students_Class_Small ON Info_Students(ClassID, SmallID)"),
        QStringLiteral("CREATE INDEX Info_Students_Class_Sort ON Info_Students(ClassID, SortID)"),
        QStringLiteral("CREATE INDEX Info_Students_Number ON Info_Students((CAST(ID AS INTEGER)))"),
        // A college whose classes still hold registrations must not vanish with them.
        QStringLiteral("CREATE FUNCTION Code_XiS_Keep_Registrations() RETURNS trigger LANGUAGE "
                       "plpgsql AS $$ BEGIN IF EXISTS (SELECT 1 FROM Code_BanJInfo b JOIN "
                       "Info_Students s ON s.ClassID = b.ID WHERE b.XiS_ID = OLD.ID) THEN RAISE "
                       "EXCEPTION 'DELETE refused: registrations still refer to this college' "
                       "USING ERRCODE = 'foreign_key_violation'; END IF; RETURN OLD; END $$"),
        QStringLiteral("CREATE TRIGGER Code_XiS_Keep_Registrations BEFORE DELETE ON Code_XiS FOR "
                       "EACH ROW EXECUTE FUNCTION Code_XiS_Keep_Registrations()"),
        // A row inserted with a key of its own moves the numbering past it, as the file engine's
        // numbering goes on after the largest key. Run with the rights of the schema's owner: a
        // clerk's role may use the numbering but not set it.
        QStringLiteral("CREATE FUNCTION Code_XiS_Numbering() RETURNS trigger LANGUAGE plpgsql "
                       "SECURITY DEFINER SET search_path = public AS $$ BEGIN IF NEW.ID >= "
                       "(SELECT last_value FROM code_xis_id_seq) THEN PERFORM "
                       "setval('code_xis_id_seq', NEW.ID); END IF; RETURN NEW; END $$"),
        QStringLiteral("CREATE TRIGGER Code_XiS_Numbering BEFORE INSERT ON Code_XiS FOR EACH ROW "
                       "EXECUTE FUNCTION Code_XiS_Numbering()"),
        QStringLiteral("CREATE FUNCTION Code_BanJInfo_Numbering() RETURNS trigger LANGUAGE plpgsql "
                       "SECURITY DEFINER SET search_path = public AS $$ BEGIN IF NEW.ID >= "
                       "(SELECT last_value FROM code_banjinfo_id_seq) THEN PERFORM "
                       "setval('code_banjinfo_id_seq', NEW.ID); END IF; RETURN NEW; END $$"),
        QStringLiteral("CREATE TRIGGER Code_BanJInfo_Numbering BEFORE INSERT ON Code_BanJInfo FOR "
                       "EACH ROW EXECUTE FUNCTION Code_BanJInfo_Numbering()"),
    };
    return base;
}

// A server records its steps in Sys_Schema. Those made before it did have their step worked out
// from what steps 1 to 4 made (kServerVersionFromObjects in schema.cpp); a new step needs nothing
// there, since every server that lacks it keeps the record.
const QList<Step>& ServerSteps() {
    static const QList<Step> steps = {
        // 1: the collection round and the submissions, as on a file. The database's own lasting
        // identity, which a collection copy made from it carries back; in a collection copy, where
        // it came from and what it received (a server is never one). The submissions: each one
        // written, and for each registration the values it was last submitted with, typed as the
        // enrolment view gives them so that they compare as they are.
        {"采集副本与报盘记录",
         {QStringLiteral("CREATE TABLE Sys_Info (Name text PRIMARY KEY, Value text)"),
          QStringLiteral("INSERT INTO Sys_Info(Name, Value) VALUES ('DatabaseID', "
                         "replace(gen_random_uuid()::text, '-', ''))"),
          QStringLiteral(
              "CREATE TABLE Sys_CollectOrigin (OriginID text, MadeAt text, College text, Classes "
              "text)"),
          QStringLiteral("CREATE TABLE Sys_CollectReceived (ID text PRIMARY KEY)"),
          QStringLiteral("CREATE TABLE Sub_Batch (ID integer GENERATED BY DEFAULT AS IDENTITY "
                         "PRIMARY KEY, Time text, Kind text, FileName text, Rows integer)"),
          QStringLiteral("CREATE TABLE Sub_Last (ID text PRIMARY KEY, BatchID integer, XiS_ID "
                         "integer, ClassID integer, SortID integer, Name text, CID text, Tel "
                         "text, SortName text, AreaID integer, Address text, SFQK integer, HosCode "
                         "text, HosName text, Area_Name text, SFQK_Name text, ClassName text, "
                         "XiS_Name text, Deleted integer NOT NULL DEFAULT 0)")}},
        // 2: the record of each merge, which its undo reverses: no file can be copied here. While
        // a merge's transaction names its record (the setting tavresk.merge), every row it adds
        // or changes is written down with the values before and after, in that same transaction
        // (a merge deletes nothing).
        {"撤销上次导入",
         {QStringLiteral("CREATE TABLE Sys_Merge (ID bigint GENERATED BY DEFAULT AS IDENTITY "
                         "PRIMARY KEY, Time timestamp(0) NOT NULL DEFAULT localtimestamp, MadeBy "
                         "text NOT NULL DEFAULT current_user, CountBefore integer, CountAfter "
                         "integer, Undone boolean NOT NULL DEFAULT false)"),
          QStringLiteral("CREATE TABLE Sys_MergeRows (Seq bigint GENERATED ALWAYS AS IDENTITY "
                         "PRIMARY KEY, MergeID bigint NOT NULL REFERENCES Sys_Merge(ID) ON DELETE "
                         "CASCADE, Tbl text NOT NULL, Key text NOT NULL, Action char(1) NOT NULL, "
                         "Old jsonb, New jsonb)"),
          QStringLiteral("CREATE INDEX Sys_MergeRows_Merge ON Sys_MergeRows(MergeID, Seq)"),
          QStringLiteral(
              "CREATE FUNCTION Sys_Merge_Record() RETURNS trigger LANGUAGE plpgsql SECURITY "
              "DEFINER SET search_path = public AS $$ DECLARE m text := "
              "current_setting('tavresk.merge', true); BEGIN IF m IS NULL OR m = '' THEN RETURN "
              "NULL; END IF; INSERT INTO Sys_MergeRows(MergeID, Tbl, Key, Action, Old, New) "
              "VALUES (m::bigint, TG_TABLE_NAME, NEW.ID::text, left(TG_OP, 1), CASE WHEN TG_OP = "
              "'INSERT' THEN NULL ELSE to_jsonb(OLD) END, to_jsonb(NEW)); RETURN NULL; END $$"),
          QStringLiteral("CREATE TRIGGER Info_Students_Merge_Record AFTER INSERT OR UPDATE ON "
                         "Info_Students FOR EACH ROW EXECUTE FUNCTION Sys_Merge_Record()"),
          QStringLiteral("CREATE TRIGGER Code_BanJInfo_Merge_Record AFTER INSERT OR UPDATE ON "
                         "Code_BanJInfo FOR EACH ROW EXECUTE FUNCTION Sys_Merge_Record()")}},
        // 3: the find window's trigram indexes of names, identity numbers and telephones, which
        // serve its ILIKE patterns. A server without the extension still finds, reading the rows
        // through.
        {"快速查找",
         {QStringLiteral(
             "DO $$ BEGIN CREATE EXTENSION IF NOT EXISTS pg_trgm; CREATE INDEX "
             "Info_Students_Name_Trigrams ON Info_Students USING gin (Name gin_trgm_ops); CREATE "
             "INDEX Info_Students_CID_Trigrams ON Info_Students USING gin (CID gin_trgm_ops); "
             "CREATE INDEX Info_Students_Tel_Trigrams ON Info_Students USING gin (Tel "
             "gin_trgm_ops); EXCEPTION WHEN others THEN RAISE NOTICE 'no trigram index: %', "
             "SQLERRM; END $$")}},
        // 4: new keys from a sequence above every key there is: no two clerks saving at once take
        // the same one.
        {"多人同时登记的新编号",
         {QStringLiteral("CREATE SEQUENCE info_students_key"),
          QStringLiteral("SELECT setval('info_students_key', COALESCE((SELECT MAX(CAST(ID AS "
                         "INTEGER)) FROM Info_Students), 0) + 1, false)")}},
        // 5: the money of each insured year: standards, payments and refunds.
        {"缴费与退付", PaymentTablesOnServer()},
        // 6: a registration's version, as on a file.
        {"防止修改时覆盖他人的修改",
         {QStringLiteral(
              "ALTER TABLE Info_Students ADD COLUMN RowVersion integer NOT NULL DEFAULT 1"),
          QStringLiteral("COMMENT ON COLUMN Info_Students.RowVersion IS 'RowVersion'"),
          QStringLiteral("CREATE FUNCTION Info_Students_RowVersion() RETURNS trigger LANGUAGE "
                         "plpgsql AS $$ BEGIN NEW.RowVersion := OLD.RowVersion + 1; RETURN NEW; "
                         "END $$"),
          QStringLiteral("CREATE TRIGGER Info_Students_RowVersion BEFORE UPDATE ON Info_Students "
                         "FOR EACH ROW EXECUTE FUNCTION Info_Students_RowVersion()")}},
        // 7: the records of merges are written only by these functions, with the rights of the
        // schema's owner, so that a clerk's role needs no right to change or delete them. A
        // record is opened inside the merge's transaction under the writers' lock, where the
        // oldest finished ones beyond the newest `kept` are pruned (a merge still writing is
        // never one); closed by the clerk who made it; marked undone only once its rows are back
        // as they were before it.
        {"撤销记录只由服务器写入",
         {QStringLiteral(
              "CREATE FUNCTION Sys_Merge_Open(kept integer) RETURNS bigint LANGUAGE plpgsql "
              "SECURITY DEFINER SET search_path = public AS $$ DECLARE m bigint; BEGIN "
              "PERFORM pg_advisory_xact_lock(19190001); "
              "INSERT INTO Sys_Merge(CountBefore, MadeBy) SELECT count(*), session_user FROM "
              "Info_Students RETURNING ID INTO m; "
              "DELETE FROM Sys_Merge WHERE ID < m AND ID NOT IN (SELECT ID FROM Sys_Merge ORDER BY "
              "ID DESC LIMIT kept) AND (CountAfter IS NOT NULL OR Undone OR Time < localtimestamp "
              "- "
              "interval '1 day'); RETURN m; END $$"),
          QStringLiteral(
              "CREATE FUNCTION Sys_Merge_Close(m bigint, kept boolean) RETURNS void LANGUAGE "
              "plpgsql SECURITY DEFINER SET search_path = public AS $$ BEGIN "
              "DELETE FROM Sys_Merge s WHERE s.ID = m AND s.MadeBy = session_user AND "
              "s.CountAfter IS NULL AND NOT EXISTS (SELECT 1 FROM Sys_MergeRows r WHERE r.MergeID "
              "= s.ID) AND NOT EXISTS (SELECT 1 FROM Pay_Payment p WHERE p.ImportTag = 'merge:' || "
              "s.ID::text); "
              "IF kept THEN UPDATE Sys_Merge SET CountAfter = (SELECT count(*) FROM Info_Students) "
              "WHERE ID = m AND MadeBy = session_user AND CountAfter IS NULL; END IF; END $$"),
          QStringLiteral(
              "CREATE FUNCTION Sys_Merge_Undone(m bigint) RETURNS void LANGUAGE plpgsql SECURITY "
              "DEFINER SET search_path = public AS $$ BEGIN "
              "IF EXISTS (SELECT 1 FROM (SELECT DISTINCT ON (Tbl, Key) Tbl, Key, Action, Old FROM "
              "Sys_MergeRows WHERE MergeID = m ORDER BY Tbl, Key, Seq) f "
              "LEFT JOIN Info_Students s ON f.Tbl = 'info_students' AND s.ID = f.Key "
              "LEFT JOIN Code_BanJInfo b ON f.Tbl = 'code_banjinfo' AND b.ID::text = f.Key "
              "WHERE CASE WHEN f.Action = 'I' THEN s.ID IS NOT NULL OR b.ID IS NOT NULL "
              "WHEN f.Tbl = 'info_students' THEN to_jsonb(s) - 'rowversion' IS DISTINCT FROM "
              "f.Old - 'rowversion' ELSE to_jsonb(b) IS DISTINCT FROM f.Old END) THEN "
              "RAISE EXCEPTION 'the rows of merge % are not back as they were', m USING ERRCODE = "
              "'insufficient_privilege'; END IF; "
              "IF EXISTS (SELECT 1 FROM Pay_Payment WHERE ImportTag = 'merge:' || m::text) THEN "
              "RAISE EXCEPTION 'the payments of merge % are still there', m USING ERRCODE = "
              "'insufficient_privilege'; END IF; "
              "UPDATE Sys_Merge SET Undone = true WHERE ID = m; END $$"),
          // Roles granted more on them before (every table's rights): taken back.
          QStringLiteral(
              "DO $$ DECLARE r record; BEGIN FOR r IN SELECT DISTINCT grantee FROM "
              "information_schema.role_table_grants WHERE table_schema = current_schema() AND "
              "table_name IN ('sys_merge', 'sys_mergerows') AND privilege_type <> 'SELECT' AND "
              "grantee <> current_user LOOP EXECUTE format('REVOKE INSERT, UPDATE, DELETE, "
              "TRUNCATE ON Sys_Merge, Sys_MergeRows FROM %I', r.grantee); END LOOP; END $$")}},
        // 8: the record of who changed which registration, payment or refund, and how.
        {"操作记录", AuditRecordOnServer()},
    };
    return steps;
}

}  // namespace

const QStringList& BaseTables(Engine engine) {
    return engine == Engine::Server ? ServerBase() : FileBase();
}

const QList<Step>& Steps(Engine engine) {
    return engine == Engine::Server ? ServerSteps() : FileSteps();
}

const std::vector<SourceTable>& SourceTables() {
    static const std::vector<SourceTable> tables = {
        {"Code_XiS", {"ID", "Name"}},
        {"Code_BanJInfo", {"ID", "Name", "XiS_ID"}},
        {"Code_StateList", {"ID", "Name", "MasterID"}},
        {"Info_Students",
         {"ID", "ClassID", "AreaID", "SortID", "SFQK", "Name", "CID", "Tel", "Address", "HosName",
          "HosCode"}},
    };
    return tables;
}

}  // namespace Schema
