// The X suite's desktop: a private X server (Xvfb on a free display), the window manager a person
// would have (openbox), and what a person does and sees there: keys and clicks through xdotool
// (the XTEST extension, so the program gets real key presses and releases), titles and window
// manager state read from the windows' X properties, pictures of the screen as PNG files.
//
//   qv::xtest::XSession x;
//   ASSERT_TRUE(x.start(&why)) << why;                  // Xvfb + openbox, both stopped at the end
//   XWindow w = x.waitForWindow(pid, [](auto& t) { return t.starts_with("SN"); });
//   EXPECT_EQ(x.title(w), "SN1234 - Quorvane Laser Control");   // _NET_WM_NAME
//   x.key(w, "alt+x");                                  // activates w, then types the key
//   x.screenshot("/tmp/shot.png", w);
#pragma once

#include <sys/types.h>

#include <functional>
#include <memory>
#include <optional>
#include <string>
#include <vector>

namespace qv::xtest {

using XWindow = unsigned long;  // an X window id (Xlib's Window)

struct Rect {
  int x = 0, y = 0, width = 0, height = 0;
  int centerX() const { return x + width / 2; }
  int centerY() const { return y + height / 2; }
  bool contains(const Rect& r) const {
    return r.x >= x && r.y >= y && r.x + r.width <= x + width && r.y + r.height <= y + height;
  }
};

// A program started for the suite: its output into a file, stopped (SIGTERM, then SIGKILL) and
// reaped when this object goes.
class Child {
 public:
  Child() = default;
  ~Child() { stop(); }
  Child(const Child&) = delete;
  Child& operator=(const Child&) = delete;

  // argv[0] is looked up on PATH when it has no "/". env: the whole environment of the child.
  bool start(const std::vector<std::string>& argv, const std::vector<std::string>& env,
             const std::string& outputFile, std::string* why = nullptr);
  pid_t pid() const { return pid_; }
  bool running();
  // The exit status once the program ended by itself within ms (128 + n for signal n); -1 when
  // it still runs.
  int waitForExit(int ms);
  bool signal(int sig) const;
  void stop(int graceMs = 3000);

 private:
  pid_t pid_ = -1;
  int status_ = -1;
};

// The environment of this process with some names set (NAME=value) or removed (NAME alone).
std::vector<std::string> environmentWith(const std::vector<std::string>& changes);
// Full path of a program on PATH; empty when missing.
std::string findProgram(const std::string& name);
// Polls pred every 10 ms until it holds or ms passed; returns pred().
bool waitFor(const std::function<bool()>& pred, int ms = 10000);

class XSession {
 public:
  // Empty when every tool the suite needs is installed, else their names.
  static std::string missingTools();

  XSession();
  ~XSession();
  XSession(const XSession&) = delete;
  XSession& operator=(const XSession&) = delete;

  // The server with one screen of width x height at 24 bits, then the window manager; true once
  // the window manager manages the screen.
  bool start(std::string* why, int width = 1280, int height = 800);
  const std::string& displayName() const { return name_; }  // ":N"
  // Where the server's and the window manager's output goes, and scratch space.
  const std::string& folder() const { return folder_; }
  // What a program started on this desktop gets: this display, no Wayland, no desktop bus
  // helpers that would slow it down.
  std::vector<std::string> clientEnvironment(const std::vector<std::string>& changes = {}) const;

  // --- Windows the window manager manages (its _NET_CLIENT_LIST) -------------------------------
  std::vector<XWindow> clientWindows() const;
  // Those whose _NET_WM_PID is pid.
  std::vector<XWindow> windowsOf(pid_t pid) const;
  // The first window of pid whose title passes pred, waiting up to ms; 0 when none came.
  XWindow waitForWindow(pid_t pid, const std::function<bool(const std::string&)>& pred,
                        int ms = 15000) const;
  XWindow waitForTitle(pid_t pid, const std::string& title, int ms = 15000) const;
  bool exists(XWindow w) const;
  // Waits until the window is gone (destroyed or no longer managed).
  bool waitUntilGone(XWindow w, int ms = 10000) const;

  // --- What the window manager shows -----------------------------------------------------------
  std::string title(XWindow w) const;  // _NET_WM_NAME (UTF-8), else WM_NAME
  // An atom list property as atom names: _NET_WM_ALLOWED_ACTIONS, _NET_WM_STATE,
  // _NET_WM_WINDOW_TYPE.
  std::vector<std::string> atoms(XWindow w, const std::string& property) const;
  bool hasAtom(XWindow w, const std::string& property, const std::string& atom) const;
  // A CARDINAL list property: _NET_FRAME_EXTENTS (left, right, top, bottom), _NET_WM_PID...
  std::vector<long> cardinals(XWindow w, const std::string& property) const;
  std::optional<XWindow> activeWindow() const;  // _NET_ACTIVE_WINDOW
  // The client area in screen coordinates, and with the frame around it.
  Rect clientRect(XWindow w) const;
  Rect frameRect(XWindow w) const;
  Rect screen() const;
  Rect workArea() const;  // _NET_WORKAREA of the current desktop

  // --- Input, as a person gives it ----------------------------------------------------------------
  // Runs xdotool with these arguments; true when it succeeded.
  bool xdotool(const std::vector<std::string>& args) const;
  // Gives w the focus (as a click on its title would) and waits until it has it.
  bool activate(XWindow w) const;
  // Activates w (unless 0) and presses keys, xdotool's names: "alt+x", "Return", "ctrl+d".
  bool key(XWindow w, const std::string& keys) const;
  // Activates w (unless 0) and types text character by character.
  bool type(XWindow w, const std::string& text) const;
  // Moves the pointer to x, y (screen) and clicks a button there.
  bool click(int x, int y, int button = 1) const;
  // Asks the window manager to close w, as its title bar's close button does.
  bool closeByWindowManager(XWindow w) const;

  // --- Pictures ---------------------------------------------------------------------------------
  // A PNG of w with its frame (0: the whole screen).
  bool screenshot(const std::string& pngPath, XWindow w = 0) const;

 private:
  struct Impl;
  std::unique_ptr<Impl> impl_;
  std::string name_;
  std::string folder_;
  Child server_, windowManager_;
};

}  // namespace qv::xtest
