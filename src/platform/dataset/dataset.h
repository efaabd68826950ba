#pragma once

#include "platform/dbf/table.h"

#include <QByteArray>
#include <QList>
#include <QObject>
#include <QString>
#include <QStringList>
#include <QStringView>
#include <QVariant>
#include <QPointer>

#include <functional>
#include <optional>

// Data sets: the rows that windows, bound controls and grids work on. Rows are
// kept as the table's record bytes; a field is decoded only when asked, so a
// grid decodes the cells it draws and a sort decodes its key column.
namespace zrn::dataset {

// The common part of a table cursor and a cached list query: the fields, the
// rows, the current row, the edit buffer of that row and its state, and the
// notifications a grid model and the bound controls follow.
//
// Moving to another row (and append, locate) posts the current row's changes
// first; when the post fails the move does not happen. A row that went into
// editing or was appended and got no setValue is let go instead of posted, so
// walking off an untouched new row stores nothing; post() and apply() post it. Every failure throws zrn::Error (DbError from
// the table engine, ConvertError from a text that is no number or date).
// Field names are found case-insensitively.
class DataSet : public QObject
{
    Q_OBJECT

public:
    enum class State { Inactive, Browse, Edit, Insert };
    Q_ENUM(State)

    explicit DataSet(QObject *parent = nullptr);
    ~DataSet() override;

    bool isOpen() const { return m_state != State::Inactive; }
    State state() const { return m_state; }
    bool isEditing() const { return m_state == State::Edit || m_state == State::Insert; }
    // Whether the current row holds changes not yet posted.
    bool isModified() const { return isEditing() && m_modified; }

    // Fields, in the data set's order.
    int fieldCount() const { return int(m_fields.size()); }
    const dbf::Field &field(int index) const { return m_fields.at(index); }
    QString fieldName(int index) const { return m_fields.at(index).name; }
    char fieldType(int index) const { return m_fields.at(index).type; }
    int fieldWidth(int index) const { return m_fields.at(index).width; }
    // -1 when there is no such field.
    int fieldIndex(QStringView name) const;
    // The same, throwing DbError "Field 'x' not found" when there is none.
    int fieldIndexOrThrow(QStringView name) const;

    // Rows, an appended row that is not yet posted included.
    int rowCount() const { return int(m_rows.size()); }
    bool isEmpty() const { return m_rows.isEmpty(); }
    // -1 when the data set is closed or has no rows.
    int currentRow() const { return m_current; }
    void setCurrentRow(int row);
    void first();
    void last();
    void next();
    void prior();

    // A cell, for grids: the current row being edited shows its edits.
    QVariant value(int row, int field) const;
    QString text(int row, int field) const;
    // An amount read from the field's digits; nothing for no value.
    std::optional<text::Money> money(int row, int field) const;
    // Every row's amount in kopecks, 0 for no value, in row order. A sorted
    // list visits its records in no order of memory: each is fetched some
    // rows before its turn, so a large list waits for memory far less.
    QList<qint64> kopecksOfEveryRow(int field) const;
    bool isNull(int row, int field) const;
    // A row's bytes in the table's layout, the current row's edits shown:
    // for reading many fields of many rows without a value for each.
    QByteArrayView bytesOf(int row) const { return rowBytes(row); }

    // The current row, by field name.
    QVariant value(QStringView field) const;
    // The same, but a number of at most two decimals as a text::Money read
    // from its digits: what a copy into another row takes, so that an amount
    // of 17 digits reaches it whole.
    QVariant exactValue(QStringView field) const;
    // The field as the user reads it: a text without its trailing blanks, a
    // number in its shortest form with the locale's decimal separator, a date in
    // the short date format, "True" or "False"; "" for no value.
    QString asText(QStringView field) const;
    // A text field is read as a decimal whole number (ConvertError when it is
    // none, an empty one included); a number is rounded, an exact half to the
    // even neighbour; no value reads as 0.
    qint64 asInteger(QStringView field) const;
    // A text field is read with the locale's decimal separator (ConvertError
    // when it is no number); no value reads as 0.
    double asFloat(QStringView field) const;
    // The current row's amount from the field's digits; no value reads as 0.
    text::Money asMoney(QStringView field) const;
    // A blank text counts as no value, as the dBASE engine has it.
    bool isNull(QStringView field) const;

    // Sets a field of the current row, putting the row into editing (on an empty
    // data set, appending one). A text longer than the field is cut to its
    // width without a word; a text for a number or date field is read in the
    // user's formats, a blank one meaning no value; a number that does not fit
    // its field throws DbError and leaves the row as it was.
    void setValue(QStringView field, const QVariant &value);

    // For many rows at once (an import): a row with no value in every field,
    // a field of it set as setValue sets it (throwing as setValue throws), and
    // the rows appended and posted together, with one notification (a reset).
    // The current row is posted first; the last new row becomes current. When
    // a post fails, the rows before it stay and its error propagates.
    QByteArray blankRow() const { return newRecord(); }
    void setValueIn(QByteArray &record, int field, const QVariant &value) const;
    void appendPostedRows(const QList<QByteArray> &records);
    // The same for `count` rows laid one after another in `rows`, each as
    // long as blankRow(): a hundred thousand rows are one allocation, not a
    // hundred thousand. The data set keeps `rows` as long as it keeps the
    // rows read from the table.
    void appendPostedRows(const QByteArray &rows, int count);

    // Puts the current row into editing (appends on an empty data set).
    void edit();
    // Posts the current row if it is being edited, then adds a blank row at the
    // end, makes it current and puts it into the Insert state.
    void append();
    // Moves the current row's edits into the rows (and, by the kind of data
    // set, into the file or into the pending changes).
    void post();
    // Drops the current row's unposted edits; an appended row that was never
    // posted goes away and the row that was current before it comes back.
    void cancel();
    // Removes the current row (dropping its unposted edits); the next row, or
    // the last when it was the last, becomes current.
    void deleteRow();

    // Controls that hold typing not yet written to their field (half a number
    // is no number, so an amount box writes when it is left) register here;
    // each writes its typing before the current row is posted or left. A
    // conversion error thrown by one stops the post. The hook goes with its
    // owner.
    void addUpdateRecordHook(QObject *owner, std::function<void()> hook);
    // Runs the hooks: what the controls hold reaches the row.
    void updateRecord();

    // Makes current the first row, in the present order, whose field begins
    // with the text, letters compared without regard to case (numbers and dates
    // by their text as asText shows it). Posts the current row first. When no
    // row matches, the current row stays and the result is false. When the rows
    // are sorted by a text field, a search on that field is a binary search.
    bool locate(QStringView field, QStringView prefix);
    // The same for the first row whose field equals the value: numbers and
    // dates by value, texts without regard to case. Binary search on the sort
    // field.
    bool locateValue(QStringView field, const QVariant &value);

    // The field the rows are in ascending order of, -1 when none (file order,
    // or an edit or an append has broken the order since the rows were sorted).
    int sortedBy() const { return m_sortField; }
    // When one posted row alone broke the order (a new order given its
    // number), moves that row to its place among the others, after those
    // of an equal value, and the rows are in order again; the current row
    // stays the same row. False, and nothing moves, when the rows are in
    // order, a row is being edited, or more than that one row is out of
    // place.
    bool placeRowInOrder();

signals:
    // Everything may have changed (opened, closed, re-read, re-sorted).
    void aboutToReset();
    void reset();
    // One row's values changed (set, posted, cancelled).
    void rowChanged(int row);
    void aboutToInsertRow(int row);
    void rowInserted(int row);
    void aboutToRemoveRow(int row);
    void rowRemoved(int row);
    // The current row is another one, or another record stands at its place.
    void currentRowChanged(int row);
    void stateChanged(zrn::dataset::DataSet::State state);
    // A row was appended and is current, in the Insert state: the moment for a
    // control to give its field a default value (the date box, today's date).
    void rowAppended(int row);

protected:
    // What each kind of data set does with a posted row or a removed row; both
    // may throw, and then nothing has changed. postRow may keep a tag on the row.
    virtual void postRow(int row, const QByteArray &before, const QByteArray &after, bool inserting)
        = 0;
    virtual void removeRow(int row) = 0;
    // The bytes of a new row: no value in every field.
    virtual QByteArray newRecord() const = 0;

    struct Row
    {
        QByteArray bytes;
        int tag = -1; // the subclass's own: a record index, a change index
    };
    // Every row's amount of one field, in kopecks, as kopecksOfEveryRow
    // counts them.
    struct Amounts
    {
        int field = -1;
        QList<qint64> kopecks;
    };
    static QList<qint64> kopecksOf(const QList<Row> &rows, const dbf::Field &f);
    // Installs freshly read rows; `buffer` owns the bytes that `rows` point
    // into (QByteArray::fromRawData slices), so no row is copied until it is
    // changed. `amounts`, counted with the rows where they were read, answer
    // kopecksOfEveryRow until a row changes. Emits the notifications unless
    // they are frozen.
    void setOpened(const QList<dbf::Field> &fields, QByteArray buffer, QList<Row> rows,
        int sortField, Amounts amounts);
    void setOpened(const QList<dbf::Field> &fields, QByteArray buffer, QList<Row> rows, int sortField)
    {
        setOpened(fields, std::move(buffer), std::move(rows), sortField, Amounts());
    }
    // `keepBuffer`, when given, takes the buffer the rows pointed into, for
    // the next open to read into.
    void setClosed(QByteArray *keepBuffer = nullptr);
    const QByteArray &rowBytes(int row) const;
    int rowTag(int row) const { return m_rows.at(row).tag; }
    void setRowTag(int row, int tag) { m_rows[row].tag = tag; }
    int rowsSize() const { return int(m_rows.size()); }

    // Notifications are held back between freeze and thaw; thaw then sends one
    // reset and the current row and state. Nests.
    void freeze();
    void thaw();
    class Frozen
    {
    public:
        explicit Frozen(DataSet &d)
            : m_d(d)
        {
            m_d.freeze();
        }
        ~Frozen() { m_d.thaw(); }
        Frozen(const Frozen &) = delete;
        Frozen &operator=(const Frozen &) = delete;

    private:
        DataSet &m_d;
    };

    void checkOpen() const;

    // Sort keys: a field decoded into something that orders by value.
    struct SortKey
    {
        bool null = true;
        double number = 0;
        QString text;
    };
    static bool isTextField(const dbf::Field &f);
    static SortKey keyOfRecord(const dbf::Field &f, QByteArrayView record);
    // A value as setValue would take it, as a key of that field.
    static SortKey keyOfValue(const dbf::Field &f, const QVariant &value);
    // Negative, zero or positive; no value first, texts without regard to case.
    static int compareKeys(const SortKey &a, const SortKey &b, bool byText);

private:
    void setState(State s);
    void setCurrent(int row);
    // First row in [0, rowCount) for which `matches` holds, the rows being in
    // order of the field, given `below(row)` = the row sorts before the target.
    template <typename Below, typename Matches>
    int search(int field, Below below, Matches matches) const;
    const QByteArray &currentBytes() const;
    void leaveRow();
    void keepOrderAfterPost(int row, const QByteArray &before, bool inserting);

    struct UpdateHook
    {
        QPointer<QObject> owner;
        std::function<void()> hook;
    };
    QList<UpdateHook> m_updateHooks;
    QList<dbf::Field> m_fields;
    QByteArray m_buffer;
    // Blocks of appended rows that the rows point into, let go with m_buffer.
    QList<QByteArray> m_blocks;
    QList<Row> m_rows;
    Amounts m_readAmounts; // let go as soon as a row changes
    QByteArray m_edit;
    QByteArray m_blank;
    bool m_modified = false;
    State m_state = State::Inactive;
    int m_current = -1;
    int m_beforeAppend = -1;
    int m_sortField = -1;
    // The one row whose post broke the order of m_brokenField, while no
    // other row is out of place; -1 when none is known.
    int m_misplaced = -1;
    int m_brokenField = -1;
    void forgetMisplaced()
    {
        m_misplaced = -1;
        m_brokenField = -1;
    }
    bool fitsBetweenNeighbours(int row, int field) const;
    int m_frozen = 0;
};

} // namespace zrn::dataset
