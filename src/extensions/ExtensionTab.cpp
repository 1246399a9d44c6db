/*
 * Holds what an extension file describes and runs its window. The Set and Add methods fill name,
 * layout, serial numbers, controls and custom commands. OpenWindow turns them into a
 * TCustomizedWindow sized and docked against the owner's main window and screen area. While the
 * window is open, button clicks and the laser's custom replies come back through HandleButtonClick
 * and HandleCustomizedReply, which send commands or rewrite the caption and display label via
 * substituteReply. Caption, label and placement changes report through the On... callbacks only
 * when something actually changed, and closing detaches the owner's receiver.
 */
#include "extensions/ExtensionTab.h"

#include "platform/Text.h"

#include <algorithm>
#include <charconv>
#include <limits>

#include "extensions/ReplySubstitute.h"

namespace {

std::string trim(const std::string& s) { return qv::trimBlanks(s); }

std::string upper(std::string s) {
  for (char& c : s)
    if (c >= 'a' && c <= 'z') c = static_cast<char>(c - 'a' + 'A');
  return s;
}

std::optional<long long> parseDecimal(const std::string& text) {
  if (text.empty()) return std::nullopt;
  const char* first = text.data();
  const char* last = first + text.size();
  // from_chars takes no plus sign, so a single leading '+' is skipped; "+-3" keeps its '+' and
  // fails.
  if (*first == '+' && text.size() > 1 && first[1] != '-') ++first;
  long long value = 0;
  auto [ptr, ec] = std::from_chars(first, last, value, 10);
  // Trailing characters or a value beyond long long give nothing: "12a" and "99999999999999999999"
  // both fail.
  if (ec != std::errc() || ptr != last) return std::nullopt;
  return value;
}

std::uint8_t fontStyle(bool bold, bool italic, bool underline, bool strikeOut) {
  return static_cast<std::uint8_t>((bold ? fsBold : 0) | (italic ? fsItalic : 0) |
                                   (underline ? fsUnderline : 0) | (strikeOut ? fsStrikeOut : 0));
}

}  // namespace

namespace qv {
namespace {
// Sums of numbers from a file are made in 64 bits and kept within 32.
int saturated(long long v) {
  return static_cast<int>(std::clamp<long long>(v, std::numeric_limits<int>::min(),
                                                std::numeric_limits<int>::max()));
}
}  // namespace

// Example: with the main window at left 100, top 50, width 800, height 600, cpRight with spaceX 10
// and spaceY 5 gives (910, 55). cpLeft with width 200 gives (-110, 55). A position outside the
// four gives no point.
std::optional<WindowPoint> dockedPosition(int position, int width, int height, int spaceX,
                                          int spaceY, const WindowRect& m) {
  const long long left = m.left, top = m.top;
  switch (position) {
    case cpLeft: return WindowPoint{saturated(left - width - spaceX), saturated(top + spaceY)};
    case cpRight:
      return WindowPoint{saturated(left + m.width + spaceX), saturated(top + spaceY)};
    case cpTop: return WindowPoint{saturated(left + spaceX), saturated(top - height - spaceY)};
    case cpBottom:
      return WindowPoint{saturated(left + spaceX), saturated(top + m.height + spaceY)};
    default: return std::nullopt;
  }
}

WindowRect fitIntoArea(const WindowRect& r, const WindowRect& area) {
  WindowRect out = r;
  // A window is at least 1 by 1 even when the file asks for zero or less.
  out.width = std::max(out.width, 1);
  out.height = std::max(out.height, 1);
  // An empty area bounds nothing, so the size floor is all that applies.
  if (area.width <= 0 || area.height <= 0) return out;
  // Shrinking to the area first keeps each clamp's upper bound at or above its lower one.
  out.width = std::min(out.width, area.width);
  out.height = std::min(out.height, area.height);
  // Example: in an area {0, 0, 1920, 1040}, a 300-wide window at left 1800 moves to 1620, so its
  // right edge meets the area's.
  out.left = saturated(std::clamp<long long>(out.left, area.left,
                                             static_cast<long long>(area.left) + area.width - out.width));
  out.top = saturated(std::clamp<long long>(out.top, area.top,
                                            static_cast<long long>(area.top) + area.height - out.height));
  return out;
}
}  // namespace qv

TExtensionTab::~TExtensionTab() {
  // Destruction closes the window, which also takes the laser's receiver back.
  if (Window) CloseWindow();
}

void TExtensionTab::SetName(const std::string& name, const std::string& captionCommand) {
  if (name == Name) return;
  Name = trim(name);
  const std::string cc = upper(captionCommand);
  // The index is reset first, so a CaptionCommand that does not parse leaves no earlier choice
  // behind.
  CaptionCommandIndex = kNoCaptionCommand;
  // Example: "command3" upper-cases to "COMMAND3" and selects index 2; "Command" alone parses
  // nothing and selects none.
  if (cc.compare(0, 7, "COMMAND") == 0 && cc.size() >= 7) {
    // Command1 is index 0; a number that names no command index (0, negative, or beyond what
    // the index can hold) selects none rather than wrapping round to a command that exists.
    const auto n = parseDecimal(cc.substr(7));
    if (n && *n >= 1 && *n <= static_cast<long long>(kNoCaptionCommand))
      CaptionCommandIndex = static_cast<std::uint32_t>(*n - 1);
  }
  if (Window) setCaption(Name);
}

void TExtensionTab::SetLayout(const std::string& position, int width, int height, int spaceX,
                               int spaceY) {
  static const char* const kWords[] = {"LEFT", "RIGHT", "TOP", "BOTTOM"};
  // Position becomes the matched word's index in kWords; a word not listed, after trimming and
  // upper-casing, leaves cpNone.
  Position = cpNone;
  const std::string p = upper(trim(position));
  for (int i = 0; i < 4; ++i)
    if (p == kWords[i]) {
      Position = i;
      break;
    }
  Width = width;
  Height = height;
  SpaceX = spaceX;
  SpaceY = spaceY;
}

void TExtensionTab::SetOnStart(const std::string& text) { OnStart = trim(text); }

void TExtensionTab::AddSerialNumber(std::uint16_t number) {
  // Duplicates are ignored, so a number listed twice is stored once.
  if (std::find(SerialNumbers.begin(), SerialNumbers.end(), number) == SerialNumbers.end())
    SerialNumbers.push_back(number);
}

void TExtensionTab::AddButton(int left, int top, int width, int height,
                               const std::string& fontName, int fontSize, bool bold, bool italic,
                               bool underline, bool strikeOut, const std::string& command,
                               const std::string& name) {
  TCustomizedControl c;
  c.Left = left;
  c.Top = top;
  c.Width = width;
  c.Height = height;
  c.FontName = fontName;
  c.FontSize = fontSize;
  c.FontStyle = fontStyle(bold, italic, underline, strikeOut);
  c.Caption = name;
  c.Command = command;
  Buttons.push_back(std::move(c));
}

void TExtensionTab::AddLabel(int left, int top, const std::string& fontName, int fontSize,
                              bool bold, bool italic, bool underline, bool strikeOut,
                              const std::string& type, const std::string& name) {
  TCustomizedControl c;
  c.Left = left;
  c.Top = top;
  c.FontName = fontName;
  c.FontSize = fontSize;
  c.FontStyle = fontStyle(bold, italic, underline, strikeOut);
  // A QVCOMMAND label, in any case, keeps its name as a reply template in Command and starts
  // without a caption; other labels show the name as fixed text.
  if (upper(type) == "QVCOMMAND")
    c.Command = name;
  else
    c.Caption = name;
  Labels.push_back(std::move(c));
}

void TExtensionTab::AddCustomCommand(const std::string& commandText, const std::string& pattern) {
  // The anchors \A and \Z make the pattern match a whole reply rather than a part of it.
  CustomCommands.push_back({trim(commandText), "\\A" + trim(pattern) + "\\Z"});
}

bool TExtensionTab::ServesLaser(std::int32_t serial) const {
  // The range test comes before the cast, so 65541 does not match serial 5 after truncation to 16
  // bits.
  return serial >= 0 && serial <= 0xFFFF &&
         std::find(SerialNumbers.begin(), SerialNumbers.end(), static_cast<std::uint16_t>(serial)) !=
             SerialNumbers.end();
}

void TExtensionTab::OpenFor(TQVLaserControl& /*console*/) { OpenWindow(); }

void TExtensionTab::OpenIfListed(std::uint16_t serialNumber) {
  if (std::find(SerialNumbers.begin(), SerialNumbers.end(), serialNumber) != SerialNumbers.end())
    OpenWindow();
}

void TExtensionTab::OpenWindow() {
  // A second opening without a closing in between replaces the window rather than leaking it.
  if (Window) {
    Window.reset();
    if (OnWindowClosed) OnWindowClosed(*this);
  }
  DisplayLabel.reset();
  Window = std::make_unique<TCustomizedWindow>();
  // No larger than the screen's available area: a size from the file is a wish, and one far
  // beyond any screen would only cost memory for pixels nobody sees.
  const qv::WindowRect size = qv::fitIntoArea({0, 0, Width, Height}, owner_->AvailableArea());
  Window->Width = size.width;
  Window->Height = size.height;
  // Placement follows the sizing, since docking to the left or top subtracts the window's width or
  // height.
  PlaceWindow();
  UpdateCaption("");
  for (std::size_t i = 0; i < Buttons.size(); ++i) {
    const TCustomizedControl& d = Buttons[i];
    // Each button's tag is its index in Buttons, which HandleButtonClick uses to find the command.
    Window->Buttons.push_back({static_cast<int>(i), d.Caption, d.Left, d.Top, d.Width, d.Height});
  }
  for (std::size_t i = 0; i < Labels.size(); ++i) {
    const TCustomizedControl& d = Labels[i];
    TCustomizedWindow::Item item{static_cast<int>(i), d.Caption, d.Left, d.Top, 0, 0};
    if (!d.Command.empty()) {
      // A template label shows nothing until a reply arrives.
      item.Caption.clear();
      DisplayLabel = i;  // a later template label replaces an earlier one
    }
    Window->Labels.push_back(std::move(item));
  }
  if (OnWindowOpened) OnWindowOpened(*this);
  // The receiver is installed only when a reply can change something: the caption or a display
  // label.
  if (hasCaptionCommand() || DisplayLabel)
    owner_->SetCustomizedReceiver(
        [this](int subId, const std::string& reply) { HandleCustomizedReply(subId, reply); });
  // Custom commands are added to the catalogue on every opening, and OnStart goes out last, after
  // the receiver and catalogue entries are in place.
  for (const TCustomizedCommand& c : CustomCommands) owner_->AddCustomizedCommand(c.CommandText, c.Pattern);
  SendOnStart();
}

void TExtensionTab::CloseWindow() {
  if (Window) {
    Window.reset();
    DisplayLabel.reset();
    if (OnWindowClosed) OnWindowClosed(*this);
  }
  // The receiver is taken back even when no window was open.
  owner_->SetCustomizedReceiver(nullptr);
}

void TExtensionTab::PlaceWindow() {
  if (Window) PlaceWindow(owner_->MainWindowBounds());
}

void TExtensionTab::PlaceWindow(const qv::WindowRect& main) {
  if (!Window) return;
  const auto p =
      qv::dockedPosition(Position, Window->Width, Window->Height, SpaceX, SpaceY, main);
  // A tab without a docking position keeps its window wherever it is.
  if (!p) return;
  // Docked, but on the screen's available area.
  const qv::WindowRect at = qv::fitIntoArea({p->left, p->top, Window->Width, Window->Height},
                                            owner_->AvailableArea());
  // The first placement always counts as a move; later ones count only when the clamped
  // coordinates differ.
  const bool moved = !Window->Docked || Window->Left != at.left || Window->Top != at.top;
  Window->Left = at.left;
  Window->Top = at.top;
  Window->Docked = true;
  if (moved && OnWindowMoved) OnWindowMoved(*this);
}

void TExtensionTab::SendOnStart() {
  if (Window && !OnStart.empty()) owner_->SendCommandList(OnStart);
}

void TExtensionTab::UpdateCaption(const std::string& reply) {
  if (!Window) return;
  if (!hasCaptionCommand())
    setCaption(Name);
  else
    setCaption(qv::substituteReply(reply, CustomCommands[CaptionCommandIndex].Pattern, Name));
}

void TExtensionTab::HandleButtonClick(int tag) {
  // Tags outside the button list, negative ones included, are ignored.
  if (tag < 0 || static_cast<std::size_t>(tag) >= Buttons.size()) return;
  const std::string& command = Buttons[static_cast<std::size_t>(tag)].Command;
  if (!command.empty()) owner_->SendCommandList(command);
}

void TExtensionTab::HandleCustomizedReply(int /*subId*/, const std::string& reply) {
  if (!Window) return;
  UpdateCaption(reply);
  // Window is checked again because the caption-change callback runs inside UpdateCaption and can
  // close the window.
  if (!Window || !DisplayLabel) return;
  // Without custom commands, the raw reply becomes the label text.
  if (CustomCommands.empty())
    setDisplayText(reply);
  else
    setDisplayText(qv::substituteReply(reply, CustomCommands[0].Pattern, Labels[0].Command));
}

std::string TExtensionTab::DisplayLabelText() const {
  if (!Window || !DisplayLabel) return {};
  return Window->Labels[*DisplayLabel].Caption;
}

void TExtensionTab::setCaption(const std::string& caption) {
  // Setting the same caption again fires no event, and setDisplayText follows the same rule.
  if (!Window || Window->Caption == caption) return;
  Window->Caption = caption;
  if (OnCaptionChange) OnCaptionChange(*this);
}

void TExtensionTab::setDisplayText(const std::string& text) {
  if (!Window || !DisplayLabel) return;
  std::string& current = Window->Labels[*DisplayLabel].Caption;
  if (current == text) return;
  current = text;
  if (OnLabelChange) OnLabelChange(*this);
}
