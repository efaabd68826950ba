// The table engine and the document list on full-width document tables of
// 10 000, 100 000 and 1 000 000 orders: open and decode every field, the
// list's open sorted by ndoc, re-sorts by name_ca, sumd and ndoc, and one
// Save (one changed order applied) — each figure beside its floor and the
// ratio to it, the Saves of the three sizes side by side so that growth
// shows.
//
//   bench_save [orders ...]     (10000 100000 1000000 by default)

#include "documents.h"

#include "platform/dataset/listquery.h"
#include "platform/dbf/table.h"
#include "platform/error.h"
#include "platform/text/formats.h"
#include "store/tables.h"

#include <QCoreApplication>
#include <QDir>
#include <QElapsedTimer>
#include <QFileInfo>
#include <QRandomGenerator>
#include <QTemporaryDir>

#include <algorithm>
#include <cstdio>
#include <vector>

using namespace zrn;

namespace {

// Taken from nanoseconds so that fractions survive: a Save or a rewritten record can take well
// under a millisecond, and a whole-millisecond clock would give 0.
double ms(const QElapsedTimer &t)
{
    return double(t.nsecsElapsed()) / 1e6;
}

// The memory the process holds now, in MB (Linux; 0 elsewhere).
double residentMb()
{
    QFile status(QStringLiteral("/proc/self/status"));
    if (!status.open(QIODevice::ReadOnly))
        return 0;
    // The line is a label, padding, a number in kB and the unit: "VmRSS: 204800 kB" loses its
    // six-character label, is trimmed and split at the space, and 204800 / 1024 gives 200 MB.
    for (const QByteArray &line : status.readAll().split('\n')) {
        if (line.startsWith("VmRSS:"))
            return line.mid(6).trimmed().split(' ').value(0).toDouble() / 1024;
    }
    return 0;
}

// Takes its own copy to sort, so the caller's samples keep their order. An odd count gives the
// true middle (index 15 of 31), an even one the upper of the two middle values.
double median(std::vector<double> v)
{
    std::sort(v.begin(), v.end());
    return v.empty() ? 0 : v[v.size() / 2];
}

// Times are in milliseconds. They outlive the measured table, so that main can set the sizes side
// by side once all have run.
struct Figures
{
    int orders = 0;
    double read = 0, decode = 0, open = 0, saveMedian = 0, saveWorst = 0, saveFloor = 0;
};

// The steps share one table file and their order counts: the plain read comes first because later
// figures are divided by it, and the Saves, which change the file, come after the reads and sorts.
// The folder is declared before the list, so the list is destroyed before the folder is removed.
Figures measure(int orders)
{
    Figures out;
    out.orders = orders;
    QTemporaryDir dir;
    const QString path = QDir(dir.path()).filePath(store::DocumentFile);
    QElapsedTimer timer;
    timer.start();
    bench::makeDocumentTable(path, orders);
    std::printf("\n%d orders, %.1f MB (generated in %.0f ms)\n", orders,
        QFileInfo(path).size() / 1e6, ms(timer));

    out.read = bench::plainReadMs(path);
    std::printf("  cat FILE > /dev/null (floor):              %9.1f ms\n", out.read);

    // The best of three, as for the read.
    out.decode = 1e300;
    qint64 values = 0;
    for (int run = 0; run < 3; ++run) {
        // Each run opens a new table object, so opening and reading are timed along with the
        // decoding.
        timer.restart();
        dbf::Table t;
        t.open(path);
        const QByteArray all = t.readAll();
        const int rl = t.recordLength();
        // Reset for each run, so the printed count is that of one pass and not of three.
        values = 0;
        for (int i = 0; i < t.recordCount(); ++i) {
            // A view into the block, not a copy; it relies on records lying back to back from the
            // block's start. The index is widened before multiplying: 1 000 000 records of 2 200
            // bytes would pass the 2 147 483 647 an int can hold.
            const QByteArrayView record(all.constData() + qsizetype(i) * rl, rl);
            for (const dbf::Field &f : t.fields())
                values += dbf::decode(f, record).isValid() ? 1 : 0;
        }
        out.decode = std::min(out.decode, ms(timer));
    }
    std::printf("  open and decode every field (%lld values): %9.1f ms  %5.1f x cat\n",
        qlonglong(values), out.decode, out.decode / out.read);

    // Taken before the list exists, so the growth up to the second reading is put down to the
    // list.
    const double before = residentMb();
    dataset::ListQuery list;
    list.setTable(path);
    list.setFields(store::documentListFields());
    list.setKeyField(QStringLiteral("n_rec"));
    list.setMacroValue(u"order", QStringLiteral("ndoc"));
    timer.restart();
    list.open();
    out.open = ms(timer);
    std::printf("  the list opened, sorted by ndoc:           %9.1f ms  %5.1f x cat\n", out.open,
        out.open / out.read);
    const double held = residentMb() - before;
    // Divided by 1048576 and not 1e6, since residentMb counts in units of 1024 x 1024 bytes.
    std::printf("  memory the open list holds:                %9.1f MB  %5.2f x the file (goal: at most 1.5 x)\n",
        held, held / (QFileInfo(path).size() / 1048576.0));
    // The list is already sorted by ndoc from its opening, so ndoc comes last and each pass asks
    // for a different order from the one in place.
    for (const char *order : { "name_ca", "sumd", "ndoc" }) {
        timer.restart();
        list.setMacro(u"order", QString::fromLatin1(order));
        const double t = ms(timer);
        std::printf("  re-sort by %-8s                        %9.1f ms  %5.1f x cat\n", order, t,
            t / out.read);
    }

    // One Save: a changed amount of one order, applied and committed, as
    // "Сохранить" does; the floor is the engine rewriting one record.
    QRandomGenerator rng(11);
    std::vector<double> saves;
    for (int i = 0; i < 31; ++i) {
        list.setCurrentRow(int(rng.bounded(list.rowCount())));
        // The amount differs on each pass (0.5, 1.5, up to 30.5), so a row drawn twice still gets
        // a new value. Choosing the row and editing it stay outside the timed part.
        list.setValue(u"sumd", double(i) + 0.5);
        timer.restart();
        list.apply();
        list.commit();
        saves.push_back(ms(timer));
    }
    out.saveMedian = median(saves);
    out.saveWorst = *std::max_element(saves.begin(), saves.end());
    {
        dbf::Table t;
        t.open(path);
        std::vector<double> floors;
        for (int i = 0; i < 31; ++i) {
            const int index = int(rng.bounded(t.recordCount()));
            // The same bytes go back where they came from, so the table's contents stay as they
            // were; the read is left out of the time.
            QByteArray r = t.readRecord(index);
            timer.restart();
            t.write(index, r);
            floors.push_back(ms(timer));
        }
        out.saveFloor = median(floors);
    }
    std::printf("  one Save: median %.3f ms, worst %.3f ms; one record rewritten %.3f ms (floor), "
                "%.1f x\n",
        out.saveMedian, out.saveWorst, out.saveFloor, out.saveMedian / out.saveFloor);
    return out;
}

} // namespace

int main(int argc, char **argv)
{
    QCoreApplication app(argc, argv);
    text::setFormats(text::russianFormats());
    QList<int> sizes;
    for (int i = 1; i < argc; ++i)
        sizes << QString::fromLocal8Bit(argv[i]).toInt();
    if (sizes.isEmpty())
        sizes = { 10000, 100000, 1000000 };
    try {
        QList<Figures> all;
        for (int n : sizes)
            all << measure(n);
        std::printf("\none Save, side by side (goal: at most 20 ms, the same at every size):\n");
        for (const Figures &f : all)
            std::printf("  %8d orders: median %7.3f ms, worst %7.3f ms, %5.1f x the floor\n", f.orders,
                f.saveMedian, f.saveWorst, f.saveMedian / f.saveFloor);
        std::printf("open and decode against cat FILE > /dev/null (goal: at most 5 x):\n");
        for (const Figures &f : all)
            std::printf("  %8d orders: %5.1f x (%.1f ms against %.1f ms)\n", f.orders,
                f.decode / f.read, f.decode, f.read);
    } catch (const Error &e) {
        // A failure at one size ends the whole run: the lines already printed stay, but the
        // side-by-side comparison is not reached.
        std::fprintf(stderr, "failed: %s\n", qPrintable(e.text()));
        return 1;
    }
    // The goals are only printed for the reader; missing one does not change the exit code.
    return 0;
}
