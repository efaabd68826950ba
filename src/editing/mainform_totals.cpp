// The status bar's totals: the count and the sum of the orders marked in
// the list, or of every order shown when fewer than two are marked. Each
// row's amount is kept in kopecks beside the list and follows its changes
// one row at a time, so typing into an order never sums the whole list.

#include "editing/mainform.h"

#include "platform/dataset/listquery.h"
#include "platform/ui/dbgrid.h"
#include "printing/orderregister.h"
#include "store/zrn_dm.h"

#include <QItemSelectionModel>
#include <QLabel>
#include <QStatusBar>

#include <cmath>

namespace zrn::editing {

using dataset::DataSet;

namespace {

qint64 kopecksAt(const DataSet &list, int row, int field)
{
    if (field < 0)
        return 0;
    const QVariant v = list.value(row, field);
    return v.isNull() ? 0 : printing::toKopecks(v.toDouble());
}

} // namespace

void TMainForm::setUpTotals()
{
    SBtotals = new QLabel(SB1List);
    SBtotals->setObjectName(QStringLiteral("SB1ListTotals"));
    SB1List->addPermanentWidget(SBtotals);

    DataSet *list = m_dm.TAll;
    connect(list, &DataSet::reset, this, [this] { countAllAmounts(); });
    connect(list, &DataSet::rowInserted, this, [this, list](int row) {
        if (m_amounts.size() + 1 != list->rowCount() || row > m_amounts.size())
            return countAllAmounts();
        const qint64 k = kopecksAt(*list, row, list->fieldIndex(u"sumd"));
        m_amounts.insert(row, k);
        m_amountTotal += k;
        showTotals();
    });
    connect(list, &DataSet::rowRemoved, this, [this, list](int row) {
        if (m_amounts.size() - 1 != list->rowCount() || row >= m_amounts.size())
            return countAllAmounts();
        m_amountTotal -= m_amounts.takeAt(row);
        showTotals();
    });
    connect(list, &DataSet::rowChanged, this, [this, list](int row) {
        if (m_amounts.size() != list->rowCount() || row < 0 || row >= m_amounts.size())
            return countAllAmounts();
        const qint64 k = kopecksAt(*list, row, list->fieldIndex(u"sumd"));
        if (k == m_amounts.at(row))
            return;
        m_amountTotal += k - m_amounts.at(row);
        m_amounts[row] = k;
        showTotals();
    });
    connect(DBGList1->selectionModel(), &QItemSelectionModel::selectionChanged, this,
        [this] { showTotals(); });
    countAllAmounts();
}

void TMainForm::countAllAmounts()
{
    const DataSet *list = m_dm.TAll;
    m_amounts.clear();
    m_amountTotal = 0;
    if (list->isOpen()) {
        const int field = list->fieldIndex(u"sumd");
        m_amounts.reserve(list->rowCount());
        for (int row = 0; row < list->rowCount(); ++row) {
            const qint64 k = kopecksAt(*list, row, field);
            m_amounts.append(k);
            m_amountTotal += k;
        }
    }
    showTotals();
}

void TMainForm::showTotals()
{
    const QList<int> marked = DBGList1->markedRows();
    if (marked.size() >= 2) {
        qint64 sum = 0;
        int count = 0;
        for (const int row : marked) {
            if (row >= 0 && row < m_amounts.size()) {
                sum += m_amounts.at(row);
                ++count;
            }
        }
        SBtotals->setText(QStringLiteral("Выбрано: %1 на сумму %2")
                              .arg(count)
                              .arg(printing::moneyText(sum)));
        return;
    }
    SBtotals->setText(QStringLiteral("Всего: %1 на сумму %2")
                          .arg(m_amounts.size())
                          .arg(printing::moneyText(m_amountTotal)));
}

} // namespace zrn::editing
