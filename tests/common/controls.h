#pragma once

#include <QObject>
#include <QString>
#include <QtGlobal>

namespace zrn::test {

// A window's control by the object name the window gives it; a name the
// window does not have stops the test at once.
template<class T>
T *control(const QObject *window, const char *name)
{
    T *found = window->findChild<T *>(QString::fromLatin1(name));
    if (!found)
        qFatal("no control %s of that kind in %s", name, qPrintable(window->objectName()));
    return found;
}

} // namespace zrn::test
