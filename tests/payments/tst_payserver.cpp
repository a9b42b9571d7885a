// The money on a server: clerks at the same moment, a clerk's role with the grants of the
// README; and the sums of many payments, to the fen.
#include <QTest>
#include <thread>

#include "payments/money.h"
#include "payments/paysubmit.h"
#include "paytestsupport.h"
#include "testregistry.h"
#include "testserver.h"

// Two of the four tests race a pair of connections. The first holds an uncommitted row, the second
// runs the Payments call in a thread of its own, and the commit decides what the second gets.
// Those two and the role test need a server, and exactSums needs a file, so one run never executes
// all four.
class TestPayServer : public QObject {
    Q_OBJECT

  private Q_SLOTS:
    // The sums of 100,000 payments of 380.00, and of 100,000 with fen, are exact.
    void exactSums() {
        if (OnServer()) QSKIP("100,000 registrations are made on the file");
        PayFixture f({.students = 100000});
        // One insert from the student table makes all the rows. Building the receipt from the
        // student's ID keeps the 100,000 receipts distinct.
        f.Exec(QStringLiteral(
            "Insert Into Pay_Payment(Year,StudentID,Name,CID,Amount,PaidOn,Receipt) Select 2027,"
            "ID,Name,CID,38000,'2027-01-04','R' || ID From Info_Students"));
        // The fen differ from row to row: ID 0000001 pays 380.01, 0000099 pays 380.99 and 0000100
        // pays 380.00 again. The receipts are the same as those of 2027, so the insert depends on
        // a receipt being allowed to recur in another year.
        f.Exec(QStringLiteral(
            "Insert Into Pay_Payment(Year,StudentID,Name,CID,Amount,PaidOn,Receipt) Select 2026,"
            "ID,Name,CID,38000 + CAST(ID AS INTEGER) % 100,'2026-01-04','R' || ID From "
            "Info_Students"));
        const Payments::Sums whole = Payments::ReadSums(f.conn(), {.year = 2027});
        QCOMPARE(whole.rows, 100000);
        QCOMPARE(Money::Text(whole.paid), QStringLiteral("38000000.00"));
        // The total is 3,804,950,000 fen, more than a signed 32-bit integer holds, so the sum has
        // to be 64-bit. The remainders add 1,000 times 4,950 fen, which is the 49,500.00 above
        // 38,000,000.00 in the text below.
        qint64 expected = 0;
        for (qint64 i = 1; i <= 100000; ++i) expected += 38000 + i % 100;
        const Payments::Sums fen = Payments::ReadSums(f.conn(), {.year = 2026});
        QCOMPARE(fen.paid, expected);
        QCOMPARE(Money::Text(fen.paid), QStringLiteral("38049500.00"));
    }

    // Two clerks give one receipt number at the same moment: one keeps it, the other is told.
    void twoClerksOneReceipt() {
        if (!OnServer()) QSKIP("concurrent clerks are a server's");
        PayFixture f;
        TADOConnection other;
        other.ConnectionString = f.conn()->ConnectionString;
        other.Open();
        f.conn()->BeginTrans();
        // The row goes in directly and stays uncommitted, so the other connection cannot see it by
        // reading. Only the engine's own uniqueness check can stop the second clerk.
        f.Exec(QStringLiteral(
            "Insert Into Pay_Payment(Year,StudentID,Name,CID,Amount,PaidOn,Receipt) Values(2027,"
            "'0000001','x','x',38000,'2027-01-04','R1')"));
        QString refused;
        std::thread second([&] {
            try {
                Payments::Record(&other, {f.Pay(2, "R1")});
            } catch (const Payments::ERefused& e) {
                // The two handlers keep the outcomes apart: a refusal in the clerk's words passes,
                // while a bare engine error gets a prefix that shows up in the failure text. The
                // string needs no lock because it is read only after the join.
                refused = e.Message();
            } catch (const Exception& e) {
                refused = QStringLiteral("engine: ") + e.Message();
            }
        });
        QTest::qWait(500);  // the second waits on the first's receipt
        f.conn()->CommitTrans();
        second.join();
        QVERIFY2(refused.contains(QStringLiteral("刚刚已由别人登记")), qPrintable(refused));
        QCOMPARE(f.Scalar(QStringLiteral("Select count(*) From Pay_Payment Where Receipt = 'R1'")),
                 QStringLiteral("1"));
    }

    // Two clerks set the same year's standard at the same moment: the later value stands and
    // neither is refused.
    void twoClerksOneStandard() {
        if (!OnServer()) QSKIP("concurrent clerks are a server's");
        PayFixture f;
        // The code is read before the transaction starts. The check at the end takes the first row
        // again, so it relies on Standards giving the same order both times.
        const QString code = Payments::Standards(f.conn(), 2031).first().statusCode;
        TADOConnection other;
        other.ConnectionString = f.conn()->ConnectionString;
        other.Open();
        f.conn()->BeginTrans();
        // The first clerk's 300.00 is pending while the second sets 200.00. The second call must
        // therefore end up replacing a row that did not exist for it when it began.
        f.Exec(QStringLiteral("Insert Into Pay_Standard(Year,SFQK,Amount) Values(2031,%1,30000)")
                   .arg(code));
        QString failed;
        std::thread second([&] {
            try {
                Payments::SetStandard(&other, 2031, code, 20000);
            } catch (const std::exception& e) {
                // An exception leaving the thread's function would end the whole test program, so
                // its text is carried out and checked after the join.
                failed = QString::fromUtf8(e.what());
            }
        });
        QTest::qWait(500);  // the second waits on the first's row
        f.conn()->CommitTrans();
        second.join();
        QVERIFY2(failed.isEmpty(), qPrintable(failed));
        QCOMPARE(Payments::Standards(f.conn(), 2031).first().fen, std::optional<qint64>(20000));
    }

    // A clerk's role, with exactly the README's grants, does all of it.
    void clerkRoleWithTheGrants() {
        if (!OnServer()) QSKIP("roles are a server's");
        PayFixture f;
        TestServer* server = TestServer::InstanceOrSkip();
        // Table and schema grants hold only in the database where they are given, so the clerk has
        // to log in to the fixture's own database.
        const QString db = f.Scalar(QStringLiteral("SELECT current_database()"));
        // Roles belong to the whole server and not to one database, so the counter gives each call
        // its own names.
        static int n = 0;
        const QString group = QStringLiteral("pay_clerks%1").arg(++n);
        const QString clerk = QStringLiteral("pay_clerk%1").arg(n);
        server->Exec(QStringLiteral("CREATE ROLE %1 NOLOGIN").arg(group));
        server->CreateRole(clerk, QStringLiteral("pw"));
        server->Exec(QStringLiteral("GRANT %1 TO %2").arg(group, clerk));
        // These run through the fixture's connection and after its tables exist: a grant on all
        // tables covers those present at that moment, not later ones. The group holds the rights
        // and the clerk has them by membership.
        for (const QString& grant :
             {QStringLiteral("GRANT USAGE ON SCHEMA public TO %1"),
              QStringLiteral("GRANT SELECT, INSERT, UPDATE, DELETE ON ALL TABLES IN SCHEMA public "
                             "TO %1"),
              QStringLiteral("GRANT USAGE, SELECT ON ALL SEQUENCES IN SCHEMA public TO %1")})
            f.Exec(grant.arg(group));
        // From here the work goes through this connection. Using the fixture's own would test the
        // owner's rights instead of the clerk's.
        TADOConnection c;
        c.ConnectionString =
            TADOConnection::ConnectionStringFor(server->Settings(db, clerk, QStringLiteral("pw")));
        c.Open();
        Payments::SetStandard(&c, 2027, QStringLiteral("22"), 38000);
        Payments::Record(&c, {f.Pay(1, "C1"), f.Pay(3, "C3"), f.Pay(4, "C4")});
        // The revoke has to come before the export, because a submitted payment can no longer be
        // taken back. It leaves payments 1 and 3, hence the count of 2 below.
        Payments::Revoke(&c, Payments::PaymentOf(&c, Id(4), 2027));
        Payments::RecordRefund(&c, {Payments::PaymentOf(&c, Id(1), 2027),
                                    QStringLiteral("31"),
                                    38000,
                                    QDate(2027, 2, 1),
                                    {}});
        const QString out = f.dir().Dir() + QStringLiteral("p.csv");
        QCOMPARE(PaySubmit::ExportToFile(&c, PaySubmit::Kind::Payments, 2027, false, out), 2);
        // The refunds go to the same path as the payments before them; only the returned row
        // counts are checked.
        QCOMPARE(PaySubmit::ExportToFile(&c, PaySubmit::Kind::Refunds, 2027, false, out), 1);
        c.Execute(QStringLiteral("Delete From Info_Students Where ID = '0000001'"));
    }
};
REGISTER_TEST(TestPayServer);

#include "tst_payserver.moc"
