#include "import/orderbatch.h"

#include "platform/dataset/listquery.h"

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

RepeatCheck::RepeatCheck(const dataset::ListQuery &list)
    : m_list(list)
    , m_number(list.fieldIndex(u"ndoc"))
    , m_date(list.fieldIndex(u"date_doc"))
    , m_amount(list.fieldIndex(u"sumd"))
    , m_payer(list.fieldIndex(u"lsa"))
    , m_payee(list.fieldIndex(u"lsb"))
{
    auto text = [&list](int row, int f) { return f < 0 ? QString() : list.text(row, f); };
    m_seen.reserve(list.rowCount());
    for (int row = 0; row < list.rowCount(); ++row) {
        m_seen.insert(orderKey(text(row, m_number),
            m_date < 0 ? QDate() : list.value(row, m_date).toDate(),
            m_amount < 0 ? text::Money() : list.money(row, m_amount).value_or(text::Money()),
            text(row, m_payer), text(row, m_payee)));
    }
}

// The amount of a row by its digits; no value is none.
text::Money RepeatCheck::amountOf(const QByteArray &row) const
{
    text::Money m;
    if (m_amount >= 0)
        dbf::decodeMoney(m_list.field(m_amount), row, m);
    return m;
}

QString RepeatCheck::keyOf(const QByteArray &row) const
{
    auto value = [&](int f) { return f < 0 ? QVariant() : dbf::decode(m_list.field(f), row); };
    return orderKey(value(m_number).toString(), value(m_date).toDate(), amountOf(row),
        value(m_payer).toString(), value(m_payee).toString());
}

bool RepeatCheck::repeats(const QByteArray &row)
{
    const QString key = keyOf(row);
    if (m_seen.contains(key))
        return true;
    m_seen.insert(key);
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
