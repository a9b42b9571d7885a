/*
 * Checks identity numbers of 15 or 18 places and masks them for display. ValidateIdNumber cuts out
 * the birth date, tests length, century, month, day and check digit in that order, and returns the
 * message of the first test that fails. Parts that are not numeric do not give a message: StrToInt
 * throws EConvertError, which callers must expect.
 */
#include "idnumber/idnumber.h"

#include <QStringList>
#include <limits>

#include "platform/codepage.h"

namespace {

constexpr QStringView kWrongLength = u"身份证号不是15位或18位(%0:s, 实际位数:%1:d)";
constexpr QStringView kWrongCentury = u"身份证号码无效:18位证号的年份前两位必须在18-20之间(%0:S)";
constexpr QStringView kWrongMonth = u"身份证号码无效:月份必须在01-12之间(%0:s)";
constexpr QStringView kWrongDay = u"身份证号码无效:日期无效,不能为零或超出当月最大值(%0:s)";
constexpr QStringView kWrongCheck = u"身份证号码无效:校验位(第18位)错:(%0:s)";

// Fills indexed placeholders ("%0:s", "%1:d", "%0:S") in one pass, so that an argument that
// itself looks like a placeholder is inserted as it stands.
QString FormatMessage(QStringView f, const QStringList& args) {
    QString out;
    for (qsizetype i = 0; i < f.size(); ++i) {
        // Only a single-digit index with s or d, in either case, counts as a placeholder; anything
        // else, an index without an argument included, is copied literally.
        if (f[i] == u'%' && i + 3 < f.size() && f[i + 1].isDigit() && f[i + 2] == u':') {
            const int index = f[i + 1].digitValue();
            const QChar kind = f[i + 3].toLower();
            if (index < args.size() && (kind == u's' || kind == u'd')) {
                out += args[index];
                i += 3;
                continue;
            }
        }
        out += f[i];
    }
    return out;
}

QString Message(QStringView format, const QByteArray& arg) {
    return FormatMessage(format, {codepage::ToUnicode(arg)});
}

bool IsLeapYear(int year) { return (year % 4 == 0 && year % 100 != 0) || year % 400 == 0; }

}  // namespace

// Takes plain digits only: a sign, a blank or an empty text throws.
int StrToInt(const QByteArray& text) {
    qint64 value = 0;
    bool ok = !text.isEmpty();
    for (char c : text) {
        if (c < '0' || c > '9') {
            ok = false;
            break;
        }
        value = value * 10 + (c - '0');
        // Tested after every digit, so the 64-bit value cannot overflow however long the text is.
        if (value > std::numeric_limits<int>::max()) {
            ok = false;
            break;
        }
    }
    if (!ok) {
        throw EConvertError(
            QStringLiteral("'%1' is not a valid integer value").arg(codepage::ToUnicode(text)));
    }
    return static_cast<int>(value);
}

// Needs 17 leading digits; a shorter number or a letter among them throws. Sixteen zeros and a 1
// give the sum 1 * 2 = 2, and entry 2 of kCheck is 'X'.
char IdCheckDigit(const QByteArray& number) {
    static const int kWeights[17] = {7, 9, 10, 5, 8, 4, 2, 1, 6, 3, 7, 9, 10, 5, 8, 4, 2};
    static const char kCheck[] = "10X98765432";
    int sum = 0;
    for (int i = 0; i < 17; ++i) sum += StrToInt(number.mid(i, 1)) * kWeights[i];
    return kCheck[sum % 11];
}

// An empty result means the number passed. Length is counted in bytes, not characters.
QString ValidateIdNumber(const QByteArray& number) {
    const qsizetype length = number.size();
    if (length != 15 && length != 18) {
        return FormatMessage(kWrongLength, {codepage::ToUnicode(number), QString::number(length)});
    }

    QByteArray century, year, month, day;
    if (length == 18) {
        century = number.mid(6, 2);
        const int c = StrToInt(century);
        if (c < 18 || c > 20) return Message(kWrongCentury, century);
        year = number.mid(8, 2);
        month = number.mid(10, 2);
        day = number.mid(12, 2);
    } else {
        // The short form has a two-digit year, read as 19xx: year "00" is 1900, no leap year, so
        // February 29 is refused.
        century = "19";
        year = number.mid(6, 2);
        month = number.mid(8, 2);
        day = number.mid(10, 2);
    }

    // Both convert before either is judged: a non-numeric day raises even when the month is out.
    const int m = StrToInt(month);
    const int d = StrToInt(day);
    if (m < 1 || m > 12) return Message(kWrongMonth, month);
    const bool longMonth = m == 1 || m == 3 || m == 5 || m == 7 || m == 8 || m == 10 || m == 12;
    const bool shortMonth = m == 4 || m == 6 || m == 9 || m == 11;
    // February passes here, as it is in neither group; its last day depends on the year and is
    // tested below.
    if ((longMonth && (d < 1 || d > 31)) || (shortMonth && (d < 1 || d > 30))) {
        return Message(kWrongDay, day);
    }
    const int lastOfFebruary = IsLeapYear(StrToInt(century + year)) ? 29 : 28;
    if (m == 2 && (d < 1 || d > lastOfFebruary)) return Message(kWrongDay, day);

    // The comparison is exact, so a small "x" at the end does not match 'X'.
    if (length == 18 && IdCheckDigit(number) != number[17]) return Message(kWrongCheck, number);
    return QString();
}

QString MaskIdNumber(const QString& number) {
    constexpr int kHead = 6, kTail = 4;
    // Up to ten characters, head and tail would show everything, so all are starred. An 18-place
    // number keeps 6 and 4 around eight stars.
    if (number.size() <= kHead + kTail) return QString(number.size(), u'*');
    return number.left(kHead) + QString(number.size() - kHead - kTail, u'*') + number.right(kTail);
}
