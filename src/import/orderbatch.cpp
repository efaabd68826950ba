#include "import/orderbatch.h"

#include "platform/dataset/listquery.h"
#include "platform/text/codepage.h"

#include <optional>

namespace zrn::importing {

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

void OrderBatch::flush()
{
    m_list.appendPostedRows(m_rows);
    m_rows.clear();
}

QString orderKey(const QString &number, const QDate &date, text::Money amount,
    const QString &payer, const QString &payee)
{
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
        if (!f)
            return;
        if (f->type == 'C' && f->offset >= 0 && f->width >= 0 && f->width <= Room
            && qsizetype(f->offset) + f->width <= row.size()) {
            // The padding dropped as the table's reader drops it, blanks and NULs.
            QByteArrayView v = row.sliced(f->offset, f->width);
            while (!v.isEmpty() && (v.back() == ' ' || v.back() == '\0'))
                v.chop(1);
            text::fromCp1251(v, reinterpret_cast<QChar *>(m_buffer));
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

} // namespace

RepeatCheck::RepeatCheck(const dataset::ListQuery &list)
    : m_list(list)
    , m_number(list.fieldIndex(u"ndoc"))
    , m_date(list.fieldIndex(u"date_doc"))
    , m_amount(list.fieldIndex(u"sumd"))
    , m_payer(list.fieldIndex(u"lsa"))
    , m_payee(list.fieldIndex(u"lsb"))
{
    m_listRows = list.rowCount();
    m_seen.reserve(m_listRows);
    for (int row = 0; row < m_listRows; ++row)
        m_seen.insert(hashOf(list.bytesOf(row)), row);
}

QByteArrayView RepeatCheck::rowAt(int index) const
{
    return index < m_listRows ? m_list.bytesOf(index) : QByteArrayView(m_rows.at(index - m_listRows));
}

// The amount of a row by its digits; no value is none.
text::Money RepeatCheck::amountOf(QByteArrayView row) const
{
    text::Money m;
    if (m_amount >= 0)
        dbf::decodeMoney(m_list.field(m_amount), row, m);
    return m;
}

// The Julian day of the row's date, 0 for none.
qint64 RepeatCheck::dayOf(QByteArrayView row) const
{
    double day = 0;
    if (m_date < 0 || m_list.field(m_date).type != 'D' || !dbf::decodeNumber(m_list.field(m_date), row, day))
        return 0;
    return qint64(day);
}

RepeatCheck::Fields RepeatCheck::fieldsOf(QByteArrayView row) const
{
    auto text = [&](int f) {
        return FieldText(f < 0 ? nullptr : &m_list.field(f), row).view().toString();
    };
    return { text(m_number), text(m_payer), text(m_payee), dayOf(row), amountOf(row).kopecks() };
}

size_t RepeatCheck::hashOf(QByteArrayView row) const
{
    auto field = [&](int f) { return f < 0 ? nullptr : &m_list.field(f); };
    const FieldText number(field(m_number), row), payer(field(m_payer), row),
        payee(field(m_payee), row);
    return qHashMulti(0, number.view(), payer.view(), payee.view(), dayOf(row), amountOf(row).kopecks());
}

bool RepeatCheck::repeats(const QByteArray &row)
{
    const size_t hash = hashOf(row);
    std::optional<Fields> fields;
    for (auto it = m_seen.constFind(hash); it != m_seen.cend() && it.key() == hash; ++it) {
        if (!fields)
            fields = fieldsOf(row);
        if (fieldsOf(rowAt(it.value())) == *fields)
            return true;
    }
    m_seen.insert(hash, m_listRows + int(m_rows.size()));
    m_rows.append(row);
    return false;
}

QString RepeatCheck::title(const QByteArray &row) const
{
    auto value = [&](int f) { return f < 0 ? QVariant() : dbf::decode(m_list.field(f), row); };
    QString out = QStringLiteral("№ ") + value(m_number).toString().trimmed();
    const QDate date = value(m_date).toDate();
    if (date.isValid())
        out += QStringLiteral(" от ") + date.toString(QStringLiteral("dd.MM.yyyy"));
    return out + QStringLiteral(", сумма ") + amountOf(row).toString();
}

} // namespace zrn::importing
