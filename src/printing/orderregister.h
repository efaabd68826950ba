#pragma once

#include <QByteArray>
#include <QDate>
#include <QList>
#include <QString>

namespace zrn::dataset {
class DataSet;
}

// A register of payment orders: one line per order with the total and the
// count at the end, as one PDF; and the money texts it shares with the
// status bar's totals.
namespace zrn::printing {

// Kopecks as the clerk reads a sum: thousands apart by a blank, the
// decimal separator of the formats in force, two kopeck digits:
// "12 500,00", "-3,05".
QString moneyText(qint64 kopecks);

// One order of the register.
struct RegisterOrder
{
    QString number; // NDOC
    QDate date; // DATE_DOC
    QString payee; // NAME_CB
    QString payeeInn; // INNB
    QString account; // LSB
    qint64 kopecks = 0; // SUMD
    QString purpose; // NAZN
    QString payer; // NAME_CA
};

// The order of the list row, its fields read by the list's names.
RegisterOrder registerOrderAt(const dataset::DataSet &list, int row);

// The rows of the list whose document date lies in [from, to].
QList<int> rowsDatedWithin(const dataset::DataSet &list, const QDate &from, const QDate &to);

// Orders as the register lists them: by date, then by number (numbers
// compared as numbers when both are), in the order given otherwise.
void sortForRegister(QList<RegisterOrder> &orders);

// The orders of the given rows of the list, sorted as the register lists them.
QList<RegisterOrder> registerOrdersAt(const dataset::DataSet &list, const QList<int> &rows);

struct RegisterTitle
{
    QDate made; // the date of the register
    QDate from, to; // the period, when the orders are those of a period
};

// The register as an A4 PDF: the title with the payer's name (the payers',
// when the orders have several) and the date, the period when there is one,
// a table of number, date, payee, payee's ИНН, account, amount and purpose,
// the total and the count after the last order, each page numbered
// "Страница N из M". Written with QTextDocument on QPdfWriter.
QByteArray orderRegisterPdf(const QList<RegisterOrder> &orders, const RegisterTitle &title);

// The register file's name: "reestr_" + stamp + ".pdf".
QString registerFileName(const QString &stamp);

// What the clerk is told when a period holds no order.
QString noOrdersWithinText(const QDate &from, const QDate &to);

} // namespace zrn::printing
