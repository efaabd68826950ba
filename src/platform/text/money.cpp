/*
 * Reads text into a whole count of kopecks and writes it back, in integer arithmetic throughout.
 * Parsing gathers the rubles, two kopeck digits and a summary of the rest in one pass, then rounds
 * the magnitude before the sign goes on. toMoney passes in the separator in force and turns a
 * refused text into a ConvertError. Among the writers only toFixed can round, and it does so
 * through divideHalfEven.
 */
#include "platform/text/money.h"

#include "platform/error.h"
#include "platform/text/formats.h"

namespace zrn::text {

namespace {

// 16 digits of rubles and two of kopecks stay far below 2^63.
constexpr int MaxRubleDigits = 16;

} // namespace

qint64 divideHalfEven(qint64 numerator, qint64 denominator)
{
    // The half test and the direction of the step below both rely on a positive divisor.
    if (denominator < 0) {
        numerator = -numerator;
        denominator = -denominator;
    }
    qint64 q = numerator / denominator;
    qint64 r = numerator % denominator;
    // Work on the magnitude of the remainder: q is truncated toward zero.
    const qint64 twice = (r < 0 ? -r : r) * 2;
    // 250 / 100 leaves q = 2 and r = 50, a half beside an even q, so 2 stays; 350 / 100 steps from
    // 3 to 4. The direction comes from the numerator because q may be 0 and carry no sign: -60 /
    // 100 becomes -1.
    if (twice > denominator || (twice == denominator && (q & 1)))
        q += numerator < 0 ? -1 : 1;
    return q;
}

std::optional<Money> Money::parse(QStringView text, QChar separator)
{
    text = text.trimmed();
    if (text.isEmpty())
        return std::nullopt;
    bool negative = false;
    if (text.front() == QLatin1Char('-') || text.front() == QLatin1Char('+')) {
        negative = text.front() == QLatin1Char('-');
        text = text.mid(1);
    }
    qint64 rubles = 0;
    int rubleDigits = 0;
    int kopecks = 0;
    int fractionDigits = 0;
    bool inFraction = false;
    bool anyDigit = false;
    // Past the kopecks only the first dropped digit and whether any later one
    // is not zero matter to the rounding.
    int dropped = -1;
    bool stickyBeyond = false;
    for (const QChar c : text) {
        if (c == QLatin1Char('.') || c == QLatin1Char(',') || c == separator) {
            if (inFraction)
                return std::nullopt;
            inFraction = true;
            continue;
        }
        if (c < QLatin1Char('0') || c > QLatin1Char('9'))
            return std::nullopt;
        const int d = c.unicode() - '0';
        anyDigit = true;
        if (!inFraction) {
            // Leading zeros do not count toward the limit.
            if (rubleDigits > 0 || d != 0)
                ++rubleDigits;
            // Tested before the multiplication, so rubles cannot overflow however long the text
            // is.
            if (rubleDigits > MaxRubleDigits)
                return std::nullopt;
            rubles = rubles * 10 + d;
        } else if (fractionDigits < 2) {
            kopecks = kopecks * 10 + d;
            ++fractionDigits;
        } else if (dropped < 0) {
            dropped = d;
        } else if (d != 0) {
            stickyBeyond = true;
        }
    }
    if (!anyDigit)
        return std::nullopt;
    // "1.5" has left kopecks at 5, which must become 50.
    for (; fractionDigits < 2; ++fractionDigits)
        kopecks *= 10;
    qint64 value = rubles * 100 + kopecks;
    // "0.125" stays at 12 since 12 is even, "0.135" goes to 14, and "0.1251" goes to 13 because
    // the later digit puts it past the half.
    if (dropped > 5 || (dropped == 5 && (stickyBeyond || (value & 1))))
        ++value;
    return Money(negative ? -value : value);
}

Money toMoney(QStringView s)
{
    if (const std::optional<Money> m = Money::parse(s, formats().decimalSeparator))
        return *m;
    throw ConvertError(QStringLiteral("'%1' is not a valid floating point value").arg(s.toString()),
        ConvertError::Kind::Float, s.toString());
}

QString Money::toString(QChar separator) const
{
    // The sign is written apart because rubles() is a magnitude: -5 kopecks has 0 rubles and must
    // still read "-0.05".
    QString s = isNegative() ? QStringLiteral("-") : QString();
    s += QString::number(rubles());
    s += separator;
    s += QString::number(kopeckPart()).rightJustified(2, QLatin1Char('0'));
    return s;
}

QString Money::toShortest(QChar separator) const
{
    QString s = isNegative() ? QStringLiteral("-") : QString();
    s += QString::number(rubles());
    if (const int k = kopeckPart()) {
        s += separator;
        // 50 kopecks shorten to "5", but 5 kopecks keep their zero as "05".
        s += k % 10 == 0 ? QString::number(k / 10)
                         : QString::number(k).rightJustified(2, QLatin1Char('0'));
    }
    return s;
}

QString Money::toFixed(int decimals) const
{
    if (decimals >= 2) {
        QString s = toString();
        s += QString(decimals - 2, QLatin1Char('0'));
        if (isZero() && s.startsWith(QLatin1Char('-')))
            s.remove(0, 1);
        return s;
    }
    const qint64 divisor = decimals == 1 ? 10 : 100;
    const qint64 v = divideHalfEven(m_kopecks, divisor);
    const qint64 mag = v < 0 ? -v : v;
    // The sign follows the rounded value, so -0.04 with one decimal gives "0.0".
    QString s = v < 0 ? QStringLiteral("-") : QString();
    if (decimals == 1)
        s += QString::number(mag / 10) + QLatin1Char('.') + QString::number(mag % 10);
    else
        s += QString::number(mag);
    return s;
}

} // namespace zrn::text
