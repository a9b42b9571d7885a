#include "platform/grid/gridexport.h"

#include <QFile>
#include <QFileInfo>

#include "platform/codepage.h"
#include "platform/exception.h"
#include "platform/grid/dbgrideh.h"

// ---------------------------------------------------------------------------------------------
// The walk shared by every format

void TDBGridEhExport::ExportToFile(TDBGridEh* grid, const QString& fileName, bool selectedOnly) {
    TADOQuery* q = grid->DataSet();
    bool open = q && q->Active();
    const QList<TColumnEh*> columns = grid->VisibleColumns();
    std::vector<int> fields, widths;
    for (TColumnEh* c : columns) {
        fields.push_back(open ? q->FindField(c->FieldName()) : -1);
        widths.push_back(c->Width());
    }
    std::vector<int> rows;
    if (selectedOnly) {
        rows = grid->SelectedRows();
    } else if (open) {
        rows.resize(std::size_t(q->RecordCount()));
        for (std::size_t i = 0; i < rows.size(); ++i) rows[i] = int(i);
    }

    Begin(fileName, widths);
    std::vector<TExportCell> cells(columns.size());
    for (int i = 0; i < columns.size(); ++i)
        cells[std::size_t(i)] = {columns[i]->Title().Caption()};
    Row(TExportRowKind::Title, cells);

    for (int row : rows) {
        for (std::size_t i = 0; i < fields.size(); ++i) {
            TExportCell& cell = cells[i];
            int f = fields[i];
            cell.text = f >= 0 ? q->Value(row, f) : QString();
            TFieldKind kind = f >= 0 ? q->Kind(row, f) : TFieldKind::Null;
            cell.numeric = kind == TFieldKind::Integer || kind == TFieldKind::Float;
            cell.number = cell.numeric ? q->VariantValue(row, f).toDouble() : 0;
        }
        Row(TExportRowKind::Record, cells);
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
                totals[i] = std::make_unique<TFooterTotals>(FooterTotals(q, fields[i], &rows));
            static const TFooterTotals none;
            TFooterValue v =
                FooterValueOf(footer, q, fields[i], int(rows.size()), totals[i] ? *totals[i] : none,
                              open ? q->CurrentRow() : -1);
            cells[i] = {v.text, v.numeric, v.number};
        }
        Row(TExportRowKind::Footer, cells);
    }
    End();
}

// ---------------------------------------------------------------------------------------------
// Text files

struct TDBGridEhTextFileExport::File {
    QFile file;
};

TDBGridEhTextFileExport::TDBGridEhTextFileExport() : file_(std::make_unique<File>()) {}
TDBGridEhTextFileExport::~TDBGridEhTextFileExport() = default;

void TDBGridEhTextFileExport::Begin(const QString& fileName, const std::vector<int>&) {
    file_->file.setFileName(fileName);
    if (!file_->file.open(QIODevice::WriteOnly | QIODevice::Truncate))
        throw Exception(
            QStringLiteral("无法创建文件 %1：%2").arg(fileName, file_->file.errorString()));
}

void TDBGridEhTextFileExport::Write(const QByteArray& bytes) {
    if (file_->file.write(bytes) != bytes.size())
        throw Exception(QStringLiteral("无法写入文件 %1：%2")
                            .arg(file_->file.fileName(), file_->file.errorString()));
}

void TDBGridEhTextFileExport::End() {
    bool ok = file_->file.flush();
    file_->file.close();
    if (!ok || file_->file.error() != QFileDevice::NoError)
        throw Exception(QStringLiteral("无法写入文件 %1：%2")
                            .arg(file_->file.fileName(), file_->file.errorString()));
}

// ---------------------------------------------------------------------------------------------
// CSV and text

void TDBGridEhDelimitedExport::Begin(const QString& fileName, const std::vector<int>& widths) {
    TDBGridEhTextFileExport::Begin(fileName, widths);
    first_ = true;
}

void TDBGridEhDelimitedExport::Row(TExportRowKind, const std::vector<TExportCell>& cells) {
    QString line;
    if (!first_) line = QStringLiteral("\r\n");
    first_ = false;
    for (std::size_t i = 0; i < cells.size(); ++i) {
        if (i > 0) line += separator_;
        if (quoted_) {
            QString t = cells[i].text;
            line += QLatin1Char('"') + t.replace(QLatin1Char('"'), QStringLiteral("\"\"")) +
                    QLatin1Char('"');
        } else {
            line += cells[i].text;
        }
    }
    Write(codepage::FromUnicode(line));
}

// ---------------------------------------------------------------------------------------------
// RTF: a table; every character outside ASCII as a \uN escape (a signed 16-bit number, each half
// of a surrogate pair on its own), so the file is pure ASCII.

static QByteArray RtfText(const QString& text) {
    QByteArray out;
    out.reserve(text.size() * 2);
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
                    out += "\\u" + QByteArray::number(n) + '?';
                }
        }
    }
    return out;
}

void TDBGridEhExportAsRTF::Begin(const QString& fileName, const std::vector<int>& widths) {
    TDBGridEhTextFileExport::Begin(fileName, widths);
    // The font name is 宋体 in code page 936, as the table's \fcharset134 declares.
    Write(
        "{\\rtf1\\ansi\\ansicpg936\\deff0\\uc1"
        "{\\fonttbl{\\f0\\fnil\\fcharset134 \\'cb\\'ce\\'cc\\'e5;}}\r\n"
        "\\viewkind4\\pard\\plain\\f0\\fs18\r\n");
    rowDef_ = "\\trowd\\trgaph60\\trleft0";
    int right = 0;
    for (int w : widths) {
        right += std::max(w, 8) * 15;  // pixels to twips
        rowDef_ +=
            "\\clbrdrt\\brdrs\\brdrw10\\clbrdrl\\brdrs\\brdrw10"
            "\\clbrdrb\\brdrs\\brdrw10\\clbrdrr\\brdrs\\brdrw10\\cellx" +
            QByteArray::number(right);
    }
    rowDef_ += "\r\n";
}

void TDBGridEhExportAsRTF::Row(TExportRowKind kind, const std::vector<TExportCell>& cells) {
    // Paragraph and character settings hold for every cell of the row.
    QByteArray line = rowDef_;
    line += kind == TExportRowKind::Title ? "\\pard\\intbl\\plain\\f0\\fs18\\b "
                                          : "\\pard\\intbl\\plain\\f0\\fs18 ";
    for (const TExportCell& c : cells) {
        line += RtfText(c.text);
        line += "\\cell ";
    }
    line += "\\row\r\n";
    Write(line);
}

void TDBGridEhExportAsRTF::End() {
    Write("\\pard\\par\r\n}");
    TDBGridEhTextFileExport::End();
}

// ---------------------------------------------------------------------------------------------
// HTML: a complete UTF-8 page, well-formed so that an XML reader can read it too.

static QByteArray HtmlText(const QString& text) {
    QString out;
    out.reserve(text.size());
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
    return out.toUtf8();
}

void TDBGridEhExportAsHTML::Begin(const QString& fileName, const std::vector<int>& widths) {
    TDBGridEhTextFileExport::Begin(fileName, widths);
    QByteArray head =
        "<!DOCTYPE html>\r\n<html>\r\n<head>\r\n<meta charset=\"utf-8\"/>\r\n<title>" +
        HtmlText(QFileInfo(fileName).completeBaseName()) +
        "</title>\r\n</head>\r\n<body>\r\n"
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
    QByteArray out;
    if (kind != section_ || kind == TExportRowKind::Title) {
        if (kind != TExportRowKind::Title) out += QByteArray("</") + SectionTag(section_) + ">\r\n";
        out += QByteArray("<") + SectionTag(kind) + ">\r\n";
        section_ = kind;
    }
    const char* cell = kind == TExportRowKind::Title ? "th" : "td";
    out += "<tr>";
    for (const TExportCell& c : cells) {
        out += QByteArray("<") + cell + ">" + HtmlText(c.text) + "</" + cell + ">";
    }
    out += "</tr>\r\n";
    Write(out);
}

void TDBGridEhExportAsHTML::End() {
    Write(QByteArray("</") + SectionTag(section_) + ">\r\n</table>\r\n</body>\r\n</html>\r\n");
    TDBGridEhTextFileExport::End();
}
