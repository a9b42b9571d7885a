// faultchild: what the fault tests kill at chosen moments, run as its own process with the
// program's own code. Every line it prints is flushed at once, so the test knows where it is.
//   faultchild import SOURCE         prepares SOURCE as the import does, prints "copy PATH",
//                                    then waits to be killed
//   faultchild merge TARGET SOURCE   merges SOURCE into TARGET, printing "row N" after each row
// A message box prints "box: TEXT" and is answered OK.
#include <QCoreApplication>
#include <QThread>
#include <cstdio>

#include "data/funpub.h"
#include "data/statements.h"
#include "dataimport/importsource.h"
#include "dataimport/merge.h"
#include "platform/ado/ado.h"
#include "platform/dialogs/dialogs.h"

namespace {

void Say(const QString& line) {
    const QByteArray bytes = line.toUtf8() + '\n';
    std::fwrite(bytes.constData(), 1, std::size_t(bytes.size()), stdout);
    std::fflush(stdout);
}

[[noreturn]] void WaitForTheKill() {
    for (;;) QThread::sleep(60);
}

int Import(const QString& source) {
    TImportSource copy;
    try {
        Say(QStringLiteral("copy ") + copy.Prepare(source));
    } catch (const Exception& e) {
        Say(QStringLiteral("refused ") + e.Message());
        return 1;
    }
    WaitForTheKill();
}

int Merge(const QString& target, const QString& source) {
    TADOConnection shared;
    shared.ConnectionString = TADOConnection::ConnectionStringFor(target);
    shared.Open();
    SharedConnection = &shared;
    TADOConnection from;
    from.ConnectionString = TADOConnection::ConnectionStringFor(source, true);
    from.Open();
    TADOQuery rows, statements;
    rows.SetConnection(&from);
    statements.SetConnection(&shared);
    if (!RunSQL(&rows, Sql::ImportSourceList())) return 1;
    const TMergeResult result = MergeRegistrations(
        &rows, &statements, [](int row) { Say(QStringLiteral("row %1").arg(row)); });
    Say(result.End == TMergeEnd::Completed ? QStringLiteral("merged") : QStringLiteral("stopped"));
    return result.End == TMergeEnd::Completed ? 0 : 1;
}

}  // namespace

int main(int argc, char** argv) {
    QCoreApplication app(argc, argv);
    dialogs::Script boxes;
    boxes.onUnexpected = [](const QString& what) { Say(QStringLiteral("box: ") + what); };
    const QStringList args = app.arguments().mid(1);
    try {
        if (args.size() == 2 && args[0] == u"import") return Import(args[1]);
        if (args.size() == 3 && args[0] == u"merge") return Merge(args[1], args[2]);
    } catch (const Exception& e) {
        Say(QStringLiteral("error ") + e.Message());
        return 3;
    }
    Say(QStringLiteral("usage: faultchild import SOURCE | merge TARGET SOURCE"));
    return 2;
}
