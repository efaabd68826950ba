#pragma once

#include <QChar>
#include <QDate>
#include <QString>
#include <QStringView>
#include <QTime>

// The user's formats and the conversions between texts and values, with the
// error texts the user sees. Every conversion failure throws zrn::ConvertError.
namespace zrn::text {

struct Formats
{
    QString shortDate;     // Qt date format, e.g. "dd.MM.yyyy"
    QString longTime;      // Qt time format with seconds and no zone, e.g. "HH:mm:ss"
    QChar decimalSeparator;
};

// The formats now in force: the system locale's unless a test set others.
const Formats &formats();
void setFormats(const Formats &f);
Formats systemFormats();
// Russia's: "dd.MM.yyyy", "HH:mm:ss" (Qt's "H:mm:ss" as written by the
// locale), ','. Tests pin these.
Formats russianFormats();

// A decimal whole number: blanks before it and one sign are accepted; anything
// after the digits, trailing blanks included, fails with
// "'%s' is not a valid integer value".
int toInt(QStringView s);
qint64 toInt64(QStringView s);

// A floating-point number with the locale's decimal separator, blanks at both
// ends allowed, an exponent allowed; fails with
// "'%s' is not a valid floating point value".
double toDouble(QStringView s);

// The short-date reader: day, month and year in the order and with the
// separator of the short date format. A year of one or two digits falls in the
// hundred years that begin 50 years before today's year; a missing year is
// today's year. Fails with "'%s' is not a valid date".
QDate toDate(QStringView s, const QDate &today = QDate::currentDate());

// The short date format, always with a four-digit year.
QString dateToString(const QDate &d);
// The long time format without a time zone, e.g. "14:23:05".
QString timeToString(const QTime &t);

// A number in its shortest general form: up to 15 significant digits, the
// locale's decimal separator, no grouping, an exponent only when the plain form
// would need more than 15 digits or the value is below 1e-5 ("1500", "1234,5",
// "1E20", "1,5E-7").
QString floatToString(double v);

// Rounds to the given number of decimals, an exact half to the even
// neighbour. "Exact" is judged on the decimal value that the double stands
// for, so 0.125 rounds to 0.12 and 2.675 (stored as 2.67499…) to 2.67.
double roundHalfEven(double v, int decimals = 0);

} // namespace zrn::text
