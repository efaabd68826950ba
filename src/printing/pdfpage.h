#pragma once

#include <QByteArray>
#include <QFont>
#include <QPointF>
#include <QRectF>
#include <QString>

#include <memory>

class QTextLayout;

namespace zrn::printing {

// A one-page PDF written by the program itself: strokes and text laid out by
// Qt, with each font's subset built once per run and reused by every page, so
// that a print pays only for its own drawing (Qt's own PDF writer builds and
// embeds the font anew in every document, which is most of a print's time).
// Positions are in the printer's dots (kDotsPerInch) from the paper's top
// left corner.
class PdfPage
{
public:
    static constexpr double kDotsPerInch = 300;

    explicit PdfPage(const QSizeF &paperPoints);
    ~PdfPage();
    PdfPage(const PdfPage &) = delete;
    PdfPage &operator=(const PdfPage &) = delete;

    void setLineWidth(double dots);
    void line(const QPointF &from, const QPointF &to);
    void box(const QRectF &rect);

    // The font at the page's resolution, as text on it is measured.
    static QFont pageFont(const QFont &font);

    // The room `text` takes in `rect` with Qt's alignment and word-wrap
    // flags, laid out as QPainter::drawText lays it out.
    QRectF textBounds(const QRectF &rect, int flags, const QString &text, const QFont &font);
    // Sets the text as textBounds measured it, clipped to the rect. False when
    // a font of the text cannot be embedded (it has no TrueType outlines);
    // the page is then incomplete.
    bool text(const QRectF &rect, int flags, const QString &text, const QFont &font);

    QByteArray finish(const QString &title, const QString &creator);

private:
    struct Private;
    std::unique_ptr<Private> d;
};

} // namespace zrn::printing
