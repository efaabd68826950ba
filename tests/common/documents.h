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
// capitals, and its stored bytes under the name followed by "@".
QList<Doc> tableRecords(const QString &file = QStringLiteral("dbf/ZRN.DBF"));

// The N_REC of each document, in ascending order.
QList<int> recordNumbers(const QList<Doc> &docs);

// A file's bytes; empty when it cannot be read.
QByteArray fileBytes(const QString &path);

} // namespace zrn::test
