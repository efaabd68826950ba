#include "printing/amountwords.h"

#include "platform/error.h"

#include <QStringList>

#include <array>
#include <cmath>

namespace zrn::printing {

namespace {

using Words = std::array<const char *, 10>;

const Words units = {"", "один", "два", "три", "четыре",
                     "пять", "шесть", "семь", "восемь", "девять"};
// The thousands are feminine: "одна тысяча", "две тысячи".
const Words unitsFeminine = {"", "одна", "две", "три", "четыре",
                             "пять", "шесть", "семь", "восемь", "девять"};
const Words teens = {"десять", "одиннадцать", "двенадцать", "тринадцать", "четырнадцать",
                     "пятнадцать", "шестнадцать", "семнадцать", "восемнадцать", "девятнадцать"};
const Words tens = {"", "", "двадцать", "тридцать", "сорок",
                    "пятьдесят", "шестьдесят", "семьдесят", "восемьдесят", "девяносто"};
const Words hundreds = {"", "сто", "двести", "триста", "четыреста",
                        "пятьсот", "шестьсот", "семьсот", "восемьсот", "девятьсот"};

using Forms = std::array<const char *, 3>; // one, two to four, many

// Group nouns by power of a thousand; the units group has none.
const std::array<Forms, 5> groupNouns = {{
    {"", "", ""},
    {"тысяча", "тысячи", "тысяч"},
    {"миллион", "миллиона", "миллионов"},
    {"миллиард", "миллиарда", "миллиардов"},
    {"триллион", "триллиона", "триллионов"},
}};

const Forms rubleNouns = {"рубль", "рубля", "рублей"};
const Forms kopeckNouns = {"копейка", "копейки", "копеек"};

// Russian nouns after a number agree with its last two digits only:
// 1, 21 … take the first form, 2–4, 22–24 … the second, the rest (11–14 too)
// the third.
int pluralForm(qint64 count)
{
    const int lastTwo = int(std::abs(count % 100));
    if (lastTwo >= 11 && lastTwo <= 14)
        return 2;
    const int last = lastTwo % 10;
    if (last == 1)
        return 0;
    if (last >= 2 && last <= 4)
        return 1;
    return 2;
}

void appendGroup(QStringList &out, int group, bool feminine)
{
    const int h = group / 100;
    const int t = group / 10 % 10;
    const int u = group % 10;
    if (h)
        out << QString::fromUtf8(hundreds[h]);
    if (t == 1) {
        out << QString::fromUtf8(teens[u]);
        return;
    }
    if (t)
        out << QString::fromUtf8(tens[t]);
    if (u)
        out << QString::fromUtf8(feminine ? unitsFeminine[u] : units[u]);
}

// A number as the user reads it in a message: no exponent, a decimal comma.
QString amountForMessage(double v)
{
    QString s = std::fabs(v) < 1e15 ? QString::number(v, 'g', 15) : QString::number(v, 'f', 0);
    return s.replace(QLatin1Char('.'), QLatin1Char(','));
}

[[noreturn]] void throwNegative(double amount)
{
    throw Error(QStringLiteral("Сумма не может быть отрицательной: %1").arg(amountForMessage(amount)));
}

// The hundredths in a fraction 0 <= f < 1, rounded to the nearest, an exact
// half to the even neighbour. Whether it is an exact half is judged on the
// binary value the double holds, in integers, so that no intermediate rounding
// (or a long double that is only a double, as on MSVC) can move a value across
// the half: 0.125 gives 12, 0.375 gives 38, and 1.005 (stored as 1.00499…)
// keeps 0.
qint64 roundedHundredths(double f)
{
    if (f <= 0)
        return 0;
    int exp = 0;
    const double mantissa = std::frexp(f, &exp); // f = mantissa * 2^exp, exp <= 0
    const quint64 m = quint64(std::ldexp(mantissa, 53)); // exact, below 2^53
    const int shift = 53 - exp; // f = m / 2^shift, shift >= 53
    const quint64 scaled = m * 100; // below 2^60
    if (shift >= 64)
        return 0; // scaled / 2^shift is below 1/16
    const quint64 whole = scaled >> shift;
    const quint64 rest = scaled - (whole << shift);
    const quint64 half = quint64(1) << (shift - 1);
    if (rest > half || (rest == half && (whole & 1)))
        return qint64(whole) + 1;
    return qint64(whole);
}

struct Split
{
    bool negative;
    qint64 rubles;
    int kopecks;
};

// Rubles toward zero and the rounded kopecks of the fraction, both of the
// amount's magnitude. A fraction that rounds to 100 kopecks makes one more
// ruble. From 2^49 up to 1e15 a double steps by 1/8, so its fraction never
// rounds to a full ruble there and the carry cannot pass MaxWordsNumber.
Split splitAmount(double amount)
{
    if (std::isnan(amount))
        throw Error(QStringLiteral("Сумма не является числом"));
    const double magnitude = std::fabs(amount);
    if (!(magnitude < 1e15))
        throw Error(QStringLiteral("Сумма слишком велика для записи прописью: %1")
                        .arg(amountForMessage(amount)));
    const double whole = std::trunc(magnitude);
    qint64 rubles = qint64(whole);
    qint64 kopecks = roundedHundredths(magnitude - whole);
    if (kopecks == 100) {
        ++rubles;
        kopecks = 0;
    }
    return {amount < 0 && (rubles != 0 || kopecks != 0), rubles, int(kopecks)};
}

// An amount as the user reads it in a message, as amountForMessage writes a
// double: no trailing zeros of the kopecks, a decimal comma.
QString moneyForMessage(text::Money m)
{
    QString s = m.toString(QLatin1Char(','));
    while (s.endsWith(QLatin1Char('0')) && s.contains(QLatin1Char(',')))
        s.chop(1);
    if (s.endsWith(QLatin1Char(',')))
        s.chop(1);
    return s;
}

Split splitMoney(text::Money m)
{
    if (m.rubles() > MaxWordsNumber)
        throw Error(QStringLiteral("Сумма слишком велика для записи прописью: %1").arg(moneyForMessage(m)));
    return {m.isNegative(), m.rubles(), m.kopeckPart()};
}

QString kopeckFigures(int kopecks)
{
    return QString::number(kopecks).rightJustified(2, QLatin1Char('0'));
}

} // namespace

QString NumberToWords(qint64 value)
{
    if (value < 0)
        throw Error(QStringLiteral("Число не может быть отрицательным: %1").arg(value));
    if (value > MaxWordsNumber)
        throw Error(QStringLiteral("Число слишком велико для записи прописью: %1").arg(value));
    if (value == 0)
        return QStringLiteral("ноль");

    static constexpr std::array<qint64, 5> powers = {
        1, 1'000, 1'000'000, 1'000'000'000, 1'000'000'000'000};
    QStringList words;
    for (int scale = int(powers.size()) - 1; scale >= 0; --scale) {
        const int group = int(value / powers[scale] % 1000);
        // A group of zeros writes nothing, not even its noun.
        if (group == 0)
            continue;
        appendGroup(words, group, scale == 1);
        if (scale > 0)
            words << QString::fromUtf8(groupNouns[scale][pluralForm(group)]);
    }
    return words.join(QLatin1Char(' '));
}

QString RubleWord(qint64 count)
{
    return QString::fromUtf8(rubleNouns[pluralForm(count)]);
}

QString KopeckWord(qint64 count)
{
    return QString::fromUtf8(kopeckNouns[pluralForm(count)]);
}

namespace {

QString wordsOf(const Split &s)
{
    return NumberToWords(s.rubles) + QLatin1Char(' ') + RubleWord(s.rubles) + QLatin1Char(' ')
        + kopeckFigures(s.kopecks) + QLatin1Char(' ') + KopeckWord(s.kopecks);
}

QString figuresOf(const Split &s)
{
    return (s.negative ? QStringLiteral("-") : QString()) + QString::number(s.rubles)
        + QLatin1Char('-') + kopeckFigures(s.kopecks);
}

QString capitalised(QString text)
{
    text[0] = text[0].toUpper();
    return text;
}

} // namespace

QString AmountToWords(text::Money amount)
{
    if (amount.isNegative())
        throw Error(QStringLiteral("Сумма не может быть отрицательной: %1").arg(moneyForMessage(amount)));
    return wordsOf(splitMoney(amount));
}

QString EsumText(text::Money amount)
{
    return figuresOf(splitMoney(amount));
}

QString SsumText(text::Money amount)
{
    return capitalised(AmountToWords(amount));
}

QString AmountToWords(double amount)
{
    // Settled before splitting, so that a large negative amount is reported
    // as negative rather than as too large.
    if (amount <= -1)
        throwNegative(amount);
    const Split s = splitAmount(amount);
    if (s.negative)
        throwNegative(amount);
    return wordsOf(s);
}

QString EsumText(double amount)
{
    return figuresOf(splitAmount(amount));
}

QString SsumText(double amount)
{
    return capitalised(AmountToWords(amount));
}

} // namespace zrn::printing
