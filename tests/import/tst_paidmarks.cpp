// Marking orders paid from a bank's statement, without a window: a real
// document table in a working folder, the statement read as the import
// reads it, the table read back by python3-dbfread.

#include "documents.h"
#include "processes.h"
#include "workfolder.h"

#include "exchange/clientbank.h"
#include "import/paidmarks.h"
#include "platform/dataset/listquery.h"
#include "platform/dbf/table.h"
#include "platform/error.h"
#include "platform/text/codepage.h"
#include "platform/text/money.h"
#include "store/tables.h"

#include <QFile>
#include <QRegularExpression>
#include <QtTest>

using namespace zrn;
using test::Doc;

namespace {

// The account the statement is for: statement() writes it as РасчСчет, and document() treats a
// payment as outgoing when this is its payer.
const QString Own = QStringLiteral("40702810900000000001");
const QString Other = QStringLiteral("40702810000000000555");

// Builds one record for test::writeDocuments. The sum is a double, enough for the small amounts
// here; the case with fifteen-digit amounts overwrites SUMD afterwards.
Doc order(const QString &number, const QDate &date, double sum, const QString &payer,
    const QString &payee, const QDate &paid = {})
{
    // The counter runs on for the whole program, so N_REC is unique within a table but differs
    // between two calls of orders(). Compare fixtures by NDOC and DATE_SP, not by N_REC.
    static int rec = 0;
    Doc d { { "N_REC", double(++rec) }, { "NDOC", number }, { "DATE_DOC", date }, { "SUMD", sum },
        { "LSA", payer }, { "LSB", payee }, { "OCH", "5" } };
    // An unpaid order has no DATE_SP key at all; reading the key back from the Doc then gives an
    // invalid date, which prints as an empty string.
    if (paid.isValid())
        d["DATE_SP"] = paid;
    return d;
}

// The orders every case starts from: three of the statement's account in
// its period, one before it, one of another account, one a statement
// showed paid before.
QList<Doc> orders()
{
    // The position in this list matters: the expected dates of each data row are matched to these
    // orders by index, so a new order needs an entry at the same place in every such list.
    return {
        order("11", QDate(2026, 12, 10), 1500.0, Own, "40702810438000000001"),
        order("12", QDate(2026, 12, 11), 250.5, Own, "40702810438000000002"),
        order("13", QDate(2026, 12, 12), 700.0, Own, "40702810438000000003"),
        order("14", QDate(2026, 11, 25), 80.0, Own, "40702810438000000004"),
        order("15", QDate(2026, 12, 12), 90.0, Other, "40702810438000000005"),
        order("16", QDate(2026, 12, 13), 60.0, Own, "40702810438000000006", QDate(2026, 12, 13)),
    };
}

// A document of the statement; an empty `debited` leaves the key out.
QStringList document(const QString &number, const QString &date, const QString &sum,
    const QString &payer, const QString &payee, const QString &debited = "14.12.2026")
{
    QStringList s = { "СекцияДокумент=Платежное поручение", "Номер=" + number, "Дата=" + date,
        "Сумма=" + sum, "ПлательщикСчет=" + payer, "ПолучательСчет=" + payee };
    // An outgoing payment carries the date it was debited, an incoming one the date it was
    // received. A payer of Other therefore gets ДатаПоступило and no debit date.
    if (!debited.isEmpty())
        s << (payer == Own ? "ДатаСписано=" : "ДатаПоступило=") + debited;
    return s << "КонецДокумента";
}

// The document that agrees with order 11 in number, date, sum and both accounts. Only the debit
// date can be varied, and an empty one removes it.
QStringList the11(const QString &debited = "14.12.2026")
{
    return document("11", "10.12.2026", "1500.00", Own, "40702810438000000001", debited);
}

// Wraps the documents in the exchange format's header, account section and end mark. Without the
// period the two date lines are left out, and the marking is expected to report periodKnown as
// false.
QByteArray statement(const QList<QStringList> &documents, bool period = true)
{
    QStringList lines = { "1CClientBankExchange", "ВерсияФормата=1.03", "Кодировка=Windows",
        "Отправитель=Банк", "СекцияРасчСчет" };
    if (period)
        lines << "ДатаНачала=01.12.2026" << "ДатаКонца=15.12.2026";
    lines << "РасчСчет=" + Own << "КонецРасчСчет";
    for (const QStringList &d : documents)
        lines += d;
    lines << "КонецФайла";
    // The bytes have to be in the code page the Кодировка=Windows line announces, with CRLF after
    // every line, the last one included.
    return text::toCp1251(lines.join("\r\n") + "\r\n");
}

// NDOC=DATE_SP of each record, as dbfread reads the file.
QStringList paidDates(const QString &file)
{
    // A separate reader checks the file, so a mistake shared by the program's own writing and
    // reading would still show. An empty date comes back as None and prints as nothing, giving
    // "12="; a filled one prints in ISO form, "11=2026-12-14".
    const test::Run r = test::python(QStringLiteral(R"(
import sys, dbfread
for r in dbfread.DBF(sys.argv[1], encoding='cp1251'):
    print('%s=%s' % (r['NDOC'].strip(), r['DATE_SP'] or ''))
)"),
        { file });
    // A failed run is only logged here, because the function has to return a list; the comparison
    // in the caller is what fails the test.
    if (r.exitCode != 0)
        qWarning("%s", r.err.constData());
    return QString::fromUtf8(r.out).split('\n', Qt::SkipEmptyParts);
}

// Cuts the ", строка N" part out of each title, so the expected texts don't depend on where a
// document stands in the statement. The list is taken by value and the caller's stays as it was.
QStringList withoutLines(QStringList titles)
{
    static const QRegularExpression line(QStringLiteral(", строка \\d+"));
    for (QString &t : titles)
        t.remove(line);
    return titles;
}

} // namespace

// Each case writes a table into a fresh folder, opens it as a list, has readExchange parse a built
// statement and passes both to markPaid. The changes reach the file through apply(), and the list
// is closed before the file is read back from outside. The results are checked twice: in the
// counts and titles markPaid returns, and in the table itself.
class TestPaidMarks : public QObject
{
    Q_OBJECT

private slots:
    void init();
    void cleanup();

    void statementMarksTheOrdersItShows_data();
    void statementMarksTheOrdersItShows();
    void tableWithoutTheFieldIsRefused();
    void fifteenDigitAmountsMatchToTheKopeck();

private:
    void openList();

    std::unique_ptr<test::WorkFolder> m_folder;
    std::unique_ptr<dataset::ListQuery> m_list;
};

// Qt Test calls this before every test function and every data row, so marks made by one row can't
// be seen by the next.
void TestPaidMarks::init()
{
    m_folder = std::make_unique<test::WorkFolder>();
    QVERIFY(m_folder->isValid());
}

void TestPaidMarks::cleanup()
{
    // The list goes before the folder that holds its table. A failed check returns from the test
    // early, past its close(), and then the list is still open here.
    m_list.reset();
    m_folder.reset();
}

// The table must already be in the folder, so write or replace it before calling this.
void TestPaidMarks::openList()
{
    // As the program lists the orders.
    m_list = std::make_unique<dataset::ListQuery>();
    m_list->setTable(QStringLiteral("dbf/ZRN.DBF"));
    m_list->setFields(store::documentListFields());
    // The paid date is asked for as optional, which lets a table without that field open as well;
    // tableWithoutTheFieldIsRefused relies on it.
    m_list->setOptionalFields(store::documentTaxFields() + QStringList { store::PaidDateField });
    m_list->setKeyField(QStringLiteral("n_rec"));
    m_list->setMacroValue(u"order", QStringLiteral("ndoc"));
    m_list->open();
}

// Each row changes one thing about a statement that would otherwise mark order 11, and gives the
// table and the report expected from it.
void TestPaidMarks::statementMarksTheOrdersItShows_data()
{
    QTest::addColumn<QList<QStringList>>("documents");
    QTest::addColumn<bool>("period");
    QTest::addColumn<QStringList>("dates");     // NDOC=DATE_SP after the marks
    QTest::addColumn<int>("kept");
    QTest::addColumn<QStringList>("unmatched");
    QTest::addColumn<QStringList>("notShown");

    // The table when nothing is marked: order 16 keeps the date it started with.
    const QStringList none = { "11=", "12=", "13=", "14=", "15=", "16=2026-12-13" };
    const QStringList marked11 = { "11=2026-12-14", "12=", "13=", "14=", "15=", "16=2026-12-13" };
    // The orders reported as not shown when the statement matches none: 11, 12 and 13. Order 14 is
    // dated before the period, 15 is paid from another account and 16 already has its date.
    const QStringList all = { "№ 11 от 10.12.2026, сумма 1500.00", "№ 12 от 11.12.2026, сумма 250.50",
        "№ 13 от 12.12.2026, сумма 700.00" };
    const QStringList rest = all.mid(1);

    QTest::newRow("same in every part") << QList<QStringList> { the11() } << true << marked11 << 0
                                        << QStringList {} << rest;
    QTest::newRow("amount without kopecks")
        << QList<QStringList> { document("11", "10.12.2026", "1500", Own, "40702810438000000001") }
        << true << marked11 << 0 << QStringList {} << rest;
    // The number has to match whole: 111 begins with 11 but is not order 11.
    QTest::newRow("another number")
        << QList<QStringList> { document("111", "10.12.2026", "1500.00", Own, "40702810438000000001") }
        << true << none << 0 << QStringList { "№ 111 от 10.12.2026, сумма 1500.00" } << all;
    QTest::newRow("another date")
        << QList<QStringList> { document("11", "09.12.2026", "1500.00", Own, "40702810438000000001") }
        << true << none << 0 << QStringList { "№ 11 от 09.12.2026, сумма 1500.00" } << all;
    QTest::newRow("a kopeck more")
        << QList<QStringList> { document("11", "10.12.2026", "1500.01", Own, "40702810438000000001") }
        << true << none << 0 << QStringList { "№ 11 от 10.12.2026, сумма 1500.01" } << all;
    QTest::newRow("another payee account")
        << QList<QStringList> { document("11", "10.12.2026", "1500.00", Own, "40702810438000000009") }
        << true << none << 0 << QStringList { "№ 11 от 10.12.2026, сумма 1500.00" } << all;
    // Paid from another account: no document of the statement's account.
    QTest::newRow("another payer account")
        << QList<QStringList> { document("11", "10.12.2026", "1500.00", Other, "40702810438000000001") }
        << true << none << 0 << QStringList {} << all;
    // Money coming in is neither marked nor listed as unmatched, even with the number, date and
    // sum of an order.
    QTest::newRow("incoming, the same otherwise")
        << QList<QStringList> { document("11", "10.12.2026", "1500.00", Other, Own) } << true << none
        << 0 << QStringList {} << all;
    QTest::newRow("no date debited") << QList<QStringList> { the11("") } << true << none << 0
                                     << QStringList { "№ 11 от 10.12.2026, сумма 1500.00: нет даты списания" }
                                     << all;
    // One order answers one document. The first copy takes order 11, the second finds no order
    // left and is reported as unmatched.
    QTest::newRow("twice, one order")
        << QList<QStringList> { the11(), the11() } << true << marked11 << 0
        << QStringList { "№ 11 от 10.12.2026, сумма 1500.00" } << rest;
    // Imported again: the order keeps its date and counts as shown.
    QTest::newRow("paid before, the same date")
        << QList<QStringList> { document("16", "13.12.2026", "60.00", Own, "40702810438000000006", "13.12.2026") }
        << true << none << 1 << QStringList {} << all;
    QTest::newRow("three of them")
        << QList<QStringList> { the11("15.12.2026"),
               document("12", "11.12.2026", "250.50", Own, "40702810438000000002", "12.12.2026"),
               document("13", "12.12.2026", "700.00", Own, "40702810438000000003", "13.12.2026") }
        << true << QStringList { "11=2026-12-15", "12=2026-12-12", "13=2026-12-13", "14=", "15=", "16=2026-12-13" }
        << 0 << QStringList {} << QStringList {};
    // Orders 12 and 13 stay unpaid here too, yet none is reported as not shown: without a period
    // there is no telling which orders the statement should have covered.
    QTest::newRow("no period") << QList<QStringList> { the11() } << false << marked11 << 0
                               << QStringList {} << QStringList {};
}

void TestPaidMarks::statementMarksTheOrdersItShows()
{
    QFETCH(QList<QStringList>, documents);
    QFETCH(bool, period);
    QFETCH(QStringList, dates);
    QFETCH(int, kept);
    QFETCH(QStringList, unmatched);
    QFETCH(QStringList, notShown);
    test::writeDocuments(orders());
    openList();
    // The reader asks for the width of a table field by name; a field the list doesn't have is
    // answered with 0.
    const exchange::Read read = exchange::readExchange(statement(documents, period),
        [this](const QString &name) {
            const int i = m_list->fieldIndex(name);
            return i < 0 ? 0 : m_list->fieldWidth(i);
        });
    QVERIFY(read.refused.isEmpty());

    // Taken before the marking, as the reference for the byte-for-byte part of the check below.
    const QByteArray before = test::fileBytes("dbf/ZRN.DBF");
    const importing::PaidMarks marks = importing::markPaid(*m_list, read);
    m_list->apply();
    m_list->close();

    QCOMPARE(paidDates("dbf/ZRN.DBF"), dates);
    // Each record whose date the statement changed counts as marked.
    const QList<Doc> fixture = orders();
    // The expected count is derived from the dates column. Order 11 going from "11=" to
    // "11=2026-12-14" adds one; order 16, "16=2026-12-13" both times, adds nothing.
    int changed = 0;
    for (int i = 0; i < fixture.size(); ++i) {
        const QDate had = fixture[i].value("DATE_SP").toDate();
        changed += dates.value(i) != fixture[i]["NDOC"].toString() + '=' + had.toString(Qt::ISODate);
    }
    QCOMPARE(marks.marked, changed);
    QCOMPARE(marks.kept, kept);
    QCOMPARE(withoutLines(marks.unmatched), unmatched);
    QCOMPARE(marks.periodKnown, period);
    QCOMPARE(marks.notShown, notShown);
    // Nothing but the date changed: every other byte of every record.
    const QList<Doc> was = [&] {
        // The saved bytes go back into a file so that both states are decoded by the same
        // tableRecords.
        QFile f("before.dbf");
        f.open(QIODevice::WriteOnly);
        f.write(before);
        f.close();
        return test::tableRecords("before.dbf");
    }();
    const QList<Doc> now = test::tableRecords();
    QCOMPARE(now.size(), was.size());
    // Records are paired by position, which the equal sizes checked above make possible. Keys
    // starting with DATE_SP are passed over, since those are meant to differ.
    for (int i = 0; i < now.size(); ++i)
        for (auto it = was[i].cbegin(); it != was[i].cend(); ++it)
            if (!it.key().startsWith("DATE_SP"))
                QCOMPARE(now[i].value(it.key()), it.value());
}

void TestPaidMarks::fifteenDigitAmountsMatchToTheKopeck()
{
    // Two orders alike but for the last kopeck of an amount of 15 rubles
    // digits, which a binary fraction cannot tell apart.
    auto alike = [](const QString &number, qint64 kopecks) {
        // The sum is a placeholder: SUMD is replaced by an exact amount in whole kopecks, which a
        // double could not carry.
        Doc d = order(number, QDate(2026, 12, 10), 0, Own, "40702810438000000001");
        d["SUMD"] = QVariant::fromValue(text::Money::fromKopecks(kopecks));
        return d;
    };
    // As doubles, 999999999999999.99 and 999999999999999.98 both round to 1000000000000000, the
    // step there being 0.125. With number, date and accounts equal too, only an exact comparison
    // can pick the second order.
    test::writeDocuments({ alike("21", 99999999999999999), alike("21", 99999999999999998) });
    openList();
    const exchange::Read read = exchange::readExchange(
        statement({ document("21", "10.12.2026", "999999999999999.98", Own, "40702810438000000001") }),
        [this](const QString &name) {
            const int i = m_list->fieldIndex(name);
            return i < 0 ? 0 : m_list->fieldWidth(i);
        });
    QCOMPARE(read.refused, QStringList());
    const importing::PaidMarks marks = importing::markPaid(*m_list, read);
    m_list->apply();
    m_list->close();
    QCOMPARE(marks.marked, 1);
    QCOMPARE(marks.unmatched, QStringList());
    // The order of .98 is paid, the one of .99 is not.
    const test::Run r = test::python(QStringLiteral(R"(
import sys, dbfread
for rec in dbfread.DBF(sys.argv[1], encoding='cp1251', raw=True):
    print('%s=%s' % (rec['SUMD'].decode().strip(), rec['DATE_SP'].decode().strip()))
)"),
        { QStringLiteral("dbf/ZRN.DBF") });
    QVERIFY2(r.exitCode == 0, r.err.constData());
    // Raw reading gives the stored characters, so the amounts don't pass through a float on the
    // way and the date appears as 20261214. The lines follow the order of writing.
    QCOMPARE(QString::fromUtf8(r.out).split('\n', Qt::SkipEmptyParts),
        QStringList({ "999999999999999.99=", "999999999999999.98=20261214" }));
}

void TestPaidMarks::tableWithoutTheFieldIsRefused()
{
    // A table made before the field, as python3-dbf writes one.
    QList<dbf::FieldSpec> older = store::documentFields();
    // This works only while paidFields() stand at the end of documentFields(); fields added after
    // them would be cut off instead.
    older.resize(older.size() - store::paidFields().size());
    QStringList specs;
    // Puts each field in the notation python3-dbf takes: a number of width 15 with 2 decimals
    // becomes "N(15,2)", text of width 20 "C(20)", while dates and logicals have no size.
    for (const dbf::FieldSpec &f : older)
        specs << f.name + ' ' + f.type
                + (f.type == 'D' || f.type == 'L'
                        ? QString()
                        : QStringLiteral("(%1%2)").arg(f.width).arg(
                              f.type == 'N' ? QStringLiteral(",%1").arg(f.decimals) : QString()));
    // The new folder already has a documents table, which must make way for the older one.
    QVERIFY(QFile::remove("dbf/ZRN.DBF"));
    const test::Run made = test::python(QStringLiteral(R"(
import sys, dbf, datetime
t = dbf.Table(sys.argv[1], sys.argv[2], codepage='cp1251', dbf_type='db3')
t.open(dbf.READ_WRITE)
t.append({'ndoc': '11', 'n_rec': 1, 'sumd': 1500, 'lsa': sys.argv[3],
          'lsb': '40702810438000000001', 'date_doc': datetime.date(2026, 12, 10)})
t.close()
)"),
        { "dbf/ZRN.DBF", specs.join("; "), Own });
    QVERIFY2(made.exitCode == 0, made.err.constData());
    openList();
    QVERIFY(!importing::canMarkPaid(*m_list));
    const QByteArray before = test::fileBytes("dbf/ZRN.DBF");
    // The statement shows the very order in the table, so a refusal can come only from the missing
    // field and not from a lack of matches.
    const exchange::Read read = exchange::readExchange(statement({ the11() }),
        [this](const QString &name) {
            const int i = m_list->fieldIndex(name);
            return i < 0 ? 0 : m_list->fieldWidth(i);
        });
    // The refusal has to be a DbError whose text names the upgrade command, so the user learns
    // what to run.
    try {
        importing::markPaid(*m_list, read);
        QFAIL("marked on a table without the field");
    } catch (const DbError &e) {
        QVERIFY2(e.text().contains("zornik-setup --upgrade"), qPrintable(e.text()));
    }
    m_list->close();
    // The refused marking must leave the file as it was, to the byte.
    QCOMPARE(test::fileBytes("dbf/ZRN.DBF"), before);
}

QTEST_MAIN(TestPaidMarks)
#include "tst_paidmarks.moc"
