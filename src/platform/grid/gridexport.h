#pragma once
// Exporters of a grid's content. One walk over the grid (title row, the records, one line per
// footer row, visible columns in their order) feeds a writer per file format. Every exporter
// replaces an existing file; any failure raises Exception.
#include <QString>
#include <memory>
#include <vector>

class TDBGridEh;

struct TExportCell {
    QString text;
    bool numeric = false;  // a number cell; `number` holds the value
    double number = 0;
};

enum class TExportRowKind { Title, Record, Footer };

class TDBGridEhExport {
  public:
    virtual ~TDBGridEhExport() = default;
    // Writes the selected part of the grid (all of it after Selection().SelectAll()), or the
    // whole grid when `selectedOnly` is false.
    void ExportToFile(TDBGridEh* grid, const QString& fileName, bool selectedOnly);

  protected:
    // Column widths are the grid's, in pixels.
    virtual void Begin(const QString& fileName, const std::vector<int>& widths) = 0;
    virtual void Row(TExportRowKind kind, const std::vector<TExportCell>& cells) = 0;
    virtual void End() = 0;
};

class TDBGridEhExportAsXLS : public TDBGridEhExport {
  public:
    TDBGridEhExportAsXLS();
    ~TDBGridEhExportAsXLS() override;

  protected:
    void Begin(const QString& fileName, const std::vector<int>& widths) override;
    void Row(TExportRowKind kind, const std::vector<TExportCell>& cells) override;
    void End() override;

  private:
    struct Book;
    std::unique_ptr<Book> book_;
};

// A text file written as it goes; the file stays as far as it was written when writing fails.
class TDBGridEhTextFileExport : public TDBGridEhExport {
  public:
    TDBGridEhTextFileExport();
    ~TDBGridEhTextFileExport() override;

  protected:
    void Begin(const QString& fileName, const std::vector<int>& widths) override;
    void End() override;
    void Write(const QByteArray& bytes);

  private:
    struct File;
    std::unique_ptr<File> file_;
};

class TDBGridEhExportAsRTF : public TDBGridEhTextFileExport {
  protected:
    void Begin(const QString& fileName, const std::vector<int>& widths) override;
    void Row(TExportRowKind kind, const std::vector<TExportCell>& cells) override;
    void End() override;

  private:
    QByteArray rowDef_;
};

class TDBGridEhExportAsHTML : public TDBGridEhTextFileExport {
  protected:
    void Begin(const QString& fileName, const std::vector<int>& widths) override;
    void Row(TExportRowKind kind, const std::vector<TExportCell>& cells) override;
    void End() override;

  private:
    TExportRowKind section_ = TExportRowKind::Title;
};

// One line per row in the system's 8-bit code page, lines joined by CR LF, no break after the last.
class TDBGridEhDelimitedExport : public TDBGridEhTextFileExport {
  protected:
    TDBGridEhDelimitedExport(QString separator, bool quoted)
        : separator_(std::move(separator)), quoted_(quoted) {}
    void Begin(const QString& fileName, const std::vector<int>& widths) override;
    void Row(TExportRowKind kind, const std::vector<TExportCell>& cells) override;

  private:
    QString separator_;
    bool quoted_;
    bool first_ = true;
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

// Shorthand: writes `grid` to `fileName` with a new exporter of that kind.
template <class Exporter>
void SaveDBGridEhToExportFile(TDBGridEh* grid, const QString& fileName, bool selectedOnly) {
    Exporter e;
    e.ExportToFile(grid, fileName, selectedOnly);
}
