// What the command line and the settings file do to the window at start, on a real desktop.
#include <fstream>

#include "recording/QVLaserParam_Bin.h"
#include "x11/XSuite.h"

namespace qv::xtest {
namespace {

using StartUp = XSuite;

const char* const kNoDetection = "[Automation]\nAutoDetect=0\n";

// Arguments that are neither options nor recordings (a forgotten dash, a word, a folder) open
// nothing; a recording beside them opens in its viewer.
TEST_F(StartUp, StrayArgumentsOpenNoWindow) {
  ConsoleProgram& program = startConsole({}, {{"QVLaserControlv4.ini", kNoDetection}});
  const std::string recording = program.file("run.qlp");
  {
    TParamFileHeader header;
    header.HeadSerial = 1234;
    header.LaserSerial = 1234;
    header.StartTime = 1700000000000;
    uint8_t prologue[qv::kFilePrologueSize];
    std::copy(qv::kParamFileSignature.begin(), qv::kParamFileSignature.end(), prologue);
    qv::encodeHeader(header, prologue + qv::kSignatureSize);
    std::ofstream(recording, std::ios::binary)
        .write(reinterpret_cast<const char*>(prologue), sizeof prologue);
  }
  std::string why;
  program.process().stop();
  ASSERT_TRUE(program.start({"PORT:3", "junk", program.folder(), recording}, &why)) << why;
  // The viewers open in the order of the arguments: once the recording's is up, any other
  // would be too.
  const XWindow viewer = program.waitForTitle("run.qlp - Quorvane Laser Control");
  ASSERT_NE(viewer, 0u);
  ASSERT_NE(program.mainWindow(), 0u);
  EXPECT_EQ(x_->windowsOf(program.pid()).size(), 2u);
  const std::string out = program.output();
  for (const std::string& arg : {std::string("PORT:3"), std::string("junk"), program.folder()})
    EXPECT_NE(out.find("ignored argument \"" + arg + "\""), std::string::npos) << out;
}

struct PlacementCase {
  const char* name;
  std::vector<std::string> args;
  const char* settings;
  bool exact;  // the frame stands exactly where it was asked to (x, y)
  int x, y;
  const char* positionAfter;  // the settings file's [WindowPosition] at the end ("" for none)
};

class Placement : public XSuite, public testing::WithParamInterface<PlacementCase> {};

// A position beyond the screen keeps the title bar on it, and is not written back; a position a
// little off the edge stays as asked.
TEST_P(Placement, KeepsTheTitleBarOnTheScreen) {
  const PlacementCase& c = GetParam();
  ConsoleProgram& program =
      startConsole(c.args, {{"QVLaserControlv4.ini", std::string(kNoDetection) + c.settings}});
  const XWindow main = program.mainWindow();
  ASSERT_NE(main, 0u);
  const Rect area = x_->workArea();
  std::vector<long> extents;
  ASSERT_TRUE(waitFor([&] { return (extents = x_->cardinals(main, "_NET_FRAME_EXTENTS")).size() == 4; }));
  Rect frame;
  if (c.exact) {
    EXPECT_TRUE(waitFor([&] {
      frame = x_->frameRect(main);
      return frame.x == c.x && frame.y == c.y;
    })) << frame.x << "," << frame.y;
  } else {
    // The whole title bar on the work area.
    const auto titleBarOnArea = [&] {
      frame = x_->frameRect(main);
      const Rect bar{frame.x, frame.y, frame.width, static_cast<int>(extents[2])};
      return area.contains(bar);
    };
    EXPECT_TRUE(waitFor(titleBarOnArea)) << frame.x << "," << frame.y << " " << frame.width << "x"
                                         << frame.height << " title bar " << extents[2];
  }
  picture("placed", 0);
  ASSERT_TRUE(x_->key(main, "alt+x"));
  ASSERT_EQ(program.waitForExit(), 0);
  // The window was not moved by the operator: the section stays as it was.
  const std::string ini = program.readFile("QVLaserControlv4.ini");
  const std::size_t at = ini.find("[WindowPosition]");
  if (*c.positionAfter == '\0') {
    EXPECT_EQ(at, std::string::npos) << ini;
  } else {
    ASSERT_NE(at, std::string::npos) << ini;
    EXPECT_EQ(ini.compare(at, std::string(c.positionAfter).size(), c.positionAfter), 0) << ini;
  }
}

const PlacementCase kPlacements[] = {
    {"CommandLineBeyondTheScreen", {"-LEFT:5000", "-TOP:-2147483648"}, "", false, 0, 0, ""},
    {"SettingsBeyondTheScreen", {}, "[WindowPosition]\nLeft=-5000\nTop=99999\n", false, 0, 0,
     "[WindowPosition]\nLeft=-5000\nTop=99999\n"},
    {"AStepOffTheEdgeStays", {"-LEFT:-20", "-TOP:40"}, "", true, -20, 40, ""},
};

INSTANTIATE_TEST_SUITE_P(Positions, Placement, testing::ValuesIn(kPlacements),
                         [](const testing::TestParamInfo<PlacementCase>& info) {
                           return std::string(info.param.name);
                         });

}  // namespace
}  // namespace qv::xtest
