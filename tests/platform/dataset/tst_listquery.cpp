// The cached list query on real tables: sorting, row states, pending changes
// and the three keyed statements, as the document list and the bank list use it.

#include "fixtures.h"
#include "filesizelimit.h"
#include "processes.h"

#include "platform/dataset/listquery.h"
#include "platform/error.h"
#include "platform/text/formats.h"
#include "store/tables.h"

#include <QFile>
#include <QProcess>
#include <QSignalSpy>
#include <QTemporaryDir>
#include <QtTest>

#include <algorithm>
#include <memory>

using namespace zrn;
using dataset::DataSet;
using dataset::ListQuery;
using test::doc;

// Drives ListQuery over real table files and checks two sides of each step: the rows the list
// holds and the records in the file, read back through dbf::Table. An edit goes from setValue
// through post, which makes it a pending change, to apply, which writes it by the record's key;
// commit then forgets what was written. Tests make their tables in numbered folders under one
// temporary directory, so they do not depend on each other's order. The exception is the large
// table, shared by tests that must not write to it. The number and date formats set in
// initTestCase hold for the whole run.
class TestListQuery : public QObject
{
    Q_OBJECT

private slots:
    void initTestCase();

    void nextNumber_data();
    void nextNumber();
    void nextNumberSeesAnotherCopysRecords();
    void sortOrder_data();
    void sortOrder();
    void sortOrderPastTheFirstLetters();
    void largeListFindsEveryNumber();
    void largeListOrdersAsOneByOne_data();
    void largeListOrdersAsOneByOne();
    void largeListTotalsEveryRow();
    void amountsReadWithTheListFollowItsRows();
    void largeListServesAtOnceAfterItsOpen();
    void preparedOpenIsTheOpen_data();
    void preparedOpenIsTheOpen();
    void reSortDropsUnpostedAndPending();
    void reSortKeepsWhatNoApplyWrote();
    void failedReSortReleasesTheControls();

    void modificationFindsTheRecordByItsOldKey();
    void deletionUsesTheKeyBeforeUnappliedChanges();
    void twoAppliesWriteOneRecord();
    void insertionOfANumberTakenMeanwhileIsRefused();
    void applyCommitApplyWritesNothing();
    void applyFailsOnAReadOnlyTable();
    void applyStopsAtTheFailingChange();

    void cancelRestores();
    void movingPostsTheRow();
    void setValueCutsTextsAndRefusesNumbersThatDoNotFit();
    void appendLetsAControlFillItsDefault();

    void locate_data();
    void locate();
    void locateAfterAnEditThatBreaksTheOrder();
    void placeRowInOrder_data();
    void placeRowInOrder();
    void gotoKey_data();
    void gotoKey();

    void optionalFieldsWhereTheTableHasThem_data();
    void optionalFieldsWhereTheTableHasThem();

    void bankListDeletesEveryRowOfAKey();
    void bankListLocatesWithoutCase_data();
    void bankListLocatesWithoutCase();

private:
    // Holds the tables of all tests and is removed with its contents when the test object goes, so
    // a file left immutable or locked would stay behind.
    QTemporaryDir m_dir;
    int m_n = 0;
    // Path of the shared large table, empty until largeTable() first makes it.
    QString m_large;
    QString freshFolder();
    // One table of 60 000 records made once, for the tests that only read it.
    QString largeTable();
};

namespace {

// Most callers want the list by ndoc, where texts rather than numbers decide the order; an empty
// order leaves the rows as the file has them.
std::unique_ptr<ListQuery> documentList(const QString &path, const QString &order = "ndoc")
{
    return test::documentList(path, order);
}

// Reads the keys in the list's present row order, so one comparison of two lists of numbers checks
// both which rows are there and how they are sorted. A row without a number reads as 0.
QList<double> keysOf(const DataSet &d)
{
    QList<double> out;
    const int f = d.fieldIndex(u"n_rec");
    for (int row = 0; row < d.rowCount(); ++row)
        out << d.value(row, f).toDouble();
    return out;
}

// Plays another copy of the program: it writes to the file behind the list's back, so a list
// already open keeps its old values. The record is read whole, one field is replaced and the whole
// is written back, which leaves the other fields as they were. Deleted records are passed over,
// and the loop goes on after a match, so records sharing the key all change.
void rewriteField(const QString &path, double key, const QString &name, const QVariant &value)
{
    dbf::Table t;
    t.open(path);
    const dbf::Field &k = t.field(t.fieldIndex(u"N_REC"));
    for (int i = 0; i < t.recordCount(); ++i) {
        QByteArray r = t.readRecord(i);
        if (!t.isDeleted(i) && dbf::decode(k, r).toDouble() == key) {
            dbf::encode(t.field(t.fieldIndex(name)), r, value);
            t.write(i, r);
        }
    }
}

// Tries a real open instead of reading the permission bits, because the superuser gets past those
// bits. ReadWrite does not truncate, so the probe leaves the table's contents alone.
bool canWrite(const QString &path)
{
    QFile f(path);
    return f.open(QIODevice::ReadWrite);
}

} // namespace

// Qt Test calls this before the other tests and runs none of them if it fails. The Russian formats
// make the comma the decimal sign, which the typed texts "1234,5" and "57,0" further down rely on.
void TestListQuery::initTestCase()
{
    QVERIFY(m_dir.isValid());
    text::setFormats(text::russianFormats());
}

// Gives a new folder on each call. The tables have fixed file names, so two data rows of one test
// would otherwise create their table over each other's.
QString TestListQuery::freshFolder()
{
    const QString path = m_dir.filePath(QString::number(++m_n));
    QDir().mkpath(path);
    return path;
}

// ---- numbers and order ----

void TestListQuery::nextNumber_data()
{
    QTest::addColumn<QList<test::Values>>("records");
    QTest::addColumn<int>("deleted"); // index of a record to mark deleted, -1 none
    QTest::addColumn<QString>("order");
    QTest::addColumn<qint64>("largest");

    QTest::newRow("empty table") << QList<test::Values> {} << -1 << "ndoc" << qint64(0);
    // The largest number stands first or in the middle in every order but n_rec's.
    const QList<test::Values> docs = {
        doc("c", 3, 300.0, QDate(2024, 1, 1)),
        doc("a", 57, 1.0, QDate(2023, 1, 1)),
        doc("b", 12, 50.0, QDate(2025, 1, 1)),
    };
    // An empty order means file order, but a data row needs a name that can be read, hence the
    // substitute. In the file 57 stands second of three, so taking the first or the last row
    // instead of the largest number would fail here.
    for (const char *order : { "ndoc", "n_rec", "sumd", "date_doc", "" })
        QTest::newRow(order[0] ? order : "file order") << docs << -1 << order << qint64(57);
    // Record 3 carries 99, above the 57 of the live records, so counting deleted records would
    // give 99.
    QList<test::Values> withDeleted = docs;
    withDeleted << doc("d", 99);
    QTest::newRow("a deleted record does not count") << withDeleted << 3 << "n_rec" << qint64(57);
}

void TestListQuery::nextNumber()
{
    QFETCH(QList<test::Values>, records);
    QFETCH(int, deleted);
    QFETCH(QString, order);
    QFETCH(qint64, largest);

    const QString path = test::makeDocuments(freshFolder(), records);
    // The mark is set before the list opens, and the table is closed again at the end of the
    // block, so the list meets a file that already has the deleted record.
    if (deleted >= 0) {
        dbf::Table t;
        t.open(path);
        t.setDeleted(deleted, true);
    }
    auto list = documentList(path, order);
    QCOMPARE(list->maxKeyInTable(), largest);

    // The list's own way: sorted by n_rec, the last row holds the largest.
    list->setMacro(u"Order", "n_rec");
    // The re-sort above reads the table again in ascending order of n_rec. On the empty table
    // there is no row to read a number from, so the comparison below uses 0, the same answer
    // maxKeyInTable() gives.
    list->last();
    QCOMPARE(list->isEmpty() ? 0 : list->asInteger(u"n_rec"), largest);
}

// The record numbered 80 is added after the list was read. The rows stay at two, being a cache,
// while maxKeyInTable() looks at the file; taken from the rows, the next number would be 3, and
// from the file it is 81.
void TestListQuery::nextNumberSeesAnotherCopysRecords()
{
    const QString path = test::makeDocuments(freshFolder(), { doc("1", 1), doc("2", 2) });
    auto list = documentList(path);
    test::appendRecords(path, { doc("3", 80) });
    QCOMPARE(list->rowCount(), 2);
    QCOMPARE(list->maxKeyInTable(), qint64(80));
}

// Each expected list gives the n_rec values of the four records that sortOrder() writes, from the
// first row to the last. Two records share the ndoc "10", and two names differ only in letter
// case, so those pairs show whether equal rows keep their file order.
void TestListQuery::sortOrder_data()
{
    QTest::addColumn<QString>("order");
    QTest::addColumn<QList<double>>("keys");

    // Texts: "10" before "9", equal texts in file order, letters without case.
    QTest::newRow("ndoc") << "ndoc" << QList<double> { 2, 12, 100, 3 };
    QTest::newRow("NDOC in capitals") << "NDOC" << QList<double> { 2, 12, 100, 3 };
    QTest::newRow("n_rec") << "n_rec" << QList<double> { 2, 3, 12, 100 };
    // The amounts are none for 12, -5 for 100, 2.25 for 2 and 10.5 for 3. The missing amount goes
    // ahead even of the negative one, so it is not sorted as a zero.
    QTest::newRow("sumd, no value first") << "sumd" << QList<double> { 12, 100, 2, 3 };
    QTest::newRow("date_doc, no value first") << "date_doc" << QList<double> { 2, 100, 12, 3 };
    // With case set aside, the names of 12 and 100 are equal and stay in file order. Comparing by
    // raw character codes would put the capitals first and move 2 ahead of 3.
    QTest::newRow("name_ca without case") << "name_ca" << QList<double> { 12, 100, 3, 2 };
    QTest::newRow("file order") << "" << QList<double> { 3, 12, 2, 100 };
}

// On a table that python-dbf wrote, so the records are laid out by code we did
// not write.
void TestListQuery::sortOrder()
{
    QFETCH(QString, order);
    QFETCH(QList<double>, keys);

    const QString path = QDir(freshFolder()).filePath("docs.dbf");
    const test::Run made = test::python(R"(
import sys, dbf, datetime
t = dbf.Table(sys.argv[1], 'NDOC C(5); N_REC N(10,0); SUMD N(18,2); DATE_DOC D; NAME_CA C(80)',
              codepage='cp1251', dbf_type='db3')
t.open(dbf.READ_WRITE)
t.append(('9', 3, 10.5, datetime.date(2024, 3, 1), 'бета'))
t.append(('10', 12, None, datetime.date(2023, 12, 31), 'Альфа'))
t.append(('1', 2, 2.25, None, 'ВЕГА'))
t.append(('10', 100, -5, datetime.date(2023, 6, 1), 'альфа'))
t.close()
)",
        { path });
    // A Python that is missing or fails stops the test here with its own error text, before a
    // missing table could be taken for a fault of the list.
    QVERIFY2(made.exitCode == 0, made.err.constData());

    ListQuery list;
    list.setTable(path);
    list.setFields({ "ndoc", "n_rec", "sumd", "date_doc", "name_ca" });
    list.setKeyField("n_rec");
    // The macro name is given in capitals here and in small letters elsewhere; both must reach the
    // same sort order.
    list.setMacroValue(u"ORDER", order);
    list.open();
    QCOMPARE(keysOf(list), keys);
    QCOMPARE(list.currentRow(), 0);
    QCOMPARE(list.state(), DataSet::State::Browse);
}

// Texts that share their first letters differ further on, one is the
// beginning of another, one differs only in letter case there; numbers
// reach below zero.
void TestListQuery::sortOrderPastTheFirstLetters()
{
    const QString path = QDir(freshFolder()).filePath("docs.dbf");
    const test::Run made = test::python(R"(
import sys, dbf
t = dbf.Table(sys.argv[1], 'N_REC N(10,0); SUMD N(18,2); NAME_CA C(80)', codepage='cp1251',
              dbf_type='db3')
t.open(dbf.READ_WRITE)
t.append((1, -0.5, 'ООО Ромашка и партнёры, филиал 2'))
t.append((2, -7, 'ООО Ромашка и партнёры'))
t.append((3, 0, 'ооо ромашка и партнёры, ФИЛИАЛ 10'))
t.append((4, 3, 'ООО Ромашка и партнёры, филиал я'))
t.append((5, None, 'ООО Ромашка и партнёры, филиал ё'))
t.append((6, -7, 'ООО Ромашка и партнёры, филиал 2'))
t.append((7, 1e9, 'ООО Ромашка'))
t.close()
)",
        { path });
    QVERIFY2(made.exitCode == 0, made.err.constData());

    ListQuery list;
    list.setTable(path);
    list.setFields({ "n_rec", "sumd", "name_ca" });
    list.setKeyField("n_rec");
    list.setMacroValue(u"order", "name_ca");
    list.open();
    // The bare name (7) comes first, then the longer one it begins (2), then the branches. "10"
    // precedes "2" because digits compare as characters. Records 1 and 6 have the same text and
    // stay in file order. The last two follow character codes, not the alphabet: я is U+044F and ё
    // is U+0451, so 4 stands before 5.
    QCOMPARE(keysOf(list), (QList<double> { 7, 2, 3, 1, 6, 4, 5 }));
    list.setMacro(u"order", "sumd");
    // No value comes first (5), then the two amounts of -7 in file order (2, 6), then -0.5, 0, 3
    // and 1e9. Comparing the digits as text would go wrong on the negative ones.
    QCOMPARE(keysOf(list), (QList<double> { 5, 2, 6, 1, 3, 4, 7 }));
}

// A list large enough to build its number map beside the sort: every
// number leads to its record, duplicates and deleted records included.
void TestListQuery::largeListFindsEveryNumber()
{
    // The expected numbers follow from the formula in the loop. 7919 shares no factor with 60000,
    // so (i * 7919) % 60000 takes each value from 0 to 59999 once, and adding 1 gives the numbers
    // 1 to 60000. Record 59998 alone departs from it: its own number would be 44163, and it gets 7
    // instead.
    const QString path = QDir(freshFolder()).filePath("large.dbf");
    dbf::Table::create(path, { { "N_REC", 'N', 10, 0 }, { "NDOC", 'C', 6, 0 } });
    const int count = 60000;
    {
        dbf::Table t;
        t.open(path);
        QList<QByteArray> records;
        for (int i = 0; i < count; ++i) {
            QByteArray r = t.blankRecord();
            // Numbers in a shuffled order; 7 appears twice; every 1000th record is deleted.
            dbf::encode(t.field(0), r, double(i == count - 2 ? 7 : (i * 7919) % count + 1));
            // The text counts down as the record index goes up, so record i is found again by the
            // text 60000 - i. Record 4242, for example, carries "55758".
            dbf::encode(t.field(1), r, QString::number(count - i));
            // The first byte of a dBASE record is its deletion flag. Records 999, 1999 and so on
            // are marked, and their numbers all end in 082, so neither the largest number, 60000,
            // nor the shared 7 is lost with them.
            if (i % 1000 == 999)
                r[0] = '*';
            records.append(r);
        }
        // The views point into the byte arrays of records, which therefore have to live until the
        // call returns.
        t.appendRecords(QList<QByteArrayView>(records.cbegin(), records.cend()));
    }
    ListQuery list;
    list.setTable(path);
    list.setFields({ "n_rec", "ndoc" });
    list.setKeyField("n_rec");
    list.setMacroValue(u"order", "ndoc");
    // Without this setting a change to a shared number is not refused, which is what the bank list
    // relies on when it deletes all records of a key. It is set before the open that builds the
    // number map.
    list.setRefuseSharedKeys(true);
    list.open();
    QCOMPARE(list.rowCount(), count - count / 1000);
    QCOMPARE(list.maxKeyInTable(), qint64(count));

    // A change of a number the file holds once reaches that record only,
    // near the file's start and near its end.
    for (const int record : { 4242, 50000 }) {
        // Locate matches beginnings, but five digits are the longest text in this field, so
        // "55758" and "10000" each fit a single record. The first edit to "X" may break the sort
        // order, and the second search still has to succeed.
        QVERIFY(list.locate(u"ndoc", QString::number(count - record)));
        QCOMPARE(list.asInteger(u"n_rec"), qint64((qint64(record) * 7919) % count + 1));
        list.setValue(u"ndoc", "X");
        list.apply();
        dbf::Table t;
        t.open(path);
        QCOMPARE(dbf::decodeText(t.field(1), t.readRecord(record)), QString("X"));
        // The neighbour is read as well, because a position off by one in the number map would
        // write the change there.
        QCOMPARE(dbf::decodeText(t.field(1), t.readRecord(record + 1)),
            QString::number(count - record - 1));
    }
    // The number two records share is refused as shared.
    QVERIFY(list.locate(u"ndoc", u"2"));
    // "2" belongs to record 59998, the one given the number 7 by hand. It is the first text
    // beginning with 2, so the search lands on it and not on "20".
    QCOMPARE(list.asInteger(u"n_rec"), qint64(7));
    list.setValue(u"ndoc", "Y");
    // The exception is caught by hand because the message counts too: it has to name the shared
    // number, 7.
    try {
        list.apply();
        QFAIL("applied");
    } catch (const DbError &e) {
        QVERIFY2(e.text().contains(QString::fromUtf8("несколько записей с номером 7")), qPrintable(e.text()));
    }
}

// Texts that share their first 16 letters and more, in both letter cases,
// blank and with a leading blank; numbers with no value, below zero and
// minus zero; many equal values; every 997th record deleted. Large enough
// that every pass over the rows is shared among threads.
QString makeLargeTable(const QString &dir, int count)
{
    const QString path = QDir(dir).filePath("large.dbf");
    dbf::Table::create(path,
        { { "N_REC", 'N', 10, 0 }, { "NDOC", 'C', 6, 0 }, { "NAME_CA", 'C', 40, 0 },
            { "SUMD", 'N', 18, 2 } });
    dbf::Table t;
    t.open(path);
    QList<QByteArray> records;
    for (int i = 0; i < count; ++i) {
        QByteArray r = t.blankRecord();
        dbf::encode(t.field(0), r, double(i + 1));
        // 60000 records share 5000 different texts, twelve records to each. A sort by ndoc that
        // does not keep equal rows in file order is therefore bound to show.
        dbf::encode(t.field(1), r, QString::number((i * 7919) % 5000));
        QString name = QString::fromUtf8("ООО Ромашка и партнёры, филиал %1").arg((i * 31) % 37);
        if (i % 3 == 0)
            name = name.toUpper();
        // Clearing comes before the blank is put in front, so a record whose index divides by both
        // 101 and 89, such as 0 or 8989, ends up with a single blank as its name.
        if (i % 101 == 0)
            name.clear();
        if (i % 89 == 0)
            name.prepend(' ');
        dbf::encode(t.field(2), r, name);
        // One record in 13 keeps its amount field blank, which is not the same as zero. The rest
        // get amounts from -250 to 250 in steps of 0.25, which two decimals hold exactly, except
        // that each 17th is given minus zero.
        if (i % 13 != 0)
            dbf::encode(t.field(3), r, i % 17 == 0 ? -0.0 : ((i * 31) % 2001 - 1000) / 4.0);
        // Marks the records 996, 1993 and on to 59819, which is 60 of 60000; the row counts of
        // 60000 - 60 below come from here. A table of five records gets none.
        if (i % 997 == 996)
            r[0] = '*';
        records.append(r);
    }
    t.appendRecords(QList<QByteArrayView>(records.cbegin(), records.cend()));
    return path;
}

// Made on first use, so a test run by itself has it too. A test that applies changes or cuts the
// file must call makeLargeTable() with a folder of its own, or the tests after it would read
// altered records.
QString TestListQuery::largeTable()
{
    if (m_large.isEmpty())
        m_large = makeLargeTable(freshFolder(), 60000);
    return m_large;
}

// Sets no refusal of shared keys and no summed field, so a test that needs either has to set it on
// a list of its own.
std::unique_ptr<ListQuery> largeList(const QString &path, const QString &order)
{
    auto list = std::make_unique<ListQuery>();
    list->setTable(path);
    list->setFields({ "n_rec", "ndoc", "name_ca", "sumd" });
    list->setKeyField("n_rec");
    list->setMacroValue(u"order", order);
    list->open();
    return list;
}

void TestListQuery::largeListOrdersAsOneByOne_data()
{
    QTest::addColumn<QString>("order");
    for (const char *order : { "ndoc", "name_ca", "sumd", "n_rec" })
        QTest::newRow(order) << order;
}

// The order a plain stable sort of the records, one by one, gives.
void TestListQuery::largeListOrdersAsOneByOne()
{
    // The expected order is worked out here without ListQuery: the records are decoded one at a
    // time and sorted by std::stable_sort. Whatever way the list divides its work, the result must
    // match this one row for row.
    QFETCH(QString, order);
    const QString path = largeTable();

    struct Record
    {
        bool null;
        QString text;
        double number;
        double key;
    };
    QList<Record> expected;
    {
        dbf::Table t;
        t.open(path);
        const dbf::Field &f = t.field(t.fieldIndex(order));
        const dbf::Field &k = t.field(t.fieldIndex(u"n_rec"));
        const QByteArray all = t.readAll();
        for (int i = 0; i < t.recordCount(); ++i) {
            // Records lie end to end in the block, each recordLength() bytes long, so record i
            // starts at i times that length. The index is widened first so that the product does
            // not overflow an int in a larger table.
            const QByteArrayView r(all.constData() + qsizetype(i) * t.recordLength(), t.recordLength());
            if (r.front() == '*')
                continue;
            const QVariant v = dbf::decode(f, r);
            const bool isText = v.typeId() == QMetaType::QString;
            // One of the two values is filled and the other stays the same in all records: 0 for a
            // text field, an empty text for a number. The comparison below can then test both
            // without knowing the field's type.
            expected.append({ v.isNull(), isText ? v.toString().toCaseFolded() : QString(), isText ? 0 : v.toDouble(),
                dbf::decode(k, r).toDouble() });
        }
    }
    std::stable_sort(expected.begin(), expected.end(), [](const Record &a, const Record &b) {
        // A record without a value comes before one that has a value. Two without a value give
        // false both ways, which makes them equal, and the stable sort leaves them in file order.
        if (a.null || b.null)
            return a.null && !b.null;
        // Minus zero and zero compare as equal here, so such records fall through to the equal
        // texts and keep their file order as well.
        if (a.number != b.number)
            return a.number < b.number;
        return a.text < b.text; // folded: letter case aside, code by code
    });
    QList<double> keys;
    for (const Record &r : std::as_const(expected))
        keys << r.key;

    auto list = largeList(path, order);
    QCOMPARE(list->rowCount(), 60000 - 60);
    QCOMPARE(keysOf(*list), keys);
    QCOMPARE(list->currentRow(), 0);
}

// The totals read every row's amount at once; the row being edited counts
// with what it holds now.
void TestListQuery::largeListTotalsEveryRow()
{
    auto list = largeList(largeTable(), "name_ca");
    const int field = list->fieldIndex(u"sumd");
    // A row far from the start is edited and left unposted. Moving away would post it, so the loop
    // below reads the rows without changing the current one, and nothing is applied to the shared
    // table.
    list->setCurrentRow(40000);
    list->setValue(u"sumd", 1234567.89);
    QVERIFY(list->isEditing());
    const QList<qint64> amounts = list->kopecksOfEveryRow(field);
    QCOMPARE(amounts.size(), list->rowCount());
    int blank = 0;
    for (int row = 0; row < list->rowCount(); ++row) {
        const std::optional<text::Money> m = list->money(row, field);
        blank += !m;
        // The list of amounts has no way to say "no value", so a blank amount must be counted as 0
        // while money() returns nothing for it.
        QCOMPARE(amounts.at(row), m ? m->kopecks() : 0);
    }
    // 1234567.89 roubles are 123456789 kopecks. This is the typed amount, not the one in the file.
    QCOMPARE(amounts.at(40000), qint64(123456789));
    // Makes sure that blank amounts were really met. One record in 13 of 60000 is about 4600, less
    // the few that are deleted, so 4000 leaves room to spare.
    QVERIFY(blank > 4000);
}

// The amounts counted while the list is read answer for the rows as read;
// every change of a row after that is counted as the rows then are.
void TestListQuery::amountsReadWithTheListFollowItsRows()
{
    const QString path = test::makeDocuments(freshFolder(),
        { doc("c", 3, 300.25), doc("a", 57, 1.0), doc("b", 12, 50.5), doc("d", 4, 0.0) });
    auto list = documentList(path);
    // The helper has already opened the list, while the field to sum is taken up during an open.
    // So the list is closed, told the field and opened again.
    list->close();
    list->setSummedField("SUMD"); // as the table spells it
    list->open();
    const int field = list->fieldIndex(u"sumd");
    // Adds up nothing by itself but gives the amounts the slow way, one money() call for each row.
    // It serves as the yardstick after each change below.
    auto rowByRow = [&] {
        QList<qint64> out;
        for (int row = 0; row < list->rowCount(); ++row) {
            const std::optional<text::Money> m = list->money(row, field);
            out << (m ? m->kopecks() : 0);
        }
        return out;
    };
    // By ndoc the rows are a, b, c and d, whatever their order in the file: 1.00, 50.50, 300.25
    // and 0.00 in kopecks.
    QCOMPARE(list->kopecksOfEveryRow(field), QList<qint64>({ 100, 5050, 30025, 0 }));

    list->setCurrentRow(1);
    list->setValue(u"sumd", 7.77); // an edit not posted yet
    QCOMPARE(list->kopecksOfEveryRow(field), QList<qint64>({ 100, 777, 30025, 0 }));
    // Leaving the row posts it. The amount must stay 777 when the edit turns into a pending change
    // and must not fall back to the 5050 that was read.
    list->next(); // posted
    QCOMPARE(list->kopecksOfEveryRow(field), rowByRow());
    QCOMPARE(list->kopecksOfEveryRow(field).at(1), qint64(777));

    list->append();
    list->setValue(u"ndoc", "e");
    list->setValue(u"sumd", 12.34);
    list->post();
    QCOMPARE(list->rowCount(), 5);
    QCOMPARE(list->kopecksOfEveryRow(field), rowByRow());
    QVERIFY(list->kopecksOfEveryRow(field).contains(1234));

    // Row 0 is "a", the one row with 100 kopecks, so that 100 missing from the amounts proves its
    // removal. An amount list that still went by the old row positions would be off by one from
    // here on.
    list->setCurrentRow(0);
    list->deleteRow();
    QCOMPARE(list->kopecksOfEveryRow(field), rowByRow());
    QVERIFY(!list->kopecksOfEveryRow(field).contains(100));

    // Reopened, the amounts are those of the rows read again.
    list->apply();
    // Four rows were read, one was appended and one deleted, so the reopened list has four again.
    // Applying first matters, since closing alone would not put the changes into the file.
    list->close();
    list->open();
    QCOMPARE(list->kopecksOfEveryRow(field), rowByRow());
    QCOMPARE(list->rowCount(), 4);
}

// A large list's number map is built while the list is already in use:
// what needs the map right after the open finds it whole, and a list
// re-sorted or dropped at once lets go of nothing still read.
void TestListQuery::largeListServesAtOnceAfterItsOpen()
{
    // A table of its own, because this test appends a record and applies a change.
    const QString path = makeLargeTable(freshFolder(), 60000);
    std::make_unique<ListQuery>()->setTable(path); // never opened
    // Opened and destroyed in one statement, so the list may go while its number map is still
    // being built.
    largeList(path, "ndoc").reset();

    auto list = largeList(path, "ndoc");
    list->setMacro(u"order", "n_rec");
    QCOMPARE(list->rowCount(), 60000 - 60);
    // Record 0 has the number 1 and is not deleted, so it leads the list by n_rec. Reading it
    // straight after the re-sort shows that the second reading has replaced the first.
    QCOMPARE(list->asInteger(u"n_rec"), qint64(1));

    auto other = largeList(path, "ndoc");
    // The record goes into the file after "other" was opened. Its number, 60001, must be found
    // although the list has no row for it.
    test::appendRecords(path, { { { "N_REC", 60001.0 }, { "NDOC", "new" } } });
    QCOMPARE(other->maxKeyInTable(), qint64(60001));
    // The last record changes, and it alone.
    QVERIFY(other->gotoKey(u"60000"));
    other->setValue(u"ndoc", "last");
    other->apply();
    dbf::Table t;
    t.open(path);
    QCOMPARE(t.recordCount(), 60001);
    // Reads the changed record together with its neighbours on both sides, as one block of three
    // records. Record 59998 must still hold "4162", which is (59998 * 7919) % 5000, and the record
    // appended by the other writer must still hold "new".
    const QByteArray last = t.readRecords(59998, 3);
    QStringList texts;
    for (int i = 0; i < 3; ++i)
        texts << dbf::decodeText(t.field(1), QByteArrayView(last).sliced(i * t.recordLength(), t.recordLength()));
    QCOMPARE(texts, (QStringList { QString::number((59998 * 7919) % 5000), "last", "new" }));
}

void TestListQuery::preparedOpenIsTheOpen_data()
{
    QTest::addColumn<int>("count");
    QTest::addColumn<QString>("order");
    QTest::addColumn<QString>("orderAfter"); // set between the preparation and the open
    QTest::addColumn<bool>("tableMissing");
    QTest::addColumn<int>("cutBy"); // bytes cut off the file's end

    QTest::newRow("small") << 5 << "ndoc" << "" << false << 0;
    QTest::newRow("large") << 60000 << "name_ca" << "" << false << 0;
    // What was prepared in the order of ndoc no longer fits by the time of the open. The open has
    // to notice this and give the order by sumd.
    QTest::newRow("order changed before the open") << 60000 << "ndoc" << "sumd" << false << 0;
    // The large table has no field "nazn", so the open fails although the file itself is sound.
    QTest::newRow("no such sort field") << 5 << "nazn" << "" << false << 0;
    QTest::newRow("no table") << 5 << "ndoc" << "" << true << 0;
    // A record here takes 75 bytes: the deletion flag and fields of 10, 6, 40 and 18. Cutting 30
    // bytes therefore reaches into the last record, and cutting 300 takes away the length of four
    // of the five.
    QTest::newRow("last record cut short") << 5 << "ndoc" << "" << false << 30;
    QTest::newRow("records cut off") << 5 << "ndoc" << "" << false << 300;
    QTest::newRow("header cut short") << 5 << "ndoc" << "" << false << 520;
}

// The list read ahead, on a thread of its own, is the list that an open
// reads: the same rows in the same order, the same error, and the table
// left closed on a failure.
void TestListQuery::preparedOpenIsTheOpen()
{
    QFETCH(int, count);
    QFETCH(QString, order);
    QFETCH(QString, orderAfter);
    QFETCH(bool, tableMissing);
    QFETCH(int, cutBy);

    const QString folder = freshFolder();
    // The rows that cut the file all have five records and so get a new table. The shared large
    // one is handed out only to rows that leave it whole.
    const QString path = tableMissing ? QDir(folder).filePath("none.dbf")
        : count == 60000              ? largeTable()
                                      : makeLargeTable(folder, count);
    if (cutBy > 0) {
        QFile f(path);
        QVERIFY(f.resize(f.size() - cutBy));
    }
    // Both lists get the same settings, so a difference between them can come only from the
    // preparation.
    auto make = [&] {
        auto list = std::make_unique<ListQuery>();
        list->setTable(path);
        list->setFields({ "n_rec", "ndoc", "name_ca", "sumd" });
        list->setKeyField("n_rec");
        list->setMacroValue(u"order", order);
        return list;
    };
    auto plain = make();
    auto prepared = make();
    // Stands outside the try blocks on purpose of the contract tested: the preparation throws
    // nothing, even for a missing table, and an error it meets comes out of open().
    prepared->prepareOpen();
    QVERIFY(!prepared->isOpen());
    if (!orderAfter.isEmpty()) {
        prepared->setMacroValue(u"order", orderAfter);
        plain->setMacroValue(u"order", orderAfter);
    }
    QString plainError, preparedError;
    try {
        plain->open();
    } catch (const DbError &e) {
        plainError = e.text();
    }
    try {
        prepared->open();
    } catch (const DbError &e) {
        preparedError = e.text();
    }
    // An empty text means that the open succeeded. One comparison thus covers both cases: the two
    // lists succeed together or fail with the same words.
    QCOMPARE(preparedError, plainError);
    QCOMPARE(prepared->isOpen(), plainError.isEmpty());
    if (!plainError.isEmpty()) {
        // Nothing holds the table: it opens exclusively (a damaged one would not).
        if (!tableMissing && cutBy == 0) {
            dbf::Table t;
            // An exclusive open does not go through while someone else has the file. Both lists
            // are still alive at this point, so success means that each let go of the table when
            // its open failed.
            try {
                t.open(path, dbf::Table::Mode::Exclusive);
            } catch (const DbError &e) {
                QFAIL(qPrintable(e.text()));
            }
        }
        return;
    }
    QCOMPARE(keysOf(*prepared), keysOf(*plain));
    QCOMPARE(prepared->currentRow(), 0);
    QCOMPARE(prepared->maxKeyInTable(), plain->maxKeyInTable());
}

void TestListQuery::reSortDropsUnpostedAndPending()
{
    const QString path
        = test::makeDocuments(freshFolder(), { doc("3", 1), doc("1", 2), doc("2", 3) });
    auto list = documentList(path);
    // By ndoc the first row is "1" with n_rec 2. After its deletion "2" is current, and the typing
    // goes into that row.
    list->deleteRow(); // a pending deletion
    list->setValue(u"ndoc", "X"); // unposted typing
    QVERIFY(list->hasPendingChanges());

    QSignalSpy aboutToReset(list.get(), &DataSet::aboutToReset);
    QSignalSpy reset(list.get(), &DataSet::reset);
    QSignalSpy rowRemoved(list.get(), &DataSet::rowRemoved);
    list->setMacro(u"Order", "n_rec");

    // Controls are told of one reset and of no single rows. The deleted row coming back and the
    // typing being lost are both part of that reset.
    QCOMPARE(aboutToReset.count(), 1);
    QCOMPARE(reset.count(), 1);
    QCOMPARE(rowRemoved.count(), 0);
    QCOMPARE(list->macro(u"ORDER"), QString("n_rec"));
    QCOMPARE(test::column(*list, "ndoc"), QStringList({ "3", "1", "2" }));
    QCOMPARE(list->currentRow(), 0);
    QCOMPARE(list->state(), DataSet::State::Browse);
    QVERIFY(!list->hasPendingChanges());

    // Had the deletion or the "X" survived the re-sort, this apply would write it; a deletion
    // would show as "*1".
    list->apply();
    QCOMPARE(test::fileColumn(path, "NDOC", true), QStringList({ "3", "1", "2" }));
}

void TestListQuery::reSortKeepsWhatNoApplyWrote()
{
    const QString path
        = test::makeDocuments(freshFolder(), { doc("3", 1), doc("1", 2), doc("2", 3) });
    auto list = documentList(path);
    // With this set, a re-sort carries pending changes over to the rows read anew; without it they
    // are dropped, as in reSortDropsUnpostedAndPending().
    list->setKeepsPendingOnReSort(true);
    QCOMPARE(test::column(*list, "ndoc"), QStringList({ "1", "2", "3" }));
    list->deleteRow(); // a pending deletion of n_rec 2
    list->append(); // a pending insertion
    list->setValue(u"ndoc", "4");
    list->setValue(u"n_rec", 4.0);
    list->post();
    QVERIFY(list->gotoKey(u"3"));
    list->setValue(u"ndoc", "X"); // unposted typing
    // The deletion and the insertion. The typing in n_rec 3 is not a change to apply until it is
    // posted, which the re-sort does, and the count becomes 3.
    QCOMPARE(list->unappliedChanges(), 2);

    QSignalSpy aboutToReset(list.get(), &DataSet::aboutToReset);
    QSignalSpy reset(list.get(), &DataSet::reset);
    QSignalSpy rowRemoved(list.get(), &DataSet::rowRemoved);
    list->setMacro(u"Order", "n_rec");

    QCOMPARE(aboutToReset.count(), 1);
    QCOMPARE(reset.count(), 1);
    QCOMPARE(rowRemoved.count(), 0);
    QCOMPARE(list->macro(u"ORDER"), QString("n_rec"));
    // The typing was posted; every change stays on its row, in the new order.
    QCOMPARE(test::column(*list, "ndoc"), QStringList({ "3", "X", "4" }));
    // Number 2 is still in the file at this point and number 4 is not yet there. The list shows
    // the table as it will be after the apply.
    QCOMPARE(test::column(*list, "n_rec"), QStringList({ "1", "3", "4" }));
    QCOMPARE(list->currentRow(), 0);
    QCOMPARE(list->state(), DataSet::State::Browse);
    QCOMPARE(list->unappliedChanges(), 3);
    QCOMPARE(test::fileColumn(path, "NDOC", true), QStringList({ "3", "1", "2" }));

    // The changes still reach the table, each once; a further re-sort after
    // the apply forgets them, the table holding them now.
    list->apply();
    // The rows follow the file: records 1 and 3 in their old places and the insertion at the end,
    // while the deleted record is left out.
    QCOMPARE(test::fileColumn(path, "NDOC"), QStringList({ "3", "X", "4" }));
    list->setMacro(u"order", "ndoc");
    QVERIFY(!list->hasPendingChanges());
    QCOMPARE(test::column(*list, "ndoc"), QStringList({ "3", "4", "X" }));
    // An insertion kept by mistake would be written a second time here, and a second "4" would
    // appear.
    list->apply();
    QCOMPARE(test::fileColumn(path, "NDOC"), QStringList({ "3", "X", "4" }));

    // A change keyed on a record that another program copy deleted meanwhile
    // has nothing to stand on.
    QVERIFY(list->gotoKey(u"4"));
    list->setValue(u"ndoc", "Y");
    list->post();
    {
        dbf::Table other;
        other.open(path, dbf::Table::Mode::Shared);
        // The insertion was appended to the file, so its last record is number 4, the one the
        // pending change belongs to.
        other.setDeleted(other.recordCount() - 1, true);
    }
    list->setMacro(u"order", "n_rec");
    QCOMPARE(test::column(*list, "ndoc"), QStringList({ "3", "X" }));
    // The change to "Y" goes away with its row and does not stay behind to fail at a later apply.
    QVERIFY(!list->hasPendingChanges());
}

void TestListQuery::failedReSortReleasesTheControls()
{
    const QString path = test::makeDocuments(freshFolder(), { doc("1", 1) });
    auto list = documentList(path);
    QSignalSpy aboutToReset(list.get(), &DataSet::aboutToReset);
    QSignalSpy reset(list.get(), &DataSet::reset);

    QVERIFY_THROWS_EXCEPTION(DbError, list->setMacro(u"order", "no_such_field"));
    // The reset signal has to come even though the reading failed. Controls that stopped drawing
    // at aboutToReset would otherwise wait for it for good.
    QCOMPARE(aboutToReset.count(), 1);
    QCOMPARE(reset.count(), 1);
    QVERIFY(!list->isOpen());
    QCOMPARE(list->currentRow(), -1);

    // Order is a macro the list knows and "where" is not. An unknown name is an error and is not
    // passed over in silence.
    QVERIFY_THROWS_EXCEPTION(DbError, list->setMacro(u"where", "x"));
    // A re-sort opens a closed list.
    list->setMacro(u"order", "ndoc");
    QVERIFY(list->isOpen());
    QCOMPARE(list->rowCount(), 1);
}

// ---- the three statements ----

void TestListQuery::modificationFindsTheRecordByItsOldKey()
{
    const QString path
        = test::makeDocuments(freshFolder(), { doc("a", 5), doc("b", 7), doc("c", 9) });
    rewriteField(path, 5, "REIS_MONTH", 4.0); // a carried field no statement names
    auto list = documentList(path, "n_rec");

    QVERIFY(list->gotoKey(u"5"));
    // The key itself is edited. Apply has to look for the record by 5, the number it was read
    // with, since 50 is not in the file yet.
    list->setValue(u"n_rec", 50.0);
    list->setValue(u"ndoc", "X");
    list->post();
    list->apply();
    QCOMPARE(test::fileColumn(path, "N_REC"), QStringList({ "50", "7", "9" }));
    QCOMPARE(test::fileColumn(path, "NDOC"), QStringList({ "X", "b", "c" }));
    // The 4 that was put into the file directly is still there, so the modification changes its
    // own fields in the record and does not build a new record from the list's row.
    QCOMPARE(test::fileColumn(path, "REIS_MONTH"), QStringList({ "4", "", "" }));

    // Changed again before a commit: keyed on the number it was written with.
    list->setValue(u"ndoc", "Y");
    // The typing is not posted first; apply posts the row itself. Looking for the old number 5
    // would find nothing now, because the apply before this one has written 50.
    list->apply();
    QCOMPARE(test::fileColumn(path, "N_REC"), QStringList({ "50", "7", "9" }));
    QCOMPARE(test::fileColumn(path, "NDOC"), QStringList({ "Y", "b", "c" }));
    QCOMPARE(test::fileRecordCount(path), 3);
}

void TestListQuery::deletionUsesTheKeyBeforeUnappliedChanges()
{
    const QString path
        = test::makeDocuments(freshFolder(), { doc("a", 5), doc("b", 7), doc("c", 9) });
    auto list = documentList(path, "n_rec");
    QVERIFY(list->gotoKey(u"7"));
    list->setValue(u"n_rec", 70.0);
    list->post();
    // The row already has a pending change from 7 to 70. The deletion takes its place, leaving one
    // change to apply, and 70 never reaches the file.
    list->deleteRow();
    QCOMPARE(list->rowCount(), 2);
    QCOMPARE(list->asText(u"ndoc"), QString("c")); // the next row is current
    QCOMPARE(list->unappliedChanges(), 1);

    list->apply();
    // The record is marked with its old number in it, which shows that it was found by 7.
    QCOMPARE(test::fileColumn(path, "N_REC", true), QStringList({ "5", "*7", "9" }));
}

void TestListQuery::twoAppliesWriteOneRecord()
{
    const QString path = test::makeDocuments(freshFolder(), { doc("1", 1), doc("2", 2) });
    auto list = documentList(path);
    {
        // Held from reading the largest number until the new record is written. Without it another
        // copy could read the same largest number in between, and both would insert a record 3.
        dbf::Table::WriteLock lock(list->table());
        const qint64 next = list->maxKeyInTable() + 1;
        list->append();
        list->setValue(u"n_rec", double(next));
        list->setValue(u"ndoc", "new");
        list->post();
        list->apply();
    }
    QCOMPARE(list->unappliedChanges(), 0);
    // An applied change is no longer waiting to be written, but the list remembers it until
    // commit(). That is why unappliedChanges() and hasPendingChanges() differ here.
    QVERIFY(list->hasPendingChanges());
    list->apply();
    QCOMPARE(test::fileColumn(path, "N_REC"), QStringList({ "1", "2", "3" }));

    // Edited after the apply: a modification of record 3, not a second insertion.
    list->setValue(u"ndoc", "Z");
    list->post();
    list->apply();
    list->apply();
    QCOMPARE(test::fileColumn(path, "N_REC"), QStringList({ "1", "2", "3" }));
    QCOMPARE(test::fileColumn(path, "NDOC"), QStringList({ "1", "2", "Z" }));
}

void TestListQuery::insertionOfANumberTakenMeanwhileIsRefused()
{
    const QString path = test::makeDocuments(freshFolder(), { doc("1", 1) });
    auto list = documentList(path);
    list->append();
    list->setValue(u"n_rec", 2.0);
    list->setValue(u"ndoc", "mine");
    list->post();
    // Another copy of the program writes number 2 before this one applies.
    test::appendRecords(path, { doc("other", 2) });
    try {
        list->apply();
        QFAIL("the second record with number 2 was written");
    } catch (const DbError &e) {
        // The refusal has to name the number, so that the user knows which one to change.
        QVERIFY2(e.text().contains(QStringLiteral("номером 2")), qPrintable(e.text()));
    }
    QCOMPARE(test::fileColumn(path, "NDOC"), QStringList({ "1", "other" }));
    // The change stays pending and the row keeps what the user sees.
    QCOMPARE(list->unappliedChanges(), 1);
    // The row is still found under number 2 and shows the user's own text, not the other copy's
    // record of the same number.
    QVERIFY(list->gotoKey(u"2"));
    QCOMPARE(list->asText(u"ndoc"), QStringLiteral("mine"));
}

void TestListQuery::applyCommitApplyWritesNothing()
{
    const QString path = test::makeDocuments(freshFolder(), { doc("1", 1), doc("2", 2) });
    auto list = documentList(path);
    list->setValue(u"ndoc", "A");
    // Moving on posts the "A" and makes record 2 current, so that the next line deletes that one.
    list->next();
    list->deleteRow();
    list->apply();
    list->commit();
    QVERIFY(!list->hasPendingChanges());
    QCOMPARE(test::fileColumn(path, "NDOC", true), QStringList({ "A", "*2" }));

    // Another copy writes the record; nothing of ours is written again.
    rewriteField(path, 1, "NDOC", "EXT");
    list->apply();
    QCOMPARE(test::fileColumn(path, "NDOC", true), QStringList({ "EXT", "*2" }));

    // A new change after the commit is keyed on what the row holds.
    list->first();
    list->setValue(u"sumd", 12.5);
    list->apply();
    // The second entry is the star of the deleted record followed by its empty amount.
    QCOMPARE(test::fileColumn(path, "SUMD", true), QStringList({ "12.5", "*" }));
    // A modification writes the row's other listed fields along with the changed one. The list
    // still holds "A" for this row, so changing the amount alone also replaces "EXT".
    QCOMPARE(test::fileColumn(path, "NDOC", true), QStringList({ "A", "*2" }));
}

void TestListQuery::applyFailsOnAReadOnlyTable()
{
    const QString path = test::makeDocuments(freshFolder(), { doc("1", 1), doc("2", 2) });
    QFile::setPermissions(path, QFile::ReadOwner | QFile::ReadGroup | QFile::ReadOther);
    bool immutable = false;
    if (canWrite(path)) {
        // The superuser writes past permissions; an immutable file stops it.
        immutable = QProcess::execute("chattr", { "+i", path }) == 0;
    }
    // Runs on each way out, including a failed check or the skip. The immutable flag has to go
    // first, because the permissions of an immutable file cannot be changed and the temporary
    // directory could not remove it.
    const auto restore = qScopeGuard([&] {
        if (immutable)
            QProcess::execute("chattr", { "-i", path });
        QFile::setPermissions(path, QFile::ReadOwner | QFile::WriteOwner);
    });
    if (canWrite(path))
        QSKIP("no way to make a file read-only here");

    auto list = documentList(path);
    list->setValue(u"ndoc", "A");
    list->append();
    list->setValue(u"n_rec", 3.0);
    list->setValue(u"ndoc", "new");

    // Two changes are waiting by now: append() posted the "A", and apply() posts the new row
    // before it tries to write. That is why the state is Browse afterwards, although the apply
    // failed.
    QVERIFY_THROWS_EXCEPTION(DbError, list->apply());
    QCOMPARE(list->unappliedChanges(), 2);
    // The failure takes nothing from the user: the rows still show what was typed, and both
    // changes can be applied later.
    QCOMPARE(test::column(*list, "ndoc"), QStringList({ "A", "2", "new" }));
    QCOMPARE(list->state(), DataSet::State::Browse);
    QCOMPARE(test::fileColumn(path, "NDOC", true), QStringList({ "1", "2" }));
}

// A table that can take no more bytes: the insertions go out first, so the
// failing append stops the apply before anything is written, and the file is
// as it was. Everything stays pending and goes out with the next apply.
void TestListQuery::applyStopsAtTheFailingChange()
{
#ifdef Q_OS_UNIX
    const QString path = test::makeDocuments(freshFolder(), { doc("1", 1), doc("2", 2) });
    // Sorted by n_rec, the rows are 1 and 2 whatever is typed into ndoc. The test queues two
    // modifications with an insertion made between them.
    auto list = documentList(path, "n_rec");
    list->setValue(u"ndoc", "A2");
    list->append();
    list->setValue(u"n_rec", 10.0);
    list->post();
    QVERIFY(list->gotoKey(u"2"));
    list->setValue(u"ndoc", "B2");
    list->post();
    QCOMPARE(list->unappliedChanges(), 3);

    bool failed = false;
    {
        // The limit equals the file's present size: records already there could be rewritten,
        // while one more record does not fit. It lasts until the end of this block.
        const test::FileSizeLimit full(QFileInfo(path).size());
        QVERIFY(full.ok());
        try {
            list->apply();
        } catch (const DbError &) {
            failed = true;
        }
    }

    // Judged after the block, when the limit no longer applies.
    QVERIFY(failed);
    QCOMPARE(list->unappliedChanges(), 3);
    // Both modifications would have fitted into the file. Finding "1" and "2" unchanged shows that
    // they were not written ahead of the insertion that failed.
    QCOMPARE(test::fileColumn(path, "NDOC"), QStringList({ "1", "2" }));
    QCOMPARE(test::fileRecordCount(path), 2);
    QCOMPARE(test::column(*list, "ndoc"), QStringList({ "A2", "B2", "" }));

    // The same three changes, now without the limit. Each must arrive once, with no half-written
    // record left from the first attempt.
    list->apply();
    QCOMPARE(test::fileColumn(path, "N_REC"), QStringList({ "1", "2", "10" }));
    QCOMPARE(test::fileColumn(path, "NDOC"), QStringList({ "A2", "B2", "" }));
    QCOMPARE(list->unappliedChanges(), 0);
#else
    QSKIP("needs a file size limit");
#endif
}

// ---- row states ----

void TestListQuery::cancelRestores()
{
    const QString path = test::makeDocuments(freshFolder(), { doc("1", 1), doc("2", 2) });
    auto list = documentList(path);
    list->next();
    list->setValue(u"ndoc", "X");
    QCOMPARE(list->state(), DataSet::State::Edit);
    // Field 0 is ndoc. The typed text is visible through text() before it is posted.
    QCOMPARE(list->text(1, 0), QString("X"));
    list->cancel();
    QCOMPARE(list->state(), DataSet::State::Browse);
    QCOMPARE(list->asText(u"ndoc"), QString("2"));

    list->first();
    QSignalSpy removed(list.get(), &DataSet::rowRemoved);
    list->append();
    list->setValue(u"ndoc", "new");
    QCOMPARE(list->rowCount(), 3);
    // Cancelling an appended row removes the row itself and not just its values, and controls
    // learn of it through one rowRemoved.
    list->cancel();
    QCOMPARE(list->rowCount(), 2);
    QCOMPARE(removed.count(), 1);
    QCOMPARE(list->currentRow(), 0); // back where it was before the append
    QVERIFY(!list->hasPendingChanges());
    list->apply();
    QCOMPARE(test::fileColumn(path, "NDOC"), QStringList({ "1", "2" }));
}

void TestListQuery::movingPostsTheRow()
{
    const QString path = test::makeDocuments(freshFolder(), { doc("1", 1), doc("2", 2) });
    auto list = documentList(path);
    QSignalSpy changed(list.get(), &DataSet::rowChanged);
    list->setValue(u"ndoc", "X");
    list->next();
    QCOMPARE(list->state(), DataSet::State::Browse);
    QCOMPARE(list->currentRow(), 1);
    QCOMPARE(list->text(0, 0), QString("X"));
    QCOMPARE(list->unappliedChanges(), 1);
    // The signal has to name row 0, the row left behind, though the current row is already 1.
    QVERIFY(changed.contains({ 0 }));

    // A new row left untouched is let go, not stored.
    list->append();
    list->first();
    // append() made a third row, and first() left it with nothing typed. It is dropped without
    // becoming a change, so the count of changes stays at 1.
    QCOMPARE(list->rowCount(), 2);
    QCOMPARE(list->unappliedChanges(), 1);

    list->apply();
    QCOMPARE(test::fileColumn(path, "NDOC"), QStringList({ "X", "2" }));
}

void TestListQuery::setValueCutsTextsAndRefusesNumbersThatDoNotFit()
{
    const QString path = test::makeDocuments(freshFolder(), { doc("1", 1) });
    auto list = documentList(path);
    list->setValue(u"ndoc", "1234567");
    // The ndoc field is six characters wide, so the seventh is cut off. A number is treated
    // otherwise below: cutting its digits would change the amount, so it is refused.
    QCOMPARE(list->asText(u"ndoc"), QString("123456"));
    list->setValue(u"nds", 20.0);
    QVERIFY_THROWS_EXCEPTION(DbError, list->setValue(u"nds", 1e12));
    // A refused value leaves the field as it was; the 20 set before it is kept.
    QCOMPARE(list->asFloat(u"nds"), 20.0);
    // Text that is no number is a ConvertError, while a number too large for the field is a
    // DbError.
    QVERIFY_THROWS_EXCEPTION(ConvertError, list->setValue(u"sumd", "12x"));
    list->setValue(u"sumd", "1234,5"); // a typed text, in the user's formats
    QCOMPARE(list->asFloat(u"sumd"), 1234.5);
    QVERIFY_THROWS_EXCEPTION(DbError, list->setValue(u"no_such_field", 1));
    list->apply();
    QCOMPARE(test::fileColumn(path, "NDOC"), QStringList({ "123456" }));
    QCOMPARE(test::fileColumn(path, "SUMD"), QStringList({ "1234.5" }));
}

void TestListQuery::appendLetsAControlFillItsDefault()
{
    const QString path = test::makeDocuments(freshFolder(), { doc("1", 1) });
    auto list = documentList(path);
    list->setValue(u"ndoc", "typed");

    // What the date box does: an empty date of a new row gets today.
    QList<DataSet::State> statesSeen;
    // The handler runs inside append(), when the new row is already current and in the Insert
    // state. Setting a value from there must work like typing by the user.
    connect(list.get(), &DataSet::rowAppended, this, [&](int row) {
        statesSeen << list->state();
        QCOMPARE(row, list->currentRow());
        if (list->isNull(u"date_doc"))
            list->setValue(u"date_doc", QDate::currentDate());
    });
    QSignalSpy inserted(list.get(), &DataSet::rowInserted);
    list->append();
    QCOMPARE(statesSeen, QList<DataSet::State> { DataSet::State::Insert });
    QCOMPARE(inserted.count(), 1);
    // The list had one row, so the new one is row 1, at the end and not at its place in the order.
    QCOMPARE(inserted.at(0).at(0).toInt(), 1);
    QCOMPARE(list->text(0, 0), QString("typed")); // posted before the append

    list->setValue(u"n_rec", 2.0);
    list->apply();
    QCOMPARE(test::fileColumn(path, "DATE_DOC"),
        QStringList({ "", QDate::currentDate().toString(Qt::ISODate) }));
    QCOMPARE(test::fileColumn(path, "NDOC"), QStringList({ "typed", "" }));
}

// ---- locate ----

void TestListQuery::locate_data()
{
    QTest::addColumn<QString>("order");
    QTest::addColumn<QString>("prefix");
    QTest::addColumn<double>("found"); // n_rec of the row found, 0 for none

    // File order: 9, 20, 10, а2, 100, 1, 2, А1, Б (n_rec 1..9).
    // By ndoc: 1(6) 10(3) 100(5) 2(7) 20(2) 9(1) А1(8) а2(4) Б(9).
    const struct
    {
        const char *prefix;
        double sorted;
        double file;
    } cases[] = {
        { "1", 6, 3 },
        { "10", 3, 3 },
        { "100", 5, 5 },
        { "2", 7, 2 },
        { "3", 0, 0 },
        { "а", 8, 4 },
        { "А2", 4, 4 },
        { "б", 9, 9 },
        { "", 6, 1 },
        { "99", 0, 0 },
        { "в", 0, 0 },
    };
    // Each prefix is tried twice, on a sorted list and in file order, since the first match
    // differs. For "2" the sorted list gives the text "2" (n_rec 7), while the file reaches "20"
    // (n_rec 2) earlier.
    for (const auto &c : cases) {
        QTest::addRow("sorted '%s'", c.prefix) << "ndoc" << QString(c.prefix) << c.sorted;
        QTest::addRow("file order '%s'", c.prefix) << "" << QString(c.prefix) << c.file;
    }
}

void TestListQuery::locate()
{
    QFETCH(QString, order);
    QFETCH(QString, prefix);
    QFETCH(double, found);

    const QStringList numbers = { "9", "20", "10", "а2", "100", "1", "2", "А1", "Б" };
    QList<test::Values> docs;
    for (int i = 0; i < numbers.size(); ++i)
        docs << doc(numbers.at(i), i + 1);
    auto list = documentList(test::makeDocuments(freshFolder(), docs), order);
    // sortedBy() gives the index of the sort field, or -1 when the rows follow no field.
    QCOMPARE(list->sortedBy() >= 0, !order.isEmpty());
    // The search starts from the last row. A match above it must still be found, and a search that
    // finds nothing must leave the current row here.
    list->last();
    const int before = list->currentRow();

    QCOMPARE(list->locate(u"NDOC", prefix), found != 0);
    if (found != 0)
        QCOMPARE(list->asFloat(u"n_rec"), found);
    else
        QCOMPARE(list->currentRow(), before);
}

void TestListQuery::locateAfterAnEditThatBreaksTheOrder()
{
    const QString path = test::makeDocuments(
        freshFolder(), { doc("1", 1), doc("2", 2), doc("3", 3), doc("4", 4) });
    auto list = documentList(path);
    QCOMPARE(list->sortedBy(), 0);
    list->setValue(u"ndoc", "9"); // the first row now belongs last
    // A binary search would expect "9" behind "4" and miss it in row 0. The list has to notice
    // that the edit broke the order and look through the rows one by one.
    QVERIFY(list->locate(u"ndoc", u"9"));
    QCOMPARE(list->currentRow(), 0);
    QCOMPARE(list->sortedBy(), -1);
    QVERIFY(list->locate(u"ndoc", u"3"));
    QCOMPARE(list->asFloat(u"n_rec"), 3.0);

    // An edit that keeps the order keeps the binary search.
    list->setMacro(u"order", "ndoc");
    // The re-sort has read "1", "2", "3" and "4" anew. "25" in row 1 still stands between "1" and
    // "3" as text, so the list may go on calling itself sorted.
    list->setCurrentRow(1);
    list->setValue(u"ndoc", "25");
    list->post();
    QCOMPARE(list->sortedBy(), 0);
    QVERIFY(list->locate(u"ndoc", u"25"));
    QCOMPARE(list->currentRow(), 1);
}

void TestListQuery::placeRowInOrder_data()
{
    // Steps on a list sorted by ndoc of "1", "2", "3", "5" (n_rec 1 to 4):
    // "rROW=TEXT" sets a row's number and posts it, "dROW" deletes a row,
    // "+TEXT" appends and posts a row numbered TEXT (n_rec 9).
    QTest::addColumn<QStringList>("steps");
    QTest::addColumn<bool>("placed"); // what placeRowInOrder says
    QTest::addColumn<QStringList>("after"); // ndoc of the rows after it
    QTest::addColumn<bool>("sorted"); // sortedBy() is ndoc after it
    QTest::addColumn<double>("current"); // n_rec of the current row after it
    QTest::newRow("in order: nothing to do") << QStringList() << false
                                             << QStringList { "1", "2", "3", "5" } << true << 1.0;
    QTest::newRow("first row moves down") << QStringList { "r0=4" } << true
                                          << QStringList { "2", "3", "4", "5" } << true << 1.0;
    QTest::newRow("last row moves up") << QStringList { "r3=0" } << true
                                       << QStringList { "0", "1", "2", "3" } << true << 4.0;
    QTest::newRow("after its equal") << QStringList { "r0=3" } << true
                                     << QStringList { "2", "3", "3", "5" } << true << 1.0;
    QTest::newRow("appended at the end") << QStringList { "+25" } << true
                                         << QStringList { "1", "2", "25", "3", "5" } << true << 9.0;
    QTest::newRow("put back by a second edit") << QStringList { "r0=9", "r0=0" } << false
                                               << QStringList { "0", "2", "3", "5" } << true << 1.0;
    // The rows become 9, 8, 3, 5. One move cannot restore the order, so nothing moves, the list
    // stays unsorted and the second row remains current.
    QTest::newRow("two rows out of place") << QStringList { "r0=9", "r1=8" } << false
                                           << QStringList { "9", "8", "3", "5" } << false << 2.0;
    // The rows 1, 9, 3, 5 lose the 9 and are in order again. There is nothing to place, but the
    // list has to count as sorted once more.
    QTest::newRow("the row out of place deleted")
        << QStringList { "r1=9", "d1" } << false << QStringList { "1", "3", "5" } << true << 3.0;
    // The rows 1, 2, 0, 5 become 2, 0, 5, which shifts the misplaced row from position 2 to 1. It
    // is moved to the front, while the current row stays n_rec 2, although that is not the row
    // moved.
    QTest::newRow("a row before it deleted") << QStringList { "r2=0", "d0" } << true
                                             << QStringList { "0", "2", "5" } << true << 2.0;
}

void TestListQuery::placeRowInOrder()
{
    QFETCH(QStringList, steps);
    QFETCH(bool, placed);
    QFETCH(QStringList, after);
    QFETCH(bool, sorted);
    QFETCH(double, current);
    const QString path = test::makeDocuments(
        freshFolder(), { doc("1", 1), doc("2", 2), doc("3", 3), doc("5", 4) });
    auto list = documentList(path);
    for (const QString &step : steps) {
        if (step.startsWith(u'r')) {
            const qsizetype eq = step.indexOf(u'=');
            // The row number is read from between the letter and the equals sign: "r0=4" gives row
            // 0 and the text "4". Rows are counted as they stand after the steps before.
            list->setCurrentRow(step.mid(1, eq - 1).toInt());
            list->setValue(u"ndoc", step.mid(eq + 1));
            list->post();
        } else if (step.startsWith(u'd')) {
            list->setCurrentRow(step.mid(1).toInt());
            list->deleteRow();
        } else {
            list->append();
            list->setValue(u"n_rec", 9.0);
            list->setValue(u"ndoc", step.mid(1));
            list->post();
        }
    }
    QCOMPARE(list->placeRowInOrder(), placed);
    QStringList ndocs;
    for (int r = 0; r < list->rowCount(); ++r)
        ndocs << list->text(r, list->fieldIndex(u"ndoc"));
    QCOMPARE(ndocs, after);
    QCOMPARE(list->sortedBy() == list->fieldIndex(u"ndoc"), sorted);
    // The current row is followed by its record and not by its position: it keeps its number
    // wherever the move puts it.
    QCOMPARE(list->asFloat(u"n_rec"), current);
    // The moved row's change is still the one to write.
    list->apply();
    QCOMPARE(list->unappliedChanges(), 0);
}

void TestListQuery::gotoKey_data()
{
    QTest::addColumn<QString>("order");
    QTest::addColumn<QString>("number");
    QTest::addColumn<bool>("found");
    // In the order of n_rec the rows are sorted by the key, in the order of ndoc they are not. The
    // answers must be the same.
    for (const char *order : { "n_rec", "ndoc" }) {
        QTest::addRow("%s: 57", order) << order << "57" << true;
        QTest::addRow("%s: ' 57 '", order) << order << " 57 " << true;
        QTest::addRow("%s: 57,0", order) << order << "57,0" << true;
        QTest::addRow("%s: 58", order) << order << "58" << false;
        // A blank text is no number to look for: the answer is false, and unlike "abc" it is no
        // error.
        QTest::addRow("%s: blank", order) << order << "" << false;
    }
}

void TestListQuery::gotoKey()
{
    QFETCH(QString, order);
    QFETCH(QString, number);
    QFETCH(bool, found);

    const QString path = test::makeDocuments(
        freshFolder(), { doc("3", 5), doc("1", 57), doc("2", 100), doc("4", 7) });
    auto list = documentList(path, order);
    // Starts from the last row, which is not number 57 in either order, so a search that never
    // moves cannot pass for a successful one.
    list->last();
    const int before = list->currentRow();
    QCOMPARE(list->gotoKey(number), found);
    if (found)
        QCOMPARE(list->asInteger(u"n_rec"), qint64(57));
    else
        QCOMPARE(list->currentRow(), before);
    QVERIFY_THROWS_EXCEPTION(ConvertError, list->gotoKey(u"abc"));
}

// ---- the bank list ----

namespace {

std::unique_ptr<ListQuery> bankList(const QString &path, const QString &order)
{
    auto q = std::make_unique<ListQuery>();
    q->setTable(path);
    q->setFields({ "namep", "newnum", "ksnp", "nnp", "n_rec", "namen" });
    // The key is spelled in capitals and the field list in small letters; both name the same
    // field. Shared keys are not refused here, unlike in the large list of
    // largeListFindsEveryNumber().
    q->setKeyField("N_REC");
    q->setMacroValue(u"order", order);
    q->open();
    return q;
}

test::Values bank(const QString &name, const QString &bic, double nRec)
{
    return { { "NAMEP", name }, { "NEWNUM", bic }, { "N_REC", nRec }, { "NNP", "Москва" } };
}

QString makeBanks(const QString &dir)
{
    const QString path = test::makeTable(dir, store::BankFile, store::bankFields());
    // The second and third banks share the number 2, which the deletion test needs. The names mix
    // capital and small letters for the searches without case.
    test::appendRecords(path,
        { bank("ОАО БАНК СБЕР", "044525001", 1), bank("СБЕРБАНК РОССИИ", "044525225", 2),
            bank("Банк ВТБ", "044525187", 2), bank("сберегательный", "040000001", 3),
            bank("АЛЬФА-БАНК", "044525593", 4) });
    return path;
}

} // namespace

void TestListQuery::optionalFieldsWhereTheTableHasThem_data()
{
    QTest::addColumn<bool>("has");
    QTest::newRow("table with the tax fields") << true;
    QTest::newRow("table of the older layout") << false;
}

// The tax fields ride after the thirty when the table has them, and the
// statements write them; an older table opens with the thirty alone.
void TestListQuery::optionalFieldsWhereTheTableHasThem()
{
    QFETCH(bool, has);
    QList<dbf::FieldSpec> fields = store::documentFields();
    // Takes the tax and paid fields off the end of the full layout, which works only as long as
    // those two groups stand last in documentFields().
    if (!has)
        fields.resize(fields.size() - store::taxFields().size() - store::paidFields().size());
    const QString path = test::makeTable(freshFolder(), store::DocumentFile, fields);
    test::appendRecords(path, {doc("1", 1)});
    ListQuery q;
    q.setTable(path);
    q.setFields(store::documentListFields());
    q.setOptionalFields(store::documentTaxFields());
    q.setKeyField("n_rec");
    q.setMacroValue(u"order", "n_rec");
    q.open();
    // Thirty fields are required and ten more are optional. The optional ones count only when the
    // table has them.
    QCOMPARE(q.fieldCount(), has ? 40 : 30);
    QCOMPARE(q.fieldIndex(u"uin") >= 0, has);
    if (!has) {
        // In the older table the field is simply unknown, so setting it fails like any wrong name,
        // instead of losing the value unnoticed.
        QVERIFY_THROWS_EXCEPTION(zrn::DbError, q.setValue(u"kppa", QStringLiteral("773601001")));
        q.cancel();
        return;
    }
    q.setValue(u"kppa", QStringLiteral("773601001"));
    q.post();
    q.append();
    q.setValue(u"n_rec", 2.0);
    // The second record gets its tax field through an insertion and the first one through a
    // modification, so both statements are checked.
    q.setValue(u"kbk", QStringLiteral("18201061201010000510"));
    q.post();
    q.apply();
    QCOMPARE(test::fileColumn(path, "KPPA"), QStringList({"773601001", ""}));
    QCOMPARE(test::fileColumn(path, "KBK"), QStringList({"", "18201061201010000510"}));
}

void TestListQuery::bankListDeletesEveryRowOfAKey()
{
    const QString path = makeBanks(freshFolder());
    auto list = bankList(path, "newnum");
    QVERIFY(list->locate(u"newnum", u"044525187"));
    QCOMPARE(list->asText(u"namep"), QString("Банк ВТБ"));
    list->deleteRow();
    QCOMPARE(list->rowCount(), 4); // the list drops only the row deleted
    list->apply();
    // Deletion goes by the number, which is 2 for this bank and for the one with 044525225, so
    // both records are marked in the file.
    QCOMPARE(test::fileColumn(path, "NEWNUM", true),
        QStringList({ "044525001", "*044525225", "*044525187", "040000001", "044525593" }));
}

void TestListQuery::bankListLocatesWithoutCase_data()
{
    QTest::addColumn<QString>("order");
    QTest::addColumn<QString>("prefix");
    QTest::addColumn<QString>("bic");
    // By namep: АЛЬФА, Банк ВТБ, ОАО, СБЕРБАНК, сберегательный ("б" before
    // "е"); by newnum the savings bank (040…) stands first.
    QTest::newRow("by name, сбер") << "namep"
                                   << "сбер"
                                   << "044525225";
    QTest::newRow("by name, СБЕРЕ") << "namep"
                                    << "СБЕРЕ"
                                    << "040000001";
    QTest::newRow("by name, банк") << "namep"
                                   << "банк"
                                   << "044525187";
    // "Банк ВТБ" contains the text but does not begin with it, so nothing is found.
    QTest::newRow("by name, none") << "namep"
                                   << "ВТБ"
                                   << "";
    // Here the order is by newnum, so the search on the name goes row by row. It meets
    // "сберегательный" with 040000001 before "СБЕРБАНК РОССИИ", the reverse of the order by name.
    QTest::newRow("by BIC, сбер") << "newnum"
                                  << "сбер"
                                  << "040000001";
    QTest::newRow("by BIC, Сбербанк") << "newnum"
                                      << "Сбербанк"
                                      << "044525225";
}

void TestListQuery::bankListLocatesWithoutCase()
{
    QFETCH(QString, order);
    QFETCH(QString, prefix);
    QFETCH(QString, bic);
    auto list = bankList(makeBanks(freshFolder()), order);
    QCOMPARE(list->locate(u"NAMEP", prefix), !bic.isEmpty());
    // A search without a match leaves the list on row 0, where the open had put it.
    if (bic.isEmpty())
        QCOMPARE(list->currentRow(), 0);
    else
        QCOMPARE(list->asText(u"newnum"), bic);
}

QTEST_GUILESS_MAIN(TestListQuery)
#include "tst_listquery.moc"
