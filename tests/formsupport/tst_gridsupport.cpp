// Grid footers on a real query, the text splitter, and the export routine's dialog, file-name
// rule, cancel and failure paths.
#include <QDir>
#include <QFile>
#include <QStringEncoder>
#include <QTemporaryDir>
#include <QTest>

#include "data/funpub.h"
#include "formsupport/gridsupport.h"
#include "platform/codepage.h"
#include "platform/dialogs/dialogs.h"
#include "platform/grid/exportformats.h"
#include "testregistry.h"
#include "testsupport.h"

namespace {

// Five colleges with the keys 1 to 5, listed by the college list statement.
struct Colleges {
    // Members are built in this order and destroyed in reverse, so the grid goes away before the
    // data source and query it is attached to. Keep that order when adding one.
    ProgramDir pd;
    ExpectBoxes none;  // a box nobody expected fails the test instead of waiting
    TADOQuery q;
    TDataSource ds;
    TDBGridEh grid;

    explicit Colleges(const QStringList& fields = {"Name", "SID"}) {
        TADOQuery ins;
        ins.SetConnection(SharedConnection);
        q.SetConnection(SharedConnection);
        // The rows get their keys in the order of these inserts. The expected footers depend on
        // it: the total of ID is 1 + 2 + 3 + 4 + 5 = 15.
        for (const char* sid : {"A", "B", "C", "D", "E"})
            QVERIFY(RunSQL(&ins, "Insert Into Code_XiS (Name, SID) Values (?, ?)",
                           {QStringLiteral("学院") + sid, sid}));
        // Sorting by ID puts 学院E last, which the csv check in exportFileName relies on when it
        // looks at the end of the file.
        QVERIFY(RunSQL(&q, "Select * from Code_XiS ORder by ID"));
        ds.SetDataSet(&q);
        // The field name doubles as the column title, hence the header line of Name and SID that
        // the csv and txt exports must start with.
        for (const QString& f : fields) grid.Columns().Add(f, f, 60, Qt::AlignHCenter);
        grid.SetDataSource(&ds);
    }

    // Every footer line, its cells joined by "|".
    QStringList Footer() const {
        // A grid without footer lines gives an empty list, not a list holding one empty string. An
        // empty cell still leaves its bar: "合计|15|" is three cells with nothing in the last.
        QStringList lines;
        for (int r = 0; r < grid.FooterRowCount(); ++r) {
            QStringList cells;
            for (int c = 0; c < grid.Columns().Count(); ++c) cells << grid.FooterText(r, c);
            lines << cells.join('|');
        }
        return lines;
    }
};

}  // namespace

// The export tests share one pattern: the answer to the save dialog is queued in an ExpectBoxes,
// ExportGrid is called, and WaitForAside comes before the file name, the folder or the selection
// is looked at. An answer queued after the call would come too late for the dialog.
class GridSupportTest : public QObject {
    Q_OBJECT

  private Q_SLOTS:
    void setupGridFooter_data() {
        QTest::addColumn<QStringList>("fields");
        QTest::addColumn<QString>("list");
        // Mode and value type travel as plain int and are cast back in setupGridFooter, so the
        // table can also pass 4, for which no footer line is expected.
        QTest::addColumn<int>("mode");
        QTest::addColumn<int>("valueType");
        QTest::addColumn<QStringList>("footer");
        QTest::addColumn<bool>("sumListActive");

        const QStringList nameSid{"Name", "SID"};
        const QStringList three{"Name", "ID", "SID"};
        // ID is not among the columns and the value type is a sum, yet the line still shows the
        // five records: this mode puts the count in the second column whatever the list says.
        QTest::newRow("mode 1: label and count")
            << nameSid << "ID" << 1 << int(fvtSum) << QStringList{"记录数|5"} << true;
        // The list and the mode would both be good for a footer here; the single column alone
        // keeps the footer and the sum list off.
        QTest::newRow("one column: nothing at all")
            << QStringList{"Name"} << "Name" << 2 << int(fvtCount) << QStringList{} << false;
        // Lower-case "id" finds the column ID, and the unlisted first column takes the label.
        QTest::newRow("mode 2: total of the listed field")
            << three << "id" << 2 << int(fvtSum) << QStringList{"合计|15|"} << true;
        // Name is listed too, so its count of 5 takes the place of the label in the first column.
        QTest::newRow("mode 2: both sides upper-cased")
            << three << "id,name" << 2 << int(fvtCount) << QStringList{"5|5|"} << true;
        // The list splits into "id" and " name". The leading blank keeps the second piece from
        // matching Name, so the first column falls back to the label.
        QTest::newRow("mode 2: pieces not trimmed")
            << three << "id, name" << 2 << int(fvtCount) << QStringList{"合计|5|"} << true;
        // The record count goes under the last column of the first line and the sum under the
        // listed column of the second. The labels differ from those of the other modes by their
        // colons and the blanks inside 合  计.
        QTest::newRow("mode 3: count line and totals line")
            << three << "ID" << 3 << int(fvtSum) << QStringList{"记录数:||5", "合  计:|15|"}
            << true;
        // ID is both the last column and the listed one. The record count holds its place on the
        // first line, and the cell below stays empty instead of showing an average.
        QTest::newRow("mode 3: last column listed keeps its count on top")
            << QStringList{"Name", "SID", "ID"} << "ID" << 3 << int(fvtAvg)
            << QStringList{"记录数:||5", "合  计:||"} << true;
        QTest::newRow("other mode: sum list only")
            << three << "ID" << 4 << int(fvtSum) << QStringList{} << true;
    }

    void setupGridFooter() {
        QFETCH(QStringList, fields);
        QFETCH(QString, list);
        QFETCH(int, mode);
        QFETCH(int, valueType);
        QFETCH(QStringList, footer);
        QFETCH(bool, sumListActive);
        Colleges g(fields);
        SetupGridFooter(&g.grid, list, FooterMode(mode), TFooterValueType(valueType));
        QCOMPARE(g.grid.SumList().Active(), sumListActive);
        // Compared before the texts, so that a wrong number of lines is reported as such; QCOMPARE
        // leaves the test at the first difference.
        QCOMPARE(g.grid.FooterRowCount(), int(footer.size()));
        QCOMPARE(g.Footer(), footer);
    }

    // The record-count footer of every window follows inserts and deletes.
    void countFollowsInsertsAndDeletes() {
        // The changes go through a second query, so the grid's own query is refreshed before each
        // look at the footer. One insert makes 5 into 6, and deleting the keys 1 to 3 leaves 3.
        Colleges g;
        SetupGridFooter(&g.grid, "ID", FooterMode::Count, fvtSum);
        QCOMPARE(g.Footer(), QStringList{"记录数|5"});
        TADOQuery change;
        change.SetConnection(SharedConnection);
        QVERIFY(RunSQL(&change, "Insert Into Code_XiS (Name, SID) Values (?, ?)", {"新学院", "F"}));
        RefreshKeepPosition(&g.q);
        QCOMPARE(g.Footer(), QStringList{"记录数|6"});
        QVERIFY(RunSQL(&change, "Delete From Code_XiS Where ID <= 3"));
        RefreshKeepPosition(&g.q);
        QCOMPARE(g.Footer(), QStringList{"记录数|3"});
    }

    void splitText_data() {
        QTest::addColumn<QString>("text");
        QTest::addColumn<QString>("delimiter");
        QTest::addColumn<QStringList>("pieces");
        QTest::newRow("empty piece between") << "A,,B"
                                             << "," << QStringList{"A", "", "B"};
        QTest::newRow("empty piece at the end") << "A,"
                                                << "," << QStringList{"A", ""};
        // Empty text is still one piece, so the result has one empty string and is never an empty
        // list.
        QTest::newRow("empty text") << ""
                                    << "," << QStringList{""};
        QTest::newRow("two-character delimiter") << "A;;B"
                                                 << ";;" << QStringList{"A", "B"};
        // The first match starts right after A and uses up two semicolons; the third belongs to
        // the next piece.
        QTest::newRow("delimiter found from the left") << "A;;;B"
                                                       << ";;" << QStringList{"A", ";B"};
        // The text comes back whole. QString::split would cut between all characters here, so it
        // cannot simply replace SplitText.
        QTest::newRow("empty delimiter never found") << "A,B"
                                                     << "" << QStringList{"A,B"};
        QTest::newRow("no delimiter") << "ID"
                                      << "," << QStringList{"ID"};
    }

    void splitText() {
        QFETCH(QString, text);
        QFETCH(QString, delimiter);
        QFETCH(QStringList, pieces);
        QStringList out{"left", "over"};  // emptied first
        SplitText(text, delimiter, out);
        QCOMPARE(out, pieces);
    }

    void exportFileName_data() {
        QTest::addColumn<QString>("typed");
        // Counted from 1, in the order of the entries in ExportFilter.
        QTest::addColumn<int>("filter");
        QTest::addColumn<QString>("written");
        QTest::addColumn<QByteArray>("starts");  // what the format's file begins with
        // Neither this marker nor the one for xlsx contains a zero byte, which would end the
        // literal early when QByteArray measures it.
        const QByteArray ole("\xD0\xCF\x11\xE0");
        QTest::newRow("xls added") << "list" << 1 << "list.xls" << ole;
        QTest::newRow("upper-case extension kept") << "list.XLS" << 1 << "list.XLS" << ole;
        // A foreign extension is kept as part of the name and the format's own is added after it.
        QTest::newRow("other extension gets xls") << "list.txt" << 1 << "list.txt.xls" << ole;
        // Ending in the letters xls is enough to leave the name alone, even with no dot before
        // them.
        QTest::newRow("letters without dot kept") << "mylistxls" << 1 << "mylistxls" << ole;
        // The name is shorter than the extension it is compared with, so taking its last letters
        // must cope with that.
        QTest::newRow("one-letter name") << "a" << 1 << "a.xls" << ole;
        QTest::newRow("rtf") << "list" << 2 << "list.rtf" << QByteArray("{\\rtf1");
        QTest::newRow("htm") << "list" << 3 << "list.htm" << QByteArray("<!DOCTYPE html>");
        // Fields are quoted and separated by semicolons, and lines end in CR LF. The closing quote
        // mark in the expected text is the one that opens the first record.
        QTest::newRow("csv") << "list" << 4 << "list.csv" << QByteArray("\"Name\";\"SID\"\r\n\"");
        QTest::newRow("txt") << "list" << 5 << "list.txt" << QByteArray("Name\tSID\r\n");
        const QByteArray zip("PK\x03\x04");
        QTest::newRow("xlsx") << "list" << 6 << "list.xlsx" << zip;
        QTest::newRow("xlsx upper-case kept") << "list.XLSX" << 6 << "list.XLSX" << zip;
        // The last letters must match the whole extension of the chosen format: xls does not count
        // as xlsx.
        QTest::newRow("xls gets xlsx") << "list.xls" << 6 << "list.xls.xlsx" << zip;
    }

    void exportFileName() {
        QFETCH(QString, typed);
        QFETCH(int, filter);
        QFETCH(QString, written);
        QFETCH(QByteArray, starts);
        Colleges g;
        // Gives the grid the footer line that the csv check below expects after the last record.
        SetupGridFooter(&g.grid, "ID", FooterMode::Count, fvtSum);
        QTemporaryDir dir;
        TSaveDialog dialog;
        dialog.Filter = ExportFilter();
        ExpectBoxes boxes;
        boxes.ExpectSave(dir.filePath(typed), filter);
        ExportGrid(&g.grid, &dialog, "参保人员信息");
        WaitForAside();
        QVERIFY(boxes.AllShown());
        QVERIFY(boxes.Log().join('\n').contains("参保人员信息"));  // the name offered
        // The dialog ends up holding the name really written, with any extension that was added.
        QCOMPARE(dialog.FileName, dir.filePath(written));
        QFile f(dir.filePath(written));
        QVERIFY(f.open(QIODevice::ReadOnly));
        const QByteArray bytes = f.readAll();
        QVERIFY2(bytes.startsWith(starts), bytes.left(40).constData());
        if (filter == 4) {  // the whole grid, in GB18030: five records, then the footer line
            QStringEncoder gb = codepage::Encoder();  // the ANSI code page on Windows
            // Nothing may follow the footer line, not even a line break, since the expected bytes
            // must be the very end of the file.
            QVERIFY(
                bytes.endsWith(QByteArray(gb.encode(u"\r\n\"学院E\";\"E\"\r\n\"记录数\";\"5\""))));
        }
    }

    // Entry n of the filter is the format the export writes for n; the first five keep their
    // places whatever is added after them.
    void exportFilterOffersTheFormatsInOrder() {
        // The longer form is matched with its closing bars, so that "*.txt" must be a complete
        // entry and not the start of another.
        QVERIFY2(
            ExportFilter() == QStringLiteral("*.xls||*.rtf||*.htm||*.csv||*.txt") ||
                ExportFilter().startsWith(QStringLiteral("*.xls||*.rtf||*.htm||*.csv||*.txt||")),
            qPrintable(ExportFilter()));
        QObject owner;
        const TSaveDialog* dialog = NewExportDialog(&owner, QStringLiteral("SaveDialog1"));
        QCOMPARE(dialog->objectName(), QStringLiteral("SaveDialog1"));
        QCOMPARE(dialog->Filter, ExportFilter());
        const QStringList entries = ExportFilter().split(QStringLiteral("||"));
        // Checked before the loop, which dereferences the format found for each entry number.
        QCOMPARE(std::size_t(entries.size()), ExportFormats().size());
        for (int i = 0; i < entries.size(); ++i)
            QCOMPARE(entries[i],
                     "*." + QString::fromLatin1(ExportFormatOfFilter(i + 1)->extension));
        // Filter numbers start at 1, so 0 has no format and gives null.
        QVERIFY(!ExportFormatOfFilter(0));
    }

    void exportUnknownFilterDoesNothing() {
        Colleges g;
        QTemporaryDir dir;
        TSaveDialog dialog;
        ExpectBoxes boxes;
        // One past the last format: with six formats this is 7. It is computed so that adding a
        // format does not turn it into a valid choice.
        boxes.ExpectSave(dir.filePath("list"), int(ExportFormats().size()) + 1);
        ExportGrid(&g.grid, &dialog, "参保人员信息");
        WaitForAside();
        QVERIFY(boxes.AllShown());
        QCOMPARE(dialog.FileName, dir.filePath("list"));
        QVERIFY(QDir(dir.path()).isEmpty());
    }

    void exportCancelledLeavesGridSelected() {
        Colleges g;
        TSaveDialog dialog;
        ExpectBoxes boxes;
        boxes.ExpectSave(QString(), 1);
        ExportGrid(&g.grid, &dialog, "参保人员信息");
        WaitForAside();
        QVERIFY(boxes.AllShown());
        // The name offered stays in the dialog after the cancel, and the grid keeps all five rows
        // selected.
        QCOMPARE(dialog.FileName, QStringLiteral("参保人员信息"));
        QCOMPARE(g.grid.Selection().SelectionType(), gstAll);
        QCOMPARE(g.grid.SelectedRows().size(), std::size_t(5));
    }

    void exportFailureShowsOneMessage_data() {
        QTest::addColumn<int>("filter");
        for (int f = 1; f <= int(ExportFormats().size()); ++f)
            QTest::newRow(qPrintable(QString::number(f))) << f;
    }

    void exportFailureShowsOneMessage() {
        QFETCH(int, filter);
        Colleges g;
        QTemporaryDir dir;
        // A file in the place of a folder stops the export even for a user whom folder permissions
        // would not hold back.
        QFile plain(dir.filePath("plain"));  // where the chosen folder should be: not writable
        QVERIFY(plain.open(QIODevice::WriteOnly));
        plain.close();
        TSaveDialog dialog;
        ExpectBoxes boxes;
        boxes.ExpectSave(dir.filePath("plain/list"), filter);
        // Queued once for each format, so the formats must all report a failure with the same
        // words.
        boxes.ExpectMessage("导出失败！请检查...", dialogs::Icon::Warning, dialogs::Answer::Ok);
        ExportGrid(&g.grid, &dialog, "参保人员信息");
        WaitForAside();
        QVERIFY(boxes.AllShown());
        QCOMPARE(g.grid.Selection().SelectionType(), gstAll);
    }
};

// The registrar is a static object, so the class is entered in the list before main starts, while
// the test object itself is made only when its turn comes. The name given here is what
// APP_TEST_CLASS is compared with.
REGISTER_TEST(GridSupportTest);

#include "tst_gridsupport.moc"
