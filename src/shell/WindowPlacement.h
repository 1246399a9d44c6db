// Where the main window may stand: positions from the settings file or the command line keep its
// title bar on the screen's available area, so the operator can always reach and move it.
#pragma once

#include "extensions/ExtensionTab.h"

namespace qv {

// The height of the title bar the rule keeps on the area; the window system's frame is not known
// before the window is shown, and title bars are about this high.
inline constexpr int kTitleBarAllowance = 30;

// The window's top left corner for a wished (left, top), its outer size taken from `window`.
// A wish stands while the title bar lies on the area vertically and at least half of it
// horizontally (so "-LEFT:-20" stays 20 pixels off the edge); otherwise the window moves
// wholly onto the area along that axis (as far as it fits). An empty area changes nothing.
WindowPoint keepTitleBarOnArea(int left, int top, const WindowRect& window, const WindowRect& area);

}  // namespace qv
