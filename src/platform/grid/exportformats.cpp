#include "platform/grid/exportformats.h"

#include "platform/dialogs/dialogs.h"
#include "platform/grid/gridexport.h"

// Writers kept in their own files.
std::unique_ptr<TDBGridEhExport> NewXlsxExport();

namespace {

template <typename Writer>
std::unique_ptr<TDBGridEhExport> Make() {
    return std::make_unique<Writer>();
}

// Filter entry n of every save dialog is row n here.
// clang-format off
const TExportFormat kFormats[] = {
    {"xls", "*.xls", &Make<TDBGridEhExportAsXLS>},
    {"rtf", "*.rtf", &Make<TDBGridEhExportAsRTF>},
    {"htm", "*.htm", &Make<TDBGridEhExportAsHTML>},
    {"csv", "*.csv", &Make<TDBGridEhExportAsCSV>},
    {"txt", "*.txt", &Make<TDBGridEhExportAsText>},
    {"xlsx", "*.xlsx", &NewXlsxExport},
};
// clang-format on

}  // namespace

std::span<const TExportFormat> ExportFormats() { return kFormats; }

const TExportFormat* ExportFormatOfFilter(int index) {
    const std::span<const TExportFormat> formats = ExportFormats();
    if (index < 1 || std::size_t(index) > formats.size()) return nullptr;
    return &formats[std::size_t(index) - 1];
}

QString ExportFilter() {
    // An entry without a mask: the dialog uses its text as the mask.
    QStringList entries;
    for (const TExportFormat& f : ExportFormats()) entries << QString::fromLatin1(f.filter);
    return entries.join(QStringLiteral("||"));
}

TSaveDialog* NewExportDialog(QObject* owner, const QString& name) {
    auto* dialog = new TSaveDialog(owner);
    dialog->setObjectName(name);
    dialog->Filter = ExportFilter();
    return dialog;
}
