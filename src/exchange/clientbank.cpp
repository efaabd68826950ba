#include "exchange/clientbank.h"

#include "platform/dataset/dataset.h"
#include "platform/dataset/parts.h"
#include "platform/error.h"
#include "platform/text/codepage.h"
#include "platform/text/money.h"

#include <QLocale>
#include <QRegularExpression>
#include <QSet>

#include <array>
#include <cstring>
#include <optional>
#include <string_view>
#include <vector>

namespace zrn::exchange {

namespace {

enum class Kind { Text, Date, Money, Code };

// The fields the exchange carries, in the order the format first names them.
struct Place
{
    const char *field;
    Order::Kind kind;
};
constexpr std::array<Place, Order::Places> PlaceList = {{
    {"ndoc", Order::Kind::Text}, {"date_doc", Order::Kind::Date}, {"sumd", Order::Kind::Money},
    {"lsa", Order::Kind::Text}, {"name_ca", Order::Kind::Text}, {"inna", Order::Kind::Text},
    {"kppa", Order::Kind::Text}, {"name_ba", Order::Kind::Text}, {"citya", Order::Kind::Text},
    {"bica", Order::Kind::Text}, {"ksa", Order::Kind::Text}, {"lsb", Order::Kind::Text},
    {"name_cb", Order::Kind::Text}, {"innb", Order::Kind::Text}, {"kppb", Order::Kind::Text},
    {"name_bb", Order::Kind::Text}, {"cityb", Order::Kind::Text}, {"bicb", Order::Kind::Text},
    {"ksb", Order::Kind::Text}, {"vplat", Order::Kind::Text}, {"vop", Order::Kind::Text},
    {"uin", Order::Kind::Text}, {"status", Order::Kind::Text}, {"kbk", Order::Kind::Text},
    {"oktmo", Order::Kind::Text}, {"osn", Order::Kind::Text}, {"nperiod", Order::Kind::Text},
    {"nnumdoc", Order::Kind::Text}, {"ndatedoc", Order::Kind::Text}, {"och", Order::Kind::Text},
    {"date_pl", Order::Kind::Date}, {"nazn", Order::Kind::Text},
}};

const QList<QString> &placeNames()
{
    static const QList<QString> names = [] {
        QList<QString> n;
        for (const Place &p : PlaceList)
            n << QString::fromLatin1(p.field);
        return n;
    }();
    return names;
}

constexpr int placeOfField(std::string_view field)
{
    for (size_t i = 0; i < PlaceList.size(); ++i)
        if (std::string_view(PlaceList[i].field) == field)
            return int(i);
    return -1;
}

constexpr int DatePlace = placeOfField("date_doc");
constexpr int AmountPlace = placeOfField("sumd");
constexpr int PayerAccountPlace = placeOfField("lsa");
constexpr int PurposePlace = placeOfField("nazn");
static_assert(DatePlace >= 0 && AmountPlace >= 0 && PayerAccountPlace >= 0 && PurposePlace >= 0);

struct Key
{
    const char *key;   // the format's key (UTF-8)
    const char *field; // the document list's field
    Kind kind = Kind::Text;
    // Made once: a file of many orders asks for them millions of times.
    QString keyText = QString::fromUtf8(key);
    QString fieldText = QString::fromLatin1(field);
    QByteArray keyBytes = text::toCp1251(keyText) + '=';
    int place = Order::placeOf(fieldText);
};

// The keys of a payment order in the order the format lists them. The payer's
// and payee's names and accounts stand twice, as the format has them: once for
// the client program that reads the short keys, once in the numbered and
// settlement-account keys.
const QList<Key> &documentKeys()
{
    static const QList<Key> keys = {
        {"Номер", "ndoc"},
        {"Дата", "date_doc", Kind::Date},
        {"Сумма", "sumd", Kind::Money},
        {"ПлательщикСчет", "lsa"},
        {"Плательщик", "name_ca"},
        {"ПлательщикИНН", "inna"},
        {"ПлательщикКПП", "kppa"},
        {"Плательщик1", "name_ca"},
        {"ПлательщикРасчСчет", "lsa"},
        {"ПлательщикБанк1", "name_ba"},
        {"ПлательщикБанк2", "citya"},
        {"ПлательщикБИК", "bica"},
        {"ПлательщикКорсчет", "ksa"},
        {"ПолучательСчет", "lsb"},
        {"Получатель", "name_cb"},
        {"ПолучательИНН", "innb"},
        {"ПолучательКПП", "kppb"},
        {"Получатель1", "name_cb"},
        {"ПолучательРасчСчет", "lsb"},
        {"ПолучательБанк1", "name_bb"},
        {"ПолучательБанк2", "cityb"},
        {"ПолучательБИК", "bicb"},
        {"ПолучательКорсчет", "ksb"},
        {"ВидПлатежа", "vplat"},
        {"ВидОплаты", "vop", Kind::Code},
        {"Код", "uin"},
        {"СтатусСоставителя", "status"},
        {"ПоказательКБК", "kbk"},
        {"ОКАТО", "oktmo"},
        {"ПоказательОснования", "osn"},
        {"ПоказательПериода", "nperiod"},
        {"ПоказательНомера", "nnumdoc"},
        {"ПоказательДаты", "ndatedoc"},
        {"Очередность", "och"},
        {"СрокПлатежа", "date_pl", Kind::Date},
        {"НазначениеПлатежа", "nazn"},
    };
    return keys;
}

// The format numbers the lines of a purpose from 1 to 6.
constexpr int PurposeLines = 6;
const QString PurposeKey = QStringLiteral("НазначениеПлатежа");
const QString SectionKey = QStringLiteral("СекцияДокумент");
const QString SectionEnd = QStringLiteral("КонецДокумента");
const QString FileEnd = QStringLiteral("КонецФайла");
const QString DateFormat = QStringLiteral("dd.MM.yyyy");

const QString &key(const Key &k) { return k.keyText; }

bool allDigits(const QString &s, int length)
{
    if (s.size() != length)
        return false;
    for (QChar c : s)
        if (c < u'0' || c > u'9')
            return false;
    return true;
}

// The rubles digits of the amount field (N 18,2) and so of what the file
// brings into it and takes from it.
constexpr int MaxRublesDigits = 15;
constexpr qint64 MaxKopecks = 99999999999999999; // 15 nines of rubles, 99 kopecks

const QString DebitedKey = QStringLiteral("ДатаСписано");

// The bytes without the blanks at their ends; what else a text's trimming
// drops is left to the text.
QByteArrayView trimmedView(QByteArrayView v)
{
    auto blank = [](char c) { return c == ' ' || c == '\t' || c == '\v' || c == '\f'; };
    while (!v.isEmpty() && blank(v.front()))
        v = v.sliced(1);
    while (!v.isEmpty() && blank(v.back()))
        v.chop(1);
    return v;
}

// The bytes of code page 1251 without those at their ends that decode to
// blanks (as a text's trimming drops them): trimmed before they are decoded,
// a value costs no test of each end character's class.
QByteArrayView cp1251Trimmed(QByteArrayView v)
{
    static const std::array<bool, 256> blank = [] {
        std::array<bool, 256> b{};
        for (int i = 0; i < 256; ++i) {
            const char c = char(i);
            b[size_t(i)] = text::fromCp1251(QByteArrayView(&c, 1)).at(0).isSpace();
        }
        return b;
    }();
    while (!v.isEmpty() && blank[uchar(v.front())])
        v = v.sliced(1);
    while (!v.isEmpty() && blank[uchar(v.back())])
        v.chop(1);
    return v;
}

// The amount an order carries: exact money; a number of another type is no
// amount of this program's.
std::optional<text::Money> amountIn(const QVariant &v)
{
    if (v.metaType() == QMetaType::fromType<text::Money>())
        return v.value<text::Money>();
    return std::nullopt;
}

// Each UTF-16 unit's byte in a line of code page 1251: the byte itself, or 0
// for a unit that needs a look of its own (a line break or control
// character, a character the code page lacks). Built once, so that the many
// characters of a large export cost one load each.
const std::array<uchar, 65536> &lineBytes()
{
    static const std::array<uchar, 65536> table = [] {
        std::array<uchar, 65536> t{};
        for (int u = 0x20; u < 0x10000; ++u) {
            if (u == 0x7f || u == 0x98)
                continue;
            if (const int b = text::cp1251Byte(QChar(char16_t(u))); b > 0)
                t[u] = uchar(b);
        }
        return t;
    }();
    return table;
}

// A value made fit for one line of code page 1251 and put onto the file's
// bytes in one pass: a line break or control character becomes a blank, a
// character the code page lacks "?"; the flags say what had to change.
void putOneLine(QByteArray &out, QStringView value, bool *brokeLines, bool *replaced)
{
    const auto &table = lineBytes();
    const qsizetype start = out.size();
    out.resize(start + value.size());
    char *p = out.data() + start;
    const char16_t *s = value.utf16();
    const qsizetype n = value.size();
    for (qsizetype i = 0; i < n; ++i) {
        const char16_t u = s[i];
        if (const uchar b = table[u]) {
            *p++ = char(b);
        } else if (u == u'\r' || u == u'\n') {
            if (u == u'\r' && i + 1 < n && s[i + 1] == u'\n')
                ++i;
            *brokeLines = true;
            *p++ = ' ';
        } else if (u < 0x20 || u == 0x7f || u == 0x98) {
            *replaced = true;
            *p++ = ' ';
        } else {
            *replaced = true;
            *p++ = '?';
        }
    }
    out.truncate(p - out.constData());
}

QStringList purposeLines(const QString &purpose)
{
    QString p = purpose;
    p.replace(QStringLiteral("\r\n"), QStringLiteral("\n")).replace(u'\r', u'\n');
    QStringList lines = p.split(u'\n');
    while (!lines.isEmpty() && lines.last().trimmed().isEmpty())
        lines.removeLast();
    return lines;
}

} // namespace

int Order::placeOf(QStringView field)
{
    const QList<QString> &names = placeNames();
    for (int i = 0; i < Places; ++i)
        if (names[i] == field)
            return i;
    return -1;
}

const QString &Order::fieldAt(int place) { return placeNames()[place]; }

Order::Kind Order::kindAt(int place) { return PlaceList[size_t(place)].kind; }

Order::Order(std::initializer_list<std::pair<QString, QVariant>> values)
{
    for (const auto &[field, value] : values)
        insert(field, value);
}

QVariant Order::valueAt(int place) const
{
    if (!has(place))
        return {};
    const Value &v = m_values[size_t(place)];
    switch (kindAt(place)) {
    case Kind::Date: return QDate::fromJulianDay(v.number);
    case Kind::Money: return QVariant::fromValue(text::Money::fromKopecks(v.number));
    case Kind::Text: break;
    }
    return textAt(place).toString();
}

QStringView Order::textAt(int place) const
{
    const Value &v = m_values[size_t(place)];
    return v.length <= 0 ? QStringView() : QStringView(m_texts).sliced(v.offset, v.length);
}

void Order::setText(int place, QStringView text)
{
    Value &v = m_values[size_t(place)];
    v.offset = qint32(m_texts.size());
    v.length = qint32(text.size());
    m_texts += text;
}

QChar *Order::textRoom(int place, qsizetype length)
{
    Value &v = m_values[size_t(place)];
    v.offset = qint32(m_texts.size());
    v.length = -1;
    m_texts.resize(v.offset + length);
    return m_texts.data() + v.offset;
}

void Order::keepText(int place, qsizetype from, qsizetype length)
{
    Value &v = m_values[size_t(place)];
    const qsizetype room = v.offset;
    m_texts.resize(room + from + length);
    v.offset = qint32(room + from);
    v.length = qint32(length);
}

void Order::setDate(int place, const QDate &date)
{
    m_values[size_t(place)] = {date.toJulianDay(), 0, 0};
}

void Order::setMoney(int place, text::Money amount)
{
    m_values[size_t(place)] = {amount.kopecks(), 0, 0};
}

QVariant Order::value(const QString &field) const
{
    const int place = placeOf(field);
    return place >= 0 ? valueAt(place) : m_others.value(field);
}

bool Order::contains(const QString &field) const
{
    const int place = placeOf(field);
    return place >= 0 ? has(place) : m_others.contains(field);
}

void Order::insert(const QString &field, const QVariant &value)
{
    const int place = placeOf(field);
    if (place < 0) {
        if (value.isValid())
            m_others.insert(field, value);
        else
            m_others.remove(field);
        return;
    }
    if (!value.isValid()) {
        clear(place);
        return;
    }
    switch (kindAt(place)) {
    case Kind::Date: setDate(place, value.toDate()); return;
    case Kind::Money:
        // A number of another type is no amount of this program's.
        if (value.metaType() == QMetaType::fromType<text::Money>())
            setMoney(place, value.value<text::Money>());
        else
            clear(place);
        return;
    case Kind::Text: setText(place, value.toString()); return;
    }
}

void Order::remove(const QString &field)
{
    insert(field, QVariant());
}

bool Order::isEmpty() const
{
    for (int i = 0; i < Places; ++i)
        if (has(i))
            return false;
    return m_others.isEmpty();
}

bool operator==(const Order &a, const Order &b)
{
    for (int i = 0; i < Order::Places; ++i) {
        if (a.has(i) != b.has(i))
            return false;
        if (!a.has(i))
            continue;
        if (Order::kindAt(i) == Order::Kind::Text ? a.textAt(i) != b.textAt(i)
                                                  : a.m_values[size_t(i)].number != b.m_values[size_t(i)].number)
            return false;
    }
    return a.m_others == b.m_others;
}

QList<Order> ordersFromRows(const dataset::DataSet &list, const QList<int> &rows)
{
    // Each field's place in the list looked up once.
    struct Column
    {
        int place;
        int index;
        bool text;
    };
    QList<Column> columns;
    for (int p = 0; p < Order::Places; ++p) {
        const int index = list.fieldIndex(Order::fieldAt(p));
        if (index >= 0)
            columns.append({p, index, Order::kindAt(p) == Order::Kind::Text});
    }
    QList<Order> orders(rows.size());
    Order *to = orders.data();
    // Each order is decoded from its own row alone: an export of the whole
    // list reads its rows on several threads at once.
    dataset::inParts(rows.size(), dataset::partsFor(rows.size(), 4000),
        [&](int, qsizetype begin, qsizetype end) {
            for (qsizetype i = begin; i < end; ++i) {
                const int row = rows[i];
                Order &order = to[i];
                for (const Column &c : std::as_const(columns)) {
                    if (c.text) {
                        const QString v = list.text(row, c.index);
                        const QStringView trimmed = QStringView(v).trimmed();
                        if (!trimmed.isEmpty())
                            order.setText(c.place, v);
                    } else if (Order::kindAt(c.place) == Order::Kind::Money) {
                        // The digits the table holds, not a binary fraction of them.
                        if (const std::optional<text::Money> m = list.money(row, c.index))
                            order.setMoney(c.place, *m);
                    } else if (!list.isNull(row, c.index)) {
                        order.setDate(c.place, list.value(row, c.index).toDate());
                    }
                }
            }
        });
    return orders;
}

Order orderFromRow(const dataset::DataSet &list, int row)
{
    return ordersFromRows(list, {row}).value(0);
}

QString orderTitle(const Order &order)
{
    QString title = QStringLiteral("№ ");
    title += order.textAt(placeOfField("ndoc")).trimmed();
    const QDate date = order.valueAt(DatePlace).toDate();
    if (date.isValid())
        title += QStringLiteral(" от ") + date.toString(DateFormat);
    return title;
}

QStringList bankProblems(const Order &order)
{
    QStringList problems;
    auto text = [&order](int place) { return order.textAt(place).trimmed().toString(); };
    if (text(placeOfField("ndoc")).isEmpty())
        problems << QStringLiteral("нет номера");
    if (!order.valueAt(DatePlace).toDate().isValid())
        problems << QStringLiteral("нет даты");
    const std::optional<text::Money> amount = amountIn(order.valueAt(AmountPlace));
    if (!amount || amount->kopecks() <= 0)
        problems << QStringLiteral("сумма 0");
    else if (amount->kopecks() > MaxKopecks)
        problems << QStringLiteral("сумма больше, чем берёт файл обмена");
    struct Length
    {
        const char *field;
        int length;
        bool required;
        const char *what;
    };
    for (const Length &l : {Length{"lsa", 20, true, "счёт плательщика"},
                            Length{"bica", 9, true, "БИК банка плательщика"},
                            Length{"ksa", 20, false, "корр. счёт банка плательщика"},
                            Length{"lsb", 20, true, "счёт получателя"},
                            Length{"bicb", 9, true, "БИК банка получателя"},
                            Length{"ksb", 20, false, "корр. счёт банка получателя"}}) {
        const QString value = text(placeOfField(l.field));
        if (value.isEmpty() && !l.required)
            continue;
        if (!allDigits(value, l.length))
            problems << QStringLiteral("%1 «%2» — нужно %3 цифр")
                            .arg(QString::fromUtf8(l.what), value)
                            .arg(l.length);
    }
    if (text(placeOfField("name_cb")).isEmpty())
        problems << QStringLiteral("нет получателя");
    if (text(PurposePlace).isEmpty())
        problems << QStringLiteral("нет назначения платежа");
    return problems;
}

namespace {

// The sections of the orders [begin, end) put onto `out`, what the format
// made them change onto `changes`: an order's section depends on that order
// alone.
void putSections(QByteArray &out, QStringList &changes, const Order *begin, const Order *end)
{
    const QByteArray sectionLine = text::toCp1251(SectionKey + u'=' + PaymentOrderKind) + "\r\n";
    const QByteArray sectionEnd = text::toCp1251(SectionEnd) + "\r\n";
    QByteArrayList purposeKeys;
    for (int i = 1; i <= PurposeLines; ++i)
        purposeKeys << text::toCp1251(PurposeKey + QString::number(i)) + '=';
    for (const Order *p = begin; p != end; ++p) {
        const Order &o = *p;
        out += sectionLine;
        QStringList changedKeys;
        for (const Key &k : documentKeys()) {
            if (!o.has(k.place))
                continue;
            QString value;
            QStringView text;
            switch (k.kind) {
            case Kind::Date: value = o.valueAt(k.place).toDate().toString(DateFormat); text = value; break;
            case Kind::Money:
                value = o.valueAt(k.place).value<text::Money>().toString();
                text = value;
                break;
            case Kind::Code: {
                // A payment kind is two digits: "1" is written "01".
                const QStringView code = o.textAt(k.place).trimmed();
                if (code.size() == 1 && code[0].isDigit()) {
                    value = u'0' + code.toString();
                    text = value;
                } else {
                    text = code;
                }
                break;
            }
            case Kind::Text: text = o.textAt(k.place).trimmed(); break;
            }
            if (text.isEmpty())
                continue;
            bool brokeLines = false, replaced = false;
            const bool isPurpose = k.place == PurposePlace;
            out += k.keyBytes;
            putOneLine(out, text, &brokeLines, &replaced);
            out += "\r\n";
            if ((brokeLines && !isPurpose) || replaced)
                changedKeys << key(k);
            if (isPurpose) {
                QStringList parts = purposeLines(text.toString());
                if (parts.size() > PurposeLines) {
                    changes << orderTitle(o) + QStringLiteral(": назначение платежа в ")
                                          + QString::number(parts.size())
                                          + QStringLiteral(" строк сведено к ")
                                          + QString::number(PurposeLines);
                    const QStringList rest = parts.mid(PurposeLines - 1);
                    parts = parts.mid(0, PurposeLines - 1);
                    parts << rest.join(u' ');
                }
                for (int i = 0; i < parts.size(); ++i) {
                    bool ignored = false;
                    out += purposeKeys[i];
                    putOneLine(out, parts[i], &ignored, &ignored);
                    out += "\r\n";
                }
            }
        }
        changedKeys.removeDuplicates();
        if (!changedKeys.isEmpty())
            changes << orderTitle(o)
                                  + QStringLiteral(": знаки, которых нет в кодировке Windows, "
                                                   "и переводы строк заменены в ")
                                  + changedKeys.join(QStringLiteral(", "));
        out += sectionEnd;
    }
}

} // namespace

Written writeExchange(const QList<Order> &orders, const QDateTime &created)
{
    Written result;

    QDate first, last;
    QStringList accounts;
    QSet<QString> listed;
    for (const Order &o : orders) {
        const QDate d = o.valueAt(DatePlace).toDate();
        if (d.isValid()) {
            first = first.isValid() ? qMin(first, d) : d;
            last = last.isValid() ? qMax(last, d) : d;
        }
        const QString account = o.textAt(PayerAccountPlace).trimmed().toString();
        if (!account.isEmpty() && !listed.contains(account)) {
            listed.insert(account);
            accounts << account;
        }
    }
    if (!first.isValid())
        first = last = created.date();

    QByteArray &out = result.bytes;
    const qsizetype count = orders.size();
    const int parts = dataset::partsFor(count, 2000);
    // Room for full-width orders, so that the bytes are never moved; made
    // again whole once the parts' sizes are known.
    if (parts == 1)
        out.reserve(count * 3072 + 1024);
    auto put = [&out](const QString &k, const QString &v) {
        out += text::toCp1251(k);
        out += '=';
        out += text::toCp1251(v);
        out += "\r\n";
    };
    out += text::toCp1251(FirstLine) + "\r\n";
    put(QStringLiteral("ВерсияФормата"), QStringLiteral("1.03"));
    put(QStringLiteral("Кодировка"), QStringLiteral("Windows"));
    put(QStringLiteral("Отправитель"), QStringLiteral("Зорник"));
    put(QStringLiteral("ДатаСоздания"), created.date().toString(DateFormat));
    put(QStringLiteral("ВремяСоздания"), created.time().toString(QStringLiteral("HH:mm:ss")));
    put(QStringLiteral("ДатаНачала"), first.toString(DateFormat));
    put(QStringLiteral("ДатаКонца"), last.toString(DateFormat));
    for (const QString &a : accounts)
        put(QStringLiteral("РасчСчет"), a);
    put(QStringLiteral("Документ"), PaymentOrderKind);

    if (parts == 1) {
        putSections(out, result.changes, orders.constData(), orders.constData() + count);
    } else {
        // The parts are formatted on threads of their own, then laid side by
        // side in the order of the orders, also on threads.
        std::vector<QByteArray> blocks(static_cast<size_t>(parts));
        std::vector<QStringList> changes(static_cast<size_t>(parts));
        dataset::inParts(count, parts, [&](int part, qsizetype begin, qsizetype end) {
            QByteArray &block = blocks[size_t(part)];
            block.reserve((end - begin) * 3072);
            putSections(block, changes[size_t(part)], orders.constData() + begin,
                orders.constData() + end);
        });
        std::vector<qsizetype> at(size_t(parts) + 1, out.size());
        for (int part = 0; part < parts; ++part)
            at[size_t(part) + 1] = at[size_t(part)] + blocks[size_t(part)].size();
        QByteArray whole(at.back() + 64, Qt::Uninitialized);
        std::memcpy(whole.data(), out.constData(), size_t(out.size()));
        whole.resize(at.back());
        out = std::move(whole);
        char *to = out.data();
        dataset::inParts(parts, parts, [&](int, qsizetype begin, qsizetype end) {
            for (qsizetype part = begin; part < end; ++part) {
                QByteArray &block = blocks[size_t(part)];
                std::memcpy(to + at[size_t(part)], block.constData(), size_t(block.size()));
                block = QByteArray();
            }
        });
        for (const QStringList &c : changes)
            result.changes += c;
    }
    out += text::toCp1251(FileEnd) + "\r\n";
    return result;
}

namespace {

// The format's amount in its bytes or characters: digits, with at most two
// decimals after a point, at most as many rubles digits as the table's
// amount field holds.
template<class Char>
bool amountOf(const Char *p, qsizetype n, text::Money &amount)
{
    qsizetype point = -1;
    for (qsizetype i = 0; i < n; ++i) {
        if (p[i] == Char('.') && point < 0)
            point = i;
        else if (p[i] < Char('0') || p[i] > Char('9'))
            return false;
    }
    const qsizetype rubles = point < 0 ? n : point;
    const qsizetype kopecks = point < 0 ? 0 : n - point - 1;
    if (rubles == 0 || rubles > MaxRublesDigits || (point >= 0 && (kopecks == 0 || kopecks > 2)))
        return false;
    qint64 value = 0;
    for (qsizetype i = 0; i < rubles; ++i)
        value = value * 10 + (p[i] - Char('0'));
    for (qsizetype i = 0; i < 2; ++i)
        value = value * 10 + (i < kopecks ? p[point + 1 + i] - Char('0') : 0);
    amount = text::Money::fromKopecks(value);
    return true;
}

// "dd.mm.yyyy" read from its bytes; anything else in that shape is left to
// the date parser.
QDate dateOf(QByteArrayView v)
{
    auto d = [&v](int i) { return v[i] >= '0' && v[i] <= '9'; };
    if (v.size() == 10 && v[2] == '.' && v[5] == '.' && d(0) && d(1) && d(3) && d(4) && d(6) && d(7)
        && d(8) && d(9)) {
        auto n = [&v](int i, int len) {
            int x = 0;
            for (int k = i; k < i + len; ++k)
                x = x * 10 + (v[k] - '0');
            return x;
        };
        return QDate(n(6, 4), n(3, 2), n(0, 2));
    }
    return {};
}

} // namespace

bool parseAmount(QStringView text, text::Money &amount)
{
    return amountOf(text.utf16(), text.size(), amount);
}

namespace {

// Every key the reader knows: the payment order's keys, then the numbered
// lines of the purpose, then the date a statement's payment was debited
// (read for the marks, though no field of an order keeps it).
QStringList knownKeys()
{
    QStringList keys;
    for (const Key &k : documentKeys())
        keys << k.keyText;
    for (int i = 1; i <= PurposeLines; ++i)
        keys << PurposeKey + QString::number(i);
    keys << DebitedKey;
    return keys;
}

} // namespace

Read readExchange(const QByteArray &bytes, const std::function<int(const QString &)> &fieldWidth)
{
    Read read;
    const QList<Key> &keys = documentKeys();
    const int keyCount = int(keys.size());
    const QStringList known = knownKeys();
    const int count = int(known.size());
    const int firstPurposeLine = keyCount;
    const int debitedKey = count - 1;
    const int payerNumbered = int(known.indexOf(QStringLiteral("Плательщик1")));
    const int payeeNumbered = int(known.indexOf(QStringLiteral("Получатель1")));
    const int payerShort = int(known.indexOf(QStringLiteral("Плательщик")));
    const int payeeShort = int(known.indexOf(QStringLiteral("Получатель")));
    const int numberKey = 0, dateKey = 1;

    // Each field's width, asked once: -1 until asked.
    QList<int> widths(keyCount, -1);

    QSet<QString> unknownSeen;
    QSet<QString> missingSeen;
    std::vector<QByteArrayView> values(static_cast<size_t>(count));
    std::vector<char> present(static_cast<size_t>(count));
    // Each key's value decoded when first asked for, into a string that
    // serves every document: most values go into the order's one string,
    // and no value costs a string of its own.
    std::vector<QString> decoded(static_cast<size_t>(count));
    std::vector<char> isDecoded(static_cast<size_t>(count));
    QString joined; // the purpose's lines, one a line
    QList<bool> debitedMarks; // whether each order says it was debited
    auto onDocument = [&](const RawSection &section) {
        if (section.kind != PaymentOrderKind
            && section.kind.compare(PaymentOrderKind, Qt::CaseInsensitive) != 0) {
            ++read.skipped;
            return;
        }
        const Codec codec = section.codec;
        std::fill(present.begin(), present.end(), 0);
        std::fill(isDecoded.begin(), isDecoded.end(), 0);
        for (const RawPair &p : section.pairs) {
            if (p.key < 0 || p.key == debitedKey) {
                // Named once however its letters are cased; read or not.
                const QString name = decode(codec, p.name);
                const QString folded = name.toLower();
                if (!unknownSeen.contains(folded)) {
                    unknownSeen.insert(folded);
                    read.unknown << name;
                }
                if (p.key < 0)
                    continue;
            }
            if (!present[size_t(p.key)]) {
                present[size_t(p.key)] = 1;
                values[size_t(p.key)] = p.value;
            }
        }
        // The value, trimmed; it stands until the next document.
        auto take = [&](int i) -> QStringView {
            if (!present[size_t(i)])
                return {};
            QString &text = decoded[size_t(i)];
            if (!isDecoded[size_t(i)]) {
                isDecoded[size_t(i)] = 1;
                if (codec == Codec::Cp1251) {
                    const QByteArrayView raw = cp1251Trimmed(values[size_t(i)]);
                    text.resize(raw.size());
                    text::fromCp1251(raw, text.data());
                } else {
                    text = decode(codec, values[size_t(i)]).trimmed();
                }
            }
            return text;
        };
        auto refuse = [&](const QString &why) {
            QString title = QStringLiteral("№ ") + shortHead(take(numberKey));
            const QStringView date = take(dateKey);
            if (!date.isEmpty())
                title += QStringLiteral(" от ") + shortHead(date);
            read.refused << title + QStringLiteral(", строка %1: ").arg(section.line) + why;
        };
        if (!section.fault.isEmpty()) {
            refuse(section.fault);
            return;
        }

        // Made in its place in the list, not moved there: an order is a few
        // hundred bytes of places.
        Order &order = read.orders.emplaceBack();
        // Room for the longest value of each field, the keys that say the
        // same thing again taking none of their own.
        std::array<qsizetype, Order::Places> need{};
        for (int ki = 0; ki < keyCount; ++ki) {
            qsizetype &n = need[size_t(keys[ki].place)];
            if (present[size_t(ki)])
                n = qMax(n, values[size_t(ki)].size());
        }
        qsizetype lines = 0;
        for (int i = 0; i < PurposeLines; ++i)
            if (present[size_t(firstPurposeLine + i)])
                lines += values[size_t(firstPurposeLine + i)].size() + 2;
        need[PurposePlace] = qMax(need[PurposePlace], lines);
        qsizetype room = 0;
        for (const qsizetype n : need)
            room += n;
        order.reserveTexts(room);
        QString problem;
        for (int ki = 0; ki < keyCount && problem.isEmpty(); ++ki) {
            const Key &k = keys[ki];
            const int place = k.place;
            if (order.has(place))
                continue;
            const bool payerName = ki == payerShort;
            const bool payeeName = ki == payeeShort;
            const bool purpose = place == PurposePlace;
            if (!present[ki] && !payerName && !payeeName && !purpose)
                continue;
            // The field's width, asked once; 0 when the list has no such field.
            auto widthOf = [&] {
                int &width = widths[ki];
                if (width < 0)
                    width = qMax(0, fieldWidth(k.fieldText));
                if (width == 0 && !missingSeen.contains(key(k))) {
                    missingSeen.insert(key(k));
                    read.missing << key(k);
                }
                return width;
            };
            auto tooLong = [&](QStringView value, int width) {
                problem = QStringLiteral("%1 длиннее %2 знаков: «%3»").arg(key(k)).arg(width).arg(shortHead(value));
            };
            switch (k.kind) {
            case Kind::Date: {
                const QByteArrayView raw = trimmedView(values[ki]);
                QDate d = dateOf(raw);
                QStringView value;
                if (!d.isValid()) {
                    value = take(ki);
                    if (value.isEmpty())
                        continue;
                    d = QDate::fromString(value.toString(), DateFormat);
                }
                if (!d.isValid()) {
                    problem = QStringLiteral("%1=«%2» — не дата дд.мм.гггг").arg(key(k), shortHead(value));
                    continue;
                }
                if (widthOf() > 0)
                    order.setDate(place, d);
                continue;
            }
            case Kind::Money: {
                const QByteArrayView raw = trimmedView(values[ki]);
                if (raw.isEmpty() && take(ki).isEmpty())
                    continue;
                text::Money amount;
                if (!amountOf(raw.data(), raw.size(), amount) && !parseAmount(take(ki), amount)) {
                    problem = QStringLiteral("%1=«%2» — не сумма: сумма пишется цифрами, копейки "
                                             "(не больше двух знаков) после точки")
                                  .arg(key(k), shortHead(take(ki)));
                    continue;
                }
                if (widthOf() > 0)
                    order.setMoney(place, amount);
                continue;
            }
            case Kind::Code:
            case Kind::Text: break;
            }
            if (!payerName && !payeeName && !purpose) {
                // Most values go from the file's bytes straight into the
                // order's one string.
                if (codec == Codec::Cp1251) {
                    const QByteArrayView raw = cp1251Trimmed(values[ki]);
                    text::fromCp1251(raw, order.textRoom(place, raw.size()));
                    order.keepText(place, 0, raw.size());
                } else {
                    order.setText(place, take(ki));
                }
                const QStringView value = order.textAt(place);
                if (value.isEmpty()) {
                    order.clear(place);
                    continue;
                }
                const int width = widthOf();
                if (width == 0 || value.size() > width) {
                    if (width > 0)
                        tooLong(value, width);
                    order.clear(place);
                }
                continue;
            }
            QStringView value;
            QString stripped;
            // The short and the numbered keys carry the same name; the short
            // one may be led by the taxpayer number ("ИНН 7701234567 ООО …"),
            // so the numbered one is taken first.
            if (payerName || payeeName) {
                value = take(payerName ? payerNumbered : payeeNumbered);
                static const QRegularExpression innFirst(QStringLiteral("^ИНН\\s+\\d*\\s*"));
                if (value.isEmpty()) {
                    value = take(ki);
                    if (value.startsWith(u"ИНН")) {
                        stripped = value.toString().remove(innFirst);
                        value = stripped;
                    }
                }
            }
            if (purpose) {
                // The numbered lines stand for the purpose line by line;
                // empty ones (a program writes all of them) say nothing.
                int parts = 0;
                for (int i = 0; i < PurposeLines; ++i)
                    if (!take(firstPurposeLine + i).isEmpty())
                        parts = i + 1;
                if (parts > 1) {
                    joined.clear();
                    for (int i = 0; i < parts; ++i) {
                        if (i > 0)
                            joined += u"\r\n";
                        joined += take(firstPurposeLine + i);
                    }
                    value = joined;
                } else if ((value = take(ki)).isEmpty() && parts == 1) {
                    value = take(firstPurposeLine);
                }
            }
            if (value.isEmpty())
                continue;
            const int width = widthOf();
            if (width == 0)
                continue;
            if (value.size() > width) {
                tooLong(value, width);
                continue;
            }
            order.setText(place, value);
        }
        if (!problem.isEmpty()) {
            read.orders.removeLast();
            refuse(problem);
            return;
        }
        const bool hasDebited = present[size_t(debitedKey)];
        const QDate debited = hasDebited ? dateOf(trimmedView(values[size_t(debitedKey)])) : QDate();
        debitedMarks.append(hasDebited && !trimmedView(values[size_t(debitedKey)]).isEmpty());
        read.lines << section.line;
        read.debited << (debited.isValid() || !hasDebited
                ? debited
                : QDate::fromString(take(debitedKey).toString(), DateFormat));
    };
    const Sections sections = scanSections(bytes, known, onDocument);

    read.statement = sections.isStatement();
    read.accounts = sections.statementAccounts();
    read.from = sections.statementFrom();
    read.to = sections.statementTo();
    const QSet<QString> accounts(read.accounts.cbegin(), read.accounts.cend());
    // A statement's own account pays its outgoing orders; one that names
    // no account says so by the date the payment was debited.
    read.outgoing.reserve(read.orders.size());
    for (qsizetype i = 0; i < read.orders.size(); ++i)
        read.outgoing << (accounts.isEmpty()
                ? debitedMarks.at(i)
                : accounts.contains(read.orders.at(i).textAt(PayerAccountPlace).toString()));
    return read;
}

} // namespace zrn::exchange
