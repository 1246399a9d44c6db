// The console window's life on a real desktop: it starts, finds the laser, shows the caption the
// window manager displays, and ends with its main window however that is closed, also while a
// tool window is open and a recording runs.
#include <signal.h>

#include <algorithm>

#include "recording/ParamFileReader.h"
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

// The ways a person or the session closes the main window.
enum class Closing { AltX, TitleBar, Terminate, HangUp };

class ClosingTheMainWindow : public XSuite, public testing::WithParamInterface<Closing> {};

TEST_P(ClosingTheMainWindow, EndsTheProgramWithItsToolWindowAndRecording) {
  qv::sim::Simulator& sim = startLaser("gen3-2branch");
  ConsoleProgram& program = startConsole(
      {"-PORT:5"}, {{"head.ext",
                     "[Extension]\nSN=1234\nName=Head tool\nPosition=Right\nWidth=220\n"
                     "Height=120\nButtons=1\n[Button1]\nName=Ping\nCommand=r01\n"}});
  const XWindow main = waitIdentified();
  ASSERT_NE(main, 0u);
  const XWindow tool = program.waitForTitle("Head tool");
  ASSERT_NE(tool, 0u) << "the extension window did not open";

  // A recording, started as the operator starts one: System tab, "Param Rec.", a file name.
  const std::string file = program.file("run.qlp");
  ASSERT_TRUE(program.clickWidget("TabSet1/System", main));
  ASSERT_TRUE(waitFor([&] { return program.widget("RecordParam", main).has_value(); }));
  ASSERT_TRUE(program.clickWidget("RecordParam", main));
  const XWindow dialog = program.waitForTitle("Save As");
  ASSERT_NE(dialog, 0u) << "no save dialog";
  ASSERT_TRUE(x_->key(dialog, "ctrl+a"));
  ASSERT_TRUE(x_->type(dialog, file));
  ASSERT_TRUE(x_->key(dialog, "Return"));
  ASSERT_TRUE(sim.waitForReceived("r53", 2, 10000)) << "the recording's reads do not come";
  sim.clearReceived();

  switch (GetParam()) {
    case Closing::AltX: ASSERT_TRUE(x_->key(main, "alt+x")); break;
    case Closing::TitleBar: ASSERT_TRUE(x_->closeByWindowManager(main)); break;
    case Closing::Terminate: ASSERT_TRUE(program.process().signal(SIGTERM)); break;
    case Closing::HangUp: ASSERT_TRUE(program.process().signal(SIGHUP)); break;
  }
  ASSERT_EQ(program.waitForExit(), 0) << "the program went on after its window closed";
  // The recording ended as a stop ends it, before the port closed.
  const std::vector<std::string> got = sim.received();
  for (const char* raw : {"w9 0", "w19 0", "w29 0"})
    EXPECT_NE(std::find(got.begin(), got.end(), raw), got.end()) << raw;
  const qv::ParamFileContents contents = qv::readParamFile(file);
  EXPECT_TRUE(contents.opened);
  EXPECT_TRUE(contents.error.empty()) << contents.error;
  EXPECT_FALSE(contents.samples.empty());
  EXPECT_NE(program.readFile("QVLaserControlv4.ini").find("Port=5"), std::string::npos);
}

std::string closingName(const testing::TestParamInfo<Closing>& info) {
  switch (info.param) {
    case Closing::AltX: return "AltX";
    case Closing::TitleBar: return "TitleBar";
    case Closing::Terminate: return "Terminate";
    case Closing::HangUp: return "HangUp";
  }
  return "Unknown";
}

INSTANTIATE_TEST_SUITE_P(Ways, ClosingTheMainWindow,
                         testing::Values(Closing::AltX, Closing::TitleBar, Closing::Terminate,
                                         Closing::HangUp),
                         closingName);

}  // namespace
}  // namespace qv::xtest
