#pragma once

#include <QByteArray>
#include <QDateTime>
#include <QHash>
#include <QList>
#include <QString>
#include <QStringList>
#include <QVariant>

#include "exchange/sections.h"
#include "platform/text/money.h"

#include <array>
#include <functional>
#include <initializer_list>
#include <utility>

namespace zrn::dataset {
class DataSet;
}

// The exchange file of bank-client programs ("1CClientBankExchange", format
// 1.03): the text file through which payment orders reach a bank's client
// program and come back from it.
namespace zrn::exchange {

inline const QString PaymentOrderKind = QStringLiteral("Платежное поручение");

// One payment order: the document list's fields by their lower-case names
// (ndoc, date_doc, sumd, lsa, name_ca, kppa …), valued as the list gives them
// (a QString, a QDate), the amount "sumd" as exact text::Money. A field
// without a value is left out. The fields the exchange carries sit in fixed
// places and the texts of one order in one string, so that a file of many
// orders costs no string and no hash node a value; a field the exchange does
// not carry is kept by its name.
class Order
{
public:
    // The fields the exchange carries, in the order of their places.
    static constexpr int Places = 32;
    enum class Kind { Text, Date, Money };
    static int placeOf(QStringView field); // -1 for a field the exchange does not carry
    static const QString &fieldAt(int place);
    static Kind kindAt(int place);

    Order() = default;
    Order(std::initializer_list<std::pair<QString, QVariant>> values);

    QVariant value(const QString &field) const;
    bool contains(const QString &field) const;
    // An invalid value removes the field.
    void insert(const QString &field, const QVariant &value);
    void remove(const QString &field);
    bool isEmpty() const;

    // o["ndoc"] = … as on a hash of the fields.
    class Ref
    {
    public:
        Ref(Order &order, QString field) : m_order(order), m_field(std::move(field)) {}
        Ref &operator=(const QVariant &value)
        {
            m_order.insert(m_field, value);
            return *this;
        }
        operator QVariant() const { return m_order.value(m_field); }

    private:
        Order &m_order;
        QString m_field;
    };
    Ref operator[](const QString &field) { return Ref(*this, field); }

    // By place, for the reader, the writer and the import.
    bool has(int place) const { return m_values[place].length >= 0; }
    QVariant valueAt(int place) const;
    QStringView textAt(int place) const;
    void setText(int place, QStringView text);
    // Room for `length` characters of a text written in place; then
    // setLength() says how many it took.
    QChar *textRoom(int place, qsizetype length);
    // The part of that room, from `from` on, that is the text.
    void keepText(int place, qsizetype from, qsizetype length);
    void reserveTexts(qsizetype length) { m_texts.reserve(length); }
    void setDate(int place, const QDate &date);
    void setMoney(int place, text::Money amount);
    void clear(int place) { m_values[place].length = -1; }

    friend bool operator==(const Order &a, const Order &b);
    friend bool operator!=(const Order &a, const Order &b) { return !(a == b); }

private:
    // Sixteen bytes: a file of many orders keeps a list of places each.
    struct Value
    {
        qint64 number = 0;  // a date's day, an amount's kopecks
        qint32 offset = 0;
        qint32 length = -1; // -1: no value
    };
    std::array<Value, Places> m_values{};
    QString m_texts;
    QHash<QString, QVariant> m_others;
};

// The fields of `row` that the exchange carries, as far as the list has them.
Order orderFromRow(const dataset::DataSet &list, int row);
// The same for many rows, in their order.
QList<Order> ordersFromRows(const dataset::DataSet &list, const QList<int> &rows);

// What a bank would reject in the order: no number or date, an amount of 0,
// an account, correspondent account or BIC of the wrong length, no payee, no
// purpose.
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

// The format's amount: digits, with at most two decimals after a point
// ("1500", "1500.5", "1500.50"), at most 15 digits of rubles as the
// table's amount field holds; `amount` gets it exactly. False for anything
// else ("100.999", "1e9", "-5", "12 345,67", "1,5").
bool parseAmount(QStringView text, text::Money &amount);

struct Read
{
    QList<Order> orders;   // the payment orders that convert
    QList<int> lines;      // the line each order's section begins on
    QList<bool> outgoing;  // for a statement: the statement's account pays the order
    QList<QDate> debited;  // each order's "ДатаСписано"; none when it has none or no date
    int skipped = 0;       // sections of other kinds, not payment orders
    QStringList missing;   // keys read whose fields the target list lacks
    QStringList unknown;   // keys of the sections that the program does not read, once each
    // The payment orders not taken, each "№ 12 от 01.12.2026, строка 17:
    // <reason>": a value too wide for its field or malformed, a section
    // that is not whole.
    QStringList refused;

    // A bank's statement (it has account sections), not orders to send.
    bool statement = false;
    QStringList accounts;  // the statement's accounts
    QDate from, to;        // its period
};

// Reads the payment orders of an exchange file (splitSections()). An order
// that does not convert is refused alone, named in `refused`; the others are
// read. `fieldWidth` answers the width of a list field (0 when the list has
// no such field), so that no value is stored cut. Throws zrn::Error, with
// nothing read, when the file is no exchange file, in no code page it can
// be read in, or cut short.
Read readExchange(const QByteArray &bytes, const std::function<int(const QString &)> &fieldWidth);

} // namespace zrn::exchange

// Its parts move by their bytes: a list of many orders grows without
// touching each one.
Q_DECLARE_TYPEINFO(zrn::exchange::Order, Q_RELOCATABLE_TYPE);
