// Reads every field of every record of a generated document table through
// the engine, and the same file through dbfread, and prints both times.
//
//   bench_dbf [records]     (100000 by default)

#include "platform/dbf/table.h"
#include "platform/error.h"

#include <QCoreApplication>
#include <QElapsedTimer>
#include <QProcess>
#include <QTemporaryDir>

#include <cstdio>

using namespace zrn::dbf;

namespace {

QList<FieldSpec> documentLayout()
{
    auto text = [](const char *name, int width) { return FieldSpec{QString::fromLatin1(name), 'C', width, 0}; };
    auto whole = [](const char *name) { return FieldSpec{QString::fromLatin1(name), 'N', 6, 0}; };
    auto date = [](const char *name) { return FieldSpec{QString::fromLatin1(name), 'D', 8, 0}; };
    return {whole("REIS_MONTH"), whole("REIS_DAY"), whole("REIS"), whole("RGRUPPA"), text("NDOC", 5),
            whole("DC"), date("DATE_PL"), text("OCH", 2), date("DATE_INP"), text("VOP", 2),
            text("VPLAT", 20), text("VOBR", 2), text("NAVIZO", 3), date("DATE_DOC"), text("DATE_CLIEN", 8),
            text("PRG", 1), text("BICA", 9), text("KSA", 20), text("LSA", 20),
            {QStringLiteral("SUMD"), 'N', 18, 2}, text("BICB", 9), text("KSB", 20), text("LSB", 20),
            text("INNA", 12), text("INNB", 12), text("TIME_IN", 6), text("TIME_OBR", 6), text("N", 10),
            text("N_ELECTRON", 6), {QStringLiteral("N_KRYG"), 'N', 15, 2}, {QStringLiteral("N_REC"), 'N', 10, 0},
            {QStringLiteral("LOCAL300"), 'L', 1, 0}, text("NAZN", 250), text("NAME_BA", 80), text("NAME_BB", 80),
            text("NAME_CA", 80), text("NAME_CB", 80), text("SUM_PROP", 200), text("CITYA", 30),
            text("CITYB", 30), text("PRINT_SHAB", 200), {QStringLiteral("NDS"), 'N', 6, 2}};
}

QVariant sampleValue(const Field &f, int i)
{
    switch (f.type) {
    case 'N':
        if (f.name == QLatin1String("SUMD"))
            return (i % 100000) * 13.37 + 0.01;
        if (f.name == QLatin1String("N_REC"))
            return i;
        if (f.name == QLatin1String("NDS"))
            return i % 3 ? QVariant(20) : QVariant();
        return i % 2 ? QVariant(i % 1000) : QVariant();
    case 'D':
        return QDate(2020, 1, 1).addDays(i % 1500);
    case 'L':
        return i % 2 == 0;
    default:
        if (f.name == QLatin1String("NAZN"))
            return QStringLiteral("Оплата по счёту №%1 за услуги связи, в т.ч. НДС 20%").arg(i);
        if (f.name.startsWith(QLatin1String("NAME")))
            return QStringLiteral("ООО «Ромашка и партнёры» %1").arg(i % 977);
        if (f.name.startsWith(QLatin1String("CITY")))
            return QStringLiteral("г. Новосибирск");
        return QString::number(i * 7919LL).left(f.width);
    }
}

} // namespace

int main(int argc, char **argv)
{
    QCoreApplication app(argc, argv);
    const int records = argc > 1 ? QByteArray(argv[1]).toInt() : 100000;
    QTemporaryDir dir;
    const QString path = dir.filePath(QStringLiteral("ZRN.DBF"));
    try {
        Table::create(path, documentLayout());
        QElapsedTimer timer;
        timer.start();
        {
            Table t;
            t.open(path);
            QByteArray r = t.blankRecord();
            for (int i = 0; i < records; ++i) {
                for (const Field &f : t.fields())
                    encode(f, r, sampleValue(f, i));
                t.append(r);
            }
            std::printf("append %d records of %d fields, %d bytes each: %lld ms\n", records,
                        int(t.fields().size()), t.recordLength(), timer.elapsed());
        }

        timer.restart();
        Table t;
        t.open(path);
        const QByteArray all = t.readAll();
        const qint64 readMs = timer.elapsed();
        const QList<Field> &fields = t.fields();
        const int rl = t.recordLength();
        qint64 values = 0;
        for (int i = 0; i < t.recordCount(); ++i) {
            const QByteArrayView record(all.constData() + qsizetype(i) * rl, rl);
            for (const Field &f : fields)
                values += decode(f, record).isValid() ? 1 : 0;
        }
        const qint64 engineMs = timer.elapsed();
        std::printf("engine: open + readAll %lld ms, decode all %d x %d fields (%lld with a value): %lld ms total\n",
                    readMs, t.recordCount(), int(fields.size()), values, engineMs);

        const QString script = QStringLiteral(
            "import sys, time, dbfread\n"
            "t0 = time.perf_counter()\n"
            "n = 0\n"
            "for r in dbfread.DBF(sys.argv[1]):\n"
            "    for v in r.values():\n"
            "        n += v is not None\n"
            "print('%.0f %d' % ((time.perf_counter() - t0) * 1000, n))\n");
        QProcess python;
        timer.restart();
        python.start(QStringLiteral("/usr/bin/python3"), {QStringLiteral("-c"), script, path});
        if (!python.waitForFinished(600000) || python.exitCode() != 0) {
            std::printf("dbfread failed: %s\n", python.readAllStandardError().constData());
            return 1;
        }
        const qint64 pythonMs = timer.elapsed();
        const QList<QByteArray> out = python.readAllStandardOutput().trimmed().split(' ');
        const double insideMs = out.value(0).toDouble();
        std::printf("dbfread: %lld ms with the interpreter's start, %.0f ms inside python (%s with a value)\n",
                    pythonMs, insideMs, out.value(1).constData());
        std::printf("ratio dbfread / engine: %.1f (whole run), %.1f (inside python)\n",
                    double(pythonMs) / std::max<qint64>(engineMs, 1), insideMs / std::max<qint64>(engineMs, 1));
    } catch (const zrn::Error &e) {
        std::printf("error: %s\n", e.what());
        return 1;
    }
    return 0;
}
