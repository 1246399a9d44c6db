// How fast TLaser gets user commands through: back to back against an instant simulator, side by
// side with the same exchange done by a plain Python loop with pyserial, by the floor (a minimal
// C++ loop without threads: write, poll, read on the same pseudo-terminal) and by the floor of the
// console's design (its four threads and the synchronous hand-over, doing nothing but the I/O
// and the wake-ups), and against a simulator that paces its output to 57600 baud.
//
//   bench_laser_exchange [commands] [rounds]        (default 3000 commands, 3 rounds)
#include <fcntl.h>
#include <poll.h>
#include <termios.h>
#include <unistd.h>

#include <algorithm>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <memory>
#include <string>
#include <vector>

#include "LinkFloor.h"
#include "engine/Simulator.h"
#include "link/QVLaser.h"
#include "link/QVUtils.h"
#include "platform/Clock.h"

namespace {

// Both TLaser (through SetPort) and the simulator (through start) are given this same port number,
// and the two meet in the directory named by QVLASER_PORTS_DIR.
constexpr int kPort = 21;
// With ten bits per byte on the line, 57600 baud carries 5760 bytes per second. That figure is the
// base of the line limits in part 2.
constexpr double kBitsPerByte = 10.0;
constexpr double kBaud = 57600.0;
// Four bytes including the carriage return. pollingFloor is passed this without its last character
// because it appends "\r" itself.
const std::string kCommand = "r60\r";         // status read
const std::string kAnswer = "LASER_OFF\r\n";  // its answer from the simulator

// Calls CheckSynchronize(5) until the predicate holds. It returns false only when the deadline
// passes first. The predicate is checked before the deadline, so one that turns true late still
// counts as success.
template <typename Pred>
bool pump(Pred done, int timeoutMs) {
  // Milliseconds are turned into counter ticks. For example, 10000 ms at a frequency of 1e9 ticks
  // per second is 1e10 ticks past now.
  const std::int64_t end =
      qv::counterNow() + std::int64_t(timeoutMs) * qv::counterFrequency() / 1000;
  while (!done()) {
    if (qv::counterNow() > end) return false;
    CheckSynchronize(5);
  }
  return true;
}

double seconds(std::int64_t from, std::int64_t to) {
  return double(to - from) / double(qv::counterFrequency());
}

// Connects, waits for identification, then sends n status reads at once and times them.
double laserRate(int n) {
  // Each call builds a fresh TLaser, connects, measures and disconnects, so every round pays for
  // identification outside the timed span.
  TLaser laser;
  laser.SetPort(kPort);
  laser.OnConnect = [&](TObject*) { laser.BuildCommandCatalogue(); };
  laser.OnLaserConnected = [&](TObject*) { laser.BuildCommandCatalogue(); };
  int answers = 0;
  // Answers are counted from OnLaserON calls, so the wait for n below relies on one such call per
  // status read.
  laser.OnLaserON = [&](TLaser&, bool) { ++answers; };
  // If Connect fails, or the queue does not drain within 10 s, the result is a rate of 0. That 0
  // then enters the medians.
  if (!laser.Connect() ||
      !pump([&] { return !laser.Connecting() && laser.QueuedCommands() == 0; }, 10000)) {
    std::fprintf(stderr, "identification failed\n");
    return 0;
  }
  // The warm-up answers are awaited and the counter is reset before timing, so they never reach
  // the timed count.
  for (int i = 0; i < 20; ++i) laser.ReadStatus();  // warm up
  pump([&] { return answers == 20; }, 10000);
  answers = 0;
  const std::int64_t t0 = qv::counterNow();
  // All n reads are queued at once before the first answer is waited for; this is what makes them
  // back to back.
  for (int i = 0; i < n; ++i) laser.ReadStatus();
  if (!pump([&] { return answers == n; }, 120000)) std::fprintf(stderr, "lost answers\n");
  const std::int64_t t1 = qv::counterNow();
  if (laser.CommandErrors() != 0)
    std::fprintf(stderr, "command errors: %d\n", laser.CommandErrors());
  laser.Disconnect();
  // The rate uses the answers actually received, so after "lost answers" it is computed over
  // whatever arrived within the 120 s limit.
  return answers / seconds(t0, t1);
}

// Any failure yields 0: the file cannot be written, python3 or pyserial is missing, or the output
// is not a number.
double pythonRate(const std::string& device, int n) {
  const std::string script =
      "import serial,sys,time\n"
      "s=serial.Serial(sys.argv[1],57600,timeout=2)\n"
      "n=int(sys.argv[2])\n"
      "for _ in range(20):\n s.write(b'r60\\r'); s.readline()\n"
      "t=time.perf_counter()\n"
      "for _ in range(n):\n s.write(b'r60\\r'); s.readline()\n"
      "print(n/(time.perf_counter()-t))\n";
  const std::string file = std::filesystem::temp_directory_path() / "qv_bench_loop.py";
  if (FILE* f = std::fopen(file.c_str(), "w")) {
    std::fputs(script.c_str(), f);
    std::fclose(f);
  }
  const std::string cmd = "/usr/bin/python3 " + file + " " + device + " " + std::to_string(n);
  double rate = 0;
  if (FILE* p = popen(cmd.c_str(), "r")) {
    if (std::fscanf(p, "%lf", &rate) != 1) rate = 0;
    pclose(p);
  }
  std::filesystem::remove(file);
  return rate;
}

// The floor: one thread, blocking on the descriptor itself, no framing beyond the line end.
double floorRate(const std::string& device, int n) {
  // The descriptor is blocking, so each read waits behind a poll with a 2 s limit instead of
  // hanging.
  const int fd = ::open(device.c_str(), O_RDWR | O_NOCTTY | O_CLOEXEC);
  if (fd < 0) return 0;
  termios tio{};
  ::tcgetattr(fd, &tio);
  ::cfmakeraw(&tio);
  ::cfsetispeed(&tio, B57600);
  ::cfsetospeed(&tio, B57600);
  ::tcsetattr(fd, TCSANOW, &tio);
  auto exchange = [&] {
    if (::write(fd, kCommand.data(), kCommand.size()) != ssize_t(kCommand.size())) return false;
    char buf[256];
    std::size_t got = 0;
    for (;;) {
      pollfd p{fd, POLLIN, 0};
      if (::poll(&p, 1, 2000) <= 0) return false;
      const ssize_t r = ::read(fd, buf + got, sizeof buf - got);
      if (r <= 0) return false;
      got += std::size_t(r);
      // Only a trailing "\r\n" ends an answer; a lone '\n' does not.
      if (got >= 2 && buf[got - 1] == '\n' && buf[got - 2] == '\r') return true;
      // A full buffer with no line end starts over at its beginning, so a long answer cannot
      // overflow buf.
      if (got == sizeof buf) got = 0;
    }
  };
  for (int i = 0; i < 20; ++i) exchange();
  int done = 0;
  const std::int64_t t0 = qv::counterNow();
  while (done < n && exchange()) ++done;
  const std::int64_t t1 = qv::counterNow();
  ::close(fd);
  return done / seconds(t0, t1);
}

double median(std::vector<double> v) {
  std::sort(v.begin(), v.end());
  // For an even count this takes the upper of the two middle values, e.g. index 2 of 4.
  return v.empty() ? 0 : v[v.size() / 2];
}

}  // namespace

int main(int argc, char** argv) {
  const int n = argc > 1 ? std::atoi(argv[1]) : 3000;
  // At least one round is run, even if the argument is 0 or not a number.
  const int rounds = std::max(1, argc > 2 ? std::atoi(argv[2]) : 3);
  char tmpl[] = "/tmp/qv-bench-XXXXXX";
  const std::string dir = mkdtemp(tmpl);
  // This is set before the simulator and every TLaser start, so all of them use the fresh
  // directory.
  setenv("QVLASER_PORTS_DIR", dir.c_str(), 1);

  qv::sim::Simulator sim{std::string("gen3-2branch")};
  if (!sim.start(kPort, dir)) {
    std::fprintf(stderr, "simulator: %s\n", sim.lastError().c_str());
    return 1;
  }

  std::printf(
      "1. back-to-back status reads (r60), instant simulator, %d commands, %d rounds "
      "(TLaser, pyserial, floor in turn; medians)\n",
      n, rounds);
  std::vector<double> oursV, pythonV, floorV, designV;
  for (int r = 0; r < rounds; ++r) {
    oursV.push_back(laserRate(n));
    pythonV.push_back(pythonRate(sim.ptyPath(), n));
    floorV.push_back(floorRate(sim.ptyPath(), n));
    // Design kind with no delay. It is capped at n reads, or 60 s if n is not reached first.
    const qv::bench::Floor design = qv::bench::pollingFloor(
        sim.ptyPath(), kCommand.substr(0, kCommand.size() - 1), qv::bench::FloorKind::Design, 0,
        60, n);
    // wall stays 0 when the device could not be opened, and this gives a rate of 0.
    designV.push_back(design.wall > 0 ? design.reads / design.wall : 0);
    std::printf(
        "   round %d: TLaser %.0f, pyserial %.0f, floor %.0f, design floor %.0f commands/s\n",
        r + 1, oursV.back(), pythonV.back(), floorV.back(), designV.back());
  }
  // Each figure is a median of its own, so the ratios below compare medians, not individual
  // rounds.
  const double ours = median(oursV), python = median(pythonV), floor = median(floorV),
               designFloor = median(designV);
  std::printf("   TLaser:               %8.0f commands/s (%.1f us each)\n", ours, 1e6 / ours);
  std::printf("   Python pyserial loop: %8.0f commands/s (%.1f us each)\n", python,
              python > 0 ? 1e6 / python : 0.0);
  std::printf("   floor (C++ loop):     %8.0f commands/s (%.1f us each)\n", floor,
              floor > 0 ? 1e6 / floor : 0.0);
  std::printf("   floor of the design:  %8.0f commands/s (%.1f us each; four threads, synchronous"
              " hand-over)\n",
              designFloor, designFloor > 0 ? 1e6 / designFloor : 0.0);
  std::printf("   ratio TLaser/Python:  %8.2f\n", python > 0 ? ours / python : 0.0);
  std::printf("   ratio design floor/Python: %.2f\n", python > 0 ? designFloor / python : 0.0);
  std::printf("   ratio TLaser/design floor: %.2f\n", designFloor > 0 ? ours / designFloor : 0.0);
  std::printf("   ratio TLaser/floor:   %8.2f\n", floor > 0 ? ours / floor : 0.0);

  qv::sim::Faults f = sim.faults();
  f.paceLine = true;
  sim.setFaults(f);
  // For example, 3000 commands gives 500 paced ones, and anything under 600 gives 100.
  const int paced = std::max(100, n / 6);
  const double line = laserRate(paced);
  const double pythonPaced = pythonRate(sim.ptyPath(), paced);
  // 5760 bytes/s over the 11 answer bytes is about 523.6 answers per second. Adding the 4 command
  // bytes gives 5760 / 15 = 384 per second.
  const double answerLimit = kBaud / kBitsPerByte / double(kAnswer.size());
  const double fullLimit = kBaud / kBitsPerByte / double(kAnswer.size() + kCommand.size());
  std::printf("2. status reads with the simulator's output paced to 57600 baud, %d commands\n",
              paced);
  std::printf("   TLaser:              %8.1f commands/s\n", line);
  std::printf("   Python pyserial loop: %8.1f commands/s (same pacing; ratio %.2f)\n", pythonPaced,
              pythonPaced > 0 ? line / pythonPaced : 0.0);
  std::printf(
      "   line limit, answer bytes only (%zu bytes, what the pacing enforces): %.1f/s -> "
      "fraction %.3f\n",
      kAnswer.size(), answerLimit, line / answerLimit);
  std::printf(
      "   line limit, command and answer (%zu bytes, a real half-duplex exchange): %.1f/s "
      "-> fraction %.3f\n",
      kAnswer.size() + kCommand.size(), fullLimit, line / fullLimit);
  sim.stop();
  std::filesystem::remove_all(dir);
  return 0;
}
