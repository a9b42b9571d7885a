// Times the grid over a large registration list: binding and showing, scrolling, the footer
// count, and the exports. Not a test: run it by hand and read the numbers.
#include <QApplication>
#include <QElapsedTimer>
#include <QScrollBar>
#include <QTableView>
#include <QTemporaryDir>
#include <cstdio>

#include "data/makedb.h"
#include "data/statements.h"
#include "platform/grid/dbgrideh.h"
#include "platform/grid/gridexport.h"

int main(int argc, char** argv) {
    QApplication app(argc, argv);
    // Text that is not a number makes toInt() give 0, and the run then measures just the rows the
    // demo option brings.
    const int students = argc > 1 ? QByteArray(argv[1]).toInt() : 100000;
    QTemporaryDir dir;
    // A second argument keeps the exported files in that folder, to open them elsewhere.
    const QString out = argc > 2 ? QString::fromLocal8Bit(argv[2]) : dir.path();
    // The database stays in the temporary folder even when the exports go elsewhere. The folder is
    // declared before the connection, so it is removed after the connection is gone.
    const QString db = dir.filePath("db.mdb");
    QElapsedTimer t;
    t.start();
    mkdb::Options o;
    o.demo = true;
    o.students = students;
    mkdb::MakeDatabase(db, o);
    // restart() returns the time since its last call and starts again from zero, so each printed
    // figure covers just the step before it.
    std::printf("database with %d more registrations: %lld ms\n", students, t.restart());

    TADOConnection conn;
    conn.ConnectionString = "Data Source=" + db;
    conn.Open();
    TADOQuery q;
    q.SetConnection(&conn);
    q.SQL.Add(Sql::RegistrationList(" Where 1=1 "));
    q.Open();
    std::printf("query open, %d rows: %lld ms\n", q.RecordCount(), t.restart());

    TDataSource ds;
    ds.SetDataSet(&q);
    TDBGridEh grid;
    const char* cols[][2] = {{"Name", "姓名"},
                             {"CID", "身份证"},
                             {"Tel", "电话"},
                             {"SortName", "人员类别"},
                             {"AreaID", "户籍所属城区"},
                             {"Address", "详细家庭地址"},
                             {"SFQK", "身份情况"},
                             {"HosCode", "首诊医院编号"},
                             {"HosName", "首诊医院名称"},
                             {"Area_Name", "所属城区名称"},
                             {"SFQK_Name", "身份情况名称"},
                             {"ClassName", "所在班级"},
                             {"XiS_Name", "学院名称"}};
    for (auto& c : cols) grid.Columns().Add(c[0], QString::fromUtf8(c[1]), 85, Qt::AlignHCenter);
    grid.SetShowRecNo(true);
    grid.SumList().SetActive(true);
    grid.SetFooterRowCount(1);
    grid.Columns()[0]->Footer().ValueType = fvtStaticText;
    grid.Columns()[0]->Footer().Value = "记录数";
    grid.Columns()[1]->Footer().ValueType = fvtCount;
    // Bound last, when the columns and the footer are already set up, so the one binding works
    // with the full layout.
    grid.SetDataSource(&ds);
    grid.resize(1000, 600);
    grid.show();
    // show() leaves the painting to posted events; running them here brings the first paint into
    // the measured time.
    app.processEvents();
    std::printf("grid bound and shown: %lld ms\n", t.restart());

    QScrollBar* bar = grid.View()->verticalScrollBar();
    bar->setValue(bar->maximum());
    // Without this pass between the two moves, the jump to the end could be overtaken by the
    // return to the top and not be painted.
    app.processEvents();
    bar->setValue(0);
    app.processEvents();
    std::printf("scrolled to the end and back: %lld ms\n", t.restart());

    q.Last();
    app.processEvents();
    // Column 1 is the one set to fvtCount above, so the footer text shown is the record count.
    std::printf("current row to the last: %lld ms (footer: %s)\n", t.restart(),
                grid.FooterText(0, 1).toUtf8().constData());

    // Selecting comes after the last restart(), so its cost is counted in the first export, xls.
    grid.Selection().SelectAll();
    TDBGridEhExportAsXLS xls;
    TDBGridEhExportAsRTF rtf;
    TDBGridEhExportAsHTML htm;
    TDBGridEhExportAsCSV csv;
    TDBGridEhExportAsText txt;
    std::pair<const char*, TDBGridEhExport*> exporters[] = {
        {"xls", &xls}, {"rtf", &rtf}, {"htm", &htm}, {"csv", &csv}, {"txt", &txt}};
    for (auto& [ext, e] : exporters) {
        e->ExportToFile(&grid, out + QStringLiteral("/list.") + ext, true);
        std::printf("export %s: %lld ms\n", ext, t.restart());
    }
    return 0;
}
