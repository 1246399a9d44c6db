#include "shell/WindowPlacement.h"

#include <gtest/gtest.h>

#include <climits>

namespace {

TEST(WindowPlacement, KeepsTheTitleBarOnTheArea) {
  const qv::WindowRect area{0, 20, 1280, 780};  // a panel above
  const qv::WindowRect window{0, 0, 681, 222};
  struct Case {
    int left, top, wantLeft, wantTop;
  } cases[] = {
      {100, 50, 100, 50},              // on the area
      {-20, 40, -20, 40},              // a little off the edge: as asked
      {-340, 40, -340, 40},            // half of the title bar still on the area
      {-341, 40, 0, 40},               // less than half: wholly on the area
      {939, 40, 939, 40},              // half on the right side
      {940, 40, 599, 40},
      {5000, 40, 599, 40},
      {INT_MIN, INT_MIN, 0, 20},
      {INT_MAX, INT_MAX, 599, 578},
      {100, 0, 100, 20},               // the title bar under the panel
      {100, 770, 100, 770},            // the title bar (30) just on the area
      {100, 771, 100, 578},
  };
  for (const Case& c : cases) {
    const qv::WindowPoint p = qv::keepTitleBarOnArea(c.left, c.top, window, area);
    EXPECT_EQ(p.left, c.wantLeft) << c.left << "," << c.top;
    EXPECT_EQ(p.top, c.wantTop) << c.left << "," << c.top;
  }
  // Without a known area nothing moves.
  const qv::WindowPoint p = qv::keepTitleBarOnArea(5000, -9000, window, {});
  EXPECT_EQ(p.left, 5000);
  EXPECT_EQ(p.top, -9000);
}

}  // namespace
