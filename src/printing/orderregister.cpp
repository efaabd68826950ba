/*
 * Reads payment orders out of a data set and lays them out as a paged PDF register.
 * rowsDatedWithin picks row numbers, registerOrdersAt copies those rows into plain RegisterOrder
 * values and sorts them, and orderRegisterPdf makes HTML of them, lets QTextDocument break it into
 * pages and paints page after page. Sums stay whole kopecks until moneyText writes them, so adding
 * them up brings no rounding.
 */
#include "printing/orderregister.h"

#include "platform/dataset/dataset.h"
#include "platform/text/formats.h"

#include <QAbstractTextDocumentLayout>
#include <QBuffer>
#include <QPageLayout>
#include <QPageSize>
#include <QPainter>
#include <QPdfWriter>
#include <QTextDocument>

#include <algorithm>

namespace zrn::printing {

QString moneyText(qint64 kopecks)
{
    const bool negative = kopecks < 0;
    // Built from the magnitude's digits: no overflow for the smallest value.
    const quint64 size = negative ? quint64(0) - quint64(kopecks) : quint64(kopecks);
    const QString rubles = QString::number(size / 100);
    QString grouped;
    for (qsizetype i = 0; i < rubles.size(); ++i) {
        // A blank goes before a digit when the digits still to come, this one included, divide by
        // 3. For 1250000 kopecks rubles is "12500": at i = 2 three digits are left, which gives
        // "12 500". The test i > 0 keeps "500" from starting with a blank.
        if (i > 0 && (rubles.size() - i) % 3 == 0)
            grouped += u' ';
        grouped += rubles.at(i);
    }
    // Kopecks below ten need a leading zero: -305 leaves rest 5 and prints 05 after the separator.
    // The sign is written separately because -5 kopecks has zero rubles, which cannot carry a
    // minus.
    const quint64 rest = size % 100;
    return (negative ? QStringLiteral("-") : QString()) + grouped
        + text::formats().decimalSeparator + (rest < 10 ? QStringLiteral("0") : QString())
        + QString::number(rest);
}

RegisterOrder registerOrderAt(const dataset::DataSet &list, int row)
{
    // A column the list does not have reads as empty text, so an order can be built from a list
    // with fewer columns.
    auto textOf = [&](const char16_t *name) {
        const int f = list.fieldIndex(name);
        return f < 0 ? QString() : list.text(row, f).trimmed();
    };
    RegisterOrder o;
    o.number = textOf(u"ndoc");
    const int date = list.fieldIndex(u"date_doc");
    if (date >= 0)
        o.date = list.value(row, date).toDate();
    o.payee = textOf(u"name_cb");
    o.payeeInn = textOf(u"innb");
    o.account = textOf(u"lsb");
    // Without the column, or when the row holds no sum, kopecks stays 0 and the order is still
    // listed and counted.
    const int sum = list.fieldIndex(u"sumd");
    if (sum >= 0)
        if (const std::optional<text::Money> m = list.money(row, sum))
            o.kopecks = m->kopecks();
    o.purpose = textOf(u"nazn");
    o.payer = textOf(u"name_ca");
    return o;
}

QList<int> rowsDatedWithin(const dataset::DataSet &list, const QDate &from, const QDate &to)
{
    QList<int> rows;
    // A closed list and a missing date column both end as -1, which stops the loop before its
    // first row and returns no rows.
    const int date = list.isOpen() ? list.fieldIndex(u"date_doc") : -1;
    for (int row = 0; date >= 0 && row < list.rowCount(); ++row) {
        const QDate d = list.value(row, date).toDate();
        // Both ends belong to the period, so equal dates select a single day. Rows without a valid
        // date are left out.
        if (d.isValid() && d >= from && d <= to)
            rows << row;
    }
    return rows;
}

void sortForRegister(QList<RegisterOrder> &orders)
{
    std::stable_sort(orders.begin(), orders.end(), [](const RegisterOrder &a, const RegisterOrder &b) {
        if (a.date != b.date)
            return a.date < b.date;
        // Compared as numbers, 9 comes before 10, while as text "10" would come first. toLongLong
        // clears its flag for empty text or text with letters.
        bool aNumber = false, bNumber = false;
        const qint64 an = a.number.toLongLong(&aNumber), bn = b.number.toLongLong(&bNumber);
        if (aNumber && bNumber)
            return an < bn;
        return a.number < b.number;
    });
}

QList<RegisterOrder> registerOrdersAt(const dataset::DataSet &list, const QList<int> &rows)
{
    QList<RegisterOrder> orders;
    orders.reserve(rows.size());
    // A row given twice becomes two orders and counts twice in the total.
    for (const int row : rows)
        orders << registerOrderAt(list, row);
    sortForRegister(orders);
    return orders;
}

namespace {

QString cell(const QString &text, const char *align = "left")
{
    // Escaping comes before the line breaks are put in, otherwise the <br> tags would be escaped
    // too. The \r\n pairs are replaced first, so that no carriage return is left beside the break.
    QString html = text.toHtmlEscaped();
    html.replace(QStringLiteral("\r\n"), QStringLiteral("<br>"));
    html.replace(u'\n', QStringLiteral("<br>"));
    // Both values go into one arg call, which fills the places in a single pass: a "%2" inside the
    // text stays as it is.
    return QStringLiteral("<td align=\"%1\">%2</td>").arg(QLatin1String(align), html);
}

QString registerHtml(const QList<RegisterOrder> &orders, const RegisterTitle &title)
{
    QStringList payers;
    qint64 total = 0;
    // Each payer is named once, in the order of first appearance; orders without a payer add only
    // to the sum.
    for (const RegisterOrder &o : orders) {
        if (!o.payer.isEmpty() && !payers.contains(o.payer))
            payers << o.payer;
        total += o.kopecks;
    }
    QString html = QStringLiteral("<html><body>");
    html += QStringLiteral("<p align=\"center\"><b><span style=\"font-size:13pt\">"
                           "Реестр платёжных поручений</span></b></p>");
    html += QStringLiteral("<p>Плательщик: %1<br>Дата: %2")
                .arg(payers.join(QStringLiteral("; ")).toHtmlEscaped(),
                    text::dateToString(title.made));
    if (title.from.isValid() && title.to.isValid())
        html += QStringLiteral("<br>За период с %1 по %2")
                    .arg(text::dateToString(title.from), text::dateToString(title.to));
    html += QStringLiteral("</p>");
    html += QStringLiteral("<table border=\"1\" cellspacing=\"0\" cellpadding=\"3\" width=\"100%\" "
                           "style=\"border-collapse:collapse\">");
    // Qt repeats the rows of thead on every page the table runs over. The seven widths add up to
    // 100%.
    html += QStringLiteral("<thead><tr><th width=\"6%\">№</th><th width=\"9%\">Дата</th>"
                           "<th width=\"20%\">Получатель</th><th width=\"10%\">ИНН получателя</th>"
                           "<th width=\"15%\">Счёт получателя</th><th width=\"10%\">Сумма</th>"
                           "<th width=\"30%\">Назначение платежа</th></tr></thead>");
    for (const RegisterOrder &o : orders) {
        html += QStringLiteral("<tr>") + cell(o.number) + cell(text::dateToString(o.date))
            + cell(o.payee) + cell(o.payeeInn) + cell(o.account) + cell(moneyText(o.kopecks), "right")
            + cell(o.purpose) + QStringLiteral("</tr>");
    }
    // The label spans the five columns before the amount, which puts the total under the sums; the
    // empty last cell stands under the purpose.
    html += QStringLiteral("<tr><td colspan=\"5\" align=\"right\"><b>Итого:</b></td>"
                           "<td align=\"right\"><b>%1</b></td><td></td></tr>")
                .arg(moneyText(total));
    html += QStringLiteral("</table>");
    html += QStringLiteral("<p>Всего поручений: %1 на сумму %2</p>")
                .arg(orders.size())
                .arg(moneyText(total));
    html += QStringLiteral("</body></html>");
    return html;
}

} // namespace

QByteArray orderRegisterPdf(const QList<RegisterOrder> &orders, const RegisterTitle &title)
{
    QBuffer buffer;
    buffer.open(QIODevice::WriteOnly);
    {
        // The inner block makes the painter end before the buffer is read: the end of the PDF is
        // written only then.
        QPdfWriter writer(&buffer);
        writer.setPageSize(QPageSize(QPageSize::A4));
        writer.setPageOrientation(QPageLayout::Landscape);
        writer.setPageMargins(QMarginsF(12, 10, 12, 10), QPageLayout::Millimeter);
        writer.setResolution(300);
        writer.setTitle(QStringLiteral("Реестр платёжных поручений"));
        writer.setCreator(QStringLiteral("Зорник"));

        QTextDocument doc;
        // The layout must measure with the writer's 300 dots per inch, or the line and page breaks
        // would not match what is painted.
        doc.documentLayout()->setPaintDevice(&writer);
        QFont font(QStringLiteral("DejaVu Sans"));
        font.setPointSizeF(8.5);
        doc.setDefaultFont(font);
        doc.setHtml(registerHtml(orders, title));

        // The page number takes a strip under the text of each page.
        const QRectF paint = writer.pageLayout().paintRectPixels(writer.resolution());
        // 8 mm at 300 dots per inch, about 94 dots, are taken off the height before the text is
        // broken into pages.
        const double footer = 8.0 / 25.4 * writer.resolution();
        const QSizeF body(paint.width(), paint.height() - footer);
        doc.setPageSize(body);
        const int pages = doc.pageCount();

        QPainter painter(&writer);
        QFont small = font;
        small.setPointSizeF(8);
        for (int page = 0; page < pages; ++page) {
            if (page > 0)
                writer.newPage();
            painter.save();
            // The document is one tall strip: for page 1 (the second) it moves up by one body
            // height, and the clip names that same slice in document coordinates. The restore
            // afterwards lets the footer be placed from the page's own top.
            painter.translate(0, -page * body.height());
            QAbstractTextDocumentLayout::PaintContext context;
            context.clip = QRectF(0, page * body.height(), body.width(), body.height());
            context.palette.setColor(QPalette::Text, Qt::black);
            doc.documentLayout()->draw(&painter, context);
            painter.restore();
            painter.setFont(small);
            painter.setPen(Qt::black);
            painter.drawText(QRectF(0, body.height(), body.width(), footer),
                Qt::AlignRight | Qt::AlignBottom,
                QStringLiteral("Страница %1 из %2").arg(page + 1).arg(pages));
        }
    }
    return buffer.data();
}

QString registerFileName(const QString &stamp)
{
    return QStringLiteral("reestr_") + stamp + QStringLiteral(".pdf");
}

QString noOrdersWithinText(const QDate &from, const QDate &to)
{
    return QStringLiteral("За период с ") + text::dateToString(from) + QStringLiteral(" по ")
        + text::dateToString(to) + QStringLiteral(" платёжных поручений нет");
}

} // namespace zrn::printing
