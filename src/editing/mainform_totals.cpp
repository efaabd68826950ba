// The status bar's totals: the count and the sum of the orders marked in
// the list, or of every order shown when fewer than two are marked. The
// amounts are kept by ListTotals.

#include "editing/mainform.h"

#include "editing/listtotals.h"
#include "platform/dataset/listquery.h"
#include "platform/ui/dbgrid.h"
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
    SBtotals->setText(m_totals->text(DBGList1->markedRows()));
}

} // namespace zrn::editing
