/*
 * Prints a grid as a paged table, on paper or as PDF, behind a preview. The constructor of
 * TGridPrint copies the texts of the grid, so the pages no longer depend on the query. Print then
 * measures the whole list once for the given printer and paints page after page from that Layout.
 * Text is the one place where identity numbers are masked, and both measuring and painting go
 * through it, so the column widths fit what is really printed. PreviewGridPrint starts masked
 * whatever it was given, and its PDF button prints the same object to a file.
 */
#include "desk/gridprint.h"

#include <QAction>
#include <QDate>
#include <QFileInfo>
#include <QFontMetrics>
#include <QPageLayout>
#include <QPainter>
#include <QPrintPreviewDialog>
#include <QPrintPreviewWidget>
#include <QPrinter>
#include <QToolBar>
#include <algorithm>
#include <exception>

#include "data/funpub.h"
#include "idnumber/idnumber.h"
#include "platform/dialogs/dialogs.h"
#include "platform/files/files.h"
#include "platform/grid/dbgrideh.h"

namespace {

QFont PrintFont(qreal pixels, bool bold = false) {
    QFont f(QStringLiteral("宋体"));
    f.setPixelSize(std::max(1, qRound(pixels)));
    f.setBold(bold);
    return f;
}

}  // namespace

// Worked out by Measure for one printer and one state of masking; it has to be made anew when
// either changes. `x` has one entry more than there are columns, so column c runs from x[c] to x[c
// + 1].
struct TGridPrint::Layout {
    QRectF page;  // the paintable area, in the painter's coordinates
    QFont cellFont, titleFont, headingFont;
    qreal rowHeight = 0;
    qreal top = 0;  // where the title row starts
    qreal bottomBand = 0;
    std::vector<qreal> x;  // left edge of each column, and the right edge of the last
    int perPage = 1;
    int lines = 0;  // records, footer lines and the closing line
    int listPages = 1;
    int pages = 1;  // the list's, and the picture's
};

// rows_ and footer_ grow together: row 0 is the titles, then come the records, then the footers.
// Text, Measure and PaintPage tell the kinds apart by this order and by the flag.
TGridPrint::TGridPrint(TDBGridEh* grid, QString title, QString heading, QString closing)
    : title_(std::move(title)), heading_(std::move(heading)), closing_(std::move(closing)) {
    // What the grid shows, as the exports write it: the title row, every record, the footers.
    const QList<TColumnEh*> columns = grid->VisibleColumns();
    const TADOQuery* q = grid->DataSet();
    std::vector<int> fields;
    std::vector<QString> cells;
    for (const TColumnEh* c : columns) {
        // -1 marks a column without a field, or a closed query; its cells are printed blank.
        fields.push_back(q && q->Active() ? q->FindField(c->FieldName()) : -1);
        cells.push_back(c->Title().Caption());
        idColumn_.push_back(c->FieldName().compare(QLatin1String("CID"), Qt::CaseInsensitive) == 0);
    }
    rows_.push_back(cells);
    footer_.push_back(false);
    records_ = q && q->Active() ? q->RecordCount() : 0;
    for (int r = 0; r < records_; ++r) {
        for (std::size_t i = 0; i < fields.size(); ++i)
            cells[i] = fields[i] >= 0 ? q->Value(r, fields[i]) : QString();
        rows_.push_back(cells);
        footer_.push_back(false);
    }
    for (int f = 0; f < grid->FooterRowCount(); ++f) {
        // The footer is asked for by the column's own index, which need not be i, as `columns`
        // holds the visible ones only.
        for (int i = 0; i < columns.size(); ++i)
            cells[std::size_t(i)] = grid->FooterText(f, columns[i]->Index());
        rows_.push_back(cells);
        footer_.push_back(true);
    }
}

bool TGridPrint::HasIdNumbers() const {
    return std::find(idColumn_.cbegin(), idColumn_.cend(), true) != idColumn_.cend();
}

QString TGridPrint::Text(std::size_t r, std::size_t c) const {
    const QString& text = rows_[r][c];
    // Titles and footers are left as they are; only the cells of records in an identity column are
    // masked.
    const bool record = r > 0 && !footer_[r];
    return record && !whole_ && c < idColumn_.size() && idColumn_[c] ? MaskIdNumber(text) : text;
}

void TGridPrint::SetUpPrinter(QPrinter* printer) {
    // A4 lying is 297 by 210 mm, so the margins leave 273 by 186 mm.
    printer->setPageLayout(QPageLayout(QPageSize(QPageSize::A4), QPageLayout::Landscape,
                                       QMarginsF(12, 12, 12, 12), QPageLayout::Millimeter));
}

TGridPrint::Layout TGridPrint::Measure(QPrinter* printer) const {
    Layout l;
    const int dpi = printer->resolution();
    l.page = QRectF(QPointF(0, 0), printer->pageLayout().paintRectPixels(dpi).size());
    // At 600 dots per inch the factor is 6.25, so 12 pixels become 75.
    const qreal natural = dpi / 96.0;  // the screen's 12 pixels, printed at their own size
    l.titleFont = PrintFont(18 * natural, true);
    l.headingFont = PrintFont(12 * natural);

    // Every column as wide as its widest text at the screen's size; when they are wider than the
    // page together, the text is made smaller until they fit, so nothing on the list is cut off.
    // Room left over is shared out.
    QFont cell = PrintFont(12 * natural);
    QFont bold = cell;
    bold.setBold(true);
    const QFontMetricsF fm(cell, printer), fmBold(bold, printer);
    const qreal pad = fm.height() * 0.3;
    std::vector<qreal> need(rows_.empty() ? 0 : rows_[0].size(), 0);
    // All rows are measured, not one page's, so the columns keep their places from page to page.
    // Titles and footers are measured bold, as they are painted.
    for (std::size_t r = 0; r < rows_.size(); ++r) {
        const QFontMetricsF& m = r == 0 || footer_[r] ? fmBold : fm;
        for (std::size_t c = 0; c < need.size() && c < rows_[r].size(); ++c)
            need[c] = std::max(need[c], m.horizontalAdvance(Text(r, c)) + 2 * pad);
    }
    qreal total = 0;
    for (qreal w : need) total += w;
    // With 8000 needed on a page 6000 wide the factor is 0.75, for text and columns alike.
    const qreal shrink = total > l.page.width() ? l.page.width() / total : 1;
    // The further 2 % leaves slack for the rounding of the font size to whole pixels; PaintPage
    // would cut a text that came out too wide.
    l.cellFont = PrintFont(12 * natural * shrink * 0.98);
    qreal used = 0;
    for (qreal& w : need) used += (w *= shrink);
    // Columns needing 4500 of 6000 are each widened by 4/3; after shrinking the factor is about 1.
    // Without any width it stays 1, which avoids dividing by zero.
    const qreal spread = used > 0 ? l.page.width() / used : 1;
    l.x.push_back(0);
    for (qreal w : need) l.x.push_back(l.x.back() + w * spread);

    l.rowHeight = QFontMetricsF(l.cellFont, printer).height() * 1.6;
    const qreal titleHeight = QFontMetricsF(l.titleFont, printer).height() * 1.5;
    const qreal headingHeight = QFontMetricsF(l.headingFont, printer).height() * 1.6;
    l.top = titleHeight + headingHeight;
    l.bottomBand = QFontMetricsF(l.headingFont, printer).height() * 2;
    // The title row is taken off because each list page repeats it.
    const qreal body = l.page.height() - l.top - l.rowHeight - l.bottomBand;
    // At least one line, or the division below could be by zero on a very low page.
    l.perPage = std::max(1, int(body / l.rowHeight));
    l.lines = int(rows_.size());  // every row but the titles, and the closing line
    // Rounded up. 45 records and one footer make 47 rows with the titles; the closing line takes
    // the place of the titles, so there are 47 lines, and at 20 a page (47 + 19) / 20 gives 3
    // pages.
    l.listPages = std::max(1, (l.lines + l.perPage - 1) / l.perPage);
    l.pages = l.listPages + (picture_.isNull() ? 0 : 1);
    return l;
}

int TGridPrint::PageCount(QPrinter* printer) const { return Measure(printer).pages; }

void TGridPrint::PaintPage(QPainter& p, const Layout& l, int page) const {
    const qreal w = l.page.width();
    p.setPen(Qt::black);
    p.setFont(l.titleFont);
    // Must use the same 1.5 as Measure, which reserved this height in l.top.
    const qreal titleHeight = QFontMetricsF(l.titleFont, p.device()).height() * 1.5;
    p.drawText(QRectF(0, 0, w, titleHeight), Qt::AlignCenter, title_);
    p.setFont(l.headingFont);
    p.drawText(QRectF(0, titleHeight, w, l.top - titleHeight), Qt::AlignLeft | Qt::AlignVCenter,
               heading_);

    const qreal pad = l.rowHeight * 0.15;
    auto cells = [&](std::size_t row, qreal y, bool bold) {
        QFont f = l.cellFont;
        f.setBold(bold);
        p.setFont(f);
        const QFontMetricsF fm(f, p.device());
        for (std::size_t c = 0; c < rows_[row].size() && c + 1 < l.x.size(); ++c) {
            const QRectF cell(l.x[c], y, l.x[c + 1] - l.x[c], l.rowHeight);
            p.drawRect(cell);
            const QRectF inner = cell.adjusted(pad, 0, -pad, 0);
            p.drawText(inner, Qt::AlignLeft | Qt::AlignVCenter,
                       fm.elidedText(Text(row, c), Qt::ElideRight, inner.width()));
        }
    };
    // Pages count from 0, so the page numbered listPages is the one after the list; Measure adds
    // it only when there is a picture.
    if (page >= l.listPages) {
        // The picture, as large as the page allows, its proportions kept.
        const QRectF room(0, l.top, w, l.page.height() - l.top - l.bottomBand);
        QSizeF size = QSizeF(picture_.size()).scaled(room.size(), Qt::KeepAspectRatio);
        p.drawImage(QRectF(room.center() - QPointF(size.width() / 2, size.height() / 2), size),
                    picture_);
        p.setFont(l.headingFont);
        p.drawText(QRectF(0, l.page.height() - l.bottomBand, w, l.bottomBand), Qt::AlignCenter,
                   QStringLiteral("第 %1 页 共 %2 页").arg(page + 1).arg(l.pages));
        return;
    }
    QPen pen(Qt::black);
    pen.setWidthF(std::max<qreal>(1, l.rowHeight / 40));
    p.setPen(pen);
    qreal y = l.top;
    if (!rows_.empty()) cells(0, y, true);
    y += l.rowHeight;
    const int first = page * l.perPage;
    const int last = std::min(l.lines, first + l.perPage);
    for (int line = first; line < last; ++line) {
        const std::size_t row = std::size_t(line) + 1;
        if (row < rows_.size()) {
            cells(row, y, footer_[row]);
        } else {
            p.setFont(l.headingFont);
            p.drawText(QRectF(0, y, w, l.rowHeight), Qt::AlignLeft | Qt::AlignVCenter, closing_);
        }
        y += l.rowHeight;
    }
    p.setFont(l.headingFont);
    p.drawText(QRectF(0, l.page.height() - l.bottomBand, w, l.bottomBand), Qt::AlignCenter,
               QStringLiteral("第 %1 页 共 %2 页").arg(page + 1).arg(l.pages));
}

bool TGridPrint::Print(QPrinter* printer) const {
    QPainter p;
    if (!p.begin(printer)) return false;
    const Layout l = Measure(printer);
    for (int page = 0; page < l.pages; ++page) {
        // A printer starts on its first page, so a new one is asked for only between pages.
        if (page > 0) printer->newPage();
        PaintPage(p, l, page);
    }
    if (!p.end()) return false;
    // Printed to a file (a PDF): the file is the list.
    if (!printer->outputFileName().isEmpty()) files::MakeOwnerOnly(printer->outputFileName());
    return true;
}

QString PersonsClosing(int count) { return QStringLiteral("共 %1 人").arg(count); }

QString PrintHeading(const QStringList& parts) {
    QStringList all = parts;
    all << QStringLiteral("日期：") + QDate::currentDate().toString(QStringLiteral("yyyy-MM-dd"));
    return all.join(QStringLiteral("    "));
}

bool SaveGridPrintAsPdf(const TGridPrint& print, const QString& fileName) {
    QPrinter printer(QPrinter::HighResolution);
    printer.setOutputFormat(QPrinter::PdfFormat);
    printer.setOutputFileName(fileName);
    TGridPrint::SetUpPrinter(&printer);
    // An empty file counts as a failure, even when the painter reported none.
    if (print.Print(&printer) && QFileInfo(fileName).size() > 0) return true;
    ShowMsg(QStringLiteral("保存PDF文件失败！请检查..."), MsgKind::Warning);
    return false;
}

void PreviewGridPrint(const TGridPrint& given, QWidget* parent) {
    TGridPrint print = given;  // the numbers whole or masked, as chosen here
    print.SetWholeIdNumbers(false);
    QPrinter printer(QPrinter::HighResolution);
    TGridPrint::SetUpPrinter(&printer);
    QPrintPreviewDialog preview(&printer, parent);
    preview.setWindowTitle(QStringLiteral("打印预览"));
    // Runs again after each update of the preview, so the columns are measured anew when the
    // numbers turn from masked to whole. `print` can be held by reference, as exec returns before
    // it goes out of scope.
    QObject::connect(&preview, &QPrintPreviewDialog::paintRequested, &preview,
                     [&print](QPrinter* p) { print.Print(p); });
    if (QToolBar* bar = preview.findChild<QToolBar*>(); bar && print.HasIdNumbers()) {
        QAction* whole = bar->addAction(QStringLiteral("打印完整身份证号"));
        whole->setObjectName(QStringLiteral("WholeIdNumbers"));
        whole->setCheckable(true);
        QObject::connect(whole, &QAction::toggled, &preview, [&print, &preview](bool on) {
            print.SetWholeIdNumbers(on);
            if (auto* shown = preview.findChild<QPrintPreviewWidget*>()) shown->updatePreview();
        });
    }
    // Saving as PDF needs no printer, on any system.
    if (QToolBar* bar = preview.findChild<QToolBar*>()) {
        QAction* pdf = bar->addAction(QStringLiteral("存为PDF"));
        pdf->setObjectName(QStringLiteral("SavePdf"));
        QObject::connect(pdf, &QAction::triggered, &preview, [&print, &preview] {
            const dialogs::FileChoice choice =
                dialogs::SaveFile(QStringLiteral("PDF 文件|*.pdf"), 1, QStringLiteral("打印.pdf"));
            if (!choice.accepted) return;
            QString name = choice.fileName;
            if (!name.endsWith(QStringLiteral(".pdf"), Qt::CaseInsensitive))
                name += QStringLiteral(".pdf");
            // The preview closes only after a good save; after a failure it stays open for another
            // try.
            if (SaveGridPrintAsPdf(print, name)) preview.accept();
        });
    }
    preview.exec();
}
