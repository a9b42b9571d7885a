// The .xlsx exporter: a workbook written by libxlsxwriter (loaded at the first .xlsx export) in
// its constant-memory mode, which writes each row out as it comes, so that a list of a million
// rows takes no more memory than one of ten. The library names and writes a file of its own in a
// temporary folder beside the target; once it is closed, its bytes go into the export's temporary
// file, which then replaces the target as every format's does. Text cells (identity numbers,
// keys) carry the text format "@", so that a spreadsheet keeps their digits; the sheets print as
// the .xls does: A4 landscape, one page wide, the cell grid and the title row on every page.
#include <xlsxwriter.h>

#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QTemporaryDir>
#include <algorithm>

#include "platform/dynlib/dynlib.h"
#include "platform/exception.h"
#include "platform/grid/gridexport.h"

namespace {

constexpr lxw_row_t kSheetRows = LXW_ROW_MAX;
constexpr std::size_t kSheetColumns = LXW_COL_MAX;
constexpr qsizetype kCellChars = 32767;
constexpr uint8_t kPaperA4 = 9;
constexpr uint8_t kTextFormat = 49;  // "@"
constexpr double kMargin = 0.6;      // inches: 1.5 cm
constexpr uint8_t kGb2312 = 134;

// A path as the library's C file functions take it (on Windows in the system's 8-bit code page);
// empty when that code page cannot spell it.
QByteArray NativePath(const QString& path) {
    const QString native = QDir::toNativeSeparators(path);
    const QByteArray encoded = QFile::encodeName(native);
    return QFile::decodeName(encoded) == native ? encoded : QByteArray();
}

class TDBGridEhExportAsXLSX final : public TDBGridEhExport {
  public:
    ~TDBGridEhExportAsXLSX() override {
        if (book_) lxw_workbook_free(book_);
    }

  protected:
    void Begin(const std::vector<int>& widths, qint64 rows) override;
    void Row(TExportRowKind kind, const std::vector<TExportCell>& cells) override;
    void End() override;

  private:
    void Check(lxw_error error) const {
        if (error != LXW_NO_ERROR) RaiseWriteError(QString::fromUtf8(lxw_strerror(error)));
    }
    void StartSheet();
    void FinishSheet();
    void WriteRow(const std::vector<TExportCell>& cells);

    std::unique_ptr<QTemporaryDir> dir_;
    QByteArray folder_;  // the library's own temporary files
    lxw_workbook* book_ = nullptr;
    lxw_worksheet* sheet_ = nullptr;
    lxw_format* text_ = nullptr;
    lxw_format* number_ = nullptr;
    std::vector<double> widths_, needed_;  // in characters
    std::vector<TExportCell> titles_;
    lxw_row_t row_ = 0;
    QByteArray utf8_;
};

void TDBGridEhExportAsXLSX::Begin(const std::vector<int>& widths, qint64) {
    if (widths.size() > kSheetColumns)
        throw Exception(QStringLiteral("工作表最多容纳 %1 列").arg(kSheetColumns));
    QString why;
    if (!dynlib::LibXlsxWriter().Open(&why)) RaiseWriteError(why);
    // Beside the target rather than in a temporary folder that may be memory: the rows wait there
    // uncompressed until the workbook is closed.
    for (const QString& where : {QFileInfo(FileName()).absolutePath(), QDir::tempPath()}) {
        auto dir = std::make_unique<QTemporaryDir>(where + QStringLiteral("/~xlsx-XXXXXX"));
        folder_ = dir->isValid() ? NativePath(dir->path()) : QByteArray();
        if (!folder_.isEmpty()) {
            dir_ = std::move(dir);
            break;
        }
    }
    if (!dir_) RaiseWriteError(QStringLiteral("无法建立临时文件夹"));
    lxw_workbook_options options{};
    options.constant_memory = LXW_TRUE;
    options.tmpdir = folder_.data();
    book_ = workbook_new_opt(NativePath(dir_->filePath(QStringLiteral("book.xlsx"))).constData(),
                             &options);
    if (!book_) RaiseWriteError(QStringLiteral("内存不足"));
    text_ = workbook_add_format(book_);
    number_ = workbook_add_format(book_);
    for (lxw_format* f : {text_, number_}) {
        format_set_font_name(f, "宋体");
        format_set_font_size(f, 9);
        format_set_font_charset(f, kGb2312);
    }
    format_set_num_format_index(text_, kTextFormat);
    widths_.clear();
    for (int w : widths) widths_.push_back(std::clamp((w - 5) / 7.0, 1.0, 255.0));
}

void TDBGridEhExportAsXLSX::Row(TExportRowKind kind, const std::vector<TExportCell>& cells) {
    if (kind == TExportRowKind::Title) {
        titles_ = cells;
        StartSheet();
        return;
    }
    // A full sheet continues on the next one, which repeats the title row.
    if (row_ == kSheetRows) {
        FinishSheet();
        StartSheet();
    }
    WriteRow(cells);
}

void TDBGridEhExportAsXLSX::End() {
    FinishSheet();
    // Compressing the rows takes a while at the end; the window repaints meanwhile.
    lxw_error closed = LXW_NO_ERROR;
    WhileRepainting([&] { closed = workbook_close(std::exchange(book_, nullptr)); });
    Check(closed);
    QFile written(dir_->filePath(QStringLiteral("book.xlsx")));
    if (!written.open(QIODevice::ReadOnly)) RaiseWriteError(written.errorString());
    for (QByteArray chunk; !(chunk = written.read(1 << 20)).isEmpty();) Write(chunk);
    if (written.error() != QFileDevice::NoError) RaiseWriteError(written.errorString());
    written.close();
    dir_.reset();
}

void TDBGridEhExportAsXLSX::StartSheet() {
    sheet_ = workbook_add_worksheet(book_, nullptr);  // Sheet1, Sheet2, ...
    if (!sheet_) RaiseWriteError(QStringLiteral("内存不足"));
    row_ = 0;
    worksheet_set_paper(sheet_, kPaperA4);
    worksheet_set_landscape(sheet_);
    worksheet_fit_to_pages(sheet_, 1, 0);
    worksheet_gridlines(sheet_, LXW_SHOW_ALL_GRIDLINES);
    worksheet_set_margins(sheet_, kMargin, kMargin, kMargin, kMargin);
    Check(worksheet_repeat_rows(sheet_, 0, 0));
    needed_.assign(widths_.size(), 0);
    WriteRow(titles_);
}

void TDBGridEhExportAsXLSX::FinishSheet() {
    // Columns of codes as wide as their longest code.
    for (std::size_t c = 0; c < widths_.size(); ++c)
        Check(worksheet_set_column(sheet_, lxw_col_t(c), lxw_col_t(c),
                                   std::max(widths_[c], needed_[c]), nullptr));
}

void TDBGridEhExportAsXLSX::WriteRow(const std::vector<TExportCell>& cells) {
    for (std::size_t c = 0; c < cells.size(); ++c) {
        const TExportCell& cell = cells[c];
        if (cell.numeric) {
            Check(worksheet_write_number(sheet_, row_, lxw_col_t(c), cell.number, number_));
            continue;
        }
        if (cell.text.isEmpty()) continue;  // an empty value is no cell
        QString text = cell.text.left(kCellChars);
        if (text.size() < cell.text.size() && text.back().isHighSurrogate()) text.chop(1);
        utf8_ = text.toUtf8();
        Check(worksheet_write_string(sheet_, row_, lxw_col_t(c), utf8_.constData(), text_));
        if (IsCodeText(text)) needed_[c] = std::max(needed_[c], double(text.size() + 2));
    }
    ++row_;
}

}  // namespace

std::unique_ptr<TDBGridEhExport> NewXlsxExport() {
    return std::make_unique<TDBGridEhExportAsXLSX>();
}
