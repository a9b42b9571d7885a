// Money as fen and the dates of a payment list, as typed and as sheets give them.
#include <QTest>

#include "payments/money.h"
#include "testregistry.h"

// The _data slots fill the tables, and Qt Test runs the slot of the same name once for each row.
class TestMoney : public QObject {
    Q_OBJECT

  private Q_SLOTS:
    void parses_data() {
        QTest::addColumn<QString>("text");
        QTest::addColumn<qint64>("fen");  // -1: refused
        QTest::newRow("whole yuan") << "380" << qint64(38000);
        QTest::newRow("one decimal") << "380.5" << qint64(38050);
        QTest::newRow("two decimals") << "380.50" << qint64(38050);
        QTest::newRow("fen only") << "0.07" << qint64(7);
        QTest::newRow("sign and unit") << "¥ 1,380.00元" << qint64(138000);
        QTest::newRow("full-width sign") << "￥380" << qint64(38000);
        QTest::newRow("point at the end") << "380." << qint64(38000);
        // 9999999999 fen doesn't fit in 32 bits, hence qint64 throughout; one fen more is the
        // refused 100000000 yuan.
        QTest::newRow("largest") << "99999999.99" << qint64(9999999999);
        QTest::newRow("too large") << "100000000" << qint64(-1);
        QTest::newRow("three decimals") << "380.505" << qint64(-1);
        QTest::newRow("negative") << "-380" << qint64(-1);
        // A comma may only separate groups of three digits, as in 1,380.00.
        QTest::newRow("misplaced comma") << "38,00" << qint64(-1);
        QTest::newRow("exponent") << "3.8E2" << qint64(-1);
        QTest::newRow("empty") << "" << qint64(-1);
    }
    void parses() {
        QFETCH(QString, text);
        QFETCH(qint64, fen);
        const std::optional<qint64> got = Money::Parse(text);
        // -1 can stand for a refusal because negative amounts are refused, so no accepted text
        // gives it.
        QCOMPARE(got.value_or(-1), fen);
        // An accepted amount must survive being written and read again: "¥ 1,380.00元" gives
        // 138000, then "1380.00", then 138000.
        if (got) QCOMPARE(Money::Parse(Money::Text(*got)).value_or(-1), fen);
    }

    void formats() {
        QCOMPARE(Money::Shown(38000), QStringLiteral("¥ 380.00"));
        QCOMPARE(Money::Text(5), QStringLiteral("0.05"));
        QCOMPARE(Money::Text(9999999999), QStringLiteral("99999999.99"));
    }

    void dates_data() {
        QTest::addColumn<QString>("text");
        QTest::addColumn<QDate>("date");  // invalid: refused
        QTest::newRow("iso") << "2027-01-04" << QDate(2027, 1, 4);
        QTest::newRow("slashes, no zeros") << "2027/1/4" << QDate(2027, 1, 4);
        QTest::newRow("with the time") << "2027-01-04 09:30:00" << QDate(2027, 1, 4);
        QTest::newRow("sheet day number") << "46391" << QDate(2027, 1, 4);
        // The fraction is the time of day, .375 being 09:00, and is dropped.
        QTest::newRow("day number with time") << "46391.375" << QDate(2027, 1, 4);
        // Sheets count a 29 February 1900 that never was as day 60, so 61 is the first day from
        // which number and calendar agree.
        QTest::newRow("first of March 1900") << "61" << QDate(1900, 3, 1);
        QTest::newRow("no such day") << "2027-02-30" << QDate();
        QTest::newRow("day first") << "04/01/2027" << QDate();
        QTest::newRow("words") << "昨天" << QDate();
    }
    void dates() {
        QFETCH(QString, text);
        QFETCH(QDate, date);
        // Refused texts give an invalid date, which equals the default QDate() in the table.
        QCOMPARE(PayDate::Parse(text), date);
    }
};
REGISTER_TEST(TestMoney);

#include "tst_money.moc"
