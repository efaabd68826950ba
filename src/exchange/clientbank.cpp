#include "exchange/clientbank.h"

#include "platform/dataset/dataset.h"
#include "platform/error.h"
#include "platform/text/codepage.h"

#include <QLocale>
#include <QRegularExpression>
#include <QSet>

#include <cmath>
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

QString money(double amount)
{
    return QString::number(amount, 'f', 2);
}

// The largest amount that the format's 15 digits of rubles hold and a double
// still holds to the kopeck.
constexpr double MaxAmount = 9e13;

// A value made fit for one line of code page 1251 and put onto the file's
// bytes in one pass: a line break or control character becomes a blank, a
// character the code page lacks "?"; the flags say what had to change.
void putOneLine(QByteArray &out, QStringView value, bool *brokeLines, bool *replaced)
{
    const qsizetype start = out.size();
    out.resize(start + value.size());
    char *p = out.data() + start;
    for (qsizetype i = 0; i < value.size(); ++i) {
        const char16_t u = value[i].unicode();
        if (u >= 0x20 && u < 0x7f) {
            *p++ = char(u);
        } else if (u == u'\r' || u == u'\n') {
            if (u == u'\r' && i + 1 < value.size() && value[i + 1] == u'\n')
                ++i;
            *brokeLines = true;
            *p++ = ' ';
        } else if (u < 0x20 || u == 0x7f || u == 0x98) {
            *replaced = true;
            *p++ = ' ';
        } else if (const int b = text::cp1251Byte(value[i]); b < 0) {
            *replaced = true;
            *p++ = '?';
        } else {
            *p++ = char(b);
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

Order orderFromRow(const dataset::DataSet &list, int row)
{
    Order order;
    for (const Key &k : documentKeys()) {
        const int index = list.fieldIndex(field(k));
        if (index < 0 || list.isNull(row, index))
            continue;
        const QVariant v = list.value(row, index);
        if (v.typeId() == QMetaType::QString && v.toString().trimmed().isEmpty())
            continue;
        order.insert(field(k), v);
    }
    return order;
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
    const double amount = order.value(QStringLiteral("sumd")).toDouble();
    if (!(amount > 0))
        problems << QStringLiteral("сумма 0");
    else if (!(amount < MaxAmount))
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
    out.reserve(qsizetype(orders.size()) * 2048 + 1024);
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
            case Kind::Money: value = money(it->toDouble()); break;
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

bool parseAmount(QStringView text, double &amount)
{
    // Kept in one place: the reading of money from files is the same everywhere.
    const qsizetype point = text.indexOf(u'.');
    const QStringView rubles = point < 0 ? text : text.left(point);
    const QStringView kopecks = point < 0 ? QStringView() : text.sliced(point + 1);
    auto digits = [](QStringView s) {
        for (QChar c : s)
            if (c < u'0' || c > u'9')
                return false;
        return true;
    };
    if (rubles.isEmpty() || rubles.size() > 15 || !digits(rubles)
        || (point >= 0 && (kopecks.isEmpty() || kopecks.size() > 2 || !digits(kopecks))))
        return false;
    qint64 value = 0;
    for (QChar c : rubles)
        value = value * 10 + (c.unicode() - u'0');
    qint64 cents = 0;
    for (int i = 0; i < 2; ++i)
        cents = cents * 10 + (i < kopecks.size() ? kopecks[i].unicode() - u'0' : 0);
    amount = double(value * 100 + cents) / 100.0;
    return true;
}

namespace {

// Every key the reader knows: the payment order's keys, then the numbered
// lines of the purpose.
int knownKeyCount() { return int(documentKeys().size()) + PurposeLines; }

QString knownKey(int index)
{
    const QList<Key> &keys = documentKeys();
    return index < keys.size() ? key(keys[index]) : PurposeKey + QString::number(index - keys.size() + 1);
}

// The index of a key as written, its letter case aside; -1 for one the
// program does not read.
int keyIndex(const QString &k)
{
    static const QHash<QString, int> exact = [] {
        QHash<QString, int> h;
        for (int i = knownKeyCount() - 1; i >= 0; --i)
            h.insert(knownKey(i), i);
        return h;
    }();
    static const QHash<QString, int> folded = [] {
        QHash<QString, int> h;
        for (int i = knownKeyCount() - 1; i >= 0; --i)
            h.insert(knownKey(i).toLower(), i);
        return h;
    }();
    const auto it = exact.constFind(k);
    if (it != exact.constEnd())
        return *it;
    return folded.value(k.toLower(), -1);
}

} // namespace

Read readExchange(const QByteArray &bytes, const std::function<int(const QString &)> &fieldWidth)
{
    Read read;
    const QList<Key> &keys = documentKeys();
    const int count = knownKeyCount();
    const int payerNumbered = keyIndex(QStringLiteral("Плательщик1"));
    const int payeeNumbered = keyIndex(QStringLiteral("Получатель1"));
    QSet<QString> unknownSeen;
    QSet<QString> missingSeen;
    QList<QString> values(count);
    QList<bool> present(count);
    QList<std::pair<QString, bool>> payers; // each order's account and whether it was debited
    auto onDocument = [&](const Section &section) {
        if (section.kind.compare(PaymentOrderKind, Qt::CaseInsensitive) != 0) {
            ++read.skipped;
            return;
        }
        std::fill(present.begin(), present.end(), false);
        for (const Pair &p : section.pairs) {
            const int i = keyIndex(p.first);
            if (i < 0) {
                const QString folded = p.first.toLower();
                if (!unknownSeen.contains(folded)) {
                    unknownSeen.insert(folded);
                    read.unknown << p.first;
                }
                continue;
            }
            if (!present[i]) {
                present[i] = true;
                values[i] = p.second.trimmed();
            }
        }
        auto take = [&](int i) { return present[i] ? values[i] : QString(); };
        const int numberKey = 0, dateKey = 1;
        auto refuse = [&](const QString &why) {
            QString title = QStringLiteral("№ ") + shortHead(take(numberKey));
            if (!take(dateKey).isEmpty())
                title += QStringLiteral(" от ") + shortHead(take(dateKey));
            read.refused << title + QStringLiteral(", строка %1: ").arg(section.line) + why;
        };
        if (!section.fault.isEmpty()) {
            refuse(section.fault);
            return;
        }

        Order order;
        QString problem;
        for (int ki = 0; ki < keys.size() && problem.isEmpty(); ++ki) {
            const Key &k = keys[ki];
            const QString f = field(k);
            if (order.contains(f))
                continue;
            QString value = take(ki);
            // The short and the numbered keys carry the same name; the short
            // one may be led by the taxpayer number ("ИНН 7701234567 ООО …"),
            // so the numbered one is taken first.
            if (k.key == std::string_view("Плательщик") || k.key == std::string_view("Получатель")) {
                const QString numbered = take(f == QLatin1String("name_ca") ? payerNumbered : payeeNumbered);
                static const QRegularExpression innFirst(QStringLiteral("^ИНН\\s+\\d*\\s*"));
                if (!numbered.isEmpty())
                    value = numbered;
                else if (value.startsWith(QStringLiteral("ИНН")))
                    value.remove(innFirst);
            }
            if (f == QLatin1String("nazn")) {
                // The numbered lines stand for the purpose line by line;
                // empty ones (a program writes all of them) say nothing.
                QStringList parts;
                for (int i = 1; i <= PurposeLines; ++i)
                    parts << take(int(keys.size()) + i - 1);
                while (!parts.isEmpty() && parts.last().isEmpty())
                    parts.removeLast();
                if (parts.size() > 1 || (value.isEmpty() && !parts.isEmpty()))
                    value = parts.join(QStringLiteral("\r\n"));
            }
            if (value.isEmpty())
                continue;
            QVariant v;
            switch (k.kind) {
            case Kind::Date: {
                const QDate d = QDate::fromString(value, DateFormat);
                if (!d.isValid()) {
                    problem = QStringLiteral("%1=«%2» — не дата дд.мм.гггг").arg(key(k), shortHead(value));
                    continue;
                }
                v = d;
                break;
            }
            case Kind::Money: {
                double amount = 0;
                if (!parseAmount(value, amount) || !(amount < MaxAmount)) {
                    problem = QStringLiteral("%1=«%2» — не сумма: сумма пишется цифрами, копейки "
                                             "(не больше двух знаков) после точки")
                                  .arg(key(k), shortHead(value));
                    continue;
                }
                v = amount;
                break;
            }
            case Kind::Code:
            case Kind::Text: v = value; break;
            }
            const int width = fieldWidth(f);
            if (width <= 0) {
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
            order.insert(f, v);
        }
        if (!problem.isEmpty()) {
            refuse(problem);
            return;
        }
        payers.append({order.value(QStringLiteral("lsa")).toString(),
            !section.value(u"ДатаСписано").isEmpty()});
        read.orders << order;
        read.lines << section.line;
        read.debited << QDate::fromString(section.value(u"ДатаСписано"), DateFormat);
    };
    const Sections sections = readSections(bytes, onDocument);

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
