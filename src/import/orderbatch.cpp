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

} // namespace zrn::importing
