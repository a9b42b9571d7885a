// Reading class lists written by other programs, and matching their columns by title.
#include <QProcess>
#include <QStringEncoder>
#include <QTemporaryDir>
#include <QTest>
#include <functional>

#include <zip.h>

#include "data/makedb.h"
#include "platform/codepage.h"
#include "platform/dynlib/dynlib.h"
#include "platform/process/process.h"
#include "sheetfixtures.h"
#include "sheetimport/sheetcolumns.h"
#include "sheetimport/sheetreader.h"
#include "testsupport.h"

namespace {

// The cells of a sheet as text, one row a line, cells joined by "|" ("#" marks an inexact one).
QStringList Lines(const TSheet& sheet) {
    // A row without cells gives an empty line, so a gap in the sheet stays visible and later rows
    // keep their positions in the comparison.
    QStringList lines;
    for (const TSheetRow& row : sheet.rows) {
        QStringList cells;
        for (const TSheetCell& c : row) cells << c.text + (c.inexact ? QStringLiteral("#") : "");
        lines << cells.join(u'|');
    }
    return lines;
}

// An .xlsx of the parts the reader needs, with `sheet` as its one worksheet, packed by libzip
// as a spreadsheet program packs it; `extraParts` more parts of a few bytes.
QByteArray Xlsx(const QByteArray& sheet, const QByteArray& sharedStrings = QByteArray(),
                int extraParts = 0) {
    // The workbook names its sheet by the relationship id r1, which leads to the worksheet's path.
    // The relationship for shared strings is listed even when no such part is added, which sheets
    // of inline strings do without.
    QList<std::pair<QByteArray, QByteArray>> parts = {
        {"xl/_rels/workbook.xml.rels",
         "<Relationships><Relationship Id=\"r1\" Target=\"worksheets/sheet1.xml\" "
         "Type=\"x/worksheet\"/><Relationship Id=\"r2\" Target=\"sharedStrings.xml\" "
         "Type=\"x/sharedStrings\"/></Relationships>"},
        {"xl/workbook.xml",
         "<workbook><sheets><sheet name=\"S\" r:id=\"r1\" "
         "xmlns:r=\"r\"/></sheets></workbook>"},
        {"xl/worksheets/sheet1.xml", sheet}};
    if (!sharedStrings.isEmpty()) parts.append({"xl/sharedStrings.xml", sharedStrings});
    for (int i = 0; i < extraParts; ++i) parts.append({"xl/media/p" + QByteArray::number(i), "x"});
    QString missing;
    // libzip is loaded while the program runs, so this has to succeed before the first `zip_` call
    // below; without the library the run ends here with the name of what is missing.
    if (!dynlib::LibZip().Open(&missing)) qFatal("%s", qPrintable(missing));
    zip_error_t error;
    zip_error_init(&error);
    // A source without data is an empty buffer that grows as the archive is written, so no file is
    // needed.
    zip_source_t* buffer = zip_source_buffer_create(nullptr, 0, 0, &error);
    zip_t* zip = zip_open_from_source(buffer, ZIP_TRUNCATE, &error);
    zip_error_fini(&error);
    // The archive owns its source and gives it up in `zip_close`. The extra reference keeps the
    // buffer alive for reading afterwards; `zip_source_free` at the end drops it.
    zip_source_keep(buffer);
    // The last 0 tells libzip not to take over the memory, and the bytes are read and packed no
    // sooner than in `zip_close`, so `parts` has to live until then.
    for (const auto& [name, data] : parts)
        zip_file_add(zip, name.constData(), zip_source_buffer(zip, data.data(), data.size(), 0), 0);
    zip_close(zip);
    zip_stat_t st;
    zip_stat_init(&st);
    // The size is known only after `zip_close` has written the archive into the buffer.
    zip_source_stat(buffer, &st);
    QByteArray bytes(qsizetype(st.size), Qt::Uninitialized);
    zip_source_open(buffer);
    zip_source_read(buffer, bytes.data(), st.size);
    zip_source_close(buffer);
    zip_source_free(buffer);
    return bytes;
}

// The same archive with the worksheet's size as given in both of its headers.
QByteArray ClaimSize(QByteArray zip, quint32 size) {
    // The name stands in the archive twice: in the local header before the data and in the central
    // directory at the end. Only the sizes are changed, so the packed data still unpacks to the
    // small sheet it was.
    const QByteArray name = "xl/worksheets/sheet1.xml";
    // Zip numbers are little-endian: 0xF0000000 is written as the bytes 00 00 00 F0.
    const auto put = [&](qsizetype at) {
        for (int i = 0; i < 4; ++i) zip[at + i] = char(size >> (8 * i));
    };
    const qsizetype local = zip.indexOf(name);
    const qsizetype central = zip.indexOf(name, local + 1);
    // The name follows the 30 fixed bytes of a local header, whose unpacked size is at offset 22;
    // in the central directory the fixed part is 46 bytes and the size at offset 24.
    put(local - 30 + 22);
    put(central - 46 + 24);
    return zip;
}

// An empty result means that the file was read without complaint. Other kinds of exception are not
// caught, so they fail the test and don't pass for a refusal.
QString ErrorOf(const QString& path) {
    try {
        ReadSheet(path);
    } catch (const ESheetError& e) {
        return e.Message();
    }
    return QString();
}

}  // namespace

// The cases write their files into `tmp_`, which goes with the object, and they use different file
// names so that none reads what another left behind.
class TestSheetRead : public QObject {
    Q_OBJECT
    QTemporaryDir tmp_;
    QString Path(const QString& name) const { return tmp_.filePath(name); }

  private Q_SLOTS:
    void xlsxCellsAndNumbers_data() {
        QTest::addColumn<bool>("inlineStrings");
        QTest::newRow("shared strings") << false;
        QTest::newRow("inline strings") << true;
    }
    // Texts come whole; an 18-digit number is marked as untrustworthy instead of being turned
    // into a wrong number; numbers of up to 15 digits come exactly; rows and cells keep their
    // places around empty ones.
    void xlsxCellsAndNumbers() {
        QFETCH(bool, inlineStrings);
        // The bool becomes 0 or 1 in the name, so the two data rows write separate files.
        const QString path = Path(QStringLiteral("list%1.xlsx").arg(inlineStrings));
        // The empty list is a blank second row and the invalid QVariant a blank third cell; both
        // must keep their places in the lines expected below.
        MakeXlsx(path,
                 {{QStringLiteral("文一班"),
                   {{QStringLiteral("姓名"), QStringLiteral("身份证号"), QStringLiteral("电话")},
                    {},
                    {QStringLiteral(" 赵 一 "), 110105194912310017.0, 13800000001.0},
                    {QStringLiteral("钱二"), 110105491231002.0, QVariant(), 12.5}}},
                  {QStringLiteral("第二张"), {{QStringLiteral("别的")}}}},
                 inlineStrings);
        QCOMPARE(SheetNames(path),
                 QStringList({QStringLiteral("文一班"), QStringLiteral("第二张")}));
        const TSheet sheet = ReadSheet(path);
        QCOMPARE(sheet.name, QStringLiteral("文一班"));
        QCOMPARE(Lines(sheet),
                 QStringList({QStringLiteral("姓名|身份证号|电话"), QString(),
                              QStringLiteral(" 赵 一 |1.10105194912310E+17#|13800000001"),
                              QStringLiteral("钱二|110105491231002||12.5")}));
        // Sheets are counted from 0, so 1 is the second one; without an index the first is read.
        QCOMPARE(Lines(ReadSheet(path, 1)), QStringList({QStringLiteral("别的")}));
    }

    // An .xls saved by a spreadsheet program: texts, a number-typed 18-digit number (marked),
    // a number-typed 15-digit one (exact), and the second sheet.
    void xlsFromSpreadsheetProgram() {
        const QString path = FixturePath(QStringLiteral("class.xls"));
        QCOMPARE(SheetNames(path), QStringList({QStringLiteral("文一班"), QStringLiteral("说明")}));
        const QStringList lines = Lines(ReadSheet(path));
        QCOMPARE(lines.size(), 4);
        QCOMPARE(lines.at(0),
                 QStringLiteral("姓名|身份证号|联系电话|家庭地址|人员类别|身份情况|户籍所属城区"));
        QCOMPARE(lines.at(1),
                 QStringLiteral(
                     "赵一|110101200501010017|13800000001|文苑路1号|本科生|本地户籍|第一城区"));
        // Just 15 digits of the 18 are left in the text, and the `#` from `Lines` shows that the
        // cell was marked as inexact.
        QVERIFY2(lines.at(2).startsWith(QStringLiteral("钱二|1.10101200501020E+17#|13800000002|")),
                 qPrintable(lines.at(2)));
        QVERIFY2(lines.at(3).startsWith(QStringLiteral("孙三|110101850103002|")),
                 qPrintable(lines.at(3)));
        QCOMPARE(Lines(ReadSheet(path, 1)), QStringList({QStringLiteral("这是第二张表")}));
    }

    void textFiles_data() {
        QTest::addColumn<QString>("name");
        QTest::addColumn<QByteArray>("bytes");
        QTest::addColumn<QStringList>("lines");
        // Several files below must give these same two lines, whatever their encoding, separator
        // and line ends. Some end in a line break and some don't, so a final break must not add an
        // empty row.
        const QStringList simple = {QStringLiteral("姓名|电话"), QStringLiteral("赵一|138")};
        QStringEncoder gb = codepage::Encoder();  // GB18030, or the ANSI code page on Windows
        QTest::newRow("GB18030, comma")
            << "a.csv" << QByteArray(gb.encode(u"姓名,电话\r\n赵一,138\r\n")) << simple;
        QTest::newRow("UTF-8 with BOM, semicolon")
            << "b.csv"
            << QByteArray("\xEF\xBB\xBF") + QStringLiteral("姓名;电话\n赵一;138").toUtf8()
            << simple;
        QTest::newRow("UTF-8 without BOM, tab")
            << "c.txt" << QStringLiteral("姓名\t电话\n赵一\t138\n").toUtf8() << simple;
        // The encoder writes no byte order mark by default, so FF FE is put in front by hand.
        QStringEncoder utf16(QStringConverter::Utf16LE);
        QTest::newRow("UTF-16 with BOM, tab (a spreadsheet's Unicode text)")
            << "d.txt"
            << QByteArray("\xFF\xFE") + QByteArray(utf16.encode(u"姓名\t电话\r\n赵一\t138"))
            << simple;
        // A quoted cell may hold the separator and a line break, and a doubled quote inside it
        // stands for one. The form `="0012"` is how a text file keeps leading zeros; it must come
        // out as plain 0012.
        QTest::newRow("quotes, separators and line breaks inside cells")
            << "e.csv"
            << QStringLiteral("姓名,地址,号码\n\"赵,一\",\"文苑路\n1号 \"\"东\"\"\",=\"0012\"\n")
                   .toUtf8()
            << QStringList({QStringLiteral("姓名|地址|号码"),
                            QStringLiteral("赵,一|文苑路\n1号 \"东\"|0012")});
        // A plain count would find one semicolon and one comma in the first line. The semicolon
        // stands inside quotes, so the comma has to win.
        QTest::newRow("the separator of the first line, not of a title in quotes")
            << "f.csv" << QStringLiteral("\"姓名;别名\",电话\n赵一,138").toUtf8()
            << QStringList({QStringLiteral("姓名;别名|电话"), QStringLiteral("赵一|138")});
        QTest::newRow("empty") << "g.csv" << QByteArray() << QStringList();
    }
    void textFiles() {
        QFETCH(QString, name);
        QFETCH(QByteArray, bytes);
        QFETCH(QStringList, lines);
        WriteBytes(Path(name), bytes);
        QCOMPARE(Lines(ReadSheet(Path(name))), lines);
    }

    // Files made to take the machine's memory or time, or broken past what a sheet can be: each
    // refused at once with what was wrong, never read to its end. The big ones are made here.
    void hostileFilesAreRefused_data() {
        QTest::addColumn<QString>("name");
        QTest::addColumn<QByteArray>("bytes");
        QTest::addColumn<QString>("message");
        // Together `head` and `tail` make a valid sheet of one row, so what a case puts between
        // them is all that can be refused.
        const QByteArray head = "<worksheet><sheetData><row r=\"1\">";
        const QByteArray tail = "</row></sheetData></worksheet>";
        const QByteArray oneCell = "<c t=\"inlineStr\"><is><t>x</t></is></c>";
        // 64 MB of nothing, packed to some 64 KB.
        const QByteArray bomb = Xlsx(head + QByteArray(64 << 20, ' ') + oneCell + tail);
        // 64 MB stays below the limit of 256 MB for unpacked data, so it is the ratio of about
        // 1000 to 1 that refuses this file and not its size.
        QTest::newRow("zip bomb") << "bomb.xlsx" << bomb << "压缩得异常紧密";
        // The headers claim 3840 MB while the sheet has a few dozen bytes, so the refusal has to
        // come from the claimed size, before anything is unpacked.
        QTest::newRow("zip claiming gigabytes")
            << "claims.xlsx" << ClaimSize(Xlsx(head + oneCell + tail), 0xF0000000u)
            << "展开后超过 256 MB";
        // The entity would grow to just 4 times 8 letters. A harmless size shows that the
        // declaration itself is refused, not the length of the result.
        QTest::newRow("entities") << "entities.xlsx"
                                  << Xlsx(
                                         "<?xml version=\"1.0\"?><!DOCTYPE w [<!ENTITY a "
                                         "\"aaaaaaaa\"><!ENTITY b \"&a;&a;&a;&a;\">]>" +
                                         head + "<c t=\"inlineStr\"><is><t>&b;</t></is></c>" + tail)
                                  << "含有文档类型或实体声明";
        // With worksheet, sheetData and row around them the 100 elements reach a depth of 103.
        QTest::newRow("nesting") << "deep.xlsx"
                                 << Xlsx(head + QByteArray("<x>").repeated(100) +
                                         QByteArray("</x>").repeated(100) + tail)
                                 << "嵌套超过 32 层";
        // The cells carry no reference, so the reader has to count them itself to notice that they
        // pass the limit.
        QTest::newRow("20,000 columns .xlsx")
            << "wide.xlsx" << Xlsx(head + oneCell.repeated(20000) + tail) << "超过 16384 列";
        // XFD is column 16384, so XFE is 24 * 676 + 6 * 26 + 5 = 16385, one too many. A single
        // cell is enough, since its reference alone claims the place.
        QTest::newRow("column past the last")
            << "past.xlsx" << Xlsx(head + "<c r=\"XFE1\"><v>1</v></c>" + tail) << "超过 16384 列";
        // The last row of a sheet is 1048576, or 2 to the power of 20; this is the next one.
        QTest::newRow("row past the last")
            << "row.xlsx"
            << Xlsx(
                   "<worksheet><sheetData><row r=\"1048577\"><c><v>1</v></c></row>"
                   "</sheetData></worksheet>")
            << "行号 1048577 无效";
        // The cell itself holds just the index 0; the 40,000 letters stand in the shared strings,
        // so the limit on a cell's text has to apply there as well.
        QTest::newRow("shared string too long")
            << "shared.xlsx"
            << Xlsx(head + "<c t=\"s\"><v>0</v></c>" + tail,
                    "<sst><si><t>" + QByteArray(40000, 'x') + "</t></si></sst>")
            << "超过 32767 个字符";
        QTest::newRow("more parts than a workbook has")
            << "parts.xlsx" << Xlsx(head + oneCell + tail, QByteArray(), 5000)
            << "中的文件超过 4096 个";
        QTest::newRow("20,000 columns .csv")
            << "wide.csv" << QByteArray("x,").repeated(20000) << "超过 16384 列";
        // Under the size limit, one cell of 100 MB.
        QTest::newRow("one line of 100 MB .csv")
            << "line.csv" << QByteArray(100 << 20, 'y') << "超过 32767 个字符";
        // The quote is not closed, so the search for its end would run through all 100 MB if the
        // length of a cell were not checked on the way.
        QTest::newRow("one quoted line of 100 MB .csv")
            << "quoted.csv"
            << "\"" + QByteArray(100 << 20, 'y') << "超过 32767 个字符";
        // This one is over the limit for the whole file, so the message is about its size,
        // although its one cell is too long as well.
        QTest::newRow("one line of 200 MB .csv")
            << "big.csv" << QByteArray(200 << 20, 'z') << "超过 128 MB";
    }
    void hostileFilesAreRefused() {
        QFETCH(QString, name);
        QFETCH(QByteArray, bytes);
        QFETCH(QString, message);
        WriteBytes(Path(name), bytes);
        bytes.clear();
        const QString error = ErrorOf(Path(name));
        // Besides the cause, each message must end by telling the user that the database was not
        // changed.
        QVERIFY2(error.contains(message) && error.endsWith(QStringLiteral("数据库没有改变")),
                 qPrintable(error));
        // Removed after each data row, so that files of up to 200 MB don't pile up in the
        // temporary directory.
        QFile::remove(Path(name));
    }

    // Such files given to the sheetimport command, its memory capped at 192 MB (a plain list
    // takes under 100, a part of 128 MB unpacked would not fit): each refused in its words with
    // exit 1, whatever it claims, and none makes the command fail for want of memory.
    void hostileFilesAreReadInBoundedMemory() {
#ifdef __SANITIZE_ADDRESS__
        QSKIP("a sanitizer build reserves terabytes of address space: no cap can be set");
#endif
#ifdef Q_OS_WIN
        QSKIP("Wine does not hold a process to its job's memory limit");
#endif
        ProgramDir dir({.demo = true}, false);
        // Runs the command on one file and returns what it wrote to both streams, with the exit
        // code in `exitCode`.
        const auto run = [&](const QString& file, int& exitCode) {
            QProcess tool;
            // The cap has to be set before the start, as it applies to the process being started.
            process::EndWithThisProgram(tool, 192ll << 20);
            tool.start(qEnvironmentVariable("APP_BIN_DIR") + QStringLiteral("/sheetimport"),
                       {dir.DbPath(), QStringLiteral("--college"), QStringLiteral("信息工程学院"),
                        QStringLiteral("--class"), QStringLiteral("文一班"), file});
            tool.waitForFinished(120000);
            // A crash gives -1, which can be taken neither for the 0 of a finished import nor for
            // the 1 of a refusal.
            exitCode = tool.exitStatus() == QProcess::NormalExit ? tool.exitCode() : -1;
            return ToolText(tool.readAllStandardOutput() + tool.readAllStandardError());
        };
        const QString plain = Path(QStringLiteral("plain.xlsx"));
        QVariantList header;
        for (const QString& t : ListHeader()) header << t;
        // An ordinary list has to go through first under the same cap. If the cap were too small
        // even for that, a failure of the files below would say nothing about them.
        MakeXlsx(plain,
                 FixtureRows{header, ListRow(QStringLiteral("赵一"), mkdb::IdNumberFor(8500))});
        int exitCode = -1;
        const QString plainOut = run(plain, exitCode);
        QVERIFY2(exitCode == 0, qPrintable(plainOut));

        const QByteArray head = "<worksheet><sheetData><row r=\"1\">";
        const QByteArray tail = "</row></sheetData></worksheet>";
        const QByteArray oneCell = "<c t=\"inlineStr\"><is><t>x</t></is></c>";
        const QString claims4gb =
            qEnvironmentVariable("APP_SOURCE_DIR") +
            QStringLiteral("/tests/faults/fixtures/fuzz-xls-freexl-claims-4gb.xls");
        // Where the bytes are empty, the first member is the full path of a kept fixture;
        // otherwise it is a name in the temporary directory and the file is made from the bytes.
        const QList<std::tuple<QString, QByteArray, QString>> cases = {
            {claims4gb, QByteArray(), "已损坏"},  // FreeXL asking for 4 GB at once
            // 128 MB of nothing, packed to some 128 KB.
            {"bomb.xlsx", Xlsx(head + QByteArray(128 << 20, ' ') + oneCell + tail),
             "压缩得异常紧密"},
            {"claims.xlsx", ClaimSize(Xlsx(head + oneCell + tail), 0xF0000000u),
             "展开后超过 256 MB"},
            {"wide.xlsx", Xlsx(head + oneCell.repeated(20000) + tail), "超过 16384 列"},
            {"big.csv", QByteArray(200 << 20, 'z'), "超过 128 MB"},
        };
        for (const auto& [name, bytes, message] : cases) {
            // The same test guards writing and removing below, so the kept fixture is neither
            // overwritten nor deleted.
            const QString file = bytes.isEmpty() ? name : Path(name);
            if (!bytes.isEmpty()) WriteBytes(file, bytes);
            const QString out = run(file, exitCode);
            // Exit code and words are checked together: running out of memory might also end in
            // some failure, but not with the message that belongs to this file.
            QVERIFY2(
                exitCode == 1 && out.contains(message) &&
                    out.contains(QStringLiteral("数据库没有改变")),
                qPrintable(QStringLiteral("%1: exit %2: %3").arg(name).arg(exitCode).arg(out)));
            if (!bytes.isEmpty()) QFile::remove(file);
        }
    }

    // A workbook with an empty sheet is not an error: it reads as no rows, and `HeaderRow` tells
    // by -1 that there are no titles.
    void emptyXlsx() {
        const QString path = Path(QStringLiteral("empty.xlsx"));
        MakeXlsx(path, FixtureRows{});
        const TSheet sheet = ReadSheet(path);
        QVERIFY(sheet.rows.isEmpty());
        QCOMPARE(HeaderRow(sheet), -1);
    }

    void unreadableFiles_data() {
        QTest::addColumn<QString>("name");
        QTest::addColumn<QByteArray>("bytes");  // empty: the file is not made
        QTest::addColumn<QString>("message");   // what the message begins with
        QTest::newRow("missing") << "none.xlsx" << QByteArray() << "无法打开文件";
        // The ending picks the reader, so plain text under a spreadsheet's ending is reported as
        // damaged and not read as a text file.
        QTest::newRow("text named .xlsx") << "text.xlsx" << QByteArray("姓名,电话\n") << "文件";
        QTest::newRow("text named .xls") << "text.xls" << QByteArray("姓名,电话\n") << "文件";
        QTest::newRow("other kind") << "list.doc" << QByteArray("x") << "不能导入文件";
    }
    void unreadableFiles() {
        QFETCH(QString, name);
        QFETCH(QByteArray, bytes);
        QFETCH(QString, message);
        if (!bytes.isEmpty()) WriteBytes(Path(name), bytes);
        const QString error = ErrorOf(Path(name));
        QVERIFY2(error.startsWith(message), qPrintable(error));
        // Both names beginning with t are the text files under a wrong ending; the missing file
        // and the unknown kind have messages of their own without this word.
        if (name.startsWith(u't'))
            QVERIFY2(error.contains(QStringLiteral("已损坏")), qPrintable(error));
    }

    // A zip cut short, or with a part changed after it was packed, is refused as damaged.
    void damagedZip_data() {
        QTest::addColumn<int>("damage");
        QTest::newRow("cut in half") << 0;
        QTest::newRow("bytes of a part changed") << 1;
    }
    void damagedZip() {
        QFETCH(int, damage);
        const QString good = Path(QStringLiteral("good.xlsx"));
        MakeXlsx(good, FixtureRows{{QStringLiteral("姓名")}, {QStringLiteral("赵一")}});
        QFile f(good);
        QVERIFY(f.open(QIODevice::ReadOnly));
        QByteArray bytes = f.readAll();
        // The directory of a zip stands at its end, so the first half has none and the archive
        // can't be opened.
        if (damage == 0) {
            bytes.truncate(bytes.size() / 2);
        } else {
            // The worksheet's compressed data lies after its local header's name.
            const qsizetype at = bytes.indexOf("xl/worksheets/sheet1.xml") + 40;
            // The name has 24 characters, so starting 40 past its beginning leaves the header's
            // name whole. XOR with a value other than 0 changes every one of the 16 bytes, while
            // the directory stays intact and the damage shows up when the part is unpacked.
            for (qsizetype i = at; i < at + 16; ++i) bytes[i] = char(bytes[i] ^ 0x5A);
        }
        const QString bad = Path(QStringLiteral("bad%1.xlsx").arg(damage));
        WriteBytes(bad, bytes);
        const QString error = ErrorOf(bad);
        QVERIFY2(error.contains(QStringLiteral("已损坏")), qPrintable(error));
    }

    // The line is drawn at 15 digits, not at what a double can hold: 1000000000000000 is held
    // exactly but has 16 digits and is marked, while 999999999999999 is not. Marked numbers are
    // written with 15 significant digits and an exponent.
    void numberCells_data() {
        QTest::addColumn<double>("value");
        QTest::addColumn<QString>("text");
        QTest::addColumn<bool>("inexact");
        QTest::newRow("18 digits") << 110105194912310017.0 << "1.10105194912310E+17" << true;
        QTest::newRow("16 digits") << 1000000000000000.0 << "1.00000000000000E+15" << true;
        QTest::newRow("15 digits") << 999999999999999.0 << "999999999999999" << false;
        QTest::newRow("telephone") << 13800000001.0 << "13800000001" << false;
        QTest::newRow("fraction") << 12.5 << "12.5" << false;
        QTest::newRow("negative") << -3.0 << "-3" << false;
    }
    void numberCells() {
        QFETCH(double, value);
        QFETCH(QString, text);
        QFETCH(bool, inexact);
        const TSheetCell cell = NumberCell(value);
        QCOMPARE(cell.text, text);
        QCOMPARE(cell.inexact, inexact);
    }

    void matchingTitles_data() {
        QTest::addColumn<QStringList>("titles");
        QTest::addColumn<QList<int>>("columns");  // in the order of TSheetField
        // This case shows the order of the fields: name, identity number, telephone, address,
        // college, class, category, status, district. Each number is the column found for that
        // field, and -1 means that there is none.
        QTest::newRow("the names of a monitor's list")
            << QStringList{"姓名", "身份证号", "联系电话", "详细地址",    "学院",
                           "班级", "人员类别", "身份情况", "户籍所属城区"}
            << QList<int>{0, 1, 2, 3, 4, 5, 6, 7, 8};
        // 序号 serves no field, and a list without college and class gives -1 for both. 户籍 in column
        // 5 is taken for the district, the last field.
        QTest::newRow("blanks, full-width and other names, another order")
            << QStringList{"序号",     "姓　名", "公民身份号码", " 手 机 ",
                           "家庭地址", "户籍",   "人员类别",     "身份情况"}
            << QList<int>{1, 2, 3, 4, -1, -1, 6, 7, 5};
        // Status and district each occur twice, as a code and as a name: columns 6 and 10 for the
        // status, 4 and 9 for the district. The later name columns 10 and 9 are the ones taken.
        QTest::newRow("the program's own export: names win over codes")
            << QStringList{"姓名",         "身份证",       "电话",         "人员类别",
                           "户籍所属城区", "详细家庭地址", "身份情况",     "首诊医院编号",
                           "首诊医院名称", "所属城区名称", "身份情况名称", "所在班级",
                           "学院名称"}
            << QList<int>{0, 1, 2, 5, 12, 11, 3, 10, 9};
        // The first 地址 is taken and the second left over. ＩＤ is not accepted as a title of the
        // identity number, so that field stays at -1.
        QTest::newRow("a column serves one field; full-width letters")
            << QStringList{"电话", "地址", "地址", "ＩＤ"}
            << QList<int>{-1, -1, 0, 1, -1, -1, -1, -1, -1};
    }
    void matchingTitles() {
        QFETCH(QStringList, titles);
        QFETCH(QList<int>, columns);
        const TColumnMap map = MatchColumns(titles);
        QCOMPARE(QList<int>(map.begin(), map.end()), columns);
        // Full-width letters, digits and brackets become their plain forms, which lets titles
        // typed either way match.
        QCOMPARE(NormalizedTitle(QStringLiteral("ＩＤ（１）")), QStringLiteral("ID(1)"));
    }

    // The title row: of the top ten rows, the first that names the most fields; title lines
    // and blank rows above it are passed over; a list of titles of its own starts at its first
    // row with text.
    void headerRow_data() {
        QTest::addColumn<QList<QStringList>>("rows");
        QTest::addColumn<int>("header");
        const QStringList titles{"姓名", "身份证号", "联系电话"};
        // A cell with just a blank doesn't count as text. Row 2 is found although its first cell
        // is empty, so all the cells of a row are looked at.
        QTest::newRow("blank rows above")
            << QList<QStringList>{{}, {" "}, {"", "姓名"}, {"x"}} << 2;
        QTest::newRow("a title line above")
            << QList<QStringList>{{"护理学院2023级2班 学生医保参保名单"}, {}, titles, {"张三"}}
            << 2;
        // The first line holds labels with values after them and stands above the real titles, so
        // taking the first row that looks like titles would pick the wrong one.
        QTest::newRow("a line naming fewer fields comes first")
            << QList<QStringList>{{"姓名：王老师", "", "联系电话：1380000"}, titles, {"张三"}} << 1;
        QTest::newRow("the first of two alike")
            << QList<QStringList>{titles, titles, {"张三"}} << 0;
        // When no title is known, the first row with text is taken, which here is index 1 after
        // the blank row.
        QTest::newRow("none names a field") << QList<QStringList>{{}, {"甲", "乙"}, {"1"}} << 1;
        QList<QStringList> deep(10, QStringList{"说明"});
        // Ten rows of 说明 fill the indexes 0 to 9 and push the titles to index 10, out of the
        // search, so the result falls back to the first row with text.
        QTest::newRow("below the top ten rows") << (deep << titles) << 0;
        QTest::newRow("nothing") << QList<QStringList>{{}, {" "}} << -1;
    }
    void headerRow() {
        QFETCH(QList<QStringList>, rows);
        QFETCH(int, header);
        TSheet sheet;
        for (const QStringList& r : rows) {
            TSheetRow row;
            for (const QString& text : r) row << TSheetCell{text};
            sheet.rows << row;
        }
        QCOMPARE(HeaderRow(sheet), header);
        // `value(0)` gives an empty string for a row without cells, where `at(0)` would stop the
        // test. The comparison confirms that the titles come from the row that was found.
        if (header >= 0) QCOMPARE(HeaderTitles(sheet, header).value(0), rows.at(header).value(0));
    }
};

// The only way to this class for `main`, which runs it before the other test classes.
std::unique_ptr<QObject> MakeReadTest() { return std::make_unique<TestSheetRead>(); }

#include "tst_read.moc"
