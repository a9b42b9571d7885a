// Checking the rows of a list against a real database, writing the ready ones, and handing the
// others back as a file that another program reads.
#include <QJsonArray>
#include <QJsonDocument>
#include <QProcess>
#include <QTemporaryDir>
#include <QTest>

#include "backup/backup.h"
#include "data/funpub.h"
#include "sheetfixtures.h"
#include "sheetimport/sheetcheck.h"
#include "sheetimport/sheetwrite.h"
#include "sheetimport/tablefile.h"
#include "testsupport.h"

namespace {

// The expected numbers in this class rest on the demo data: 20 registrations are there from the
// start, so new rows get keys from 0000021 on, and `Id(2)`, `Id(3)` and `Id(4)` count as
// registered.
const mkdb::Options kDemo{.demo = true};
// A class name left out stays null, so a list checked with such defaults has to bring its class in
// a column of its own.
TSheetDefaults Defaults(const QString& college, const QString& className = QString()) {
    TSheetDefaults d;
    d.college = college;
    d.className = className;
    return d;
}

const TSheetDefaults kDefaults = Defaults(QStringLiteral("信息工程学院"));

// A double goes through `NumberCell`, so it gets the same text and `inexact` mark as a number in a
// real sheet. Everything else becomes plain text, and an invalid QVariant gives a cell with empty
// text, which keeps the columns after it in place.
TSheetRow Row(const QVariantList& values) {
    TSheetRow row;
    for (const QVariant& v : values) {
        if (v.typeId() == QMetaType::Double)
            row << NumberCell(v.toDouble());
        else
            row << TSheetCell{v.toString()};
    }
    return row;
}

// The titles take index 0, so the first row passed in is index 1 of the sheet, which a message to
// the user calls row 2.
TSheet Sheet(const QList<QVariantList>& rows) {
    TSheet sheet;
    QVariantList header;
    for (const QString& t : ListHeader()) header << t;
    sheet.rows << Row(header);
    for (const QVariantList& r : rows) sheet.rows << Row(r);
    return sheet;
}

// Runs the steps before a write in their order: find the title row, map its titles to fields,
// check the rows. The query uses `SharedConnection`, so the verdicts come from whichever database
// that is connected to at the moment of the call.
TSheetCheck Check(const TSheet& sheet, const TSheetDefaults& defaults = kDefaults) {
    TADOQuery q;
    q.SetConnection(SharedConnection);
    TSheetCheck check;
    const int header = HeaderRow(sheet);
    // QVERIFY returns without a value when it fails, which a function returning `TSheetCheck`
    // cannot do, so it sits in a lambda of its own. A failure is recorded, but `Check` still
    // returns what was filled in so far and the calling test goes on.
    [&] {
        QVERIFY(CheckSheet(sheet, header, MatchColumns(HeaderTitles(sheet, header)), defaults, &q,
                           check));
    }();
    return check;
}

// Low indexes give numbers the demo data already holds; the tests take 5000 and up for people who
// are to be new.
QString Id(long index) { return mkdb::IdNumberFor(index); }

}  // namespace

// Cases that change the database make a `ProgramDir` of their own, so the counts and keys they
// expect don't depend on which case ran before. The others share `reading_`.
class TestSheetCheck : public QObject {
    Q_OBJECT
    // The database of the cases that only read.
    std::unique_ptr<ProgramDir> reading_;

  private Q_SLOTS:
    // Qt Test calls this once before the first case, so the demo database is built a single time
    // for all the data rows of `rowVerdicts`.
    void initTestCase() { reading_ = std::make_unique<ProgramDir>(kDemo); }
    void cleanupTestCase() { reading_.reset(); }

    // Each data row changes one column of a row that would otherwise pass, so the verdict and
    // reason can be put down to that value. The columns used are 0 name, 1 identity number, 2
    // telephone, 3 address, 4 category, 6 district and 7 class.
    void rowVerdicts_data() {
        QTest::addColumn<int>("field");  // column of ListRow() to change, -1 for none
        QTest::addColumn<QVariant>("value");
        QTest::addColumn<int>("verdict");
        QTest::addColumn<QString>("reason");
        QTest::addColumn<QString>("stored");  // the changed value as it is stored, when ready
        const int ready = int(TRowVerdict::Ready), refused = int(TRowVerdict::Refused);
        QTest::newRow("every check passes") << -1 << QVariant() << ready << ""
                                            << "";
        QTest::newRow("name trimmed") << 0 << QVariant(" 赵一\t") << ready << ""
                                      << "赵一";
        QTest::newRow("blank inside the name")
            << 0 << QVariant("赵 一") << refused << "姓名中不能包含空格"
            << "";
        QTest::newRow("no name") << 0 << QVariant(" ") << refused << "没有姓名"
                                 << "";
        // The first 17 digits give a weighted sum of 133, which leaves 1 when divided by 11 and
        // calls for the check character 0; the value ends in 1.
        QTest::newRow("check character wrong")
            << 1 << QVariant("110101199801020001") << refused
            << "身份证号码无效:校验位(第18位)错:(110101199801020001)"
            << "";
        QTest::newRow("length") << 1 << QVariant("12345") << refused
                                << "身份证号不是15位或18位(12345, 实际位数:5)"
                                << "";
        // The value has its full 18 characters, so the length check lets it through and the letter
        // in sixth place is what refuses it.
        QTest::newRow("a letter where a digit belongs")
            << 1 << QVariant("11010A199801020001") << refused
            << "身份证号码无效:含有不是数字的字符(11010A199801020001)"
            << "";
        // Doubles of this size lie 16 apart, so the literal is already held as 110105194912310016
        // and the last digits can't be recovered. The reason shows the 15 digits that still hold.
        QTest::newRow("18 digits stored as a number")
            << 1 << QVariant(110105194912310017.0) << refused
            << "身份证号被存成了数字(1.10105194912310E+17)，超过15位的数字已丢失末尾几位，"
               "请把该列设为文本后重新填写"
            << "";
        // Here the weighted sum is 134, which leaves 2 and calls for X, so the number is valid
        // once its last letter is made upper-case.
        QTest::newRow("lower-case x made upper-case, as the field does")
            << 1 << QVariant("11010119980101003x") << ready << ""
            << "11010119980101003X";
        // Fifteen digits fit a double exactly, so a number cell is accepted here, and the old
        // 15-digit form is stored as it is, not extended to 18.
        QTest::newRow("15 digits stored as a number")
            << 1 << QVariant(110101980102001.0) << ready << ""
            << "110101980102001";
        // The filter drops the character 转 but keeps the blanks on both sides of it, hence two
        // blanks before 12.
        QTest::newRow("telephone through the field's filter")
            << 2 << QVariant("138-0000 0000 转 12") << ready << ""
            << "138-0000 0000  12";
        // The filter leaves nothing of this value, so it is reported as missing and not as
        // malformed.
        QTest::newRow("telephone of letters only")
            << 2 << QVariant("无") << refused << "没有联系电话"
            << "";
        QTest::newRow("no address") << 3 << QVariant("") << refused << "没有详细地址"
                                    << "";
        QTest::newRow("unknown category is refused, not added")
            << 4 << QVariant("博士生") << refused << "人员类别“博士生”不在代码表中"
            << "";
        // `stored` stays empty because the category is kept as a code; `rowVerdicts` expects code
        // 11 of every ready row, which shows that the blanks did not hinder the lookup.
        QTest::newRow("coded name with blanks and full-width forms")
            << 4 << QVariant(" 本科 生 ") << ready << ""
            << "";
        QTest::newRow("unknown district")
            << 6 << QVariant("火星") << refused << "户籍所属城区“火星”不在代码表中"
            << "";
        // `kDefaults` names no class, so nothing can stand in for the blank cell.
        QTest::newRow("no class") << 7 << QVariant("") << refused << "没有所在班级"
                                  << "";
        QTest::newRow("registered already") << 1 << QVariant(Id(3)) << int(TRowVerdict::Registered)
                                            << "已登记：数据库中已有此身份证号"
                                            << "";
    }
    void rowVerdicts() {
        QFETCH(int, field);
        QFETCH(QVariant, value);
        QFETCH(int, verdict);
        QFETCH(QString, reason);
        QFETCH(QString, stored);
        // Nothing is written in this test, so the same new identity number can serve every data
        // row without becoming registered.
        QVariantList row = ListRow(QStringLiteral("赵一"), Id(5000));
        if (field >= 0) row[field] = value;
        const TSheetCheck check = Check(Sheet({row}));
        QCOMPARE(check.rows.size(), 1);
        const TCheckedRow& r = check.rows.first();
        QCOMPARE(int(r.verdict), verdict);
        QCOMPARE(r.reason, reason);
        if (verdict == int(TRowVerdict::Ready)) {
            QCOMPARE(r.categoryCode, QStringLiteral("11"));
            QCOMPARE(r.statusCode, QStringLiteral("21"));
            QCOMPARE(r.districtCode, QStringLiteral("41"));
            QCOMPARE(r.collegeKey, QStringLiteral("1"));
            QVERIFY(r.newClass);
            // The order follows columns 0 to 3 of `ListRow()`, so `field` is the index. A data row
            // with a non-empty `stored` must therefore change one of these four; the empty
            // `stored` of the unchanged row keeps -1 from being used as an index.
            const QString* values[] = {&r.name, &r.idNumber, &r.tel, &r.address};
            if (!stored.isEmpty()) QCOMPARE(*values[field], stored);
        }
    }

    // The same identity number twice: the second is marked with the row of the first that
    // passed; a refused first one does not count. Rows without text are passed over.
    void repeatedInSheet() {
        QVariantList refusedFirst = ListRow(QStringLiteral("孙三"), Id(7002));
        refusedFirst[4] = QStringLiteral("博士生");
        // By index the sheet holds titles 0, 赵一 1, a blank row 2, 钱二 3, the refused 孙三 4 and the
        // good 孙三 5. The blank row gets no entry, so `check.rows` has four, numbered 0 to 3.
        const TSheetCheck check = Check(Sheet({ListRow(QStringLiteral("赵一"), Id(7001)),
                                               {},
                                               ListRow(QStringLiteral("钱二"), Id(7001)),
                                               refusedFirst,
                                               ListRow(QStringLiteral("孙三"), Id(7002))}));
        QCOMPARE(check.rows.size(), 4);
        // The reason counts sheet rows from 1 as a user sees them, while `sheetRow` below is the
        // index from 0: 赵一 at index 1 is named as row 2, and 钱二 has `sheetRow` 3.
        QCOMPARE(check.rows.at(1).reason, QStringLiteral("已登记：与表中第 2 行的身份证号相同"));
        QCOMPARE(check.rows.at(1).sheetRow, 3);
        QCOMPARE(int(check.rows.at(3).verdict), int(TRowVerdict::Ready));
        QCOMPARE(check.ready, 2);
        QCOMPARE(check.refused, 1);
        QCOMPARE(check.registered, 1);
    }

    // The college and class of the window serve a list without those columns; a college column
    // wins, and an unknown college is refused. Whether the class exists is asked of the
    // database in the college of the row.
    void collegeAndClass() {
        ProgramDir dir(kDemo);
        TSheet sheet;
        // These titles leave out the class, so it has to come from the defaults; `mid(0, 7)` drops
        // the class from the row to match, and the college takes its place as the eighth cell.
        sheet.rows << Row({QStringLiteral("姓名"), QStringLiteral("身份证号"),
                           QStringLiteral("联系电话"), QStringLiteral("地址"),
                           QStringLiteral("人员类别"), QStringLiteral("身份情况"),
                           QStringLiteral("户籍"), QStringLiteral("学院")});
        const QVariantList row = ListRow(QStringLiteral("赵一"), Id(5001)).mid(0, 7);
        for (const char* college : {"信息工程学院", "经济管理学院", "化学院", ""})
            sheet.rows << Row(row + QVariantList{QString::fromUtf8(college)});
        // The class must be there before `Check` asks for it. It belongs to college 1 alone, so
        // the same name counts as existing in the first row and as new in the second, whose
        // college has key 2.
        dir.Exec(QStringLiteral("Insert Into Code_BanJInfo(Name,XiS_ID) Values('ABC班',1)"));
        const TSheetCheck check =
            Check(sheet, Defaults(QStringLiteral("外国语学院"), QStringLiteral("ABC班")));
        QCOMPARE(check.rows.at(0).collegeKey, QStringLiteral("1"));
        QCOMPARE(check.rows.at(0).className, QStringLiteral("ABC班"));
        QVERIFY(!check.rows.at(0).newClass);
        QCOMPARE(check.rows.at(1).collegeKey, QStringLiteral("2"));
        QVERIFY(check.rows.at(1).newClass);
        QCOMPARE(check.rows.at(2).reason,
                 QStringLiteral("学院“化学院”不存在，请先在基本设定中添加"));
        // A blank cell in a college column is refused although the defaults name a college: the
        // default stands in for a missing column, not for a missing value.
        QCOMPARE(check.rows.at(3).reason, QStringLiteral("没有所在学院"));
        QCOMPARE(MissingColumns(MatchColumns(HeaderTitles(sheet, 0)), {}),
                 QStringLiteral("表格中没有以下列：班级"));
    }

    // The ready rows become registrations as a save makes them; the class is created once;
    // refused and registered rows are not written; the copy made before can be put back.
    void writesReadyRows() {
        ProgramDir dir(kDemo);
        QVariantList bad = ListRow(QStringLiteral("孙三"), Id(6003));
        bad[4] = QStringLiteral("博士生");
        // One row of every kind: 赵一 and 钱二 are ready, 孙三 has an unknown category, and 李四 carries a
        // number from the demo data. Both ready rows name the same new class.
        const TSheetCheck check = Check(Sheet({ListRow(QStringLiteral("赵一"), Id(6001)), bad,
                                               ListRow(QStringLiteral("钱二"), Id(6002)),
                                               ListRow(QStringLiteral("李四"), Id(2))}));
        QCOMPARE(check.ready, 2);
        TADOQuery q;
        q.SetConnection(SharedConnection);
        std::vector<int> progress;
        const TSheetWriteResult result =
            ImportReadyRows(check, &q, [&](int n) { progress.push_back(n); });
        QVERIFY(result.completed);
        QCOMPARE(result.written, 2);
        QCOMPARE(result.classesAdded, 1);
        QCOMPARE(progress.back(), 2);
        // The codes are joined without a separator, so 411121 is district 41, category 11 and
        // status 21. If a row's class were missing or in another college, the inner Select would
        // give NULL, the whole text of that row would be NULL, and `group_concat` would leave the
        // row out, so the comparison fails.
        QCOMPARE(
            dir.Scalar(QStringLiteral(
                "Select group_concat(ID || '|' || Name || '|' || CID || '|' || Tel || '|' || "
                "Address || '|' || AreaID || SortID || SFQK || '|' || HosCode || '|' || "
                "HosName || '|' || ifnull(SmallID,'-') || '|' || (Select Name From "
                "Code_BanJInfo b Where b.ID = s.ClassID And b.XiS_ID = 1), ';') From "
                "(Select * From Info_Students Where CAST(ID AS INTEGER) > 20 Order By ID) s")),
            QStringLiteral("0000021|赵一|%1|13800000000|文苑路1号|411121|10000914|Quorvan医院|-|"
                           "文一班;0000022|钱二|%2|13800000000|文苑路1号|411121|10000914|"
                           "Quorvan医院|-|文一班")
                .arg(Id(6001), Id(6002)));
        QCOMPARE(
            dir.Scalar(QStringLiteral("Select count(*) From Code_BanJInfo Where Name = '文一班'")),
            QStringLiteral("1"));
    }

    // Rows are written many to a statement: across the boundaries every row is there once, under
    // consecutive keys, with its own values.
    void manyRows() {
        ProgramDir dir(kDemo);
        QList<QVariantList> rows;
        // 5805 rows, which take the keys 0000021 to 0005825.
        const int n = 2 * 2900 + 5;  // two full statements and a short one
        for (int i = 0; i < n; ++i) {
            // Name and class both follow from `i`, and row `i` is to get the key 21 + i. The query
            // below can thus work out from a key alone what its row must hold.
            QVariantList row = ListRow(QStringLiteral("学生%1").arg(i), Id(10000 + i));
            row[7] = QStringLiteral("文%1班").arg(i % 3);
            rows << row;
        }
        const TSheetCheck check = Check(Sheet(rows));
        QCOMPARE(check.ready, n);
        TADOQuery q;
        q.SetConnection(SharedConnection);
        int last = 0;
        const TSheetWriteResult result = WriteReadyRows(check, &q, [&](int n) { last = n; });
        QVERIFY(result.completed);
        QCOMPARE(result.written, n);
        QCOMPARE(result.classesAdded, 3);
        QCOMPARE(last, n);
        // Each sum counts the rows whose value fits their key, so it reaches `n` only if none was
        // shifted or swapped at a boundary. For key 0000025 the name must be 学生4 and the class
        // 文1班.
        QCOMPARE(dir.Scalar(QStringLiteral(
                     "Select count(*) || ' ' || min(s.ID) || ' ' || max(s.ID) || ' ' || "
                     "sum(s.Name = '学生' || (CAST(s.ID AS INTEGER) - 21)) || ' ' || "
                     "sum(b.Name = '文' || ((CAST(s.ID AS INTEGER) - 21) % 3) || '班') From "
                     "Info_Students s Join Code_BanJInfo b On b.ID = s.ClassID Where "
                     "CAST(s.ID AS INTEGER) > 20")),
                 QStringLiteral("%1 0000021 %2 %1 %1").arg(n).arg(20 + n, 7, 10, QLatin1Char('0')));
        QCOMPARE(dir.Scalar(QStringLiteral("Select count(DISTINCT CID) From Info_Students")),
                 QString::number(20 + n));
    }

    // A statement that fails half-way takes back every row and the class of this list.
    void failureTakesBackTheWholeList() {
        ProgramDir dir(kDemo);
        ExpectBoxes boxes;
        // The trigger lets the first row pass and aborts on the second, so at the moment of
        // failure the new class and the work on 赵一 are there to be taken back.
        dir.Exec(QStringLiteral("Create Trigger refuse Before Insert On Info_Students When "
                                "NEW.CID = '%1' Begin Select RAISE(ABORT, 'refused'); End")
                     .arg(Id(6102)));
        const TSheetCheck check = Check(Sheet({ListRow(QStringLiteral("赵一"), Id(6101)),
                                               ListRow(QStringLiteral("钱二"), Id(6102))}));
        QCOMPARE(check.ready, 2);
        // Announced before the import, since the message box opens inside that call; `AllShown()`
        // afterwards proves that it did.
        boxes.ExpectMessage(QString());
        TADOQuery q;
        q.SetConnection(SharedConnection);
        const TSheetWriteResult result = ImportReadyRows(check, &q);
        QVERIFY(boxes.AllShown());
        QVERIFY(!result.completed);
        QCOMPARE(result.written, 0);
        QCOMPARE(dir.Scalar(QStringLiteral("Select count(*) From Info_Students")),
                 QStringLiteral("20"));
        QCOMPARE(
            dir.Scalar(QStringLiteral("Select count(*) From Code_BanJInfo Where Name = '文一班'")),
            QStringLiteral("0"));
        // A transaction left open would hold up whatever uses the shared connection next.
        QVERIFY(!SharedConnection->InTransaction());
        QVERIFY(!LastMergeUndo(SharedConnection).Available);  // nothing kept, nothing to undo
    }

    void notImportedRowsBackAsFile_data() {
        QTest::addColumn<QString>("name");
        QTest::newRow("xlsx") << "back.xlsx";
        QTest::newRow("csv") << "back.csv";
    }
    // The rows not imported go back under the sheet's own titles with their reasons. The .xlsx
    // is read by another program's reader with every cell as text; both come back through the
    // import's own reader unchanged.
    void notImportedRowsBackAsFile() {
        QFETCH(QString, name);
        // These values break a careless writer: quotes in the name, a leading zero that a number
        // would lose, and below a comma and a line break inside one cell.
        QVariantList bad = ListRow(QStringLiteral("孙\"三\""), QStringLiteral("012345"));
        bad[3] = QStringLiteral("文苑路,1号\n后院");
        TSheet sheet = Sheet({ListRow(QStringLiteral("赵一"), Id(6201)), bad,
                              ListRow(QStringLiteral("李四"), Id(4))});
        // Index 3 is the row of 李四, as the titles are index 0. With eight titles the extra cell
        // falls in column 8.
        sheet.rows[3].append(TSheetCell{QStringLiteral("备注")});  // beyond the titles
        // There is no `ProgramDir` here, so `SharedConnection` must again reach a demo database
        // after the cases before have dropped theirs; otherwise `Id(4)` would not be registered.
        const TSheetCheck check = Check(sheet);
        const QList<QStringList> rows = NotImportedRows(sheet, 0, check);
        QStringList titles = ListHeader();
        QCOMPARE(rows.size(), 3);
        // The cell beyond the titles widens the table by one column with a blank title, which
        // moves the reason to column 9 in every row.
        QCOMPARE(rows.at(0), titles << QString() << QStringLiteral("未导入原因"));
        QCOMPARE(rows.at(1).last(), QStringLiteral("身份证号不是15位或18位(012345, 实际位数:6)"));
        QCOMPARE(rows.at(2).at(1), Id(4));
        QCOMPARE(rows.at(2).at(8), QStringLiteral("备注"));
        QCOMPARE(rows.at(2).last(), QStringLiteral("已登记：数据库中已有此身份证号"));

        QTemporaryDir tmp;
        const QString path = tmp.filePath(name);
        WriteTableFile(path, rows);
        const TSheet back = ReadSheet(path);
        QCOMPARE(back.rows.size(), rows.size());
        // A row may come back shorter when its last cells are blank, so it is padded to the
        // written width before comparing.
        for (int r = 0; r < rows.size(); ++r) {
            QStringList cells;
            for (const TSheetCell& c : back.rows.at(r)) cells << c.text;
            while (cells.size() < rows.at(r).size()) cells << QString();
            QCOMPARE(cells, rows.at(r));
        }
        if (name.endsWith(QLatin1String("xlsx"))) {
#ifdef Q_OS_WIN
            QSKIP(
                "the openpyxl read-back runs Debian's /usr/bin/python3, which a Windows program "
                "under Wine cannot start");
#endif
            QProcess py;
            // The script prints each cell as a pair of type name and value, because the value
            // alone would not show whether the identity number was written as text or as a number.
            py.start(
                QStringLiteral("/usr/bin/python3"),
                {QStringLiteral("-c"),
                 QStringLiteral("import json,sys,openpyxl\n"
                                "ws=openpyxl.load_workbook(sys.argv[1]).active\n"
                                "print(json.dumps([[[type(c.value).__name__,c.value] for c in r] "
                                "for r in ws.iter_rows()]))"),
                 path});
            QVERIFY(py.waitForFinished(30000));
            QVERIFY2(py.exitCode() == 0, py.readAllStandardError().constData());
            const QJsonArray table = QJsonDocument::fromJson(py.readAllStandardOutput()).array();
            QCOMPARE(table.size(), 3);
            QCOMPARE(table.at(2).toArray().at(1).toArray().at(0).toString(), QStringLiteral("str"));
            QCOMPARE(table.at(2).toArray().at(1).toArray().at(1).toString(), Id(4));
            QCOMPARE(table.at(1).toArray().at(0).toArray().at(1).toString(),
                     QStringLiteral("孙\"三\""));
            QCOMPARE(table.at(1).toArray().at(3).toArray().at(1).toString(),
                     QStringLiteral("文苑路,1号\n后院"));
        }
    }
};

// `main` gets the class only as a `QObject` from here, so its definition can stay in this file;
// having Q_OBJECT in a .cpp is why the .moc is included at the end.
std::unique_ptr<QObject> MakeCheckTest() { return std::make_unique<TestSheetCheck>(); }

#include "tst_check.moc"
