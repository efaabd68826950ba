#pragma once

#include <QByteArray>
#include <QDateTime>
#include <QHash>
#include <QList>
#include <QString>
#include <QStringList>
#include <QVariant>

#include <functional>

namespace zrn::dataset {
class DataSet;
}

// The exchange file of bank-client programs ("1CClientBankExchange", format
// 1.03): the text file through which payment orders reach a bank's client
// program and come back from it.
namespace zrn::exchange {

inline const QString FirstLine = QStringLiteral("1CClientBankExchange");
inline const QString PaymentOrderKind = QStringLiteral("Платежное поручение");

// One payment order: the document list's fields by their lower-case names
// (ndoc, date_doc, sumd, lsa, name_ca, kppa …), valued as the list gives them
// (a QString, a QDate, a double). A field without a value is left out.
using Order = QHash<QString, QVariant>;

// The fields of `row` that the exchange carries, as far as the list has them.
Order orderFromRow(const dataset::DataSet &list, int row);

// What a bank would reject in the order: no number or date, an amount of 0,
// an account, correspondent account or BIC of the wrong length, no payee.
// One text a problem, empty when there is none.
QStringList bankProblems(const Order &order);

// "№ 12 от 01.12.2026" — how messages name an order.
QString orderTitle(const Order &order);

struct Written
{
    QByteArray bytes;    // the whole file, in code page 1251
    QStringList changes; // what the format made the export change, one text each
};

// The file for `orders`, created at `created`: the header, one section an
// order with every key that the order has a value for, the end line. A
// character that code page 1251 lacks becomes "?", a line break or control
// character in a one-line value a blank; a purpose of several lines is written
// whole on one line and line by line in the numbered keys. Each such change
// is named in `changes`.
Written writeExchange(const QList<Order> &orders, const QDateTime &created);

struct Read
{
    QList<Order> orders;   // the payment orders whose sections are whole
    QList<int> lines;      // the line each order's section begins on
    int skipped = 0;       // sections of other kinds, not payment orders
    QStringList missing;   // keys read whose fields the target list lacks
    QString error;         // the first section that is not whole, or empty
};

// Reads an exchange file. The code page is the one the header names
// ("Windows" or "DOS"). Sections before the first one that is not whole are
// kept; that one and everything after it are not, and `error` names its line
// and the fault. `fieldWidth` answers the width of a list field (0 when the
// list has no such field), so that no value is stored cut. Throws zrn::Error
// when the bytes are not an exchange file at all.
Read readExchange(const QByteArray &bytes, const std::function<int(const QString &)> &fieldWidth);

// True when `bytes` begin like an exchange file.
bool isExchangeFile(const QByteArray &head);

} // namespace zrn::exchange
