/*
 * Keeps the yearly standards, payments and refunds in Pay_Standard, Pay_Payment and Pay_Refund,
 * with amounts as whole numbers of fen. Recording and undoing run inside a transaction: each reads
 * the current rows, raises ERefused at the first broken rule, and only then writes. A payment or
 * refund can be taken back only while its BatchID is Null. What is still refundable is not stored
 * but computed from the refund rows each time. The lists and totals share one joined query, built
 * as text with its values in a separate list, so the placeholders and the values must stay in the
 * same order.
 */
#include "payments/payments.h"

#include <QDateTime>
#include <QSet>

#include "data/registrations.h"
#include "data/statements.h"
#include "payments/money.h"
#include "payments/paysql.h"

namespace Payments {

using PaySql::Exec;
using PaySql::Open;

// The current year comes first, then the next, then the two before: in 2025 the list is 2025,
// 2026, 2024, 2023.
QList<int> OfferedYears() {
    const int now = QDate::currentDate().year();
    return {now, now + 1, now - 1, now - 2};
}

// Returns 0 for anything that is not a usable year, a value Record refuses. Both tests are needed:
// the length keeps out "02024", and the range keeps out "+999", which has four characters and
// converts to 999.
int ParseYear(const QString& text) {
    const QString t = text.trimmed();
    if (t.size() != 4) return 0;
    bool ok = false;
    const int year = t.toInt(&ok);
    return ok && year >= 1900 && year <= 2999 ? year : 0;
}

// Record compares a payment's method with these texts exactly and stores the text itself, so
// changing one here leaves the old wording in rows already written.
const QStringList& Methods() {
    static const QStringList methods = {QStringLiteral("现金"), QStringLiteral("转账"),
                                        QStringLiteral("网上缴费")};
    return methods;
}

// Names are looked up within one MasterID. When several entries share the name, the lowest ID
// wins; when there is none, the result is an empty string. Only the name passed in is trimmed, not
// the stored one.
QString CodeByName(TADOConnection* conn, int masterId, const QString& name) {
    TADOQuery q;
    Open(q, conn,
         QStringLiteral("Select ID From Code_StateList Where MasterID = ? And Name = ? "
                        "Order by ID"),
         {masterId, name.trimmed()});
    return q.IsEmpty() ? QString() : q.Value(0, 0);
}

// Lists every status under MasterID 2, whether or not it has a standard for the year. The year
// test stands in the join's On part for that reason: in the Where part it would drop the statuses
// that have no standard yet.
QList<Standard> Standards(TADOConnection* conn, int year) {
    TADOQuery q;
    Open(q, conn,
         QStringLiteral("Select c.ID,c.Name,s.Amount From Code_StateList c Left Join Pay_Standard "
                        "s On s.SFQK = c.ID And s.Year = ? Where c.MasterID = 2 Order by c.ID"),
         {year});
    QList<Standard> out;
    for (int r = 0; r < q.RecordCount(); ++r) {
        Standard s{q.Value(r, 0), q.Value(r, 1), std::nullopt};
        // Null and 0 mean different things: no standard set, which makes Record refuse the
        // payment, and a standard of zero, which SetStandard accepts. Without this test both would
        // read as 0.
        if (q.Kind(r, 2) != TFieldKind::Null) s.fen = q.Value(r, 2).toLongLong();
        out << s;
    }
    return out;
}

// Zero is a valid standard. Payments already recorded keep their own amount, but the due amounts
// in YearList and YearTotals are read from this table at query time, so a change shows at once in
// the lists of that year.
void SetStandard(TADOConnection* conn, int year, const QString& statusCode, qint64 fen) {
    if (fen < 0 || fen > Money::kMaxFen) throw ERefused(QStringLiteral("缴费标准金额无效"));
    // One statement: two clerks setting the same standard at once leave the later value, where a
    // delete then insert would refuse the second one's insert.
    Exec(conn,
         QStringLiteral("Insert Into Pay_Standard(Year,SFQK,Amount) Values(?,?,?) On Conflict"
                        "(Year,SFQK) Do Update Set Amount = excluded.Amount"),
         {year, Registrations::CodeValue(statusCode), fen});
}

// Afterwards Record refuses new payments for this status in this year; payments already recorded
// stay. Clearing a standard that was not set deletes nothing and raises nothing.
void ClearStandard(TADOConnection* conn, int year, const QString& statusCode) {
    Exec(conn, QStringLiteral("Delete From Pay_Standard Where Year = ? And SFQK = ?"),
         {year, Registrations::CodeValue(statusCode)});
}

// An empty result means at least one status has a standard for the year. It does not promise one
// for every status, so Record still checks the status of each person.
QString NoStandardsMessage(TADOConnection* conn, int year) {
    TADOQuery q;
    Open(q, conn, QStringLiteral("Select count(*) From Pay_Standard Where Year = ?"), {year});
    if (q.Value(0, 0).toLongLong() > 0) return QString();
    return QStringLiteral("%1 年度还没有设定缴费标准，请先在“缴费标准”中设定").arg(year);
}

namespace {

// Local time to the second as ISO text without an offset, such as 2025-03-01T09:30:00.
QString Now() { return QDateTime::currentDateTime().toString(Qt::ISODate); }

// The errors belong to the connection, not to the exception caught, so ask right after the
// statement that failed and before running another.
bool IsUniqueViolation(TADOConnection* conn) {
    for (int i = 0; i < conn->Errors().Count(); ++i)
        if (conn->Errors().Item(i).NativeError == NativeErrors::Unique) return true;
    return false;
}

// Runs `work` in one transaction of `conn`: committed when it returns, rolled back when it
// raises. Inside a transaction of the caller's, the caller ends it.
template <typename Work>
auto InTransaction(TADOConnection* conn, Work work) {
    // Must be read before BeginTrans, since afterwards the connection is in a transaction either
    // way. When it is false nothing is committed or rolled back here, and an exception passes on
    // to the caller, who has to roll back.
    const bool outer = !conn->InTransaction();
    if (outer) conn->BeginTrans();
    try {
        // A void result cannot be held in a variable until after the commit, so the two kinds of
        // work need separate branches: Record passes work that returns nothing, RecordRefund work
        // that returns the new ID.
        if constexpr (std::is_void_v<decltype(work())>) {
            work();
            if (outer) conn->CommitTrans();
        } else {
            auto result = work();
            if (outer) conn->CommitTrans();
            return result;
        }
    } catch (...) {
        // A commit that failed may already have ended the transaction. Rolling back then could
        // raise an error of its own and hide the one being rethrown.
        if (outer && conn->InTransaction()) conn->RollbackTrans();
        throw;
    }
}

}  // namespace

// Takes the payments one by one, checking and inserting each before the next. The first refusal
// raises and, when the transaction is its own, undoes the payments inserted before it, so a list
// is recorded whole or not at all.
void Record(TADOConnection* conn, const QList<Payment>& payments) {
    InTransaction(conn, [&] {
        QSet<QString> receipts;
        TADOQuery q;
        for (const Payment& p : payments) {
            Open(q, conn, QStringLiteral("Select Name,CID,SFQK From Info_Students Where ID = ?"),
                 {p.studentId});
            if (q.IsEmpty())
                throw ERefused(QStringLiteral("编号为 %1 的参保登记已不存在").arg(p.studentId));
            // Name and identity number are copied into the payment row, which lets Joined still
            // list the payment after the registration is deleted. The status serves only to find
            // the standard.
            const QString name = q.Value(0, 0), cid = q.Value(0, 1), status = q.Value(0, 2);
            const QString who = QStringLiteral("%1（%2）").arg(name, cid);
            if (p.year <= 0) throw ERefused(QStringLiteral("没有选择参保年度"));
            // A person has at most one payment per year; PaymentOf and the join in Joined count on
            // it. A payment refunded in full still occupies the year.
            Open(q, conn,
                 QStringLiteral("Select Receipt From Pay_Payment Where Year = ? And StudentID = ?"),
                 {p.year, p.studentId});
            if (!q.IsEmpty())
                throw ERefused(QStringLiteral("%1 在 %2 年度已经缴费（票据号 %3）")
                                   .arg(who)
                                   .arg(p.year)
                                   .arg(q.Value(0, 0)));
            // Only the existence of a standard is required. The amount paid is not compared with
            // it and may differ.
            Open(q, conn,
                 QStringLiteral("Select Amount From Pay_Standard Where Year = ? And SFQK = ?"),
                 {p.year, Registrations::CodeValue(status)});
            if (q.IsEmpty())
                throw ERefused(
                    QStringLiteral(
                        "%1 年度没有设定 %2 的身份情况的缴费标准，请先在“缴费标准”中设定")
                        .arg(p.year)
                        .arg(who));
            if (p.fen <= 0 || p.fen > Money::kMaxFen)
                throw ERefused(QStringLiteral("%1 的缴费金额无效").arg(who));
            if (!p.date.isValid()) throw ERefused(QStringLiteral("%1 的缴费日期无效").arg(who));
            // An empty method is accepted; one that is given must match an entry of Methods
            // exactly.
            if (!p.method.isEmpty() && !Methods().contains(p.method))
                throw ERefused(
                    QStringLiteral("缴费方式“%1”不是现金、转账或网上缴费").arg(p.method));
            // The trimmed number is used for the checks and for the insert, so " 0012 " and "0012"
            // count as the same receipt.
            const QString receipt = p.receipt.trimmed();
            if (receipt.isEmpty()) throw ERefused(QStringLiteral("%1 没有票据号").arg(who));
            Open(q, conn,
                 QStringLiteral("Select Name From Pay_Payment Where Year = ? And Receipt = ?"),
                 {p.year, receipt});
            if (!q.IsEmpty() || receipts.contains(receipt))
                throw ERefused(QStringLiteral("票据号 %1 在 %2 年度已经用过%3")
                                   .arg(receipt)
                                   .arg(p.year)
                                   .arg(q.IsEmpty() ? QString()
                                                    : QStringLiteral("（%1）").arg(q.Value(0, 0))));
            receipts.insert(receipt);
            // The checks above see only what was stored when they ran; another connection can
            // insert in between. The unique keys then decide, and this turns their error into a
            // message for the clerk. Any other database error goes on unchanged.
            try {
                Exec(conn,
                     QStringLiteral("Insert Into Pay_Payment(Year,StudentID,Name,CID,Amount,PaidOn,"
                                    "Receipt,Method,RecordedAt) Values(?,?,?,?,?,?,?,?,?)"),
                     {p.year, p.studentId, name, cid, p.fen, PayDate::Text(p.date), receipt,
                      p.method, Now()});
            } catch (const EOleException&) {
                // Another clerk took the number (or paid for the person) a moment ago.
                if (IsUniqueViolation(conn))
                    throw ERefused(
                        QStringLiteral(
                            "票据号 %1 或 %2 的 %3 年度缴费刚刚已由别人登记，请刷新后重试")
                            .arg(receipt, who)
                            .arg(p.year));
                throw;
            }
        }
    });
}

// Removes a payment as if it had never been made, which frees both the person's year and the
// receipt number. It is allowed only while the payment has no batch and no refund row; after that
// RecordRefund is the way back.
void Revoke(TADOConnection* conn, qint64 paymentId) {
    InTransaction(conn, [&] {
        TADOQuery q;
        Open(q, conn,
             QStringLiteral("Select p.BatchID,(Select count(*) From Pay_Refund r Where "
                            "r.PaymentID = p.ID) From Pay_Payment p Where p.ID = ?"),
             {paymentId});
        if (q.IsEmpty()) throw ERefused(QStringLiteral("该缴费记录已不存在"));
        if (q.Kind(0, 0) != TFieldKind::Null)
            throw ERefused(QStringLiteral("该缴费已经报盘，不能撤销，只能退付"));
        if (q.Value(0, 1).toLongLong() > 0)
            throw ERefused(QStringLiteral("该缴费已有退付记录，不能撤销"));
        // The conditions just checked are repeated in the statement, so that a batch number set
        // since the read above still keeps the row.
        Exec(conn,
             QStringLiteral("Delete From Pay_Payment Where ID = ? And BatchID Is Null And Not "
                            "Exists (Select 1 From Pay_Refund r Where r.PaymentID = "
                            "Pay_Payment.ID)"),
             {paymentId});
    });
}

// The refund sum is Null when nothing was refunded, and RecordRefund counts on that reading as 0.
// A payment date that cannot be parsed comes back as an invalid QDate, not as an error.
PaidAndRefunded PaymentState(TADOConnection* conn, qint64 paymentId) {
    TADOQuery q;
    Open(q, conn,
         QStringLiteral("Select p.Amount,(Select sum(r.Amount) From Pay_Refund r Where "
                        "r.PaymentID = p.ID),p.PaidOn From Pay_Payment p Where p.ID = ?"),
         {paymentId});
    if (q.IsEmpty()) throw ERefused(QStringLiteral("该缴费记录已不存在"));
    return {q.Value(0, 0).toLongLong(), q.Value(0, 1).toLongLong(),
            QDate::fromString(q.Value(0, 2), Qt::ISODate)};
}

// A payment can be refunded in several parts up to what was paid. With 38000 fen paid and 10000
// refunded, rest is 28000: a refund of 28000 passes and one of 28001 is refused. Returns the ID of
// the new refund.
qint64 RecordRefund(TADOConnection* conn, const Refund& refund) {
    return InTransaction(conn, [&]() -> qint64 {
        TADOQuery q;
        if (conn->Server())  // refunds of one payment one after another
            Open(q, conn, QStringLiteral("SELECT ID FROM Pay_Payment WHERE ID = ? FOR UPDATE"),
                 {refund.paymentId});
        // Has to come after the lock. Two clerks reading first would see the same refunded sum,
        // and two refunds of 20000 against 30000 paid would both pass.
        const PaidAndRefunded state = PaymentState(conn, refund.paymentId);
        const QVariant type = Registrations::CodeValue(refund.typeCode);
        if (type.typeId() == QMetaType::LongLong)
            Open(q, conn,
                 QStringLiteral("Select ID From Code_StateList Where MasterID = 3 And ID = ?"),
                 {type});
        // The order of the two tests matters: q holds the answer about the type only if the code
        // was a number and the query above ran.
        if (type.typeId() != QMetaType::LongLong || q.IsEmpty())
            throw ERefused(QStringLiteral("没有选择退付类型"));
        const qint64 rest = state.paid - state.refunded;
        if (refund.fen <= 0) throw ERefused(QStringLiteral("退付金额必须大于 0"));
        if (refund.fen > rest)
            throw ERefused(QStringLiteral("退付金额 %1 超过可退金额 %2（已缴 %3，已退 %4）")
                               .arg(Money::Shown(refund.fen), Money::Shown(rest),
                                    Money::Shown(state.paid), Money::Shown(state.refunded)));
        if (!refund.date.isValid()) throw ERefused(QStringLiteral("退付日期无效"));
        // A refund on the day of payment is allowed. The comparison is skipped when the stored
        // payment date could not be read.
        if (state.paidOn.isValid() && refund.date < state.paidOn)
            throw ERefused(
                QStringLiteral("退付日期不能早于缴费日期 %1").arg(PayDate::Text(state.paidOn)));
        // Year, person, name and identity number are copied from the payment row rather than the
        // registration, so a refund matches its payment even when the registration has since been
        // changed or deleted.
        Exec(
            conn,
            QStringLiteral("Insert Into Pay_Refund(PaymentID,Year,StudentID,Name,CID,TypeID,Amount,"
                           "RefundedOn,Remark,RecordedAt) Select ID,Year,StudentID,Name,CID,?,?,?,"
                           "?,? From Pay_Payment Where ID = ?"),
            {Registrations::CodeValue(refund.typeCode), refund.fen, PayDate::Text(refund.date),
             refund.remark.trimmed(), Now(), refund.paymentId});
        // Relies on IDs rising: the highest one for this payment is the row just inserted, as on a
        // server the lock keeps other refunds of the payment waiting.
        Open(q, conn, QStringLiteral("Select max(ID) From Pay_Refund Where PaymentID = ?"),
             {refund.paymentId});
        return q.Value(0, 0).toLongLong();
    });
}

// Since refunded amounts are summed from the rows, deleting one makes its amount refundable again,
// and once the last is gone Revoke accepts the payment, if it has no batch.
void DeleteRefund(TADOConnection* conn, qint64 refundId) {
    InTransaction(conn, [&] {
        TADOQuery q;
        Open(q, conn, QStringLiteral("Select BatchID From Pay_Refund Where ID = ?"), {refundId});
        if (q.IsEmpty()) throw ERefused(QStringLiteral("该退付记录已不存在"));
        if (q.Kind(0, 0) != TFieldKind::Null)
            throw ERefused(QStringLiteral("该退付已经报盘，不能删除"));
        Exec(conn, QStringLiteral("Delete From Pay_Refund Where ID = ? And BatchID Is Null"),
             {refundId});
    });
}

// Returns 0 when the person has no payment for the year.
qint64 PaymentOf(TADOConnection* conn, const QString& studentId, int year) {
    TADOQuery q;
    Open(q, conn, QStringLiteral("Select ID From Pay_Payment Where Year = ? And StudentID = ?"),
         {year, studentId});
    return q.IsEmpty() ? 0 : q.Value(0, 0).toLongLong();
}

// An empty result means nothing stands against deleting the registration. Only years with money
// left to refund count: 38000 paid and 38000 refunded leaves 0 and is passed over, while 38000
// paid and 10000 refunded leaves 28000 and is named in the message.
QString DeletionRefusal(TADOConnection* conn, const QString& studentId) {
    TADOQuery q;
    Open(q, conn,
         QStringLiteral("Select p.Year,p.Amount,p.Amount - coalesce((Select sum(r.Amount) From "
                        "Pay_Refund r Where r.PaymentID = p.ID),0) From Pay_Payment p Where "
                        "p.StudentID = ? Order by p.Year"),
         {studentId});
    QStringList years;
    for (int r = 0; r < q.RecordCount(); ++r) {
        const qint64 rest = q.Value(r, 2).toLongLong();
        if (rest <= 0) continue;
        years << QStringLiteral("%1 年度已缴费 %2，尚有 %3 未退付")
                     .arg(q.Value(r, 0), Money::Shown(q.Value(r, 1).toLongLong()),
                          Money::Shown(rest));
    }
    if (years.isEmpty()) return QString();
    return QStringLiteral("该学生在 ") + years.join(QStringLiteral("；")) +
           QStringLiteral("，不能删除。请先在“缴费退付”中退付。");
}

namespace {

// Makes a "contains" pattern in which the typed text stands for itself. The backslash must be
// escaped first, or those added for % and _ would be doubled. For example a_b% becomes %a\_b\%%.
// It works only together with the Escape clause in Conditions.
QString Like(const QString& part) {
    QString escaped = part.trimmed();
    escaped.replace(u'\\', QStringLiteral("\\\\"));
    escaped.replace(u'%', QStringLiteral("\\%"));
    escaped.replace(u'_', QStringLiteral("\\_"));
    return u'%' + escaped + u'%';
}

// The registrations with their year's payment, before the filters; then the year's payments
// whose registration was deleted once refunded in full, with the name and identity number they
// were made for and no college or class.
QString Joined() {
    // Takes the year three times: for the standard, for the payment, and for the payments without
    // a registration. Union All pairs columns by position and takes the names from the first
    // Select, so a column added to one half needs its counterpart, or a Null, at the same place in
    // the other. RefundFen stays Null, not 0, when nothing was refunded; the state filter and the
    // refund counts depend on that.
    return QStringLiteral(
               "Select T.ID,T.SmallID,T.ClassID,T.AreaID,T.SortID,T.SFQK,T.Name,T.CID,T.Tel,"
               "T.Address,T.HosCode,T.HosName,T.ClassName,T.XiS_ID,T.Area_Name,T.SortName,"
               "T.SFQK_Name,T.XiS_Name,s.Amount As DueFen,p.ID As PaymentID,p.Amount As PaidFen,"
               "p.PaidOn As PaidOn,p.Receipt As Receipt,p.Method As Method,p.BatchID As BatchID,"
               "Cast((Select sum(r.Amount) From Pay_Refund r Where r.PaymentID = p.ID) As Bigint) "
               "As RefundFen "
               "From (") +
           Sql::EnrolmentView +
           QStringLiteral(
               ") T Left Join Pay_Standard s On s.Year = ? And s.SFQK = T.SFQK Left Join "
               "Pay_Payment p On p.Year = ? And p.StudentID = T.ID Union All Select p.StudentID,"
               "Null,Null,Null,Null,Null,p.Name,p.CID,Null,Null,Null,Null,Null,Null,Null,Null,Null,"
               "Null,Null,p.ID,p.Amount,p.PaidOn,p.Receipt,p.Method,p.BatchID,Cast((Select "
               "sum(r.Amount) From Pay_Refund r Where r.PaymentID = p.ID) As Bigint) From "
               "Pay_Payment p "
               "Where p.Year = ? And Not Exists (Select 1 From Info_Students i Where i.ID = "
               "p.StudentID)");
}

// Adds each condition and its value together, which keeps placeholders and values in step. The
// columns are those of Joined under the alias X. Starting from 1=1 lets every condition begin with
// And, including when none is added.
Statement Conditions(const Filter& f) {
    Statement s;
    s.sql = QStringLiteral(" Where 1=1");
    auto code = [&](const QString& column, const QString& value) {
        // An empty code means no filter on that column. A code that is given also leaves out the
        // payments of deleted registrations, whose codes are Null and equal nothing.
        if (value.isEmpty()) return;
        s.sql += QStringLiteral(" And X.%1 = ?").arg(column);
        s.values << Registrations::CodeValue(value);
    };
    code(QStringLiteral("XiS_ID"), f.collegeCode);
    code(QStringLiteral("ClassID"), f.classCode);
    code(QStringLiteral("SortID"), f.categoryCode);
    code(QStringLiteral("SFQK"), f.statusCode);
    code(QStringLiteral("AreaID"), f.districtCode);
    // A single refund, however small, moves a payment from Paid to Refunded; WithPayment covers
    // both. YearList words its State column by the same rule, so the two must change together.
    switch (f.state) {
        case State::Paid:
            s.sql += QStringLiteral(" And X.PaymentID Is Not Null And X.RefundFen Is Null");
            break;
        case State::Unpaid:
            s.sql += QStringLiteral(" And X.PaymentID Is Null");
            break;
        case State::Refunded:
            s.sql += QStringLiteral(" And X.RefundFen Is Not Null");
            break;
        case State::WithPayment:
            s.sql += QStringLiteral(" And X.PaymentID Is Not Null");
            break;
        case State::All:
            break;
    }
    if (!f.namePart.trimmed().isEmpty()) {
        s.sql += QStringLiteral(" And X.Name Like ? Escape '\\'");
        s.values << Like(f.namePart);
    }
    // Both sides are put in upper case because an identity number can end in X, and a typed x
    // should find it.
    if (!f.numberPart.trimmed().isEmpty()) {
        s.sql += QStringLiteral(" And Upper(X.CID) Like ? Escape '\\'");
        s.values << Like(f.numberPart.toUpper());
    }
    return s;
}

}  // namespace

// The filter is applied outside Joined, so it also reaches the payments of deleted registrations.
// Each amount appears twice: as the number that YearSums adds up, and as text from Money::SqlText.
// There is no Order by, so the row order is left to the engine.
Statement YearList(const Filter& filter, bool server) {
    const Statement c = Conditions(filter);
    Statement s;
    s.sql = QStringLiteral("Select X.*,") + Money::SqlText(QStringLiteral("X.DueFen"), server) +
            QStringLiteral(" As Due,") + Money::SqlText(QStringLiteral("X.PaidFen"), server) +
            QStringLiteral(" As Paid,") + Money::SqlText(QStringLiteral("X.RefundFen"), server) +
            QStringLiteral(
                " As Refunded,Case When X.PaymentID Is Null Then '未缴费' When "
                "X.RefundFen Is Null Then '已缴费' Else '已退付' End As State From (") +
            Joined() + QStringLiteral(") X") + c.sql;
    // Three years for the placeholders in Joined, then the filter's values, in the order they
    // occur in the text.
    s.values << filter.year << filter.year << filter.year << c.values;
    return s;
}

// Wraps YearList, so the sums cover exactly the rows listed under the same filter, and the values
// carry over unchanged. Counting a column skips its Nulls: of 10 rows with 7 payments, 2 of them
// refunded, the counts are 10, 7, 3 and 2. The coalesce gives 0 when no row matches.
Statement YearSums(const Filter& filter, bool server) {
    Statement s = YearList(filter, server);
    s.sql = QStringLiteral(
                "Select count(*),coalesce(sum(L.DueFen),0),coalesce(sum(L.PaidFen),0),"
                "coalesce(sum(L.RefundFen),0),count(L.PaymentID),count(*) - count(L.PaymentID),"
                "count(L.RefundFen) From (") +
            s.sql + QStringLiteral(") L");
    return s;
}

// Reads the columns by position, so the order here must follow the Select in YearSums. Row 0
// exists even when nothing matches, as a sum without Group by returns one row.
Sums ReadSums(TADOConnection* conn, const Filter& filter) {
    const Statement s = YearSums(filter, conn->Server());
    TADOQuery q;
    Open(q, conn, s.sql, s.values);
    auto at = [&](int c) { return q.Value(0, c).toLongLong(); };
    Sums out;
    out.rows = at(0);
    out.due = at(1);
    out.paid = at(2);
    out.refunded = at(3);
    out.paidCount = at(4);
    out.unpaidCount = at(5);
    out.refundedCount = at(6);
    return out;
}

// One row for each college, including those without registrations, because the colleges are the
// left side of the join and missing figures become 0. A college with 120 registrations and 90
// payments shows 30 unpaid.
Statement YearTotals(int year, bool server) {
    auto money = [&](const char* column) {
        return Money::SqlText(QStringLiteral("coalesce(t.%1,0)").arg(QLatin1String(column)),
                              server);
    };
    // The extra row has a Null ID, and Null = Null is not true in SQL, so a plain comparison would
    // never join it to its totals. Each engine has its own spelling of a comparison that lets Null
    // match Null.
    Statement s;
    // The payments of deleted registrations have no college: a row of their own, last, when
    // there are any.
    s.sql = QStringLiteral(
                "Select (j.Name)as XiS_Name,coalesce(t.N,0) As Registered,coalesce(t.PaidCount,0) "
                "As PaidCount,coalesce(t.N,0) - coalesce(t.PaidCount,0) As UnpaidCount,"
                "coalesce(t.RefundedCount,0) As RefundedCount,coalesce(t.DueFen,0) As DueFen,"
                "coalesce(t.PaidFen,0) As PaidFen,coalesce(t.RefundFen,0) As RefundFen,") +
            money("DueFen") + QStringLiteral(" As Due,") + money("PaidFen") +
            QStringLiteral(" As Paid,") + money("RefundFen") +
            QStringLiteral(
                " As Refunded From (Select ID,Name,0 As Part From Code_XiS Union All Select "
                "Null,'（已删除的参保登记）',1) j Left Join (Select X.XiS_ID,count(*) As N,"
                "count(X.PaymentID) As PaidCount,count(X.RefundFen) As RefundedCount,"
                "Cast(sum(X.DueFen) As Bigint) As DueFen,Cast(sum(X.PaidFen) As Bigint) As "
                "PaidFen,Cast(sum(X.RefundFen) As Bigint) As RefundFen From (") +
            Joined() + QStringLiteral(") X Group by X.XiS_ID) t On ") +
            (server ? QStringLiteral("t.XiS_ID Is Not Distinct From j.ID")
                    : QStringLiteral("t.XiS_ID Is j.ID")) +
            QStringLiteral(" Where j.Part = 0 Or t.N Is Not Null Order by j.Part,j.ID");
    // One year for each of the three placeholders in Joined.
    s.values << year << year << year;
    return s;
}

// The year is that of the payment, not of the refund date: a 2024 payment refunded in January 2025
// is listed under 2024. Name and identity number come from the refund row, while college and class
// come from the registration as it is now. The left joins keep a refund whose registration is
// deleted, with those two empty.
Statement RefundList(int year, bool server) {
    Statement s;
    s.sql = QStringLiteral(
                "Select r.ID As ID,r.PaymentID As PaymentID,r.StudentID As StudentID,r.Name As "
                "Name,r.CID As CID,(j.Name)as XiS_Name,(b.Name)as ClassName,r.TypeID As TypeID,"
                "(c.Name)as TypeName,r.Amount As RefundFen,") +
            Money::SqlText(QStringLiteral("r.Amount"), server) +
            QStringLiteral(
                " As Refunded,r.RefundedOn As RefundedOn,r.Remark As Remark,r.BatchID As BatchID,"
                "p.Receipt As Receipt,p.PaidOn As PaidOn From Pay_Refund r Join Pay_Payment p On "
                "p.ID = r.PaymentID Left Join Info_Students i On i.ID = r.StudentID Left Join "
                "Code_BanJInfo b On b.ID = i.ClassID Left Join Code_XiS j On j.ID = b.XiS_ID Left "
                "Join Code_StateList c On c.ID = r.TypeID And c.MasterID = 3 Where r.Year = ? "
                "Order by r.ID");
    s.values << year;
    return s;
}

}  // namespace Payments
