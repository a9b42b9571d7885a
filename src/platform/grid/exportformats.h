#pragma once
// The file formats a grid is exported in, in the order the save dialogs offer them. Every save
// dialog's filter and the choice of writer are made from this one table, so a new format is its
// writer and one line here.
#include <QString>
#include <memory>
#include <span>

class QObject;
class TDBGridEhExport;
class TSaveDialog;

struct TExportFormat {
    const char* extension;  // without the dot; appended to a chosen name that lacks it
    const char* filter;     // the entry of the save dialog's filter
    std::unique_ptr<TDBGridEhExport> (*make)();
};

std::span<const TExportFormat> ExportFormats();

// The format of filter entry `index` (1-based, as the dialog gives it); null outside the table.
const TExportFormat* ExportFormatOfFilter(int index);

// "*.xls||*.rtf||...": every format's entry, in the table's order.
QString ExportFilter();

// A save dialog named `name`, owned by `owner`, offering the export formats.
TSaveDialog* NewExportDialog(QObject* owner, const QString& name);
