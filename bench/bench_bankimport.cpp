// Importing a bank directory into "bank.dbf": from a dBASE table in the
// BNKSEEK layout (20 000 banks, code page 866, converted), and from the
// central bank's ED807 document (windows-1251), plain and zipped, of 50 000
// entries (or as many as the first argument says), each next to a floor
// measured in the same run:
//
//   dBASE      two reads of the table through the engine (open, every record,
//              its five fields decoded as text); the figure asked for is
//              within 5x of it;
//   ED807 XML  `xmllint --stream --noout FILE`, libxml2's streaming reader
//              over the document;
//   ED807 zip  `unzip -p FILE | xmllint --stream --noout -`: unpacking the
//              archive and reading the document once; the figure asked for
//              is within 1.5x of it.
//
// Memory: the zipped import runs once more in a child process of its own,
// for the document and for one four times its size, and the most the child
// ever held is compared with what it holds once the import is done (the
// program's own, the new directory open in the bank cursor, which holds its
// records); the figure asked for is within 100 MB of that at both sizes.
//
//   bench_bankimport [entries]

#include "timing.h"

#include "import/bankimport.h"
#include "import/banksource.h"
#include "platform/dataset/tablecursor.h"
#include "platform/dbf/table.h"
#include "platform/text/codepage.h"
#include "settings/options.h"
#include "store/tables.h"
#include "store/zrn_dm.h"

#include <QCoreApplication>
#include <QDir>
#include <QElapsedTimer>
#include <QFile>
#include <QFileInfo>
#include <QHash>
#include <QTemporaryDir>
#include <QProcess>

#include <zip.h>

#include <algorithm>
#include <cstdio>
#include <cstdlib>
#include <functional>
#include <vector>

using namespace zrn;

namespace {

constexpr int Banks = 20000; // in the dBASE table
constexpr int Runs = 5;

struct Range
{
    double min = 0, median = 0, max = 0;
};

Range range(std::vector<double> v)
{
    std::sort(v.begin(), v.end());
    return { v.front(), v[v.size() / 2], v.back() };
}

QString bic(int i)
{
    return QStringLiteral("04%1").arg(i, 7, 10, QLatin1Char('0'));
}

QString account(int i)
{
    return QStringLiteral("301018%1")
        .arg(qint64(i) * 7919 % 100000000000000LL, 14, 10, QLatin1Char('0'));
}

QString name(int i)
{
    static const QStringList names = { QStringLiteral("ПАО СБЕРБАНК"),
        QStringLiteral("АО \"АЛЬФА-БАНК\" Филиал \"Нижегородский\""),
        QStringLiteral("Банк ВТБ (публичное акционерное общество)"),
        QStringLiteral("ООО КБ \"Региональный кредит\" Отделение") };
    return names[i % 4] + QStringLiteral(" N%1").arg(i);
}

void makeDbase(const QString &path)
{
    dbf::Table::create(path, store::bankFields(), 0x65);
    dbf::Table t;
    t.open(path);
    auto f = [&](const char *n) { return t.field(t.fieldIndex(QString::fromLatin1(n))); };
    const dbf::Field newnum = f("NEWNUM"), namep = f("NAMEP"), namen = f("NAMEN"), nnp = f("NNP"),
                     ksnp = f("KSNP");
    QHash<QChar, char> toDos;
    for (int k = 0; k < 256; ++k)
        toDos.insert(text::fromCp866(QByteArray(1, char(k))).at(0), char(k));
    QByteArray all;
    for (int i = 0; i < Banks; ++i) {
        QByteArray r = t.blankRecord();
        dbf::encode(newnum, r, bic(i));
        // cp866 bytes: written as if they were 1251 text, so they land as they are
        auto dos = [&](const QString &s) {
            QByteArray b;
            for (QChar c : s)
                b += toDos.value(c, '?');
            return text::fromCp1251(b);
        };
        dbf::encode(namep, r, dos(name(i)));
        dbf::encode(namen, r, dos(name(i).left(18)));
        dbf::encode(nnp, r, dos(QStringLiteral("Нижний Новгород")));
        dbf::encode(ksnp, r, account(i));
        all += r;
    }
    t.close();
    t.open(path, dbf::Table::Mode::Exclusive);
    t.replaceRecords(all);
}

// The document written as it is made, entry by entry: a large one never
// sits in memory.
bool writeXml(const QString &path, int entries)
{
    QFile out(path);
    if (!out.open(QIODevice::WriteOnly | QIODevice::Truncate))
        return false;
    out.write(text::toCp1251(QStringLiteral(
        "<?xml version=\"1.0\" encoding=\"windows-1251\"?>\n"
        "<ED807 xmlns=\"urn:cbr-ru:ed:v2.0\" EDNo=\"1\" EDDate=\"2024-11-05\" "
        "EDAuthor=\"4583001999\" CreationReason=\"FCBD\" "
        "CreationDateTime=\"2024-11-05T00:00:00Z\" InfoTypeCode=\"FIRR\" "
        "BusinessDay=\"2024-11-05\" DirectoryVersion=\"1\">\n")));
    QString text;
    for (int i = 0; i < entries; ++i) {
        text += QStringLiteral(
            "<BICDirectoryEntry BIC=\"%1\"><ParticipantInfo NameP=\"%2\" EnglName=\"Bank N%3\" "
            "RegN=\"%3\" CntrCd=\"RU\" Rgn=\"22\" Ind=\"603000\" Tnp=\"г\" Nnp=\"Нижний Новгород\" "
            "Adr=\"ул Большая Покровская, д. 1\" DateIn=\"1994-05-12\" PtType=\"20\" Srvcs=\"5\" "
            "XchType=\"1\" UID=\"%4\" ParticipantStatus=\"PSAC\"><RstrList Rstr=\"URRS\" "
            "RstrDate=\"2021-03-01\"/></ParticipantInfo><SWBICS SWBIC=\"SABRRUMMNA1\" "
            "DefaultSWBIC=\"1\"/><Accounts Account=\"%5\" RegulationAccountType=\"CRSA\" CK=\"59\" "
            "AccountCBRBIC=\"042202000\" DateIn=\"2005-02-28\" AccountStatus=\"ACAC\"/>"
            "</BICDirectoryEntry>\n")
                    .arg(bic(i), name(i).toHtmlEscaped(), QString::number(i),
                        QString::number(4525225000LL + i), account(i));
        if (text.size() > (1 << 20) || i + 1 == entries) {
            out.write(text::toCp1251(text));
            text.clear();
        }
    }
    out.write("</ED807>\n");
    return out.error() == QFileDevice::NoError;
}

bool makeZip(const QString &path, const QString &xml)
{
    int err = 0;
    zip_t *z = zip_open(QFile::encodeName(path).constData(), ZIP_CREATE | ZIP_TRUNCATE, &err);
    if (!z)
        return false;
    zip_source_t *s = zip_source_file(z, QFile::encodeName(xml).constData(), 0, -1);
    if (!s || zip_file_add(z, "20241105_ED807_full.xml", s, ZIP_FL_ENC_UTF_8) < 0) {
        zip_source_free(s);
        zip_discard(z);
        return false;
    }
    return zip_close(z) == 0;
}

// A shell pipeline's time, or -1 when it fails.
double shell(const QString &command)
{
    QElapsedTimer t;
    t.start();
    QProcess p;
    p.start(QStringLiteral("/bin/sh"), { QStringLiteral("-c"), command });
    if (!p.waitForFinished(-1) || p.exitStatus() != QProcess::NormalExit || p.exitCode() != 0) {
        std::fprintf(stderr, "%s: %s\n", qPrintable(command), p.readAllStandardError().constData());
        return -1;
    }
    return t.nsecsElapsed() / 1e6;
}

QString quoted(const QString &path)
{
    return QLatin1Char('\'') + path + QLatin1Char('\'');
}

class GaugeTimes : public importing::BankImportProgress
{
public:
    QElapsedTimer clock;
    QList<double> at;
    void start(int) override
    {
        at.clear();
        clock.start();
    }
    void step(int, const QString &) override { at << clock.nsecsElapsed() / 1e6; }
    void finish() override { }
    double smallestGap() const
    {
        double gap = 1e300;
        // the last step always shows the end, however soon after the one before
        for (int i = 1; i + 1 < at.size(); ++i)
            gap = qMin(gap, at[i] - at[i - 1]);
        return gap;
    }
};

// The child: one import of the file into a directory emptied first, then
// what it held before and at most, and the banks, on one line.
int child(const QString &work, const QString &file)
{
    QDir::setCurrent(work);
    store::TDM1 dm;
    dm.Tspr_base->open();
    settings::OptionsRecord options;
    importing::BankImportCommand command(dm, options);
    GaugeTimes gauge;
    const qint64 before = bench::residentKb();
    const int imported = command.importFile(file, true, gauge);
    std::printf("%lld %lld %lld %d\n", static_cast<long long>(before),
        static_cast<long long>(bench::residentKb()), static_cast<long long>(bench::peakKb()),
        imported);
    return 0;
}

struct Memory
{
    qint64 before = -1, after = -1, peak = -1;
    int banks = -1;
};

Memory memoryOf(const QString &work, const QString &file)
{
    QProcess p;
    p.start(QCoreApplication::applicationFilePath(), { QStringLiteral("--child"), work, file });
    Memory m;
    if (!p.waitForFinished(-1) || p.exitCode() != 0) {
        std::fprintf(stderr, "%s\n", p.readAllStandardError().constData());
        return m;
    }
    const QByteArray said = p.readAllStandardOutput().trimmed();
    const QList<QByteArray> f = said.split(' ');
    if (f.size() != 4)
        std::fprintf(stderr, "the child said: %s\n", said.constData());
    if (f.size() == 4) {
        m.before = f[0].toLongLong();
        m.after = f[1].toLongLong();
        m.peak = f[2].toLongLong();
        m.banks = f[3].toInt();
    }
    return m;
}

} // namespace

int main(int argc, char **argv)
{
    QCoreApplication app(argc, argv);
    const QStringList args = app.arguments();
    if (args.size() == 4 && args[1] == u"--child")
        return child(args[2], args[3]);
    const int entries = args.size() > 1 ? qMax(1, args[1].toInt()) : 50000;

    QTemporaryDir work;
    QDir::setCurrent(work.path());
    QDir().mkpath(store::DbfFolder);
    QDir().mkpath(store::BankFolder);
    dbf::Table::create(QDir(store::BankFolder).filePath(store::BankFile), store::bankFields());

    const QString dbase = work.filePath(QStringLiteral("bnkseek.dbf"));
    const QString xml = work.filePath(QStringLiteral("20241105_ED807_full.xml"));
    const QString zipped = work.filePath(QStringLiteral("20241105_ED807_full.zip"));
    const QString bigXml = work.filePath(QStringLiteral("big_ED807.xml"));
    const QString bigZip = work.filePath(QStringLiteral("big_ED807.zip"));
    makeDbase(dbase);
    if (!writeXml(xml, entries) || !makeZip(zipped, xml) || !writeXml(bigXml, 4 * entries)
        || !makeZip(bigZip, bigXml)) {
        std::fprintf(stderr, "cannot write the documents\n");
        return 1;
    }
    QFile::remove(bigXml);

    bench::settle();
    store::TDM1 dm;
    dm.Tspr_base->open();
    settings::OptionsRecord options;
    options.CBSprConvert = true;
    importing::BankImportCommand command(dm, options);
    GaugeTimes gauge;

    std::printf("bank directory import, each run beside its floor\n");
    bool allWithin = true;
    struct Case
    {
        const char *name;
        QString path;
        int banks;
        double goal;
        const char *floorName;
        std::function<double()> floor;
    };
    const QList<Case> cases = {
        { "dBASE (BNKSEEK, cp866)", dbase, Banks, 5.0, "read twice",
            [&] {
                return bench::best(1, [&] {
                    for (int k = 0; k < 2; ++k) {
                        dbf::Table t;
                        t.open(dbase);
                        const QByteArray all = t.readAll();
                        const int length = t.recordLength();
                        QList<dbf::Field> fields;
                        for (const char *n : { "NEWNUM", "NAMEP", "NAMEN", "NNP", "KSNP" })
                            fields << t.field(t.fieldIndex(QString::fromLatin1(n)));
                        qsizetype chars = 0;
                        for (qsizetype pos = 0; pos < all.size(); pos += length) {
                            for (const dbf::Field &f : fields)
                                chars += dbf::decodeText(
                                    f, QByteArrayView(all.constData() + pos, length))
                                             .size();
                        }
                        if (chars == 0)
                            std::abort();
                    }
                });
            } },
        { "ED807 XML", xml, entries, 0.0, "xmllint --stream",
            [&] { return shell(QStringLiteral("xmllint --stream --noout ") + quoted(xml)); } },
        { "ED807 zip", zipped, entries, 1.5, "unzip -p | xmllint --stream",
            [&] {
                return shell(QStringLiteral("unzip -p ") + quoted(zipped)
                    + QStringLiteral(" | xmllint --stream --noout -"));
            } },
    };
    // Each run times the floor and the import one after the other, so that
    // the ratio of a run compares two times taken under the same load.
    for (const Case &c : cases) {
        const qint64 size = QFileInfo(c.path).size();
        std::vector<double> imports, floors, ratios;
        int imported = 0;
        for (int r = 0; r < Runs; ++r) {
            const double floor = c.floor();
            if (floor < 0)
                return 1;
            QElapsedTimer timer;
            timer.start();
            imported = command.importFile(c.path, true, gauge);
            const double ms = timer.nsecsElapsed() / 1e6;
            if (imported != c.banks || dm.Tspr_base->rowCount() != c.banks) {
                std::fprintf(stderr, "%s: %d banks imported\n", c.name, imported);
                return 1;
            }
            imports.push_back(ms);
            floors.push_back(floor);
            ratios.push_back(ms / floor);
        }
        const Range i = range(imports), f = range(floors), q = range(ratios);
        const bool within = c.goal <= 0 || q.max <= c.goal;
        allWithin = allWithin && within;
        std::printf("  %-24s %7d banks %6.1f MB, %d runs, min / median / max\n", c.name, c.banks,
            size / 1e6, Runs);
        std::printf("    import %7.1f %7.1f %7.1f ms\n", i.min, i.median, i.max);
        std::printf("    floor  %7.1f %7.1f %7.1f ms (%s)\n", f.min, f.median, f.max, c.floorName);
        std::printf("    ratio  %7.2f %7.2f %7.2f", q.min, q.median, q.max);
        if (c.goal > 0)
            std::printf(" (<= %.1f in every run: %s)", c.goal, within ? "ok" : "NOT MET");
        std::printf("  gauge %d steps, gap >= %.1f ms\n", int(gauge.at.size()),
            gauge.at.size() > 2 ? gauge.smallestGap() : 0.0);
    }

    // The child needs the directory to itself.
    dm.Tspr_base->close();
    std::printf("peak memory of a zipped ED807 import, in a process of its own\n");
    for (const auto &[file, banks] : { qMakePair(zipped, entries), qMakePair(bigZip, 4 * entries) }) {
        const Memory m = memoryOf(work.path(), file);
        if (m.banks != banks) {
            std::fprintf(stderr, "%s: the child imported %d banks\n", qPrintable(file), m.banks);
            return 1;
        }
        if (m.peak < 0) {
            std::printf("  %7d banks: not measured here\n", banks);
            continue;
        }
        // The program's own, once the import is done, holds the new directory
        // open (the bank cursor reads its records): the import itself may
        // take no more than 100 MB beyond it.
        const double grown = (m.peak - m.after) / 1024.0;
        const bool within = grown <= 100;
        allWithin = allWithin && within;
        std::printf("  %7d banks, %6.1f MB zipped: %6.1f MB before, %6.1f MB after (the new "
                    "directory open), peak %6.1f MB: +%.1f MB over the program's own (<= 100 %s)\n",
            banks, QFileInfo(file).size() / 1e6, m.before / 1024.0, m.after / 1024.0,
            m.peak / 1024.0, grown, within ? "ok" : "NOT MET");
    }
    return allWithin ? 0 : 2;
}
