#pragma once

#include <QIcon>
#include <QStyle>

namespace zrn::ui {

// The style's own icon, made once per style and program run: the style
// decodes every size of its picture each time it is asked, and the windows
// made at the start ask for the same few icons again and again.
QIcon standardIcon(const QWidget *widget, QStyle::StandardPixmap which);

} // namespace zrn::ui
