#pragma once

#include "import/importprogress.h"
#include "platform/dbf/table.h"
#include "platform/text/money.h"

#include <QByteArray>
#include <QDate>
#include <QHash>
#include <QList>
#include <QSet>

#include <array>
#include <QString>

#include <optional>
#include <vector>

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
// An amount into a number field of two decimals as the engine writes it, at
// the field's first byte `out`: its digits right-aligned, the point before
// the kopecks (the imports write their rows' amounts so, by their digits,
// without a detour through a double). False, nothing written, for one the
// engine is left to write or to refuse: negative, too wide, another field.
bool putAmountDigits(const dbf::Field &f, char *out, text::Money amount);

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
    // `count` rows laid one after another in `rows`, numbered nextNumber()
    // onward, waiting to join the list after the rows added before them.
    void add(const QByteArray &rows, int count);
    // The rows added so far join the list.
    void flush();

private:
    dataset::ListQuery &m_list;
    ListControls *m_controls;
    std::optional<dbf::Table::WriteLock> m_lock;
    qint64 m_number = 0;
    QByteArray m_blank;
    QList<QByteArray> m_rows;
    QByteArray m_block;
    int m_blockRows = 0;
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
    // Knows every order in the list now; the list is not to change while
    // the check is in use.
    explicit RepeatCheck(const dataset::ListQuery &list);

    // True when `row` (a row of the list's layout) repeats an order of the
    // list or a row checked before; it is remembered either way.
    bool repeats(QByteArrayView row);
    // "№ 12 от 01.12.2026, сумма 1500.00" of a row.
    QString title(QByteArrayView row) const;

private:
    // The five values that make an order, as orderKey compares them.
    struct Fields
    {
        QString number, payer, payee;
        qint64 day = 0, kopecks = 0;
        bool operator==(const Fields &o) const
        {
            return day == o.day && kopecks == o.kopecks && number == o.number && payer == o.payer
                && payee == o.payee;
        }
    };
    // Where the five values lie in a row: number, date, amount, payer's and
    // payee's accounts; an offset below 0 for a field the list lacks.
    using Layout = std::array<dbf::Field, 5>;
    Fields fieldsOf(const Layout &layout, QByteArrayView row) const;
    // A hash of fieldsOf(row), read from the row's bytes without a text on
    // the heap: most rows repeat nothing, and a whole file is checked.
    size_t hashOf(const Layout &layout, QByteArrayView row) const;

    const dataset::ListQuery &m_list;
    Layout m_layout;
    // The checked rows keep only their five values' bytes, one after
    // another in m_kept, laid out by m_keptLayout: the rows themselves are
    // the caller's to change.
    Layout m_keptLayout;
    int m_keptWidth = 0;
    QByteArray m_kept;
    int m_listRows = 0;
    // By hash, the index of every row remembered, the list's rows first;
    // rows that differ may share a hash. A chained table in three arrays:
    // a hundred thousand rows are no hundred thousand nodes to make and
    // free.
    void remember(size_t hash, int index);
    std::vector<size_t> m_hashes; // by index
    std::vector<int> m_next; // by index: the one remembered before it in its bucket, or -1
    std::vector<int> m_buckets; // the last index remembered in each, or -1
    
};

} // namespace zrn::importing
