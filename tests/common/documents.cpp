/*
 * Puts records into dbf tables for the tests and reads them back. Each call opens the table anew,
 * so what the tests compare comes from the file and not from a table the program holds open.
 */
#include "documents.h"

#include "platform/dbf/table.h"

#include <QFile>

#include <algorithm>

namespace zrn::test {

void writeDocuments(const QList<Doc> &docs, const QString &file)
{
    dbf::Table t;
    t.open(file);
    for (const Doc &d : docs) {
        // Starting from a blank record lets a document name only the fields it needs; the others
        // stay blank.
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
        for (const dbf::Field &f : t.fields()) {
            d[f.name.toUpper()] = dbf::decode(f, r);
            d[f.name.toUpper() + '@'] = r.mid(f.offset, f.width);
        }
        out << d;
    }
    return out;
}

QList<int> recordNumbers(const QList<Doc> &docs)
{
    QList<int> n;
    for (const Doc &d : docs)
        n << d.value(QStringLiteral("N_REC")).toInt();
    std::sort(n.begin(), n.end());
    return n;
}

QByteArray fileBytes(const QString &path)
{
    QFile f(path);
    return f.open(QIODevice::ReadOnly) ? f.readAll() : QByteArray();
}

} // namespace zrn::test
