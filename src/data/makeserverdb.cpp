#include <QDir>
#include <QTemporaryDir>

#include "data/makedb.h"
#include "data/schema.h"

namespace mkdb {

namespace {

const char* const kTables[] = {"Code_StateList", "Code_XiS", "Code_BanJInfo", "Info_Students"};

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
    // The rows come from a file made by the same code as every file database.
    QTemporaryDir tmp;
    if (!tmp.isValid()) throw std::runtime_error("无法建立临时目录");
    const QString file = tmp.filePath(QStringLiteral("db.mdb"));
    MakeDatabase(file, options);
    TADOConnection source;
    source.ConnectionString = TADOConnection::ConnectionStringFor(file, true);
    try {
        source.Open();
        // One transaction: a failure leaves the database as it was.
        target->BeginTrans();
        for (const QString& sql : Schema::BaseTables(Schema::Engine::Server)) target->Execute(sql);
        for (const char* table : kTables) {
            TADOQuery rows;
            rows.SetConnection(&source);
            rows.SQL.Add(QStringLiteral("Select * From ") + QLatin1String(table));
            rows.Open();
            const QStringList names = rows.FieldNames();
            const QString insert =
                QStringLiteral("Insert Into %1(%2) Values(%3)")
                    .arg(QLatin1String(table), names.join(QLatin1Char(',')),
                         QStringList(names.size(), QStringLiteral("?")).join(QLatin1Char(',')));
            // The server folds names to lower case; the spelling is kept for the client.
            for (const QString& column : names)
                target->Execute(QStringLiteral("COMMENT ON COLUMN %1.%2 IS '%2'")
                                    .arg(QLatin1String(table), column));
            for (rows.First(); !rows.Eof(); rows.Next()) {
                QVariantList values;
                for (int c = 0; c < names.size(); ++c) values << rows.Fields(c).AsVariant();
                target->Execute(insert, values);
            }
        }
        // What the program adds to the tables, as it adds it to a server made before.
        Schema::ApplySteps(target, 0);
        target->CommitTrans();
    } catch (const Exception& e) {
        target->RollbackTrans();
        Fail(QStringLiteral("建立数据库失败"), e);
    }
}

}  // namespace mkdb
