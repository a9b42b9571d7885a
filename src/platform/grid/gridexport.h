#pragma once
// Exporters of a grid's content. One walk over the grid (title row, the records, one line per
// footer row, visible columns in their order) feeds a writer per file format. Every writer streams
// to a temporary file beside the target as it walks, and the temporary file replaces the target
// only when everything is written: a failed or cancelled export leaves an existing file as it was.
// Any failure raises Exception; a cancel raises EExportAborted.
#include <QString>
#include <functional>
#include <memory>
#include <vector>

#include "platform/aside/aside.h"
#include "platform/exception.h"
#include "platform/grid/dbgrideh.h"

class QSaveFile;
class QWidget;

struct TExportCell {
    QString text;
    bool numeric = false;  // a number cell; `number` holds the value
    double number = 0;
};

enum class TExportRowKind { Title, Record, Footer };

// Text that prints as one unbreakable run of Latin characters (identity numbers, keys,
// telephones): the spreadsheets make its column wide enough for it.
bool IsCodeText(const QString& text);

// The user cancelled a running export.
class EExportAborted : public Exception {
  public:
    EExportAborted() : Exception(QStringLiteral("导出已取消")) {}
};

// What an export writes of a grid, taken from the grid on the window's thread; the export then
// reads the grid's rows only, and may run on another thread.
struct TExportPlan {
    const TADOQuery* query = nullptr;  // null: titles and footers only
    std::vector<int> fields, widths;   // per visible column: the field (or -1), the width
    std::vector<QString> captions;
    bool some = false;                                  // only the rows of `picked`, in their order
    std::vector<int> picked;                            //
    std::vector<std::vector<TColumnFooterEh>> footers;  // per footer row, per column
    bool sums = false;                                  // computed footers shown
    int current = -1;                                   // the current row
};
// The plan of `grid`, whose list is fetched to its end: its selection, or all of it when
// `selectedOnly` is false.
TExportPlan PlanExport(TDBGridEh* grid, bool selectedOnly);

class TDBGridEhExport {
  public:
    TDBGridEhExport();
    virtual ~TDBGridEhExport();
    // Writes the selected part of the grid (all of it after Selection().SelectAll()), or the
    // whole grid when `selectedOnly` is false.
    void ExportToFile(TDBGridEh* grid, const QString& fileName, bool selectedOnly);
    void ExportPlanned(const TExportPlan& plan, const QString& fileName);

    // Called now and then during the walk with the records written and the records to write;
    // returning false cancels the export.
    using TProgress = std::function<bool(qint64 done, qint64 total)>;
    void SetProgress(TProgress progress) { progress_ = std::move(progress); }

  protected:
    // Column widths are the grid's, in pixels; `rows` counts every row to come (title, records
    // and footer lines).
    virtual void Begin(const std::vector<int>& widths, qint64 rows) = 0;
    virtual void Row(TExportRowKind kind, const std::vector<TExportCell>& cells) = 0;
    virtual void End() = 0;

    // The temporary file being written, and its name for messages.
    QSaveFile& Out() { return *out_; }
    QString FileName() const { return fileName_; }
    void Write(const QByteArray& bytes);
    [[noreturn]] void RaiseWriteError(const QString& why) const;

  private:
    std::unique_ptr<QSaveFile> out_;
    QString fileName_;
    TProgress progress_;
};

// Writes `grid` (its selection, or all of it) aside (RunAside) while the window of `starter` (of
// the grid when null) waits, with a progress window and its cancel; a list still being fetched
// is written once its last rows are in. Nothing writes the list's database meanwhile. A cancel
// or a failure leaves the target as it was; `finished` follows with the outcome.
void ExportAside(std::unique_ptr<TDBGridEhExport> exporter, TDBGridEh* grid,
                 const QString& fileName, bool selectedOnly, QWidget* starter,
                 std::function<void(const TAsideOutcome&)> finished);

class TDBGridEhExportAsXLS : public TDBGridEhExport {
  public:
    TDBGridEhExportAsXLS();
    ~TDBGridEhExportAsXLS() override;

  protected:
    void Begin(const std::vector<int>& widths, qint64 rows) override;
    void Row(TExportRowKind kind, const std::vector<TExportCell>& cells) override;
    void End() override;

  private:
    struct Book;
    std::unique_ptr<Book> book_;
};

// An A4 landscape document holding the table, its columns scaled to the printable width.
class TDBGridEhExportAsRTF : public TDBGridEhExport {
  protected:
    void Begin(const std::vector<int>& widths, qint64 rows) override;
    void Row(TExportRowKind kind, const std::vector<TExportCell>& cells) override;
    void End() override;

  private:
    QByteArray rowDef_;
};

// A UTF-8 page; text cells are marked as text for the spreadsheets that open the page.
class TDBGridEhExportAsHTML : public TDBGridEhExport {
  protected:
    void Begin(const std::vector<int>& widths, qint64 rows) override;
    void Row(TExportRowKind kind, const std::vector<TExportCell>& cells) override;
    void End() override;

  private:
    TExportRowKind section_ = TExportRowKind::Title;
};

// One line per row in the system's 8-bit code page, lines joined by CR LF, no break after the last.
class TDBGridEhDelimitedExport : public TDBGridEhExport {
  protected:
    TDBGridEhDelimitedExport(QString separator, bool quoted);
    ~TDBGridEhDelimitedExport() override;
    void Begin(const std::vector<int>& widths, qint64 rows) override;
    void Row(TExportRowKind kind, const std::vector<TExportCell>& cells) override;
    void End() override;

  private:
    struct Encoder;
    std::unique_ptr<Encoder> encoder_;
    QString separator_;
    bool quoted_;
    bool first_ = true;
    QString line_;
};

// Every cell in double quotes (inner quotes doubled), separated by ";".
class TDBGridEhExportAsCSV : public TDBGridEhDelimitedExport {
  public:
    TDBGridEhExportAsCSV() : TDBGridEhDelimitedExport(QStringLiteral(";"), true) {}
};

// Cells as they are, separated by a tab.
class TDBGridEhExportAsText : public TDBGridEhDelimitedExport {
  public:
    TDBGridEhExportAsText() : TDBGridEhDelimitedExport(QStringLiteral("\t"), false) {}
};
