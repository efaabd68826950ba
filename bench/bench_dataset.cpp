// The document list on a generated document table: open and sort, re-sorts,
// locate by prefix on the sort field, and an apply of a thousand
// modifications. Prints the times.
//
//   bench_dataset [documents]     (100000 by default)

#include "platform/dataset/listquery.h"
#include "platform/dbf/table.h"
#include "platform/error.h"
#include "platform/text/formats.h"
#include "store/tables.h"

#include <QCoreApplication>
#include <QDate>
#include <QDir>
#include <QElapsedTimer>
#include <QRandomGenerator>
#include <QTemporaryDir>

#include <algorithm>
#include <cstdio>
#include <numeric>
#include <vector>

using namespace zrn;

namespace {

// Documents with numbers, amounts, dates and names spread at random; n_rec
// runs 1..n in a shuffled file order, so no sort finds the rows already in order.
void generate(const QString &path, int count)
{
    dbf::Table::create(path, store::documentFields());
    dbf::Table t;
    t.open(path);
    // The seed is fixed, so runs with the same count get the same random values. The shuffled
    // order may still differ between standard libraries, which are free to implement std::shuffle
    // differently.
    QRandomGenerator rng(20240229);
    std::vector<int> keys(static_cast<size_t>(count));
    std::iota(keys.begin(), keys.end(), 1);
    std::shuffle(keys.begin(), keys.end(), rng);
    const auto field
        = [&](const char *name) { return t.field(t.fieldIndex(QString::fromLatin1(name))); };
    const dbf::Field ndoc = field("NDOC"), nRec = field("N_REC"), sumd = field("SUMD"),
                     dateDoc = field("DATE_DOC"), nameCa = field("NAME_CA"), nazn = field("NAZN");
    const QStringList names = { "ООО Ромашка", "ЗАО Вектор", "ИП Сидоров", "АО Заря", "ООО Альфа" };
    // One lock for all the appends, released before t because it is declared after it.
    const dbf::Table::WriteLock lock(t);
    for (int i = 0; i < count; ++i) {
        QByteArray r = t.blankRecord();
        // Numbers from 1 to 99999, the upper bound being excluded. They are drawn independently,
        // so documents can share one.
        dbf::encode(ndoc, r, QString::number(rng.bounded(1, 100000)));
        dbf::encode(nRec, r, double(keys[size_t(i)]));
        // Rows 0, 50, 100 and so on keep a blank amount, 2000 of 100000, so the sort by sumd has
        // to place blanks too. The others get 0.01 to 99999.99, drawn as whole hundredths.
        if (i % 50 != 0) // a few without an amount
            dbf::encode(sumd, r, rng.bounded(1, 10000000) / 100.0);
        // 0 to 1999 days after 1 January 2020, so the last possible date is 22 June 2025. With
        // 100000 documents about 50 share each date.
        dbf::encode(dateDoc, r, QDate(2020, 1, 1).addDays(rng.bounded(2000)));
        dbf::encode(nameCa, r, names.at(int(rng.bounded(names.size()))) + QString::number(i));
        dbf::encode(nazn, r, QStringLiteral("Оплата по счёту № %1").arg(i));
        t.append(r);
    }
}

// Taken from nanoseconds to keep the fractions that elapsed() would drop; the second apply is
// printed to a thousandth of a millisecond.
double ms(const QElapsedTimer &t)
{
    return double(t.nsecsElapsed()) / 1e6;
}

} // namespace

int main(int argc, char **argv)
{
    QCoreApplication app(argc, argv);
    const int count = argc > 1 ? QString::fromLocal8Bit(argv[1]).toInt() : 100000;
    text::setFormats(text::russianFormats());
    try {
        QTemporaryDir dir;
        const QString path = QDir(dir.path()).filePath(store::DocumentFile);
        QElapsedTimer timer;
        timer.start();
        generate(path, count);
        std::printf("generate %d documents: %.0f ms (%.1f MB)\n", count, ms(timer),
            double(QFileInfo(path).size()) / 1e6);

        // Table, fields, key and order are all given while the list is closed, so the timed open()
        // reads and sorts once, already by ndoc.
        dataset::ListQuery list;
        list.setTable(path);
        list.setFields(store::documentListFields());
        list.setKeyField(QStringLiteral("n_rec"));
        list.setMacroValue(u"order", QStringLiteral("ndoc"));
        timer.restart();
        list.open();
        std::printf("open + sort by ndoc: %.1f ms, %d rows\n", ms(timer), list.rowCount());

        // ndoc has to stay last: the locates below are timed as a binary search, which needs the
        // list sorted by the field searched.
        for (const char *order : { "n_rec", "sumd", "date_doc", "ndoc" }) {
            timer.restart();
            list.setMacro(u"Order", QString::fromLatin1(order));
            std::printf("re-sort by %s: %.1f ms\n", order, ms(timer));
        }

        QRandomGenerator rng(7);
        const int locates = 1000;
        int found = 0;
        // The clock covers all 1000 locates together, as one is too short to time well. The texts
        // are "1" to "999", so a prefix such as "12" can be met by 12, 120 or 12345.
        timer.restart();
        for (int i = 0; i < locates; ++i)
            found += list.locate(u"ndoc", QString::number(rng.bounded(1, 1000))) ? 1 : 0;
        // Total milliseconds times 1000, over the number of locates: 5 ms for 1000 of them prints
        // as 5.00 us.
        std::printf("locate by prefix on ndoc, sorted by ndoc (binary search): %.2f us each (%d of "
                    "%d found)\n",
            ms(timer) * 1000 / locates, found, locates);

        // Sorted before the clock starts, so the scan figure does not include this sort.
        list.setMacro(u"order", QStringLiteral("n_rec"));
        const int scans = 20;
        timer.restart();
        for (int i = 0; i < scans; ++i)
            list.locate(u"ndoc", QStringLiteral("99999x")); // never found: a full scan
        std::printf(
            "locate on ndoc, sorted by n_rec (scan of every row, not found): %.1f ms each\n",
            ms(timer) / scans);

        timer.restart();
        // generate() numbers the documents from 1 to count, so the value printed should equal
        // count.
        const qint64 largest = list.maxKeyInTable();
        std::printf("largest n_rec from the file: %.1f ms (%lld)\n", ms(timer), largest);

        // A table shorter than 1000 rows gets one change per row at most. With no rows the loop
        // does not run, so the remainder by rowCount() never divides by zero.
        const int modifications = std::min(1000, list.rowCount());
        for (int i = 0; i < modifications; ++i) {
            // Rows 97 apart (97 is prime): a thousand different documents.
            list.setCurrentRow(int((qint64(i) * 97) % list.rowCount()));
            // The list is sorted by n_rec here, so a new sumd does not touch the field that
            // decides the order of the rows being stepped through.
            list.setValue(u"sumd", double(i));
            list.post();
        }
        // Read before apply(), which leaves nothing pending to count.
        const int pending = list.unappliedChanges();
        timer.restart();
        list.apply();
        std::printf("apply of %d modifications: %.1f ms\n", pending, ms(timer));
        timer.restart();
        list.apply();
        std::printf("second apply (nothing left to write): %.3f ms\n", ms(timer));
    } catch (const Error &e) {
        std::fprintf(stderr, "%s\n", e.what());
        return 1;
    }
    return 0;
}
