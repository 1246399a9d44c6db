/*
 * Turns a remote client's request into the same console call that the operator's control makes,
 * unless a check refuses it with a kind and a sentence. Most requests pass needLaser, then check
 * that the panel layout offers the control, then check the value, and only then call into
 * TQVLaserControl. The first failed check returns at once and nothing is sent. An empty
 * TRequestRefusal, which tests false, means the call was made.
 */
#include "console/ConsoleRequests.h"

#include <sys/stat.h>

#include <cmath>

#include "console/ConsoleSummary.h"
#include "console/ConsoleTexts.h"
#include "console/QVLaserControl.h"

namespace {

using Kind = TRequestRefusal::Kind;

TRequestRefusal refuse(Kind kind, std::string text) { return {kind, std::move(text)}; }

// A laser must be identified and laid out before its controls exist.
TRequestRefusal needLaser(const TQVLaserControl& console) {
  // There are two stages here: an unopened port is named by its number, and an open port whose
  // laser is not set up yet is told to wait. Both are NotConnected.
  const TConsoleFacts f = ConsoleFacts(console);
  if (!f.portOpen)
    return refuse(Kind::NotConnected, "No laser is connected on COM" + std::to_string(f.port) + ".");
  if (!f.setUp) return refuse(Kind::NotConnected, "The laser is still being identified.");
  return {};
}

// NaN and infinities are refused before the sign test, because any comparison with NaN is false; 0
// itself passes.
TRequestRefusal needNumber(double value, const std::string& what) {
  if (!std::isfinite(value)) return refuse(Kind::BadValue, what + " must be a number.");
  if (value < 0) return refuse(Kind::BadValue, what + " below 0 is never sent.");
  return {};
}

std::string branchText(int b) { return std::to_string(b); }

}  // namespace

// Kind is a plain uint8_t enum, so a value outside the named ones can reach the end of the switch,
// and it reads as NotNow.
const char* RefusalKindName(TRequestRefusal::Kind kind) {
  switch (kind) {
    case Kind::None: return "None";
    case Kind::NotConnected: return "NotConnected";
    case Kind::NoSuchControl: return "NoSuchControl";
    case Kind::BadValue: return "BadValue";
    case Kind::NotNow: return "NotNow";
  }
  return "NotNow";
}

TRequestRefusal RequestCurrent(TQVLaserControl& console, int branch, double amperes) {
  if (auto r = needLaser(console)) return r;
  const TPanelLayout& layout = console.Display().layout;
  // The branch is held to 1..4 before currentEntry is indexed with it.
  if (branch < 1 || branch > 4 || !layout.currentEntry[branch])
    return refuse(Kind::NoSuchControl, "This laser has no current for branch " + branchText(branch) + ".");
  if (auto r = needNumber(amperes, "A current")) return r;
  if (!console.ApplyCurrentValue(branch, amperes))
    return refuse(Kind::BadValue, "A current below 0 is never sent.");
  return {};
}

TRequestRefusal RequestFrequency(TQVLaserControl& console, int field, double hertz) {
  if (auto r = needLaser(console)) return r;
  const TPanelLayout& layout = console.Display().layout;
  // With a pulse picker the second field sets the pulse rate, which has a request of its own.
  if (field < 1 || field > 2 || !layout.frequencyField[field] || (field == 2 && layout.lblPulsePicker))
    return refuse(Kind::NoSuchControl, "This laser has no frequency " + branchText(field) + ".");
  if (auto r = needNumber(hertz, "A frequency")) return r;
  console.ApplyFrequencyValue(field, hertz);
  return {};
}

TRequestRefusal RequestPulseRate(TQVLaserControl& console, double hertz) {
  if (auto r = needLaser(console)) return r;
  if (!console.Display().layout.lblPulsePicker)
    return refuse(Kind::NoSuchControl, "This laser has no pulse picker.");
  if (auto r = needNumber(hertz, "A pulse rate")) return r;
  // The plan is worked out first as a check only. No steps means no pulse count reaches this rate
  // within the laser's limits, and the plan's own reason is preferred over the general sentence.
  const TPulsePlan plan = PlanPulseRate(hertz, console.PulseLimits());
  if (plan.steps.empty()) {
    return refuse(Kind::BadValue, plan.refusal.empty()
                                      ? "No pulse count gives this rate with this seeder."
                                      : plan.refusal);
  }
  // SetPulseRate returns an empty string when it acted and the operator's reason when it did not.
  const std::string why = console.SetPulseRate(hertz);
  if (!why.empty()) return refuse(Kind::BadValue, why);
  return {};
}

TRequestRefusal RequestTriggerMode(TQVLaserControl& console, int branch, int modeOrdinal) {
  if (auto r = needLaser(console)) return r;
  // The ordinal is held to the enum's span before TriggerModeName is asked to name it.
  if (modeOrdinal < tmInternal || modeOrdinal > tmError)
    return refuse(Kind::BadValue, "There is no trigger mode " + std::to_string(modeOrdinal) + ".");
  const TPanelLayout& layout = console.Display().layout;
  if (branch < 1 || branch > 2 || !layout.offersTriggerButton(branch, modeOrdinal)) {
    return refuse(Kind::NoSuchControl, "This laser has no " + TriggerModeName(modeOrdinal) +
                                           " button for branch " + branchText(branch) + ".");
  }
  // Internal is one setting of the whole laser (the buttons' tag 0).
  if (!console.TriggerClick(modeOrdinal == tmInternal ? 0 : (branch << 8) | modeOrdinal))
    return refuse(Kind::NoSuchControl, "This laser has no such trigger button.");
  return {};
}

TRequestRefusal RequestRegulatorLevel(TQVLaserControl& console, double percent) {
  if (auto r = needLaser(console)) return r;
  // The regulator exists only when the layout has a tab named Regulator, and both the level and
  // the on/off request test this.
  if (!console.Display().layout.hasTab("Regulator"))
    return refuse(Kind::NoSuchControl, "This laser has no power regulator.");
  if (auto r = needNumber(percent, "A regulator level")) return r;
  console.SetRegulatorLevelValue(percent);
  return {};
}

TRequestRefusal RequestRegulator(TQVLaserControl& console, bool on) {
  if (auto r = needLaser(console)) return r;
  if (!console.Display().layout.hasTab("Regulator"))
    return refuse(Kind::NoSuchControl, "This laser has no power regulator.");
  console.ActivateRegulatorClick(on ? 1 : 0);
  return {};
}

TRequestRefusal RequestAction(TQVLaserControl& console, TLaserAction action) {
  if (auto r = needLaser(console)) return r;
  // LaserOn and WarmUp press the same button. LaserOnMeansWarmUp decides which of the two is
  // allowed, so each request refuses when the button would do the other.
  switch (action) {
    case TLaserAction::LaserOn:
      // The button would start the warm-up instead: a request to switch on never does that.
      if (console.LaserOnMeansWarmUp())
        return refuse(Kind::NotNow, "The laser needs its warm-up first (WarmUp).");
      console.LaserOnClick(1);
      break;
    case TLaserAction::LaserOff: console.LaserOffClick(0); break;
    case TLaserAction::WarmUp:
      if (!console.LaserOnMeansWarmUp())
        return refuse(Kind::NotNow, "The laser does not need a warm-up now.");
      console.LaserOnClick(1);
      break;
    case TLaserAction::ClearError: console.ClearErrorClick(); break;
    case TLaserAction::Reset: console.ResetClick(); break;
    case TLaserAction::SaveSettings: console.SaveSettingsClick(); break;
  }
  return {};
}

TRequestRefusal RequestConnect(TQVLaserControl& console) {
  TLaser& l = console.Laser();
  // Connect and Disconnect both press the one connect button. These state tests decide which way a
  // press may go, and an identification in progress blocks both.
  if (l.Connecting() || l.Detecting()) return refuse(Kind::NotNow, "The laser is being identified.");
  if (l.Connected()) return refuse(Kind::NotNow, "The laser is connected already.");
  console.ConnectLaserClick();
  return {};
}

TRequestRefusal RequestDisconnect(TQVLaserControl& console) {
  TLaser& l = console.Laser();
  if (l.Connecting() || l.Detecting()) return refuse(Kind::NotNow, "The laser is being identified.");
  if (!l.Connected()) return refuse(Kind::NotConnected, "No laser is connected.");
  console.ConnectLaserClick();
  return {};
}

TRequestRefusal CheckRecordingFile(const std::string& file) {
  if (file.empty()) return refuse(Kind::BadValue, "A recording needs a file name.");
  // Any existing entry at this path, whether a file or a folder, refuses the name.
  struct stat st {};
  if (::stat(file.c_str(), &st) == 0)
    return refuse(Kind::BadValue, file + " exists already; a recording never overwrites a file.");
  const size_t slash = file.find_last_of('/');
  // Folder example: "logs/a.csv" gives "logs", "/a.csv" gives "/" (a slash at 0 is kept), and a
  // bare "a.csv" gives ".".
  const std::string folder = slash == std::string::npos ? "." : file.substr(0, slash == 0 ? 1 : slash);
  if (::stat(folder.c_str(), &st) != 0 || !S_ISDIR(st.st_mode))
    return refuse(Kind::BadValue, "The folder " + folder + " does not exist.");
  return {};
}

TRequestRefusal RequestRecording(TQVLaserControl& console) {
  if (auto r = needLaser(console)) return r;
  // Any recording state other than 0 counts as running.
  if (console.RecordingState() != 0) return refuse(Kind::NotNow, "A recording is running already.");
  console.RecordParamClick();
  return {};
}

TRequestRefusal RequestStopRecording(TQVLaserControl& console) {
  const int state = console.RecordingState();
  // 0 means no recording is running and 3 means one is being finished; every other value is
  // stopped.
  if (state == 0) return refuse(Kind::NotNow, "No recording is running.");
  if (state == 3) return refuse(Kind::NotNow, "The recording is being finished.");
  console.StopRecording();
  return {};
}

TRequestRefusal RequestSend(TQVLaserControl& console, const std::string& text) {
  // Only Connected is tested here, not needLaser's set-up stage.
  if (!console.Laser().Connected())
    return refuse(Kind::NotConnected, "No laser is connected on COM" + std::to_string(console.Laser().Port()) + ".");
  // A text from which SplitCommandList yields no command is refused instead of sending nothing.
  if (SplitCommandList(text).empty()) return refuse(Kind::BadValue, "There is no command to send.");
  console.SendCommandList(text);
  return {};
}

TRequestRefusal RequestServicePassword(TQVLaserControl& console, const std::string& password) {
  if (!console.Laser().Connected())
    return refuse(Kind::NotConnected, "No laser is connected on COM" + std::to_string(console.Laser().Port()) + ".");
  console.Laser().Send(PasswordCommand(password), -1);
  return {};
}
