/*
 * Reads a class list from .xlsx, .xls, .csv or .txt into rows of cell text, choosing the reader by
 * the file's suffix. An .xlsx file is unpacked and parsed here, from the workbook part through the
 * shared strings to the sheet. An .xls file is left to a separate program: ReadXlsApart starts it
 * and hands its output to UnpackXls, which reads the format that ReadXlsPacked writes. Delimited
 * text is decoded, its separator guessed and its fields split. The readers count cells in a
 * CellBudget and throw ESheetError on failure, so a caller gets a complete sheet or none.
 */
#include "sheetimport/sheetreader.h"

#include <freexl.h>
#include <zip.h>

#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QHash>
#include <QRegularExpression>
#include <QStringDecoder>
#include <QXmlStreamReader>
#include <algorithm>
#include <cmath>
#include <memory>

#include "platform/codepage/numbered.h"
#include "platform/dynlib/dynlib.h"
#include "platform/process/childrun.h"

namespace {

// A class list is a few thousand rows; these bounds only stop a damaged or hostile file from
// taking the machine's memory or time.
constexpr qint64 kMaxFileBytes = 128ll << 20;
// Compared with the size the archive declares for a part, before memory for it is reserved.
constexpr zip_uint64_t kMaxPartBytes = 256ull << 20;
// The XML of a sheet packs some ten times; a part packed far tighter is made to fill memory.
constexpr zip_uint64_t kMaxPartRatio = 250;
// Up to 1 MB unpacked the ratio is not looked at, since so small a part fills little memory
// however tightly it is packed.
constexpr zip_uint64_t kRatioFromBytes = 1ull << 20;
constexpr int kMaxZipEntries = 4096;
// worksheet, sheetData, row, c, is, r, t: a sheet needs seven levels.
constexpr int kMaxXmlDepth = 32;
constexpr int kMaxRows = 1048576;  // the most a worksheet can hold
constexpr int kMaxColumns = 16384;
constexpr qsizetype kMaxCellChars = 32767;  // the most a spreadsheet cell holds
constexpr qsizetype kMaxCells = 4'000'000;  // cells held for one sheet, the empty ones between

QString Native(const QString& path) { return QDir::toNativeSeparators(path); }

// What was wrong with the file, and that nothing was taken from it.
ESheetError Refusal(const QString& path, const QString& what) {
    return ESheetError(
        QStringLiteral("文件 %1 %2，不能导入；数据库没有改变").arg(Native(path), what));
}

// Opens the file for reading, with the message the user sees when it cannot be read.
void OpenFile(QFile& file) {
    const QString path = file.fileName();
    // A folder is tested apart, so that the user reads that it is one instead of the system's
    // error text. The size is taken from the opened file before any of it is read.
    if (QFileInfo(path).isDir() || !file.open(QIODevice::ReadOnly))
        throw ESheetError(QStringLiteral("无法打开文件 %1：%2")
                              .arg(Native(path), QFileInfo(path).isDir()
                                                     ? QStringLiteral("这是一个文件夹")
                                                     : file.errorString()));
    if (file.size() > kMaxFileBytes)
        throw Refusal(path, QStringLiteral("超过 %1 MB").arg(kMaxFileBytes >> 20));
}

QByteArray ReadWholeFile(const QString& path) {
    QFile file(path);
    OpenFile(file);
    return file.readAll();
}

// The cells a sheet holds so far, within the bounds of one sheet.
class CellBudget {
  public:
    explicit CellBudget(const QString& path) : path_(path) {}
    // Puts a cell at `column`, widening the row with empty cells up to it. The bounds are tested
    // before the resize, so a cell too far to the right is refused before memory is taken. In a
    // row of 3 cells, column 9 counts 9 + 1 - 3 = 7 new ones; overwriting an existing cell counts
    // nothing.
    void Set(TSheetRow& row, int column, TSheetCell cell) {
        if (column >= kMaxColumns)
            throw Refusal(path_, QStringLiteral("中的表格超过 %1 列").arg(kMaxColumns));
        if (cell.text.size() > kMaxCellChars) throw LongCell();
        if (row.size() <= column) {
            Take(column + 1 - row.size());
            row.resize(column + 1);
        }
        row[column] = std::move(cell);
    }
    // Also called directly for shared strings, which take memory before a cell refers to them.
    void Take(qsizetype cells) {
        cells_ += cells;
        if (cells_ > kMaxCells)
            throw Refusal(path_, QStringLiteral("中的单元格超过 %1 个").arg(kMaxCells));
    }
    ESheetError LongCell() const {
        return Refusal(path_, QStringLiteral("中有单元格超过 %1 个字符").arg(kMaxCellChars));
    }

  private:
    QString path_;
    qsizetype cells_ = 0;
};

// The number of entries an archive's end record gives, read before the archive is opened (the
// reader would take memory for each); -1 when there is no end record.
int ZipEntryCount(const QByteArray& bytes) {
    // The end record has 22 bytes and may be followed by a comment of up to 65535, so it must
    // begin within that last stretch of the file.
    const qsizetype from = std::max<qsizetype>(0, bytes.size() - 22 - 65535);
    const qsizetype end = bytes.lastIndexOf(QByteArrayView("PK\x05\x06", 4));
    if (end < from || end + 22 > bytes.size()) return -1;
    const auto byte = [&](qsizetype i) { return int(uchar(bytes[end + i])); };
    // The total number of entries lies at offset 10, low byte first: the bytes 2C 01 give 0x012C,
    // which is 300.
    return byte(10) | byte(11) << 8;
}

// ---- .xlsx -----------------------------------------------------------------------------------

class Zip {
  public:
    // libzip works on `bytes` in place and neither copies nor frees them (the 0 passed with the
    // buffer), so the array must outlive the Zip. The entry count is tested before the library
    // sees the data.
    Zip(const QByteArray& bytes, const QString& path) : path_(path) {
        const int entries = ZipEntryCount(bytes);
        // 0xFFFF: the count is in a 64-bit record, for far more entries than a workbook has.
        if (entries > kMaxZipEntries)
            throw Refusal(path, QStringLiteral("中的文件超过 %1 个").arg(kMaxZipEntries));
        QString missing;
        if (!dynlib::LibZip().Open(&missing))
            throw ESheetError(QStringLiteral("无法读取文件 %1：%2").arg(Native(path), missing));
        zip_error_t error;
        zip_error_init(&error);
        zip_source_t* source = zip_source_buffer_create(bytes.constData(), bytes.size(), 0, &error);
        if (source) {
            // On success the archive takes over the source; after a failure it still belongs to
            // the caller and has to be freed here. ZIP_CHECKCONS asks libzip for additional
            // consistency checks.
            zip_ = zip_open_from_source(source, ZIP_RDONLY | ZIP_CHECKCONS, &error);
            if (!zip_) zip_source_free(source);
        }
        if (!zip_) {
            const QString why = QString::fromUtf8(zip_error_strerror(&error));
            zip_error_fini(&error);
            throw Damaged(why);
        }
        zip_error_fini(&error);
    }
    // Discarding closes the archive without writing. It does not run when the constructor throws,
    // but zip_ is null in those cases.
    ~Zip() { zip_discard(zip_); }
    Zip(const Zip&) = delete;
    Zip& operator=(const Zip&) = delete;

    bool Has(const QString& name) const {
        return zip_name_locate(zip_, name.toUtf8().constData(), 0) >= 0;
    }

    // Unpacks one part whole. The limits are tested on the declared size, and the loop reads no
    // more than that, so a part cannot outgrow the memory reserved for it.
    QByteArray Read(const QString& name) const {
        const zip_int64_t index = zip_name_locate(zip_, name.toUtf8().constData(), 0);
        if (index < 0)
            throw Refusal(path_, QStringLiteral("不是有效的 .xlsx 文件：缺少 %1").arg(name));
        zip_stat_t st;
        if (zip_stat_index(zip_, zip_uint64_t(index), 0, &st) != 0 || !(st.valid & ZIP_STAT_SIZE))
            throw Damaged(QString::fromUtf8(zip_strerror(zip_)));
        if (st.size > kMaxPartBytes)
            throw Refusal(
                path_,
                QStringLiteral("中的 %1 展开后超过 %2 MB").arg(name).arg(kMaxPartBytes >> 20));
        // For 50,000,000 bytes unpacked, 50,000,000 / 250 = 200,000: a part stored in fewer bytes
        // than that is refused. So is a large part whose packed size is unknown.
        if (st.size > kRatioFromBytes &&
            (!(st.valid & ZIP_STAT_COMP_SIZE) || st.size / kMaxPartRatio > st.comp_size))
            throw Refusal(path_, QStringLiteral("中的 %1 压缩得异常紧密（展开后是原来的 %2 "
                                                "倍以上），可能是恶意制作的文件")
                                     .arg(name)
                                     .arg(kMaxPartRatio));
        zip_file_t* file = zip_fopen_index(zip_, zip_uint64_t(index), 0);
        if (!file) throw Damaged(QString::fromUtf8(zip_strerror(zip_)));
        QByteArray data(qsizetype(st.size), Qt::Uninitialized);
        zip_uint64_t got = 0;
        // zip_fread may return less than was asked for, so it is repeated until the declared size
        // is reached. A 0 or a negative value ends the loop and shows below as a short count.
        while (got < st.size) {
            const zip_int64_t n = zip_fread(file, data.data() + got, st.size - got);
            if (n <= 0) break;
            got += zip_uint64_t(n);
        }
        // A wrong checksum shows when the end is read.
        char extra;
        // The extra read also catches a part longer than declared, for which it would return 1
        // instead of 0.
        const bool ok = got == st.size && zip_fread(file, &extra, 1) == 0;
        // Copied before zip_fclose, because the text belongs to the open file.
        const QString why = QString::fromUtf8(zip_file_strerror(file));
        zip_fclose(file);
        if (!ok) throw Damaged(why);
        return data;
    }

    const QString& Path() const { return path_; }
    ESheetError Damaged(const QString& why) const {
        return Refusal(path_, QStringLiteral("已损坏或不是 .xlsx 文件（%1）").arg(why));
    }

  private:
    QString path_;
    zip_t* zip_ = nullptr;
};

// Text of a spreadsheet string: characters the XML cannot hold are written as _xHHHH_.
QString Unescape(QString text) {
    if (!text.contains(QLatin1String("_x"))) return text;
    static const QRegularExpression escape(QStringLiteral("_x([0-9A-Fa-f]{4})_"));
    QString out;
    qsizetype last = 0;
    // Copies the stretch before a match, then the character the match stands for: “a_x000D_b”
    // becomes a, a carriage return and b. `last` is the end of the previous match, and the tail
    // after the final one is added below.
    for (auto it = escape.globalMatch(text); it.hasNext();) {
        const QRegularExpressionMatch m = it.next();
        out += QStringView(text).mid(last, m.capturedStart() - last);
        out += QChar(char16_t(m.captured(1).toUShort(nullptr, 16)));
        last = m.capturedEnd();
    }
    out += QStringView(text).mid(last);
    return out;
}

// One XML part of the archive, read token by token within the bounds of a sheet: no document
// type (the only place entities are declared) and no deeper nesting than a sheet has.
class XmlPart {
  public:
    // The part is unpacked in full here. xml is declared ahead of the other members and so is
    // initialised first, which is why it is built from the parameters.
    XmlPart(const Zip& zip, const QString& part) : xml(zip.Read(part)), zip_(zip), part_(part) {}

    QXmlStreamReader xml;

    bool AtEnd() const { return xml.atEnd(); }
    // Reading has to go through Next: it keeps depth_, by which Text and Skip find their end, and
    // a direct readNext on xml would upset that count.
    void Next() {
        xml.readNext();
        if (xml.tokenType() == QXmlStreamReader::DTD)
            throw Refusal(
                zip_.Path(),
                QStringLiteral("中的 %1 含有文档类型或实体声明，可能是恶意制作的文件").arg(part_));
        if (xml.isStartElement() && ++depth_ > kMaxXmlDepth)
            throw Refusal(zip_.Path(),
                          QStringLiteral("中的 %1 嵌套超过 %2 层").arg(part_).arg(kMaxXmlDepth));
        if (xml.isEndElement()) --depth_;
    }
    // The text of the element the reader stands on, its children's included; a cell's at most.
    QString Text(const CellBudget& budget) {
        QString text;
        // The element's own start is already counted in depth_. If it stands at level 5, the loop
        // runs while the depth is at least 5 and stops once its end tag brings it to 4.
        for (const int depth = depth_; !AtEnd() && depth_ >= depth;) {
            Next();
            if (xml.isCharacters()) {
                text += xml.text();
                if (text.size() > kMaxCellChars) throw budget.LongCell();
            }
        }
        return text;
    }
    // Passes over the element with its children and stops on its end tag, as Text does.
    void Skip() {
        for (const int depth = depth_; !AtEnd() && depth_ >= depth;) Next();
    }
    // An XML error makes AtEnd true just as a normal end does. Without this call after a loop, a
    // part cut off in the middle would pass for a complete one.
    void Check() const {
        if (xml.hasError())
            throw zip_.Damaged(QStringLiteral("%1 第 %2 行：%3")
                                   .arg(part_)
                                   .arg(xml.lineNumber())
                                   .arg(xml.errorString()));
    }

  private:
    const Zip& zip_;
    QString part_;
    int depth_ = 0;
};

// The text of a string item (<si> or <is>): its <t> elements, runs included, phonetic guides
// (<rPh>) left out. The reader stands on the item's start element.
QString ItemText(XmlPart& part, const CellBudget& budget) {
    QString text;
    int phonetic = 0;
    QXmlStreamReader& xml = part.xml;
    // Kept because the reader moves on; the end tag of this name closes the item, be it “si” or
    // “is”.
    const QString item = xml.name().toString();
    while (!part.AtEnd()) {
        part.Next();
        if (xml.isStartElement()) {
            if (xml.name() == u"rPh") {
                ++phonetic;
            } else if (xml.name() == u"t" && phonetic == 0) {
                text += part.Text(budget);
                // Text bounds a single <t>; this bounds the sum of the runs.
                if (text.size() > kMaxCellChars) throw budget.LongCell();
            }
        } else if (xml.isEndElement()) {
            if (xml.name() == u"rPh")
                --phonetic;
            else if (xml.name() == item)
                break;
        }
    }
    return Unescape(text);
}

// A workbook without shared strings gives an empty list, and a cell that still refers to one is
// refused in XlsxCell. Cells name a string by its position, so the order must stay that of the
// part and empty strings must be kept.
QStringList SharedStrings(const Zip& zip, const QString& name, CellBudget& budget) {
    QStringList strings;
    if (name.isEmpty() || !zip.Has(name)) return strings;
    XmlPart part(zip, name);
    while (!part.AtEnd()) {
        part.Next();
        if (part.xml.isStartElement() && part.xml.name() == u"si") {
            budget.Take(1);  // each string stands in a cell somewhere
            strings.append(ItemText(part, budget));
        }
    }
    part.Check();
    return strings;
}

// Compares the name without its prefix, so `r:id` of a sheet element is found as “id”, while
// `sheetId` is not.
QString Attribute(const QXmlStreamReader& xml, QStringView localName) {
    for (const QXmlStreamAttribute& a : xml.attributes())
        if (a.name() == localName) return a.value().toString();
    return QString();
}

// "xl/" joined to a target of a relationship of the workbook.
QString PartPath(const QString& target) {
    // Targets are relative to the folder xl unless they begin with a slash:
    // “worksheets/sheet1.xml” gives “xl/worksheets/sheet1.xml”, and “/xl/sharedStrings.xml” just
    // loses its slash.
    if (target.startsWith(u'/')) return target.mid(1);
    return QDir::cleanPath(QStringLiteral("xl/") + target);
}

// `names` and `parts` grow together, one entry per sheet in workbook order, so an index into one
// is valid for the other.
struct Workbook {
    QStringList names;
    QStringList parts;  // the worksheet part of each name
    QString sharedStrings;
};

// The relationships are read first because a sheet element carries an id and not a path; the table
// from id to part has to be filled by then.
Workbook ReadWorkbook(const Zip& zip) {
    const QString relsPart = QStringLiteral("xl/_rels/workbook.xml.rels");
    QHash<QString, QString> targets;
    Workbook book;
    {
        XmlPart rels(zip, relsPart);
        const QXmlStreamReader& xml = rels.xml;
        while (!rels.AtEnd()) {
            rels.Next();
            if (!xml.isStartElement() || xml.name() != u"Relationship") continue;
            const QString target = PartPath(Attribute(xml, u"Target"));
            targets.insert(Attribute(xml, u"Id"), target);
            if (Attribute(xml, u"Type").endsWith(QLatin1String("/sharedStrings")))
                book.sharedStrings = target;
        }
        rels.Check();
    }
    XmlPart part(zip, QStringLiteral("xl/workbook.xml"));
    const QXmlStreamReader& xml = part.xml;
    while (!part.AtEnd()) {
        part.Next();
        if (!xml.isStartElement() || xml.name() != u"sheet") continue;
        book.names.append(Attribute(xml, u"name"));
        book.parts.append(targets.value(Attribute(xml, u"id")));
    }
    part.Check();
    return book;
}

// "BC12" -> column 54 (0-based); -1 when there are no letters.
int ColumnOf(QStringView ref) {
    int column = 0;
    qsizetype i = 0;
    for (; i < ref.size() && ref[i].isLetter(); ++i) {
        const char16_t c = ref[i].toUpper().unicode();
        if (c < u'A' || c > u'Z') return -1;
        // The letters are digits from 1 to 26 in base 26: “XFD” is 24 * 676 + 6 * 26 + 4 = 16384,
        // which makes it column 16383, the last one allowed.
        column = column * 26 + (c - u'A' + 1);
        // Stopping here also keeps a long run of letters from overflowing the int.
        if (column > kMaxColumns) return kMaxColumns;  // refused as too wide
    }
    return i == 0 ? -1 : column - 1;
}

// Turns the raw value into text by the cell's type attribute. A value without a type, or with one
// not named here, is read as a number, and if it is none it stays as it stands.
TSheetCell XlsxCell(const QString& type, const QString& value, const QString& inlineText,
                    const QStringList& shared, const Zip& zip) {
    if (type == u"inlineStr") return {inlineText};
    if (type == u"s") {
        bool ok = false;
        const int i = value.trimmed().toInt(&ok);
        // An index outside the list refuses the file instead of giving a blank, so a broken
        // reference cannot pass for an empty cell.
        if (!ok || i < 0 || i >= shared.size())
            throw zip.Damaged(QStringLiteral("共享字符串编号 %1 不存在").arg(value));
        return {shared.at(i)};
    }
    if (type == u"str" || type == u"e" || value.isEmpty()) return {Unescape(value)};
    if (type == u"b")
        return {value.trimmed() == u"1" ? QStringLiteral("TRUE") : QStringLiteral("FALSE")};
    bool ok = false;
    const double number = value.trimmed().toDouble(&ok);
    if (!ok) return {value};
    return NumberCell(number);
}

TSheet ReadXlsx(const QString& path, int index) {
    // Declared before `zip` and therefore destroyed after it, as the archive reads from these
    // bytes.
    const QByteArray bytes = ReadWholeFile(path);
    const Zip zip(bytes, path);
    const Workbook book = ReadWorkbook(zip);
    if (index < 0 || index >= book.names.size())
        throw ESheetError(
            QStringLiteral("文件 %1 没有第 %2 个工作表").arg(Native(path)).arg(index + 1));
    CellBudget budget(path);
    const QStringList shared = SharedStrings(zip, book.sharedStrings, budget);
    const QString part = book.parts.at(index);

    TSheet sheet;
    sheet.name = book.names.at(index);
    XmlPart sheetXml(zip, part);
    QXmlStreamReader& xml = sheetXml.xml;
    int rowIndex = -1;
    while (!sheetXml.AtEnd()) {
        sheetXml.Next();
        if (!xml.isStartElement()) continue;
        if (xml.name() == u"row") {
            bool ok = false;
            const int r = Attribute(xml, u"r").toInt(&ok);
            // Row numbers count from 1; a row without one follows the previous row. Gaps are
            // filled with empty rows, so that a row's index stays its spreadsheet number less one:
            // rows 1 and 4 get the indexes 0 and 3, with two empty rows between.
            rowIndex = ok ? r - 1 : rowIndex + 1;
            // Going back to an earlier row is refused, while repeating the latest number continues
            // that row.
            if (rowIndex < 0 || rowIndex >= kMaxRows || rowIndex < sheet.rows.size() - 1)
                throw zip.Damaged(QStringLiteral("%1 的行号 %2 无效").arg(part).arg(r));
            while (sheet.rows.size() <= rowIndex) sheet.rows.append(TSheetRow{});
        } else if (xml.name() == u"c") {
            if (rowIndex < 0) throw zip.Damaged(QStringLiteral("%1 的单元格不在行内").arg(part));
            // The reference stays valid because no row is appended until this cell is done.
            TSheetRow& row = sheet.rows[rowIndex];
            const QString ref = Attribute(xml, u"r");
            const int column = ref.isEmpty() ? int(row.size()) : ColumnOf(ref);
            if (column < 0)
                throw zip.Damaged(QStringLiteral("%1 的单元格位置 %2 无效").arg(part, ref));
            const QString type = Attribute(xml, u"t");
            QString value, inlineText;
            // Reads the cell's children. Text, ItemText and Skip consume the end tag of the child
            // they are called on, so the “c” met here is the cell's own end.
            while (!sheetXml.AtEnd()) {
                sheetXml.Next();
                if (xml.isStartElement()) {
                    if (xml.name() == u"v")
                        value = sheetXml.Text(budget);
                    else if (xml.name() == u"is")
                        inlineText = ItemText(sheetXml, budget);
                    else
                        sheetXml.Skip();  // a formula: the value that follows counts
                } else if (xml.isEndElement() && xml.name() == u"c") {
                    break;
                }
            }
            // Checked before the cell is used: after an XML error the loop has ended early and the
            // value may be cut short.
            sheetXml.Check();
            TSheetCell cell = XlsxCell(type, value, inlineText, shared, zip);
            if (!cell.text.isEmpty()) budget.Set(row, column, std::move(cell));
        }
    }
    sheetXml.Check();
    return sheet;
}

QStringList XlsxNames(const QString& path) {
    const QByteArray bytes = ReadWholeFile(path);
    return ReadWorkbook(Zip(bytes, path)).names;
}

// ---- .xls ------------------------------------------------------------------------------------

class Xls {
  public:
    explicit Xls(const QString& path) : path_(path) {
        {
            // Opened and closed again for the messages and the size limit of OpenFile; FreeXL then
            // opens the file itself by its name.
            QFile file(path);
            OpenFile(file);
        }
        const int rc = freexl_open(QFile::encodeName(path).constData(), &handle_.h);
        if (rc != FREEXL_OK) throw Damaged();
        unsigned int info = 0;
        // The flag can be asked for once the workbook is open; a protected file gets its own
        // message instead of being called damaged.
        if (freexl_get_info(handle_.h, FREEXL_BIFF_PASSWORD, &info) == FREEXL_OK &&
            info == FREEXL_BIFF_OBFUSCATED)
            throw ESheetError(QStringLiteral("文件 %1 设有密码，请在表格程序中取消密码后再导入")
                                  .arg(Native(path)));
    }
    Xls(const Xls&) = delete;
    Xls& operator=(const Xls&) = delete;

    ESheetError Damaged() const { return Refusal(path_, QStringLiteral("已损坏或不是 .xls 文件")); }

    QStringList Names() const {
        unsigned int count = 0;
        if (freexl_get_info(handle_.h, FREEXL_BIFF_SHEET_COUNT, &count) != FREEXL_OK)
            throw Damaged();
        QStringList names;
        for (unsigned int i = 0; i < count; ++i) {
            const char* name = nullptr;
            if (freexl_get_worksheet_name(handle_.h, quint16(i), &name) != FREEXL_OK)
                throw Damaged();
            names.append(QString::fromUtf8(name));
        }
        return names;
    }

    // Walks the range of cells FreeXL reports. A row without text is still appended, empty, so
    // that the rows after it keep their positions.
    TSheet Read(int index) const {
        const QStringList names = Names();
        if (index < 0 || index >= names.size())
            throw ESheetError(
                QStringLiteral("文件 %1 没有第 %2 个工作表").arg(Native(path_)).arg(index + 1));
        if (freexl_select_active_worksheet(handle_.h, quint16(index)) != FREEXL_OK) throw Damaged();
        unsigned int rows = 0;
        unsigned short columns = 0;
        if (freexl_worksheet_dimensions(handle_.h, &rows, &columns) != FREEXL_OK) throw Damaged();
        TSheet sheet;
        sheet.name = names.at(index);
        CellBudget budget(path_);
        for (unsigned int r = 0; r < rows; ++r) {
            TSheetRow row;
            for (unsigned short c = 0; c < columns; ++c) {
                FreeXL_CellValue v;
                if (freexl_get_cell_value(handle_.h, r, c, &v) != FREEXL_OK) throw Damaged();
                TSheetCell cell;
                switch (v.type) {
                    case FREEXL_CELL_INT:
                        // Integers go through NumberCell too, so both kinds of number are written
                        // by the same rules.
                        cell = NumberCell(v.value.int_value);
                        break;
                    case FREEXL_CELL_DOUBLE:
                        cell = NumberCell(v.value.double_value);
                        break;
                    case FREEXL_CELL_TEXT:
                    case FREEXL_CELL_SST_TEXT:
                    case FREEXL_CELL_DATE:
                    case FREEXL_CELL_DATETIME:
                    case FREEXL_CELL_TIME:
                        cell.text = QString::fromUtf8(v.value.text_value);
                        break;
                    default:
                        break;
                }
                if (!cell.text.isEmpty()) budget.Set(row, c, std::move(cell));
            }
            sheet.rows.append(std::move(row));
        }
        return sheet;
    }

  private:
    QString path_;
    // Closed however the constructor ends: a password is refused after the open, and FreeXL
    // hands back its workbook when it cannot open the file.
    struct Handle {
        const void* h = nullptr;
        ~Handle() {
            if (h) freexl_close(h);
        }
    } handle_;
};

// What the .xls reader program writes: a mark, then either a refusal or the sheet names and
// maybe one sheet, every text as a 32-bit length and UTF-8.
const QByteArray kPackMark = QByteArrayLiteral("xlsread/1\n");
// The byte after the mark tells which of the two forms follows. ReadXlsPacked and UnpackXls must
// agree on the fields and their order, so a change in one needs the same change in the other.
constexpr char kPackRefusal = 'E';
constexpr char kPackBook = 'B';
constexpr int kXlsTimeLimitMs = 60000;
// Each cell costs its parent some 50 bytes over its text; a list of 4,000,000 cells is far
// beyond a class list, yet this much output is.
constexpr qsizetype kMaxPackedBytes = 256ll << 20;
// FreeXL takes what a damaged file's headers claim, gigabytes at once; a file within the size
// limit is read in far less.
constexpr qint64 kXlsReaderMemoryBytes = 2ll << 30;

// Collects the reader program's answer. The bytes start out as the mark, so a fresh Packer is
// already a proper beginning.
class Packer {
  public:
    void Byte(char c) { bytes_.append(c); }
    void Number(quint32 n) {
        // Lowest byte first, whatever the machine's own order: 300 is written as 2C 01 00 00.
        for (int i = 0; i < 4; ++i) bytes_.append(char((n >> (8 * i)) & 0xFF));
    }
    void Text(const QString& text) {
        const QByteArray utf8 = text.toUtf8();
        Number(quint32(utf8.size()));
        bytes_.append(utf8);
    }
    QByteArray bytes_ = kPackMark;
};

// Reads what the reader program wrote, trusting none of it: every count is checked against
// the bytes that are left before anything is made for it.
class Unpacker {
  public:
    // `bytes_` is a reference, so the packed data must outlive the Unpacker.
    Unpacker(const QByteArray& bytes, const QString& path) : bytes_(bytes), path_(path) {
        if (!bytes_.startsWith(kPackMark)) throw Damaged();
        at_ = kPackMark.size();
    }
    char Byte() {
        Need(1);
        return bytes_[at_++];
    }
    // A count of things each taking at least `each` bytes, and at most `most`.
    quint32 Count(qsizetype each, quint32 most) {
        Need(4);
        quint32 n = 0;
        for (int i = 0; i < 4; ++i) n |= quint32(uchar(bytes_[at_++])) << (8 * i);
        // A count of 1,000 things of 4 bytes is refused when fewer than 4,000 bytes remain, so the
        // loops that follow are bounded by the real length of the output. With `each` at 0, `most`
        // is the one limit.
        if (n > most || qsizetype(n) * each > bytes_.size() - at_) throw Damaged();
        return n;
    }
    QString Text() {
        // The length is in bytes, hence the factor 4 over the limit in characters; for cells,
        // CellBudget then tests the characters.
        const quint32 n = Count(1, quint32(kMaxCellChars) * 4);
        const QString text = QString::fromUtf8(bytes_.constData() + at_, qsizetype(n));
        at_ += n;
        return text;
    }
    void End() const {
        // Bytes left over mean that the two sides disagree about the format, so the result is
        // refused even though its fields could be read.
        if (at_ != bytes_.size()) throw Damaged();
    }
    ESheetError Damaged() const { return Refusal(path_, QStringLiteral("已损坏或不是 .xls 文件")); }

  private:
    void Need(qsizetype n) const {
        if (bytes_.size() - at_ < n) throw Damaged();
    }
    const QByteArray& bytes_;
    QString path_;
    qsizetype at_ = 0;
};

// Tests may shorten the time limit.
int XlsTimeLimitMs() {
    bool ok = false;
    const int ms = qEnvironmentVariableIntValue("APP_XLSREAD_TIMEOUT_MS", &ok);
    // An unset, unreadable, zero or negative value leaves the built-in limit of 60 seconds.
    return ok && ms > 0 ? ms : kXlsTimeLimitMs;
}

// Runs the reader program on the file: the names of its sheets and, when `index` >= 0, that
// sheet.
TXlsBook ReadXlsApart(const QString& path, int index) {
    {
        // Opened here first, so that an unreadable or oversized file gets its exact message
        // without the program being started.
        QFile file(path);
        OpenFile(file);
    }
    const process::TChildRun run = process::RunChild(
        process::ProgramBeside(QStringLiteral("xlsread"), "APP_XLSREAD"),
        {path, QString::number(index)}, XlsTimeLimitMs(), kMaxPackedBytes, kXlsReaderMemoryBytes);
    using End = process::TChildRun::End;
    // A program that cannot be started says nothing about the file, so that case has a message
    // which does not call the file damaged.
    switch (run.end) {
        case End::FailedToStart:
            throw ESheetError(
                QStringLiteral("无法读取文件 %1：找不到读取程序 xlsread").arg(Native(path)));
        case End::TimedOut:
            throw Refusal(path, QStringLiteral("读取超时，可能已损坏"));
        case End::TooMuchOutput:
            throw Refusal(path, QStringLiteral("读出的内容超过 %1 MB").arg(kMaxPackedBytes >> 20));
        case End::Crashed:
        case End::Exited:
            break;
    }
    // A crash, or an exit without what the program writes, is the library failing on the file.
    if (run.end != End::Exited || run.exitCode != 0)
        throw Refusal(path, QStringLiteral("已损坏或不是 .xls 文件"));
    // A refusal by the reader arrives as packed output as well; UnpackXls turns it back into an
    // exception.
    return UnpackXls(run.output, path, index);
}

// ---- .csv / .txt -----------------------------------------------------------------------------

QString DecodeText(const QByteArray& bytes) {
    // A byte-order mark decides at once and is cut off. Without one, the bytes count as UTF-8 if
    // they decode without error, which Chinese text in code page 936 rarely does; plain ASCII
    // reads the same either way.
    if (bytes.startsWith("\xEF\xBB\xBF")) return QString::fromUtf8(bytes.mid(3));
    if (bytes.startsWith("\xFF\xFE") || bytes.startsWith("\xFE\xFF")) {
        QStringDecoder utf16(bytes.startsWith("\xFF\xFE") ? QStringConverter::Utf16LE
                                                          : QStringConverter::Utf16BE);
        return utf16.decode(bytes.mid(2));
    }
    QStringDecoder utf8(QStringConverter::Utf8);
    const QString text = utf8.decode(bytes);
    if (!utf8.hasError()) return text;
    // What Chinese Windows writes without a byte-order mark: code page 936 (through Windows' own
    // conversion there; GB18030, its superset, elsewhere).
    return codepage::NumberedDecoder(936).Decode(bytes);
}

// The separator of the first line that holds one, counted outside quotes: the most frequent of
// comma, tab and semicolon.
QChar Separator(const QString& text) {
    const QChar candidates[] = {u',', u'\t', u';'};
    int counts[3] = {0, 0, 0};
    bool quoted = false;
    for (const QChar c : text) {
        // A doubled quote inside a quoted field toggles twice and so leaves the state as it was.
        if (c == u'"') quoted = !quoted;
        if (quoted) continue;
        if (c == u'\n' || c == u'\r') {
            if (counts[0] + counts[1] + counts[2] > 0) break;
            continue;
        }
        for (int i = 0; i < 3; ++i)
            if (c == candidates[i]) ++counts[i];
    }
    int best = 0;
    // Strictly greater, so a tie goes to the earlier candidate, and a text without separators is
    // read with the comma, as a single column.
    for (int i = 1; i < 3; ++i)
        if (counts[i] > counts[best]) best = i;
    return candidates[best];
}

// Walks the text character by character. `quoted` is true between quotes, `wasQuoted` remembers
// until the field ends that it had them, and `any` tells that the current row has begun.
// Separators and line breaks between quotes belong to the field, so one row may span several
// lines.
TSheet ReadDelimited(const QString& path) {
    const QString text = DecodeText(ReadWholeFile(path));
    const QChar sep = Separator(text);
    TSheet sheet;
    sheet.name = QFileInfo(path).completeBaseName();
    CellBudget budget(path);
    TSheetRow row;
    QString field;
    bool quoted = false, wasQuoted = false, any = false;
    // Quoted text is kept as it is; unquoted text of blanks alone becomes empty. For ="0012", 7
    // characters, mid(2, 4) leaves 0012. The minimum of 3 keeps out a field of just =", whose
    // single quote would pass for both the opening and the closing one.
    auto endField = [&] {
        // A field written as text by a spreadsheet, such as ="0012", is the text itself.
        if (!wasQuoted && field.startsWith(QLatin1String("=\"")) && field.endsWith(u'"') &&
            field.size() >= 3)
            field = field.mid(2, field.size() - 3);
        // Stored even when empty: the row's size gives the next field its column, so leaving one
        // out would shift the rest to the left.
        budget.Set(row, int(row.size()),
                   TSheetCell{wasQuoted                   ? field
                              : field.trimmed().isEmpty() ? QString()
                                                          : field});
        field.clear();
        wasQuoted = false;
    };
    auto endRow = [&] {
        // Closes the last field before the empty cells at the end are dropped. A blank line still
        // becomes an empty row, so that later rows keep their places.
        endField();
        while (!row.isEmpty() && row.last().text.isEmpty()) row.removeLast();
        sheet.rows.append(std::move(row));
        row = TSheetRow{};
        any = false;
    };
    for (qsizetype i = 0; i < text.size(); ++i) {
        const QChar c = text[i];
        if (quoted) {
            if (c == u'"') {
                // Two quotes in a row between quotes stand for one: "a""b" gives a"b.
                if (i + 1 < text.size() && text[i + 1] == u'"') {
                    field += u'"';
                    ++i;
                } else {
                    quoted = false;
                }
            } else {
                field += c;
                if (field.size() > kMaxCellChars) throw budget.LongCell();
            }
            continue;
        }
        any = true;
        // A quote opens a quoted field at the field's beginning, where blanks before it are
        // dropped; further on, as in 5"x, it is an ordinary character.
        if (c == u'"' && field.trimmed().isEmpty()) {
            field.clear();
            quoted = wasQuoted = true;
        } else if (c == sep) {
            endField();
        } else if (c == u'\r' || c == u'\n') {
            // CR LF counts as one line end; otherwise an empty row would follow each such line.
            if (c == u'\r' && i + 1 < text.size() && text[i + 1] == u'\n') ++i;
            endRow();
        } else {
            field += c;
            if (field.size() > kMaxCellChars) throw budget.LongCell();
        }
        if (sheet.rows.size() > kMaxRows)
            throw Refusal(path, QStringLiteral("超过 %1 行").arg(kMaxRows));
    }
    // The last line may lack a line break. Right after a break these are all false or empty, so a
    // file that ends with one gets no extra row.
    if (any || wasQuoted || !field.isEmpty() || !row.isEmpty()) endRow();
    return sheet;
}

enum class Kind { Xlsx, Xls, Text };

// Goes by the last suffix, in any letter case. The content is not looked at, so a renamed file is
// met by the reader of its new name.
Kind KindOf(const QString& path) {
    const QString suffix = QFileInfo(path).suffix().toLower();
    if (suffix == u"xlsx") return Kind::Xlsx;
    if (suffix == u"xls") return Kind::Xls;
    if (suffix == u"csv" || suffix == u"txt") return Kind::Text;
    throw ESheetError(QStringLiteral("不能导入文件 %1：只能导入 .xlsx、.xls、.csv 或 .txt 文件")
                          .arg(Native(path)));
}

}  // namespace

TSheetCell NumberCell(double value) {
    if (std::isfinite(value) && value == std::floor(value)) {
        // Below 1e15 a double holds whole numbers exactly, so 123456789012345 is printed in full.
        // The 18 digits of 123456789012345678 become 1.23456789012346E+17, marked inexact, and the
        // sheet check passes that mark on with the identity number.
        if (std::fabs(value) < 1e15) return {QString::number(qint64(value))};
        return {QString::number(value, 'E', 14), true};
    }
    // Fractions get at most 15 significant digits, which hides binary rounding: 0.1 + 0.2 shows as
    // 0.3.
    return {QString::number(value, 'g', 15)};
}

QStringList SheetNames(const QString& path) {
    switch (KindOf(path)) {
        case Kind::Xlsx:
            return XlsxNames(path);
        case Kind::Xls:
            // The index -1 asks for the names alone.
            return ReadXlsApart(path, -1).names;
        case Kind::Text:
            break;
    }
    // A text file has one sheet, named after the file. It is opened here so that an unreadable one
    // already fails when its sheets are listed.
    QFile file(path);
    OpenFile(file);
    return {QFileInfo(path).completeBaseName()};
}

TSheet ReadSheet(const QString& path, int index) {
    switch (KindOf(path)) {
        case Kind::Xlsx:
            return ReadXlsx(path, index);
        case Kind::Xls:
            return ReadXlsApart(path, index).sheet;
        case Kind::Text:
            break;
    }
    if (index != 0)
        throw ESheetError(
            QStringLiteral("文件 %1 没有第 %2 个工作表").arg(Native(path)).arg(index + 1));
    return ReadDelimited(path);
}

// Reads the file with FreeXL in the calling process and packs the result. An ESheetError becomes
// packed output too, so its message survives the way between two processes; other exceptions pass
// through.
QByteArray ReadXlsPacked(const QString& path, int index) {
    Packer out;
    try {
        const Xls xls(path);
        const QStringList names = xls.Names();
        TSheet sheet;
        if (index >= 0) sheet = xls.Read(index);
        out.Byte(kPackBook);
        out.Number(quint32(names.size()));
        for (const QString& name : names) out.Text(name);
        // Sent along so that the receiver can tell whether the answer is for the sheet it asked
        // for; adding one makes -1 fit an unsigned number.
        out.Number(quint32(index + 1));  // 0: no sheet
        if (index >= 0) {
            out.Number(quint32(sheet.rows.size()));
            for (const TSheetRow& row : sheet.rows) {
                out.Number(quint32(row.size()));
                for (const TSheetCell& cell : row) {
                    // A cell takes one byte for the mark and four for the length at least, which
                    // are the 5 bytes UnpackXls demands per cell.
                    out.Byte(cell.inexact ? 1 : 0);
                    out.Text(cell.text);
                }
            }
        }
    } catch (const ESheetError& e) {
        // Starts afresh, dropping what was packed before the failure, so that the answer holds the
        // refusal alone.
        out = Packer();
        out.Byte(kPackRefusal);
        out.Text(e.Message());
    }
    return out.bytes_;
}

TXlsBook UnpackXls(const QByteArray& packed, const QString& path, int index) {
    Unpacker in(packed, path);
    TXlsBook book;
    const char kind = in.Byte();
    if (kind == kPackRefusal) {
        const QString message = in.Text();
        in.End();
        // Thrown as it came, since the reader's message is already a whole sentence for the user.
        throw ESheetError(message);
    }
    if (kind != kPackBook) throw in.Damaged();
    // A name takes at least the 4 bytes of its length. The count is read once, when the loop
    // starts.
    for (quint32 n = in.Count(4, 65535); n > 0; --n) book.names.append(in.Text());
    if (in.Count(0, 65536) != quint32(index + 1)) throw in.Damaged();
    if (index >= 0) {
        if (index >= book.names.size()) throw in.Damaged();
        book.sheet.name = book.names.at(index);
        // The limits on cells, columns and characters are applied again on this side and do not
        // rest on what the reader program checked.
        CellBudget budget(path);
        for (quint32 rows = in.Count(4, kMaxRows); rows > 0; --rows) {
            TSheetRow row;
            for (quint32 c = 0, cells = in.Count(5, kMaxColumns); c < cells; ++c) {
                TSheetCell cell;
                cell.inexact = in.Byte() != 0;
                cell.text = in.Text();
                // Empty cells are not stored, but `c` goes on counting, so the cells after them
                // keep their columns.
                if (!cell.text.isEmpty()) budget.Set(row, int(c), std::move(cell));
            }
            book.sheet.rows.append(std::move(row));
        }
    }
    in.End();
    return book;
}
