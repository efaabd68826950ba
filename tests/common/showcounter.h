#pragma once

#include <QEvent>
#include <QObject>

namespace zrn::test {

// Counts the times a widget is shown: install it as the widget's event filter.
class ShowCounter : public QObject
{
public:
    int shown = 0;
    bool eventFilter(QObject *, QEvent *e) override
    {
        if (e->type() == QEvent::Show)
            ++shown;
        return false;
    }
};

} // namespace zrn::test
