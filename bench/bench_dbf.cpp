// Opens a document table of full-width orders, reads it whole and decodes
// every field of every record into its QVariant, five runs at each size,
// each beside the floor measured in the same run: `cat FILE > /dev/null` in
// a new process. The figure asked for is within 5x of it in every run. The
// smallest size is also read by python3-dbfread, to show that both readers
// see the same values.
//
//   bench_dbf [records ...]     (10000 100000 1000000 by default)

#include "documents.h"
#include "timing.h"

#include "platform/dbf/table.h"
#include "platform/error.h"

#include <QCoreApplication>
#include <QElapsedTimer>
#include <QFileInfo>
#include <QProcess>
#include <QTemporaryDir>

#include <algorithm>
#include <atomic>
#include <cstdio>
#include <vector>

using namespace zrn;
using namespace zrn::dbf;

namespace {

constexpr int Runs = 5;
constexpr double Goal = 5.0;

struct Range
{
    double min = 0, median = 0, max = 0;
};

Range range(std::vector<double> v)
{
    std::sort(v.begin(), v.end());
    return { v.front(), v[v.size() / 2], v.back() };
}

// What the engine does: open, every record at once, every field of every
// record decoded on the threads that read the records. Returns the fields
// that hold a value.
qint64 decodeAll(const QString &path)
{
    Table t;
    t.open(path);
    const QList<Field> &fields = t.fields();
    const int rl = t.recordLength();
    std::atomic<qint64> values { 0 };
    QByteArray all;
    t.readAll(all, [&](int, QByteArrayView records) {
        qint64 here = 0;
        for (qsizetype at = 0; at < records.size(); at += rl) {
            const QByteArrayView record = records.sliced(at, rl);
            for (const Field &f : fields)
                here += decode(f, record).isValid() ? 1 : 0;
        }
        values += here;
    });
    return values;
}

// The same on this thread alone, as a cell or a command decodes its field:
// the time of one field in nanoseconds, the best of three.
double oneFieldNs(const QString &path)
{
    double best = 1e300;
    for (int r = 0; r < 3; ++r) {
        Table t;
        t.open(path);
        const QByteArray all = t.readAll();
        const QList<Field> &fields = t.fields();
        const int rl = t.recordLength();
        QElapsedTimer timer;
        timer.start();
        qint64 values = 0;
        for (qsizetype at = 0; at < all.size(); at += rl) {
            const QByteArrayView record(all.constData() + at, rl);
            for (const Field &f : fields)
                values += decode(f, record).isValid() ? 1 : 0;
        }
        best = std::min(best, double(timer.nsecsElapsed()) / std::max<qint64>(values, 1));
    }
    return best;
}

// dbfread's count of the fields with a value, and its time inside python.
bool dbfread(const QString &path, qint64 &values, double &ms)
{
    const QString script
        = QStringLiteral("import sys, time, dbfread\n"
                         "t0 = time.perf_counter()\n"
                         "n = 0\n"
                         "for r in dbfread.DBF(sys.argv[1]):\n"
                         "    for v in r.values():\n"
                         "        n += v is not None\n"
                         "print('%.0f %d' % ((time.perf_counter() - t0) * 1000, n))\n");
    QProcess python;
    python.start(QStringLiteral("/usr/bin/python3"), { QStringLiteral("-c"), script, path });
    if (!python.waitForFinished(600000) || python.exitCode() != 0) {
        std::printf("dbfread failed: %s\n", python.readAllStandardError().constData());
        return false;
    }
    const QList<QByteArray> out = python.readAllStandardOutput().trimmed().split(' ');
    ms = out.value(0).toDouble();
    values = out.value(1).toLongLong();
    return true;
}

} // namespace

int main(int argc, char **argv)
{
    QCoreApplication app(argc, argv);
    std::vector<int> sizes;
    for (int i = 1; i < argc; ++i)
        sizes.push_back(std::max(1, QByteArray(argv[i]).toInt()));
    if (sizes.empty())
        sizes = { 10000, 100000, 1000000 };
    bool allWithin = true;
    try {
        for (const int records : sizes) {
            QTemporaryDir dir;
            const QString path = dir.filePath(QStringLiteral("ZRN.DBF"));
            bench::makeDocumentTable(path, records);
            bench::settle();
            std::printf("\n%d orders, the table %.1f MB: open + readAll + decode every field\n",
                records, QFileInfo(path).size() / 1e6);
            decodeAll(path); // the page cache warmed, as for cat's first run
            std::vector<double> engine, cats, ratios;
            qint64 values = 0;
            for (int r = 0; r < Runs; ++r) {
                const double cat = bench::plainReadMs(path, 1);
                QElapsedTimer timer;
                timer.start();
                values = decodeAll(path);
                const double ms = timer.nsecsElapsed() / 1e6;
                engine.push_back(ms);
                cats.push_back(cat);
                ratios.push_back(ms / cat);
                std::printf("  run %d: engine %8.1f ms   cat > /dev/null %7.1f ms   ratio %5.2f\n",
                    r + 1, ms, cat, ms / cat);
            }
            const Range e = range(engine), c = range(cats), q = range(ratios);
            const bool within = q.max <= Goal;
            allWithin = allWithin && within;
            std::printf(
                "  engine min %8.1f  median %8.1f  max %8.1f ms (%lld fields with a value)\n",
                e.min, e.median, e.max, values);
            std::printf("  cat    min %8.1f  median %8.1f  max %8.1f ms\n", c.min, c.median, c.max);
            std::printf("  ratio  min %8.2f  median %8.2f  max %8.2f (<= %.1f in every run: %s)\n",
                q.min, q.median, q.max, Goal, within ? "ok" : "NOT MET");

            std::printf(
                "  one thread, the records read already: %.1f ns a field\n", oneFieldNs(path));

            if (records != sizes.front())
                continue;
            // Both read the same file: a figure is worth something only if both
            // saw every value.
            qint64 theirs = 0;
            double pythonMs = 0;
            if (!dbfread(path, theirs, pythonMs))
                return 1;
            std::printf("  dbfread: %.0f ms inside python, %.1f x the engine's median\n", pythonMs,
                pythonMs / e.median);
            if (theirs != values) {
                std::printf(
                    "the readers disagree: %lld values here, %lld in dbfread\n", values, theirs);
                return 1;
            }
        }
    } catch (const Error &e) {
        std::printf("error: %s\n", qPrintable(e.text()));
        return 1;
    }
    return allWithin ? 0 : 2;
}
