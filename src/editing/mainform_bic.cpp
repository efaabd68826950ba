// The bank of a BIC typed on the entry page: leaving a side's BIC box with
// a new nine-digit BIC fills that side's bank from the directory, as a
// choice in the bank search does.

#include "editing/mainform.h"

#include "editing/bankbybic.h"
#include "editing/ordercheck.h"
#include "platform/ui/dbcontrols.h"
#include "store/tables.h"
#include "store/zrn_dm.h"

#include <QEvent>

namespace zrn::editing {

namespace {

// Notes what a watched box holds as the focus enters it.
class FocusEntries : public QObject
{
public:
    FocusEntries(QObject *parent, std::function<void(QWidget *)> entered)
        : QObject(parent)
        , m_entered(std::move(entered))
    {
        setObjectName(QStringLiteral("BicEntries"));
    }
    void watch(QWidget *box) { box->installEventFilter(this); }

protected:
    bool eventFilter(QObject *watched, QEvent *event) override
    {
        if (event->type() == QEvent::FocusIn && watched->isWidgetType())
            m_entered(static_cast<QWidget *>(watched));
        return false;
    }

private:
    std::function<void(QWidget *)> m_entered;
};

} // namespace

void TMainForm::setUpBankFromBic()
{
    m_banks = std::make_unique<BankByBic>(store::TDM1::bankPath(store::BankFile));
    auto *entries = new FocusEntries(this, [this](QWidget *box) {
        if (auto *edit = qobject_cast<ui::DBEdit *>(box))
            m_bicAtEntry.insert(box, edit->text().trimmed());
    });
    entries->watch(DBEbikA);
    entries->watch(DBEbikb);
}

TMainForm::BicFill TMainForm::BankFromTypedBic(QWidget *box)
{
    BicFill out;
    if (box != DBEbikA && box != DBEbikb)
        return out;
    const auto *edit = static_cast<ui::DBEdit *>(box);
    const QString bic = edit->text().trimmed();
    // Walking through a BIC that was there already keeps the bank as it is
    // (the clerk may have corrected its name).
    if (!m_bicAtEntry.contains(box) || m_bicAtEntry.value(box) == bic || !isDigits(bic, 9))
        return out;
    m_bicAtEntry.insert(box, bic);
    const BankByBic::Fill fill = m_banks->fill(*m_dm.TAll, box == DBEbikA, bic);
    if (fill.filled)
        DocModified = true;
    out.checked = fill.checked;
    out.notes = fill.notes;
    return out;
}

} // namespace zrn::editing
