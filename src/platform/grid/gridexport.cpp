#include "platform/grid/gridexport.h"

#include <QApplication>
#include <QElapsedTimer>
#include <QFileInfo>
#include <QPointer>
#include <QSaveFile>
#include <QStringEncoder>
#include <QTimer>
#include <atomic>
#include <chrono>
#include <cmath>
#include <exception>
#include <thread>

#include "platform/ado/ado.h"
#include "platform/codepage.h"
#include "platform/files/files.h"
#include "platform/grid/dbgrideh.h"

// ---------------------------------------------------------------------------------------------
// The walk shared by every format

TDBGridEhExport::TDBGridEhExport() = default;
TDBGridEhExport::~TDBGridEhExport() = default;

TExportPlan PlanExport(TDBGridEh* grid, bool selectedOnly) {
    TExportPlan plan;
    TADOQuery* q = grid->DataSet();
    const bool open = q && q->Active();
    plan.query = open ? q : nullptr;
    const QList<TColumnEh*> columns = grid->VisibleColumns();
    for (TColumnEh* c : columns) {
        plan.fields.push_back(open ? q->FindField(c->FieldName()) : -1);
        plan.widths.push_back(c->Width());
        plan.captions.push_back(c->Title().Caption());
    }
    // All records, or the ones selected (the current record unless everything is).
    if (selectedOnly && grid->Selection().SelectionType() != gstAll) {
        plan.picked = grid->SelectedRows();
        plan.some = true;
    }
    plan.footers.resize(std::size_t(grid->FooterRowCount()));
    for (std::size_t r = 0; r < plan.footers.size(); ++r)
        for (TColumnEh* c : columns) plan.footers[r].push_back(c->FooterOfRow(int(r)));
    plan.sums = grid->SumList().Active();
    plan.current = open ? q->CurrentRow() : -1;
    return plan;
}

void TDBGridEhExport::ExportToFile(TDBGridEh* grid, const QString& fileName, bool selectedOnly) {
    if (TADOQuery* q = grid->DataSet(); q && q->Active()) q->RecordCount();
    ExportPlanned(PlanExport(grid, selectedOnly), fileName);
}

void TDBGridEhExport::ExportPlanned(const TExportPlan& plan, const QString& fileName) {
    const TADOQuery* q = plan.query;
    const std::vector<int>& fields = plan.fields;
    const std::vector<int>* rows = plan.some ? &plan.picked : nullptr;
    const qint64 count = rows ? qint64(rows->size()) : (q ? q->RecordCount() : 0);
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

    Begin(plan.widths, 1 + count + qint64(plan.footers.size()));
    std::vector<TExportCell> cells(fields.size());
    for (std::size_t i = 0; i < fields.size(); ++i) cells[i] = {plan.captions[i]};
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
    for (const std::vector<TColumnFooterEh>& footers : plan.footers) {
        for (std::size_t i = 0; i < fields.size(); ++i) {
            const TColumnFooterEh& footer = footers[i];
            bool computed = footer.ValueType != fvtStaticText && footer.ValueType != fvtNon;
            if (computed && !plan.sums) {
                cells[i] = {};
                continue;
            }
            if ((footer.ValueType == fvtSum || footer.ValueType == fvtAvg) && !totals[i])
                totals[i] = std::make_unique<TFooterTotals>(FooterTotals(q, fields[i], rows));
            static const TFooterTotals none;
            TFooterValue v = FooterValueOf(footer, q, fields[i], int(count),
                                           totals[i] ? *totals[i] : none, plan.current);
            cells[i] = {v.text, v.numeric, v.number};
        }
        Row(TExportRowKind::Footer, cells);
    }
    End();
    progress(count);
    // Forcing a large file to disk takes a while; too late to cancel then.
    if (!out_->commit()) RaiseWriteError(out_->errorString());
    // A file replaced keeps the rights of the one before it.
    files::MakeOwnerOnly(fileName_);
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

void ExportAside(std::unique_ptr<TDBGridEhExport> exporter, TDBGridEh* grid,
                 const QString& fileName, bool selectedOnly, QWidget* starter,
                 std::function<void(const TAsideOutcome&)> finished) {
    TADOQuery* q = grid->DataSet();
    QPointer<TDBGridEh> alive(grid);
    // A list still coming is taken once its last rows are in, fetched meanwhile in slices
    // between the events.
    if (q && q->Active() && q->Fetching()) {
        QPointer<QWidget> by(starter);
        auto* wait = new QTimer(grid);
        wait->setInterval(20);
        auto e = std::make_shared<std::unique_ptr<TDBGridEhExport>>(std::move(exporter));
        QObject::connect(wait, &QTimer::timeout, grid,
                         [wait, e, alive, q, fileName, selectedOnly, by, finished] {
                             if (!alive || !by) return wait->deleteLater();
                             if (q->Active() && q->Fetching()) return;
                             wait->deleteLater();
                             ExportAside(std::move(*e), alive, fileName, selectedOnly, by,
                                         finished);
                         });
        wait->start();
        return;
    }
    auto plan = std::make_shared<TExportPlan>(PlanExport(grid, selectedOnly));
    std::shared_ptr<TDBGridEhExport> writer(std::move(exporter));
    TAsideOrder order;
    order.starter = starter ? starter : grid;
    order.title = QStringLiteral("导出");
    order.text = QStringLiteral("正在导出，请稍候...");
    // The rows written are the list's own: nothing may write the database until they are.
    order.like = plan->query ? q->Connection() : nullptr;
    RunAside(
        order,
        [plan, writer, fileName](TAsideTask& task) {
            writer->SetProgress([&task](qint64 done, qint64 total) {
                task.Progress(done, total);
                return true;
            });
            writer->ExportPlanned(*plan, fileName);
        },
        std::move(finished));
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
