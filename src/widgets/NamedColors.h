#pragma once

#include <QColor>
#include <QPalette>

namespace qv {

// The colours the screens name. The fixed ones are the classic RGB values;
// the system ones are read from a palette (the application's by default),
// so they follow the style in force.
enum NamedColor {
    clMaroon,      // #800000
    clGreen,       // #008000
    clPurple,      // #800080
    clTeal,        // #008080
    clRed,         // #FF0000
    clBlue,        // #0000FF
    clGrayText,    // disabled text
    clHotLight,    // hyperlinks and hot-tracked items
    clHighlight,   // selection background
    cl3DLight,     // light edge of a 3-D face
    clWindow,      // background of edits and lists
    clWindowText,  // text of edits and lists
};

QColor namedColor(NamedColor color);
QColor namedColor(NamedColor color, const QPalette &palette);

// Where a system colour comes from; NoRole for the fixed colours.
struct PaletteSource {
    QPalette::ColorGroup group = QPalette::Active;
    QPalette::ColorRole role = QPalette::NoRole;
};
PaletteSource namedColorSource(NamedColor color);

}  // namespace qv
