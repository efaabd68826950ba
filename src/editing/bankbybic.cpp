/*
 * Looks up a BIC in the bank directory and writes the bank found into the payer's or the payee's
 * fields of the current order. A box reports its BIC on entry and again on leaving; left() calls
 * fill() only when the two differ and the new one is well formed. The result carries the fields to
 * check and the notes to show, so nothing is displayed from here.
 */
#include "editing/bankbybic.h"

#include "books/bankdirectory.h"
#include "editing/ordercheck.h"
#include "platform/dataset/listquery.h"
#include "platform/error.h"
#include "platform/text/formats.h"

#include <QDate>

namespace zrn::editing {

namespace {

// A directory older than this is named to the clerk once a run.
constexpr int StaleDays = 30;

// The order's field names for one side. The account is only named for checking; fill() does not
// write it.
struct BankSide
{
    const char *bic, *name, *corrAccount, *town, *account;
};

} // namespace

BankByBic::BankByBic(const QString &directoryPath)
    : m_banks(std::make_unique<books::BankDirectory>(directoryPath))
{
}

BankByBic::~BankByBic() = default;

BankByBic::Fill BankByBic::fill(dataset::ListQuery &list, bool payer, const QString &bic)
{
    Fill out;
    if (!list.isOpen() || list.currentRow() < 0)
        return out;
    const BankSide side = payer ? BankSide { "bica", "name_ba", "ksa", "citya", "lsa" }
                                : BankSide { "bicb", "name_bb", "ksb", "cityb", "lsb" };
    // The side's accounts are checked against the new BIC at once.
    out.checked = { QString::fromLatin1(side.corrAccount), QString::fromLatin1(side.account) };

    std::optional<books::BankEntry> bank;
    QDate changed;
    try {
        bank = m_banks->find(bic);
        changed = m_banks->lastChange();
    } catch (const Error &e) {
        // The order is left untouched, but the caller still gets the fields to check.
        out.notes << QStringLiteral("Справочник банков не прочитан: ") + e.text();
        return out;
    }
    if (bank) {
        list.edit();
        list.setValue(QString::fromLatin1(side.bic), bank->bic);
        list.setValue(QString::fromLatin1(side.name), bank->name);
        list.setValue(QString::fromLatin1(side.corrAccount), bank->corrAccount);
        list.setValue(QString::fromLatin1(side.town), bank->town);
        list.post();
        out.filled = true;
    } else {
        out.notes << QStringLiteral("БИК ") + bic + QStringLiteral(" нет в справочнике банков");
    }
    // With the limit of 30, a directory 30 days old passes and one of 31 days is named. m_ageTold
    // then keeps this object from saying it again.
    if (!m_ageTold && changed.isValid() && changed.daysTo(QDate::currentDate()) > StaleDays) {
        m_ageTold = true;
        out.notes << QStringLiteral("Справочник банков не обновлялся с ")
                + text::dateToString(changed)
                + QStringLiteral(": обновите его (Настройки → База Данных → Импорт справочников "
                                 "→ «Начать импорт»)");
    }
    return out;
}

BankByBic::Fill BankByBic::left(dataset::ListQuery &list, bool payer, const QString &bic)
{
    std::optional<QString> &atEntry = m_atEntry[payer ? 0 : 1];
    // No value means the box was never entered. Slot 0 is the payer's, slot 1 the payee's.
    if (!atEntry || *atEntry == bic || !isDigits(bic, 9))
        return {};
    // Stored before the fill, so leaving the box again with the same BIC does not overwrite the
    // bank a second time.
    atEntry = bic;
    return fill(list, payer, bic);
}

} // namespace zrn::editing
