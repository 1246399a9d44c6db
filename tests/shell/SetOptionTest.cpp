/*
 * Tests the options dialog form on its own and then through EditOptions on a console. The
 * form-only tests cover the port text check made by OK, cutting a chosen list item to its port
 * name, and loading and storing options. The console tests cover which edits an OK, a Cancel or a
 * plain close apply to the console, its detection automation and the main window's shortcuts. The
 * fixture drives the console with a loop timer, and simulators started on a ports folder answer on
 * COM3 and COM4.
 */
#include "shell/SetOption.h"

#include <gtest/gtest.h>

#include "console/QVLaserControl.h"
#include "shell/QVLaserControlMain.h"
#include "engine/Simulator.h"
#include "support/TempDir.h"

namespace {

// Valid text is COM and a number from 1 to 256, in any case and with outer spaces trimmed. An
// accepted case puts that number in LaserPortTag, so "  com12 " gives 12. A rejected case leaves
// the tag at 99. Text that still carries a list item suffix is rejected here.
TEST(OptionFrm, OkChecksThePortText) {
  struct Case {
    const char* text;
    std::optional<int> port;
  } cases[] = {{"  com12 ", 12}, {"COM1", 1}, {"COM256", 256}, {"cOm7", 7}, {"COM0", {}},
               {"COM257", {}},   {"COMx", {}}, {"5", {}},      {"", {}},    {"COM", {}},
               {"COM 3 - SN0042 *", {}}};
  for (const Case& c : cases) {
    TOptionFrm form;
    form.LaserPortText = c.text;
    form.LaserPortTag = 99;
    // Set to another tab so that the switch back to General on a bad port can be seen.
    form.ActiveTab = TOptionFrm::TTab::PresetCurrents;
    const bool ok = form.BitBtn1Click();
    EXPECT_EQ(ok, c.port.has_value()) << c.text;
    if (c.port) {
      EXPECT_EQ(form.LaserPortTag, *c.port) << c.text;
    } else {
      EXPECT_EQ(form.ActiveTab, TOptionFrm::TTab::General) << c.text;
      EXPECT_TRUE(form.LaserPortFocused) << c.text;
      EXPECT_EQ(form.LaserPortTag, 99) << c.text;
    }
  }
  EXPECT_STREQ(kUnknownPortText, "Please check the Laser port again!\r\n(Valid port: COM1 ~ COM256)");
  EXPECT_STREQ(kUnknownPortTitle, "Unknown Port");
}

// DelayedCheckSerialPort keeps what comes before " - " and selects the whole field; an item with
// no such separator, such as the no-port line, stays whole.
TEST(OptionFrm, ChosenListItemIsCutToThePortName) {
  struct Case {
    const char* chosen;
    const char* field;
  } cases[] = {{"COM3 - SN0042 *", "COM3"}, {"COM12 - Busy", "COM12"}, {"COM4", "COM4"},
               {"No serial port present", "No serial port present"}};
  for (const Case& c : cases) {
    TOptionFrm form;
    form.LaserPortText = c.chosen;
    form.DelayedCheckSerialPort();
    EXPECT_EQ(form.LaserPortText, c.field);
    EXPECT_TRUE(form.LaserPortSelectAll);
  }
}

TEST(OptionFrm, LoadAndStoreRoundTrip) {
  TOptions o;
  o.Port = 9;
  o.DetectEnabled = true;
  o.DetectInterval = 750;
  o.UpdateInterval = 0;  // the hidden field keeps it, so an untouched OK changes nothing
  o.HotKeys = {1, 2, 3, 4, 5, 6, 7};
  // Kept as written, spaces and comma included, since StoreOptions must give back text equal to
  // the original.
  o.PresetCurrents[4] = " 1,5";
  TOptionFrm form;
  // Set beforehand to show that LoadOptions clears it.
  form.KeysChanged = true;
  form.LoadOptions(o);
  EXPECT_EQ(form.LaserPortText, "COM9");
  EXPECT_TRUE(form.DetectTimeEnabled);
  EXPECT_FALSE(form.UpdateTimeEnabled);
  EXPECT_FALSE(form.KeysChanged);
  TOptions back;
  form.StoreOptions(back);
  EXPECT_EQ(back, o);
  form.AutoDetectClick(false);
  EXPECT_FALSE(form.DetectTimeEnabled);
}

// The options dialog on a console: what an OK, a Cancel or another closing applies.
class ApplyingOptions : public ::testing::Test {
 protected:
  // Its path is handed to each Simulator::start together with a port number.
  qv::test::PortsDir ports;
  qv::test::TempDir folder;
  // The update timer is the LoopTimer given here, which run() casts back to drive the loop.
  TQVLaserControl console{std::make_unique<qv::LoopTimer>()};
  TOptionFrm form;
  int afterChange = 0;

  // The options start equal to what the laser and the automation hold, so an OK with nothing
  // edited finds no difference and returns false.
  void SetUp() override {
    console.SetAutoDetect(std::make_unique<TLaserCtrlAutomation>());
    console.Options().Port = console.Laser().Port();
    console.Options().DetectInterval = console.AutoDetect()->Interval();
  }
  bool edit(const std::function<bool(TOptionFrm&)>& execute) {
    // afterChange counts the edits for which EditOptions reports a change.
    const bool changed = EditOptions(console, form, execute);
    if (changed) ++afterChange;
    return changed;
  }
  bool run(int ms, const std::function<bool()>& done) {
    return qv::runConsoleLoop(static_cast<qv::LoopTimer*>(&console.UpdateTimer()), done, ms);
  }
};

TEST_F(ApplyingOptions, PresetEditRaisesOnOkButNotOnCancel) {
  auto editPreset = [](TOptionFrm& f) {
    f.CurrentFields[2] = "4.5";
    f.PreCurrentChange();
  };
  EXPECT_FALSE(edit([&](TOptionFrm& f) {
    editPreset(f);
    f.BitBtn2Click();
    return false;
  }));
  // Cancel discards the pending edit, so the stored preset is still empty.
  EXPECT_EQ(console.Options().PresetCurrents[2], "");
  EXPECT_FALSE(edit([](TOptionFrm& f) { return f.BitBtn1Click(); }));  // nothing changed
  EXPECT_TRUE(edit([&](TOptionFrm& f) {
    editPreset(f);
    return f.BitBtn1Click();
  }));
  EXPECT_EQ(console.Options().PresetCurrents[2], "4.5");
  // Closed without OK or Cancel after an edit: nothing applied, AfterChangeOption still due.
  EXPECT_TRUE(edit([&](TOptionFrm& f) {
    f.CurrentFields[2] = "9";
    f.PreCurrentChange();
    // Returning false is a close without OK; the preset signal alone still makes EditOptions
    // return true.
    return false;
  }));
  EXPECT_EQ(console.Options().PresetCurrents[2], "4.5");
}

TEST_F(ApplyingOptions, DetectionSettingsReachTheAutomationWhileDisconnected) {
  EXPECT_TRUE(edit([](TOptionFrm& f) {
    f.AutoDetectClick(true);
    f.DetectUpDownPosition = 300;
    return f.BitBtn1Click();
  }));
  EXPECT_TRUE(console.AutoDetect()->Active());
  EXPECT_EQ(console.AutoDetect()->Interval(), 300);
  EXPECT_TRUE(console.Options().DetectEnabled);
}

// Against a device that never answers, the console is trying to connect most of the time: the
// operator's "no detection" stops the attempts all the same.
TEST_F(ApplyingOptions, DetectionSwitchedOffWhileTryingToConnectStopsTheAttempts) {
  qv::sim::Config config;
  // The device never answers, so each connect attempt ends in OnLaserConnectFail.
  config.faults.silent = true;
  qv::sim::Simulator silent(config);
  ASSERT_TRUE(silent.start(3, ports.path())) << silent.lastError();
  console.Laser().SetPort(3);
  console.Options().Port = 3;
  console.Options().DetectEnabled = true;
  console.AutoDetect()->SetInterval(50);
  console.AutoDetect()->SetActive(true);
  int failed = 0;
  console.OnLaserConnectFail = [&](TQVLaserControl&) { ++failed; };
  // Waits until an attempt is under way before detection is switched off.
  ASSERT_TRUE(run(5000, [&] { return console.Laser().Connecting(); }));
  EXPECT_TRUE(edit([](TOptionFrm& f) {
    f.AutoDetectClick(false);
    f.DetectUpDownPosition = 2000;
    return f.BitBtn1Click();
  }));
  EXPECT_FALSE(console.AutoDetect()->Active());
  EXPECT_EQ(console.AutoDetect()->Interval(), 2000);
  // The attempt under way ends, and no other follows.
  const int before = failed;
  ASSERT_TRUE(run(5000, [&] { return failed > before; }));
  EXPECT_FALSE(console.Laser().Connected());
  // With detection off, nothing restarts the update timer after the failure.
  EXPECT_FALSE(console.UpdateTimer().enabled());
}

TEST_F(ApplyingOptions, PortChangeConnectsOnTheNewPortAsTheOperator) {
  qv::sim::Simulator first("gen3-2branch"), second("gen2");
  ASSERT_TRUE(first.start(3, ports.path())) << first.lastError();
  ASSERT_TRUE(second.start(4, ports.path())) << second.lastError();
  console.Laser().SetPort(3);
  console.Options().Port = 3;
  int connected = 0;
  console.OnLaserConnected = [&](TObject*) { ++connected; };
  // ConnectLaserClick toggles: here it connects, and near the end it disconnects.
  console.ConnectLaserClick();
  ASSERT_TRUE(run(10000, [&] { return connected == 1; }));
  EXPECT_EQ(console.Laser().SN(), 1234);
  form.CurrentLaser = &console.Laser();
  // PortInUse pairs the port name with the serial number marked by an asterisk.
  EXPECT_EQ(form.PortInUse(), (std::pair<std::string, std::string>{"COM3", "SN1234 *"}));

  // Switching detection off while connected is only stored.
  console.AutoDetect()->SetActive(true);
  console.Options().DetectEnabled = true;
  EXPECT_TRUE(edit([](TOptionFrm& f) {
    f.AutoDetectClick(false);
    return f.BitBtn1Click();
  }));
  // Detection stays active while connected; only the option is stored.
  EXPECT_TRUE(console.AutoDetect()->Active());
  EXPECT_FALSE(console.Options().DetectEnabled);

  EXPECT_TRUE(edit([](TOptionFrm& f) {
    f.LaserPortText = "com4";
    return f.BitBtn1Click();
  }));
  EXPECT_EQ(console.Laser().Port(), 4);
  // The reconnection after a port change counts as the operator's own.
  EXPECT_TRUE(console.UserConnect());
  ASSERT_TRUE(run(10000, [&] { return connected == 2; }));
  EXPECT_EQ(console.Laser().SN(), 412);
  // Serial number 412 is written with four digits, as SN0412.
  EXPECT_EQ(form.PortInUse().second, "SN0412 *");
  console.ConnectLaserClick();  // disconnect
  run(5000, [&] { return !console.Laser().Connected(); });
  // With no laser connected the pair is "no" and an empty text.
  EXPECT_EQ(form.PortInUse(), (std::pair<std::string, std::string>{"no", ""}));
}

TEST_F(ApplyingOptions, ShortCutAssignedInTheDialogWorksAtOnce) {
  TQVLaserControlMain main(console, {}, folder.path());
  main.Create();
  // This view's EditOptions replaces the dialog with a scripted edit that sets Ctrl+Q for
  // hkSetInternal and presses OK.
  struct View : TQVLaserControlView {
    TOptionFrm form;
    bool EditOptions(TQVLaserControl& c) override {
      return ::EditOptions(c, form, [](TOptionFrm& f) {
        f.HotKeyFields[hkSetInternal] = ShortCut('Q', scCtrl);
        f.PreCurrentChange();
        return f.BitBtn1Click();
      });
    }
  } view;
  console.SetView(&view);
  console.ChangeOptionsClick();
  // The view lives on this test's stack, so it is detached before it goes out of scope.
  console.SetView(nullptr);
  EXPECT_EQ(main.Actions().actionForShortCut(ShortCut('Q', scCtrl)), qv::ActionId::SetInternal);
  EXPECT_EQ(main.Actions().actionForShortCut(ShortCut('I', scCtrl)), std::nullopt);
}

}  // namespace
