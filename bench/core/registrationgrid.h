#pragma once
// The registration list as the registration window shows it: its query, data source and grid
// with the window's thirteen columns and record-count footer.
#include <QAbstractItemModel>
#include <QString>
#include <QTableView>
#include <memory>

#include "formsupport/gridsupport.h"
#include "platform/grid/dbgrideh.h"

namespace bench {

struct RegistrationGrid {
    TADOQuery query;
    TDataSource source;
    TDBGridEh grid;

    RegistrationGrid() {
        query.SetConnection(SharedConnection);
        source.SetDataSet(&query);
        struct Col {
            const char* field;
            const char* title;
            int width;
        };
        static const Col cols[] = {
            {"Name", "姓名", 60},
            {"CID", "身份证", 132},
            {"Tel", "电话", 121},
            {"SortName", "人员类别", 85},
            {"AreaID", "户籍所属城区", 85},
            {"Address", "详细家庭地址", 110},
            {"SFQK", "身份情况", 54},
            {"HosCode", "首诊医院编号", 76},
            {"HosName", "首诊医院名称", 121},
            {"Area_Name", "所属城区名称", 76},
            {"SFQK_Name", "身份情况名称", 77},
            {"ClassName", "所在班级", 85},
            {"XiS_Name", "学院名称", 108},
        };
        for (const Col& c : cols)
            grid.Columns().Add(QString::fromLatin1(c.field), QString::fromUtf8(c.title), c.width,
                               Qt::AlignHCenter);
        grid.SetShowRecNo(true);
        grid.SetOddRowColor(QColor(0xC0, 0xDC, 0xC0));
        grid.SetDataSource(&source);
        SetupGridFooter(&grid, QStringLiteral("ID"), FooterMode::Count, fvtSum);
        grid.resize(1000, 600);
    }
};

// Every cell of every row of the grid's columns, as the view asks for them, once the list is
// complete; gives the characters read.
inline std::size_t ReadModel(TDBGridEh& grid) {
    grid.DataSet()->RecordCount();
    const QAbstractItemModel* m = grid.View()->model();
    const int rows = m->rowCount(), cols = m->columnCount();
    std::size_t chars = 0;
    for (int r = 0; r < rows; ++r)
        for (int c = 0; c < cols; ++c)
            chars += std::size_t(m->data(m->index(r, c)).toString().size());
    return chars;
}

}  // namespace bench
