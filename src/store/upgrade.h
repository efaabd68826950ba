#pragma once

#include "platform/dbf/table.h"

#include <QList>
#include <QString>
#include <QStringList>

// Bringing the tables of an existing installation up to the present layout.
namespace zrn::store {

// What the upgrade did with one table.
struct UpgradedTable
{
    QString path;
    // The copy of the table as it was; empty when nothing was added.
    QString backup;
    // The fields added, in their order; empty when the table had them all.
    QStringList added;
    // The text fields made wider (widenedFields()); empty when none was narrower.
    QStringList widened;
};

// The text fields that the present layout has wider than older
// installations: the document's number and the payer's and payee's names in
// the document and print tables, the name in the payers' and payees' books.
// The widths are those of tables made today (tables.h).
QList<dbf::FieldSpec> widenedFields(const QString &tableFile);

// Adds the tax fields (taxFields()) and the date debited (paidFields()) that
// the document table and the print table of the folder lack, at the end of
// each record in that order, and widens the text fields of widenedFields()
// in those two tables and in the payers' and payees' books. Each table that
// needs them is first copied beside itself as "<name>.bak", then written
// anew and renamed over the old file, every record and value kept (deleted
// records too).
//
// Every table is opened exclusively before anything is written, so the
// upgrade is refused, with nothing changed, while a program has any of them open
// (Зорник holds the document table for as long as it runs). It is refused
// too when a table is missing or a ".bak" is there already with other
// contents than the table's. Throws zrn::DbError with the text to show.
QList<UpgradedTable> upgradeTables(const QString &dbfFolder);

} // namespace zrn::store
