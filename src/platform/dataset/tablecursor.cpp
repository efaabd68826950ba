/*
 * Shows a table's live records as rows and writes edits through to the file. Loading tags each row
 * with its record index, and posts and deletes find their record by that tag, since skipped
 * deleted records make row numbers differ: with record 1 of 0 to 2 deleted, the tags are 0 and 2.
 */
#include "platform/dataset/tablecursor.h"

#include "platform/error.h"

#include <exception>

namespace zrn::dataset {

TableCursor::TableCursor(QObject *parent)
    : DataSet(parent)
{
}

TableCursor::~TableCursor() = default;

void TableCursor::open()
{
    if (isOpen())
        return;
    m_table.open(m_path, dbf::Table::Mode::Shared);
    try {
        load();
    } catch (const Error &) {
        m_table.close();
        throw;
    }
}

// The rows point into one read of the whole file; each keeps its record's
// index as its tag.
void TableCursor::load()
{
    QByteArray all = m_table.readAll();
    const int length = m_table.recordLength();
    const int count = length > 0 ? int(all.size() / length) : 0;
    QList<Row> rows;
    rows.reserve(count);
    for (int i = 0; i < count; ++i) {
        const char *record = all.constData() + qsizetype(i) * length;
        if (record[0] != '*')
            rows.append(Row { QByteArray::fromRawData(record, length), i });
    }
    // The rows borrow the buffer's bytes without owning them, so the buffer is handed over along
    // with them.
    setOpened(m_table.fields(), std::move(all), std::move(rows), -1);
}

void TableCursor::close()
{
    setClosed();
    m_table.close();
}

void TableCursor::emptyTable()
{
    checkOpen();
    const Frozen frozen(*this);
    // Without this, the open() below would return early and keep the old rows.
    close();
    std::exception_ptr failure;
    try {
        m_table.open(m_path, dbf::Table::Mode::Exclusive);
        m_table.zap();
    } catch (const Error &) {
        failure = std::current_exception();
    }
    m_table.close();
    // Open again in either case; the emptying's own error is the one to tell.
    open();
    if (failure)
        std::rethrow_exception(failure);
}

void TableCursor::postRow(int row, const QByteArray &, const QByteArray &after, bool inserting)
{
    // The index comes from the count reread under the write lock: if 10 records were loaded and
    // another copy added 2, the tag is 12.
    if (inserting)
        setRowTag(row, m_table.append(after));
    else
        m_table.write(rowTag(row), after);
}

void TableCursor::removeRow(int row)
{
    // Only the flag byte changes; no record moves, so other tags stay valid.
    m_table.setDeleted(rowTag(row), true);
}

QByteArray TableCursor::newRecord() const
{
    return m_table.blankRecord();
}

} // namespace zrn::dataset
