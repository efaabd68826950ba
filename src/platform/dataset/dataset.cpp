#include "platform/dataset/dataset.h"

#include "platform/dataset/parts.h"

#include "platform/error.h"
#include "platform/text/codepage.h"
#include "platform/text/formats.h"

#include <QDate>
#include <QDateTime>

#include <algorithm>

namespace zrn::dataset {

namespace {

// A value handed to setValue, in the type the engine's encode expects for
// the field; texts for numbers and dates are read as the user typed them.
QVariant normalise(const dbf::Field &f, const QVariant &v)
{
    if (!v.isValid() || v.isNull())
        return QVariant();
    const bool isString = v.typeId() == QMetaType::QString;
    switch (f.type) {
    case 'N':
    case 'F':
        if (v.metaType() == QMetaType::fromType<text::Money>())
            return v;
        if (isString) {
            const QString s = v.toString();
            if (s.trimmed().isEmpty())
                return QVariant();
            // An amount typed with the locale's separator goes by its digits:
            // a double would change the last kopeck of a 15-digit sum. Other
            // texts (an exponent) read as they always did.
            if (f.decimals >= 1 && f.decimals <= 2) {
                const QChar point = text::formats().decimalSeparator;
                const bool otherPoint = std::any_of(s.begin(), s.end(), [point](QChar c) {
                    return (c == u'.' || c == u',') && c != point;
                });
                if (!otherPoint) {
                    if (const std::optional<text::Money> m = text::Money::parse(s, point))
                        return QVariant::fromValue(*m);
                }
            }
            return text::toDouble(s);
        }
        return v.toDouble();
    case 'D':
        if (isString) {
            const QString s = v.toString();
            if (s.trimmed().isEmpty())
                return QVariant();
            return text::toDate(s);
        }
        if (v.typeId() == QMetaType::QDateTime)
            return v.toDateTime().date();
        return v.toDate();
    case 'L':
        if (isString) {
            const QString s = v.toString().trimmed();
            if (s.isEmpty())
                return QVariant();
            return QStringLiteral("TtYy").contains(s.at(0));
        }
        return v.toBool();
    case 'M':
        return v;
    default:
        if (v.typeId() == QMetaType::Double)
            return text::floatToString(v.toDouble());
        if (v.typeId() == QMetaType::QDate)
            return text::dateToString(v.toDate());
        return v.toString();
    }
}

QString textOf(const QVariant &v)
{
    if (!v.isValid() || v.isNull())
        return QString();
    switch (v.typeId()) {
    case QMetaType::QString:
        return v.toString();
    case QMetaType::Double:
        return text::floatToString(v.toDouble());
    case QMetaType::QDate:
        return text::dateToString(v.toDate());
    case QMetaType::Bool:
        return v.toBool() ? QStringLiteral("True") : QStringLiteral("False");
    default:
        return v.toString();
    }
}

// An amount as the boxes and the grid show it: plain, no grouping, no
// trailing zeros of the kopecks, the locale's separator, as for any number;
// but from its digits, every one of them: a double cuts 123456789012345.67
// to 15 digits, and a Save that reads the box back would store that.
bool amountText(const dbf::Field &f, QByteArrayView record, QString &out)
{
    if ((f.type != 'N' && f.type != 'F') || f.decimals < 1 || f.decimals > 2)
        return false;
    text::Money m;
    if (!dbf::decodeMoney(f, record, m))
        return false;
    out = m.toShortest(text::formats().decimalSeparator);
    return true;
}

} // namespace

DataSet::DataSet(QObject *parent)
    : QObject(parent)
{
}

DataSet::~DataSet() = default;

int DataSet::fieldIndex(QStringView name) const
{
    // Callers mostly spell a field as the data set names it, and every cell
    // drawn asks: the exact spelling is looked for first.
    for (int i = 0; i < m_fields.size(); ++i) {
        if (name == m_fields.at(i).name)
            return i;
    }
    for (int i = 0; i < m_fields.size(); ++i) {
        if (name.compare(m_fields.at(i).name, Qt::CaseInsensitive) == 0)
            return i;
    }
    return -1;
}

int DataSet::fieldIndexOrThrow(QStringView name) const
{
    const int i = fieldIndex(name);
    if (i < 0)
        throw DbError(QStringLiteral("Field '%1' not found").arg(name));
    return i;
}

void DataSet::checkOpen() const
{
    if (!isOpen())
        throw DbError(QStringLiteral("Cannot perform this operation on a closed dataset"));
}

// ---- rows and the current row ----

const QByteArray &DataSet::rowBytes(int row) const
{
    if (row == m_current && isEditing())
        return m_edit;
    return m_rows.at(row).bytes;
}

const QByteArray &DataSet::currentBytes() const
{
    return m_current < 0 ? m_blank : rowBytes(m_current);
}

void DataSet::setCurrent(int row)
{
    if (row == m_current)
        return;
    m_current = row;
    emit currentRowChanged(row);
}

void DataSet::setState(State s)
{
    if (s == m_state)
        return;
    m_state = s;
    emit stateChanged(s);
}

// Leaving a row: edits are posted; a row that went into editing or was
// appended and then left untouched is let go instead, so walking off a blank
// new row does not store it.
void DataSet::addUpdateRecordHook(QObject *owner, std::function<void()> hook)
{
    m_updateHooks.append(UpdateHook{owner, std::move(hook)});
}

void DataSet::updateRecord()
{
    m_updateHooks.removeIf([](const UpdateHook &h) { return h.owner.isNull(); });
    const QList<UpdateHook> hooks = m_updateHooks;
    for (const UpdateHook &h : hooks) {
        if (h.owner)
            h.hook();
    }
}

void DataSet::leaveRow()
{
    if (!isEditing())
        return;
    updateRecord();
    if (m_modified)
        post();
    else
        cancel();
}

void DataSet::setCurrentRow(int row)
{
    checkOpen();
    if (m_rows.isEmpty())
        return;
    row = std::clamp(row, 0, rowCount() - 1);
    if (row == m_current)
        return;
    leaveRow();
    // Cancelling an untouched new row may have removed the last row.
    setCurrent(std::min(row, rowCount() - 1));
}

void DataSet::first()
{
    setCurrentRow(0);
}
void DataSet::last()
{
    setCurrentRow(rowCount() - 1);
}
void DataSet::next()
{
    setCurrentRow(m_current + 1);
}
void DataSet::prior()
{
    setCurrentRow(m_current - 1);
}

// ---- reading fields ----

QVariant DataSet::value(int row, int field) const
{
    return dbf::decode(m_fields.at(field), rowBytes(row));
}

QString DataSet::text(int row, int field) const
{
    const dbf::Field &f = m_fields.at(field);
    if (isTextField(f))
        return dbf::decodeText(f, rowBytes(row));
    QString amount;
    if (amountText(f, rowBytes(row), amount))
        return amount;
    return textOf(dbf::decode(f, rowBytes(row)));
}

std::optional<text::Money> DataSet::money(int row, int field) const
{
    text::Money m;
    if (!dbf::decodeMoney(m_fields.at(field), rowBytes(row), m))
        return std::nullopt;
    return m;
}

QList<qint64> DataSet::kopecksOfEveryRow(int field) const
{
    if (field == m_readAmounts.field && m_readAmounts.kopecks.size() == m_rows.size()
        && !isEditing())
        return m_readAmounts.kopecks;
    QList<qint64> amounts = kopecksOf(m_rows, m_fields.at(field));
    if (isEditing() && m_current >= 0) {
        text::Money m;
        amounts[m_current] = dbf::decodeMoney(m_fields.at(field), m_edit, m) ? m.kopecks() : 0;
    }
    return amounts;
}

QList<qint64> DataSet::kopecksOf(const QList<Row> &rows, const dbf::Field &f)
{
    const qsizetype count = rows.size();
    QList<qint64> amounts(count, 0);
    qint64 *to = amounts.data();
    // The rows of a sorted list lie all over its buffer: each amount is a
    // miss in the cache, and several threads wait for theirs at once.
    inParts(count, partsFor(count, 25000), [&](int, qsizetype begin, qsizetype end) {
        constexpr int Ahead = 16;
        for (qsizetype row = begin; row < end; ++row) {
#if defined(__GNUC__) || defined(__clang__)
            if (row + Ahead < end && f.offset >= 0)
                __builtin_prefetch(rows.at(row + Ahead).bytes.constData() + f.offset);
#endif
            text::Money m;
            to[row] = dbf::decodeMoney(f, rows.at(row).bytes, m) ? m.kopecks() : 0;
        }
    });
    return amounts;
}

text::Money DataSet::asMoney(QStringView field) const
{
    checkOpen();
    text::Money m;
    dbf::decodeMoney(m_fields.at(fieldIndexOrThrow(field)), currentBytes(), m);
    return m;
}

bool DataSet::isNull(int row, int field) const
{
    const dbf::Field &f = m_fields.at(field);
    if (isTextField(f))
        return dbf::decodeText(f, rowBytes(row)).isEmpty();
    return dbf::decode(f, rowBytes(row)).isNull();
}

QVariant DataSet::value(QStringView field) const
{
    checkOpen();
    return dbf::decode(m_fields.at(fieldIndexOrThrow(field)), currentBytes());
}

QVariant DataSet::exactValue(QStringView field) const
{
    checkOpen();
    const dbf::Field &f = m_fields.at(fieldIndexOrThrow(field));
    text::Money m;
    if ((f.type == 'N' || f.type == 'F') && f.decimals <= 2 && dbf::decodeMoney(f, currentBytes(), m))
        return QVariant::fromValue(m);
    return dbf::decode(f, currentBytes());
}

QString DataSet::asText(QStringView field) const
{
    checkOpen();
    const dbf::Field &f = m_fields.at(fieldIndexOrThrow(field));
    if (isTextField(f))
        return dbf::decodeText(f, currentBytes());
    QString amount;
    if (amountText(f, currentBytes(), amount))
        return amount;
    return textOf(dbf::decode(f, currentBytes()));
}

qint64 DataSet::asInteger(QStringView field) const
{
    checkOpen();
    const dbf::Field &f = m_fields.at(fieldIndexOrThrow(field));
    if (isTextField(f))
        return text::toInt64(dbf::decodeText(f, currentBytes()));
    const QVariant v = dbf::decode(f, currentBytes());
    if (v.isNull())
        return 0;
    switch (v.typeId()) {
    case QMetaType::Double:
        return qint64(text::roundHalfEven(v.toDouble()));
    case QMetaType::Bool:
        return v.toBool() ? 1 : 0;
    case QMetaType::LongLong:
        return v.toLongLong();
    default:
        return text::toInt64(textOf(v));
    }
}

double DataSet::asFloat(QStringView field) const
{
    checkOpen();
    const dbf::Field &f = m_fields.at(fieldIndexOrThrow(field));
    if (isTextField(f))
        return text::toDouble(dbf::decodeText(f, currentBytes()));
    const QVariant v = dbf::decode(f, currentBytes());
    if (v.isNull())
        return 0;
    switch (v.typeId()) {
    case QMetaType::Double:
    case QMetaType::LongLong:
        return v.toDouble();
    case QMetaType::Bool:
        return v.toBool() ? 1 : 0;
    default:
        return text::toDouble(textOf(v));
    }
}

bool DataSet::isNull(QStringView field) const
{
    checkOpen();
    const dbf::Field &f = m_fields.at(fieldIndexOrThrow(field));
    if (isTextField(f))
        return dbf::decodeText(f, currentBytes()).isEmpty();
    return dbf::decode(f, currentBytes()).isNull();
}

// ---- changing rows ----

void DataSet::setValue(QStringView field, const QVariant &value)
{
    checkOpen();
    const int index = fieldIndexOrThrow(field);
    const dbf::Field &f = m_fields.at(index);
    const QVariant v = normalise(f, value);
    if (!isEditing())
        edit();
    // Encoded into a copy, so a number that does not fit leaves the row as it was.
    QByteArray record = m_edit;
    dbf::encode(f, record, v);
    m_edit = record;
    m_modified = true;
    emit rowChanged(m_current);
}

void DataSet::setValueIn(QByteArray &record, int field, const QVariant &value) const
{
    const dbf::Field &f = m_fields.at(field);
    dbf::encode(f, record, normalise(f, value));
}

void DataSet::appendPostedRows(const QList<QByteArray> &records)
{
    checkOpen();
    leaveRow();
    if (records.isEmpty())
        return;
    const Frozen frozen(*this);
    forgetMisplaced();
    m_rows.reserve(m_rows.size() + records.size());
    // The rows stay in order while each new one sorts after the one before:
    // each key is read once, as the next row's predecessor too.
    SortKey previous;
    if (m_sortField >= 0 && !m_rows.isEmpty())
        previous = keyOfRecord(m_fields.at(m_sortField), m_rows.last().bytes);
    m_readAmounts = {};
    for (const QByteArray &record : records) {
        const int row = rowCount();
        m_rows.append(Row { record, -1 });
        try {
            postRow(row, QByteArray(), record, true);
        } catch (...) {
            m_rows.removeLast();
            m_current = m_rows.isEmpty() ? -1 : rowCount() - 1;
            throw;
        }
        if (m_sortField >= 0) {
            const dbf::Field &f = m_fields.at(m_sortField);
            SortKey key = keyOfRecord(f, record);
            if (row > 0 && compareKeys(previous, key, isTextField(f)) > 0)
                m_sortField = -1;
            previous = std::move(key);
        }
    }
    m_current = rowCount() - 1;
}

void DataSet::appendPostedRows(const QByteArray &rows, int count)
{
    checkOpen();
    const qsizetype length = m_blank.size();
    if (count < 0 || length <= 0 || rows.size() < qsizetype(count) * length)
        throw DbError(QStringLiteral("Строк новых записей меньше, чем их число: %1").arg(count));
    QList<QByteArray> records;
    records.reserve(count);
    for (int i = 0; i < count; ++i)
        records.append(QByteArray::fromRawData(rows.constData() + qsizetype(i) * length, length));
    // Kept before any row points into it: rows posted before a failure stay.
    if (count > 0)
        m_blocks.append(rows);
    appendPostedRows(records);
}

void DataSet::edit()
{
    checkOpen();
    if (isEditing())
        return;
    if (m_rows.isEmpty()) {
        append();
        return;
    }
    m_edit = m_rows.at(m_current).bytes;
    m_modified = false;
    setState(State::Edit);
}

void DataSet::append()
{
    checkOpen();
    leaveRow();
    m_beforeAppend = m_current;
    const int row = rowCount();
    const QByteArray record = newRecord();
    emit aboutToInsertRow(row);
    m_readAmounts = {};
    m_rows.append(Row { record, -1 });
    emit rowInserted(row);
    m_edit = record;
    m_modified = false;
    // The state first, so that whoever follows the current row sees a row
    // being inserted.
    m_state = State::Insert;
    setCurrent(row);
    emit stateChanged(m_state);
    emit rowAppended(row);
}

void DataSet::post()
{
    checkOpen();
    if (!isEditing())
        return;
    updateRecord();
    const int row = m_current;
    const bool inserting = m_state == State::Insert;
    const QByteArray before = m_rows.at(row).bytes;
    if (inserting || m_edit != before)
        postRow(row, before, m_edit, inserting);
    m_readAmounts = {};
    m_rows[row].bytes = m_edit;
    m_edit.clear();
    m_modified = false;
    keepOrderAfterPost(row, before, inserting);
    setState(State::Browse);
    emit rowChanged(row);
}

void DataSet::cancel()
{
    checkOpen();
    if (!isEditing())
        return;
    const int row = m_current;
    const bool inserting = m_state == State::Insert;
    m_edit.clear();
    m_modified = false;
    setState(State::Browse);
    if (!inserting) {
        emit rowChanged(row);
        return;
    }
    emit aboutToRemoveRow(row);
    m_readAmounts = {};
    m_rows.removeAt(row);
    m_current = -1;
    emit rowRemoved(row);
    setCurrent(m_rows.isEmpty() ? -1 : std::clamp(m_beforeAppend, 0, rowCount() - 1));
}

void DataSet::deleteRow()
{
    checkOpen();
    if (m_state == State::Insert) {
        // A row that was never posted has nothing to delete anywhere.
        cancel();
        return;
    }
    if (m_rows.isEmpty())
        throw DbError(QStringLiteral("Cannot perform this operation on an empty dataset"));
    if (m_state == State::Edit) {
        m_edit.clear();
        m_modified = false;
        setState(State::Browse);
        emit rowChanged(m_current);
    }
    const int row = m_current;
    removeRow(row);
    if (row == m_misplaced) {
        // The row out of place went: the others are in order.
        m_sortField = m_brokenField;
        forgetMisplaced();
    } else if (row < m_misplaced) {
        --m_misplaced;
    }
    emit aboutToRemoveRow(row);
    m_readAmounts = {};
    m_rows.removeAt(row);
    m_current = -1;
    emit rowRemoved(row);
    setCurrent(m_rows.isEmpty() ? -1 : std::min(row, rowCount() - 1));
}

// A post may break the order the rows were sorted in; the sorted searches
// stay valid only while each row still stands between its neighbours.
void DataSet::keepOrderAfterPost(int row, const QByteArray &before, bool inserting)
{
    const int field = m_sortField >= 0 ? m_sortField : m_brokenField;
    if (field < 0)
        return;
    const dbf::Field &f = m_fields.at(field);
    const QByteArray &after = m_rows.at(row).bytes;
    if (!inserting && before.mid(f.offset, f.width) == after.mid(f.offset, f.width))
        return;
    if (m_sortField < 0) {
        // Out of order already: the row that broke it may be back in its
        // place; a second row out of place is more than one move mends.
        if (row == m_misplaced && !inserting) {
            if (fitsBetweenNeighbours(row, field)) {
                m_sortField = field;
                forgetMisplaced();
            }
        } else {
            forgetMisplaced();
        }
        return;
    }
    if (!fitsBetweenNeighbours(row, field)) {
        m_brokenField = m_sortField;
        m_misplaced = row;
        m_sortField = -1;
    }
}

bool DataSet::fitsBetweenNeighbours(int row, int field) const
{
    const dbf::Field &f = m_fields.at(field);
    const bool byText = isTextField(f);
    const SortKey key = keyOfRecord(f, m_rows.at(row).bytes);
    if (row > 0 && compareKeys(keyOfRecord(f, m_rows.at(row - 1).bytes), key, byText) > 0)
        return false;
    return !(row + 1 < rowCount()
        && compareKeys(key, keyOfRecord(f, m_rows.at(row + 1).bytes), byText) > 0);
}

bool DataSet::placeRowInOrder()
{
    if (!isOpen() || m_sortField >= 0 || m_misplaced < 0 || m_brokenField < 0 || isEditing()
        || m_misplaced >= rowCount())
        return false;
    const int from = m_misplaced;
    const int field = m_brokenField;
    const dbf::Field &f = m_fields.at(field);
    const bool byText = isTextField(f);
    const SortKey key = keyOfRecord(f, m_rows.at(from).bytes);
    // The place among the other rows: after every one that does not sort
    // after it.
    int lo = 0;
    int hi = rowCount() - 1;
    while (lo < hi) {
        const int mid = lo + (hi - lo) / 2;
        const int other = mid < from ? mid : mid + 1;
        if (compareKeys(keyOfRecord(f, m_rows.at(other).bytes), key, byText) <= 0)
            lo = mid + 1;
        else
            hi = mid;
    }
    const int to = lo;
    forgetMisplaced();
    m_sortField = field;
    if (to == from)
        return true;
    const int current = m_current;
    emit aboutToRemoveRow(from);
    m_readAmounts = {};
    const Row moving = m_rows.takeAt(from);
    if (m_current == from)
        m_current = -1;
    else if (m_current > from)
        --m_current;
    emit rowRemoved(from);
    emit aboutToInsertRow(to);
    m_rows.insert(to, moving);
    if (m_current >= to)
        ++m_current;
    if (current == from)
        m_current = to;
    emit rowInserted(to);
    if (m_current != current)
        emit currentRowChanged(m_current);
    return true;
}

// ---- locate ----

template <typename Below, typename Matches>
int DataSet::search(int field, Below below, Matches matches) const
{
    const int n = rowCount();
    if (field == m_sortField) {
        int lo = 0;
        int hi = n;
        while (lo < hi) {
            const int mid = lo + (hi - lo) / 2;
            if (below(mid))
                lo = mid + 1;
            else
                hi = mid;
        }
        return lo < n && matches(lo) ? lo : -1;
    }
    for (int row = 0; row < n; ++row) {
        if (matches(row))
            return row;
    }
    return -1;
}

bool DataSet::locate(QStringView field, QStringView prefix)
{
    checkOpen();
    const int index = fieldIndexOrThrow(field);
    leaveRow();
    const dbf::Field &f = m_fields.at(index);
    int found = -1;
    if (isTextField(f)) {
        // Texts that begin with the prefix stand together in an order by
        // case-insensitive comparison, right where the prefix would go.
        found = search(
            index,
            [&](int row) {
                return text::compareNoCase(dbf::decodeText(f, rowBytes(row)), prefix) < 0;
            },
            [&](int row) {
                return text::startsWithNoCase(dbf::decodeText(f, rowBytes(row)), prefix);
            });
    } else {
        for (int row = 0; row < rowCount() && found < 0; ++row) {
            if (text::startsWithNoCase(text(row, index), prefix))
                found = row;
        }
    }
    if (found < 0)
        return false;
    setCurrent(found);
    return true;
}

bool DataSet::locateValue(QStringView field, const QVariant &value)
{
    checkOpen();
    const int index = fieldIndexOrThrow(field);
    leaveRow();
    const dbf::Field &f = m_fields.at(index);
    const bool byText = isTextField(f);
    const SortKey target = keyOfValue(f, value);
    const int found = search(
        index,
        [&](int row) { return compareKeys(keyOfRecord(f, rowBytes(row)), target, byText) < 0; },
        [&](int row) { return compareKeys(keyOfRecord(f, rowBytes(row)), target, byText) == 0; });
    if (found < 0)
        return false;
    setCurrent(found);
    return true;
}

// ---- sort keys ----

bool DataSet::isTextField(const dbf::Field &f)
{
    switch (f.type) {
    case 'N':
    case 'F':
    case 'D':
    case 'L':
    case 'M':
        return false;
    default:
        return true;
    }
}

DataSet::SortKey DataSet::keyOfRecord(const dbf::Field &f, QByteArrayView record)
{
    SortKey k;
    if (isTextField(f)) {
        k.null = false;
        k.text = dbf::decodeText(f, record);
        return k;
    }
    if (f.type == 'N' || f.type == 'F' || f.type == 'D') {
        // Read in place: a sorted list checks two keys on every post.
        k.null = !dbf::decodeNumber(f, record, k.number);
        return k;
    }
    const QVariant v = dbf::decode(f, record);
    if (v.isNull())
        return k;
    k.null = false;
    // An amount sorts among the field's numbers; the key orders, it stores nothing.
    if (v.metaType() == QMetaType::fromType<text::Money>())
        k.number = double(v.value<text::Money>().kopecks()) / 100;
    else
        k.number = v.typeId() == QMetaType::QDate ? double(v.toDate().toJulianDay()) : v.toDouble();
    return k;
}

DataSet::SortKey DataSet::keyOfValue(const dbf::Field &f, const QVariant &value)
{
    SortKey k;
    const QVariant v = normalise(f, value);
    if (isTextField(f)) {
        k.null = false;
        k.text = v.toString();
        return k;
    }
    if (v.isNull())
        return k;
    k.null = false;
    // An amount sorts among the field's numbers; the key orders, it stores nothing.
    if (v.metaType() == QMetaType::fromType<text::Money>())
        k.number = double(v.value<text::Money>().kopecks()) / 100;
    else
        k.number = v.typeId() == QMetaType::QDate ? double(v.toDate().toJulianDay()) : v.toDouble();
    return k;
}

int DataSet::compareKeys(const SortKey &a, const SortKey &b, bool byText)
{
    if (byText)
        return text::compareNoCase(a.text, b.text);
    if (a.null || b.null)
        return int(b.null) - int(a.null);
    return a.number < b.number ? -1 : (a.number > b.number ? 1 : 0);
}

// ---- opening, closing, notifications ----

void DataSet::setOpened(const QList<dbf::Field> &fields, QByteArray buffer, QList<Row> rows,
    int sortField, Amounts amounts)
{
    emit aboutToReset();
    m_fields = fields;
    // The rows point into the buffer: it goes after them and comes before them.
    m_rows.clear();
    m_buffer = std::move(buffer);
    m_blocks.clear();
    m_rows = std::move(rows);
    m_readAmounts = std::move(amounts);
    m_edit.clear();
    m_modified = false;
    m_sortField = sortField;
    forgetMisplaced();
    m_beforeAppend = -1;
    m_current = m_rows.isEmpty() ? -1 : 0;
    m_state = State::Browse;
    m_blank = newRecord();
    emit reset();
    emit currentRowChanged(m_current);
    emit stateChanged(m_state);
}

void DataSet::setClosed(QByteArray *keepBuffer)
{
    if (!isOpen())
        return;
    emit aboutToReset();
    m_rows.clear();
    m_readAmounts = {};
    if (keepBuffer)
        *keepBuffer = std::move(m_buffer);
    m_buffer.clear();
    m_blocks.clear();
    m_edit.clear();
    m_blank.clear();
    m_modified = false;
    m_sortField = -1;
    forgetMisplaced();
    m_beforeAppend = -1;
    m_current = -1;
    m_state = State::Inactive;
    emit reset();
    emit currentRowChanged(m_current);
    emit stateChanged(m_state);
}

void DataSet::freeze()
{
    if (m_frozen++ == 0) {
        emit aboutToReset();
        blockSignals(true);
    }
}

void DataSet::thaw()
{
    if (--m_frozen == 0) {
        blockSignals(false);
        emit reset();
        emit currentRowChanged(m_current);
        emit stateChanged(m_state);
    }
}

} // namespace zrn::dataset
