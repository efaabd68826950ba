#include "exchange/clientbank.h"

#include "platform/dataset/dataset.h"
#include "platform/error.h"
#include "platform/text/codepage.h"
#include "platform/text/money.h"

#include <QLocale>
#include <QRegularExpression>
#include <QSet>

#include <array>
#include <optional>
#include <string_view>

namespace zrn::exchange {

namespace {

enum class Kind { Text, Date, Money, Code };

struct Key
{
    const char *key;   // the format's key (UTF-8)
    const char *field; // the document list's field
    Kind kind = Kind::Text;
    // Made once: a file of many orders asks for them millions of times.
    QString keyText = QString::fromUtf8(key);
    QString fieldText = QString::fromLatin1(field);
    QByteArray keyBytes = text::toCp1251(keyText) + '=';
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
const QString &field(const Key &k) { return k.fieldText; }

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

QList<Order> ordersFromRows(const dataset::DataSet &list, const QList<int> &rows)
{
    // Each field's place looked up once, and each field taken once though
    // the format names it twice.
    struct Place
    {
        const Key *key;
        int index;
    };
    QList<Place> places;
    QSet<QString> taken;
    for (const Key &k : documentKeys()) {
        const int index = list.fieldIndex(field(k));
        if (index >= 0 && !taken.contains(field(k))) {
            taken.insert(field(k));
            places.append({&k, index});
        }
    }
    QList<Order> orders;
    orders.reserve(rows.size());
    for (int row : rows) {
        Order order;
        order.reserve(places.size());
        for (const Place &p : std::as_const(places)) {
            if (list.isNull(row, p.index))
                continue;
            if (p.key->kind == Kind::Money) {
                // The digits the table holds, not a binary fraction of them.
                if (const std::optional<text::Money> m = list.money(row, p.index))
                    order.insert(field(*p.key), QVariant::fromValue(*m));
                continue;
            }
            QVariant v = list.value(row, p.index);
            if (v.typeId() == QMetaType::QString && v.toString().trimmed().isEmpty())
                continue;
            order.insert(field(*p.key), std::move(v));
        }
        orders << std::move(order);
    }
    return orders;
}

Order orderFromRow(const dataset::DataSet &list, int row)
{
    return ordersFromRows(list, {row}).value(0);
}

QString orderTitle(const Order &order)
{
    QString title = QStringLiteral("№ ") + order.value(QStringLiteral("ndoc")).toString().trimmed();
    const QDate date = order.value(QStringLiteral("date_doc")).toDate();
    if (date.isValid())
        title += QStringLiteral(" от ") + date.toString(DateFormat);
    return title;
}

QStringList bankProblems(const Order &order)
{
    QStringList problems;
    auto text = [&order](const char *f) {
        return order.value(QString::fromLatin1(f)).toString().trimmed();
    };
    if (text("ndoc").isEmpty())
        problems << QStringLiteral("нет номера");
    if (!order.value(QStringLiteral("date_doc")).toDate().isValid())
        problems << QStringLiteral("нет даты");
    const std::optional<text::Money> amount = amountIn(order.value(QStringLiteral("sumd")));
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
        const QString value = text(l.field);
        if (value.isEmpty() && !l.required)
            continue;
        if (!allDigits(value, l.length))
            problems << QStringLiteral("%1 «%2» — нужно %3 цифр")
                            .arg(QString::fromUtf8(l.what), value)
                            .arg(l.length);
    }
    if (text("name_cb").isEmpty())
        problems << QStringLiteral("нет получателя");
    if (text("nazn").isEmpty())
        problems << QStringLiteral("нет назначения платежа");
    return problems;
}

Written writeExchange(const QList<Order> &orders, const QDateTime &created)
{
    Written result;

    QDate first, last;
    QStringList accounts;
    QSet<QString> listed;
    for (const Order &o : orders) {
        const QDate d = o.value(QStringLiteral("date_doc")).toDate();
        if (d.isValid()) {
            first = first.isValid() ? qMin(first, d) : d;
            last = last.isValid() ? qMax(last, d) : d;
        }
        const QString account = o.value(QStringLiteral("lsa")).toString().trimmed();
        if (!account.isEmpty() && !listed.contains(account)) {
            listed.insert(account);
            accounts << account;
        }
    }
    if (!first.isValid())
        first = last = created.date();

    QByteArray &out = result.bytes;
    // Room for full-width orders, so that the bytes are never moved.
    out.reserve(qsizetype(orders.size()) * 3072 + 1024);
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

    const QByteArray sectionLine = text::toCp1251(SectionKey + u'=' + PaymentOrderKind) + "\r\n";
    const QByteArray sectionEnd = text::toCp1251(SectionEnd) + "\r\n";
    const QString nazn = QStringLiteral("nazn");
    QByteArrayList purposeKeys;
    for (int i = 1; i <= PurposeLines; ++i)
        purposeKeys << text::toCp1251(PurposeKey + QString::number(i)) + '=';
    for (const Order &o : orders) {
        out += sectionLine;
        QStringList changedKeys;
        for (const Key &k : documentKeys()) {
            const auto it = o.constFind(field(k));
            if (it == o.constEnd())
                continue;
            QString value;
            switch (k.kind) {
            case Kind::Date: value = it->toDate().toString(DateFormat); break;
            case Kind::Money:
                if (const std::optional<text::Money> m = amountIn(*it))
                    value = m->toString();
                break;
            case Kind::Code: {
                // A payment kind is two digits: "1" is written "01".
                const QString code = it->toString().trimmed();
                value = code.size() == 1 && code[0].isDigit() ? u'0' + code : code;
                break;
            }
            case Kind::Text: value = it->toString().trimmed(); break;
            }
            if (value.isEmpty())
                continue;
            bool brokeLines = false, replaced = false;
            const bool isPurpose = field(k) == nazn;
            out += k.keyBytes;
            putOneLine(out, value, &brokeLines, &replaced);
            out += "\r\n";
            if ((brokeLines && !isPurpose) || replaced)
                changedKeys << key(k);
            if (isPurpose) {
                QStringList parts = purposeLines(value);
                if (parts.size() > PurposeLines) {
                    result.changes << orderTitle(o) + QStringLiteral(": назначение платежа в ")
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
            result.changes << orderTitle(o)
                                  + QStringLiteral(": знаки, которых нет в кодировке Windows, "
                                                   "и переводы строк заменены в ")
                                  + changedKeys.join(QStringLiteral(", "));
        out += sectionEnd;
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

    // Each key's field: the first key of a field that has a value fills it.
    QList<int> slotOf(keyCount);
    for (int i = 0; i < keyCount; ++i) {
        slotOf[i] = i;
        for (int j = 0; j < i; ++j)
            if (keys[j].fieldText == keys[i].fieldText) {
                slotOf[i] = j;
                break;
            }
    }
    // Each field's width, asked once: -1 until asked.
    QList<int> widths(keyCount, -1);

    QSet<QString> unknownSeen;
    QSet<QString> missingSeen;
    QList<QByteArrayView> values(count);
    QList<bool> present(count);
    QList<bool> filled(keyCount);
    QList<std::pair<QString, bool>> payers; // each order's account and whether it was debited
    auto onDocument = [&](const RawSection &section) {
        if (section.kind.compare(PaymentOrderKind, Qt::CaseInsensitive) != 0) {
            ++read.skipped;
            return;
        }
        const Codec codec = section.codec;
        std::fill(present.begin(), present.end(), false);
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
            if (!present[p.key]) {
                present[p.key] = true;
                values[p.key] = p.value;
            }
        }
        auto take = [&](int i) {
            return present[i] ? decode(codec, values[i]).trimmed() : QString();
        };
        auto refuse = [&](const QString &why) {
            QString title = QStringLiteral("№ ") + shortHead(take(numberKey));
            const QString date = take(dateKey);
            if (!date.isEmpty())
                title += QStringLiteral(" от ") + shortHead(date);
            read.refused << title + QStringLiteral(", строка %1: ").arg(section.line) + why;
        };
        if (!section.fault.isEmpty()) {
            refuse(section.fault);
            return;
        }

        Order order;
        order.reserve(keyCount);
        std::fill(filled.begin(), filled.end(), false);
        QString problem;
        for (int ki = 0; ki < keyCount && problem.isEmpty(); ++ki) {
            const Key &k = keys[ki];
            if (filled[slotOf[ki]])
                continue;
            const bool payerName = ki == payerShort;
            const bool payeeName = ki == payeeShort;
            const bool purpose = k.kind == Kind::Text && k.fieldText == QLatin1String("nazn");
            if (!present[ki] && !payerName && !payeeName && !purpose)
                continue;
            QVariant v;
            QString value;
            switch (k.kind) {
            case Kind::Date: {
                const QByteArrayView raw = trimmedView(values[ki]);
                QDate d = dateOf(raw);
                if (!d.isValid()) {
                    value = take(ki);
                    if (value.isEmpty())
                        continue;
                    d = QDate::fromString(value, DateFormat);
                }
                if (!d.isValid()) {
                    problem = QStringLiteral("%1=«%2» — не дата дд.мм.гггг").arg(key(k), shortHead(value));
                    continue;
                }
                v = d;
                break;
            }
            case Kind::Money: {
                const QByteArrayView raw = trimmedView(values[ki]);
                if (raw.isEmpty() && (value = take(ki)).isEmpty())
                    continue;
                text::Money amount;
                if (!amountOf(raw.data(), raw.size(), amount) && !parseAmount(take(ki), amount)) {
                    problem = QStringLiteral("%1=«%2» — не сумма: сумма пишется цифрами, копейки "
                                             "(не больше двух знаков) после точки")
                                  .arg(key(k), shortHead(take(ki)));
                    continue;
                }
                v = QVariant::fromValue(amount);
                break;
            }
            case Kind::Code:
            case Kind::Text: {
                value = take(ki);
                // The short and the numbered keys carry the same name; the
                // short one may be led by the taxpayer number ("ИНН
                // 7701234567 ООО …"), so the numbered one is taken first.
                if (payerName || payeeName) {
                    const QString numbered = take(payerName ? payerNumbered : payeeNumbered);
                    static const QRegularExpression innFirst(QStringLiteral("^ИНН\\s+\\d*\\s*"));
                    if (!numbered.isEmpty())
                        value = numbered;
                    else if (value.startsWith(QStringLiteral("ИНН")))
                        value.remove(innFirst);
                }
                if (purpose) {
                    // The numbered lines stand for the purpose line by line;
                    // empty ones (a program writes all of them) say nothing.
                    QStringList parts;
                    for (int i = 0; i < PurposeLines; ++i)
                        parts << take(firstPurposeLine + i);
                    while (!parts.isEmpty() && parts.last().isEmpty())
                        parts.removeLast();
                    if (parts.size() > 1 || (value.isEmpty() && !parts.isEmpty()))
                        value = parts.join(QStringLiteral("\r\n"));
                }
                if (value.isEmpty())
                    continue;
                v = value;
                break;
            }
            }
            int &width = widths[ki];
            if (width < 0)
                width = qMax(0, fieldWidth(k.fieldText));
            if (width == 0) {
                if (!missingSeen.contains(key(k))) {
                    missingSeen.insert(key(k));
                    read.missing << key(k);
                }
                continue;
            }
            if (k.kind != Kind::Money && k.kind != Kind::Date && value.size() > width) {
                problem = QStringLiteral("%1 длиннее %2 знаков: «%3»").arg(key(k)).arg(width).arg(shortHead(value));
                continue;
            }
            filled[slotOf[ki]] = true;
            order.insert(k.fieldText, std::move(v));
        }
        if (!problem.isEmpty()) {
            refuse(problem);
            return;
        }
        const QDate debited = present[debitedKey] ? dateOf(trimmedView(values[debitedKey])) : QDate();
        payers.append({order.value(QStringLiteral("lsa")).toString(),
            present[debitedKey] && !trimmedView(values[debitedKey]).isEmpty()});
        read.orders << order;
        read.lines << section.line;
        read.debited << (debited.isValid() || !present[debitedKey]
                ? debited
                : QDate::fromString(take(debitedKey), DateFormat));
    };
    const Sections sections = scanSections(bytes, known, onDocument);

    read.statement = sections.isStatement();
    read.accounts = sections.statementAccounts();
    read.from = sections.statementFrom();
    read.to = sections.statementTo();
    const QSet<QString> accounts(read.accounts.cbegin(), read.accounts.cend());
    // A statement's own account pays its outgoing orders; one that names
    // no account says so by the date the payment was debited.
    for (const auto &[account, debited] : std::as_const(payers))
        read.outgoing << (accounts.isEmpty() ? debited : accounts.contains(account));
    return read;
}

} // namespace zrn::exchange
