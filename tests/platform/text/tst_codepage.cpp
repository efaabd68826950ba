/*
 * Tests the conversions between Windows-1251, DOS code page 866 and Unicode, and the
 * case-insensitive comparison of Cyrillic and Latin text. Expected values come from literal
 * tables, from arithmetic on the code page layout, or from a slower path that takes a text one
 * character at a time and must agree with the whole-text call. Random texts use fixed seeds, so a
 * failing input comes back on the next run. The last test ties the byte rank table to
 * compareNoCase, so the two orders cannot drift apart unnoticed. The slots share no state and may
 * run in any order.
 */
#include "platform/text/codepage.h"

#include <QRandomGenerator>
#include <QSet>
#include <QTest>

#include <algorithm>
#include <cstring>

using namespace zrn::text;

// QTest runs the private slots in declaration order. A slot whose name ends in _data fills the
// table for the slot without the suffix, which then runs once per row.
class TestCodepage : public QObject
{
    Q_OBJECT

private slots:
    void cp1251IsBijection();
    void cp1251Letters_data();
    void cp1251Letters();
    void cp1251TextsAsByteByByte_data();
    void cp1251TextsAsByteByByte();
    void cp1251Unmappable_data();
    void cp1251Unmappable();
    void cp1251EncodesTextsAsItsCharacters();
    void cp866Letters_data();
    void cp866Letters();
    void oemToAnsiAlphabet();
    void oemToAnsiAsciiUnchanged();
    void oemToAnsiBestFit_data();
    void oemToAnsiBestFit();
    void oemToAnsiBoxDrawingIsAscii();
    void compareNoCase_data();
    void compareNoCase();
    void startsWithNoCase_data();
    void startsWithNoCase();
    void foldRanksOrderAsCompareNoCase();
};

// Proves that 256 bytes give 256 distinct characters and that encoding leads back to the same
// bytes. The size is checked first because a failed QCOMPARE leaves the function, so the indexing
// further down stays in range.
void TestCodepage::cp1251IsBijection()
{
    QByteArray all;
    for (int b = 0; b < 256; ++b)
        all.append(char(b));

    // The input starts with byte 0, so a decoder that stopped at a terminator would already fail
    // the size check.
    const QString decoded = fromCp1251(all);
    QCOMPARE(decoded.size(), 256);
    // The set drops duplicates: two bytes decoding to one character would leave 255 or fewer.
    QCOMPARE(QSet<QChar>(decoded.begin(), decoded.end()).size(), 256);
    QCOMPARE(toCp1251(decoded), all);
    for (int b = 0; b < 256; ++b) {
        QCOMPARE(fromCp1251(QByteArray(1, char(b))), QString(decoded[b]));
        QCOMPARE(cp1251Byte(decoded[b]), b);
    }
    // Decoding a mixed text goes through the same table as single bytes.
    QCOMPARE(fromCp1251(QByteArray("ab") + all), QStringLiteral("ab") + decoded);
}

void TestCodepage::cp1251Letters_data()
{
    QTest::addColumn<int>("byte");
    QTest::addColumn<QChar>("ch");
    QTest::newRow("А") << 0xC0 << QChar(u'А');
    QTest::newRow("я") << 0xFF << QChar(u'я');
    QTest::newRow("Ё") << 0xA8 << QChar(u'Ё');
    QTest::newRow("ё") << 0xB8 << QChar(u'ё');
    QTest::newRow("№") << 0xB9 << QChar(u'№');
    QTest::newRow("euro") << 0x88 << QChar(u'€');
    QTest::newRow("nbsp") << 0xA0 << QChar(u'\u00A0');
    // Windows-1251 assigns no character to 0x98. Mapping it to the control character with the same
    // number keeps the table reversible; a replacement character here would lose the byte on the
    // way back.
    QTest::newRow("unassigned") << 0x98 << QChar(u'\u0098');
    QTest::newRow("ascii") << 0x41 << QChar(u'A');
}

// Each row is checked three ways: decoding the byte, encoding the character as a text, and looking
// up the single character.
void TestCodepage::cp1251Letters()
{
    QFETCH(int, byte);
    QFETCH(QChar, ch);
    QCOMPARE(fromCp1251(QByteArray(1, char(byte))), QString(ch));
    QCOMPARE(toCp1251(QString(ch)), QByteArray(1, char(byte)));
    QCOMPARE(cp1251Byte(ch), byte);
}

void TestCodepage::cp1251TextsAsByteByByte_data()
{
    QTest::addColumn<QByteArray>("alphabet");
    QByteArray letters, ascii, others;
    // 0xC0 to 0xFF holds the 64 letters А to я in alphabetical order, without Ё and ё, which sit
    // among the other high bytes.
    for (int b = 0xC0; b < 0x100; ++b)
        letters.append(char(b));
    for (int b = 0x20; b < 0x80; ++b)
        ascii.append(char(b));
    for (int b = 0x80; b < 0xC0; ++b)
        others.append(char(b));
    QTest::newRow("letters") << letters;
    QTest::newRow("letters and ASCII") << letters + ascii;
    // Ё, №, quotes among the letters: the bytes of 0x80..0xBF that 1251
    // scatters over the table.
    QTest::newRow("letters and the other high bytes") << letters + others;
    // Adds Ё, ё, №, both angle quotes and a blank to the 64 letters, so about one byte in eleven
    // interrupts a run when the whole alphabet is drawn.
    QTest::newRow("letters and a few others") << letters + QByteArray("\xA8\xB8\xB9\xAB\xBB ");
    QByteArray every;
    for (int b = 0; b < 256; ++b)
        every.append(char(b));
    // The one row that brings in the control bytes 0x00 to 0x1F.
    QTest::newRow("every byte") << every;
}

// A text decoded whole reads as its bytes decoded one by one, wherever the
// runs of letters, ASCII and other bytes begin and end.
void TestCodepage::cp1251TextsAsByteByByte()
{
    QFETCH(QByteArray, alphabet);
    QRandomGenerator rng(1251);
    int failures = 0;
    for (int round = 0; round < 3000; ++round) {
        // Lengths run from 1 to 71, since the upper bound is exclusive. The buffer can start
        // uninitialized because the loop below writes each byte.
        QByteArray bytes(int(rng.bounded(1, 72)), Qt::Uninitialized);
        // Long runs from a part of the alphabet, then the whole of it.
        const int part = int(rng.bounded(1, int(alphabet.size()) + 1));
        // Odd rounds draw from the first part bytes of the alphabet, even rounds from all of it.
        // With letters and ASCII, a part of 64 or less gives nothing but letters, while the full
        // 160 bytes switch between the two kinds often.
        for (char &c : bytes)
            c = alphabet.at(int(rng.bounded(round % 2 ? part : int(alphabet.size()))));
        QString one;
        for (const char c : bytes)
            one += fromCp1251(QByteArray(1, c));
        // The counter moves only on a mismatch, because && stops before it otherwise. The first
        // five failing inputs are printed as hex, and the check after the loop fails the row once.
        if (fromCp1251(bytes) != one && ++failures <= 5)
            qWarning("%s", bytes.toHex(' ').constData());
    }
    QCOMPARE(failures, 0);
}

// A character without a 1251 byte becomes one question mark. A surrogate pair counts as one
// character, so the emoji's two UTF-16 units give a single mark.
void TestCodepage::cp1251Unmappable_data()
{
    QTest::addColumn<QString>("text");
    QTest::addColumn<QByteArray>("bytes");
    QTest::newRow("umlaut") << QStringLiteral("Grüße") << QByteArray("Gr??e");
    QTest::newRow("cjk") << QStringLiteral("中") << QByteArray("?");
    QTest::newRow("emoji is one character") << QStringLiteral("a😀b") << QByteArray("a?b");
    // The literal is split after \xB9 because a hex escape takes in all hex digits that follow:
    // joined, the digit 1 would become part of the escape.
    QTest::newRow("mixed") << QStringLiteral("Счёт №1 √") << QByteArray("\xD1\xF7\xB8\xF2 \xB9" "1 ?");
}

void TestCodepage::cp1251Unmappable()
{
    QFETCH(QString, text);
    QFETCH(QByteArray, bytes);
    QCOMPARE(toCp1251(text), bytes);
}

// Texts of every mix and length, ASCII and the letters side by side with
// the characters around them (Ё, №, U+040F, U+0450, a pair of surrogates
// across any boundary): each one's bytes are those of its characters one by
// one.
void TestCodepage::cp1251EncodesTextsAsItsCharacters()
{
    // U+040F and U+0450 stand directly before and after the run А to я (U+0410 to U+044F) and
    // catch a range check that is off by one. The surrogate halves are separate entries, so they
    // turn up alone, reversed and, when drawn one after the other, as a valid pair.
    const QList<char16_t> pool = {u'a', u'Z', u' ', u'0', u'\0', 0x7F, 0x80, u'А', u'я', u'Ж', 0x40F,
        0x450, u'Ё', u'ё', u'№', u'«', u'»', 0x00A0, u'€', u'ü', u'中', 0xD83D, 0xDE00, 0x8000, 0xFFFF};
    quint32 seed = 20261219;
    // A linear congruential generator that relies on unsigned wraparound at 32 bits. The shift
    // drops the low bits, which repeat with short periods, and bound must not be zero because it
    // is the divisor.
    auto next = [&seed](quint32 bound) {
        seed = seed * 1664525u + 1013904223u;
        return (seed >> 8) % bound;
    };
    for (int round = 0; round < 4000; ++round) {
        QString text;
        // From 0 to 39 units, so empty texts are included. About a quarter of the units come from
        // the pool; the rest are split evenly between the 64 letters and printable ASCII, blank to
        // tilde.
        const int length = int(next(40));
        // Mostly letters and ASCII, as names and purposes are, now and then another.
        for (int k = 0; k < length; ++k)
            text += QChar(next(4) == 0 ? pool[next(quint32(pool.size()))]
                                       : (next(2) ? char16_t(u'А' + next(64)) : char16_t(u' ' + next(95))));
        QByteArray expected;
        for (int k = 0; k < text.size(); ++k) {
            // A negative result means that the character has no byte in the code page; byte 0 is a
            // valid answer for U+0000, hence the test for b >= 0.
            const int b = cp1251Byte(text[k]);
            if (b >= 0) {
                expected += char(b);
                continue;
            }
            expected += '?';
            if (text[k].isHighSurrogate() && k + 1 < text.size() && text[k + 1].isLowSurrogate())
                ++k;
        }
        QCOMPARE(toCp1251(text), expected);
        // From any offset, as a view into a longer text.
        const qsizetype from = text.isEmpty() ? 0 : next(quint32(text.size()));
        // The offset may fall between the halves of a pair; the low half then starts the text and
        // must get its own mark. The view still points into the long text, while mid() makes a
        // separate string of the same characters.
        QCOMPARE(toCp1251(QStringView(text).sliced(from)), toCp1251(text.mid(from)));
    }
}

// Page 866 splits the lowercase letters: а to п end at 0xAF, р to я start at 0xE0, and the
// graphics lie between. The rows for п and р stand on the two sides of that gap.
void TestCodepage::cp866Letters_data()
{
    QTest::addColumn<int>("byte");
    QTest::addColumn<QChar>("ch");
    QTest::newRow("А") << 0x80 << QChar(u'А');
    QTest::newRow("п") << 0xAF << QChar(u'п');
    QTest::newRow("р") << 0xE0 << QChar(u'р');
    QTest::newRow("я") << 0xEF << QChar(u'я');
    QTest::newRow("Ё") << 0xF0 << QChar(u'Ё');
    QTest::newRow("ё") << 0xF1 << QChar(u'ё');
    QTest::newRow("№") << 0xFC << QChar(u'№');
    QTest::newRow("light horizontal") << 0xC4 << QChar(u'─');
    QTest::newRow("double vertical") << 0xBA << QChar(u'║');
    QTest::newRow("ascii") << 0x7A << QChar(u'z');
}

void TestCodepage::cp866Letters()
{
    QFETCH(int, byte);
    QFETCH(QChar, ch);
    QCOMPARE(fromCp866(QByteArray(1, char(byte))), QString(ch));
}

// Builds both byte strings by arithmetic from the characters, then checks the direct conversion
// and both decoders against them. An error in one table shows up in one comparison and not in the
// others.
void TestCodepage::oemToAnsiAlphabet()
{
    const QString alphabet = QStringLiteral("АБВГДЕЁЖЗИЙКЛМНОПРСТУФХЦЧШЩЪЫЬЭЮЯ"
                                            "абвгдеёжзийклмнопрстуфхцчшщъыьэюя");
    // The alphabet as the two code pages store it, written out independently
    // of the tables under test.
    QByteArray oem;
    QByteArray ansi;
    for (QChar c : alphabet) {
        const char16_t u = c.unicode();
        // Ё (U+0401) and ё (U+0451) lie outside the run А to я and must be taken out first. In the
        // last branch ё would get 0xF0 + 0x11 = 0x101 as its ANSI value, cut to 0x01.
        if (u == u'Ё') {
            oem += char(0xF0);
            ansi += char(0xA8);
        } else if (u == u'ё') {
            oem += char(0xF1);
            ansi += char(0xB8);
        } else if (u >= u'А' && u <= u'п') {
            // The offset from А serves both pages up to п: 0x2F gives 0xAF in 866 and 0xEF in
            // 1251.
            oem += char(0x80 + (u - u'А'));
            ansi += char(0xC0 + (u - u'А'));
        } else {
            // From р on, 866 resumes at 0xE0 after the graphics, while 1251 simply continues at
            // 0xF0.
            oem += char(0xE0 + (u - u'р'));
            ansi += char(0xF0 + (u - u'р'));
        }
    }
    QCOMPARE(oemToAnsi(oem), ansi);
    QCOMPARE(fromCp866(oem), alphabet);
    QCOMPARE(fromCp1251(ansi), alphabet);
}

void TestCodepage::oemToAnsiAsciiUnchanged()
{
    QByteArray ascii;
    for (int b = 0; b < 0x80; ++b)
        ascii += char(b);
    QCOMPARE(oemToAnsi(ascii), ascii);
}

// Characters that both pages have move to their 1251 byte; graphics that 1251 lacks become a
// similar ASCII sign, or a question mark where none is set.
void TestCodepage::oemToAnsiBestFit_data()
{
    QTest::addColumn<int>("oem");
    QTest::addColumn<int>("ansi");
    // The cast is needed because the column holds int: QTest stops on a value of another type, and
    // a plain '-' is a char.
    QTest::newRow("─") << 0xC4 << int('-');
    QTest::newRow("═") << 0xCD << int('-');
    QTest::newRow("│") << 0xB3 << int('|');
    QTest::newRow("║") << 0xBA << int('|');
    QTest::newRow("┌") << 0xDA << int('+');
    QTest::newRow("┼") << 0xC5 << int('+');
    QTest::newRow("╬") << 0xCE << int('+');
    QTest::newRow("╝") << 0xBC << int('+');
    QTest::newRow("░") << 0xB0 << int('#');
    QTest::newRow("▓") << 0xB2 << int('#');
    QTest::newRow("█") << 0xDB << int('#');
    QTest::newRow("▀") << 0xDF << int('#');
    QTest::newRow("Є") << 0xF2 << 0xAA;
    QTest::newRow("ї") << 0xF5 << 0xBF;
    QTest::newRow("Ў") << 0xF6 << 0xA1;
    QTest::newRow("°") << 0xF8 << 0xB0;
    QTest::newRow("∙") << 0xF9 << 0xB7;
    // Both dots, 0xF9 and 0xFA, end at 0xB7, so the conversion cannot be undone in general.
    QTest::newRow("·") << 0xFA << 0xB7;
    QTest::newRow("√") << 0xFB << int('?');
    QTest::newRow("№") << 0xFC << 0xB9;
    QTest::newRow("¤") << 0xFD << 0xA4;
    QTest::newRow("■") << 0xFE << int('?');
    QTest::newRow("nbsp") << 0xFF << 0xA0;
}

void TestCodepage::oemToAnsiBestFit()
{
    QFETCH(int, oem);
    QFETCH(int, ansi);
    QCOMPARE(oemToAnsi(QByteArray(1, char(oem))), QByteArray(1, char(ansi)));
}

// Covers the whole block 0xB0 to 0xDF, including the mixed single and double line pieces that the
// table above leaves out. A failure names the byte in hex.
void TestCodepage::oemToAnsiBoxDrawingIsAscii()
{
    for (int b = 0xB0; b <= 0xDF; ++b) {
        const QByteArray out = oemToAnsi(QByteArray(1, char(b)));
        QVERIFY2(QByteArray("-|+#").contains(out), qPrintable(QString::number(b, 16)));
    }
    // A framed table line from a DOS report.
    QCOMPARE(oemToAnsi("\xC9\xCD\xCB\xCD\xBB \xBA\x80\xBA"), QByteArray("+-+-+ |\xC0|"));
}

void TestCodepage::compareNoCase_data()
{
    QTest::addColumn<QString>("a");
    QTest::addColumn<QString>("b");
    QTest::addColumn<int>("sign");
    QTest::newRow("cyrillic") << QStringLiteral("сбер") << QStringLiteral("СБЕР") << 0;
    QTest::newRow("yo") << QStringLiteral("ёлка") << QStringLiteral("ЁЛКА") << 0;
    QTest::newRow("latin") << QStringLiteral("Bank") << QStringLiteral("bANK") << 0;
    QTest::newRow("mixed scripts") << QStringLiteral("ОАО Bank") << QStringLiteral("оао bank") << 0;
    QTest::newRow("less") << QStringLiteral("абв") << QStringLiteral("АБГ") << -1;
    QTest::newRow("greater") << QStringLiteral("Б") << QStringLiteral("а") << 1;
    QTest::newRow("prefix is less") << QStringLiteral("сбер") << QStringLiteral("СБЕРБАНК") << -1;
    // ё is a letter of its own here and sorts after е: the first letters decide, though ж is equal
    // in both words.
    QTest::newRow("ё is not е") << QStringLiteral("ёж") << QStringLiteral("ЕЖ") << 1;
}

void TestCodepage::compareNoCase()
{
    QFETCH(QString, a);
    QFETCH(QString, b);
    QFETCH(int, sign);
    // The namespace is spelled out because the slot has the same name: inside the class an
    // unqualified call would find the slot.
    const int r = zrn::text::compareNoCase(a, b);
    // Reduces the result to -1, 0 or 1, so a row fixes the direction and not the size of the
    // number.
    QCOMPARE((r > 0) - (r < 0), sign);
    // Swapping the arguments must flip the sign, which a sort needs for a consistent order.
    const int back = zrn::text::compareNoCase(b, a);
    QCOMPARE((back > 0) - (back < 0), -sign);
}

void TestCodepage::startsWithNoCase_data()
{
    QTest::addColumn<QString>("text");
    QTest::addColumn<QString>("prefix");
    QTest::addColumn<bool>("result");
    QTest::newRow("cyrillic") << QStringLiteral("СБЕРБАНК") << QStringLiteral("сбер") << true;
    QTest::newRow("yo") << QStringLiteral("ЁЛКА") << QStringLiteral("ёл") << true;
    QTest::newRow("latin") << QStringLiteral("VTB Bank") << QStringLiteral("vtb") << true;
    QTest::newRow("whole") << QStringLiteral("ёлка") << QStringLiteral("ЁЛКА") << true;
    // An empty prefix matches; a prefix longer than the text does not, even when the text agrees
    // to its end.
    QTest::newRow("empty prefix") << QStringLiteral("x") << QString() << true;
    QTest::newRow("different") << QStringLiteral("сбербанк") << QStringLiteral("СБЕРЕ") << false;
    QTest::newRow("longer prefix") << QStringLiteral("сбер") << QStringLiteral("СБЕРБАНК") << false;
    QTest::newRow("ё is not е") << QStringLiteral("Ёлка") << QStringLiteral("е") << false;
}

void TestCodepage::startsWithNoCase()
{
    QFETCH(QString, text);
    QFETCH(QString, prefix);
    QFETCH(bool, result);
    QCOMPARE(zrn::text::startsWithNoCase(text, prefix), result);
}

// A sort compares the rank bytes of two texts where the list compares the
// texts themselves: the two must agree for every pair of bytes, and so, byte
// by byte, for whole texts of the code page.
void TestCodepage::foldRanksOrderAsCompareNoCase()
{
    const auto &ranks = cp1251FoldRanks();
    auto sign = [](int v) { return (v > 0) - (v < 0); };
    // Replaces each byte by its rank. The cast to uchar keeps bytes from 0x80 up from becoming
    // negative indexes where char is signed.
    auto ranked = [&](const QByteArray &bytes) {
        QByteArray r = bytes;
        for (char &c : r)
            c = char(ranks[uchar(c)]);
        return r;
    };
    auto byRanks = [&](const QByteArray &a, const QByteArray &b) {
        const QByteArray ra = ranked(a);
        const QByteArray rb = ranked(b);
        // memcmp compares as unsigned bytes, over the shorter length. If that part is equal the
        // shorter text comes first: "a" against "ab" gives 1 - 2 = -1.
        const int c = std::memcmp(ra.constData(), rb.constData(), size_t(std::min(ra.size(), rb.size())));
        return c != 0 ? sign(c) : sign(int(ra.size() - rb.size()));
    };
    for (int x = 0; x < 256; ++x) {
        for (int y = 0; y < 256; ++y) {
            const QByteArray a(1, char(x));
            const QByteArray b(1, char(y));
            QCOMPARE(byRanks(a, b), sign(zrn::text::compareNoCase(fromCp1251(a), fromCp1251(b))));
        }
    }
    // Pairs that differ in case only, in length only, or in ё against е, plus digits and a leading
    // blank. "Bank Б" and "bank ба" have equal ranks for six bytes, so their lengths decide.
    const QList<QByteArray> texts = { "", "a", "A", "ab", "\xC0\xC1", "\xE0\xE1", "\xE0", "\xB8\xE6",
        "\xA8\xC6", "\xE5\xE6", "10", "9", " 9", "Bank \xC1", "bank \xE1\xE0" };
    for (const QByteArray &a : texts) {
        for (const QByteArray &b : texts)
            QCOMPARE(byRanks(a, b), sign(zrn::text::compareNoCase(fromCp1251(a), fromCp1251(b))));
    }
}

QTEST_GUILESS_MAIN(TestCodepage)
#include "tst_codepage.moc"
