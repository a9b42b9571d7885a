// An SQLite copy from outside: written as a file, opened as the batch merge and 导入全校 open
// a source, and the merge previewed against a target made by mkdb. The target must not change.
#include <QCoreApplication>
#include <QFile>
#include <cstdlib>

#include "common.h"
#include "data/funpub.h"
#include "data/makedb.h"
#include "dataimport/merge.h"
#include "dataimport/sourcefile.h"
#include "platform/dialogs/dialogs.h"

namespace {

TADOConnection* target = nullptr;
QByteArray targetBytes;

void Seeds(const QString& dir) {
    for (const bool demo : {false, true}) {
        const QString path =
            dir + (demo ? QStringLiteral("/demo.mdb") : QStringLiteral("/empty.mdb"));
        mkdb::MakeDatabase(path, {.demo = demo});
        // Smaller pages: the same schema and rows in fewer bytes to change.
        TADOConnection c;
        c.ConnectionString = TADOConnection::ConnectionStringFor(path);
        c.Open();
        c.Execute(QStringLiteral("PRAGMA page_size=512"));
        c.Execute(QStringLiteral("VACUUM"));
    }
}

QByteArray Bytes(const QString& path) {
    QFile f(path);
    return f.open(QIODevice::ReadOnly) ? f.readAll() : QByteArray();
}

}  // namespace

extern "C" int LLVMFuzzerInitialize(int* argc, char*** argv) {
    static QCoreApplication app(*argc, *argv);
    fuzz::MakeSeedsWhenAsked(Seeds);
    SetAppPathOverride(fuzz::Scratch() + u'/');
    // A copy that reads for long is stopped well within the fuzzer's own limit.
    qputenv("APP_SOURCE_TIME_LIMIT_MS", "2000");
    const QString path = fuzz::Scratch() + QStringLiteral("/db.mdb");
    mkdb::MakeDatabase(path, {.demo = true});
    target = new TADOConnection;
    target->ConnectionString = TADOConnection::ConnectionStringFor(path);
    target->Open();
    SharedConnection = target;
    targetBytes = Bytes(path);
    return 0;
}

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    const QString path = fuzz::WriteInput(data, size, QStringLiteral("source.mdb"));
    dialogs::Script boxes;  // a list that fails says so in a box
    {
        TMergeSourceFile source;
        if (source.Open(path, target).isEmpty()) {
            try {
                PreviewMerge(source.Rows(), target);
            } catch (const Exception&) {
            }
        }
    }
    if (Bytes(target->FileName()) != targetBytes) std::abort();  // the preview wrote
    return 0;
}
