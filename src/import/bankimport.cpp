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
#include <QHash>
#include <QScopeGuard>

#include <algorithm>
#include <charconv>
#include <cmath>
#include <condition_variable>
#include <cstring>
#include <deque>
#include <exception>
#include <functional>
#include <mutex>
#include <thread>
#include <vector>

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

// A whole number as dbf::encode writes it into a field without decimals
// (digits right-aligned, blanks before), without its way through a QVariant
// and a double's formatting for each of tens of thousands of banks; anything
// else, or a number that does not fit, goes through it.
void putWhole(const dbf::Field &f, QByteArray &record, qint64 n)
{
    char digits[24];
    const auto [end, ec] = std::to_chars(digits, digits + sizeof digits, n);
    const qsizetype len = end - digits;
    if ((f.type != 'N' && f.type != 'F') || f.decimals != 0 || n < 0 || ec != std::errc()
        || len > f.width || f.offset < 1 || qsizetype(f.offset) + f.width > record.size()) {
        dbf::encode(f, record, double(n));
        return;
    }
    char *out = record.data() + f.offset;
    std::memset(out, ' ', size_t(f.width - len));
    std::memcpy(out + f.width - len, digits, size_t(len));
}

// Records of the directory read at a time.
constexpr int ChunkBytes = 4 << 20;

// Walks the records of a table in file order, a chunk at a time.
void eachRecord(dbf::Table &table, const std::function<void(QByteArrayView)> &visit)
{
    const int length = table.recordLength();
    const int total = table.recordCount();
    const int perChunk = std::max(1, ChunkBytes / length);
    for (int first = 0; first < total; first += perChunk) {
        const QByteArray chunk = table.readRecords(first, std::min(perChunk, total - first));
        for (qsizetype pos = 0; pos + length <= chunk.size(); pos += length)
            visit(QByteArrayView(chunk.constData() + pos, length));
    }
}

// Values keyed by BIC. A BIC of digits is kept as a number, so that the
// hundreds of thousands of a large directory take no memory of their own
// each; any other text as itself.
template<typename T>
class ByBic
{
public:
    T *find(const QByteArray &bic)
    {
        quint64 key = 0;
        if (numeric(bic, key)) {
            const auto it = m_numbers.find(key);
            return it == m_numbers.end() ? nullptr : &*it;
        }
        const auto it = m_texts.find(bic);
        return it == m_texts.end() ? nullptr : &*it;
    }
    T &operator[](const QByteArray &bic)
    {
        quint64 key = 0;
        return numeric(bic, key) ? m_numbers[key] : m_texts[bic];
    }

private:
    static bool numeric(QByteArrayView bic, quint64 &key)
    {
        if (bic.isEmpty() || bic.size() > 18)
            return false;
        quint64 value = 0;
        for (const char c : bic) {
            if (c < '0' || c > '9')
                return false;
            value = value * 10 + quint64(c - '0');
        }
        // The length keeps "044525225" and "44525225" apart.
        key = value | quint64(bic.size()) << 60;
        return true;
    }

    QHash<quint64, T> m_numbers;
    QHash<QByteArray, T> m_texts;
};

QByteArray bicOf(const dbf::Field &f, QByteArrayView record)
{
    return record.sliced(f.offset, f.width).trimmed().toByteArray();
}

// Hands the banks that the source reads on this thread to `write` on a
// thread of its own, in batches: the reading of the document and the making
// and writing of the directory's records go on side by side, as the two
// halves of `unzip | xmllint` do. At most a few batches wait at a time, so
// the memory stays that of a few thousand banks. A failure of `write` is
// thrown to the reader at its next bank or at finish(); a reader that fails
// first ends the writer as it unwinds.
class BankWriter
{
public:
    explicit BankWriter(std::function<void(const BankRecord &)> write)
        : m_write(std::move(write))
        , m_thread([this] { run(); })
    {
        m_batch.reserve(Batch);
    }
    ~BankWriter()
    {
        {
            const std::lock_guard<std::mutex> hold(m_lock);
            m_stop = true;
        }
        m_wake.notify_all();
        m_thread.join();
    }
    BankWriter(const BankWriter &) = delete;
    BankWriter &operator=(const BankWriter &) = delete;

    void put(BankRecord &&bank)
    {
        m_batch.push_back(std::move(bank));
        if (m_batch.size() == Batch)
            handOver(false);
    }
    // Waits for every bank to be written.
    void finish() { handOver(true); }

private:
    static constexpr size_t Batch = 256;
    static constexpr size_t Waiting = 8;

    void handOver(bool last)
    {
        std::unique_lock<std::mutex> hold(m_lock);
        m_room.wait(hold, [this] { return m_failure || m_queue.size() < Waiting; });
        if (m_failure)
            std::rethrow_exception(m_failure);
        m_queue.push_back(std::move(m_batch));
        m_batch = {};
        m_batch.reserve(Batch);
        m_wake.notify_all();
        if (!last)
            return;
        m_room.wait(hold, [this] { return m_failure || (m_queue.empty() && m_idle); });
        if (m_failure)
            std::rethrow_exception(m_failure);
    }

    void run()
    {
        std::unique_lock<std::mutex> hold(m_lock);
        for (;;) {
            m_wake.wait(hold, [this] { return m_stop || !m_queue.empty(); });
            if (m_stop || m_failure)
                return;
            std::vector<BankRecord> batch = std::move(m_queue.front());
            m_queue.pop_front();
            m_idle = false;
            m_room.notify_all();
            hold.unlock();
            std::exception_ptr failure;
            try {
                for (const BankRecord &bank : batch)
                    m_write(bank);
            } catch (...) {
                failure = std::current_exception();
            }
            batch.clear(); // the banks let go of here, not under the lock
            hold.lock();
            m_idle = true;
            if (failure)
                m_failure = failure;
            m_room.notify_all();
            if (m_failure)
                return;
        }
    }

    std::function<void(const BankRecord &)> m_write;
    std::vector<BankRecord> m_batch;
    std::mutex m_lock;
    std::condition_variable m_wake, m_room;
    std::deque<std::vector<BankRecord>> m_queue;
    std::exception_ptr m_failure;
    bool m_stop = false, m_idle = true;
    std::thread m_thread; // last: it starts once the rest is made
};

// Writes the directory anew as the banks stream from the source, as one new
// file put in the old one's place once the source has been read to its end:
// the live banks of the old directory (none when emptied), then the banks of
// the source. A bank the source brings takes the place of the directory's
// entry of its BIC, under that entry's number, and further entries of that
// BIC are deleted; new banks are numbered after the largest number. A BIC
// the source repeats keeps its first entry. Returns the number of banks
// written from the source.
int writeDirectory(const QString &path, BankSource &source, bool emptyFirst,
    const std::function<bool()> &convert, const std::function<void()> &read)
{
    dbf::Table table;
    table.open(path, dbf::Table::Mode::Exclusive);
    const Target target(table);
    const int length = table.recordLength();
    dbf::Table::Rewrite rewrite(table);

    // Where the kept banks of each BIC are in the new file, and the first
    // one's number: what a refresh replaces.
    struct Kept
    {
        int place = -1;
        qint64 number = -1;
    };
    ByBic<Kept> kept;
    // Further entries of a BIC held more than once, by the first one's place.
    QMultiHash<int, int> further;
    qint64 largest = -1;
    if (!emptyFirst) {
        eachRecord(table, [&](QByteArrayView record) {
            if (record[0] == '*')
                return;
            double value = 0;
            qint64 number = -1;
            if (dbf::decodeNumber(target.N_REC, record, value))
                number = qint64(std::llround(value));
            largest = qMax(largest, number);
            const QByteArray bic = bicOf(target.NEWNUM, record);
            if (!bic.isEmpty()) {
                Kept &k = kept[bic];
                if (k.place < 0)
                    k = Kept { rewrite.count(), number };
                else
                    further.insert(k.place, rewrite.count());
            }
            rewrite.append(record);
        });
    }
    // Numbers go on after the largest one, so a kept bank and a new one never
    // share the key by which the bank dialog changes and deletes them.
    qint64 next = largest + 1;

    ByBic<bool> brought;
    const QByteArray blank = table.blankRecord();
    // One record's bytes, reused: a directory is tens of thousands of banks.
    QByteArray record = blank;
    int written = 0;
    BankWriter writer([&](const BankRecord &bank) {
        const bool keyed = !bank.NEWNUM.isEmpty();
        if (keyed && brought.find(bank.NEWNUM))
            return;
        if (keyed)
            brought[bank.NEWNUM] = true;
        const Kept *found = keyed ? kept.find(bank.NEWNUM) : nullptr;
        const Kept replaced = found ? *found : Kept();
        // The replaced entry's number stays, or a new one when it had none.
        const qint64 number = replaced.number >= 0 ? replaced.number : next++;
        std::memcpy(record.data(), blank.constData(), size_t(length));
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
        putWhole(target.N_REC, record, number);
        ++written;
        if (replaced.place < 0) {
            rewrite.append(record);
            return;
        }
        rewrite.overwrite(replaced.place, record);
        for (auto it = further.constFind(replaced.place);
             it != further.cend() && it.key() == replaced.place; ++it)
            rewrite.setDeleted(it.value());
    });
    // The gauge is told on this thread, the window's.
    source.read(convert, [&](const BankRecord &bank) {
        read();
        writer.put(BankRecord(bank));
    });
    writer.finish();
    rewrite.commit();
    table.close();
    return written;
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
    // Recognised and its start checked before the directory is touched.
    const std::unique_ptr<BankSource> source = BankSource::open(path);
    const int total = source->count();
    // A document tells its banks only once read: the gauge follows its bytes.
    const bool counted = total >= 0;
    progress.start(counted ? total : GaugeSteps);
    auto hide = qScopeGuard([&progress] { progress.finish(); });

    QElapsedTimer shown;
    shown.start();
    int done = 0;
    auto onBank = [&] {
        ++done;
        if (counted) {
            if (done == 1 || done == total || shown.elapsed() >= m_interval) {
                progress.step(done, RemainingText + QString::number(total - done));
                shown.restart();
            }
        } else if (done == 1 || shown.elapsed() >= m_interval) {
            const qint64 all = qMax<qint64>(source->total(), 1);
            progress.step(int(qMin<qint64>(source->position(), all) * GaugeSteps / all),
                ReadText + QString::number(done));
            shown.restart();
        }
    };

    // The directory is the program's alone while it is rewritten: the bank
    // list and the cursor let go of it and are opened again afterwards,
    // after a failure too. The source streams into the new file, which
    // takes the old one's place only once the source has been read whole:
    // a file that breaks off or is in the wrong encoding leaves the old
    // directory as it was.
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
    int written = 0;
    try {
        written = writeDirectory(directory->path(), *source, emptyFirst,
            [this] { return m_options.CBSprConvert; }, onBank);
    } catch (const Error &) {
        // The failure is the one to tell; a list that does not open again
        // stays closed until the dialog reads it.
        try {
            reopen();
        } catch (const Error &) {
        }
        throw;
    }
    if (!counted)
        progress.step(GaugeSteps, RemainingText + QString::number(0));
    reopen();
    hide.dismiss();
    return written;
}

} // namespace zrn::importing
