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

#include "platform/exception.h"

class QSaveFile;
class QWidget;
class TDBGridEh;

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

class TDBGridEhExport {
  public:
    TDBGridEhExport();
    virtual ~TDBGridEhExport();
    // Writes the selected part of the grid (all of it after Selection().SelectAll()), or the
    // whole grid when `selectedOnly` is false.
    void ExportToFile(TDBGridEh* grid, const QString& fileName, bool selectedOnly);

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
    // Runs `work` on a thread of its own while the program's windows repaint: long work after the
    // last row, too late to cancel. Raises what `work` raises.
    void WhileRepainting(const std::function<void()>& work);
    [[noreturn]] void RaiseWriteError(const QString& why) const;

  private:
    std::unique_ptr<QSaveFile> out_;
    QString fileName_;
    TProgress progress_;
    qint64 total_ = 0;
};

// Shows the wait cursor while `exporter` writes the grid, and a progress window with a cancel
// button once the export lasts longer than a moment; the program's windows keep repainting but
// take no input meanwhile. Returns false when the user cancelled (the target is then untouched);
// raises what the export raises.
bool ExportWithProgress(TDBGridEhExport& exporter, TDBGridEh* grid, const QString& fileName,
                        bool selectedOnly, QWidget* parent = nullptr);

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
