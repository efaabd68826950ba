#pragma once

#include <QDate>
#include <QString>
#include <QStringList>

namespace zrn::dataset {
class ListQuery;
}
namespace zrn::exchange {
struct Read;
}

namespace zrn::importing {

// What marking the orders paid from a bank's statement did.
struct PaidMarks
{
    int marked = 0;   // orders given the statement's date debited
    int kept = 0;     // orders that held that date already
    // The statement's outgoing documents that match no order of the list
    // (or carry no date debited), each "№ 12 от 01.12.2026, сумма 1500.00,
    // строка 17".
    QStringList unmatched;
    // The orders of the statement's period, paid from its accounts, that it
    // does not show and that no statement has shown paid before.
    QStringList notShown;
    // False when the statement names no whole period: then no order is
    // named in notShown.
    bool periodKnown = false;
};

// True when the list can keep the date debited (tables made before it lack
// the field until "zornik-setup --upgrade").
bool canMarkPaid(const dataset::ListQuery &list);

// Gives each order of `list` that an outgoing document of the statement
// `read` shows debited the document's date debited ("ДатаСписано"), as a
// pending change of that field alone; the caller applies them. An order
// matches a document with the same number, date, amount (to the kopeck) and
// payer's and payee's accounts, the match RepeatCheck makes; each document
// marks one order, so a payment made twice marks two. Of several orders
// alike, one that holds the same date already is taken first (a statement
// imported again changes nothing), then one not marked yet. Incoming
// documents are passed over. Throws DbError when the list has no field for
// the date.
PaidMarks markPaid(dataset::ListQuery &list, const exchange::Read &read);

} // namespace zrn::importing
