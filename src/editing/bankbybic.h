#pragma once

#include <QString>
#include <QStringList>

#include <memory>
#include <optional>

namespace zrn::dataset {
class ListQuery;
}
namespace zrn::books {
class BankDirectory;
}

namespace zrn::editing {

// Fills a side of the current order with the bank of a BIC from the bank
// directory, as a choice in the bank search does.
class BankByBic
{
public:
    explicit BankByBic(const QString &directoryPath);
    ~BankByBic();

    struct Fill
    {
        // The fields whose checks the clerk is to hear of now.
        QStringList checked;
        // For the status bar: a BIC not in the directory, a directory long
        // not refreshed (named once), a directory not read.
        QStringList notes;
        // The order's bank was written.
        bool filled = false;
    };
    // The payer's side or the payee's of the list's current order; nothing
    // without a current order.
    Fill fill(dataset::ListQuery &list, bool payer, const QString &bic);

    // The BIC a side's box holds as the focus enters it.
    void entered(bool payer, const QString &bic) { m_atEntry[payer ? 0 : 1] = bic; }
    // The side's box left holding `bic`: filled as by fill() when the box was
    // entered and the BIC is a new one of nine digits. Walking through a BIC
    // that was there already keeps the bank as it is (the clerk may have
    // corrected its name).
    Fill left(dataset::ListQuery &list, bool payer, const QString &bic);

private:
    std::unique_ptr<books::BankDirectory> m_banks;
    bool m_ageTold = false;
    std::optional<QString> m_atEntry[2];
};

} // namespace zrn::editing
