/*
 * Draws the payment order form once, in millimetres, for two ways of making a PDF.
 * drawPaymentOrder places lines, boxes and texts through Sheet, which scales them to dots and fits
 * the texts, and FormCanvas passes them on to PdfPage or to a QPainter. paymentOrderPdf tries
 * PdfPage first and starts again with Qt's writer when any text could not be set. The layout is
 * shared, so a change in drawPaymentOrder shows in both.
 */
#include "printing/pdfform.h"

#include "printing/pdfpage.h"

#include <QBuffer>
#include <QPageLayout>
#include <QPageSize>
#include <QPainter>
#include <QPdfWriter>

namespace zrn::printing {

namespace {

const QString kFamily = QStringLiteral("DejaVu Sans");
// At 300 dots per inch this is just under 3 dots; both canvases set the same width once, when they
// are made.
constexpr double kPenMm = 0.25;

// The title in the document's properties, the same for both writers. Without a number it ends
// after the № sign.
QString title(const rtf::FieldSource &fields)
{
    return QStringLiteral("Платежное поручение № ")
        + fields(QStringLiteral("ndoc")).value_or(QString()).trimmed();
}

const QString kCreator = QStringLiteral("Зорник");

// Draws in millimetres from the paper's corner.
class Sheet
{
public:
    explicit Sheet(FormCanvas &canvas)
        : m_canvas(canvas)
    {
    }

    // Stays false after the first text that could not be set, so one look at the end covers the
    // whole form.
    bool ok() const { return m_ok; }

    // The one place where millimetres become dots, at about 11.81 dots per mm: a 40 by 5 mm box is
    // about 472 by 59 dots.
    static QRectF rect(double x, double y, double w, double h)
    {
        const double k = FormCanvas::kDotsPerMm;
        return QRectF(x * k, y * k, w * k, h * k);
    }

    void line(double x1, double y1, double x2, double y2)
    {
        // The empty rects serve only to scale the two end points.
        m_canvas.line(rect(x1, y1, 0, 0).topLeft(), rect(x2, y2, 0, 0).topLeft());
    }

    void box(double x, double y, double w, double h) { m_canvas.box(rect(x, y, w, h)); }

    // Text inside the box, set smaller until it fits.
    void text(double x, double y, double w, double h, const QString &text, double points = 9,
        int align = Qt::AlignLeft | Qt::AlignTop, bool bold = false)
    {
        if (text.isEmpty())
            return;
        // The text keeps 0.8 mm from the sides and 0.4 mm from the top and bottom of its box, so a
        // caption box 4 mm high leaves 3.2 mm for letters.
        const QRectF r = rect(x + 0.8, y + 0.4, w - 1.6, h - 0.8);
        QFont font(kFamily);
        font.setBold(bold);
        const int flags = align | Qt::TextWordWrap;
        // Tries sizes in steps of half a point: 9, 8.5, 8 and so on. The measure wraps at words,
        // so a smaller size may also save lines. Half a dot of excess is accepted, and 4 points is
        // the last size tried, used whatever the measure says.
        for (double size = points;; size -= 0.5) {
            font.setPointSizeF(size);
            const QRectF need = m_canvas.textBounds(r, flags, text, font);
            if ((need.height() <= r.height() + 0.5 && need.width() <= r.width() + 0.5) || size <= 4)
                break;
        }
        // The call stands before m_ok so that it is made even after an earlier failure; the other
        // way round, && would skip the remaining texts.
        m_ok = m_canvas.text(r, flags, text, font) && m_ok;
    }

    // A caption in small type.
    void caption(double x, double y, double w, double h, const QString &text,
        int align = Qt::AlignLeft | Qt::AlignTop)
    {
        // The parameter hides the method of the same name, hence this->.
        this->text(x, y, w, h, text, 7, align);
    }

private:
    FormCanvas &m_canvas;
    bool m_ok = true;
};

// The program's own page: the fonts' subsets are kept for the run.
class PageCanvas : public FormCanvas
{
public:
    explicit PageCanvas(PdfPage &page)
        : m_page(page)
    {
        m_page.setLineWidth(kPenMm * kDotsPerMm);
    }
    void line(const QPointF &from, const QPointF &to) override { m_page.line(from, to); }
    void box(const QRectF &rect) override { m_page.box(rect); }
    QRectF textBounds(
        const QRectF &rect, int flags, const QString &text, const QFont &font) override
    {
        return m_page.textBounds(rect, flags, text, font);
    }
    bool text(const QRectF &rect, int flags, const QString &text, const QFont &font) override
    {
        return m_page.text(rect, flags, text, font);
    }

private:
    // Not owned: the page must outlive the canvas, and the caller finishes it after drawing.
    PdfPage &m_page;
};

// Qt's painter on Qt's PDF writer.
class PainterCanvas : public FormCanvas
{
public:
    // Painting begins here and ends when the canvas is destroyed, so the writer must outlive it.
    // The writer's resolution has to be 300 already, since positions arrive in dots of that size.
    explicit PainterCanvas(QPdfWriter &writer)
        : m_painter(&writer)
    {
        // The painter starts at the margins; positions here start at the
        // paper's corner.
        const QRectF paint = writer.pageLayout().paintRect(QPageLayout::Millimeter);
        m_painter.translate(-paint.topLeft() * kDotsPerMm);
        QPen pen(Qt::black);
        pen.setWidthF(kPenMm * kDotsPerMm);
        m_painter.setPen(pen);
    }
    void line(const QPointF &from, const QPointF &to) override { m_painter.drawLine(from, to); }
    void box(const QRectF &rect) override { m_painter.drawRect(rect); }
    QRectF textBounds(
        const QRectF &rect, int flags, const QString &text, const QFont &font) override
    {
        // boundingRect measures with the painter's current font, so the font is set first; text()
        // sets its own again and does not rely on this one.
        m_painter.setFont(font);
        return m_painter.boundingRect(rect, flags, text);
    }
    bool text(const QRectF &rect, int flags, const QString &text, const QFont &font) override
    {
        m_painter.setFont(font);
        m_painter.drawText(rect, flags, text);
        // QPainter reports no failure for a text, so on this canvas the form always counts as set.
        return true;
    }

private:
    QPainter m_painter;
};

} // namespace

QByteArray paymentOrderPdf(const rtf::FieldSource &fields, const rtf::VariableSource &variables)
{
    PdfPage page(QPageSize(QPageSize::A4).sizePoints());
    PageCanvas canvas(page);
    // A page with a text missing is dropped whole, not patched. The second attempt reads fields
    // and variables again from the start, so both must be able to answer more than once.
    if (!drawPaymentOrder(canvas, fields, variables))
        return paymentOrderPdfByQt(fields, variables);
    return page.finish(title(fields), kCreator);
}

QByteArray paymentOrderPdfByQt(const rtf::FieldSource &fields, const rtf::VariableSource &variables)
{
    QBuffer buffer;
    buffer.open(QIODevice::WriteOnly);
    {
        QPdfWriter writer(&buffer);
        writer.setPageSize(QPageSize(QPageSize::A4));
        // No margins: the form is placed from the paper's corner, and Qt
        // rounds margins to whole points, moving the page by a quarter point.
        writer.setPageMargins(QMarginsF(0, 0, 0, 0), QPageLayout::Millimeter);
        writer.setResolution(300);
        writer.setTitle(title(fields));
        writer.setCreator(kCreator);
        // Declared after the writer and therefore destroyed before it: the painter ends first, and
        // both are gone when the buffer is read below.
        PainterCanvas canvas(writer);
        drawPaymentOrder(canvas, fields, variables);
    }
    return buffer.data();
}

// Works down the sheet in bands: y is the top of the current band, the offsets inside it are
// relative to y, and each band ends by adding its height. The tops run 38, 50, 70, 83, 96, 121,
// 127 and 157 mm, so a changed height moves everything below it.
bool drawPaymentOrder(
    FormCanvas &canvas, const rtf::FieldSource &fields, const rtf::VariableSource &variables)
{
    // An unknown field gives empty text, which Sheet::text skips: the cell stays blank and the
    // form is still drawn. The names must be plain Latin-1.
    auto f = [&fields](const char *name) {
        return fields(QString::fromLatin1(name)).value_or(QString()).trimmed();
    };
    auto v = [&variables](const char *name) {
        return variables(QString::fromLatin1(name)).value_or(QString());
    };
    Sheet s(canvas);

    // The form's frame: 180 mm from the left margin of 20 mm.
    const double L = 20, R = 200;
    // The right half starts at mid; the 20 mm up to label hold the captions, and the 70 mm from
    // label to R hold the values.
    const double mid = 110, label = 130;

    s.box(20, 12, 40, 5);
    s.caption(20, 17, 40, 4, QStringLiteral("Поступ. в банк плат."), Qt::AlignHCenter);
    s.box(70, 12, 40, 5);
    s.caption(70, 17, 40, 4, QStringLiteral("Списано со сч. плат."), Qt::AlignHCenter);
    s.box(178, 12, 22, 6);
    s.text(178, 12, 22, 6, QStringLiteral("0401060"), 9, Qt::AlignCenter);

    s.text(L, 25, 70, 7, QStringLiteral("ПЛАТЕЖНОЕ ПОРУЧЕНИЕ № ") + f("ndoc"), 11,
        Qt::AlignLeft | Qt::AlignVCenter, true);
    s.text(L, 32, 90, 5, v("Evop"), 7);
    s.text(95, 25, 30, 6, f("date_doc"), 9, Qt::AlignCenter);
    s.line(95, 31, 125, 31);
    s.caption(95, 31, 30, 4, QStringLiteral("Дата"), Qt::AlignHCenter);
    s.text(132, 25, 36, 6, f("vplat"), 9, Qt::AlignCenter);
    s.line(132, 31, 168, 31);
    s.caption(132, 31, 36, 4, QStringLiteral("Вид платежа"), Qt::AlignHCenter);
    s.box(188, 25, 12, 6);
    s.text(188, 25, 12, 6, f("status"), 9, Qt::AlignCenter);
    s.caption(178, 31, 22, 4, QStringLiteral("(101)"), Qt::AlignRight);

    // The amount in words.
    double y = 38;
    s.line(L, y, R, y);
    s.caption(L, y, 20, 12, QStringLiteral("Сумма\nпрописью"));
    s.text(40, y, 160, 12, v("Ssum"), 9);
    y += 12;

    // Payer.
    s.line(L, y, R, y);
    s.caption(L, y, 8, 5, QStringLiteral("ИНН"));
    s.text(28, y, 37, 5, f("inna"));
    s.line(65, y, 65, y + 5);
    s.caption(65, y, 8, 5, QStringLiteral("КПП"));
    s.text(73, y, 37, 5, f("kppa"));
    s.line(mid, y, mid, y + 58);
    s.line(label, y, label, y + 58);
    s.caption(mid, y, 20, 5, QStringLiteral("Сумма"));
    // The amount in figures gets a cell 10 mm high and a larger type than the other values, while
    // the rows around it are 5 mm.
    s.text(label, y, 70, 10, v("Esum"), 10);
    s.line(L, y + 5, mid, y + 5);
    s.text(L, y + 5, 90, 11, f("name_ca"));
    s.line(mid, y + 10, R, y + 10);
    s.caption(mid, y + 10, 20, 5, QStringLiteral("Сч. №"));
    s.text(label, y + 10, 70, 6, f("lsa"));
    s.caption(L, y + 16, 90, 4, QStringLiteral("Плательщик"));
    y += 20;

    // The payer's bank.
    s.line(L, y, R, y);
    // The blank goes in only together with a city, so a bank without one has no trailing space.
    s.text(L, y, 90, 9, f("name_ba") + (f("citya").isEmpty() ? QString() : u' ' + f("citya")));
    s.caption(mid, y, 20, 5, QStringLiteral("БИК"));
    s.text(label, y, 70, 5, f("bica"));
    s.line(label - 20, y + 5, R, y + 5);
    s.caption(mid, y + 5, 20, 5, QStringLiteral("Сч. №"));
    s.text(label, y + 5, 70, 5, f("ksa"));
    s.caption(L, y + 9, 90, 4, QStringLiteral("Банк плательщика"));
    y += 13;

    // The payee's bank.
    s.line(L, y, R, y);
    s.text(L, y, 90, 9, f("name_bb") + (f("cityb").isEmpty() ? QString() : u' ' + f("cityb")));
    s.caption(mid, y, 20, 5, QStringLiteral("БИК"));
    s.text(label, y, 70, 5, f("bicb"));
    s.line(mid, y + 5, R, y + 5);
    s.caption(mid, y + 5, 20, 5, QStringLiteral("Сч. №"));
    s.text(label, y + 5, 70, 5, f("ksb"));
    s.caption(L, y + 9, 90, 4, QStringLiteral("Банк получателя"));
    y += 13;

    // Payee.
    s.line(L, y, R, y);
    s.caption(L, y, 8, 5, QStringLiteral("ИНН"));
    s.text(28, y, 37, 5, f("innb"));
    s.line(65, y, 65, y + 5);
    s.caption(65, y, 8, 5, QStringLiteral("КПП"));
    s.text(73, y, 37, 5, f("kppb"));
    s.caption(mid, y, 20, 5, QStringLiteral("Сч. №"));
    s.text(label, y, 70, 5, f("lsb"));
    s.line(L, y + 5, mid, y + 5);
    s.text(L, y + 5, 90, 11, f("name_cb"));
    s.caption(L, y + 16, 90, 4, QStringLiteral("Получатель"));
    // The right-hand cells beside the payee: kind, term, purpose code,
    // priority, payment code, reserved field.
    const double c1 = label, c2 = 165, c3 = 183;
    // Three rows of 5 mm fill the band from 10 to 25 mm. Each row has a caption, a value 35 mm
    // wide, a second caption of 18 mm and a second value of 17 mm.
    s.line(mid, y + 10, R, y + 10);
    s.line(c2, y + 10, c2, y + 25);
    s.line(c3, y + 10, c3, y + 25);
    s.caption(mid, y + 10, 20, 5, QStringLiteral("Вид оп."));
    s.text(c1, y + 10, c2 - c1, 5, f("vop"));
    s.caption(c2, y + 10, c3 - c2, 5, QStringLiteral("Срок плат."));
    s.text(c3, y + 10, R - c3, 5, f("date_pl"));
    // This row has a caption but no value; its cell is left blank.
    s.caption(mid, y + 15, 20, 5, QStringLiteral("Наз. пл."));
    s.caption(c2, y + 15, c3 - c2, 5, QStringLiteral("Очер. плат."));
    s.text(c3, y + 15, R - c3, 5, f("och"));
    s.caption(mid, y + 20, 20, 5, QStringLiteral("Код"));
    s.text(c1, y + 20, c2 - c1, 5, f("uin"));
    s.caption(c2, y + 20, c3 - c2, 5, QStringLiteral("Рез. поле"));
    y += 25;

    // The tax fields 104 to 110.
    s.line(L, y, R, y);
    // One cell of the row: its left edge and width in millimetres, and the field printed in it, or
    // null for a cell without text.
    struct Cell
    {
        double x, w;
        const char *field;
    };
    // Each x plus w is the next x: 20 + 45 = 65, 65 + 27 = 92, up to 190 + 10 = 200, the right
    // edge R. Changing one width means moving the cells after it.
    const Cell tax[]
        = { { 20, 45, "kbk" }, { 65, 27, "oktmo" }, { 92, 10, "osn" }, { 102, 28, "nperiod" },
              { 130, 35, "nnumdoc" }, { 165, 25, "ndatedoc" }, { 190, 10, nullptr } };
    for (const Cell &c : tax) {
        // Only the left edge is drawn, so neighbouring cells share one line instead of having two
        // on top of each other.
        s.line(c.x, y, c.x, y + 6);
        if (c.field)
            s.text(c.x, y, c.w, 6, f(c.field), 8, Qt::AlignCenter);
    }
    y += 6;

    // The purpose.
    s.line(L, y, R, y);
    // The purpose gets the full width and 26 mm of height; a long one wraps first and shrinks only
    // when the lines no longer fit.
    s.text(L, y, 180, 26, f("nazn"));
    s.caption(L, y + 26, 90, 4, QStringLiteral("Назначение платежа"));
    y += 30;
    s.line(L, y, R, y);

    // Signatures and the bank's marks.
    s.caption(75, y + 1, 50, 4, QStringLiteral("Подписи"), Qt::AlignHCenter);
    s.caption(150, y + 1, 50, 4, QStringLiteral("Отметки банка"), Qt::AlignHCenter);
    s.line(70, y + 14, 130, y + 14);
    s.caption(L, y + 10, 30, 6, QStringLiteral("М.П."), Qt::AlignHCenter);
    s.line(70, y + 28, 130, y + 28);
    return s.ok();
}

} // namespace zrn::printing
