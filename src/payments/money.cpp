#include "payments/money.h"

#include <QRegularExpression>

namespace Money {

std::optional<qint64> Parse(const QString& text) {
    QString t = text.trimmed();
    if (t.startsWith(u'¥') || t.startsWith(u'￥')) t = t.mid(1).trimmed();
    if (t.endsWith(u'元')) t = t.chopped(1).trimmed();
    static const QRegularExpression form(
        QStringLiteral("^(\\d{1,3}(?:,\\d{3})+|\\d+)(?:\\.(\\d{0,2}))?$"));
    const QRegularExpressionMatch m = form.match(t);
    if (!m.hasMatch()) return std::nullopt;
    QString whole = m.captured(1);
    whole.remove(u',');
    // Leading zeros aside, more digits than the limit has cannot fit.
    while (whole.size() > 1 && whole.startsWith(u'0')) whole.remove(0, 1);
    if (whole.size() > 8) return std::nullopt;
    const QString cents = (m.captured(2) + QStringLiteral("00")).left(2);
    const qint64 fen = whole.toLongLong() * 100 + cents.toLongLong();
    if (fen > kMaxFen) return std::nullopt;
    return fen;
}

QString Text(qint64 fen) {
    const bool negative = fen < 0;
    const quint64 a = negative ? quint64(-(fen + 1)) + 1 : quint64(fen);
    return (negative ? QStringLiteral("-") : QString()) + QString::number(a / 100) +
           QLatin1Char('.') + QStringLiteral("%1").arg(a % 100, 2, 10, QLatin1Char('0'));
}

QString Shown(qint64 fen) { return QStringLiteral("¥ ") + Text(fen); }

QString SqlText(const QString& column, bool server) {
    // Amounts are never negative: the whole yuan, a point and the fen with two digits.
    if (server)
        return QStringLiteral("((%1) / 100)::text || '.' || lpad(((%1) % 100)::text, 2, '0')")
            .arg(column);
    return QStringLiteral("((%1) / 100) || '.' || substr('0' || ((%1) % 100), -2)").arg(column);
}

}  // namespace Money

namespace PayDate {

QDate Parse(const QString& text) {
    const QString t = text.trimmed();
    static const QRegularExpression dated(QStringLiteral(
        "^(\\d{4})[-/](\\d{1,2})[-/](\\d{1,2})(?:[ T]\\d{1,2}:\\d{2}(?::\\d{2}(?:\\.\\d+)?)?)?$"));
    if (const QRegularExpressionMatch m = dated.match(t); m.hasMatch())
        return QDate(m.captured(1).toInt(), m.captured(2).toInt(), m.captured(3).toInt());
    // A day number, perhaps with the time as its fraction. Day 60 is the 29 February 1900 the
    // spreadsheets count that never was; from day 61 on they agree with the calendar.
    static const QRegularExpression serial(QStringLiteral("^(\\d{1,7})(?:\\.\\d+)?$"));
    if (const QRegularExpressionMatch m = serial.match(t); m.hasMatch()) {
        const qint64 day = m.captured(1).toLongLong();
        if (day < 61 || day > 2958465) return {};
        return QDate(1899, 12, 30).addDays(day);
    }
    return {};
}

}  // namespace PayDate
