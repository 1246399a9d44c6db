// The console core against the virtual laser and a scripted peer: identification of each laser
// kind, the failure rule, automatic detection, the status display, the terminal, recording and
// the pulse rate.
#include "console/QVLaserControl.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <filesystem>

#include "console/ConsoleTexts.h"
#include "engine/Simulator.h"
#include "recording/ParamFileReader.h"
#include "recording/QVLaserParam.h"
#include "support/PtyPeer.h"
#include "support/SmallFilesystem.h"
#include "support/TempDir.h"

namespace {

using Strings = std::vector<std::string>;

// A view that records what the console asked and answers from the test's settings.
struct TestView : TQVLaserControlView {
  std::vector<std::pair<std::string, std::string>> messages;  // title, text
  // What AskRecordingFile hands back; left empty it acts as a cancelled save dialog, which sends
  // the recording state from 1 back to 0.
  std::optional<std::string> recordingFile;
  // The last name the console proposed; it turns non-empty once the dialog has been asked, which
  // some waits use as their signal.
  std::string proposedFile;
  // The answer to the stop question: false leaves a running recording at state 2, true moves it to
  // 3.
  bool confirmStop = true;
  // Returned by every PasswordQuery; the password test sets "12,34" before the Ctrl tab change.
  std::optional<std::string> password;
  int passwordQueries = 0;

  void ShowMessage(const std::string& title, const std::string& text, MessageKind) override {
    messages.emplace_back(title, text);
  }
  // The texts of refused entries, in order; an unreadable entry such as "abc" adds none.
  Strings conversionErrors;
  void ShowConversionError(const std::string& text) override { conversionErrors.push_back(text); }
  // Runs inside AskRecordingFile before it returns, so a test can pump the loop or stop the
  // recording while the dialog counts as open.
  std::function<void()> whileAsking;  // runs while the save dialog is "open"
  std::optional<std::string> AskRecordingFile(const std::string& proposed) override {
    // Stored before the hook runs, so the name is already there while the hook executes.
    proposedFile = proposed;
    if (whileAsking) whileAsking();
    return recordingFile;
  }
  bool ConfirmStopRecording(const std::string&) override { return confirmStop; }
  std::optional<std::string> PasswordQuery(const std::string&, const std::string&) override {
    ++passwordQueries;
    return password;
  }
  // Does nothing, so the console's pauses cost the tests no time.
  void Pause(int) override {}
};

// Builds a console with a loop timer and the test view, counts its connect, disconnect, status and
// passed-on error events, and sets the laser to kPort; startSim then serves that port from a
// simulated laser.
class ConsoleTest : public testing::Test {
 protected:
  void SetUp() override {
    // The timer moves into the console; a raw pointer is kept first because pump drives the loop
    // through it, and it stays valid only while console_ lives.
    auto timer = std::make_unique<qv::LoopTimer>();
    timer_ = timer.get();
    console_ = std::make_unique<TQVLaserControl>(std::move(timer), &view_);
    // Detection is installed but left inactive; tests that need it set an interval and activate it
    // themselves.
    auto automation = std::make_unique<TLaserCtrlAutomation>();
    console_->SetAutoDetect(std::move(automation));
    // The counters below are what connect() and most pump conditions wait on.
    console_->OnLaserConnected = [this](TObject*) { ++connected_; };
    console_->OnLaserDisconnected = [this](TObject*) { ++disconnected_; };
    console_->OnLaserStatusChanged = [this](TQVLaserControl&, TQVLaserStatus) { ++statusChanges_; };
    console_->OnLaserCommandError = [this](TLaser&, TLaserCommand, uint8_t, const std::string&) {
      ++passedOnErrors_;
    };
    // The same port number the simulator or the scripted peer is linked under in ports_.
    laser().SetPort(kPort);
  }
  // Destroys the console, which keeps &view_ and the timer, before the simulator and the ports
  // folder go.
  void TearDown() override { console_.reset(); }

  // The config is taken by value and its profile overwritten, so only the profile argument selects
  // the laser kind.
  void startSim(const std::string& profile, qv::sim::Config config = {}) {
    config.profile = profile;
    sim_ = std::make_unique<qv::sim::Simulator>(config);
    ASSERT_TRUE(sim_->start(kPort, ports_.path())) << sim_->lastError();
  }
  // Runs the main thread's hand-overs meanwhile: a blocking wait here would stall the laser.
  bool pump(const std::function<bool()>& done, int ms = 15000) {
    // Returns whether done became true within ms; the default limit is 15 s.
    return qv::runConsoleLoop(timer_, done, ms);
  }
  // Connects with the connect button and waits for the whole setup.
  void connect() {
    // Counting from the current value lets connect() be used again after a disconnection, as the
    // terminal sliding test does.
    const int before = connected_;
    console_->ConnectLaserClick();
    ASSERT_TRUE(pump([&] { return connected_ > before; })) << "no identification";
  }
  TLaser& laser() { return console_->Laser(); }

  // The port number that PortMessage is built from; the operator attempt test expects no port of
  // this number in the ports folder.
  static constexpr int kPort = 5;
  // The folder where the simulator or peer creates the port that the laser opens.
  qv::test::PortsDir ports_;
  std::unique_ptr<qv::sim::Simulator> sim_;
  TestView view_;
  qv::LoopTimer* timer_ = nullptr;
  std::unique_ptr<TQVLaserControl> console_;
  int connected_ = 0, disconnected_ = 0, statusChanges_ = 0, passedOnErrors_ = 0;
};

// --- Identification of each laser kind ------------------------------------------------------

struct KindCase {
  // Name of the simulator profile to start.
  const char* profile;
  // Expected serial label once identification has finished.
  const char* label;
  // Expected tab captions in order; the first one is expected to be selected.
  Strings tabs;
  // Expected value of laser().CurrentMask().Bits after the setup.
  uint8_t currentMask;
};

class IdentifyKinds : public ConsoleTest, public testing::WithParamInterface<KindCase> {};

// Everything up to connected_ is checked right after the first connect event; the status bit comes
// later from background polling.
TEST_P(IdentifyKinds, LabelTabsAndSetup) {
  const KindCase& k = GetParam();
  startSim(k.profile);
  connect();
  const TConsoleDisplay& d = console_->Display();
  EXPECT_EQ(d.serialLabel, k.label);
  EXPECT_EQ(d.layout.tabs, k.tabs);
  EXPECT_EQ(laser().CurrentMask().Bits, k.currentMask);
  EXPECT_EQ(d.selectedTab, k.tabs.front());
  EXPECT_FALSE(d.coverShown);
  EXPECT_TRUE(d.connectedGlyph);
  EXPECT_FALSE(d.terminalOnlyButton);
  EXPECT_TRUE(laser().BkQueryEnabled());
  EXPECT_TRUE(console_->AutoReconnect());
  // Exactly one connect event, so the setup does not report itself twice.
  EXPECT_EQ(connected_, 1);
  // The background poll brings the state, and with it the status set.
  EXPECT_TRUE(pump([&] { return console_->LaserStatus().Contains(lsPSConnected); }));
}

// Six laser kinds; the generation 2 and zero-head cases expect only the System and Advanced tabs
// and a current mask of 0.
INSTANTIATE_TEST_SUITE_P(
    Kinds, IdentifyKinds,
    testing::Values(
        KindCase{"gen3-2branch", "SN1234", {"Current", "Trigger", "Frequency", "System", "Advanced"},
                 0b110},
        KindCase{"gen3-picker", "SN2210",
                 {"Current", "Trigger", "Frequency", "Regulator", "System", "Advanced"}, 0b10},
        KindCase{"gen3-single", "SN 877", {"Current", "Trigger", "Frequency", "System", "Advanced"},
                 0b100},
        KindCase{"gen3-4branch", "SN3057",
                 {"Current", "Trigger", "Frequency", "System", "Advanced"}, 0b11110},
        // Generation 2 and a head serial of 0 are set up at once, with the masks the laser holds.
        KindCase{"gen2", "SN 412", {"System", "Advanced"}, 0},
        KindCase{"nohead", "SN   0 (PS1301)", {"System", "Advanced"}, 0}),
    [](const testing::TestParamInfo<KindCase>& i) {
      // Parameter names may hold only letters, digits and underscores, so "gen3-2branch" becomes
      // "gen3_2branch".
      std::string n = i.param.profile;
      for (char& c : n) c = std::isalnum(static_cast<unsigned char>(c)) ? c : '_';
      return n;
    });

// After identification the explanation tables match the laser kind; a second connect click
// disconnects, which empties both tables and restores the label and cover shown with no laser.
TEST_F(ConsoleTest, ExplanationTablesFollowTheLaserFound) {
  startSim("gen3-single");
  connect();
  // For this kind, error 73 has no explanation while warning 86 does.
  EXPECT_EQ(console_->ErrorExplanations().FindExplanation(73), nullptr);
  EXPECT_NE(console_->WarningExplanations().FindExplanation(86), nullptr);
  // ConnectLaserClick toggles: while connected it disconnects.
  console_->ConnectLaserClick();
  ASSERT_TRUE(pump([&] { return disconnected_ == 1; }));
  EXPECT_EQ(console_->ErrorExplanations().Count(), 0);
  EXPECT_EQ(console_->WarningExplanations().Count(), 0);
  EXPECT_EQ(console_->Display().serialLabel, "TESSARIX");
  EXPECT_TRUE(console_->Display().coverShown);
}

// In the expected hint, a code with no explanation (1042) keeps its bracket with nothing after it,
// and a two-digit code is followed by two spaces where a four-digit one gets one.
TEST_F(ConsoleTest, OlderGenerationErrorsCarryTheirTexts) {
  qv::sim::Config config;
  config.errors = {73, 1042};
  startSim("gen2", config);
  int errorEvents = 0;
  console_->OnLaserError = [&](TQVLaserControl&) { ++errorEvents; };
  connect();
  // Errors come with the first state reads after connecting, so the hint is checked once
  // OnLaserError has fired.
  ASSERT_TRUE(pump([&] { return errorEvents > 0; }));
  EXPECT_EQ(console_->Display().status.symbolHint,
            "Laser error list\r\n-----------------\r\n[73]  Flow rate of cooling water is out of "
            "working range\r\n[1042] ");
}

// The protection panel appears at setup, but its texts come from later reads, hence the wait for
// rangeText[1].
TEST_F(ConsoleTest, PickerSetupFillsTheProtectionPanel) {
  startSim("gen3-picker");
  connect();
  EXPECT_TRUE(console_->Display().protectionPanelVisible);
  ASSERT_TRUE(pump([&] { return !console_->Display().protection.rangeText[1].empty(); }));
  const TProtectionPanel& p = console_->Display().protection;
  EXPECT_EQ(p.rangeText[1], "100.00kHz - 487.80kHz");
  EXPECT_EQ(p.rangeText[3], "2.00MHz - 20.00MHz");
  EXPECT_EQ(p.limitText[2][2], "30.00");
  EXPECT_TRUE(p.column1Visible);  // firmware of 2020
}

// Serial labels from a scripted peer that knows only its serial numbers.
struct SerialCase {
  // Sent after "S/N: " in the reply to r01.
  const char* sn;
  // The whole reply line to r02.
  const char* head;
  const char* label;
  // Whether "r61" must appear among the commands the console sent.
  bool counts;  // the detection sequences run
};

class SerialLabels : public ConsoleTest, public testing::WithParamInterface<SerialCase> {};

// The peer answers every command other than r01 and r02 with "ERROR", so only the two serial reads
// can succeed.
TEST_P(SerialLabels, FromThePeer) {
  const SerialCase& c = GetParam();
  qv::test::PtyPeer peer;
  peer.linkAs(ports_.path(), kPort);
  peer.setResponder([&](const std::string& line) -> std::optional<std::string> {
    if (line == "r01") return std::string("S/N: ") + c.sn + "\r\n";
    if (line == "r02") return std::string(c.head) + "\r\n";
    return std::string("ERROR\r\n");
  });
  connect();
  EXPECT_EQ(console_->Display().serialLabel, c.label);
  const std::string sent = peer.allReceived();
  // The sent text holds each command followed by "\r"; finding "r61\r" shows that the detection
  // sequences ran.
  EXPECT_EQ(sent.find("r61\r") != std::string::npos, c.counts) << sent;
}

// Per the table: a head serial equal to the supply's gives one label; a different one gives the
// head label with the supply in parentheses; head 0 gives a zero label and skips detection; an
// "ERROR" head reply gives the supply label and skips detection too.
INSTANTIATE_TEST_SUITE_P(
    Serials, SerialLabels,
    testing::Values(SerialCase{"57", "S/N LASER-HEAD: 57", "SN 157", true},
                    SerialCase{"57", "S/N LASER-HEAD: 1234", "SN1234 (PS 157)", true},
                    SerialCase{"57", "S/N LASER-HEAD: 0", "SN   0 (PS 157)", false},
                    SerialCase{"57", "ERROR", "SN 157", false}));

// --- Connection handling ---------------------------------------------------------------------

TEST_F(ConsoleTest, PortMessageOnlyForTheOperatorsAttempt) {
  int fails = 0;
  console_->OnConnectFail = [&](TQVLaserControl&) { ++fails; };
  console_->ConnectLaserClick();  // no COM5 in the ports folder
  console_->ConnectLaserClick();
  EXPECT_EQ(fails, 2);
  // The messages appear only once the loop runs, after the failure events.
  ASSERT_TRUE(pump([&] { return view_.messages.size() == 2u; }));  // opened after the events
  EXPECT_EQ(view_.messages[0].first, "Error");
  // rfind(prefix, 0) == 0 checks that the text starts with the port message.
  EXPECT_EQ(view_.messages[0].second.rfind(PortMessage(kPort), 0), 0u);
  // Detection every 20 ms fails at least three more times but adds no message: only operator
  // clicks produce one.
  console_->AutoDetect()->SetInterval(20);
  console_->AutoDetect()->SetActive(true);
  ASSERT_TRUE(pump([&] { return fails >= 5; }));
  EXPECT_EQ(view_.messages.size(), 2u);
}

// A click while the laser is still identifying neither disconnects nor starts a second connection.
TEST_F(ConsoleTest, ClicksWhileIdentifyingAreIgnored) {
  startSim("gen3-2branch");
  console_->ConnectLaserClick();
  // Identification goes on in the loop, so right after the click the laser is still connecting.
  ASSERT_TRUE(laser().Connecting());
  console_->ConnectLaserClick();
  EXPECT_TRUE(laser().Connected());
  ASSERT_TRUE(pump([&] { return connected_ == 1; }));
  EXPECT_EQ(disconnected_, 0);
}

// A hang-up clears the status and keeps the update timer on, so detection connects again; an
// operator disconnect turns the timer and automatic reconnection off.
TEST_F(ConsoleTest, DetectionRepairsALostPortButNotAManualDisconnect) {
  startSim("gen3-2branch");
  console_->AutoDetect()->SetInterval(50);
  console_->AutoDetect()->SetActive(true);
  ASSERT_TRUE(pump([&] { return connected_ == 1; })) << "automatic detection did not connect";
  sim_->hangUp();
  ASSERT_TRUE(pump([&] { return disconnected_ == 1; }));
  // A lost port clears every status bit.
  EXPECT_EQ(console_->LaserStatus().bits, 0);
  EXPECT_TRUE(console_->UpdateTimer().enabled());
  sim_->comeBack();
  ASSERT_TRUE(pump([&] { return connected_ == 2; })) << "not reconnected";

  console_->ConnectLaserClick();  // the operator disconnects
  ASSERT_TRUE(pump([&] { return disconnected_ == 2; }));
  EXPECT_FALSE(console_->UpdateTimer().enabled());
  EXPECT_FALSE(console_->AutoReconnect());
}

// Destroying the console closes the port without firing OnLaserDisconnected.
TEST_F(ConsoleTest, DestructionClosesThePortWithoutTheDisconnectionReset) {
  startSim("gen3-2branch");
  connect();
  console_.reset();
  EXPECT_EQ(disconnected_, 0);
}

// --- Failure rule ----------------------------------------------------------------------------

TEST_F(ConsoleTest, TwoDifferentFailuresEndTheConnection) {
  startSim("gen3-2branch");
  connect();
  qv::sim::Faults f;
  f.errorFor = "r99,r61";
  sim_->setFaults(f);
  ASSERT_TRUE(pump([&] { return disconnected_ == 1; }));
}

// A recording keeps the connection through failures; it remembers when its laser went silent (a
// gap once it answers again), and answers that fail are no silence.
TEST_F(ConsoleTest, FailuresWhileRecordingArePassedOn) {
  // The temporary file is handed out by the save dialog, so the recording starts without
  // cancelling.
  qv::test::TempDir dir;
  view_.recordingFile = dir.file("rec.qlp");
  startSim("gen3-2branch");
  connect();
  console_->RecordParamClick();
  ASSERT_TRUE(pump([&] { return console_->RecordingState() == 2; }));
  qv::sim::Faults f;
  f.errorFor = "r99,r61,r62";
  sim_->setFaults(f);
  // At least four errors must reach OnLaserCommandError while the connection stays open.
  ASSERT_TRUE(pump([&] { return passedOnErrors_ >= 4; }));
  EXPECT_EQ(disconnected_, 0);
  EXPECT_TRUE(laser().Connected());
  // t is a reference, so the checks below see fields the console updates during later pumps.
  const TRecordingTrouble& t = console_->RecordingTrouble();
  // Answers that come back as errors do not count as silence, so silentSinceMs stays 0 and the
  // trouble text stays empty.
  EXPECT_EQ(t.silentSinceMs, 0);
  EXPECT_EQ(RecordingTroubleText(t), "");

  f = {};
  f.silent = true;
  sim_->setFaults(f);
  // Noticing silence is given 20 s, above the 15 s default.
  ASSERT_TRUE(pump([&] { return t.silentSinceMs != 0; }, 20000));
  EXPECT_GE(t.silentSinceMs, t.startMs);
  EXPECT_NE(RecordingTroubleText(t).find("stopped answering"), std::string::npos);
  sim_->setFaults({});
  // The gap is recorded only once the laser answers again, at a time later than when it went
  // silent.
  ASSERT_TRUE(pump([&] { return t.answeredAgainMs != 0; }, 20000));
  EXPECT_GT(t.answeredAgainMs, t.silentSinceMs);
  EXPECT_NE(RecordingTroubleText(t).find("; the recording has a gap."), std::string::npos)
      << RecordingTroubleText(t);
  EXPECT_EQ(disconnected_, 0);

  // The texts, from the numbers.
  TRecordingTrouble ended;
  // Worked example: start at 1000 ms and end at 4200 ms gives "3.2 s into the recording", and
  // portHungUp adds "(its port hung up)".
  ended.startMs = 1000;
  ended.connectionEnded = ended.portHungUp = true;
  ended.endedAtMs = 4200;
  EXPECT_EQ(RecordingTroubleText(ended),
            "The connection to the laser ended 3.2 s into the recording (its port hung up); the "
            "recording holds what came before.");
  // With silence at 2500 ms, 1.5 s after the start, the silence sentence comes before the
  // connection sentence.
  ended.silentSinceMs = 2500;
  EXPECT_EQ(RecordingTroubleText(ended).rfind("The laser stopped answering 1.5 s into the "
                                              "recording; nothing was recorded after that. The "
                                              "connection",
                                              0),
            0u);
}

// Opening Advanced stops background polling; while it is open, errors from terminal commands
// neither end the connection nor reach OnLaserCommandError.
TEST_F(ConsoleTest, TerminalSuspendsPollingAndTheFailureRule) {
  startSim("gen3-2branch");
  connect();
  console_->TabSet1Change("Advanced");
  EXPECT_TRUE(console_->Display().advancedOpen);
  EXPECT_FALSE(laser().BkQueryEnabled());
  qv::sim::Faults f;
  f.errorFor = "r99,r61";
  sim_->setFaults(f);
  // "|" separates commands, so this line queues four commands, two of them failing reads of each
  // faulted command.
  console_->SendCommandLine("r99|r61|r99|r61");
  // Waiting for both r61 answers and an empty queue makes sure every failure has been handled
  // before counting events.
  ASSERT_TRUE(pump([&] { return sim_->countReceived("r61") >= 2 && laser().QueuedCommands() == 0; }));
  EXPECT_EQ(disconnected_, 0);
  EXPECT_EQ(passedOnErrors_, 0);

  sim_->setFaults({});
  // Closing brings back polling and selects the first tab, "Current".
  console_->CloseAdvancedPanelClick();
  EXPECT_FALSE(console_->Display().advancedOpen);
  EXPECT_TRUE(laser().BkQueryEnabled());
  EXPECT_EQ(console_->Display().selectedTab, "Current");
}

// The view slides the terminal open and closed, but not when the terminal alone is opened nor
// when a disconnection closes it.
TEST_F(ConsoleTest, TerminalSlidesOnlyForTheTabAndTheCloseButton) {
  // The laser is not connected yet; the terminal-only click connects without identification.
  startSim("gen3-2branch");
  const TConsoleDisplay& d = console_->Display();
  // Opening the terminal alone does not slide it.
  console_->TerminalOnlyClick();
  EXPECT_TRUE(d.advancedOpen);
  EXPECT_FALSE(d.advancedSlides);
  // While connected in terminal-only mode, the connect click disconnects.
  console_->ConnectLaserClick();
  ASSERT_TRUE(pump([&] { return disconnected_ == 1; }));
  connect();
  console_->TabSet1Change("Advanced");
  EXPECT_TRUE(d.advancedSlides);
  console_->CloseAdvancedPanelClick();
  EXPECT_FALSE(d.advancedOpen);
  // advancedSlides stays true after the close button, so the closing slides as well.
  EXPECT_TRUE(d.advancedSlides);
  console_->TabSet1Change("Advanced");
  // A disconnection closes the open terminal and leaves advancedSlides false.
  console_->ConnectLaserClick();
  ASSERT_TRUE(pump([&] { return disconnected_ == 2; }));
  EXPECT_FALSE(d.advancedOpen);
  EXPECT_FALSE(d.advancedSlides);
}

// --- Status, errors, warnings ----------------------------------------------------------------

TEST_F(ConsoleTest, StateWordsDriveTheStatusAndItsEvents) {
  // The state handler is called directly without a laser; status changes count 0 → 1 (word 0),
  // none (0 again), 2 (word 2, also dismissing the error), 3 (word 16386), and none for
  // LaserLaserON while warming up.
  int dismissed = 0;
  console_->OnLaserErrorDismissed = [&](TQVLaserControl&) { ++dismissed; };
  console_->LaserLaserState(0);  // error class
  EXPECT_TRUE(console_->LaserStatus().Contains(lsError));
  console_->LaserLaserState(0);  // the same again: nothing
  EXPECT_EQ(statusChanges_, 1);
  console_->LaserLaserState(2);
  EXPECT_EQ(dismissed, 1);
  console_->LaserLaserState(16386);
  EXPECT_EQ(console_->Display().status.caption, kCaptionWarmingUp);
  EXPECT_EQ(console_->Display().status.laserOnCaption, "Warm Up");
  console_->LaserLaserON(true);  // while warming up: not passed on, caption kept
  EXPECT_EQ(console_->Display().status.caption, kCaptionWarmingUp);
  EXPECT_EQ(statusChanges_, 3);
}

// Without a laser, readout clicks return the name of the field to focus and select its tab; a
// readout with no tab returns "".
TEST_F(ConsoleTest, ReadoutClicksSelectTheirTabUnlessTheyDragged) {
  EXPECT_EQ(console_->NomCurrentClick(2), "Current2");
  EXPECT_EQ(console_->Display().selectedTab, "Current");
  EXPECT_EQ(console_->ActFrequencyClick(1), "Frequency1");
  EXPECT_EQ(console_->Display().selectedTab, "Frequency");
  EXPECT_EQ(console_->NomRegulatorLevelClick(), "");  // no regulator tab
  // Marks the next click as a drag, so TriggerModeClick leaves the Frequency tab selected.
  console_->SetClickNotDrag(false);
  console_->TriggerModeClick();
  EXPECT_EQ(console_->Display().selectedTab, "Frequency");
}

// Error 80 has an explanation and 9999 has none; the symbol shows an error, and clicking it opens
// a "Laser Error" message.
TEST_F(ConsoleTest, ErrorListWithAndWithoutExplanation) {
  qv::sim::Config config;
  config.errors = {80, 9999};
  startSim("gen3-2branch", config);
  int errorEvents = 0;
  console_->OnLaserError = [&](TQVLaserControl&) { ++errorEvents; };
  connect();
  ASSERT_TRUE(pump([&] { return errorEvents > 0; }));
  const TStatusDisplay& s = console_->Display().status;
  EXPECT_EQ(s.symbol, kSymbolError);
  EXPECT_EQ(s.symbolHint,
            "Laser error list\r\n-----------------\r\n[80]  Temperature of Laser 1 is too "
            "high.\r\n[9999] ");
  console_->LaserWarnSymbolClick();
  ASSERT_FALSE(view_.messages.empty());
  EXPECT_EQ(view_.messages.back().first, "Laser Error");

  // The simulator's list is emptied before the clear click, so the next state read no longer
  // reports an error and the hint empties.
  sim_->setErrors({});
  console_->ClearErrorClick();
  ASSERT_TRUE(pump([&] { return !console_->LaserStatus().Contains(lsError); }));
  EXPECT_TRUE(console_->Display().status.symbolHint.empty());
}

// With a 300 ms warm-up, the on button sends "w60 2" until lsWarmedUp is set and "w60 1"
// afterwards; the off action sends "w60 0" in either case.
TEST_F(ConsoleTest, WarmUpButtonUntilWarmedUp) {
  qv::sim::Config config;
  config.warmUpMs = 300;
  startSim("gen3-warmup", config);
  connect();
  ASSERT_TRUE(pump([&] { return console_->Display().status.laserOnCaption == "Warm Up"; }));
  // The laser-off action (Ctrl+S calls LaserOnClick with the Laser Off button) switches off,
  // never starts the warm-up.
  console_->LaserOnClick(0);
  ASSERT_TRUE(pump([&] { return sim_->countReceived("w60 0") >= 1; }));
  EXPECT_EQ(sim_->countReceived("w60 2"), 0);
  console_->LaserOnClick(1);
  ASSERT_TRUE(pump([&] { return sim_->countReceived("w60 2") >= 1; }));
  EXPECT_EQ(sim_->countReceived("w60 1"), 0);
  ASSERT_TRUE(pump([&] { return console_->LaserStatus().Contains(lsWarmedUp); }));
  console_->LaserOnClick(1);
  EXPECT_TRUE(pump([&] { return sim_->countReceived("w60 1") >= 1; }));
}

// --- Terminal --------------------------------------------------------------------------------

TEST_F(ConsoleTest, PasswordAndHistoryRules) {
  // Ctrl on the tab change asks for the password once; the entry "12,34" is expected on the wire
  // exactly once as "w01 12.34".
  startSim("gen3-2branch");
  connect();
  view_.password = "12,34";
  console_->TabSet1Change("Advanced", /*ctrlDown=*/true);
  EXPECT_EQ(view_.passwordQueries, 1);
  // Stored in history as "r01|r60": spaces around each part are trimmed and the w01 part is left
  // out, though "w01 secret" is still sent.
  console_->SendCommandLine(" r01 | w01 secret | r60 ");
  // The upper-case line matches the stored "r01|r60", so the history does not gain an entry for
  // it.
  console_->SendCommandLine("R01|R60");
  console_->SendCommandLine("w011 5");
  ASSERT_TRUE(pump([&] { return sim_->countReceived("w011 5") >= 1; }));
  ASSERT_TRUE(pump([&] { return laser().QueuedCommands() == 0; }));
  EXPECT_EQ(sim_->countReceived("w01 12.34"), 1);
  EXPECT_EQ(sim_->countReceived("w01 secret"), 1);
  EXPECT_EQ(console_->CmdHistory().Entries(), (Strings{"r01|r60", "w011 5"}));
  // No "w01 " with its space appears in the log, while "w011 5" does not match it; each read is
  // logged as command, tab and answer.
  const std::string& log = console_->TerminalLog().Text();
  EXPECT_EQ(log.find("w01 "), std::string::npos) << log;
  EXPECT_NE(log.find("r01\tS/N: 1234\r\n"), std::string::npos) << log;

  // A history click does not overwrite a command box that already holds text.
  console_->MutableDisplay().cmdBox = "r12";
  console_->CmdHistoryClick(0);
  EXPECT_EQ(console_->Display().cmdBox, "r12");
  console_->MutableDisplay().cmdBox.clear();
  // With an empty box, entry 0, the first one stored, is copied in.
  console_->CmdHistoryClick(0);
  EXPECT_EQ(console_->Display().cmdBox, "r01|r60");
}

// Terminal-only mode opens the port without identifying the laser (no r02 is sent) and disables
// the close button until disconnection.
TEST_F(ConsoleTest, TerminalOnlyNeedsNoIdentification) {
  startSim("gen3-2branch");
  console_->TerminalOnlyClick();
  ASSERT_TRUE(laser().Connected());
  EXPECT_TRUE(console_->Display().terminalOnlyMode);
  EXPECT_FALSE(console_->Display().closeAdvancedEnabled);
  console_->SendCommandLine("r01");
  ASSERT_TRUE(pump([&] { return console_->TerminalLog().Text().find("S/N") != std::string::npos; }));
  EXPECT_EQ(sim_->countReceived("r02"), 0);
  console_->CloseAdvancedPanelClick();  // disabled in this mode
  EXPECT_TRUE(console_->Display().advancedOpen);
  console_->ConnectLaserClick();
  // The disconnection also closes the panel, enables the close button again and empties the
  // terminal log.
  ASSERT_TRUE(pump([&] { return disconnected_ == 1; }));
  EXPECT_FALSE(console_->Display().advancedOpen);
  EXPECT_TRUE(console_->Display().closeAdvancedEnabled);
  EXPECT_TRUE(console_->TerminalLog().Text().empty());
}

// --- Recording -------------------------------------------------------------------------------

TEST_F(ConsoleTest, RecordingStatesAndFile) {
  // Recording states as seen here: 0 idle, 1 dialog asked, 2 recording, 3 stopping.
  qv::test::TempDir dir;
  const std::string file = dir.file("rec.qlp");
  startSim("gen3-2branch");
  connect();

  // With no file chosen, the state is 1 and the lamp visible right after the click, and both
  // return to idle once the loop runs.
  console_->RecordParamClick();  // cancelled dialog
  EXPECT_EQ(console_->RecordingState(), 1);
  EXPECT_TRUE(console_->Display().recordingLampVisible);
  ASSERT_TRUE(pump([&] { return console_->RecordingState() == 0; }));
  EXPECT_FALSE(console_->Display().recordingLampVisible);
  // SN1234_yyyy-mm-dd_hhnnss_LT.qlp
  const std::string& name = view_.proposedFile;
  // Each 'd' stands for a digit; every other character must match exactly, so a name of another
  // length fails at once.
  const std::string shape = "SN1234_dddd-dd-dd_dddddd_LT.qlp";
  ASSERT_EQ(name.size(), shape.size()) << name;
  for (size_t i = 0; i < shape.size(); ++i) {
    if (shape[i] == 'd') EXPECT_TRUE(std::isdigit(static_cast<unsigned char>(name[i]))) << name;
    else EXPECT_EQ(name[i], shape[i]) << name;
  }

  view_.recordingFile = file;
  console_->RecordParamClick();
  ASSERT_TRUE(pump([&] { return console_->RecordingState() == 2; }));
  EXPECT_TRUE(console_->Display().recordingLampBlinking);
  // While recording, the wide read set, including r53, is polled.
  ASSERT_TRUE(pump([&] { return sim_->countReceived("r53") >= 2; })) << "the wide read set is not polled";
  // A refused stop question leaves the recording running at state 2.
  view_.confirmStop = false;
  console_->RecordParamClick();
  EXPECT_EQ(console_->RecordingState(), 2);
  view_.confirmStop = true;
  console_->RecordParamClick();
  EXPECT_EQ(console_->RecordingState(), 3);
  ASSERT_TRUE(pump([&] { return console_->RecordingState() == 0; }));
  // After the stop, the laser receives "w9 0", "w19 0" and "w29 0".
  for (const char* raw : {"w9 0", "w19 0", "w29 0"}) {
    EXPECT_TRUE(pump([&] { return sim_->countReceived(raw) >= 1; })) << raw;
  }
  const qv::ParamFileContents contents = qv::readParamFile(file);
  EXPECT_TRUE(contents.error.empty()) << contents.error;
  // The file header holds the head serial 1234 shown in the "SN1234" label and file name.
  EXPECT_EQ(contents.header.HeadSerial, 1234);
  EXPECT_GT(contents.samples.size(), 3u);
}

// While the save dialog runs its own loop for 3 s, polling goes on, so the link neither times out
// nor disconnects.
TEST_F(ConsoleTest, AnOpenSaveDialogDoesNotHoldTheLink) {
  qv::test::TempDir dir;
  view_.recordingFile = dir.file("rec.qlp");
  startSim("gen3-2branch");
  connect();
  int timeouts = 0;
  console_->OnLaserCommandTimeout = [&](TLaser&, TLaserCommand, uint8_t, const std::string&) {
    ++timeouts;
  };
  // The dialog stays open for 3 s, running the loop as a modal dialog's own event loop would.
  int pollsWhileOpen = 0;
  view_.whileAsking = [&] {
    const int before = sim_->countReceived("r99");
    // The condition is never true, so this runs the loop for the full 3 s.
    pump([] { return false; }, 3000);
    pollsWhileOpen = sim_->countReceived("r99") - before;
  };
  console_->RecordParamClick();
  // Once the dialog returns, the recording is expected to go to 2 rather than back to 0.
  ASSERT_TRUE(pump([&] { return console_->RecordingState() != 1; }));
  EXPECT_EQ(console_->RecordingState(), 2);
  EXPECT_GE(pollsWhileOpen, 3);  // polling went on
  EXPECT_EQ(timeouts, 0);
  EXPECT_EQ(disconnected_, 0);
  ASSERT_TRUE(pump([&] { return sim_->countReceived("r53") >= 1; })) << "the wide read set";
  console_->StopRecording();
  ASSERT_TRUE(pump([&] { return console_->RecordingState() == 0; }));
  const qv::ParamFileContents contents = qv::readParamFile(*view_.recordingFile);
  EXPECT_TRUE(contents.error.empty()) << contents.error;
  EXPECT_FALSE(contents.samples.empty());
}

// A stop while the dialog is open wins: the chosen file is not used, and no file is created.
TEST_F(ConsoleTest, AStopWhileTheSaveDialogIsOpenStands) {
  qv::test::TempDir dir;
  view_.recordingFile = dir.file("rec.qlp");
  startSim("gen3-2branch");
  connect();
  view_.whileAsking = [&] { console_->StopRecording(); };
  console_->RecordParamClick();
  // The dialog is asked through the loop, so the wait ends once a name has been proposed.
  ASSERT_TRUE(pump([&] { return !view_.proposedFile.empty(); }));
  EXPECT_EQ(console_->RecordingState(), 0);
  EXPECT_FALSE(console_->Display().recordingLampVisible);
  EXPECT_FALSE(std::filesystem::exists(*view_.recordingFile));
}

// A file in a directory that does not exist cannot be created: one error message, lamps off, and
// polling stays on the normal set.
TEST_F(ConsoleTest, AFileThatCannotBeCreatedLeavesThePollingAsItWas) {
  qv::test::TempDir dir;
  view_.recordingFile = dir.file("missing/rec.qlp");
  startSim("gen3-2branch");
  connect();
  console_->RecordParamClick();
  ASSERT_TRUE(pump([&] { return console_->RecordingState() == 0; }));
  ASSERT_EQ(view_.messages.size(), 1u);
  EXPECT_EQ(view_.messages[0].second.rfind("Cannot record into " + *view_.recordingFile, 0), 0u);
  EXPECT_FALSE(console_->Display().recordingLampVisible);
  EXPECT_FALSE(console_->Display().recordingLampBlinking);
  // The normal set polls on: state and both currents, none of the recording's reads.
  sim_->clearReceived();
  ASSERT_TRUE(pump([&] { return sim_->countReceived("r62") >= 2; }));
  EXPECT_EQ(sim_->countReceived("r53"), 0);
  EXPECT_GE(sim_->countReceived("r99"), 1);
}

// A hang-up during recording ends the recording with the connection, and the file still reads back
// with samples.
TEST_F(ConsoleTest, DisconnectionCompletesTheRecording) {
  qv::test::TempDir dir;
  view_.recordingFile = dir.file("rec.qlp");
  startSim("gen3-2branch");
  connect();
  console_->RecordParamClick();
  ASSERT_TRUE(pump([&] { return console_->RecordingState() == 2; }));
  ASSERT_TRUE(pump([&] { return sim_->countReceived("r99") >= 3; }));
  sim_->hangUp();
  ASSERT_TRUE(pump([&] { return disconnected_ == 1 && console_->RecordingState() == 0; }));
  const qv::ParamFileContents contents = qv::readParamFile(*view_.recordingFile);
  EXPECT_TRUE(contents.error.empty()) << contents.error;
  EXPECT_FALSE(contents.samples.empty());
}

// Ending the program during a recording ends it as the operator's stop would: the laser gets
// the stop texts before the port closes, and the file gets its last chunk.
TEST_F(ConsoleTest, ShutdownStopsARecordingAsAStopDoes) {
  qv::test::TempDir dir;
  view_.recordingFile = dir.file("rec.qlp");
  startSim("gen3-2branch");
  connect();
  std::string finished;
  console_->OnRecordingFinished = [&](TQVLaserControl&, const std::string& file) { finished = file; };
  console_->RecordParamClick();
  ASSERT_TRUE(pump([&] { return console_->RecordingState() == 2; }));
  ASSERT_TRUE(pump([&] { return sim_->countReceived("r53") >= 2; }));
  // Counted before shutdown, so the file must hold at least these samples.
  const uint64_t taken = console_->ParamBuffer().SamplesTaken();

  // Shutdown is synchronous: the state, the finished event and the closed port are all checked
  // without pumping.
  console_->Shutdown();
  EXPECT_EQ(console_->RecordingState(), 0);
  EXPECT_EQ(finished, *view_.recordingFile);
  EXPECT_FALSE(laser().Connected());
  EXPECT_EQ(disconnected_, 0);  // the port closed without the disconnection reset
  const Strings got = sim_->received();
  for (const char* raw : {"w9 0", "w19 0", "w29 0"})
    EXPECT_NE(std::find(got.begin(), got.end(), raw), got.end()) << raw;
  const qv::ParamFileContents contents = qv::readParamFile(*view_.recordingFile);
  EXPECT_TRUE(contents.error.empty()) << contents.error;
  EXPECT_GE(contents.samples.size(), taken);
  // The file holds exactly as many samples as the buffer took, so the last chunk was written.
  EXPECT_EQ(contents.samples.size(), console_->ParamBuffer().SamplesTaken());
  // The port is free for another program.
  TLaser other;
  other.SetPort(kPort);
  EXPECT_TRUE(other.Open());
  other.Close();
}

// A disk that fills up ends the recording, not the connection: the laser is told as by a stop
// and polled with the normal set again.
TEST_F(ConsoleTest, ARecordingTheDiskEndsStopsAsAStopDoes) {
  // A filesystem of the size given (8 KB per the comment below); where it cannot be mounted the
  // test is skipped.
  qv::test::SmallFilesystem disk(8);
  if (!disk.mounted()) GTEST_SKIP() << disk.why();
  view_.recordingFile = disk.file("rec.qlp");
  startSim("gen3-2branch");
  connect();
  console_->RecordParamClick();
  ASSERT_TRUE(pump([&] { return console_->RecordingState() == 2; }));
  ASSERT_TRUE(pump([&] { return sim_->countReceived("r53") >= 1; }));
  // Samples faster than polling makes them, until the 8 KB are full.
  for (int i = 0; i < 400 && console_->RecordingState() == 2; ++i) {
    // Delivers a reading straight to the console's handler, faster than polling would.
    for (int k = 0; k < 147; ++k) console_->LaserLaserParam(lcReadCurrent, 1);
    pump([] { return false; }, 5);
  }
  ASSERT_TRUE(pump([&] { return console_->RecordingState() == 0; }));
  ASSERT_FALSE(view_.messages.empty());
  // A full disk shows an "Error" message but keeps the laser connected and sends the stop writes.
  EXPECT_EQ(view_.messages.back().first, "Error");
  for (const char* raw : {"w9 0", "w19 0", "w29 0"})
    EXPECT_TRUE(pump([&] { return sim_->countReceived(raw) >= 1; })) << raw;
  EXPECT_FALSE(console_->Display().recordingLampVisible);
  // The normal set polls on, and the laser stays connected.
  sim_->clearReceived();
  ASSERT_TRUE(pump([&] { return sim_->countReceived("r62") >= 3; }));
  EXPECT_EQ(sim_->countReceived("r53"), 0);
  EXPECT_TRUE(laser().Connected());
  EXPECT_EQ(disconnected_, 0);
  // What was written before the disk filled up reads back whole.
  const qv::ParamFileContents contents = qv::readParamFile(*view_.recordingFile);
  EXPECT_TRUE(contents.error.empty()) << contents.error;
  // The file reads back without error and holds at least one whole chunk.
  EXPECT_GT(contents.chunks, 0u);
}

// A recording that cannot even start on a full disk leaves no file behind.
TEST_F(ConsoleTest, ARecordingThatCannotStartOnAFullDiskLeavesNoFile) {
  // Filled before the recording, so even the first write fails.
  qv::test::SmallFilesystem disk(8);
  if (!disk.mounted()) GTEST_SKIP() << disk.why();
  disk.fill();
  view_.recordingFile = disk.file("rec.qlp");
  startSim("gen3-2branch");
  connect();
  console_->RecordParamClick();
  // The dialog is asked through the loop, so both the proposal and the return to idle are awaited.
  ASSERT_TRUE(pump([&] { return !view_.proposedFile.empty() && console_->RecordingState() == 0; }));
  ASSERT_EQ(view_.messages.size(), 1u);
  EXPECT_EQ(view_.messages[0].second.rfind("Cannot record into " + *view_.recordingFile, 0), 0u);
  // The failed start removes the file, or never creates it.
  EXPECT_FALSE(std::filesystem::exists(*view_.recordingFile));
  EXPECT_TRUE(laser().Connected());
}

// The wide set asks for reads this laser answers "ERROR". A stop while one of them is on its
// way leaves the connection alone: its answer arrives after the recording has ended.
TEST_F(ConsoleTest, AStopWithARefusedReadInFlightKeepsTheConnection) {
  // With 100 ms of latency, a refused read of the wide set is still on its way when the stop
  // comes; its late "ERROR" must not count against the connection.
  qv::test::TempDir dir;
  view_.recordingFile = dir.file("rec.qlp");
  startSim("gen3-2branch");
  connect();
  console_->RecordParamClick();
  ASSERT_TRUE(pump([&] { return console_->RecordingState() == 2; }));
  qv::sim::Faults slow;
  slow.latencyMs = 100;
  sim_->setFaults(slow);
  sim_->clearReceived();
  // r172 has been refused; r173, refused too, is waiting for its answer.
  ASSERT_TRUE(pump([&] { return sim_->countReceived("r173") >= 1; }, 30000));
  console_->StopRecording();
  ASSERT_TRUE(pump([&] { return console_->RecordingState() == 0; }));
  sim_->setFaults({});
  sim_->clearReceived();
  // After the faults are removed, at least three r62 polls show the normal set running with the
  // laser still connected.
  ASSERT_TRUE(pump([&] { return sim_->countReceived("r62") >= 3; }));
  EXPECT_TRUE(laser().Connected());
  EXPECT_EQ(disconnected_, 0);
}

// With r51 unanswered the recording stays at state 1, and a stop returns it to idle at once,
// without pumping.
TEST_F(ConsoleTest, StopBeforeTheRunningTimeReturnsToIdle) {
  qv::sim::Config config;
  config.faults.noAnswerTo = "r51";
  startSim("gen3-2branch", config);
  connect();
  console_->RecordParamClick();
  EXPECT_EQ(console_->RecordingState(), 1);
  console_->StopRecording();
  EXPECT_EQ(console_->RecordingState(), 0);
  EXPECT_FALSE(console_->Display().recordingLampVisible);
}

// --- Parameter entry -------------------------------------------------------------------------

// The write commands the laser received since the last clearReceived, in order.
Strings writes(const qv::sim::Simulator& sim) {
  // Keeps only commands whose first character is 'w', in the order received.
  Strings sets;
  for (const std::string& c : sim.received()) {
    if (c[0] == 'w') sets.push_back(c);
  }
  return sets;
}

// Negative currents are refused with a message instead of going out as zero; "-0" is accepted as
// zero.
TEST_F(ConsoleTest, NegativeCurrentsAreRefusedNotSetToZero) {
  startSim("gen3-2branch");
  connect();
  sim_->clearReceived();
  EXPECT_FALSE(console_->ApplyCurrent(1, "-5"));      // pasted into the field
  // At two decimals this would be written "-0.00", yet it is still refused.
  EXPECT_FALSE(console_->ApplyCurrent(2, "-0.004"));  // would go out as "-0.00"
  EXPECT_FALSE(console_->SetAllCurrents(-2.5));       // a preset of "-2.5"
  // An unreadable entry is refused silently: conversionErrors stays at three texts.
  EXPECT_FALSE(console_->ApplyCurrent(1, "abc"));     // unreadable: nothing, no message
  EXPECT_EQ(view_.conversionErrors,
            (Strings{"'-5' is not a valid current: a nominal current cannot be negative",
                     "'-0.004' is not a valid current: a nominal current cannot be negative",
                     "'-2.5' is not a valid current: a nominal current cannot be negative"}));
  EXPECT_TRUE(console_->ApplyCurrent(1, "-0"));  // zero, however it is written
  ASSERT_TRUE(pump([&] { return sim_->countReceived("w61") >= 1 && laser().QueuedCommands() == 0; }));
  // Only the "-0" entry reached the laser, as "w61 0.00".
  EXPECT_EQ(writes(*sim_), (Strings{"w61 0.00"}));
}

// Presets and Ctrl+0 reach every branch that has a field, clipped only to a maximum the laser
// reported; a branch without a set command has no field.
TEST_F(ConsoleTest, AllCurrentsOnFourBranchesWithoutPicker) {
  // On four branches, branch 3 has a current field set by "w161", while branch 4 shows its nominal
  // current but has no field.
  startSim("gen3-4branch");
  connect();
  const TPanelLayout& layout = console_->Display().layout;
  EXPECT_TRUE(layout.currentEntry[3]);
  EXPECT_FALSE(layout.currentEntry[4]);  // no "w162" without a pulse picker
  EXPECT_TRUE(layout.nomCurrent[4]);
  // Branches 1 and 2 report 35 A; branches 3 and 4 cannot be asked.
  ASSERT_TRUE(pump([&] { return console_->Display().maxCurrent[2] == "35.00"; }));
  EXPECT_TRUE(layout.maxCurrent[1] && layout.maxCurrent[2]);
  EXPECT_FALSE(layout.maxCurrent[3] || layout.maxCurrent[4]);  // no read-out that stays "ERROR"
  sim_->clearReceived();
  // 38 A becomes "w61 35.00" and "w62 35.00" for the branches with a 35 A maximum, and "w161
  // 38.00" for branch 3, which reports none; branch 4 gets no write.
  ASSERT_TRUE(console_->SetAllCurrents(38));
  console_->SetAllCurrents(0);
  // The w161 count covers both presets, and the empty queue shows nothing else is pending.
  ASSERT_TRUE(pump([&] { return sim_->countReceived("w161") >= 2 && laser().QueuedCommands() == 0; }));
  EXPECT_EQ(writes(*sim_), (Strings{"w61 35.00", "w62 35.00", "w161 38.00", "w61 0.00",
                                    "w62 0.00", "w161 0.00"}));
}

TEST_F(ConsoleTest, NoHVOnWhereW71SetsTheFrequency) {
  // On this kind the HV On button is hidden and its click is refused with a notice.
  startSim("gen3-single");
  connect();
  EXPECT_FALSE(console_->Display().layout.hvOn);
  std::string notice;
  console_->OnNotice = [&](TQVLaserControl&, const std::string& text) { notice = text; };
  sim_->clearReceived();
  EXPECT_FALSE(console_->TriggerClick(263));  // the HV On button's tag
  EXPECT_FALSE(notice.empty());
  EXPECT_TRUE(console_->TriggerClick(257));   // External is "w70 0" here
  // Only "w70 0" is written, and the simulator's frequency[2] is expected to be 5000.0 afterwards.
  ASSERT_TRUE(pump([&] { return laser().QueuedCommands() == 0 && sim_->countReceived("r70") >= 1; }));
  EXPECT_EQ(writes(*sim_), (Strings{"w70 0"}));
  EXPECT_EQ(sim_->state().frequency[2], 5000.0);
}

TEST_F(ConsoleTest, InternalIsReadBackOnEveryShownBranch) {
  // A whole-laser trigger setting is read back for every shown branch, including one left in CW.
  startSim("gen3-2branch");
  connect();
  ASSERT_TRUE(console_->TriggerClick(514));  // branch 2 to CW
  ASSERT_TRUE(pump([&] { return console_->Display().triggerMode[2] == "CW"; }));
  console_->TriggerClick(0);  // "w70 1": the whole laser
  EXPECT_TRUE(pump([&] {
    return console_->Display().triggerMode[1] == "Internal" &&
           console_->Display().triggerMode[2] == "Internal";
  }));
}

// For generation 2, r02 is not sent again during polling, and no command errors build up.
TEST_F(ConsoleTest, OlderGenerationIsNotAskedForItsHeadSerialAgain) {
  startSim("gen2");
  connect();
  EXPECT_EQ(laser().LHCVersion(), 2);
  sim_->clearReceived();
  // Ten state polls give the console time to repeat the head serial read if it did.
  ASSERT_TRUE(pump([&] { return sim_->countReceived("r99") >= 10; }));
  EXPECT_EQ(sim_->countReceived("r02"), 0);
  EXPECT_EQ(laser().CommandErrors(), 0);
}

// --- Pulse rate ------------------------------------------------------------------------------

TEST_F(ConsoleTest, PulseRateRaisesCurrentsAtTheirMaximumAndRefusesALongerPeriod) {
  // Setting the pulse rate raises a current sitting at its maximum to the next class's limit,
  // after the pulse settings; a rate needing too many seeder pulses is refused with nothing
  // written.
  startSim("gen3-picker");
  connect();
  ASSERT_TRUE(pump([&] { return !console_->Display().protection.rangeText[1].empty(); }));
  // Branch 1 at its maximum of 30 A (class 2); class 3 allows 32 A: raised after the pulse
  // settings.
  sim_->modify([](qv::sim::LaserState& s) { s.current[1] = 30.0; });
  // Reads the current back so that the console's copy matches the 30 A set in the simulator.
  laser().ReadCurrent(1);
  ASSERT_TRUE(pump([&] { return laser().Current(1) == 30.0 && laser().MaxCurrent(1) == 30.0; }));
  sim_->clearReceived();
  console_->SetPulseRate(5000000);
  ASSERT_TRUE(pump([&] { return sim_->countReceived("w61 32.00") >= 1; }));
  const Strings got = sim_->received();
  // Index of the first match, or the list's size when absent, so a missing "w172 4" fails the
  // comparison below.
  const auto at = [&](const std::string& s) {
    return std::find(got.begin(), got.end(), s) - got.begin();
  };
  EXPECT_LT(at("w172 4"), at("w61 32.00"));

  // 10 kHz would need 2000 seeder pulses; class 1 ends at 200. Refused, and with branch 1 above
  // every class-1 limit not even the current is lowered for it.
  sim_->clearReceived();
  // Refused during entry, with one conversion error and no write.
  EXPECT_FALSE(console_->ApplyFrequency(0xF0000002u, "10k"));
  ASSERT_EQ(view_.conversionErrors.size(), 1u);
  EXPECT_NE(view_.conversionErrors[0].find("below the lowest rate this laser allows"),
            std::string::npos);
  // Queued after anything the refused entry might have queued, so once r180 has been received
  // every earlier command has gone out.
  laser().ReadProtectionPulseRange(1);  // a marker: everything queued before it has gone out
  ASSERT_TRUE(pump([&] { return sim_->countReceived("r180") >= 1; }));
  // None of the commands received since the clear is a write.
  for (const std::string& sent : sim_->received()) EXPECT_EQ(sent.rfind("w", 0), std::string::npos) << sent;
}

}  // namespace
