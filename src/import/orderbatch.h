#pragma once

#include "import/importprogress.h"
#include "platform/dbf/table.h"
#include "platform/text/money.h"

#include <QByteArray>
#include <QDate>
#include <QList>
#include <QSet>
#include <QString>

#include <optional>

namespace zrn::dataset {
class ListQuery;
}

namespace zrn::importing {

// What every import of payment orders does around its rows. The window's
// controls let go of the list while the orders go in and read it once
// afterwards (following every field of every order would cost many times the
// import itself); the list is re-sorted by n_rec and stays so; the numbers
// are read and the rows written under the table's write lock, so that a
// second copy of the program cannot take the same numbers; the rows join the
// list together, when the file is through or when it fails, so that the
// orders before a failure stay pending.
class OrderBatch
{
public:
    OrderBatch(dataset::ListQuery &list, ListControls *controls);
    ~OrderBatch();
    OrderBatch(const OrderBatch &) = delete;
    OrderBatch &operator=(const OrderBatch &) = delete;

    // A new row with the list's blank values.
    const QByteArray &blank() const { return m_blank; }
    // The number the next row takes: after the largest in the list and in
    // the table.
    double nextNumber() const { return double(m_number + 1); }
    // A row numbered nextNumber(), waiting to join the list.
    void add(const QByteArray &row);
    // The rows added so far join the list.
    void flush();

private:
    dataset::ListQuery &m_list;
    ListControls *m_controls;
    std::optional<dbf::Table::WriteLock> m_lock;
    qint64 m_number = 0;
    QByteArray m_blank;
    QList<QByteArray> m_rows;
};

// What makes two orders one and the same for RepeatCheck and for the
// statement's marks, as one text.
QString orderKey(const QString &number, const QDate &date, text::Money amount,
    const QString &payer, const QString &payee);

// The orders a clerk takes for one and the same: the same number, date,
// amount (to the kopeck) and payer's and payee's accounts. A file imported a
// second time, or one that holds a document twice, repeats orders.
class RepeatCheck
{
public:
    // Knows every order in the list now.
    explicit RepeatCheck(const dataset::ListQuery &list);

    // True when `row` (a row of the list's layout) repeats an order of the
    // list or a row checked before; it is remembered either way.
    bool repeats(const QByteArray &row);
    // "№ 12 от 01.12.2026, сумма 1500.00" of a row.
    QString title(const QByteArray &row) const;

private:
    QString keyOf(const QByteArray &row) const;
    text::Money amountOf(const QByteArray &row) const;

    const dataset::ListQuery &m_list;
    int m_number, m_date, m_amount, m_payer, m_payee;
    QSet<QString> m_seen;
};

} // namespace zrn::importing
