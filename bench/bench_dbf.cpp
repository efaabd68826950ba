// Reads every field of every record of a generated document table through
// the engine, and the same file through dbfread, and prints both times.
//
//   bench_dbf [records]     (100000 by default)

#include "platform/dbf/table.h"
#include "platform/error.h"
#include "store/tables.h"

#include <QCoreApplication>
#include <QElapsedTimer>
#include <QProcess>
#include <QTemporaryDir>

#include <cstdio>

using namespace zrn::dbf;

namespace {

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
        // The document table as the installer makes it.
        Table::create(path, zrn::store::documentFields());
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
        // Both read the same file: a figure is worth something only if both saw every value.
        if (out.value(1).toLongLong() != values) {
            std::printf("the readers disagree: %lld values here, %s in dbfread\n", values, out.value(1).constData());
            return 1;
        }
    } catch (const zrn::Error &e) {
        std::printf("error: %s\n", e.what());
        return 1;
    }
    return 0;
}
