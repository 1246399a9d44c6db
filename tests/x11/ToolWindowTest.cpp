// Extension windows on a real desktop: what the window manager lets the operator do with them,
// and sizes from a file far beyond any screen.
#include "x11/XSuite.h"

namespace qv::xtest {
namespace {

using ToolWindow = XSuite;

TEST_F(ToolWindow, HasNoMinimizeOrMaximizeAndStaysOnTheScreen) {
  qv::sim::Simulator& sim = startLaser("gen3-2branch");
  ConsoleProgram& program =
      startConsole({"-PORT:5"}, {{"huge.ext",
                                  "[Extension]\nSN=1234\nName=Huge\nPosition=Right\n"
                                  "Width=99999999\nHeight=99999999\nSpaceX=2147483647\n"
                                  "Buttons=1\n[Button1]\nName=Ping\nCommand=r01\n"}});
  const XWindow main = waitIdentified();
  ASSERT_NE(main, 0u);
  const XWindow tool = program.waitForTitle("Huge");
  ASSERT_NE(tool, 0u);
  const Rect area = x_->workArea();
  EXPECT_TRUE(waitFor([&] { return area.contains(x_->frameRect(tool)); }))
      << "frame " << x_->frameRect(tool).x << "," << x_->frameRect(tool).y << " "
      << x_->frameRect(tool).width << "x" << x_->frameRect(tool).height;
  picture("huge", 0);

  const std::vector<std::string> allowed = x_->atoms(tool, "_NET_WM_ALLOWED_ACTIONS");
  ASSERT_FALSE(allowed.empty());
  for (const char* action : {"_NET_WM_ACTION_MINIMIZE", "_NET_WM_ACTION_MAXIMIZE_HORZ",
                             "_NET_WM_ACTION_MAXIMIZE_VERT", "_NET_WM_ACTION_FULLSCREEN",
                             "_NET_WM_ACTION_RESIZE"})
    EXPECT_FALSE(x_->hasAtom(tool, "_NET_WM_ALLOWED_ACTIONS", action)) << action;
  EXPECT_TRUE(x_->hasAtom(tool, "_NET_WM_ALLOWED_ACTIONS", "_NET_WM_ACTION_MOVE"));

  // The console goes on polling, and answers its keys.
  sim.clearReceived();
  EXPECT_TRUE(sim.waitForReceived("r99", 3, 5000));
  ASSERT_TRUE(x_->key(main, "alt+x"));
  EXPECT_EQ(program.waitForExit(), 0);
}

}  // namespace
}  // namespace qv::xtest
