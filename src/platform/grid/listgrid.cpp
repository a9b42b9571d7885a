/*
 * Puts a grid on a query through a new data source, then applies the look.
 */
#include "platform/grid/listgrid.h"

TDataSource* SetupListGrid(TDBGridEh* grid, TADOQuery* query, QObject* owner,
                           const QString& sourceName, const TListLook& look) {
    // A second call adds another source; the earlier one lives until `owner` goes.
    auto* source = new TDataSource(owner);
    source->setObjectName(sourceName);
    source->SetDataSet(query);
    grid->SetDataSource(source);
    grid->SetShowIndicator(true);
    grid->SetShowRecNo(look.serialNumbers);
    grid->SetOddRowColor(look.oddRows);
    // When false, the grid's footer colour stays untouched.
    if (look.footerInWindowColor) grid->SetFooterColor(grid->palette().color(QPalette::Base));
    return source;
}
