#include "import/orderfile.h"

#include "import/orderbatch.h"

#include "platform/error.h"
#include "platform/text/codepage.h"
#include "platform/text/formats.h"
#include "platform/text/money.h"
#include "settings/options.h"

#include <QDateTime>
#include <QElapsedTimer>
#include <QFileInfo>
#include <QVarLengthArray>

#include <cerrno>
#include <charconv>
#include <cstring>

namespace zrn::importing {

namespace {

constexpr char Cr = '\r';
constexpr char Lf = '\n';
constexpr char CtrlZ = '\x1a';

// The platform's texts for a file that cannot be opened or read.
[[noreturn]] void throwIoError(const QString &path, int error)
{
    if (error == ENOENT || error == ENOTDIR)
        throw IoError(QStringLiteral("File not found"));
    if (error == EACCES || error == EPERM || error == EISDIR)
        throw IoError(QStringLiteral("File access denied"));
    if (error == 0) {
        // Qt found the fault itself and left no error number.
        const QFileInfo info(path);
        if (!info.exists())
            throw IoError(QStringLiteral("File not found"));
        if (info.isDir() || !info.isReadable())
            throw IoError(QStringLiteral("File access denied"));
        error = EIO;
    }
    throw IoError(QStringLiteral("I/O error %1").arg(error));
}

enum class Kind { Integer, Text, Amount, Date, Clock, OemText };

struct Slot
{
    const char *field;
    int column; // counted from 1
    int width;
    Kind kind;
};

// The layout of a line, in the order the fields are filled. The taxpayer
// numbers are 12 columns wide, each followed by one blank column like every
// other field; reading 11 would cut the last digit of a 12-digit INN.
constexpr Slot Slots[] = {
    { "OCH", 6, 2, Kind::Integer },
    { "NDOC", 9, 5, Kind::Integer },
    { "VOP", 15, 2, Kind::Text },
    { "BICA", 26, 9, Kind::Text },
    { "KSA", 36, 20, Kind::Text },
    { "LSA", 57, 20, Kind::Text },
    { "BICB", 78, 9, Kind::Text },
    { "KSB", 88, 20, Kind::Text },
    { "LSB", 109, 20, Kind::Text },
    { "SUMD", 134, 18, Kind::Amount },
    { "INNA", 153, 12, Kind::Text },
    { "INNB", 166, 12, Kind::Text },
    { "DATE_INP", 179, 8, Kind::Date },
    { "DATE_PL", 188, 8, Kind::Date },
    { "DATE_DOC", 197, 8, Kind::Date },
    { "TIME_IN", 0, 0, Kind::Clock },
    { "NAZN", 229, 250, Kind::OemText },
    { "NAME_BA", 485, 80, Kind::OemText },
    { "NAME_CA", 566, 80, Kind::OemText },
    { "NAME_BB", 647, 80, Kind::OemText },
    { "NAME_CB", 728, 80, Kind::OemText },
    { "CITYA", 809, 30, Kind::OemText },
    { "CITYB", 890, 30, Kind::OemText },
};
constexpr qsizetype SlotCount = sizeof(Slots) / sizeof(Slots[0]);

const QList<QString> &fieldNames()
{
    static const QList<QString> names = [] {
        QList<QString> n;
        for (const Slot &s : Slots)
            n.append(QString::fromLatin1(s.field));
        return n;
    }();
    return names;
}

// A slot beyond the end of a short line is read as far as the line goes.
QByteArrayView slotBytes(const Slot &slot, QByteArrayView line)
{
    const qsizetype start = qMin<qsizetype>(qMax(slot.column - 1, 0), line.size());
    return line.sliced(start, qMin<qsizetype>(slot.width, line.size() - start));
}

// A slot's characters, held on the stack: the slots that are numbers and
// dates are short, and an import converts millions of them.
using Chars = QVarLengthArray<QChar, 32>;

QStringView charsOf(QByteArrayView bytes, Chars &chars)
{
    chars.resize(bytes.size());
    text::fromCp1251(bytes, chars.data());
    return QStringView(chars.data(), chars.size());
}

int integerSlot(QByteArrayView bytes)
{
    // Writers pad a number to its slot from either side: "5 " is 5.
    Chars chars;
    const QStringView digits = charsOf(bytes, chars);
    qsizetype end = digits.size();
    while (end > 0 && digits.at(end - 1) == u' ')
        --end;
    return text::toInt(end > 0 ? digits.left(end) : digits);
}

text::Money amountSlot(QByteArrayView bytes, const QString &kopeckSeparator)
{
    // "." is the kopeck separator in the file and "," a digit group mark.
    // The "." becomes the options' kopeck separator, which is then the
    // point, whatever the locale's (an empty one joins the kopecks to the
    // rubles). Read by its digits, a 15-digit sum keeps its last kopeck,
    // which no double holds.
    Chars chars;
    QVarLengthArray<QChar, 64> amount;
    for (const QChar c : charsOf(bytes, chars)) {
        if (c == u'.')
            amount.append(kopeckSeparator.constData(), kopeckSeparator.size());
        else if (c != u',')
            amount.append(c);
    }
    const QChar point
        = kopeckSeparator.size() == 1 ? kopeckSeparator.front() : text::formats().decimalSeparator;
    if (const std::optional<text::Money> m
        = text::Money::parse(QStringView(amount.constData(), amount.size()), point))
        return *m;
    // The clerk looks for the file's own text, not the one rewritten here.
    const QString own = charsOf(bytes, chars).trimmed().toString();
    throw ConvertError(QStringLiteral("'%1' is not a valid floating point value").arg(own),
        ConvertError::Kind::Float, own);
}

// An invalid date for a slot of blanks: most orders have no payment term.
QDate dateSlot(QByteArrayView bytes, const QDate &today)
{
    Chars chars;
    const QStringView date = charsOf(bytes, chars);
    if (!date.isEmpty() && date.trimmed().isEmpty())
        return QDate();
    return text::toDate(date, today);
}

QVariant convertSlot(const Slot &slot, QByteArrayView line, const settings::OptionsRecord &options,
    const QDate &today, const QTime &now)
{
    const QByteArrayView bytes = slotBytes(slot, line);
    switch (slot.kind) {
    case Kind::Integer:
        return QString::number(integerSlot(bytes));
    case Kind::Text:
        return text::fromCp1251(bytes);
    case Kind::Amount:
        return QVariant::fromValue(amountSlot(bytes, options.EOptDiv));
    case Kind::Date: {
        const QDate date = dateSlot(bytes, today);
        return date.isValid() ? QVariant(date) : QVariant();
    }
    case Kind::Clock:
        return text::timeToString(now).left(6);
    case Kind::OemText:
        return options.CBopt_iconv ? text::fromCp1251(text::oemToAnsi(bytes))
                                   : text::fromCp1251(bytes);
    }
    return {};
}

// A text into a text field of a record, as encoding it would put it: cut to
// the field and padded with blanks.
void putText(char *out, int width, QByteArrayView bytes)
{
    const qsizetype n = qMin<qsizetype>(bytes.size(), width);
    std::memcpy(out, bytes.data(), size_t(n));
    std::memset(out + n, ' ', size_t(width - n));
}

// A date field's eight bytes (YYYYMMDD, blanks for no date); false for a
// date the engine is left to judge.
bool storedDate(const QDate &date, char *out)
{
    if (!date.isValid()) {
        std::memset(out, ' ', 8);
        return true;
    }
    return dbf::putDateDigits(date, out);
}

} // namespace

OrderFileReader::OrderFileReader(const QString &path, qsizetype chunkSize)
    : m_own(path)
    , m_file(m_own)
    , m_chunkSize(qMax<qsizetype>(chunkSize, 1))
{
    open(m_own);
}

OrderFileReader::OrderFileReader(QFile &file, qsizetype chunkSize)
    : m_file(file)
    , m_chunkSize(qMax<qsizetype>(chunkSize, 1))
{
    errno = 0;
    if (!m_file.seek(0))
        throwIoError(m_file.fileName(), errno);
}

void OrderFileReader::open(QFile &file)
{
    errno = 0;
    if (!file.open(QIODevice::ReadOnly))
        throwIoError(file.fileName(), errno);
}

bool OrderFileReader::fill()
{
    m_buffer.resize(m_chunkSize);
    errno = 0;
    const qint64 n = m_file.read(m_buffer.data(), m_chunkSize);
    if (n < 0)
        throwIoError(m_file.fileName(), errno);
    m_buffer.resize(n);
    m_pos = 0;
    return n > 0;
}

bool OrderFileReader::readLine(QByteArray &line)
{
    // Keeps the line's memory for the next one.
    line.truncate(0);
    if (m_ended)
        return false;
    if (m_afterCr) {
        // The LF of a CR LF may start the next chunk.
        if (m_pos == m_buffer.size() && !fill()) {
            m_ended = true;
            return false;
        }
        if (m_buffer[m_pos] == Lf)
            ++m_pos;
        m_afterCr = false;
    }
    for (;;) {
        if (m_pos == m_buffer.size() && !fill()) {
            m_ended = true;
            break;
        }
        const char *begin = m_buffer.constData() + m_pos;
        const qsizetype available = m_buffer.size() - m_pos;
        const char *cr = static_cast<const char *>(std::memchr(begin, Cr, available));
        const qsizetype upTo = cr ? cr - begin : available;
        const char *ctrlZ = static_cast<const char *>(std::memchr(begin, CtrlZ, upTo));
        if (ctrlZ) {
            line.append(begin, ctrlZ - begin);
            m_ended = true;
            break;
        }
        line.append(begin, upTo);
        m_pos += upTo;
        if (cr) {
            ++m_pos;
            m_afterCr = true;
            ++m_lineNumber;
            return true;
        }
    }
    // The file ended without a line end: what came since the last one is
    // a line unless it is nothing at all.
    if (line.isEmpty())
        return false;
    ++m_lineNumber;
    return true;
}

bool isBlankLine(QByteArrayView line)
{
    for (char c : line) {
        if (c != ' ' && c != '\t' && c != Lf)
            return false;
    }
    return true;
}

QVariant ImportedOrder::value(QStringView field) const
{
    for (const OrderField &f : fields) {
        if (f.first == field)
            return f.second;
    }
    return {};
}

ImportedOrder convertOrderLine(QByteArrayView line, int lineNumber,
    const settings::OptionsRecord &options, const QDate &today, const QTime &now)
{
    const QList<QString> &names = fieldNames();
    ImportedOrder order;
    order.lineNumber = lineNumber;
    order.fields.reserve(SlotCount);
    for (qsizetype i = 0; i < SlotCount; ++i) {
        try {
            order.fields.append({ names[i], convertSlot(Slots[i], line, options, today, now) });
        } catch (const ConvertError &e) {
            throw ConvertError(
                QStringLiteral("Строка %1, поле %2: %3").arg(lineNumber).arg(names[i], e.text()));
        }
    }
    return order;
}

const QList<QString> &orderFieldNames()
{
    return fieldNames();
}

void convertOrderLineInto(QByteArrayView line, int lineNumber, const settings::OptionsRecord &options,
    const QDate &today, const QTime &now, const QList<dbf::Field> &fields, QByteArray &record,
    const SlotSetter &setValue)
{
    convertOrderLineInto(line, lineNumber, options, today, now, fields, record.data(), record.size(),
        setValue);
}

void convertOrderLineInto(QByteArrayView line, int lineNumber, const settings::OptionsRecord &options,
    const QDate &today, const QTime &now, const QList<dbf::Field> &fields, char *record,
    qsizetype recordSize, const SlotSetter &setValue)
{
    for (qsizetype i = 0; i < SlotCount && i < fields.size(); ++i) {
        const Slot &slot = Slots[i];
        const dbf::Field &f = fields.at(i);
        const QByteArrayView bytes = slotBytes(slot, line);
        const bool inRecord
            = f.offset >= 1 && f.width >= 0 && qsizetype(f.offset) + f.width <= recordSize;
        // Code page 1251 maps every byte to one character and back, so a
        // text's bytes are the bytes it is stored as.
        char *out = inRecord && f.type == 'C' ? record + f.offset : nullptr;
        if (out && (slot.kind == Kind::Text || slot.kind == Kind::OemText)) {
            const qsizetype n = qMin<qsizetype>(bytes.size(), f.width);
            if (slot.kind == Kind::OemText && options.CBopt_iconv)
                text::oemToAnsi(bytes.first(n), out);
            else
                std::memcpy(out, bytes.data(), size_t(n));
            std::memset(out + n, ' ', size_t(f.width - n));
            continue;
        }
        QVariant value;
        try {
            switch (slot.kind) {
            case Kind::Integer: {
                const int number = integerSlot(bytes);
                if (!out) {
                    value = QString::number(number);
                    break;
                }
                char digits[16];
                const auto written = std::to_chars(digits, digits + sizeof digits, number);
                putText(out, f.width, QByteArrayView(digits, written.ptr - digits));
                continue;
            }
            case Kind::Amount: {
                const text::Money amount = amountSlot(bytes, options.EOptDiv);
                // The engine's own digits for the common amount field; one
                // that is negative or too wide is the engine's to write or
                // refuse.
                if (inRecord && putAmountDigits(f, record + f.offset, amount))
                    continue;
                value = QVariant::fromValue(amount);
                break;
            }
            case Kind::Date: {
                // The orders of a file mostly share their dates: a slot that
                // holds what it held on the line before, read on the same day
                // in the same format, is that date again.
                struct LastDate
                {
                    QByteArray bytes;
                    QDate today;
                    QString format;
                    QDate date;
                    char stored[8];
                    bool storable = false;
                };
                thread_local LastDate last[SlotCount];
                LastDate &l = last[i];
                if (bytes != l.bytes || today != l.today || text::formats().shortDate != l.format) {
                    l.date = dateSlot(bytes, today);
                    l.bytes = bytes.toByteArray();
                    l.today = today;
                    l.format = text::formats().shortDate;
                    l.storable = storedDate(l.date, l.stored);
                }
                if (inRecord && f.type == 'D' && f.width == 8 && l.storable) {
                    std::memcpy(record + f.offset, l.stored, 8);
                    continue;
                }
                if (l.date.isValid())
                    value = l.date;
                break;
            }
            case Kind::Clock: {
                // Hundreds of orders share a millisecond, and writing the time
                // in the user's format costs more than the rest of a line.
                thread_local QTime lastTime;
                thread_local QString lastFormat;
                thread_local QVariant lastText;
                thread_local QByteArray lastBytes;
                if (now != lastTime || text::formats().longTime != lastFormat || !lastText.isValid()) {
                    lastText = convertSlot(slot, line, options, today, now);
                    lastBytes = text::toCp1251(lastText.toString());
                    lastTime = now;
                    lastFormat = text::formats().longTime;
                }
                if (out) {
                    putText(out, f.width, lastBytes);
                    continue;
                }
                value = lastText;
                break;
            }
            default:
                value = convertSlot(slot, line, options, today, now);
                break;
            }
        } catch (const ConvertError &e) {
            throw ConvertError(
                QStringLiteral("Строка %1, поле %2: %3").arg(lineNumber).arg(fieldNames()[i], e.text()));
        }
        try {
            setValue(int(i), value);
        } catch (const DbError &e) {
            // A value the table refuses (an amount too large for its field)
            // names the line as a slot that does not convert does.
            throw DbError(
                QStringLiteral("Строка %1, поле %2: %3").arg(lineNumber).arg(fieldNames()[i], e.text()));
        }
    }
}

int OrderImport::count(const QString &path, const CountHandler &onCounted)
{
    QFile file(path);
    OrderFileReader::open(file);
    return count(file, onCounted);
}

int OrderImport::count(QFile &file, const CountHandler &onCounted)
{
    OrderFileReader reader(file);
    QByteArray line;
    int counted = 0;
    while (reader.readLine(line)) {
        if (isBlankLine(line))
            continue;
        ++counted;
        if (onCounted)
            onCounted(counted);
    }
    m_total = counted;
    return counted;
}

int OrderImport::run(const QString &path, const settings::OptionsRecord &options,
    const OrderHandler &onOrder, const ProgressHandler &onProgress)
{
    return runLines(
        path,
        [&](QByteArrayView line, int lineNumber, const QDate &today, const QTime &now) {
            const ImportedOrder order = convertOrderLine(line, lineNumber, options, today, now);
            if (onOrder)
                onOrder(order);
        },
        onProgress);
}

int OrderImport::runLines(
    const QString &path, const LineHandler &onLine, const ProgressHandler &onProgress)
{
    QFile file(path);
    OrderFileReader::open(file);
    return runLines(file, onLine, onProgress);
}

int OrderImport::runLines(QFile &file, const LineHandler &onLine, const ProgressHandler &onProgress)
{
    if (m_total < 0)
        count(file);
    OrderFileReader reader(file);
    // The wall clock is read once: asking the system for the local time costs
    // as much as converting a whole line. The time of day of each order is the
    // start advanced by a steady timer.
    const QDateTime start = QDateTime::currentDateTime();
    QElapsedTimer sinceStart;
    sinceStart.start();
    const QDate today = m_today.isValid() ? m_today : start.date();
    QByteArray line;
    int imported = 0;
    while (reader.readLine(line)) {
        if (isBlankLine(line))
            continue;
        const QTime now = m_now.isValid() ? m_now : start.time().addMSecs(sinceStart.elapsed());
        onLine(line, reader.lineNumber(), today, now);
        ++imported;
        if (onProgress)
            onProgress(imported, m_total);
    }
    return imported;
}

void OrderImport::setClock(const QDate &today, const QTime &now)
{
    m_today = today;
    m_now = now;
}

} // namespace zrn::importing
