/*
 * Feeds fixed amounts and whole numbers to the functions that write money in Russian words and
 * compares the text letter by letter, including the messages of refused input. Qt Test calls the
 * function ending in _data first and then runs the slot of the same name once per row, so a case
 * is added as a row and not as code. The main table of amounts serves two routes: as doubles, and
 * again as Money read from the row's name. Rounding, the choice of noun, the limits and the two
 * short forms of an amount are checked in separate slots.
 */
#include "printing/amountwords.h"

#include "platform/error.h"

#include <QTest>

#include <limits>

using namespace zrn::printing;

class TestAmountWords : public QObject
{
    Q_OBJECT

private slots:
    void amountToWords_data();
    void amountToWords();
    void numberToWords_data();
    void numberToWords();
    void nouns_data();
    void nouns();
    void errors_data();
    void errors();
    void numberErrors();
    void esumSsum_data();
    void esumSsum();
    // Borrows the rows of amountToWords, which makes the row names there input as well as labels:
    // fromKopecks parses them.
    void fromKopecks_data() { amountToWords_data(); }
    void fromKopecks();
    void fromKopecksErrors();
};

void TestAmountWords::amountToWords_data()
{
    QTest::addColumn<double>("amount");
    QTest::addColumn<QString>("text");

    // The examples of the printed form.
    QTest::newRow("0.00") << 0.00 << "ноль рублей 00 копеек";
    QTest::newRow("0.01") << 0.01 << "ноль рублей 01 копейка";
    QTest::newRow("0.02") << 0.02 << "ноль рублей 02 копейки";
    QTest::newRow("0.11") << 0.11 << "ноль рублей 11 копеек";
    QTest::newRow("1.05") << 1.05 << "один рубль 05 копеек";
    QTest::newRow("11.00") << 11.00 << "одиннадцать рублей 00 копеек";
    QTest::newRow("21.00") << 21.00 << "двадцать один рубль 00 копеек";
    QTest::newRow("22.00") << 22.00 << "двадцать два рубля 00 копеек";
    QTest::newRow("100.00") << 100.00 << "сто рублей 00 копеек";
    // The thousand is feminine in Russian and the ruble masculine, so the same digit takes two
    // forms: "одна тысяча" and "две тысячи" here, but "один рубль" and "два рубля".
    QTest::newRow("1000.00") << 1000.00 << "одна тысяча рублей 00 копеек";
    QTest::newRow("1500.50") << 1500.50 << "одна тысяча пятьсот рублей 50 копеек";
    QTest::newRow("21000.00") << 21000.00 << "двадцать одна тысяча рублей 00 копеек";
    QTest::newRow("22000.00") << 22000.00 << "двадцать две тысячи рублей 00 копеек";
    // Each group of three digits picks its own noun: 100 gives "тысяч", while the last group, 001,
    // gives "рубль".
    QTest::newRow("100001.00") << 100001.00 << "сто тысяч один рубль 00 копеек";
    QTest::newRow("110000.00") << 110000.00 << "сто десять тысяч рублей 00 копеек";
    // Groups of zeros are passed over in silence, but the ruble noun stays, in the form for a
    // number ending in 00.
    QTest::newRow("1000000.00") << 1000000.00 << "один миллион рублей 00 копеек";
    QTest::newRow("1234567.89") << 1234567.89
        << "один миллион двести тридцать четыре тысячи пятьсот шестьдесят семь рублей 89 копеек";
    QTest::newRow("21000000.00") << 21000000.00 << "двадцать один миллион рублей 00 копеек";
    QTest::newRow("200000000.00") << 200000000.00 << "двести миллионов рублей 00 копеек";
    QTest::newRow("2000000000.00") << 2000000000.00 << "два миллиарда рублей 00 копеек";
    QTest::newRow("2147483647.00") << 2147483647.00
        << "два миллиарда сто сорок семь миллионов четыреста восемьдесят три тысячи шестьсот "
           "сорок семь рублей 00 копеек";

    // Nouns follow the last two digits; the kopecks keep two figures.
    QTest::newRow("0.03") << 0.03 << "ноль рублей 03 копейки";
    QTest::newRow("0.05") << 0.05 << "ноль рублей 05 копеек";
    // Last two digits from 11 to 14 take the plural "копеек" although 14 ends in 4; 21 below goes
    // by its last digit again and gives "копейка".
    QTest::newRow("0.14") << 0.14 << "ноль рублей 14 копеек";
    QTest::newRow("0.21") << 0.21 << "ноль рублей 21 копейка";
    QTest::newRow("0.99") << 0.99 << "ноль рублей 99 копеек";
    QTest::newRow("4.00") << 4.00 << "четыре рубля 00 копеек";
    QTest::newRow("111.00") << 111.00 << "сто одиннадцать рублей 00 копеек";
    QTest::newRow("212.00") << 212.00 << "двести двенадцать рублей 00 копеек";
    QTest::newRow("1013.00") << 1013.00 << "одна тысяча тринадцать рублей 00 копеек";
    QTest::newRow("1000001.00") << 1000001.00 << "один миллион один рубль 00 копеек";
    QTest::newRow("19000.00") << 19000.00 << "девятнадцать тысяч рублей 00 копеек";

    // "одиннадцать" in every group.
    QTest::newRow("11000") << 11000.0 << "одиннадцать тысяч рублей 00 копеек";
    QTest::newRow("11000000") << 11000000.0 << "одиннадцать миллионов рублей 00 копеек";
    QTest::newRow("11011011") << 11011011.0
        << "одиннадцать миллионов одиннадцать тысяч одиннадцать рублей 00 копеек";

    // Past the signed 32-bit range, up to the 15 digits of an amount.
    QTest::newRow("2147483648") << 2147483648.0
        << "два миллиарда сто сорок семь миллионов четыреста восемьдесят три тысячи шестьсот "
           "сорок восемь рублей 00 копеек";
    QTest::newRow("1000000000") << 1e9 << "один миллиард рублей 00 копеек";
    QTest::newRow("3000000000") << 3e9 << "три миллиарда рублей 00 копеек";
    QTest::newRow("5000000000") << 5e9 << "пять миллиардов рублей 00 копеек";
    QTest::newRow("11000000000") << 11e9 << "одиннадцать миллиардов рублей 00 копеек";
    QTest::newRow("21000000000") << 21e9 << "двадцать один миллиард рублей 00 копеек";
    QTest::newRow("1000000000000") << 1e12 << "один триллион рублей 00 копеек";
    QTest::newRow("2000000000000") << 2e12 << "два триллиона рублей 00 копеек";
    QTest::newRow("12000000000000") << 12e12 << "двенадцать триллионов рублей 00 копеек";
    QTest::newRow("1000000000001") << 1000000000001.0 << "один триллион один рубль 00 копеек";
    QTest::newRow("999999999999999")
        << 999999999999999.0
        << "девятьсот девяносто девять триллионов девятьсот девяносто девять миллиардов "
           "девятьсот девяносто девять миллионов девятьсот девяносто девять тысяч "
           "девятьсот девяносто девять рублей 00 копеек";
    // Doubles of this size lie 0.125 apart, so the half ruble is held exactly and has to come out
    // as 50 kopecks.
    QTest::newRow("999999999999999.5") << 999999999999999.5
        << "девятьсот девяносто девять триллионов девятьсот девяносто девять миллиардов "
           "девятьсот девяносто девять миллионов девятьсот девяносто девять тысяч "
           "девятьсот девяносто девять рублей 50 копеек";

    // Kopecks: nearest, an exact half of the stored value to the even one.
    QTest::newRow("1234.56") << 1234.56 << "одна тысяча двести тридцать четыре рубля 56 копеек";
    // 0.125 and 0.375 are exact in binary, so these are true ties: 12.5 kopecks goes to the even
    // 12, and 37.5 to the even 38.
    QTest::newRow("0.125 half down") << 0.125 << "ноль рублей 12 копеек";
    QTest::newRow("0.375 half up") << 0.375 << "ноль рублей 38 копеек";
    QTest::newRow("1.005 below half") << 1.005 << "один рубль 00 копеек";
    // The stored value lies just under 2.675, hence 67. Multiplying the double by 100 first would
    // give exactly 267.5, a tie that goes to 268, so the rounding must look at the stored value
    // and not at that product.
    QTest::newRow("2.675 below half") << 2.675 << "два рубля 67 копеек";
    QTest::newRow("0.994") << 0.994 << "ноль рублей 99 копеек";
    // 99.9 kopecks round to 100, which must become a whole ruble before the words and the noun are
    // chosen; otherwise the text would read "ноль рублей 100 копеек". In the next row the carry
    // also turns 20 into 21 and the noun into "рубль".
    QTest::newRow("0.999 carries") << 0.999 << "один рубль 00 копеек";
    QTest::newRow("20.996 carries") << 20.996 << "двадцать один рубль 00 копеек";
    QTest::newRow("tiny fraction") << 1e-300 << "ноль рублей 00 копеек";
    QTest::newRow("-0.0") << -0.0 << "ноль рублей 00 копеек";
    // The sign counts only after rounding: this amount becomes zero and is accepted, while -0.01
    // in errors_data is a whole kopeck and is refused.
    QTest::newRow("-0.001 rounds to 0") << -0.001 << "ноль рублей 00 копеек";
}

void TestAmountWords::amountToWords()
{
    QFETCH(double, amount);
    QFETCH(QString, text);
    QCOMPARE(AmountToWords(amount), text);
}

void TestAmountWords::numberToWords_data()
{
    QTest::addColumn<qint64>("value");
    QTest::addColumn<QString>("text");

    // The casts are needed because a streamed value must have exactly the type of its column, and
    // a plain literal would be an int. The texts need none: Qt Test turns a char literal into a
    // QString.
    QTest::newRow("0") << qint64(0) << "ноль";
    QTest::newRow("1") << qint64(1) << "один";
    QTest::newRow("10") << qint64(10) << "десять";
    QTest::newRow("11") << qint64(11) << "одиннадцать";
    QTest::newRow("40") << qint64(40) << "сорок";
    QTest::newRow("90") << qint64(90) << "девяносто";
    QTest::newRow("999") << qint64(999) << "девятьсот девяносто девять";
    QTest::newRow("1001") << qint64(1001) << "одна тысяча один";
    QTest::newRow("2002") << qint64(2002) << "две тысячи два";
    QTest::newRow("10000") << qint64(10000) << "десять тысяч";
    QTest::newRow("40000") << qint64(40000) << "сорок тысяч";
    QTest::newRow("100000") << qint64(100000) << "сто тысяч";
    QTest::newRow("512000") << qint64(512000) << "пятьсот двенадцать тысяч";
    // The empty thousands group between the million and the hundred leaves neither a word nor a
    // second blank.
    QTest::newRow("1000100") << qint64(1000100) << "один миллион сто";
    QTest::newRow("2000000") << qint64(2000000) << "два миллиона";
    QTest::newRow("1002000000") << qint64(1002000000) << "один миллиард два миллиона";
    QTest::newRow("22000000000") << qint64(22000000000) << "двадцать два миллиарда";
    QTest::newRow("1000000000000") << qint64(1000000000000) << "один триллион";
    // Fixes the limit at fifteen nines, and numberErrors refuses the number right after it. The
    // constant is streamed without a cast, so its type has to stay qint64.
    QTest::newRow("top") << MaxWordsNumber
        << "девятьсот девяносто девять триллионов девятьсот девяносто девять миллиардов "
           "девятьсот девяносто девять миллионов девятьсот девяносто девять тысяч "
           "девятьсот девяносто девять";
}

void TestAmountWords::numberToWords()
{
    QFETCH(qint64, value);
    QFETCH(QString, text);
    const QString words = NumberToWords(value);
    QCOMPARE(words, text);
    // Guards the expected texts too: a doubled blank typed into the table would otherwise be
    // accepted if the function produced the same.
    QVERIFY(!words.contains(QLatin1String("  ")));
}

// Both nouns follow one rule: a last digit of 1 gives the first form, 2 to 4 the second, the rest
// the third, and endings from 11 to 14 take the third whatever their last digit.
void TestAmountWords::nouns_data()
{
    QTest::addColumn<qint64>("count");
    QTest::addColumn<QString>("ruble");
    QTest::addColumn<QString>("kopeck");

    QTest::newRow("0") << qint64(0) << "рублей" << "копеек";
    QTest::newRow("1") << qint64(1) << "рубль" << "копейка";
    QTest::newRow("2") << qint64(2) << "рубля" << "копейки";
    QTest::newRow("4") << qint64(4) << "рубля" << "копейки";
    QTest::newRow("5") << qint64(5) << "рублей" << "копеек";
    QTest::newRow("11") << qint64(11) << "рублей" << "копеек";
    QTest::newRow("12") << qint64(12) << "рублей" << "копеек";
    QTest::newRow("14") << qint64(14) << "рублей" << "копеек";
    QTest::newRow("20") << qint64(20) << "рублей" << "копеек";
    QTest::newRow("21") << qint64(21) << "рубль" << "копейка";
    QTest::newRow("24") << qint64(24) << "рубля" << "копейки";
    QTest::newRow("91") << qint64(91) << "рубль" << "копейка";
    QTest::newRow("99") << qint64(99) << "рублей" << "копеек";
    QTest::newRow("101") << qint64(101) << "рубль" << "копейка";
    QTest::newRow("111") << qint64(111) << "рублей" << "копеек";
    QTest::newRow("212") << qint64(212) << "рублей" << "копеек";
    QTest::newRow("1013") << qint64(1013) << "рублей" << "копеек";
    QTest::newRow("2147483648") << qint64(2147483648) << "рублей" << "копеек";
    // The count must be handled in 64 bits: cut to 32 unsigned bits this number becomes
    // 3820130817, whose ending 17 would give "рублей" instead of "рубль".
    QTest::newRow("21000000001") << qint64(21000000001) << "рубль" << "копейка";
}

void TestAmountWords::nouns()
{
    QFETCH(qint64, count);
    QFETCH(QString, ruble);
    QFETCH(QString, kopeck);
    QCOMPARE(RubleWord(count), ruble);
    QCOMPARE(KopeckWord(count), kopeck);
}

// The messages quote the amount with a decimal comma, without trailing zeros and without an
// exponent, so -1e20 appears with its twenty zeros written out.
void TestAmountWords::errors_data()
{
    QTest::addColumn<double>("amount");
    QTest::addColumn<QString>("message");

    QTest::newRow("-5") << -5.0 << "Сумма не может быть отрицательной: -5";
    QTest::newRow("-1234.56") << -1234.56 << "Сумма не может быть отрицательной: -1234,56";
    QTest::newRow("-0.5") << -0.5 << "Сумма не может быть отрицательной: -0,5";
    QTest::newRow("-0.01") << -0.01 << "Сумма не может быть отрицательной: -0,01";
    QTest::newRow("-1e20") << -1e20 << "Сумма не может быть отрицательной: -100000000000000000000";
    // Minus infinity is out of range on both counts, and the message shows that the sign is judged
    // before the size; the same holds for -1e20 above.
    QTest::newRow("-inf") << -std::numeric_limits<double>::infinity()
                          << "Сумма не может быть отрицательной: -inf";
    // The smallest whole amount refused for its size: sixteen digits, one more than the words
    // reach.
    QTest::newRow("1e15") << 1e15
                          << "Сумма слишком велика для записи прописью: 1000000000000000";
    QTest::newRow("inf") << std::numeric_limits<double>::infinity()
                         << "Сумма слишком велика для записи прописью: inf";
    // NaN compares false with any number, so neither the sign test nor the size test can catch it;
    // it needs a check of its own, and its message quotes no value.
    QTest::newRow("nan") << std::numeric_limits<double>::quiet_NaN() << "Сумма не является числом";
}

void TestAmountWords::errors()
{
    QFETCH(double, amount);
    QFETCH(QString, message);
    // QFAIL is reached only when the call returns normally, and it shows the text that came back
    // instead of the error.
    try {
        const QString text = AmountToWords(amount);
        QFAIL(qPrintable(QStringLiteral("no error, got \"%1\"").arg(text)));
    } catch (const zrn::Error &e) {
        QCOMPARE(e.text(), message);
        // The message must also survive as UTF-8 through what(), for handlers that know only
        // std::exception.
        QCOMPARE(QString::fromUtf8(e.what()), message);
    }
}

void TestAmountWords::numberErrors()
{
    // Gives the message of the refusal, or an empty string when the number is accepted, which
    // matches neither expectation below.
    const auto messageOf = [](qint64 value) {
        try {
            NumberToWords(value);
        } catch (const zrn::Error &e) {
            return e.text();
        }
        return QString();
    };
    QCOMPARE(messageOf(-1), QStringLiteral("Число не может быть отрицательным: -1"));
    QCOMPARE(messageOf(MaxWordsNumber + 1),
             QStringLiteral("Число слишком велико для записи прописью: 1000000000000000"));
}

// The same table from the amount's kopecks, read from the row's decimal name
// the way an amount is read from the table: no binary value on the way.
void TestAmountWords::fromKopecks()
{
    QFETCH(QString, text);
    // The current row's name is the input here; the amount column stays unread.
    const std::optional<zrn::text::Money> m = zrn::text::Money::parse(QString::fromLatin1(QTest::currentDataTag()));
    if (!m)
        QSKIP("the row is about a double's rounding");
    QCOMPARE(AmountToWords(*m), text);
    // SsumText differs from the plain words only in its capital first letter, so its expected text
    // is made from the same column. The table has no empty text, so there is a first character to
    // change.
    QString upper = text;
    upper[0] = upper[0].toUpper();
    QCOMPARE(SsumText(*m), upper);
    // The kopecks are padded to two figures: 1.05 gives "1-05", not "1-5".
    QCOMPARE(EsumText(*m), QString::number(m->rubles()) + QLatin1Char('-')
            + QString::number(m->kopeckPart()).rightJustified(2, QLatin1Char('0')));
}

void TestAmountWords::fromKopecksErrors()
{
    using zrn::text::Money;
    // Takes the call as a lambda so that functions with different names and arguments share one
    // handler. Without an exception it returns "no error", which then shows up in the failed
    // comparison.
    auto error = [](auto call) {
        try {
            call();
        } catch (const zrn::Error &e) {
            return e.text();
        }
        return QStringLiteral("no error");
    };
    // Kopecks are quoted as rubles with the trailing zero dropped: -150 becomes -1,5, while -5
    // keeps its inner zero as -0,05.
    QCOMPARE(error([] { AmountToWords(Money::fromKopecks(-150)); }),
        QStringLiteral("Сумма не может быть отрицательной: -1,5"));
    QCOMPARE(error([] { AmountToWords(Money::fromKopecks(-5)); }),
        QStringLiteral("Сумма не может быть отрицательной: -0,05"));
    // 10^17 kopecks are 10^15 rubles, the first sum out of reach. One kopeck more, below, must
    // still be visible in the message, which a double of that size could not hold.
    QCOMPARE(error([] { AmountToWords(Money::fromKopecks(100'000'000'000'000'000)); }),
        QStringLiteral("Сумма слишком велика для записи прописью: 1000000000000000"));
    QCOMPARE(error([] { EsumText(Money::fromKopecks(100'000'000'000'000'001)); }),
        QStringLiteral("Сумма слишком велика для записи прописью: 1000000000000000,01"));
    // The largest amount the words reach, to the last kopeck.
    QCOMPARE(EsumText(Money::fromKopecks(99'999'999'999'999'999)), QStringLiteral("999999999999999-99"));
    // EsumText accepts a negative sum where the words refuse it. The minus is written apart from
    // the rubles, since a ruble part of 0 cannot carry it.
    QCOMPARE(EsumText(Money::fromKopecks(-5)), QStringLiteral("-0-05"));
    // The double of these loses the kopecks: 999999999999999.99 is 1e15 as a double.
    QCOMPARE(AmountToWords(Money::fromKopecks(99'999'999'999'999'999)).right(9), QStringLiteral("99 копеек"));
}

// Both forms must round an amount alike: 0.999 becomes "1-00" and "Один рубль 00 копеек", and
// -0.001 loses its sign in both.
void TestAmountWords::esumSsum_data()
{
    QTest::addColumn<double>("amount");
    QTest::addColumn<QString>("esum");
    QTest::addColumn<QString>("ssum");

    QTest::newRow("1500") << 1500.0 << "1500-00" << "Одна тысяча пятьсот рублей 00 копеек";
    QTest::newRow("0.05") << 0.05 << "0-05" << "Ноль рублей 05 копеек";
    QTest::newRow("1234.56") << 1234.56 << "1234-56"
                             << "Одна тысяча двести тридцать четыре рубля 56 копеек";
    QTest::newRow("11") << 11.0 << "11-00" << "Одиннадцать рублей 00 копеек";
    QTest::newRow("0.125") << 0.125 << "0-12" << "Ноль рублей 12 копеек";
    QTest::newRow("2.675") << 2.675 << "2-67" << "Два рубля 67 копеек";
    QTest::newRow("0.999") << 0.999 << "1-00" << "Один рубль 00 копеек";
    QTest::newRow("-0.001") << -0.001 << "0-00" << "Ноль рублей 00 копеек";
    QTest::newRow("5000000000.1") << 5000000000.1 << "5000000000-10"
                                  << "Пять миллиардов рублей 10 копеек";
}

void TestAmountWords::esumSsum()
{
    QFETCH(double, amount);
    QFETCH(QString, esum);
    QFETCH(QString, ssum);
    QCOMPARE(EsumText(amount), esum);
    QCOMPARE(SsumText(amount), ssum);
}

// These tests need no application object or event loop. The moc include after it is required
// because the class with Q_OBJECT is defined in this source file and not in a header.
QTEST_APPLESS_MAIN(TestAmountWords)
#include "tst_amountwords.moc"
