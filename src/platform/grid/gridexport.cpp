#include "platform/grid/gridexport.h"

#include <QApplication>
#include <QElapsedTimer>
#include <QFileInfo>
#include <QProgressDialog>
#include <QSaveFile>
#include <QStringEncoder>
#include <atomic>
#include <chrono>
#include <cmath>
#include <exception>
#include <thread>

#include "platform/codepage.h"
#include "platform/controls/waitcursor.h"
#include "platform/files/files.h"
#include "platform/grid/dbgrideh.h"

// ---------------------------------------------------------------------------------------------
// The walk shared by every format

TDBGridEhExport::TDBGridEhExport() = default;
TDBGridEhExport::~TDBGridEhExport() = default;

void TDBGridEhExport::ExportToFile(TDBGridEh* grid, const QString& fileName, bool selectedOnly) {
    TADOQuery* q = grid->DataSet();
    const bool open = q && q->Active();
    const QList<TColumnEh*> columns = grid->VisibleColumns();
    std::vector<int> fields, widths;
    for (TColumnEh* c : columns) {
        fields.push_back(open ? q->FindField(c->FieldName()) : -1);
        widths.push_back(c->Width());
    }
    // All records, or the ones selected (the current record unless everything is).
    std::vector<int> picked;
    const std::vector<int>* rows = nullptr;
    if (selectedOnly && grid->Selection().SelectionType() != gstAll) {
        picked = grid->SelectedRows();
        rows = &picked;
    }
    // A list still being fetched is fetched to its end first, a slice at a time.
    while (!rows && open && q->Fetching()) {
        if (progress_ && !progress_(0, 0)) throw EExportAborted();
        q->FetchSlice();
    }
    const qint64 count = rows ? qint64(rows->size()) : (open ? q->RecordCount() : 0);
    total_ = count;
    auto progress = [&](qint64 done) {
        if (progress_ && !progress_(done, count)) throw EExportAborted();
    };
    progress(0);

    fileName_ = fileName;
    out_ = std::make_unique<QSaveFile>(fileName);
    struct Discard {  // a temporary file not committed is removed with it
        std::unique_ptr<QSaveFile>& out;
        ~Discard() { out.reset(); }
    } discard{out_};
    if (!out_->open(QIODevice::WriteOnly))
        throw Exception(QStringLiteral("无法创建文件 %1：%2").arg(fileName, out_->errorString()));

    Begin(widths, 1 + count + grid->FooterRowCount());
    std::vector<TExportCell> cells(columns.size());
    for (int i = 0; i < columns.size(); ++i)
        cells[std::size_t(i)] = {columns[i]->Title().Caption()};
    Row(TExportRowKind::Title, cells);

    for (qint64 n = 0; n < count; ++n) {
        const int row = rows ? (*rows)[std::size_t(n)] : int(n);
        for (std::size_t i = 0; i < fields.size(); ++i) {
            TExportCell& cell = cells[i];
            const int f = fields[i];
            const TFieldKind kind = f >= 0 ? q->Kind(row, f) : TFieldKind::Null;
            cell.text = kind != TFieldKind::Null ? q->Value(row, f) : QString();
            cell.numeric = kind == TFieldKind::Integer || kind == TFieldKind::Float;
            cell.number = cell.numeric ? cell.text.toDouble() : 0;
        }
        Row(TExportRowKind::Record, cells);
        if ((n + 1) % 64 == 0) progress(n + 1);
    }

    // Footer values are computed over the records written.
    std::vector<std::unique_ptr<TFooterTotals>> totals(fields.size());
    for (int r = 0; r < grid->FooterRowCount(); ++r) {
        for (std::size_t i = 0; i < fields.size(); ++i) {
            const TColumnFooterEh& footer = columns[int(i)]->FooterOfRow(r);
            bool computed = footer.ValueType != fvtStaticText && footer.ValueType != fvtNon;
            if (computed && !grid->SumList().Active()) {
                cells[i] = {};
                continue;
            }
            if ((footer.ValueType == fvtSum || footer.ValueType == fvtAvg) && !totals[i])
                totals[i] = std::make_unique<TFooterTotals>(FooterTotals(q, fields[i], rows));
            static const TFooterTotals none;
            TFooterValue v =
                FooterValueOf(footer, q, fields[i], int(count), totals[i] ? *totals[i] : none,
                              open ? q->CurrentRow() : -1);
            cells[i] = {v.text, v.numeric, v.number};
        }
        Row(TExportRowKind::Footer, cells);
    }
    End();
    progress(count);
    // Forcing a large file to disk takes a while: the rename waits for it.
    bool committed = false;
    WhileRepainting([&] { committed = out_->commit(); });
    if (!committed) RaiseWriteError(out_->errorString());
    // A file replaced keeps the rights of the one before it.
    files::MakeOwnerOnly(fileName_);
}

void TDBGridEhExport::WhileRepainting(const std::function<void()>& work) {
    if (!progress_) return work();
    std::atomic<bool> done{false};
    std::exception_ptr failed;
    std::thread worker([&] {
        try {
            work();
        } catch (...) {
            failed = std::current_exception();
        }
        done = true;
    });
    // Too late to cancel: the answer is not looked at.
    while (!done) {
        progress_(total_, total_);
        std::this_thread::sleep_for(std::chrono::milliseconds(5));
    }
    worker.join();
    if (failed) std::rethrow_exception(failed);
}

bool IsCodeText(const QString& text) {
    for (QChar c : text)
        if (c.unicode() > 0x7E || c.unicode() <= 0x20) return false;
    return true;
}

void TDBGridEhExport::Write(const QByteArray& bytes) {
    if (out_->write(bytes) != bytes.size()) RaiseWriteError(out_->errorString());
}

void TDBGridEhExport::RaiseWriteError(const QString& why) const {
    throw Exception(QStringLiteral("无法写入文件 %1：%2").arg(fileName_, why));
}

// ---------------------------------------------------------------------------------------------
// Progress

bool ExportWithProgress(TDBGridEhExport& exporter, TDBGridEh* grid, const QString& fileName,
                        bool selectedOnly, QWidget* parent) {
    const TWaitCursor wait;
    QProgressDialog dialog(QStringLiteral("正在导出，请稍候..."), QStringLiteral("取  消"), 0, 1000,
                           parent ? parent->window() : grid->window());
    dialog.setWindowTitle(QStringLiteral("导出"));
    // The grid's font is loaded already; another one would be looked up when the window shows.
    dialog.setFont(grid->font());
    dialog.setWindowModality(Qt::ApplicationModal);
    dialog.setAutoReset(false);
    dialog.setAutoClose(false);
    dialog.setMinimumDuration(std::numeric_limits<int>::max());  // shown by the walk below
    QElapsedTimer started, sinceEvents;
    started.start();
    sinceEvents.start();
    exporter.SetProgress([&](qint64 done, qint64 total) {
        if (sinceEvents.elapsed() < 25) return true;
        sinceEvents.restart();
        dialog.setValue(total > 0 ? int(done * 1000 / total) : 0);
        if (!dialog.isVisible() && started.elapsed() >= 300) dialog.show();
        // Until the modal window shows, repaint without taking input; then it takes the input,
        // and only its cancel button can be used.
        QApplication::processEvents(dialog.isVisible() ? QEventLoop::AllEvents
                                                       : QEventLoop::ExcludeUserInputEvents);
        return !dialog.wasCanceled();
    });
    bool done = false;
    try {
        exporter.ExportToFile(grid, fileName, selectedOnly);
        done = true;
    } catch (const EExportAborted&) {
    } catch (...) {
        exporter.SetProgress({});
        throw;
    }
    exporter.SetProgress({});
    return done;
}

// ---------------------------------------------------------------------------------------------
// CSV and text

struct TDBGridEhDelimitedExport::Encoder {
    QStringEncoder encoder = codepage::Encoder();
};

TDBGridEhDelimitedExport::TDBGridEhDelimitedExport(QString separator, bool quoted)
    : encoder_(std::make_unique<Encoder>()), separator_(std::move(separator)), quoted_(quoted) {}
TDBGridEhDelimitedExport::~TDBGridEhDelimitedExport() = default;

void TDBGridEhDelimitedExport::Begin(const std::vector<int>&, qint64) {
    encoder_ = std::make_unique<Encoder>();
    first_ = true;
}

void TDBGridEhDelimitedExport::Row(TExportRowKind, const std::vector<TExportCell>& cells) {
    QString& line = line_;
    line.clear();
    if (!first_) line += QStringLiteral("\r\n");
    first_ = false;
    for (std::size_t i = 0; i < cells.size(); ++i) {
        if (i > 0) line += separator_;
        if (quoted_) {
            line += QLatin1Char('"');
            const QString& t = cells[i].text;
            if (t.contains(QLatin1Char('"')))
                line += QString(t).replace(QLatin1Char('"'), QStringLiteral("\"\""));
            else
                line += t;
            line += QLatin1Char('"');
        } else {
            line += cells[i].text;
        }
    }
    Write(encoder_->encoder.encode(line));
}

void TDBGridEhDelimitedExport::End() {}

// ---------------------------------------------------------------------------------------------
// RTF: a table on an A4 landscape page; every character outside ASCII as a \uN escape (a signed
// 16-bit number, each half of a surrogate pair on its own), so the file is pure ASCII.

static void AppendRtfText(QByteArray& out, const QString& text) {
    for (int i = 0; i < text.size(); ++i) {
        char16_t u = text[i].unicode();
        switch (u) {
            case u'\\':
                out += "\\\\";
                break;
            case u'{':
                out += "\\{";
                break;
            case u'}':
                out += "\\}";
                break;
            case u'\t':
                out += "\\tab ";
                break;
            case u'\r':
                if (i + 1 < text.size() && text[i + 1] == QLatin1Char('\n')) ++i;
                out += "\\line ";
                break;
            case u'\n':
                out += "\\line ";
                break;
            default:
                if (u < 0x20) break;  // other control characters have no place in a cell
                if (u < 0x80) {
                    out += char(u);
                } else {
                    int n = u > 32767 ? int(u) - 65536 : int(u);
                    out += "\\u";
                    out += QByteArray::number(n);
                    out += '?';
                }
        }
    }
}

namespace {
// A4 landscape in twips, margins of 1.5 cm.
constexpr int kRtfPaperWidth = 16838;
constexpr int kRtfPaperHeight = 11906;
constexpr int kRtfMargin = 850;
constexpr int kRtfCellGap = 20;  // half the space between the texts of neighbouring cells
}  // namespace

void TDBGridEhExportAsRTF::Begin(const std::vector<int>& widths, qint64) {
    const QByteArray paper = "\\paperw" + QByteArray::number(kRtfPaperWidth) + "\\paperh" +
                             QByteArray::number(kRtfPaperHeight);
    const QByteArray margins =
        "\\margl" + QByteArray::number(kRtfMargin) + "\\margr" + QByteArray::number(kRtfMargin) +
        "\\margt" + QByteArray::number(kRtfMargin) + "\\margb" + QByteArray::number(kRtfMargin);
    // The font name is 宋体 in code page 936, as the table's \fcharset134 declares. The page is
    // the grid scaled to the printable width, and so is the grid's 12-pixel font: 7 points keep
    // an 18-digit number on one line in the identity-number column, even in a wider fallback font.
    Write(
        "{\\rtf1\\ansi\\ansicpg936\\deff0\\uc1"
        "{\\fonttbl{\\f0\\fnil\\fcharset134 \\'cb\\'ce\\'cc\\'e5;}}\r\n" +
        paper + margins + "\\landscape\r\n\\sectd\\lndscpsxn\\pgwsxn" +
        QByteArray::number(kRtfPaperWidth) + "\\pghsxn" + QByteArray::number(kRtfPaperHeight) +
        "\\marglsxn" + QByteArray::number(kRtfMargin) + "\\margrsxn" +
        QByteArray::number(kRtfMargin) + "\r\n\\viewkind4\\pard\\plain\\f0\\fs14\r\n");
    // The columns keep the grid's proportions across the printable width.
    const int printable = kRtfPaperWidth - 2 * kRtfMargin;
    qint64 total = 0;
    for (int w : widths) total += std::max(w, 8);
    // A row is never split across two pages.
    rowDef_ = "\\trowd\\trgaph" + QByteArray::number(kRtfCellGap) + "\\trleft0\\trkeep";
    qint64 sum = 0;
    for (int w : widths) {
        sum += std::max(w, 8);
        rowDef_ +=
            "\\clbrdrt\\brdrs\\brdrw10\\clbrdrl\\brdrs\\brdrw10"
            "\\clbrdrb\\brdrs\\brdrw10\\clbrdrr\\brdrs\\brdrw10\\cellx" +
            QByteArray::number(total > 0 ? sum * printable / total : 0);
    }
    rowDef_ += "\r\n";
}

void TDBGridEhExportAsRTF::Row(TExportRowKind kind, const std::vector<TExportCell>& cells) {
    // Paragraph and character settings hold for every cell of the row; the title row repeats
    // at the top of every printed page.
    QByteArray line = rowDef_;
    if (kind == TExportRowKind::Title) line.insert(int(strlen("\\trowd")), "\\trhdr");
    line += kind == TExportRowKind::Title ? "\\pard\\intbl\\plain\\f0\\fs14\\b "
                                          : "\\pard\\intbl\\plain\\f0\\fs14 ";
    for (const TExportCell& c : cells) {
        AppendRtfText(line, c.text);
        line += "\\cell ";
    }
    line += "\\row\r\n";
    Write(line);
}

void TDBGridEhExportAsRTF::End() { Write("\\pard\\par\r\n}"); }

// ---------------------------------------------------------------------------------------------
// HTML: a complete UTF-8 page, well-formed so that an XML reader can read it too. Text cells
// carry the text format of the spreadsheets that open pages (sdnum for one, the class's
// mso-number-format for the other), so an identity number or a key like 0000001 stays as typed.

static void AppendHtmlText(QString& out, const QString& text) {
    for (QChar ch : text) {
        switch (ch.unicode()) {
            case u'&':
                out += QStringLiteral("&amp;");
                break;
            case u'<':
                out += QStringLiteral("&lt;");
                break;
            case u'>':
                out += QStringLiteral("&gt;");
                break;
            case u'"':
                out += QStringLiteral("&quot;");
                break;
            case u'\'':
                out += QStringLiteral("&#39;");
                break;
            case u'\r':
                break;
            case u'\n':
                out += QStringLiteral("<br/>");
                break;
            default:
                if (ch.unicode() < 0x20 && ch != QLatin1Char('\t')) break;
                out += ch;
        }
    }
}

void TDBGridEhExportAsHTML::Begin(const std::vector<int>& widths, qint64) {
    QString title;
    AppendHtmlText(title, QFileInfo(FileName()).completeBaseName());
    QByteArray head =
        "<!DOCTYPE html>\r\n<html>\r\n<head>\r\n<meta charset=\"utf-8\"/>\r\n<title>" +
        title.toUtf8() +
        "</title>\r\n<style>.t{mso-number-format:\"\\@\";}</style>\r\n</head>\r\n<body>\r\n"
        "<table border=\"1\" cellspacing=\"0\" cellpadding=\"2\" "
        "style=\"border-collapse:collapse\">\r\n"
        "<colgroup>";
    for (int w : widths) head += "<col style=\"width:" + QByteArray::number(w) + "px\"/>";
    head += "</colgroup>\r\n";
    Write(head);
    section_ = TExportRowKind::Title;
}

static const char* SectionTag(TExportRowKind kind) {
    switch (kind) {
        case TExportRowKind::Title:
            return "thead";
        case TExportRowKind::Record:
            return "tbody";
        case TExportRowKind::Footer:
            return "tfoot";
    }
    return "tbody";
}

void TDBGridEhExportAsHTML::Row(TExportRowKind kind, const std::vector<TExportCell>& cells) {
    QString out;
    if (kind != section_ || kind == TExportRowKind::Title) {
        if (kind != TExportRowKind::Title)
            out += QStringLiteral("</%1>\r\n").arg(QLatin1String(SectionTag(section_)));
        out += QStringLiteral("<%1>\r\n").arg(QLatin1String(SectionTag(kind)));
        section_ = kind;
    }
    const QLatin1String cell(kind == TExportRowKind::Title ? "th" : "td");
    out += QStringLiteral("<tr>");
    for (const TExportCell& c : cells) {
        out += QLatin1Char('<') + cell;
        if (!c.numeric) out += QStringLiteral(" class=\"t\" sdnum=\"2052;0;@\"");
        out += QLatin1Char('>');
        AppendHtmlText(out, c.text);
        out += QStringLiteral("</") + cell + QLatin1Char('>');
    }
    out += QStringLiteral("</tr>\r\n");
    Write(out.toUtf8());
}

void TDBGridEhExportAsHTML::End() {
    Write(QByteArray("</") + SectionTag(section_) + ">\r\n</table>\r\n</body>\r\n</html>\r\n");
}
