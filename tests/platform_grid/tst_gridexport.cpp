// Every export is read back by a reader that is not the writer: libfreexl and libgsf for .xls,
// openpyxl for .xlsx, Qt's XML reader for the page, and strict byte-level readers written here for
// RTF, CSV and text.
#include <freexl.h>
#include <gsf/gsf-infile-msole.h>
#include <gsf/gsf-infile.h>
#include <gsf/gsf-input-stdio.h>

#include <QDir>
#include <QFile>
#include <QHeaderView>
#include <QJsonArray>
#include <QJsonDocument>
#include <QJsonObject>
#include <QProcess>
#include <QStringDecoder>
#include <QTableView>
#include <QTemporaryDir>
#include <QTest>
#include <QXmlStreamReader>
#include <memory>

#include "platform/codepage.h"
#include "platform/exception.h"
#include "platform/grid/dbgrideh.h"
#include "platform/grid/exportformats.h"
#include "platform/grid/gridexport.h"
#include "testsupport.h"
#include "tst_grid.h"

using Table = QList<QStringList>;

namespace {

const QString kId1 = mkdb::IdNumberFor(1);
const QString kId2 = mkdb::IdNumberFor(2);
const QString kId3 = mkdb::IdNumberFor(3);
// U+20000 lies outside the basic plane; U+AC00 is above 32767.
const QString kRare = QString::fromUtf16(u"\U00020000\uAC00");

// Registrations with Chinese names, 18-digit numbers, a key with leading zeros, a telephone
// with one, an empty telephone, a missing address, quotes, ";" and markup characters. Visible
// columns in the order shown: Name moved before ID, SmallID hidden.
struct ExportFixture {
    ProgramDir pd;
    TADOQuery q;
    TDataSource ds;
    TDBGridEh grid;

    ExportFixture() {
        const char* insert =
            "Insert Into Info_Students (ID, ClassID, Name, CID, Tel, Address, SmallID) "
            "Values (?, ?, ?, ?, ?, ?, ?)";
        ExecBound(pd.Connection(), insert,
                  {"0000001", 3, "张三", kId1, "01062345678", "北京市\"海淀\"区;1号", "x"});
        ExecBound(pd.Connection(), insert, {"0000002", 13, "李四<&>", kId2, "", QVariant(), "y"});
        ExecBound(pd.Connection(), insert,
                  {"0000003", 7, kRare, kId3, "13800000000", "x\\y{z}'", "z"});
        q.SetConnection(pd.Connection());
        q.SQL.Add(
            "Select ID, Name, CID, Tel, Address, ClassID, ClassID * 0.5 As Half, SmallID "
            "From Info_Students Order by ID");
        q.Open();
        ds.SetDataSet(&q);
        TDBGridColumnsEh& c = grid.Columns();
        c.Add("ID", "编号", 60);
        c.Add("Name", "姓名", 60);
        c.Add("CID", "身份证", 132);
        c.Add("Tel", "电话", 121);
        c.Add("Address", "详细家庭地址", 110);
        c.Add("ClassID", "班级", 50);
        c.Add("Half", "一半", 50);
        c.Add("SmallID", "原编号", 50)->SetVisible(false);
        grid.SetDataSource(&ds);
        grid.View()->horizontalHeader()->moveSection(1, 0);

        grid.SumList().SetActive(true);
        grid.SetFooterRowCount(2);
        TColumnFooterEh* f = c[1]->Footers().Add();
        f->ValueType = fvtStaticText;
        f->Value = "记录数:";
        f = c[1]->Footers().Add();
        f->ValueType = fvtStaticText;
        f->Value = "合  计:";
        c[0]->Footer().ValueType = fvtCount;
        c[5]->Footers().Add();
        c[5]->Footers().Add()->ValueType = fvtSum;
        c[6]->Footers().Add();
        c[6]->Footers().Add()->ValueType = fvtAvg;
    }
};

const Table kExpected{
    {"姓名", "编号", "身份证", "电话", "详细家庭地址", "班级", "一半"},
    {"张三", "0000001", kId1, "01062345678", "北京市\"海淀\"区;1号", "3", "1.5"},
    {"李四<&>", "0000002", kId2, "", "", "13", "6.5"},
    {kRare, "0000003", kId3, "13800000000", "x\\y{z}'", "7", "3.5"},
    {"记录数:", "3", "", "", "", "", ""},
    {"合  计:", "3", "", "", "", "23", "3.83333333333333"},
};

QByteArray ReadAll(const QString& path) {
    QFile f(path);
    if (!f.open(QIODevice::ReadOnly)) return {};
    return f.readAll();
}

// Text in a code page, refused when any byte sequence is invalid.
QString DecodeStrict(const QByteArray& bytes, const char* encoding, bool* ok) {
    // The 8-bit code page through the program's own code-page layer: a Qt for Windows without
    // ICU knows no code page by name.
    QStringDecoder dec = qstrcmp(encoding, "UTF-8") == 0 ? QStringDecoder(QStringConverter::Utf8)
                                                         : codepage::Decoder();
    QString s = dec.decode(bytes);
    *ok = !dec.hasError();
    return s;
}

// ---- .xls through libfreexl

struct XlsCell {
    int type = FREEXL_CELL_NULL;
    QString text;  // numbers as the shortest exact text
};

struct XlsBook {
    QString error;
    QList<QList<QList<XlsCell>>> sheets;  // sheet, row, column
};

XlsBook ReadXls(const QString& path) {
    XlsBook book;
    const void* h = nullptr;
    if (freexl_open(QFile::encodeName(path).constData(), &h) != FREEXL_OK) {
        book.error = "freexl_open failed";
        return book;
    }
    unsigned int sheets = 0;
    freexl_get_info(h, FREEXL_BIFF_SHEET_COUNT, &sheets);
    for (unsigned int s = 0; s < sheets; ++s) {
        freexl_select_active_worksheet(h, static_cast<unsigned short>(s));
        unsigned int rows = 0;
        unsigned short cols = 0;
        freexl_worksheet_dimensions(h, &rows, &cols);
        QList<QList<XlsCell>> sheet;
        for (unsigned int r = 0; r < rows; ++r) {
            QList<XlsCell> line;
            for (unsigned short c = 0; c < cols; ++c) {
                FreeXL_CellValue v;
                XlsCell cell;
                if (freexl_get_cell_value(h, r, c, &v) != FREEXL_OK) {
                    book.error = QStringLiteral("cell %1,%2 unreadable").arg(r).arg(c);
                    break;
                }
                cell.type = v.type;
                if (v.type == FREEXL_CELL_INT) cell.text = QString::number(v.value.int_value);
                if (v.type == FREEXL_CELL_DOUBLE)
                    cell.text = QString::number(v.value.double_value, 'g', 15);
                if (v.type == FREEXL_CELL_TEXT || v.type == FREEXL_CELL_SST_TEXT)
                    cell.text = QString::fromUtf8(v.value.text_value);
                line << cell;
            }
            sheet << line;
        }
        book.sheets << sheet;
    }
    freexl_close(h);
    return book;
}

Table XlsTexts(const QList<QList<XlsCell>>& sheet) {
    Table t;
    for (const auto& line : sheet) {
        QStringList l;
        for (const XlsCell& c : line) l << c.text;
        t << l;
    }
    return t;
}

Table ReadXlsTable(const QString& path, QString* error) {
    XlsBook b = ReadXls(path);
    *error = b.error;
    if (b.sheets.size() != 1) *error += QStringLiteral(" sheets: %1").arg(b.sheets.size());
    return b.sheets.isEmpty() ? Table{} : XlsTexts(b.sheets.first());
}

// ---- .xlsx through openpyxl (Debian's python3; a Windows test under Wine cannot start it)

// What the script prints of the workbook at `path`, as JSON.
QJsonObject Openpyxl(const QString& script, const QString& path, QString* error) {
    QProcess py;
    py.start(QStringLiteral("/usr/bin/python3"),
             {QStringLiteral("-c"), QStringLiteral("import json,sys,openpyxl\n") + script, path});
    if (!py.waitForFinished(300000) || py.exitCode() != 0) {
        *error = "openpyxl: " + QString::fromUtf8(py.readAllStandardError());
        return {};
    }
    return QJsonDocument::fromJson(py.readAllStandardOutput()).object();
}

// Numbers as the shortest exact text, as the .xls reader gives them.
QString XlsxText(const QJsonValue& v) {
    return v.isDouble() ? QString::number(v.toDouble(), 'g', 15) : v.toString();
}

// The first sheet, every cell as [type, value, number format]; the page setup.
const char kXlsxWhole[] =
    "wb=openpyxl.load_workbook(sys.argv[1])\n"
    "ws=wb.worksheets[0]\n"
    "ps=ws.page_setup\n"
    "fit=ws.sheet_properties.pageSetUpPr\n"
    "print(json.dumps({'sheets':len(wb.worksheets),"
    "'rows':[[[type(c.value).__name__,c.value,c.number_format] for c in r] for r in "
    "ws.iter_rows()],"
    "'orientation':ps.orientation,'paper':ps.paperSize,'fitToPage':bool(fit and fit.fitToPage),"
    "'fitToWidth':1 if ps.fitToWidth is None else ps.fitToWidth,"  // 1 when left out
    "'fitToHeight':ps.fitToHeight,'titles':ws.print_title_rows,"
    "'gridLines':ws.print_options.gridLines,"
    "'widths':{k:d.width for k,d in ws.column_dimensions.items()}}))\n";

Table ReadXlsxTable(const QString& path, QString* error) {
    const QJsonObject book = Openpyxl(QString::fromLatin1(kXlsxWhole), path, error);
    if (book.value("sheets").toInt() != 1)
        *error += QStringLiteral(" sheets: %1").arg(book.value("sheets").toInt());
    Table t;
    for (const QJsonValue& row : book.value("rows").toArray()) {
        QStringList line;
        for (const QJsonValue& cell : row.toArray()) line << XlsxText(cell.toArray().at(1));
        t << line;
    }
    return t;
}

// ---- RTF: groups, control words, \uN with one fallback character, \'hh, escaped symbols

Table ReadRtf(const QString& path, QString* error) {
    const QByteArray b = ReadAll(path);
    Table rows;
    for (char ch : b)
        if (uchar(ch) >= 0x80) {
            *error = "a byte outside ASCII";
            return rows;
        }
    if (!b.startsWith("{\\rtf1")) *error = "no \\rtf1 header";
    if (!b.contains("\\fcharset134") || !b.contains("\\uc1")) *error += " no Chinese font / \\uc1";
    // Units above 32767 as negative numbers, a surrogate pair as two escapes.
    if (!b.contains("\\u-10176?\\u-9216?\\u-21504?")) *error += " escapes of U+20000 U+AC00";

    QStringList row;
    QString cell;
    QByteArray fontBytes;
    int depth = 0, fontDepth = -1;
    int i = 0;
    while (i < b.size()) {
        char ch = b[i];
        if (ch == '{') {
            ++depth;
            ++i;
        } else if (ch == '}') {
            if (depth == fontDepth) fontDepth = -1;
            if (--depth < 0) {
                *error += " unbalanced }";
                return rows;
            }
            ++i;
            if (depth == 0 && i != b.size()) *error += " text after the document";
        } else if (ch == '\\') {
            ++i;
            if (i >= b.size()) break;
            char c = b[i];
            if (std::isalpha(uchar(c))) {
                int start = i;
                while (i < b.size() && std::isalpha(uchar(b[i]))) ++i;
                QByteArray word = b.mid(start, i - start);
                int nstart = i;
                if (i < b.size() && b[i] == '-') ++i;
                while (i < b.size() && std::isdigit(uchar(b[i]))) ++i;
                QByteArray num = b.mid(nstart, i - nstart);
                if (i < b.size() && b[i] == ' ') ++i;
                if (word == "fonttbl") fontDepth = depth;
                if (fontDepth >= 0) continue;
                if (word == "u") {
                    int n = num.toInt();
                    cell += QChar(char16_t(n < 0 ? n + 65536 : n));
                    ++i;  // the fallback character
                } else if (word == "cell") {
                    row << cell;
                    cell.clear();
                } else if (word == "row") {
                    rows << row;
                    row.clear();
                } else if (word == "tab") {
                    cell += '\t';
                } else if (word == "line") {
                    cell += '\n';
                }
            } else if (c == '\'') {
                fontBytes += char(b.mid(i + 1, 2).toInt(nullptr, 16));
                i += 3;
            } else {
                if (fontDepth < 0) cell += QLatin1Char(c);
                ++i;
            }
        } else if (ch == '\r' || ch == '\n') {
            ++i;
        } else {
            if (fontDepth < 0) cell += QLatin1Char(ch);
            ++i;
        }
    }
    if (depth != 0) *error += " unbalanced {";
    bool ok = false;
    if (DecodeStrict(fontBytes, "GBK", &ok) != QStringLiteral("宋体") || !ok)
        *error += " font name";
    return rows;
}

// ---- HTML through Qt's XML reader: the page must be well formed, UTF-8, and escaped

Table ReadHtml(const QString& path, QString* error) {
    const QByteArray b = ReadAll(path);
    Table rows;
    bool ok = false;
    DecodeStrict(b, "UTF-8", &ok);
    if (!ok) *error = "not UTF-8";
    if (!b.startsWith("<!DOCTYPE html>") || !b.contains("<meta charset=\"utf-8\"/>"))
        *error += " no doctype or charset";
    if (!b.contains("李四&lt;&amp;&gt;")) *error += " markup not escaped";
    QXmlStreamReader x(b);
    QString section;
    QStringList kinds;
    while (!x.atEnd()) {
        x.readNext();
        if (!x.isStartElement()) continue;
        if (x.name() == u"thead" || x.name() == u"tbody" || x.name() == u"tfoot")
            section = x.name().toString();
        if (x.name() == u"tr") {
            rows << QStringList();
            kinds << section;
        }
        if (x.name() == u"td" || x.name() == u"th") rows.last() << x.readElementText();
    }
    if (x.hasError()) *error += " XML: " + x.errorString();
    // Titles in the head, footer lines in the foot.
    if (kinds != QStringList{"thead", "tbody", "tbody", "tbody", "tfoot", "tfoot"})
        *error += " sections: " + kinds.join(',');
    return rows;
}

// ---- CSV and text: the 8-bit code page, CR LF between lines and none after the last

QStringList Lines(const QString& path, QString* error) {
    const QByteArray b = ReadAll(path);
    if (!b.contains("\xD5\xC5\xC8\xFD")) *error = "张三 not in GB18030";
    if (b.endsWith("\r\n")) *error += " line break after the last line";
    bool ok = false;
    QString text = DecodeStrict(b, "GB18030", &ok);
    if (!ok) *error += " not GB18030";
    if (text.remove("\r\n").contains('\n') || text.contains('\r')) *error += " bare line break";
    return DecodeStrict(b, "GB18030", &ok).split("\r\n");
}

Table ReadCsv(const QString& path, QString* error) {
    Table rows;
    for (const QString& line : Lines(path, error)) {
        QStringList cells;
        int i = 0;
        for (;;) {
            if (i >= line.size() || line[i] != '"') {
                *error += " cell without quotes: " + line;
                return rows;
            }
            QString cell;
            ++i;
            for (;;) {
                if (i >= line.size()) {
                    *error += " unterminated quote: " + line;
                    return rows;
                }
                if (line[i] == '"') {
                    if (i + 1 < line.size() && line[i + 1] == '"') {
                        cell += '"';
                        i += 2;
                        continue;
                    }
                    ++i;
                    break;
                }
                cell += line[i++];
            }
            cells << cell;
            if (i == line.size()) break;
            if (line[i] != ';') {
                *error += " separator is not ';': " + line;
                return rows;
            }
            ++i;
        }
        rows << cells;
    }
    return rows;
}

Table ReadTxt(const QString& path, QString* error) {
    Table rows;
    for (const QString& line : Lines(path, error)) rows << line.split('\t');
    return rows;
}

// The writer the save dialogs give for the format.
std::unique_ptr<TDBGridEhExport> Exporter(const QString& format) {
    for (const TExportFormat& f : ExportFormats())
        if (format == QLatin1String(f.extension)) return f.make();
    return nullptr;
}

// Every format of the table has its reader here.
Table ReadBack(const QString& format, const QString& path, QString* error) {
    if (format == "xls") return ReadXlsTable(path, error);
    if (format == "rtf") return ReadRtf(path, error);
    if (format == "htm") return ReadHtml(path, error);
    if (format == "csv") return ReadCsv(path, error);
    if (format == "txt") return ReadTxt(path, error);
    if (format == "xlsx") return ReadXlsxTable(path, error);
    *error = "no reader for ." + format;
    return {};
}

// The size of the workbook stream, read by libgsf.
qint64 WorkbookStreamSize(const QString& path) {
    GsfInput* in = gsf_input_stdio_new(QFile::encodeName(path).constData(), nullptr);
    if (!in) return -1;
    GsfInfile* ole = gsf_infile_msole_new(in, nullptr);
    g_object_unref(in);
    if (!ole) return -1;
    qint64 size = -1;
    if (GsfInput* wb = gsf_infile_child_by_name(ole, "Workbook")) {
        size = gsf_input_size(wb);
        g_object_unref(wb);
    }
    g_object_unref(ole);
    return size;
}

}  // namespace

void TestGrid::exportsReadBack_data() {
    QTest::addColumn<QString>("format");
    for (const TExportFormat& f : ExportFormats())
        QTest::newRow(f.extension) << QString(f.extension);
}

void TestGrid::exportsReadBack() {
    QFETCH(QString, format);
    ExportFixture g;
    g.grid.Selection().SelectAll();
    QTemporaryDir dir;
    const QString path = dir.filePath("list." + format);
    {
        QFile old(path);  // an existing, longer file is replaced
        QVERIFY(old.open(QIODevice::WriteOnly));
        old.write(QByteArray(100000, 'x'));
    }
    Exporter(format)->ExportToFile(&g.grid, path, true);
#ifdef Q_OS_WIN
    if (format == "xlsx") QSKIP("no openpyxl for a Windows test under Wine");
#endif
    QString error;
    Table got = ReadBack(format, path, &error);
    QVERIFY2(error.isEmpty(), qPrintable(error));
    // CSV and text are in the 8-bit code page, where what it cannot hold is "?": GB18030 holds
    // every character, Windows' code page 936 not all.
    Table expected = kExpected;
    if (format == "csv" || format == "txt")
        for (QStringList& row : expected)
            for (QString& cell : row) cell = codepage::ToUnicode(codepage::FromUnicode(cell));
    QCOMPARE(got, expected);
}

void TestGrid::xlsCellsAndTypes() {
    ExportFixture g;
    QTemporaryDir dir;
    const QString path = dir.filePath("list.xls");
    TDBGridEhExportAsXLS().ExportToFile(&g.grid, path, false);
    QVERIFY(ReadAll(path).startsWith("\xD0\xCF\x11\xE0\xA1\xB1\x1A\xE1"));
    QVERIFY(WorkbookStreamSize(path) >= 4096);

    XlsBook b = ReadXls(path);
    QVERIFY2(b.error.isEmpty(), qPrintable(b.error));
    QCOMPARE(b.sheets.size(), 1);
    const auto& s = b.sheets[0];
    auto isText = [](const XlsCell& c) {
        return c.type == FREEXL_CELL_SST_TEXT || c.type == FREEXL_CELL_TEXT;
    };
    auto isNumber = [](const XlsCell& c) {
        return c.type == FREEXL_CELL_INT || c.type == FREEXL_CELL_DOUBLE;
    };
    for (int r = 1; r <= 3; ++r) {
        QVERIFY(isText(s[r][1]));  // key with leading zeros
        QVERIFY(isText(s[r][2]));  // 18-digit number
        QCOMPARE(s[r][2].text.size(), 18);
        QVERIFY(isNumber(s[r][5]));
        QVERIFY(isNumber(s[r][6]));
    }
    QVERIFY(isText(s[1][3]));
    QCOMPARE(s[1][3].text, QStringLiteral("01062345678"));
    QCOMPARE(s[2][3].type, FREEXL_CELL_NULL);  // empty text: no cell
    QCOMPARE(s[2][4].type, FREEXL_CELL_NULL);  // missing value: no cell
    QVERIFY(isNumber(s[4][1]));                // the record count
    QVERIFY(isText(s[4][0]));
}

namespace {

// `rows` numbered registrations: a key with leading zeros, its number, a name and an 18-digit
// identity number; the footer line "记录数" and the count.
struct LongList {
    ProgramDir pd;
    TADOQuery q;
    TDataSource ds;
    TDBGridEh grid;

    explicit LongList(int rows) {
        q.SetConnection(pd.Connection());
        q.SQL.Add(
            "With Recursive n(i) As (Select 1 Union All Select i + 1 From n Where i < ?) "
            "Select printf('%07d', i) As ID, i As N, printf('学生%d号', i) As Name, "
            "printf('%018d', 110101199000000000 + i) As CID From n");
        q.Parameters = {rows};
        q.Open();
        ds.SetDataSet(&q);
        grid.Columns().Add("ID", "编号", 60);
        grid.Columns().Add("N", "序号", 60);
        grid.Columns().Add("Name", "姓名", 60);  // two-byte strings, across CONTINUE records too
        grid.Columns().Add("CID", "身份证", 132);
        grid.SetDataSource(&ds);
        grid.SumList().SetActive(true);
        grid.SetFooterRowCount(1);
        grid.Columns()[0]->Footer().ValueType = fvtStaticText;
        grid.Columns()[0]->Footer().Value = "记录数";
        grid.Columns()[1]->Footer().ValueType = fvtCount;
    }
};

}  // namespace

void TestGrid::xlsContinuesOnFurtherSheets() {
    LongList list(70000);
    QTemporaryDir dir;
    const QString path = dir.filePath("big.xls");
    TDBGridEhExportAsXLS().ExportToFile(&list.grid, path, false);
    XlsBook b = ReadXls(path);
    QVERIFY2(b.error.isEmpty(), qPrintable(b.error));
    QCOMPARE(b.sheets.size(), 2);
    const auto& first = b.sheets[0];
    const auto& second = b.sheets[1];
    QCOMPARE(first.size(), 65536);
    QCOMPARE(first[0][0].text, QStringLiteral("编号"));
    QCOMPARE(first[1][0].text, QStringLiteral("0000001"));
    QCOMPARE(first[65535][0].text, QStringLiteral("0065535"));
    // Records 65,536 to 70,000 under their own title row, then the footer line.
    QCOMPARE(second.size(), 1 + 4465 + 1);
    QCOMPARE(second[0][1].text, QStringLiteral("序号"));
    QCOMPARE(second[1][0].text, QStringLiteral("0065536"));
    QCOMPARE(second[1][1].text, QStringLiteral("65536"));
    QCOMPARE(second[4465][0].text, QStringLiteral("0070000"));
    for (int r = 1; r < first.size(); r += 997)
        QCOMPARE(first[r][2].text, QStringLiteral("学生%1号").arg(r));
    QCOMPARE(second[4466][0].text, QStringLiteral("记录数"));
    QCOMPARE(second[4466][1].text, QStringLiteral("70000"));
}

// Codes as text cells in the text format, numbers as numbers, no cell for an empty value; printed
// as the .xls: A4 landscape, one page wide, the cell grid, the title row on every page.
void TestGrid::xlsxCellsTypesAndPage() {
#ifdef Q_OS_WIN
    QSKIP("no openpyxl for a Windows test under Wine");
#endif
    QCOMPARE(ExportFilter(), QStringLiteral("*.xls||*.rtf||*.htm||*.csv||*.txt||*.xlsx"));
    ExportFixture g;
    QTemporaryDir dir;
    const QString path = dir.filePath("list.xlsx");
    Exporter("xlsx")->ExportToFile(&g.grid, path, false);
    QString error;
    const QJsonObject b = Openpyxl(QString::fromLatin1(kXlsxWhole), path, &error);
    QVERIFY2(error.isEmpty(), qPrintable(error));
    const QJsonArray rows = b.value("rows").toArray();
    QCOMPARE(rows.size(), kExpected.size());
    auto cell = [&](int r, int c) { return rows.at(r).toArray().at(c).toArray(); };
    for (int r = 1; r <= 3; ++r) {
        for (int c : {1, 2}) {  // the key with leading zeros, the 18-digit number
            QCOMPARE(cell(r, c).at(0).toString(), QStringLiteral("str"));
            QCOMPARE(cell(r, c).at(2).toString(), QStringLiteral("@"));
        }
        QCOMPARE(cell(r, 2).at(1).toString().size(), 18);
        QVERIFY(cell(r, 5).at(0).toString() == "int" || cell(r, 5).at(0).toString() == "float");
        QCOMPARE(cell(r, 6).at(0).toString(), QStringLiteral("float"));
    }
    QCOMPARE(cell(1, 3).at(1).toString(), QStringLiteral("01062345678"));
    QCOMPARE(cell(2, 3).at(0).toString(), QStringLiteral("NoneType"));  // empty text: no cell
    QCOMPARE(cell(2, 4).at(0).toString(), QStringLiteral("NoneType"));  // missing value
    QCOMPARE(cell(4, 0).at(1).toString(), QStringLiteral("记录数:"));
    QCOMPARE(cell(4, 1).at(0).toString(), QStringLiteral("int"));  // the record count
    QCOMPARE(b.value("orientation").toString(), QStringLiteral("landscape"));
    QCOMPARE(b.value("paper").toInt(), 9);  // A4
    QVERIFY(b.value("fitToPage").toBool());
    QCOMPARE(b.value("fitToWidth").toInt(), 1);
    QCOMPARE(b.value("fitToHeight").toInt(), 0);
    QCOMPARE(b.value("titles").toString(), QStringLiteral("$1:$1"));
    QVERIFY(b.value("gridLines").toBool());
    // The identity numbers' column is wide enough for 18 digits.
    QVERIFY2(b.value("widths").toObject().value("C").toDouble() >= 20,
             QJsonDocument(b.value("widths").toObject()).toJson().constData());
}

// A long list stays on one sheet, every identity number and key a text cell.
void TestGrid::xlsxHoldsALongListInOneSheet() {
#ifdef Q_OS_WIN
    QSKIP("no openpyxl for a Windows test under Wine");
#endif
    LongList list(100000);
    QTemporaryDir dir;
    const QString path = dir.filePath("long.xlsx");
    Exporter("xlsx")->ExportToFile(&list.grid, path, false);
    QString error;
    const QJsonObject b = Openpyxl(
        "wb=openpyxl.load_workbook(sys.argv[1],read_only=True)\n"
        "rows=0;text=0;head=[];last=None\n"
        "for r in wb.worksheets[0].iter_rows(values_only=True):\n"
        "  rows+=1\n"
        "  if rows<=2: head.append(list(r))\n"
        "  if isinstance(r[0],str) and isinstance(r[3],str) and len(r[3])==18: text+=1\n"
        "  last=list(r)\n"
        "print(json.dumps({'sheets':len(wb.worksheets),'rows':rows,'text':text,'head':head,"
        "'last':last}))\n",
        path, &error);
    QVERIFY2(error.isEmpty(), qPrintable(error));
    QCOMPARE(b.value("sheets").toInt(), 1);
    QCOMPARE(b.value("rows").toInt(), 1 + 100000 + 1);
    QCOMPARE(b.value("text").toInt(), 100000);
    const QJsonArray first = b.value("head").toArray().at(1).toArray();
    QCOMPARE(first.at(0).toString(), QStringLiteral("0000001"));
    QCOMPARE(XlsxText(first.at(1)), QStringLiteral("1"));
    QCOMPARE(first.at(3).toString(), QStringLiteral("110101199000000001"));
    const QJsonArray footer = b.value("last").toArray();
    QCOMPARE(footer.at(0).toString(), QStringLiteral("记录数"));
    QCOMPARE(XlsxText(footer.at(1)), QStringLiteral("100000"));
}

// Text the XML of a sheet must escape or cannot carry comes back as it was typed.
void TestGrid::xlsxKeepsTextAsTyped() {
#ifdef Q_OS_WIN
    QSKIP("no openpyxl for a Windows test under Wine");
#endif
    const QStringList texts = {QStringLiteral(" 前后有空格 "),  QStringLiteral("一行\r\n二行"),
                               QStringLiteral("a<b>&c]]>\"'"),  QStringLiteral("制表\t符"),
                               QStringLiteral("控制\x01字符"),  kRare + QStringLiteral("😀"),
                               QStringLiteral("_x0041_ 照原样")};
    ProgramDir pd;
    TADOQuery q;
    q.SetConnection(pd.Connection());
    QStringList values(texts.size(), QStringLiteral("(?)"));
    q.SQL.Add(QStringLiteral("Select column1 As T From (Values %1)").arg(values.join(u',')));
    for (const QString& t : texts) q.Parameters << t;
    q.Open();
    TDataSource ds;
    ds.SetDataSet(&q);
    TDBGridEh grid;
    grid.Columns().Add("T", "文字", 100);
    grid.SetDataSource(&ds);
    QTemporaryDir dir;
    const QString path = dir.filePath("text.xlsx");
    Exporter("xlsx")->ExportToFile(&grid, path, false);
    QString error;
    const QJsonObject b = Openpyxl(
        // The spreadsheets' own escapes (_xHHHH_), which openpyxl leaves as they are.
        "import re\n"
        "ws=openpyxl.load_workbook(sys.argv[1]).worksheets[0]\n"
        "un=lambda s:re.sub('_x([0-9A-Fa-f]{4})_',lambda m:chr(int(m.group(1),16)),s)\n"
        "print(json.dumps({'texts':[un(r[0]) for r in "
        "ws.iter_rows(min_row=2,values_only=True)]}))\n",
        path, &error);
    QVERIFY2(error.isEmpty(), qPrintable(error));
    QStringList got;
    for (const QJsonValue& v : b.value("texts").toArray()) got << v.toString();
    QCOMPARE(got, texts);
}

void TestGrid::exportWritesSelectionOnly() {
    ExportFixture g;
    g.q.SetRecNo(2);
    QTemporaryDir dir;
    const QString path = dir.filePath("one.csv");
    // Without SelectAll the selection is the current row; the footers count what was written.
    TDBGridEhExportAsCSV().ExportToFile(&g.grid, path, true);
    QString error;
    Table got = ReadCsv(path, &error);
    QCOMPARE(got.size(), 4);
    QCOMPARE(got[1], kExpected[2]);
    QCOMPARE(got[2], (QStringList{"记录数:", "1", "", "", "", "", ""}));
    QCOMPARE(got[3], (QStringList{"合  计:", "1", "", "", "", "13", "6.5"}));
    // The line of the quoted cell, byte for byte.
    TDBGridEhExportAsCSV().ExportToFile(&g.grid, path, false);
    bool ok = false;
    QString text = DecodeStrict(ReadAll(path), "GB18030", &ok);
    QVERIFY(text.contains("\r\n\"张三\";\"0000001\";\"" + kId1 +
                          "\";\"01062345678\";\"北京市\"\"海淀\"\"区;1号\";\"3\";\"1.5\"\r\n"));
}

void TestGrid::writeFailureRaises_data() { exportsReadBack_data(); }

void TestGrid::writeFailureRaises() {
    QFETCH(QString, format);
    ExportFixture g;
    QTemporaryDir dir;
    QFile plain(dir.filePath("plain"));  // a file where the path needs a folder
    QVERIFY(plain.open(QIODevice::WriteOnly));
    plain.close();
    QVERIFY_THROWS_EXCEPTION(Exception, Exporter(format)->ExportToFile(
                                            &g.grid, dir.filePath("plain/a." + format), false));
}

void TestGrid::cancelLeavesTheOldFile_data() { exportsReadBack_data(); }

// Cancelled when everything is written but not yet in place: the old file stays as it was, and
// nothing else is left in its folder.
void TestGrid::cancelLeavesTheOldFile() {
    QFETCH(QString, format);
    ExportFixture g;
    QTemporaryDir dir;
    const QString path = dir.filePath("list." + format);
    {
        QFile old(path);
        QVERIFY(old.open(QIODevice::WriteOnly));
        old.write("old");
    }
    std::unique_ptr<TDBGridEhExport> e = Exporter(format);
    QList<qint64> calls;
    e->SetProgress([&](qint64 done, qint64 total) {
        calls << done;
        return done < total;
    });
    QVERIFY_THROWS_EXCEPTION(EExportAborted, e->ExportToFile(&g.grid, path, false));
    // The first call, and the last after every row: the one that cancels. A writer with work
    // after its rows is asked meanwhile too, with every row done.
    QCOMPARE(calls.first(), 0);
    QCOMPARE(calls.last(), 3);
    QCOMPARE(calls.count(0), 1);
    QCOMPARE(calls.count(3), calls.size() - 1);
    QCOMPARE(ReadAll(path), QByteArray("old"));
    QCOMPARE(QDir(dir.path()).entryList(QDir::AllEntries | QDir::NoDotAndDotDot | QDir::Hidden),
             QStringList{"list." + format});
}

QTEST_MAIN(TestGrid)
