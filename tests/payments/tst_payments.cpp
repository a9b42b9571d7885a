// Standards, payments, taking back and refunds of a year on the program's database (a file, or
// in the server run a database on the throwaway server), and the sums the windows show.
#include <QTest>

#include "data/makedb.h"
#include "payments/money.h"
#include "payments/payments.h"
#include "paytestsupport.h"
#include "testregistry.h"
#include "testsupport.h"

using namespace Payments;

class TestPayments : public QObject {
    Q_OBJECT

  private Q_SLOTS:
    // A subsidised status is due its own amount; a status without one, and a year without
    // any, say so instead of offering 0.00.
    void standards() {
        PayFixture f;
        const QList<Standard> s = Standards(f.conn(), 2027);
        QCOMPARE(s.size(), 4);
        QCOMPARE(s.at(0).fen.value_or(-1), 38000);  // 本地户籍
        QVERIFY(!s.at(1).fen.has_value());          // 外地户籍: not set
        QCOMPARE(s.at(2).fen.value_or(-1), 19000);  // 港澳台居民, subsidised
        QVERIFY(NoStandardsMessage(f.conn(), 2027).isEmpty());
        QVERIFY(NoStandardsMessage(f.conn(), 2028).contains(QStringLiteral("2028 年度还没有")));

        const Statement list = YearList({.year = 2027}, OnServer());
        const QStringList due = RowsOf(
            f.conn(),
            QStringLiteral("Select ID,Due From (") + list.sql + QStringLiteral(") L Order by ID"),
            list.values);
        QCOMPARE(due.at(0), QStringLiteral("0000001|380.00"));
        QCOMPARE(due.at(1), QStringLiteral("0000002|190.00"));
        QCOMPARE(due.at(2), QStringLiteral("0000003|"));

        QVERIFY_THROWS_EXCEPTION(ERefused, Record(f.conn(), {f.Pay(3, "R3")}));
        QVERIFY_THROWS_EXCEPTION(ERefused, Record(f.conn(), {f.Pay(1, "R1", 2028)}));
        QCOMPARE(f.Count(QStringLiteral("Pay_Payment")), 0);

        SetStandard(f.conn(), 2027, QStringLiteral("21"), 40000);  // replaced, not added
        QCOMPARE(Standards(f.conn(), 2027).at(0).fen.value_or(-1), 40000);
    }

    // Every refusal names its reason and writes nothing; the sums of the footer and of the
    // totals are those of the rows, to the fen.
    void payTakeBackRefund() {
        PayFixture f;
        Record(f.conn(), {f.Pay(1, "R1"), f.Pay(2, "R2", 2027, 19000), f.Pay(4, "R4")});
        QCOMPARE(f.Count(QStringLiteral("Pay_Payment")), 3);

        const auto refused = [&](const std::function<void()>& work, const QString& part) {
            const int payments = f.Count(QStringLiteral("Pay_Payment"));
            const int refunds = f.Count(QStringLiteral("Pay_Refund"));
            try {
                work();
                QFAIL("not refused");
            } catch (const ERefused& e) {
                QVERIFY2(e.Message().contains(part), qPrintable(e.Message()));
            }
            QCOMPARE(f.Count(QStringLiteral("Pay_Payment")), payments);
            QCOMPARE(f.Count(QStringLiteral("Pay_Refund")), refunds);
        };
        // The whole list or nothing: the first row would pass.
        refused(
            [&] {
                Record(f.conn(), {f.Pay(5, "R5"), f.Pay(6, "R1")});
            },
            QStringLiteral("票据号 R1 在 2027 年度已经用过"));
        refused(
            [&] {
                Record(f.conn(), {f.Pay(5, "R5"), f.Pay(6, "R5")});
            },
            QStringLiteral("票据号 R5"));
        refused([&] { Record(f.conn(), {f.Pay(1, "R9")}); }, QStringLiteral("已经缴费"));
        // Another year has receipts of its own.
        SetStandard(f.conn(), 2026, QStringLiteral("21"), 35000);
        Record(f.conn(), {f.Pay(1, "R1", 2026, 35000)});

        const qint64 p4 = PaymentOf(f.conn(), Id(4), 2027);
        Revoke(f.conn(), p4);
        QCOMPARE(PaymentOf(f.conn(), Id(4), 2027), 0);

        const qint64 p1 = PaymentOf(f.conn(), Id(1), 2027);
        const Refund half{p1, QStringLiteral("33"), 19001, QDate(2027, 3, 1),
                          QStringLiteral("离校")};
        RecordRefund(f.conn(), half);
        refused([&] { RecordRefund(f.conn(), half); },
                QStringLiteral("退付金额 ¥ 190.01 超过可退金额 ¥ 189.99"));
        refused(
            [&] {
                RecordRefund(f.conn(), {p1, QString(), 100, QDate(2027, 3, 1), {}});
            },
            QStringLiteral("退付类型"));
        refused(
            [&] {
                RecordRefund(f.conn(), {p1, QStringLiteral("33"), 100, QDate(2026, 1, 1), {}});
            },
            QStringLiteral("早于缴费日期"));
        refused([&] { Revoke(f.conn(), p1); }, QStringLiteral("已有退付记录"));

        const Sums sums = ReadSums(f.conn(), {.year = 2027});
        QCOMPARE(sums.rows, 20);
        QCOMPARE(sums.paidCount, 2);      // refunded ones included
        QCOMPARE(sums.refundedCount, 1);  // 0000001
        QCOMPARE(sums.unpaidCount, 18);
        QCOMPARE(sums.paid, 38000 + 19000);
        QCOMPARE(sums.refunded, 19001);
        QCOMPARE(f.Scalar(QStringLiteral("Select sum(Amount) From Pay_Payment Where Year = 2027")),
                 QStringLiteral("57000"));
        // Due: 19 of 本地户籍 (one is 外地户籍, without a standard) less the subsidised one.
        QCOMPARE(sums.due, 18 * 38000 + 19000);
        QCOMPARE(ReadSums(f.conn(), {.year = 2027, .state = State::Refunded}).rows, 1);
        QCOMPARE(ReadSums(f.conn(), {.year = 2027, .state = State::Unpaid}).rows, 18);
        QCOMPARE(
            ReadSums(f.conn(), {.year = 2027, .numberPart = mkdb::IdNumberFor(2).right(6)}).paid,
            19000);

        const Statement totals = YearTotals(2027, OnServer());
        const QStringList rows = RowsOf(
            f.conn(),
            QStringLiteral("Select sum(Registered),sum(PaidCount),sum(UnpaidCount),"
                           "sum(RefundedCount),sum(DueFen),sum(PaidFen),sum(RefundFen) From (") +
                totals.sql + QStringLiteral(") T"),
            totals.values);
        QCOMPARE(rows.value(0), QStringLiteral("20|2|18|1|%1|57000|19001").arg(18 * 38000 + 19000));
    }

    // A registration with money not refunded stays, whoever deletes it; once refunded in full
    // it may go, and its payment keeps the name it was made for, still in the year's list, its
    // sums and totals.
    void deletingAPaidRegistration() {
        PayFixture f;
        Record(f.conn(), {f.Pay(1, "R1")});
        const QString why = DeletionRefusal(f.conn(), Id(1));
        QVERIFY2(why.contains(QStringLiteral("2027 年度已缴费 ¥ 380.00")), qPrintable(why));
        QVERIFY(DeletionRefusal(f.conn(), Id(2)).isEmpty());
        QVERIFY_THROWS_EXCEPTION(
            EOleException,
            f.Exec(QStringLiteral("Delete From Info_Students Where ID = '0000001'")));
        QCOMPARE(f.Count(QStringLiteral("Info_Students")), 20);

        f.Exec(QStringLiteral("Update Info_Students Set Name = '改名' Where ID = '0000001'"));
        const qint64 p = PaymentOf(f.conn(), Id(1), 2027);
        RecordRefund(f.conn(), {p, QStringLiteral("31"), 38000, QDate(2027, 2, 1), {}});
        QVERIFY(DeletionRefusal(f.conn(), Id(1)).isEmpty());
        f.Exec(QStringLiteral("Delete From Info_Students Where ID = '0000001'"));
        QVERIFY(f.Scalar(QStringLiteral("Select Name From Pay_Payment")) != QStringLiteral("改名"));
        QCOMPARE(f.Scalar(QStringLiteral("Select Name From Pay_Refund")),
                 f.Scalar(QStringLiteral("Select Name From Pay_Payment")));

        const QString paidFor = f.Scalar(QStringLiteral("Select Name||'|'||CID From Pay_Payment"));
        const Statement list =
            YearList({.year = 2027, .namePart = paidFor.section(u'|', 0, 0)}, OnServer());
        QCOMPARE(RowsOf(f.conn(),
                        QStringLiteral("Select ID,Name,CID,XiS_Name,Paid,Refunded,State From (") +
                            list.sql + QStringLiteral(") L"),
                        list.values),
                 QStringList{QStringLiteral("0000001|%1||380.00|380.00|已退付").arg(paidFor)});
        const Sums sums = ReadSums(f.conn(), {.year = 2027});
        QCOMPARE(sums.rows, 20);  // 19 registrations and the payment of the deleted one
        QCOMPARE(sums.paid, 38000);
        QCOMPARE(sums.refunded, 38000);
        QCOMPARE(ReadSums(f.conn(), {.year = 2027, .state = State::Refunded}).rows, 1);
        const Statement totals = YearTotals(2027, OnServer());
        const QStringList rows =
            RowsOf(f.conn(),
                   QStringLiteral("Select XiS_Name,Registered,Paid,Refunded From (") + totals.sql +
                       QStringLiteral(") T Where PaidFen > 0"),
                   totals.values);
        QCOMPARE(rows, QStringList{QStringLiteral("（已删除的参保登记）|1|380.00|380.00")});
        // A year without such payments has no such row.
        QCOMPARE(RowsOf(f.conn(),
                        QStringLiteral("Select count(*) From (") +
                            YearTotals(2026, OnServer()).sql + QStringLiteral(") T"),
                        YearTotals(2026, OnServer()).values),
                 QStringList{f.Scalar(QStringLiteral("Select count(*) From Code_XiS"))});
    }
};
REGISTER_TEST(TestPayments);

#include "tst_payments.moc"
