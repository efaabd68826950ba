// The colour of a document list's row without a window: by the payment
// priority as the clerk or another program wrote it, and the paid colour
// over both for an order the bank's statement shows debited.

#include "documents.h"
#include "workfolder.h"

#include "editing/listcolumns.h"
#include "platform/text/formats.h"
#include "store/zrn_dm.h"

#include <QtTest>

using namespace zrn;
using test::Doc;

class TestListColumns : public QObject
{
    Q_OBJECT

private slots:
    void initTestCase() { text::setFormats(text::russianFormats()); }
    void rowColour_data();
    void rowColour();
};

void TestListColumns::rowColour_data()
{
    QTest::addColumn<QString>("och");
    QTest::addColumn<QDate>("paid");
    QTest::addColumn<QString>("colour");
    QTest::newRow("3") << "3" << QDate() << "och3";
    QTest::newRow("5") << "5" << QDate() << "och5";
    QTest::newRow("5 after a blank") << " 5" << QDate() << "och5";
    QTest::newRow("05") << "05" << QDate() << "och5";
    QTest::newRow("1") << "1" << QDate() << "other";
    QTest::newRow("empty") << "" << QDate() << "other";
    QTest::newRow("letters count as 0") << "3a" << QDate() << "other";
    QTest::newRow("99") << "99" << QDate() << "other";
    QTest::newRow("-3 counts as 0") << "-3" << QDate() << "other";
    QTest::newRow("3, paid") << "3" << QDate(2024, 3, 1) << "paid";
    QTest::newRow("1, paid") << "1" << QDate(2024, 3, 1) << "paid";
}

void TestListColumns::rowColour()
{
    QFETCH(QString, och);
    QFETCH(QDate, paid);
    QFETCH(QString, colour);
    test::WorkFolder folder;
    QVERIFY(folder.isValid());
    Doc doc { { "N_REC", 1.0 }, { "OCH", och } };
    if (paid.isValid())
        doc.insert("DATE_SP", paid);
    test::writeDocuments({ doc });
    store::TDM1 dm;
    dm.load();
    dm.TAll->open();
    QCOMPARE(dm.TAll->rowCount(), 1);
    const editing::RowColours colours { Qt::red, Qt::blue, Qt::green };
    const QColor other = Qt::black;
    const QColor expected = colour == "och3" ? colours.och3
        : colour == "och5"                   ? colours.och5
        : colour == "paid"                   ? colours.paid
                                             : other;
    QCOMPARE(editing::rowColour(*dm.TAll, 0, colours, other), expected);
    // A row the list does not have takes no colour of an order.
    QCOMPARE(editing::rowColour(*dm.TAll, 1, colours, other), other);
    QCOMPARE(editing::rowColour(*dm.TAll, -1, colours, other), other);
}

QTEST_MAIN(TestListColumns)
#include "tst_listcolumns.moc"
