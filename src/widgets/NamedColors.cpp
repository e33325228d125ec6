/*
 * Resolves named colours to QColor. The fixed ones return constant RGB values. The system ones are
 * mapped by namedColorSource to a palette group and role and read from the given palette, or from
 * the application palette in the one-argument overload.
 */
#include "widgets/NamedColors.h"

#include <QApplication>

namespace qv {

PaletteSource namedColorSource(NamedColor color)
{
    switch (color) {
    case clGrayText:
        return {QPalette::Disabled, QPalette::WindowText};
    case clHotLight:
        return {QPalette::Active, QPalette::Link};
    case clHighlight:
        return {QPalette::Active, QPalette::Highlight};
    case cl3DLight:
        return {QPalette::Active, QPalette::Midlight};
    case clWindow:
        return {QPalette::Active, QPalette::Base};
    case clWindowText:
        return {QPalette::Active, QPalette::Text};
    // Fixed colours get the default source, whose role is NoRole.
    default:
        return {};
    }
}

QColor namedColor(NamedColor color, const QPalette &palette)
{
    switch (color) {
    case clMaroon:
        return QColor(0x80, 0x00, 0x00);
    case clGreen:
        return QColor(0x00, 0x80, 0x00);
    case clPurple:
        return QColor(0x80, 0x00, 0x80);
    case clTeal:
        return QColor(0x00, 0x80, 0x80);
    case clRed:
        return QColor(0xFF, 0x00, 0x00);
    case clBlue:
        return QColor(0x00, 0x00, 0xFF);
    default:
        break;
    }
    // Only system colours reach this point; clGrayText, for example, reads the Disabled WindowText
    // entry.
    const PaletteSource source = namedColorSource(color);
    return palette.color(source.group, source.role);
}

QColor namedColor(NamedColor color)
{
    return namedColor(color, QApplication::palette());
}

}  // namespace qv
