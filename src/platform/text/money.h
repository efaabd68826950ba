#pragma once

#include <QChar>
#include <QMetaType>
#include <QString>
#include <QStringView>
#include <QtGlobal>

#include <optional>

namespace zrn::text {

// An amount of money held exactly, as a whole number of kopecks. Amounts move
// from the box, the table and the files to the print without passing through a
// binary fraction, so 0.1 + 0.2 is 0.30 and a 15-digit amount keeps its last
// kopeck.
class Money
{
public:
    constexpr Money() = default;
    static constexpr Money fromKopecks(qint64 kopecks) { return Money(kopecks); }

    constexpr qint64 kopecks() const { return m_kopecks; }
    // Rubles toward zero and the kopecks of the magnitude (0 … 99).
    constexpr qint64 rubles() const { return (m_kopecks < 0 ? -m_kopecks : m_kopecks) / 100; }
    constexpr int kopeckPart() const { return int((m_kopecks < 0 ? -m_kopecks : m_kopecks) % 100); }
    constexpr bool isNegative() const { return m_kopecks < 0; }
    constexpr bool isZero() const { return m_kopecks == 0; }

    // A decimal in text: blanks at both ends, one sign, digits with at most
    // one decimal point ('.' or the given separator; a comma is always taken,
    // as the tables written by other programs have it). Digits past the
    // kopecks round to the nearest kopeck, an exact half to the even one.
    // Nothing for an empty text, an exponent, any other character, or an
    // amount whose rubles have more than 16 digits.
    static std::optional<Money> parse(QStringView text, QChar separator = QLatin1Char('.'));

    // "1500.50", "-0.05": the rubles, the separator and two kopeck digits.
    QString toString(QChar separator = QLatin1Char('.')) const;
    // The amount with the given number of decimals, as a numeric field holds
    // it ("1500.5" for one, "1501" for none, rounded half to even), no sign
    // for zero.
    QString toFixed(int decimals) const;
    // The shortest text of the amount, as a number is shown: "1500",
    // "1234.5", "-0.05"; every digit, however many.
    QString toShortest(QChar separator = QLatin1Char('.')) const;

    friend constexpr Money operator+(Money a, Money b) { return Money(a.m_kopecks + b.m_kopecks); }
    friend constexpr Money operator-(Money a, Money b) { return Money(a.m_kopecks - b.m_kopecks); }
    friend constexpr Money operator-(Money a) { return Money(-a.m_kopecks); }
    Money &operator+=(Money b) { m_kopecks += b.m_kopecks; return *this; }
    Money &operator-=(Money b) { m_kopecks -= b.m_kopecks; return *this; }
    friend constexpr bool operator==(Money a, Money b) { return a.m_kopecks == b.m_kopecks; }
    friend constexpr bool operator!=(Money a, Money b) { return a.m_kopecks != b.m_kopecks; }
    friend constexpr bool operator<(Money a, Money b) { return a.m_kopecks < b.m_kopecks; }
    friend constexpr bool operator<=(Money a, Money b) { return a.m_kopecks <= b.m_kopecks; }
    friend constexpr bool operator>(Money a, Money b) { return a.m_kopecks > b.m_kopecks; }
    friend constexpr bool operator>=(Money a, Money b) { return a.m_kopecks >= b.m_kopecks; }

private:
    constexpr explicit Money(qint64 kopecks) : m_kopecks(kopecks) {}
    qint64 m_kopecks = 0;
};

// An amount the user typed or a file holds, with the locale's decimal
// separator (a point and a comma are taken too); fails as toDouble fails, with
// "'%s' is not a valid floating point value".
Money toMoney(QStringView s);

// Divides exactly and rounds the quotient to the nearest whole number, an
// exact half to the even one; the divisor must not be zero.
qint64 divideHalfEven(qint64 numerator, qint64 denominator);

} // namespace zrn::text

Q_DECLARE_METATYPE(zrn::text::Money)
