// What the operator types on a real desktop goes out as typed, or not at all: the terminal's
// command line after every send, the Enter that closes a dialog, a frequency typed over its
// selection. Keys come from xdotool, so the program sees real presses and releases.
#include <algorithm>

#include "x11/XSuite.h"

namespace qv::xtest {
namespace {

using Strings = std::vector<std::string>;

class OperatorEntry : public XSuite {
 protected:
  // The console identified on the laser of this profile; its main window.
  XWindow identified(const std::string& profile, const std::string& title) {
    startLaser(profile);
    startConsole({"-PORT:" + std::to_string(kPort)});
    const XWindow main = program_->mainWindow();
    EXPECT_NE(main, 0u) << "the console's window did not come";
    EXPECT_EQ(waitIdentified(title), main);
    return main;
  }
  // Clicks a tab and waits until the named control on its panel shows.
  void openTab(const std::string& tab, const std::string& control) {
    ASSERT_TRUE(program_->clickWidget("TabSet1/" + tab));
    ASSERT_TRUE(waitFor([&] {
      const auto w = program_->widget(control);
      return w && w->visible;
    }));
  }
  // Types a line into the focused control of w and presses Enter.
  void enterLine(XWindow w, const std::string& text) {
    ASSERT_TRUE(x_->type(w, text));
    ASSERT_TRUE(x_->key(w, "Return"));
  }
  size_t count(const std::string& exact) {
    const Strings got = sim_->received();
    return static_cast<size_t>(std::count(got.begin(), got.end(), exact));
  }
};

TEST_F(OperatorEntry, CommandLineIsEmptiedAfterEverySend) {
  const XWindow main = identified("gen3-2branch", "SN1234 - Quorvane Laser Control");
  openTab("Advanced", "CmdBox");
  sim_->clearReceived();
  // The second "r01" adds no history entry; the line must be empty all the same.
  enterLine(main, "r01");
  ASSERT_TRUE(sim_->waitForReceived("r01", 1, 5000));
  enterLine(main, "r01");
  ASSERT_TRUE(sim_->waitForReceived("r01", 2, 5000));
  // The password typed by hand is neither kept on screen nor sent again with the next line.
  enterLine(main, "w01 secret");
  ASSERT_TRUE(sim_->waitForReceived("w01 secret", 1, 5000));
  enterLine(main, "r60");
  ASSERT_TRUE(waitFor([&] { return count("r60") == 1; }, 5000))
      << testing::PrintToString(sim_->received());
  EXPECT_EQ(count("r01"), 2u);
  EXPECT_EQ(count("w01 secret"), 1u);
  picture("terminal-after-sends", main);
}

TEST_F(OperatorEntry, EnterThatClosesThePasswordPromptSendsNothing) {
  const XWindow main = identified("gen3-2branch", "SN1234 - Quorvane Laser Control");
  openTab("Advanced", "CmdBox");
  // A line typed and left there; the terminal closed and opened again with Ctrl+D, which asks
  // for the service password; Enter closes the prompt.
  ASSERT_TRUE(x_->type(main, "w60 1"));
  ASSERT_TRUE(x_->key(main, "ctrl+d"));
  ASSERT_TRUE(waitFor([&] {
    const auto cmd = program_->widget("CmdBox");
    return !cmd || !cmd->visible;
  }));
  sim_->clearReceived();
  ASSERT_TRUE(x_->key(main, "ctrl+d"));
  const XWindow prompt = x_->waitForWindow(
      program_->pid(), [](const std::string& t) { return t.rfind("Service", 0) == 0; });
  ASSERT_NE(prompt, 0u) << "no password prompt";
  ASSERT_TRUE(x_->type(prompt, "pw"));
  ASSERT_TRUE(x_->key(prompt, "Return"));
  ASSERT_TRUE(sim_->waitForReceived("w01 pw", 1, 5000));
  ASSERT_TRUE(x_->waitUntilGone(prompt));
  // The line still holds its text; only an Enter of its own sends it. A fence: the line is
  // replaced and sent, and by its answer anything the prompt's Enter sent would have arrived.
  ASSERT_TRUE(x_->key(main, "ctrl+a"));
  enterLine(main, "r12");
  ASSERT_TRUE(sim_->waitForReceived("r12", 1, 5000));
  EXPECT_EQ(count("w60 1"), 0u) << testing::PrintToString(sim_->received());
  EXPECT_FALSE(sim_->state().laserOn);
}

// Choosing the Frequency tab selects the field's "1k"; what is typed replaces it.
TEST_F(OperatorEntry, FrequencyTypedOverTheSelectionReplacesIt) {
  const XWindow main = identified("gen3-2branch", "SN1234 - Quorvane Laser Control");
  openTab("Frequency", "Frequency1");
  sim_->clearReceived();
  enterLine(main, "1.5M");
  ASSERT_TRUE(sim_->waitForReceived("w73", 1, 5000));
  EXPECT_EQ(count("w73 1500000.00"), 1u) << testing::PrintToString(sim_->received());
  picture("frequency-typed", main);
}

}  // namespace
}  // namespace qv::xtest
