#pragma once

#include <QHash>
#include <QProxyStyle>

namespace zrn::ui {

// The application's style, but a group box's frame is drawn once per size
// and look and then copied: the style builds the frame from its picture at
// every paint, and the entry page's boxes repaint their group at each move
// of the row (a search keystroke). Set on the group boxes only; a widget's
// style is not its children's.
//
// A group box's title is measured once per text, font and size (the style
// measures it three times at every paint), and it is not drawn at all when
// the paint leaves it alone: the boxes under a group repaint it around them,
// below its title.
class FrameCacheStyle : public QProxyStyle
{
public:
    FrameCacheStyle();
    ~FrameCacheStyle() override;

    void drawPrimitive(PrimitiveElement element, const QStyleOption *option, QPainter *painter,
        const QWidget *widget = nullptr) const override;
    void drawComplexControl(ComplexControl control, const QStyleOptionComplex *option,
        QPainter *painter, const QWidget *widget = nullptr) const override;
    QRect subControlRect(ComplexControl control, const QStyleOptionComplex *option,
        SubControl part, const QWidget *widget = nullptr) const override;

private:
    struct GroupParts;
    // The parts of each group box as last measured, by the box: two looks.
    mutable QHash<const QWidget *, GroupParts *> m_groups;
};

// The one such style of the program, made on first use.
FrameCacheStyle *frameCacheStyle();

} // namespace zrn::ui
