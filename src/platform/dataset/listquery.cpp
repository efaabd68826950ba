#include "platform/dataset/listquery.h"

#include <QDir>

#include "platform/error.h"
#include "platform/text/codepage.h"
#include "platform/text/formats.h"

#include <QDate>

#include <algorithm>
#include <cstring>
#include <numeric>
#include <vector>

namespace zrn::dataset {

namespace {

const QString OrderMacro = QStringLiteral("order");

void checkMacro(QStringView name)
{
    if (name.compare(OrderMacro, Qt::CaseInsensitive) != 0)
        throw DbError(QStringLiteral("Macro '%1' not found").arg(name));
}

} // namespace

ListQuery::ListQuery(QObject *parent)
    : DataSet(parent)
{
}

ListQuery::~ListQuery() = default;

QString ListQuery::macro(QStringView name) const
{
    checkMacro(name);
    return m_order;
}

void ListQuery::setMacroValue(QStringView name, const QString &value)
{
    checkMacro(name);
    m_order = value;
}

void ListQuery::setMacro(QStringView name, const QString &value)
{
    setMacroValue(name, value);
    const Frozen frozen(*this);
    close();
    open();
}

void ListQuery::open()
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

void ListQuery::close()
{
    setClosed();
    m_changes.clear();
    m_table.close();
}

void ListQuery::load()
{
    const auto tableField = [this](const QString &name) {
        const int i = m_table.fieldIndex(name);
        if (i < 0)
            throw DbError(QStringLiteral("%1: field '%2' not found").arg(m_table.path(), name));
        return m_table.field(i);
    };

    QList<dbf::Field> fields;
    fields.reserve(m_names.size());
    for (const QString &name : m_names) {
        dbf::Field f = tableField(name);
        f.name = name;
        fields.append(f);
    }
    for (const QString &name : m_optional) {
        const int i = m_table.fieldIndex(name);
        if (i < 0)
            continue;
        dbf::Field f = m_table.field(i);
        f.name = name;
        fields.append(f);
    }
    m_key = tableField(m_keyName);
    m_keyColumn = -1;
    for (int i = 0; i < fields.size() && m_keyColumn < 0; ++i) {
        if (fields.at(i).offset == m_key.offset)
            m_keyColumn = i;
    }

    int sortField = -1;
    if (!m_order.trimmed().isEmpty()) {
        for (int i = 0; i < fields.size() && sortField < 0; ++i) {
            if (m_order.trimmed().compare(fields.at(i).name, Qt::CaseInsensitive) == 0)
                sortField = i;
        }
        if (sortField < 0)
            throw DbError(QStringLiteral("%1: field '%2' not found").arg(m_table.path(), m_order));
    }

    QByteArray all = m_table.readAll();
    const int length = m_table.recordLength();
    const int count = length > 0 ? int(all.size() / length) : 0;
    QList<Row> rows;
    rows.reserve(count);
    for (int i = 0; i < count; ++i) {
        const char *record = all.constData() + qsizetype(i) * length;
        if (record[0] != '*')
            rows.append(Row { QByteArray::fromRawData(record, length), -1 });
    }

    if (sortField >= 0) {
        // Only the sort column is decoded, once per row; the rows then move as
        // a permutation. stable_sort keeps equal values in file order.
        const dbf::Field &f = fields.at(sortField);
        const bool byText = isTextField(f);
        std::vector<SortKey> keys;
        keys.reserve(rows.size());
        for (const Row &r : rows)
            keys.push_back(keyOfRecord(f, r.bytes));
        std::vector<int> order(rows.size());
        std::iota(order.begin(), order.end(), 0);
        std::stable_sort(order.begin(), order.end(),
            [&](int a, int b) { return compareKeys(keys[a], keys[b], byText) < 0; });
        QList<Row> sorted;
        sorted.reserve(rows.size());
        for (int i : order)
            sorted.append(rows.at(i));
        rows = std::move(sorted);
    }

    m_changes.clear();
    setOpened(fields, std::move(all), std::move(rows), sortField);
}

QByteArray ListQuery::newRecord() const
{
    return m_table.blankRecord();
}

QString ListQuery::keyOf(QByteArrayView record) const
{
    if (isTextField(m_key)) {
        const QString s = dbf::decodeText(m_key, record);
        return s.isEmpty() ? QString() : s;
    }
    const QVariant v = dbf::decode(m_key, record);
    if (v.isNull())
        return QString();
    if (v.typeId() == QMetaType::QDate)
        return QString::number(v.toDate().toJulianDay());
    return QString::number(v.toDouble(), 'g', 17);
}

void ListQuery::copyListFields(const QByteArray &from, QByteArray &to) const
{
    char *out = to.data();
    for (int i = 0; i < fieldCount(); ++i) {
        const dbf::Field &f = field(i);
        std::memcpy(out + f.offset, from.constData() + f.offset, size_t(f.width));
    }
}

// A row's change is found through its tag. A row that was written by an apply
// and is posted again becomes a modification of the record it was written as.
void ListQuery::postRow(int row, const QByteArray &before, const QByteArray &after, bool inserting)
{
    const int index = rowTag(row);
    if (index < 0) {
        Change c;
        c.kind = inserting ? Change::Kind::Insert : Change::Kind::Modify;
        if (!inserting)
            c.tableKey = keyOf(before);
        c.values = after;
        m_changes.append(c);
        setRowTag(row, int(m_changes.size()) - 1);
        return;
    }
    Change &c = m_changes[index];
    if (c.applied) {
        c.kind = Change::Kind::Modify;
        c.applied = false;
    }
    c.values = after;
}

void ListQuery::removeRow(int row)
{
    const int index = rowTag(row);
    if (index < 0) {
        Change c;
        c.kind = Change::Kind::Delete;
        c.tableKey = keyOf(rowBytes(row));
        m_changes.append(c);
        return;
    }
    Change &c = m_changes[index];
    if (c.kind == Change::Kind::Insert && !c.applied) {
        // Never written: nothing in the table to delete.
        c.kind = Change::Kind::Dropped;
    } else {
        c.kind = Change::Kind::Delete;
        c.applied = false;
    }
    c.values.clear();
}

bool ListQuery::hasPendingChanges() const
{
    return std::any_of(m_changes.cbegin(), m_changes.cend(),
        [](const Change &c) { return c.kind != Change::Kind::Dropped; });
}

int ListQuery::unappliedChanges() const
{
    return int(std::count_if(m_changes.cbegin(), m_changes.cend(),
        [](const Change &c) { return c.kind != Change::Kind::Dropped && !c.applied; }));
}

void ListQuery::apply()
{
    checkOpen();
    post();

    QList<int> todo;
    for (int i = 0; i < m_changes.size(); ++i) {
        const Change &c = m_changes.at(i);
        if (c.kind == Change::Kind::Dropped || c.applied)
            continue;
        todo.append(i);
    }
    if (todo.isEmpty())
        return;
    // Insertions are checked against the table too: a number that another
    // program copy wrote since this one took it must not be written twice,
    // or a later change or deletion of one document would hit both.

    const dbf::Table::WriteLock lock(m_table);

    // One read of the table finds the records of every key; the map then
    // follows each statement, as running the statements one after the other
    // would see the table.
    QHash<QString, QList<int>> byKey;
    {
        const QByteArray all = m_table.readAll();
        const int length = m_table.recordLength();
        const int count = length > 0 ? int(all.size() / length) : 0;
        for (int i = 0; i < count; ++i) {
            const QByteArrayView record(all.constData() + qsizetype(i) * length, length);
            if (record.at(0) == '*')
                continue;
            const QString key = keyOf(record);
            if (!key.isNull())
                byKey[key].append(i);
        }
    }

    for (int index : todo) {
        Change &c = m_changes[index];
        const QString newKey = c.kind == Change::Kind::Delete ? QString() : keyOf(c.values);
        if (m_refuseShared && (c.kind == Change::Kind::Modify || c.kind == Change::Kind::Delete)
            && !c.tableKey.isNull() && byKey.value(c.tableKey).size() > 1)
            throw DbError(QStringLiteral("В таблице %1 несколько записей с номером %2: %3")
                              .arg(QDir::toNativeSeparators(m_table.path()), c.tableKey,
                                   c.kind == Change::Kind::Delete
                                       ? QStringLiteral("ни одна не удалена")
                                       : QStringLiteral("ни одна не изменена")));
        switch (c.kind) {
        case Change::Kind::Insert: {
            if (!newKey.isNull() && byKey.contains(newKey))
                throw DbError(QStringLiteral("В таблице %1 уже есть запись с номером %2: "
                                             "документ не записан")
                                  .arg(QDir::toNativeSeparators(m_table.path()), newKey));
            QByteArray record = m_table.blankRecord();
            copyListFields(c.values, record);
            const int at = m_table.append(record);
            if (!newKey.isNull())
                byKey[newKey].append(at);
            break;
        }
        case Change::Kind::Modify: {
            const QList<int> targets = c.tableKey.isNull() ? QList<int>() : byKey.value(c.tableKey);
            for (int at : targets) {
                QByteArray record = m_table.readRecord(at);
                copyListFields(c.values, record);
                m_table.write(at, record);
            }
            if (newKey != c.tableKey && !targets.isEmpty()) {
                byKey.remove(c.tableKey);
                if (!newKey.isNull())
                    byKey[newKey].append(targets);
            }
            break;
        }
        case Change::Kind::Delete: {
            const QList<int> targets = c.tableKey.isNull() ? QList<int>() : byKey.take(c.tableKey);
            for (int at : targets)
                m_table.setDeleted(at, true);
            break;
        }
        case Change::Kind::Dropped:
            break;
        }
        c.applied = true;
        c.tableKey = newKey;
    }
}

void ListQuery::commit()
{
    // Row tags are indexes into the changes: they follow the compaction.
    QList<int> moved(m_changes.size(), -1);
    QList<Change> kept;
    for (int i = 0; i < m_changes.size(); ++i) {
        const Change &c = m_changes.at(i);
        if (c.kind == Change::Kind::Dropped || c.applied)
            continue;
        moved[i] = int(kept.size());
        kept.append(c);
    }
    if (kept.size() == m_changes.size())
        return;
    for (int row = 0; row < rowsSize(); ++row) {
        const int tag = rowTag(row);
        if (tag >= 0)
            setRowTag(row, moved.at(tag));
    }
    m_changes = std::move(kept);
}

bool ListQuery::gotoKey(QStringView number)
{
    checkOpen();
    if (number.trimmed().isEmpty())
        return false;
    if (m_keyColumn < 0)
        throw DbError(QStringLiteral("Field '%1' not found").arg(m_keyName));
    const double value = text::toDouble(number);
    return locateValue(fieldName(m_keyColumn), value);
}

qint64 ListQuery::maxKeyInTable()
{
    checkOpen();
    const QByteArray all = m_table.readAll();
    const int length = m_table.recordLength();
    const int count = length > 0 ? int(all.size() / length) : 0;
    bool any = false;
    double largest = 0;
    for (int i = 0; i < count; ++i) {
        const QByteArrayView record(all.constData() + qsizetype(i) * length, length);
        if (record.at(0) == '*')
            continue;
        SortKey k;
        if (isTextField(m_key)) {
            const QString s = dbf::decodeText(m_key, record);
            if (s.trimmed().isEmpty())
                continue;
            k.null = false;
            k.number = double(text::toInt64(s));
        } else {
            k = keyOfRecord(m_key, record);
        }
        if (k.null)
            continue;
        if (!any || k.number > largest)
            largest = k.number;
        any = true;
    }
    return any ? qint64(text::roundHalfEven(largest)) : 0;
}

} // namespace zrn::dataset
