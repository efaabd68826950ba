// The exchange file of bank-client programs: what the export writes, read by a
// small parser of the test's own in Python, and what the import reads back.

#include "exchangefile.h"

#include "exchange/clientbank.h"
#include "platform/error.h"
#include "platform/text/codepage.h"
#include "platform/text/money.h"

#include <QJsonArray>
#include <QJsonDocument>
#include <QJsonObject>
#include <QTemporaryDir>
#include <QtTest>

using namespace zrn;
using exchange::Order;
using test::pairs;
using test::parseInPython;

// Drives the bank exchange writer and reader from both ends, so that an error the two share cannot
// cancel itself out in a round trip. The export tests turn orders into bytes, which are parsed by
// a separate Python parser, compared with a stored file or read back; the import tests start from
// text or bytes built here and check the orders, refusals, unknown keys or thrown errors. Most
// cases begin with fullOrder() and alter a few fields, and width() gives the reader its field
// limits. Qt Test runs each slot whose name ends in _data before the slot it is named after, then
// runs that slot once per row. The slots share only constants and helper functions, so none
// depends on another having run first.
class TestClientBank : public QObject
{
    Q_OBJECT

private slots:
    void exportWritesTheFormatsKeys();
    void roundTripKeepsEveryField();
    void exportNamesWhatItChanged();
    void exportKeepsItsBytes();
    void manyOrdersWriteAsEachAlone();
    void bankProblems_data();
    void bankProblems();
    void importReadsWhatIsWhole_data();
    void importReadsWhatIsWhole();
    void importReadsDosFiles();
    void amounts_data();
    void amounts();
    void purposeFromItsParts_data();
    void purposeFromItsParts();
    void encodings_data();
    void encodings();
    void shapesOfOneFileReadAlike_data();
    void shapesOfOneFileReadAlike();
    void statementTellsOutgoingFromIncoming();
    void notAnExchangeFile();
};

namespace {

// An order maps field names to QVariant: the dates are QDate, the amount is text::Money and the
// rest are strings. Several tests rest on these exact values: the key list in
// exportWritesTheFormatsKeys(), the stored bytes in exportKeepsItsBytes() and the "whole" row of
// bankProblems(), which expects no complaint. Changing a value here means changing those too.
Order fullOrder()
{
    // Some values are awkward on purpose for a Key=Value file: the payer name has quotes and an
    // "=" inside, the purpose spans two lines, and the payment kind is the one digit "1", which
    // the export writes as "01".
    return {
        {"ndoc", QStringLiteral("17")},
        {"date_doc", QDate(2026, 12, 18)},
        {"sumd", QVariant::fromValue(text::Money::fromKopecks(150050))},
        {"lsa", QStringLiteral("40702810900000000001")},
        {"name_ca", QStringLiteral("ООО \"Альфа=Плюс\"")},
        {"inna", QStringLiteral("7707083893")},
        {"kppa", QStringLiteral("773601001")},
        {"name_ba", QStringLiteral("ПАО СБЕРБАНК")},
        {"citya", QStringLiteral("г. Москва")},
        {"bica", QStringLiteral("044525225")},
        {"ksa", QStringLiteral("30101810400000000225")},
        {"lsb", QStringLiteral("03100643000000017300")},
        {"name_cb", QStringLiteral("УФК по г. Москве (ИФНС России № 1)")},
        {"innb", QStringLiteral("7701107259")},
        {"kppb", QStringLiteral("770101001")},
        {"name_bb", QStringLiteral("ГУ БАНКА РОССИИ ПО ЦФО//УФК ПО Г. МОСКВЕ")},
        {"cityb", QStringLiteral("г. Москва")},
        {"bicb", QStringLiteral("004525988")},
        {"ksb", QStringLiteral("40102810545370000003")},
        {"vplat", QStringLiteral("Электронно")},
        {"vop", QStringLiteral("1")},
        {"uin", QStringLiteral("0")},
        {"status", QStringLiteral("01")},
        {"kbk", QStringLiteral("18210102010011000110")},
        {"oktmo", QStringLiteral("45382000")},
        {"osn", QStringLiteral("ТП")},
        {"nperiod", QStringLiteral("МС.11.2026")},
        {"nnumdoc", QStringLiteral("0")},
        {"ndatedoc", QStringLiteral("0")},
        {"och", QStringLiteral("5")},
        {"date_pl", QDate(2026, 12, 25)},
        {"nazn", QStringLiteral("НДФЛ за ноябрь 2026\r\nпо договору № 5")},
    };
}

// Passed to readExchange() as its source of limits, in characters per field. The import tests
// depend on the numbers: a document number of six digits is read and one of seven refused, and a
// name_cb over 160 characters is refused with that limit in the message.
int width(const QString &field)
{
    static const QHash<QString, int> widths = {
        {"ndoc", 6},    {"lsa", 20},      {"name_ca", 160},  {"inna", 12},    {"kppa", 9},
        {"name_ba", 80}, {"citya", 30},   {"bica", 9},      {"ksa", 20},     {"lsb", 20},
        {"name_cb", 160}, {"innb", 12},    {"kppb", 9},      {"name_bb", 80}, {"cityb", 30},
        {"bicb", 9},    {"ksb", 20},      {"vplat", 20},    {"vop", 2},      {"uin", 25},
        {"status", 2},  {"kbk", 20},      {"oktmo", 11},    {"osn", 2},      {"nperiod", 10},
        {"nnumdoc", 15}, {"ndatedoc", 10}, {"och", 2},      {"nazn", 250},   {"sumd", 18},
        {"date_doc", 8}, {"date_pl", 8}};
    // A field missing from the table gives 0, the default int of QHash::value(), so a new order
    // field needs a row above as well.
    return widths.value(field);
}

// Orders of every shape a list holds: every field, hardly any, blanks only,
// the widest names, purposes of one, several and too many lines, the largest
// amount, characters the code page lacks, a one-digit payment kind.
QList<Order> orderShapes()
{
    QList<Order> shapes;
    shapes << fullOrder();

    // Only a few fields, with blanks in awkward places: around the account and the name, a kppa of
    // nothing but blanks, and a purpose whose one real line is followed by an empty line and a
    // line of blanks. The change list in exportKeepsItsBytes() has no entry for this order, so
    // dropping such blanks is not reported.
    Order bare;
    bare["ndoc"] = QStringLiteral("1");
    bare["date_doc"] = QDate(2026, 1, 9);
    bare["sumd"] = QVariant::fromValue(text::Money::fromKopecks(5));
    bare["lsa"] = QStringLiteral("  40702810900000000002 ");
    bare["kppa"] = QStringLiteral("   ");
    bare["name_cb"] = QStringLiteral(" Иванов И. И. ");
    bare["nazn"] = QStringLiteral("Одна строка\r\n\r\n   ");
    shapes << bare;

    // Fills names and the town to the limits in width(), so the values are as long as the reader
    // accepts.
    Order wide = fullOrder();
    wide["ndoc"] = QStringLiteral("603168");
    wide["name_ca"] = QString(160, u'Ж');
    // The phrase has 33 characters, so five copies make 165 and the cut to 160 takes off the last
    // five. The value therefore ends in a letter, not in a blank that trimming would shorten.
    wide["name_cb"] = QStringLiteral("Межрегиональное операционное УФК ").repeated(5).left(160);
    wide["name_ba"] = QString(80, u'Б');
    wide["citya"] = QString(30, u'г');
    // This is 999999999999999.99 rubles: fifteen digits, the point and two decimals fill the 18
    // characters width() gives the amount.
    wide["sumd"] = QVariant::fromValue(text::Money::fromKopecks(99999999999999999));
    wide["vop"] = QStringLiteral("2");
    // Mixes LF, CR and CR LF. Each one ends a line, which makes four lines, below the six numbered
    // purpose keys, so nothing is folded and no change is reported for this order.
    wide["nazn"] = QStringLiteral("Первая строка\nвторая\rтретья\r\nчетвёртая");
    shapes << wide;

    Order untaxed = fullOrder();
    untaxed["ndoc"] = QStringLiteral("42");
    untaxed["date_doc"] = QDate(2026, 3, 1);
    // Takes out the tax fields, the due date and other optional values together, so the stored
    // file also holds a section without their keys.
    for (const char *f : {"status", "kbk", "oktmo", "osn", "nperiod", "nnumdoc", "ndatedoc", "date_pl",
                          "uin", "kppb", "ksa", "ksb"})
        untaxed.remove(QString::fromLatin1(f));
    untaxed["vop"] = QStringLiteral("01");
    // The ruble sign at the end has no place in the Windows code page, while the dash and the
    // number sign do. That one character is why order 42 shows up in the expected change list.
    untaxed["nazn"] = QStringLiteral("Оплата по счёту № 5 от 01.03.2026, в т.ч. НДС 20% — 1 000,00 ₽");
    shapes << untaxed;

    Order odd = fullOrder();
    odd["ndoc"] = QStringLiteral("7");
    odd["lsa"] = QStringLiteral("40702810900000000003");
    odd["name_cb"] = QStringLiteral("ΩMEGA\tЛтд\r\nфилиал 中");
    // The control character makes ПолучательБанк1 appear among the replaced keys. The hex escape
    // stops at the quotation mark because that is no hex digit; a letter from a to f right after
    // it would be swallowed into the escape.
    odd["name_bb"] = QStringLiteral("Банк\x01«Восток»");
    QStringList lines;
    // Nine lines are three more than the numbered purpose keys can hold, so this order gets a
    // folding message as well as one for replaced characters.
    for (int i = 1; i <= 9; ++i)
        lines << QStringLiteral("строка %1 ✓").arg(i);
    odd["nazn"] = lines.join(QStringLiteral("\r\n"));
    shapes << odd;

    // An order with no date and a payment kind that is a letter rather than a number. The writer
    // must still produce a section for it, and reports no change.
    Order noDate = fullOrder();
    noDate.remove(QStringLiteral("date_doc"));
    noDate["ndoc"] = QStringLiteral("8");
    noDate["sumd"] = QVariant::fromValue(text::Money::fromKopecks(100));
    noDate["vop"] = QStringLiteral("э");
    shapes << noDate;
    return shapes;
}

// The export writes its clock into the header as ДатаСозданья and ВремяСоздания, so tests that
// compare whole files need a constant one; the current time would make two calls differ from one
// second to the next.
const QDateTime FixedClock(QDate(2026, 12, 19), QTime(9, 5, 7));

} // namespace

// Compares the header and the first section as whole ordered lists, so a key that is missing,
// extra or out of place fails the test. The parser hands over arrays rather than objects because
// order matters and РасчСчет occurs twice in the header.
void TestClientBank::exportWritesTheFormatsKeys()
{
    Order second = fullOrder();
    second["ndoc"] = QStringLiteral("18");
    // The later order in the list has the earlier date. The header must therefore take the
    // smallest and largest dates, 01.12.2026 to 18.12.2026, and not those of the first and last
    // orders.
    second["date_doc"] = QDate(2026, 12, 1);
    // A second payer account makes the header carry two РасчСчет lines, in the order the accounts
    // first appear.
    second["lsa"] = QStringLiteral("40702810900000000099");
    for (const char *f : {"kppa", "kppb", "uin", "status", "kbk", "oktmo", "osn", "nperiod",
                          "nnumdoc", "ndatedoc", "date_pl"})
        second.remove(QString::fromLatin1(f));
    second["nazn"] = QStringLiteral("Оплата по счёту 5");
    const exchange::Written w =
        exchange::writeExchange({fullOrder(), second}, QDateTime(QDate(2026, 12, 19), QTime(9, 5, 7)));
    const QJsonObject file = parseInPython(w.bytes);

    QCOMPARE(file["first"].toString(), QStringLiteral("1CClientBankExchange"));
    QCOMPARE(file["bare_lf"].toBool(), false);
    QCOMPARE(pairs(file["header"].toArray()),
             QStringList({"ВерсияФормата=1.03", "Кодировка=Windows", "Отправитель=Зорник",
                          "ДатаСоздания=19.12.2026", "ВремяСоздания=09:05:07",
                          "ДатаНачала=01.12.2026", "ДатаКонца=18.12.2026",
                          "РасчСчет=40702810900000000001", "РасчСчет=40702810900000000099",
                          "Документ=Платежное поручение"}));
    const QJsonArray sections = file["sections"].toArray();
    QCOMPARE(sections.size(), 2);
    // Shows the conversions on the way out: 150050 kopecks become 1500.50, payment kind "1"
    // becomes "01", and the two-line purpose is written once joined by a blank and then line by
    // line under numbered keys. The account and the name of each side appear under two keys
    // apiece.
    QCOMPARE(pairs(sections[0].toArray()),
             QStringList({"СекцияДокумент=Платежное поручение",
                          "Номер=17",
                          "Дата=18.12.2026",
                          "Сумма=1500.50",
                          "ПлательщикСчет=40702810900000000001",
                          "Плательщик=ООО \"Альфа=Плюс\"",
                          "ПлательщикИНН=7707083893",
                          "ПлательщикКПП=773601001",
                          "Плательщик1=ООО \"Альфа=Плюс\"",
                          "ПлательщикРасчСчет=40702810900000000001",
                          "ПлательщикБанк1=ПАО СБЕРБАНК",
                          "ПлательщикБанк2=г. Москва",
                          "ПлательщикБИК=044525225",
                          "ПлательщикКорсчет=30101810400000000225",
                          "ПолучательСчет=03100643000000017300",
                          "Получатель=УФК по г. Москве (ИФНС России № 1)",
                          "ПолучательИНН=7701107259",
                          "ПолучательКПП=770101001",
                          "Получатель1=УФК по г. Москве (ИФНС России № 1)",
                          "ПолучательРасчСчет=03100643000000017300",
                          "ПолучательБанк1=ГУ БАНКА РОССИИ ПО ЦФО//УФК ПО Г. МОСКВЕ",
                          "ПолучательБанк2=г. Москва",
                          "ПолучательБИК=004525988",
                          "ПолучательКорсчет=40102810545370000003",
                          "ВидПлатежа=Электронно",
                          "ВидОплаты=01",
                          "Код=0",
                          "СтатусСоставителя=01",
                          "ПоказательКБК=18210102010011000110",
                          "ОКАТО=45382000",
                          "ПоказательОснования=ТП",
                          "ПоказательПериода=МС.11.2026",
                          "ПоказательНомера=0",
                          "ПоказательДаты=0",
                          "Очередность=5",
                          "СрокПлатежа=25.12.2026",
                          "НазначениеПлатежа=НДФЛ за ноябрь 2026 по договору № 5",
                          "НазначениеПлатежа1=НДФЛ за ноябрь 2026",
                          "НазначениеПлатежа2=по договору № 5"}));
    // Keys without a value are left out.
    const QStringList keys = pairs(sections[1].toArray());
    // Joining the lines lets one substring search cover the whole section, and "КПП=" matches the
    // payer's key as well as the payee's.
    QVERIFY(!keys.join(u'\n').contains(QStringLiteral("КПП=")));
    // A purpose of one line still gets its first numbered key, beside the unnumbered one.
    QVERIFY(keys.contains(QStringLiteral("НазначениеПлатежа1=Оплата по счёту 5")));
    QCOMPARE(file["last"].toString(), QStringLiteral("КонецФайла"));
    // Padding the payment kind and joining the purpose lines in the unnumbered key do not count as
    // changes, since the numbered keys keep the lines apart.
    QCOMPARE(w.changes, QStringList());
}

// Writes two orders and reads them back. Whole orders are compared, so a field the import adds
// fails the test just like one it loses.
void TestClientBank::roundTripKeepsEveryField()
{
    Order order = fullOrder();
    // The export pads "1" to "01" and the import returns what is written, so the order must start
    // with the padded form to compare equal.
    order["vop"] = QStringLiteral("01");
    // With only three fields set, this order shows that absent fields stay absent after reading
    // and do not come back as empty entries.
    Order plain;
    plain["ndoc"] = QStringLiteral("3");
    plain["sumd"] = QVariant::fromValue(text::Money::fromKopecks(1));
    plain["nazn"] = QStringLiteral("Одна строка");
    // The current time is good enough here because the clock goes into the header and not into the
    // orders being compared.
    const QByteArray bytes = exchange::writeExchange({order, plain}, QDateTime::currentDateTime()).bytes;
    const exchange::Read read = exchange::readExchange(bytes, width);
    QCOMPARE(read.refused, QStringList());
    // Each key the writer put out for these orders must be one the reader knows; a key added to
    // the export alone would turn up in this list.
    QCOMPARE(read.unknown, QStringList());
    QCOMPARE(read.orders.size(), 2);
    QCOMPARE(read.orders[0], order);
    QCOMPARE(read.orders[1], plain);
}

// The export may alter a value to fit the format, but it must then say so. One order here needs
// both kinds of alteration: too many purpose lines, and characters the code page or a single line
// cannot hold.
void TestClientBank::exportNamesWhatItChanged()
{
    Order order = fullOrder();
    order["name_cb"] = QStringLiteral("ΩMEGA\tЛтд\r\nфилиал");
    QStringList lines;
    for (int i = 1; i <= 8; ++i)
        lines << QStringLiteral("строка %1").arg(i);
    order["nazn"] = lines.join(QStringLiteral("\r\n"));
    const exchange::Written w = exchange::writeExchange({order}, QDateTime::currentDateTime());
    const QStringList written = pairs(parseInPython(w.bytes)["sections"].toArray()[0].toArray());
    // The Greek letter becomes a question mark, the tab becomes a blank, and the CR LF pair
    // becomes one blank rather than two.
    QVERIFY(written.contains(QStringLiteral("Получатель=?MEGA Лтд филиал")));
    QVERIFY(written.contains(QStringLiteral("НазначениеПлатежа5=строка 5")));
    QVERIFY(written.contains(QStringLiteral("НазначениеПлатежа6=строка 6 строка 7 строка 8")));
    QVERIFY(!written.join(u'\n').contains(QStringLiteral("НазначениеПлатежа7")));
    // One entry per kind of change, not one per character or key, with the purpose entry first.
    QCOMPARE(w.changes.size(), 2);
    QVERIFY2(w.changes[0].startsWith(QStringLiteral("№ 17 от 18.12.2026: назначение платежа в 8 строк")),
             qPrintable(w.changes[0]));
    // The payee name goes out under two keys, so one altered field is reported with both.
    QVERIFY2(w.changes[1].contains(QStringLiteral("Получатель, Получатель1")), qPrintable(w.changes[1]));
}

// Compares the output byte for byte with a stored file. The bytes depend on fullOrder(), on the
// contents and order of orderShapes(), and on FixedClock, so a change to one of them calls for a
// new stored file.
void TestClientBank::exportKeepsItsBytes()
{
    // The bytes this writer wrote for these orders before it learned to
    // format a large file in parts.
    QFile fixture(QStringLiteral(ZORNIK_SOURCE_DIR "/tests/exchange/data/order_shapes.txt"));
    // Opened without QIODevice::Text, which on Windows would turn CR LF into LF and make the
    // comparison fail.
    QVERIFY(fixture.open(QIODevice::ReadOnly));
    const exchange::Written w = exchange::writeExchange(orderShapes(), FixedClock);
    QCOMPARE(w.bytes, fixture.readAll());
    // Three messages for six orders: the others pass unaltered. The messages follow the order of
    // the list, and within order 7 the folding of lines comes before the replaced characters.
    QCOMPARE(w.changes,
             QStringList({"№ 42 от 01.03.2026: знаки, которых нет в кодировке Windows, и переводы "
                          "строк заменены в НазначениеПлатежа",
                          "№ 7 от 18.12.2026: назначение платежа в 9 строк сведено к 6",
                          "№ 7 от 18.12.2026: знаки, которых нет в кодировке Windows, и переводы "
                          "строк заменены в Получатель, Получатель1, ПолучательБанк1, "
                          "НазначениеПлатежа"}));
}

// Builds the expected file by hand: the header, then the section cut from a separate export of
// each order, then the closing line. Sections that are lost, repeated or out of order where the
// parts are joined make the result differ.
void TestClientBank::manyOrdersWriteAsEachAlone()
{
    // Enough orders that the writer splits them across threads.
    const QList<Order> shapes = orderShapes();
    QList<Order> orders;
    for (int i = 0; i < 6000; ++i) {
        // Takes the six shapes in turn, so each occurs a thousand times and every stretch of the
        // list mixes short sections with long ones.
        Order o = shapes[i % shapes.size()];
        // Distinct numbers make otherwise equal sections and messages differ, so two that change
        // places are noticed.
        o["ndoc"] = QString::number(i + 1);
        // Fifteen fixed digits plus the remainder padded to five give a full account of 20 digits:
        // i = 5 yields 40702810900000000005. There are thirteen different accounts, whatever the
        // shape had before.
        o["lsa"] = QStringLiteral("407028109000000%1").arg(i % 13, 5, 10, QChar(u'0'));
        orders << o;
    }
    const exchange::Written whole = exchange::writeExchange(orders, FixedClock);

    // Encoded like the file, because the search runs over bytes. The leading CR LF ties the match
    // to the start of a line and is itself the end of the header's last line, which is why 2 is
    // added to the position found.
    const QByteArray opening = text::toCp1251(QStringLiteral("\r\nСекцияДокумент="));
    const QByteArray ending = text::toCp1251(QStringLiteral("КонецФайла\r\n"));
    // The header names every account and the whole span of dates: the first
    // orders already hold them all.
    const QByteArray head = exchange::writeExchange(orders.mid(0, 13 * int(shapes.size())), FixedClock).bytes;
    // Keeps the header with its final line end and drops the sections after it. The header is
    // taken from 78 orders, which cover all six shapes and all thirteen accounts, so its dates and
    // accounts are those of the full list.
    QByteArray expected = head.left(head.indexOf(opening) + 2);
    QStringList changes;
    for (const Order &o : orders) {
        // A single export has a header of its own, with just this order's account and date, so
        // only its section can be used.
        const exchange::Written alone = exchange::writeExchange({o}, FixedClock);
        const qsizetype from = alone.bytes.indexOf(opening) + 2;
        // Leaves out the header before the section and the closing line after it. The closing line
        // is 12 bytes, so a file of 1000 bytes whose section starts at 300 contributes 688.
        expected += alone.bytes.mid(from, alone.bytes.size() - from - ending.size());
        changes += alone.changes;
    }
    expected += ending;
    // Checked first because a difference in size is reported with both numbers, while the check
    // below tells only that the bytes differ.
    QCOMPARE(whole.bytes.size(), expected.size());
    QVERIFY(whole.bytes == expected);
    // Messages must come in the order of the orders too, even when parts of the list are formatted
    // at the same time.
    QCOMPARE(whole.changes, changes);
}

// Each row alters one field of an order that has no problems, so the expected messages can come
// only from that field. An empty field name leaves the order as it is, and an invalid QVariant
// stands for removing the field.
void TestClientBank::bankProblems_data()
{
    QTest::addColumn<QString>("field");
    QTest::addColumn<QVariant>("value");
    QTest::addColumn<QStringList>("problems");
    QTest::newRow("whole") << QString() << QVariant() << QStringList();
    QTest::newRow("no number") << "ndoc" << QVariant() << QStringList{"нет номера"};
    // Blanks count as no value, so the message is the same as for a missing number.
    QTest::newRow("blank number") << "ndoc" << QVariant("  ") << QStringList{"нет номера"};
    QTest::newRow("no date") << "date_doc" << QVariant() << QStringList{"нет даты"};
    // A zero amount and a missing one must give the same message.
    QTest::newRow("amount 0") << "sumd" << QVariant::fromValue(text::Money()) << QStringList{"сумма 0"};
    QTest::newRow("no amount") << "sumd" << QVariant() << QStringList{"сумма 0"};
    // The value has 19 digits, one short of what is required.
    QTest::newRow("short account") << "lsa" << QVariant("4070281090000000000")
                                   << QStringList{"счёт плательщика «4070281090000000000» — нужно 20 цифр"};
    // The last character is a letter O, not a zero. The length of nine is right, so only a check
    // of the characters themselves can find it.
    QTest::newRow("letter in BIC") << "bicb" << QVariant("04452559O")
                                   << QStringList{"БИК банка получателя «04452559O» — нужно 9 цифр"};
    QTest::newRow("no payee account") << "lsb" << QVariant()
                                      << QStringList{"счёт получателя «» — нужно 20 цифр"};
    // A correspondent account may be missing, but when one is given it must have 20 digits, as the
    // next row shows. The payer and payee accounts have no such exception.
    QTest::newRow("no corr. account is fine") << "ksa" << QVariant() << QStringList();
    QTest::newRow("short corr. account") << "ksb" << QVariant("301")
                                         << QStringList{"корр. счёт банка получателя «301» — нужно 20 цифр"};
    QTest::newRow("no payee") << "name_cb" << QVariant() << QStringList{"нет получателя"};
    QTest::newRow("no purpose") << "nazn" << QVariant() << QStringList{"нет назначения платежа"};
    QTest::newRow("blank purpose") << "nazn" << QVariant("\r\n") << QStringList{"нет назначения платежа"};
}

void TestClientBank::bankProblems()
{
    QFETCH(QString, field);
    QFETCH(QVariant, value);
    QFETCH(QStringList, problems);
    Order order = fullOrder();
    if (!field.isEmpty()) {
        // Removing the key differs from storing an invalid value under it: the order then has no
        // entry at all, as with a field that was not filled in.
        if (value.isValid())
            order[field] = value;
        else
            order.remove(field);
    }
    QCOMPARE(exchange::bankProblems(order), problems);
}

// Rows fall into two groups. A fault inside one document refuses that document and the rest are
// read; a file that is cut short throws and yields no orders.
void TestClientBank::importReadsWhatIsWhole_data()
{
    QTest::addColumn<QString>("file");
    QTest::addColumn<QStringList>("numbers");
    QTest::addColumn<int>("skipped");
    QTest::addColumn<QStringList>("refused");
    QTest::addColumn<QStringList>("unknown");
    QTest::addColumn<QString>("thrown"); // the start of the error, or none

    const QString head = QStringLiteral("1CClientBankExchange\r\nВерсияФормата=1.03\r\nКодировка=Windows\r\n");
    const QString end = QStringLiteral("КонецФайла\r\n");
    auto doc = [](const QString &kind, const QString &number, const QString &extra = {}) {
        return QStringLiteral("СекцияДокумент=%1\r\nНомер=%2\r\nСумма=10.00\r\n%3КонецДокумента\r\n")
            .arg(kind, number, extra);
    };
    const QString order = QStringLiteral("Платежное поручение");
    const QStringList none;
    QTest::newRow("two orders") << head + doc(order, "1") + doc(order, "2") + end
                                << QStringList{"1", "2"} << 0 << none << none << QString();
    // Only the document of another kind is counted as skipped; the account section is passed over
    // without adding to the count.
    QTest::newRow("other kinds skipped")
        << head + doc(QStringLiteral("Платежное требование"), "7") + doc(order, "2")
               + "СекцияРасчСчет\r\nРасчСчет=40702810900000000001\r\nКонецРасчСчет\r\n" + end
        << QStringList{"2"} << 1 << none << none << QString();
    // An unknown key is listed once, in the spelling met first: the second document's
    // "датасписано" adds nothing. A key with an empty value is still listed, and the list follows
    // the order of the file.
    QTest::newRow("unknown keys named once")
        << head + doc(order, "1", QStringLiteral("ДатаСписано=01.12.2026\r\nЧтоТоНовое=да\r\n"))
               + doc(order, "2", QStringLiteral("датасписано=02.12.2026\r\nДатаПоступило=\r\n")) + end
        << QStringList{"1", "2"} << 0 << none
        << QStringList{"ДатаСписано", "ЧтоТоНовое", "ДатаПоступило"} << QString();
    QTest::newRow("keys in another letter case")
        << head + doc(order, "1", QStringLiteral("ПЛАТЕЛЬЩИККОРСЧЕТ=30101810400000000225\r\n")) + end
        << QStringList{"1"} << 0 << none << none << QString();
    // Section and closing lines are recognised in any letter case, and blanks around a key or a
    // value are dropped before use.
    QTest::newRow("the file's own keys in another letter case, blanks round the keys")
        << head + QStringLiteral("секциядокумент=%1\r\n Номер =4\r\nСумма= 10.00 \r\nКОНЕЦДОКУМЕНТА\r\n").arg(order)
               + doc(order, "5") + "конецфайла\r\n"
        << QStringList{"4", "5"} << 0 << none << none << QString();
    QTest::newRow("a blank line and a line of blanks between documents")
        << head + doc(order, "1") + "\r\n   \r\n" + doc(order, "2") + end
        << QStringList{"1", "2"} << 0 << none << none << QString();
    QTest::newRow("a section begun before the last one ended")
        << head + doc(order, "1") + QStringLiteral("СекцияДокумент=%1\r\nНомер=2\r\n").arg(order)
               + doc(order, "3") + end
        << QStringList{"1", "3"} << 0
        << QStringList{"№ 2, строка 8: документ не закончен строкой КонецДокумента"} << none << QString();
    QTest::newRow("a line that is no pair refuses its document")
        << head + QStringLiteral("СекцияДокумент=%1\r\nНомер=5\r\nДата=01.12.2026\r\nмусор\r\nКонецДокумента\r\n").arg(order)
               + doc(order, "6") + end
        << QStringList{"6"} << 0
        << QStringList{"№ 5 от 01.12.2026, строка 4: строка 7 не вида Ключ=Значение: «мусор»"} << none
        << QString();
    // February has no 31st day, so the pattern fits but the date does not exist. The message
    // repeats the text as written, since there is no date value to print.
    QTest::newRow("bad date refuses one")
        << head + doc(order, "1", QStringLiteral("Дата=31.02.2026\r\n")) + doc(order, "2") + end
        << QStringList{"2"} << 0
        << QStringList{"№ 1 от 31.02.2026, строка 4: Дата=«31.02.2026» — не дата дд.мм.гггг"} << none
        << QString();
    QTest::newRow("number of six digits") << head + doc(order, "603168") + end
                                          << QStringList{"603168"} << 0 << none << none << QString();
    QTest::newRow("number too wide refuses one")
        << head + doc(order, "1234567") + doc(order, "8") + end << QStringList{"8"} << 0
        << QStringList{"№ 1234567, строка 4: Номер длиннее 6 знаков: «1234567»"} << none << QString();
    const QString longPurpose = QString(5000, u'Ж');
    // The value has 5000 letters and the message quotes 40 of them followed by an ellipsis. It
    // names the field as Получатель although the value came under the key Получатель1.
    QTest::newRow("an error quotes a short head")
        << head + doc(order, "9", "Получатель1=" + longPurpose + "\r\n") + end << QStringList() << 0
        << QStringList{"№ 9, строка 4: Получатель длиннее 160 знаков: «" + QString(40, u'Ж') + "…»"}
        << none << QString();
    // The one document is complete, yet nothing is imported: without the closing line there is no
    // telling how much of the file is gone.
    QTest::newRow("no КонецФайла")
        << head + doc(order, "1") << QStringList() << 0 << none << none
        << "Файл обмена не дописан: в нём нет строки КонецФайла. Ничего не импортировано.";
    QTest::newRow("cut inside a document")
        << head + doc(order, "1") + QStringLiteral("СекцияДокумент=%1\r\nНомер=2\r\nСум").arg(order)
        << QStringList() << 0 << none << none
        << "Файл обмена обрывается внутри документа, начатого в строке 8";
    QTest::newRow("КонецФайла inside a document")
        << head + QStringLiteral("СекцияДокумент=%1\r\nНомер=2\r\n").arg(order) + end
        << QStringList() << 0 << none << none
        << "Файл обмена обрывается внутри документа, начатого в строке 4";
}

// Checks both outcomes: a row with an error text must throw, and a row without one must not.
void TestClientBank::importReadsWhatIsWhole()
{
    QFETCH(QString, file);
    QFETCH(QStringList, numbers);
    QFETCH(int, skipped);
    QFETCH(QStringList, refused);
    QFETCH(QStringList, unknown);
    QFETCH(QString, thrown);
    exchange::Read read;
    try {
        read = exchange::readExchange(text::toCp1251(file), width);
    } catch (const Error &e) {
        // An error in a row that expects none fails here and shows its own text. Only the start is
        // compared, so the rows need not repeat the full message.
        QVERIFY2(!thrown.isEmpty() && e.text().startsWith(thrown), qPrintable(e.text()));
        return;
    }
    QVERIFY2(thrown.isEmpty(), "the file was read");
    QStringList got;
    for (const Order &o : read.orders)
        got << o.value("ndoc").toString();
    QCOMPARE(got, numbers);
    QCOMPARE(read.skipped, skipped);
    QCOMPARE(read.refused, refused);
    QCOMPARE(read.unknown, unknown);
    // The row is picked by its name, so renaming it in the data function would quietly switch this
    // check off.
    if (QByteArray(QTest::currentDataTag()) == "keys in another letter case")
        QCOMPARE(read.orders[0].value("ksa").toString(), QStringLiteral("30101810400000000225"));
}

// A negative number of kopecks marks text that must be refused. Accepted amounts have one to
// fifteen digits of rubles and, after a point, one or two decimals.
void TestClientBank::amounts_data()
{
    QTest::addColumn<QString>("written");
    QTest::addColumn<qint64>("kopecks"); // < 0: refused
    QTest::newRow("whole rubles") << "1500" << qint64(150000);
    QTest::newRow("one decimal") << "1500.5" << qint64(150050);
    QTest::newRow("two decimals") << "0.01" << qint64(1);
    QTest::newRow("fourteen digits") << "12345678901234.56" << qint64(1234567890123456);
    // As a double, 99999999999999999 kopecks would round to 100000000000000000. This row and the
    // next therefore pass only when the amount is kept in whole numbers throughout.
    QTest::newRow("fifteen digits") << "999999999999999.99" << qint64(99999999999999999);
    QTest::newRow("fifteen digits, last kopeck") << "123456789012345.67" << qint64(12345678901234567);
    QTest::newRow("blanks around") << " 42.10 " << qint64(4210);
    // A third decimal is refused rather than rounded, so no amount changes without notice.
    QTest::newRow("three decimals") << "100.999" << qint64(-1);
    QTest::newRow("half a kopeck") << "0.005" << qint64(-1);
    QTest::newRow("exponent") << "1e9" << qint64(-1);
    QTest::newRow("negative") << "-5" << qint64(-1);
    QTest::newRow("group blank and comma") << "12 345,67" << qint64(-1);
    QTest::newRow("comma") << "1,5" << qint64(-1);
    QTest::newRow("point alone") << "5." << qint64(-1);
    QTest::newRow("point first") << ".5" << qint64(-1);
    QTest::newRow("two points") << "1.2.3" << qint64(-1);
    QTest::newRow("plus") << "+5" << qint64(-1);
    QTest::newRow("sixteen digits") << "1234567890123456" << qint64(-1);
}

// Tries each text twice, through parseAmount() and inside a file, so the two cannot disagree on
// what an amount is. Accepted amounts are then written out again.
void TestClientBank::amounts()
{
    QFETCH(QString, written);
    QFETCH(qint64, kopecks);
    const QString file = QStringLiteral("1CClientBankExchange\r\nКодировка=Windows\r\n"
                                        "СекцияДокумент=Платежное поручение\r\nНомер=3\r\nДата=01.12.2026\r\n"
                                        "Сумма=%1\r\nКонецДокумента\r\nКонецФайла\r\n")
                             .arg(written);
    const exchange::Read read = exchange::readExchange(text::toCp1251(file), width);
    text::Money parsed;
    // The text is trimmed first because the reader drops blanks around values itself; the "blanks
    // around" row tests that through the file.
    QCOMPARE(exchange::parseAmount(written.trimmed(), parsed), kopecks >= 0);
    if (kopecks < 0) {
        QCOMPARE(read.orders.size(), 0);
        QCOMPARE(read.refused.size(), 1);
        QVERIFY2(read.refused[0].startsWith("№ 3 от 01.12.2026, строка 3: Сумма=«" + written.trimmed() + "» — не сумма"),
                 qPrintable(read.refused[0]));
    } else {
        QCOMPARE(parsed.kopecks(), kopecks);
        QCOMPARE(read.refused, QStringList());
        QCOMPARE(read.orders.size(), 1);
        QCOMPARE(read.orders[0].value("sumd").value<text::Money>().kopecks(), kopecks);
        // And out again with the same digits.
        const QByteArray out = exchange::writeExchange(read.orders, QDateTime::currentDateTime()).bytes;
        // The line ends on both sides make the search match the whole line. Without them an amount
        // could match the beginning of a longer one.
        const QString amountLine = QStringLiteral("\r\nСумма=") + parsed.toString() + QStringLiteral("\r\n");
        QVERIFY2(text::fromCp1251(out).contains(amountLine), qPrintable(text::fromCp1251(out)));
    }
}

// The numbered keys carry the line breaks that the unnumbered key has lost. When they hold several
// lines these are joined with CR LF and used; empty numbered keys add no lines.
void TestClientBank::purposeFromItsParts_data()
{
    QTest::addColumn<QStringList>("keys");
    QTest::addColumn<QString>("purpose");
    QTest::newRow("whole and empty parts")
        << QStringList{"НазначениеПлатежа=Оплата по счёту 5", "НазначениеПлатежа1=", "НазначениеПлатежа2="}
        << "Оплата по счёту 5";
    QTest::newRow("whole and one part")
        << QStringList{"НазначениеПлатежа=Оплата по счёту 5", "НазначениеПлатежа1=Оплата по счёту 5"}
        << "Оплата по счёту 5";
    // The unnumbered key has the same words on one line, so only the numbered keys can supply the
    // break. The empty third key must not leave a line end behind.
    QTest::newRow("parts keep the lines")
        << QStringList{"НазначениеПлатежа=Оплата в т.ч. НДС", "НазначениеПлатежа1=Оплата",
                       "НазначениеПлатежа2=в т.ч. НДС", "НазначениеПлатежа3="}
        << "Оплата\r\nв т.ч. НДС";
    QTest::newRow("parts without the whole")
        << QStringList{"НазначениеПлатежа1=Аренда", "НазначениеПлатежа2=за декабрь"}
        << "Аренда\r\nза декабрь";
    QTest::newRow("one part without the whole") << QStringList{"НазначениеПлатежа1=Аренда"} << "Аренда";
}

void TestClientBank::purposeFromItsParts()
{
    QFETCH(QStringList, keys);
    QFETCH(QString, purpose);
    // The document has neither an amount nor a date and is still read, so the import does not
    // demand them. The file also names no encoding, and its Windows bytes must still come out
    // right.
    const QString file = "1CClientBankExchange\r\nСекцияДокумент=Платежное поручение\r\nНомер=1\r\n"
                         + keys.join("\r\n") + "\r\nКонецДокумента\r\nКонецФайла\r\n";
    const exchange::Read read = exchange::readExchange(text::toCp1251(file), width);
    QCOMPARE(read.orders.size(), 1);
    QCOMPARE(read.orders[0].value("nazn").toString(), purpose);
}

// The rows hold bytes, not text, since the point is what the reader makes of them. Bytes that are
// valid UTF-8 are read as such, whatever the file declares.
void TestClientBank::encodings_data()
{
    QTest::addColumn<QByteArray>("bytes");
    QTest::addColumn<QString>("thrown"); // the start of the error, or none: read as UTF-8

    const QString body = QStringLiteral("СекцияДокумент=Платежное поручение\r\nНомер=1\r\n"
                                        "Получатель1=ООО «Ёлка»\r\nКонецДокумента\r\nКонецФайла\r\n");
    // Returns UTF-8, and leaves out the encoding line when the name is empty. Rows that need
    // Windows bytes decode this result and encode it again, so the declaration stays and only the
    // bytes change.
    auto file = [&](const QString &declared) {
        return QString("1CClientBankExchange\r\n" + (declared.isEmpty() ? QString() : "Кодировка=" + declared + "\r\n") + body).toUtf8();
    };
    QTest::newRow("UTF-8 saying Windows") << file("Windows") << QString();
    QTest::newRow("UTF-8 saying DOS") << file("DOS") << QString();
    QTest::newRow("UTF-8 saying nothing") << file(QString()) << QString();
    QTest::newRow("UTF-8 with its mark") << QByteArray("\xEF\xBB\xBF") + file("Windows") << QString();
    QTest::newRow("UTF-8 saying so") << file("UTF-8") << QString();
    QTest::newRow("marked UTF-8 that is none")
        << QByteArray("\xEF\xBB\xBF") + text::toCp1251(QString::fromUtf8(file("Windows")))
        << "Файл помечен как записанный в кодировке UTF-8, но строка 2 в ней не читается";
    QTest::newRow("said UTF-8 but is none")
        << text::toCp1251(QString::fromUtf8(file("UTF-8")))
        << "Файл объявлен в кодировке UTF-8 (Кодировка=UTF-8), но строка 2 в ней не читается";
    // The bytes are Windows ones on purpose: as UTF-8 they would be read without regard to the
    // declaration, as in the "UTF-8 saying DOS" row.
    QTest::newRow("a code page the program does not know")
        << text::toCp1251(QString::fromUtf8(file("KOI8-R")))
        << "Кодировка=KOI8-R: такой кодировки программа не знает";
}

void TestClientBank::encodings()
{
    QFETCH(QByteArray, bytes);
    QFETCH(QString, thrown);
    exchange::Read read;
    try {
        read = exchange::readExchange(bytes, width);
    } catch (const Error &e) {
        QVERIFY2(!thrown.isEmpty() && e.text().startsWith(thrown), qPrintable(e.text()));
        // Each encoding error must also tell the user that nothing was imported.
        QVERIFY2(e.text().endsWith("Ничего не импортировано."), qPrintable(e.text()));
        return;
    }
    QVERIFY2(thrown.isEmpty(), "the file was read");
    QCOMPARE(read.orders.size(), 1);
    QCOMPARE(read.orders[0].value("name_cb").toString(), QStringLiteral("ООО «Ёлка»"));
}

namespace {

// Two documents as a client program writes them: a name led by the
// taxpayer number, values with "=" inside, a purpose in two numbered lines,
// long Cyrillic values and a key the program does not read.
const QString ShapesFile = QStringLiteral(
    "1CClientBankExchange\r\nВерсияФормата=1.03\r\nКодировка=Windows\r\n"
    "СекцияДокумент=Платежное поручение\r\nНомер=17\r\nДата=01.12.2026\r\nСумма=1500.50\r\n"
    "ПлательщикСчет=40702810900000000001\r\nПлательщик=ИНН 7707083893 ООО «Ёлка»\r\n"
    "Плательщик1=ООО «Ёлка и партнёры по торговле древесиной»\r\nПолучательСчет=40702810000000000002\r\n"
    "Получатель=ИП Петров = ИП\r\nПолучательБИК=044525225\r\nПримечание=по договору\r\n"
    "НазначениеПлатежа=Оплата по счёту № 5 = аванс\r\nНазначениеПлатежа1=Оплата по счёту № 5\r\n"
    "НазначениеПлатежа2=аванс, в т.ч. НДС 20% — 250.08\r\nКонецДокумента\r\n"
    "СекцияДокумент=Платежное поручение\r\nНомер=18\r\nДата=02.12.2026\r\nСумма=7\r\n"
    "ПлательщикСчет=40702810900000000001\r\nПолучатель1=ООО «Берёза»\r\n"
    "НазначениеПлатежа=За лес\r\nКонецДокумента\r\nКонецФайла\r\n");

// Each line's key and value through `f`.
QString eachLine(const QString &file, const std::function<QString(const QString &, const QString &)> &f)
{
    // The text ends in CR LF, so the last piece is empty. It stays in the list, and joining puts
    // the final line end back.
    QStringList lines = file.split(QStringLiteral("\r\n"));
    for (QString &line : lines) {
        // Splits at the first "=", so a value with its own "=" reaches the function whole. Lines
        // without a key, such as the signature and КонецДокумента, pass unchanged.
        const qsizetype eq = line.indexOf(u'=');
        if (eq > 0)
            line = f(line.left(eq), line.mid(eq + 1));
    }
    return lines.join(QStringLiteral("\r\n"));
}

} // namespace

// Each row is the same file in a different outward shape, and one set of checks must hold for all
// of them.
void TestClientBank::shapesOfOneFileReadAlike_data()
{
    QTest::addColumn<QByteArray>("bytes");
    const QString file = ShapesFile;
    auto cp = [](const QString &t) { return text::toCp1251(t); };
    QTest::newRow("CR LF") << cp(file);
    // The replacement works in place, so each row alters a copy and leaves the text for the next
    // rows as it was.
    QTest::newRow("LF") << cp(QString(file).replace("\r\n", "\n"));
    QTest::newRow("CR alone") << cp(QString(file).replace("\r\n", "\r"));
    QTest::newRow("UTF-8") << file.toUtf8();
    QTest::newRow("UTF-8 with its mark, LF") << "\xEF\xBB\xBF" + QString(file).replace("\r\n", "\n").toUtf8();
    // Takes off the last CR LF, so the closing line ends with the file itself.
    QTest::newRow("last line without its end") << cp(file.chopped(2));
    QTest::newRow("blank lines") << cp(QString(file).replace("\r\n", "\r\n\r\n  \r\n"));
    QTest::newRow("keys in capitals") << cp(eachLine(file, [](const QString &k, const QString &v) {
        return k.toUpper() + '=' + v;
    }));
    QTest::newRow("keys in small letters, UTF-8") << eachLine(file, [](const QString &k, const QString &v) {
        return k.toLower() + '=' + v;
    }).toUtf8();
    QTest::newRow("blanks around keys and values") << cp(eachLine(file, [](const QString &k, const QString &v) {
        return " \t" + k + "  =" + (v.isEmpty() ? v : " " + v + " \t");
    }));
    // Lines of every length, so that keys, "=" and line ends fall at every
    // place of the reader's steps through the bytes.
    int n = 0;
    // Adds 0 to 18 blanks, one more on each line that has a key, then starts again at 0. The
    // counter is captured by reference so that it carries on from line to line.
    QTest::newRow("blanks of every length after values") << cp(eachLine(file, [&n](const QString &k, const QString &v) {
        return k + '=' + v + QString(n++ % 19, u' ');
    }));
    // A lambda called on the spot, so that the row can be filled from a loop. The encoding line
    // must say DOS here, because these bytes are not UTF-8 and the declaration decides how they
    // are read.
    QTest::newRow("a DOS file") << [&file] {
        QByteArray dos;
        const QString said = QString(file).replace("Кодировка=Windows", "Кодировка=DOS");
        for (QChar c : said) {
            // Code page 866 splits the small letters into two runs: 0x43F becomes 0xAF, but the
            // next letter, 0x440, becomes 0xE0. It has no angle quotes or long dash, so all three
            // become a straight quote. The final branch keeps only the low byte and suits ASCII
            // alone; a new character in the text needs a branch of its own.
            const ushort u = c.unicode();
            if (u >= 0x410 && u <= 0x42F)
                dos += char(0x80 + u - 0x410);
            else if (u >= 0x430 && u <= 0x43F)
                dos += char(0xA0 + u - 0x430);
            else if (u >= 0x440 && u <= 0x44F)
                dos += char(0xE0 + u - 0x440);
            else if (u == 0x401 || u == 0x451)
                dos += char(u == 0x401 ? 0xF0 : 0xF1);
            else if (u == 0x2116)
                dos += char(0xFC);
            else if (u == u'«' || u == u'»' || u == u'—')
                dos += '"';
            else
                dos += char(u);
        }
        return dos;
    }();
}

void TestClientBank::shapesOfOneFileReadAlike()
{
    QFETCH(QByteArray, bytes);
    const exchange::Read read = exchange::readExchange(bytes, width);
    QCOMPARE(read.refused, QStringList());
    // Demands exactly one unknown key without fixing its spelling, which differs between rows in
    // capitals and small letters. An empty list fails too, since the expected list always has one
    // element.
    QCOMPARE(read.unknown, QStringList{read.unknown.value(0)});
    QCOMPARE(read.unknown.value(0).toLower(), QStringLiteral("примечание"));
    QCOMPARE(read.orders.size(), 2);
    // Taken from the row's name, so the name must keep the word DOS. The expected texts then get
    // the same straight quotes that the row's encoder put in.
    const bool dos = QString::fromLatin1(QTest::currentDataTag()).contains("DOS");
    auto quoted = [dos](QString t) { return dos ? t.replace(u'«', u'"').replace(u'»', u'"').replace(u'—', u'"') : t; };
    const Order &first = read.orders[0];
    QCOMPARE(first.value("ndoc").toString(), QStringLiteral("17"));
    QCOMPARE(first.value("date_doc").toDate(), QDate(2026, 12, 1));
    QCOMPARE(first.value("sumd").value<text::Money>().kopecks(), 150050);
    QCOMPARE(first.value("lsa").toString(), QStringLiteral("40702810900000000001"));
    QCOMPARE(first.value("name_ca").toString(), quoted(QStringLiteral("ООО «Ёлка и партнёры по торговле древесиной»")));
    // The value contains an "=" of its own and must arrive uncut, so only the first one in a line
    // separates key from value.
    QCOMPARE(first.value("name_cb").toString(), QStringLiteral("ИП Петров = ИП"));
    QCOMPARE(first.value("bicb").toString(), QStringLiteral("044525225"));
    // The numbered lines are used here, not the unnumbered key, whose text reads differently.
    QCOMPARE(first.value("nazn").toString(),
        quoted(QStringLiteral("Оплата по счёту № 5\r\nаванс, в т.ч. НДС 20% — 250.08")));
    const Order &second = read.orders[1];
    QCOMPARE(second.value("ndoc").toString(), QStringLiteral("18"));
    // The file says just 7, with no decimals, which is 700 kopecks.
    QCOMPARE(second.value("sumd").value<text::Money>().kopecks(), 700);
    QCOMPARE(second.value("name_cb").toString(), quoted(QStringLiteral("ООО «Берёза»")));
    QCOMPARE(second.value("nazn").toString(), QStringLiteral("За лес"));
    // Nothing else: the fields the file does not give stay empty.
    Order expected = second;
    for (const char *field : {"ndoc", "date_doc", "sumd", "lsa", "name_cb", "nazn"})
        expected.remove(QString::fromLatin1(field));
    QVERIFY(expected.isEmpty());
}

// Reads a file with an account section and two documents, one paid from the file's account and one
// paid to it. The reader must tell them apart by which side that account stands on.
void TestClientBank::statementTellsOutgoingFromIncoming()
{
    const QString file = QStringLiteral(
        "1CClientBankExchange\r\nКодировка=Windows\r\nДатаНачала=01.12.2026\r\nДатаКонца=17.12.2026\r\n"
        "РасчСчет=40702810900000000001\r\n"
        "СекцияРасчСчет\r\nДатаНачала=01.12.2026\r\nДатаКонца=17.12.2026\r\nРасчСчет=40702810900000000001\r\n"
        "НачальныйОстаток=100.00\r\nКонецРасчСчет\r\n"
        "СекцияДокумент=Платежное поручение\r\nНомер=1\r\nПлательщикСчет=40702810900000000001\r\n"
        "ПолучательСчет=40702810000000000002\r\nДатаСписано=02.12.2026\r\nКонецДокумента\r\n"
        "СекцияДокумент=Платежное поручение\r\nНомер=2\r\nПлательщикСчет=40702810000000000003\r\n"
        "ПолучательСчет=40702810900000000001\r\nДатаПоступило=03.12.2026\r\nКонецДокумента\r\n"
        "КонецФайла\r\n");
    const exchange::Read read = exchange::readExchange(text::toCp1251(file), width);
    QVERIFY(read.statement);
    // The account stands in the header and again in the account section, yet must be listed once.
    QCOMPARE(read.accounts, QStringList{"40702810900000000001"});
    QCOMPARE(read.from, QDate(2026, 12, 1));
    QCOMPARE(read.to, QDate(2026, 12, 17));
    // One value per order, in the order of the documents: the first has the account as payer, the
    // second as payee.
    QCOMPARE(read.outgoing, QList<bool>({true, false}));
    // The sections as they stand, for what an order does not carry.
    const exchange::Sections sections = exchange::splitSections(text::toCp1251(file));
    QCOMPARE(sections.documents.size(), 2);
    // The key is looked up in small letters though the file writes it with capitals, so the lookup
    // ignores letter case.
    QCOMPARE(sections.documents[0].value(u"датасписано"), QStringLiteral("02.12.2026"));
    QCOMPARE(sections.accounts[0].value(u"НачальныйОстаток"), QStringLiteral("100.00"));
}

// Checks that the DOS encoding is applied when the file declares it, and that a taxpayer number at
// the head of a name does not end up in the name.
void TestClientBank::importReadsDosFiles()
{
    const QString file = QStringLiteral(
        "1CClientBankExchange\r\nКодировка=DOS\r\nСекцияДокумент=Платежное поручение\r\n"
        "Номер=4\r\nПлательщик=ИНН 7707083893 ООО Ромашка\r\nПолучатель1=ИП Петров\r\n"
        "Получатель=ИНН 500100732259 ИП Петров\r\nКонецДокумента\r\nКонецФайла\r\n");
    QByteArray dos;
    for (QChar c : file) {
        // Code page 866 by hand: the letters the file uses.
        const ushort u = c.unicode();
        // A character outside these ranges stops the test through QFAIL, so text added above
        // cannot slip into the bytes wrongly coded.
        if (u < 0x80)
            dos += char(u);
        else if (u >= 0x410 && u <= 0x42F)
            dos += char(0x80 + u - 0x410);
        else if (u >= 0x430 && u <= 0x43F)
            dos += char(0xA0 + u - 0x430);
        else if (u >= 0x440 && u <= 0x44F)
            dos += char(0xE0 + u - 0x440);
        else
            QFAIL("a letter this test does not code");
    }
    const exchange::Read read = exchange::readExchange(dos, width);
    QCOMPARE(read.refused, QStringList());
    QCOMPARE(read.orders.size(), 1);
    // This name was given only under the key Плательщик, with the taxpayer number before it, so
    // the reader itself must have removed that lead.
    QCOMPARE(read.orders[0].value("name_ca").toString(), QStringLiteral("ООО Ромашка"));
    QCOMPARE(read.orders[0].value("name_cb").toString(), QStringLiteral("ИП Петров"));
}

// The check and the reader must agree: what isExchangeFile() turns down, readExchange() must
// refuse by throwing.
void TestClientBank::notAnExchangeFile()
{
    // The last of the three begins with the right signature but has one more letter, so the first
    // line must match as a whole and not just at its start.
    for (const QByteArray &bytes : {QByteArray(), QByteArray("     1     1 01"),
                                    QByteArray("1CClientBankExchangeX\r\n")}) {
        QVERIFY(!exchange::isExchangeFile(bytes));
        QVERIFY_THROWS_EXCEPTION(Error, exchange::readExchange(bytes, width));
    }
    QVERIFY(exchange::isExchangeFile("1CClientBankExchange\r\nВерсия"));
    // The literal is split in two because a hex escape takes every hex digit that follows; written
    // as one, the 1 and C of the signature would join the last byte of the mark.
    QVERIFY(exchange::isExchangeFile("\xEF\xBB\xBF" "1CClientBankExchange\n"));
}

// Runs the slots under QCoreApplication, so no display is needed. The moc output is included below
// because the Q_OBJECT class is defined in this source file and not in a header.
QTEST_GUILESS_MAIN(TestClientBank)
#include "tst_clientbank.moc"
