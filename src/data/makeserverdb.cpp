#include <QDir>
#include <QTemporaryDir>

#include "data/makedb.h"
#include "data/schema.h"

namespace mkdb {

namespace {

const char* const kTables[] = {"Code_StateList", "Code_XiS", "Code_BanJInfo", "Info_Students"};
// Made by the steps; brought over from a file after them, with their keys.
const char* const kLaterTables[] = {"Sys_Info",     "Sub_Batch",   "Sub_Last",
                                    "Pay_Standard", "Pay_Payment", "Pay_Refund"};
// Those numbered by the server: the numbering goes on after the keys brought over.
const char* const kNumberedTables[] = {"Sub_Batch", "Pay_Payment", "Pay_Refund"};

QString Count(TADOConnection* c, const QString& table) {
    TADOQuery q;
    q.SetConnection(c);
    q.SQL.Add(QStringLiteral("Select count(*) From ") + table);
    q.Open();
    return q.Fields(0).AsString();
}

// The columns `table` has on `c`, folded to lower case.
QSet<QString> ColumnsOf(TADOConnection* c, const QString& table) {
    TADOQuery q;
    q.SetConnection(c);
    q.SQL.Add(
        QStringLiteral("Select lower(column_name) From information_schema.columns Where "
                       "table_schema = current_schema() And table_name = lower(?)"));
    q.Parameters = {table};
    q.Open();
    QSet<QString> names;
    for (q.First(); !q.Eof(); q.Next()) names.insert(q.Fields(0).AsString());
    return names;
}

bool HasTable(TADOConnection* file, const QString& table) {
    TADOQuery q;
    q.SetConnection(file);
    q.SQL.Add(
        QStringLiteral("Select count(*) From sqlite_master Where type = 'table' And name = ?"));
    q.Parameters = {table};
    q.Open();
    return q.Fields(0).AsString() != QLatin1String("0");
}

// Copies the rows of `table` from the file to the server, in the columns both have, keys
// included.
void CopyRows(TADOConnection* source, TADOConnection* target, const QString& table, bool comment) {
    TADOQuery rows;
    rows.SetConnection(source);
    rows.SQL.Add(QStringLiteral("Select * From ") + table);
    rows.Open();
    const QSet<QString> there = ColumnsOf(target, table);
    QStringList names;
    QList<int> columns;
    const QStringList all = rows.FieldNames();
    for (int c = 0; c < all.size(); ++c) {
        if (!there.contains(all[c].toLower())) continue;
        names << all[c];
        columns << c;
    }
    const QString insert =
        QStringLiteral("Insert Into %1(%2) Values(%3)")
            .arg(table, names.join(QLatin1Char(',')),
                 QStringList(names.size(), QStringLiteral("?")).join(QLatin1Char(',')));
    // The server folds names to lower case; the spelling is kept for the client.
    if (comment)
        for (const QString& column : names)
            target->Execute(QStringLiteral("COMMENT ON COLUMN %1.%2 IS '%2'").arg(table, column));
    for (rows.First(); !rows.Eof(); rows.Next()) {
        QVariantList values;
        for (int c : columns) values << rows.Fields(c).AsVariant();
        target->Execute(insert, values);
    }
}

[[noreturn]] void Fail(const QString& what, const Exception& e) {
    throw std::runtime_error((what + QStringLiteral(": ") + e.Message()).toStdString());
}

}  // namespace

void MakeServerDatabase(TADOConnection* target, const Options& options) {
    try {
        TADOQuery existing;
        existing.SetConnection(target);
        existing.SQL.Add(QStringLiteral(
            "SELECT count(*) AS n FROM information_schema.tables WHERE table_schema = "
            "current_schema() AND lower(table_name) IN "
            "('code_xis','code_banjinfo','code_statelist','info_students')"));
        existing.Open();
        if (existing.Fields(0).AsString() != QLatin1String("0"))
            throw std::runtime_error(
                QStringLiteral("数据库中已经有本程序的数据表，不会覆盖").toStdString());
    } catch (const Exception& e) {
        Fail(QStringLiteral("无法读取数据库服务器"), e);
    }
    // The rows come from the file given, or from a new one made by the same code as every file
    // database.
    QTemporaryDir tmp;
    QString file = options.from;
    if (file.isEmpty()) {
        if (!tmp.isValid()) throw std::runtime_error("无法建立临时目录");
        file = tmp.filePath(QStringLiteral("db.mdb"));
        MakeDatabase(file, options);
    }
    TADOConnection source;
    source.ConnectionString = TADOConnection::ConnectionStringFor(file, true);
    try {
        source.Open();
        // One transaction: a failure leaves the database as it was.
        target->BeginTrans();
        for (const QString& sql : Schema::BaseTables(Schema::Engine::Server)) target->Execute(sql);
        for (const char* table : kTables) CopyRows(&source, target, QLatin1String(table), true);
        // What the program adds to the tables, as it adds it to a server made before.
        Schema::ApplySteps(target, 0);
        if (!options.from.isEmpty()) {
            QStringList copied(std::begin(kTables), std::end(kTables));
            for (const char* later : kLaterTables) {
                const QString table = QLatin1String(later);
                if (!HasTable(&source, table)) continue;
                // The file's own identity, not the new one the steps gave the server.
                target->Execute(QStringLiteral("Delete From ") + table);
                CopyRows(&source, target, table, false);
                copied << table;
            }
            for (const char* numbered : kNumberedTables)
                target->Execute(
                    QStringLiteral("SELECT setval(pg_get_serial_sequence('%1', 'id'), max(ID)) "
                                   "FROM %1 HAVING count(*) > 0")
                        .arg(QString::fromLatin1(numbered).toLower()));
            target->Execute(QStringLiteral(
                "SELECT setval('info_students_key', COALESCE((SELECT MAX(CAST(ID AS INTEGER)) "
                "FROM Info_Students), 0) + 1, false)"));
            // Every row there, or nothing.
            for (const QString& table : std::as_const(copied)) {
                const QString there = Count(target, table), here = Count(&source, table);
                if (there != here)
                    throw EOleException(QStringLiteral("%1 中有 %2 行，服务器上只写入了 %3 行")
                                            .arg(table, here, there));
            }
        }
        target->CommitTrans();
    } catch (const Exception& e) {
        target->RollbackTrans();
        Fail(QStringLiteral("建立数据库失败"), e);
    }
}

}  // namespace mkdb
