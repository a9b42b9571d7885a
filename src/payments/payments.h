#pragma once
// The money of each insured year: the amount due per identity status (缴费标准), the payment of
// a registration, its taking back while it was never submitted, and its refunds. Every write is
// one transaction that checks its rules first: a rule broken raises ERefused with the message
// for the clerk, and nothing is written. The engine's own refusals raise EOleException.
#include <QDate>
#include <QList>
#include <QString>
#include <QVariantList>
#include <optional>

#include "platform/ado/ado.h"
#include "platform/exception.h"

namespace Payments {

class ERefused : public Exception {
  public:
    using Exception::Exception;
};

// The insured years a window offers: the current one first, then the next and the ones before.
QList<int> OfferedYears();
// A four-digit year, or 0.
int ParseYear(const QString& text);

// The three ways of paying.
const QStringList& Methods();

// The code of the entry named `name` in the coded list `masterId` (2 身份情况, 3 退付类型);
// empty when none. Raises EOleException.
QString CodeByName(TADOConnection* conn, int masterId, const QString& name);

struct Standard {
    QString statusCode;
    QString statusName;
    std::optional<qint64> fen;  // none: not set for the year
};
// Every identity status with its amount for `year`, in the order of the list.
QList<Standard> Standards(TADOConnection* conn, int year);
// Sets (or replaces) the amount due of `statusCode` in `year`.
void SetStandard(TADOConnection* conn, int year, const QString& statusCode, qint64 fen);
// Removes it: the year has then no amount for that status.
void ClearStandard(TADOConnection* conn, int year, const QString& statusCode);
// The message when `year` has no standard at all; empty when it has one.
QString NoStandardsMessage(TADOConnection* conn, int year);

struct Payment {
    QString studentId;  // Info_Students.ID
    int year = 0;
    qint64 fen = 0;
    QDate date;
    QString receipt;
    QString method;
};
// Records `payments` in one transaction, each for the registration as it stands (its name and
// identity number kept with the payment). Refused, naming the person, when a registration is
// gone, already paid in that year, its status has no standard in that year, the amount is not
// positive, the date is invalid, the method unknown, or the receipt number is empty or used in
// that year (also by another clerk at the same moment).
void Record(TADOConnection* conn, const QList<Payment>& payments);

// Takes a payment back: only one never submitted and without refunds.
void Revoke(TADOConnection* conn, qint64 paymentId);

struct Refund {
    qint64 paymentId = 0;
    QString typeCode;  // a code of list 3
    qint64 fen = 0;
    QDate date;
    QString remark;
};
// What a payment allows: paid, refunded so far.
struct PaidAndRefunded {
    qint64 paid = 0;
    qint64 refunded = 0;
    QDate paidOn;
};
// Raises ERefused when the payment is gone.
PaidAndRefunded PaymentState(TADOConnection* conn, qint64 paymentId);
// Records a refund: never more than paid less refunded, of a type of list 3, not dated before the
// payment. Gives its key.
qint64 RecordRefund(TADOConnection* conn, const Refund& refund);
// Deletes a refund never submitted.
void DeleteRefund(TADOConnection* conn, qint64 refundId);

// The payment of `studentId` in `year` (its key), 0 when none.
qint64 PaymentOf(TADOConnection* conn, const QString& studentId, int year);

// Why the registration `studentId` may not be deleted: the years and amounts paid and not
// refunded; empty when it may.
QString DeletionRefusal(TADOConnection* conn, const QString& studentId);

// The registrations of the enrolment view with their payment of a year: every column of the
// view, then DueFen (the standard, null when none), PaymentID, PaidFen, PaidOn, Receipt, Method,
// BatchID, RefundFen (null when none), and as text Due, Paid, Refunded and State (未缴费, 已缴费,
// 已退付). The year's payments of registrations deleted since (refunded in full) follow, with
// the name and identity number they were made for and the other columns of the view null.
enum class State { All, Paid, Unpaid, Refunded, WithPayment };
struct Filter {
    int year = 0;
    QString collegeCode{}, classCode{}, categoryCode{}, statusCode{}, districtCode{};
    State state = State::All;
    QString namePart{};    // part of a name
    QString numberPart{};  // part of an identity number
};
struct Statement {
    QString sql;
    QVariantList values;
};
Statement YearList(const Filter& filter, bool server);
// One row: Rows, DueFen, PaidFen, RefundFen, Paid (count), Unpaid, Refunded (count), over the
// same list.
Statement YearSums(const Filter& filter, bool server);

struct Sums {
    qint64 rows = 0, paidCount = 0, unpaidCount = 0, refundedCount = 0;
    qint64 due = 0, paid = 0, refunded = 0;
};
Sums ReadSums(TADOConnection* conn, const Filter& filter);

// The year's totals per college, every college in the order of its key, then one row
// "（已删除的参保登记）" for the payments of deleted registrations when there are any: XiS_Name,
// Registered, PaidCount, UnpaidCount, RefundedCount, DueFen, PaidFen, RefundFen, and Due, Paid,
// Refunded as text.
Statement YearTotals(int year, bool server);

// The refunds of a year, newest last: ID, PaymentID, StudentID, Name, CID, XiS_Name, ClassName,
// TypeID, TypeName, RefundFen, Refunded (text), RefundedOn, Remark, BatchID, Receipt, PaidOn.
Statement RefundList(int year, bool server);

}  // namespace Payments
