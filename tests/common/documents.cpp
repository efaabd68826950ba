#include "documents.h"

#include "platform/dbf/table.h"

namespace zrn::test {

void writeDocuments(const QList<Doc> &docs, const QString &file)
{
    dbf::Table t;
    t.open(file);
    for (const Doc &d : docs) {
        QByteArray record = t.blankRecord();
        for (auto it = d.begin(); it != d.end(); ++it)
            dbf::encode(t.field(t.fieldIndex(it.key())), record, it.value());
        t.append(record);
    }
}

QList<Doc> tableRecords(const QString &file)
{
    dbf::Table t;
    t.open(file);
    QList<Doc> out;
    for (int i = 0; i < t.recordCount(); ++i) {
        if (t.isDeleted(i))
            continue;
        const QByteArray r = t.readRecord(i);
        Doc d;
        for (const dbf::Field &f : t.fields())
            d[f.name.toUpper()] = dbf::decode(f, r);
        out << d;
    }
    return out;
}

} // namespace zrn::test
