#include "store/vatclause.h"

#include "platform/error.h"

#include <QRegularExpression>

#include <climits>

namespace zrn::store {

namespace {

// A line as "Подставить" writes it: the opening text, then rubles, a comma
// and two kopeck digits.
bool isVatClause(QStringView line, const QString &opening)
{
    static const QRegularExpression amount(QStringLiteral("^-?\\d+,\\d\\d$"));
    return line.startsWith(opening) && amount.match(line.sliced(opening.size())).hasMatch();
}

} // namespace

std::optional<QString> purposeWithVatClause(
    const QString &purposeText, text::Money amount, qint64 rate, const QString &ending)
{
    if (rate == -100)
        throw Error(QStringLiteral("Floating point division by zero"));
    // The VAT contained in an amount that includes it, in kopecks: the exact
    // quotient, an exact half to the even kopeck.
    qint64 product = 0;
    if (__builtin_mul_overflow(amount.kopecks(), rate, &product))
        throw Error(QStringLiteral("Range check error"));
    if (product == 0)
        return std::nullopt;
    const qint64 vat = text::divideHalfEven(product, rate + 100);
    // A negative VAT (a negative amount or rate) is written with its sign
    // before the rubles and the kopecks as for a positive one, a VAT below
    // half a kopeck as "0,00" with its sign.
    const bool negative = (product < 0) != (rate + 100 < 0);
    const qint64 size = vat < 0 ? -vat : vat;
    const qint64 rubles = size / 100;
    const qint64 kopecks = size % 100;
    if (rubles > INT_MAX)
        throw Error(QStringLiteral("Range check error"));
    const QString sum = (negative ? QStringLiteral("-") : QString()) + QString::number(rubles)
        + u',' + (kopecks < 10 ? QStringLiteral("0") : QString()) + QString::number(kopecks);
    const QString opening = ending + u' ';
    QString purpose = purposeText;
    const qsizetype lastBreak = purpose.lastIndexOf(u'\n');
    if (lastBreak >= 0 && isVatClause(QStringView(purpose).sliced(lastBreak + 1), opening))
        purpose.truncate(lastBreak);
    purpose += u'\n' + opening + sum;
    return purpose;
}

} // namespace zrn::store
