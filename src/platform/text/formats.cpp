#include "platform/text/formats.h"

#include "platform/error.h"

#include <QByteArray>
#include <QLocale>
#include <QVarLengthArray>

#include <cmath>
#include <cstdint>
#include <limits>
#include <string>
#include <vector>

namespace zrn::text {

namespace {

bool isBlank(QChar c)
{
    return c == u' ' || c == u'\t';
}

bool isAsciiDigit(QChar c)
{
    return c >= u'0' && c <= u'9';
}

QStringView trimBlanks(QStringView s)
{
    qsizetype b = 0;
    qsizetype e = s.size();
    while (b < e && isBlank(s[b]))
        ++b;
    while (e > b && isBlank(s[e - 1]))
        --e;
    return s.mid(b, e - b);
}

// Calls f(run, quoted) for each run of one repeated letter outside quotes
// (quoted == false) and for every other character one by one, so a format
// can be rewritten field by field while its literals stay as written.
template<typename F>
void forEachFormatToken(const QString &format, F f)
{
    qsizetype i = 0;
    const qsizetype n = format.size();
    while (i < n) {
        const QChar c = format[i];
        if (c == u'\'') {
            qsizetype j = i + 1;
            while (j < n && format[j] != u'\'')
                ++j;
            if (j < n)
                ++j;
            f(QStringView(format).mid(i, j - i), true);
            i = j;
        } else if (c.isLetter()) {
            qsizetype j = i + 1;
            while (j < n && format[j] == c)
                ++j;
            f(QStringView(format).mid(i, j - i), false);
            i = j;
        } else {
            f(QStringView(format).mid(i, 1), false);
            ++i;
        }
    }
}

// The year written with four digits whatever the locale writes.
QString withFourDigitYear(const QString &format)
{
    QString out;
    forEachFormatToken(format, [&out](QStringView tok, bool quoted) {
        if (!quoted && tok[0] == u'y' && tok.size() != 4)
            out += QLatin1String("yyyy");
        else
            out += tok;
    });
    return out;
}

// The time zone ("t" ... "tttt") and the blanks around it left out.
QString withoutTimeZone(const QString &format)
{
    QString out;
    bool skipBlanks = false;
    forEachFormatToken(format, [&](QStringView tok, bool quoted) {
        if (!quoted && tok[0] == u't') {
            while (!out.isEmpty() && out.back() == u' ')
                out.chop(1);
            skipBlanks = true;
            return;
        }
        if (skipBlanks && !quoted && tok[0] == u' ')
            return;
        skipBlanks = false;
        out += tok;
    });
    return out.trimmed();
}


[[noreturn]] void failInteger(QStringView s)
{
    throw ConvertError(QStringLiteral("'%1' is not a valid integer value").arg(s.toString()),
        ConvertError::Kind::Integer, s.toString());
}

[[noreturn]] void failFloat(QStringView s)
{
    throw ConvertError(QStringLiteral("'%1' is not a valid floating point value").arg(s.toString()),
        ConvertError::Kind::Float, s.toString());
}

[[noreturn]] void failDate(QStringView s)
{
    throw ConvertError(QStringLiteral("'%1' is not a valid date").arg(s.toString()),
        ConvertError::Kind::Date, s.toString());
}

// Leading blanks, one sign, then digits to the end; false on anything else
// or when the value is outside [min, max].
bool parseInteger(QStringView s, qint64 min, qint64 max, qint64 *value)
{
    qsizetype i = 0;
    const qsizetype n = s.size();
    while (i < n && isBlank(s[i]))
        ++i;
    bool negative = false;
    if (i < n && (s[i] == u'+' || s[i] == u'-')) {
        negative = s[i] == u'-';
        ++i;
    }
    if (i == n)
        return false;
    const std::uint64_t limit = negative ? std::uint64_t(-(min + 1)) + 1 : std::uint64_t(max);
    std::uint64_t magnitude = 0;
    for (; i < n; ++i) {
        if (!isAsciiDigit(s[i]))
            return false;
        const unsigned digit = s[i].unicode() - u'0';
        if (magnitude > (limit - digit) / 10)
            return false;
        magnitude = magnitude * 10 + digit;
    }
    *value = negative ? qint64(0 - magnitude) : qint64(magnitude);
    return true;
}

struct DateOrder
{
    char fields[3] = {'d', 'M', 'y'}; // in the order the format writes them
    QChar separator = u'.';
};

DateOrder dateOrder(const QString &format)
{
    DateOrder order;
    int count = 0;
    bool haveSeparator = false;
    forEachFormatToken(format, [&](QStringView tok, bool quoted) {
        if (quoted)
            return;
        const QChar c = tok[0];
        if (c == u'd' || c == u'M' || c == u'y') {
            // "ddd"/"dddd" are day names, not the day of the month.
            if (c == u'd' && tok.size() > 2)
                return;
            const char f = char(c.unicode());
            for (int k = 0; k < count; ++k) {
                if (order.fields[k] == f)
                    return;
            }
            if (count < 3)
                order.fields[count++] = f;
        } else if (!haveSeparator && count > 0 && !c.isLetterOrNumber() && !c.isSpace()) {
            order.separator = c;
            haveSeparator = true;
        }
    });
    return order;
}

// The formats in force, with the order of their short date worked out once:
// an import reads three dates on every line.
struct Current
{
    Formats formats;
    DateOrder dateOrder;
};

Current &current()
{
    static Current c { systemFormats(), dateOrder(systemFormats().shortDate) };
    return c;
}

// The exact decimal expansion of a finite a >= 0: its digits, of which the
// last fractionDigits come after the point (at least one digit before it).
struct ExactDecimal
{
    std::string digits;
    int fractionDigits = 0;
};

ExactDecimal exactDecimal(double a)
{
    int exp = 0;
    const double m = std::frexp(a, &exp);
    std::uint64_t mant = std::uint64_t(std::ldexp(m, 53));
    exp -= 53;
    while (mant != 0 && (mant & 1) == 0 && exp < 0) {
        mant >>= 1;
        ++exp;
    }

    // a = mant * 2^exp. For exp < 0 that is mant * 5^-exp / 10^-exp, so the
    // digits are those of the whole number mant * 5^-exp.
    constexpr std::uint32_t kBase = 1000000000;
    std::vector<std::uint32_t> limbs; // little end first, base 10^9
    for (std::uint64_t v = mant; v != 0; v /= kBase)
        limbs.push_back(std::uint32_t(v % kBase));
    auto multiply = [&limbs](std::uint32_t factor) {
        std::uint64_t carry = 0;
        for (auto &limb : limbs) {
            const std::uint64_t p = std::uint64_t(limb) * factor + carry;
            limb = std::uint32_t(p % kBase);
            carry = p / kBase;
        }
        while (carry != 0) {
            limbs.push_back(std::uint32_t(carry % kBase));
            carry /= kBase;
        }
    };
    ExactDecimal out;
    if (exp >= 0) {
        for (int k = exp; k > 0; k -= 29)
            multiply(std::uint32_t(1) << (k < 29 ? k : 29));
    } else {
        out.fractionDigits = -exp;
        for (int k = -exp; k > 0; k -= 13) {
            std::uint32_t p = 1;
            for (int j = 0; j < (k < 13 ? k : 13); ++j)
                p *= 5;
            multiply(p);
        }
    }

    for (auto it = limbs.rbegin(); it != limbs.rend(); ++it) {
        std::string part = std::to_string(*it);
        if (it != limbs.rbegin())
            part.insert(0, 9 - part.size(), '0');
        out.digits += part;
    }
    if (out.digits.empty())
        out.digits = "0";
    if (int(out.digits.size()) <= out.fractionDigits)
        out.digits.insert(0, out.fractionDigits + 1 - out.digits.size(), '0');
    return out;
}

} // namespace

const Formats &formats()
{
    return current().formats;
}

void setFormats(const Formats &f)
{
    current() = { f, dateOrder(f.shortDate) };
}

Formats systemFormats()
{
    const QLocale locale = QLocale::system();
    // No locale chosen (C or POSIX, as on a fresh system or in a container):
    // the C locale writes dates with English month names and reads no ","
    // in amounts, so the program keeps to the formats of the country its
    // orders are for.
    if (locale.language() == QLocale::C)
        return russianFormats();
    Formats f;
    f.shortDate = withFourDigitYear(locale.dateFormat(QLocale::ShortFormat));
    f.longTime = withoutTimeZone(locale.timeFormat(QLocale::LongFormat));
    const QString point = locale.decimalPoint();
    f.decimalSeparator = point.isEmpty() ? QChar(u'.') : point.front();
    return f;
}

Formats russianFormats()
{
    return {QStringLiteral("dd.MM.yyyy"), QStringLiteral("HH:mm:ss"), QChar(u',')};
}

int toInt(QStringView s)
{
    qint64 v = 0;
    if (!parseInteger(s, std::numeric_limits<int>::min(), std::numeric_limits<int>::max(), &v))
        failInteger(s);
    return int(v);
}

qint64 toInt64(QStringView s)
{
    qint64 v = 0;
    if (!parseInteger(s, std::numeric_limits<qint64>::min(), std::numeric_limits<qint64>::max(), &v))
        failInteger(s);
    return v;
}

double toDouble(QStringView s)
{
    const QChar separator = formats().decimalSeparator;
    const QStringView t = trimBlanks(s);
    const qsizetype n = t.size();
    QVarLengthArray<char, 64> ascii;
    qsizetype i = 0;
    if (i < n && (t[i] == u'+' || t[i] == u'-'))
        ascii.append(char(t[i++].unicode()));
    int mantissaDigits = 0;
    // The power of ten of the first non-zero digit, to tell an overflow from
    // an underflow when the value is out of range.
    int power = 0;
    bool nonZero = false;
    for (; i < n && isAsciiDigit(t[i]); ++i, ++mantissaDigits) {
        if (nonZero)
            ++power;
        else if (t[i] != u'0')
            nonZero = true;
        ascii.append(char(t[i].unicode()));
    }
    if (i < n && t[i] == separator) {
        ascii.append('.');
        for (++i; i < n && isAsciiDigit(t[i]); ++i, ++mantissaDigits) {
            if (!nonZero) {
                --power;
                nonZero = t[i] != u'0';
            }
            ascii.append(char(t[i].unicode()));
        }
    }
    if (mantissaDigits == 0)
        failFloat(s);
    int exponent = 0;
    if (i < n && (t[i] == u'e' || t[i] == u'E')) {
        ascii.append('e');
        ++i;
        bool negative = false;
        if (i < n && (t[i] == u'+' || t[i] == u'-')) {
            negative = t[i] == u'-';
            ascii.append(char(t[i++].unicode()));
        }
        int exponentDigits = 0;
        for (; i < n && isAsciiDigit(t[i]); ++i, ++exponentDigits) {
            if (exponent < 100000)
                exponent = exponent * 10 + (t[i].unicode() - u'0');
            ascii.append(char(t[i].unicode()));
        }
        if (exponentDigits == 0)
            failFloat(s);
        if (negative)
            exponent = -exponent;
    }
    if (i != n)
        failFloat(s);
    bool ok = false;
    const double v = QByteArrayView(ascii.constData(), ascii.size()).toDouble(&ok);
    if (ok)
        return v;
    // Out of range: a number too small for a double is zero, one too large
    // is no number.
    if (nonZero && power + exponent > 0)
        failFloat(s);
    return 0.0;
}

QDate toDate(QStringView s, const QDate &today)
{
    const DateOrder &order = current().dateOrder;
    const QStringView t = trimBlanks(s);
    // Two or three parts between the separators.
    QStringView parts[3];
    int partCount = 0;
    for (qsizetype from = 0;;) {
        if (partCount == 3)
            failDate(s);
        const qsizetype at = t.indexOf(order.separator, from);
        parts[partCount++] = t.sliced(from, (at < 0 ? t.size() : at) - from);
        if (at < 0)
            break;
        from = at + 1;
    }
    if (partCount < 2)
        failDate(s);

    int day = 0;
    int month = 0;
    const int thisYear = today.year();
    int year = thisYear;
    int p = 0;
    for (char field : order.fields) {
        if (field == 'y' && partCount == 2)
            continue;
        const QStringView part = parts[p++];
        const qsizetype maxDigits = field == 'y' ? 4 : 2;
        if (part.isEmpty() || part.size() > maxDigits)
            failDate(s);
        int value = 0;
        for (QChar c : part) {
            if (!isAsciiDigit(c))
                failDate(s);
            value = value * 10 + (c.unicode() - u'0');
        }
        if (field == 'd') {
            day = value;
        } else if (field == 'M') {
            month = value;
        } else if (part.size() <= 2) {
            const int first = thisYear - 50;
            year = first - first % 100 + value;
            if (year < first)
                year += 100;
        } else {
            year = value;
        }
    }
    const QDate d(year, month, day);
    if (!d.isValid())
        failDate(s);
    return d;
}

QString dateToString(const QDate &d)
{
    return d.toString(withFourDigitYear(formats().shortDate));
}

QString timeToString(const QTime &t)
{
    return t.toString(formats().longTime);
}

QString floatToString(double v)
{
    if (std::isnan(v))
        return QStringLiteral("NAN");
    if (std::isinf(v))
        return v < 0 ? QStringLiteral("-INF") : QStringLiteral("INF");
    if (v == 0)
        return QStringLiteral("0");

    // Fifteen significant digits, correctly rounded: "-d.dddddddddddddde+XX".
    const QString e = QString::number(v, 'e', 14);
    const qsizetype ePos = e.indexOf(u'e');
    QString digits;
    for (qsizetype i = 0; i < ePos; ++i) {
        if (isAsciiDigit(e[i]))
            digits += e[i];
    }
    while (digits.size() > 1 && digits.endsWith(u'0'))
        digits.chop(1);
    const int exponent = QStringView(e).mid(ePos + 1).toInt();
    const QChar sep = formats().decimalSeparator;

    QString out;
    if (v < 0)
        out += u'-';
    if (exponent >= 15 || exponent < -5) {
        out += digits[0];
        if (digits.size() > 1)
            out += sep + digits.mid(1);
        out += u'E';
        if (exponent < 0)
            out += u'-';
        out += QString::number(std::abs(exponent));
    } else if (exponent >= 0) {
        const qsizetype whole = exponent + 1;
        if (digits.size() <= whole) {
            out += digits + QString(whole - digits.size(), u'0');
        } else {
            out += digits.left(whole) + sep + digits.mid(whole);
        }
    } else {
        out += u'0';
        out += sep;
        out += QString(-exponent - 1, u'0') + digits;
    }
    return out;
}

double roundHalfEven(double v, int decimals)
{
    if (!std::isfinite(v) || v == 0)
        return v;
    const ExactDecimal exact = exactDecimal(std::fabs(v));
    if (decimals >= exact.fractionDigits)
        return v;

    const int whole = int(exact.digits.size()) - exact.fractionDigits;
    const int keep = whole + decimals; // digits kept, counted from the first
    if (keep < 0)
        return 0.0;

    std::string kept = exact.digits.substr(0, keep);
    const std::string tail = exact.digits.substr(keep);
    bool up = false;
    if (tail[0] > '5') {
        up = true;
    } else if (tail[0] == '5') {
        const bool beyondHalf = tail.find_first_not_of('0', 1) != std::string::npos;
        const bool lastOdd = !kept.empty() && (kept.back() - '0') % 2 == 1;
        up = beyondHalf || lastOdd;
    }
    if (up) {
        int k = int(kept.size()) - 1;
        while (k >= 0 && kept[k] == '9')
            kept[k--] = '0';
        if (k >= 0)
            ++kept[k];
        else
            kept.insert(0, 1, '1');
    }
    if (kept.find_first_not_of('0') == std::string::npos)
        return 0.0;

    // kept * 10^-decimals, read back by a correctly rounding reader.
    QByteArray text = QByteArray::fromStdString(kept);
    text += 'e';
    text += QByteArray::number(-decimals);
    const double magnitude = text.toDouble();
    return v < 0 ? -magnitude : magnitude;
}

} // namespace zrn::text
