#pragma once

#include <QByteArray>
#include <QString>
#include <QtGlobal>

// Lines of the payment-order import file for the tests and the import
// benchmark, built from the file's column layout written out here once, apart
// from the reader under test. Header only, so that the benchmark, which links
// no test helpers, includes it by path.
namespace zrn::test {

// An encoder of our own, so that fixtures do not lean on the codec under test:
// ASCII as is, the Russian letters (Ё and ё too) and "№" of code page 866. A
// fixture with any other character is a mistake of the fixture.
inline QByteArray cp866(const QString &s)
{
    QByteArray out;
    out.reserve(s.size());
    for (QChar c : s) {
        const char16_t u = c.unicode();
        if (u < 0x80)
            out += char(u);
        else if (u >= u'А' && u <= u'Я')
            out += char(0x80 + (u - u'А'));
        else if (u >= u'а' && u <= u'п')
            out += char(0xA0 + (u - u'а'));
        else if (u >= u'р' && u <= u'я')
            out += char(0xE0 + (u - u'р'));
        else if (u == u'Ё')
            out += char(0xF0);
        else if (u == u'ё')
            out += char(0xF1);
        else if (u == u'№')
            out += char(0xFC);
        else
            qFatal("no CP866 byte for U+%04X in the fixture encoder", unsigned(u));
    }
    return out;
}

// Writes bytes at a column counted from 1, widening the line with blanks.
inline void putColumns(QByteArray &line, int column, const QByteArray &bytes)
{
    const qsizetype end = column - 1 + bytes.size();
    if (line.size() < end)
        line.append(QByteArray(end - line.size(), ' '));
    line.replace(column - 1, bytes.size(), bytes);
}

// One order as the other software writes it: every slot's text as it stands
// in the file. The seven named texts are given as letters and written in code
// page 866. The banks are real, the accounts and taxpayer numbers pass their
// control keys, so saving an imported order asks no question.
struct OrderLine
{
    // The width of a full line: the last slot, CITYB, ends at column 919.
    static constexpr int Width = 919;

    QByteArray och = "01";
    QByteArray ndoc = "00123";
    QByteArray vop = "01";
    QByteArray bica = "044525225";
    QByteArray ksa = "30101810400000000225";
    QByteArray lsa = "40702810938000012345";
    QByteArray bicb = "044030653";
    QByteArray ksb = "30101810500000000653";
    QByteArray lsb = "40702810255000067890";
    QByteArray sumd = "          1,234.50";
    QByteArray inna = "770812345620";
    QByteArray innb = "781098765407";
    QByteArray dateInp = "14.06.24";
    QByteArray datePl = "15.06.24";
    QByteArray dateDoc = "13.06.24";
    QString nazn = QStringLiteral("Оплата по счету №17 за поставку товара");
    QString nameBa = QStringLiteral("ПАО СБЕРБАНК");
    QString nameCa = QStringLiteral("ООО \"Ромашка\"");
    QString nameBb = QStringLiteral("СЕВЕРО-ЗАПАДНЫЙ БАНК");
    QString nameCb = QStringLiteral("АО \"Василёк\"");
    QString cityA = QStringLiteral("Москва");
    QString cityB = QStringLiteral("Санкт-Петербург");

    // The full line: each value in its slot, cut to the slot's width, blanks
    // everywhere else; no line end.
    QByteArray bytes() const
    {
        QByteArray line(Width, ' ');
        const auto put = [&line](int column, int width, const QByteArray &value) {
            putColumns(line, column, value.left(width));
        };
        put(6, 2, och);
        put(9, 5, ndoc);
        put(15, 2, vop);
        put(26, 9, bica);
        put(36, 20, ksa);
        put(57, 20, lsa);
        put(78, 9, bicb);
        put(88, 20, ksb);
        put(109, 20, lsb);
        put(134, 18, sumd);
        put(153, 12, inna);
        put(166, 12, innb);
        put(179, 8, dateInp);
        put(188, 8, datePl);
        put(197, 8, dateDoc);
        put(229, 250, cp866(nazn));
        put(485, 80, cp866(nameBa));
        put(566, 80, cp866(nameCa));
        put(647, 80, cp866(nameBb));
        put(728, 80, cp866(nameCb));
        put(809, 30, cp866(cityA));
        put(890, 30, cp866(cityB));
        return line;
    }
};

// The standard order with its number and priority slots given.
inline QByteArray orderLine(const QByteArray &ndoc = "00123", const QByteArray &och = "01")
{
    OrderLine order;
    order.ndoc = ndoc;
    order.och = och;
    return order.bytes();
}

} // namespace zrn::test
