/*
 * Gathers the console's connection, status set, header label and code lists into one
 * TConsoleFacts, then turns those facts into a single condition and a one-line operator sentence.
 * ConsoleFacts is the only function that reads the console. MayEmit, ConsoleCondition and
 * ConsoleSentence work on the facts alone. Both the condition and the sentence check the open port
 * first, then set-up, then the status set.
 */
#include "console/ConsoleSummary.h"

#include "console/QVLaserControl.h"

TConsoleFacts ConsoleFacts(const TQVLaserControl& console) {
  const TLaser& l = console.Laser();
  const TConsoleDisplay& d = console.Display();
  TConsoleFacts f;
  f.port = l.Port();
  f.portOpen = l.Connected();
  // Set-up needs three things: the open port, the joined-plug glyph and a display not limited to
  // the terminal. If any one is missing, the condition stays at Identifying.
  f.setUp = f.portOpen && d.connectedGlyph && !d.terminalOnlyMode;
  // A missing AutoDetect object counts as detection off.
  f.autoDetect = console.AutoDetect() && console.AutoDetect()->Active();
  f.serialLabel = d.serialLabel;
  f.status = console.LaserStatus();
  f.laserReportsOn = l.LaserIsOn();
  f.warmUpRequired = console.LaserOnMeansWarmUp();
  f.recordingState = console.RecordingState();
  // The code lists are read only once the console is set up. Until then they stay empty, and the
  // sentence lists no codes.
  if (f.setUp) {
    f.errors = console.ExplainedCodes(true);
    f.warnings = console.ExplainedCodes(false);
  }
  return f;
}

bool MayEmit(const TConsoleFacts& f) {
  return f.setUp && (f.status.Contains(lsLaserOn) || f.laserReportsOn);
}

TConsoleCondition ConsoleCondition(const TConsoleFacts& f) {
  if (!f.portOpen) return TConsoleCondition::NoLaser;
  if (!f.setUp || f.status.Empty()) return TConsoleCondition::Identifying;
  // Error and Warning are checked before On, so an emitting laser with an error reports Error. On
  // comes before WarmingUp, so a laser that reports itself on during a warm-up reads On.
  if (f.status.Contains(lsError)) return TConsoleCondition::Error;
  if (f.status.Contains(lsWarning)) return TConsoleCondition::Warning;
  if (MayEmit(f)) return TConsoleCondition::On;
  if (f.status.Contains(lsWarmingUp)) return TConsoleCondition::WarmingUp;
  return TConsoleCondition::Off;
}

namespace {

std::string codeList(const char* what, const std::vector<TExplainedCode>& codes) {
  std::string text;
  for (const TExplainedCode& c : codes) {
    // The first code opens the list with "; error " or "; warning ", and later codes follow ", ".
    // For example, codes 12 "x" and 40 with no text give "; error [12] x, [40]".
    text += text.empty() ? std::string("; ") + what + " " : ", ";
    text += "[" + std::to_string(c.code) + "]";
    if (!c.text.empty()) text += " " + c.text;
  }
  return text;
}

}  // namespace

std::string ConsoleSentence(const TConsoleFacts& f) {
  const std::string port = "COM" + std::to_string(f.port);
  if (!f.portOpen) {
    return "No laser on " + port + "; automatic detection is " + (f.autoDetect ? "on." : "off.");
  }
  if (!f.setUp) return "Identifying the laser on " + port + ".";
  std::string s = "Laser " + f.serialLabel;
  if (f.status.Empty()) return s + " identified, waiting for its state.";
  s += MayEmit(f) ? " on" : " off";
  // Only one warm-up clause is added. Warming up wins over warmed up, which wins over a required
  // warm-up.
  if (f.status.Contains(lsWarmingUp)) {
    s += ", warming up";
  } else if (f.status.Contains(lsWarmedUp)) {
    s += ", warmed up";
  } else if (f.warmUpRequired) {
    s += ", needs a warm-up";
  }
  // The status set says there is an error before its list has been read.
  if (f.status.Contains(lsError) && f.errors.empty()) s += "; error";
  s += codeList("error", f.errors);
  s += codeList("warning", f.warnings);
  // Only recording state 2 adds "; recording".
  if (f.recordingState == 2) s += "; recording";
  return s + ".";
}
