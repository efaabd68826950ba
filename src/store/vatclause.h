#pragma once

#include <QString>
#include <QtGlobal>

#include <optional>

namespace zrn::store {

// The purpose of an order with the clause of the VAT contained in its amount
// at the rate, "<opening> <rubles>,<kopecks>", on a line of its own; nothing
// when that VAT is zero. A clause that already ends the purpose (a copy
// whose amount changed) gives way to the new one, so a purpose never states
// two VAT amounts. A rate of -100 and a VAT beyond the whole numbers fail
// with the errors the old program gave.
std::optional<QString> purposeWithVatClause(
    const QString &purpose, double amount, qint64 rate, const QString &opening);

} // namespace zrn::store
