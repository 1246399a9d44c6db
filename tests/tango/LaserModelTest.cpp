// Which attributes a laser's device offers, from the console's layout of that laser.
#include <gtest/gtest.h>

#include <algorithm>
#include <string>
#include <vector>

#include "LaserModel.h"
#include "console/PanelLayout.h"

namespace {

std::vector<std::string> names(const TPanelLayout& layout) {
  std::vector<std::string> n;
  for (const qv::tango::AttrSpec& a :
       qv::tango::laserAttributes(qv::tango::shapeOf(layout, true, false, false, false)))
    n.push_back(a.name);
  return n;
}
bool has(const std::vector<std::string>& n, const std::string& a) {
  return std::find(n.begin(), n.end(), a) != n.end();
}

// A maximum the catalogue cannot read would stay INVALID for ever: a four-branch laser without
// a pulse picker has its currents 3 and 4, but no maxima for them.
TEST(LaserModel, OnlyMaximaTheLaserCanBeAskedForAreAttributes) {
  TCommandsOffered offered;
  offered.readableMaxCurrents = 0x06;  // branches 1 and 2
  const auto four = names(ArrangePanels(0x1E, 0x06, 0x06, false, false, 3, offered));
  for (const char* a : {"current1", "current2", "current3", "current4", "maxCurrent1", "maxCurrent2"})
    EXPECT_TRUE(has(four, a)) << a;
  for (const char* a : {"maxCurrent3", "maxCurrent4"}) EXPECT_FALSE(has(four, a)) << a;

  const auto two = names(ArrangePanels(0x06, 0x06, 0x06, false, false, 3));
  for (const char* a : {"maxCurrent1", "maxCurrent2"}) EXPECT_TRUE(has(two, a)) << a;
  EXPECT_FALSE(has(two, "maxCurrent3"));
}

}  // namespace
