// The bank of a BIC typed on the entry page: leaving a side's BIC box with
// a new nine-digit BIC fills that side's bank from the directory, as a
// choice in the bank search does.

#include "editing/mainform.h"

#include "books/bankdirectory.h"
#include "editing/ordercheck.h"
#include "platform/error.h"
#include "platform/text/formats.h"
#include "platform/ui/dbcontrols.h"
#include "store/tables.h"
#include "store/zrn_dm.h"

#include <QEvent>

namespace zrn::editing {

namespace {

// A directory older than this is named to the clerk once a run.
constexpr int StaleDays = 30;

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

struct BankSide
{
    const char *bic, *name, *corrAccount, *town, *account;
};

} // namespace

void TMainForm::setUpBankFromBic()
{
    m_banks = std::make_unique<books::BankDirectory>(store::TDM1::bankPath(store::BankFile));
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
    dataset::ListQuery *list = m_dm.TAll;
    if (!list->isOpen() || list->currentRow() < 0)
        return out;
    const BankSide side = box == DBEbikA ? BankSide { "bica", "name_ba", "ksa", "citya", "lsa" }
                                         : BankSide { "bicb", "name_bb", "ksb", "cityb", "lsb" };
    // The side's accounts are checked against the new BIC at once.
    out.checked = { QString::fromLatin1(side.corrAccount), QString::fromLatin1(side.account) };

    std::optional<books::BankEntry> bank;
    QDate changed;
    try {
        bank = m_banks->find(bic);
        changed = m_banks->lastChange();
    } catch (const Error &e) {
        out.notes << QStringLiteral("Справочник банков не прочитан: ") + e.text();
        return out;
    }
    if (bank) {
        list->edit();
        list->setValue(QString::fromLatin1(side.bic), bank->bic);
        list->setValue(QString::fromLatin1(side.name), bank->name);
        list->setValue(QString::fromLatin1(side.corrAccount), bank->corrAccount);
        list->setValue(QString::fromLatin1(side.town), bank->town);
        list->post();
        DocModified = true;
    } else {
        out.notes << QStringLiteral("БИК ") + bic + QStringLiteral(" нет в справочнике банков");
    }
    if (!m_bankAgeTold && changed.isValid() && changed.daysTo(QDate::currentDate()) > StaleDays) {
        m_bankAgeTold = true;
        out.notes << QStringLiteral("Справочник банков не обновлялся с ")
                + text::dateToString(changed)
                + QStringLiteral(": обновите его (Настройки → База Данных → Импорт справочников "
                                 "→ «Начать импорт»)");
    }
    return out;
}

} // namespace zrn::editing
