// qvlaser-tango end to end: the server program against virtual lasers, registered in a real Tango
// database, used by a python3-tango client as any Tango client would.
#include <gtest/gtest.h>
#include <signal.h>

#include <fstream>
#include <iostream>

#include "TangoFixture.h"
#include "engine/Simulator.h"
#include "recording/ParamFileReader.h"

namespace {

using qv::test::eventually;
using qv::test::json;
using qv::test::ServerProcess;
using qv::test::TangoClient;
using qv::test::TangoDatabase;

// One client for the whole program, started once the database is up.
TangoClient* gClient = nullptr;

class Environment : public testing::Environment {
 public:
  void TearDown() override {
    delete gClient;
    gClient = nullptr;
    TangoDatabase::shutdown();
  }
};
const auto* const kEnvironment = testing::AddGlobalTestEnvironment(new Environment);

TangoClient* client() {
  if (!gClient && TangoDatabase::instance()) gClient = new TangoClient;
  return gClient;
}

std::vector<std::string> writesTo(const qv::sim::Simulator& sim) {
  std::vector<std::string> w;
  for (const std::string& c : sim.received())
    if (!c.empty() && c[0] == 'w') w.push_back(c);
  return w;
}

bool has(const std::vector<std::string>& names, const std::string& name) {
  return std::find(names.begin(), names.end(), name) != names.end();
}

// A server with its lasers, each a virtual laser on its own port.
struct Bench {
  struct Laser {
    std::string device;
    std::unique_ptr<qv::sim::Simulator> sim;
    int port = 0;
  };
  qv::test::PortsDir ports;
  qv::test::TempDir dir;
  std::vector<Laser> lasers;
  std::unique_ptr<ServerProcess> server;

  // What the server said, when something failed.
  ~Bench() {
    if (testing::Test::HasFailure() && server) std::cerr << "server log:\n" << server->log() << std::endl;
  }

  // profiles: device name -> (profile, extra properties).
  bool start(const std::string& instance,
             const std::vector<std::tuple<std::string, std::string, json>>& devices) {
    std::map<std::string, json> registered;
    int port = 20;
    for (const auto& [name, profile, extra] : devices) {
      qv::sim::Config config;
      config.profile = profile;
      auto sim = std::make_unique<qv::sim::Simulator>(config);
      if (!sim->start(++port, ports.path())) return false;
      json properties = extra.is_object() ? extra : json::object();
      properties["Port"] = port;
      registered[name] = properties;
      lasers.push_back({name, std::move(sim), port});
    }
    server = std::make_unique<ServerProcess>(*client(), instance, registered, dir.path());
    return server->waitUp();
  }
  std::string state(const std::string& dev) {
    const json a = client()->read(dev, "State");
    return a.contains("value") ? a["value"].get<std::string>() : "";
  }
  bool stateIs(const std::string& dev, const std::string& state, int ms = 15000) {
    return eventually([&] { return this->state(dev) == state; }, ms);
  }
  std::vector<std::string> attributes(const std::string& dev) {
    return client()->call({{"op", "attributes"}, {"dev", dev}})["names"].get<std::vector<std::string>>();
  }
  // Waits until an event of the subscription satisfies pred.
  bool eventSeen(int id, const std::function<bool(const json&)>& pred, int ms = 15000) {
    return eventually(
        [&] {
          for (const json& e : client()->events(id))
            if (pred(e)) return true;
          return false;
        },
        ms);
  }
};

class TangoServer : public testing::Test {
 protected:
  void SetUp() override {
    if (!client()) GTEST_SKIP() << TangoDatabase::why();
  }
};

// --- Two lasers of different kinds in one server -----------------------------------------------

class TwoLasers : public TangoServer {
 protected:
  static void SetUpTestSuite() {
    if (!client()) return;
    bench_ = new Bench;
    ok_ = bench_->start("two", {{kTwoBranch, "gen3-2branch", json::object()},
                                {kPicker, "gen3-picker", {{"AllowRawCommands", "true"}}}});
  }
  static void TearDownTestSuite() {
    delete bench_;
    bench_ = nullptr;
  }
  void SetUp() override {
    TangoServer::SetUp();
    if (IsSkipped()) return;
    ASSERT_TRUE(ok_) << (bench_->server ? bench_->server->log() : "no simulator");
    // Whatever a test switched on is off again for the next.
    client()->command(kTwoBranch, "LaserOff");
    ASSERT_TRUE(bench_->stateIs(kTwoBranch, "OFF")) << bench_->server->log();
    ASSERT_TRUE(bench_->stateIs(kPicker, "OFF")) << bench_->server->log();
  }
  Bench& b() { return *bench_; }
  qv::sim::Simulator& sim(int i) { return *bench_->lasers[i].sim; }

  static constexpr const char* kTwoBranch = "test/qvlaser/twobranch";
  static constexpr const char* kPicker = "test/qvlaser/picker";
  static inline Bench* bench_ = nullptr;
  static inline bool ok_ = false;
};

TEST_F(TwoLasers, AttributesFollowWhatEachLaserHas) {
  const auto two = b().attributes(kTwoBranch), picker = b().attributes(kPicker);
  for (const char* a : {"current1", "current2", "maxCurrent2", "frequency1", "triggerMode1",
                        "triggerMode2", "serialNumber", "errorCodes", "errorTexts", "warmUp"})
    EXPECT_TRUE(has(two, a)) << a;
  for (const char* a : {"pulseRate", "regulatorLevel", "protectionPulseRange", "current3"})
    EXPECT_FALSE(has(two, a)) << a;
  for (const char* a : {"current1", "pulseRate", "regulatorLevel", "regulatorOn",
                        "protectionCurrentLimit2", "protectionRates"})
    EXPECT_TRUE(has(picker, a)) << a;
  for (const char* a : {"current2", "triggerMode2"}) EXPECT_FALSE(has(picker, a)) << a;

  const json current = client()->call({{"op", "config"}, {"dev", kTwoBranch}, {"attr", "current2"}});
  EXPECT_EQ(current["unit"], "A");
  EXPECT_EQ(current["label"], "Current 2");
  EXPECT_EQ(current["min_value"], "0");
  EXPECT_TRUE(eventually([&] {
    return client()->call({{"op", "config"}, {"dev", kTwoBranch}, {"attr", "current2"}})["max_value"] == "35";
  }));
  const json trigger = client()->call({{"op", "config"}, {"dev", kTwoBranch}, {"attr", "triggerMode1"}});
  EXPECT_EQ(trigger["enum_labels"], json({"Internal", "External", "CW", "ext-LVDS", "G-BNC", "G-LVDS",
                                          "nop", "HV On", "Error"}));
  EXPECT_EQ(client()->read(kTwoBranch, "serialNumber")["value"], 1234);
  EXPECT_EQ(client()->read(kTwoBranch, "Status")["value"], "Laser SN1234 off.");
  EXPECT_EQ(client()->read(kPicker, "protectionPulseRange")["value"], json({200, 40, 10}));
  // The raw command is for the expert level.
  const json commands = client()->call({{"op", "commands"}, {"dev", kPicker}})["commands"];
  for (const json& c : commands) {
    const bool raw = c["name"] == "Send" || c["name"] == "ServicePassword";
    EXPECT_EQ(c["level"], raw ? "EXPERT" : "OPERATOR") << c.dump();
  }
}

TEST_F(TwoLasers, WritesGoOutAsTheConsoleSendsThemAndComeBackAsEvents) {
  const int id = client()->subscribe(kTwoBranch, "current2");
  ASSERT_GE(id, 0);
  sim(0).clearReceived();
  EXPECT_EQ(client()->write(kTwoBranch, "current2", 12.5), json::object());
  EXPECT_TRUE(b().eventSeen(id, [](const json& e) { return e.value("value", json()) == 12.5; }));
  EXPECT_EQ(writesTo(sim(0)), std::vector<std::string>{"w62 12.50"});
  EXPECT_EQ(client()->read(kTwoBranch, "current2")["value"], 12.5);

  // A change the laser reports (not asked through Tango) reaches the subscriber.
  sim(0).modify([](qv::sim::LaserState& s) { s.current[2] = 17.25; });
  EXPECT_TRUE(b().eventSeen(id, [](const json& e) { return e.value("value", json()) == 17.25; }));
  // And State follows the laser, by events as well.
  const int state = client()->subscribe(kTwoBranch, "State");
  EXPECT_EQ(client()->command(kTwoBranch, "LaserOn"), json::object());
  EXPECT_TRUE(b().eventSeen(state, [](const json& e) { return e.value("value", json()) == "ON"; }));
  EXPECT_TRUE(eventually([&] { return client()->read(kTwoBranch, "laserOn")["value"] == true; }));
  EXPECT_EQ(client()->read(kTwoBranch, "Status")["value"], "Laser SN1234 on.");
}

TEST_F(TwoLasers, RefusalsNameTheirReasonAndSendNothing) {
  qv::test::TempDir dir;
  std::ofstream(dir.file("taken.qlp")) << "x";
  sim(0).clearReceived();
  struct Case {
    json answer;
    const char* reason;
  };
  const Case cases[] = {
      {client()->write(kTwoBranch, "current1", -5.0), "API_WAttrOutsideLimit"},
      {client()->write(kTwoBranch, "current1", 99.0), "API_WAttrOutsideLimit"},  // over the maximum
      {client()->write(kTwoBranch, "triggerMode1", 7), "QVLaser_NoSuchControl"},  // no HV On here
      {client()->write(kTwoBranch, "triggerMode2", 4), "QVLaser_NoSuchControl"},
      {client()->command(kTwoBranch, "WarmUp"), "QVLaser_NotNow"},
      {client()->command(kTwoBranch, "StopRecording"), "QVLaser_NotNow"},
      {client()->command(kTwoBranch, "Send", "w60 1"), "QVLaser_NoSuchControl"},  // not allowed here
      {client()->command(kTwoBranch, "StartRecording", dir.file("taken.qlp")), "QVLaser_BadValue"},
      {client()->command(kTwoBranch, "StartRecording", dir.file("none/new.qlp")), "QVLaser_BadValue"},
      {client()->command(kTwoBranch, "Connect"), "QVLaser_NotNow"},
  };
  for (const Case& c : cases) {
    EXPECT_EQ(c.answer.value("error", ""), c.reason) << c.answer.dump();
    EXPECT_FALSE(c.answer.value("desc", "").empty());
  }
  client()->read(kTwoBranch, "current1");  // a poll cycle later
  EXPECT_EQ(writesTo(sim(0)), std::vector<std::string>{});
}

TEST_F(TwoLasers, ABurstOfWritesLosesNoneAndKeepsItsOrder) {
  sim(0).clearReceived();
  std::vector<std::string> expected;
  for (int i = 0; i < 40; ++i) {
    const double value = 10 + i * 0.25;
    ASSERT_EQ(client()->write(kTwoBranch, "current1", value), json::object());
    char text[32];
    std::snprintf(text, sizeof text, "w61 %.2f", value);
    expected.push_back(text);
  }
  EXPECT_TRUE(eventually([&] { return writesTo(sim(0)).size() >= expected.size(); }));
  EXPECT_EQ(writesTo(sim(0)), expected);
}

TEST_F(TwoLasers, RawCommandsOnlyWhereAllowedAndThePasswordNeverLogged) {
  sim(1).clearReceived();
  EXPECT_EQ(client()->command(kPicker, "Send", "r01|r60"), json::object());
  EXPECT_EQ(client()->command(kPicker, "ServicePassword", "s3cr3t"), json::object());
  EXPECT_TRUE(sim(1).waitForReceived("w01", 1, 10000));
  EXPECT_GE(sim(1).countReceived("r60"), 1);
  EXPECT_EQ(b().server->log().find("s3cr3t"), std::string::npos);
}

TEST_F(TwoLasers, PulseRateKeepsTheConsolesRule) {
  sim(1).clearReceived();
  EXPECT_EQ(client()->write(kPicker, "pulseRate", 5e5), json::object());
  EXPECT_TRUE(sim(1).waitForReceived("w172 40", 1, 10000));
  EXPECT_TRUE(eventually([&] { return client()->read(kPicker, "pulseRate")["value"] == 5e5; }));
  // Beyond twice the seeder frequency no division count gives the rate: nothing is sent.
  EXPECT_EQ(client()->write(kPicker, "pulseRate", 5e7).value("error", ""), "QVLaser_BadValue");
  const auto w = writesTo(sim(1));
  EXPECT_EQ(std::count_if(w.begin(), w.end(), [](const std::string& c) { return c.rfind("w172", 0) == 0; }), 1);
}

// --- Set points -------------------------------------------------------------------------------

// A generic panel offers an attribute's set point (Tango's write value) for the next write: it is
// the laser's own value until a client chooses one, never a value nobody chose.
TEST_F(TangoServer, SetPointsAreTheLasersOwnValuesUntilAClientChoosesOne) {
  Bench bench;
  constexpr const char* kDev = "test/qvlaser/setpoint";
  ASSERT_TRUE(bench.start("setpoint", {{kDev, "gen3-2branch", {{"DetectInterval", 200}}}}));
  ASSERT_TRUE(bench.stateIs(kDev, "OFF"));
  qv::sim::Simulator& sim = *bench.lasers[0].sim;
  auto read = [&](const char* attr) { return client()->read(kDev, attr); };
  auto setPointIs = [&](const char* attr, const json& value) {
    return eventually([&] {
      const json r = read(attr);
      return r["quality"] == "ATTR_VALID" && r["w_value"] == (value.is_null() ? r["value"] : value);
    });
  };
  for (const char* a : {"current1", "current2", "frequency1", "triggerMode1", "triggerMode2"})
    EXPECT_TRUE(setPointIs(a, json())) << a << ": " << read(a).dump();
  EXPECT_EQ(read("current1")["w_value"], 12.5);

  // A write that went out is the set point; one refused, or out of range, leaves it as it was.
  const json trigger = read("triggerMode1")["w_value"];
  EXPECT_EQ(client()->write(kDev, "current1", 20.0), json::object());
  EXPECT_EQ(client()->write(kDev, "current1", 99.0).value("error", ""), "API_WAttrOutsideLimit");
  EXPECT_EQ(client()->write(kDev, "current2", -1.0).value("error", ""), "API_WAttrOutsideLimit");
  EXPECT_EQ(client()->write(kDev, "triggerMode1", 7).value("error", ""), "QVLaser_NoSuchControl");
  EXPECT_EQ(read("current1")["w_value"], 20.0);
  EXPECT_EQ(read("current2")["w_value"], 14.0);
  EXPECT_EQ(read("triggerMode1")["w_value"], trigger);

  // What the laser changes on its own shows as its value; the set points stay. (A write returns
  // once queued: the laser has it before it changes anything itself.)
  ASSERT_TRUE(sim.waitForReceived("w61 20.00", 1, 10000));
  sim.modify([](qv::sim::LaserState& s) {
    s.current[1] = 17;
    s.current[2] = 16;
  });
  EXPECT_TRUE(eventually([&] { return read("current2")["value"] == 16.0 && read("current1")["value"] == 17.0; }));
  EXPECT_EQ(read("current1")["w_value"], 20.0);
  EXPECT_EQ(read("current2")["w_value"], 14.0);

  // After a reconnection the laser's values are the set points again, but for the client's.
  sim.hangUp();
  EXPECT_TRUE(bench.stateIs(kDev, "UNKNOWN"));
  sim.comeBack();
  EXPECT_TRUE(bench.stateIs(kDev, "OFF"));
  EXPECT_TRUE(setPointIs("current2", 16.0)) << read("current2").dump();
  EXPECT_TRUE(setPointIs("current1", 20.0)) << read("current1").dump();
  EXPECT_EQ(writesTo(sim), std::vector<std::string>{"w61 20.00"});

  // Another laser on the port starts from its own values.
  sim.stop();
  qv::sim::Simulator other("gen3-warmup");
  ASSERT_TRUE(other.start(bench.lasers[0].port, bench.ports.path(), true));
  EXPECT_TRUE(eventually([&] { return read("serialNumber")["value"] == 1450; }));
  EXPECT_TRUE(setPointIs("current1", 12.5)) << read("current1").dump();
  EXPECT_EQ(writesTo(other), std::vector<std::string>{});
}

// A memorized attribute leaves its value in the database ("__value"); a server that wrote such
// values back when a device starts, or on Init, would send the laser what nobody asks now.
TEST_F(TangoServer, NothingStoredGoesToTheLaserWhenADeviceStartsOrInits) {
  Bench bench;
  constexpr const char* kDev = "test/qvlaser/quiet";
  auto store = [&](const char* attr, double value) {
    return client()->call({{"op", "attribute_property"}, {"dev", kDev}, {"attr", attr},
                           {"properties", {{"__value", value}}}});
  };
  for (const char* a : {"current1", "current2", "frequency1", "triggerMode1"})
    ASSERT_EQ(store(a, 3), json::object()) << a;
  ASSERT_TRUE(bench.start("quiet", {{kDev, "gen3-2branch", json::object()}}));
  ASSERT_TRUE(bench.stateIs(kDev, "OFF"));
  qv::sim::Simulator& sim = *bench.lasers[0].sim;
  auto setPointIsTheLasers = [&] {
    return eventually([&] {
      const json r = client()->read(kDev, "current1");
      return r["quality"] == "ATTR_VALID" && r["w_value"] == 12.5;
    });
  };
  EXPECT_TRUE(setPointIsTheLasers());

  EXPECT_EQ(client()->command(kDev, "Init"), json::object());
  EXPECT_TRUE(setPointIsTheLasers());
  // The device made anew, as at start-up, with the values stored while it ran.
  ASSERT_EQ(store("current1", 5), json::object());
  EXPECT_EQ(client()->command("dserver/qvlaser-tango/quiet", "DevRestart", kDev), json::object());
  EXPECT_TRUE(bench.stateIs(kDev, "OFF"));
  EXPECT_TRUE(setPointIsTheLasers());
  EXPECT_EQ(writesTo(sim), std::vector<std::string>{});
}

// While the laser is identified anew after a reconnection, requests are refused, not kept for
// later: nothing a client asked then reaches the laser once it is up.
TEST_F(TangoServer, RequestsDuringAReconnectionAreRefusedNotKeptForLater) {
  Bench bench;
  constexpr const char* kDev = "test/qvlaser/again";
  ASSERT_TRUE(bench.start("again", {{kDev, "gen3-2branch", {{"DetectInterval", 100}}}}));
  ASSERT_TRUE(bench.stateIs(kDev, "OFF"));
  qv::sim::Simulator& sim = *bench.lasers[0].sim;
  sim.hangUp();
  ASSERT_TRUE(bench.stateIs(kDev, "UNKNOWN"));
  qv::sim::Faults slow;
  slow.latencyMs = 150;  // identification takes a few seconds
  sim.setFaults(slow);
  sim.comeBack();
  ASSERT_TRUE(bench.stateIs(kDev, "INIT", 15000));
  qv::test::TempDir dir;
  const json answers[] = {
      client()->write(kDev, "current1", 5.0),       client()->write(kDev, "triggerMode1", 1),
      client()->command(kDev, "LaserOn"),           client()->command(kDev, "ClearError"),
      client()->command(kDev, "Connect"),           client()->command(kDev, "Disconnect"),
      client()->command(kDev, "StartRecording", dir.file("r.qlp")),
  };
  EXPECT_EQ(bench.state(kDev), "INIT");  // all of them asked while it was identified
  for (const json& a : answers) {
    const std::string reason = a.value("error", "");
    EXPECT_TRUE(reason == "QVLaser_NotConnected" || reason == "QVLaser_NotNow") << a.dump();
  }
  sim.setFaults({});
  EXPECT_TRUE(bench.stateIs(kDev, "OFF"));
  client()->read(kDev, "current1");
  EXPECT_EQ(writesTo(sim), std::vector<std::string>{});
  EXPECT_EQ(client()->read(kDev, "recordingState")["value"], 0);
}

// --- Faults -----------------------------------------------------------------------------------

TEST_F(TangoServer, UnpluggedLaserGoesInvalidAndComesBackWithItsEvents) {
  Bench bench;
  constexpr const char* kDev = "test/qvlaser/plug";
  ASSERT_TRUE(bench.start("plug", {{kDev, "gen3-2branch", {{"DetectInterval", 200}}}}));
  ASSERT_TRUE(bench.stateIs(kDev, "OFF"));
  const int current = client()->subscribe(kDev, "current1");
  const int state = client()->subscribe(kDev, "State");
  qv::sim::Simulator& sim = *bench.lasers[0].sim;

  sim.hangUp();
  EXPECT_TRUE(bench.eventSeen(state, [](const json& e) { return e.value("value", json()) == "UNKNOWN"; }));
  EXPECT_TRUE(bench.eventSeen(current, [](const json& e) { return e.value("quality", "") == "ATTR_INVALID"; }));
  EXPECT_EQ(client()->read(kDev, "current1")["quality"], "ATTR_INVALID");
  EXPECT_EQ(client()->read(kDev, "serialNumber")["quality"], "ATTR_INVALID");
  EXPECT_EQ(client()->write(kDev, "current1", 5.0).value("error", ""), "QVLaser_NotConnected");

  sim.modify([](qv::sim::LaserState& s) { s.current[1] = 21.5; });
  sim.comeBack();
  EXPECT_TRUE(bench.stateIs(kDev, "OFF"));
  EXPECT_TRUE(bench.eventSeen(current, [](const json& e) { return e.value("value", json()) == 21.5; }));
  EXPECT_EQ(client()->read(kDev, "current1")["quality"], "ATTR_VALID");
}

TEST_F(TangoServer, ASilentLaserNeverBlocksAClient) {
  Bench bench;
  constexpr const char* kDev = "test/qvlaser/silent";
  ASSERT_TRUE(bench.start("silent", {{kDev, "gen3-2branch", json::object()}}));
  ASSERT_TRUE(bench.stateIs(kDev, "OFF"));
  qv::sim::Faults faults;
  faults.silent = true;
  bench.lasers[0].sim->setFaults(faults);
  // Reads answer from what was published; writes are queued or refused; none waits for the
  // line (a client's time-out would show as API_DeviceTimedOut).
  for (int i = 0; i < 20; ++i) {
    EXPECT_FALSE(client()->read(kDev, "current1").contains("error"));
    const json w = client()->write(kDev, "current1", 3.0);
    EXPECT_TRUE(!w.contains("error") || w["error"] == "QVLaser_NotConnected") << w.dump();
  }
  // The console's failure rule ends the connection; automatic detection keeps trying.
  EXPECT_TRUE(eventually([&] {
    const std::string s = bench.state(kDev);
    return s == "UNKNOWN" || s == "INIT";
  }));
}

TEST_F(TangoServer, TermStopsARecordingAsTheOperatorDoesAndEnds) {
  Bench bench;
  constexpr const char* kDev = "test/qvlaser/record";
  ASSERT_TRUE(bench.start("record", {{kDev, "gen3-2branch", json::object()}}));
  ASSERT_TRUE(bench.stateIs(kDev, "OFF"));
  const std::string file = bench.dir.file("run.qlp");
  EXPECT_EQ(client()->command(kDev, "StartRecording", file), json::object());
  ASSERT_TRUE(eventually([&] { return client()->read(kDev, "recordingState")["value"] == 2; }));
  EXPECT_EQ(client()->read(kDev, "recordingFile")["value"], file);
  EXPECT_EQ(client()->read(kDev, "Status")["value"], "Laser SN1234 off; recording.");
  qv::sim::Simulator& sim = *bench.lasers[0].sim;
  ASSERT_TRUE(sim.waitForReceived("r53", 3, 10000));  // the recording's wide polling runs

  sim.clearReceived();
  bench.server->child().signal(SIGTERM);
  EXPECT_EQ(bench.server->child().wait(15000), 0) << bench.server->log();
  // The stop texts, in order, after whatever the wide polling still sent.
  std::vector<std::string> stops;
  for (const std::string& c : sim.received())
    if (c == "w9 0" || c == "w19 0" || c == "w29 0") stops.push_back(c);
  ASSERT_GE(stops.size(), 3u);
  EXPECT_EQ(std::vector<std::string>(stops.end() - 3, stops.end()),
            (std::vector<std::string>{"w9 0", "w19 0", "w29 0"}));
  EXPECT_EQ(std::count(stops.begin(), stops.end(), "w9 0"), 1);
  const qv::ParamFileContents contents = qv::readParamFile(file);
  EXPECT_TRUE(contents.error.empty()) << contents.error;
  EXPECT_FALSE(contents.samples.empty());
}

}  // namespace
