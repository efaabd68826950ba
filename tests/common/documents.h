#pragma once

#include <QList>
#include <QMap>
#include <QString>
#include <QVariant>

namespace zrn::test {

// A document by its table field names ("NDOC", "N_REC").
using Doc = QMap<QString, QVariant>;

// Appends the documents to the document table of the current working folder.
void writeDocuments(const QList<Doc> &docs, const QString &file = QStringLiteral("dbf/ZRN.DBF"));

// The table as it stands in the file: live records, each field by its name in
// capitals.
QList<Doc> tableRecords(const QString &file = QStringLiteral("dbf/ZRN.DBF"));

} // namespace zrn::test
