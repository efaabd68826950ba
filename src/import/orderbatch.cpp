/*
 * Carries the rows of an order import into the list and finds the orders that repeat. OrderBatch
 * holds the table's write lock from its constructor to its destructor; between the two, add()
 * queues rows and moves the next number on, and flush() appends them to the list. RepeatCheck
 * indexes the list's rows by a hash of five fields, then looks up each row given to it and keeps
 * that row's fields for later comparisons. It tells list rows from kept ones by index, so the list
 * must not grow while a check is in use.
 */
#include "import/orderbatch.h"

#include "platform/dataset/listquery.h"
#include "platform/text/codepage.h"

#include <algorithm>
#include <cstring>
#include <optional>
#include <utility>

namespace zrn::importing {

// The lock is taken before the table's largest key is read, so the number found stays the largest
// while the batch lives. Sorting by n_rec puts the list's own largest number in its last row; an
// empty list counts as 0.
OrderBatch::OrderBatch(dataset::ListQuery &list, ListControls *controls)
    : m_list(list)
    , m_controls(controls)
{
    if (m_controls)
        m_controls->release();
    try {
        m_list.setMacro(u"order", QStringLiteral("n_rec"));
        m_list.last();
        m_lock.emplace(m_list.table());
        const qint64 last = m_list.currentRow() >= 0 ? m_list.asInteger(u"n_rec") : 0;
        m_number = qMax(last, m_list.maxKeyInTable());
        m_blank = m_list.blankRow();
    } catch (...) {
        // No destructor runs for a batch that was never made.
        m_lock.reset();
        if (m_controls)
            m_controls->rebind();
        throw;
    }
}

// Does not flush: rows still waiting are dropped, so the caller calls flush() first. The lock goes
// before the controls read the list again.
OrderBatch::~OrderBatch()
{
    m_lock.reset();
    if (m_controls)
        m_controls->rebind();
}

void OrderBatch::add(const QByteArray &row)
{
    m_rows.append(row);
    ++m_number;
}

void OrderBatch::add(const QByteArray &rows, int count)
{
    // There is room for one block, so an earlier one, and the single rows before it, must join the
    // list first to keep the order of the numbers.
    flush();
    m_block = rows;
    m_blockRows = count;
    m_number += count;
}

void OrderBatch::flush()
{
    m_list.appendPostedRows(m_rows);
    m_rows.clear();
    if (m_blockRows > 0) {
        // Both members are emptied before the append, so a call that throws leaves no block to be
        // appended a second time.
        const QByteArray block = std::exchange(m_block, QByteArray());
        m_list.appendPostedRows(block, std::exchange(m_blockRows, 0));
    }
}

QString orderKey(const QString &number, const QDate &date, text::Money amount,
    const QString &payer, const QString &payee)
{
    // The separator keeps neighbouring values apart: without it, accounts "12" and "3" would give
    // the same key as "1" and "23".
    return number.trimmed() + u'\x1f' + QString::number(date.isValid() ? date.toJulianDay() : 0)
        + u'\x1f' + QString::number(amount.kopecks()) + u'\x1f' + payer.trimmed() + u'\x1f'
        + payee.trimmed();
}

namespace {

// A text field's value without its blanks, decoded into a buffer of the
// caller's for the common narrow field; a wide or non-text one is decoded
// as usual.
class FieldText
{
public:
    FieldText(const dbf::Field *f, QByteArrayView row)
    {
        if (!f || f->offset < 0)
            return;
        if (f->type == 'C' && f->offset >= 0 && f->width >= 0 && f->width <= Room
            && qsizetype(f->offset) + f->width <= row.size()) {
            // The padding dropped as the table's reader drops it, blanks and NULs.
            QByteArrayView v = row.sliced(f->offset, f->width);
            while (!v.isEmpty() && (v.back() == ' ' || v.back() == '\0'))
                v.chop(1);
            text::fromCp1251(v, reinterpret_cast<QChar *>(m_buffer));
            // The view points into this object's own buffer, so it must not outlive the object.
            m_view = QStringView(m_buffer, v.size()).trimmed();
        } else {
            m_text = (f->type == 'C' ? dbf::decodeText(*f, row) : dbf::decode(*f, row).toString()).trimmed();
            m_view = m_text;
        }
    }
    QStringView view() const { return m_view; }

private:
    static constexpr int Room = 64;
    char16_t m_buffer[Room];
    QString m_text;
    QStringView m_view;
};

// A narrow text field's value as its bytes, trimmed as FieldText trims its
// characters: code page 1251 gives every byte a character of its own, and
// only these bytes decode to blanks. False for a field FieldText decodes
// the long way.
bool trimmedBytes(const dbf::Field *f, QByteArrayView row, QByteArrayView &out)
{
    out = QByteArrayView();
    if (!f || f->offset < 0)
        return true;
    if (f->type != 'C' || f->width < 0 || f->width > 64 || qsizetype(f->offset) + f->width > row.size())
        return false;
    QByteArrayView v = row.sliced(f->offset, f->width);
    while (!v.isEmpty() && (v.back() == ' ' || v.back() == '\0'))
        v.chop(1);
    const auto blank = [](char c) { return c == ' ' || (c >= '\t' && c <= '\r') || c == '\xa0'; };
    while (!v.isEmpty() && blank(v.front()))
        v = v.sliced(1);
    // A loop apart from the first one, which alone drops NULs: "12", NUL, tab loses its tab here
    // and keeps its NUL, as it does in FieldText.
    while (!v.isEmpty() && blank(v.back()))
        v.chop(1);
    out = v;
    return true;
}

// A hash of a text field's value: of its trimmed bytes where they stand for
// its characters one to one, or of the characters.
size_t textHash(const dbf::Field *f, QByteArrayView row)
{
    QByteArrayView bytes;
    if (trimmedBytes(f, row, bytes))
        return qHash(bytes);
    // The two ways need not give equal hashes for equal text: the field's type and width choose
    // between them, so rows of one layout and length are hashed alike.
    return qHash(FieldText(f, row).view());
}

} // namespace

namespace {

// The amount of a row by its digits; no value is none.
text::Money amountIn(const dbf::Field &f, QByteArrayView row)
{
    text::Money m;
    dbf::decodeMoney(f, row, m);
    return m;
}

// The Julian day of the row's date, 0 for none.
qint64 dayIn(const dbf::Field &f, QByteArrayView row)
{
    double day = 0;
    return f.type == 'D' && dbf::decodeNumber(f, row, day) ? qint64(day) : 0;
}

} // namespace

RepeatCheck::RepeatCheck(const dataset::ListQuery &list)
    : m_list(list)
{
    // The order is that of Layout; fieldsOf, hashOf and title pick the fields by these positions.
    const char16_t *names[] = { u"ndoc", u"date_doc", u"sumd", u"lsa", u"lsb" };
    for (size_t i = 0; i < m_layout.size(); ++i) {
        const int at = list.fieldIndex(QStringView(names[i]));
        dbf::Field &f = m_layout[i];
        if (at >= 0)
            f = list.field(at);
        else
            f.offset = -1;
        dbf::Field &kept = m_keptLayout[i];
        kept = f;
        // Packs the fields without gaps: widths 6, 8, 15, 20 and 20 get offsets 0, 6, 14, 29 and
        // 49, and m_keptWidth ends at 69. A field the list lacks takes no room.
        if (f.offset >= 0) {
            kept.offset = m_keptWidth;
            m_keptWidth += f.width;
        }
    }
    m_listRows = list.rowCount();
    m_hashes.reserve(size_t(m_listRows));
    m_next.reserve(size_t(m_listRows));
    for (int row = 0; row < m_listRows; ++row)
        remember(hashOf(m_layout, list.bytesOf(row)), row);
}

// `index` must equal the number of hashes remembered so far, since m_hashes and m_next are filled
// by position.
void RepeatCheck::remember(size_t hash, int index)
{
    // Kept at most half full; growing puts every chain together anew.
    if (m_hashes.size() + 1 > m_buckets.size() / 2) {
        // The size starts at 64 and doubles, so it stays a power of two and size - 1 works as a
        // mask. The 33rd entry makes it 128.
        m_buckets.assign(std::max<size_t>(64, m_buckets.size() * 2), -1);
        const size_t mask = m_buckets.size() - 1;
        for (size_t i = 0; i < m_hashes.size(); ++i) {
            int &head = m_buckets[m_hashes[i] & mask];
            m_next[i] = head;
            head = int(i);
        }
    }
    int &head = m_buckets[hash & (m_buckets.size() - 1)];
    m_hashes.push_back(hash);
    m_next.push_back(head);
    head = index;
}

RepeatCheck::Fields RepeatCheck::fieldsOf(const Layout &layout, QByteArrayView row) const
{
    // toString() copies the characters out before the temporary FieldText and its buffer are gone.
    auto text = [&](int i) { return FieldText(&layout[size_t(i)], row).view().toString(); };
    return { text(0), text(3), text(4), dayIn(layout[1], row), amountIn(layout[2], row).kopecks() };
}

// Rows with equal Fields must hash equal, or repeats() would pass over them; a change to how
// fieldsOf reads a value has to be matched here.
size_t RepeatCheck::hashOf(const Layout &layout, QByteArrayView row) const
{
    return qHashMulti(0, textHash(&layout[0], row), textHash(&layout[3], row),
        textHash(&layout[4], row), dayIn(layout[1], row), amountIn(layout[2], row).kopecks());
}

bool RepeatCheck::repeats(QByteArrayView row)
{
    const size_t hash = hashOf(m_layout, row);
    std::optional<Fields> fields;
    const int chain = m_buckets.empty() ? -1 : m_buckets[hash & (m_buckets.size() - 1)];
    for (int index = chain; index >= 0; index = m_next[size_t(index)]) {
        // Different hashes can share a bucket, so this cheap test comes before any decoding.
        if (m_hashes[size_t(index)] != hash)
            continue;
        if (!fields)
            fields = fieldsOf(m_layout, row);
        // With 1000 list rows and a kept width of 69, index 1002 is the third kept row, at byte
        // 138 of m_kept.
        const Fields seen = index < m_listRows
            ? fieldsOf(m_layout, m_list.bytesOf(index))
            : fieldsOf(m_keptLayout,
                QByteArrayView(m_kept).sliced(qsizetype(index - m_listRows) * m_keptWidth, m_keptWidth));
        // A repeat adds no entry of its own: the equal order already remembered will match later
        // ones too.
        if (seen == *fields)
            return true;
    }
    // One index and one slot in m_kept are added together; the lookup above relies on their
    // staying in step.
    remember(hash, int(m_hashes.size()));
    // Laid out by m_keptLayout, written in place.
    const qsizetype at = m_kept.size();
    m_kept.resize(at + m_keptWidth);
    char *kept = m_kept.data() + at;
    for (size_t i = 0; i < m_layout.size(); ++i) {
        const dbf::Field &f = m_layout[i];
        if (f.offset < 0)
            continue;
        char *out = kept + m_keptLayout[i].offset;
        // resize() leaves the new bytes unset, so a field that reaches past the row's end is
        // filled with blanks.
        if (qsizetype(f.offset) + f.width <= row.size())
            std::memcpy(out, row.constData() + f.offset, size_t(f.width));
        else
            std::memset(out, ' ', size_t(f.width));
    }
    return false;
}

QString RepeatCheck::title(QByteArrayView row) const
{
    auto value = [&](int i) {
        const dbf::Field &f = m_layout[size_t(i)];
        return f.offset < 0 ? QVariant() : dbf::decode(f, row);
    };
    QString out = QStringLiteral("№ ") + value(0).toString().trimmed();
    const QDate date = value(1).toDate();
    // Without a valid date the title runs straight on from number to amount.
    if (date.isValid())
        out += QStringLiteral(" от ") + date.toString(QStringLiteral("dd.MM.yyyy"));
    return out + QStringLiteral(", сумма ") + amountIn(m_layout[2], row).toString();
}

// Digits are gathered from the last to the first and written back to front: 150005 kopecks gather
// as "50.0051" and, in a field of width 10, come out as three blanks and "1500.05".
bool putAmountDigits(const dbf::Field &f, char *out, text::Money amount)
{
    if (f.type != 'N' || f.decimals != 2 || amount.isNegative())
        return false;
    char digits[24];
    int n = 0;
    qint64 k = amount.kopecks();
    for (int i = 0; i < 2; ++i, k /= 10)
        digits[n++] = char('0' + k % 10);
    digits[n++] = '.';
    // Runs at least once, so 5 kopecks become "0.05" and not ".05".
    do {
        digits[n++] = char('0' + k % 10);
        k /= 10;
    } while (k > 0);
    // Tested before `out` is touched, so a refused amount leaves the field as it was.
    if (n > f.width)
        return false;
    std::memset(out, ' ', size_t(f.width - n));
    for (int i = 0; i < n; ++i)
        out[f.width - 1 - i] = digits[i];
    return true;
}

} // namespace zrn::importing
