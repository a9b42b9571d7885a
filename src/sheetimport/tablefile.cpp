/*
 * Turns rows of text into a .csv or .xlsx file. WriteTableFile picks the format from the suffix,
 * Csv or Xlsx builds the whole file in memory, and Save gets only finished bytes, so a failure
 * while building leaves a file already at the path as it was. An .xlsx is a zip of six parts: five
 * constant texts and the sheet that SheetXml writes. Failures of the zip library and of writing
 * the file become an ESheetError with the path and the reason.
 */
#include "sheetimport/tablefile.h"

#include <zip.h>

#include <QDir>
#include <QFileInfo>
#include <QSaveFile>
#include <QXmlStreamWriter>

#include "platform/codepage.h"
#include "platform/dynlib/dynlib.h"
#include "platform/files/files.h"
#include "sheetimport/sheetreader.h"

namespace {

// Returns the error rather than throwing it, so that Xlsx can release its zip handles before the
// throw.
ESheetError WriteFailed(const QString& path, const QString& why) {
    return ESheetError(
        QStringLiteral("无法写入文件 %1：%2").arg(QDir::toNativeSeparators(path), why));
}

// QSaveFile writes to a temporary file and renames it on commit. A throw before that drops the
// temporary file, and what stood at `path` stays.
void Save(const QString& path, const QByteArray& bytes) {
    QSaveFile file(path);
    if (!file.open(QIODevice::WriteOnly)) throw WriteFailed(path, file.errorString());
    if (file.write(bytes) != bytes.size() || !file.commit())
        throw WriteFailed(path, file.errorString());
    // Only after the commit does `path` name the new file, so its rights are set last.
    files::MakeOwnerOnly(path);
}

// ---- .csv ------------------------------------------------------------------------------------

// A spreadsheet reads a long run of digits as a number and loses its last ones, and drops
// leading zeros: such a cell is written as the formula ="...", which it shows as that text.
bool NeedsTextFormula(const QString& text) {
    // A lone digit, 0 included, loses nothing as a number and stays a plain cell.
    if (text.size() < 2) return false;
    for (QChar c : text)
        if (c < u'0' || c > u'9') return false;
    // Eleven digits pass unless they start with 0: 12345678901 stays a plain cell, while 007 and
    // an 18-digit number become formulas. An identity number ending in X has already returned
    // false in the loop.
    return text.size() > 11 || text.startsWith(u'0');
}

QByteArray Csv(const QList<QStringList>& rows) {
    QString out;
    for (const QStringList& row : rows) {
        QStringList cells;
        for (const QString& text : row) {
            if (NeedsTextFormula(text)) {
                // The text is all digits here, so it holds no quote to double: 007 is written as
                // ="007".
                cells << QStringLiteral("=\"") + text + u'"';
            } else {
                QString quoted = text;
                // A quote inside a quoted cell is doubled: a"b becomes "a""b". Commas and line
                // breaks need nothing more than the outer quotes.
                quoted.replace(u'"', QLatin1String("\"\""));
                cells << u'"' + quoted + u'"';
            }
        }
        out += cells.join(u',') + QLatin1String("\r\n");
    }
    return codepage::FromUnicode(out);
}

// ---- .xlsx -----------------------------------------------------------------------------------

// Characters XML cannot hold are written as _xHHHH_, as spreadsheets do.
QString XmlText(const QString& text) {
    QString out;
    for (QChar c : text) {
        const char16_t u = c.unicode();
        // Tab, line feed and carriage return are the only characters below 0x20 that XML 1.0
        // allows, so they pass unchanged.
        if (u < 0x20 && u != u'\t' && u != u'\n' && u != u'\r')
            out += QStringLiteral("_x%1_").arg(int(u), 4, 16, QLatin1Char('0')).toUpper();
        else
            out += c;
    }
    return out;
}

// Turns a zero-based column into its letters, last letter first. There is no digit for zero, hence
// the 1 taken off at each step: 27 becomes 28, gives B, leaves 1, gives A, so the name is AB; 25
// is Z and 26 is AA.
QString ColumnName(int column) {
    QString name;
    for (++column; column > 0; column = (column - 1) / 26)
        name.prepend(QChar(char16_t(u'A' + (column - 1) % 26)));
    return name;
}

QByteArray SheetXml(const QList<QStringList>& rows) {
    QByteArray bytes;
    QXmlStreamWriter xml(&bytes);
    xml.writeStartDocument(QStringLiteral("1.0"), true);
    xml.writeStartElement(QStringLiteral("worksheet"));
    xml.writeDefaultNamespace(
        QStringLiteral("http://schemas.openxmlformats.org/spreadsheetml/2006/main"));
    // One col element sets the width of columns 1 to `widest`. A table without cells gets no cols
    // element, since a range ending at 0 would not be valid. The format wants cols before
    // sheetData.
    int widest = 0;
    for (const QStringList& row : rows) widest = std::max(widest, int(row.size()));
    if (widest > 0) {
        xml.writeStartElement(QStringLiteral("cols"));
        xml.writeEmptyElement(QStringLiteral("col"));
        xml.writeAttribute(QStringLiteral("min"), QStringLiteral("1"));
        xml.writeAttribute(QStringLiteral("max"), QString::number(widest));
        xml.writeAttribute(QStringLiteral("width"), QStringLiteral("22"));
        xml.writeAttribute(QStringLiteral("customWidth"), QStringLiteral("1"));
        // Closes cols; the empty element col closes itself.
        xml.writeEndElement();
    }
    xml.writeStartElement(QStringLiteral("sheetData"));
    for (int r = 0; r < rows.size(); ++r) {
        xml.writeStartElement(QStringLiteral("row"));
        xml.writeAttribute(QStringLiteral("r"), QString::number(r + 1));
        const QStringList& row = rows.at(r);
        for (int c = 0; c < row.size(); ++c) {
            xml.writeStartElement(QStringLiteral("c"));
            xml.writeAttribute(QStringLiteral("r"), ColumnName(c) + QString::number(r + 1));
            xml.writeAttribute(QStringLiteral("s"), QStringLiteral("1"));  // text format "@"
            // An empty cell still carries the text style, so that what is typed into it later
            // stays text, but it has no type and no content.
            if (!row.at(c).isEmpty()) {
                xml.writeAttribute(QStringLiteral("t"), QStringLiteral("inlineStr"));
                xml.writeStartElement(QStringLiteral("is"));
                xml.writeStartElement(QStringLiteral("t"));
                // Without this a reader may drop blanks at the start and end of the text.
                xml.writeAttribute(QStringLiteral("xml:space"), QStringLiteral("preserve"));
                xml.writeCharacters(XmlText(row.at(c)));
                xml.writeEndElement();
                xml.writeEndElement();
            }
            xml.writeEndElement();
        }
        xml.writeEndElement();
    }
    xml.writeEndElement();
    xml.writeEndElement();
    xml.writeEndDocument();
    return bytes;
}

// A part added to the list in Xlsx needs its content type here, unless one of the two defaults by
// extension fits it.
const char kContentTypes[] =
    R"(<?xml version="1.0" encoding="UTF-8" standalone="yes"?>)"
    R"(<Types xmlns="http://schemas.openxmlformats.org/package/2006/content-types">)"
    R"(<Default Extension="rels" ContentType="application/vnd.openxmlformats-package.relationships+xml"/>)"
    R"(<Default Extension="xml" ContentType="application/xml"/>)"
    R"(<Override PartName="/xl/workbook.xml" ContentType="application/vnd.openxmlformats-officedocument.spreadsheetml.sheet.main+xml"/>)"
    R"(<Override PartName="/xl/worksheets/sheet1.xml" ContentType="application/vnd.openxmlformats-officedocument.spreadsheetml.worksheet+xml"/>)"
    R"(<Override PartName="/xl/styles.xml" ContentType="application/vnd.openxmlformats-officedocument.spreadsheetml.styles+xml"/>)"
    R"(</Types>)";

const char kRootRels[] =
    R"(<?xml version="1.0" encoding="UTF-8" standalone="yes"?>)"
    R"(<Relationships xmlns="http://schemas.openxmlformats.org/package/2006/relationships">)"
    R"(<Relationship Id="rId1" Type="http://schemas.openxmlformats.org/officeDocument/2006/relationships/officeDocument" Target="xl/workbook.xml"/>)"
    R"(</Relationships>)";

// The r:id of the sheet must match an Id in kWorkbookRels, where rId1 leads to sheet1.xml.
const char kWorkbook[] =
    R"(<?xml version="1.0" encoding="UTF-8" standalone="yes"?>)"
    R"(<workbook xmlns="http://schemas.openxmlformats.org/spreadsheetml/2006/main" )"
    R"(xmlns:r="http://schemas.openxmlformats.org/officeDocument/2006/relationships">)"
    R"(<sheets><sheet name="未导入的行" sheetId="1" r:id="rId1"/></sheets></workbook>)";

const char kWorkbookRels[] =
    R"(<?xml version="1.0" encoding="UTF-8" standalone="yes"?>)"
    R"(<Relationships xmlns="http://schemas.openxmlformats.org/package/2006/relationships">)"
    R"(<Relationship Id="rId1" Type="http://schemas.openxmlformats.org/officeDocument/2006/relationships/worksheet" Target="worksheets/sheet1.xml"/>)"
    R"(<Relationship Id="rId2" Type="http://schemas.openxmlformats.org/officeDocument/2006/relationships/styles" Target="styles.xml"/>)"
    R"(</Relationships>)";

// Style 1 is the text format, so that a number typed into a cell again stays text.
const char kStyles[] =
    R"(<?xml version="1.0" encoding="UTF-8" standalone="yes"?>)"
    R"(<styleSheet xmlns="http://schemas.openxmlformats.org/spreadsheetml/2006/main">)"
    R"(<fonts count="1"><font><sz val="11"/><name val="宋体"/><charset val="134"/></font></fonts>)"
    R"(<fills count="2"><fill><patternFill patternType="none"/></fill>)"
    R"(<fill><patternFill patternType="gray125"/></fill></fills>)"
    R"(<borders count="1"><border><left/><right/><top/><bottom/><diagonal/></border></borders>)"
    R"(<cellStyleXfs count="1"><xf numFmtId="0" fontId="0" fillId="0" borderId="0"/></cellStyleXfs>)"
    R"(<cellXfs count="2"><xf numFmtId="0" fontId="0" fillId="0" borderId="0" xfId="0"/>)"
    R"(<xf numFmtId="49" fontId="0" fillId="0" borderId="0" xfId="0" applyNumberFormat="1"/></cellXfs>)"
    R"(<cellStyles count="1"><cellStyle name="Normal" xfId="0" builtinId="0"/></cellStyles>)"
    R"(</styleSheet>)";

// Builds the archive in memory; `path` serves only the error messages.
QByteArray Xlsx(const QList<QStringList>& rows, const QString& path) {
    const QByteArray sheet = SheetXml(rows);
    // The zip sources below point into these byte arrays without copying them, and zip_close is
    // what reads them, so `parts` must live until the archive is closed.
    const struct {
        const char* name;
        QByteArray data;
    } parts[] = {
        {"[Content_Types].xml", QByteArray(kContentTypes)},
        {"_rels/.rels", QByteArray(kRootRels)},
        {"xl/workbook.xml", QByteArray(kWorkbook)},
        {"xl/_rels/workbook.xml.rels", QByteArray(kWorkbookRels)},
        {"xl/styles.xml", QByteArray(kStyles)},
        {"xl/worksheets/sheet1.xml", sheet},
    };
    QString missing;
    if (!dynlib::LibZip().Open(&missing)) throw WriteFailed(path, missing);
    zip_error_t error;
    zip_error_init(&error);
    zip_source_t* buffer = zip_source_buffer_create(nullptr, 0, 0, &error);
    zip_t* zip = buffer ? zip_open_from_source(buffer, ZIP_TRUNCATE, &error) : nullptr;
    if (!zip) {
        // Copied before zip_error_fini, which frees the text.
        const QString why = QString::fromUtf8(zip_error_strerror(&error));
        // An open that fails does not take over the buffer, so it is freed here.
        if (buffer) zip_source_free(buffer);
        zip_error_fini(&error);
        throw WriteFailed(path, why);
    }
    zip_error_fini(&error);
    // A successful open has taken over the buffer, and closing the archive gives up that
    // reference. This one of our own is released by `fail` or after the read.
    zip_source_keep(buffer);  // the archive's bytes are read from it after closing
    auto fail = [&](const QString& why) {
        zip_discard(zip);
        zip_source_free(buffer);
        return WriteFailed(path, why);
    };
    for (const auto& part : parts) {
        zip_source_t* source = zip_source_buffer(zip, part.data.constData(), part.data.size(), 0);
        if (!source || zip_file_add(zip, part.name, source, ZIP_FL_ENC_UTF_8) < 0) {
            // zip_file_add takes over the source only when it succeeds; a refused one is still
            // ours to free.
            if (source) zip_source_free(source);
            throw fail(QString::fromUtf8(zip_strerror(zip)));
        }
    }
    // After a failed close the archive is still open, so `fail` may discard it. After a good one
    // `zip` is gone and must not be used.
    if (zip_close(zip) != 0) throw fail(QString::fromUtf8(zip_strerror(zip)));
    QByteArray bytes;
    zip_stat_t st;
    zip_stat_init(&st);
    if (zip_source_stat(buffer, &st) == 0 && (st.valid & ZIP_STAT_SIZE) &&
        zip_source_open(buffer) == 0) {
        bytes.resize(qsizetype(st.size));
        const zip_int64_t n = zip_source_read(buffer, bytes.data(), st.size);
        zip_source_close(buffer);
        // A short read is treated like a failed stat or open: `bytes` ends up empty, and the one
        // test below reports them all.
        if (n != zip_int64_t(st.size)) bytes.clear();
    }
    zip_source_free(buffer);
    if (bytes.isEmpty()) throw WriteFailed(path, QStringLiteral("压缩失败"));
    return bytes;
}

}  // namespace

// The suffix is compared without regard to case: LIST.CSV is a .csv, while a name with no suffix
// or another one gets .xlsx content.
void WriteTableFile(const QString& path, const QList<QStringList>& rows) {
    const bool csv =
        QFileInfo(path).suffix().compare(QLatin1String("csv"), Qt::CaseInsensitive) == 0;
    Save(path, csv ? Csv(rows) : Xlsx(rows, path));
}
