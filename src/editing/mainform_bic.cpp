// The bank of a BIC typed on the entry page: leaving a side's BIC box with
// a new nine-digit BIC fills that side's bank from the directory, as a
// choice in the bank search does.

#include "editing/mainform.h"

#include "editing/bankbybic.h"
#include "editing/entrykeys.h"
#include "platform/ui/dbcontrols.h"
#include "store/tables.h"
#include "store/zrn_dm.h"

namespace zrn::editing {

void TMainForm::setUpBankFromBic()
{
    m_banks = std::make_unique<BankByBic>(store::TDM1::bankPath(store::BankFile));
    auto *entries = new BoxEntries(this, [this](QWidget *box) {
        if (auto *edit = qobject_cast<ui::DBEdit *>(box))
            m_banks->entered(box == DBEbikA, edit->text().trimmed());
    });
    entries->setObjectName(QStringLiteral("BicEntries"));
    entries->watch(DBEbikA);
    entries->watch(DBEbikb);
}

BankByBic::Fill TMainForm::BankFromTypedBic(QWidget *box)
{
    if (box != DBEbikA && box != DBEbikb)
        return {};
    const QString bic = static_cast<ui::DBEdit *>(box)->text().trimmed();
    const BankByBic::Fill fill = m_banks->left(*m_dm.TAll, box == DBEbikA, bic);
    if (fill.filled)
        DocModified = true;
    return fill;
}

} // namespace zrn::editing
