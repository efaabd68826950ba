// The exchange file of bank-client programs: what the export writes, read by a
// small parser of the test's own in Python, and what the import reads back.

#include "exchangefile.h"

#include "exchange/clientbank.h"
#include "platform/error.h"
#include "platform/text/codepage.h"

#include <QJsonArray>
#include <QJsonDocument>
#include <QJsonObject>
#include <QTemporaryDir>
#include <QtTest>

using namespace zrn;
using exchange::Order;
using test::pairs;
using test::parseInPython;

class TestClientBank : public QObject
{
    Q_OBJECT

private slots:
    void exportWritesTheFormatsKeys();
    void roundTripKeepsEveryField();
    void exportNamesWhatItChanged();
    void bankProblems_data();
    void bankProblems();
    void importReadsWhatIsWhole_data();
    void importReadsWhatIsWhole();
    void importReadsDosFiles();
    void notAnExchangeFile();
};

namespace {

Order fullOrder()
{
    return {
        {"ndoc", QStringLiteral("17")},
        {"date_doc", QDate(2026, 12, 18)},
        {"sumd", 1500.5},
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

int width(const QString &field)
{
    static const QHash<QString, int> widths = {
        {"ndoc", 5},    {"lsa", 20},      {"name_ca", 80},  {"inna", 12},    {"kppa", 9},
        {"name_ba", 80}, {"citya", 30},   {"bica", 9},      {"ksa", 20},     {"lsb", 20},
        {"name_cb", 80}, {"innb", 12},    {"kppb", 9},      {"name_bb", 80}, {"cityb", 30},
        {"bicb", 9},    {"ksb", 20},      {"vplat", 20},    {"vop", 2},      {"uin", 25},
        {"status", 2},  {"kbk", 20},      {"oktmo", 11},    {"osn", 2},      {"nperiod", 10},
        {"nnumdoc", 15}, {"ndatedoc", 10}, {"och", 2},      {"nazn", 250},   {"sumd", 18},
        {"date_doc", 8}, {"date_pl", 8}};
    return widths.value(field);
}

} // namespace

void TestClientBank::exportWritesTheFormatsKeys()
{
    Order second = fullOrder();
    second["ndoc"] = QStringLiteral("18");
    second["date_doc"] = QDate(2026, 12, 1);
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
    QVERIFY(!keys.join(u'\n').contains(QStringLiteral("КПП=")));
    QVERIFY(keys.contains(QStringLiteral("НазначениеПлатежа1=Оплата по счёту 5")));
    QCOMPARE(file["last"].toString(), QStringLiteral("КонецФайла"));
    QCOMPARE(w.changes, QStringList());
}

void TestClientBank::roundTripKeepsEveryField()
{
    Order order = fullOrder();
    order["vop"] = QStringLiteral("01");
    Order plain;
    plain["ndoc"] = QStringLiteral("3");
    plain["sumd"] = 0.01;
    plain["nazn"] = QStringLiteral("Одна строка");
    const QByteArray bytes = exchange::writeExchange({order, plain}, QDateTime::currentDateTime()).bytes;
    const exchange::Read read = exchange::readExchange(bytes, width);
    QCOMPARE(read.error, QString());
    QCOMPARE(read.orders.size(), 2);
    QCOMPARE(read.orders[0], order);
    QCOMPARE(read.orders[1], plain);
}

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
    QVERIFY(written.contains(QStringLiteral("Получатель=?MEGA Лтд филиал")));
    QVERIFY(written.contains(QStringLiteral("НазначениеПлатежа5=строка 5")));
    QVERIFY(written.contains(QStringLiteral("НазначениеПлатежа6=строка 6 строка 7 строка 8")));
    QVERIFY(!written.join(u'\n').contains(QStringLiteral("НазначениеПлатежа7")));
    QCOMPARE(w.changes.size(), 2);
    QVERIFY2(w.changes[0].startsWith(QStringLiteral("№ 17 от 18.12.2026: назначение платежа в 8 строк")),
             qPrintable(w.changes[0]));
    QVERIFY2(w.changes[1].contains(QStringLiteral("Получатель, Получатель1")), qPrintable(w.changes[1]));
}

void TestClientBank::bankProblems_data()
{
    QTest::addColumn<QString>("field");
    QTest::addColumn<QVariant>("value");
    QTest::addColumn<QStringList>("problems");
    QTest::newRow("whole") << QString() << QVariant() << QStringList();
    QTest::newRow("no number") << "ndoc" << QVariant() << QStringList{"нет номера"};
    QTest::newRow("blank number") << "ndoc" << QVariant("  ") << QStringList{"нет номера"};
    QTest::newRow("no date") << "date_doc" << QVariant() << QStringList{"нет даты"};
    QTest::newRow("amount 0") << "sumd" << QVariant(0.0) << QStringList{"сумма 0"};
    QTest::newRow("no amount") << "sumd" << QVariant() << QStringList{"сумма 0"};
    QTest::newRow("short account") << "lsa" << QVariant("4070281090000000000")
                                   << QStringList{"счёт плательщика «4070281090000000000» — нужно 20 цифр"};
    QTest::newRow("letter in BIC") << "bicb" << QVariant("04452559O")
                                   << QStringList{"БИК банка получателя «04452559O» — нужно 9 цифр"};
    QTest::newRow("no payee account") << "lsb" << QVariant()
                                      << QStringList{"счёт получателя «» — нужно 20 цифр"};
    QTest::newRow("no corr. account is fine") << "ksa" << QVariant() << QStringList();
    QTest::newRow("short corr. account") << "ksb" << QVariant("301")
                                         << QStringList{"корр. счёт банка получателя «301» — нужно 20 цифр"};
    QTest::newRow("no payee") << "name_cb" << QVariant() << QStringList{"нет получателя"};
}

void TestClientBank::bankProblems()
{
    QFETCH(QString, field);
    QFETCH(QVariant, value);
    QFETCH(QStringList, problems);
    Order order = fullOrder();
    if (!field.isEmpty()) {
        if (value.isValid())
            order[field] = value;
        else
            order.remove(field);
    }
    QCOMPARE(exchange::bankProblems(order), problems);
}

void TestClientBank::importReadsWhatIsWhole_data()
{
    QTest::addColumn<QString>("file");
    QTest::addColumn<QStringList>("numbers");
    QTest::addColumn<int>("skipped");
    QTest::addColumn<QString>("error");

    const QString head = QStringLiteral("1CClientBankExchange\r\nВерсияФормата=1.03\r\nКодировка=Windows\r\n");
    auto doc = [](const QString &kind, const QString &number, const QString &extra = {}) {
        return QStringLiteral("СекцияДокумент=%1\r\nНомер=%2\r\nСумма=10.00\r\n%3КонецДокумента\r\n")
            .arg(kind, number, extra);
    };
    const QString order = QStringLiteral("Платежное поручение");
    QTest::newRow("two orders") << head + doc(order, "1") + doc(order, "2") + "КонецФайла\r\n"
                                << QStringList{"1", "2"} << 0 << QString();
    QTest::newRow("other kinds skipped")
        << head + doc(QStringLiteral("Платежное требование"), "7") + doc(order, "2")
               + "СекцияРасчСчет\r\nРасчСчет=40702810900000000001\r\nКонецРасчСчет\r\nКонецФайла\r\n"
        << QStringList{"2"} << 1 << QString();
    QTest::newRow("unknown keys ignored")
        << head + doc(order, "1", QStringLiteral("ПлательщикОКПО=123\r\nЧтоТоНовое=да\r\n"))
        << QStringList{"1"} << 0 << QString();
    QTest::newRow("no end line") << head + doc(order, "1")
                                            + QStringLiteral("СекцияДокумент=%1\r\nНомер=2\r\n").arg(order)
                                            + doc(order, "3")
                                 << QStringList{"1"} << 0
                                 << QStringLiteral("Строка 8: документ не закончен строкой КонецДокумента");
    QTest::newRow("cut off at the end")
        << head + doc(order, "1") + QStringLiteral("СекцияДокумент=%1\r\nНомер=2\r\nСум").arg(order)
        << QStringList{"1"} << 0 << QStringLiteral("Строка 10: строка не вида Ключ=Значение: Сум");
    QTest::newRow("bad date") << head + doc(order, "1", QStringLiteral("Дата=31.02.2026\r\n"))
                              << QStringList() << 0
                              << QStringLiteral("Строка 4: Дата=31.02.2026 — не дата дд.мм.гггг");
    QTest::newRow("bad amount") << head + QStringLiteral("СекцияДокумент=%1\r\nСумма=1 500\r\nКонецДокумента\r\n").arg(order)
                                << QStringList() << 0
                                << QStringLiteral("Строка 4: Сумма=1 500 — не сумма");
    QTest::newRow("number too wide") << head + doc(order, "123456") << QStringList() << 0
                                     << QStringLiteral("Строка 4: Номер длиннее 5 знаков: 123456");
}

void TestClientBank::importReadsWhatIsWhole()
{
    QFETCH(QString, file);
    QFETCH(QStringList, numbers);
    QFETCH(int, skipped);
    QFETCH(QString, error);
    const exchange::Read read = exchange::readExchange(text::toCp1251(file), width);
    QStringList got;
    for (const Order &o : read.orders)
        got << o.value("ndoc").toString();
    QCOMPARE(got, numbers);
    QCOMPARE(read.skipped, skipped);
    QCOMPARE(read.error, error);
}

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
    QCOMPARE(read.error, QString());
    QCOMPARE(read.orders.size(), 1);
    QCOMPARE(read.orders[0].value("name_ca").toString(), QStringLiteral("ООО Ромашка"));
    QCOMPARE(read.orders[0].value("name_cb").toString(), QStringLiteral("ИП Петров"));
}

void TestClientBank::notAnExchangeFile()
{
    for (const QByteArray &bytes : {QByteArray(), QByteArray("     1     1 01"),
                                    QByteArray("1CClientBankExchangeX\r\n")}) {
        QVERIFY(!exchange::isExchangeFile(bytes));
        QVERIFY_THROWS_EXCEPTION(Error, exchange::readExchange(bytes, width));
    }
    QVERIFY(exchange::isExchangeFile("1CClientBankExchange\r\nВерсия"));
    QVERIFY(exchange::isExchangeFile("\xEF\xBB\xBF" "1CClientBankExchange\n"));
}

QTEST_GUILESS_MAIN(TestClientBank)
#include "tst_clientbank.moc"
