#pragma once

// Small tables for the data-set tests, made and read back through the table
// engine directly, beside the data set under test.

#include "platform/dataset/dataset.h"
#include "platform/dataset/listquery.h"
#include "platform/dbf/table.h"
#include "platform/text/formats.h"
#include "store/tables.h"

#include <QDate>
#include <QDir>
#include <QList>
#include <QString>
#include <QStringList>
#include <QVariant>

#include <memory>
#include <utility>

namespace zrn::test {

// A record as field name = value pairs; fields not named stay blank.
using Values = QList<std::pair<QString, QVariant>>;

inline QString makeTable(
    const QString &dir, const QString &name, const QList<dbf::FieldSpec> &fields)
{
    const QString path = QDir(dir).filePath(name);
    dbf::Table::create(path, fields);
    return path;
}

inline void appendRecords(const QString &path, const QList<Values> &records)
{
    dbf::Table t;
    t.open(path);
    for (const Values &values : records) {
        QByteArray record = t.blankRecord();
        for (const auto &[name, value] : values)
            dbf::encode(t.field(t.fieldIndex(name)), record, value);
        t.append(record);
    }
}

// A document with the fields the tests sort and look up by.
inline Values doc(const QString &ndoc, double nRec, const QVariant &sumd = QVariant(),
    const QVariant &dateDoc = QVariant())
{
    return { { "NDOC", ndoc }, { "N_REC", nRec }, { "SUMD", sumd }, { "DATE_DOC", dateDoc } };
}

inline QString makeDocuments(const QString &dir, const QList<Values> &records)
{
    const QString path = makeTable(dir, store::DocumentFile, store::documentFields());
    appendRecords(path, records);
    return path;
}

// Texts of one field of the file's records, in file order; deleted records are
// left out unless asked for (they then carry a leading '*'). Numbers are written
// plainly ("57", "10.5"), so expectations do not depend on the locale.
inline QStringList fileColumn(const QString &path, const QString &name, bool withDeleted = false)
{
    dbf::Table t;
    t.open(path);
    const dbf::Field &f = t.field(t.fieldIndex(name));
    QStringList out;
    for (int i = 0; i < t.recordCount(); ++i) {
        const bool deleted = t.isDeleted(i);
        if (deleted && !withDeleted)
            continue;
        const QVariant v = dbf::decode(f, t.readRecord(i));
        QString s = v.typeId() == QMetaType::Double ? QString::number(v.toDouble())
            : v.typeId() == QMetaType::QDate        ? v.toDate().toString(Qt::ISODate)
                                                    : v.toString();
        out << (deleted ? QLatin1Char('*') + s : s);
    }
    return out;
}

// The document list over the table, opened in the order given.
inline std::unique_ptr<dataset::ListQuery> documentList(const QString &path, const QString &order)
{
    auto q = std::make_unique<dataset::ListQuery>();
    q->setTable(path);
    q->setFields(store::documentListFields());
    q->setKeyField("n_rec");
    q->setMacroValue(u"order", order);
    q->open();
    return q;
}

inline int fileRecordCount(const QString &path)
{
    dbf::Table t;
    t.open(path);
    return t.recordCount();
}

// One field of every row of a data set, in its present order, as the user reads it.
inline QStringList column(const dataset::DataSet &d, const QString &name)
{
    const int f = d.fieldIndex(name);
    QStringList out;
    for (int row = 0; row < d.rowCount(); ++row)
        out << d.text(row, f);
    return out;
}

} // namespace zrn::test
