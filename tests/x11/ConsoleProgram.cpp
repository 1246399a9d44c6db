/*
 * Runs the console program as a child process from a private temporary folder, pointing its widget
 * map, config and runtime directories into that folder, and finds its windows and widgets. Widget
 * lookup signals the running program with SIGUSR1 to write a fresh map file, then parses it one
 * widget per line. mainWindow, widget and clickWidget all build on that parse. The destructor
 * stops the child before deleting the folder.
 */
#include "x11/ConsoleProgram.h"

#include <signal.h>
#include <unistd.h>

#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <sstream>

namespace qv::xtest {

namespace {

std::string builtProgram() {
  // Empty when QV_BUILD_DIR is unset; notBuilt reports that case.
  const char* build = std::getenv("QV_BUILD_DIR");
  return build ? std::string(build) + "/tools/gui/QVLaserControlv4" : std::string();
}

}  // namespace

ConsoleProgram::ConsoleProgram(XSession& x) : x_(x) {
  char buf[] = "/tmp/qvconsole-XXXXXX";
  // mkdtemp fills in the XXXXXX in place; on failure folder_ stays empty, file() then yields paths
  // under "/", and the destructor skips removal.
  if (::mkdtemp(buf)) folder_ = buf;
}

ConsoleProgram::~ConsoleProgram() {
  process_.stop();
  std::error_code ec;
  // The error_code overload keeps remove_all from throwing out of the destructor.
  if (!folder_.empty()) std::filesystem::remove_all(folder_, ec);
}

std::string ConsoleProgram::notBuilt() {
  const std::string built = builtProgram();
  if (built.empty()) return "QV_BUILD_DIR does not name the build tree";
  if (::access(built.c_str(), X_OK) != 0) return built + " is not built";
  return {};
}

void ConsoleProgram::writeFile(const std::string& name, const std::string& text) const {
  std::ofstream(file(name), std::ios::binary) << text;
}

std::string ConsoleProgram::readFile(const std::string& name) const {
  std::ifstream in(file(name), std::ios::binary);
  return {std::istreambuf_iterator<char>(in), {}};
}

bool ConsoleProgram::start(const std::vector<std::string>& args, std::string* why,
                           const std::vector<std::string>& env) {
  // exe_ is set only once, so a restart after process().stop() reuses the same copy.
  if (exe_.empty()) {
    // The program's folder is where its copy lies: a link to the built one where the file
    // system allows it, else a copy.
    exe_ = file("QVLaserControlv4");
    std::error_code ec;
    std::filesystem::create_hard_link(builtProgram(), exe_, ec);
    if (ec) std::filesystem::copy_file(builtProgram(), exe_, ec);
    if (ec) {
      if (why) *why = "cannot place the program in " + folder_ + ": " + ec.message();
      return false;
    }
  }
  std::vector<std::string> argv{exe_};
  argv.insert(argv.end(), args.begin(), args.end());
  std::filesystem::create_directory(file("runtime"));
  // Owner-only access, as the XDG base directory rules require of XDG_RUNTIME_DIR.
  std::filesystem::permissions(file("runtime"), std::filesystem::perms::owner_all);
  std::vector<std::string> vars{"QV_WIDGET_MAP=" + file("widgets.map"),
                                "XDG_CONFIG_HOME=" + file("config"),
                                "XDG_RUNTIME_DIR=" + file("runtime")};
  // The caller's entries come after the three folder variables.
  vars.insert(vars.end(), env.begin(), env.end());
  return process_.start(argv, x_.clientEnvironment(vars), file("output"), why);
}

std::string ConsoleProgram::output() const { return readFile("output"); }

XWindow ConsoleProgram::mainWindow(int ms) {
  XWindow found = 0;
  waitFor(
      [&] {
        // Each poll signals the program again and rereads the whole map.
        for (const WidgetInfo& w : widgets()) {
          if (w.kind == "window" && w.name == "QVLaserControlMainFrm" && x_.exists(w.window)) {
            found = w.window;
            return true;
          }
        }
        return false;
      },
      ms);
  return found;
}

XWindow ConsoleProgram::waitForTitle(const std::string& title, int ms) const {
  return x_.waitForTitle(pid(), title, ms);
}

std::vector<WidgetInfo> ConsoleProgram::widgets() {
  // The program answers SIGUSR1 once it has set up its window; before that the signal would end
  // it. Its first window on the screen says it is ready.
  if (x_.windowsOf(pid()).empty()) return {};
  const std::string map = file("widgets.map");
  // Removing the old map means the readability poll below sees only a file written after this
  // signal.
  std::filesystem::remove(map);
  if (!process_.signal(SIGUSR1)) return {};
  if (!waitFor([&] { return ::access(map.c_str(), R_OK) == 0; }, 5000)) return {};
  std::vector<WidgetInfo> out;
  std::istringstream lines(readFile("widgets.map"));
  for (std::string line; std::getline(lines, line);) {
    std::istringstream in(line);
    WidgetInfo w;
    int visible = 0;
    in >> w.kind >> w.window >> w.name >> w.className >> visible >> w.rect.x >> w.rect.y >>
        w.rect.width >> w.rect.height;
    if (!in) continue;
    w.visible = visible != 0;
    if (w.kind == "window") {
      std::getline(in, w.title);
      // The rest of the line is the title, after one separating space: "window 42 Main TForm 1 0 0
      // 800 600 SN1234 - Quorvane" gives "SN1234 - Quorvane".
      if (!w.title.empty() && w.title[0] == ' ') w.title.erase(0, 1);
    }
    out.push_back(std::move(w));
  }
  return out;
}

std::optional<WidgetInfo> ConsoleProgram::widget(const std::string& name, XWindow window) {
  for (WidgetInfo& w : widgets()) {
    // A window of 0 matches any window; invisible widgets never match.
    if (w.kind == "widget" && w.name == name && w.visible && (!window || w.window == window))
      return w;
  }
  return std::nullopt;
}

bool ConsoleProgram::clickWidget(const std::string& name, XWindow window) {
  const std::optional<WidgetInfo> w = widget(name, window);
  // The click goes to the centre of the widget's screen rectangle, and only when the widget was
  // found.
  return w && x_.click(w->rect.centerX(), w->rect.centerY());
}

}  // namespace qv::xtest
