/*
 * Moves a wished top-left corner just enough for the title bar to stay reachable on the available
 * area, computing edges in long long so sums of int coordinates cannot overflow.
 */
#include "shell/WindowPlacement.h"

#include <algorithm>

namespace qv {

WindowPoint keepTitleBarOnArea(int left, int top, const WindowRect& window,
                               const WindowRect& area) {
  if (area.width <= 0 || area.height <= 0) return {left, top};
  const long long areaRight = static_cast<long long>(area.left) + area.width;
  const long long areaBottom = static_cast<long long>(area.top) + area.height;
  const long long width = std::max(window.width, 1), height = std::max(window.height, 1);
  WindowPoint at{left, top};
  // Horizontally: at least half of the title bar on the area.
  const long long halfWidth = (width + 1) / 2;
  // With width 400 and an area from 0 to 1920, left may lie anywhere in [-200, 1720]; a left of
  // 1800 becomes 1520.
  if (left < area.left - (width - halfWidth) || left > areaRight - halfWidth) {
    at.left = static_cast<int>(
        std::max<long long>(area.left, std::min<long long>(left, areaRight - width)));
  }
  // Vertically: the whole title bar.
  const long long bar = std::min<long long>(kTitleBarAllowance, height);
  // With a window height of 600 on an area 1080 high, a top of 1060 exceeds 1050 and becomes 480.
  if (top < area.top || top > areaBottom - bar) {
    at.top = static_cast<int>(
        std::max<long long>(area.top, std::min<long long>(top, areaBottom - height)));
  }
  return at;
}

}  // namespace qv
