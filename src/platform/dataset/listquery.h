#pragma once

#include "platform/dataset/dataset.h"
#include "platform/dataset/keymap.h"
#include "platform/dbf/table.h"

#include <QHash>
#include <QList>
#include <QMap>
#include <QString>
#include <QStringList>

#include <exception>
#include <optional>
#include <thread>
#include <vector>

namespace zrn::dataset {

// A cached list over one table (the document list, the bank list): every
// record of the table that is not deleted, with a chosen list of its fields,
// sorted ascending by the field that the macro "order" names. Posted rows and
// deleted rows become pending changes; apply writes them to the table by
// three statements keyed on the key field's value before the change:
//
//   insertion     a new record with the list fields from the row, every other
//                 field blank;
//   modification  every record (not deleted) whose key equals the row's old
//                 key gets all the list fields from the row, the key included;
//   deletion      every record whose key equals the row's old key is deleted.
//
// Applied changes stay pending until commit() forgets them; a later apply
// writes only what no earlier apply has written, so an insertion reaches the
// table once, and a row that is changed again after an apply becomes a
// modification keyed on the key it was written with.
//
// Sort order: no value first; numbers and dates by value; texts letter by
// letter by their Unicode code after case folding (zrn::text::compareNoCase),
// trailing blanks dropped and leading ones kept, so "10" comes before "9",
// " 9" before "10", Latin before Cyrillic and ё after я; rows with equal
// values keep their file order.
//
// The table stays open (shared) while the list is open.
class ListQuery : public DataSet
{
    Q_OBJECT

public:
    explicit ListQuery(QObject *parent = nullptr);
    ~ListQuery() override;

    // Configuration; takes effect at the next open.
    void setTable(const QString &path) { m_path = path; }
    QString tablePath() const { return m_path; }
    // The list's fields in the list's order, found in the table by name in any
    // letter case; the list names them as given here ("ndoc" for NDOC).
    void setFields(const QStringList &names) { m_names = names; }
    QStringList fieldNames() const { return m_names; }
    // Fields the list carries after those, each only when the table has it:
    // tables of an older layout open without them. The open list's own
    // fields (fieldCount, fieldName) tell which it carries.
    void setOptionalFields(const QStringList &names) { m_optional = names; }
    QStringList optionalFields() const { return m_optional; }
    // The key of the statements ("n_rec"); a field of the table and of the list.
    void setKeyField(const QString &name) { m_keyName = name; }
    QString keyField() const { return m_keyName; }
    // A modification or deletion whose old key several records of the table
    // share is refused (DbError) instead of reaching them all: a book whose
    // old copies hold duplicate numbers keeps them as they are.
    void setRefuseSharedKeys(bool on) { m_refuseShared = on; }

    // Macros are found by name in any letter case; the list has one, "order",
    // whose value is the list field to sort by ("" for file order).
    QString macro(QStringView name) const;
    // Sets a macro's value without reading anything again.
    void setMacroValue(QStringView name, const QString &value);
    // Re-sort: sets the macro, then closes the list (dropping everything pending
    // and unposted) and opens it again in the new order, positioned on its first
    // row; a closed list is opened. Notifications are frozen meanwhile and sent
    // as one reset afterwards, also when the open fails (its error propagates).
    //
    // A list that keeps its pending changes on a re-sort first posts the
    // current row (a post that fails ends the re-sort before anything
    // changed); the changes that no apply has written yet then stay pending
    // and on the rows read anew (a modification on the record it is keyed on,
    // a deletion hiding it, an insertion as a row of its own), so a re-sort
    // never loses what the user typed. Applied ones are forgotten.
    void setMacro(QStringView name, const QString &value);
    void setKeepsPendingOnReSort(bool on) { m_keepsPending = on; }
    // The amount field whose every row the list's totals count: read with the
    // list, off the thread that shows it.
    void setSummedField(const QString &name) { m_summedName = name; }

    // Opens the table shared and reads the list; the first row is current. A
    // missing table, field or sort field throws DbError.
    void open();
    // Opens the table and reads and sorts the list on a thread of its own,
    // for the next open() to take, which waits for it: the program's start
    // reads the list while it builds its windows. Until that open only
    // open(), close(), setMacroValue() (which drops what was read) and the
    // list's end may be called. A failure is thrown by the open.
    void prepareOpen();
    // Drops the rows, the current row's edits and every pending change.
    void close();

    // Changes posted or deleted since the last open or commit, applied or not.
    bool hasPendingChanges() const;
    // Those that no apply has written yet.
    int unappliedChanges() const;

    // Posts the current row if it is being edited or appended, then writes the
    // unapplied changes, holding the table's write lock throughout. Every
    // change is checked before anything is written: a number another copy
    // of the program took meanwhile, or an order that another copy deleted,
    // refuses the apply with an error naming the number, and nothing is
    // written. Then the insertions go out first, after one another at the
    // end of the file with the count stamped once after them (a kill leaves
    // all of them or none), then the modifications and deletions in the order
    // they were made. On a failing write it throws the engine's DbError: what
    // was written before it counts as applied, the rest stays unapplied, and
    // the rows keep what the user sees.
    //
    // Cost: what it writes, plus reading the target records (their keys
    // checked) and the records another copy appended since; the whole file
    // only when another program replaced it or a target's key no longer
    // matches (a pack). The map from keys to records is built when the list
    // is opened and kept current by every apply.
    void apply();
    // Forgets the applied changes.
    void commit();

    // Makes current the row whose key equals the number given as text ("57");
    // false and no move when none has it or the text is blank. ConvertError
    // when the text is no number.
    bool gotoKey(QStringView number);

    // The largest key among the table's records that are not deleted, as a
    // whole number (so what another program copy appended counts); 0 when
    // there is none. Throws DbError when the number after it cannot be
    // written: it does not fit the key field, or a double no longer holds it
    // exactly.
    //
    // To give a new row the next number so that two program copies never give
    // the same one, hold the table's write lock from reading the number to the
    // apply that writes the row:
    //
    //     dbf::Table::WriteLock lock(list.table());
    //     const qint64 next = list.maxKeyInTable() + 1;
    //     list.append();
    //     list.setValue(u"n_rec", double(next));
    //     list.post();
    //     list.apply();
    //
    // The lock nests with the one apply takes. Do not close or re-sort the list
    // while holding it: closing closes the table it locks.
    qint64 maxKeyInTable();

    // The table under the list; open while the list is open.
    dbf::Table &table() { return m_table; }

protected:
    void postRow(
        int row, const QByteArray &before, const QByteArray &after, bool inserting) override;
    void removeRow(int row) override;
    QByteArray newRecord() const override;

private:
    struct Change
    {
        enum class Kind { Insert, Modify, Delete, Dropped };
        Kind kind = Kind::Insert;
        bool applied = false;
        QByteArray values; // the row as posted (insertion, modification)
        QByteArray base; // the row as the table held it when the change began
        bool hasKey = false; // the key the table's record has now
        double tableKey = 0;
    };

    // What an open reads, before the list shows it.
    struct Read
    {
        QList<dbf::Field> fields;
        int sortField = -1;
        QByteArray all; // the records the rows point into
        QList<Row> rows;
        QMap<int, Change> pending;
        Amounts amounts;
    };
    // Reads and sorts the list; touches none of the data set's own state, so
    // it may run on another thread.
    Read readList();
    void install(Read read);
    void dropPrepared();
    // The rows' places in ascending order of the field, equal values in
    // file order.
    static std::vector<int> textOrder(const QList<Row> &rows, const dbf::Field &f);
    static std::vector<int> numberOrder(const QList<Row> &rows, const dbf::Field &f);
    // Closes, handing the rows' buffer to `buffer` when one is given.
    void closeKeeping(QByteArray *buffer);
    // Puts the changes carried over a re-sort onto the rows just read and
    // gives back the pending changes, under the keys the rows' tags name.
    QMap<int, Change> overlayCarried(QList<Row> &rows) const;
    // The key of a record; false for no value.
    bool keyOf(QByteArrayView record, double &key) const;
    void copyListFields(const QByteArray &from, QByteArray &to) const;
    bool sameListFields(QByteArrayView a, QByteArrayView b) const;
    QString keyText(double key) const;

    // The map from keys to record indexes, for the records the table held as
    // of m_known.
    void addToMap(int index, QByteArrayView record);
    void addRecordsToMap(int first, int count);
    void rebuildMap();
    // Waits for the map that the open builds on a thread of its own.
    void awaitMap();
    // Under the write lock: takes in what another copy appended; the whole
    // file again when the table was replaced or shrank. True when it rebuilt.
    bool catchUp();
    QList<int> recordsOf(double key) const;
    // What the record at `index` is now: a record of the key, one of the key
    // that is deleted, or another record (the records moved).
    enum class Holds { Key, Deleted, Other };
    Holds holdsKey(int index, double key, QByteArray *record) const;

    QString m_path;
    QStringList m_names;
    QStringList m_optional;
    QString m_keyName;
    QString m_summedName;
    QString m_order;
    dbf::Table m_table;
    dbf::Field m_key;
    int m_keyColumn = -1;
    bool m_refuseShared = false;
    QMap<int, Change> m_changes; // by the order they were first made; rows tag them by key
    int m_nextChange = 0;
    KeyMap m_where; // key -> its first record
    std::thread m_mapper; // builds m_where and m_more after an open; only it touches them meanwhile
    std::exception_ptr m_mapFailed;
    bool m_prepareStarted = false; // prepareOpen until the next open, close or end
    std::thread m_preparing;
    std::optional<Read> m_prepared;
    std::exception_ptr m_prepareFailed;
    QMultiHash<double, int> m_more; // further records of one key (the bank list has them)
    int m_known = 0;
    int m_generation = -1;
    bool m_keepsPending = false;
    QMap<int, Change> m_carried; // only while a re-sort reads the list anew
    QByteArray m_spareBuffer; // the same: the old rows' memory, to read into
};

} // namespace zrn::dataset
