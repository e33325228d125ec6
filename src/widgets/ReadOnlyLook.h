#pragma once

class QWidget;

namespace qv {

// The read-only look of a text box, lookup box, or date or number box: read-only, blue text
// (clBlue) on the light 3-D face colour (cl3DLight); off: editable, window
// text (clWindowText) on the window colour (clWindow). Other controls are
// left alone.
void prcSetReadOnlyLook(QWidget *control, bool on);

}  // namespace qv
