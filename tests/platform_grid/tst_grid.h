#pragma once
// Grid and exporter tests share one executable: the view, footers and title clicks over real
// queries in gridview.cpp, every export format read back by an independent reader in
// gridexport.cpp.
#include <QObject>
#include <QVariantList>

class TADOConnection;

class TestGrid : public QObject {
    Q_OBJECT
  private slots:
    // view
    void modelReadsTheQueryRows();
    void redrawWaitsForEnableControls();
    void currentRowFollowsBothWays();
    void titleClicksAdvanceMarkers_data();
    void titleClicksAdvanceMarkers();
    void failingTitleHandlerLeavesMarkers();
    void footersFollowData();
    void footerStripFollowsColumns();
    void selectAllAndDoubleClick();
    void longListShowsFirstRowsFirst();
    void fetchingListMeetsOtherWork();
    void returnToARowWaitsForIt();
    // export
    void exportsReadBack_data();
    void exportsReadBack();
    void xlsCellsAndTypes();
    void xlsContinuesOnFurtherSheets();
    void xlsxCellsTypesAndPage();
    void xlsxHoldsALongListInOneSheet();
    void xlsxKeepsTextAsTyped();
    void exportWritesSelectionOnly();
    void writeFailureRaises_data();
    void writeFailureRaises();
    void cancelLeavesTheOldFile_data();
    void cancelLeavesTheOldFile();
};

// Runs a statement with bound values (test setup).
void ExecBound(TADOConnection* conn, const QString& sql, const QVariantList& values);
