/*
 * Tests reading and writing of numbers, dates and times as text, and exact decimal rounding. The
 * parsers and writers take their separator and field order from formats installed with setFormats,
 * which outlast the call; init puts the Russian ones back before each row, so a test may change
 * them freely. Accepted input is compared by value, refused input by the full text of the
 * ConvertError. The locale test starts this same program again as a child, and main answers that
 * call before any test runs.
 */
#include "platform/text/formats.h"

#include "platform/error.h"

#include <QCoreApplication>
#include <QProcess>
#include <QTest>

#include <cmath>
#include <cstdio>
#include <cstring>
#include <limits>

using namespace zrn::text;

namespace {

// The child mode: print the system formats of the locale named by the
// environment, one per line, so each locale gets a fresh QLocale::system().
constexpr const char kPrintSystemFormats[] = "--print-system-formats";

// Prints the short date, the long time and the decimal separator in UTF-8, in the order in which
// systemFormatsOfLocale reads them. A change here needs the same change there.
int printSystemFormats()
{
    const Formats f = systemFormats();
    std::printf("%s\n%s\n%s\n", f.shortDate.toUtf8().constData(), f.longTime.toUtf8().constData(),
                QString(f.decimalSeparator).toUtf8().constData());
    return 0;
}

// Runs f and returns the message of its ConvertError, or an empty string if nothing is thrown. An
// input accepted by mistake therefore fails the comparison with the expected message. Exceptions
// of other types pass through to QTest.
template<typename F>
QString errorText(F f)
{
    try {
        f();
    } catch (const zrn::ConvertError &e) {
        return e.text();
    }
    return QString();
}

} // namespace

class TestFormats : public QObject
{
    Q_OBJECT

private slots:
    // QTest knows this name: it is not a test but runs before each test function and before each
    // row of its table.
    void init();

    void systemFormatsOfLocale_data();
    void systemFormatsOfLocale();

    void toInt_data();
    void toInt();
    void toInt64_data();
    void toInt64();

    void toDouble_data();
    void toDouble();
    void toDoubleWithPoint();

    void toDate_data();
    void toDate();
    void toDateFollowsFormatOrder_data();
    void toDateFollowsFormatOrder();

    void dateToString();
    void timeToString();

    void floatToString_data();
    void floatToString();
    void floatToStringWithPoint();

    void roundHalfEven_data();
    void roundHalfEven();
};

// Gives each row the same starting point. Without it, a test that installs the point as separator
// would break later rows written with a comma.
void TestFormats::init()
{
    setFormats(russianFormats());
}

void TestFormats::systemFormatsOfLocale_data()
{
    QTest::addColumn<QString>("locale");
    QTest::addColumn<QString>("shortDate");
    QTest::addColumn<QString>("longTime");
    QTest::addColumn<QString>("separator");
    // Russian: the long time format carries a zone that must go.
    QTest::newRow("ru") << "ru_RU.UTF-8" << "dd.MM.yyyy" << "HH:mm:ss" << ",";
    // German writes two-digit years in the short format: widened.
    QTest::newRow("de") << "de_DE.UTF-8" << "dd.MM.yyyy" << "HH:mm:ss" << ",";
    // US: a different field order and separator, and a 12-hour clock.
    QTest::newRow("us") << "en_US.UTF-8" << "M/d/yyyy" << "h:mm:ss\u202FAP" << ".";
    // No locale chosen: Russia's formats, not the C locale's "19 Dec 2026".
    QTest::newRow("C.UTF-8") << "C.UTF-8" << "dd.MM.yyyy" << "HH:mm:ss" << ",";
    QTest::newRow("C") << "C" << "dd.MM.yyyy" << "HH:mm:ss" << ",";
    QTest::newRow("POSIX") << "POSIX" << "dd.MM.yyyy" << "HH:mm:ss" << ",";
}

// Starts the program with the row's locale in its environment and compares the three lines it
// prints.
void TestFormats::systemFormatsOfLocale()
{
    QFETCH(QString, locale);
    QFETCH(QString, shortDate);
    QFETCH(QString, longTime);
    QFETCH(QString, separator);
#ifdef Q_OS_WIN
    QSKIP("Windows takes the formats from the clerk's regional settings, not from LC_ALL; "
          "changing them would change them for every program of the session");
#endif

    QProcess child;
    QProcessEnvironment env = QProcessEnvironment::systemEnvironment();
    // LC_ALL outranks LANG and the separate LC_ categories, so date or number settings of the
    // surrounding session do not reach the child.
    env.insert(QStringLiteral("LC_ALL"), locale);
    env.insert(QStringLiteral("LANG"), locale);
    child.setProcessEnvironment(env);
    // The path is that of the running test program, and the argument is the one main looks for
    // before it creates an application object.
    child.start(QCoreApplication::applicationFilePath(), {QString::fromLatin1(kPrintSystemFormats)});
    // False if the child could not start or did not end within 30 seconds.
    QVERIFY(child.waitForFinished(30000));
    QCOMPARE(child.exitCode(), 0);
    const QStringList lines = QString::fromUtf8(child.readAllStandardOutput()).split(u'\n');
    // Three lines, each ended by a newline, split into four pieces, the last one empty. The check
    // also keeps the indexes below in range.
    QCOMPARE(lines.size(), 4);
    QCOMPARE(lines[0], shortDate);
    // The 12-hour marker is separated by whatever blank the locale data uses.
    QString time = lines[1];
    // Turns an ordinary blank into U+202F, the form used in the expected value, so that both
    // spellings pass. Formats without a blank are not affected.
    time.replace(u' ', u'\u202F');
    QCOMPARE(time, longTime);
    QCOMPARE(lines[2], separator);
}

// Blanks and tabs are accepted before the number but not after it, and a sign must be followed
// directly by a digit. Rows that must fail carry 0 as value, which is not looked at.
void TestFormats::toInt_data()
{
    QTest::addColumn<QString>("text");
    QTest::addColumn<bool>("ok");
    QTest::addColumn<int>("value");
    QTest::newRow("leading blanks") << " 42" << true << 42;
    QTest::newRow("leading tab") << "\t3" << true << 3;
    QTest::newRow("plus") << "+5" << true << 5;
    QTest::newRow("minus") << "-7" << true << -7;
    QTest::newRow("blanks and sign") << "  -12" << true << -12;
    QTest::newRow("leading zeros") << "00042" << true << 42;
    QTest::newRow("max") << "2147483647" << true << std::numeric_limits<int>::max();
    QTest::newRow("min") << "-2147483648" << true << std::numeric_limits<int>::min();
    // One past the limit on either side, next to the rows that accept the limits themselves: a
    // result that wrapped around would be caught here.
    QTest::newRow("above max") << "2147483648" << false << 0;
    QTest::newRow("below min") << "-2147483649" << false << 0;
    QTest::newRow("overflow") << "99999999999" << false << 0;
    QTest::newRow("trailing blank") << "5 " << false << 0;
    QTest::newRow("empty") << "" << false << 0;
    QTest::newRow("blanks") << "  " << false << 0;
    QTest::newRow("letter after") << "1x" << false << 0;
    QTest::newRow("blank inside") << "1 2" << false << 0;
    QTest::newRow("sign alone") << "+" << false << 0;
    QTest::newRow("two signs") << "--5" << false << 0;
    QTest::newRow("blank after sign") << "- 5" << false << 0;
    QTest::newRow("hex") << "$1F" << false << 0;
    QTest::newRow("decimal") << "1,0" << false << 0;
    QTest::newRow("cyrillic") << "пять" << false << 0;
}

void TestFormats::toInt()
{
    QFETCH(QString, text);
    QFETCH(bool, ok);
    QFETCH(int, value);
    if (ok) {
        QCOMPARE(zrn::text::toInt(text), value);
    } else {
        // The message quotes the text as it was given, blanks included: two blanks give "'  ' is
        // not a valid integer value".
        QCOMPARE(errorText([&] { zrn::text::toInt(text); }),
                 QStringLiteral("'") + text + QStringLiteral("' is not a valid integer value"));
    }
}

void TestFormats::toInt64_data()
{
    QTest::addColumn<QString>("text");
    QTest::addColumn<bool>("ok");
    QTest::addColumn<qint64>("value");
    // The same digits are refused by toInt above, so this row shows that the wider type is really
    // used.
    QTest::newRow("beyond int") << "99999999999" << true << Q_INT64_C(99999999999);
    QTest::newRow("max") << "9223372036854775807" << true << std::numeric_limits<qint64>::max();
    // The smallest value has no positive counterpart in 64 bits, so a parser that reads the digits
    // first and negates afterwards needs care here.
    QTest::newRow("min") << " -9223372036854775808" << true << std::numeric_limits<qint64>::min();
    QTest::newRow("above max") << "9223372036854775808" << false << qint64(0);
    QTest::newRow("below min") << "-9223372036854775809" << false << qint64(0);
    QTest::newRow("far above") << "99999999999999999999999" << false << qint64(0);
    QTest::newRow("trailing blank") << "123 " << false << qint64(0);
}

void TestFormats::toInt64()
{
    QFETCH(QString, text);
    QFETCH(bool, ok);
    QFETCH(qint64, value);
    if (ok) {
        QCOMPARE(zrn::text::toInt64(text), value);
    } else {
        QCOMPARE(errorText([&] { zrn::text::toInt64(text); }),
                 QStringLiteral("'") + text + QStringLiteral("' is not a valid integer value"));
    }
}

// Unlike the integers, a floating point text may have blanks at both ends. Digits on one side of
// the separator are enough, as in ",5", but the separator alone is refused, and so are grouping
// blanks.
void TestFormats::toDouble_data()
{
    QTest::addColumn<QString>("text");
    QTest::addColumn<bool>("ok");
    QTest::addColumn<double>("value");
    QTest::newRow("amount") << "1500,00" << true << 1500.0;
    QTest::newRow("fraction") << "1234,5" << true << 1234.5;
    QTest::newRow("blanks both ends") << " 1,5 " << true << 1.5;
    QTest::newRow("exponent") << "1E3" << true << 1000.0;
    QTest::newRow("small exponent") << "-2,5e-3" << true << -0.0025;
    QTest::newRow("exponent plus") << "1,5E+2" << true << 150.0;
    QTest::newRow("plus") << "+7" << true << 7.0;
    QTest::newRow("no whole part") << ",5" << true << 0.5;
    // Too small a number becomes zero, while too large a number is an error.
    QTest::newRow("underflow is zero") << "1E-400" << true << 0.0;
    // 0.00001E-320 is 1E-325, less than half of the smallest double, about 4.94E-324, and so
    // rounds to zero.
    QTest::newRow("fraction underflow") << "0,00001E-320" << true << 0.0;
    // The exponent alone is beyond the range of a double, but the value is 1E307 and fits. Judging
    // by the exponent would refuse it; the zero with exponent 99999 checks the same.
    QTest::newRow("near the top") << "0,001E310" << true << 1e307;
    QTest::newRow("zero, huge exponent") << "0E99999" << true << 0.0;
    QTest::newRow("point under comma") << "1.5" << false << 0.0;
    QTest::newRow("empty") << "" << false << 0.0;
    QTest::newRow("blanks") << "   " << false << 0.0;
    QTest::newRow("two separators") << "1,5,0" << false << 0.0;
    QTest::newRow("grouping") << "1 500" << false << 0.0;
    QTest::newRow("exponent without digits") << "1E" << false << 0.0;
    QTest::newRow("exponent alone") << "E3" << false << 0.0;
    QTest::newRow("separator alone") << "," << false << 0.0;
    QTest::newRow("letters") << "abc" << false << 0.0;
    // The C library's strtod accepts both of these words; here they are errors.
    QTest::newRow("nan") << "nan" << false << 0.0;
    QTest::newRow("inf") << "inf" << false << 0.0;
    QTest::newRow("overflow") << "1E400" << false << 0.0;
    // The exponent 306 fits, but the value is -1E309, below the lowest double of about -1.8E308.
    QTest::newRow("negative overflow") << "-1000E306" << false << 0.0;
}

void TestFormats::toDouble()
{
    QFETCH(QString, text);
    QFETCH(bool, ok);
    QFETCH(double, value);
    if (ok) {
        const double r = zrn::text::toDouble(text);
        // Compares with == because QCOMPARE allows a small relative difference between doubles.
        // Seventeen digits are enough to tell any two doubles apart in the message.
        QVERIFY2(r == value, qPrintable(QString::number(r, 'g', 17)));
    } else {
        QCOMPARE(errorText([&] { zrn::text::toDouble(text); }),
                 QStringLiteral("'") + text + QStringLiteral("' is not a valid floating point value"));
    }
}

// With the point installed, the comma must fail: the parser accepts the current separator and not
// both.
void TestFormats::toDoubleWithPoint()
{
    Formats f = russianFormats();
    f.decimalSeparator = u'.';
    setFormats(f);
    QCOMPARE(zrn::text::toDouble(u"1.5"), 1.5);
    QCOMPARE(errorText([] { zrn::text::toDouble(u"1,5"); }),
             QStringLiteral("'1,5' is not a valid floating point value"));
}

// The current day is passed in, so the century rule can be tested with fixed dates. A year of one
// or two digits falls in the hundred years that begin 50 years before today's year: for 2024 that
// is 1974 to 2073, so 74 means 1974 and 73 means 2073.
void TestFormats::toDate_data()
{
    QTest::addColumn<QString>("text");
    QTest::addColumn<QDate>("today");
    QTest::addColumn<QDate>("date"); // invalid: the text must fail
    const QDate june2024(2024, 6, 1);
    QTest::newRow("two-digit year, last century") << "31.12.99" << june2024 << QDate(1999, 12, 31);
    QTest::newRow("two-digit year, this century") << "01.02.03" << june2024 << QDate(2003, 2, 1);
    QTest::newRow("window start") << "01.01.74" << june2024 << QDate(1974, 1, 1);
    QTest::newRow("window end") << "31.12.73" << june2024 << QDate(2073, 12, 31);
    QTest::newRow("one-digit year") << "1.2.5" << june2024 << QDate(2005, 2, 1);
    // With today in 2000 the window is 1950 to 2049, so 49 and 50 are read a century apart.
    QTest::newRow("window moves with today") << "01.01.49" << QDate(2000, 1, 1) << QDate(2049, 1, 1);
    QTest::newRow("window moves, start") << "01.01.50" << QDate(2000, 1, 1) << QDate(1950, 1, 1);
    QTest::newRow("one-digit day and month") << "1.2.2024" << june2024 << QDate(2024, 2, 1);
    // Three digits are taken literally, leading zero included: 024 is the year 24 and not 2024.
    QTest::newRow("three-digit year as written") << "01.02.024" << june2024 << QDate(24, 2, 1);
    // A missing year is today's year, but a separator left at the end is an error, as a later row
    // shows.
    QTest::newRow("no year") << "01.02" << june2024 << QDate(2024, 2, 1);
    QTest::newRow("blanks both ends") << " 05.06.2024 " << june2024 << QDate(2024, 6, 5);
    // The century must be settled before the day is checked, because 29 February exists only in
    // leap years: 24 becomes 2024, which is one.
    QTest::newRow("leap day") << "29.02.24" << june2024 << QDate(2024, 2, 29);
    QTest::newRow("no such day") << "30.02.24" << june2024 << QDate();
    QTest::newRow("31 February") << "31.02.2024" << june2024 << QDate();
    QTest::newRow("month 13") << "01.13.2024" << june2024 << QDate();
    QTest::newRow("day 0") << "00.01.2024" << june2024 << QDate();
    // The value would be a valid day; it is the number of digits that is refused. The five-digit
    // year fails in the same way.
    QTest::newRow("three-digit day") << "001.02.2024" << june2024 << QDate();
    QTest::newRow("five-digit year") << "01.02.20240" << june2024 << QDate();
    QTest::newRow("text") << "вчера" << june2024 << QDate();
    QTest::newRow("empty") << "" << june2024 << QDate();
    QTest::newRow("day alone") << "01" << june2024 << QDate();
    QTest::newRow("other separator") << "01/02/2024" << june2024 << QDate();
    QTest::newRow("trailing separator") << "01.02." << june2024 << QDate();
    QTest::newRow("four parts") << "01.02.20.24" << june2024 << QDate();
    // The third character of the year is the letter O, not a zero.
    QTest::newRow("letter in year") << "01.02.2O24" << june2024 << QDate();
    QTest::newRow("blank inside") << "01. 02.2024" << june2024 << QDate();
}

void TestFormats::toDate()
{
    QFETCH(QString, text);
    QFETCH(QDate, today);
    QFETCH(QDate, date);
    // The validity of the expected date chooses the branch, so a row without a date must raise the
    // error.
    if (date.isValid()) {
        QCOMPARE(zrn::text::toDate(text, today), date);
    } else {
        QCOMPARE(errorText([&] { zrn::text::toDate(text, today); }),
                 QStringLiteral("'") + text + QStringLiteral("' is not a valid date"));
    }
}

// The short date format decides both the order of the fields and the separator.
void TestFormats::toDateFollowsFormatOrder_data()
{
    QTest::addColumn<QString>("format");
    QTest::addColumn<QString>("text");
    QTest::addColumn<QDate>("date");
    QTest::newRow("iso") << "yyyy-MM-dd" << "2024-02-01" << QDate(2024, 2, 1);
    // Without a year the remaining fields keep their order: 02-01 is 1 February here, whereas
    // 01.02 is 1 February in the Russian format.
    QTest::newRow("iso, no year") << "yyyy-MM-dd" << "02-01" << QDate(2024, 2, 1);
    QTest::newRow("us") << "M/d/yyyy" << "2/1/99" << QDate(1999, 2, 1);
    QTest::newRow("us, no year") << "M/d/yyyy" << "12/31" << QDate(2024, 12, 31);
}

void TestFormats::toDateFollowsFormatOrder()
{
    QFETCH(QString, format);
    QFETCH(QString, text);
    QFETCH(QDate, date);
    Formats f = russianFormats();
    f.shortDate = format;
    setFormats(f);
    // Fixing today at 2024 makes the rows independent of the clock: 99 becomes 1999, and a missing
    // year becomes 2024.
    QCOMPARE(zrn::text::toDate(text, QDate(2024, 6, 1)), date);
}

void TestFormats::dateToString()
{
    QCOMPARE(zrn::text::dateToString(QDate(2024, 2, 1)), QStringLiteral("01.02.2024"));
    QCOMPARE(zrn::text::dateToString(QDate(1999, 12, 31)), QStringLiteral("31.12.1999"));
    // A format with a two-digit year still writes four.
    Formats f = russianFormats();
    // The single d and M also show that day and month are written without a leading zero when the
    // format asks for none.
    f.shortDate = QStringLiteral("d/M/yy");
    setFormats(f);
    QCOMPARE(zrn::text::dateToString(QDate(2024, 2, 1)), QStringLiteral("1/2/2024"));
}

void TestFormats::timeToString()
{
    QCOMPARE(zrn::text::timeToString(QTime(14, 23, 5)), QStringLiteral("14:23:05"));
    QCOMPARE(zrn::text::timeToString(QTime(9, 0, 0)), QStringLiteral("09:00:00"));
}

// Numbers are written with at most 15 significant digits and without trailing zeros. From 1E-5 up
// to, but not including, 1E15 the form is plain; outside that range it has an exponent, without a
// plus sign or padding zeros.
void TestFormats::floatToString_data()
{
    QTest::addColumn<double>("value");
    QTest::addColumn<QString>("text");
    QTest::newRow("whole") << 1500.0 << "1500";
    QTest::newRow("fraction") << 1234.5 << "1234,5";
    QTest::newRow("below one") << 0.05 << "0,05";
    QTest::newRow("zero") << 0.0 << "0";
    // The sign of a negative zero is dropped.
    QTest::newRow("negative zero") << -0.0 << "0";
    QTest::newRow("negative") << -3.25 << "-3,25";
    // The sum is stored as 0.30000000000000004; rounding to 15 digits removes the tail.
    QTest::newRow("binary noise") << 0.1 + 0.2 << "0,3";
    QTest::newRow("third") << 1.0 / 3 << "0,333333333333333";
    QTest::newRow("two thirds") << 2.0 / 3 << "0,666666666666667";
    QTest::newRow("rounds up to one") << 0.9999999999999999 << "1";
    QTest::newRow("fifteen digits") << 999999999999999.0 << "999999999999999";
    QTest::newRow("1e14") << 1e14 << "100000000000000";
    QTest::newRow("1e15") << 1e15 << "1E15";
    // The form is chosen after rounding: 999999999999999.9 becomes 1E15 at 15 digits and so gets
    // the exponent, though the value itself is below the limit.
    QTest::newRow("rounds up to 1e15") << 999999999999999.9 << "1E15";
    QTest::newRow("large") << 123456789012345678.0 << "1,23456789012346E17";
    QTest::newRow("large negative") << -2.5e20 << "-2,5E20";
    QTest::newRow("1e100") << 1e100 << "1E100";
    QTest::newRow("1e-5 is plain") << 1e-5 << "0,00001";
    // Fifteen nines survive the rounding, so the value stays below 1E-5 and keeps its exponent.
    QTest::newRow("below 1e-5") << 9.99999999999999e-6 << "9,99999999999999E-6";
    QTest::newRow("small") << 1.5e-7 << "1,5E-7";
    QTest::newRow("small negative") << -1.5e-7 << "-1,5E-7";
    // The literal 5e-324 is stored as the smallest double, whose first 15 digits are written out
    // here.
    QTest::newRow("denormal") << 5e-324 << "4,94065645841247E-324";
    QTest::newRow("nan") << std::numeric_limits<double>::quiet_NaN() << "NAN";
    QTest::newRow("inf") << std::numeric_limits<double>::infinity() << "INF";
    QTest::newRow("-inf") << -std::numeric_limits<double>::infinity() << "-INF";
}

void TestFormats::floatToString()
{
    QFETCH(double, value);
    QFETCH(QString, text);
    QCOMPARE(zrn::text::floatToString(value), text);
}

void TestFormats::floatToStringWithPoint()
{
    Formats f = russianFormats();
    f.decimalSeparator = u'.';
    setFormats(f);
    QCOMPARE(zrn::text::floatToString(1234.5), QStringLiteral("1234.5"));
    QCOMPARE(zrn::text::floatToString(1.5e-7), QStringLiteral("1.5E-7"));
}

// The second column is the number of decimals to keep; a negative count rounds to the left of the
// separator. Halves are judged by the exact stored binary value, not by the literal as written.
void TestFormats::roundHalfEven_data()
{
    QTest::addColumn<double>("value");
    QTest::addColumn<int>("decimals");
    QTest::addColumn<double>("result");
    // Exact halves go to the even neighbour.
    QTest::newRow("0.125") << 0.125 << 2 << 0.12;
    // 0.375 can be stored exactly and lies midway between 0.37 and 0.38; the last digit 8 is even,
    // so it goes up, while 0.125 goes down to 0.12.
    QTest::newRow("0.375") << 0.375 << 2 << 0.38;
    QTest::newRow("0.5") << 0.5 << 0 << 0.0;
    QTest::newRow("1.5") << 1.5 << 0 << 2.0;
    QTest::newRow("2.5") << 2.5 << 0 << 2.0;
    QTest::newRow("3.5") << 3.5 << 0 << 4.0;
    QTest::newRow("12345.5") << 12345.5 << 0 << 12346.0;
    QTest::newRow("12346.5") << 12346.5 << 0 << 12346.0;
    QTest::newRow("1234567.125") << 1234567.125 << 2 << 1234567.12;
    // Close to 2^52 doubles are 0.5 apart, so this is the last half below it. The odd neighbour
    // ends in 5, and the result is 2^52 itself.
    QTest::newRow("2^52 - 0.5") << 4503599627370495.5 << 0 << 4503599627370496.0;
    QTest::newRow("-0.5") << -0.5 << 0 << 0.0;
    QTest::newRow("-1.5") << -1.5 << 0 << -2.0;
    QTest::newRow("-2.5") << -2.5 << 0 << -2.0;
    QTest::newRow("-0.125") << -0.125 << 2 << -0.12;
    // Not halves at all once the stored value is read exactly.
    QTest::newRow("2.675 is below half") << 2.675 << 2 << 2.67;
    // The double nearest to 2.675 is about 2.6749999999999998, so the nearer neighbour is 2.67 and
    // the rule for halves does not apply. Multiplying by 100 first could round to exactly 267.5
    // and hide this.
    QTest::newRow("-2.675") << -2.675 << 2 << -2.67;
    QTest::newRow("1.005 is below half") << 1.005 << 2 << 1.0;
    QTest::newRow("1.015 is below half") << 1.015 << 2 << 1.01;
    QTest::newRow("0.615 is below half") << 0.615 << 2 << 0.61;
    QTest::newRow("1.45 is below half") << 1.45 << 1 << 1.4;
    // Here the stored value is slightly above 2.665, so it goes up to 2.67; the even rule would
    // have given 2.66.
    QTest::newRow("2.665 is above half") << 2.665 << 2 << 2.67;
    QTest::newRow("0.45 is above half") << 0.45 << 1 << 0.5;
    QTest::newRow("0.005 is above half") << 0.005 << 2 << 0.01;
    QTest::newRow("1234.565 is above half") << 1234.565 << 2 << 1234.57;
    // The carry runs through all the digits and adds one before the separator.
    QTest::newRow("99.995 carries") << 99.995 << 2 << 100.0;
    QTest::newRow("2.0000005") << 2.0000005 << 6 << 2.000001;
    // Plain cases.
    QTest::newRow("binary noise") << 0.1 + 0.2 << 2 << 0.3;
    QTest::newRow("below half") << 0.0049 << 2 << 0.0;
    QTest::newRow("-0.4") << -0.4 << 0 << 0.0;
    QTest::newRow("whole") << 123.0 << 2 << 123.0;
    // At this size doubles are whole numbers, so there are no decimals to round and the value must
    // come back unchanged.
    QTest::newRow("large") << 1e20 << 2 << 1e20;
    QTest::newRow("denormal") << 5e-324 << 2 << 0.0;
    // 125 is 12.5 tens and goes to the even 12, giving 120; 135 is 13.5 tens and goes to 14,
    // giving 140.
    QTest::newRow("tens") << 125.0 << -1 << 120.0;
    QTest::newRow("tens up") << 135.0 << -1 << 140.0;
}

void TestFormats::roundHalfEven()
{
    QFETCH(double, value);
    QFETCH(int, decimals);
    QFETCH(double, result);
    // Exactly: the result is the double nearest the rounded decimal.
    const double r = zrn::text::roundHalfEven(value, decimals);
    // The operator == also treats -0.0 and 0.0 as equal, so rows such as -0.5 accept a zero of
    // either sign.
    QVERIFY2(r == result, qPrintable(QString::number(r, 'g', 17)));
}

// Written by hand instead of using a QTest macro because the child mode must be handled before
// QTest reads the arguments: it would reject the unknown option.
int main(int argc, char *argv[])
{
    if (argc > 1 && std::strcmp(argv[1], kPrintSystemFormats) == 0)
        return printSystemFormats();
    // Must exist before the tests run, since the locale test asks it for the path of this program.
    QCoreApplication app(argc, argv);
    TestFormats test;
    // Returns the number of failed tests, so the exit code is zero only if none failed.
    return QTest::qExec(&test, argc, argv);
}

#include "tst_formats.moc"
