// The console frame with its terminal open while the line floods it with bytes that never end a
// line: the longest pause of the main thread (the longest gap between two ticks of a 5 ms timer
// on it, measured by a watchdog thread so that a pause still going on counts too), how long the
// flood took to reach the log, and the process's memory before, at its peak and after.
//
//   bench_terminal_flood [KiB...]       (default 64 1024 32768; each flood in a process of its own)
//
// The peer is a pseudo-terminal written by a thread of the child as fast as the line takes it;
// the frame runs in terminal-only mode, so nothing but the flood reaches the log.
#include <fcntl.h>
#include <signal.h>
#include <stdlib.h>
#include <sys/mman.h>
#include <sys/wait.h>
#include <termios.h>
#include <unistd.h>

#include <QApplication>
#include <QTextDocument>
#include <QTextEdit>
#include <QTimer>
#include <atomic>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <string>
#include <thread>
#include <vector>

#include "ui/MainThreadBridge.h"
#include "ui/QVLaserControlFrame.h"

namespace {

constexpr int kPort = 41;
constexpr int kDeadlineSeconds = 120;

int64_t nowNs() {
  return std::chrono::duration_cast<std::chrono::nanoseconds>(
             std::chrono::steady_clock::now().time_since_epoch())
      .count();
}

long statusKb(const char* field) {
  std::ifstream in("/proc/self/status");
  for (std::string line; std::getline(in, line);)
    if (line.rfind(field, 0) == 0) return std::atol(line.c_str() + std::strlen(field));
  return -1;
}

// What a child reports, in memory shared with the parent, so that a child that has to be killed
// at the deadline still tells how long its main thread has been held.
struct Figures {
  std::atomic<int64_t> lastTickNs{0};
  std::atomic<int64_t> longestPauseNs{0};
  std::atomic<long> logged{0};  // bytes that reached the log
  std::atomic<int64_t> floodNs{0};
  std::atomic<long> rssBeforeKb{0}, peakKb{0}, rssAfterKb{0};
  std::atomic<bool> newestShown{false};
  std::atomic<bool> done{false};
  std::atomic<bool> timedOut{false};
};

// The flood's bytes: printable, no carriage return or line feed.
std::string floodBlock() {
  std::string b(4096, ' ');
  for (size_t i = 0; i < b.size(); ++i) b[i] = static_cast<char>('!' + i % 90);
  return b;
}

[[noreturn]] void floodChild(Figures& f, size_t bytes, const std::string& dir, int argc,
                             char** argv) {
  const int master = posix_openpt(O_RDWR | O_NOCTTY);
  if (master < 0 || grantpt(master) != 0 || unlockpt(master) != 0) _exit(2);
  const std::string slave = ptsname(master);
  termios t{};
  const int s = open(slave.c_str(), O_RDWR | O_NOCTTY);
  tcgetattr(s, &t);
  cfmakeraw(&t);
  tcsetattr(s, TCSANOW, &t);
  std::filesystem::create_symlink(slave, dir + "/COM" + std::to_string(kPort));

  QApplication app(argc, argv);
  qv::MainThreadBridge bridge;
  {
    TQVLaserControlFrame frame;
    TQVLaserControl& console = frame.Console();
    console.Laser().SetPort(kPort);
    frame.show();
    console.TerminalOnlyClick();
    if (!qv::runEventLoopUntil([&] { return console.Laser().Connected(); }, 10000)) _exit(3);
    qv::runEventLoopUntil([] { return false; }, 300);
    // Count what reaches the log, behind the console's own handler.
    auto onReceive = console.Laser().OnReceive;
    console.Laser().OnReceive = [&f, onReceive](TLaser& l, const std::string& text) {
      f.logged += static_cast<long>(text.size());
      onReceive(l, text);
    };

    QTimer tick;
    tick.setTimerType(Qt::PreciseTimer);
    tick.setInterval(5);
    QObject::connect(&tick, &QTimer::timeout, [&f] { f.lastTickNs = nowNs(); });
    f.lastTickNs = nowNs();
    tick.start();
    std::atomic<bool> stop{false};
    std::thread watchdog([&] {
      while (!stop) {
        const int64_t gap = nowNs() - f.lastTickNs.load();
        if (gap > f.longestPauseNs) f.longestPauseNs = gap;
        const long rss = statusKb("VmRSS:");
        if (rss > f.peakKb) f.peakKb = rss;
        std::this_thread::sleep_for(std::chrono::milliseconds(1));
      }
    });
    f.rssBeforeKb = statusKb("VmRSS:");

    const int64_t start = nowNs();
    std::atomic<bool> written{false};
    std::thread writer([&] {
      const std::string block = floodBlock();
      for (size_t left = bytes; left > 0;) {
        const size_t n = std::min(left, block.size());
        const ssize_t w = write(master, block.data(), n);
        if (w <= 0) break;
        left -= static_cast<size_t>(w);
      }
      written = true;
    });
    // Done when everything was written and the log has had nothing new for half a second.
    long seen = -1;
    int64_t quietSince = nowNs();
    f.timedOut = !qv::runEventLoopUntil(
        [&] {
          if (f.logged != seen) {
            seen = f.logged;
            quietSince = nowNs();
            f.floodNs = quietSince - start;
          }
          return written && nowNs() - quietSince > 500'000'000;
        },
        kDeadlineSeconds * 1000);
    auto* log = frame.findChild<QTextEdit*>(QStringLiteral("ReceiveBuffer"));
    // The document writes each of the log's "\r\n" as one paragraph break.
    const QString model = QString::fromLatin1(console.TerminalLog().Text()).replace("\r\n", "\n");
    f.newestShown = !model.isEmpty() && log->toPlainText().endsWith(model.right(200));
    stop = true;
    watchdog.join();
    writer.join();
    f.rssAfterKb = statusKb("VmRSS:");
    f.done = true;
    std::fflush(stdout);
    _exit(0);
  }
}

void printFigures(size_t kib, const Figures& f, bool finished) {
  const double pause = double(f.longestPauseNs) / 1e6;
  if (!finished) {
    std::printf("%8zu KiB   did not finish in %d s: main thread held for %.0f ms or more; "
                "%.1f MiB logged; memory %ld MB before, %ld MB at the peak\n",
                kib, kDeadlineSeconds, pause, double(f.logged) / 1048576.0, f.rssBeforeKb / 1024,
                f.peakKb / 1024);
    std::fflush(stdout);
    return;
  }
  std::printf("%8zu KiB   longest pause %7.1f ms   flood %6.2f s   logged %7.1f MiB   "
              "memory %3ld MB before, %3ld MB peak, %3ld MB after   newest text shown: %s\n",
              kib, pause, double(f.floodNs) / 1e9, double(f.logged) / 1048576.0,
              f.rssBeforeKb / 1024, f.peakKb / 1024, f.rssAfterKb / 1024,
              f.newestShown ? "yes" : "NO");
  std::fflush(stdout);
}

}  // namespace

int main(int argc, char** argv) {
  std::vector<size_t> sizes;
  for (int i = 1; i < argc; ++i) sizes.push_back(std::strtoul(argv[i], nullptr, 10));
  if (sizes.empty()) sizes = {64, 1024, 32768};
  if (!qEnvironmentVariableIsSet("QT_QPA_PLATFORM")) qputenv("QT_QPA_PLATFORM", "offscreen");
  std::printf("Terminal open, bytes without line ends flooding it; the longest pause of the main "
              "thread (5 ms timer)\n");
  for (const size_t kib : sizes) {
    auto* f = static_cast<Figures*>(mmap(nullptr, sizeof(Figures), PROT_READ | PROT_WRITE,
                                         MAP_SHARED | MAP_ANONYMOUS, -1, 0));
    new (f) Figures;
    char tmpl[] = "/tmp/qv-flood-bench-XXXXXX";
    const std::string dir = mkdtemp(tmpl);
    setenv("QVLASER_PORTS_DIR", dir.c_str(), 1);
    setenv("QVLASER_PORTS_ONLY", "1", 1);
    std::fflush(stdout);
    const pid_t child = fork();
    if (child == 0) floodChild(*f, kib * 1024, dir, argc, argv);
    int status = 0;
    bool finished = false;
    for (int waited = 0; waited < (kDeadlineSeconds + 15) * 10; ++waited) {
      if (waitpid(child, &status, WNOHANG) == child) {
        finished = f->done && !f->timedOut;
        break;
      }
      usleep(100'000);
    }
    if (!finished) {
      // The main thread is still held: the pause so far counts.
      const int64_t gap = nowNs() - f->lastTickNs.load();
      if (gap > f->longestPauseNs) f->longestPauseNs = gap;
      kill(child, SIGKILL);
      waitpid(child, &status, 0);
    }
    if (!finished && f->rssBeforeKb == 0) {
      std::printf("%8zu KiB   the console did not open the terminal (child status %d)\n", kib,
                  status);
    } else {
      printFigures(kib, *f, finished);
    }
    std::filesystem::remove_all(dir);
    munmap(f, sizeof(Figures));
  }
  return 0;
}
