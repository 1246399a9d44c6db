// qvlaser-cli end to end: the program run against the virtual laser, its output parsed.
#include <fcntl.h>
#include <gtest/gtest.h>
#include <signal.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <cctype>
#include <chrono>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <nlohmann/json.hpp>
#include <set>
#include <sstream>
#include <thread>

#include "engine/Simulator.h"
#include "support/PtyPeer.h"
#include "support/TempDir.h"

namespace {

using nlohmann::json;

struct ProgramRun {
  int rc = -1;
  int signal = 0;  // the signal that ended the program, if one did
  std::string out, err;
  std::vector<json> lines() const {
    std::vector<json> v;
    std::istringstream in(out);
    for (std::string l; std::getline(in, l);) {
      if (!l.empty()) v.push_back(json::parse(l));
    }
    return v;
  }
  // The lines of one event.
  std::vector<json> events(const std::string& name) const {
    std::vector<json> v;
    for (const json& l : lines())
      if (l.value("event", "") == name) v.push_back(l);
    return v;
  }
};

std::string slurp(const std::string& path) {
  std::ifstream in(path, std::ios::binary);
  return {std::istreambuf_iterator<char>(in), {}};
}

void writeFile(const std::string& path, const std::string& text) {
  std::ofstream out(path, std::ios::binary);
  out << text;
}

// Does text have this shape ('9' for any digit, every other character itself)?
bool hasShape(const std::string& text, const std::string& shape) {
  if (text.size() != shape.size()) return false;
  for (size_t i = 0; i < shape.size(); ++i) {
    if (shape[i] == '9' ? !std::isdigit(static_cast<unsigned char>(text[i])) : text[i] != shape[i])
      return false;
  }
  return true;
}

// The text of a line a person reads, after its local time ("12:03:04.123  "); "" for a line
// without one.
std::string afterLocalTime(const std::string& line) {
  constexpr size_t kStamp = 14;
  return line.size() > kStamp && hasShape(line.substr(0, kStamp), "99:99:99.999  ")
             ? line.substr(kStamp)
             : std::string();
}

int count(const std::string& text, const std::string& what) {
  int n = 0;
  for (size_t at = text.find(what); at != std::string::npos; at = text.find(what, at + 1)) ++n;
  return n;
}

// An extension window for the given serial numbers: its caption and display label show the reply
// to a start-up command the catalogue does not know ("R01": letters compare case-sensitively),
// which the laser answers like r01. The name holds a Windows-1252 degree sign.
std::string pumpExtension(const std::string& serials) {
  return "[Extension]\nSN=" + serials +
         "\nName=Pump\xB0 $1\nCaptionCommand=Command1\nOnStart=R01\nNewCommands=1\nLabels=1\n"
         "[Command1]\nCommandText=R01\nPattern=S/N: (\\d+)\n"
         "[Label1]\nType=QVCOMMAND\nName=<$1>\n";
}

// A program started in the background, its output going to files.
class Spawned {
 public:
  Spawned(const std::string& exe, const std::vector<std::string>& args, const std::string& out,
          const std::string& err)
      : out_(out), err_(err) {
    pid_ = fork();
    if (pid_ == 0) {
      // The program gets the signals as a shell would give them.
      sigset_t none;
      sigemptyset(&none);
      sigprocmask(SIG_SETMASK, &none, nullptr);
      const int o = ::open(out.c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0600);
      const int e = ::open(err.c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0600);
      const int in = ::open("/dev/null", O_RDONLY);
      dup2(o, 1);
      dup2(e, 2);
      dup2(in, 0);
      std::vector<char*> argv{const_cast<char*>(exe.c_str())};
      for (const std::string& a : args) argv.push_back(const_cast<char*>(a.c_str()));
      argv.push_back(nullptr);
      execv(exe.c_str(), argv.data());
      _exit(127);
    }
  }
  ~Spawned() {
    if (pid_ > 0) {
      kill(pid_, SIGKILL);
      waitpid(pid_, nullptr, 0);
    }
  }
  void signal(int sig) const { kill(pid_, sig); }
  // Polls until no signal sig is pending for the program any more (it was delivered).
  bool waitUntilDelivered(int sig) const {
    const auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(20);
    while (std::chrono::steady_clock::now() < deadline) {
      std::ifstream status("/proc/" + std::to_string(pid_) + "/status");
      bool pending = false;
      for (std::string line; std::getline(status, line);) {
        if (line.rfind("ShdPnd:", 0) == 0 || line.rfind("SigPnd:", 0) == 0)
          pending = pending || ((std::stoull(line.substr(7), nullptr, 16) >> (sig - 1)) & 1) != 0;
      }
      if (!pending) return true;
      std::this_thread::sleep_for(std::chrono::milliseconds(5));
    }
    return false;
  }
  // Waits for the end (killing the program after a generous deadline).
  ProgramRun wait() {
    ProgramRun r;
    int status = 0;
    const auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(60);
    while (waitpid(pid_, &status, WNOHANG) == 0) {
      if (std::chrono::steady_clock::now() > deadline) {
        kill(pid_, SIGKILL);
        waitpid(pid_, &status, 0);
        break;
      }
      std::this_thread::sleep_for(std::chrono::milliseconds(10));
    }
    pid_ = -1;
    r.rc = WIFEXITED(status) ? WEXITSTATUS(status) : -1;
    r.signal = WIFSIGNALED(status) ? WTERMSIG(status) : 0;
    r.out = slurp(out_);
    r.err = slurp(err_);
    return r;
  }

 private:
  pid_t pid_ = -1;
  std::string out_, err_;
};

// --- The documented shape of the JSON lines --------------------------------------------------

// Does v fit a type text such as "number or null"?
bool fitsType(const json& v, const std::string& types) {
  std::istringstream in(types);
  for (std::string t; in >> t;) {
    if (t == "or") continue;
    if ((t == "integer" && v.is_number_integer()) || (t == "number" && v.is_number()) ||
        (t == "string" && v.is_string()) || (t == "boolean" && v.is_boolean()) ||
        (t == "null" && v.is_null()) || (t == "object" && v.is_object()) ||
        (t == "array" && v.is_array()))
      return true;
  }
  return false;
}

std::string objectError(const json& object, const json& fields, const json& common = json::array());

// "" when v fits the field's description, else what is wrong.
std::string valueError(const json& v, const json& field) {
  const std::string name = field["name"];
  if (!fitsType(v, field["type"])) return name + " is not " + field["type"].get<std::string>();
  if (v.is_array() && field.contains("items")) {
    for (const json& e : v) {
      const std::string error = field["items"].is_string()
                                    ? (fitsType(e, field["items"]) ? "" : "an element is wrong")
                                    : (e.is_object() ? objectError(e, field["items"]) : "not an object");
      if (!error.empty()) return name + ": " + error;
    }
  }
  if (v.is_object() && field.contains("fields")) {
    const std::string error = objectError(v, field["fields"]);
    if (!error.empty()) return name + ": " + error;
  }
  if (v.is_object() && field.contains("values")) {
    for (const auto& [k, e] : v.items())
      if (!fitsType(e, field["values"])) return name + "." + k + " is wrong";
  }
  return "";
}

std::string objectError(const json& object, const json& fields, const json& common) {
  const auto described = [&](const std::string& key) -> const json* {
    for (const json* list : {&common, &fields})
      for (const json& f : *list)
        if (f["name"] == key) return &f;
    return nullptr;
  };
  for (const auto& [k, v] : object.items()) {
    const json* f = described(k);
    if (!f) return "undocumented field " + k;
    const std::string error = valueError(v, *f);
    if (!error.empty()) return error;
  }
  for (const json* list : {&common, &fields})
    for (const json& f : *list)
      if (!f.value("optional", false) && !object.contains(f["name"].get<std::string>()))
        return "missing field " + f["name"].get<std::string>();
  return "";
}

const json& eventTable() {
  static const json table = json::parse(slurp(QV_SOURCE_DIR "/docs/man/qvlaser-cli.events.json"));
  return table;
}

// "" when the line follows the documented shape of its event.
std::string lineError(const json& line) {
  if (!line.is_object() || !line.contains("event")) return "no event";
  for (const json& e : eventTable()["events"])
    if (e["event"] == line["event"]) return objectError(line, e["fields"], eventTable()["common"]);
  return "undocumented event " + line["event"].dump();
}

// --- Fixture ---------------------------------------------------------------------------------

std::string quote(const std::string& s) {
  std::string q = "'";
  for (char c : s) q += c == '\'' ? std::string("'\\''") : std::string(1, c);
  return q + "'";
}

class CliTest : public testing::Test {
 protected:
  void SetUp() override {
    const char* build = std::getenv("QV_BUILD_DIR");
    ASSERT_NE(build, nullptr) << "QV_BUILD_DIR names the build tree";
    build_ = build;
    exe_ = build_ + "/tools/cli/qvlaser-cli";
    ASSERT_EQ(access(exe_.c_str(), X_OK), 0) << exe_ << " is not built";
  }
  void startSim(const std::string& profile, qv::sim::Faults faults = {}) {
    qv::sim::Config c;
    c.profile = profile;
    c.faults = faults;
    sim_ = std::make_unique<qv::sim::Simulator>(c);
    ASSERT_TRUE(sim_->start(kPort, ports_.path())) << sim_->lastError();
  }
  // The simulator answers on its own thread while the program runs.
  ProgramRun run(const std::vector<std::string>& args) { return runProgram(exe_, args); }
  ProgramRun runProgram(const std::string& exe, const std::vector<std::string>& args,
                        const std::string& env = "") {
    std::string cmd = env + quote(exe);
    for (const auto& a : args) cmd += " " + quote(a);
    const std::string out = tmp_.file("out"), err = tmp_.file("err");
    const int status = std::system((cmd + " >" + quote(out) + " 2>" + quote(err)).c_str());
    ProgramRun r;
    r.rc = WIFEXITED(status) ? WEXITSTATUS(status) : -1;
    r.out = slurp(out);
    r.err = slurp(err);
    return r;
  }
  std::unique_ptr<Spawned> spawn(const std::vector<std::string>& args) {
    return std::make_unique<Spawned>(exe_, args, tmp_.file("bg-out"), tmp_.file("bg-err"));
  }

  // A folder with the extension files for the laser (serial 1234, in a file whose name is UTF-8,
  // as the file system gives it) and for another laser.
  std::string extensionFolder() {
    const std::string dir = tmp_.file("ext");
    std::filesystem::create_directories(dir);
    writeFile(dir + "/p\u00fcmp.ext", pumpExtension("99, 1234, 2210"));
    writeFile(dir + "/other.ext", pumpExtension("555"));
    writeFile(dir + "/unnamed.ext", "[Extension]\nName=no serial numbers\n");
    return dir;
  }
  // The program copied into a folder of its own, which is then its program folder.
  std::string programCopy() {
    const std::string dir = tmp_.file("prog");
    std::filesystem::create_directory(dir);
    const std::string exe = dir + "/qvlaser-cli";
    std::filesystem::copy_file(exe_, exe);
    std::filesystem::permissions(exe, std::filesystem::perms::owner_all);
    return exe;
  }
  // Commands received exactly as written (the simulator's selectors ignore the letter's case).
  int receivedExactly(const std::string& text) const {
    int n = 0;
    for (const std::string& c : sim_->received()) n += c == text;
    return n;
  }
  // The three stop texts of a recording, in order, as the laser received them ("w9 0" only the
  // stop sends; the recording's oven reads send "w09 0", "w19 0" and "w29 0").
  void expectStopTexts() const {
    const std::vector<std::string> got = sim_->received();
    const auto stop = std::find(got.begin(), got.end(), "w9 0");
    ASSERT_NE(stop, got.end());
    EXPECT_EQ(std::vector<std::string>(stop, std::min(stop + 3, got.end())),
              (std::vector<std::string>{"w9 0", "w19 0", "w29 0"}));
  }

  static constexpr int kPort = 7;
  std::string build_, exe_;
  qv::test::PortsDir ports_;
  qv::test::TempDir tmp_;
  std::unique_ptr<qv::sim::Simulator> sim_;
};

// --- Identification and exit statuses --------------------------------------------------------

TEST_F(CliTest, IdentifyPrintsWhatTheConsoleFound) {
  startSim("gen3-2branch");
  const ProgramRun r = run({"--port", "7", "--json", "identify"});
  ASSERT_EQ(r.rc, 0) << r.err;
  json id = json::parse(r.out);
  EXPECT_EQ(lineError(id), "");
  EXPECT_TRUE(hasShape(id["time"].get<std::string>(), "9999-99-99T99:99:99.999Z")) << id["time"];
  EXPECT_EQ(id["device"], ports_.path() + "/COM7");
  id.erase("time");
  id.erase("device");
  EXPECT_EQ(id, json::parse(R"({"event":"identity","port":7,"serial":1234,"head_serial":1234,
      "generation":3,"firmware":{"version":"3.4","date":"2019-03-12"},"branches":[1,2],
      "trigger_branches":[1,2],"frequency_branches":[1],"pulse_picker":false,"regulator":false,
      "max_current":{"1":35.0,"2":35.0},"serial_label":"SN1234",
      "caption":"SN1234 - Quorvane Laser Control",
      "tabs":["Current","Trigger","Frequency","System","Advanced"],"extensions":[]})"));

  // For a person: the firmware as version and date, values with units.
  const ProgramRun plain = run({"--port", "7", "identify"});
  ASSERT_EQ(plain.rc, 0) << plain.err;
  for (const char* line : {"firmware: 3.4 of 2019-03-12\n", "branches: 1, 2\n",
                           "maximum current 1: 35.00 A\n", "serial: SN1234\n"})
    EXPECT_NE(plain.out.find(line), std::string::npos) << line << plain.out;
}

TEST_F(CliTest, ExitStatusTellsPortFromLaserFromUsage) {
  // No device for the number, and a link to a device that is not there: the device tried is
  // named.
  ProgramRun r = run({"--port", "7", "identify"});
  EXPECT_EQ(r.rc, 2);
  EXPECT_NE(r.err.find("Cannot open port: COM7."), std::string::npos) << r.err;
  EXPECT_NE(r.err.find("No device is known for this port number"), std::string::npos) << r.err;
  ports_.link(7, "/dev/ttyUSB31-absent");
  r = run({"--port", "7", "send", "r01"});  // the terminal alone says it too
  EXPECT_EQ(r.rc, 2);
  EXPECT_NE(r.err.find("Tried " + ports_.path() + "/COM7 (a link to /dev/ttyUSB31-absent): no such device."),
            std::string::npos)
      << r.err;
  ports_.unlink(7);

  qv::sim::Faults silent;
  silent.silent = true;
  startSim("gen3-2branch", silent);
  r = run({"--port", "7", "identify"});
  EXPECT_EQ(r.rc, 3) << r.err;

  // Wrong usage: one status for it, with the program's name and what was wrong.
  struct Usage {
    std::vector<std::string> args;
    const char* said;
  };
  const Usage usage[] = {
      {{"frobnicate"}, "unknown command \"frobnicate\""},
      {{"--port", "7", "set"}, "qvlaser-cli: "},
      {{"--bogus", "identify"}, "qvlaser-cli: "},
      {{"watch", "--seconds", "soon"}, "qvlaser-cli: "},
      {{"export", "x.qlp", "--csv", "--wide"}, "qvlaser-cli: "},
      {{}, "qvlaser-cli: "},
  };
  for (const Usage& u : usage) {
    r = run(u.args);
    EXPECT_EQ(r.rc, 64) << testing::PrintToString(u.args) << r.err;
    EXPECT_NE(r.err.find(u.said), std::string::npos) << r.err;
  }
  // Help shows the program's name and the defaults.
  r = run({"watch", "--help"});
  EXPECT_EQ(r.rc, 0);
  EXPECT_NE(r.out.find("qvlaser-cli watch"), std::string::npos) << r.out;
  EXPECT_NE(r.out.find("=20 "), std::string::npos) << r.out;
  EXPECT_NE(r.out.find("=1000\n"), std::string::npos) << r.out;
}

// The other two programs give the same status for wrong usage; the window says in one line that
// it needs a display.
TEST_F(CliTest, TheProgramsShareTheUsageStatusAndTheWindowNeedsADisplay) {
  const std::string sim = build_ + "/tools/sim/qvlaser-sim";
  const std::string gui = build_ + "/tools/gui/QVLaserControlv4";
  EXPECT_EQ(runProgram(sim, {"--bogus"}).rc, 64);
  EXPECT_EQ(runProgram(sim, {"--com", "7", "--profile", "nonesuch"}).rc, 64);
  if (access(gui.c_str(), X_OK) != 0) GTEST_SKIP() << "the window program is not built";
  const std::string headless = "env -u DISPLAY -u WAYLAND_DISPLAY -u QT_QPA_PLATFORM ";
  ProgramRun r = runProgram(gui, {}, headless);
  EXPECT_EQ(r.rc, 1);
  EXPECT_EQ(count(r.err, "\n"), 1) << r.err;
  EXPECT_NE(r.err.find("no display"), std::string::npos) << r.err;
  EXPECT_NE(r.err.find("qvlaser-cli"), std::string::npos) << r.err;
  r = runProgram(gui, {"--bogus"}, "QT_QPA_PLATFORM=offscreen ");
  EXPECT_EQ(r.rc, 64) << r.err;
  EXPECT_NE(r.err.find("--bogus"), std::string::npos) << r.err;
}

// The laser lost while the identification waits for its maximum currents: said, status 3.
TEST_F(CliTest, ALaserLostDuringIdentificationIsSaid) {
  startSim("gen3-2branch");
  std::thread drop([&] {
    if (sim_->waitForReceived("r67", 1, 20000)) sim_->hangUp();
  });
  qv::sim::Faults f;
  f.noAnswerTo = "r67";
  sim_->setFaults(f);
  const ProgramRun r = run({"--port", "7", "identify"});
  drop.join();
  EXPECT_EQ(r.rc, 3);
  EXPECT_NE(r.err.find("was lost during its identification: its port hung up"), std::string::npos)
      << r.err;
}

// --- The terminal ----------------------------------------------------------------------------

TEST_F(CliTest, SendShowsTheTerminalTrafficButNotThePassword) {
  startSim("gen3-2branch");
  const ProgramRun r = run({"--port", "7", "--json", "send", "r01 | w01 secret"});
  ASSERT_EQ(r.rc, 0) << r.err;
  const auto sent = r.events("sent");
  ASSERT_EQ(sent.size(), 1u) << r.out;
  EXPECT_EQ(sent[0]["text"], "r01");
  std::string received;
  for (const json& l : r.events("received")) received += l["text"].get<std::string>();
  EXPECT_EQ(received, "S/N: 1234\r\nOK\r\n");
  EXPECT_EQ(sim_->countReceived("w01 secret"), 1);
  EXPECT_EQ(sim_->countReceived("r02"), 0);  // no identification in terminal-only mode
}

TEST_F(CliTest, SendIsTypedUnlessAsIs) {
  startSim("gen3-2branch");
  // Typed into the command line, letters become lower case; pasted text goes out as it stands.
  ASSERT_EQ(run({"--port", "7", "send", "R01|W60 0"}).rc, 0);
  ASSERT_EQ(run({"--port", "7", "send", "--as-is", "R01"}).rc, 0);
  EXPECT_EQ(receivedExactly("r01"), 1);
  EXPECT_EQ(receivedExactly("w60 0"), 1);
  EXPECT_EQ(receivedExactly("R01"), 1);
  // The line is Windows-1252 on the wire: the degree sign is one byte.
  const ProgramRun r = run({"--port", "7", "--json", "send", "--as-is", "r01 \u00b0"});
  ASSERT_EQ(r.rc, 0) << r.err;
  EXPECT_EQ(receivedExactly("r01 \xB0"), 1);
  EXPECT_EQ(r.events("sent").at(0)["text"], "r01 \u00b0");
}

// --- Settings --------------------------------------------------------------------------------

TEST_F(CliTest, SetGoesThroughTheConsoleAndPrintsTheReadBack) {
  startSim("gen3-2branch");
  const ProgramRun r = run({"--port", "7", "--json", "set", "current", "1", "12.75"});
  ASSERT_EQ(r.rc, 0) << r.err;
  EXPECT_EQ(sim_->state().current[1], 12.75);
  bool readBack = false;
  for (const json& l : r.events("current")) readBack = readBack || (l["branch"] == 1 && l["value"] == 12.75);
  EXPECT_TRUE(readBack) << r.out;
  EXPECT_EQ(r.lines().front()["event"], "identity");
  EXPECT_EQ(r.lines().back(), json({{"event", "outcome"}, {"time", r.lines().back()["time"]},
                                    {"text", "current 1: 12.75 A"}}));
  EXPECT_EQ(run({"--port", "7", "set", "frequency", "1", "k"}).rc, 1);

  // A person gets one line with the value read back; the events only with --verbose.
  ProgramRun plain = run({"--port", "7", "set", "current", "1", "12.5"});
  ASSERT_EQ(plain.rc, 0) << plain.err;
  EXPECT_EQ(plain.out, "current 1: 12.50 A\n");
  EXPECT_EQ(run({"--port", "7", "set", "trigger", "2", "cw"}).out, "trigger 2: CW\n");
  // Internal is one setting of the whole laser: both branches are read back.
  EXPECT_EQ(run({"--port", "7", "set", "trigger", "1", "internal"}).out,
            "trigger 1: Internal, trigger 2: Internal\n");
  EXPECT_EQ(run({"--port", "7", "save-settings"}).out, "save-settings: done\n");
  plain = run({"--port", "7", "set", "--verbose", "current", "2", "7"});
  ASSERT_EQ(plain.rc, 0) << plain.err;
  bool shown = false;
  std::istringstream lines(plain.out);
  for (std::string l; std::getline(lines, l);) shown = shown || afterLocalTime(l) == "current 2: 7.00 A";
  EXPECT_TRUE(shown) << plain.out;
  EXPECT_EQ(plain.out.substr(plain.out.rfind('\n', plain.out.size() - 2) + 1),
            "current 2: 7.00 A\n");
  // A failure is said on stderr, and the value read back still shows.
  plain = run({"--port", "7", "set", "current", "1", "99"});
  EXPECT_EQ(plain.rc, 1);
  EXPECT_EQ(plain.err, "w61 99.00: the laser answered ERROR\n");
  EXPECT_EQ(plain.out, "current 1: 12.50 A\n");
}

// Only what the console's layout shows for the laser can be set; the rest is refused before
// anything goes out, with what the laser offers instead.
TEST_F(CliTest, SetRefusesControlsTheConsoleDoesNotShow) {
  struct Case {
    const char* profile;
    std::vector<std::string> args;
    const char* said;  // on stderr; nullptr: accepted
  };
  const Case cases[] = {
      {"gen3-2branch", {"regulator", "on"}, "This laser has no power regulator.\n"},
      {"gen3-2branch", {"regulator-level", "50"}, "This laser has no power regulator.\n"},
      {"gen3-2branch",
       {"trigger", "2", "hv-on"},
       "This laser has no hv-on button for branch 2; it offers trigger 1 internal|external|cw "
       "and trigger 2 internal|external|cw.\n"},
      {"gen3-2branch", {"trigger", "1", "hv-on"}, "This laser has no hv-on button for branch 1;"},
      {"gen3-2branch",
       {"current", "3", "5"},
       "This laser has no current field for branch 3; it offers current 1 and 2.\n"},
      {"gen3-2branch",
       {"frequency", "2", "1k"},
       "This laser has no frequency field 2; it offers frequency 1.\n"},
      {"gen3-2branch", {"pulse-rate", "1k"}, "This laser has no pulse picker.\n"},
      {"gen3-picker", {"trigger", "1", "hv-on"}, nullptr},
      {"gen3-picker", {"current", "2", "5"}, "it offers current 1.\n"},
      {"gen3-picker", {"trigger", "2", "cw"}, "it offers trigger 1 internal|external|cw|hv-on.\n"},
      // A rate beyond the laser's periods is not replaced by the nearest one it allows.
      {"gen3-picker", {"pulse-rate", "10k"},
       "The pulse rate 10.00kHz is below the lowest rate this laser allows, 100.00kHz; nothing "
       "was sent.\n"},
      {"gen3-picker", {"pulse-rate", "50M"},
       "The pulse rate 50.00MHz is above the highest rate this laser allows, 20.00MHz; nothing "
       "was sent.\n"},
      {"gen3-picker", {"pulse-rate", "1M"}, nullptr},
      {"gen3-2branch", {"current", "1", "-5"},
       "'-5' is not a valid current: a nominal current cannot be negative\n"},
      {"gen3-2branch", {"all-currents", "-5"},
       "'-5' is not a valid current: a nominal current cannot be negative\n"},
      // "w71" sets the frequency of this laser: there is no HV On.
      {"gen3-single", {"trigger", "2", "cw"}, "it offers trigger 1 internal|external|cw.\n"},
      {"gen3-single", {"trigger", "1", "hv-on"}, "This laser has no hv-on button for branch 1;"},
      {"gen3-single", {"current", "2", "5"}, nullptr},
      {"gen3-4branch", {"current", "4", "5"}, "it offers current 1, 2 and 3.\n"},
      {"gen3-4branch", {"current", "3", "5"}, nullptr},
      {"gen2", {"all-currents", "5"}, "This laser has no current fields.\n"},
      {"gen2",
       {"current", "1", "5"},
       "This laser has no current field for branch 1; it has none.\n"},
  };
  std::string running;
  for (const Case& c : cases) {
    SCOPED_TRACE(c.profile + (" " + testing::PrintToString(c.args)));
    if (running != c.profile) {
      startSim(c.profile);
      running = c.profile;
    }
    sim_->clearReceived();
    std::vector<std::string> args = {"--port", "7", "set"};
    args.insert(args.end(), c.args.begin(), c.args.end());
    const ProgramRun r = run(args);
    int writes = 0;
    for (const std::string& cmd : sim_->received()) writes += cmd[0] == 'w';
    if (!c.said) {
      EXPECT_EQ(r.rc, 0) << r.err;
      EXPECT_GT(writes, 0);
      continue;
    }
    EXPECT_EQ(r.rc, 1);
    EXPECT_NE(r.err.find(c.said), std::string::npos) << r.err;
    EXPECT_EQ(writes, 0);  // refused before anything went out
  }
}

// --- Recording and export --------------------------------------------------------------------

TEST_F(CliTest, RecordThenExport) {
  startSim("gen3-picker");
  const std::string file = tmp_.file("rec.qlp");
  const ProgramRun rec = run({"--port", "7", "--json", "record", file, "--seconds", "2"});
  ASSERT_EQ(rec.rc, 0) << rec.err;
  const json summary = json::parse(rec.out);
  EXPECT_EQ(lineError(summary), "");
  EXPECT_EQ(summary["event"], "recording");
  EXPECT_EQ(summary["file"], file);
  EXPECT_EQ(summary["end"], "time up");
  EXPECT_GT(summary["samples"].get<int>(), 0);
  EXPECT_GE(summary["chunks"].get<int>(), 1);
  EXPECT_EQ(summary["bytes"].get<size_t>(), slurp(file).size());
  expectStopTexts();

  const ProgramRun exp = run({"--json", "export", file});
  ASSERT_EQ(exp.rc, 0) << exp.err;
  const json data = json::parse(exp.out);
  EXPECT_EQ(data["header"]["head_serial"], 2210);
  EXPECT_EQ(data["header"]["laser_serial"], 2210);
  ASSERT_EQ(data["samples"].size(), summary["samples"].get<size_t>());
  const json& first = data["samples"][0];
  EXPECT_EQ(first["time_ms"].get<int64_t>(),
            data["header"]["start_time_ms"].get<int64_t>() + first["offset_ms"].get<int64_t>());

  const ProgramRun csv = run({"export", file, "--csv"});
  ASSERT_EQ(csv.rc, 0);
  EXPECT_EQ(csv.out.rfind("time_ms,offset_ms,code,value\n", 0), 0u);

  // The wide form: operator names, one row per polling cycle, mostly filled: a spreadsheet plots
  // it at once.
  const auto table = [](const std::string& text) {
    std::vector<std::vector<std::string>> rows;
    std::istringstream in(text);
    for (std::string line; std::getline(in, line);) {
      std::vector<std::string> cells;
      std::istringstream l(line);
      for (std::string c; std::getline(l, c, ',');) cells.push_back(c);
      if (!line.empty() && line.back() == ',') cells.push_back("");
      rows.push_back(cells);
    }
    return rows;
  };
  const ProgramRun wide = run({"export", file, "--wide"});
  ASSERT_EQ(wide.rc, 0) << wide.err;
  const auto rows = table(wide.out);
  ASSERT_GE(rows.size(), 3u) << wide.out;  // the header and at least two cycles
  const std::string head = wide.out.substr(0, wide.out.find('\n'));
  EXPECT_EQ(head.rfind("time (UTC),", 0), 0u) << head;
  EXPECT_NE(head.find(",state"), std::string::npos) << head;
  EXPECT_NE(head.find(",current 1 (A)"), std::string::npos) << head;
  size_t filled = 0, cells = 0;
  for (size_t i = 1; i + 1 < rows.size(); ++i) {  // the whole cycles, not the last one
    ASSERT_EQ(rows[i].size(), rows[0].size()) << wide.out;
    for (size_t c = 1; c < rows[i].size(); ++c) filled += !rows[i][c].empty();
    cells += rows[i].size() - 1;
  }
  EXPECT_GT(filled * 10, cells * 8) << wide.out;  // nearly every quantity in every cycle
  // Resampled: a row every 200 ms on whole multiples of it.
  const ProgramRun every = run({"export", file, "--wide", "--interval", "200"});
  ASSERT_EQ(every.rc, 0) << every.err;
  const auto resampled = table(every.out);
  ASSERT_GE(resampled.size(), 7u);
  for (size_t i = 1; i < resampled.size(); ++i)
    EXPECT_TRUE(hasShape(resampled[i][0], "9999-99-99T99:99:99.999Z") &&
                resampled[i][0].substr(20) == std::string(1, resampled[i][0][20]) + "00Z" &&
                (resampled[i][0][20] - '0') % 2 == 0)
        << resampled[i][0];
  EXPECT_EQ(run({"export", tmp_.file("missing.qlp")}).rc, 1);

  // A flipped byte: what can be read is printed, the skipped bytes are named, the status says so.
  std::string damaged = slurp(file);
  damaged[44 + 2 + 10] ^= 0x10;
  const std::string bad = tmp_.file("bad.qlp");
  writeFile(bad, damaged);
  const ProgramRun part = run({"--json", "export", bad});
  EXPECT_EQ(part.rc, 4);
  EXPECT_NE(part.err.find("skipped"), std::string::npos) << part.err;
  const json partly = json::parse(part.out);
  ASSERT_GE(partly["skipped"].size(), 1u);
  EXPECT_EQ(partly["skipped"][0]["from"], 44);
  EXPECT_LT(partly["samples"].size(), data["samples"].size());
  // A folder is not a recording, and says so.
  const ProgramRun folder = run({"export", tmp_.path()});
  EXPECT_EQ(folder.rc, 1);
  EXPECT_NE(folder.err.find("is a folder"), std::string::npos) << folder.err;
}

TEST_F(CliTest, RecordRefusesToOverwriteUnlessForced) {
  startSim("gen3-2branch");
  const std::string file = tmp_.file("kept.qlp");
  writeFile(file, "an earlier recording");
  ProgramRun r = run({"--port", "7", "record", file, "--seconds", "0.5"});
  EXPECT_EQ(r.rc, 1);
  EXPECT_NE(r.err.find("exists; give --force to overwrite it"), std::string::npos) << r.err;
  EXPECT_EQ(slurp(file), "an earlier recording");
  EXPECT_TRUE(sim_->received().empty());  // refused before the port was opened
  r = run({"--port", "7", "record", tmp_.path(), "--seconds", "0.5"});
  EXPECT_EQ(r.rc, 1);
  EXPECT_NE(r.err.find("is a folder"), std::string::npos) << r.err;
  r = run({"--port", "7", "record", file, "--seconds", "0.5", "--force"});
  EXPECT_EQ(r.rc, 0) << r.err;
  EXPECT_EQ(slurp(file).rfind("QuorvaneLaserParams", 0), 0u);
}

TEST_F(CliTest, ARecordingThatCannotStartSaysWhyOnce) {
  startSim("gen3-2branch");
  const ProgramRun r = run({"--port", "7", "record", tmp_.file("no/such/folder/rec.qlp")});
  EXPECT_EQ(r.rc, 1);
  const size_t first = r.err.find("Cannot record into");
  ASSERT_NE(first, std::string::npos) << r.err;
  EXPECT_EQ(r.err.find("Cannot record into", first + 1), std::string::npos) << r.err;
}

// An interrupt (Ctrl-C, SIGTERM, or SIGHUP when the session drops) ends an open-ended recording
// as its normal end does: the three stop texts reach the laser, the last chunk is written, the
// summary is printed, status 0.
TEST_F(CliTest, AnInterruptEndsARecordingAsItsNormalEnd) {
  startSim("gen3-2branch");
  for (const int sig : {SIGINT, SIGTERM, SIGHUP}) {
    SCOPED_TRACE(strsignal(sig));
    sim_->clearReceived();
    const std::string file = tmp_.file("run-" + std::to_string(sig) + ".qlp");
    auto p = spawn({"--port", "7", "--json", "record", file, "--seconds", "0"});
    // The recording's reads (the monitor current) have begun.
    ASSERT_TRUE(sim_->waitForReceived("r53", 3, 20000));
    p->signal(sig);
    const ProgramRun r = p->wait();
    EXPECT_EQ(r.signal, 0);
    ASSERT_EQ(r.rc, 0) << r.err;
    expectStopTexts();
    const json summary = json::parse(r.out);
    EXPECT_EQ(summary["end"], "interrupted");
    // Every sample is in the file and it reads to its end: the last chunk was written.
    const ProgramRun exp = run({"--json", "export", file});
    ASSERT_EQ(exp.rc, 0) << exp.err;
    EXPECT_EQ(json::parse(exp.out)["samples"].size(), summary["samples"].get<size_t>());
    EXPECT_GT(summary["samples"].get<size_t>(), 0u);
  }
}

// A second interrupt quits at once, even while the stop waits for a laser that went silent.
TEST_F(CliTest, ASecondInterruptQuitsAtOnce) {
  startSim("gen3-2branch");
  auto p = spawn({"--port", "7", "record", tmp_.file("twice.qlp"), "--seconds", "0"});
  ASSERT_TRUE(sim_->waitForReceived("r53", 2, 20000));
  qv::sim::Faults silent;
  silent.silent = true;
  sim_->setFaults(silent);  // the stop would now wait for every text's time-out
  p->signal(SIGINT);
  // Two signals sent at once would be one: wait until the first has been taken.
  ASSERT_TRUE(p->waitUntilDelivered(SIGINT));
  p->signal(SIGINT);
  const ProgramRun r = p->wait();
  EXPECT_EQ(r.signal, SIGINT) << r.rc << r.err;
}

// Any other command that holds the laser ends on an interrupt with 128 + the signal's number,
// after it closed the port.
TEST_F(CliTest, AnInterruptedWatchEndsNormallyAndASendWithTheSignalsStatus) {
  startSim("gen3-2branch");
  auto watch = spawn({"--port", "7", "--json", "watch", "--seconds", "0"});
  ASSERT_TRUE(sim_->waitForReceived("r61", 4, 20000));
  watch->signal(SIGHUP);
  ProgramRun r = watch->wait();
  EXPECT_EQ(r.rc, 0) << r.err;
  ASSERT_EQ(r.events("disconnected").size(), 1u) << r.out;
  EXPECT_EQ(r.events("disconnected")[0]["reason"], "closed");

  qv::sim::Faults slow;
  slow.noAnswerTo = "r02";  // the answer never comes: send waits for it
  sim_->setFaults(slow);
  sim_->clearReceived();
  auto send = spawn({"--port", "7", "send", "r02"});
  ASSERT_TRUE(sim_->waitForReceived("r02", 1, 20000));
  send->signal(SIGTERM);
  r = send->wait();
  EXPECT_EQ(r.rc, 128 + SIGTERM) << r.err;
}

// A laser that goes silent, or a port that hangs up, while it is recorded: status 3 and the
// reason on stderr; the file keeps what was recorded.
TEST_F(CliTest, ARecordingThatLostItsLaserSaysWhy) {
  struct Case {
    bool hangUp;
    const char* said;
  };
  for (const Case c : {Case{false, "The laser stopped answering "},
                       Case{true, "The connection to the laser ended "}}) {
    SCOPED_TRACE(c.said);
    startSim("gen3-2branch");
    std::thread fault([&] {
      if (!sim_->waitForReceived("r53", 2, 20000)) return;
      if (c.hangUp) {
        sim_->hangUp();
      } else {
        qv::sim::Faults silent;
        silent.silent = true;
        sim_->setFaults(silent);
      }
    });
    const std::string file = tmp_.file(c.hangUp ? "hung.qlp" : "silent.qlp");
    const ProgramRun r = run({"--port", "7", "record", file, "--seconds", "5"});
    fault.join();
    EXPECT_EQ(r.rc, 3) << r.err;
    EXPECT_NE(r.err.find(c.said), std::string::npos) << r.err;
    if (c.hangUp) {
      EXPECT_NE(r.err.find("(its port hung up)"), std::string::npos) << r.err;
      EXPECT_NE(r.out.find("end: connection ended"), std::string::npos) << r.out;
    }
    const ProgramRun exp = run({"--json", "export", file});
    EXPECT_EQ(exp.rc, 0) << exp.err;
  }
}

TEST_F(CliTest, CatalogueAsIdentificationBuildsIt) {
  const ProgramRun r = run({"--json", "catalogue", "--generation", "3", "--variant", "picker"});
  ASSERT_EQ(r.rc, 0) << r.err;
  const json list = json::parse(r.out);
  ASSERT_GT(list.size(), 40u);
  EXPECT_EQ(list[0], json::parse(R"({"index":0,"command":"lcWaitBeforeNext","subid":0,
      "cmd":"WAIT","pattern":"","groups":[-1,1],"line_count":1,
      "description":"Wait before next command"})"));
  bool picker = false;
  for (const json& e : list) picker = picker || e["command"] == "lcSetPulseCount";
  EXPECT_TRUE(picker);
  EXPECT_EQ(run({"catalogue", "--generation", "4"}).rc, 64);
}

// --- Ports -----------------------------------------------------------------------------------

// Tab after --port lists the ports from the port enumeration alone: nothing is written to any
// port and no line setting changes (a probe would send "r01" at 57600 baud to every instrument).
TEST_F(CliTest, TheCompletionAndPortsNoProbeTouchNoPort) {
  qv::test::PtyPeer other;  // another instrument, at 9600 baud with two stop bits
  other.linkAs(ports_.path(), 3);
  const termios before = other.slaveTermios();

  ProgramRun r = run({"--json", "ports", "--no-probe"});
  ASSERT_EQ(r.rc, 0) << r.err;
  EXPECT_EQ(json::parse(r.out),
            json::parse(R"([{"text":"COM3","port":3,"device":")" + ports_.path() +
                        R"(/COM3","target":")" + other.slavePath() + R"("}])"));
  const std::string completion = QV_SOURCE_DIR "/data/completion/qvlaser-cli";
  const std::string script =
      "source /usr/share/bash-completion/bash_completion; source " + quote(completion) +
      "; PATH=" + quote(std::filesystem::path(exe_).parent_path().string()) +
      ":$PATH; COMP_WORDS=(qvlaser-cli --port ''); COMP_CWORD=2; COMP_LINE='qvlaser-cli --port ';"
      " COMP_POINT=${#COMP_LINE}; _qvlaser_cli; echo \"${COMPREPLY[*]}\"";
  if (access("/usr/share/bash-completion/bash_completion", R_OK) == 0) {
    r = runProgram("/bin/bash", {"-c", script});
    EXPECT_EQ(r.out, "3\n") << r.err;
  }
  std::this_thread::sleep_for(std::chrono::milliseconds(200));  // anything written has arrived
  EXPECT_EQ(other.allReceived(), "");
  const termios after = other.slaveTermios();
  EXPECT_EQ(cfgetospeed(&after), cfgetospeed(&before));
  EXPECT_EQ(after.c_cflag, before.c_cflag);

  // The probe itself does write (so the check above would see it), and shows the device.
  r = run({"ports"});
  ASSERT_EQ(r.rc, 0) << r.err;
  EXPECT_EQ(r.out, "COM3  " + ports_.path() + "/COM3 -> " + other.slavePath() + "\n");
  EXPECT_NE(other.allReceived().find("r01\r"), std::string::npos);
}

// --- Watching --------------------------------------------------------------------------------

TEST_F(CliTest, WatchStreamsEventsAndEndsWhenTheLaserStaysAway) {
  qv::sim::Faults f;
  f.hangUpAfterMs = 1500;
  startSim("gen3-2branch", f);
  const ProgramRun r = run({"--port", "7", "--json", "watch", "--seconds", "60", "--reconnect-wait",
                            "300", "--detect-interval", "50"});
  EXPECT_EQ(r.rc, 3) << r.err;
  EXPECT_NE(r.err.find("disconnected (its port hung up) and did not come back"), std::string::npos)
      << r.err;
  const auto lines = r.lines();
  ASSERT_GT(lines.size(), 2u);
  EXPECT_EQ(lines[0]["event"], "identity");
  EXPECT_EQ(lines[0]["serial_label"], "SN1234");
  EXPECT_FALSE(r.events("status").empty());
  const auto gone = r.events("disconnected");
  ASSERT_FALSE(gone.empty());
  EXPECT_EQ(gone.front()["reason"], "port hung up");
}

// The port lost in the middle of the first identification, the laser back a second later: watch
// keeps trying as automatic detection does, until its identification time-out.
TEST_F(CliTest, WatchKeepsTryingThroughItsFirstIdentification) {
  startSim("gen3-2branch");
  std::thread lose([&] {
    if (!sim_->waitForReceived("r02", 1, 20000)) return;
    sim_->hangUp();
    std::this_thread::sleep_for(std::chrono::seconds(1));
    sim_->comeBack();
  });
  const ProgramRun r = run({"--port", "7", "--json", "watch", "--seconds", "1",
                            "--detect-interval", "300"});
  lose.join();
  ASSERT_EQ(r.rc, 0) << r.err;
  EXPECT_EQ(r.lines().at(0)["event"], "identity");
  EXPECT_EQ(r.lines().at(0)["serial"], 1234);
  // The attempts in between are in the stream, after the identity.
  EXPECT_FALSE(r.events("port_failed").empty() && r.events("disconnected").empty()) << r.out;
}

// Plain watch prints what changes, for a person: local time, operator terms and units; --all
// prints every event.
TEST_F(CliTest, PlainWatchPrintsWhatChanges) {
  startSim("gen3-2branch");
  // Once the polling has begun, branch 1's current changes.
  std::thread change([&] {
    if (sim_->waitForReceived("r61", 6, 20000))
      sim_->modify([](qv::sim::LaserState& st) { st.current[1] = 20.0; });
  });
  const ProgramRun r = run({"--port", "7", "watch", "--seconds", "3"});
  change.join();
  ASSERT_EQ(r.rc, 0) << r.err;
  EXPECT_EQ(r.out.find("answer"), std::string::npos) << r.out;
  EXPECT_NE(r.out.find("firmware: 3.4 of 2019-03-12\n"), std::string::npos) << r.out;
  std::vector<std::string> branch1;
  bool status = false;
  std::istringstream in(r.out);
  for (std::string l; std::getline(in, l);) {
    const std::string text = afterLocalTime(l);
    if (text.rfind("current 1: ", 0) == 0) branch1.push_back(text);
    status = status || text == "status: connected, laser head connected";
  }
  EXPECT_EQ(branch1, (std::vector<std::string>{"current 1: 12.50 A", "current 1: 20.00 A"}))
      << r.out;
  EXPECT_TRUE(status) << r.out;

  const ProgramRun all = run({"--port", "7", "watch", "--seconds", "1", "--all"});
  ASSERT_EQ(all.rc, 0) << all.err;
  EXPECT_NE(all.out.find("  answer to r99 (state)\n"), std::string::npos) << all.out;

  // While the laser is away, automatic detection fails at every interval; that is said once.
  qv::sim::Faults away;
  away.hangUpAfterMs = 1500;
  away.comeBackAfterMs = 500;
  sim_->setFaults(away);
  const ProgramRun lost = run({"--port", "7", "watch", "--seconds", "5", "--detect-interval", "50",
                               "--reconnect-wait", "8000"});
  ASSERT_EQ(lost.rc, 0) << lost.err;
  EXPECT_EQ(count(lost.out, "  cannot open COM7"), 1) << lost.out;
  EXPECT_EQ(count(lost.out, "  connected: SN1234"), 2) << lost.out;
}

// Every line of the JSON stream follows the shape the manual page documents (made from the same
// table), and what happens during the identification is not lost.
TEST_F(CliTest, EveryJsonLineFollowsTheDocumentedShape) {
  std::vector<ProgramRun> runs;
  startSim("gen3-picker");
  sim_->setErrors({1042, 17});
  sim_->setWarnings({8001});
  const std::string ext = extensionFolder();
  runs.push_back(run({"--port", "7", "--json", "--extensions", ext, "watch", "--seconds", "1.5"}));
  // The regulator's state is read during the setup: it follows the identity, never lost.
  EXPECT_EQ(runs.back().events("regulator").size(), 1u) << runs.back().out;
  const auto errors = runs.back().events("errors");
  ASSERT_FALSE(errors.empty()) << runs.back().out;
  EXPECT_EQ(errors.front()["errors"].size(), 2u);
  EXPECT_EQ(errors.front()["errors"][0]["code"], 1042);
  runs.push_back(run({"--port", "7", "--json", "watch", "--seconds", "0.5", "--all"}));
  runs.push_back(run({"--port", "7", "--json", "set", "regulator-level", "40"}));
  runs.push_back(run({"--port", "7", "--json", "clear-error"}));
  sim_->setErrors({});
  runs.push_back(run({"--port", "7", "--json", "set", "laser", "on"}));
  runs.push_back(run({"--port", "7", "--json", "send", "r01"}));
  runs.push_back(run({"--port", "7", "--json", "record", tmp_.file("shape.qlp"), "--seconds", "0.5"}));
  runs.push_back(run({"--port", "7", "--json", "identify"}));
  runs.push_back(run({"--port", "8", "--json", "watch", "--timeout", "300"}));  // no port
  std::set<std::string> seen;
  for (const ProgramRun& r : runs) {
    for (const json& line : r.lines()) {
      EXPECT_EQ(lineError(line), "") << line;
      seen.insert(line.value("event", ""));
    }
  }
  for (const char* e : {"identity", "connected", "status", "errors", "warnings", "laser", "current",
                        "max_current", "frequency", "trigger_mode", "pulse_rate", "regulator_level",
                        "regulator", "answer", "extension_caption", "outcome", "sent", "received",
                        "recording", "disconnected", "port_failed", "errors_cleared"})
    EXPECT_TRUE(seen.count(e)) << e << " was not printed";

  // The manual page lists every event of the table.
  const std::string page = slurp(build_ + "/package-files/qvlaser-cli.1");
  ASSERT_FALSE(page.empty());
  EXPECT_EQ(page.find("@QV_"), std::string::npos);
  for (const json& e : eventTable()["events"])
    EXPECT_NE(page.find(".B " + e["event"].get<std::string>() + "\n"), std::string::npos)
        << e["event"];
}

// --- Extension windows and the program's folder ----------------------------------------------

TEST_F(CliTest, ExtensionWindowsOpenForTheLaserTheyNameWithTheirStartUpReply) {
  startSim("gen3-2branch");
  const ProgramRun r =
      run({"--port", "7", "--json", "--extensions", extensionFolder(), "identify"});
  ASSERT_EQ(r.rc, 0) << r.err;
  // The caption is the one the reply to the window's start-up command gave, not the empty one
  // of a window that has just opened.
  EXPECT_EQ(
      json::parse(r.out)["extensions"],
      json::parse(
          R"([{"file":"p\u00fcmp.ext","name":"Pump\u00b0 $1","caption":"Pump\u00b0 1234"}])"));
  EXPECT_EQ(receivedExactly("R01"), 1);  // other.ext, for serial 555, sent nothing
}

TEST_F(CliTest, WatchReportsExtensionTextsWhenTheWindowReopens) {
  qv::sim::Faults f;
  f.hangUpAfterMs = 1500;
  f.comeBackAfterMs = 300;
  startSim("gen3-2branch", f);
  const ProgramRun r =
      run({"--port", "7", "--json", "--extensions", extensionFolder(), "watch", "--seconds", "10",
           "--detect-interval", "50", "--reconnect-wait", "8000"});
  ASSERT_EQ(r.rc, 0) << r.err;
  const auto lines = r.lines();
  ASSERT_FALSE(lines.empty());
  EXPECT_EQ(lines[0]["extensions"][0]["caption"], "Pump\u00b0 1234");
  // The window closes with the connection and opens again with the next one; its texts are
  // printed when its start-up reply sets them, and only then (the polling changes nothing).
  std::vector<json> texts;
  int connections = 0;
  for (json l : lines) {
    const std::string event = l.value("event", "");
    if (event == "connected") ++connections;
    if (event.rfind("extension_", 0) == 0) {
      l.erase("time");
      texts.push_back(l);
    }
  }
  EXPECT_EQ(connections, 2) << r.out;
  // The first window's texts came during the identification: they follow the identity.
  const json caption = json::parse(
      R"({"event":"extension_caption","file":"p\u00fcmp.ext","caption":"Pump\u00b0 1234"})");
  const json label =
      json::parse(R"({"event":"extension_label","file":"p\u00fcmp.ext","text":"<1234>"})");
  EXPECT_EQ(texts, (std::vector<json>{caption, label, caption, label}));
}

TEST_F(CliTest, ProgramFolderGivesThePortAndTheExtensionFiles) {
  startSim("gen3-2branch");
  const std::string exe = programCopy();
  const std::string folder = std::filesystem::path(exe).parent_path().string();
  writeFile(folder + "/QVLaserControlv4.ini", "[Laser]\nPort=9\n");
  EXPECT_NE(runProgram(exe, {"--help"}).out.find("QVLaserControlv4.ini"), std::string::npos);
  writeFile(folder + "/pump.ext", pumpExtension("1234"));
  // The simulator answers on COM7 only; the settings file names COM9.
  struct Case {
    std::vector<std::string> args;
    int port;  // the port the program used
  };
  const Case cases[] = {
      {{}, 9},                       // the settings file
      {{"-PORT:7"}, 7},              // the window's command line beats the file
      {{"/port:7"}, 7},              // any case, either switch character
      {{"-PORT:7", "-PORT:x5"}, 7},  // an unusable form is ignored
      {{"-PORT:x5"}, 9},
      {{"-PORT:7", "--port", "9"}, 9},  // --port wins, wherever it stands
      {{"--port", "7", "/PORT:9"}, 7},
  };
  for (const Case& c : cases) {
    std::vector<std::string> args = c.args;
    args.insert(args.end(), {"--json", "identify"});
    const ProgramRun r = runProgram(exe, args);
    SCOPED_TRACE(testing::PrintToString(c.args));
    if (c.port == 9) {
      EXPECT_EQ(r.rc, 2);
      EXPECT_NE(r.err.find("Cannot open port: COM9."), std::string::npos) << r.err;
      continue;
    }
    ASSERT_EQ(r.rc, 0) << r.err;
    const json id = json::parse(r.out);
    EXPECT_EQ(id["port"], 7);
    ASSERT_EQ(id["extensions"].size(), 1u);  // found beside the program without --extensions
    EXPECT_EQ(id["extensions"][0]["caption"], "Pump\u00b0 1234");
  }
}

}  // namespace
