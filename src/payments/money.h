#pragma once
// Money as whole fen, never as a floating-point number: read from what a clerk types or a sheet
// shows, and written with two decimals.
#include <QDate>
#include <QString>
#include <optional>

namespace Money {

// The largest amount the program takes: 99,999,999.99 yuan.
constexpr qint64 kMaxFen = 9'999'999'999LL;

// "380", "380.5", "380.50", "1,380.00", "¥380", "380元" as fen; nothing for a negative amount,
// more than two decimals, other characters or an amount above kMaxFen.
std::optional<qint64> Parse(const QString& text);
// 38000 -> "380.00".
QString Text(qint64 fen);
// 38000 -> "¥ 380.00".
QString Shown(qint64 fen);

// The statement text that gives the integer column `column` as Text gives it, on either engine.
QString SqlText(const QString& column, bool server);

}  // namespace Money

namespace PayDate {

// "2027-01-04", "2027/1/4", either with a time of day after it, or a spreadsheet's day number
// (46391, counted as the spreadsheets count from 1900). An invalid date for anything else.
QDate Parse(const QString& text);
// As the tables keep it: 2027-01-04.
inline QString Text(const QDate& date) { return date.toString(Qt::ISODate); }

}  // namespace PayDate
