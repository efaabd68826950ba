#pragma once

#include <QList>
#include <QString>
#include <QStringList>
#include <QStringView>

#include <functional>
#include <optional>

namespace zrn::dataset {
class DataSet;
}

// The checks of a payment order's bank details, taxpayer numbers and tax
// fields. They only warn: the entry page colours a box that fails and asks
// at Save whether to save all the same, since a bank's directory or the
// rules may know better than these checks.
namespace zrn::editing {

// One problem of an order: the list field it is about ("lsa") and what is
// wrong, as the clerk reads it.
struct OrderProblem
{
    QString field;
    QString text;
};

// Exactly n decimal digits.
bool isDigits(QStringView text, int n);

// The central bank's control key of an account: the three-digit number of
// the bank (the BIC's last three digits, or for an account held at a
// settlement centre of the central bank "0" and the BIC's 5th and 6th
// digits) followed by the 20 digits of the account, weighted 7, 1, 3, 7, 1,
// 3 …, sum to a multiple of 10. False unless the BIC has 9 digits and the
// account 20.
bool accountKeyMatches(QStringView bic, QStringView account, bool atSettlementCentre);

// Whether the BIC names a settlement centre of the central bank (its last
// three digits are 000), where the accounts of its clients take the
// settlement-centre variant of the key.
bool isSettlementCentre(QStringView bic);

// A taxpayer number of 10 digits (an organisation) or 12 (a person) whose
// check digits are right.
bool innValid(QStringView inn);

// The order's fields as the document list names them (lower case); nullopt
// for a field the table does not have, which is then not checked.
using OrderValue = std::function<std::optional<QString>(const QString &field)>;

// Every problem of the order, in the order of the form: the payer's side,
// the payee's side, then the tax fields and the payment code. Empty fields
// are not checked, except the status, which a filled tax field needs.
QList<OrderProblem> checkOrder(const OrderValue &value);

// The problems of the list's current order, the fields the list lacks left
// unchecked; none without a current order.
QList<OrderProblem> checkCurrentOrder(const dataset::DataSet &list);

// The problems' texts, in their order.
QStringList problemTexts(const QList<OrderProblem> &problems);

// What the clerk hears of on leaving the box of `field`: its own problems,
// those of the fields in `alsoChecked` (a bank just filled from its BIC),
// and a missing status when the box was a tax field, since a filled tax
// field is what makes the status needed.
QStringList problemsOnLeaving(
    const QList<OrderProblem> &problems, const QString &field, const QStringList &alsoChecked);

} // namespace zrn::editing
