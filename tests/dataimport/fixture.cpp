/*
 * Gives the import tests a way to change, query and prepare database files without going through
 * the dialog under test. The free functions build a FileQuery for a single call, so its connection
 * ends with that call. SourceRows instead keeps connection and query as members, so its rows stay
 * readable as long as the object lives.
 */
#include "fixture.h"

#include <QTest>

#include "data/funpub.h"
#include "data/statements.h"

namespace importtest {

namespace {

// A query on a database file through a connection of its own.
struct FileQuery {
    // Declared before q, which points to it: members are destroyed in reverse order, so the query
    // goes before its connection.
    TADOConnection conn;
    TADOQuery q;
    FileQuery(const QString& path, bool readOnly) {
        conn.ConnectionString = QStringLiteral("Data Source=") + path +
                                (readOnly ? QStringLiteral(";Mode=Read") : QString());
        conn.Open();
        q.SetConnection(&conn);
    }
    void Exec(const QString& sql, const QVariantList& values = {}) {
        q.SQL.Clear();
        q.SQL.Add(sql);
        q.Parameters = values;
        q.ExecSQL();
    }
};

}  // namespace

void ExecFile(const QString& path, const QStringList& statements) {
    FileQuery f(path, false);
    for (const QString& s : statements) f.Exec(s);
}

QString ScalarFile(const QString& path, const QString& sql) {
    FileQuery f(path, true);
    f.q.SQL.Add(sql);
    f.q.Open();
    return f.q.IsEmpty() ? QString() : f.q.Fields(0).AsString();
}

void AddPerson(const QString& path, const Person& p) {
    FileQuery(path, false)
        .Exec(
            QStringLiteral("Insert Into Info_Students(ID,ClassID,AreaID,SortID,SFQK,Name,CID,Tel,"
                           "Address,HosCode,HosName) Values(?,?,?,?,?,?,?,?,?,?,?)"),
            {p.id, p.classId, p.area, p.sort, p.sfqk, p.name, p.cid, QStringLiteral("13800000000"),
             QStringLiteral("学府路1号"), Sql::HospitalCode, Sql::HospitalName});
}

void RefuseIdentityNumber(const ProgramDir& dir, const QString& cid) {
    dir.Exec(QStringLiteral("Delete From Info_Students"));
    // Works because the table was just emptied; duplicate numbers among existing rows would make
    // creating the index fail.
    dir.Exec(QStringLiteral("Create Unique Index Info_Students_CID On Info_Students(CID)"));
    FileQuery(dir.DbPath(), false)
        .Exec(QStringLiteral("Insert Into Info_Students(ID,ClassID,AreaID,SortID,SFQK,Name,CID) "
                             "Values('0000100',1,'41','11','21','先到',?)"),
              {cid});
}

SourceRows::SourceRows(const QString& path) {
    conn_.ConnectionString = QStringLiteral("Data Source=") + path + QStringLiteral(";Mode=Read");
    conn_.Open();
    query_.SetConnection(&conn_);
    // qFail records the failure but does not leave the constructor, so the caller still gets an
    // object, with no rows listed.
    if (!RunSQL(&query_, Sql::ImportSourceList()))
        QTest::qFail("source rows did not open", __FILE__, __LINE__);
}

}  // namespace importtest
