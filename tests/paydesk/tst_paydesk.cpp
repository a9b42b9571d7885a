// The windows of the money driven as a clerk drives them: the year's payments, its standards,
// the bank's list, refunds, the two submissions, the query and the year's totals.
#include <QFile>
#include <QItemSelectionModel>
#include <QMdiArea>
#include <QMdiSubWindow>
#include <QPointer>
#include <QTableView>
#include <QTest>

#include "data/makedb.h"
#include "desk/Unt_Totals.h"
#include "paydesk/Unt_PayImport.h"
#include "paydesk/Unt_PayQuery.h"
#include "paydesk/Unt_PayStandards.h"
#include "paydesk/Unt_PaySubmissions.h"
#include "paydesk/Unt_Payments.h"
#include "paydesk/Unt_Refunds.h"
#include "payments/payments.h"
#include "platform/controls/application.h"
#include "platform/grid/dbgrideh.h"
#include "testregistry.h"
#include "testsupport.h"

namespace {

using dialogs::Answer;
using dialogs::Icon;

// The demo registrations, all 本地户籍 but 0000002 (港澳台居民); 2027's standards 380.00 and
// 190.00.
struct Money {
    // Members are destroyed in reverse order, so the area and the windows in it go first, then the
    // program directory with its connection, and the message boxes last.
    ExpectBoxes boxes;
    ProgramDir dir{{.demo = true}};
    QMdiArea area;

    // The first update has no Where and covers every registration, so the one for 0000002 must
    // follow it or would be overwritten. Amounts are in fen: 38000 is 380.00.
    Money() {
        dir.Exec(QStringLiteral("Update Info_Students Set SFQK = '21'"));
        dir.Exec(QStringLiteral("Update Info_Students Set SFQK = '23' Where ID = '0000002'"));
        Payments::SetStandard(dir.Connection(), 2027, QStringLiteral("21"), 38000);
        Payments::SetStandard(dir.Connection(), 2027, QStringLiteral("23"), 19000);
        area.resize(1100, 720);
        area.show();
    }
    // W needs a default constructor. addSubWindow puts the window inside a subwindow of the area,
    // which deletes it with itself, so a test uses the returned pointer but never deletes it.
    template <class W>
    W* Open() {
        auto* w = new W;
        Application()->Own(w);
        area.addSubWindow(w)->showMaximized();
        return w;
    }
    QString Scalar(const QString& sql) const { return dir.Scalar(sql); }
};

void Click(QWidget* button) { QTest::mouseClick(button, Qt::LeftButton); }

// The year 2027 chosen, whatever today is.
void Choose2027(TComboBox* box) {
    // The year is added only if it is absent, so the list gets no second 2027, and its index is
    // looked up afresh instead of assumed. Callers then reload with Refresh or a click and don't
    // count on the choice alone.
    if (box->Items().IndexOf(QStringLiteral("2027")) < 0) box->Items().Add(QStringLiteral("2027"));
    box->setItemIndex(box->Items().IndexOf(QStringLiteral("2027")));
}

// The row number in the query is used as the row of the grid's view, so both must have the same
// order. An ID that isn't in the result gives -1.
int RowOf(TADOQuery* q, const QString& id) {
    const int f = q->FindField(QStringLiteral("ID"));
    for (int r = 0; r < q->RecordCount(); ++r)
        if (q->Value(r, f) == id) return r;
    return -1;
}

QString Footer(TDBGridEh* grid, const char* field) {
    for (int i = 0; i < grid->Columns().Count(); ++i)
        if (grid->Columns()[i]->FieldName() == QLatin1String(field)) return grid->FooterText(0, i);
    return QStringLiteral("<none>");
}

}  // namespace

// Each test that needs the database builds its own Money and counts on exact row numbers and sums,
// so rows added to the fixture change the figures expected here.
class TestPayDesk : public QObject {
    Q_OBJECT

  private Q_SLOTS:
    void receiptsCountUp() {
        // The digits at the end count up and keep their width while they fit: A0098, A0099, A0100.
        QCOMPARE(ReceiptNumbers(QStringLiteral("A0098"), 3),
                 (QStringList{"A0098", "A0099", "A0100"}));
        // Without leading zeros the number grows by a digit, from 9 to 10.
        QCOMPARE(ReceiptNumbers(QStringLiteral("9"), 2), (QStringList{"9", "10"}));
        // Without digits at the end there is nothing to count, so two receipts can't be made and
        // the list is empty; a single one is taken as typed.
        QVERIFY(ReceiptNumbers(QStringLiteral("NO"), 2).isEmpty());
        QCOMPARE(ReceiptNumbers(QStringLiteral("NO"), 1), QStringList{"NO"});
    }

    // Paying one, then two at once, a receipt used again refused, one taken back: the footer is
    // the sum of the rows throughout.
    void payingInTheWindow() {
        Money m;
        TFrm_Payments* f = m.Open<TFrm_Payments>();
        Choose2027(f->ComboBox1);
        f->Refresh();
        QCOMPARE(f->ADOQuery1->RecordCount(), 20);
        QCOMPARE(Footer(f->DBGridEh1, "Due"), QStringLiteral("7410.00"));  // 19 × 380 + 190
        QCOMPARE(Footer(f->DBGridEh1, "Paid"), QStringLiteral("0.00"));

        f->DBGridEh1->View()->selectRow(RowOf(f->ADOQuery1, QStringLiteral("0000002")));
        QCOMPARE(f->Edit3->Text(), QStringLiteral("190.00"));  // the amount due offered
        f->Edit2->setText(QStringLiteral("R1"));
        Click(f->BitBtn2);
        QVERIFY(m.boxes.AllShown());
        // The table holds fen, so 190.00 is stored as 19000, and the receipt follows it directly
        // in the joined text.
        QCOMPARE(m.Scalar(QStringLiteral("Select Amount||Receipt From Pay_Payment")),
                 QStringLiteral("19000R1"));
        // After a payment the receipt box moves on by itself, from R1 to R2, ready for the next
        // one.
        QCOMPARE(f->Edit2->Text(), QStringLiteral("R2"));

        QTableView* view = f->DBGridEh1->View();
        // The select calls below only add to the selection, so whatever is still selected has to
        // go first or it would be paid along with the two.
        view->clearSelection();
        for (const char* id : {"0000004", "0000005"})
            view->selectionModel()->select(
                view->model()->index(RowOf(f->ADOQuery1, QLatin1String(id)), 0),
                QItemSelectionModel::Select | QItemSelectionModel::Rows);
        // Only the first number is typed; the second of the two selected registrations gets the
        // next one, A0099.
        f->Edit2->setText(QStringLiteral("A0098"));
        Click(f->BitBtn2);
        QVERIFY(m.boxes.AllShown());
        QCOMPARE(
            RowsOf(m.dir.Connection(), QStringLiteral("Select StudentID||':'||Receipt||':'||Amount "
                                                      "From Pay_Payment Order by ID")),
            (QStringList{"0000002:R1:19000", "0000004:A0098:38000", "0000005:A0099:38000"}));
        // 190 + 380 + 380 = 950.
        QCOMPARE(Footer(f->DBGridEh1, "Paid"), QStringLiteral("950.00"));

        view->clearSelection();
        view->selectRow(RowOf(f->ADOQuery1, QStringLiteral("0000006")));
        f->Edit2->setText(QStringLiteral("R1"));
        // The warning names the person who already holds the receipt, not the one being paid, so
        // the name is read from the payment with R1.
        const QString name =
            m.Scalar(QStringLiteral("Select Name From Pay_Payment Where Receipt = 'R1'"));
        m.boxes.ExpectMessage(QStringLiteral("票据号 R1 在 2027 年度已经用过（%1）").arg(name),
                              Icon::Warning, Answer::Ok);
        Click(f->BitBtn2);
        QVERIFY(m.boxes.AllShown());

        view->selectRow(RowOf(f->ADOQuery1, QStringLiteral("0000004")));
        // Read before the click, while the selected row is still the current one; the question has
        // to show this name.
        const QString who = f->ADOQuery1->Value(f->ADOQuery1->CurrentRow(),
                                                f->ADOQuery1->FindField(QStringLiteral("Name")));
        m.boxes.ExpectMessage(
            QStringLiteral("是否撤销 %1 的 2027 年度缴费（票据号 A0098，¥ 380.00）?").arg(who),
            Icon::Question, Answer::Yes);
        Click(f->BitBtn3);
        QVERIFY(m.boxes.AllShown());
        // 950 less the 380 taken back leaves 570. The next check finds the same sum in the table
        // as 57000 fen, so the footer and the database agree.
        QCOMPARE(Footer(f->DBGridEh1, "Paid"), QStringLiteral("570.00"));
        QCOMPARE(m.Scalar(QStringLiteral("Select sum(Amount) From Pay_Payment")),
                 QStringLiteral("57000"));

        // A year without standards says so instead of offering 0.00.
        f->ComboBox1->Items().Add(QStringLiteral("2031"));
        f->ComboBox1->setItemIndex(f->ComboBox1->Items().IndexOf(QStringLiteral("2031")));
        f->Refresh();
        QVERIFY(f->Label1->text().contains(QStringLiteral("2031 年度还没有设定缴费标准")));
        QCOMPARE(f->Edit3->Text(), QString());
    }

    void standardsDialog() {
        Money m;
        // The fixture sets standards for 2027 only, so 2028 starts with none and whatever is found
        // later came from this dialog.
        TFrm_PayStandards d(2028);
        QCOMPARE(d.Edits.size(), 4);
        d.Edits.at(0)->setText(QStringLiteral("400"));
        // Three decimals are refused. The valid 400 in the first box must not be saved either: one
        // bad amount holds back all of them.
        d.Edits.at(2)->setText(QStringLiteral("3.801"));
        m.boxes.ExpectMessage(
            QStringLiteral("“港澳台居民”的金额无效，请输入如 380 或 380.50 的金额"), Icon::Warning,
            Answer::Ok);
        Click(d.BitBtn1);
        QVERIFY(m.boxes.AllShown());
        QVERIFY(Payments::NoStandardsMessage(m.dir.Connection(), 2028).size() >
                0);  // nothing written
        // Zero is a standard in its own right and differs from an empty box: below, the third
        // status has 0 fen while the untouched second has no value. value_or(-1) keeps the two
        // apart.
        d.Edits.at(2)->setText(QStringLiteral("0"));
        Click(d.BitBtn1);
        const QList<Payments::Standard> s = Payments::Standards(m.dir.Connection(), 2028);
        QCOMPARE(s.at(0).fen.value_or(-1), 40000);
        QVERIFY(!s.at(1).fen.has_value());
        QCOMPARE(s.at(2).fen.value_or(-1), 0);
    }

    void importDialog() {
        Money m;
        const QString csv = m.dir.Dir() + QStringLiteral("bank.csv");
        QFile file(csv);
        QVERIFY(file.open(QIODevice::WriteOnly));
        // One line for a registered person and one for number 900, whom nobody is registered
        // under. The name column is left blank, which doesn't stop the first line from being
        // ready.
        file.write(
            QStringLiteral("身份证号,姓名,缴费金额,缴费日期,票据号\n%1,,380,2027/1/4,B1\n%2,,380,"
                           "2027/1/4,B2\n")
                .arg(mkdb::IdNumberFor(1), mkdb::IdNumberFor(900))
                .toUtf8());
        file.close();
        TFrm_PayImport d(2027);
        // The answer to the file dialog must be set before the click that opens it.
        m.boxes.ExpectOpen(csv);
        Click(d.BitBtn1);
        QCOMPARE(d.Checked().ready, 1);
        QCOMPARE(d.TableView1->model()->rowCount(), 2);
        // The second line of the list, with its verdict in the second column.
        QVERIFY(d.TableView1->model()->index(1, 1).data().toString().startsWith(
            QStringLiteral("没有此身份证号的参保登记")));
        m.boxes.ExpectMessage(QStringLiteral("已导入 1 笔缴费"), Icon::Information, Answer::Ok);
        Click(d.BitBtn2);
        QVERIFY(m.boxes.AllShown());
        // Once the ready rows are written the button is off, so the same check can't be imported
        // twice.
        QVERIFY(!d.BitBtn2->isEnabled());
        QCOMPARE(m.Scalar(QStringLiteral("Select Receipt From Pay_Payment")), QStringLiteral("B1"));
        const QString back = m.dir.Dir() + QStringLiteral("back.csv");
        m.boxes.ExpectSave(back, 2);
        Click(d.BitBtn3);
        QVERIFY(m.boxes.AllShown());
        QVERIFY(QFile::exists(back));
    }

    void refundsWindowAndSubmissions() {
        Money m;
        // Recorded directly, since this test needs a payment to refund and not the payments
        // window.
        Payments::Record(m.dir.Connection(),
                         {{QStringLiteral("0000001"), 2027, 38000, QDate(2027, 1, 4),
                           QStringLiteral("R1"), QStringLiteral("现金")}});
        TFrm_Refunds* f = m.Open<TFrm_Refunds>();
        Choose2027(f->ComboBox1);
        // The first ten characters of the number are enough for the search, and they must match
        // one registration only.
        f->Edit1->setText(mkdb::IdNumberFor(1).left(10));
        Click(f->BitBtn1);
        QCOMPARE(f->ADOQuery1->RecordCount(), 1);
        QCOMPARE(f->Edit2->Text(), QStringLiteral("380.00"));
        // One fen above the limit, the smallest amount that has to be refused.
        f->Edit2->setText(QStringLiteral("380.01"));
        m.boxes.ExpectMessage(
            QStringLiteral("退付金额 ¥ 380.01 超过可退金额 ¥ 380.00（已缴 ¥ 380.00，已退 ¥ 0.00）"),
            Icon::Warning, Answer::Ok);
        Click(f->BitBtn2);
        QVERIFY(m.boxes.AllShown());
        f->Edit2->setText(QStringLiteral("100"));
        f->Edit3->setText(QStringLiteral("2027-03-01"));
        Click(f->BitBtn2);
        QVERIFY(m.boxes.AllShown());
        QCOMPARE(f->ADOQuery2->RecordCount(), 1);
        QCOMPARE(Footer(f->DBGridEh2, "Refunded"), QStringLiteral("100.00"));
        // The amount offered next is what is left: 380 - 100 = 280.
        QCOMPARE(f->Edit2->Text(), QStringLiteral("280.00"));

        TFrm_MoneySubmissions* s = m.Open<TFrm_RefundSubmissions>();
        Choose2027(s->ComboBox1);
        s->Refresh();
        QVERIFY(s->Label1->text().contains(QStringLiteral("1 笔")));
        // The name is given without an extension; the file checked below has .csv added.
        const QString out = m.dir.Dir() + QStringLiteral("refunds");
        m.boxes.ExpectSave(out, 4);
        Click(s->BitBtn2);
        // The file and the label are checked only after this wait, as the click may return before
        // the export is done.
        WaitForAside();
        QVERIFY(m.boxes.AllShown());
        QVERIFY(QFile::exists(out + QStringLiteral(".csv")));
        // The refund now belongs to a submission, so none is left to submit and the list shows one
        // submission. A second click therefore finds nothing and says so.
        QVERIFY(s->Label1->text().contains(QStringLiteral("0 笔")));
        QCOMPARE(s->ADOQuery1->RecordCount(), 1);
        m.boxes.ExpectMessage(QStringLiteral("2027 年度没有未报盘的退付记录"), Icon::Information,
                              Answer::Ok);
        Click(s->BitBtn2);
        WaitForAside();
        QVERIFY(m.boxes.AllShown());
    }

    void queryAndTotals() {
        Money m;
        Payments::Record(m.dir.Connection(),
                         {{QStringLiteral("0000001"), 2027, 38000, QDate(2027, 1, 4),
                           QStringLiteral("R1"), QStringLiteral("现金")},
                          {QStringLiteral("0000002"), 2027, 19000, QDate(2027, 1, 4),
                           QStringLiteral("R2"), QStringLiteral("转账")}});
        TFrm_PayQuery* q = m.Open<TFrm_PayQuery>();
        Choose2027(q->ComboBox1);
        q->ComboBox4->setItemIndex(1);  // 已缴费
        Click(q->BitBtn1);
        QCOMPARE(q->ADOQuery1->RecordCount(), 2);
        // 380 + 190 = 570, the same sum the totals window must show below.
        QCOMPARE(Footer(q->DBGridEh1, "Paid"), QStringLiteral("570.00"));

        TFrm_Totals* t = m.Open<TFrm_Totals>();
        t->ComboBox1->setItemIndex(2);
        Choose2027(t->ComboBox2);
        t->Refresh();
        QCOMPARE(Footer(t->DBGridEh1, "Paid"), QStringLiteral("570.00"));
        // Due counts all 20 registrations, paid or not: 19 × 380 + 190 = 7410.
        QCOMPARE(Footer(t->DBGridEh1, "Due"), QStringLiteral("7410.00"));
        QCOMPARE(Footer(t->DBGridEh1, "PaidCount"), QStringLiteral("2"));
        QCOMPARE(t->GrandTotal(), 20);
    }
};
REGISTER_TEST(TestPayDesk);

#include "tst_paydesk.moc"
