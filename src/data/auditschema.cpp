#include "data/auditschema.h"

namespace Schema {

namespace {

// The tables whose changes are recorded.
const char* const kRecorded[] = {"Info_Students", "Pay_Payment", "Pay_Refund", "Pay_Standard"};

}  // namespace

QStringList AuditRecordOnServer() {
    QStringList s = {
        // The time as an instant: a session's own time zone cannot shift what is kept.
        // Only appended to, in the order of ID and of Time: a range index of the times costs a
        // write almost nothing, and no key index is kept.
        QStringLiteral(
            "CREATE TABLE Sys_Audit (ID bigint GENERATED ALWAYS AS IDENTITY, Time timestamptz NOT "
            "NULL DEFAULT now(), Login text NOT NULL, Tbl text NOT NULL, Key text NOT NULL, "
            "StudentID text, Action char(1) NOT NULL, Old jsonb, New jsonb)"),
        QStringLiteral("CREATE INDEX Sys_Audit_Time ON Sys_Audit USING brin (Time)"),
        QStringLiteral("CREATE INDEX Sys_Audit_Student ON Sys_Audit(StudentID)"),
        QStringLiteral("CREATE INDEX Sys_Audit_Login ON Sys_Audit(Login)"),
        // Written once per statement from its transition tables, so that a merge's batch of rows
        // costs one insert. session_user is the login even inside this function, which runs as
        // the owner; a correction that changes nothing (a row's version counter alone) is not
        // one.
        QStringLiteral(
            "CREATE FUNCTION Sys_Audit_Record() RETURNS trigger LANGUAGE plpgsql SECURITY DEFINER "
            "SET search_path = public AS $$ BEGIN "
            "IF TG_OP = 'INSERT' THEN "
            "INSERT INTO Sys_Audit(Login, Tbl, Key, StudentID, Action, New) SELECT session_user, "
            "TG_TABLE_NAME, coalesce(j->>'id', (j->>'year') || '/' || (j->>'sfqk')), CASE WHEN "
            "TG_TABLE_NAME = 'info_students' THEN j->>'id' ELSE j->>'studentid' END, 'I', j FROM "
            "(SELECT to_jsonb(r) AS j FROM new_rows r) n; "
            "ELSIF TG_OP = 'DELETE' THEN "
            "INSERT INTO Sys_Audit(Login, Tbl, Key, StudentID, Action, Old) SELECT session_user, "
            "TG_TABLE_NAME, coalesce(j->>'id', (j->>'year') || '/' || (j->>'sfqk')), CASE WHEN "
            "TG_TABLE_NAME = 'info_students' THEN j->>'id' ELSE j->>'studentid' END, 'D', j FROM "
            "(SELECT to_jsonb(r) AS j FROM old_rows r) o; "
            "ELSE "
            "INSERT INTO Sys_Audit(Login, Tbl, Key, StudentID, Action, Old, New) SELECT "
            "session_user, TG_TABLE_NAME, coalesce(n.k, o.k), CASE WHEN TG_TABLE_NAME = "
            "'info_students' THEN coalesce(n.k, o.k) ELSE coalesce(n.j, o.j)->>'studentid' END, "
            "'U', o.j, n.j FROM "
            "(SELECT coalesce(j->>'id', (j->>'year') || '/' || (j->>'sfqk')) AS k, j FROM (SELECT "
            "to_jsonb(r) AS j FROM old_rows r) x) o FULL JOIN "
            "(SELECT coalesce(j->>'id', (j->>'year') || '/' || (j->>'sfqk')) AS k, j FROM (SELECT "
            "to_jsonb(r) AS j FROM new_rows r) x) n ON n.k = o.k "
            "WHERE o.j - 'rowversion' IS DISTINCT FROM n.j - 'rowversion'; "
            "END IF; RETURN NULL; END $$"),
        // Only the owner writes the record (through the function above): a clerk's statement on
        // it is refused as a missing right, even where a grant on every table reached it. Rows
        // are added under the row security the owner passes by (no cost to the function's
        // inserts); the other statements, never run by the program, meet the guard.
        QStringLiteral("ALTER TABLE Sys_Audit ENABLE ROW LEVEL SECURITY"),
        QStringLiteral("CREATE POLICY Sys_Audit_Read ON Sys_Audit FOR SELECT USING (true)"),
        QStringLiteral(
            "CREATE FUNCTION Sys_Audit_Guard() RETURNS trigger LANGUAGE plpgsql AS $$ BEGIN IF "
            "current_user <> (SELECT pg_get_userbyid(relowner) FROM pg_class WHERE oid = "
            "TG_RELID) THEN RAISE EXCEPTION 'permission denied for table sys_audit: the record of "
            "changes is written by the database itself' USING ERRCODE = 'insufficient_privilege'; "
            "END IF; RETURN NULL; END $$"),
        QStringLiteral("CREATE TRIGGER Sys_Audit_Guard BEFORE UPDATE OR DELETE OR TRUNCATE ON "
                       "Sys_Audit FOR EACH STATEMENT EXECUTE FUNCTION Sys_Audit_Guard()"),
        // The default privileges gave the clerks' group every right on the new table: all but
        // reading is taken back from every role but the owner.
        QStringLiteral("REVOKE ALL ON Sys_Audit FROM PUBLIC"),
        QStringLiteral(
            "DO $$ DECLARE r record; BEGIN FOR r IN SELECT DISTINCT a.rolname FROM pg_class c, "
            "aclexplode(c.relacl) x JOIN pg_roles a ON a.oid = x.grantee WHERE c.oid = "
            "'sys_audit'::regclass AND x.grantee <> c.relowner LOOP EXECUTE format('REVOKE "
            "INSERT, UPDATE, DELETE, TRUNCATE ON Sys_Audit FROM %I', r.rolname); END LOOP; END "
            "$$"),
    };
    for (const char* table : kRecorded) {
        const QString t = QString::fromLatin1(table);
        s << QStringLiteral(
                 "CREATE TRIGGER %1_Audit_Insert AFTER INSERT ON %1 REFERENCING NEW "
                 "TABLE AS new_rows FOR EACH STATEMENT EXECUTE FUNCTION "
                 "Sys_Audit_Record()")
                 .arg(t)
          << QStringLiteral(
                 "CREATE TRIGGER %1_Audit_Update AFTER UPDATE ON %1 REFERENCING OLD "
                 "TABLE AS old_rows NEW TABLE AS new_rows FOR EACH STATEMENT EXECUTE "
                 "FUNCTION Sys_Audit_Record()")
                 .arg(t)
          << QStringLiteral(
                 "CREATE TRIGGER %1_Audit_Delete AFTER DELETE ON %1 REFERENCING OLD "
                 "TABLE AS old_rows FOR EACH STATEMENT EXECUTE FUNCTION "
                 "Sys_Audit_Record()")
                 .arg(t);
    }
    return s;
}

}  // namespace Schema
