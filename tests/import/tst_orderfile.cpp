/*
 * Checks the import of payment orders from fixed-column text files, from raw bytes up to finished
 * table records. The tests write small files into a shared temporary folder, then read them
 * through OrderFileReader, convert single lines with convertOrderLine, or drive a whole file
 * through OrderImport's count and run. Expected values depend on the process-wide text formats
 * that initTestCase sets, so a test that changes them must put them back. Most conversions get a
 * fixed date and time, which keeps the results the same on whatever day the tests run. The path
 * that writes straight into a record is held against the path that goes through values, so the two
 * cannot drift apart.
 */
#include "orderlines.h"

#include "import/orderfile.h"

#include "platform/dbf/table.h"
#include "platform/error.h"
#include "platform/text/codepage.h"
#include "platform/text/formats.h"
#include "platform/text/money.h"
#include "settings/options.h"
#include "store/tables.h"

#include <QFile>
#include <QScopeGuard>
#include <QTemporaryDir>
#include <QTest>

using namespace zrn;
using namespace zrn::importing;

namespace {

// A date slot without a year takes its year from here: "01.02" becomes 1 February 2024. Changing
// this date means changing the expected values in slotValues_data as well.
const QDate Today(2024, 6, 15);
// TIME_IN keeps only the first six characters of the time text, so 14:23:05 is expected as
// "14:23:", with the second colon and without the seconds.
const QTime Now(14, 23, 5);

using test::orderLine;
using test::putColumns;

// Wraps the amount as text::Money, the type the conversion gives for SUMD, so that a comparison
// checks type and value together. The argument counts kopecks: 1,500.00 is written as 150000.
QVariant kopecks(qint64 k)
{
    return QVariant::fromValue(text::Money::fromKopecks(k));
}

// The expected values rely on what a fresh record holds: texts are converted from the DOS code
// page, and a comma in an amount is dropped as a grouping mark.
settings::OptionsRecord defaultOptions()
{
    return settings::OptionsRecord();
}

ImportedOrder convert(
    const QByteArray &line, const settings::OptionsRecord &options = settings::OptionsRecord())
{
    return convertOrderLine(line, 1, options, Today, Now);
}

// Every byte value in the seven converted texts, so that nothing is lost on
// the way through them.
QByteArray everyByteLine()
{
    // Holds byte values 0 to 255 in order, so a position in it equals the byte found there and the
    // mid() calls below can be read as byte ranges.
    QByteArray all;
    for (int b = 0; b < 256; ++b)
        all.append(char(b));
    // Starts from a valid order because only the text slots may hold arbitrary bytes; the number,
    // amount and date slots must still convert or the line would be refused.
    QByteArray line = orderLine();
    // The purpose slot is 250 wide and takes bytes 0 to 249. The missing 250 to 255 come in with
    // the slot at column 485 (bytes 176 to 255) and again at column 809 (226 to 255).
    putColumns(line, 229, all.mid(0, 250));
    putColumns(line, 485, all.mid(176, 80));
    putColumns(line, 566, all.mid(96, 80));
    putColumns(line, 647, all.mid(16, 80));
    putColumns(line, 728, all.mid(128, 80));
    putColumns(line, 809, all.mid(226, 30));
    putColumns(line, 890, all.mid(0, 30));
    return line;
}

} // namespace

// Qt Test runs the private slots in the order declared, initTestCase first, and calls a slot's
// _data function before it to build the rows. The test then runs once for each row.
class TestOrderFile : public QObject
{
    Q_OBJECT

private slots:
    void initTestCase();

    void readLines_data();
    void readLines();
    void lineNumbersCountBlankLines();
    void openErrors_data();
    void openErrors();

    void fieldsInFillOrder();
    void slotValues_data();
    void slotValues();
    void amountsByTheirDigits_data();
    void amountsByTheirDigits();
    void conversionErrors_data();
    void conversionErrors();
    void textsConvertedWhenOn();
    void textsByteForByteWhenOff();
    void plainTextsNeverConverted();
    void line300();
    void optionsReadForEveryLine();
    void recordBytesAsTheValues_data();
    void recordBytesAsTheValues();

    void countAndImport_data();
    void countAndImport();
    void lfOnlyFileIsOneLine();
    void failingLineIsNotDelivered();
    void errorNamesLineCountingBlankLines();
    void runCountsWhenNotCounted();
    void timeInFromTheClock();
    void binaryFile_data();
    void binaryFile();
    void megabyteLine();

private:
    QString writeFile(const QByteArray &bytes);

    // Lives as long as the test object and removes its contents when destroyed, so the tests leave
    // their files in place.
    QTemporaryDir m_dir;
    // Number used in the last file name given out; it only grows, so no two calls of writeFile
    // share a file.
    int m_files = 0;
};

void TestOrderFile::initTestCase()
{
    // A failed check in initTestCase makes Qt Test skip all the other tests, which spares them
    // from failing one by one for want of a folder.
    QVERIFY(m_dir.isValid());
    // The formats are global and are not passed to the conversion. Dates such as "31.12.99" are
    // expected to read as day, month, year under these settings.
    text::setFormats(text::russianFormats());
}

// Stores the bytes unchanged and returns the path. The file is opened without the Text flag, so
// line ends are not translated on any platform, which the line-splitting tests depend on.
QString TestOrderFile::writeFile(const QByteArray &bytes)
{
    const QString path = m_dir.filePath(QStringLiteral("orders%1.txt").arg(++m_files));
    QFile f(path);
    // Ends the whole run instead of using QVERIFY: that macro leaves with a bare return, which
    // does not compile in a function that returns a value.
    if (!f.open(QIODevice::WriteOnly) || f.write(bytes) != bytes.size())
        qFatal("cannot write the fixture");
    return path;
}

// The rows fix the line rules: a CR ends a line, an LF directly after it belongs to that end, an
// LF anywhere else is content, and the first Ctrl-Z ends the file.
void TestOrderFile::readLines_data()
{
    QTest::addColumn<QByteArray>("bytes");
    QTest::addColumn<QList<QByteArray>>("lines");
    using L = QList<QByteArray>;
    // An empty file has no lines at all, rather than one empty line.
    QTest::newRow("empty") << QByteArray() << L {};
    // Text after the last line end still counts as a line, so an order is not lost because its
    // file lacks the final CR LF.
    QTest::newRow("last line without end") << QByteArray("ab\r\ncd") << L { "ab", "cd" };
    QTest::newRow("end at the end") << QByteArray("ab\r\ncd\r\n") << L { "ab", "cd" };
    QTest::newRow("CR only") << QByteArray("ab\rcd\r") << L { "ab", "cd" };
    QTest::newRow("Ctrl-Z after last end") << QByteArray("ab\r\ncd\r\n\x1a") << L { "ab", "cd" };
    // The literal is split because a hex escape takes all the hex digits that follow it: written
    // in one piece, "\x1acd" would be read as a single, too large character code.
    QTest::newRow("nothing after Ctrl-Z") << QByteArray("ab\r\n\x1a"
                                                        "cd\r\nef\r\n")
                                          << L { "ab" };
    // Ctrl-Z ends the line as well as the file: "cd" is delivered although no CR follows it. The
    // literal is split for the same reason as in the row above.
    QTest::newRow("text before Ctrl-Z") << QByteArray("ab\r\ncd\x1a"
                                                      "ef")
                                        << L { "ab", "cd" };
    QTest::newRow("only Ctrl-Z") << QByteArray("\x1a") << L {};
    // The first Ctrl-Z already ends the file, so the CR LF after the run does not produce an empty
    // line.
    QTest::newRow("Ctrl-Z run") << QByteArray("\x1a\x1a\x1a\r\n") << L {};
    QTest::newRow("LF only") << QByteArray("ab\ncd\nef\n") << L { "ab\ncd\nef\n" };
    // Traced: "ab" ends at its CR, "cd" at CR LF. The LF after "ef" follows no CR, so it stays in
    // the line, which ends at the CR behind it. After "gh" only the first LF belongs to the line
    // end; the second opens the next line, giving "\nij".
    QTest::newRow("mixed ends") << QByteArray("ab\rcd\r\nef\n\rgh\r\n\nij")
                                << L { "ab", "cd", "ef\n", "gh", "\nij" };
    // Splits into CR LF, CR and CR LF, that is three ends and three empty lines. Treating CR CR LF
    // as one end would give two.
    QTest::newRow("empty lines") << QByteArray("\r\n\r\r\n") << L { "", "", "" };
    QTest::newRow("LF CR") << QByteArray("\n\r") << L { "\n" };
}

void TestOrderFile::readLines()
{
    QFETCH(QByteArray, bytes);
    QFETCH(QList<QByteArray>, lines);
    const QString path = writeFile(bytes);
    // Small chunks put every CR, LF and Ctrl-Z on a chunk boundary somewhere.
    for (qsizetype chunk :
        { qsizetype(1), qsizetype(2), qsizetype(3), OrderFileReader::DefaultChunkSize }) {
        // A new reader for each chunk size reads the same file from its start. The result must not
        // depend on where the chunks are cut, for instance between a CR and its LF.
        OrderFileReader reader(path, chunk);
        QList<QByteArray> read;
        QByteArray line;
        while (reader.readLine(line)) {
            read.append(line);
            // Numbers start at 1 and move with each line read, empty ones included, so the number
            // equals the count of lines read so far.
            QCOMPARE(reader.lineNumber(), read.size());
        }
        QCOMPARE(read, lines);
        // The end stays the end.
        QVERIFY(!reader.readLine(line));
        // A failed read clears the caller's buffer, so a loop that reuses it cannot mistake the
        // previous line for a new one.
        QVERIFY(line.isEmpty());
    }
}

void TestOrderFile::lineNumbersCountBlankLines()
{
    const QString path = writeFile("a\r\n\r\n   \r\nb\r\n");
    OrderFileReader reader(path);
    QByteArray line;
    QList<int> numbers;
    while (reader.readLine(line)) {
        // Blank lines are read and numbered like others, and only the caller passes over them. The
        // file here has "a", an empty line, three spaces and "b", hence 1 and 4. Error messages
        // thus name the line as an editor shows it.
        if (!isBlankLine(line))
            numbers.append(reader.lineNumber());
    }
    QCOMPARE(numbers, (QList<int> { 1, 4 }));
}

void TestOrderFile::openErrors_data()
{
    QTest::addColumn<QString>("path");
    QTest::addColumn<QString>("error");
    QTest::newRow("missing") << m_dir.filePath(QStringLiteral("none.txt"))
                             << QStringLiteral("File not found");
    QTest::newRow("missing folder")
        << m_dir.filePath(QStringLiteral("none/orders.txt")) << QStringLiteral("File not found");
    // The folder exists, so the name is found, but it cannot be opened as a file; that gives the
    // other message.
    QTest::newRow("folder") << m_dir.path() << QStringLiteral("File access denied");
}

// Checks both entry points, because run can be called without count before it and must then report
// the same error.
void TestOrderFile::openErrors()
{
    QFETCH(QString, path);
    QFETCH(QString, error);
    try {
        OrderImport().count(path);
        // QFAIL records the failure and returns from the test; it throws nothing here that the
        // catch below could take for the expected error. An exception of another type passes the
        // catch and fails the test too.
        QFAIL("no error");
    } catch (const IoError &e) {
        QCOMPARE(e.text(), error);
    }
    try {
        OrderImport().run(path, defaultOptions(), [](const ImportedOrder &) {});
        QFAIL("no error");
    } catch (const IoError &e) {
        QCOMPARE(e.text(), error);
    }
}

// The order of the fields is part of the contract. recordBytesAsTheValues pairs the values with
// orderFieldNames() by position, and with several bad slots in a line the first in this order is
// the one an error names.
void TestOrderFile::fieldsInFillOrder()
{
    const ImportedOrder order = convert(orderLine());
    QStringList names;
    for (const OrderField &f : order.fields)
        names.append(f.first);
    QCOMPARE(names,
        QStringList({ "OCH", "NDOC", "VOP", "BICA", "KSA", "LSA", "BICB", "KSB", "LSB", "SUMD",
            "INNA", "INNB", "DATE_INP", "DATE_PL", "DATE_DOC", "TIME_IN", "NAZN", "NAME_BA",
            "NAME_CA", "NAME_BB", "NAME_CB", "CITYA", "CITYB" }));

    // OCH and NDOC go through an integer and come back as text, so leading zeros vanish. BICA and
    // the account numbers are taken as they stand, which keeps the zero in front of "044525225".
    QCOMPARE(order.value(u"OCH"), QVariant(QStringLiteral("1")));
    QCOMPARE(order.value(u"NDOC"), QVariant(QStringLiteral("123")));
    QCOMPARE(order.value(u"BICA"), QVariant(QStringLiteral("044525225")));
    QCOMPARE(order.value(u"KSA"), QVariant(QStringLiteral("30101810400000000225")));
    QCOMPARE(order.value(u"LSB"), QVariant(QStringLiteral("40702810255000067890")));
    QCOMPARE(order.value(u"SUMD"), kopecks(123450));
    QCOMPARE(order.value(u"DATE_INP"), QVariant(QDate(2024, 6, 14)));
    QCOMPARE(order.value(u"DATE_PL"), QVariant(QDate(2024, 6, 15)));
    QCOMPARE(order.value(u"DATE_DOC"), QVariant(QDate(2024, 6, 13)));
    QCOMPARE(order.value(u"TIME_IN"), QVariant(QStringLiteral("14:23:")));
    // The table cuts the texts later; the slots keep their blanks.
    QCOMPARE(
        order.value(u"NAME_BA").toString(), QStringLiteral("ПАО СБЕРБАНК").leftJustified(80, u' '));
    QCOMPARE(order.value(u"NAME_CA").toString().trimmed(), QStringLiteral("ООО \"Ромашка\""));
    QCOMPARE(order.value(u"NAME_BB").toString().trimmed(), QStringLiteral("СЕВЕРО-ЗАПАДНЫЙ БАНК"));
    QCOMPARE(order.value(u"NAME_CB").toString().trimmed(), QStringLiteral("АО \"Василёк\""));
    QCOMPARE(order.value(u"CITYA").toString(), QStringLiteral("Москва").leftJustified(30, u' '));
    QCOMPARE(order.value(u"CITYB").toString(),
        QStringLiteral("Санкт-Петербург").leftJustified(30, u' '));
    // Asking for a field that the import does not fill gives an invalid variant and no error, so a
    // misspelt name shows up only as a missing value.
    QVERIFY(!order.value(u"VPLAT").isValid());
    QCOMPARE(order.lineNumber, 1);
}

void TestOrderFile::slotValues_data()
{
    QTest::addColumn<int>("column");
    QTest::addColumn<QByteArray>("slot");
    QTest::addColumn<QString>("field");
    QTest::addColumn<QVariant>("value");
    QTest::newRow("NDOC 00042") << 9 << QByteArray("00042") << "NDOC" << QVariant("42");
    QTest::newRow("NDOC blanks") << 9 << QByteArray("  123") << "NDOC" << QVariant("123");
    // The sign survives the way through an integer while the zeros after it go: "-0012" becomes
    // "-12".
    QTest::newRow("NDOC sign") << 9 << QByteArray("-0012") << "NDOC" << QVariant("-12");
    QTest::newRow("OCH blank and 5") << 6 << QByteArray(" 5") << "OCH" << QVariant("5");
    QTest::newRow("OCH 05") << 6 << QByteArray("05") << "OCH" << QVariant("5");
    QTest::newRow("OCH 5 and blank") << 6 << QByteArray("5 ") << "OCH" << QVariant("5");
    QTest::newRow("NDOC trailing blanks") << 9 << QByteArray("12   ") << "NDOC" << QVariant("12");
    // Eight blanks mean that no date is given and yield an invalid variant. This differs from a
    // slot cut off the end of the line, which is empty and is refused in conversionErrors.
    QTest::newRow("DATE_PL blank") << 188 << QByteArray("        ") << "DATE_PL" << QVariant();
    QTest::newRow("DATE_INP blank") << 179 << QByteArray("        ") << "DATE_INP" << QVariant();
    QTest::newRow("VOP 01") << 15 << QByteArray("01") << "VOP" << QVariant("01");
    // VOP is not treated as a number: the blank in front stays, where OCH would turn the same " 1"
    // into "1".
    QTest::newRow("VOP blank") << 15 << QByteArray(" 1") << "VOP" << QVariant(" 1");
    QTest::newRow("SUMD grouped") << 134 << QByteArray("          1,500.00") << "SUMD"
                                  << kopecks(150000);
    QTest::newRow("SUMD 100") << 134 << QByteArray("100               ") << "SUMD"
                              << kopecks(10000);
    // The comma is a grouping mark here and is dropped, so "1500,00" reads as 150000 whole rubles,
    // or 15000000 kopecks, and not as 1500 rubles.
    QTest::newRow("SUMD comma") << 134 << QByteArray("           1500,00") << "SUMD"
                                << kopecks(15000000);
    QTest::newRow("SUMD kopecks") << 134 << QByteArray("           1234.50") << "SUMD"
                                  << kopecks(123450);
    QTest::newRow("DATE 31.12.99")
        << 179 << QByteArray("31.12.99") << "DATE_INP" << QVariant(QDate(1999, 12, 31));
    QTest::newRow("DATE 01.02.03")
        << 188 << QByteArray("01.02.03") << "DATE_PL" << QVariant(QDate(2003, 2, 1));
    // Two-digit years are spread over a hundred years, from 1974 to 2073: 73 becomes 2073, and 74
    // in the next row becomes 1974. With the fixed date in 2024 the window opens 50 years back.
    QTest::newRow("DATE window end")
        << 197 << QByteArray("01.01.73") << "DATE_DOC" << QVariant(QDate(2073, 1, 1));
    QTest::newRow("DATE window start")
        << 197 << QByteArray("01.01.74") << "DATE_DOC" << QVariant(QDate(1974, 1, 1));
    // A year of four digits is taken literally and bypasses the window. The one-digit day and
    // month make room for it in the eight columns.
    QTest::newRow("DATE four-digit year")
        << 197 << QByteArray("1.2.1903") << "DATE_DOC" << QVariant(QDate(1903, 2, 1));
    QTest::newRow("DATE without a year")
        << 197 << QByteArray("01.02   ") << "DATE_DOC" << QVariant(QDate(2024, 2, 1));
    // All twelve digits of a taxpayer number, and nothing of the column after.
    QTest::newRow("INNA 12") << 153 << QByteArray("770812345678X") << "INNA"
                             << QVariant("770812345678");
    QTest::newRow("INNB 12") << 166 << QByteArray("781098765432X") << "INNB"
                             << QVariant("781098765432");
    // A ten-digit number leaves two blanks in the twelve-column slot, and the conversion keeps
    // them; this text is not trimmed.
    QTest::newRow("INNA 10") << 153 << QByteArray("7708123456  ") << "INNA"
                             << QVariant("7708123456  ");
}

void TestOrderFile::slotValues()
{
    QFETCH(int, column);
    QFETCH(QByteArray, slot);
    QFETCH(QString, field);
    QFETCH(QVariant, value);
    QByteArray line = orderLine();
    // Only the slot under test is overwritten in an otherwise valid line, so a failure can be
    // traced to that slot.
    putColumns(line, column, slot);
    const ImportedOrder order = convert(line);
    QCOMPARE(order.value(field), value);
    // Pins the type as well as the value: a blank date must be a variant without any type, and an
    // amount must be Money rather than a plain number.
    QCOMPARE(order.value(field).metaType(), value.metaType());
}

void TestOrderFile::amountsByTheirDigits_data()
{
    QTest::addColumn<QByteArray>("slot");
    QTest::addColumn<QString>("divider");
    QTest::addColumn<QChar>("localePoint");
    QTest::addColumn<qint64>("kopecks");
    // The slots reach up to the eighteen columns of the amount. They include neighbours one kopeck
    // apart, which a calculation in doubles would merge, and halves such as 2.675, whose nearest
    // double lies just below it and could round down to 267 instead of 268.
    const struct
    {
        const char *slot;
        qint64 kopecks;
    } cases[] = {
        { "999999999999999.99", 99999999999999999 },
        { "123456789012345.67", 12345678901234567 },
        { "123456789012345.68", 12345678901234568 },
        // 2^53 + 1 kopecks: the first count a double cannot hold.
        { " 90071992547409.93", 9007199254740993 },
        { "              0.01", 1 },
        { "          1,234.50", 123450 },
        { "1,234.50          ", 123450 },
        { "   1,234,567.8    ", 123456780 },
        { "1234567890        ", 123456789000 },
        { "           -105.25", -10525 },
        // Beyond the kopecks the decimal digits round, a half to the even.
        { "             2.675", 268 },
        { "             2.665", 266 },
    };
    // Runs each amount under the four combinations of locale point and option separator. The
    // expected kopecks are the same in all four, since neither setting may change how these
    // amounts read.
    for (const auto &c : cases) {
        for (const QChar point : { QChar(u','), QChar(u'.') }) {
            for (const char *divider : { ",", "." })
                QTest::addRow("'%s' locale '%c' divider '%s'", c.slot, char(point.unicode()), divider)
                    << QByteArray(c.slot) << QString::fromLatin1(divider) << point << c.kopecks;
        }
    }
}

void TestOrderFile::amountsByTheirDigits()
{
    // Whatever the locale's decimal separator and the options' kopeck
    // separator, the file's "." is the kopeck point and every digit counts.
    QFETCH(QByteArray, slot);
    QFETCH(QString, divider);
    QFETCH(QChar, localePoint);
    QFETCH(qint64, kopecks);
    text::Formats formats = text::russianFormats();
    formats.decimalSeparator = localePoint;
    text::setFormats(formats);
    // QCOMPARE returns from the test at the first mismatch, so the formats are restored by a
    // guard. Otherwise one failing row would leave its separator behind for the tests that follow.
    auto back = qScopeGuard([] { text::setFormats(text::russianFormats()); });
    settings::OptionsRecord options;
    options.EOptDiv = divider;
    QByteArray line = orderLine();
    putColumns(line, 134, slot);

    const QVariant value = convert(line, options).value(u"SUMD");
    // A double of the same size would hide lost digits, so the type is checked before the kopecks
    // are taken out.
    QCOMPARE(value.metaType(), QMetaType::fromType<text::Money>());
    QCOMPARE(value.value<text::Money>().kopecks(), kopecks);

    // The record path writes the same digits.
    const QString path = m_dir.filePath(QStringLiteral("AMOUNTS.DBF"));
    // All rows use the same table name, so the table of the row before is removed and each row
    // starts with a new one.
    QFile::remove(path);
    dbf::Table::create(path, store::documentFields());
    dbf::Table table;
    table.open(path);
    // Built in the order of orderFieldNames(), because the callback below receives a slot's
    // position and uses it as the index into this list.
    QList<dbf::Field> fields;
    for (const QString &name : orderFieldNames())
        fields.append(table.field(table.fieldIndex(name)));
    QByteArray record = table.blankRecord();
    // The conversion writes into the record itself and hands a value to the callback when it wants
    // the table's own encoding. Both write to the same record, which must therefore outlive the
    // call.
    convertOrderLineInto(line, 1, options, Today, Now, fields, record,
        [&](int i, const QVariant &v) { dbf::encode(fields.at(i), record, v); });
    const dbf::Field sumd = table.field(table.fieldIndex(QStringLiteral("SUMD")));
    // Cuts the field out of the record by its offset and width and trims the padding, so that only
    // the digits are compared and not the side they are aligned to.
    QCOMPARE(record.mid(sumd.offset, sumd.width).trimmed(),
        text::Money::fromKopecks(kopecks).toString().toLatin1());
}

void TestOrderFile::conversionErrors_data()
{
    QTest::addColumn<QByteArray>("line");
    QTest::addColumn<QString>("error");
    QByteArray line = orderLine();
    putColumns(line, 6, "xx");
    QTest::newRow("OCH") << line << "Строка 7, поле OCH: 'xx' is not a valid integer value";
    line = orderLine();
    // The blank at the end is trimmed but the one inside is not skipped, so "1 2" is refused
    // instead of being read as 12.
    putColumns(line, 9, "1 2  ");
    QTest::newRow("NDOC blank inside")
        << line << "Строка 7, поле NDOC: '1 2' is not a valid integer value";
    line = orderLine();
    // Unlike a date, this number may not be left blank. The message quotes both blanks, while an
    // amount is quoted trimmed.
    putColumns(line, 6, "  ");
    QTest::newRow("OCH blank") << line << "Строка 7, поле OCH: '  ' is not a valid integer value";
    line = orderLine();
    putColumns(line, 134, "             1.2.3");
    // Quoted as the file has it, not as rewritten for the reader.
    QTest::newRow("SUMD") << line
                          << "Строка 7, поле SUMD: '1.2.3' is not a valid floating point value";
    line = orderLine();
    putColumns(line, 134, "          1 234.56");
    QTest::newRow("SUMD with a blank")
        << line << "Строка 7, поле SUMD: '1 234.56' is not a valid floating point value";
    // An exponent is no amount a payment order states.
    line = orderLine();
    putColumns(line, 134, "      -12.5e3     ");
    QTest::newRow("SUMD exponent")
        << line << "Строка 7, поле SUMD: '-12.5e3' is not a valid floating point value";
    line = orderLine();
    // Too many digits are refused rather than rounded, even though the kopecks,
    // 1234567890123456700, would still fit a qint64. The largest amount accepted in
    // amountsByTheirDigits has 15 digits before the point.
    putColumns(line, 134, " 12345678901234567");
    QTest::newRow("SUMD of 17 digits")
        << line << "Строка 7, поле SUMD: '12345678901234567' is not a valid floating point value";
    line = orderLine();
    putColumns(line, 134, "                 .");
    QTest::newRow("SUMD only a point")
        << line << "Строка 7, поле SUMD: '.' is not a valid floating point value";
    line = orderLine();
    putColumns(line, 134, "               ,.-");
    QTest::newRow("SUMD no digits")
        << line << "Строка 7, поле SUMD: ',.-' is not a valid floating point value";
    line = orderLine();
    // The text has the form of a date, but February 2024 ends on the 29th. It is refused, not
    // moved on to 1 March.
    putColumns(line, 188, "30.02.24");
    QTest::newRow("DATE_PL") << line << "Строка 7, поле DATE_PL: '30.02.24' is not a valid date";
    // Columns past the end of a line read as empty text. OCH is the first slot converted, so an
    // empty line fails there.
    QTest::newRow("empty line") << QByteArray()
                                << "Строка 7, поле OCH: '' is not a valid integer value";
    // The first 100 columns hold valid number slots, and text slots cut short do not fail. The
    // amount at column 134 is the first slot that cannot do without content.
    QTest::newRow("short line") << orderLine().left(100)
                                << "Строка 7, поле SUMD: '' is not a valid floating point value";
    // The cut at column 150 leaves an amount that still converts, so the error moves on to the
    // date at column 179, which is empty rather than blank.
    QTest::newRow("cut after the amount")
        << orderLine().left(150) << "Строка 7, поле DATE_INP: '' is not a valid date";
}

void TestOrderFile::conversionErrors()
{
    QFETCH(QByteArray, line);
    QFETCH(QString, error);
    try {
        // Passes 7 as the line number though no file is read, which shows that the message takes
        // the number it is given.
        convertOrderLine(line, 7, defaultOptions(), Today, Now);
        QFAIL("no error");
    } catch (const ConvertError &e) {
        QCOMPARE(e.text(), error);
    }
}

void TestOrderFile::textsConvertedWhenOn()
{
    const ImportedOrder order = convert(orderLine());
    const QString nazn = QStringLiteral("Оплата по счету №17 за поставку товара");
    // The slot keeps its full width of 250, blanks included; cutting the text to the field is left
    // to the table.
    QCOMPARE(order.value(u"NAZN").toString(), nazn.leftJustified(250, u' '));
    // Stored in code page 1251: the table writes exactly these bytes.
    QCOMPARE(text::toCp1251(order.value(u"NAZN").toString()).left(6),
        QByteArray("\xce\xef\xeb\xe0\xf2\xe0"));
    // Twelve bytes take in both quotation marks and the letter ё, which code page 1251 keeps at
    // 0xB8, apart from the run of the other letters.
    QCOMPARE(text::toCp1251(order.value(u"NAME_CB").toString()).left(12),
        QByteArray("\xc0\xce \"\xc2\xe0\xf1\xe8\xeb\xb8\xea\""));
}

void TestOrderFile::textsByteForByteWhenOff()
{
    // The same bytes are converted with the option off and on, so a difference between the two
    // results comes from the option alone.
    const QByteArray line = everyByteLine();

    settings::OptionsRecord options;
    options.CBopt_iconv = false;
    const ImportedOrder off = convert(line, options);
    options.CBopt_iconv = true;
    const ImportedOrder on = convert(line, options);
    const struct
    {
        const char16_t *field;
        int column;
        int width;
    } texts[] = { { u"NAZN", 229, 250 }, { u"NAME_BA", 485, 80 }, { u"NAME_CA", 566, 80 },
        { u"NAME_BB", 647, 80 }, { u"NAME_CB", 728, 80 }, { u"CITYA", 809, 30 },
        { u"CITYB", 890, 30 } };
    for (const auto &t : texts) {
        // Columns count from 1 and byte offsets from 0, hence the minus one: the purpose at column
        // 229 starts at byte 228.
        const QByteArray raw = line.mid(t.column - 1, t.width);
        // With the option off the text must return to its original bytes, so the decoding from
        // 1251 has to be reversible for all 256 values, including 0x98, to which that code page
        // assigns no character.
        QCOMPARE(text::toCp1251(off.value(t.field).toString()), raw);
        QCOMPARE(text::toCp1251(on.value(t.field).toString()), text::oemToAnsi(raw));
    }
}

void TestOrderFile::plainTextsNeverConverted()
{
    // Bytes that code page 866 would turn into other letters stay as they are.
    QByteArray line = orderLine();
    // Replaces the first three of the nine characters of BICA, leaving "525225" from the sample
    // order. Text conversion is on by default here, so it is the field that is exempt, not the
    // option that is off.
    putColumns(line, 26, "\x8e\xa0\xe0");
    const ImportedOrder order = convert(line);
    QCOMPARE(text::toCp1251(order.value(u"BICA").toString()),
        QByteArray("\x8e\xa0\xe0"
                   "525225"));
}

void TestOrderFile::line300()
{
    QByteArray line = orderLine();
    // Fills the 72 columns left of the purpose, 229 to 300, with running letters, so that a shift
    // by one column would show. Plain ASCII letters have the same codes in both code pages.
    for (int c = 229; c <= 300; ++c)
        line[c - 1] = char('A' + c % 26);
    line.truncate(300);
    const ImportedOrder order = convert(line);
    // The purpose is what remains of the line and is not padded back to 250 characters.
    QCOMPARE(order.value(u"NAZN").toString(), QString::fromLatin1(line.mid(228)));
    QCOMPARE(order.value(u"NAZN").toString().size(), 72);
    for (const char16_t *field :
        { u"NAME_BA", u"NAME_CA", u"NAME_BB", u"NAME_CB", u"CITYA", u"CITYB" }) {
        // A text slot wholly past the end gives an empty string, not an invalid variant, and
        // raises no error.
        QCOMPARE(order.value(field), QVariant(QString()));
    }
    // Slots in front of the cut are not affected by it.
    QCOMPARE(order.value(u"DATE_DOC"), QVariant(QDate(2024, 6, 13)));
}

// Shows that run keeps reading the caller's options instead of a copy made at the start. The
// callback changes them after the first order, and the second line, with identical bytes, must
// come out differently.
void TestOrderFile::optionsReadForEveryLine()
{
    QByteArray line = orderLine();
    putColumns(line, 134, "           1234.50");
    const QString path = writeFile(line + "\r\n" + line + "\r\n");
    settings::OptionsRecord options;
    QList<ImportedOrder> orders;
    OrderImport import;
    import.setClock(Today, Now);
    import.run(path, options, [&](const ImportedOrder &order) {
        // The order is stored before the options change, so the first result shows the settings
        // that were in force when it was converted.
        orders.append(order);
    // As if the options dialog were used between two lines.
    options.CBopt_iconv = false;
    options.EOptDiv = QStringLiteral("");
});
QCOMPARE(orders.size(), 2);
QCOMPARE(orders[0].value(u"SUMD"), kopecks(123450));
// The same slot, 1234.50, now reads as 123450 whole rubles, or 12345000 kopecks, because the
// changed separator option has taken effect.
QCOMPARE(orders[1].value(u"SUMD"), kopecks(12345000));
QCOMPARE(orders[0].value(u"CITYA").toString().trimmed(), QStringLiteral("Москва"));
// Conversion is off by now, so the city still has the bytes of the file. Offset 808 is column 809.
QCOMPARE(text::toCp1251(orders[1].value(u"CITYA").toString()), line.mid(808, 30));
}

void TestOrderFile::recordBytesAsTheValues_data()
{
    QTest::addColumn<QByteArray>("line");
    QTest::addColumn<bool>("iconv");
    QTest::addColumn<QString>("divider");
    // No expected results are listed, because the two conversion paths are compared with each
    // other. A new slot shape can be added as one entry, whether it converts or fails.
    const struct
    {
        int column;
        QByteArray slot;
    } cases[] = { { 6, "05" }, { 6, " 5" }, { 6, "5 " }, { 6, "xx" }, { 6, "  " }, { 6, "+7" },
        { 9, "00042" }, { 9, "-0012" }, { 9, "1 2  " }, { 9, "\t  12" }, { 9, "99999" },
        { 15, " 1" }, { 26, "\x8e\xa0\xe0" }, { 134, "          1,500.00" },
        { 134, "100               " }, { 134, "           1500,00" },
        { 134, "             1.2.3" }, { 134, "      -12.5e3     " }, { 134, "  \xa0 12.50" },
        { 134, "999999999999999.99" }, { 179, "31.12.99" }, { 179, "        " },
        { 179, "\xa0\xa0\xa0\xa0\xa0\xa0\xa0\xa0" }, { 188, "30.02.24" },
        { 188, "01.02   " }, { 197, "1.2.1903" }, { 197, "1/2/2003" }, { 197, "1.2.3.4" } };
    for (const auto &s : cases) {
        for (const bool iconv : { true, false }) {
            QByteArray line = orderLine();
            putColumns(line, s.column, s.slot);
            QTest::addRow("%d '%s' %s", s.column, s.slot.constData(), iconv ? "on" : "off")
                << line << iconv << QStringLiteral(",");
        }
    }
    // Puts all the byte values through both paths, which covers control characters and letters
    // outside the alphabet as well as plain text.
    const QByteArray line = everyByteLine();
    QTest::newRow("every byte, on") << line << true << QStringLiteral(",");
    QTest::newRow("every byte, off") << line << false << QStringLiteral(",");
    QTest::newRow("empty line") << QByteArray() << true << QStringLiteral(",");
    QTest::newRow("cut in the amount") << orderLine().left(140) << true << QStringLiteral(",");
    QTest::newRow("cut in the purpose") << orderLine().left(300) << true << QStringLiteral(",");
    QTest::newRow("separator '.'") << orderLine() << true << QStringLiteral(".");
    // Rows with a separator other than the comma guard against the direct path being written for
    // the usual setting only.
    QTest::newRow("separator of two") << orderLine() << true << QStringLiteral(",0");
}

void TestOrderFile::recordBytesAsTheValues()
{
    // The bulk path writes most slots straight into the record: it must give
    // the bytes that the values convertOrderLine gives are stored as, and
    // fail with its error.
    QFETCH(QByteArray, line);
    QFETCH(bool, iconv);
    QFETCH(QString, divider);
    settings::OptionsRecord options;
    options.CBopt_iconv = iconv;
    options.EOptDiv = divider;
    const QString path = m_dir.filePath(QStringLiteral("ZRN.DBF"));
    QFile::remove(path);
    dbf::Table::create(path, store::documentFields());
    dbf::Table table;
    table.open(path);
    // Positions follow orderFieldNames(), so the value at index i of a converted order belongs to
    // the field at index i here.
    QList<dbf::Field> fields;
    for (const QString &name : orderFieldNames())
        fields.append(table.field(table.fieldIndex(name)));

    QString valuesError;
    // Both records start from the table's blank record, so fields that the import does not fill
    // are equal from the outset.
    QByteArray expected = table.blankRecord();
    try {
        const ImportedOrder order = convertOrderLine(line, 7, options, Today, Now);
        // Stops at the first value the table refuses, and keeps the error that a user would see
        // first. The line has been converted completely by then, so a conversion error in a later
        // slot is met before a refusal in an earlier one.
        for (qsizetype i = 0; i < order.fields.size() && valuesError.isEmpty(); ++i) {
            try {
                // A value may convert and still be refused by the field, for example because it
                // does not fit. That error knows nothing of the line, so the expected text gets
                // its prefix here; the direct path must add the same prefix on its own.
                dbf::encode(fields.at(i), expected, order.fields.at(i).second);
            } catch (const DbError &e) {
                // A value the table refuses names the line as well.
                valuesError = QStringLiteral("Строка 7, поле %1: %2").arg(order.fields.at(i).first, e.text());
            }
        }
    } catch (const ConvertError &e) {
        valuesError = e.text();
    }
    // Stays empty when the direct path succeeds, so one comparison covers both cases: the same
    // error, or none on either side.
    QString bytesError;
    QByteArray record = table.blankRecord();
    try {
        convertOrderLineInto(line, 7, options, Today, Now, fields, record,
            [&](int slot, const QVariant &value) { dbf::encode(fields.at(slot), record, value); });
    } catch (const Error &e) {
        bytesError = e.text();
    }
    QCOMPARE(bytesError, valuesError);
    // After an error the records may be half filled, so the bytes are compared only for lines that
    // both paths accepted.
    if (valuesError.isEmpty())
        QCOMPARE(record, expected);
}

void TestOrderFile::countAndImport_data()
{
    QTest::addColumn<QByteArray>("bytes");
    QTest::addColumn<QList<int>>("lineNumbers");
    // The document numbers run in step with the deliveries: 00001 is the first order, 00002 the
    // second. countAndImport relies on this when it compares NDOC with the number delivered so
    // far.
    const QByteArray a = orderLine("00001", "01");
    const QByteArray b = orderLine("00002", "02");
    QTest::newRow("empty") << QByteArray() << QList<int> {};
    QTest::newRow("only Ctrl-Z") << QByteArray("\x1a") << QList<int> {};
    QTest::newRow("last line without end") << a + "\r\n" + b << QList<int> { 1, 2 };
    QTest::newRow("Ctrl-Z after last end") << a + "\r\n" + b + "\r\n\x1a" << QList<int> { 1, 2 };
    QTest::newRow("blank lines") << "\r\n" + a + "\r\n\r\n   \r\n \t \r\n" + b + "\r\n  \r\n\r\n"
                                 << QList<int> { 2, 6 };
    // The extra LF follows a complete CR LF, so it forms a third line holding just that character,
    // and this counts as blank.
    QTest::newRow("trailing LF") << a + "\r\n" + b + "\r\n\n" << QList<int> { 1, 2 };
}

void TestOrderFile::countAndImport()
{
    QFETCH(QByteArray, bytes);
    QFETCH(QList<int>, lineNumbers);
    const QString path = writeFile(bytes);
    OrderImport import;
    import.setClock(Today, Now);
    QList<int> counted;
    // The callback gets the running count, 1 up to the total, once for each order and not for
    // blank lines.
    QCOMPARE(import.count(path, [&](int n) { counted.append(n); }), lineNumbers.size());
    QCOMPARE(counted.size(), lineNumbers.size());
    for (int i = 0; i < counted.size(); ++i)
        QCOMPARE(counted[i], i + 1);

    QList<int> delivered;
    QList<QPair<int, int>> progress;
    const int imported = import.run(
        path, defaultOptions(),
        [&](const ImportedOrder &order) {
            delivered.append(order.lineNumber);
            // A failing QCOMPARE returns only from this lambda. The import goes on, but the test
            // is still recorded as failed.
            QCOMPARE(order.value(u"NDOC").toString(), QString::number(delivered.size()));
        },
        [&](int done, int total) {
            progress.append({ done, total });
        });
    QCOMPARE(imported, lineNumbers.size());
    QCOMPARE(delivered, lineNumbers);
    QCOMPARE(progress.size(), lineNumbers.size());
    // Progress is reported once for each order, with the orders done so far and the total: for two
    // orders (1, 2) and then (2, 2).
    for (int i = 0; i < progress.size(); ++i)
        QCOMPARE(progress[i], qMakePair(i + 1, int(lineNumbers.size())));
}

// Without a CR the whole file is a single line. Slots are found by column, so the first order is
// imported, while the two behind it lie past the last slot and are ignored.
void TestOrderFile::lfOnlyFileIsOneLine()
{
    const QByteArray a = orderLine("00001", "01");
    const QByteArray b = orderLine("00002", "02");
    const QString path = writeFile(a + "\n" + b + "\n" + b + "\n");
    OrderImport import;
    QCOMPARE(import.count(path), 1);
    QList<ImportedOrder> orders;
    import.run(path, defaultOptions(), [&](const ImportedOrder &o) { orders.append(o);
});
QCOMPARE(orders.size(), 1);
QCOMPARE(orders[0].value(u"NDOC"), QVariant(QStringLiteral("1")));
}

void TestOrderFile::failingLineIsNotDelivered()
{
    QByteArray bad = orderLine("00002", "02");
    putColumns(bad, 6, "xx");
    QByteArray third = orderLine("00003", "03");
    const QString path
        = writeFile(orderLine("00001", "01") + "\r\n" + bad + "\r\n" + third + "\r\n");
    OrderImport import;
    import.setClock(Today, Now);
    // Counting does not convert anything, so the bad line is counted as well and the total is 3.
    QCOMPARE(import.count(path), 3);
    QList<ImportedOrder> orders;
    QList<QPair<int, int>> progress;
    try {
        import.run(
                path, defaultOptions(), [&](const ImportedOrder &o) { orders.append(o);
    },
                [&](int done, int total) {
        progress.append({ done, total }); });
    QFAIL("no error");
}
catch (const ConvertError &e)
{
    QCOMPARE(e.text(), QStringLiteral("Строка 2, поле OCH: 'xx' is not a valid integer value"));
}
// The run stops at the bad line. The order before it has already been delivered complete and is
// not taken back, and the valid third line is not reached.
QCOMPARE(orders.size(), 1);
QCOMPARE(orders[0].fields.size(), 23);
QCOMPARE(orders[0].value(u"NDOC"), QVariant(QStringLiteral("1")));
// The failing line reports no progress, so the display stands at 1 of 3.
QCOMPARE(progress, (QList<QPair<int, int>> { { 1, 3 } }));
}

void TestOrderFile::errorNamesLineCountingBlankLines()
{
    QByteArray bad = orderLine();
    putColumns(bad, 197, "13.13.24");
    const QString path = writeFile(orderLine() + "\r\n\r\n    \r\n" + bad + "\r\n");
    OrderImport import;
    QCOMPARE(import.count(path), 2);
    int delivered = 0;
    try {
        import.run(path, defaultOptions(), [&](const ImportedOrder &) { ++delivered;
    });
    QFAIL("no error");
}
catch (const ConvertError &e)
{
    QCOMPARE(e.text(), QStringLiteral("Строка 4, поле DATE_DOC: '13.13.24' is not a valid date"));
}
QCOMPARE(delivered, 1);
}

void TestOrderFile::runCountsWhenNotCounted()
{
    const QString path = writeFile(orderLine() + "\r\n" + orderLine() + "\r\n");
    OrderImport import;
    // The value -1 marks a file that has not been counted, which keeps it apart from a file
    // counted as having 0 orders.
    QCOMPARE(import.total(), -1);
    QList<int> totals;
    // Called without count before it, run has to find the total itself before the first progress
    // report, since both reports carry 2.
    QCOMPARE(import.run(
                 path, defaultOptions(), [](const ImportedOrder &) {},
                 [&](int, int total) { totals.append(total); }),
        2);
    QCOMPARE(totals, (QList<int> { 2, 2 }));
    QCOMPARE(import.total(), 2);
}

void TestOrderFile::timeInFromTheClock()
{
    const QString path = writeFile(orderLine() + "\r\n" + orderLine() + "\r\n");
    // No clock is set in this test, so the import uses the real time. It is bracketed by readings
    // before and after the run, cut to six characters like the field.
    const QString before = text::timeToString(QTime::currentTime()).left(6);
    QStringList times;
    OrderImport().run(path, defaultOptions(),
        [&](const ImportedOrder &order) { times.append(order.value(u"TIME_IN").toString()); });
    const QString after = text::timeToString(QTime::currentTime()).left(6);
    // The texts are compared as strings, which follows the time only within one day. If midnight
    // falls in between, "23:59:" sorts after "00:00:" and the check would mean nothing, so it is
    // skipped.
    if (after < before)
        QSKIP("the run crossed midnight");
    QCOMPARE(times.size(), 2);
    for (const QString &t : times) {
        QCOMPARE(t.size(), 6);
        QVERIFY2(before <= t && t <= after, qPrintable(t));
    }
}

void TestOrderFile::binaryFile_data()
{
    QTest::addColumn<QByteArray>("bytes");
    QTest::addColumn<int>("count");
    QTest::addColumn<QString>("error");
    QByteArray all;
    // The LF at byte 10 does not end a line, so the first line holds bytes 0 to 12. OCH, at
    // columns 6 and 7, therefore reads the bytes 5 and 6 that the message quotes.
    for (int i = 0; i < 4 * 256; ++i)
        all.append(char(i % 256));
    // Bytes 0-12 and 14-25: the first CR ends one line, the first Ctrl-Z the file.
    QTest::newRow("all bytes") << all << 2
                               << "Строка 1, поле OCH: '\u0005\u0006' is not a valid integer value";
    QByteArray noEnds;
    for (int i = 0; i < 200000; ++i) {
        // Stepping by 7, an odd number, runs through all 256 values before repeating. CR and
        // Ctrl-Z become zero bytes, so nothing ends the line before the file does.
        const char c = char((i * 7 + 3) % 256);
        noEnds.append(c == '\r' || c == '\x1a' ? '\0' : c);
    }
    // OCH starts at offset 5, where the formula gives 38 and 45, the characters "&" and "-". The
    // message shows the bytes as code page 1251 reads them.
    QTest::newRow("no line ends") << noEnds << 1
                                  << "Строка 1, поле OCH: '" + text::fromCp1251(noEnds.mid(5, 2))
            + "' is not a valid integer value";
}

void TestOrderFile::binaryFile()
{
    QFETCH(QByteArray, bytes);
    QFETCH(int, count);
    QFETCH(QString, error);
    const QString path = writeFile(bytes);
    OrderImport import;
    // Counting must cope with arbitrary bytes; only the conversion in run objects to them, and it
    // does so before any order is delivered.
    QCOMPARE(import.count(path), count);
    int delivered = 0;
    try {
        import.run(path, defaultOptions(), [&](const ImportedOrder &) { ++delivered;
    });
    QFAIL("no error");
}
catch (const ConvertError &e)
{
    QCOMPARE(e.text(), error);
}
QCOMPARE(delivered, 0);
}

void TestOrderFile::megabyteLine()
{
    // Longer than one read chunk, so the line is put together from several.
    const qsizetype size = OrderFileReader::DefaultChunkSize + 4096;
    QByteArray longOrder = orderLine("00001", "01");
    // Pads the order with "x" to 4096 bytes more than one chunk. The padding lies behind the last
    // slot, so it must not show up in any field.
    longOrder.append(QByteArray(size - longOrder.size(), 'x'));
    const QByteArray next = orderLine("00002", "02");
    // The third line is as long as the first, but it is no order and has no line end, so it also
    // covers a long last line that ends with the file.
    const QString path = writeFile(longOrder + "\r\n" + next + "\r\n" + QByteArray(size, 'A'));

    OrderImport import;
    QCOMPARE(import.count(path), 3);
    QList<ImportedOrder> orders;
    try {
        import.run(path, defaultOptions(), [&](const ImportedOrder &o) { orders.append(o);
    });
    QFAIL("no error");
}
catch (const ConvertError &e)
{
    QCOMPARE(e.text(), QStringLiteral("Строка 3, поле OCH: 'AA' is not a valid integer value"));
}
QCOMPARE(orders.size(), 2);
QCOMPARE(orders[0].value(u"NDOC"), QVariant(QStringLiteral("1")));
// The city is the last slot of the line; finding it intact shows that the padding behind it was
// left out.
QCOMPARE(orders[0].value(u"CITYB").toString().trimmed(), QStringLiteral("Санкт-Петербург"));
QCOMPARE(orders[1].value(u"NDOC"), QVariant(QStringLiteral("2")));
// The line after the long one begins in the middle of a chunk and must be neither shifted nor
// misnumbered.
QCOMPARE(orders[1].lineNumber, 2);
}

// Runs with a QCoreApplication and no GUI, so the tests need no display. The moc include below is
// required because the Q_OBJECT class is defined in a source file and not in a header.
QTEST_GUILESS_MAIN(TestOrderFile)
#include "tst_orderfile.moc"
