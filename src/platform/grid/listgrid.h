#pragma once
// How a window's list grid is set up: one data source over its query, and the look the program's
// lists share. Windows call it once per grid, before adding its columns.
#include <QColor>
#include <QString>

#include "platform/grid/dbgrideh.h"

struct TListLook {
    bool serialNumbers = true;        // the indicator column counts the rows
    QColor oddRows = clMoneyGreen;    // an invalid colour: no tint
    bool footerInWindowColor = true;  // the footer strip as white as the rows (clWindow)
};

// A data source named `sourceName` (owned by `owner`) over `query`, shown by `grid` with an
// indicator column and `look`.
TDataSource* SetupListGrid(TDBGridEh* grid, TADOQuery* query, QObject* owner,
                           const QString& sourceName, const TListLook& look = {});
