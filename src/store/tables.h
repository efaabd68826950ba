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
// then NDS, then the tax fields, then the date debited.
QList<dbf::FieldSpec> documentFields();
// The one-record print table: the document's fields and SUM_PROP, then the
// tax fields, then the date debited.
QList<dbf::FieldSpec> printFields();
// What a bank requires of an order today besides the older fields, appended
// at the end of the document and print tables so that every reader by name
// and every program that knows only the older fields keeps working: the
// payer's and payee's КПП (102, 103), the payer's status (101), the tax
// fields 104–109 and the payment code (УИН). Their names are also those of
// the exchange with bank clients' software: keep them.
QList<dbf::FieldSpec> taxFields();
// The date the bank debited the order (DATE_SP), as the bank's statement
// gives it; empty until a statement shows the order paid. Appended after
// the tax fields for the same reason they were.
QList<dbf::FieldSpec> paidFields();
// Its name in the document list.
inline const QString PaidDateField = QStringLiteral("date_sp");
// The payers and the payees books.
QList<dbf::FieldSpec> clientBookFields();
QList<dbf::FieldSpec> purposeFields();
QList<dbf::FieldSpec> paymentKindFields();
// The bank directory, in the central bank's BNKSEEK layout with N_REC last.
QList<dbf::FieldSpec> bankFields();

// The thirty fields of the document list, in its order, lower case.
const QStringList &documentListFields();
// The tax fields as the document list names them (lower case), in their
// order. The list carries them after its thirty fields when the table has
// them; tables made before them work without.
const QStringList &documentTaxFields();

struct PaymentKind
{
    int code;
    QString name;
};
// The payment kinds a new installation offers.
const QList<PaymentKind> &standardPaymentKinds();

} // namespace zrn::store
