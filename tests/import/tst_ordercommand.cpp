// The order import command without a window: the file it reads is the one
// it opened, whatever its name comes to name while it works (a new download
// of the same name, a file moved away).

#include "documents.h"
#include "orderlines.h"
#include "workfolder.h"

#include "import/ordercommand.h"
#include "platform/dataset/listquery.h"
#include "platform/dbf/table.h"
#include "platform/error.h"
#include "store/tables.h"
#include "platform/text/formats.h"
#include "settings/options.h"
#include "store/zrn_dm.h"

#include <QFile>
#include <QtTest>

#include <functional>

using namespace zrn;

namespace {

QByteArray orderFile(const QList<QByteArray> &lines)
{
    QByteArray file;
    for (const QByteArray &l : lines)
        file += l + "\r\n";
    return file;
}

bool writeFile(const QString &path, const QByteArray &bytes)
{
    QFile f(path);
    return f.open(QIODevice::WriteOnly | QIODevice::Truncate) && f.write(bytes) == bytes.size();
}

// A progress sink that does something to the file at its first status line.
struct Meddler : importing::OrderImportProgress
{
    std::function<void()> meddle;
    void start() override {}
    void setStatus(const QString &) override
    {
        if (meddle)
            std::exchange(meddle, nullptr)();
    }
    void setMaximum(int) override {}
    void setPosition(int) override {}
    void finish() override {}
};

} // namespace

class TestOrderCommand : public QObject
{
    Q_OBJECT

private slots:
    void initTestCase() { text::setFormats(text::russianFormats()); }
    void readsTheFileItOpened_data();
    void readsTheFileItOpened();
    void recordsAsTheEngineWritesThem_data();
    void recordsAsTheEngineWritesThem();
    void pendingOrdersOutliveAReSort();
    void numbersRunOutOfTheField();
};

void TestOrderCommand::readsTheFileItOpened_data()
{
    QTest::addColumn<QString>("meddling");
    QTest::newRow("replaced by a longer file") << "replace";
    QTest::newRow("removed") << "remove";
    QTest::newRow("emptied") << "empty";
}

void TestOrderCommand::readsTheFileItOpened()
{
    QFETCH(QString, meddling);
    test::WorkFolder folder;
    QVERIFY(folder.isValid());
    const QString path = folder.filePath("import/today.txt");
    QVERIFY(writeFile(path, orderFile({ test::orderLine("00001"), test::orderLine("00002") })));

    store::TDM1 dm;
    dm.load();
    dm.TAll->open();
    settings::OptionsRecord options;
    importing::OrderFileCommand command(*dm.TAll, options);
    Meddler progress;
    progress.meddle = [&] {
#ifdef Q_OS_WIN
        // Windows keeps the name on the file while the import holds it
        // open: it cannot be removed, nor so come to name another file.
        QVERIFY(!QFile::remove(path));
        return;
#endif
        if (meddling == "replace") {
            // A new download takes the name: written beside and renamed over.
            QVERIFY(writeFile(path + ".new",
                orderFile({ test::orderLine("00007"), test::orderLine("00008"),
                    test::orderLine("00009") })));
            QVERIFY(QFile::remove(path));
            QVERIFY(QFile::rename(path + ".new", path));
        } else if (meddling == "remove") {
            QVERIFY(QFile::remove(path));
        } else {
            QVERIFY(QFile::remove(path));
            QVERIFY(writeFile(path, QByteArray()));
        }
    };
    QCOMPARE(command.importFile(path, progress), 2);
    QVERIFY(!progress.meddle);
    QStringList numbers;
    for (const test::Doc &doc : test::tableRecords())
        numbers << doc.value("NDOC").toString();
    QCOMPARE(numbers, QStringList({ "1", "2" }));
}

void TestOrderCommand::recordsAsTheEngineWritesThem_data()
{
    QTest::addColumn<bool>("iconv");
    QTest::addColumn<int>("numberDecimals"); // of the table's N_REC
    QTest::newRow("converted from DOS") << true << 0;
    QTest::newRow("bytes as they are") << false << 0;
    QTest::newRow("record number with decimals") << true << 2;
}

// Every field shape an order file brings, imported through the command, is
// in the table byte for byte what the engine writes for the converted values.
void TestOrderCommand::recordsAsTheEngineWritesThem()
{
    QFETCH(bool, iconv);
    QFETCH(int, numberDecimals);
    test::WorkFolder folder;
    QVERIFY(folder.isValid());
    const QString table = folder.filePath("dbf/ZRN.DBF");
    if (numberDecimals > 0) {
        QList<dbf::FieldSpec> fields = store::documentFields();
        for (dbf::FieldSpec &f : fields) {
            if (f.name.compare("N_REC", Qt::CaseInsensitive) == 0) {
                f.width = 12;
                f.decimals = numberDecimals;
            }
        }
        QVERIFY(QFile::remove(table));
        dbf::Table::create(table, fields);
    }
    test::writeDocuments({ { { "NDOC", "9" }, { "N_REC", 57.0 } } });

    QList<QByteArray> lines;
    const auto order = [&](const std::function<void(test::OrderLine &)> &change) {
        // Numbered apart: no line repeats another.
        test::OrderLine o;
        o.ndoc = QByteArray::number(lines.size() + 1).rightJustified(5, '0');
        change(o);
        lines << o.bytes();
    };
    order([](test::OrderLine &) {});
    order([](test::OrderLine &o) { o.sumd = "              0.00"; });
    order([](test::OrderLine &o) { o.sumd = "-12.5"; });
    order([](test::OrderLine &o) { o.sumd = " 9,999,999,999,999.99"; });
    order([](test::OrderLine &o) { o.sumd = "7"; o.ndoc = "   12"; o.och = "5 "; });
    order([](test::OrderLine &o) { o.datePl = "        "; o.dateInp = "1.6.24  "; });
    order([](test::OrderLine &o) { o.dateDoc = "31.12.99"; o.nazn = QString(300, u'Ж'); });
    order([](test::OrderLine &o) { o.nameCa = QString(); o.cityB = QStringLiteral("ё"); });
    lines << test::orderLine("00042").left(300); // cut short in the purpose
    lines << test::orderLine("00043").left(500); // cut short in the payer's bank
    const QString path = folder.filePath("import/shapes.txt");
    QVERIFY(writeFile(path, orderFile(lines)));

    const QDate today(2024, 6, 20);
    const QTime now(9, 5, 7, 250);
    settings::OptionsRecord options;
    options.CBopt_iconv = iconv;
    // What the engine writes for each line's values, numbered after 57.
    QList<QByteArray> expected;
    {
        dbf::Table t;
        t.open(table);
        for (qsizetype i = 0; i < lines.size(); ++i) {
            QByteArray record = t.blankRecord();
            const importing::ImportedOrder converted
                = importing::convertOrderLine(lines.at(i), int(i) + 1, options, today, now);
            for (const importing::OrderField &f : converted.fields)
                dbf::encode(t.field(t.fieldIndex(f.first)), record, f.second);
            dbf::encode(t.field(t.fieldIndex(u"N_REC")), record, double(58 + i));
            expected << record;
        }
    }

    store::TDM1 dm;
    dm.load();
    dm.TAll->open();
    importing::OrderFileCommand command(*dm.TAll, options);
    command.setClock(today, now);
    Meddler progress;
    QCOMPARE(command.importFile(path, progress), int(lines.size()));

    dbf::Table t;
    t.open(table);
    QCOMPARE(t.recordCount(), int(lines.size()) + 1);
    for (qsizetype i = 0; i < lines.size(); ++i)
        QCOMPARE(t.readRecord(int(i) + 1), expected.at(i));
    // The list holds what the table holds.
    dm.TAll->last();
    QCOMPARE(dm.TAll->asInteger(u"n_rec"), 58 + lines.size() - 1);
    QCOMPARE(dm.TAll->bytesOf(dm.TAll->currentRow()).toByteArray(), expected.last());
}

// A line that fails leaves the orders before it pending; a re-sort of the
// list keeps them, and the apply after it writes them as they were read.
void TestOrderCommand::pendingOrdersOutliveAReSort()
{
    test::WorkFolder folder;
    QVERIFY(folder.isValid());
    test::writeDocuments({ { { "NDOC", "9" }, { "N_REC", 57.0 } } });
    QByteArray bad = test::orderLine("00003");
    test::putColumns(bad, 6, "xx");
    const QString path = folder.filePath("import/orders.txt");
    QVERIFY(writeFile(path, orderFile({ test::orderLine("00001"), test::orderLine("00002"), bad })));

    store::TDM1 dm;
    dm.load();
    dm.TAll->open();
    settings::OptionsRecord options;
    importing::OrderFileCommand command(*dm.TAll, options);
    Meddler progress;
    QVERIFY_THROWS_EXCEPTION(ConvertError, command.importFile(path, progress));
    QCOMPARE(test::tableRecords().size(), 1);

    dm.TAll->setMacro(u"order", QStringLiteral("ndoc"));
    // Memory let go meanwhile is taken and written over.
    QList<QByteArray> litter;
    for (int i = 0; i < 64; ++i)
        litter << QByteArray(4096 * (i % 4 + 1), 'X');
    dm.TAll->apply();

    QStringList numbers;
    QList<int> records;
    for (const test::Doc &doc : test::tableRecords()) {
        numbers << doc.value("NDOC").toString();
        records << doc.value("N_REC").toInt();
    }
    QCOMPARE(numbers, QStringList({ "9", "1", "2" }));
    QCOMPARE(records, QList<int>({ 57, 58, 59 }));
}

// The table's numbers reach the end of its field within the file: the order
// that would take a number too wide is refused naming its line, the ones
// before it wait in the list, the table is as it was.
void TestOrderCommand::numbersRunOutOfTheField()
{
    test::WorkFolder folder;
    QVERIFY(folder.isValid());
    test::writeDocuments({ { { "NDOC", "9" }, { "N_REC", 9999999998.0 } } });
    const QByteArray before = test::fileBytes(folder.filePath("dbf/ZRN.DBF"));
    const QString path = folder.filePath("import/orders.txt");
    QVERIFY(writeFile(path,
        orderFile({ test::orderLine("00001"), "", test::orderLine("00002"), test::orderLine("00003") })));

    store::TDM1 dm;
    dm.load();
    dm.TAll->open();
    settings::OptionsRecord options;
    importing::OrderFileCommand command(*dm.TAll, options);
    Meddler progress;
    QString error;
    try {
        command.importFile(path, progress);
    } catch (const DbError &e) {
        error = e.text();
    }
    QCOMPARE(error,
        QStringLiteral("Строка 3, поле N_REC: Значение 10000000000 не помещается в поле n_rec (N 10,0)"));
    QCOMPARE(test::fileBytes(folder.filePath("dbf/ZRN.DBF")), before);
    QCOMPARE(dm.TAll->rowCount(), 2);
    dm.TAll->last();
    QCOMPARE(dm.TAll->asInteger(u"n_rec"), 9999999999LL);
    QCOMPARE(dm.TAll->asText(u"ndoc"), QStringLiteral("1"));
}

QTEST_MAIN(TestOrderCommand)
#include "tst_ordercommand.moc"
