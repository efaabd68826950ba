/*
 * Supplies the palette the colour boxes offer and turns a stored colour value into a QColor,
 * looking system colours up in the application's palette at each call.
 */
#include "settings/colors.h"

#include <QGuiApplication>
#include <QPalette>

namespace zrn::settings {

const QList<NamedColor> &namedColors()
{
    // Built once, on the first call, so the returned reference stays valid for the rest of the
    // run.
    static const QList<NamedColor> colors = {
        {QStringLiteral("Чёрный"), 0x000000},       {QStringLiteral("Тёмно-красный"), 0x000080},
        {QStringLiteral("Зелёный"), 0x008000},      {QStringLiteral("Оливковый"), 0x008080},
        {QStringLiteral("Тёмно-синий"), 0x800000},  {QStringLiteral("Фиолетовый"), 0x800080},
        {QStringLiteral("Сине-зелёный"), 0x808000}, {QStringLiteral("Серый"), 0x808080},
        {QStringLiteral("Серебристый"), 0xC0C0C0},  {QStringLiteral("Красный"), 0x0000FF},
        {QStringLiteral("Салатовый"), 0x00FF00},    {QStringLiteral("Жёлтый"), 0x00FFFF},
        {QStringLiteral("Синий"), 0xFF0000},        {QStringLiteral("Фуксия"), 0xFF00FF},
        {QStringLiteral("Голубой"), 0xFFFF00},      {QStringLiteral("Белый"), 0xFFFFFF},
    };
    return colors;
}

QColor toQColor(quint32 value)
{
    if (value & 0x80000000u) {
        const QPalette palette = QGuiApplication::palette();
        // WindowColor, 0x80000005, has index 5 and gives Base; an index not listed here falls back
        // to the window text colour.
        switch (value & 0xFF) {
        case 5: return palette.color(QPalette::Base);
        case 8: return palette.color(QPalette::Text);
        case 13: return palette.color(QPalette::Highlight);
        case 14: return palette.color(QPalette::HighlightedText);
        case 15: return palette.color(QPalette::Button);
        default: return palette.color(QPalette::WindowText);
        }
    }
    // For example, 0x800000 gives red 0, green 0, blue 128: dark blue.
    return QColor(int(value & 0xFF), int((value >> 8) & 0xFF), int((value >> 16) & 0xFF));
}

} // namespace zrn::settings
