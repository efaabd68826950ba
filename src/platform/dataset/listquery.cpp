#include "platform/dataset/listquery.h"

#include <QDir>

#include "platform/dataset/parts.h"
#include "platform/error.h"
#include "platform/text/codepage.h"
#include "platform/text/formats.h"

#include <QDate>
#include <QScopeGuard>

#include <algorithm>
#include <cmath>
#include <limits>
#include <cstring>
#include <exception>
#include <numeric>
#include <optional>
#include <utility>
#include <thread>
#include <vector>

namespace zrn::dataset {

namespace {

const QString OrderMacro = QStringLiteral("order");

// Whole numbers up to this one are exact in a double, and so is every one
// below it: a record number beyond it would no longer be the number written.
constexpr double LargestExactKey = 9007199254740992.0; // 2^53

// Records are read in blocks of about this size when the map is built anew.
constexpr qsizetype ReadBlock = 8 << 20;

// Lists of this many records and more build their number map on a thread
// of its own.
constexpr int ParallelMapRows = 50000;

// A pass over every row is shared among threads, each taking at least this
// many rows.
constexpr qsizetype PartRows = 25000;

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

ListQuery::~ListQuery()
{
    dropPrepared();
    awaitMap();
}

QString ListQuery::macro(QStringView name) const
{
    checkMacro(name);
    return m_order;
}

void ListQuery::setMacroValue(QStringView name, const QString &value)
{
    checkMacro(name);
    dropPrepared(); // read in the order before
    m_order = value;
}

void ListQuery::setMacro(QStringView name, const QString &value)
{
    checkMacro(name);
    const Frozen frozen(*this);
    if (m_keepsPending && isOpen())
        post();
    setMacroValue(name, value);
    for (auto it = m_changes.cbegin(); m_keepsPending && it != m_changes.cend(); ++it) {
        if (it->kind != Change::Kind::Dropped && !it->applied) {
            Change c = *it;
            // The row it began from points into the rows' buffer, and an
            // appended row into its block, which the close lets go.
            c.base = QByteArray(c.base.constData(), c.base.size());
            c.values = QByteArray(c.values.constData(), c.values.size());
            m_carried.insert(it.key(), c);
        }
    }
    const auto carried = qScopeGuard([this] {
        m_carried.clear();
        m_spareBuffer.clear();
    });
    closeKeeping(&m_spareBuffer);
    open();
}

void ListQuery::prepareOpen()
{
    if (isOpen() || m_prepareStarted)
        return;
    m_prepareStarted = true;
    try {
        m_table.open(m_path, dbf::Table::Mode::Shared);
    } catch (...) {
        m_prepareFailed = std::current_exception();
        return;
    }
    m_preparing = std::thread([this] {
        try {
            m_prepared = readList();
        } catch (...) {
            m_prepareFailed = std::current_exception();
        }
    });
}

void ListQuery::open()
{
    if (isOpen())
        return;
    if (m_prepareStarted) {
        m_prepareStarted = false;
        if (m_preparing.joinable())
            m_preparing.join();
        std::optional<Read> read = std::exchange(m_prepared, std::nullopt);
        const std::exception_ptr failed = std::exchange(m_prepareFailed, nullptr);
        try {
            if (failed)
                std::rethrow_exception(failed);
            install(std::move(*read));
        } catch (const Error &) {
            m_table.close();
            throw;
        }
        return;
    }
    m_table.open(m_path, dbf::Table::Mode::Shared);
    try {
        install(readList());
    } catch (const Error &) {
        m_table.close();
        throw;
    }
}

void ListQuery::dropPrepared()
{
    if (!m_prepareStarted)
        return;
    m_prepareStarted = false;
    if (m_preparing.joinable())
        m_preparing.join();
    if (m_prepared) {
        awaitMap(); // it reads the buffer about to go
        m_prepared.reset();
    }
    m_prepareFailed = nullptr;
    m_table.close();
}

void ListQuery::close()
{
    closeKeeping(nullptr);
}

void ListQuery::closeKeeping(QByteArray *buffer)
{
    dropPrepared();
    awaitMap();
    setClosed(buffer);
    m_changes.clear();
    m_table.close();
}

ListQuery::Read ListQuery::readList()
{
    awaitMap();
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
    if (isTextField(m_key))
        throw DbError(QStringLiteral("%1: the key field '%2' must be a number or a date")
                          .arg(m_table.path(), m_keyName));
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

    QByteArray all = std::move(m_spareBuffer);
    m_table.readAll(all);
    const int length = m_table.recordLength();
    const int count = length > 0 ? int(all.size() / length) : 0;
    QList<Row> rows;
    rows.reserve(count);
    m_where.clear();
    m_more.clear();
    // The map from numbers to records is needed by the first apply, not by
    // the list shown: a large list builds it on a thread of its own while
    // this one goes on to sort and show, and what needs it waits for it. It
    // reads the records only, from the buffer the rows keep.
    auto buildMap = [this, data = all.constData(), count, length] {
        m_where.reserve(count);
        // Each key is read some records ahead of its insertion and its slot
        // fetched meanwhile.
        constexpr int Ahead = 16;
        double keys[Ahead];
        bool has[Ahead];
        for (int i = 0; i < count + Ahead; ++i) {
            if (i < count) {
                const char *record = data + qsizetype(i) * length;
                double &key = keys[i % Ahead];
                has[i % Ahead] = record[0] != '*' && keyOf(QByteArrayView(record, length), key);
                if (has[i % Ahead])
                    m_where.prefetch(key);
            }
            const int j = i - Ahead;
            if (j >= 0 && has[j % Ahead] && !m_where.insertNew(keys[j % Ahead], j))
                m_more.insert(keys[j % Ahead], j);
        }
    };
    if (count >= ParallelMapRows) {
        m_mapper = std::thread([this, buildMap] {
            try {
                buildMap();
            } catch (...) {
                m_mapFailed = std::current_exception();
            }
        });
    } else {
        buildMap();
    }
    // An open that fails lets the buffer go: the thread must be done with it.
    auto joined = qScopeGuard([this] {
        if (m_mapper.joinable())
            m_mapper.join();
        m_mapFailed = nullptr;
    });
    // The rows that are not deleted, each part of the records counted first
    // so that every part knows where its rows go.
    const int parts = partsFor(count, PartRows);
    std::vector<qsizetype> kept(size_t(parts) + 1, 0);
    inParts(count, parts, [&](int part, qsizetype begin, qsizetype end) {
        qsizetype n = 0;
        for (qsizetype i = begin; i < end; ++i)
            n += all.constData()[i * length] != '*';
        kept[size_t(part) + 1] = n;
    });
    for (int part = 0; part < parts; ++part)
        kept[size_t(part) + 1] += kept[size_t(part)];
    rows.resize(kept[size_t(parts)]);
    Row *const firstRow = rows.data();
    inParts(count, parts, [&](int part, qsizetype begin, qsizetype end) {
        Row *to = firstRow + kept[size_t(part)];
        for (qsizetype i = begin; i < end; ++i) {
            const char *record = all.constData() + i * length;
            if (record[0] != '*')
                *to++ = Row { QByteArray::fromRawData(record, length), -1 };
        }
    });
    m_known = count;
    m_generation = m_table.generation();
    QMap<int, Change> pending = overlayCarried(rows);

    if (sortField >= 0) {
        // Only the sort column is read, once per row, straight from the
        // record's bytes into a key that orders as the values do; the rows
        // then move as a permutation. Equal keys keep file order: the row's
        // place is the last part of every key.
        const dbf::Field &f = fields.at(sortField);
        const std::vector<int> order = isTextField(f) ? textOrder(rows, f) : numberOrder(rows, f);
        QList<Row> sorted(rows.size());
        Row *from = rows.data(), *to = sorted.data();
        inParts(rows.size(), partsFor(rows.size(), PartRows),
            [&](int, qsizetype begin, qsizetype end) {
                for (qsizetype k = begin; k < end; ++k)
                    to[k] = std::move(from[order[size_t(k)]]);
            });
        rows = std::move(sorted);
    }

    Amounts amounts;
    for (int i = 0; i < fields.size() && !m_summedName.isEmpty(); ++i) {
        if (fields.at(i).name.compare(m_summedName, Qt::CaseInsensitive) == 0) {
            amounts = { i, kopecksOf(rows, fields.at(i)) };
            break;
        }
    }

    joined.dismiss();
    return Read { std::move(fields), sortField, std::move(all), std::move(rows), std::move(pending),
        std::move(amounts) };
}

void ListQuery::install(Read read)
{
    // An install that fails lets the buffer go: the map's thread must be
    // done with it.
    auto joined = qScopeGuard([this] { awaitMap(); });
    m_changes = std::move(read.pending);
    setOpened(read.fields, std::move(read.all), std::move(read.rows), read.sortField,
        std::move(read.amounts));
    joined.dismiss();
}

// Texts order letter by letter by their folded rank; the first 16 ranks
// (each plus one, so that the end of a shorter text sorts before any
// letter) are packed big-endian into two integers that compare as the texts'
// beginnings do. Only texts whose beginnings are equal compare the rest.
std::vector<int> ListQuery::textOrder(const QList<Row> &rows, const dbf::Field &f)
{
    struct Key
    {
        quint64 hi, lo;
        int row;
    };
    const auto &ranks = text::cp1251FoldRanks();
    const qsizetype count = rows.size();
    const int parts = partsFor(count, PartRows);
    std::vector<Key> keys(static_cast<size_t>(count));
    // The folded rest of longer texts, by row: each row's length first, so
    // that every part knows where its rows' rests go.
    const bool longer = f.width > 16;
    std::vector<qsizetype> starts(longer ? size_t(count) + 1 : 0);
    auto used = [&](qsizetype r) {
        const char *v = rows.at(r).bytes.constData() + f.offset;
        qsizetype n = f.width;
        while (n > 0 && (v[n - 1] == ' ' || v[n - 1] == '\0'))
            --n;
        return n;
    };
    inParts(count, parts, [&](int, qsizetype begin, qsizetype end) {
        for (qsizetype r = begin; r < end; ++r) {
            const char *v = rows.at(r).bytes.constData() + f.offset;
            const qsizetype n = used(r);
            quint64 packed[2] = { 0, 0 };
            for (qsizetype i = 0; i < std::min<qsizetype>(n, 16); ++i)
                packed[i / 8] |= quint64(ranks[uchar(v[i])] + 1) << (8 * (7 - i % 8));
            keys[size_t(r)] = { packed[0], packed[1], int(r) };
            if (longer)
                starts[size_t(r) + 1] = std::max<qsizetype>(n - 16, 0);
        }
    });
    QByteArray rest;
    if (longer) {
        for (qsizetype r = 0; r < count; ++r)
            starts[size_t(r) + 1] += starts[size_t(r)];
        rest.resize(starts[size_t(count)]);
        char *to = rest.data();
        inParts(count, parts, [&](int, qsizetype begin, qsizetype end) {
            for (qsizetype r = begin; r < end; ++r) {
                const char *v = rows.at(r).bytes.constData() + f.offset + 16;
                const qsizetype n = starts[size_t(r) + 1] - starts[size_t(r)];
                for (qsizetype i = 0; i < n; ++i)
                    to[starts[size_t(r)] + i] = char(ranks[uchar(v[i])]);
            }
        });
    }
    const char *base = rest.constData();
    sortInParts(keys, parts, [&](const Key &a, const Key &b) {
        if (a.hi != b.hi)
            return a.hi < b.hi;
        if (a.lo != b.lo)
            return a.lo < b.lo;
        if (longer) {
            const qsizetype sa = starts[size_t(a.row)], sb = starts[size_t(b.row)];
            const qsizetype la = starts[size_t(a.row) + 1] - sa, lb = starts[size_t(b.row) + 1] - sb;
            const int c = std::memcmp(base + sa, base + sb, size_t(std::min(la, lb)));
            if (c != 0)
                return c < 0;
            if (la != lb)
                return la < lb;
        }
        return a.row < b.row;
    });
    std::vector<int> order(static_cast<size_t>(count));
    for (qsizetype r = 0; r < count; ++r)
        order[size_t(r)] = keys[size_t(r)].row;
    return order;
}

// Numbers (dates as their day) order by value, no value first: below every
// number a field can hold. A double's bits, the sign bit flipped for
// positive numbers and every bit for negative ones, compare as unsigned
// integers as the numbers do.
std::vector<int> ListQuery::numberOrder(const QList<Row> &rows, const dbf::Field &f)
{
    struct Key
    {
        quint64 bits;
        int row;
    };
    const qsizetype count = rows.size();
    const int parts = partsFor(count, PartRows);
    std::vector<Key> keys(static_cast<size_t>(count));
    const bool plain = f.type == 'N' || f.type == 'F' || f.type == 'D';
    inParts(count, parts, [&](int, qsizetype begin, qsizetype end) {
        for (qsizetype r = begin; r < end; ++r) {
            double v = 0;
            quint64 bits = 0; // no value: below the most negative number
            bool value = false;
            if (plain) {
                value = dbf::decodeNumber(f, rows.at(r).bytes, v);
            } else {
                const SortKey k = keyOfRecord(f, rows.at(r).bytes); // logical, memo
                value = !k.null;
                v = k.number;
            }
            if (value) {
                v += 0.0; // -0 is 0
                std::memcpy(&bits, &v, sizeof bits);
                bits = (bits >> 63) ? ~bits : bits | (quint64(1) << 63);
                bits = std::max<quint64>(bits, 1);
            }
            keys[size_t(r)] = { bits, int(r) };
        }
    });
    sortInParts(keys, parts, [](const Key &a, const Key &b) {
        return a.bits != b.bits ? a.bits < b.bits : a.row < b.row;
    });
    std::vector<int> order(static_cast<size_t>(count));
    for (qsizetype r = 0; r < count; ++r)
        order[size_t(r)] = keys[size_t(r)].row;
    return order;
}

QMap<int, ListQuery::Change> ListQuery::overlayCarried(QList<Row> &rows) const
{
    QMap<int, Change> kept;
    if (m_carried.isEmpty())
        return kept;
    QHash<double, int> byKey;
    for (int i = 0; i < rows.size(); ++i) {
        double key = 0;
        if (keyOf(rows.at(i).bytes, key) && !byKey.contains(key))
            byKey.insert(key, i);
    }
    QList<bool> removed(rows.size(), false);
    for (auto it = m_carried.cbegin(); it != m_carried.cend(); ++it) {
        const Change &c = *it;
        const int at = c.hasKey ? byKey.value(c.tableKey, -1) : -1;
        switch (c.kind) {
        case Change::Kind::Insert:
            rows.append(Row { c.values, it.key() });
            kept.insert(it.key(), c);
            break;
        case Change::Kind::Modify:
            // A record that is no longer in the table has nothing to change.
            if (at < 0)
                break;
            rows[at] = Row { c.values, it.key() };
            kept.insert(it.key(), c);
            break;
        case Change::Kind::Delete:
            if (at >= 0)
                removed[at] = true;
            kept.insert(it.key(), c);
            break;
        case Change::Kind::Dropped:
            break;
        }
    }
    if (removed.contains(true)) {
        QList<Row> left;
        left.reserve(rows.size());
        for (int i = 0; i < rows.size(); ++i) {
            if (i >= removed.size() || !removed.at(i))
                left.append(rows.at(i));
        }
        rows = std::move(left);
    }
    return kept;
}

QByteArray ListQuery::newRecord() const
{
    return m_table.blankRecord();
}

bool ListQuery::keyOf(QByteArrayView record, double &key) const
{
    return dbf::decodeNumber(m_key, record, key);
}

QString ListQuery::keyText(double key) const
{
    if (std::abs(key) < 1e18 && key == std::floor(key))
        return QString::number(qint64(key));
    return QString::number(key, 'g', 17);
}

void ListQuery::copyListFields(const QByteArray &from, QByteArray &to) const
{
    char *out = to.data();
    for (int i = 0; i < fieldCount(); ++i) {
        const dbf::Field &f = field(i);
        std::memcpy(out + f.offset, from.constData() + f.offset, size_t(f.width));
    }
}

bool ListQuery::sameListFields(QByteArrayView a, QByteArrayView b) const
{
    for (int i = 0; i < fieldCount(); ++i) {
        const dbf::Field &f = field(i);
        if (std::memcmp(a.data() + f.offset, b.data() + f.offset, size_t(f.width)) != 0)
            return false;
    }
    return true;
}

// ---- the map from keys to records ----

void ListQuery::addToMap(int index, QByteArrayView record)
{
    double key = 0;
    if (record.at(0) == '*' || !keyOf(record, key))
        return;
    if (!m_where.insertNew(key, index))
        m_more.insert(key, index);
}

void ListQuery::addRecordsToMap(int first, int count)
{
    const int length = m_table.recordLength();
    const int block = std::max(1, int(ReadBlock / std::max(length, 1)));
    for (int from = first; from < first + count; from += block) {
        const int n = std::min(block, first + count - from);
        const QByteArray records = m_table.readRecords(from, n);
        for (int i = 0; i < n; ++i)
            addToMap(from + i, QByteArrayView(records.constData() + qsizetype(i) * length, length));
    }
}

void ListQuery::rebuildMap()
{
    m_where.clear();
    m_more.clear();
    m_known = 0;
    addRecordsToMap(0, m_table.recordCount());
    m_known = m_table.recordCount();
    m_generation = m_table.generation();
}

void ListQuery::awaitMap()
{
    if (!m_mapper.joinable())
        return;
    m_mapper.join();
    if (m_mapFailed) {
        // The map is not whole: it is built again from the file.
        m_generation = -1;
        m_mapFailed = nullptr;
    }
}

bool ListQuery::catchUp()
{
    awaitMap();
    const int count = m_table.recordCount();
    if (m_table.generation() != m_generation || count < m_known) {
        rebuildMap();
        return true;
    }
    if (count > m_known) {
        addRecordsToMap(m_known, count - m_known);
        m_known = count;
    }
    return false;
}

QList<int> ListQuery::recordsOf(double key) const
{
    QList<int> out;
    const int first = m_where.value(key);
    if (first < 0)
        return out;
    out.append(first);
    for (auto more = m_more.constFind(key); more != m_more.cend() && more.key() == key; ++more)
        out.append(more.value());
    std::sort(out.begin(), out.end());
    return out;
}

ListQuery::Holds ListQuery::holdsKey(int index, double key, QByteArray *record) const
{
    if (index < 0 || index >= m_table.recordCount())
        return Holds::Other;
    QByteArray r = m_table.readRecord(index);
    double k = 0;
    if (!keyOf(r, k) || k != key)
        return Holds::Other;
    if (r.at(0) == '*')
        return Holds::Deleted;
    if (record)
        *record = std::move(r);
    return Holds::Key;
}

// ---- pending changes ----

// A row's change is found through its tag. A row that was written by an apply
// and is posted again becomes a modification of the record it was written as.
void ListQuery::postRow(int row, const QByteArray &before, const QByteArray &after, bool inserting)
{
    const int index = rowTag(row);
    if (index < 0 || !m_changes.contains(index)) {
        Change c;
        c.kind = inserting ? Change::Kind::Insert : Change::Kind::Modify;
        if (!inserting) {
            c.base = before;
            c.hasKey = keyOf(before, c.tableKey);
        }
        c.values = after;
        setRowTag(row, m_nextChange);
        // The newest change goes last: the end is the place to insert it.
        m_changes.insert(m_changes.cend(), m_nextChange++, c);
        return;
    }
    Change &c = m_changes[index];
    if (c.applied) {
        c.kind = Change::Kind::Modify;
        c.applied = false;
        c.base = c.values;
    }
    c.values = after;
}

void ListQuery::removeRow(int row)
{
    const int index = rowTag(row);
    if (!m_changes.contains(index)) {
        Change c;
        c.kind = Change::Kind::Delete;
        c.base = rowBytes(row);
        c.hasKey = keyOf(c.base, c.tableKey);
        m_changes.insert(m_nextChange++, c);
        return;
    }
    Change &c = m_changes[index];
    if (c.kind == Change::Kind::Insert && !c.applied) {
        // Never written: nothing in the table to delete.
        c.kind = Change::Kind::Dropped;
    } else {
        if (c.applied)
            c.base = c.values;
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

    // The changes are reached through their iterators: the map keeps its
    // shape throughout, and an import applies a hundred thousand at once.
    using ChangeAt = QMap<int, Change>::iterator;
    QList<ChangeAt> todo;
    todo.reserve(m_changes.size());
    for (auto it = m_changes.begin(); it != m_changes.end(); ++it) {
        if (it->kind != Change::Kind::Dropped && !it->applied)
            todo.append(it);
    }
    if (todo.isEmpty())
        return;

    const dbf::Table::WriteLock lock(m_table);
    bool reread = catchUp();

    // Each modification and deletion must still find its records: their
    // keys are checked on the file. A record that another copy deleted is
    // gone; one that holds another key means the records moved (another
    // program rewrote the table): the whole file is read again once, and then
    // a record of the key must also still hold what this list read of it, or
    // it is another document that got the number.
    QHash<int, QByteArray> targets; // record index -> its bytes, as read now
    QHash<int, QList<int>> found; // change -> its records
    auto checkTargets = [&](bool strict) {
        targets.clear();
        found.clear();
        for (const ChangeAt &it : std::as_const(todo)) {
            const Change &c = *it;
            if (c.kind == Change::Kind::Insert || !c.hasKey)
                continue;
            QList<int> &mine = found[it.key()];
            for (int at : recordsOf(c.tableKey)) {
                QByteArray record;
                switch (holdsKey(at, c.tableKey, &record)) {
                case Holds::Deleted:
                    continue;
                case Holds::Other:
                    if (!strict)
                        return false;
                    continue;
                case Holds::Key:
                    break;
                }
                if (strict && !sameListFields(record, c.base))
                    continue;
                mine.append(at);
                targets.insert(at, record);
            }
        }
        return true;
    };
    if (!checkTargets(reread)) {
        rebuildMap();
        checkTargets(true);
    }

    // The plan, statement by statement as the table would see them one after
    // the other; the map changes are undone when the plan is refused.
    struct Saved
    {
        bool present = false;
        QList<int> records;
    };
    QHash<double, Saved> saved;
    auto save = [&](double key) {
        if (saved.contains(key))
            return;
        Saved s;
        s.records = recordsOf(key);
        s.present = !s.records.isEmpty();
        saved.insert(key, s);
    };
    auto setRecords = [&](double key, const QList<int> &records) {
        save(key);
        m_where.remove(key);
        m_more.remove(key);
        if (records.isEmpty())
            return;
        m_where.insert(key, records.first());
        for (qsizetype i = 1; i < records.size(); ++i)
            m_more.insert(key, records.at(i));
    };
    // Numbers that the insertions bring and the map did not hold: an undo
    // takes them out again (after the saved ones, which may name them too).
    QList<double> added;
    auto undo = [&] {
        for (auto it = saved.cbegin(); it != saved.cend(); ++it) {
            m_where.remove(it.key());
            m_more.remove(it.key());
            if (!it->present)
                continue;
            m_where.insert(it.key(), it->records.first());
            for (qsizetype i = 1; i < it->records.size(); ++i)
                m_more.insert(it.key(), it->records.at(i));
        }
        for (double key : std::as_const(added))
            m_where.remove(key);
    };

    struct Step
    {
        ChangeAt change;
        QList<int> records; // rewritten or deleted in place
    };
    struct Insertion
    {
        ChangeAt change;
        bool hasKey = false;
        double key = 0;
    };
    const int first = m_table.recordCount();
    QList<QByteArray> inserted;
    QList<Insertion> insertions;
    QList<Step> steps;
    // An import's hundred thousand insertions make the lists grow no more.
    inserted.reserve(todo.size());
    insertions.reserve(todo.size());
    try {
        for (const ChangeAt &it : std::as_const(todo)) {
            const int index = it.key();
            Change &c = *it;
            double newKey = 0;
            const bool hasNewKey = c.kind != Change::Kind::Delete && keyOf(c.values, newKey);
            if (hasNewKey && std::abs(newKey) > LargestExactKey)
                throw DbError(QStringLiteral("Номер %2 не помещается в таблицу %1 без потери точности: "
                                             "документ не записан")
                                  .arg(QDir::toNativeSeparators(m_table.path()), keyText(newKey)));
            if (m_refuseShared && (c.kind == Change::Kind::Modify || c.kind == Change::Kind::Delete)
                && found.value(index).size() > 1)
                throw DbError(QStringLiteral("В таблице %1 несколько записей с номером %2: %3")
                                  .arg(QDir::toNativeSeparators(m_table.path()), keyText(c.tableKey),
                                      c.kind == Change::Kind::Delete
                                          ? QStringLiteral("ни одна не удалена")
                                          : QStringLiteral("ни одна не изменена")));
            switch (c.kind) {
            case Change::Kind::Insert: {
                // A number that another copy of the program wrote since this
                // one took it must not be written twice, or a later change or
                // deletion of one document would hit both.
                if (hasNewKey && m_where.contains(newKey))
                    throw DbError(QStringLiteral("В таблице %1 уже есть запись с номером %2: "
                                                 "документ не записан")
                                      .arg(QDir::toNativeSeparators(m_table.path()), keyText(newKey)));
                // A row begins as a blank record and only its list fields are
                // set, so it is the record to write as it stands.
                QByteArray record = c.values;
                if (record.size() != m_table.recordLength() || record.at(0) != ' ') {
                    record = m_table.blankRecord();
                    copyListFields(c.values, record);
                }
                const int at = first + int(inserted.size());
                inserted.append(record);
                insertions.append({ it, hasNewKey, newKey });
                if (hasNewKey) {
                    if (!saved.contains(newKey))
                        added.append(newKey);
                    m_where.insert(newKey, at);
                }
                break;
            }
            case Change::Kind::Modify: {
                Step step { it, found.value(index) };
                if (c.hasKey && step.records.isEmpty())
                    throw DbError(QStringLiteral("Документа с номером %2 больше нет в таблице %1: его "
                                                 "удалила другая копия программы. Изменение не записано")
                                      .arg(QDir::toNativeSeparators(m_table.path()), keyText(c.tableKey)));
                for (int at : std::as_const(step.records)) {
                    QByteArray &record = at >= first ? inserted[at - first] : targets[at];
                    if (record.isEmpty())
                        record = m_table.readRecord(at);
                    copyListFields(c.values, record);
                }
                if (!step.records.isEmpty() && (!hasNewKey || newKey != c.tableKey)) {
                    const QList<int> moved = step.records;
                    setRecords(c.tableKey, {});
                    if (hasNewKey)
                        setRecords(newKey, recordsOf(newKey) + moved);
                }
                steps.append(step);
                break;
            }
            case Change::Kind::Delete: {
                // An order another copy deleted already stays deleted.
                Step step { it, found.value(index) };
                for (int at : std::as_const(step.records)) {
                    if (at >= first)
                        inserted[at - first][0] = '*';
                }
                if (c.hasKey)
                    setRecords(c.tableKey, {});
                steps.append(step);
                break;
            }
            case Change::Kind::Dropped:
                break;
            }
        }
    } catch (...) {
        undo();
        throw;
    }

    auto markApplied = [&](const ChangeAt &it) {
        Change &c = *it;
        c.applied = true;
        c.hasKey = c.kind != Change::Kind::Delete && keyOf(c.values, c.tableKey);
        c.base = c.values;
    };
    if (!inserted.isEmpty()) {
        QList<QByteArrayView> views;
        views.reserve(inserted.size());
        for (const QByteArray &r : std::as_const(inserted))
            views.append(r);
        try {
            m_table.appendRecords(views);
        } catch (...) {
            undo();
            throw;
        }
        m_known = first + int(inserted.size());
        for (const Insertion &i : std::as_const(insertions)) {
            Change &c = *i.change;
            c.applied = true;
            c.hasKey = i.hasKey;
            c.tableKey = i.key;
            c.base = c.values;
        }
    }
    try {
        for (const Step &step : std::as_const(steps)) {
            const bool deleting = step.change->kind == Change::Kind::Delete;
            for (int at : step.records) {
                if (at >= first)
                    continue; // went out with the insertions
                if (deleting)
                    m_table.setDeleted(at, true);
                else
                    m_table.write(at, targets.value(at));
            }
            markApplied(step.change);
        }
    } catch (...) {
        // The map may no longer tell what the file holds: the next apply
        // reads it anew.
        m_generation = -1;
        throw;
    }
}

void ListQuery::commit()
{
    // A row whose tag names a change no longer kept has no change: its next
    // post starts a new one. So no row needs to be visited.
    m_changes.removeIf([](const QMap<int, Change>::iterator &it) {
        return it->kind == Change::Kind::Dropped || it->applied;
    });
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
    const dbf::Table::WriteLock lock(m_table);
    catchUp();
    // The map may still hold a record that another copy deleted since: the
    // largest is checked on the file, and the next one taken when it is gone.
    double largest = 0;
    bool any = false;
    for (int attempt = 0; !any; ++attempt) {
        if (m_where.isEmpty())
            break;
        if (attempt == 8) {
            rebuildMap();
            attempt = 0;
        }
        double key = -std::numeric_limits<double>::infinity();
        m_where.forEach([&key](double k, int) { key = std::max(key, k); });
        bool held = false;
        for (int at : recordsOf(key))
            held = held || holdsKey(at, key, nullptr) == Holds::Key;
        if (held) {
            largest = key;
            any = true;
        } else {
            m_where.remove(key);
            m_more.remove(key);
        }
    }
    if (!any)
        return 0;
    const QString table = QDir::toNativeSeparators(m_table.path());
    if (largest >= LargestExactKey)
        throw DbError(QStringLiteral("Наибольший номер записи в таблице %1 (%2) так велик, что следующий "
                                     "не записать точно: новый документ не создан")
                          .arg(table, keyText(largest)));
    const qint64 result = qint64(text::roundHalfEven(largest));
    QByteArray scratch = m_table.blankRecord();
    try {
        dbf::encode(m_key, scratch, double(result + 1));
    } catch (const DbError &) {
        throw DbError(QStringLiteral("Следующий номер записи %1 не помещается в поле %2 таблицы %3: "
                                     "новый документ не создан")
                          .arg(QString::number(result + 1), m_key.name, table));
    }
    return result;
}

} // namespace zrn::dataset
