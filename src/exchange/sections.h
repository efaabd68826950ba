#pragma once

#include <QByteArray>
#include <QDate>
#include <QList>
#include <QString>
#include <QStringList>
#include <QStringView>

#include <functional>
#include <utility>

// The exchange file of bank-client programs as it stands, before any of it
// means an order: its code page, its header and its sections with their keys
// and values as written. The order import reads payment orders from it; a
// statement's other facts (the dates a payment was debited or credited, the
// balances) are there for whoever needs them.
namespace zrn::exchange {

using Pair = std::pair<QString, QString>; // key as written, value untrimmed

// One section ("СекцияДокумент=…" to "КонецДокумента", or "СекцияРасчСчет"
// to "КонецРасчСчет"), its pairs in file order.
struct Section
{
    QString kind;     // the value of "СекцияДокумент="; empty for an account section
    int line = 0;     // the line it begins on, counted from 1
    QList<Pair> pairs;
    // What makes it no whole section (a line not "key=value", a section begun
    // before this one ended); empty when it is whole.
    QString fault;

    // The first value of `key`, compared without regard to letter case,
    // trimmed; empty when the section has none.
    QString value(QStringView key) const;
};

struct Sections
{
    QString encoding;          // "Windows", "DOS" or "UTF-8": how the bytes were read
    QList<Pair> header;        // the keys before the first section
    QList<Section> documents;  // every document section, of every kind
    QList<Section> accounts;   // the statement's account sections ("СекцияРасчСчет")

    // A statement of a bank (it has account sections), not orders to send.
    bool isStatement() const { return !accounts.isEmpty(); }
    // The first header value of `key`, without regard to letter case.
    QString headerValue(QStringView key) const;
    // The accounts the statement is about: each account section's
    // "РасчСчет", or the header's when the sections name none.
    QStringList statementAccounts() const;
    // The period the statement covers: its sections' first "ДатаНачала" and
    // last "ДатаКонца", or the header's.
    QDate statementFrom() const;
    QDate statementTo() const;
};

// The first line of every exchange file.
inline const QString FirstLine = QStringLiteral("1CClientBankExchange");

// True when `head` begins like an exchange file (a UTF-8 byte-order mark
// before it allowed).
bool isExchangeFile(const QByteArray &head);

// Splits the file into its sections. The code page is found from the bytes:
// UTF-8 when they begin with its mark or are UTF-8 with letters beyond ASCII,
// whatever the "Кодировка=" line says; otherwise the one that line names
// ("Windows", the default, or "DOS"). Throws zrn::Error, with nothing read,
// when the bytes are not an exchange file, are in no code page the program
// reads or not in the one they claim, or are cut short: no "КонецФайла", or
// a section that the file's end (or "КонецФайла") cuts.
Sections splitSections(const QByteArray &bytes);

// The same, handing each document section to `onDocument` as soon as it is
// read instead of keeping it (the result's `documents` stays empty): a file
// of many documents is not held twice. Nothing is handed on for a file that
// is refused before its first section; for one cut short, the sections
// before the cut were.
Sections readSections(
    const QByteArray &bytes, const std::function<void(const Section &)> &onDocument);

// At most the first few characters of `value`, with "…" when it is longer:
// what an error text quotes of a value that may be long.
QString shortHead(QStringView value);

} // namespace zrn::exchange
