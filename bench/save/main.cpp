// Saving one registration in the registration window, with every registration listed in its
// grid, until the grid is back on its row; against listing every registration in the same grid.
#include <sqlite3.h>

#include <QMdiArea>
#include <QMdiSubWindow>
#include <QPointer>
#include <QTableView>
#include <cstdio>

#include "benchutil.h"
#include "data/funpub.h"
#include "data/makedb.h"
#include "data/statements.h"
#include "platform/controls/application.h"
#include "platform/controls/controls.h"
#include "platform/grid/dbgrideh.h"
#include "platform/ime/ime.h"
#include "registration/Unt_Input.h"

using namespace bench;

int main(int argc, char** argv) {
    TApplication app(argc, argv);
    ime::SetCurrent(ime::MakeNone());  // no input method service is started for a benchmark
    try {
        const int n = Students("BENCH_N", 100000);
        std::fprintf(stderr, "making a database of %d registrations...\n", n);
        Program program(n);
        QMdiArea area;
        area.resize(1000, 720);
        QPointer<TFrm_Input> f = new TFrm_Input;
        area.addSubWindow(f)->showMaximized();
        area.show();
        QCoreApplication::processEvents();

        // Every registration in the grid: the close-up of the category list with nothing chosen.
        f->ComboBox1->setItemIndex(0);
        f->ComboBox3->setItemIndex(0);
        f->ComboBox1CloseUp(f->ComboBox3);
        // Then the first college, its first class and the first code of each list.
        for (TComboBox* box :
             {f->ComboBox6, f->ComboBox1, f->ComboBox2, f->ComboBox3, f->ComboBox4})
            box->setItemIndex(1);
        TADOQuery* grid = f->ADOQuery1;
        const QString listing = grid->SQL.Text();
        if (grid->RecordCount() < n)
            throw std::runtime_error("the grid does not list every registration");
        long person = 5000000;
        auto save = [&] {
            f->Edit1->setText(QStringLiteral("王明"));
            f->Edit2->setText(mkdb::IdNumberFor(person++));
            f->Edit3->setText(QStringLiteral("13800001111"));
            // The user is on a row in the middle of the list when saving.
            grid->SetRecNo(n / 2);
            const int before = grid->RecordCount();
            const int rowBefore = grid->RecNo();
            const double s = Seconds([&] {
                f->BitBtn1->click();
                f->DBGridEh1->View()->viewport()->repaint();
            });
            if (grid->RecordCount() != before + 1 || grid->RecNo() != rowBefore ||
                !f->Edit1->Text().isEmpty())
                throw std::runtime_error("the save did not complete");
            return s;
        };
        auto listAll = [&] {
            return Seconds([&] {
                RunSQL(grid, listing);
                f->DBGridEh1->View()->viewport()->repaint();
            });
        };
        Pair p = Compare(2, Runs(7), save, listAll);
        if (program.Boxes().Remaining() != 0 || !program.Boxes().Log().isEmpty())
            throw std::runtime_error(
                ("a box was shown: " + program.Boxes().Log().join(QLatin1Char('|'))).toStdString());
        Print({QStringLiteral("5 save one registration until the grid is back on its row"),
               QStringLiteral("BitBtn1Click"), QStringLiteral("list all (RunSQL)"),
               QStringLiteral("ms"), 1e3, true, 1.5, 0,
               QStringLiteral("%1 rows listed; NextCode, insert, list again, back to row %2")
                   .arg(grid->RecordCount())
                   .arg(n / 2)},
              p);
        delete f;
    } catch (const std::exception& e) {
        std::fprintf(stderr, "bench_save: %s\n", e.what());
        return 1;
    }
    return 0;
}
