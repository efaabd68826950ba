#pragma once

#include <QProxyStyle>

namespace zrn::ui {

// The application's style, but a group box's frame is drawn once per size
// and look and then copied: the style builds the frame from its picture at
// every paint, and the entry page's boxes repaint their group at each move
// of the row (a search keystroke). Set on the group boxes only; a widget's
// style is not its children's.
class FrameCacheStyle : public QProxyStyle
{
public:
    FrameCacheStyle();

    void drawPrimitive(PrimitiveElement element, const QStyleOption *option, QPainter *painter,
        const QWidget *widget = nullptr) const override;
};

// The one such style of the program, made on first use.
FrameCacheStyle *frameCacheStyle();

} // namespace zrn::ui
