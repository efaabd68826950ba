#include "store/vatclause.h"

#include "platform/error.h"
#include "platform/text/formats.h"

#include <QRegularExpression>

#include <climits>
#include <cmath>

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
    const QString &purposeText, double amount, qint64 rate, const QString &ending)
{
    if (rate == -100)
        throw Error(QStringLiteral("Floating point division by zero"));
    // The VAT contained in an amount that includes it; the division first.
    const double vat = amount / double(rate + 100) * double(rate);
    if (vat == 0.0)
        return std::nullopt;
    // A negative VAT (a negative amount or rate) is written with its sign
    // before the rubles and the kopecks as for a positive one.
    const double size = std::fabs(vat);
    const double whole = std::trunc(size);
    if (!(whole <= double(INT_MAX)))
        throw Error(QStringLiteral("Range check error"));
    qint64 rubles = qint64(whole);
    qint64 kopecks = qint64(text::roundHalfEven((size - whole) * 100.0));
    if (kopecks >= 100) {
        ++rubles;
        kopecks = 0;
    }
    if (rubles > INT_MAX)
        throw Error(QStringLiteral("Range check error"));
    const QString sum = (vat < 0 ? QStringLiteral("-") : QString()) + QString::number(rubles)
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
