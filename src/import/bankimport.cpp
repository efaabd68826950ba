#include "import/bankimport.h"

#include "import/banksource.h"
#include "platform/dataset/listquery.h"
#include "platform/dataset/tablecursor.h"
#include "platform/dbf/table.h"
#include "platform/error.h"
#include "platform/text/codepage.h"
#include "platform/prompts.h"
#include "settings/options.h"
#include "store/zrn_dm.h"

#include <QDir>
#include <QElapsedTimer>
#include <QFileInfo>
#include <QScopeGuard>

#include <cmath>
#include <cstring>

namespace zrn::importing {

namespace {

// The fields of the bank directory that a bank fills; those the directory's
// file lacks are left out, but the five it is searched by and N_REC must be
// there.
struct Target
{
    dbf::Field NEWNUM, NAMEP, NAMEN, NNP, KSNP, N_REC;
    QList<QPair<dbf::Field, QByteArray BankRecord::*>> extra;
    int dateField = -1;
    QList<dbf::Field> fields;

    explicit Target(const dbf::Table &table)
        : fields(table.fields())
    {
        auto need = [&](const char *name) {
            const int i = table.fieldIndex(QString::fromLatin1(name));
            if (i < 0)
                throw DbError(
                    QStringLiteral("В справочнике банков %1 нет поля %2")
                        .arg(QDir::toNativeSeparators(table.path()), QLatin1String(name)));
            return table.field(i);
        };
        NEWNUM = need("NEWNUM");
        NAMEP = need("NAMEP");
        NAMEN = need("NAMEN");
        NNP = need("NNP");
        KSNP = need("KSNP");
        N_REC = need("N_REC");
        const QPair<const char *, QByteArray BankRecord::*> optional[]
            = { { "RGN", &BankRecord::RGN }, { "IND", &BankRecord::IND },
                  { "TNP", &BankRecord::TNP }, { "ADR", &BankRecord::ADR },
                  { "REGN", &BankRecord::REGN }, { "PZN", &BankRecord::PZN },
                  { "RKC", &BankRecord::RKC } };
        for (const auto &[name, member] : optional) {
            const int i = table.fieldIndex(QString::fromLatin1(name));
            if (i >= 0)
                extra.append({ table.field(i), member });
        }
        dateField = table.fieldIndex(u"DT_IZM");
    }
};

// Bytes into a text field, cut to its width and padded with blanks as
// dbf::encode writes a text; another kind of field takes them as text.
void putBytes(const dbf::Field &f, QByteArray &record, QByteArrayView value)
{
    if (f.type != 'C' || f.offset < 1 || qsizetype(f.offset) + f.width > record.size()) {
        dbf::encode(f, record, text::fromCp1251(value));
        return;
    }
    const qsizetype n = qMin<qsizetype>(value.size(), f.width);
    char *out = record.data() + f.offset;
    if (n > 0) // an empty value may have no data at all
        std::memcpy(out, value.data(), size_t(n));
    std::memset(out + n, ' ', size_t(f.width - n));
}

// The largest N_REC among the directory's live records, -1 when none has one.
qint64 largestNumber(const QByteArray &records, int length, const dbf::Field &key)
{
    qint64 largest = -1;
    for (qsizetype pos = 0; pos + length <= records.size(); pos += length) {
        const QByteArrayView record(records.constData() + pos, length);
        if (record[0] == '*')
            continue;
        const QVariant v = dbf::decode(key, record);
        if (v.isValid())
            largest = qMax(largest, qint64(std::llround(v.toDouble())));
    }
    return largest;
}

// Writes the directory anew: its records as they are (none when emptied)
// and the banks after them, as one new file put in the old one's place.
void writeDirectory(const QString &path, const QList<BankRecord> &banks, bool emptyFirst)
{
    dbf::Table table;
    table.open(path, dbf::Table::Mode::Exclusive);
    const Target target(table);
    const int length = table.recordLength();
    QByteArray records = emptyFirst ? QByteArray() : table.readAll();
    // Numbers go on after the largest one, so a kept bank and a new one never
    // share the key by which the bank dialog changes and deletes them.
    qint64 number = emptyFirst ? 0 : largestNumber(records, length, target.N_REC) + 1;
    records.reserve(records.size() + qsizetype(banks.size()) * length);
    const QByteArray blank = table.blankRecord();
    // One record's bytes, reused: a directory is tens of thousands of banks.
    QByteArray record = blank;
    for (const BankRecord &bank : std::as_const(banks)) {
        std::memcpy(record.data(), blank.constData(), size_t(length));
        dbf::encode(target.N_REC, record, double(number++));
        putBytes(target.NEWNUM, record, bank.NEWNUM);
        putBytes(target.NAMEP, record, bank.NAMEP);
        putBytes(target.NAMEN, record, bank.NAMEN);
        putBytes(target.NNP, record, bank.NNP);
        putBytes(target.KSNP, record, bank.KSNP);
        // A blank record has no value in every field already.
        for (const auto &[field, member] : target.extra) {
            if (!(bank.*member).isEmpty())
                putBytes(field, record, bank.*member);
        }
        if (target.dateField >= 0 && bank.DT_IZM.isValid())
            dbf::encode(target.fields.at(target.dateField), record, bank.DT_IZM);
        records.append(record);
    }
    table.replaceRecords(records);
    table.close();
}

} // namespace

BankImportCommand::BankImportCommand(
    store::TDM1 &dm, const settings::OptionsRecord &options, QObject *parent)
    : QObject(parent)
    , m_dm(dm)
    , m_options(options)
{
}

int BankImportCommand::run(Prompts &ask, BankImportProgress &progress, const QString &workFolder)
{
    QString chosen = ask.fileToRead(QStringLiteral("."), QString());
    // A relative answer names a file in the folder the dialog left current.
    if (!chosen.isEmpty())
        chosen = QFileInfo(chosen).absoluteFilePath();
    QDir::setCurrent(workFolder);
    if (chosen.isEmpty())
        return -1;

    // The bank dialog's list is read anew after the import; what the clerk
    // edited in it and did not write would be lost without a word.
    dataset::ListQuery *list = m_dm.RxQListbank;
    if (list->isOpen())
        list->updateRecord();
    if (list->isOpen() && (list->isEditing() || list->unappliedChanges() > 0)) {
        switch (ask.question(PendingCaption, PendingQuestion)) {
        case Prompts::Answer::Yes:
            list->apply();
            list->commit();
            break;
        case Prompts::Answer::No:
            break;
        default:
            return -1;
        }
    }

    bool emptyFirst = false;
    if (m_options.CBsprOldDel)
        emptyFirst = ask.question(EmptyCaption, EmptyQuestion) == Prompts::Answer::Yes;

    const int imported = importFile(chosen, emptyFirst, progress);
    ask.message(SummaryCaption, SummaryText + QString::number(imported));
    progress.finish();
    return imported;
}

int BankImportCommand::importFile(
    const QString &path, bool emptyFirst, BankImportProgress &progress)
{
    // Read and checked whole before the directory is touched: a file that is
    // no directory, lacks a field or breaks off leaves the old one as it was.
    const std::unique_ptr<BankSource> source = BankSource::open(path);
    const int total = source->count();
    progress.start(total);
    auto hide = qScopeGuard([&progress] { progress.finish(); });

    QList<BankRecord> banks;
    banks.reserve(total);
    QElapsedTimer shown;
    shown.start();
    int done = 0;
    source->read([this] { return m_options.CBSprConvert; },
        [&](const BankRecord &bank) {
            banks.append(bank);
            ++done;
            if (done == 1 || done == total || shown.elapsed() >= m_interval) {
                progress.step(done, RemainingText + QString::number(total - done));
                shown.restart();
            }
        });

    // The directory is the program's alone while it is rewritten: the bank
    // list and the cursor let go of it and are opened again afterwards,
    // after a failure too.
    dataset::TableCursor *directory = m_dm.Tspr_base;
    dataset::ListQuery *list = m_dm.RxQListbank;
    const bool listWasOpen = list->isOpen();
    list->close();
    directory->close();
    auto reopen = [&] {
        directory->open();
        if (listWasOpen)
            list->setMacro(u"order", list->macro(u"order"));
    };
    try {
        writeDirectory(directory->path(), banks, emptyFirst);
    } catch (const Error &) {
        // The failure is the one to tell; a list that does not open again
        // stays closed until the dialog reads it.
        try {
            reopen();
        } catch (const Error &) {
        }
        throw;
    }
    reopen();
    hide.dismiss();
    return int(banks.size());
}

} // namespace zrn::importing
