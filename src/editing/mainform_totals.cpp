// The status bar's totals: the count and the sum of the orders marked in
// the list, or of every order shown when fewer than two are marked. The
// amounts are kept by ListTotals.

#include "editing/mainform.h"

#include "editing/listtotals.h"
#include "platform/dataset/listquery.h"
#include "platform/ui/dbgrid.h"
#include "printing/orderregister.h"
#include "store/zrn_dm.h"

#include <QItemSelectionModel>
#include <QLabel>
#include <QStatusBar>

namespace zrn::editing {

void TMainForm::setUpTotals()
{
    SBtotals = new QLabel(SB1List);
    SBtotals->setObjectName(QStringLiteral("SB1ListTotals"));
    SB1List->addPermanentWidget(SBtotals);

    m_totals = new ListTotals(m_dm.TAll, [this] { showTotals(); }, this);
    connect(DBGList1->selectionModel(), &QItemSelectionModel::selectionChanged, this,
        [this] { showTotals(); });
    m_totals->countAll();
}

void TMainForm::showTotals()
{
    const QList<int> marked = DBGList1->markedRows();
    if (marked.size() >= 2) {
        int count = 0;
        const qint64 sum = m_totals->sumOf(marked, &count);
        SBtotals->setText(QStringLiteral("Выбрано: %1 на сумму %2")
                              .arg(count)
                              .arg(printing::moneyText(sum)));
        return;
    }
    SBtotals->setText(QStringLiteral("Всего: %1 на сумму %2")
                          .arg(m_totals->count())
                          .arg(printing::moneyText(m_totals->total())));
}

} // namespace zrn::editing
