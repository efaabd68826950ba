/*
 * Pins down how money held in whole kopecks is read from text, written back, rounded half to even
 * and kept in a dBASE numeric field. A slot with the _data suffix declares columns and rows, and
 * Qt Test runs its partner once per row, which fetches the values by column name. The slots share
 * no state, so each can run alone. Text parsing and field decoding are held to the same answers:
 * the field test also hands its digits to the text parser and expects the same verdict and the
 * same amount.
 */
#include "platform/text/money.h"

#include "platform/dbf/table.h"
#include "store/tables.h"

#include <QDir>
#include <QTemporaryDir>
#include <QTest>

using zrn::text::divideHalfEven;
using zrn::text::Money;

class TestMoney : public QObject
{
    Q_OBJECT

private slots:
    void parse_data();
    void parse();
    void fixed_data();
    void fixed();
    void shortest_data();
    void shortest();
    void halfEven_data();
    void halfEven();
    void sumsExactly();
    void tableRoundTrip();
    void tableField_data();
    void tableField();
};

namespace {

// Amounts of every length from one to fifteen digits, with the kopecks that
// a binary value loses first (a negative one of fourteen: the sign takes a place).
QList<Money> amountsUpTo15Digits()
{
    QList<Money> out;
    const QString digits = QStringLiteral("987654321098765");
    // Each length gives six texts, ninety in all. The last one moves the point inside the same
    // digits: n = 1 gives ".9", n = 2 gives ".98", n = 3 gives "9.87". Some amounts repeat (9.99
    // comes twice for n = 1), which does no harm because the records are later compared by
    // position. Each text must parse, since the optional is dereferenced without a check.
    for (int n = 1; n <= 15; ++n) {
        const QString rubles = digits.left(n);
        const QString nines(n, QLatin1Char('9'));
        for (const QString &text : { rubles + QStringLiteral(".01"), rubles + QStringLiteral(".99"),
                 rubles + QStringLiteral(".05"), nines + QStringLiteral(".99"), QStringLiteral("-") + rubles.left(14) + QStringLiteral(".10"),
                 rubles.left(n - 2 > 0 ? n - 2 : 0) + QStringLiteral(".") + rubles.right(qMin(n, 2)) })
            out << *Money::parse(text);
    }
    return out;
}

} // namespace

void TestMoney::parse_data()
{
    // The rows stream their values in this order. In an invalid row the last two values are only
    // fillers: parse() returns before it compares them.
    QTest::addColumn<QString>("text");
    QTest::addColumn<bool>("valid");
    QTest::addColumn<qint64>("kopecks");
    QTest::addColumn<QString>("written");

    QTest::newRow("whole") << "1500" << true << qint64(150000) << "1500.00";
    QTest::newRow("point") << "1500.5" << true << qint64(150050) << "1500.50";
    QTest::newRow("comma") << "1500,50" << true << qint64(150050) << "1500.50";
    QTest::newRow("blanks") << "  12.05 " << true << qint64(1205) << "12.05";
    QTest::newRow("plus") << "+7" << true << qint64(700) << "7.00";
    QTest::newRow("minus") << "-0.05" << true << qint64(-5) << "-0.05";
    QTest::newRow("only fraction") << ".5" << true << qint64(50) << "0.50";
    QTest::newRow("trailing point") << "3." << true << qint64(300) << "3.00";
    // Leading zeros do not count towards the limit on digits; only the 12 does.
    QTest::newRow("leading zeros") << "000000000000000000012.3" << true << qint64(1230) << "12.30";
    QTest::newRow("15 digits") << "999999999999999.99" << true << qint64(99999999999999999) << "999999999999999.99";
    QTest::newRow("16 digits") << "1234567890123456.78" << true << qint64(123456789012345678) << "1234567890123456.78";
    // A tie goes to the even kopeck: 100.5 becomes 100 here, while 101.5 in the next row becomes
    // 102. Going through a double would spoil this, because 1.005 and 2.675 have no exact binary
    // form and the tie would be lost before rounding.
    QTest::newRow("1.005 exact half to even") << "1.005" << true << qint64(100) << "1.00";
    QTest::newRow("1.015 exact half to even") << "1.015" << true << qint64(102) << "1.02";
    QTest::newRow("2.675 half to even") << "2.675" << true << qint64(268) << "2.68";
    // Digits far behind the third decimal still count: 100.50001 kopecks is over the half, so it
    // goes up to 101 where 1.005 stays at 100.
    QTest::newRow("1.0050001 above half") << "1.0050001" << true << qint64(101) << "1.01";
    QTest::newRow("0.994 down") << "0.994" << true << qint64(99) << "0.99";
    QTest::newRow("0.999 carries") << "0.999" << true << qint64(100) << "1.00";
    QTest::newRow("-2.675") << "-2.675" << true << qint64(-268) << "-2.68";
    // An amount that rounds to zero loses its sign, so "-0.00" is not written.
    QTest::newRow("-0.004 is zero") << "-0.004" << true << qint64(0) << "0.00";
    QTest::newRow("empty") << "" << false << qint64(0) << "";
    QTest::newRow("blank") << "   " << false << qint64(0) << "";
    QTest::newRow("sign only") << "-" << false << qint64(0) << "";
    QTest::newRow("point only") << "." << false << qint64(0) << "";
    QTest::newRow("two points") << "1.2.3" << false << qint64(0) << "";
    QTest::newRow("exponent") << "1e5" << false << qint64(0) << "";
    QTest::newRow("letters") << "12р" << false << qint64(0) << "";
    // Blanks are dropped at the ends only; one between digits makes the text invalid, even as a
    // thousands separator.
    QTest::newRow("inner blank") << "1 000" << false << qint64(0) << "";
    // The limit is on the count of digits, not on the value: this amount in kopecks, about 1.2e18,
    // would still fit a qint64, but a larger one of seventeen digits, times 100, would not.
    QTest::newRow("17 digits") << "12345678901234567" << false << qint64(0) << "";
    QTest::newRow("asterisks") << "*****" << false << qint64(0) << "";
}

void TestMoney::parse()
{
    QFETCH(QString, text);
    QFETCH(bool, valid);
    QFETCH(qint64, kopecks);
    QFETCH(QString, written);
    const std::optional<Money> m = Money::parse(text);
    QCOMPARE(m.has_value(), valid);
    // An empty optional has nothing to compare, and reading it would be undefined.
    if (!valid)
        return;
    QCOMPARE(m->kopecks(), kopecks);
    QCOMPARE(m->toString(), written);
    // What is written reads back as the same amount.
    QCOMPARE(Money::parse(m->toString())->kopecks(), kopecks);
    // The same round trip with a comma as the separator, named both to the writer and to the
    // reader.
    QCOMPARE(Money::parse(m->toString(QLatin1Char(',')), QLatin1Char(','))->kopecks(), kopecks);
}

void TestMoney::fixed_data()
{
    QTest::addColumn<qint64>("kopecks");
    QTest::addColumn<int>("decimals");
    QTest::addColumn<QString>("text");

    // toFixed() rounds from kopecks to the asked number of decimals, ties to even, and pads with
    // zeros when more are asked than kopecks have.
    QTest::newRow("two") << qint64(150050) << 2 << "1500.50";
    QTest::newRow("three") << qint64(150050) << 3 << "1500.500";
    QTest::newRow("one") << qint64(150050) << 1 << "1500.5";
    // 125 kopecks are 12.5 tenths, a tie that goes to 12, hence 1.2; 135 are 13.5 tenths and go to
    // 14, hence 1.4.
    QTest::newRow("one half even down") << qint64(125) << 1 << "1.2";
    QTest::newRow("one half even up") << qint64(135) << 1 << "1.4";
    QTest::newRow("none") << qint64(150050) << 0 << "1500";
    QTest::newRow("none half even down") << qint64(250) << 0 << "2";
    QTest::newRow("none half even up") << qint64(350) << 0 << "4";
    QTest::newRow("negative none") << qint64(-151) << 0 << "-2";
    // -0.04 rounds to nought and drops the minus.
    QTest::newRow("negative rounds to zero") << qint64(-4) << 0 << "0";
    QTest::newRow("zero") << qint64(0) << 2 << "0.00";
    QTest::newRow("negative") << qint64(-5) << 2 << "-0.05";
}

void TestMoney::fixed()
{
    QFETCH(qint64, kopecks);
    QFETCH(int, decimals);
    QFETCH(QString, text);
    QCOMPARE(Money::fromKopecks(kopecks).toFixed(decimals), text);
}

void TestMoney::shortest_data()
{
    QTest::addColumn<qint64>("kopecks");
    QTest::addColumn<QString>("text");
    // The shortest form leaves out zero kopecks together with the separator, and a last zero after
    // it: 1234.50 becomes "1234,5".
    QTest::newRow("whole") << qint64(150000) << "1500";
    QTest::newRow("ten kopecks") << qint64(123450) << "1234,5";
    QTest::newRow("kopecks") << qint64(123456) << "1234,56";
    QTest::newRow("one kopeck") << qint64(1) << "0,01";
    QTest::newRow("zero") << qint64(0) << "0";
    QTest::newRow("below zero") << qint64(-5) << "-0,05";
    QTest::newRow("seventeen digits") << qint64(99999999999999999) << "999999999999999,99";
    // The first whole number a double cannot hold; passing through one would end in 92 kopecks
    // instead of 93.
    QTest::newRow("2^53 + 1") << qint64(9007199254740993) << "90071992547409,93";
}

void TestMoney::shortest()
{
    QFETCH(qint64, kopecks);
    QFETCH(QString, text);
    QCOMPARE(Money::fromKopecks(kopecks).toShortest(QLatin1Char(',')), text);
}

void TestMoney::halfEven_data()
{
    QTest::addColumn<qint64>("numerator");
    QTest::addColumn<qint64>("denominator");
    QTest::addColumn<qint64>("quotient");

    QTest::newRow("exact") << qint64(10) << qint64(5) << qint64(2);
    QTest::newRow("below half") << qint64(14) << qint64(10) << qint64(1);
    QTest::newRow("above half") << qint64(16) << qint64(10) << qint64(2);
    // 2.5 and 3.5 both lie midway between whole numbers, and each goes to its even neighbour, 2
    // and 4. The negative rows mirror this: -2.5 gives -2, -2.6 gives -3.
    QTest::newRow("half to even down") << qint64(25) << qint64(10) << qint64(2);
    QTest::newRow("half to even up") << qint64(35) << qint64(10) << qint64(4);
    QTest::newRow("negative half") << qint64(-25) << qint64(10) << qint64(-2);
    QTest::newRow("negative above half") << qint64(-26) << qint64(10) << qint64(-3);
    // The sign may sit on the divisor too: 35 / -10 is -3.5, whose even neighbour is -4.
    QTest::newRow("negative divisor") << qint64(35) << qint64(-10) << qint64(-4);
    // 120 * 833333333333333 leaves a remainder of 39, less than half of 120, so the quotient
    // stays. A double could not hold this numerator exactly.
    QTest::newRow("large") << qint64(99999999999999999) << qint64(120) << qint64(833333333333333);
}

void TestMoney::halfEven()
{
    QFETCH(qint64, numerator);
    QFETCH(qint64, denominator);
    QFETCH(qint64, quotient);
    QCOMPARE(divideHalfEven(numerator, denominator), quotient);
}

void TestMoney::sumsExactly()
{
    // Ten kopecks added a million times: a double drifts, kopecks do not.
    Money sum;
    // Ten kopecks times a million is 10 000 000 kopecks, 100000.00 exactly. The sum has to start
    // from a default Money that is zero.
    const Money dime = *Money::parse(u"0.10");
    for (int i = 0; i < 1'000'000; ++i)
        sum += dime;
    QCOMPARE(sum.toString(), QStringLiteral("100000.00"));
    QCOMPARE((*Money::parse(u"0.1") + *Money::parse(u"0.2")).toString(), QStringLiteral("0.30"));
    QVERIFY(*Money::parse(u"-1") < Money());
}

void TestMoney::tableRoundTrip()
{
    // The orders' own table: its amount field is written and read back by its
    // digits, every kopeck of fifteen-digit amounts kept.
    QTemporaryDir dir;
    QVERIFY(dir.isValid());
    const QString path = QDir(dir.path()).filePath(zrn::store::DocumentFile);
    // The field list comes from the store itself, so a SUMD too narrow for eighteen characters
    // (fifteen digits, a point and two kopecks) fails here.
    zrn::dbf::Table::create(path, zrn::store::documentFields());
    const QList<Money> amounts = amountsUpTo15Digits();
    {
        // The block ends the writing table's life before a second one opens the same path, so the
        // amounts are read from the file and not from the writer's memory.
        zrn::dbf::Table t;
        t.open(path);
        const zrn::dbf::Field &f = t.field(t.fieldIndex(u"SUMD"));
        for (const Money m : amounts) {
            QByteArray record = t.blankRecord();
            zrn::dbf::encode(f, record, QVariant::fromValue(m));
            t.append(record);
        }
    }
    zrn::dbf::Table t;
    t.open(path);
    const zrn::dbf::Field &f = t.field(t.fieldIndex(u"SUMD"));
    // The count is checked first, so that the loop below reads neither past the end nor fewer
    // records than were written.
    QCOMPARE(t.recordCount(), int(amounts.size()));
    for (int i = 0; i < amounts.size(); ++i) {
        const QByteArray record = t.readRecord(i);
        Money read;
        QVERIFY(zrn::dbf::decodeMoney(f, record, read));
        QCOMPARE(read.toString(), amounts.at(i).toString());
        // The field holds the plain digits, right-aligned, as dBASE writes them.
        QCOMPARE(record.mid(f.offset, f.width).trimmed(), amounts.at(i).toString().toLatin1());
    }
}

void TestMoney::tableField_data()
{
    QTest::addColumn<QByteArray>("field");
    QTest::addColumn<bool>("valid");
    QTest::addColumn<qint64>("kopecks");

    QTest::newRow("right-aligned") << QByteArray("        1500.50") << true << qint64(150050);
    QTest::newRow("left-aligned") << QByteArray("1500.50        ") << true << qint64(150050);
    QTest::newRow("comma") << QByteArray("        1500,50") << true << qint64(150050);
    QTest::newRow("no decimals") << QByteArray("           1500") << true << qint64(150000);
    // The third decimal is rounded as in typed text: 150050.5 kopecks is a tie and stays at the
    // even 150050.
    QTest::newRow("three decimals") << QByteArray("       1500.505") << true << qint64(150050);
    QTest::newRow("negative") << QByteArray("          -0.05") << true << qint64(-5);
    QTest::newRow("blank") << QByteArray("               ") << false << qint64(0);
    // Fifteen zero bytes, as in a field that was not filled in; they count as no amount, not as
    // nought.
    QTest::newRow("nuls") << QByteArray(15, '\0') << false << qint64(0);
    // dBASE fills a numeric field with asterisks when the number does not fit, so no amount can be
    // told from it.
    QTest::newRow("overflowed") << QByteArray("***************") << false << qint64(0);
    QTest::newRow("garbage") << QByteArray("      12x34.00 ") << false << qint64(0);
    // Every shape the digits may come in, read alike whichever way the
    // reader takes them.
    QTest::newRow("plus sign") << QByteArray("          +1.25") << true << qint64(125);
    QTest::newRow("minus alone") << QByteArray("              -") << false << qint64(0);
    QTest::newRow("point alone") << QByteArray("              .") << false << qint64(0);
    QTest::newRow("minus and point") << QByteArray("             -.") << false << qint64(0);
    QTest::newRow("point last") << QByteArray("             1.") << true << qint64(100);
    QTest::newRow("point first") << QByteArray("             .5") << true << qint64(50);
    QTest::newRow("negative point first") << QByteArray("           -.05") << true << qint64(-5);
    QTest::newRow("minus zero") << QByteArray("          -0.00") << true << qint64(0);
    QTest::newRow("leading zeros") << QByteArray("000000001500.50") << true << qint64(150050);
    QTest::newRow("one decimal") << QByteArray("         1500.5") << true << qint64(150050);
    // 0.125 is 12.5 kopecks and goes to the even 12; 0.1251 in the next row is past the half and
    // goes to 13.
    QTest::newRow("half rounds to even") << QByteArray("        0.125") << true << qint64(12);
    QTest::newRow("over half rounds up") << QByteArray("        0.1251") << true << qint64(13);
    QTest::newRow("15 digits") << QByteArray("999999999999999.99") << true << qint64(99999999999999999);
    // Sixteen whole digits are still taken, and the missing kopecks are filled with zeros.
    QTest::newRow("16 digits") << QByteArray("1234567890123456") << true << qint64(123456789012345600);
    QTest::newRow("17 digits") << QByteArray("12345678901234567") << false << qint64(0);
    QTest::newRow("zeros before 16 digits")
        << QByteArray("0001234567890123456.00") << true << qint64(123456789012345600);
    QTest::newRow("two points") << QByteArray("       1.2.3") << false << qint64(0);
    QTest::newRow("minus after") << QByteArray("         5.00-") << false << qint64(0);
    QTest::newRow("blank inside") << QByteArray("      - 5.00") << false << qint64(0);
    QTest::newRow("two minus signs") << QByteArray("        --5.00") << false << qint64(0);
    // Asterisks around digits are passed over here, though a field of nothing but asterisks is
    // invalid.
    QTest::newRow("asterisks around") << QByteArray("**12.50**") << true << qint64(1250);
}

void TestMoney::tableField()
{
    QFETCH(QByteArray, field);
    QFETCH(bool, valid);
    QFETCH(qint64, kopecks);
    // The field is described by hand, without a table. Its width follows the row's text, as the
    // rows differ in length.
    zrn::dbf::Field f;
    f.name = QStringLiteral("SUMD");
    f.type = 'N';
    f.offset = 1;
    f.width = int(field.size());
    f.decimals = 2;
    // A dBASE record begins with a one-byte deletion mark, a blank for a live record. That is why
    // the field's offset is 1.
    const QByteArray record = QByteArray(" ") + field;
    Money m;
    QCOMPARE(zrn::dbf::decodeMoney(f, record, m), valid);
    if (valid)
        QCOMPARE(m.kopecks(), kopecks);
    // As the amount typed in a box reads.
    QByteArray digits = field.trimmed();
    // Money::parse refuses asterisks, while the field decoder accepts them around digits, so they
    // are taken off before the two are compared. A field of asterisks alone becomes empty text,
    // which is refused as well.
    while (digits.startsWith('*'))
        digits.remove(0, 1);
    while (digits.endsWith('*'))
        digits.chop(1);
    const std::optional<Money> typed = Money::parse(QString::fromLatin1(digits));
    QCOMPARE(typed.has_value(), valid);
    if (valid)
        QCOMPARE(typed->kopecks(), kopecks);
}

// No application object is made: nothing here needs an event loop or a window. The moc include
// below is needed because the Q_OBJECT class is declared in a .cpp.
QTEST_APPLESS_MAIN(TestMoney)
#include "tst_money.moc"
