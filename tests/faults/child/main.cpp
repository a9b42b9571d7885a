// faultchild: what the fault tests kill at chosen moments, run as its own process with the
// program's own code. Every line it prints is flushed at once, so the test knows where it is.
//   faultchild import SOURCE         prepares SOURCE as the import does, prints "copy PATH",
//                                    then waits to be killed
//   faultchild merge TARGET SOURCE   merges SOURCE into TARGET, printing "row N" after each row
//                                    (pausing FAULT_ROW_PAUSE_US microseconds after it)
//   faultchild save TARGET COUNT     saves COUNT registrations as the registration window does,
//                                    each in a class of its own made by the save, printing
//                                    "saved N" after each
//   faultchild export TARGET FILE    writes the registration list of TARGET to FILE (.csv) aside,
//                                    printing "exporting" before and "exported" after
//   faultchild record TARGET         records the whole list of TARGET as submitted, aside,
//                                    printing "recording" before and "recorded" after
// A message box prints "box: TEXT" and is answered OK.
#include <QApplication>
#include <QFileInfo>
#include <QThread>
#include <cstdio>

#include "collect/submissions.h"
#include "data/funpub.h"
#include "data/registrations.h"
#include "data/statements.h"
#include "dataimport/importsource.h"
#include "dataimport/merge.h"
#include "formsupport/gridsupport.h"
#include "platform/ado/ado.h"
#include "platform/dialogs/dialogs.h"
#include "platform/grid/gridexport.h"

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

// Opens `path` as the program's database.
void OpenShared(TADOConnection& shared, const QString& path) {
    // The error record goes beside the program's database, as in the program's own folder.
    SetAppPathOverride(QFileInfo(QFileInfo(path).absolutePath()).absolutePath());
    shared.ConnectionString = TADOConnection::ConnectionStringFor(path);
    shared.Open();
    SharedConnection = &shared;
}

int Merge(const QString& target, const QString& source) {
    TADOConnection shared;
    OpenShared(shared, target);
    const unsigned long pause = qEnvironmentVariableIntValue("FAULT_ROW_PAUSE_US");
    TADOConnection from;
    from.ConnectionString = TADOConnection::ConnectionStringFor(source, true);
    from.Open();
    TADOQuery rows, statements;
    rows.SetConnection(&from);
    statements.SetConnection(&shared);
    if (!RunSQL(&rows, Sql::ImportSourceList())) return 1;
    const TMergeResult result = MergeRegistrations(&rows, &statements, [pause](int row) {
        Say(QStringLiteral("row %1").arg(row));
        if (pause) QThread::usleep(pause);
    });
    if (result.End == TMergeEnd::Refused) Say(QStringLiteral("refused ") + result.Refusal);
    Say(result.End == TMergeEnd::Completed ? QStringLiteral("merged") : QStringLiteral("stopped"));
    return result.End == TMergeEnd::Completed ? 0 : 1;
}

int Save(const QString& target, int count) {
    TADOConnection shared;
    OpenShared(shared, target);
    TADOQuery query;
    query.SetConnection(&shared);
    for (int i = 1; i <= count; ++i) {
        const Registrations::Registration r = {
            .CollegeCode = QStringLiteral("1"),
            .ClassName = QStringLiteral("断电班%1").arg(i),
            .District = QStringLiteral("41"),
            .Category = QStringLiteral("11"),
            .Status = QStringLiteral("21"),
            .Name = QStringLiteral("测试%1").arg(i),
            .Number = QStringLiteral("11010519491231002X"),
            .Tel = QStringLiteral("1234567"),
            .Address = QStringLiteral("一号路"),
        };
        if (Registrations::SaveRegistration(&query, r, std::nullopt).End !=
            Registrations::SaveEnd::Saved)
            return 1;
        Say(QStringLiteral("saved %1").arg(i));
    }
    return 0;
}

// The whole registration list of `shared`, as the registration window lists it.
bool ListAll(TADOQuery& rows, TADOConnection& shared) {
    rows.SetConnection(&shared);
    return RunSQL(
        &rows, Submissions::ListStatement(Submissions::Kind::All, QStringLiteral(" Where 1=1 ")));
}

int Export(const QString& target, const QString& file) {
    TADOConnection shared;
    OpenShared(shared, target);
    TADOQuery rows;
    if (!ListAll(rows, shared)) return 1;
    TDBGridEh grid;
    TDataSource source;
    source.SetDataSet(&rows);
    grid.SetDataSource(&source);
    AddRegistrationListColumns(&grid);
    int code = 1;
    Say(QStringLiteral("exporting"));
    ExportAside(std::make_unique<TDBGridEhExportAsCSV>(), &grid, file, false, nullptr,
                [&](const TAsideOutcome& o) {
                    code = o.state == TAsideOutcome::Done ? 0 : 1;
                    QCoreApplication::exit(code);
                });
    QCoreApplication::exec();
    Say(code == 0 ? QStringLiteral("exported") : QStringLiteral("failed"));
    return code;
}

int Record(const QString& target) {
    TADOConnection shared;
    OpenShared(shared, target);
    auto rows = std::make_shared<TADOQuery>();
    if (!ListAll(*rows, shared)) return 1;
    bool recorded = false;
    Say(QStringLiteral("recording"));
    Submissions::RecordAside(nullptr, Submissions::Kind::All, QStringLiteral("全部.xls"), rows,
                             [&](bool done) {
                                 recorded = done;
                                 QCoreApplication::exit();
                             });
    QCoreApplication::exec();
    Say(recorded ? QStringLiteral("recorded") : QStringLiteral("failed"));
    return recorded ? 0 : 1;
}

}  // namespace

int main(int argc, char** argv) {
    // Work runs aside only where there is an application with windows, none of which is shown.
    if (qEnvironmentVariableIsEmpty("QT_QPA_PLATFORM")) qputenv("QT_QPA_PLATFORM", "offscreen");
    QApplication app(argc, argv);
    dialogs::Script boxes;
    boxes.onUnexpected = [](const QString& what) { Say(QStringLiteral("box: ") + what); };
    const QStringList args = app.arguments().mid(1);
    try {
        if (args.size() == 2 && args[0] == u"import") return Import(args[1]);
        if (args.size() == 3 && args[0] == u"merge") return Merge(args[1], args[2]);
        if (args.size() == 3 && args[0] == u"save") return Save(args[1], args[2].toInt());
        if (args.size() == 3 && args[0] == u"export") return Export(args[1], args[2]);
        if (args.size() == 2 && args[0] == u"record") return Record(args[1]);
    } catch (const Exception& e) {
        Say(QStringLiteral("error ") + e.Message());
        return 3;
    }
    Say(QStringLiteral(
        "usage: faultchild import SOURCE | merge TARGET SOURCE | save TARGET COUNT | "
        "export TARGET FILE | record TARGET"));
    return 2;
}
