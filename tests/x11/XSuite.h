// The fixture of the X suite: a desktop of its own per test (Xvfb + openbox), a private ports
// folder for the virtual laser, and the console program. A test is skipped, not failed, when a
// tool of the desktop is not installed.
//
//   TEST_F(XSuite, Something) {
//     qv::sim::Simulator& sim = startLaser("gen3-2branch");
//     ConsoleProgram& program = startConsole({"-PORT:" + std::to_string(kPort)});
//     XWindow main = program.mainWindow();
//     ...
//     picture("identified", main);   // build/<kind>/x11-pictures/<Test>-identified.png
//   }
#pragma once

#include <gtest/gtest.h>

#include <memory>
#include <string>
#include <vector>

#include "engine/Simulator.h"
#include "support/TempDir.h"
#include "x11/ConsoleProgram.h"
#include "x11/XSession.h"

namespace qv::xtest {

class XSuite : public testing::Test {
 protected:
  static constexpr int kPort = 5;

  void SetUp() override;
  void TearDown() override;

  // The virtual laser of this profile on COM<port> of the private ports folder.
  qv::sim::Simulator& startLaser(const std::string& profile, int port = kPort);
  qv::sim::Simulator& startLaser(const qv::sim::Config& config, int port = kPort);
  // The console program with these arguments; files written to its folder first (name, text).
  ConsoleProgram& startConsole(const std::vector<std::string>& args,
                               const std::vector<std::pair<std::string, std::string>>& files = {},
                               const std::vector<std::string>& env = {});
  // The console once its window's title (as the window manager shows it) names the identified
  // laser (title "" takes any serial, "SN...") and the cover has slid away. Its main window.
  XWindow waitIdentified(const std::string& title = {});
  // A PNG of a window (0: the screen) for a person to look at, under the build tree; its path.
  std::string picture(const std::string& label, XWindow w = 0);

  std::unique_ptr<XSession> x_;
  std::unique_ptr<qv::test::PortsDir> ports_;
  std::unique_ptr<qv::sim::Simulator> sim_;
  std::unique_ptr<ConsoleProgram> program_;
};

}  // namespace qv::xtest
