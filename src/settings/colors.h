#pragma once

#include <QColor>
#include <QList>
#include <QString>

// Colour values as the settings keep them: red in the low byte, green, blue
// above it; a system colour has the high bit set and its index in the low
// byte.
namespace zrn::settings {

struct NamedColor
{
    QString name;
    quint32 value;
};

// The colours the colour boxes offer, in their order.
const QList<NamedColor> &namedColors();

QColor toQColor(quint32 value);

// The system colour of a box's background ("clWindow").
inline constexpr quint32 WindowColor = 0x80000005u;

} // namespace zrn::settings
