// The VAT clause that "Подставить" adds to a purpose, without a window.

#include "platform/error.h"
#include "store/vatclause.h"

#include <QtTest>

using namespace zrn;

// Runs store::purposeWithVatClause over a table of purposes, amounts and rates and compares the
// outcome as one string. clause_data() fills the rows, and clause() runs once for each, folding
// the three possible outcomes (a new purpose, no clause, a raised Error) into the single expected
// column.
class TestVatClause : public QObject
{
    Q_OBJECT

private slots:
    void clause_data();
    void clause();
};

void TestVatClause::clause_data()
{
    QTest::addColumn<QString>("purpose");
    QTest::addColumn<double>("amount");
    QTest::addColumn<int>("rate");
    // "-" for no clause; "error: ..." for the error raised.
    QTest::addColumn<QString>("expected");
    const QString o = QStringLiteral("Оплата");
    QTest::newRow("whole") << o << 120.0 << 20 << "Оплата\nВ т.ч. НДС 20,00";
    // The tax is taken out of an amount that already includes it: 100 × 18 / 118 = 15.254, shown
    // as 15,25. Adding 18 % on top would give 18,00 instead.
    QTest::newRow("kopecks rounded") << o << 100.0 << 18 << "Оплата\nВ т.ч. НДС 15,25";
    QTest::newRow("one kopeck") << o << 0.07 << 18 << "Оплата\nВ т.ч. НДС 0,01";
    QTest::newRow("negative amount") << o << -120.0 << 20 << "Оплата\nВ т.ч. НДС -20,00";
    QTest::newRow("negative rate") << o << 90.0 << -10 << "Оплата\nВ т.ч. НДС -10,00";
    QTest::newRow("no rate") << o << 120.0 << 0 << "-";
    QTest::newRow("no amount") << o << 0.0 << 20 << "-";
    QTest::newRow("the last clause gives way")
        << "Оплата\nВ т.ч. НДС 5,00" << 120.0 << 20 << "Оплата\nВ т.ч. НДС 20,00";
    QTest::newRow("a line that only looks alike stays")
        << "Оплата\nВ т.ч. НДС нет" << 120.0 << 20 << "Оплата\nВ т.ч. НДС нет\nВ т.ч. НДС 20,00";
    QTest::newRow("an empty purpose") << QString() << 120.0 << 20 << "\nВ т.ч. НДС 20,00";
    // The divisor is 100 plus the rate, so -100 makes it zero, while the rate of -10 above gives
    // 90 × -10 / 90 = -10,00.
    QTest::newRow("rate of -100") << o << 120.0 << -100 << "error: Floating point division by zero";
    QTest::newRow("beyond the whole numbers")
        << o << 1e12 << 20 << "error: Range check error";
}

void TestVatClause::clause()
{
    QFETCH(QString, purpose);
    QFETCH(double, amount);
    QFETCH(int, rate);
    QFETCH(QString, expected);
    QString got;
    try {
        const std::optional<QString> with
            = store::purposeWithVatClause(purpose, amount, rate, QStringLiteral("В т.ч. НДС"));
        got = with ? *with : QStringLiteral("-");
    } catch (const Error &e) {
        got = QStringLiteral("error: ") + e.text();
    }
    QCOMPARE(got, expected);
}

QTEST_MAIN(TestVatClause)
#include "tst_vatclause.moc"
