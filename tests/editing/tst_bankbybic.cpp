// The bank of a BIC without a window: a side's BIC box left holding a new
// nine-digit BIC fills that side from a real bank.dbf; a BIC walked through
// unchanged, or not yet whole, leaves the bank as the clerk has it.

#include "documents.h"
#include "workfolder.h"

#include "editing/bankbybic.h"
#include "platform/text/formats.h"
#include "store/tables.h"
#include "store/zrn_dm.h"

#include <QtTest>

using namespace zrn;
using test::Doc;

class TestBankByBic : public QObject
{
    Q_OBJECT

private slots:
    void initTestCase() { text::setFormats(text::russianFormats()); }
    void leftBox_data();
    void leftBox();
};

void TestBankByBic::leftBox_data()
{
    QTest::addColumn<bool>("payer");
    QTest::addColumn<QString>("entered"); // "-": the box was never entered
    QTest::addColumn<QString>("left");
    QTest::addColumn<bool>("filled");
    QTest::newRow("new BIC, payer") << true << "111111111"
                                    << "044525225" << true;
    QTest::newRow("new BIC, payee") << false << "222222222"
                                    << "044525225" << true;
    QTest::newRow("new BIC typed into an empty box") << true << ""
                                                     << "044525225" << true;
    QTest::newRow("walked through unchanged") << true << "044525225"
                                              << "044525225" << false;
    QTest::newRow("eight digits") << true << "111111111"
                                  << "04452522" << false;
    QTest::newRow("a letter among nine") << true << "111111111"
                                         << "04452522X" << false;
    QTest::newRow("never entered") << true << "-"
                                   << "044525225" << false;
}

void TestBankByBic::leftBox()
{
    QFETCH(bool, payer);
    QFETCH(QString, entered);
    QFETCH(QString, left);
    QFETCH(bool, filled);
    test::WorkFolder folder;
    QVERIFY(folder.isValid());
    test::writeDocuments({ Doc { { "NEWNUM", "044525225" }, { "NAMEP", "СБЕРБАНК РОССИИ" },
                             { "KSNP", "30101810400000000225" }, { "NNP", "МОСКВА" },
                             { "N_REC", 1.0 }, { "DT_IZM", QDate::currentDate() } } },
        store::TDM1::bankPath(store::BankFile));
    test::writeDocuments({ Doc { { "N_REC", 1.0 }, { "NAME_BA", "Банк А" }, { "KSA", "1111" },
        { "NAME_BB", "Банк Б" }, { "KSB", "2222" } } });
    store::TDM1 dm;
    dm.load();
    dm.TAll->open();
    editing::BankByBic banks(store::TDM1::bankPath(store::BankFile));
    if (entered != "-")
        banks.entered(payer, entered);
    // The other side's box entered with the same text counts for nothing.
    banks.entered(!payer, left);
    const editing::BankByBic::Fill fill = banks.left(*dm.TAll, payer, left);
    QCOMPARE(fill.filled, filled);
    const QString name = dm.TAll->asText(payer ? u"name_ba" : u"name_bb");
    const QString ks = dm.TAll->asText(payer ? u"ksa" : u"ksb");
    QCOMPARE(name, filled ? "СБЕРБАНК РОССИИ" : payer ? "Банк А" : "Банк Б");
    QCOMPARE(ks, filled ? "30101810400000000225" : payer ? "1111" : "2222");
    if (filled) {
        QCOMPARE(
            fill.checked, payer ? QStringList({ "ksa", "lsa" }) : QStringList({ "ksb", "lsb" }));
        // Left again without a change, the bank the clerk may have mended stays.
        dm.TAll->edit();
        dm.TAll->setValue(payer ? u"name_ba" : u"name_bb", QStringLiteral("Сбербанк, мой"));
        dm.TAll->post();
        QVERIFY(!banks.left(*dm.TAll, payer, left).filled);
        QCOMPARE(dm.TAll->asText(payer ? u"name_ba" : u"name_bb"), "Сбербанк, мой");
    }
}

QTEST_MAIN(TestBankByBic)
#include "tst_bankbybic.moc"
