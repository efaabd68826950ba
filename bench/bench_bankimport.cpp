// Importing a bank directory of 20 000 banks into "bank.dbf", from a dBASE
// table in the BNKSEEK layout (code page 866, converted), from the central
// bank's ED807 document (windows-1251) and from the same document zipped,
// next to the least that reading the file twice costs:
//
//   dBASE   two reads of the table through the engine (open, every record,
//           its five fields decoded as text);
//   XML     two passes of Qt's stream reader over the document's text, token
//           by token, after decoding it once (what any count-then-import of
//           an XML file costs);
//   zip     unpacking it once, then the same two passes.
//
// The figure asked for is within 5x of that floor. It also prints the ratio
// to reading the raw bytes twice, and how often the gauge was repainted
// (at most every 50 ms).
//
//   bench_bankimport [dBASE|ED807 XML|ED807 zip]   (one case only)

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
#include <QXmlStreamReader>

#include <zip.h>

#include <cstdio>
#include <cstdlib>
#include <functional>

using namespace zrn;

namespace {

constexpr int Banks = 20000;
constexpr int Runs = 3;

double best(const std::function<void()> &f)
{
    return bench::best(Runs, f);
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

QByteArray makeXml()
{
    QString text
        = QStringLiteral("<?xml version=\"1.0\" encoding=\"windows-1251\"?>\n"
                         "<ED807 xmlns=\"urn:cbr-ru:ed:v2.0\" EDNo=\"1\" EDDate=\"2024-11-05\" "
                         "EDAuthor=\"4583001999\" CreationReason=\"FCBD\" "
                         "CreationDateTime=\"2024-11-05T00:00:00Z\" InfoTypeCode=\"FIRR\" "
                         "BusinessDay=\"2024-11-05\" DirectoryVersion=\"1\">\n");
    for (int i = 0; i < Banks; ++i) {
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
    }
    text += QStringLiteral("</ED807>\n");
    return text::toCp1251(text);
}

bool makeZip(const QString &path, const QByteArray &xml)
{
    int err = 0;
    zip_t *z = zip_open(QFile::encodeName(path).constData(), ZIP_CREATE | ZIP_TRUNCATE, &err);
    if (!z)
        return false;
    zip_source_t *s = zip_source_buffer(z, xml.constData(), zip_uint64_t(xml.size()), 0);
    if (!s || zip_file_add(z, "20241105_ED807_full.xml", s, ZIP_FL_ENC_UTF_8) < 0) {
        zip_source_free(s);
        zip_discard(z);
        return false;
    }
    return zip_close(z) == 0;
}

QByteArray readBytes(const QString &path)
{
    QFile f(path);
    f.open(QIODevice::ReadOnly);
    return f.readAll();
}

void walk(const QString &text)
{
    QXmlStreamReader xml(text);
    while (!xml.atEnd())
        xml.readNext();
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

} // namespace

int main(int argc, char **argv)
{
    QCoreApplication app(argc, argv);
    QTemporaryDir work;
    QDir::setCurrent(work.path());
    QDir().mkpath(store::DbfFolder);
    QDir().mkpath(store::BankFolder);
    dbf::Table::create(QDir(store::BankFolder).filePath(store::BankFile), store::bankFields());

    const QString dbase = work.filePath(QStringLiteral("bnkseek.dbf"));
    const QString xml = work.filePath(QStringLiteral("20241105_ED807_full.xml"));
    const QString zipped = work.filePath(QStringLiteral("20241105_ED807_full.zip"));
    const QString only = argc > 1 ? QString::fromLocal8Bit(argv[1]) : QString();
    makeDbase(dbase);
    if (only.isEmpty() || !QStringLiteral("dBASE").startsWith(only, Qt::CaseInsensitive)) {
        const QByteArray document = makeXml();
        QFile f(xml);
        f.open(QIODevice::WriteOnly);
        f.write(document);
        f.close();
        if (!makeZip(zipped, document)) {
            std::fprintf(stderr, "cannot write the zip archive\n");
            return 1;
        }
    }

    bench::settle();
    store::TDM1 dm;
    dm.Tspr_base->open();
    settings::OptionsRecord options;
    options.CBSprConvert = true;
    importing::BankImportCommand command(dm, options);
    GaugeTimes gauge;

    std::printf("bank directory import, %d banks (best of %d runs)\n", Banks, Runs);
    bool allWithin = true;
    struct Case
    {
        const char *name;
        QString path;
        std::function<void()> floor;
    };
    const QList<Case> cases = {
        { "dBASE (BNKSEEK, cp866)", dbase,
            [&] {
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
                            chars
                                += dbf::decodeText(f, QByteArrayView(all.constData() + pos, length))
                                       .size();
                    }
                    if (chars == 0)
                        std::abort();
                }
            } },
        { "ED807 XML", xml,
            [&] {
                const QString text = text::fromCp1251(readBytes(xml));
                walk(text);
                walk(text);
            } },
        { "ED807 zip", zipped,
            [&] {
                const QString text = text::fromCp1251(importing::unzipDirectory(zipped));
                walk(text);
                walk(text);
            } },
    };
    for (const Case &c : cases) {
        if (!only.isEmpty() && !QString::fromLatin1(c.name).startsWith(only, Qt::CaseInsensitive))
            continue;
        const qint64 size = QFileInfo(c.path).size();
        const double raw = best([&] {
            readBytes(c.path);
            readBytes(c.path);
        });
        const double floor = best(c.floor);
        int imported = 0;
        const double ms = best([&] { imported = command.importFile(c.path, true, gauge); });
        if (imported != Banks || dm.Tspr_base->rowCount() != Banks) {
            std::fprintf(stderr, "%s: %d banks imported\n", c.name, imported);
            return 1;
        }
        // What making the new directory durable costs on this disk, whatever the source.
        const QString bankFile = QDir(store::BankFolder).filePath(store::BankFile);
        const qint64 bankSize = QFileInfo(bankFile).size();
        const double sync = best([&] {
            QFile out(work.filePath(QStringLiteral("sync.tmp")));
            out.open(QIODevice::WriteOnly | QIODevice::Truncate);
            out.write(QByteArray(qMax<qint64>(bankSize, 1), ' '));
            bench::sync(out);
        });
        const bool within = ms <= 5 * floor;
        allWithin = allWithin && within;
        std::printf(
            "  %-24s %6.1f MB  import %7.1f ms  floor (read twice) %7.1f ms  ratio %4.2f (<= 5 %s)"
            "  raw bytes twice %5.1f ms (x%.0f)  gauge %d steps, gap >= %.1f ms"
            "  (of it: writing and syncing the new bank.dbf ~%.1f ms)\n",
            c.name, size / 1e6, ms, floor, ms / floor, within ? "ok" : "NOT MET", raw, ms / raw,
            int(gauge.at.size()), gauge.at.size() > 2 ? gauge.smallestGap() : 0.0, sync);
    }
    return allWithin ? 0 : 2;
}
