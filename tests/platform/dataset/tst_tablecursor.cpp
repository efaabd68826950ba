// The table cursor on real files: what it posts and deletes is in the file at
// once, as dbfread (code we did not write) reads it back.

#include "fixtures.h"
#include "processes.h"

#include "platform/dataset/tablecursor.h"
#include "platform/error.h"
#include "platform/text/formats.h"
#include "store/tables.h"

#include <QSignalSpy>
#include <QTemporaryDir>
#include <QtTest>

using namespace zrn;
using dataset::DataSet;
using dataset::TableCursor;

// Runs a TableCursor over small tables in a temporary folder and compares what it shows with what
// the file then holds. Each test that needs a folder takes a fresh one, mostly has makeKinds fill
// a table there, and opens a cursor on it. After a change readByDbfread reads the file from a
// separate Python process while the cursor is still open, so a change kept only in memory would
// fail. The Russian formats set in initTestCase come first, because the dates and numbers expected
// as text in reading depend on them.
class TestTableCursor : public QObject
{
    Q_OBJECT

private slots:
    void initTestCase();
    void rowsAreTheLiveRecordsInFileOrder();
    void postReachesTheFile();
    void deleteReachesTheFile();
    void closeDropsTheRowBeingEdited();
    void emptyTable();
    void emptyTableFailsWhileAnotherHolderHasItOpen();
    void reading_data();
    void reading();
    void locate();
    void closedCursorRefuses();

private:
    QTemporaryDir m_dir;
    // Raised before use, so the first folder is "1". No number comes twice, which keeps tables
    // with the same file name apart between tests and data rows.
    int m_n = 0;
    QString freshFolder();
};

namespace {

// Every live record as "VOP|VOP_NAZV", one a line.
QStringList readByDbfread(const QString &path)
{
    // A blank VOP arrives as None and is printed as nothing, so such a record reads "|name". The
    // bytes go out through stdout.buffer as UTF-8, so the Cyrillic does not depend on the
    // console's encoding.
    const test::Run r = test::python(R"(
import sys, dbfread
t = dbfread.DBF(sys.argv[1], encoding='cp1251')
out = ['%s|%s' % ('' if r['VOP'] is None else r['VOP'], r['VOP_NAZV']) for r in t]
sys.stdout.buffer.write('\n'.join(out).encode('utf-8'))
)",
        { path });
    // A failed script gives its error text as the only row, so the comparison in the test fails
    // and shows the cause.
    if (r.exitCode != 0)
        return { QString::fromUtf8(r.err) };
    const QString out = QString::fromUtf8(r.out);
    // Splitting an empty string gives a list with one empty string, not an empty list, so a table
    // without live records needs its own case.
    return out.isEmpty() ? QStringList() : out.split('\n');
}

QString makeKinds(const QString &dir, const QList<std::pair<int, QString>> &kinds)
{
    const QString path = test::makeTable(dir, store::PaymentKindsFile, store::paymentKindFields());
    QList<test::Values> records;
    for (const auto &[code, name] : kinds)
        records << test::Values { { "VOP", double(code) }, { "VOP_NAZV", name } };
    test::appendRecords(path, records);
    return path;
}

} // namespace

void TestTableCursor::initTestCase()
{
    QVERIFY(m_dir.isValid());
    text::setFormats(text::russianFormats());
}

QString TestTableCursor::freshFolder()
{
    const QString path = m_dir.filePath(QString::number(++m_n));
    QDir().mkpath(path);
    return path;
}

void TestTableCursor::rowsAreTheLiveRecordsInFileOrder()
{
    const QString path
        = makeKinds(freshFolder(), { { 3, "Почтой" }, { 1, "Удалённый" }, { 2, "Электронно" } });
    {
        // The mark is set through a separate handle that is gone before the cursor opens, so the
        // cursor meets a record already deleted in the file.
        dbf::Table t;
        t.open(path);
        t.setDeleted(1, true);
    }
    TableCursor c;
    c.setPath(path);
    c.open();
    QCOMPARE(c.fieldCount(), 2);
    QCOMPARE(c.fieldName(1), QString("VOP_NAZV"));
    QCOMPARE(c.fieldIndex(u"vop_nazv"), 1);
    QCOMPARE(test::column(c, "vop_nazv"), QStringList({ "Почтой", "Электронно" }));
    QCOMPARE(c.currentRow(), 0);
    // Two rows are left of three records, so the last row is row 1, yet it must show the third
    // record, whose VOP is 2: row numbers and record numbers differ here.
    c.last();
    QCOMPARE(c.asInteger(u"VOP"), qint64(2));
}

void TestTableCursor::postReachesTheFile()
{
    const QString path = makeKinds(freshFolder(), { { 1, "Почтой" } });
    TableCursor c;
    c.setPath(path);
    c.open();

    c.append();
    c.setValue(u"vop", 9);
    c.setValue(u"vop_nazv", "Телеграфом");
    c.post();
    QCOMPARE(readByDbfread(path), QStringList({ "1|Почтой", "9|Телеграфом" }));

    c.first();
    // No edit() comes first: setting a value on a row that is only being shown starts the edit by
    // itself.
    c.setValue(u"VOP_NAZV", "Почтой (изменено)");
    c.next(); // moving posts
    QCOMPARE(readByDbfread(path), QStringList({ "1|Почтой (изменено)", "9|Телеграфом" }));

    // A row posted unchanged writes nothing, and the cursor and the file agree.
    c.edit();
    c.post();
    QCOMPARE(test::fileRecordCount(path), 2);
}

void TestTableCursor::deleteReachesTheFile()
{
    const QString path = makeKinds(freshFolder(), { { 1, "а" }, { 2, "б" }, { 3, "в" } });
    TableCursor c;
    c.setPath(path);
    c.open();
    QSignalSpy removed(&c, &DataSet::rowRemoved);
    // Rows are а, б, в. Deleting row 1 moves в up into its place, so the current row stays 1 while
    // its text changes from б to в.
    c.setCurrentRow(1);
    c.deleteRow();
    QCOMPARE(removed.count(), 1);
    QCOMPARE(removed.at(0).at(0).toInt(), 1);
    QCOMPARE(c.asText(u"vop_nazv"), QString("в")); // the next row
    QCOMPARE(readByDbfread(path), QStringList({ "1|а", "3|в" }));

    c.deleteRow(); // the last row: the one before it becomes current
    QCOMPARE(c.asText(u"vop_nazv"), QString("а"));
    c.deleteRow();
    QCOMPARE(c.currentRow(), -1);
    QVERIFY_THROWS_EXCEPTION(DbError, c.deleteRow());
    QCOMPARE(readByDbfread(path), QStringList());
    // Deleting only marks records: all three are still in the file, each with the "*" mark, though
    // dbfread and the cursor show none.
    QCOMPARE(test::fileColumn(path, "VOP", true), QStringList({ "*1", "*2", "*3" }));
}

void TestTableCursor::closeDropsTheRowBeingEdited()
{
    const QString path = makeKinds(freshFolder(), { { 1, "Почтой" } });
    TableCursor c;
    c.setPath(path);
    c.open();
    // The value is set but never posted, so close must drop it: the file keeps the old name, and
    // the cursor shows it after opening again.
    c.setValue(u"vop_nazv", "typed");
    c.close();
    QCOMPARE(c.state(), DataSet::State::Inactive);
    QCOMPARE(readByDbfread(path), QStringList({ "1|Почтой" }));
    c.open();
    QCOMPARE(c.asText(u"vop_nazv"), QString("Почтой"));
}

void TestTableCursor::emptyTable()
{
    const QString path = makeKinds(freshFolder(), { { 1, "а" }, { 2, "б" } });
    TableCursor c;
    c.setPath(path);
    c.open();
    QSignalSpy reset(&c, &DataSet::reset);
    c.emptyTable();
    QCOMPARE(reset.count(), 1);
    QVERIFY(c.isOpen());
    QCOMPARE(c.rowCount(), 0);
    QCOMPARE(test::fileRecordCount(path), 0);

    c.append();
    c.setValue(u"vop_nazv", "один");
    c.post();
    // VOP was never set in the appended row, so it is stored blank and nothing stands before the
    // bar.
    QCOMPARE(readByDbfread(path), QStringList({ "|один" }));
}

void TestTableCursor::emptyTableFailsWhileAnotherHolderHasItOpen()
{
    const QString path = makeKinds(freshFolder(), { { 1, "а" }, { 2, "б" } });
    TableCursor c;
    c.setPath(path);
    c.open();
    // A second handle in this same process is enough to stop the emptying. The cursor must come
    // out of the failure still open, with its rows and the file as they were.
    dbf::Table other;
    other.open(path);
    QVERIFY_THROWS_EXCEPTION(DbError, c.emptyTable());
    QVERIFY(c.isOpen());
    QCOMPARE(test::column(c, "vop_nazv"), QStringList({ "а", "б" }));
    QCOMPARE(test::fileRecordCount(path), 2);
}

void TestTableCursor::reading_data()
{
    QTest::addColumn<QString>("text");
    QTest::addColumn<QVariant>("number");
    QTest::addColumn<QVariant>("textAsInteger"); // invalid: ConvertError
    QTest::addColumn<QVariant>("numberAsInteger");

    // Halves round to the even neighbour: 2.5 gives 2, 3.5 gives 4 and -2.5 gives -2. Blank fields
    // differ by type: a blank number reads as 0, a blank text is a conversion error.
    QTest::newRow("digits") << "12" << QVariant(2.5) << QVariant(12) << QVariant(2);
    QTest::newRow("leading blanks") << "  7" << QVariant(3.5) << QVariant(7) << QVariant(4);
    QTest::newRow("no digits") << "abc" << QVariant(-2.5) << QVariant() << QVariant(-2);
    QTest::newRow("blank") << "" << QVariant() << QVariant() << QVariant(0);
}

void TestTableCursor::reading()
{
    QFETCH(QString, text);
    QFETCH(QVariant, number);
    QFETCH(QVariant, textAsInteger);
    QFETCH(QVariant, numberAsInteger);

    const QString path = test::makeTable(
        freshFolder(), "t.dbf", { { "T", 'C', 10, 0 }, { "N", 'N', 10, 2 }, { "D", 'D', 8, 0 } });
    test::appendRecords(path, { { { "T", text }, { "N", number }, { "D", QDate(2024, 2, 29) } } });
    TableCursor c;
    c.setPath(path);
    c.open();

    QCOMPARE(c.asText(u"t"), text);
    QCOMPARE(c.isNull(u"t"), text.isEmpty());
    QCOMPARE(c.isNull(u"n"), number.isNull());
    if (textAsInteger.isValid()) {
        QCOMPARE(c.asInteger(u"t"), textAsInteger.toLongLong());
    } else {
        // QFAIL returns from the test when nothing is thrown. An exception of another type is not
        // caught here, so only ConvertError with this exact text passes.
        try {
            c.asInteger(u"t");
            QFAIL("no conversion error");
        } catch (const ConvertError &e) {
            QCOMPARE(e.text(), QString("'%1' is not a valid integer value").arg(text));
        }
    }
    QCOMPARE(c.asInteger(u"n"), numberAsInteger.toLongLong());
    QCOMPARE(c.asFloat(u"n"), number.isNull() ? 0.0 : number.toDouble());
    QCOMPARE(c.asText(u"n"), number.isNull() ? QString() : text::floatToString(number.toDouble()));
    QCOMPARE(c.asText(u"d"), QString("29.02.2024"));
    QCOMPARE(c.value(u"d").toDate(), QDate(2024, 2, 29));
}

void TestTableCursor::locate()
{
    const QString path
        = makeKinds(freshFolder(), { { 1, "Почтой" }, { 2, "Электронно" }, { 3, "почта" } });
    TableCursor c;
    c.setPath(path);
    c.open();
    c.last();
    // The match ignores case and needs only the beginning of the text. Rows 0 and 2 both match,
    // and the cursor stands on row 2, so landing on 0 shows that the search starts at the top and
    // not at the current row.
    QVERIFY(c.locate(u"vop_nazv", u"ПОЧТ"));
    QCOMPARE(c.currentRow(), 0); // the first in file order
    QVERIFY(c.locate(u"VOP_NAZV", u"элек"));
    QCOMPARE(c.currentRow(), 1);
    // A search that finds nothing leaves the current row alone, so it is still 1 from the search
    // before.
    QVERIFY(!c.locate(u"vop_nazv", u"Телеграф"));
    QCOMPARE(c.currentRow(), 1);
    QVERIFY(c.locateValue(u"vop", 3));
    QCOMPARE(c.currentRow(), 2);
    QVERIFY(c.locate(u"vop", u"2")); // a number by its text
    QCOMPARE(c.currentRow(), 1);
}

void TestTableCursor::closedCursorRefuses()
{
    TableCursor c;
    QCOMPARE(c.state(), DataSet::State::Inactive);
    QVERIFY_THROWS_EXCEPTION(DbError, c.append());
    QVERIFY_THROWS_EXCEPTION(DbError, c.asText(u"x"));
    // The folder exists and only the file is missing. A failed open must leave the cursor closed,
    // not half open.
    c.setPath(QDir(freshFolder()).filePath("missing.dbf"));
    QVERIFY_THROWS_EXCEPTION(DbError, c.open());
    QVERIFY(!c.isOpen());
}

QTEST_GUILESS_MAIN(TestTableCursor)
#include "tst_tablecursor.moc"
