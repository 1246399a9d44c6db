/*
 * Tests a loaded `TExtensionTab` at run time through a `FakeCustomizedHost`. The host records the
 * commands sent, the custom commands appended and the current reply receiver, and its `reply`
 * delivers a reply to that receiver. Opening a window places it beside the host's main window with
 * `dockedPosition`, clamps it to the host's available area and sends OnStart. Replies that match a
 * custom command's pattern fill the caption or display label template, and replies that do not
 * match are shown as received. Opening and closing decide which tab is the receiver, and the view
 * callbacks fire only when something changes.
 */
#include "extensions/ExtensionTab.h"

#include <gtest/gtest.h>

#include <array>

#include "FakeHost.h"
#include "extensions/ExtensionFile.h"
#include "platform/IniStore.h"

namespace {

// Same parse-then-load path as in the file tests, so the tabs come straight from INI text.
std::unique_ptr<TExtensionTab> load(const std::string& text, std::shared_ptr<FakeCustomizedHost> host) {
  qv::IniStore ini;
  ini.loadFromText(text);
  return qv::loadExtension(ini, host);
}

// The main rect is left 100, top 50, width 600, height 200, and the window is 80 by 40 with spaceX
// 5 and spaceY 10. Left dock: 100-80-5 = 15. Right dock: 100+600+5 = 705, with top 50+10 = 60 for
// both sides. Top dock: left 100+5 = 105, top 50-40-10 = 0. Bottom dock: top 50+200+10 = 260.
// cpNone yields no position.
TEST(PlaceWindow, DocksBesideTheMainWindow) {
  const qv::WindowRect m{100, 50, 600, 200};
  struct Case {
    int position, left, top;
  } cases[] = {{cpLeft, 100 - 80 - 5, 60}, {cpRight, 705, 60}, {cpTop, 105, 50 - 40 - 10},
               {cpBottom, 105, 260}};
  for (const Case& c : cases) {
    const auto p = qv::dockedPosition(c.position, 80, 40, 5, 10, m);
    ASSERT_TRUE(p);
    EXPECT_EQ(p->left, c.left) << c.position;
    EXPECT_EQ(p->top, c.top) << c.position;
  }
  EXPECT_FALSE(qv::dockedPosition(cpNone, 80, 40, 5, 10, m));
}

// Serial 57 is not in the list, so nothing opens. With the fake main window, the right dock lands
// at 705; widening the main window to 700 moves it to 100+700+5 = 805 once PlaceWindow runs again.
TEST(ExtensionTab, OpensOnlyForListedSerialsAndFollowsTheMainWindow) {
  auto host = std::make_shared<FakeCustomizedHost>();
  auto tab = load("[Extension]\nSN=157\nPosition=Right\nSpaceX=5\nSpaceY=10\n", host);
  tab->OpenIfListed(57);
  EXPECT_FALSE(tab->IsOpen());
  tab->OpenIfListed(157);
  ASSERT_TRUE(tab->IsOpen());
  EXPECT_EQ(tab->Window->Left, 705);
  EXPECT_EQ(tab->Window->Top, 60);
  EXPECT_EQ(tab->Window->Caption, "Customized");
  host->main.width = 700;  // a resize re-docks
  tab->PlaceWindow();
  EXPECT_EQ(tab->Window->Left, 805);
}

// Sizes and docked positions stay on the screen's available area, whatever the file says.
TEST(ExtensionTab, WindowStaysOnTheAvailableArea) {
  // The area is x 0, y 20, width 1280, height 780. Oversized windows shrink to the area, and a
  // huge SpaceX pushes the window to 1280-300 = 980. A left dock at 100-300 is clamped to 0. A
  // negative SpaceY near the int limit still ends at 20+780-100 = 700. Non-positive sizes become
  // 1.
  struct Case {
    const char* layout;
    qv::WindowRect window;  // left, top, width, height as opened
  } cases[] = {
      {"Position=Right\nWidth=99999999\nHeight=99999999\n", {0, 20, 1280, 780}},
      {"Position=Right\nWidth=300\nHeight=100\nSpaceX=2147483647\n", {980, 50, 300, 100}},
      {"Position=Left\nWidth=300\nHeight=100\n", {0, 50, 300, 100}},
      {"Position=Top\nWidth=300\nHeight=100\nSpaceY=-2147483647\n", {100, 700, 300, 100}},
      {"Position=Bottom\nWidth=-5\nHeight=0\n", {100, 250, 1, 1}},
      {"Position=Right\nWidth=300\nHeight=100\nSpaceX=5\n", {705, 50, 300, 100}},  // fits: as docked
  };
  for (const Case& c : cases) {
    auto host = std::make_shared<FakeCustomizedHost>();
    // The area must be set before the tab opens, because placement reads it then.
    host->area = {0, 20, 1280, 780};
    auto tab = load(std::string("[Extension]\nSN=1\n") + c.layout, host);
    tab->OpenIfListed(1);
    ASSERT_TRUE(tab->IsOpen()) << c.layout;
    const TCustomizedWindow& w = *tab->Window;
    EXPECT_EQ((std::array{w.Left, w.Top, w.Width, w.Height}),
              (std::array{c.window.left, c.window.top, c.window.width, c.window.height}))
        << c.layout;
  }
}

// A click while the window is closed still sends, so the record is cleared first. The command text
// is trimmed at its ends, but its inner "||" is passed on unchanged. Buttons are addressed by
// their Tag; a button without a command and an unknown tag send nothing.
TEST(ExtensionTab, ButtonsSendTheirCommandLists) {
  auto host = std::make_shared<FakeCustomizedHost>();
  auto tab = load(
      "[Extension]\nSN=1\nButtons=2\nOnStart= r01 | r02\n[Button1]\nCommand= w01 1 || w02 2 \n", host);
  tab->HandleButtonClick(0);  // closed: the description still sends (the window owns buttons)
  host->sent.clear();
  tab->OpenWindow();
  EXPECT_EQ(host->sent, std::vector<std::string>{"r01 | r02"});  // OnStart, trimmed
  ASSERT_EQ(tab->Window->Buttons.size(), 2u);
  tab->HandleButtonClick(tab->Window->Buttons[0].Tag);
  tab->HandleButtonClick(tab->Window->Buttons[1].Tag);  // no command: nothing sent
  tab->HandleButtonClick(7);                            // no such button
  EXPECT_EQ(host->sent, (std::vector<std::string>{"r01 | r02", "w01 1 || w02 2"}));
}

// OpenWindow sends OnStart itself, so the second send is the explicit call. Before opening and
// after closing, SendOnStart sends nothing.
TEST(ExtensionTab, OnStartAgainAfterAResetOnlyWhileOpen) {
  auto host = std::make_shared<FakeCustomizedHost>();
  auto tab = load("[Extension]\nSN=1\nOnStart=r10\n", host);
  tab->SendOnStart();
  EXPECT_TRUE(host->sent.empty());
  tab->OpenWindow();
  tab->SendOnStart();
  EXPECT_EQ(host->sent.size(), 2u);
  tab->CloseWindow();
  tab->SendOnStart();
  EXPECT_EQ(host->sent.size(), 2u);
}

// Two custom commands, r90 matching "T n" and r91 matching "P n", so replies can match either one
// or neither.
class CaptionAndLabel : public ::testing::Test {
 protected:
  std::shared_ptr<FakeCustomizedHost> host = std::make_shared<FakeCustomizedHost>();
  std::unique_ptr<TExtensionTab> tab;
  void open(const std::string& extra) {
    tab = load("[Extension]\nSN=1\nNewCommands=2\n" + extra +
                   "[Command1]\nCommandText=r90\nPattern=T (\\d+)\n"
                   "[Command2]\nCommandText=r91\nPattern=P (\\d+)\n",
               host);
    tab->OpenWindow();
  }
};

// On opening, both commands are appended to the host with anchored patterns. The caption starts
// empty, gets $1 replaced by the caption command's first group when that command matches, and
// shows any other reply as it came.
TEST_F(CaptionAndLabel, CaptionTemplateWithAndWithoutAMatch) {
  open("Name=Power $1 W\nCaptionCommand=Command2\n");
  EXPECT_EQ(host->appended, (std::vector<std::pair<std::string, std::string>>{
                               {"r90", "\\AT (\\d+)\\Z"}, {"r91", "\\AP (\\d+)\\Z"}}));
  EXPECT_EQ(tab->Window->Caption, "");  // empty until the first reply
  ASSERT_TRUE(host->receiver);
  host->reply("P 42");
  EXPECT_EQ(tab->Window->Caption, "Power 42 W");
  host->reply("T 7");  // does not match the caption command: shown as it is
  EXPECT_EQ(tab->Window->Caption, "T 7");
}

// No caption command is given, so the caption keeps its default. The expected display label is at
// index 1, yet the template used is Label1's "[$1]" and the pattern is Command1's. "P 3" matches
// only Command2, so it is shown as is.
TEST_F(CaptionAndLabel, DisplayLabelUsesTheFirstPatternAndTheFirstTemplate) {
  // The display label is the second description; the first one's template is "[$1]".
  open("Labels=2\n[Label1]\nType=QVCommand\nName=[$1]\n[Label2]\nType=qvcommand\nName=unused $1\n");
  EXPECT_EQ(tab->Window->Caption, "Customized");
  ASSERT_TRUE(tab->DisplayLabel);
  EXPECT_EQ(*tab->DisplayLabel, 1u);
  host->reply("T 25");
  EXPECT_EQ(tab->DisplayLabelText(), "[25]");
  host->reply("P 3");
  EXPECT_EQ(tab->DisplayLabelText(), "P 3");
}

// The first label is an ordinary one with no $1, so a matching reply leaves the display empty
// while a non-match shows the raw reply. The first label's own caption stays untouched.
TEST_F(CaptionAndLabel, AnOrdinaryFirstLabelEmptiesTheDisplayOnAMatch) {
  open("Labels=2\n[Label1]\nName=Temperature\n[Label2]\nType=QVCOMMAND\nName=$1\n");
  host->reply("X");
  EXPECT_EQ(tab->DisplayLabelText(), "X");
  host->reply("T 25");
  EXPECT_EQ(tab->DisplayLabelText(), "");
  EXPECT_EQ(tab->Window->Labels[0].Caption, "Temperature");
}

// With no custom command to match, every reply reaches the display unchanged.
TEST(ExtensionTab, DisplayLabelWithoutCustomCommandsShowsTheReply) {
  auto host = std::make_shared<FakeCustomizedHost>();
  auto tab = load("[Extension]\nSN=1\nLabels=1\n[Label1]\nType=qvcommand\nName=x$1\n", host);
  tab->OpenWindow();
  host->reply("anything");
  EXPECT_EQ(tab->DisplayLabelText(), "anything");
}

// Only tabs with a caption command or display label take the receiver, and the last one opened
// wins; plain does not replace second. After all three close, no receiver remains, and a late
// reply neither changes nor reopens the closed tab.
TEST(ExtensionTab, ReceiverIsTheLastWindowOpenedWithACaptionCommandOrLabel) {
  auto host = std::make_shared<FakeCustomizedHost>();
  const std::string cmd = "NewCommands=1\n[Command1]\nCommandText=r90\nPattern=(.+)\n";
  auto first = load("[Extension]\nSN=1\nName=A $1\nCaptionCommand=Command1\n" + cmd, host);
  auto second = load("[Extension]\nSN=1\nName=B $1\nCaptionCommand=Command1\n" + cmd, host);
  auto plain = load("[Extension]\nSN=1\nName=C\n", host);  // takes no replies
  first->OpenWindow();
  second->OpenWindow();
  plain->OpenWindow();
  host->reply("x");
  EXPECT_EQ(first->Window->Caption, "");
  EXPECT_EQ(second->Window->Caption, "B x");
  first->CloseWindow();  // disconnection closes all and leaves no receiver
  second->CloseWindow();
  plain->CloseWindow();
  EXPECT_FALSE(host->receiver);
  second->HandleCustomizedReply(0, "late");  // a reply while closed is ignored
  EXPECT_FALSE(second->IsOpen());
}

// An empty Name makes command 0 drive the caption. A matching reply fills the empty template with
// nothing, while "ab" does not match and is shown.
TEST(ExtensionTab, EmptyNameLetsTheFirstCommandDriveAnEmptyCaption) {
  auto host = std::make_shared<FakeCustomizedHost>();
  auto tab = load("[Extension]\nSN=1\nName=\nNewCommands=1\n[Command1]\nCommandText=r1\nPattern=(\\d+)\n", host);
  EXPECT_EQ(tab->CaptionCommandIndex, 0u);
  tab->OpenWindow();
  EXPECT_TRUE(host->receiver);
  host->reply("12");
  EXPECT_EQ(tab->Window->Caption, "");
  host->reply("ab");
  EXPECT_EQ(tab->Window->Caption, "ab");
}

// The second identical reply produces the same caption, so OnCaptionChange fires only once.
TEST(ExtensionTab, ViewEventsFireOnChangesOnly) {
  auto host = std::make_shared<FakeCustomizedHost>();
  auto tab = load("[Extension]\nSN=1\nName=N $1\nCaptionCommand=Command1\nNewCommands=1\n"
                  "[Command1]\nCommandText=r1\nPattern=(\\d+)\n",
                  host);
  std::vector<std::string> events;
  tab->OnWindowOpened = [&](TExtensionTab&) { events.push_back("open"); };
  tab->OnWindowClosed = [&](TExtensionTab&) { events.push_back("close"); };
  tab->OnCaptionChange = [&](TExtensionTab& t) { events.push_back("caption " + t.Window->Caption); };
  tab->OpenWindow();
  host->reply("5");
  host->reply("5");
  tab->CloseWindow();
  EXPECT_EQ(events, (std::vector<std::string>{"open", "caption N 5", "close"}));
}

}  // namespace
