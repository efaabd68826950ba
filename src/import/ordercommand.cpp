#include "import/ordercommand.h"

#include "import/orderbatch.h"
#include "platform/dataset/listquery.h"
#include "platform/dataset/parts.h"
#include "platform/dbf/table.h"
#include "platform/error.h"
#include "platform/prompts.h"
#include "settings/options.h"

#include <QDir>
#include <QFileInfo>
#include <QScopeGuard>

#include <charconv>
#include <cstring>

#ifdef Q_OS_LINUX
#include <sys/mman.h>
#endif

namespace zrn::importing {

namespace {

// Fresh memory comes a page at a time as it is first written, and for the
// rows of a large file that costs more than converting them: it is asked
// for at once, in large pages where the system has them.
void prefault(char *data, qsizetype size)
{
#ifdef Q_OS_LINUX
    constexpr quintptr Large = 2 << 20;
    const quintptr from = (quintptr(data) + Large - 1) & ~(Large - 1);
    const quintptr to = (quintptr(data) + quintptr(size)) & ~(Large - 1);
    if (to < from + 4 * Large)
        return;
    ::madvise(reinterpret_cast<void *>(from), to - from, MADV_HUGEPAGE);
#ifdef MADV_POPULATE_WRITE
    // The system clears each page as it hands it over, one thread a page:
    // several threads ask for parts of the block at once.
    const qsizetype pages = qsizetype((to - from) / Large);
    dataset::inParts(pages, dataset::partsFor(pages, 8), [&](int, qsizetype begin, qsizetype end) {
        ::madvise(reinterpret_cast<void *>(from + quintptr(begin) * Large),
            size_t(end - begin) * Large, MADV_POPULATE_WRITE);
    });
#endif
#else
    Q_UNUSED(data);
    Q_UNUSED(size);
#endif
}

} // namespace

OrderFileCommand::OrderFileCommand(dataset::ListQuery &list,
    const settings::OptionsRecord &options, ListControls *controls, QObject *parent)
    : QObject(parent)
    , m_list(list)
    , m_options(options)
    , m_controls(controls)
{
}

void OrderFileCommand::presetFile(const QString &folder, const QString &name)
{
    m_presetFolder = folder;
    m_presetName = name;
}

void OrderFileCommand::setClock(const QDate &today, const QTime &now)
{
    m_today = today;
    m_now = now;
}

int OrderFileCommand::run(Prompts &ask, OrderImportProgress &progress, const QString &workFolder,
    const QString &offered)
{
    if (!offered.isEmpty())
        presetFile(QFileInfo(offered).absolutePath(), QFileInfo(offered).fileName());
    // The files to import are kept in the working folder's "import".
    const QString imports = QDir(workFolder).filePath(QStringLiteral("import"));
    const QString folder = !m_presetFolder.isEmpty() ? m_presetFolder
        : QFileInfo(imports).isDir()                 ? imports
                                                     : QStringLiteral(".");
    const QString name = m_presetName;
    m_presetFolder.clear();
    m_presetName.clear();

    QString chosen = ask.fileToRead(folder, name);
    // A relative answer names a file in the folder the dialog left current.
    if (!chosen.isEmpty())
        chosen = QFileInfo(chosen).absoluteFilePath();
    QDir::setCurrent(workFolder);
    if (chosen.isEmpty())
        return -1;

    const int imported = importFile(chosen, progress, &ask);
    ask.message(SummaryCaption, SummaryText + QString::number(imported) + m_summaryNote);
    progress.finish();
    return imported;
}

int OrderFileCommand::importFile(const QString &path, OrderImportProgress &progress, Prompts *ask)
{
    m_ask = ask;
    auto forget = qScopeGuard([this] { m_ask = nullptr; });
    // An empty or digit separator would multiply every amount by a hundred
    // without a word.
    if (!settings::kopeckSeparatorValid(m_options.EOptDiv))
        throw Error(QStringLiteral("Разделитель копеек в настройках импорта («")
                    + m_options.EOptDiv
                    + QStringLiteral("») должен быть одним знаком, не цифрой и не пробелом: "
                                     "исправьте его в «Настройки» → «База Данных»"));
    // Opened once, before the window shows, and read by every pass: a file
    // that cannot be read is reported with nothing shown and nothing changed,
    // and a file replaced meanwhile (a new download of the same name) cannot
    // mix into one import.
    QFile file(path);
    OrderFileReader::open(file);
    m_summaryNote.clear();
    if (isExchange(file))
        return importExchange(file, progress);

    progress.start();
    auto hide = qScopeGuard([&progress] { progress.finish(); });

    OrderImport import;
    import.setClock(m_today, m_now);
    const int total = import.count(file, [&progress](int counted) {
        progress.setStatus(CountingText + QString::number(counted));
    });
    progress.setMaximum(total);

    OrderBatch batch(m_list, m_controls);

    // Each order goes straight into the bytes of a new row, its fields found
    // once, the rows one after another in one block; they join the list
    // together when the file is through, or when a line fails, so that the
    // orders before it stay pending.
    QList<int> columns;
    QList<dbf::Field> fields;
    for (const QString &name : orderFieldNames()) {
        columns.append(m_list.fieldIndexOrThrow(name));
        fields.append(m_list.field(columns.last()));
    }
    const QByteArray &blank = batch.blank();
    const qsizetype length = blank.size();
    QByteArray block;
    block.reserve(qsizetype(total) * length);
    prefault(block.data(), block.capacity());
    int converted = 0;
    QList<int> lines;
    lines.reserve(total);
    char *record = nullptr;
    // A value the record's bytes are not written for directly is encoded
    // by the list, into a copy of the record.
    const SlotSetter setValue = [&](int slot, const QVariant &value) {
        QByteArray one(record, length);
        m_list.setValueIn(one, columns.at(slot), value);
        std::memcpy(record, one.constData(), size_t(length));
    };
    try {
        import.runLines(
            file,
            [&](QByteArrayView line, int lineNumber, const QDate &today, const QTime &now) {
                block.truncate(qsizetype(converted) * length);
                block.append(blank);
                record = block.data() + qsizetype(converted) * length;
                convertOrderLineInto(
                    line, lineNumber, m_options, today, now, fields, record, length, setValue);
                ++converted;
                lines.append(lineNumber);
            },
            [&](int done, int count) {
                progress.setPosition(done);
                progress.setStatus(RemainingText + QString::number(count - done));
            });
    } catch (const Error &) {
        store(batch, block, converted, lines);
        throw;
    }
    const int imported = store(batch, block, converted, lines);
    m_list.apply();
    hide.dismiss();
    return imported;
}

std::optional<QList<bool>> OrderFileCommand::keptRows(
    int count, const std::function<QByteArrayView(int)> &rowAt, const QList<int> &lines)
{
    RepeatCheck check(m_list);
    QList<int> repeats;
    for (int i = 0; i < count; ++i)
        if (check.repeats(rowAt(i)))
            repeats << i;
    QList<bool> keep(count, true);
    if (repeats.isEmpty())
        return keep;
    // Named one a line; a file imported twice over would fill the
    // screen, so the list stops after a hundred.
    constexpr int Shown = 100;
    QStringList named;
    for (int i = 0; i < repeats.size() && i < Shown; ++i)
        named << check.title(rowAt(repeats[i]))
                + QStringLiteral(", строка %1").arg(lines.value(repeats[i]));
    if (repeats.size() > Shown)
        named << QStringLiteral("… и ещё %1").arg(repeats.size() - Shown);
    const Prompts::Answer answer = m_ask
        ? m_ask->question(SummaryCaption,
            RepeatsText + u'\n' + named.join(u'\n') + QStringLiteral("\n\n") + RepeatsQuestion)
        : Prompts::Answer::Yes;
    if (answer == Prompts::Answer::Cancel) {
        m_summaryNote += u'\n' + CancelledText;
        return std::nullopt;
    }
    if (answer == Prompts::Answer::No) {
        m_summaryNote += u'\n' + RepeatsTakenText + QString::number(repeats.size());
    } else {
        for (int i : std::as_const(repeats))
            keep[i] = false;
        m_summaryNote += u'\n' + RepeatsSkippedText + QString::number(repeats.size());
    }
    return keep;
}

int OrderFileCommand::store(OrderBatch &batch, QList<QByteArray> &rows, const QList<int> &lines)
{
    const std::optional<QList<bool>> keep
        = keptRows(int(rows.size()), [&rows](int i) { return QByteArrayView(rows.at(i)); }, lines);
    if (!keep) {
        rows.clear();
        return 0;
    }
    const int nRec = m_list.fieldIndexOrThrow(u"n_rec");
    int stored = 0;
    for (int i = 0; i < rows.size(); ++i) {
        if (!keep->at(i))
            continue;
        try {
            m_list.setValueIn(rows[i], nRec, batch.nextNumber());
        } catch (const DbError &e) {
            batch.flush();
            throw DbError(QStringLiteral("Строка %1, поле N_REC: %2").arg(lines.value(i)).arg(e.text()));
        }
        batch.add(rows.at(i));
        ++stored;
    }
    rows.clear();
    batch.flush();
    return stored;
}

namespace {

// A whole number as the engine writes it into a number field: its digits
// right-aligned, with the field's decimals as zeros. False, nothing written,
// for a field or a number the engine is left to write or to refuse.
bool putWholeNumber(const dbf::Field &f, char *out, qint64 number)
{
    if ((f.type != 'N' && f.type != 'F') || f.decimals < 0 || f.decimals > 15 || number < 0)
        return false;
    char digits[40];
    const auto written = std::to_chars(digits, digits + 20, number);
    int n = int(written.ptr - digits);
    if (f.decimals > 0) {
        digits[n++] = '.';
        std::memset(digits + n, '0', size_t(f.decimals));
        n += f.decimals;
    }
    if (n > f.width)
        return false;
    std::memset(out, ' ', size_t(f.width - n));
    std::memcpy(out + f.width - n, digits, size_t(n));
    return true;
}

} // namespace

int OrderFileCommand::store(OrderBatch &batch, QByteArray &block, int count, const QList<int> &lines)
{
    const qsizetype length = batch.blank().size();
    const std::optional<QList<bool>> keep = keptRows(
        count,
        [&](int i) { return QByteArrayView(block.constData() + qsizetype(i) * length, length); },
        lines);
    if (!keep) {
        block.clear();
        return 0;
    }
    const int nRec = m_list.fieldIndexOrThrow(u"n_rec");
    const dbf::Field &number = m_list.field(nRec);
    const bool inRecord = number.offset >= 1 && number.width >= 0
        && qsizetype(number.offset) + number.width <= length;
    const qint64 first = qint64(batch.nextNumber());
    char *data = block.data();
    int stored = 0;
    for (int i = 0; i < count; ++i) {
        if (!keep->at(i))
            continue;
        char *row = data + qsizetype(stored) * length;
        if (stored != i)
            std::memmove(row, data + qsizetype(i) * length, size_t(length));
        if (!inRecord || !putWholeNumber(number, row + number.offset, first + stored)) {
            QByteArray one(row, length);
            try {
                m_list.setValueIn(one, nRec, double(first + stored));
            } catch (const DbError &e) {
                batch.add(block, stored);
                block.clear();
                batch.flush();
                throw DbError(QStringLiteral("Строка %1, поле N_REC: %2").arg(lines.value(i)).arg(e.text()));
            }
            std::memcpy(row, one.constData(), size_t(length));
        }
        ++stored;
    }
    batch.add(block, stored);
    block.clear();
    batch.flush();
    return stored;
}

} // namespace zrn::importing
