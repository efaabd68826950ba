// Packing a document table of 100 000 documents (one in ten deleted, or as
// many as the first argument says), next to copying its file: the pack reads
// the table, drops the deleted records, renumbers the rest and writes one new
// file that it syncs and renames over the old one. The copy is measured both
// as a plain copy and as a copy that is synced the same way; the figure asked
// for is within 3x of copying.
//
// Memory: the pack runs once more in a child process of its own, and the most
// the child ever held is compared with what it held before the pack (the
// program's own); the pack streams its records a chunk at a time, so the
// figure asked for is within 64 MB of that, whatever the table's size.
//
//   bench_pack [documents]

#include "timing.h"

#include "platform/dbf/table.h"
#include "store/pack.h"
#include "store/tables.h"

#include <QCoreApplication>
#include <QDate>
#include <QDir>
#include <QElapsedTimer>
#include <QFile>
#include <QFileInfo>
#include <QProcess>
#include <QTemporaryDir>

#include <cstdio>
#include <functional>

using namespace zrn;

namespace {

int Documents = 100000;
constexpr int Runs = 3;

double best(const std::function<void()> &prepare, const std::function<void()> &f)
{
    return bench::best(Runs, f, prepare);
}

void makeTable(const QString &path)
{
    dbf::Table::create(path, store::documentFields());
    dbf::Table t;
    t.open(path, dbf::Table::Mode::Exclusive);
    auto field = [&](const char *n) { return t.field(t.fieldIndex(QString::fromLatin1(n))); };
    const dbf::Field ndoc = field("NDOC"), nRec = field("N_REC"), sumd = field("SUMD"),
                     dateDoc = field("DATE_DOC"), nameCa = field("NAME_CA"), nazn = field("NAZN");
    QByteArray all;
    dbf::Table::Rewrite rewrite(t);
    for (int i = 0; i < Documents; ++i) {
        QByteArray r = t.blankRecord();
        dbf::encode(ndoc, r, QString::number(i % 100000));
        dbf::encode(nRec, r, double(i * 3 + 7));
        dbf::encode(sumd, r, (i % 9973) * 10.5);
        dbf::encode(dateDoc, r, QDate(2020, 1, 1).addDays(i % 2000));
        dbf::encode(nameCa, r, QStringLiteral("ООО Ромашка %1").arg(i));
        dbf::encode(nazn, r, QStringLiteral("Оплата по счёту № %1").arg(i));
        if (i % 10 == 3)
            r[0] = '*';
        all += r;
        if (all.size() > (8 << 20)) {
            rewrite.append(all);
            all.clear();
        }
    }
    rewrite.append(all);
    rewrite.commit();
}

void copy(const QString &from, const QString &to, bool sync)
{
    QFile::remove(to);
    if (!sync) {
        QFile::copy(from, to);
        return;
    }
    QFile in(from);
    QFile out(to);
    in.open(QIODevice::ReadOnly);
    out.open(QIODevice::WriteOnly);
    out.write(in.readAll());
    bench::sync(out);
}

} // namespace

int main(int argc, char **argv)
{
    QCoreApplication app(argc, argv);
    const QStringList args = app.arguments();
    if (args.size() == 3 && args[1] == u"--child") {
        const qint64 before = bench::residentKb();
        const store::PackResult r = store::packDocumentTable(args[2], -1);
        std::printf("%lld %lld %d\n", static_cast<long long>(before),
            static_cast<long long>(bench::peakKb()), r.documents);
        return 0;
    }
    if (args.size() > 1)
        Documents = qMax(10, args[1].toInt());
    QTemporaryDir work;
    const QString original = work.filePath(QStringLiteral("original.dbf"));
    const QString table = work.filePath(QStringLiteral("ZRN.DBF"));
    const QString copied = work.filePath(QStringLiteral("copy.dbf"));
    makeTable(original);
    const qint64 size = QFileInfo(original).size();
    bench::settle();

    const auto fresh = [&] {
        QFile::remove(table);
        QFile::copy(original, table);
    };
    const double plain = best([] {}, [&] { copy(original, copied, false); });
    const double synced = best([] {}, [&] { copy(original, copied, true); });
    store::PackResult result;
    const double pack
        = best(fresh, [&] { result = store::packDocumentTable(table, 7 + 3 * 50000); });
    if (result.documents != Documents - Documents / 10 || result.currentNumber != 45000) {
        std::fprintf(stderr, "pack kept %d documents, the followed one is %lld\n", result.documents,
            static_cast<long long>(result.currentNumber));
        return 1;
    }
    const bool within = pack <= 3 * synced;
    std::printf("pack of %d documents (%.1f MB, %d deleted), best of %d runs\n", Documents,
        size / 1e6, Documents / 10, Runs);
    std::printf(
        "  pack %.1f ms   copy (synced) %.1f ms   ratio %.2f (<= 3 %s)   plain copy %.1f ms "
        "(x%.2f)\n",
        pack, synced, pack / synced, within ? "ok" : "NOT MET", plain, pack / plain);

    fresh();
    QProcess child;
    child.start(QCoreApplication::applicationFilePath(), { QStringLiteral("--child"), table });
    bool memoryWithin = true;
    const QList<QByteArray> f = child.waitForFinished(-1) && child.exitCode() == 0
        ? child.readAllStandardOutput().trimmed().split(' ')
        : QList<QByteArray>();
    if (f.size() != 3 || f[2].toInt() != Documents - Documents / 10) {
        std::fprintf(stderr, "the child's pack failed: %s\n", child.readAllStandardError().constData());
        return 1;
    }
    if (f[1].toLongLong() < 0) {
        std::printf("  peak memory: not measured here\n");
    } else {
        const double before = f[0].toLongLong() / 1024.0, peak = f[1].toLongLong() / 1024.0;
        memoryWithin = peak - before <= 64;
        std::printf("  memory of the pack in a process of its own: %.1f MB before, peak %.1f MB, "
                    "+%.1f MB for a %.1f MB table (<= 64 %s)\n",
            before, peak, peak - before, size / 1e6, memoryWithin ? "ok" : "NOT MET");
    }
    return within && memoryWithin ? 0 : 2;
}
