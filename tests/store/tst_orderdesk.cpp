// The order rules without a window: numbering against a second copy of the
// program on the same table, Copy, the saves, the deletes and the print
// record, on a working folder laid out by the installer.

#include "documents.h"
#include "workfolder.h"

#include "platform/dbf/table.h"
#include "platform/error.h"
#include "platform/rtf/rtfengine.h"
#include "platform/text/formats.h"
#include "settings/options.h"
#include "store/orderdesk.h"
#include "store/zrn_dm.h"

#include <QtTest>

#include <memory>

using namespace zrn;
using test::Doc;
using test::tableRecords;

namespace {

QString errorOf(const std::function<void()> &action)
{
    try {
        action();
    } catch (const Error &e) {
        return e.text();
    }
    return {};
}

// One copy of the program: its data module, options and desk, and what the
// desk told it.
struct Copy : store::OrderDeskView
{
    store::TDM1 dm;
    settings::OptionsRecord options;
    store::OrderDesk desk { dm, options };
    int changes = 0;
    QStringList warnings;

    Copy()
    {
        dm.load();
        dm.TAll->open();
        desk.setView(this);
    }
    void currentOrderChanged() override { ++changes; }
    void warn(const QString &text) override { warnings << text; }

    QString current(const char16_t *field) const { return dm.TAll->asText(field); }
    QStringList column(const char16_t *field) const
    {
        QStringList values;
        const int f = dm.TAll->fieldIndex(field);
        for (int row = 0; row < dm.TAll->rowCount(); ++row)
            values << dm.TAll->text(row, f);
        return values;
    }
};

QList<int> fileNumbers()
{
    return test::recordNumbers(tableRecords());
}

} // namespace

class TestOrderDesk : public QObject
{
    Q_OBJECT

private slots:
    void initTestCase() { text::setFormats(text::russianFormats()); }
    void numbering_data();
    void numbering();
    void numberingWaitsForTheOtherCopysLock();
    void copyCarriesEveryField();
    void copyWithThePrintTableHeldLeavesTheList();
    void saveOfAnOrderAnotherCopyDeleted();
    void groupDelete_data();
    void groupDelete();
    void appendedRowIsNumberedUnlessOwned();
    void amountAndCancel();
    void printRecord();
    void locateByTheSortField_data();
    void locateByTheSortField();
    void vatClause_data();
    void vatClause();
    void templatePathNeedsACurrentOrder();
    void packKeepsTheOrderAndTheCurrentOne_data();
    void packKeepsTheOrderAndTheCurrentOne();
};

// How a new number comes: after the largest of the list and of the file,
// counting what a second copy wrote after this one read its list.
void TestOrderDesk::numbering_data()
{
    QTest::addColumn<QList<int>>("numbers");
    QTest::addColumn<int>("byOtherCopy");
    QTest::addColumn<QString>("command");
    QTest::addColumn<int>("expected");
    QTest::newRow("first order of an empty table") << QList<int>() << 0 << "start" << 1;
    QTest::newRow("start leaves a filled list") << QList<int>{ 4 } << 0 << "start" << 4;
    QTest::newRow("new after the largest, not the last") << QList<int>{ 7, 2, 30, 5 } << 0
                                                         << "new" << 31;
    QTest::newRow("new after the other copy's") << QList<int>{ 1, 2 } << 3 << "new" << 6;
    QTest::newRow("copy after the other copy's") << QList<int>{ 1, 2 } << 2 << "copy" << 5;
    QTest::newRow("new on an empty list, other copy wrote") << QList<int>() << 2 << "new" << 3;
}

void TestOrderDesk::numbering()
{
    QFETCH(QList<int>, numbers);
    QFETCH(int, byOtherCopy);
    QFETCH(QString, command);
    QFETCH(int, expected);
    test::WorkFolder folder;
    QVERIFY(folder.isValid());
    QList<Doc> docs;
    for (int n : numbers)
        docs << Doc { { "N_REC", double(n) }, { "NDOC", QString::number(100 + n) } };
    test::writeDocuments(docs);

    Copy mine;
    {
        Copy other;
        for (int i = 0; i < byOtherCopy; ++i)
            other.desk.newOrder();
    }
    qint64 number = 0;
    if (command == "start") {
        mine.desk.startBase();
        number = mine.current(u"n_rec").toLongLong();
    } else if (command == "new") {
        number = mine.desk.newOrder();
    } else {
        number = mine.desk.copyOrder();
    }
    QCOMPARE(number, qint64(expected));
    QCOMPARE(mine.current(u"n_rec").toLongLong(), qint64(expected));
    // Written at once: the file holds it before any save.
    QVERIFY(fileNumbers().contains(expected));
    QCOMPARE(fileNumbers().count(expected), 1);
    if (command == "new") {
        QCOMPARE(mine.current(u"och"), "3");
        QCOMPARE(mine.dm.TAll->asFloat(u"sumd"), 0.0);
        QCOMPARE(mine.changes, 1);
    }
}

// The number is taken only under the table's lock: while the other copy holds
// it, New fails with the other copy named and writes nothing; once it lets go
// New numbers after what that copy wrote.
void TestOrderDesk::numberingWaitsForTheOtherCopysLock()
{
    test::WorkFolder folder;
    test::writeDocuments({ Doc { { "N_REC", 1.0 } } });
    Copy mine;
    Copy other;
    const int wait = dbf::Table::writeLockWaitMs();
    dbf::Table::setWriteLockWaitMs(200);
    auto restore = qScopeGuard([wait] { dbf::Table::setWriteLockWaitMs(wait); });
    QString error;
    {
        const dbf::Table::WriteLock held(other.dm.TAll->table());
        error = errorOf([&] { mine.desk.newOrder(); });
        // The other copy numbers under its own lock meanwhile.
        other.desk.newOrder();
    }
    QVERIFY2(error.contains("другая копия"), qPrintable(error));
    QCOMPARE(fileNumbers(), QList<int>({ 1, 2 }));
    QCOMPARE(mine.desk.newOrder(), qint64(3));
    QCOMPARE(fileNumbers(), QList<int>({ 1, 2, 3 }));
}

// Copy gives every field of the source, the newer tax fields included, under
// the new number and a new entry time; the source stays as it was.
void TestOrderDesk::copyCarriesEveryField()
{
    test::WorkFolder folder;
    const Doc source { { "N_REC", 4.0 }, { "NDOC", "17" }, { "SUMD", 1234.56 },
        { "BICA", "044525225" }, { "LSA", "40702810900000000001" }, { "INNA", "7701234567" },
        { "KPPA", "770101001" }, { "NAME_CA", "ООО \"Ромашка\"" }, { "NAZN", "Оплата\r\nпо счёту" },
        { "OCH", "5" }, { "VOP", "01" }, { "KBK", "18210102010011000110" }, { "OKTMO", "45382000" },
        { "UIN", "0" }, { "PRINT_SHAB", "template\\mine.rtf" }, { "TIME_IN", "0101" } };
    test::writeDocuments({ source, Doc { { "N_REC", 9.0 }, { "NDOC", "3" } } });
    Copy mine;
    QVERIFY(mine.dm.TAll->gotoKey(u"4"));
    QCOMPARE(mine.desk.copyOrder(), qint64(10));
    QCOMPARE(mine.current(u"n_rec"), "10");

    const QList<Doc> records = tableRecords();
    QCOMPARE(records.size(), 3);
    const Doc copy = records.last();
    const Doc original = records.first();
    QCOMPARE(copy.value("N_REC").toInt(), 10);
    QVERIFY(copy.value("TIME_IN").toString() != "0101");
    for (auto it = original.cbegin(); it != original.cend(); ++it) {
        if (it.key().endsWith('@') || it.key() == "N_REC" || it.key() == "TIME_IN")
            continue;
        QVERIFY2(copy.value(it.key()) == it.value(), qPrintable(it.key()));
    }
    for (const char *f : { "NDOC", "KPPA", "KBK", "NAZN", "PRINT_SHAB" })
        QVERIFY2(!copy.value(f).toString().isEmpty(), f);
    QCOMPARE(original.value("TIME_IN").toString(), "0101");
    // The print table is let go for another copy.
    QVERIFY(!mine.dm.tTmp->isOpen());
}

// A print table that another copy holds ends Copy before the list is
// touched: no new order, the typing still in the current row.
void TestOrderDesk::copyWithThePrintTableHeldLeavesTheList()
{
    test::WorkFolder folder;
    test::writeDocuments({ Doc { { "N_REC", 1.0 }, { "NDOC", "1" } } });
    Copy mine;
    Copy other;
    other.dm.tTmp->open();
    mine.dm.TAll->edit();
    mine.dm.TAll->setValue(u"ndoc", QStringLiteral("typed"));
    const QString error = errorOf([&] { mine.desk.copyOrder(); });
    QVERIFY(!error.isEmpty());
    QCOMPARE(fileNumbers(), QList<int>({ 1 }));
    QCOMPARE(mine.dm.TAll->rowCount(), 1);
    QCOMPARE(mine.current(u"ndoc"), "typed");
    other.dm.tTmp->close();
}

// A change to an order another copy deleted meanwhile is refused with that
// said, and the other copy's deletion stands.
void TestOrderDesk::saveOfAnOrderAnotherCopyDeleted()
{
    test::WorkFolder folder;
    test::writeDocuments({ Doc { { "N_REC", 1.0 }, { "NDOC", "1" } },
        Doc { { "N_REC", 2.0 }, { "NDOC", "2" } } });
    Copy mine;
    Copy other;
    QVERIFY(other.dm.TAll->gotoKey(u"2"));
    other.desk.deleteCurrent();
    QVERIFY(mine.dm.TAll->gotoKey(u"2"));
    mine.dm.TAll->edit();
    mine.dm.TAll->setValue(u"ndoc", QStringLiteral("22"));
    for (auto save : { &store::OrderDesk::save, &store::OrderDesk::saveToDatabase }) {
        const QString error = errorOf([&] { (mine.desk.*save)(); });
        QVERIFY2(error.contains("удалила другая копия"), qPrintable(error));
        QCOMPARE(fileNumbers(), QList<int>({ 1 }));
    }
    QCOMPARE(mine.changes, 0);
}

void TestOrderDesk::groupDelete_data()
{
    // The list is in NDOC order; rows are given as the list shows them.
    QTest::addColumn<QList<int>>("rows");
    QTest::addColumn<QList<int>>("left");
    QTest::newRow("one") << QList<int>{ 1 } << QList<int>{ 1, 3, 7, 9 };
    QTest::newRow("rows after each other") << QList<int>{ 1, 2, 3 } << QList<int>{ 1, 9 };
    QTest::newRow("marked out of order") << QList<int>{ 4, 0 } << QList<int>{ 3, 5, 7 };
    QTest::newRow("all") << QList<int>{ 0, 1, 2, 3, 4 } << QList<int>();
}

void TestOrderDesk::groupDelete()
{
    QFETCH(QList<int>, rows);
    QFETCH(QList<int>, left);
    test::WorkFolder folder;
    // NDOC order: 1 (n 1), 2 (n 5), 3 (n 3), 4 (n 7), 5 (n 9).
    test::writeDocuments({ Doc { { "N_REC", 9.0 }, { "NDOC", "5" } },
        Doc { { "N_REC", 3.0 }, { "NDOC", "3" } }, Doc { { "N_REC", 1.0 }, { "NDOC", "1" } },
        Doc { { "N_REC", 7.0 }, { "NDOC", "4" } }, Doc { { "N_REC", 5.0 }, { "NDOC", "2" } } });
    Copy mine;
    QCOMPARE(mine.column(u"n_rec"), QStringList({ "1", "5", "3", "7", "9" }));
    mine.desk.deleteRows(rows);
    QCOMPARE(fileNumbers(), left);
    QCOMPARE(mine.dm.TAll->rowCount(), int(left.size()));
    // An emptied list starts again with its first order.
    mine.desk.startBase();
    QCOMPARE(mine.dm.TAll->rowCount(), left.isEmpty() ? 1 : int(left.size()));
    if (left.isEmpty())
        QCOMPARE(mine.current(u"n_rec"), "1");
}

// A row appended by no command gets its number at once and stays in editing;
// one a command (or an import) appends is left to it.
void TestOrderDesk::appendedRowIsNumberedUnlessOwned()
{
    test::WorkFolder folder;
    test::writeDocuments({ Doc { { "N_REC", 6.0 }, { "NDOC", "1" } } });
    Copy mine;
    {
        Copy other;
        other.desk.newOrder();
    }
    QObject::connect(mine.dm.TAll, &dataset::DataSet::rowAppended, mine.dm.TAll,
        [&mine] { mine.desk.rowAppended(); });
    mine.dm.TAll->append();
    QCOMPARE(mine.current(u"n_rec"), "8");
    QCOMPARE(fileNumbers(), QList<int>({ 6, 7, 8 }));
    QVERIFY(mine.dm.TAll->isEditing());
    mine.dm.TAll->cancel();
    {
        const auto own = mine.desk.ownAppends();
        mine.dm.TAll->append();
        QCOMPARE(mine.current(u"n_rec"), "");
        mine.dm.TAll->cancel();
    }
    QCOMPARE(fileNumbers(), QList<int>({ 6, 7, 8 }));
}

// The amount as typed reaches its field, or nothing does; Cancel drops the
// typing; Save to the database writes it.
void TestOrderDesk::amountAndCancel()
{
    test::WorkFolder folder;
    test::writeDocuments({ Doc { { "N_REC", 1.0 }, { "SUMD", 5.0 } } });
    Copy mine;
    const QString error = errorOf([&] { mine.desk.takeAmount("12,3x"); });
    QVERIFY(!error.isEmpty());
    QCOMPARE(mine.dm.TAll->asFloat(u"sumd"), 5.0);
    mine.desk.takeAmount("12,30");
    QCOMPARE(mine.dm.TAll->asFloat(u"sumd"), 12.3);
    mine.desk.cancel();
    QCOMPARE(mine.dm.TAll->asFloat(u"sumd"), 5.0);
    mine.desk.takeAmount("1000,01");
    mine.desk.saveToDatabase();
    QCOMPARE(tableRecords().value(0).value("SUMD").toDouble(), 1000.01);
    QCOMPARE(mine.changes, 1);
}

// The print's one record and variables: the amount in figures and words, the
// payment kind's name, or a warning for a kind the book lacks.
void TestOrderDesk::printRecord()
{
    test::WorkFolder folder;
    test::writeDocuments({ Doc { { "N_REC", 1.0 }, { "NDOC", "11" }, { "SUMD", 21.05 },
                             { "VOP", "01" } },
        Doc { { "N_REC", 2.0 }, { "NDOC", "12" }, { "SUMD", 3.0 }, { "VOP", "77" } } });
    Copy mine;
    rtf::RtfReport report;
    QVERIFY(mine.dm.TAll->gotoKey(u"1"));
    mine.desk.preparePrint(report);
    mine.dm.tTmp->close();
    QVERIFY(mine.warnings.isEmpty());
    QCOMPARE(report.variable("Esum").value_or("?"), "21-05");
    QCOMPARE(report.variable("Ssum").value_or("?"), "Двадцать один рубль 05 копеек");
    QVERIFY(report.variable("Evop").has_value());
    const QList<Doc> print = tableRecords("dbf/zrn_tmp.DBF");
    QCOMPARE(print.size(), 1);
    QCOMPARE(print[0].value("NDOC").toString(), "11");

    QVERIFY(mine.dm.TAll->gotoKey(u"2"));
    mine.desk.preparePrint(report);
    mine.dm.tTmp->close();
    QCOMPARE(mine.warnings, QStringList({ "Операция 77 не описана" }));
    QCOMPARE(tableRecords("dbf/zrn_tmp.DBF").value(0).value("NDOC").toString(), "12");
}

// The search box's text is read as the sort field's type: a number, a date
// in the short format, or the beginning of a text.
void TestOrderDesk::locateByTheSortField_data()
{
    QTest::addColumn<QString>("sortField");
    QTest::addColumn<QString>("typed");
    QTest::addColumn<QString>("found");
    QTest::newRow("text, its beginning") << "ndoc" << "20" << "3";
    QTest::newRow("number") << "n_rec" << "2" << "2";
    QTest::newRow("number with decimals") << "sumd" << "7,5" << "3";
    QTest::newRow("date") << "date_doc" << "02.03.2024" << "2";
    QTest::newRow("nothing matches: the row stays") << "ndoc" << "99" << "1";
}

void TestOrderDesk::locateByTheSortField()
{
    QFETCH(QString, sortField);
    QFETCH(QString, typed);
    QFETCH(QString, found);
    test::WorkFolder folder;
    test::writeDocuments({
        Doc { { "N_REC", 1.0 }, { "NDOC", "105" }, { "SUMD", 1.0 }, { "DATE_DOC", QDate(2024, 1, 5) } },
        Doc { { "N_REC", 2.0 }, { "NDOC", "300" }, { "SUMD", 2.0 }, { "DATE_DOC", QDate(2024, 3, 2) } },
        Doc { { "N_REC", 3.0 }, { "NDOC", "2001" }, { "SUMD", 7.5 }, { "DATE_DOC", QDate(2024, 2, 1) } } });
    Copy mine;
    mine.dm.TAll->setMacro(u"Order", sortField);
    QVERIFY(mine.dm.TAll->gotoKey(u"1"));
    mine.desk.locate(typed);
    QCOMPARE(mine.current(u"n_rec"), found);
}

// The VAT clause goes into the purpose when there is a VAT and it fits the
// field; a purpose it would make too long stays as it was, and the field's
// width is given for the warning.
void TestOrderDesk::vatClause_data()
{
    QTest::addColumn<QString>("purpose");
    QTest::addColumn<double>("amount");
    QTest::addColumn<double>("rate");
    QTest::addColumn<QString>("stored");
    QTest::addColumn<int>("tooLongFor");
    QTest::newRow("20 % of 1 200,00") << "Оплата по счёту 5" << 1200.0 << 20.0
                                      << "Оплата по счёту 5\nв том числе НДС 200,00" << 0;
    QTest::newRow("10 % of 110,55")
        << "Товар" << 110.55 << 10.0 << "Товар\nв том числе НДС 10,05" << 0;
    QTest::newRow("no rate: nothing") << "Оплата" << 500.0 << 0.0 << "" << 0;
    QTest::newRow("no amount: nothing") << "Оплата" << 0.0 << 20.0 << "" << 0;
    // The clause takes 23 characters of the field's 250.
    QTest::newRow("one character too long") << QString(228, u'я') << 1200.0 << 20.0 << "" << 250;
    QTest::newRow("fits to the last character")
        << QString(227, u'я') << 1200.0 << 20.0 << QString(227, u'я') + "\nв том числе НДС 200,00"
        << 0;
}

void TestOrderDesk::vatClause()
{
    QFETCH(QString, purpose);
    QFETCH(double, amount);
    QFETCH(double, rate);
    QFETCH(QString, stored);
    QFETCH(int, tooLongFor);
    test::WorkFolder folder;
    test::writeDocuments(
        { Doc { { "N_REC", 1.0 }, { "NAZN", purpose }, { "SUMD", amount }, { "NDS", rate } } });
    Copy mine;
    int width = 0;
    const std::optional<QString> added = mine.desk.addVatClause(purpose, &width);
    QCOMPARE(width, tooLongFor);
    QCOMPARE(added.value_or(QString()), stored);
    QCOMPARE(mine.current(u"nazn"), stored.isEmpty() ? purpose : stored);
    // Stored in the order, written by the save.
    QCOMPARE(tableRecords().value(0).value("NAZN").toString(), purpose);
    mine.desk.save();
    QCOMPARE(tableRecords().value(0).value("NAZN").toString(), stored.isEmpty() ? purpose : stored);
}

// The template box's path belongs to the current order; an empty list has
// none to hold it and gets no order without a number.
void TestOrderDesk::templatePathNeedsACurrentOrder()
{
    test::WorkFolder folder;
    {
        Copy empty;
        QCOMPARE(empty.dm.TAll->rowCount(), 0);
        empty.desk.setTemplatePath("template/own.rtf");
        QCOMPARE(empty.dm.TAll->rowCount(), 0);
        QCOMPARE(empty.desk.templatePath(), QString());
        QCOMPARE(empty.dm.TAll->unappliedChanges(), 0);
    }
    test::writeDocuments(
        { Doc { { "N_REC", 1.0 }, { "PRINT_SHAB", "template/a.rtf" } }, Doc { { "N_REC", 2.0 } } });
    Copy mine;
    QVERIFY(mine.dm.TAll->gotoKey(u"1"));
    QCOMPARE(mine.desk.templatePath(), "template/a.rtf");
    QVERIFY(mine.dm.TAll->gotoKey(u"2"));
    QCOMPARE(mine.desk.templatePath(), QString());
    mine.desk.setTemplatePath("template/b.rtf");
    QCOMPARE(mine.desk.templatePath(), "template/b.rtf");
    mine.desk.save();
    QCOMPARE(tableRecords().value(1).value("PRINT_SHAB").toString(), "template/b.rtf");
    QCOMPARE(tableRecords().value(0).value("PRINT_SHAB").toString(), "template/a.rtf");
}

// The pack drops the deleted orders and numbers the rest in file order; the
// list comes back in the order it had, on the order that was current.
void TestOrderDesk::packKeepsTheOrderAndTheCurrentOne_data()
{
    QTest::addColumn<QString>("order");
    QTest::addColumn<QString>("current");
    QTest::addColumn<QStringList>("shown");
    QTest::addColumn<QString>("number");
    QTest::newRow("by number, on the last") << "n_rec"
                                            << "14" << QStringList { "11", "13", "14" } << "2";
    QTest::newRow("by document number, on the first")
        << "ndoc"
        << "11" << QStringList { "11", "13", "14" } << "0";
    QTest::newRow("by amount, on the middle one")
        << "sumd"
        << "13" << QStringList { "14", "13", "11" } << "1";
}

void TestOrderDesk::packKeepsTheOrderAndTheCurrentOne()
{
    QFETCH(QString, order);
    QFETCH(QString, current);
    QFETCH(QStringList, shown);
    QFETCH(QString, number);
    test::WorkFolder folder;
    test::writeDocuments({ Doc { { "N_REC", 5.0 }, { "NDOC", "11" }, { "SUMD", 30.0 } },
        Doc { { "N_REC", 6.0 }, { "NDOC", "12" }, { "SUMD", 20.0 } },
        Doc { { "N_REC", 7.0 }, { "NDOC", "13" }, { "SUMD", 10.0 } },
        Doc { { "N_REC", 9.0 }, { "NDOC", "14" }, { "SUMD", 5.0 } } });
    Copy mine;
    QVERIFY(mine.dm.TAll->gotoKey(u"6"));
    mine.desk.deleteCurrent();
    mine.dm.TAll->setMacro(u"order", order);
    QVERIFY(mine.dm.TAll->locate(u"ndoc", current));
    const int changes = mine.changes;

    const store::PackResult packed = mine.desk.pack();
    QCOMPARE(packed.removed, 1);
    QCOMPARE(packed.documents, 3);
    QCOMPARE(fileNumbers(), QList<int>({ 0, 1, 2 }));
    QVERIFY(mine.dm.TAll->isOpen());
    QCOMPARE(mine.dm.TAll->macro(u"order"), order);
    QStringList numbers = mine.column(u"ndoc");
    for (QString &n : numbers)
        n = n.trimmed();
    QCOMPARE(numbers, shown);
    QCOMPARE(mine.current(u"ndoc").trimmed(), current);
    QCOMPARE(mine.current(u"n_rec"), number);
    QCOMPARE(packed.currentNumber, number.toLongLong());
    QCOMPARE(mine.changes, changes + 1);
}

QTEST_MAIN(TestOrderDesk)
#include "tst_orderdesk.moc"
