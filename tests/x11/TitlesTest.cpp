// What the window manager shows as the title of each window: exactly the console's texts, with
// nothing of the toolkit's own appended.
#include <functional>

#include "x11/XSuite.h"

namespace qv::xtest {
namespace {

using Titles = XSuite;

TEST_F(Titles, MainAndExtensionWindowsAfterIdentificationAndDisconnection) {
  qv::sim::Simulator& sim = startLaser("gen3-2branch");
  ConsoleProgram& program =
      startConsole({"-PORT:5"}, {{"head.ext",
                                  "[Extension]\nSN=1234\nName=Head 25.5\nPosition=Bottom\n"
                                  "Width=260\nHeight=90\n"}});
  const XWindow main = waitIdentified();
  ASSERT_NE(main, 0u);
  EXPECT_EQ(x_->title(main), "SN1234 - Quorvane Laser Control");
  const XWindow tool = x_->waitForWindow(program.pid(), [](const std::string& t) {
    return t.rfind("Head", 0) == 0;
  });
  ASSERT_NE(tool, 0u);
  EXPECT_EQ(x_->title(tool), "Head 25.5");
  picture("tool", 0);

  // The laser goes away: the caption of no laser, and nothing of the serial that was.
  sim.hangUp();
  EXPECT_TRUE(waitFor([&] { return x_->title(main) != "SN1234 - Quorvane Laser Control"; }));
  EXPECT_EQ(x_->title(main), "TESSARIX - Quorvane Laser Control");
  EXPECT_TRUE(x_->waitUntilGone(tool));
}

// Each message box of the console, brought up as the operator brings it up.
struct BoxCase {
  const char* name;
  const char* title;
  std::function<void(qv::sim::Config&)> laser;  // null: no laser on the port
  std::function<void(XSession&, ConsoleProgram&, XWindow main)> open;
};

class MessageBoxTitles : public XSuite, public testing::WithParamInterface<BoxCase> {};

TEST_P(MessageBoxTitles, AreExactlyTheConsolesTexts) {
  const BoxCase& c = GetParam();
  std::vector<std::string> args{"-PORT:5"};
  if (c.laser) {
    qv::sim::Config config;
    config.profile = "gen3-2branch";
    c.laser(config);
    startLaser(config);
  }
  // Without a laser, detection stays off: the operator's own click asks.
  ConsoleProgram& program = startConsole(
      args, {{"QVLaserControlv4.ini", c.laser ? "" : "[Automation]\nAutoDetect=0\n"}});
  const XWindow main = c.laser ? waitIdentified() : program.mainWindow();
  ASSERT_NE(main, 0u);
  c.open(*x_, program, main);
  const XWindow box = program.waitForTitle(c.title);
  ASSERT_NE(box, 0u) << "no window titled \"" << c.title << "\"";
  for (XWindow w : x_->windowsOf(program.pid()))
    EXPECT_EQ(x_->title(w).find(" \xE2\x80\x94 "), std::string::npos) << x_->title(w);
  picture("box", box);
}

const BoxCase kBoxes[] = {
    {"UnknownPort", "Unknown Port", nullptr,
     [](XSession& x, ConsoleProgram& p, XWindow main) {
       ASSERT_TRUE(p.clickWidget("ChangeOptions", main));
       const XWindow options = p.waitForTitle("Options");
       ASSERT_NE(options, 0u);
       ASSERT_TRUE(p.clickWidget("LaserPort", options));
       ASSERT_TRUE(x.key(options, "ctrl+a"));
       ASSERT_TRUE(x.type(options, "COM0"));
       ASSERT_TRUE(p.clickWidget("BitBtn1", options));
     }},
    {"PortError", "Error", nullptr,
     [](XSession&, ConsoleProgram& p, XWindow main) {
       ASSERT_TRUE(p.clickWidget("ConnectLaser2", main));
     }},
    {"LaserError", "Laser Error", [](qv::sim::Config& c) { c.errors = {80}; },
     [](XSession&, ConsoleProgram& p, XWindow main) {
       ASSERT_TRUE(waitFor([&] { return p.widget("LaserWarnSymbol", main).has_value(); }));
       ASSERT_TRUE(p.clickWidget("LaserWarnSymbol", main));
     }},
    {"LaserWarning", "Laser Warning", [](qv::sim::Config& c) { c.warnings = {3}; },
     [](XSession&, ConsoleProgram& p, XWindow main) {
       ASSERT_TRUE(waitFor([&] { return p.widget("IconLaserWarning", main).has_value(); }));
       ASSERT_TRUE(p.clickWidget("IconLaserWarning", main));
     }},
    // The running time never comes, so the recording waits for it and a second click asks.
    {"Confirm", "Confirm", [](qv::sim::Config& c) { c.faults.noAnswerTo = "r51"; },
     [](XSession&, ConsoleProgram& p, XWindow main) {
       ASSERT_TRUE(p.clickWidget("TabSet1/System", main));
       ASSERT_TRUE(waitFor([&] { return p.widget("RecordParam", main).has_value(); }));
       ASSERT_TRUE(p.clickWidget("RecordParam", main));
       ASSERT_TRUE(waitFor([&] { return p.widget("RecordingIndicator", main).has_value(); }));
       ASSERT_TRUE(p.clickWidget("RecordParam", main));
     }},
};

INSTANTIATE_TEST_SUITE_P(Boxes, MessageBoxTitles, testing::ValuesIn(kBoxes),
                         [](const testing::TestParamInfo<BoxCase>& info) {
                           return std::string(info.param.name);
                         });

}  // namespace
}  // namespace qv::xtest
