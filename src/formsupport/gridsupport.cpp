/*
 * Gives grids their footer rows and registration columns, and exports a grid to a chosen file.
 * Footers are set by column position and by field name, so a grid's columns must exist before its
 * footer is set up. The export runs from the save dialog through the choice of format to a writer
 * working aside, whose outcome comes back in a callback.
 */
#include "formsupport/gridsupport.h"

#include <exception>

#include "data/funpub.h"
#include "platform/dialogs/dialogs.h"
#include "platform/grid/exportformats.h"
#include "platform/grid/gridexport.h"

// Adjoining delimiters give empty pieces: "a,,b" becomes "a", "", "b". A delimiter at the end adds
// an empty last piece, and an empty text gives one empty piece.
void SplitText(const QString& text, const QString& delimiter, QStringList& out) {
    out.clear();
    QString rest = text;
    for (;;) {
        // An empty search text would be found at 0 and remove nothing, so the loop would never
        // end; -1 makes the whole text one piece.
        qsizetype at = delimiter.isEmpty() ? -1 : rest.indexOf(delimiter, 0, Qt::CaseSensitive);
        if (at < 0) {
            out.append(rest);
            return;
        }
        out.append(rest.left(at));
        rest.remove(0, at + delimiter.size());
    }
}

void SetupGridFooter(TDBGridEh* grid, const QString& columns, FooterMode mode,
                     TFooterValueType valueType) {
    TDBGridColumnsEh& cols = grid->Columns();
    if (cols.Count() == 1) return;
    grid->SumList().SetActive(true);
    // A grid without the columns a mode needs is outside the contract; it is left as it is.
    if (cols.Count() == 0) return;

    QStringList pieces;
    // Sees `pieces` by reference, so it answers only after SplitText has filled the list. Both
    // sides are upper case, which makes the match ignore case; blanks are not trimmed, so "A, B"
    // does not match field B.
    auto listed = [&](const TColumnEh* c) { return pieces.contains(c->FieldName().toUpper()); };
    switch (mode) {
        case FooterMode::Count:
            grid->SetFooterRowCount(1);
            cols[0]->Footer().ValueType = fvtStaticText;
            cols[0]->Footer().Value = QStringLiteral("记录数");
            cols[1]->Footer().ValueType = fvtCount;
            break;
        case FooterMode::Totals:
            grid->SetFooterRowCount(1);
            cols[0]->Footer().ValueType = fvtStaticText;
            cols[0]->Footer().Value = QStringLiteral("合计");
            SplitText(columns.toUpper(), QStringLiteral(","), pieces);
            for (int i = 0; i < cols.Count(); ++i)
                if (listed(cols[i])) cols[i]->Footer().ValueType = valueType;
            break;
        case FooterMode::CountAndTotals: {
            grid->SetFooterRowCount(2);
            TColumnFootersEh& first = cols[0]->Footers();
            TColumnFooterEh* count = first.Insert(0);
            count->ValueType = fvtStaticText;
            count->Value = QStringLiteral("记录数:");
            TColumnFooterEh* total = first.Insert(1);
            total->ValueType = fvtStaticText;
            total->Value = QStringLiteral("合  计:");
            SplitText(columns.toUpper(), QStringLiteral(","), pieces);
            for (int i = 0; i < cols.Count(); ++i) {
                if (!listed(cols[i])) continue;
                // An empty footer takes the count line, so that the total falls on the second
                // line, beside its label.
                cols[i]->Footers().Insert(0);
                cols[i]->Footers().Insert(1)->ValueType = valueType;
            }
            cols[cols.Count() - 1]->Footers().Insert(0)->ValueType = fvtCount;
            break;
        }
        default:
            break;
    }
    grid->FootersChanged();
}

void ExportGrid(TDBGridEh* grid, TSaveDialog* dialog, const QString& proposedName,
                std::function<void(const QString& written)> then, QWidget* starter) {
    auto failed = [] { ShowMsg(QStringLiteral("导出失败！请检查..."), MsgKind::Warning); };
    // Every end without a file reports an empty name, so a caller waiting on `then` hears of a
    // cancel too.
    auto none = [&] {
        if (then) then(QString());
    };
    try {
        dialog->FileName = proposedName;
        // Before the dialog opens: the grid shows everything selected even after a cancel.
        grid->Selection().SelectAll();
        if (!dialog->Execute()) return none();
        const TExportFormat* format = ExportFormatOfFilter(dialog->FilterIndex);
        if (!format) return none();
        const QString ext = QString::fromLatin1(format->extension);
        // Compared without regard to case: "list.XLS" stays as it is for xls, while "list.xls"
        // saved as xlsx becomes "list.xls.xlsx".
        if (dialog->FileName.right(ext.size()).toUpper() != ext.toUpper())
            dialog->FileName += QLatin1Char('.') + ext;
        const QString file = dialog->FileName;
        // A cancelled export leaves the file as it was and says nothing.
        ExportAside(format->make(), grid, file, true, starter,
                    [file, then, failed](const TAsideOutcome& o) {
                        if (o.state == TAsideOutcome::Failed) failed();
                        if (then) then(o.state == TAsideOutcome::Done ? file : QString());
                    });
    } catch (const std::exception&) {  // Exception included
        failed();
        none();
    }
}

// Call this before SetupGridFooter: in Count mode the label then stands under Name and the count
// under CID.
void AddRegistrationListColumns(TDBGridEh* grid) {
    grid->Columns().Add({
        {"Name", "姓名", 60},
        {"CID", "身份证", 132},
        {"Tel", "电话", 121},
        {"SortName", "人员类别", 85},
        {"AreaID", "户籍所属城区", 85},
        {"Address", "详细家庭地址", 110},
        {"SFQK", "身份情况", 54},
        {"HosCode", "首诊医院编号", 76, Qt::AlignLeft},
        {"HosName", "首诊医院名称", 121},
        {"Area_Name", "所属城区名称", 76},
        {"SFQK_Name", "身份情况名称", 77},
        {"ClassName", "所在班级", 85},
        {"XiS_Name", "学院名称", 108},
    });
}
