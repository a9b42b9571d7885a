// mkdb: makes a new program database. Refuses to overwrite an existing file.
#include <QCoreApplication>
#include <QStringList>
#include <cstdio>

#include "makedb.h"

int main(int argc, char** argv) {
    QCoreApplication app(argc, argv);
    const QStringList args = app.arguments().mid(1);
    mkdb::Options options;
    QString path;
    auto usage = [] {
        std::fputs("用法: mkdb [--demo] [--students N] [--seed N] 文件\n", stderr);
        return 2;
    };
    for (int i = 0; i < args.size(); ++i) {
        const QString& a = args[i];
        if (a == QLatin1String("--demo")) {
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
    if (path.isEmpty()) return usage();
    try {
        mkdb::MakeDatabase(path, options);
    } catch (const std::exception& e) {
        std::fprintf(stderr, "mkdb: %s\n", e.what());
        return 1;
    }
    return 0;
}
