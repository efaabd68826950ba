#include "exchange/clientbank.h"

#include "platform/dataset/dataset.h"
#include "platform/error.h"
#include "platform/text/codepage.h"

#include <QLocale>
#include <QRegularExpression>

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
const QString AccountSection = QStringLiteral("СекцияРасчСчет");
const QString AccountSectionEnd = QStringLiteral("КонецРасчСчет");
const QString FileEnd = QStringLiteral("КонецФайла");
const QString DateFormat = QStringLiteral("dd.MM.yyyy");

QString key(const Key &k) { return QString::fromUtf8(k.key); }
QString field(const Key &k) { return QString::fromLatin1(k.field); }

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

// A value made fit for one line of code page 1251, with what had to change.
QString oneLine(const QString &value, bool *brokeLines, bool *replaced)
{
    QString out;
    out.reserve(value.size());
    for (int i = 0; i < value.size(); ++i) {
        const QChar c = value[i];
        if (c == u'\r' || c == u'\n') {
            if (c == u'\r' && i + 1 < value.size() && value[i + 1] == u'\n')
                ++i;
            *brokeLines = true;
            out += u' ';
        } else if (c.unicode() < 0x20 || c.unicode() == 0x7f || c.unicode() == 0x98) {
            *replaced = true;
            out += u' ';
        } else if (text::cp1251Byte(c) < 0) {
            *replaced = true;
            out += u'?';
        } else {
            out += c;
        }
    }
    return out;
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
    return problems;
}

Written writeExchange(const QList<Order> &orders, const QDateTime &created)
{
    Written result;
    QStringList lines;
    auto line = [&lines](const QString &k, const QString &v) { lines << k + u'=' + v; };

    QDate first, last;
    QStringList accounts;
    for (const Order &o : orders) {
        const QDate d = o.value(QStringLiteral("date_doc")).toDate();
        if (d.isValid()) {
            first = first.isValid() ? qMin(first, d) : d;
            last = last.isValid() ? qMax(last, d) : d;
        }
        const QString account = o.value(QStringLiteral("lsa")).toString().trimmed();
        if (!account.isEmpty() && !accounts.contains(account))
            accounts << account;
    }
    if (!first.isValid())
        first = last = created.date();

    lines << FirstLine;
    line(QStringLiteral("ВерсияФормата"), QStringLiteral("1.03"));
    line(QStringLiteral("Кодировка"), QStringLiteral("Windows"));
    line(QStringLiteral("Отправитель"), QStringLiteral("Зорник"));
    line(QStringLiteral("ДатаСоздания"), created.date().toString(DateFormat));
    line(QStringLiteral("ВремяСоздания"), created.time().toString(QStringLiteral("HH:mm:ss")));
    line(QStringLiteral("ДатаНачала"), first.toString(DateFormat));
    line(QStringLiteral("ДатаКонца"), last.toString(DateFormat));
    for (const QString &a : accounts)
        line(QStringLiteral("РасчСчет"), a);
    line(QStringLiteral("Документ"), PaymentOrderKind);

    for (const Order &o : orders) {
        line(SectionKey, PaymentOrderKind);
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
            const QString written = oneLine(value, &brokeLines, &replaced);
            line(key(k), written);
            if ((brokeLines && field(k) != QLatin1String("nazn")) || replaced)
                changedKeys << key(k);
            if (field(k) == QLatin1String("nazn")) {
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
                    line(PurposeKey + QString::number(i + 1), oneLine(parts[i], &ignored, &ignored));
                }
            }
        }
        changedKeys.removeDuplicates();
        if (!changedKeys.isEmpty())
            result.changes << orderTitle(o)
                                  + QStringLiteral(": знаки, которых нет в кодировке Windows, "
                                                   "и переводы строк заменены в ")
                                  + changedKeys.join(QStringLiteral(", "));
        lines << SectionEnd;
    }
    lines << FileEnd;
    result.bytes = text::toCp1251(lines.join(QStringLiteral("\r\n")) + QStringLiteral("\r\n"));
    return result;
}

bool isExchangeFile(const QByteArray &head)
{
    QByteArray h = head;
    if (h.startsWith("\xEF\xBB\xBF"))
        h = h.mid(3);
    return h.startsWith(FirstLine.toLatin1())
           && (h.size() == FirstLine.size() || h[FirstLine.size()] == '\r'
               || h[FirstLine.size()] == '\n');
}

Read readExchange(const QByteArray &bytes, const std::function<int(const QString &)> &fieldWidth)
{
    if (!isExchangeFile(bytes.left(FirstLine.size() + 4)))
        throw Error(QStringLiteral("Это не файл обмена с банком: первая строка не ") + FirstLine);
    // The header names its code page in a key that is itself Cyrillic, so
    // both readings are tried for it.
    const QString dos = text::fromCp866(bytes);
    const bool isDos = dos.contains(QStringLiteral("\nКодировка=DOS"));
    QString all = isDos ? dos : text::fromCp1251(bytes);
    if (all.startsWith(QChar(0xFEFF)) || all.startsWith(QStringLiteral("\u00EF\u00BB\u00BF")))
        all = all.mid(all[0] == QChar(0xFEFF) ? 1 : 3);
    all.replace(QStringLiteral("\r\n"), QStringLiteral("\n")).replace(u'\r', u'\n');
    const QStringList lines = all.split(u'\n');

    QHash<QString, Key> byKey;
    for (const Key &k : documentKeys())
        byKey.insert(key(k), k);

    Read read;
    QHash<QString, QString> section;
    QString sectionKind;
    int sectionLine = 0; // 1-based line of the open section, 0 outside
    bool inAccounts = false;
    QStringList missing;

    auto fail = [&read](int lineNo, const QString &text) {
        read.error = QStringLiteral("Строка %1: %2").arg(lineNo).arg(text);
    };

    // The order of a whole section, or an error text.
    auto convert = [&](QString *problem) -> Order {
        Order order;
        auto take = [&](const QString &k) { return section.value(k).trimmed(); };
        for (const Key &k : documentKeys()) {
            const QString f = field(k);
            if (order.contains(f))
                continue;
            QString value = take(key(k));
            // The short and the numbered keys carry the same name; the short
            // one may be led by the taxpayer number ("ИНН 7701234567 ООО …"),
            // so the numbered one is taken first.
            if (k.key == std::string_view("Плательщик") || k.key == std::string_view("Получатель")) {
                const QString numbered = take(key(k) + u'1');
                if (!numbered.isEmpty())
                    value = numbered;
                else
                    value.remove(QRegularExpression(QStringLiteral("^ИНН\\s+\\d*\\s*")));
            }
            if (value.isEmpty())
                continue;
            if (f == QLatin1String("nazn")) {
                QStringList parts;
                for (int i = 1; i <= PurposeLines; ++i)
                    if (section.contains(PurposeKey + QString::number(i)))
                        parts << section.value(PurposeKey + QString::number(i)).trimmed();
                if (parts.size() > 1)
                    value = parts.join(QStringLiteral("\r\n"));
            }
            QVariant v;
            switch (k.kind) {
            case Kind::Date: {
                const QDate d = QDate::fromString(value, DateFormat);
                if (!d.isValid()) {
                    *problem = QStringLiteral("%1=%2 — не дата дд.мм.гггг").arg(key(k), value);
                    return {};
                }
                v = d;
                break;
            }
            case Kind::Money: {
                bool ok = false;
                const double amount = QString(value).replace(u',', u'.').toDouble(&ok);
                if (!ok || !(amount >= 0) || !(amount < MaxAmount)) {
                    *problem = QStringLiteral("%1=%2 — не сумма").arg(key(k), value);
                    return {};
                }
                v = amount;
                break;
            }
            case Kind::Code:
            case Kind::Text: v = value; break;
            }
            const int width = fieldWidth(f);
            if (width <= 0) {
                if (!missing.contains(key(k)))
                    missing << key(k);
                continue;
            }
            if (k.kind != Kind::Money && k.kind != Kind::Date
                && text::toCp1251(value).size() > width) {
                *problem = QStringLiteral("%1 длиннее %2 знаков: %3").arg(key(k)).arg(width).arg(value);
                return {};
            }
            order.insert(f, v);
        }
        return order;
    };

    for (int i = 1; i < lines.size(); ++i) {
        const int lineNo = i + 1;
        const QString &l = lines[i];
        if (l.trimmed().isEmpty())
            continue;
        const int eq = l.indexOf(u'=');
        const QString k = (eq < 0 ? l : l.left(eq)).trimmed();
        const QString v = eq < 0 ? QString() : l.mid(eq + 1);
        if (inAccounts) {
            if (k == AccountSectionEnd)
                inAccounts = false;
            continue;
        }
        if (sectionLine) {
            if (k == SectionEnd) {
                if (sectionKind == PaymentOrderKind) {
                    QString problem;
                    const Order order = convert(&problem);
                    if (!problem.isEmpty()) {
                        fail(sectionLine, problem);
                        break;
                    }
                    read.orders << order;
                    read.lines << sectionLine;
                } else {
                    ++read.skipped;
                }
                sectionLine = 0;
                section.clear();
                continue;
            }
            if (k == SectionKey || k == FileEnd || k == AccountSection) {
                fail(sectionLine, QStringLiteral("документ не закончен строкой ") + SectionEnd);
                break;
            }
            if (eq < 0) {
                fail(lineNo, QStringLiteral("строка не вида Ключ=Значение: ") + l);
                break;
            }
            if (!section.contains(k))
                section.insert(k, v);
            continue;
        }
        if (k == SectionKey) {
            sectionLine = lineNo;
            sectionKind = v.trimmed();
        } else if (k == AccountSection) {
            inAccounts = true;
        } else if (k == FileEnd) {
            break;
        }
        // Header keys tell nothing an order needs.
    }
    if (read.error.isEmpty() && sectionLine)
        fail(sectionLine, QStringLiteral("документ не закончен строкой ") + SectionEnd);
    read.missing = missing;
    return read;
}

} // namespace zrn::exchange
