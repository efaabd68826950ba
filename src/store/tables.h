#pragma once

#include "platform/dbf/table.h"

#include <QList>
#include <QString>
#include <QStringList>

// The table files of a working folder and their layouts. The system finds
// every field by name, so files made by other programs with other widths or
// another field order serve as well; these layouts are what the installer
// makes.
namespace zrn::store {

// Folders below the working folder.
inline const QString DbfFolder = QStringLiteral("dbf");
inline const QString BankFolder = QStringLiteral("bank");
inline const QString ImportFolder = QStringLiteral("import");
inline const QString TemplateFolder = QStringLiteral("template");
inline const QString RtfFolder = QStringLiteral("rtf");

// Table files, spelt as the installation has them (found in any case).
inline const QString DocumentFile = QStringLiteral("ZRN.DBF");
inline const QString PrintFile = QStringLiteral("zrn_tmp.DBF");
inline const QString PayersFile = QStringLiteral("zr_pl.DBF");
inline const QString PayeesFile = QStringLiteral("zr_pol.DBF");
inline const QString PurposesFile = QStringLiteral("ZR_NAZN.DBF");
inline const QString PaymentKindsFile = QStringLiteral("ZR_VOP.DBF");
inline const QString BankFile = QStringLiteral("bank.dbf");

// The document table: the forty fields of a payment order in file order,
// then NDS.
QList<dbf::FieldSpec> documentFields();
// The one-record print table: the document's fields and SUM_PROP.
QList<dbf::FieldSpec> printFields();
// The payers and the payees books.
QList<dbf::FieldSpec> clientBookFields();
QList<dbf::FieldSpec> purposeFields();
QList<dbf::FieldSpec> paymentKindFields();
// The bank directory, in the central bank's BNKSEEK layout with N_REC last.
QList<dbf::FieldSpec> bankFields();

// The thirty fields of the document list, in its order, lower case.
const QStringList &documentListFields();

struct PaymentKind
{
    int code;
    QString name;
};
// The payment kinds a new installation offers.
const QList<PaymentKind> &standardPaymentKinds();

} // namespace zrn::store
