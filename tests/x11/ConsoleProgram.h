// The console window program (QVLaserControlv4) on the suite's desktop: a copy in a program
// folder of its own (its settings file and extension files go there), started with the
// arguments a test gives, its windows found by the process, its widgets found by name.
//
//   qv::xtest::ConsoleProgram program(x);
//   program.writeFile("QVLaserControlv4.ini", "[Automation]\nDetectInterval=100\n");
//   ASSERT_TRUE(program.start({"-PORT:5"}, &why)) << why;
//   XWindow main = program.mainWindow();            // the console's window, once mapped
//   program.waitForTitle("SN1234 - Quorvane Laser Control");
//   program.clickWidget("ConnectLaser");            // a named widget, where it is on the screen
//   x.key(main, "alt+x");
//   EXPECT_EQ(program.waitForExit(), 0);
#pragma once

#include <optional>
#include <string>
#include <vector>

#include "x11/XSession.h"

namespace qv::xtest {

// One named widget (or top-level window) as the program reports it.
struct WidgetInfo {
  std::string kind;  // "window" or "widget"
  XWindow window = 0;
  std::string name, className;
  bool visible = false;
  Rect rect;          // screen coordinates
  std::string title;  // windows only
};

class ConsoleProgram {
 public:
  explicit ConsoleProgram(XSession& x);
  ~ConsoleProgram();  // stops the program, removes its folder
  ConsoleProgram(const ConsoleProgram&) = delete;
  ConsoleProgram& operator=(const ConsoleProgram&) = delete;

  // Empty when the program is built (QV_BUILD_DIR names the build tree), else why not.
  static std::string notBuilt();

  const std::string& folder() const { return folder_; }
  std::string file(const std::string& name) const { return folder_ + "/" + name; }
  void writeFile(const std::string& name, const std::string& text) const;
  std::string readFile(const std::string& name) const;

  // env: more NAME=value (or NAME alone to remove it) for the program's environment.
  bool start(const std::vector<std::string>& args = {}, std::string* why = nullptr,
             const std::vector<std::string>& env = {});
  Child& process() { return process_; }
  pid_t pid() const { return process_.pid(); }
  int waitForExit(int ms = 20000) { return process_.waitForExit(ms); }
  // What the program wrote on its standard output and error.
  std::string output() const;

  // The console's main window once the window manager manages it; 0 when it did not come.
  XWindow mainWindow(int ms = 20000);
  // A window of the program with exactly this title (the window manager's), waiting up to ms.
  XWindow waitForTitle(const std::string& title, int ms = 20000) const;

  // Every top-level window and named widget of the program, where it is now.
  std::vector<WidgetInfo> widgets();
  // A visible widget by object name (in the window with this X id, or any window).
  std::optional<WidgetInfo> widget(const std::string& name, XWindow window = 0);
  // Clicks the middle of a visible named widget.
  bool clickWidget(const std::string& name, XWindow window = 0);

 private:
  XSession& x_;
  std::string folder_;
  std::string exe_;
  Child process_;
  int mapRequests_ = 0;
};

// A virtual laser's ports folder for this process and the programs it starts (QVLASER_PORTS_DIR,
// QVLASER_PORTS_ONLY) is the PortsDir of tests/support; start a qv::sim::Simulator in it.

}  // namespace qv::xtest
