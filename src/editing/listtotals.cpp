/*
 * Keeps the sum of "sumd" up to date by mirroring the list: entry i of m_amounts belongs to row i,
 * and m_total is the sum of the entries. Each row signal patches one entry if the mirror's size
 * fits the list's row count, and otherwise everything is counted again. The constructor only
 * connects, so the totals stay empty until the first signal or a call of countAll.
 */
#include "editing/listtotals.h"

#include "platform/dataset/dataset.h"
#include "platform/text/money.h"
#include "printing/orderregister.h"

namespace zrn::editing {

using dataset::DataSet;

namespace {

qint64 kopecksAt(const DataSet &list, int row, int field)
{
    if (field < 0)
        return 0;
    const std::optional<text::Money> m = list.money(row, field);
    return m ? m->kopecks() : 0;
}

} // namespace

ListTotals::ListTotals(DataSet *list, std::function<void()> changed, QObject *parent)
    : QObject(parent)
    , m_list(list)
    , m_changed(std::move(changed))
{
    connect(list, &DataSet::reset, this, [this] { countAll(); });
    connect(list, &DataSet::rowInserted, this, [this, list](int row) {
        // The signal is expected once the row is in the list: 10 amounts against 11 rows is
        // patched, against 12 it is recounted.
        if (m_amounts.size() + 1 != list->rowCount() || row > m_amounts.size())
            return countAll();
        const qint64 k = kopecksAt(*list, row, list->fieldIndex(u"sumd"));
        m_amounts.insert(row, k);
        m_total += k;
        m_changed();
    });
    connect(list, &DataSet::rowRemoved, this, [this, list](int row) {
        if (m_amounts.size() - 1 != list->rowCount() || row >= m_amounts.size())
            return countAll();
        // The row has left the list by now, so its amount comes from the mirror.
        m_total -= m_amounts.takeAt(row);
        m_changed();
    });
    connect(list, &DataSet::rowChanged, this, [this, list](int row) {
        if (m_amounts.size() != list->rowCount() || row < 0 || row >= m_amounts.size())
            return countAll();
        const qint64 k = kopecksAt(*list, row, list->fieldIndex(u"sumd"));
        // An edit of another field ends here, without a call to `changed`.
        if (k == m_amounts.at(row))
            return;
        m_total += k - m_amounts.at(row);
        m_amounts[row] = k;
        m_changed();
    });
}

void ListTotals::countAll()
{
    m_amounts.clear();
    m_total = 0;
    if (m_list->isOpen()) {
        const int field = m_list->fieldIndex(u"sumd");
        // Without the field, each row still gets a zero, so that count() stays right.
        if (field >= 0)
            m_amounts = m_list->kopecksOfEveryRow(field);
        else
            m_amounts.fill(0, m_list->rowCount());
        for (const qint64 k : std::as_const(m_amounts))
            m_total += k;
    }
    m_changed();
}

qint64 ListTotals::sumOf(const QList<int> &rows, int *counted) const
{
    qint64 sum = 0;
    int count = 0;
    for (const int row : rows) {
        // Rows outside the list are skipped and not counted; a row given twice is added twice.
        if (row >= 0 && row < m_amounts.size()) {
            sum += m_amounts.at(row);
            ++count;
        }
    }
    *counted = count;
    return sum;
}

QString ListTotals::text(const QList<int> &marked) const
{
    if (marked.size() >= 2) {
        int counted = 0;
        const qint64 sum = sumOf(marked, &counted);
        return QStringLiteral("Выбрано: %1 на сумму %2").arg(counted).arg(printing::moneyText(sum));
    }
    return QStringLiteral("Всего: %1 на сумму %2").arg(count()).arg(printing::moneyText(m_total));
}

} // namespace zrn::editing
