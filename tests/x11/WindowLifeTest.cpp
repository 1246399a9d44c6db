// The console window's life on a real desktop: it starts, finds the laser, shows the caption the
// window manager displays, and ends by the operator's key.
#include "x11/XSuite.h"

namespace qv::xtest {
namespace {

using WindowLife = XSuite;

TEST_F(WindowLife, IdentifiesTheLaserAndEndsByAltX) {
  qv::sim::Simulator& sim = startLaser("gen3-2branch");
  ConsoleProgram& program = startConsole({"-PORT:5"});
  const XWindow main = program.mainWindow();
  ASSERT_NE(main, 0u) << "the console's window did not come";
  ASSERT_EQ(waitIdentified("SN1234 - Quorvane Laser Control"), main);
  EXPECT_TRUE(sim.waitForReceived("r01", 1, 5000));
  picture("identified", main);

  ASSERT_TRUE(x_->key(main, "alt+x"));
  EXPECT_EQ(program.waitForExit(), 0);
  EXPECT_NE(program.readFile("QVLaserControlv4.ini").find("Port=5"), std::string::npos);
}

}  // namespace
}  // namespace qv::xtest
