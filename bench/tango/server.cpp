// bench_tango_server: what qvlaser-tango costs a control system, printed, never asserted.
//  1. Read latency of one attribute from a Python client (python3-tango), beside TangoTest's
//     double_scalar read by the same client in the same run (goal: ratio <= 1.2).
//  2. From the laser's answer carrying a new current to the client's change-event callback
//     (median and 99th percentile; goal: median < 20 ms).
//  3. One server with 8 virtual lasers polling: processor time per laser and memory, against
//     one `qvlaser-cli watch` per laser.
// It starts what it needs as the Tango tests do: a private MariaDB with DataBaseds, TangoTest,
// the server, and the virtual lasers in this process.
#include <signal.h>
#include <unistd.h>

#include <algorithm>
#include <cstdio>
#include <filesystem>
#include <fstream>
#include <mutex>
#include <sstream>

#include "engine/Simulator.h"
#include "platform/Clock.h"
#include "tango/TangoFixture.h"

namespace {

using qv::test::Child;
using qv::test::json;

// Processor time and resident memory of one process at one moment; two samples taken a window
// apart give a rate.
struct Usage {
  double cpu = 0;  // seconds of processor time
  double rssMb = 0;
};

// Reads /proc/<pid>/stat for user plus system ticks and /proc/<pid>/status for VmRSS; a field that
// cannot be read stays zero.
Usage usageOf(pid_t pid) {
  Usage u;
  std::ifstream stat("/proc/" + std::to_string(pid) + "/stat");
  std::string text((std::istreambuf_iterator<char>(stat)), {});
  // The last ')' is used because the command name inside the parentheses may itself hold spaces or
  // parentheses.
  const size_t close = text.rfind(')');
  if (close != std::string::npos) {
    // Skipping ") " makes the first token field 3, the state, so the counter i matches the field
    // numbers of the stat format.
    std::istringstream in(text.substr(close + 2));
    std::string field;
    unsigned long long utime = 0, stime = 0;
    // Fields 14 and 15 are utime and stime, in clock ticks; reading stops after field 15.
    for (int i = 3; i <= 15 && in >> field; ++i) {
      if (i == 14) utime = std::stoull(field);
      if (i == 15) stime = std::stoull(field);
    }
    // Ticks become seconds: 250 ticks at 100 ticks a second is 2.5 s.
    u.cpu = double(utime + stime) / double(sysconf(_SC_CLK_TCK));
  }
  std::ifstream status("/proc/" + std::to_string(pid) + "/status");
  for (std::string line; std::getline(status, line);) {
    // "VmRSS:    12345 kB" gives 12345 after the six-character key, and 12345 / 1024 is about 12.1
    // MB.
    if (line.rfind("VmRSS:", 0) == 0) u.rssMb = std::stod(line.substr(6)) / 1024.0;
  }
  return u;
}

// Monotonic time, so the intervals measured below are not moved by changes to the wall clock.
double monotonicSeconds() {
  timespec t{};
  clock_gettime(CLOCK_MONOTONIC, &t);
  return double(t.tv_sec) + double(t.tv_nsec) / 1e9;
}

// The whole file as text; an empty string if it cannot be opened.
std::string slurp(const std::string& path) {
  std::ifstream in(path);
  return {std::istreambuf_iterator<char>(in), {}};
}

// Runs the bench's Python client to its end; its standard output.
std::string runClient(const std::vector<std::string>& args, const std::string& dir) {
  // The client's arguments follow the script path; its output goes to client.out, which is read
  // back once the wait returns.
  std::vector<std::string> argv = {"/usr/bin/python3", std::string(QV_TANGO_BENCH_DIR) + "/tango_client.py"};
  argv.insert(argv.end(), args.begin(), args.end());
  Child c(argv, dir + "/client.out", dir + "/client.err");
  c.wait(120000);
  return slurp(dir + "/client.out");
}

// Nearest rank without interpolation, index floor(p·(n−1)): for 60 values the median is index 29
// and p99 index 58. The vector is taken by value, so sorting leaves the caller's order alone.
double percentile(std::vector<double> v, double p) {
  if (v.empty()) return 0;
  std::sort(v.begin(), v.end());
  return v[static_cast<size_t>(p * double(v.size() - 1))];
}

}  // namespace

int main() {
  // With no QV_BUILD_DIR, the grandparent of this executable is used, so
  // build/bench/bench_tango_server gives build; the qvlaser-cli path below is built from it.
  if (!std::getenv("QV_BUILD_DIR")) {
    const auto exe = std::filesystem::read_symlink("/proc/self/exe");
    setenv("QV_BUILD_DIR", exe.parent_path().parent_path().c_str(), 1);
  }
  // A null instance means no database could be started; why() says what went wrong.
  auto* db = qv::test::TangoDatabase::instance();
  if (!db) {
    std::printf("bench_tango_server: %s\n", qv::test::TangoDatabase::why().c_str());
    return 1;
  }
  qv::test::PortsDir ports;
  qv::test::TempDir dir;
  constexpr int kLasers = 8;
  std::vector<std::unique_ptr<qv::sim::Simulator>> sims;
  std::mutex answersLock;
  std::vector<std::pair<std::string, double>> answers;  // reply text, monotonic seconds
  // Sixteen lasers: ports 31 to 38 serve the Tango devices, ports 39 to 46 the qvlaser-cli
  // watchers of part 3, so the two groups never share a laser.
  for (int i = 0; i < 2 * kLasers; ++i) {
    qv::sim::Config config;
    config.profile = "gen3-2branch";
    // Only the first laser logs; its lines beginning "-> " are kept with the time they arrived,
    // under the lock because main reads the list later.
    if (i == 0) {
      config.log = [&](const std::string& line) {
        if (line.rfind("-> ", 0) != 0) return;
        const double t = monotonicSeconds();
        std::lock_guard lock(answersLock);
        answers.emplace_back(line.substr(3), t);
      };
    }
    sims.push_back(std::make_unique<qv::sim::Simulator>(config));
    if (!sims.back()->start(31 + i, ports.path())) {
      std::printf("cannot start a virtual laser: %s\n", sims.back()->lastError().c_str());
      return 1;
    }
  }
  qv::test::TangoClient client;
  // TangoTest/bench must be registered in the database before the TangoTest binary is started with
  // that instance name.
  client.call({{"op", "register"}, {"server", "TangoTest/bench"}, {"class", "TangoTest"},
               {"devices", {{"bench/tg_test/1", json::object()}}}});
  Child tangoTest({"/usr/lib/tango/TangoTest", "bench"}, dir.file("tangotest.out"),
                  dir.file("tangotest.err"));
  // Device k reads laser port 30 + k through its Port property.
  std::map<std::string, json> devices;
  for (int i = 0; i < kLasers; ++i)
    devices["bench/qvlaser/" + std::to_string(i + 1)] = {{"Port", 31 + i}};
  auto server = std::make_unique<qv::test::ServerProcess>(client, "bench", devices, dir.path());
  // Up means the server answered, every QVLaser device reports State OFF and TangoTest answers a
  // ping, all within 60 s; otherwise the server's log is printed.
  if (!server->waitUp() ||
      !qv::test::eventually([&] {
        for (const auto& [name, _] : devices)
          if (client.read(name, "State").value("value", json()) != "OFF") return false;
        return !client.call({{"op", "ping"}, {"dev", "bench/tg_test/1"}}).contains("error");
      },
                            60000)) {
    std::printf("the server or TangoTest did not come up:\n%s\n", server->log().c_str());
    return 1;
  }
  std::printf("qvlaser-tango, %d virtual lasers polling; Python client: python3-tango\n\n", kLasers);

  // 1. Read latency beside TangoTest.
  const json reads = json::parse(runClient({"reads", "bench/qvlaser/1", "current1", "bench/tg_test/1",
                                            "double_scalar", "3000"},
                                           dir.path()));
  // Both medians come from the client's JSON in microseconds; the ratio divides ours by
  // TangoTest's.
  const double ours = reads["ours"]["median_us"], ref = reads["ref"]["median_us"];
  std::printf("read latency, median of %d reads each, interleaved in blocks of 10:\n",
              reads["ours"]["n"].get<int>());
  std::printf("  QVLaser current1          %8.1f us  (p99 %8.1f us)\n", ours,
              reads["ours"]["p99_us"].get<double>());
  std::printf("  TangoTest double_scalar   %8.1f us  (p99 %8.1f us)\n", ref,
              reads["ref"]["p99_us"].get<double>());
  std::printf("  ratio                     %8.2f     (goal <= 1.2)\n\n", ours / ref);

  // 2. From the laser's answer to the client's event callback. The laser's current changes
  //    every 150 ms; the console's polling reads it, the server pushes it.
  constexpr int kChanges = 60;
  // The client listens for 60 × 0.15 + 3 = 12 s, the 9 s of changes plus a margin.
  Child events({"/usr/bin/python3", std::string(QV_TANGO_BENCH_DIR) + "/tango_client.py", "events",
                "bench/qvlaser/1", "current1", std::to_string(kChanges * 0.15 + 3)},
               dir.file("events.out"), dir.file("events.err"));
  // Changes begin only after the client has printed "subscribed", plus half a second, so none are
  // missed.
  qv::test::eventually([&] { return slurp(dir.file("events.out")).find("subscribed") != std::string::npos; },
                       20000);
  qv::sleepMs(500);
  // Values run from 10.01 to 10.60 in steps of 0.01, each different, so each can be matched to one
  // answer text.
  for (int k = 1; k <= kChanges; ++k) {
    const double value = 10.0 + 0.01 * k;
    sims[0]->modify([value](qv::sim::LaserState& s) { s.current[1] = value; });
    qv::sleepMs(150);
  }
  events.wait(60000);
  std::string out = slurp(dir.file("events.out"));
  // The first line is dropped and the rest parsed as an array of [value, time]; with no newline,
  // find gives npos and npos + 1 is 0, so the whole text is kept.
  out = out.substr(out.find('\n') + 1);
  std::vector<double> latencies;
  for (const json& e : json::parse(out.empty() ? "[]" : out)) {
    char text[32];
    // An event of 10.37 becomes "10.37 A" and is matched to the first answer starting with it;
    // events without a match are left out, so fewer than 60 latencies can be printed.
    std::snprintf(text, sizeof text, "%.2f A", e[0].get<double>());
    std::lock_guard lock(answersLock);
    for (const auto& [reply, t] : answers) {
      if (reply.rfind(text, 0) == 0) {
        latencies.push_back(1000.0 * (e[1].get<double>() - t));
        break;
      }
    }
  }
  std::printf("laser answer -> client change-event callback, %zu changes:\n", latencies.size());
  std::printf("  median %6.2f ms   p99 %6.2f ms   (goal: median < 20 ms)\n\n",
              percentile(latencies, 0.5), percentile(latencies, 0.99));

  // 3. Processor time and memory: the server with its 8 lasers, then 8 qvlaser-cli watch.
  constexpr double kWindow = 10;
  // The server's processor time is sampled over a 10 s window with no load but its own polling.
  const pid_t pid = server->child().pid();
  const Usage s0 = usageOf(pid);
  const double t0 = monotonicSeconds();
  qv::sleepMs(static_cast<int>(kWindow * 1000));
  const Usage s1 = usageOf(pid);
  const double serverWall = monotonicSeconds() - t0;
  server.reset();

  const std::string cli = std::string(std::getenv("QV_BUILD_DIR")) + "/tools/cli/qvlaser-cli";
  std::vector<std::unique_ptr<Child>> watchers;
  for (int i = 0; i < kLasers; ++i) {
    // Watcher i reads laser 39 + i for 18 s, which covers the 5 s start-up and the 10 s window.
    watchers.push_back(std::make_unique<Child>(
        std::vector<std::string>{cli, "--port", std::to_string(31 + kLasers + i), "watch", "--seconds",
                                 std::to_string(int(kWindow) + 8)},
        "/dev/null", dir.file("watch" + std::to_string(i) + ".err")));
  }
  qv::sleepMs(5000);  // identified, polling
  std::vector<Usage> w0, w1;
  for (auto& w : watchers) w0.push_back(usageOf(w->pid()));
  const double t1 = monotonicSeconds();
  qv::sleepMs(static_cast<int>(kWindow * 1000));
  for (auto& w : watchers) w1.push_back(usageOf(w->pid()));
  const double watchWall = monotonicSeconds() - t1;
  double watchCpu = 0, watchRss = 0;
  for (int i = 0; i < kLasers; ++i) {
    watchCpu += w1[i].cpu - w0[i].cpu;
    // Processor time is summed as deltas over the window; memory is summed as it stands at the
    // window's end.
    watchRss += w1[i].rssMb;
  }
  for (auto& w : watchers) w->wait(20000);

  // Percent of one core per laser: 0.4 s of processor time over 10 s across 8 lasers is 0.5 %.
  const double serverPerLaser = 100.0 * (s1.cpu - s0.cpu) / serverWall / kLasers;
  const double watchPerLaser = 100.0 * watchCpu / watchWall / kLasers;
  std::printf("%d lasers polling, %.0f s each (processor time per laser, %% of one core):\n", kLasers,
              kWindow);
  std::printf("  one qvlaser-tango          %6.2f %%   memory %6.1f MB in all (%5.1f MB a laser)\n",
              serverPerLaser, s1.rssMb, s1.rssMb / kLasers);
  std::printf("  one qvlaser-cli watch each %6.2f %%   memory %6.1f MB in all (%5.1f MB a laser)\n",
              watchPerLaser, watchRss, watchRss / kLasers);
  std::printf("  ratio                      %6.2f\n", serverPerLaser / watchPerLaser);
  // TangoTest is stopped before the database it registered with is shut down.
  tangoTest.signal(SIGTERM);
  tangoTest.wait(10000);
  qv::test::TangoDatabase::shutdown();
  return 0;
}
