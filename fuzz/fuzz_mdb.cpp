// The Access reader's file layer, in process: the header, the catalog, and every row of the
// tables the import reads.
#include "common.h"
#include "data/schema.h"
#include "jetfile.h"

namespace {

// The Access file made for this program's import tests.
void Seeds(const QString& dir) {
    fuzz::CopySeed(dir, QStringLiteral("tests/mdbread/fixtures/fixture-import-V2000.mdb"));
}

}  // namespace

extern "C" int LLVMFuzzerInitialize(int*, char***) {
    fuzz::MakeSeedsWhenAsked(Seeds);
    return 0;
}

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    const QString path = fuzz::WriteInput(data, size, QStringLiteral("input.mdb"));
    try {
        mdbread::JetFile file(path);
        for (const Schema::SourceTable& t : Schema::SourceTables()) {
            const QString name = QString::fromLatin1(t.name);
            if (!file.HasTable(name)) continue;
            file.Columns(name);
            file.ReadTable(name, [](const mdbread::Row&) {});
        }
    } catch (const mdbread::Refusal&) {
    }
    return 0;
}
