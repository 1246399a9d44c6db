// Requests of a remote operator against the virtual laser: each refusal names its reason and
// sends nothing; what is accepted goes out as the console's control sends it.
#include "console/ConsoleRequests.h"

#include <gtest/gtest.h>

#include <cmath>
#include <fstream>

#include "console/QVLaserControl.h"
#include "engine/Simulator.h"
#include "support/TempDir.h"

namespace {

using Kind = TRequestRefusal::Kind;

// Fixture joining a simulated laser to a console control on the same port number. Call start
// before connect, pump or writes, because they use sim_, timer_ and console_, which only start
// creates.
class RequestTest : public testing::Test {
 protected:
  // A failed ASSERT here returns only from this helper, not from the test. The timer is moved into
  // the console, so the raw timer_ stays usable only while console_ lives.
  void start(const std::string& profile, bool warmUp = false) {
    qv::sim::Config config;
    config.profile = profile;
    config.warmUpRequired = warmUp;
    sim_ = std::make_unique<qv::sim::Simulator>(config);
    // The simulator serves port 6 under the temporary ports directory. The console is pointed at
    // the same number below, which is why refusal texts name COM6.
    ASSERT_TRUE(sim_->start(kPort, ports_.path())) << sim_->lastError();
    auto timer = std::make_unique<qv::LoopTimer>();
    timer_ = timer.get();
    console_ = std::make_unique<TQVLaserControl>(std::move(timer), &view_);
    console_->SetAutoDetect(std::make_unique<TLaserCtrlAutomation>());
    console_->Laser().SetPort(kPort);
  }
  void connect() {
    int connected = 0;
    // The callback captures the local counter by reference, so it is cleared again before connect
    // returns and the counter goes out of scope.
    console_->OnLaserConnected = [&](TObject*) { ++connected; };
    console_->ConnectLaserClick();
    // Being connected is not enough: the warm-up and laser-on checks need the first status answer,
    // so the second wait blocks until the status set is filled.
    ASSERT_TRUE(pump([&] { return connected > 0; }));
    // The state answer gives the status set the warm-up rule needs.
    ASSERT_TRUE(pump([&] { return !console_->LaserStatus().Empty(); }));
    console_->OnLaserConnected = nullptr;
  }
  // Passes the timer, the stop condition and the time limit (15 s by default) to runConsoleLoop.
  // Callers treat the result as whether the condition came true in time.
  bool pump(const std::function<bool()>& done, int ms = 15000) {
    return qv::runConsoleLoop(timer_, done, ms);
  }
  // The commands that set something (w...) received since the last call.
  std::vector<std::string> writes() {
    // Waits for the console's queue to drain, so every command it sent has reached the simulator
    // before the list is read.
    pump([&] { return console_->Laser().QueuedCommands() == 0; });
    std::vector<std::string> w;
    for (const std::string& c : sim_->received())
      if (!c.empty() && c[0] == 'w') w.push_back(c);
    // Clearing makes each call report only what came since the previous call. Tests call writes()
    // once after connect to throw away the connection's own traffic.
    sim_->clearReceived();
    return w;
  }
  void TearDown() override { console_.reset(); }

  static constexpr int kPort = 6;
  qv::test::PortsDir ports_;
  std::unique_ptr<qv::sim::Simulator> sim_;
  // Anonymous view whose Pause does nothing. The console holds its address, so TearDown releases
  // the console before the fixture's other members are destroyed.
  struct : TQVLaserControlView {
    void Pause(int) override {}
  } view_;
  qv::LoopTimer* timer_ = nullptr;
  std::unique_ptr<TQVLaserControl> console_;
};

// Without connect no laser is identified, so each request is refused as NotConnected. received()
// is checked rather than writes(), so reads must be absent too.
TEST_F(RequestTest, NothingWithoutAnIdentifiedLaser) {
  start("gen3-2branch");
  const TRequestRefusal r = RequestCurrent(*console_, 1, 10);
  EXPECT_EQ(r.kind, Kind::NotConnected);
  EXPECT_EQ(r.text, "No laser is connected on COM6.");
  EXPECT_EQ(RequestAction(*console_, TLaserAction::LaserOn).kind, Kind::NotConnected);
  EXPECT_EQ(RequestDisconnect(*console_).kind, Kind::NotConnected);
  EXPECT_TRUE(sim_->received().empty());
}

TEST_F(RequestTest, RefusalsOnATwoBranchLaserSendNothing) {
  start("gen3-2branch");
  connect();
  // Discards the connection's writes, so the final check sees only what these requests might send.
  writes();
  struct Case {
    std::function<TRequestRefusal()> request;
    Kind kind;
    const char* text;
  };
  TQVLaserControl& c = *console_;
  // Each case gives the exact refusal text. A value that would print as 0.00 with two decimals,
  // such as -0.001, is still refused, and NaN has its own message.
  const Case cases[] = {
      {[&] { return RequestCurrent(c, 3, 5); }, Kind::NoSuchControl,
       "This laser has no current for branch 3."},
      {[&] { return RequestCurrent(c, 1, -5); }, Kind::BadValue, "A current below 0 is never sent."},
      {[&] { return RequestCurrent(c, 1, -0.001); }, Kind::BadValue, "A current below 0 is never sent."},
      {[&] { return RequestCurrent(c, 2, std::nan("")); }, Kind::BadValue, "A current must be a number."},
      {[&] { return RequestFrequency(c, 1, -1); }, Kind::BadValue, "A frequency below 0 is never sent."},
      {[&] { return RequestPulseRate(c, 1000); }, Kind::NoSuchControl, "This laser has no pulse picker."},
      {[&] { return RequestRegulatorLevel(c, 50); }, Kind::NoSuchControl,
       "This laser has no power regulator."},
      // Two trigger groups: no HV On button.
      {[&] { return RequestTriggerMode(c, 1, tmHVOn); }, Kind::NoSuchControl,
       "This laser has no HV On button for branch 1."},
      {[&] { return RequestTriggerMode(c, 1, tmGatedBNC); }, Kind::NoSuchControl,
       "This laser has no G-BNC button for branch 1."},
      {[&] { return RequestTriggerMode(c, 1, 9); }, Kind::BadValue, "There is no trigger mode 9."},
      {[&] { return RequestAction(c, TLaserAction::WarmUp); }, Kind::NotNow,
       "The laser does not need a warm-up now."},
      {[&] { return RequestStopRecording(c); }, Kind::NotNow, "No recording is running."},
      {[&] { return RequestConnect(c); }, Kind::NotNow, "The laser is connected already."},
      {[&] { return RequestSend(c, " | "); }, Kind::BadValue, "There is no command to send."},
  };
  // EXPECT does not stop the loop, so every request is made and checked even after a mismatch.
  for (const Case& k : cases) {
    const TRequestRefusal r = k.request();
    EXPECT_EQ(r.kind, k.kind) << k.text;
    EXPECT_EQ(r.text, k.text);
  }
  EXPECT_EQ(writes(), std::vector<std::string>{});
}

TEST_F(RequestTest, AcceptedRequestsGoOutAsTheControlsSendThem) {
  start("gen3-2branch");
  connect();
  writes();
  TQVLaserControl& c = *console_;
  // An accepted request returns a refusal that tests false.
  EXPECT_FALSE(RequestCurrent(c, 2, 12.5));
  EXPECT_FALSE(RequestFrequency(c, 1, 1500));
  EXPECT_FALSE(RequestTriggerMode(c, 2, tmExternal));
  EXPECT_FALSE(RequestAction(c, TLaserAction::LaserOn));
  // Writes come out in request order. Values carry two decimals (12.5 becomes "w62 12.50", 1500
  // becomes "w73 1500.00"), while the trigger mode and laser-on go as bare integers.
  EXPECT_EQ(writes(), (std::vector<std::string>{"w62 12.50", "w73 1500.00", "w72 1", "w60 1"}));
}

// With a warm-up required, LaserOn is refused and sends nothing. WarmUp sends "w60 2", the same
// command LaserOn sends as "w60 1".
TEST_F(RequestTest, LaserOnNeverStartsTheWarmUp) {
  start("gen3-warmup");
  connect();
  writes();
  EXPECT_EQ(RequestAction(*console_, TLaserAction::LaserOn).kind, Kind::NotNow);
  EXPECT_EQ(writes(), std::vector<std::string>{});
  EXPECT_FALSE(RequestAction(*console_, TLaserAction::WarmUp));
  EXPECT_EQ(writes(), std::vector<std::string>{"w60 2"});
}

TEST_F(RequestTest, PulseRateOutsideTheLaserIsRefusedWithWhy) {
  start("gen3-picker");
  connect();
  // Waits until the protection panel shows range 1, which needs the laser's pulse limits. Without
  // them a rate is refused for unreported ranges, not for its bounds.
  ASSERT_TRUE(pump([&] { return !console_->Display().protection.rangeText[1].empty(); }));
  writes();
  // Beyond twice the seeder, and beyond the longest period the laser allows: said, nothing sent.
  for (const double rate : {50e6, 10e3}) {
    const TRequestRefusal r = RequestPulseRate(*console_, rate);
    EXPECT_EQ(r.kind, Kind::BadValue) << rate;
    EXPECT_NE(r.text.find(rate > 1e6 ? "the highest rate this laser allows, 20.00MHz"
                                     : "the lowest rate this laser allows, 100.00kHz"),
              std::string::npos) << r.text;
  }
  EXPECT_EQ(writes(), std::vector<std::string>{});
  // 1 MHz lies inside the allowed 100 kHz to 20 MHz, so it is accepted and at least one write goes
  // out.
  EXPECT_FALSE(RequestPulseRate(*console_, 1e6));
  EXPECT_NE(writes(), std::vector<std::string>{});
}

// An existing file, a folder that does not exist and an empty path are each refused as BadValue.
// Only a new name in an existing folder passes.
TEST(RecordingFile, MustBeNewInAnExistingFolder) {
  qv::test::TempDir dir;
  std::ofstream(dir.file("old.qlp")) << "x";
  EXPECT_EQ(CheckRecordingFile(dir.file("old.qlp")).kind, Kind::BadValue);
  EXPECT_EQ(CheckRecordingFile(dir.file("none/new.qlp")).kind, Kind::BadValue);
  EXPECT_EQ(CheckRecordingFile("").kind, Kind::BadValue);
  EXPECT_FALSE(CheckRecordingFile(dir.file("new.qlp")));
}

}  // namespace
