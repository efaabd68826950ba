#include "platform/ui/standardicons.h"

#include <QHash>
#include <QWidget>

namespace zrn::ui {

QIcon standardIcon(const QWidget *widget, QStyle::StandardPixmap which)
{
    static QHash<QStyle *, QHash<int, QIcon>> made;
    QStyle *style = widget->style();
    auto found = made.find(style);
    if (found == made.end()) {
        found = made.insert(style, {});
        // A style that goes takes its icons along: another may come to
        // live at its address.
        QObject::connect(style, &QObject::destroyed, [style] { made.remove(style); });
    }
    QHash<int, QIcon> &icons = *found;
    const auto icon = icons.constFind(int(which));
    if (icon != icons.constEnd())
        return *icon;
    return icons.insert(int(which), style->standardIcon(which)).value();
}

} // namespace zrn::ui
