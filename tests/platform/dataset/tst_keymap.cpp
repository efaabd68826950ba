// The list's map from record numbers to records: every insert, replace and
// removal checked against QHash, with numbers that crowd into neighbouring
// slots so that removals must move the entries behind them.

#include "platform/dataset/keymap.h"

#include <QHash>
#include <QRandomGenerator>
#include <QTest>

using zrn::dataset::KeyMap;

// Runs a long random mix of insert, insertNew and remove on a KeyMap and on a QHash side by side,
// comparing the size and the touched key after each step. Afterwards the two are compared in both
// directions, so a lost or left-over entry shows up. Two short tests cover minus zero, which the
// random keys do not produce, and a map with nothing in it.
class TestKeyMap : public QObject
{
    Q_OBJECT

private slots:
    void sameAsHash_data();
    void sameAsHash();
    void minusZeroIsZero();
    void emptyMap();
};

void TestKeyMap::sameAsHash_data()
{
    QTest::addColumn<int>("keys");
    QTest::addColumn<int>("operations");
    QTest::addColumn<bool>("reserve");
    QTest::newRow("few keys, a full small table") << 12 << 4000 << false;
    QTest::newRow("many keys, grown as it goes") << 3000 << 40000 << false;
    QTest::newRow("reserved first") << 3000 << 40000 << true;
}

void TestKeyMap::sameAsHash()
{
    QFETCH(int, keys);
    QFETCH(int, operations);
    QFETCH(bool, reserve);
    KeyMap map;
    QHash<double, int> reference;
    if (reserve)
        map.reserve(keys);
    QRandomGenerator rng(42);
    for (int op = 0; op < operations; ++op) {
        // Whole numbers, halves and negatives: keys the number field holds.
        const double key = (int(rng.bounded(keys)) - keys / 4) / (op % 3 == 0 ? 2.0 : 1.0);
        // Half the draws insert, a quarter insertNew and a quarter remove. With 12 keys the values
        // run from -3 to 8, or halved from -1.5 to 4, so at most 18 differ and the same slots are
        // hit again and again.
        switch (rng.bounded(4)) {
        case 0:
        case 1: {
            const int index = int(rng.bounded(1000000));
            map.insert(key, index);
            reference.insert(key, index);
            break;
        }
        case 2: {
            const bool fresh = !reference.contains(key);
            QCOMPARE(map.insertNew(key, op), fresh);
            if (fresh)
                reference.insert(key, op);
            break;
        }
        default:
            map.remove(key);
            reference.remove(key);
            break;
        }
        QCOMPARE(map.size(), int(reference.size()));
        QCOMPARE(map.value(key), reference.value(key, -1));
    }
    for (auto it = reference.cbegin(); it != reference.cend(); ++it)
        QCOMPARE(map.value(it.key()), it.value());
    int seen = 0;
    // The walk from the map's side catches entries the hash lacks; the count catches one visited
    // twice or skipped.
    map.forEach([&](double key, int index) {
        QCOMPARE(reference.value(key, -1), index);
        ++seen;
    });
    QCOMPARE(seen, int(reference.size()));
}

void TestKeyMap::minusZeroIsZero()
{
    KeyMap map;
    map.insert(-0.0, 7);
    QCOMPARE(map.value(0.0), 7);
    QVERIFY(!map.insertNew(0.0, 8));
    map.remove(0.0);
    QVERIFY(map.isEmpty());
}

void TestKeyMap::emptyMap()
{
    KeyMap map;
    QCOMPARE(map.value(1), -1);
    map.remove(1);
    QVERIFY(!map.contains(1));
    map.insert(1, 0);
    map.clear();
    QCOMPARE(map.value(1), -1);
    QVERIFY(map.isEmpty());
}

QTEST_APPLESS_MAIN(TestKeyMap)
#include "tst_keymap.moc"
