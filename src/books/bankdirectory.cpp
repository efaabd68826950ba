/*
 * Answers lookups by BIC from an in-memory index of record numbers, while the bank's other fields
 * are read from the file at the time of the lookup. Both public queries go through refresh()
 * first, which rebuilds the index when the file's size or time differs. find() then checks the
 * record it reads against the key, so an outdated record number leads to one forced rebuild and
 * not to a wrong bank.
 */
#include "books/bankdirectory.h"

#include "platform/dbf/table.h"

#include <QFileInfo>

namespace zrn::books {

namespace {

struct BankFields
{
    int bic = -1, name = -1, corrAccount = -1, town = -1, changed = -1;
};

BankFields fieldsOf(const dbf::Table &t)
{
    return { t.fieldIndex(u"NEWNUM"), t.fieldIndex(u"NAMEP"), t.fieldIndex(u"KSNP"),
        t.fieldIndex(u"NNP"), t.fieldIndex(u"DT_IZM") };
}

QString textOf(const dbf::Table &t, int field, QByteArrayView record)
{
    return field < 0 ? QString() : dbf::decodeText(t.field(field), record).trimmed();
}

} // namespace

BankDirectory::BankDirectory(QString path)
    : m_path(std::move(path))
{
}

bool BankDirectory::refresh(bool force)
{
    const QFileInfo file(dbf::Table::resolve(m_path));
    if (!force && m_size == file.size() && m_modified == file.lastModified() && m_size >= 0)
        return false;
    m_index.clear();
    m_newest = QDate();
    // Reset before the file is opened: if reading throws, the size stays -1 and the next call
    // indexes again instead of using a half-built index.
    m_size = -1;
    dbf::Table table;
    table.open(m_path);
    const BankFields f = fieldsOf(table);
    const QByteArray all = table.readAll();
    const int length = table.recordLength();
    const int count = length > 0 ? int(all.size() / length) : 0;
    double newest = 0;
    bool anyDate = false;
    m_index.reserve(count);
    for (int i = 0; f.bic >= 0 && i < count; ++i) {
        const QByteArrayView record(all.constData() + qsizetype(i) * length, length);
        if (record.at(0) == '*')
            continue;
        const QString bic = textOf(table, f.bic, record);
        // Deleted records were skipped above, so a repeated BIC keeps its first live record.
        if (!bic.isEmpty() && !m_index.contains(bic))
            m_index.insert(bic, i);
        double day = 0;
        if (f.changed >= 0 && dbf::decodeNumber(table.field(f.changed), record, day)
            && (!anyDate || day > newest)) {
            newest = day;
            anyDate = true;
        }
    }
    m_newest = anyDate ? QDate::fromJulianDay(qint64(newest)) : file.lastModified().date();
    m_size = file.size();
    m_modified = file.lastModified();
    return true;
}

std::optional<BankEntry> BankDirectory::find(const QString &bic)
{
    const QString key = bic.trimmed();
    if (key.isEmpty())
        return std::nullopt;
    bool fresh = refresh();
    for (;;) {
        const int at = m_index.value(key, -1);
        if (at < 0)
            return std::nullopt;
        dbf::Table table;
        table.open(m_path);
        const BankFields f = fieldsOf(table);
        // The file may have been shortened since it was indexed, leaving a number past its end.
        if (at < table.recordCount()) {
            const QByteArray record = table.readRecord(at);
            if (!record.isEmpty() && record.at(0) != '*' && textOf(table, f.bic, record) == key)
                return BankEntry { key, textOf(table, f.name, record),
                    textOf(table, f.corrAccount, record), textOf(table, f.town, record) };
        }
        // The file changed within the moment its time tells: indexed anew.
        if (fresh)
            return std::nullopt;
        // A forced refresh returns true whatever the size and time say, so a second mismatch
        // returns nothing and the loop ends after two passes at most.
        fresh = refresh(true);
    }
}

QDate BankDirectory::lastChange()
{
    refresh();
    return m_newest;
}

} // namespace zrn::books
