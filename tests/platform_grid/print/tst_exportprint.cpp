// The registration list exported and then opened by LibreOffice, as users open and print it:
// the page read into its spreadsheet keeps identity numbers and keys as text, and the rich text
// and the workbook print all thirteen columns on landscape A4 pages.
#include <QProcess>
#include <QRegularExpression>
#include <QStandardPaths>
#include <QTemporaryDir>
#include <QTest>

#include "data/statements.h"
#include "platform/grid/dbgrideh.h"
#include "platform/grid/gridexport.h"
#include "testsupport.h"

namespace {

struct ListFixture {
    ProgramDir pd{mkdb::Options{.demo = true, .students = 150, .seed = 1}};
    TADOQuery q;
    TDataSource ds;
    TDBGridEh grid;
    QTemporaryDir out;

    explicit ListFixture(bool withKey = false) {
        q.SetConnection(pd.Connection());
        q.SQL.Add(Sql::RegistrationList(" Where 1=1 "));
        q.Open();
        ds.SetDataSet(&q);
        if (withKey) grid.Columns().Add("ID", "编号", 60);
        // The registration window's columns.
        grid.Columns().Add({
            {"Name", "姓名", 60},
            {"CID", "身份证", 132},
            {"Tel", "电话", 121},
            {"SortName", "人员类别", 85},
            {"AreaID", "户籍所属城区", 85},
            {"Address", "详细家庭地址", 110},
            {"SFQK", "身份情况", 54},
            {"HosCode", "首诊医院编号", 76},
            {"HosName", "首诊医院名称", 121},
            {"Area_Name", "所属城区名称", 76},
            {"SFQK_Name", "身份情况名称", 77},
            {"ClassName", "所在班级", 85},
            {"XiS_Name", "学院名称", 108},
        });
        grid.SetDataSource(&ds);
        grid.SumList().SetActive(true);
        grid.SetFooterRowCount(1);
        grid.Columns()[0]->Footer().ValueType = fvtStaticText;
        grid.Columns()[0]->Footer().Value = "记录数";
        grid.Columns()[1]->Footer().ValueType = fvtCount;
        grid.Selection().SelectAll();
    }
    QString Export(TDBGridEhExport&& e, const QString& name) {
        const QString path = out.filePath(name);
        e.ExportToFile(&grid, path, true);
        return path;
    }
};

// Converts `files` of `dir` with LibreOffice (a profile of its own); the results land beside them.
bool Office(const QStringList& options, const QString& to, const QStringList& files,
            const QString& dir) {
    QProcess p;
    p.setWorkingDirectory(dir);
    p.start(QStandardPaths::findExecutable("soffice"),
            QStringList{"-env:UserInstallation=file://" + dir + "/profile", "--headless",
                        "--norestore"} +
                options + QStringList{"--convert-to", to, "--outdir", dir} + files);
    return p.waitForFinished(120000) && p.exitCode() == 0;
}

QString Run(const QString& program, const QStringList& args) {
    QProcess p;
    p.start(program, args);
    p.waitForFinished(30000);
    return QString::fromUtf8(p.readAllStandardOutput());
}

struct Pdf {
    int pages = 0;
    QString size;      // as pdfinfo gives it
    QStringList text;  // per page, laid out
};

Pdf ReadPdf(const QString& path) {
    Pdf pdf;
    const QString info = Run("pdfinfo", {path});
    QRegularExpressionMatch m = QRegularExpression("Pages:\\s+(\\d+)").match(info);
    pdf.pages = m.hasMatch() ? m.captured(1).toInt() : 0;
    m = QRegularExpression("Page size:\\s+([^\\n]+)").match(info);
    pdf.size = m.captured(1).trimmed();
    for (int i = 1; i <= pdf.pages; ++i)
        pdf.text << Run("pdftotext",
                        {"-layout", "-f", QString::number(i), "-l", QString::number(i), path, "-"});
    return pdf;
}

bool Landscape(const QString& size) {  // "841.89 x 595.276 pts (A4)"
    QRegularExpressionMatch m = QRegularExpression("([\\d.]+) x ([\\d.]+)").match(size);
    return m.hasMatch() && qAbs(m.captured(1).toDouble() - 841.9) < 2 &&
           qAbs(m.captured(2).toDouble() - 595.3) < 2;
}

#define REQUIRE_OFFICE()                                       \
    if (QStandardPaths::findExecutable("soffice").isEmpty() || \
        QStandardPaths::findExecutable("pdftotext").isEmpty()) \
    QSKIP("LibreOffice or poppler-utils is not installed (scripts/packages.txt lists them)")

}  // namespace

class TestExportPrint : public QObject {
    Q_OBJECT
  private slots:
    void pageKeepsNumbersAsText();
    void documentAndWorkbookPrintEveryColumn();
};

void TestExportPrint::pageKeepsNumbersAsText() {
    REQUIRE_OFFICE();
    ListFixture f(true);
    const QString htm = f.Export(TDBGridEhExportAsHTML(), "list.htm");
    // Read by the spreadsheet (not the word processor) and saved as text, cell by cell.
    QVERIFY(Office({"--infilter=HTML (StarCalc)"}, "csv:Text - txt - csv (StarCalc):44,34,76",
                   {htm}, f.out.path()));
    QFile csv(f.out.filePath("list.csv"));
    QVERIFY(csv.open(QIODevice::ReadOnly));
    const QStringList lines = QString::fromUtf8(csv.readAll()).split('\n');
    QVERIFY(lines.size() >= 152);
    f.q.First();
    const QString key = f.q.FieldByName("ID").AsString();
    const QString cid = f.q.FieldByName("CID").AsString();
    QCOMPARE(key, QStringLiteral("0000001"));
    QCOMPARE(cid.size(), 18);
    QVERIFY2(lines[1].startsWith(key + ",") || lines[1].startsWith("\"" + key + "\","),
             qPrintable(lines[1]));
    QVERIFY2(lines[1].contains(cid), qPrintable(lines[1]));
}

void TestExportPrint::documentAndWorkbookPrintEveryColumn() {
    REQUIRE_OFFICE();
    ListFixture f;
    f.Export(TDBGridEhExportAsRTF(), "list.rtf");
    f.Export(TDBGridEhExportAsXLS(), "book.xls");
    QVERIFY(Office({}, "pdf", {"list.rtf", "book.xls"}, f.out.path()));
    f.q.First();
    const QString cid = f.q.FieldByName("CID").AsString();
    for (const char* name : {"list.pdf", "book.pdf"}) {
        const Pdf pdf = ReadPdf(f.out.filePath(name));
        QVERIFY2(pdf.pages >= 2, name);
        QVERIFY2(Landscape(pdf.size), qPrintable(name + (": " + pdf.size)));
        // Every column's title on the first page; the workbook is printed one page wide, so
        // every page holds the first and the last title of its repeated title row.
        for (int c = 0; c < f.grid.Columns().Count(); ++c) {
            const QString title = f.grid.Columns()[c]->Title().Caption();
            QVERIFY2(pdf.text[0].contains(title), qPrintable(title));
        }
        // The identity number on one line.
        QVERIFY2(pdf.text[0].contains(cid), qPrintable(name + pdf.text[0]));
        if (QString(name) == "book.pdf") {
            for (const QString& page : pdf.text)
                QVERIFY2(page.contains("姓名") && page.contains("学院名称"), qPrintable(page));
        }
    }
}

QTEST_MAIN(TestExportPrint)
#include "tst_exportprint.moc"
