// Field bytes to values: each type's decoding against a reader written the
// plain way (the full number conversion, the calendar's own date check, the
// code page's own table), over tables of the shapes files hold and over many
// generated ones; a table written by python3-dbf read back whole, on the
// threads of the read.

#include "platform/dbf/table.h"
#include "platform/error.h"
#include "processes.h"

#include <QJsonArray>
#include <QJsonDocument>
#include <QJsonObject>
#include <QRandomGenerator>
#include <QSemaphore>
#include <QTemporaryDir>
#include <QTest>
#include <QThreadPool>

#include <atomic>
#include <charconv>
#include <cmath>
#include <cstring>
#include <mutex>
#include <set>

using namespace zrn::dbf;

namespace {

// ---- the plain reader ----

bool blank(char c)
{
    // The six characters the C locale counts as white space. NUL is not among them, so a number
    // field full of NUL bytes is not trimmed to nothing but fails in the conversion.
    return c == ' ' || c == '\t' || c == '\n' || c == '\r' || c == '\v' || c == '\f';
}

// Works on its own copy of the bytes and strips them in a fixed order: white space, then stars,
// then one leading plus. An invalid QVariant stands for "no number", which differs() tells apart
// from 0.
QVariant plainNumber(QByteArray v)
{
    while (!v.isEmpty() && blank(v.front()))
        v.remove(0, 1);
    while (!v.isEmpty() && blank(v.back()))
        v.chop(1);
    // White space is not stripped again after the stars, so "**12**" gives 12 while "* 5" leaves "
    // 5", which the conversion refuses.
    while (!v.isEmpty() && v.front() == '*')
        v.remove(0, 1);
    while (!v.isEmpty() && v.back() == '*')
        v.chop(1);
    if (v.isEmpty() || v.size() > 320)
        return {};
    // Done before the conversion, which knows only the point. "12,50" becomes "12.50", while
    // "1,234.5" becomes "1.234.5" and fails at its second point.
    v.replace(',', '.');
    // std::from_chars takes a leading minus but no plus. Just one plus is removed, so "+-5" reads
    // as -5, while "-+5" keeps its inner plus and is refused.
    if (v.startsWith('+'))
        v.remove(0, 1);
    double d = 0;
    // from_chars ignores the locale, skips no leading blanks and returns the place where it
    // stopped.
    const auto [ptr, ec] = std::from_chars(v.constData(), v.constData() + v.size(), d);
    // The stop must be the end of the bytes, or "12a" would read as 12. An overflow such as
    // "1e999" comes back as an error code, but "nan" and "inf" convert without one, hence the
    // check for a finite value.
    if (ec != std::errc() || ptr != v.constData() + v.size() || !std::isfinite(d))
        return {};
    return d;
}

// Gives -1 for an empty part or one with anything but digits, a value no run of digits can give.
// plainDate passes at most four characters, so toInt cannot overflow.
int plainDatePart(const QByteArray &v)
{
    if (v.isEmpty())
        return -1;
    for (char c : v) {
        if (c < '0' || c > '9')
            return -1;
    }
    return v.toInt();
}

QVariant plainDate(const QByteArray &v)
{
    if (v.size() < 8)
        return {};
    const QByteArray e = v.left(8);
    // Blanks and zeros in any mixture count as an empty date. Bytes past the eighth are not looked
    // at, so a wider field reads by its first eight.
    if (std::all_of(e.begin(), e.end(), [](char c) { return c == ' ' || c == '0'; }))
        return {};
    // Blanks only around the digits of a part, as the common readers allow.
    auto part = [&](int at, int n) {
        // "2024 3 5" splits into "2024", " 3" and " 5" and so reads as 5 March 2024. In "05.03.24"
        // the year part is "05.0", whose point makes it -1.
        QByteArray p = e.mid(at, n);
        while (p.startsWith(' '))
            p.remove(0, 1);
        while (p.endsWith(' '))
            p.chop(1);
        return plainDatePart(p);
    };
    const int y = part(0, 4), m = part(4, 2), d = part(6, 2);
    // Year 0 is refused here together with the -1 of a bad part. A month or day of 0 passes this
    // line and is refused by QDate::isValid, as are month 13 and 31 April.
    if (y < 1 || m < 0 || d < 0)
        return {};
    const QDate date(y, m, d);
    return date.isValid() ? QVariant(date) : QVariant();
}

// Code page 1251 as Python's codec has it (the Windows Qt has no converter
// of its own for it); the one unassigned byte 0x98 stands for U+0098.
const QString &cp1251Chars()
{
    // A function's static is set up once, so Python is started a single time per run, at the first
    // text that needs the table.
    static const QString chars = [] {
        const zrn::test::Run r = zrn::test::run(QStringLiteral("/usr/bin/python3"),
            { QStringLiteral("-c"),
                QStringLiteral("import sys\n"
                               "sys.stdout.buffer.write(''.join(bytes([b]).decode('cp1251', "
                               "'replace') if b != 0x98 else '\\x98' for b in range(256))"
                               ".encode('utf-16-le'))\n") });
        // Each of the 256 characters takes one UTF-16 unit, so 512 bytes of output make 256
        // QChars. The bytes are written low byte first, which suits a little-endian machine.
        // QString copies them, so the table outlives the process result.
        const QString all
            = QString(reinterpret_cast<const QChar *>(r.out.constData()), r.out.size() / 2);
        // Without the full table no text could be checked, and a shorter one would put at() out of
        // range, so the whole program stops here.
        if (all.size() != 256)
            qFatal("python3 did not tell code page 1251: %s", r.err.constData());
        return all;
    }();
    return chars;
}

QString plainText(QByteArray v)
{
    // Only the end is trimmed, of blanks and NULs in any mixture. Leading blanks belong to the
    // value.
    while (!v.isEmpty() && (v.back() == ' ' || v.back() == '\0'))
        v.chop(1);
    // With nothing left to add, this stays a null string. That serves as the wanted value, since
    // Qt compares null and empty strings as equal.
    QString out;
    // The cast matters where char is signed: byte 0xC0 would otherwise become a negative index.
    for (char c : v)
        out += cp1251Chars().at(uchar(c));
    return out;
}

// Looks at the first byte only. A question mark, a blank or any other letter gives an invalid
// QVariant, which is not the same as false.
QVariant plainLogical(const QByteArray &v)
{
    if (v.isEmpty())
        return {};
    if (QByteArray("TtYy").contains(v[0]))
        return true;
    if (QByteArray("FfNn").contains(v[0]))
        return false;
    return {};
}

// Picks the plain reader by the field's type letter. A letter without a case of its own is read as
// text, which the 'X' row of field_data() relies on.
QVariant plain(char type, const QByteArray &v)
{
    switch (type) {
    case 'N':
    case 'F':
        return plainNumber(v);
    case 'D':
        return plainDate(v);
    case 'L':
        return plainLogical(v);
    default:
        return plainText(v);
    }
}

QVariant decoded(char type, const QByteArray &stored)
{
    // The field in the middle of a record, with other bytes around it.
    const Field f { QStringLiteral("F"), type, int(stored.size()), 0, 3 };
    // The three bytes in front match the field's offset of 3. The neighbours '7' and '1' are
    // digits on purpose: a decoder that reads one byte outside a number field changes the value
    // and is noticed.
    return decode(f, QByteArray("*7x") + stored + QByteArray("19"));
}

// The same value and type, a double to its last bit and sign (-0 stays -0).
QString differs(const QVariant &got, const QVariant &want)
{
    // The types are compared first, so no conversion inside QVariant can make an integer 5 pass
    // for a double 5.0, or an invalid value for an empty text.
    if (got.isValid() != want.isValid() || got.typeId() != want.typeId())
        return QStringLiteral("type %1, wanted %2").arg(got.typeName(), want.typeName());
    if (got.typeId() == QMetaType::Double) {
        const double a = got.toDouble(), b = want.toDouble();
        // Comparing with == would take -0.0 and 0.0 as the same. Seventeen significant digits in
        // the message are enough to tell any two different doubles apart.
        if (std::memcmp(&a, &b, sizeof a) != 0)
            return QStringLiteral("%1, wanted %2").arg(a, 0, 'g', 17).arg(b, 0, 'g', 17);
        return {};
    }
    if (got != want)
        return QStringLiteral("%1, wanted %2").arg(got.toString(), want.toString());
    // Needed because the comparison above lets a null string pass for an empty one. Only the
    // decoded value is held to this, not the wanted one.
    if (got.typeId() == QMetaType::QString && got.toString().isNull())
        return QStringLiteral("a null string, wanted an empty one");
    return {};
}

// Pads with zeros but never cuts, so the result has eight bytes only while the year fits four
// digits and the month and day two each. No check of the calendar is made: month 13 is passed on
// as it is.
QByteArray dateBytes(int y, int m, int d)
{
    return QByteArray::number(y).rightJustified(4, '0')
        + QByteArray::number(m).rightJustified(2, '0')
        + QByteArray::number(d).rightJustified(2, '0');
}

} // namespace

// Qt Test runs the private slots as tests, and a slot whose name ends in _data supplies the rows
// for the slot named without it. The tests that need a table make it in a temporary directory of
// their own, so none depends on another having run.
class TestFieldDecode : public QObject
{
    Q_OBJECT

private slots:
    void field_data();
    void field();
    void numbersAsThePlainReader();
    void everyDate();
    void everyByteOfText();
    void textInAnyCodePageTableReadsAs1251_data();
    void textInAnyCodePageTableReadsAs1251();
    void readAllVisitsEveryRecordOnce_data();
    void readAllVisitsEveryRecordOnce();
    void visitorFailureIsThrown();
    void readAllWhileThePoolIsBusy_data();
    void readAllWhileThePoolIsBusy();
    void pythonDbfTableReadBackWhole();
};

void TestFieldDecode::field_data()
{
    QTest::addColumn<char>("type");
    QTest::addColumn<QByteArray>("stored");
    QTest::addColumn<QVariant>("read");

    // An invalid QVariant: the field holds no value. Texts never use it, as a blank text reads as
    // an empty string.
    const QVariant none;
    // Numbers
    QTest::newRow("N blank") << 'N' << QByteArray("          ") << none;
    QTest::newRow("N amount") << 'N' << QByteArray("        1234.56") << QVariant(1234.56);
    QTest::newRow("N whole") << 'N' << QByteArray("     7") << QVariant(7.0);
    QTest::newRow("N negative") << 'N' << QByteArray("   -0.01") << QVariant(-0.01);
    // The wanted value is a negative zero, and differs() compares the sign bit too.
    QTest::newRow("N minus zero") << 'N' << QByteArray("  -0.00") << QVariant(-0.0);
    QTest::newRow("N plus") << 'N' << QByteArray("  +12.5") << QVariant(12.5);
    QTest::newRow("N comma") << 'N' << QByteArray("   12,50") << QVariant(12.5);
    QTest::newRow("N left aligned") << 'N' << QByteArray("42      ") << QVariant(42.0);
    QTest::newRow("N tab around") << 'N' << QByteArray("\t3.5\t") << QVariant(3.5);
    QTest::newRow("N point last") << 'N' << QByteArray("   5.") << QVariant(5.0);
    QTest::newRow("N point first") << 'N' << QByteArray("   .25") << QVariant(0.25);
    QTest::newRow("N minus point first") << 'N' << QByteArray("  -.5") << QVariant(-0.5);
    // Without its point this is 99999999999999999, above 2^53 = 9007199254740992, so the digits do
    // not fit a double exactly and dividing them by 100 is not sure to give the nearest value.
    QTest::newRow("N largest amount")
        << 'N' << QByteArray("999999999999999.99") << QVariant(999999999999999.99);
    // Doubles of this size are 2 apart, so the odd number cannot be held and is rounded to
    // 12345678901234568. The compiler rounds the literal the same way.
    QTest::newRow("N 17 digits") << 'N' << QByteArray("12345678901234567")
                                 << QVariant(12345678901234567.0);
    // Larger than a signed 64-bit integer can hold (9223372036854775807), so gathering the digits
    // in one would overflow.
    QTest::newRow("N 20 digits") << 'N' << QByteArray("12345678901234567890")
                                 << QVariant(12345678901234567890.0);
    // Long in characters but only two significant digits: a limit on the length of the field must
    // not be taken for a limit on the value.
    QTest::newRow("N leading zeros")
        << 'N' << QByteArray("0000000000000000000001.5") << QVariant(1.5);
    QTest::newRow("N many decimals")
        << 'N' << QByteArray("0.0000000000000000000000001") << QVariant(1e-25);
    QTest::newRow("N tenth") << 'N' << QByteArray("0.1") << QVariant(0.1);
    QTest::newRow("N exponent") << 'F' << QByteArray("  1.5E3") << QVariant(1500.0);
    QTest::newRow("N stars") << 'N' << QByteArray("******") << none;
    QTest::newRow("N stars around") << 'N' << QByteArray("**12**") << QVariant(12.0);
    QTest::newRow("N sign only") << 'N' << QByteArray("    -") << none;
    QTest::newRow("N point only") << 'N' << QByteArray("    .") << none;
    QTest::newRow("N plus minus") << 'N' << QByteArray(" +-5") << QVariant(-5.0);
    QTest::newRow("N minus plus") << 'N' << QByteArray(" -+5") << none;
    QTest::newRow("N two points") << 'N' << QByteArray("1.2.3") << none;
    QTest::newRow("N comma and point") << 'N' << QByteArray("1,234.5") << none;
    QTest::newRow("N blank inside") << 'N' << QByteArray(" 12 34") << none;
    QTest::newRow("N letters") << 'N' << QByteArray("  12a ") << none;
    // The length is given because a QByteArray made from a plain literal would end at the first
    // NUL and be empty.
    QTest::newRow("N NULs") << 'N' << QByteArray("\0\0\0\0", 4) << none;
    QTest::newRow("N nan") << 'N' << QByteArray("   nan") << none;
    QTest::newRow("N inf") << 'N' << QByteArray("   inf") << none;
    QTest::newRow("N too large") << 'N' << QByteArray("1e999") << none;
    // Dates
    QTest::newRow("D date") << 'D' << QByteArray("20240305") << QVariant(QDate(2024, 3, 5));
    QTest::newRow("D first day") << 'D' << QByteArray("00010101") << QVariant(QDate(1, 1, 1));
    QTest::newRow("D last day") << 'D' << QByteArray("99991231") << QVariant(QDate(9999, 12, 31));
    QTest::newRow("D leap day") << 'D' << QByteArray("20000229") << QVariant(QDate(2000, 2, 29));
    // 1900 divides by 100 but not by 400 and has no 29 February, while 2000 in the row above
    // divides by 400 and has one.
    QTest::newRow("D century no leap") << 'D' << QByteArray("19000229") << none;
    QTest::newRow("D blank") << 'D' << QByteArray("        ") << none;
    QTest::newRow("D zeros") << 'D' << QByteArray("00000000") << none;
    QTest::newRow("D year zero") << 'D' << QByteArray("00000101") << none;
    QTest::newRow("D month 13") << 'D' << QByteArray("20241305") << none;
    QTest::newRow("D month 0") << 'D' << QByteArray("20240005") << none;
    QTest::newRow("D day 0") << 'D' << QByteArray("20240300") << none;
    QTest::newRow("D april 31") << 'D' << QByteArray("20240431") << none;
    QTest::newRow("D blanks in parts")
        << 'D' << QByteArray("2024 3 5") << QVariant(QDate(2024, 3, 5));
    QTest::newRow("D letters") << 'D' << QByteArray("2024AB05") << none;
    QTest::newRow("D dotted") << 'D' << QByteArray("05.03.24") << none;
    QTest::newRow("D short") << 'D' << QByteArray("2024030") << none;
    QTest::newRow("D longer field")
        << 'D' << QByteArray("20240305  ") << QVariant(QDate(2024, 3, 5));
    // Logicals
    QTest::newRow("L T") << 'L' << QByteArray("T") << QVariant(true);
    QTest::newRow("L y") << 'L' << QByteArray("y") << QVariant(true);
    QTest::newRow("L F") << 'L' << QByteArray("F") << QVariant(false);
    QTest::newRow("L n") << 'L' << QByteArray("n") << QVariant(false);
    QTest::newRow("L ?") << 'L' << QByteArray("?") << none;
    QTest::newRow("L blank") << 'L' << QByteArray(" ") << none;
    QTest::newRow("L other") << 'L' << QByteArray("X") << none;
    // Texts
    QTest::newRow("C blank") << 'C' << QByteArray(20, ' ') << QVariant(QString(""));
    QTest::newRow("C NULs") << 'C' << QByteArray(9, '\0') << QVariant(QString(""));
    QTest::newRow("C ASCII") << 'C' << QByteArray("044525225")
                             << QVariant(QStringLiteral("044525225"));
    QTest::newRow("C leading blanks kept")
        << 'C' << QByteArray("  ab   ") << QVariant(QStringLiteral("  ab"));
    // The digit 1 after the number sign is written as \x31 because a hex escape runs on over every
    // hex digit: "\xB91" would be read as one oversized character.
    QTest::newRow("C Cyrillic") << 'C'
                                << QByteArray("\xCF\xF0\xE8\xE2\xE5\xF2 \xB9\x31 \xB8\xA8   ")
                                << QVariant(QStringLiteral("Привет №1 ёЁ"));
    // The first byte above 0x7F is the ninth, so a decoder that takes eight ASCII bytes in one
    // step must still convert what follows. The next row has the same with a single byte left
    // over.
    QTest::newRow("C Cyrillic after eight ASCII")
        << 'C' << QByteArray("ABCDEFGH\xC0\xE1") << QVariant(QStringLiteral("ABCDEFGHАб"));
    QTest::newRow("C Cyrillic last of nine")
        << 'C' << QByteArray("12345678\xFF") << QVariant(QStringLiteral("12345678я"));
    QTest::newRow("C unassigned byte")
        << 'C' << QByteArray("a\x98") << QVariant(QStringLiteral("a") + QChar(0x98));
    QTest::newRow("C wide, blanks past 8")
        << 'C' << QByteArray("x") + QByteArray(249, ' ') << QVariant(QStringLiteral("x"));
    QTest::newRow("C other type as text")
        << 'X' << QByteArray("raw  ") << QVariant(QStringLiteral("raw"));
}

// Each stored shape reads as the value given, and as the plain reader reads it.
void TestFieldDecode::field()
{
    QFETCH(char, type);
    QFETCH(QByteArray, stored);
    QFETCH(QVariant, read);

    // Checked twice, against the value written in the row and against the plain reader. This also
    // tests the plain reader itself, on which the generated cases below depend.
    const QVariant got = decoded(type, stored);
    const QString wrong = differs(got, read);
    QVERIFY2(wrong.isEmpty(), qPrintable(wrong));
    const QString unlike = differs(got, plain(type, stored));
    QVERIFY2(unlike.isEmpty(), qPrintable(unlike));

    // The other ways in see the same value.
    const Field f { QStringLiteral("F"), type, int(stored.size()), 0, 0 };
    // The stored bytes are passed alone here, so the field's offset is 0, unlike in decoded().
    double number = 0;
    const bool isNumber = decodeNumber(f, stored, number);
    if (type == 'N' || type == 'F') {
        QCOMPARE(isNumber, read.isValid());
        // Adding 0.0 turns a negative zero into a plain one, so the sign of zero is not asked of
        // decodeNumber.
        if (isNumber)
            QCOMPARE(number, read.toDouble() + 0.0);
    } else if (type == 'D') {
        // For a date decodeNumber gives the Julian day number, and false exactly where decode
        // gives no date.
        QCOMPARE(isNumber, read.isValid());
        if (isNumber)
            QCOMPARE(qint64(number), read.toDate().toJulianDay());
    } else if (type == 'C') {
        QCOMPARE(decodeText(f, stored), read.toString());
    }
}

// Many numbers as fields hold them, and as damaged files hold them, read
// exactly as the full conversion reads them, to the last bit.
void TestFieldDecode::numbersAsThePlainReader()
{
    // A fixed seed gives the same numbers on every run, so a failure can be repeated.
    QRandomGenerator rng(25);
    // The digits stand four times over, 40 of the 48 characters, so five draws in six give a digit
    // and a good share of the strings are real numbers rather than plain refusals.
    const QByteArray alphabet("0123456789012345678901234567890123456789 .,-+*eE");
    int failures = 0;
    auto check = [&](const QByteArray &stored) {
        const QString wrong = differs(decoded('N', stored), plainNumber(stored));
        // The counter moves only on a failure and goes on past ten: the log stays short while the
        // final count covers them all.
        if (!wrong.isEmpty() && ++failures <= 10)
            qWarning("\"%s\": %s", stored.constData(), qPrintable(wrong));
    };
    for (int i = 0; i < 100000; ++i) {
        // Amounts as the engine writes them, whole and with decimals.
        const int decimals = int(rng.bounded(0, 6));
        // The upper bounds are not included, so there are 0 to 5 decimals and powers from 10^0 to
        // 10^16. Taking away 0.3 makes about three values in ten negative. The longest, such as
        // -2999999999999999.12345, exceed 20 characters and are kept whole, as rightJustified does
        // not cut.
        const double value = (rng.generateDouble() - 0.3) * std::pow(10.0, rng.bounded(0, 17));
        check(QByteArray::number(value, 'f', decimals).rightJustified(20, ' '));
        // Anything from the characters a number field may hold.
        QByteArray junk;
        const int length = int(rng.bounded(1, 24));
        for (int k = 0; k < length; ++k)
            junk += alphabet.at(int(rng.bounded(alphabet.size())));
        check(junk);
    }
    // At the edge of what a double's 53 bits hold as digits.
    for (qint64 digits : { (qint64(1) << 53) - 1, qint64(1) << 53, (qint64(1) << 53) + 1 }) {
        // The numbers have 16 digits, so the point moves from behind the last one
        // ("9007199254740992.") to before the first (".9007199254740992"). 2^53 + 1 is the first
        // whole number a double cannot hold, and with the point last it must round to 2^53.
        for (int point = 0; point < 17; ++point) {
            QByteArray s = QByteArray::number(digits);
            s.insert(s.size() - point, '.');
            check(s);
            check("-" + s);
        }
    }
    QCOMPARE(failures, 0);
}

// Every day of the years a field holds, and every month and day number of a
// few years, as the calendar has them.
void TestFieldDecode::everyDate()
{
    int failures = 0;
    auto check = [&](const QByteArray &stored, const QVariant &want) {
        const QString wrong = differs(decoded('D', stored), want);
        if (!wrong.isEmpty() && ++failures <= 10)
            qWarning("%s: %s", stored.constData(), qPrintable(wrong));
    };
    // Goes day by day from 1800 to 2200 and in steps of 13 days outside those years, which keeps
    // the run short while still landing on changing days of the month.
    for (QDate d(1, 1, 1); d.year() <= 9999;
         d = d.addDays(d.year() < 1800 || d.year() > 2200 ? 13 : 1)) {
        // The wanted value is the QDate itself and not plainDate's reading, so this sweep does not
        // depend on the plain reader.
        check(dateBytes(d.year(), d.month(), d.day()), d);
        if (d == QDate(9999, 12, 31))
            break;
    }
    for (int y : { 1, 4, 100, 1600, 1900, 2000, 2023, 2024, 2100, 9999 }) {
        // All 10000 pairs of two-digit month and day for each year, most of them no date. The
        // years cover both sides of the leap rule: 4, 1600, 2000 and 2024 are leap years, while
        // 100, 1900 and 2100 are not.
        for (int m = 0; m <= 99; ++m) {
            for (int d = 0; d <= 99; ++d)
                check(dateBytes(y, m, d), plainDate(dateBytes(y, m, d)));
        }
    }
    QCOMPARE(failures, 0);
}

// Every byte at every place of a text of up to 17 bytes (past an eight-byte
// step), as code page 1251 has it.
void TestFieldDecode::everyByteOfText()
{
    int failures = 0;
    for (int length = 1; length <= 17; ++length) {
        for (int at = 0; at < length; ++at) {
            // Starts at 1, so NUL is left out. A blank in the last place is trimmed by both
            // readers, and at length 1 it leaves an empty text, which must not come back null.
            for (int b = 1; b < 256; ++b) {
                QByteArray stored(length, 'a');
                stored[at] = char(b);
                const QString wrong = differs(decoded('C', stored), QVariant(plainText(stored)));
                if (!wrong.isEmpty() && ++failures <= 10)
                    qWarning("byte %02x at %d of %d: %s", b, at, length, qPrintable(wrong));
            }
        }
    }
    QCOMPARE(failures, 0);
}

void TestFieldDecode::textInAnyCodePageTableReadsAs1251_data()
{
    QTest::addColumn<int>("languageDriver");
    QTest::newRow("Windows Cyrillic 0xC9") << 0xC9;
    QTest::newRow("DOS Russian 0x26") << 0x26;
    QTest::newRow("DOS Cyrillic 0x65") << 0x65;
    QTest::newRow("none 0x00") << 0x00;
}

// The engine reads a text's bytes as code page 1251 whatever the table's
// language byte says: a directory in 866 is converted by the import when
// its option asks, and reading it here as well would convert it twice.
void TestFieldDecode::textInAnyCodePageTableReadsAs1251()
{
    QFETCH(int, languageDriver);
    QTemporaryDir dir;
    const QString path = dir.filePath(QStringLiteral("t.dbf"));
    Table::create(path, { { QStringLiteral("NAME"), 'C', 12, 0 } }, quint8(languageDriver));
    {
        Table t;
        t.open(path);
        // Byte 0 of a record is the deletion mark, so the field's bytes begin at 1. Nine of its
        // twelve are filled, and the blanks after them are trimmed on reading.
        QByteArray r = t.blankRecord();
        // "Банк" in 866, then in 1251
        std::memcpy(r.data() + 1, "\x81\xA0\xAD\xAA \xC1\xE0\xED\xEA", 9);
        t.append(r);
    }
    Table t;
    t.open(path);
    // Shows that the language byte really reached the file; otherwise the four rows would all test
    // the same table.
    QCOMPARE(t.languageDriver(), quint8(languageDriver));
    const QVariant v = decode(t.field(0), t.readRecord(0));
    QCOMPARE(v, QVariant(plainText("\x81\xA0\xAD\xAA \xC1\xE0\xED\xEA")));
    // Only the 1251 half comes out as the word. The 866 half must read as whatever characters 1251
    // gives those bytes.
    QVERIFY(v.toString().endsWith(QStringLiteral(" Банк")));
}

void TestFieldDecode::readAllVisitsEveryRecordOnce_data()
{
    QTest::addColumn<int>("records");
    QTest::addColumn<int>("width");
    QTest::newRow("none") << 0 << 100;
    QTest::newRow("one") << 1 << 100;
    QTest::newRow("small, one part") << 500 << 1000;
    // Several megabytes: parts on several threads, records of an odd length
    // lying across the parts' boundaries.
    QTest::newRow("several parts, odd length") << 6000 << 1413;
    QTest::newRow("several parts, long records") << 700 << 15000;
}

// The records handed to the visitor are the records of the file, each once,
// with its index, whatever the threads.
void TestFieldDecode::readAllVisitsEveryRecordOnce()
{
    QFETCH(int, records);
    QFETCH(int, width);
    QTemporaryDir dir;
    const QString path = dir.filePath(QStringLiteral("t.dbf"));
    QList<FieldSpec> specs { { QStringLiteral("N_REC"), 'N', 10, 0 } };
    // The deletion mark and the ten digits of N_REC take 11 bytes, and text fields of at most 254
    // fill the rest. For 1413 that leaves 1402: five fields of 254 and one of 132.
    for (int left = width - 11, k = 0; left > 0; left -= 254, ++k)
        specs.append({ QStringLiteral("T%1").arg(k), 'C', std::min(left, 254), 0 });
    Table::create(path, specs);
    {
        Table t;
        t.open(path, Table::Mode::Exclusive);
        QByteArray all;
        for (int i = 0; i < records; ++i) {
            QByteArray r = t.blankRecord();
            encode(t.field(0), r, double(i));
            encode(t.field(1), r, QStringLiteral("запись %1").arg(i));
            all += r;
        }
        t.replaceRecords(all);
    }
    Table t;
    t.open(path);
    // Confirms the sum above, since the visitor below cuts the parts by width.
    QCOMPARE(t.recordLength(), width);
    std::mutex lock;
    // Visits are counted per record because a total alone would not show one record seen twice and
    // another missed.
    std::vector<int> seen(size_t(records), 0);
    std::atomic<int> wrong { 0 };
    QByteArray all;
    t.readAll(all, [&](int first, QByteArrayView part) {
        if (part.size() % width != 0)
            ++wrong;
        for (qsizetype at = 0; at + width <= part.size(); at += width) {
            // The visitor is told the index of the part's first record, so the fourth record of a
            // part that starts at 3000 has index 3003.
            const int index = first + int(at / width);
            const QByteArrayView record = part.sliced(at, width);
            // The bytes are those of the whole read, and the record's own.
            if (record.data() != all.constData() + qsizetype(index) * width
                || decode(t.field(0), record).toInt() != index
                || decode(t.field(1), record).toString() != QStringLiteral("запись %1").arg(index))
                ++wrong;
            // Visitors may run at the same time, so the counts need the lock. Decoding is done
            // before it is taken, and wrong is atomic and needs none.
            const std::lock_guard<std::mutex> hold(lock);
            if (index < 0 || index >= records)
                ++wrong;
            else
                ++seen[size_t(index)];
        }
    });
    QCOMPARE(wrong.load(), 0);
    QCOMPARE(all.size(), qsizetype(records) * width);
    QCOMPARE(int(std::count(seen.begin(), seen.end(), 1)), records);
}

// A visitor that fails on another thread fails the read, once, here.
void TestFieldDecode::visitorFailureIsThrown()
{
    QTemporaryDir dir;
    const QString path = dir.filePath(QStringLiteral("t.dbf"));
    Table::create(path, { { QStringLiteral("T"), 'C', 250, 0 } });
    {
        Table t;
        t.open(path, Table::Mode::Exclusive);
        // One deletion mark and 250 bytes of text make 251, and 40000 records about 10 MB, enough
        // for the read to be split.
        t.replaceRecords(QByteArray(251 * 40000, ' '));
    }
    Table t;
    t.open(path);
    QByteArray all;
    QString told;
    try {
        // The part that holds record 20 000, wherever the parts begin.
        t.readAll(all, [&](int first, QByteArrayView part) {
            // The range includes its first record and excludes its end, so just one part holds
            // record 20000 and just one visitor throws.
            if (first <= 20000 && 20000 < first + part.size() / 251)
                throw zrn::DbError(QStringLiteral("отказ на части с записи %1").arg(first));
        });
    } catch (const zrn::DbError &e) {
        // Without an exception of this very type, told stays empty and the check below fails.
        told = e.text();
    }
    QVERIFY2(told.startsWith(QStringLiteral("отказ на части с записи ")), qPrintable(told));
    // The table reads on as before.
    t.readAll(all);
    QCOMPARE(all.size(), qsizetype(251) * 40000);
}

void TestFieldDecode::readAllWhileThePoolIsBusy_data()
{
    QTest::addColumn<bool>("fromThePool");
    QTest::newRow("every pool thread taken") << false;
    QTest::newRow("read on the pool's last free thread") << true;
}

// The read shares its pieces with the program's thread pool, which other
// work may hold whole (or which the reader itself may be on): the read then
// goes on alone rather than waiting for a thread that never comes free.
void TestFieldDecode::readAllWhileThePoolIsBusy()
{
    QFETCH(bool, fromThePool);
    QTemporaryDir dir;
    const QString path = dir.filePath(QStringLiteral("t.dbf"));
    // The same size as the row of several parts above, about 8.5 MB, so that there are pieces to
    // share.
    constexpr int Records = 6000;
    constexpr int Width = 1413;
    QList<FieldSpec> specs { { QStringLiteral("N_REC"), 'N', 10, 0 } };
    for (int left = Width - 11, k = 0; left > 0; left -= 254, ++k)
        specs.append({ QStringLiteral("T%1").arg(k), 'C', std::min(left, 254), 0 });
    Table::create(path, specs);
    {
        Table t;
        t.open(path, Table::Mode::Exclusive);
        QByteArray all;
        for (int i = 0; i < Records; ++i) {
            QByteArray r = t.blankRecord();
            encode(t.field(0), r, double(i));
            all += r;
        }
        t.replaceRecords(all);
    }

    QThreadPool *pool = QThreadPool::globalInstance();
    // Either every thread of the pool is held, or all but the one that the reader itself will then
    // occupy.
    const int held = pool->maxThreadCount() - (fromThePool ? 1 : 0);
    // Each task reports on running that it has its thread, then stays on gate until the test lets
    // it go.
    QSemaphore running, gate;
    for (int i = 0; i < held; ++i) {
        pool->start([&] {
            running.release();
            gate.acquire();
        });
    }
    // The read must not start before the threads are really taken, or it would find some free. On
    // a timeout the tasks are released and awaited before the test is left, because they refer to
    // semaphores on this stack.
    if (!running.tryAcquire(held, 10000)) {
        gate.release(held);
        pool->waitForDone();
        QFAIL("the pool's threads did not start");
    }

    std::atomic<int> visited { 0 }, wrong { 0 };
    // Opens a table of its own, so it can be called on this thread or on one of the pool's.
    auto read = [&] {
        Table t;
        t.open(path);
        QByteArray all;
        t.readAll(all, [&](int first, QByteArrayView part) {
            for (qsizetype at = 0; at < part.size(); at += Width) {
                if (decode(t.field(0), part.sliced(at, Width)).toInt() != first + at / Width)
                    ++wrong;
                ++visited;
            }
        });
    };
    bool ended = true;
    QSemaphore done;
    if (fromThePool) {
        pool->start([&] {
            read();
            done.release();
        });
        // The wait is limited, so a reader that hangs on the pool shows as a failure instead of
        // stopping the test here.
        ended = done.tryAcquire(1, 20000);
    } else {
        read();
    }
    // Must come before the checks: a failed QVERIFY leaves the function at once, and tasks still
    // running would then use locals that are gone. Freeing the threads also lets a reader that was
    // waiting for one finish.
    gate.release(held);
    pool->waitForDone();
    QVERIFY(ended);
    QCOMPARE(wrong.load(), 0);
    QCOMPARE(visited.load(), Records);
}

// A table another program wrote, read back whole on the read's threads:
// every value as that program stored it.
void TestFieldDecode::pythonDbfTableReadBackWhole()
{
    QTemporaryDir dir;
    const QString path = dir.filePath(QStringLiteral("py.dbf"));
    // The columns and the deletion mark make 1237 bytes, so 4000 rows give 4948000, above the
    // 4194304 asked for below; fewer rows or narrower columns could fall under it. Amounts are
    // rounded to the decimals of their columns, so the stored digits and the printed JSON name the
    // same double. Blank values come at different intervals (11, 3, 7, 5), so they meet in many
    // combinations.
    const QString script = QStringLiteral(
        "import dbf, datetime, json, random, sys\n"
        "random.seed(807)\n"
        "t = dbf.Table(sys.argv[1], 'NAME C(160); NAZN C(250); BIC C(9); SUMD N(18,2); "
        "N_REC N(10,0); NDS N(6,2); RATE F(12,4); D D; L L; NOTE C(254); MORE C(254); LAST "
        "C(254)', "
        "codepage='cp1251')\n"
        "t.open(dbf.READ_WRITE)\n"
        "names = ['ООО «Ромашка»', 'Ёлкин Артём', 'ПАО СБЕРБАНК', 'ip', '']\n"
        "rows = []\n"
        "for i in range(4000):\n"
        "    blank = i % 11 == 0\n"
        "    sumd = None if blank else round(random.uniform(-1e6, 1e12), 2)\n"
        "    nds = None if i % 3 else 20.0\n"
        "    rate = None if blank else round(random.uniform(-999, 9999), 4)\n"
        "    d = None if i % 7 == 0 else datetime.date(1990, 1, 1) + datetime.timedelta(days=i * "
        "3)\n"
        "    l = None if i % 5 == 0 else i % 2 == 0\n"
        "    name = names[i % len(names)] + (' %d' % i if names[i % len(names)] else '')\n"
        "    nazn = 'Оплата по счёту №%d, в т.ч. НДС 20%%' % i\n"
        "    bic = '04%07d' % i\n"
        "    t.append((name, nazn, bic, sumd, i, nds, rate, d, l, '', 'x' * (i % 254), 'Я'))\n"
        "    rows.append([name, nazn, bic, sumd, i, nds, rate, d.isoformat() if d else None, l, "
        "'', 'x' * (i % 254), 'Я'])\n"
        "t.close()\n"
        "print(json.dumps(rows))\n");
    const zrn::test::Run run = zrn::test::run(
        QStringLiteral("/usr/bin/python3"), { QStringLiteral("-c"), script, path });
    QVERIFY2(run.exitCode == 0, run.err.constData());
    // Output that is not pure JSON parses to an empty array, which the count of rows then catches.
    const QJsonArray rows = QJsonDocument::fromJson(run.out).array();
    QCOMPARE(rows.size(), 4000);

    Table t;
    t.open(path);
    QCOMPARE(t.fields().size(), 12);
    // Large enough for the read to be shared among threads.
    QVERIFY(qint64(t.recordCount()) * t.recordLength() > (4 << 20));
    const int rl = t.recordLength();
    // Sized before the read, so the vector never moves while the threads fill it. Each record
    // belongs to one part, so no two threads touch the same row and no lock is needed.
    std::vector<QVariantList> values(size_t(t.recordCount()));
    QByteArray all;
    t.readAll(all, [&](int first, QByteArrayView part) {
        for (qsizetype at = 0; at < part.size(); at += rl) {
            QVariantList &row = values[size_t(first + at / rl)];
            for (const Field &f : t.fields())
                row.append(decode(f, part.sliced(at, rl)));
        }
    });
    int failures = 0;
    for (int i = 0; i < rows.size(); ++i) {
        const QJsonArray want = rows.at(i).toArray();
        const QVariantList &got = values[size_t(i)];
        for (int k = 0; k < t.fields().size(); ++k) {
            const Field &f = t.field(k);
            const QJsonValue w = want.at(k);
            // A null stands for an empty field: no value for numbers, dates and logicals, but an
            // empty string for a text.
            QVariant expected;
            if (w.isNull())
                expected = f.type == 'C' ? QVariant(QString("")) : QVariant();
            else if (f.type == 'C')
                expected = w.toString();
            else if (f.type == 'D')
                expected = QDate::fromString(w.toString(), Qt::ISODate);
            else if (f.type == 'L')
                expected = w.toBool();
            else
                expected = w.toDouble();
            // value(k) gives an invalid QVariant when the row is too short, so a record that was
            // not visited shows up as wrong values and not as an access out of range.
            const QString wrong = differs(got.value(k), expected);
            if (!wrong.isEmpty() && ++failures <= 10)
                qWarning("row %d, %s: %s", i, qPrintable(f.name), qPrintable(wrong));
        }
    }
    QCOMPARE(failures, 0);
}

// Starts the tests with a QCoreApplication, without a display. The .moc file is included below
// because the Q_OBJECT class is declared in this source file and not in a header.
QTEST_GUILESS_MAIN(TestFieldDecode)
#include "tst_fielddecode.moc"
