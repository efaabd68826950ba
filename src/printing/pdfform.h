#pragma once

#include "platform/rtf/rtfengine.h"

#include <QByteArray>
#include <QFont>
#include <QPointF>
#include <QRectF>

namespace zrn::printing {

// The payment order as one A4 page of form 0401060 in PDF, drawn by the
// program itself, so that a clerk without a word processor gets a page to
// print and to send. `fields` gives the print table's fields as the report
// prints them, `variables` the report variables (Esum, Ssum, Evop). A text
// too long for its box is set smaller until it fits, never cut.
QByteArray paymentOrderPdf(const rtf::FieldSource &fields, const rtf::VariableSource &variables);

// The same page made by Qt's own PDF writer, which embeds the font anew in
// every document (several times slower). It serves when a font of the form
// has no TrueType outlines the program's own writer can embed.
QByteArray paymentOrderPdfByQt(
    const rtf::FieldSource &fields, const rtf::VariableSource &variables);

// What the form is drawn on. Positions are in printer's dots of 300 per
// inch from the paper's top left corner; text follows QPainter::drawText's
// flags (alignment, Qt::TextWordWrap).
class FormCanvas
{
public:
    static constexpr double kDotsPerMm = 300 / 25.4;

    virtual ~FormCanvas() = default;
    virtual void line(const QPointF &from, const QPointF &to) = 0;
    virtual void box(const QRectF &rect) = 0;
    // The room the text takes in the rect.
    virtual QRectF textBounds(const QRectF &rect, int flags, const QString &text, const QFont &font)
        = 0;
    // False when the text cannot be set on this canvas.
    virtual bool text(const QRectF &rect, int flags, const QString &text, const QFont &font) = 0;
};

// Draws the order's form; false when a text could not be set.
bool drawPaymentOrder(
    FormCanvas &canvas, const rtf::FieldSource &fields, const rtf::VariableSource &variables);

} // namespace zrn::printing
