#pragma once
// Printing a grid as a list on paper: A4 landscape, a heading on every page, the title row
// repeated on every page, the records, the footer lines and a closing line, with the column
// widths fitted to the width of the page and "第 N 页 共 M 页" under each page. Identity numbers
// are printed masked unless the whole numbers are asked for.
#include <QImage>
#include <QString>
#include <QStringList>
#include <vector>

class QPainter;
class QPrinter;
class QWidget;
class TDBGridEh;

class TGridPrint {
  public:
    // Takes the grid's visible columns and all of its rows as they are now.
    TGridPrint(TDBGridEh* grid, QString title, QString heading, QString closing);

    // Page size, orientation and margins of every list the program prints.
    static void SetUpPrinter(QPrinter* printer);
    // The number of pages on `printer` (set up as above).
    int PageCount(QPrinter* printer) const;
    // Paints every page onto `printer`; false when the printer could not be started.
    bool Print(QPrinter* printer) const;

    int RecordCount() const { return records_; }
    // Whether a column holds identity numbers; they are printed whole only when asked.
    bool HasIdNumbers() const;
    void SetWholeIdNumbers(bool whole) { whole_ = whole; }
    // A picture printed on a page of its own after the list (the chart beside a table).
    void AddPicture(const QImage& picture) { picture_ = picture; }

  private:
    struct Layout;
    Layout Measure(QPrinter* printer) const;
    void PaintPage(QPainter& p, const Layout& l, int page) const;
    // Row `r`, column `c` as printed.
    QString Text(std::size_t r, std::size_t c) const;

    QString title_, heading_, closing_;
    QImage picture_;
    std::vector<std::vector<QString>> rows_;  // the title row first, then records and footers
    std::vector<bool> footer_;                // per row: a footer line
    std::vector<bool> idColumn_;              // per column: identity numbers
    bool whole_ = false;
    int records_ = 0;
};

// The closing line of a list of persons.
QString PersonsClosing(int count);
// The heading of a list: its parts and the day it is printed.
QString PrintHeading(const QStringList& parts);

// Shows the print preview of `print`; from there the user prints, or saves a PDF file (chosen in a
// save dialog), which works without any printer installed. A list with identity numbers offers
// "打印完整身份证号" there; they are masked until it is chosen.
void PreviewGridPrint(const TGridPrint& print, QWidget* parent);
// Writes `print` as a PDF file; false after a message when it could not be written.
bool SaveGridPrintAsPdf(const TGridPrint& print, const QString& fileName);
