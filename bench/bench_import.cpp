// Counting and converting a payment-order file of 100 000 full-width lines,
// next to the time it takes merely to read the file's bytes. No data set is
// involved: the figures are the file side of an import.

#include "import/orderfile.h"

#include "platform/text/formats.h"
#include "settings/options.h"

#include <QCoreApplication>
#include <QElapsedTimer>
#include <QFile>
#include <QFileInfo>
#include <QRandomGenerator>
#include <QTemporaryDir>

#include <cstdio>
#include <functional>

using namespace zrn;

namespace {

constexpr int Lines = 100000;
constexpr int Runs = 3;

QByteArray cp866(const QString &s)
{
    QByteArray out;
    for (QChar c : s) {
        const char16_t u = c.unicode();
        if (u < 0x80)
            out += char(u);
        else if (u >= u'А' && u <= u'Я')
            out += char(0x80 + (u - u'А'));
        else if (u >= u'а' && u <= u'п')
            out += char(0xA0 + (u - u'а'));
        else if (u >= u'р' && u <= u'я')
            out += char(0xE0 + (u - u'р'));
        else if (u == u'№')
            out += char(0xFC);
        else
            out += '?';
    }
    return out;
}

void put(QByteArray &line, int column, const QByteArray &bytes, int width)
{
    line.replace(column - 1, qMin<qsizetype>(bytes.size(), width), bytes.left(width));
}

QByteArray digits(QRandomGenerator &rng, int n)
{
    QByteArray d(n, '0');
    for (char &c : d)
        c = char('0' + rng.bounded(10));
    return d;
}

QByteArray makeFile()
{
    const QStringList purposes = {
        QStringLiteral("Оплата по счету №%1 от 12.05.2024 за поставку строительных материалов "
                       "согласно договору поставки, в том числе НДС 20%"),
        QStringLiteral("Арендная плата за июнь 2024 года по договору аренды нежилого помещения "
                       "№%1, НДС не облагается"),
        QStringLiteral("Возврат излишне перечисленных денежных средств по платежному поручению "
                       "№%1"),
    };
    const QStringList banks = { QStringLiteral("ПАО СБЕРБАНК г. Москва"),
        QStringLiteral("СЕВЕРО-ЗАПАДНЫЙ БАНК ПАО СБЕРБАНК"), QStringLiteral("АО \"АЛЬФА-БАНК\"") };
    const QStringList names = { QStringLiteral("ООО \"Ромашка и партнеры\""),
        QStringLiteral("Индивидуальный предприниматель Петров Иван "
                       "Сергеевич"),
        QStringLiteral("АО \"Северная торговая компания\"") };
    const QStringList cities = { QStringLiteral("Москва"), QStringLiteral("Санкт-Петербург"),
        QStringLiteral("Нижний Новгород") };

    QRandomGenerator rng(20240615);
    QByteArray file;
    file.reserve(qsizetype(Lines) * 921);
    for (int i = 0; i < Lines; ++i) {
        QByteArray line(919, ' ');
        const int k = i % 3;
        put(line, 6, QByteArray::number(1 + i % 6).rightJustified(2, '0'), 2);
        put(line, 9, QByteArray::number(i % 100000).rightJustified(5, '0'), 5);
        put(line, 15, "01", 2);
        put(line, 26, "04" + digits(rng, 7), 9);
        put(line, 36, "301018" + digits(rng, 14), 20);
        put(line, 57, "407028" + digits(rng, 14), 20);
        put(line, 78, "04" + digits(rng, 7), 9);
        put(line, 88, "301018" + digits(rng, 14), 20);
        put(line, 109, "407028" + digits(rng, 14), 20);
        const QByteArray amount = QByteArray::number(rng.bounded(1, 10000000)) + '.'
            + QByteArray::number(rng.bounded(100)).rightJustified(2, '0');
        put(line, 134, amount.rightJustified(18, ' '), 18);
        put(line, 153, digits(rng, 12), 12);
        put(line, 166, digits(rng, 10), 12);
        put(line, 179, "14.06.24", 8);
        put(line, 188, "15.06.24", 8);
        put(line, 197, "13.06.24", 8);
        put(line, 229, cp866(purposes[k].arg(i)), 250);
        put(line, 485, cp866(banks[k]), 80);
        put(line, 566, cp866(names[k]), 80);
        put(line, 647, cp866(banks[(k + 1) % 3]), 80);
        put(line, 728, cp866(names[(k + 2) % 3]), 80);
        put(line, 809, cp866(cities[k]), 30);
        put(line, 890, cp866(cities[(k + 1) % 3]), 30);
        file += line;
        file += "\r\n";
    }
    return file;
}

// The best of a few runs, in milliseconds.
double best(const std::function<void()> &f)
{
    double ms = 1e300;
    for (int r = 0; r < Runs; ++r) {
        QElapsedTimer t;
        t.start();
        f();
        ms = qMin(ms, t.nsecsElapsed() / 1e6);
    }
    return ms;
}

} // namespace

int main(int argc, char **argv)
{
    QCoreApplication app(argc, argv);
    text::setFormats(text::russianFormats());

    QTemporaryDir dir;
    const QString path = dir.filePath(QStringLiteral("orders.txt"));
    {
        QFile f(path);
        if (!f.open(QIODevice::WriteOnly) || f.write(makeFile()) < 0) {
            std::fprintf(stderr, "cannot write %s\n", qPrintable(path));
            return 1;
        }
    }
    const qint64 size = QFileInfo(path).size();
    std::printf("file: %d lines, %.1f MB (in the page cache)\n", Lines, size / 1e6);

    qint64 sink = 0;
    const double readAllMs = best([&] {
        QFile f(path);
        f.open(QIODevice::ReadOnly);
        sink += f.readAll().size();
    });
    std::printf("read the bytes (readAll):              %8.1f ms\n", readAllMs);
    const double readChunksMs = best([&] {
        QFile f(path);
        f.open(QIODevice::ReadOnly);
        QByteArray buffer(importing::OrderFileReader::DefaultChunkSize, Qt::Uninitialized);
        qint64 n;
        while ((n = f.read(buffer.data(), buffer.size())) > 0)
            sink += n;
    });
    std::printf("read the bytes (1 MiB chunks):         %8.1f ms\n", readChunksMs);

    for (qsizetype chunk : { qsizetype(64 << 10), importing::OrderFileReader::DefaultChunkSize,
             qsizetype(size + 1) }) {
        const double ms = best([&] {
            importing::OrderFileReader reader(path, chunk);
            QByteArray line;
            while (reader.readLine(line))
                sink += line.size();
        });
        std::printf("split into lines, chunk %9lld bytes: %8.1f ms\n", qlonglong(chunk), ms);
    }

    settings::OptionsRecord options;
    int imported = 0;
    const double countMs = best([&] { sink += importing::OrderImport().count(path); });
    const double totalMs = best([&] {
        importing::OrderImport import;
        import.count(path, [&](int n) { sink += n;
    });
    imported = import.run(
        path, options, [&](const importing::ImportedOrder &order) { sink += order.fields.size(); });
});
std::printf("count + convert %d orders:         %8.1f ms (count pass %.1f ms)\n", imported, totalMs,
    countMs);
std::printf("per order: %.2f us\n", totalMs * 1000 / qMax(imported, 1));
return sink == 0 ? 1 : 0;
}
