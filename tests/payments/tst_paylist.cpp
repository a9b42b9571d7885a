// The bank's list of payments: every row with its verdict before anything is written, the ready
// ones written after the copy a merge makes, the refused ones handed back, and the undo.
#include <xlsxwriter.h>

#include <QFile>
#include <QTest>

#include "backup/backup.h"
#include "data/makedb.h"
#include "payments/paylist.h"
#include "paytestsupport.h"
#include "platform/dialogs/dialogs.h"
#include "testregistry.h"

namespace {

// A cell is text (QString) or a number (double).
void MakeXlsx(const QString& path, const QList<QVariantList>& rows) {
    lxw_workbook* book = workbook_new(QFile::encodeName(path).constData());
    QVERIFY(book);
    lxw_worksheet* sheet = workbook_add_worksheet(book, nullptr);
    for (int r = 0; r < rows.size(); ++r)
        for (int c = 0; c < rows.at(r).size(); ++c) {
            const QVariant& v = rows.at(r).at(c);
            if (v.typeId() == QMetaType::Double)
                worksheet_write_number(sheet, lxw_row_t(r), lxw_col_t(c), v.toDouble(), nullptr);
            else if (v.isValid())
                worksheet_write_string(sheet, lxw_row_t(r), lxw_col_t(c),
                                       v.toString().toUtf8().constData(), nullptr);
        }
    QCOMPARE(workbook_close(book), LXW_NO_ERROR);
}

QVariantList Line(int student, const QVariant& amount, const QVariant& date, const char* receipt) {
    return {QStringLiteral("序号"), mkdb::IdNumberFor(student), amount, date,
            QString::fromUtf8(receipt)};
}

}  // namespace

class TestPayList : public QObject {
    Q_OBJECT

  private Q_SLOTS:
    void columnsByTitle() {
        const PayList::Columns c =
            PayList::MatchColumns({QStringLiteral("交易流水号"), QStringLiteral("金 额"),
                                   QStringLiteral("身份证号码"), QStringLiteral("交易日期")});
        QCOMPARE(PayList::ColumnOf(c, PayList::Field::Receipt), 0);
        QCOMPARE(PayList::ColumnOf(c, PayList::Field::Amount), 1);
        QCOMPARE(PayList::ColumnOf(c, PayList::Field::IdNumber), 2);
        QCOMPARE(PayList::ColumnOf(c, PayList::Field::Name), -1);
        QVERIFY(PayList::MissingColumns(c).isEmpty());
        QCOMPARE(PayList::MissingColumns(PayList::MatchColumns({QStringLiteral("身份证号")})),
                 QStringLiteral("表格中没有以下列：缴费金额、缴费日期、票据号"));
    }

    // A row per verdict; the ready ones written in one step, the undo of the last import takes
    // exactly them back and keeps what was paid by hand.
    void importsAList() {
        PayFixture f;
        Payments::Record(f.conn(), {f.Pay(5, "HAND-5")});
        f.Exec(QStringLiteral("Update Info_Students Set CID = '%1' Where ID = '0000012'")
                   .arg(mkdb::IdNumberFor(11)));
        const QString path = f.dir().Dir() + QStringLiteral("bank.xlsx");
        MakeXlsx(
            path,
            {
                {QStringLiteral("序号"), QStringLiteral("身份证号"), QStringLiteral("缴费金额"),
                 QStringLiteral("缴费日期"), QStringLiteral("票据号")},
                Line(1, 380.0, 46391.0, "B1"),                        // ready, day number
                Line(2, QStringLiteral("190.00"), "2027/1/5", "B2"),  // ready, subsidised
                Line(4, 380.0, "2027-01-04", "B1"),                   // the receipt of row 2 again
                Line(5, 380.0, "2027-01-04", "B5"),                   // paid by hand already
                Line(6, 379.5, "2027-01-04", "B6"),                   // not the standard
                Line(7, 380.0, "2027-02-30", "B7"),                   // no such day
                {QStringLiteral("序号"), 110101199801010000.0, 380.0, "2027-01-04",
                 QStringLiteral("B8")},                  // the number stored as a number
                Line(900, 380.0, "2027-01-04", "B9"),    // nobody registered
                Line(8, 380.0, "2027-01-04", "HAND-5"),  // the receipt paid by hand
                Line(9, 380.0, "2027-01-04", "B10"),     // ready
                Line(11, 380.0, "2027-01-04", "B11"),    // two registrations of the number
            });
        const TSheet sheet = ReadSheet(path);
        const int header = HeaderRow(sheet);
        const PayList::Columns columns = PayList::MatchColumns(HeaderTitles(sheet, header));
        const PayList::Check check = PayList::CheckList(f.conn(), sheet, header, columns, 2027);
        const QStringList reasons = [&] {
            QStringList out;
            for (const PayList::Row& r : check.rows) out << r.reason;
            return out;
        }();
        const QStringList expected = {
            QString(),
            QString(),
            QStringLiteral("票据号 B1 与表中第 2 行重复"),
            QStringLiteral("已缴费：2027 年度已有缴费记录（票据号 HAND-5）"),
            QStringLiteral("缴费金额 379.50 与缴费标准 380.00 不符"),
            QStringLiteral("缴费日期无效(2027-02-30)"),
            QStringLiteral("身份证号被存成了数字"),
            QStringLiteral("没有此身份证号的参保登记"),
            QStringLiteral("票据号 HAND-5 在 2027 年度已经用过"),
            QString(),
            QStringLiteral("此身份证号有 2 条参保登记"),
        };
        QCOMPARE(reasons.size(), expected.size());
        for (int i = 0; i < expected.size(); ++i)
            QVERIFY2(expected.at(i).isEmpty() ? reasons.at(i).isEmpty()
                                              : reasons.at(i).startsWith(expected.at(i)),
                     qPrintable(QStringLiteral("row %1: %2").arg(i).arg(reasons.at(i))));
        QCOMPARE(check.ready, 3);
        QCOMPARE(check.rows.at(0).date, QDate(2027, 1, 4));

        const QList<QStringList> back = PayList::RefusedRows(sheet, header, check);
        QCOMPARE(back.size(), 1 + 8);
        QCOMPARE(back.first().last(), QStringLiteral("未导入原因"));
        QCOMPARE(back.at(1).at(1), mkdb::IdNumberFor(4));

        QCOMPARE(PayList::WriteReady(f.conn(), check).written, 3);
        QCOMPARE(f.Scalar(QStringLiteral("Select sum(Amount) From Pay_Payment Where Year = 2027")),
                 QStringLiteral("133000"));
        QCOMPARE(f.Scalar(QStringLiteral("Select PaidOn From Pay_Payment Where Receipt = 'B1'")),
                 QStringLiteral("2027-01-04"));
        // A payment by hand after the import stays through its undo.
        Payments::Record(f.conn(), {f.Pay(10, "HAND-10")});

        // The question names what the list wrote, not the registrations.
        dialogs::Script boxes;
        boxes.ExpectMessage(QString(), dialogs::Answer::Yes).ExpectMessage(QString());
        QVERIFY(UndoLastImport());
        const QString question = boxes.Log().value(0);
        QVERIFY2(question.contains(
                     QStringLiteral("那次导入的是 2027 年度的缴费名单，写入了 3 条缴费记录")) &&
                     !question.contains(QStringLiteral("参保登记")),
                 qPrintable(question));
        QCOMPARE(RowsOf(f.conn(),
                        QStringLiteral("Select Receipt From Pay_Payment Order by Receipt"), {}),
                 (QStringList{QStringLiteral("HAND-10"), QStringLiteral("HAND-5")}));
    }
};
REGISTER_TEST(TestPayList);

#include "tst_paylist.moc"
