/*
 * Provides the X suite's desktop: a child-process helper, a private Xvfb server with openbox on
 * it, reads of window-manager state from window properties, input through xdotool, and PNG
 * screenshots. Child spawns each program with stdin from /dev/null and stdout and stderr appended
 * to a log file, and reaps it with waitpid. XSession::start must succeed before any query or
 * input, because the Xlib display stays null until then. Every query goes through Impl::property,
 * which syncs the connection first, and every key, type or click runs a short-lived xdotool child
 * with clientEnvironment.
 */
#include "x11/XSession.h"

#include <X11/Xatom.h>
#include <X11/Xlib.h>
#include <X11/Xutil.h>
#include <fcntl.h>
#include <poll.h>
#include <signal.h>
#include <spawn.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>
#include <zlib.h>

#include <chrono>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <thread>

extern char** environ;

namespace qv::xtest {

// --- Processes ----------------------------------------------------------------------------------

bool Child::start(const std::vector<std::string>& argv, const std::vector<std::string>& env,
                  const std::string& outputFile, std::string* why) {
  // Stopping first means a restarted Child never leaves its earlier process running or unreaped.
  stop();
  // posix_spawnp takes non-const char*, so the pointers in a and e point into these copies, which
  // must live until the spawn returns.
  std::vector<std::string> args = argv, vars = env;
  std::vector<char*> a, e;
  for (std::string& s : args) a.push_back(s.data());
  a.push_back(nullptr);
  for (std::string& s : vars) e.push_back(s.data());
  e.push_back(nullptr);
  posix_spawn_file_actions_t actions;
  posix_spawn_file_actions_init(&actions);
  // Stdin comes from /dev/null, and stdout is opened in append mode. Several children can
  // therefore share one log, as every xdotool call shares xdotool.log; dup2 must follow this open
  // so fd 2 copies the log.
  posix_spawn_file_actions_addopen(&actions, 0, "/dev/null", O_RDONLY, 0);
  posix_spawn_file_actions_addopen(&actions, 1, outputFile.c_str(), O_WRONLY | O_CREAT | O_APPEND,
                                   0644);
  posix_spawn_file_actions_adddup2(&actions, 1, 2);
  // posix_spawnp searches PATH only when a[0] has no slash, and it returns an error number instead
  // of setting errno, hence strerror(rc).
  const int rc = ::posix_spawnp(&pid_, a[0], &actions, nullptr, a.data(), e.data());
  posix_spawn_file_actions_destroy(&actions);
  // Resetting here keeps the exit status of an earlier run from showing through.
  status_ = -1;
  if (rc != 0) {
    pid_ = -1;
    if (why) *why = "cannot start " + argv[0] + ": " + std::strerror(rc);
    return false;
  }
  return true;
}

// Reaps without blocking: r == 0 means still alive. Exit code 3 gives 3, death by SIGTERM (15)
// gives 143, and any waitpid error gives 255. Once reaped, pid_ is -1, so later calls return the
// stored status at once.
bool Child::running() {
  if (pid_ <= 0) return false;
  int status = 0;
  const pid_t r = ::waitpid(pid_, &status, WNOHANG);
  if (r == 0) return true;
  status_ = r == pid_ ? (WIFEXITED(status) ? WEXITSTATUS(status) : 128 + WTERMSIG(status)) : 255;
  pid_ = -1;
  return false;
}

// Returns -1 only when the child still runs after ms; a child reaped earlier returns status_
// without waiting.
int Child::waitForExit(int ms) {
  if (pid_ <= 0) return status_;
  waitFor([&] { return !running(); }, ms);
  return pid_ > 0 ? -1 : status_;
}

// Returns false once the child has been reaped, since pid_ is then -1.
bool Child::signal(int sig) const { return pid_ > 0 && ::kill(pid_, sig) == 0; }

// Sends SIGTERM and waits graceMs. If the child still runs, it sends SIGKILL and does a blocking
// waitpid. In that path status_ keeps -1.
void Child::stop(int graceMs) {
  if (!running()) return;
  ::kill(pid_, SIGTERM);
  if (waitForExit(graceMs) >= 0) return;
  ::kill(pid_, SIGKILL);
  ::waitpid(pid_, nullptr, 0);
  pid_ = -1;
}

// Every variable of environ whose name appears in changes is dropped, then each change containing
// '=' is appended. With {"DISPLAY=:3", "WAYLAND_DISPLAY"}, both old entries go and only DISPLAY=:3
// comes back.
std::vector<std::string> environmentWith(const std::vector<std::string>& changes) {
  std::vector<std::string> env;
  auto nameOf = [](const std::string& s) { return s.substr(0, s.find('=')); };
  for (char** p = environ; *p; ++p) {
    const std::string var = *p, name = nameOf(var);
    bool changed = false;
    for (const std::string& c : changes) changed = changed || nameOf(c) == name;
    if (!changed) env.push_back(var);
  }
  for (const std::string& c : changes)
    if (c.find('=') != std::string::npos) env.push_back(c);
  return env;
}

// Splits PATH on ':' and returns the first executable candidate. With "/a:/b" it tries "/a/name",
// then "/b/name"; an empty entry yields "/name". "/usr/bin:/bin" stands in when PATH is unset.
std::string findProgram(const std::string& name) {
  const char* path = std::getenv("PATH");
  std::string dirs = path ? path : "/usr/bin:/bin";
  for (std::size_t start = 0; start <= dirs.size();) {
    std::size_t end = dirs.find(':', start);
    if (end == std::string::npos) end = dirs.size();
    const std::string candidate = dirs.substr(start, end - start) + "/" + name;
    if (::access(candidate.c_str(), X_OK) == 0) return candidate;
    start = end + 1;
  }
  return {};
}

// After the deadline pred is asked once more, so a condition that came true during the last sleep
// still counts. With ms = 0, pred runs once or twice.
bool waitFor(const std::function<bool()>& pred, int ms) {
  const auto end = std::chrono::steady_clock::now() + std::chrono::milliseconds(ms);
  while (!pred()) {
    if (std::chrono::steady_clock::now() >= end) return pred();
    std::this_thread::sleep_for(std::chrono::milliseconds(10));
  }
  return true;
}

// --- PNG ----------------------------------------------------------------------------------------

namespace {

// Most significant byte first, as PNG requires: 0x0102 gives 00 00 01 02.
void putBig32(std::string& out, uint32_t v) {
  for (int s = 24; s >= 0; s -= 8) out.push_back(static_cast<char>((v >> s) & 0xFF));
}

// The length counts the data only, while the CRC covers the four type letters plus the data.
void pngChunk(std::string& out, const char* type, const std::string& data) {
  putBig32(out, static_cast<uint32_t>(data.size()));
  const std::string body = std::string(type, 4) + data;
  out += body;
  putBig32(out, static_cast<uint32_t>(
                    crc32(0, reinterpret_cast<const Bytef*>(body.data()), static_cast<uInt>(body.size()))));
}

// rgb: width * height * 3 bytes, rows top to bottom.
bool writePng(const std::string& path, int width, int height, const std::string& rgb) {
  std::string raw;
  // Each row gets a leading filter byte of 0, so raw holds height * (width * 3 + 1) bytes; a 2x1
  // image gives 7.
  raw.reserve(static_cast<std::size_t>(height) * (width * 3 + 1));
  for (int y = 0; y < height; ++y) {
    raw.push_back('\0');  // no filter
    raw.append(rgb, static_cast<std::size_t>(y) * width * 3, static_cast<std::size_t>(width) * 3);
  }
  // compressBound is zlib's worst case; compress2 then overwrites packedSize with the real length,
  // and compress2 writes the zlib stream format IDAT expects.
  uLongf packedSize = compressBound(static_cast<uLong>(raw.size()));
  std::string packed(packedSize, '\0');
  if (compress2(reinterpret_cast<Bytef*>(packed.data()), &packedSize,
                reinterpret_cast<const Bytef*>(raw.data()), static_cast<uLong>(raw.size()),
                Z_BEST_SPEED) != Z_OK)
    return false;
  packed.resize(packedSize);
  std::string png = "\x89PNG\r\n\x1a\n";
  std::string header;
  putBig32(header, static_cast<uint32_t>(width));
  putBig32(header, static_cast<uint32_t>(height));
  // Bit depth 8 and colour type 2 (truecolour), matching three bytes per pixel.
  header += std::string("\x08\x02\x00\x00\x00", 5);  // 8 bits, RGB, deflate, no filter, no interlace
  pngChunk(png, "IHDR", header);
  pngChunk(png, "IDAT", packed);
  pngChunk(png, "IEND", {});
  // Success is the stream's state after the write.
  std::ofstream out(path, std::ios::binary);
  out << png;
  return bool(out);
}

// Windows vanish while the suite looks at them: their errors are expected, not fatal.
int ignoreXErrors(Display*, XErrorEvent*) { return 0; }

}  // namespace

// --- The desktop --------------------------------------------------------------------------------

struct XSession::Impl {
  // Impl owns the Xlib connection; the destructor closes it only when XSession has not already
  // done so and nulled it.
  Display* display = nullptr;
  ::Window root = 0;

  ~Impl() {
    if (display) XCloseDisplay(display);
  }
  // With only_if_exists False, an unknown name is created instead of returning None.
  Atom atom(const std::string& name) const { return XInternAtom(display, name.c_str(), False); }

  // The raw items of a property of the given format (32-bit items are longs in Xlib).
  bool property(::Window w, const std::string& name, Atom type, std::string* bytes,
                std::vector<long>* items) const {
    Atom actualType = 0;
    int format = 0;
    unsigned long count = 0, after = 0;
    unsigned char* data = nullptr;
    // Syncing first makes the read follow every earlier request of this connection.
    XSync(display, False);
    // The length is counted in 32-bit units, so up to 4 MiB is read.
    if (XGetWindowProperty(display, w, atom(name), 0, 1 << 20, False, type, &actualType, &format,
                           &count, &after, &data) != Success ||
        !data) {
      return false;
    }
    // Only format 8 fills bytes and only format 32 fills items; Xlib hands 32-bit items as longs,
    // eight bytes each on LP64. Any other format leaves both untouched.
    if (bytes && format == 8) bytes->assign(reinterpret_cast<char*>(data), count);
    if (items && format == 32) {
      const long* longs = reinterpret_cast<const long*>(data);
      items->assign(longs, longs + count);
    }
    XFree(data);
    // True when the property exists, even if its format did not match what the caller asked to
    // fill.
    return actualType != 0;
  }
  std::vector<long> cardinals(::Window w, const std::string& name, Atom type = AnyPropertyType) const {
    std::vector<long> items;
    property(w, name, type, nullptr, &items);
    return items;
  }
};

// With two tools absent this gives, for example, "Xvfb, xdotool".
std::string XSession::missingTools() {
  std::string missing;
  for (const char* tool : {"Xvfb", "openbox", "xdotool"})
    if (findProgram(tool).empty()) missing += (missing.empty() ? "" : ", ") + std::string(tool);
  return missing;
}

XSession::XSession() : impl_(std::make_unique<Impl>()) {
  // mkdtemp replaces the X's in place; on failure folder_ stays empty and start fails with "no
  // scratch folder".
  char buf[] = "/tmp/qvx-XXXXXX";
  if (::mkdtemp(buf)) folder_ = buf;
}

// The window manager goes first while the server still runs, then this connection, then the
// server, and last the scratch folder, with errors ignored.
XSession::~XSession() {
  windowManager_.stop();
  if (impl_->display) {
    XCloseDisplay(impl_->display);
    impl_->display = nullptr;
  }
  server_.stop();
  std::error_code ec;
  if (!folder_.empty()) std::filesystem::remove_all(folder_, ec);
}

bool XSession::start(std::string* why, int width, int height) {
  auto fail = [&](const std::string& text) {
    if (why) *why = text;
    return false;
  };
  if (folder_.empty()) return fail("no scratch folder");
  // The server picks a free display itself and writes its number into the pipe once it listens.
  int fds[2];
  // The read end is close-on-exec, while the write end stays inheritable so Xvfb can write to it
  // through -displayfd. The parent closes its copy of the write end after the spawn, so the read
  // ends at EOF if Xvfb exits.
  if (::pipe(fds) != 0) return fail("pipe failed");
  ::fcntl(fds[0], F_SETFD, FD_CLOEXEC);
  const bool started = server_.start(
      {"Xvfb", "-displayfd", std::to_string(fds[1]), "-screen", "0",
       std::to_string(width) + "x" + std::to_string(height) + "x24", "-nolisten", "tcp",
       "-noreset"},
      environmentWith({}), folder_ + "/xvfb.log", why);
  ::close(fds[1]);
  std::string number;
  if (started) {
    pollfd p{fds[0], POLLIN, 0};
    char c = 0;
    while (::poll(&p, 1, 15000) > 0 && ::read(fds[0], &c, 1) == 1 && c != '\n') number += c;
  }
  ::close(fds[0]);
  // Child::start has already filled why here.
  if (!started) return false;
  if (number.empty()) return fail("Xvfb did not start (see " + folder_ + "/xvfb.log)");
  name_ = ":" + number;

  // The handler is process-wide and installed before the connection opens.
  XSetErrorHandler(ignoreXErrors);
  impl_->display = XOpenDisplay(name_.c_str());
  if (!impl_->display) return fail("cannot connect to " + name_);
  impl_->root = DefaultRootWindow(impl_->display);

  // openbox with a configuration of its own: its defaults, in a folder of this session.
  if (!windowManager_.start({"openbox", "--sm-disable"},
                            clientEnvironment({"XDG_CONFIG_HOME=" + folder_ + "/config",
                                               "XDG_CACHE_HOME=" + folder_ + "/cache"}),
                            folder_ + "/openbox.log", why))
    return false;
  // The root's _NET_SUPPORTING_WM_CHECK must name a window that carries the same property too, so
  // a root property alone does not count.
  const bool managing = waitFor(
      [&] {
        const std::vector<long> check =
            impl_->cardinals(impl_->root, "_NET_SUPPORTING_WM_CHECK", XA_WINDOW);
        return !check.empty() && !impl_->cardinals(static_cast<::Window>(check[0]),
                                                   "_NET_SUPPORTING_WM_CHECK", XA_WINDOW)
                                      .empty();
      },
      15000);
  if (!managing) return fail("openbox did not take the screen (see " + folder_ + "/openbox.log)");
  return true;
}

std::vector<std::string> XSession::clientEnvironment(const std::vector<std::string>& changes) const {
  // Entries without '=' are removed: WAYLAND_DISPLAY, DBUS_SESSION_BUS_ADDRESS, SESSION_MANAGER
  // and XAUTHORITY.
  std::vector<std::string> all{"DISPLAY=" + name_, "WAYLAND_DISPLAY", "QT_QPA_PLATFORM=xcb",
                               "QT_ACCESSIBILITY=0", "NO_AT_BRIDGE=1", "DBUS_SESSION_BUS_ADDRESS",
                               "SESSION_MANAGER", "XAUTHORITY"};
  all.insert(all.end(), changes.begin(), changes.end());
  return environmentWith(all);
}

std::vector<XWindow> XSession::clientWindows() const {
  std::vector<XWindow> out;
  for (long w : impl_->cardinals(impl_->root, "_NET_CLIENT_LIST", XA_WINDOW))
    out.push_back(static_cast<XWindow>(w));
  return out;
}

std::vector<XWindow> XSession::windowsOf(pid_t pid) const {
  std::vector<XWindow> out;
  for (XWindow w : clientWindows()) {
    // Windows without _NET_WM_PID never match.
    const std::vector<long> p = cardinals(w, "_NET_WM_PID");
    if (!p.empty() && p[0] == pid) out.push_back(w);
  }
  return out;
}

// Titles are read afresh each 10 ms poll; the first match in _NET_CLIENT_LIST order wins, and 0
// means none within ms.
XWindow XSession::waitForWindow(pid_t pid, const std::function<bool(const std::string&)>& pred,
                                int ms) const {
  XWindow found = 0;
  waitFor(
      [&] {
        for (XWindow w : windowsOf(pid)) {
          if (pred(title(w))) {
            found = w;
            return true;
          }
        }
        return false;
      },
      ms);
  return found;
}

XWindow XSession::waitForTitle(pid_t pid, const std::string& title, int ms) const {
  return waitForWindow(pid, [&](const std::string& t) { return t == title; }, ms);
}

bool XSession::exists(XWindow w) const {
  for (XWindow c : clientWindows())
    if (c == w) return true;
  return false;
}

bool XSession::waitUntilGone(XWindow w, int ms) const {
  return waitFor([&] { return !exists(w); }, ms);
}

std::string XSession::title(XWindow w) const {
  std::string text;
  // _NET_WM_NAME counts only with type UTF8_STRING; otherwise WM_NAME of any type is read into a
  // cleared string.
  if (impl_->property(w, "_NET_WM_NAME", impl_->atom("UTF8_STRING"), &text, nullptr)) return text;
  text.clear();
  impl_->property(w, "WM_NAME", AnyPropertyType, &text, nullptr);
  return text;
}

std::vector<std::string> XSession::atoms(XWindow w, const std::string& property) const {
  std::vector<std::string> names;
  for (long a : impl_->cardinals(w, property, XA_ATOM)) {
    // Atom ids the server cannot name are skipped, and each returned name is freed with XFree.
    if (char* name = XGetAtomName(impl_->display, static_cast<Atom>(a))) {
      names.emplace_back(name);
      XFree(name);
    }
  }
  return names;
}

bool XSession::hasAtom(XWindow w, const std::string& property, const std::string& atom) const {
  for (const std::string& a : atoms(w, property))
    if (a == atom) return true;
  return false;
}

std::vector<long> XSession::cardinals(XWindow w, const std::string& property) const {
  return impl_->cardinals(w, property, XA_CARDINAL);
}

std::optional<XWindow> XSession::activeWindow() const {
  const std::vector<long> a = impl_->cardinals(impl_->root, "_NET_ACTIVE_WINDOW", XA_WINDOW);
  // A value of 0 is reported as no active window.
  if (a.empty() || a[0] == 0) return std::nullopt;
  return static_cast<XWindow>(a[0]);
}

Rect XSession::clientRect(XWindow w) const {
  XWindowAttributes attr{};
  XSync(impl_->display, False);
  // A window that has vanished gives an empty Rect. The position is the client's origin translated
  // to root coordinates.
  if (!XGetWindowAttributes(impl_->display, w, &attr)) return {};
  int x = 0, y = 0;
  ::Window child = 0;
  XTranslateCoordinates(impl_->display, w, impl_->root, 0, 0, &x, &y, &child);
  return {x, y, attr.width, attr.height};
}

Rect XSession::frameRect(XWindow w) const {
  // With extents 1,1,20,1 and a client at 100,120 of 300x200, the frame is 99,100 of 302x221.
  Rect r = clientRect(w);
  const std::vector<long> e = cardinals(w, "_NET_FRAME_EXTENTS");  // left, right, top, bottom
  if (e.size() == 4) {
    r.x -= static_cast<int>(e[0]);
    r.y -= static_cast<int>(e[2]);
    r.width += static_cast<int>(e[0] + e[1]);
    r.height += static_cast<int>(e[2] + e[3]);
  }
  return r;
}

Rect XSession::screen() const {
  const int s = DefaultScreen(impl_->display);
  return {0, 0, DisplayWidth(impl_->display, s), DisplayHeight(impl_->display, s)};
}

Rect XSession::workArea() const {
  const std::vector<long> area = cardinals(impl_->root, "_NET_WORKAREA");
  const std::vector<long> current = cardinals(impl_->root, "_NET_CURRENT_DESKTOP");
  const std::size_t d = current.empty() ? 0 : static_cast<std::size_t>(current[0]);
  // _NET_WORKAREA holds four values per desktop. Desktop 1 needs eight and reads items 4 to 7; a
  // shorter list falls back to the whole screen.
  if (area.size() < 4 * (d + 1)) return screen();
  return {static_cast<int>(area[4 * d]), static_cast<int>(area[4 * d + 1]),
          static_cast<int>(area[4 * d + 2]), static_cast<int>(area[4 * d + 3])};
}

bool XSession::xdotool(const std::vector<std::string>& args) const {
  std::vector<std::string> argv{"xdotool"};
  argv.insert(argv.end(), args.begin(), args.end());
  Child tool;
  // Each call is a new process logging to xdotool.log. It counts as success only with exit status
  // 0 within 15 s, and one still running is stopped when tool goes out of scope.
  if (!tool.start(argv, clientEnvironment(), folder_ + "/xdotool.log")) return false;
  return tool.waitForExit(15000) == 0;
}

bool XSession::activate(XWindow w) const {
  if (activeWindow() == w) return true;
  // The xdotool result is ignored; success is judged by _NET_ACTIVE_WINDOW reaching w within 5 s.
  xdotool({"windowactivate", "--sync", std::to_string(w)});
  return waitFor([&] { return activeWindow() == w; }, 5000);
}

bool XSession::key(XWindow w, const std::string& keys) const {
  if (w && !activate(w)) return false;
  // --delay 40 puts 40 ms between keystrokes.
  return xdotool({"key", "--delay", "40", keys});
}

bool XSession::type(XWindow w, const std::string& text) const {
  if (w && !activate(w)) return false;
  return xdotool({"type", "--delay", "40", text});
}

bool XSession::click(int x, int y, int button) const {
  // Without --sync: xdotool waits for a movement that never comes when the pointer is there
  // already. The server takes the move before the click all the same.
  return xdotool({"mousemove", std::to_string(x), std::to_string(y), "click",
                  std::to_string(button)});
}

bool XSession::closeByWindowManager(XWindow w) const {
  XEvent e{};
  e.xclient.type = ClientMessage;
  e.xclient.window = w;
  e.xclient.message_type = impl_->atom("_NET_CLOSE_WINDOW");
  e.xclient.format = 32;
  e.xclient.data.l[0] = CurrentTime;
  e.xclient.data.l[1] = 2;  // from a pager or the like: a person's request
  // The request goes to the root with the redirect masks so the window manager receives it. sent
  // only says the event was queued, not that w closed.
  const bool sent = XSendEvent(impl_->display, impl_->root, False,
                               SubstructureRedirectMask | SubstructureNotifyMask, &e) != 0;
  XFlush(impl_->display);
  return sent;
}

bool XSession::screenshot(const std::string& pngPath, XWindow w) const {
  const Rect all = screen();
  Rect r = w ? frameRect(w) : all;
  // Only what is on the screen.
  const int left = std::max(r.x, 0), top = std::max(r.y, 0);
  const int right = std::min(r.x + r.width, all.width), bottom = std::min(r.y + r.height, all.height);
  if (right <= left || bottom <= top) return false;
  XImage* image = XGetImage(impl_->display, impl_->root, left, top,
                            static_cast<unsigned>(right - left), static_cast<unsigned>(bottom - top),
                            AllPlanes, ZPixmap);
  if (!image) return false;
  const int width = right - left, height = bottom - top;
  std::string rgb;
  rgb.reserve(static_cast<std::size_t>(width) * height * 3);
  for (int y = 0; y < height; ++y) {
    for (int x = 0; x < width; ++x) {
      // The shifts take red, green and blue as bytes 2, 1 and 0 of the pixel, as on the 24-bit
      // screen start requests.
      const unsigned long p = XGetPixel(image, x, y);
      rgb.push_back(static_cast<char>((p & image->red_mask) >> 16));
      rgb.push_back(static_cast<char>((p & image->green_mask) >> 8));
      rgb.push_back(static_cast<char>(p & image->blue_mask));
    }
  }
  XDestroyImage(image);
  return writePng(pngPath, width, height, rgb);
}

}  // namespace qv::xtest
