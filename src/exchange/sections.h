#pragma once

#include <QByteArray>
#include <QDate>
#include <QHash>
#include <QList>
#include <QString>
#include <QStringList>
#include <QStringView>

#include <array>
#include <functional>
#include <string>
#include <string_view>
#include <unordered_map>
#include <utility>
#include <vector>

// The exchange file of bank-client programs as it stands, before any of it
// means an order: its code page, its header and its sections with their keys
// and values as written. The order import reads payment orders from it; a
// statement's other facts (the dates a payment was debited or credited, the
// balances) are there for whoever needs them.
namespace zrn::exchange {

using Pair = std::pair<QString, QString>; // key as written, value untrimmed

// The code pages an exchange file is read in.
enum class Codec { Cp1251, Cp866, Utf8 };
QString decode(Codec codec, QByteArrayView bytes);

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

// One line of a document section as the file holds it, nothing decoded: a
// file of many documents has millions of them, and most are keys the reader
// knows by their bytes.
struct RawPair
{
    int key = -1;         // the index among the keys the reader asked for; -1 for another
    QByteArrayView name;  // the key as written, blanks at its ends aside
    QByteArrayView value; // untrimmed
};

struct RawSection
{
    QString kind; // the value of "СекцияДокумент=", trimmed
    int line = 0;
    Codec codec = Codec::Cp1251; // the file's, for decoding the views
    std::vector<RawPair> pairs; // kept without the checks of a shared list: millions are added
    QString fault;
};

// Finds keys by their bytes in one code page: the exact spelling by a lookup
// of the bytes, another letter case by its text once per spelling the file
// uses.
class KeyFinder
{
public:
    KeyFinder(Codec codec, const QStringList &keys);
    // The key's index, -1 for one not among the keys.
    int find(QByteArrayView name);

private:
    // The exact spellings in a small open table: a file of many documents
    // looks up every line's key, and a general hash of its bytes with a
    // list walked per bucket costs more than the rest of reading the line.
    struct Slot
    {
        const char *bytes = nullptr;
        qsizetype length = 0;
        int index = -1; // -1: empty
    };
    static constexpr int SlotCount = 256;
    static size_t slotOf(QByteArrayView name);
    int findExact(QByteArrayView name) const;

    Codec m_codec;
    QList<QByteArray> m_bytes; // the keys in the code page; the slots point here
    std::array<Slot, SlotCount> m_slots{};
    QHash<QString, int> m_folded;
    std::unordered_map<std::string, int> m_seen;
};

struct Sections
{
    QString encoding;          // "Windows", "DOS" or "UTF-8": how the bytes were read
    Codec codec = Codec::Cp1251;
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

// The same again, each document section handed on as its bytes: each line's
// key looked up among `keys` by its bytes, no line decoded. The raw views
// point into `bytes`.
Sections scanSections(const QByteArray &bytes, const QStringList &keys,
    const std::function<void(const RawSection &)> &onDocument);

// At most the first few characters of `value`, with "…" when it is longer:
// what an error text quotes of a value that may be long.
QString shortHead(QStringView value);

} // namespace zrn::exchange
