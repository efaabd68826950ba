/*
 * Matches the outgoing orders read from a bank statement with the rows of an order list and writes
 * the date debited into the matched rows. The rows are first indexed by orderKey, then each
 * outgoing order with a valid date debited claims at most one row, and the claims are posted once
 * matching is over. The set of claimed rows ties the stages together: it stops two documents from
 * sharing a row and later keeps claimed rows out of the report of orders the statement does not
 * show.
 */
#include "import/paidmarks.h"

#include "exchange/clientbank.h"
#include "import/orderbatch.h"
#include "platform/dataset/listquery.h"
#include "platform/error.h"
#include "platform/text/money.h"
#include "store/tables.h"

#include <QHash>
#include <QList>
#include <QSet>

#include <optional>

namespace zrn::importing {

namespace {

QString money(const std::optional<text::Money> &amount)
{
    return amount ? amount->toString() : QStringLiteral("0.00");
}

// A value that is absent or holds another type gives nullopt; the caller chooses what stands in
// for it.
std::optional<text::Money> amountOf(const exchange::Order &doc)
{
    const QVariant v = doc.value(QStringLiteral("sumd"));
    if (v.metaType() == QMetaType::fromType<text::Money>())
        return v.value<text::Money>();
    return std::nullopt;
}

QString dayText(const QDate &date) { return date.toString(QStringLiteral("dd.MM.yyyy")); }

} // namespace

bool canMarkPaid(const dataset::ListQuery &list)
{
    return list.fieldIndex(store::PaidDateField) >= 0;
}

PaidMarks markPaid(dataset::ListQuery &list, const exchange::Read &read)
{
    // The field indexes are all looked up before the first edit, so a missing field throws while
    // the list is still untouched.
    const int paid = list.fieldIndex(store::PaidDateField);
    if (paid < 0)
        throw DbError(QStringLiteral("В таблице документов нет поля DATE_SP для даты списания: "
                                     "обновите таблицы (zornik-setup --upgrade ПАПКА)"));
    const int number = list.fieldIndexOrThrow(u"ndoc");
    const int date = list.fieldIndexOrThrow(u"date_doc");
    const int amount = list.fieldIndexOrThrow(u"sumd");
    const int payer = list.fieldIndexOrThrow(u"lsa");
    const int payee = list.fieldIndexOrThrow(u"lsb");

    // The orders by what makes them alike, each key's rows in list order.
    QHash<QString, QList<int>> byKey;
    byKey.reserve(list.rowCount());
    // An amount missing from a row counts as a default Money in the key. The lookup below does the
    // same for the document, so two missing amounts still agree.
    for (int row = 0; row < list.rowCount(); ++row)
        byKey[orderKey(list.text(row, number), list.value(row, date).toDate(),
                  list.money(row, amount).value_or(text::Money()), list.text(row, payer),
                  list.text(row, payee))]
            .append(row);

    PaidMarks out;
    QSet<int> shown;
    QList<std::pair<int, QDate>> marks;
    for (int i = 0; i < read.orders.size(); ++i) {
        if (!read.outgoing.value(i))
            continue;
        const exchange::Order &doc = read.orders.at(i);
        const std::optional<text::Money> sum = amountOf(doc);
        const QString title = exchange::orderTitle(doc) + QStringLiteral(", сумма ") + money(sum)
            + QStringLiteral(", строка ") + QString::number(read.lines.value(i));
        const QDate debited = read.debited.value(i);
        if (!debited.isValid()) {
            out.unmatched << title + QStringLiteral(": нет даты списания");
            continue;
        }
        const QList<int> rows = byKey.value(orderKey(doc.value(QStringLiteral("ndoc")).toString(),
            doc.value(QStringLiteral("date_doc")).toDate(), sum.value_or(text::Money()),
            doc.value(QStringLiteral("lsa")).toString(), doc.value(QStringLiteral("lsb")).toString()));
        int chosen = -1;
        // Pass 0 wants the same date, pass 1 a row without a date, and pass 2 takes what is left,
        // replacing another date. With two rows alike, one dated 01.12 and one blank, a document
        // of 01.12 keeps the first; a second of 02.12 skips that claimed row and marks the blank
        // one.
        for (int pass = 0; pass < 3 && chosen < 0; ++pass) {
            for (int row : rows) {
                if (shown.contains(row))
                    continue;
                const QDate had = list.value(row, paid).toDate();
                if ((pass == 0 && had == debited) || (pass == 1 && !had.isValid()) || pass == 2) {
                    chosen = row;
                    break;
                }
            }
        }
        if (chosen < 0) {
            out.unmatched << title;
            continue;
        }
        // Claimed even when the date needs no change, or a second payment alike would count the
        // same row again.
        shown.insert(chosen);
        if (list.value(chosen, paid).toDate() == debited)
            ++out.kept;
        else
            marks.append({chosen, debited});
    }

    // A post keeps each row where it is, so the indexes hold throughout.
    for (const auto &[row, day] : std::as_const(marks)) {
        list.setCurrentRow(row);
        list.edit();
        list.setValue(store::PaidDateField, day);
        list.post();
        ++out.marked;
    }

    out.periodKnown = read.from.isValid() && read.to.isValid();
    if (out.periodKnown) {
        const QSet<QString> accounts(read.accounts.cbegin(), read.accounts.cend());
        for (int row = 0; row < list.rowCount(); ++row) {
            const QDate day = list.value(row, date).toDate();
            if (shown.contains(row) || !day.isValid() || day < read.from || day > read.to
                || list.value(row, paid).toDate().isValid())
                continue;
            // An empty account set switches the payer test off instead of shutting out all rows.
            if (!accounts.isEmpty() && !accounts.contains(list.text(row, payer).trimmed()))
                continue;
            out.notShown << QStringLiteral("№ ") + list.text(row, number).trimmed()
                    + QStringLiteral(" от ") + dayText(day) + QStringLiteral(", сумма ")
                    + money(list.money(row, amount));
        }
    }
    return out;
}

} // namespace zrn::importing
