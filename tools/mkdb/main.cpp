// mkdb: makes a new program database. Refuses to overwrite an existing file, or a server
// database that already holds the tables.
#include <QCoreApplication>
#include <QStringList>
#include <cstdio>
#include <iostream>
#include <string>

#include "data/makedb.h"
#include "platform/files/files.h"
#include "platform/version.h"
#include "toolout.h"
#include "toolserver.h"

// Exits 0 when the database was made, 1 when making it failed and 2 on bad usage. The arguments
// are read in full before a file or server is touched; then a --server value picks the server
// path, and without one the single file argument is made.
int main(int argc, char** argv) {
    // What it writes holds personal data: readable by its owner alone.
    files::CreateOwnerOnly();
    QCoreApplication app(argc, argv);
    if (PrintVersionIfAsked(app)) return 0;
    const QStringList args = app.arguments().mid(1);
    mkdb::Options options;
    QString path;
    auto usage = [] {
        std::fputs(
            "用法: mkdb [--demo] [--students N] [--seed N] 文件\n"
            "      mkdb --server server.ini --user 用户名 [--demo] [--students N]\n"
            "      mkdb --server server.ini --user 用户名 --from Data/db.mdb\n"
            "      (密码依次取自终端输入或标准输入的第一行、PGPASSWORD、密码文件 PGPASSFILE)\n",
            stderr);
        return 2;
    };
    QString ini, user;
    for (int i = 0; i < args.size(); ++i) {
        const QString& a = args[i];
        // An option that takes a value matches only when an argument follows it, and ++i steps
        // over that value. A last --server or --seed without one falls through to the leading-dash
        // test below and gives the usage text.
        if ((a == QLatin1String("--server") || a == QLatin1String("--user")) &&
            i + 1 < args.size()) {
            (a == QLatin1String("--server") ? ini : user) = args[++i];
        } else if (a == QLatin1String("--from") && i + 1 < args.size()) {
            options.from = args[++i];
        } else if (a == QLatin1String("--demo")) {
            options.demo = true;
        } else if ((a == QLatin1String("--students") || a == QLatin1String("--seed")) &&
                   i + 1 < args.size()) {
            bool ok = false;
            const long n = args[++i].toLong(&ok);
            if (!ok || n < 0) return usage();
            if (a == QLatin1String("--students"))
                options.students = int(n);
            else
                options.seed = unsigned(n);
        } else if (a.startsWith(QLatin1Char('-')) || !path.isEmpty()) {
            return usage();
        } else {
            path = a;
        }
    }
    if (!ini.isEmpty()) {
        // A server run needs a user and takes no file name. --from names the data to bring in, so
        // it cannot be joined with --demo or a positive --students, which make data up.
        if (!path.isEmpty() || user.isEmpty() ||
            (!options.from.isEmpty() && (options.demo || options.students > 0)))
            return usage();
        TADOConnection conn;
        QString shown, error;
        if (!toolserver::Prepare(ini, user, &conn, &shown, &error)) {
            toolout::Write(stderr, QStringLiteral("mkdb: %1\n").arg(error));
            return 1;
        }
        try {
            conn.Open();
            toolserver::WarnPlainText(conn, QStringLiteral("mkdb: "));
            mkdb::MakeServerDatabase(&conn, options);
        } catch (const Exception& e) {
            // Exception gives its text as a QString through Message(), hence a handler of its own
            // beside the one for std::exception.
            std::fprintf(stderr, "mkdb: %s\n", qPrintable(e.Message()));
            return 1;
        } catch (const std::exception& e) {
            std::fprintf(stderr, "mkdb: %s\n", e.what());
            return 1;
        }
        return 0;
    }
    // --from belongs to --server alone, so here it is a usage error, as is a missing file name.
    if (path.isEmpty() || !options.from.isEmpty()) return usage();
    try {
        mkdb::MakeDatabase(path, options);
    } catch (const std::exception& e) {
        std::fprintf(stderr, "mkdb: %s\n", e.what());
        return 1;
    }
    return 0;
}
