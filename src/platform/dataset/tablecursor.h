#pragma once

#include "platform/dataset/dataset.h"
#include "platform/dbf/table.h"

#include <QString>

namespace zrn::dataset {

// A cursor over one table file (a book, the payment kinds, the print table,
// the bank directory): the rows are the file's records that are not deleted,
// in file order, with every field of the file. A post and a delete reach the
// file at once; there is nothing pending.
class TableCursor : public DataSet
{
    Q_OBJECT

public:
    explicit TableCursor(QObject *parent = nullptr);
    ~TableCursor() override;

    // The file, found by its name in any letter case. Takes effect at the next open.
    void setPath(const QString &path) { m_path = path; }
    QString path() const { return m_path; }

    // Opens the file shared and reads its records; the first row is current.
    // Opening an open cursor does nothing.
    void open();
    // Drops a row being edited or appended and closes the file.
    void close();
    // Drops every record. The table needs to be the program's alone for it: the
    // cursor closes the file, opens it exclusive, empties it and opens it shared
    // again. When the exclusive open or the emptying fails the cursor is opened
    // shared again as it was and the error propagates.
    void emptyTable();

    // The open table, for holding its dbf::Table::WriteLock across a read of
    // the largest number and the post of a row that takes the next one.
    dbf::Table &table() { return m_table; }

protected:
    void postRow(
        int row, const QByteArray &before, const QByteArray &after, bool inserting) override;
    void removeRow(int row) override;
    QByteArray newRecord() const override;

private:
    void load();

    QString m_path;
    dbf::Table m_table;
};

} // namespace zrn::dataset
