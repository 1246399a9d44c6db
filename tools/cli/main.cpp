// qvlaser-cli [--port N] [-PORT:N] [--extensions DIR] [--json] COMMAND …: the console's logic
// without a window.
#include <CLI/CLI.hpp>

#include <algorithm>
#include <cmath>
#include <filesystem>
#include <functional>
#include <iostream>
#include <optional>

#include "CliSession.h"
#include "catalogue/CommandCatalogue.h"
#include "catalogue/PortDiscovery.h"
#include "console/ConsoleTexts.h"
#include "platform/Clock.h"
#include "platform/PortMap.h"
#include "recording/ParamExport.h"
#include "recording/ParamFileReader.h"
#include "shell/CommandLine.h"
#include "shell/SettingsFile.h"

namespace qv::cli {
namespace {

struct Globals {
  std::optional<int> port;
  CommandLineOverrides consoleForms;  // "-PORT:n" and the other forms of the window's command line
  std::string extensionsDir;  // empty: the folders the window reads its extension files from
  bool json = false;
  int timeoutMs = 20000;
};

// --port, else the window's "-PORT:n", else the settings file's port, else 1.
int portOf(const Globals& g) { return g.port ? *g.port : consolePort(g.consoleForms); }

// --- identify / watch ------------------------------------------------------------------------

int cmdIdentify(const Globals& g) {
  Output out(g.json);
  Session s(portOf(g), out, g.extensionsDir);
  const int rc = s.identify(g.timeoutMs);
  if (rc == kOk) s.printIdentity();
  s.finish();
  return rc;
}

constexpr int kWatchLookMs = 100;

// seconds 0: until interrupted.
int cmdWatch(const Globals& g, double seconds, int detectIntervalMs, int reconnectWaitMs,
             bool all) {
  Output out(g.json);
  Session s(portOf(g), out, g.extensionsDir);
  // A person reads what changed; a script (JSON) or --all gets every event, also those of the
  // identification, after the identity.
  s.streamEvents(g.json || all);
  // Until the identification time-out it keeps trying as automatic detection does, and from then
  // on a lost connection is repaired by automatic detection, as in the window.
  const int rc = s.identify(g.timeoutMs, detectIntervalMs);
  if (rc != kOk) {
    s.releaseEvents();
    s.finish();
    return rc;
  }
  s.printIdentity();
  const bool endless = seconds <= 0;
  const int64_t end = counterNow() + int64_t(seconds * double(counterFrequency()));
  const auto msLeft = [&] { return endless ? -1 : int(counterMs(counterNow(), end)) + 1; };
  int result = kOk;
  while (!interrupted() && (endless || counterNow() < end)) {
    const int seen = s.disconnectedCount;
    // The count changes only in a main-thread handler: no need to look every few milliseconds
    // while the laser is polled (an interruption is seen within a tenth of a second).
    s.runUntil([&] { return s.disconnectedCount != seen; }, msLeft(), kWatchLookMs);
    if (s.disconnectedCount == seen) break;
    // A disconnection: give automatic detection its chance to bring the laser back.
    const int connected = s.connectedCount;
    const int wait = endless ? reconnectWaitMs : std::min(reconnectWaitMs, std::max(0, msLeft()));
    s.runUntil([&] { return s.connectedCount != connected; }, wait);
    if (s.connectedCount == connected && (endless || counterNow() < end) && !interrupted()) {
      std::cerr << "The laser on COM" << s.laser().Port() << " disconnected ("
                << (s.lostReason().empty() ? "the connection ended" : s.lostReason())
                << ") and did not come back." << std::endl;
      result = kNoLaser;
      break;
    }
  }
  // An interrupt is the normal end of an open-ended watch.
  s.finish();
  return result;
}

// --- send ------------------------------------------------------------------------------------

int cmdSend(const Globals& g, const std::string& line, bool asIs) {
  Output out(g.json);
  Session s(portOf(g), out, g.extensionsDir);
  TQVLaserControl& c = s.console();
  bool failed = false;
  c.OnConnectFail = [&](TQVLaserControl&) { failed = true; };
  c.OnTerminalSent = [&](TQVLaserControl&, const std::string& text) {
    s.lastActivity = counterNow();
    const std::string t = cp1252ToUtf8(text);
    out.event(Event("sent").string("text", t).text("sent: " + t));
  };
  c.OnTerminalReceived = [&](TQVLaserControl&, const std::string& text) {
    s.lastActivity = counterNow();
    const std::string t = cp1252ToUtf8(text);
    out.event(Event("received").string("text", t).text("received: " + t));
  };
  // The operator's own attempt: a port that cannot be opened is said, as for the other commands.
  c.SetUserConnect(true);
  c.TerminalOnlyClick();
  if (failed || !s.laser().Connected()) {
    s.runFor(0);  // the console says why once the event has been handled
    return kPortFailed;
  }
  s.lastActivity = counterNow();
  const std::string text = utf8ToCp1252(line);
  if (asIs) {
    c.SendCommandLine(text);  // as text pasted with Ctrl+Alt+V
  } else {
    c.MutableDisplay().cmdBox = TypedCommandText(text);  // as typed into the command line
    c.SendCmdClick();
  }
  // One second after the line went quiet, with nothing left to send.
  s.runUntil(
      [&] {
        return s.laser().QueuedCommands() == 0 && counterMs(s.lastActivity, counterNow()) >= 1000;
      },
      -1);
  s.finish();
  return interrupted() ? interruptedExit() : kOk;
}

// --- set -------------------------------------------------------------------------------------

struct SetRequest {
  std::string what;
  std::vector<std::string> args;
};

int parseBranch(const std::string& text) {
  const auto v = parseDecimal(text);
  if (!v || *v != std::floor(*v) || *v < 1 || *v > 4) return -1;
  return static_cast<int>(*v);
}

// "1 and 2", "1, 2 and 3": the branches b in [1, n] for which shown(b) holds.
std::string branchList(const std::function<bool(int)>& shown, int n) {
  std::vector<std::string> list;
  for (int b = 1; b <= n; ++b) {
    if (shown(b)) list.push_back(std::to_string(b));
  }
  std::string text;
  for (size_t i = 0; i < list.size(); ++i) {
    text += (i == 0 ? "" : i + 1 == list.size() ? " and " : ", ") + list[i];
  }
  return text;
}

const char* const kTriggerWords[] = {"internal", "external", "cw", "hv-on"};
const TTriggerMode kTriggerModes[] = {tmInternal, tmExternal, tmCW, tmHVOn};

int cmdSet(const Globals& g, const SetRequest& r, bool verbose) {
  Output out(g.json);
  Session s(portOf(g), out, g.extensionsDir);
  // Scripts (JSON) and --verbose see every event (JSON with the identity first); a person gets
  // the outcome line and failures.
  const bool stream = g.json || verbose;
  if (stream)
    s.streamEvents();
  else
    s.sayFailures = true;
  const int rc = s.identify(g.timeoutMs);
  if (rc != kOk) {
    s.releaseEvents();
    s.finish();
    return rc;
  }
  if (g.json)
    s.printIdentity();
  else
    s.releaseEvents();
  TQVLaserControl& c = s.console();
  const TConsoleDisplay& d = c.Display();
  const TPanelLayout& layout = d.layout;
  auto stop = [&](const std::string& text) {
    std::cerr << text << std::endl;
    s.finish();
    return kFailure;
  };
  const auto& a = r.args;

  // What the request does, and the line that tells its outcome once the read-backs are in. A
  // control the console does not show for this laser (ArrangePanels decided) is refused here,
  // before anything is sent.
  std::function<bool()> act;  // false: the value did not convert (said already, or by `stop`)
  std::function<std::string()> outcome;
  bool waitReset = false, waitCleared = false;
  if (r.what == "current") {
    const int b = a.size() == 2 ? parseBranch(a[0]) : -1;
    if (b < 0) return stop("usage: set current BRANCH VALUE");
    if (!layout.currentEntry[b]) {
      const std::string offered = branchList([&](int k) { return layout.currentEntry[k]; }, 4);
      return stop("This laser has no current field for branch " + std::to_string(b) +
                  (offered.empty() ? "; it has none." : "; it offers current " + offered + "."));
    }
    act = [&, b] {
      if (c.ApplyCurrent(b, a[1])) return true;
      // A negative current the console refused and said why, as the window's box does.
      if (ParseCurrentText(a[1]).kind == TCurrentText::Negative)
        s.disconnect();
      else
        stop("'" + a[1] + "' is not a valid number");
      return false;
    };
    outcome = [&, b] {
      return "current " + std::to_string(b) + ": " + withUnit(d.nomCurrent[b], "A");
    };
  } else if (r.what == "all-currents") {
    const auto v = a.size() == 1 ? parseDecimal(a[0]) : std::nullopt;
    if (!v) return stop("usage: set all-currents VALUE");
    if (branchList([&](int k) { return layout.currentEntry[k]; }, 4).empty())
      return stop("This laser has no current fields.");
    act = [&, v] {
      if (c.SetAllCurrents(*v)) return true;
      s.disconnect();  // refused; the console said why
      return false;
    };
    outcome = [&] {
      std::string text;
      for (int b = 1; b <= 4; ++b) {
        if (!layout.currentEntry[b]) continue;
        text += (text.empty() ? "" : ", ") + ("current " + std::to_string(b) + ": ") +
                withUnit(d.nomCurrent[b], "A");
      }
      return text;
    };
  } else if (r.what == "frequency") {
    const int b = a.size() == 2 ? parseBranch(a[0]) : -1;
    if (b != 1 && b != 2) return stop("usage: set frequency 1|2 TEXT");
    if (!layout.frequencyField[b]) {
      const std::string offered = branchList([&](int k) { return layout.frequencyField[k]; }, 2);
      return stop("This laser has no frequency field " + std::to_string(b) +
                  (offered.empty() ? "; it has none." : "; it offers frequency " + offered + "."));
    }
    act = [&, b] {
      if (c.ApplyFrequency(0xF0000000u | uint32_t(b), a[1])) return true;
      s.finish();
      return false;
    };
    // With a pulse picker the second field is the pulse rate.
    outcome = [&, b] {
      const std::string name =
          b == 2 && layout.lblPulsePicker ? "pulse rate" : "frequency " + std::to_string(b);
      return name + ": " + withUnit(d.actFrequency[b], "Hz");
    };
  } else if (r.what == "trigger") {
    const int b = a.size() == 2 ? parseBranch(a[0]) : -1;
    int word = -1;
    for (int i = 0; i < 4 && a.size() == 2; ++i) {
      if (a[1] == kTriggerWords[i]) word = i;
    }
    if ((b != 1 && b != 2) || word < 0)
      return stop("usage: set trigger 1|2 internal|external|cw|hv-on");
    const TTriggerMode mode = kTriggerModes[word];
    if (!layout.offersTriggerButton(b, mode)) {
      std::string offered;
      for (int k = 1; k <= 2; ++k) {
        std::string words;
        for (int i = 0; i < 4; ++i) {
          if (layout.offersTriggerButton(k, kTriggerModes[i]))
            words += (words.empty() ? "" : "|") + std::string(kTriggerWords[i]);
        }
        if (!words.empty())
          offered +=
              (offered.empty() ? "" : " and ") + ("trigger " + std::to_string(k) + " " + words);
      }
      return stop(
          "This laser has no " + a[1] + " button for branch " + std::to_string(b) +
          (offered.empty() ? "; it has no trigger buttons." : "; it offers " + offered + "."));
    }
    // Internal is one setting of the whole laser (tag 0), and nothing reads it back.
    const int tag = mode == tmInternal ? 0 : (b << 8) | mode;
    act = [&, tag] {
      c.TriggerClick(tag);
      return true;
    };
    // Internal is read back on every branch whose mode the console shows.
    outcome = [&, b, mode] {
      std::string text;
      for (int k = 1; k <= 2; ++k) {
        if (mode == tmInternal ? !layout.triggerMode[k] : k != b) continue;
        text += (text.empty() ? "" : ", ") + ("trigger " + std::to_string(k) + ": ") +
                d.triggerMode[k];
      }
      return text.empty() ? std::string("trigger: ") + a[1] : text;
    };
  } else if (r.what == "laser") {
    const std::string v = a.size() == 1 ? a[0] : "";
    if (v != "on" && v != "off" && v != "warmup") return stop("usage: set laser on|off|warmup");
    act = [&, v] {
      if (v == "warmup" && d.status.laserOnCaption != kWarmUpCaption) {
        stop("The laser does not need a warm-up now.");
        return false;
      }
      if (v == "off")
        c.LaserOffClick(0);
      else
        c.LaserOnClick(1);
      return true;
    };
    outcome = [&] {
      std::string status;
      for (const std::string& n : LaserStatusWords(c.LaserStatus()))
        status += (status.empty() ? "" : ", ") + n;
      return std::string("laser: ") + (s.laser().LaserIsOn() ? "on" : "off") + " (status: " +
             status + ")";
    };
  } else if (r.what == "regulator" || r.what == "regulator-level") {
    const bool level = r.what == "regulator-level";
    const std::string v = a.size() == 1 ? a[0] : "";
    if (!level && v != "on" && v != "off") return stop("usage: set regulator on|off");
    if (level && a.size() != 1) return stop("usage: set regulator-level VALUE");
    if (!layout.hasTab("Regulator")) return stop("This laser has no power regulator.");
    if (level) {
      act = [&] {
        if (c.SetRegulatorLevel(a[0])) return true;
        s.finish();
        return false;
      };
      outcome = [&] { return "regulator level: " + d.regulatorLevel + " %"; };
    } else {
      act = [&, v] {
        c.ActivateRegulatorClick(v == "on" ? 1 : 0);
        return true;
      };
      outcome = [&] { return std::string("regulator: ") + (d.regulatorOn ? "on" : "off"); };
    }
  } else if (r.what == "pulse-rate") {
    if (a.size() != 1) return stop("usage: set pulse-rate HZ");
    if (!layout.lblPulsePicker) return stop("This laser has no pulse picker.");
    act = [&] {
      if (c.ApplyFrequency(0xF0000002u, a[0])) return true;
      s.finish();
      return false;
    };
    outcome = [&] { return "pulse rate: " + withUnit(d.actFrequency[2], "Hz"); };
  } else if (r.what == "clear-error" || r.what == "reset" || r.what == "save-settings") {
    waitCleared = r.what == "clear-error";
    waitReset = r.what == "reset";
    act = [&] {
      if (r.what == "clear-error")
        c.ClearErrorClick();
      else if (r.what == "reset")
        c.ResetClick();
      else
        c.SaveSettingsClick();
      return true;
    };
    outcome = [&] { return r.what + ": done"; };
  } else {
    return stop("unknown setting: " + r.what);
  }

  // The warm-up rule of the Laser On button needs the status; the background poll brings it.
  s.runUntil([&] { return s.statusChanges > 0; }, 3000);
  const int failuresBefore = s.commandFailures;
  const int resetsBefore = s.reseted, clearedBefore = s.clearedError;
  if (interrupted()) {  // nothing sent yet
    s.finish();
    return interruptedExit();
  }
  if (!act()) return kFailure;

  // The read-backs: a reset or error clearing first ends its phase; then every command queued
  // so far has been answered once the queue has run empty (the poller adds one read at a time,
  // and only to an empty queue).
  const int phaseMs = int(std::max(s.laser().ResetingDuration(), s.laser().ErrorClearingDuration())) + 5000;
  if (waitReset) s.runUntil([&] { return s.reseted != resetsBefore; }, phaseMs);
  if (waitCleared) s.runUntil([&] { return s.clearedError != clearedBefore; }, phaseMs);
  const bool settled = s.runUntilQueueEmpty(15000);
  s.runFor(100);
  const bool connected = s.laser().Connected();
  const std::string said = outcome();
  s.finish();
  if (interrupted()) return interruptedExit();
  if (!connected) {
    std::cerr << "The laser on COM" << s.laser().Port() << " was lost: "
              << (s.lostReason().empty() ? "the connection ended" : s.lostReason()) << "."
              << std::endl;
    return kNoLaser;
  }
  if (!settled) {
    std::cerr << "The read-backs did not arrive in time." << std::endl;
    return kFailure;
  }
  if (g.json)
    out.event(Event("outcome").string("text", said).text(said));
  else
    out.say(said);
  return s.commandFailures != failuresBefore ? kFailure : kOk;
}

// --- record / export -------------------------------------------------------------------------

// seconds 0: until interrupted.
int cmdRecord(const Globals& g, const std::string& file, double seconds, bool force) {
  // The save dialog of the window asks before it overwrites a file; so does this tool.
  std::error_code ec;
  const auto type = std::filesystem::status(file, ec).type();
  if (type == std::filesystem::file_type::directory) {
    std::cerr << file << " is a folder; name the recording file to write." << std::endl;
    return kFailure;
  }
  if (std::filesystem::symlink_status(file, ec).type() != std::filesystem::file_type::not_found &&
      !force) {
    std::cerr << file << " exists; give --force to overwrite it." << std::endl;
    return kFailure;
  }
  Output out(g.json);
  Session s(portOf(g), out, g.extensionsDir);
  const int rc = s.identify(g.timeoutMs);
  if (rc != kOk) {
    s.finish();
    return rc;
  }
  TQVLaserControl& c = s.console();
  s.view().recordingFile = file;
  bool startFailed = false;
  c.OnNotice = [&](TQVLaserControl&, const std::string& text) {
    s.view().say(text);  // once: the console's box said it too
    startFailed = startFailed || c.RecordingState() == 0;
  };
  // The stop (the button confirmed, a disconnection): its texts go out and the buffer writes its
  // last chunk, which a first interrupt does not cut short.
  const auto stopped = [&] {
    s.finishUntil([&] { return c.RecordingState() == 0; }, kFinishMs);
    s.finish();
  };
  c.RecordParamClick();
  s.runUntil([&] { return c.RecordingState() != 1; }, 5000);
  if (c.RecordingState() != 2) {
    const bool wasInterrupted = interrupted();
    if (!startFailed && !wasInterrupted)
      std::cerr << "The laser did not report its running time." << std::endl;
    c.StopRecording();
    stopped();
    return wasInterrupted ? interruptedExit() : kFailure;
  }
  // Until the time is up, an interrupt (the normal end of an open-ended recording), or the
  // console ended it (the connection ended).
  s.runUntil([&] { return c.RecordingState() != 2; }, seconds > 0 ? int(seconds * 1000.0) : -1);
  const bool stillRecording = c.RecordingState() == 2;
  const char* end = !stillRecording ? "connection ended" : interrupted() ? "interrupted" : "time up";
  if (stillRecording) c.RecordParamClick();  // the button, confirmed
  stopped();
  if (c.RecordingState() != 0) {
    std::cerr << "The recording did not finish." << std::endl;
    return kFailure;
  }
  const ParamFileContents contents = readParamFile(file);
  const auto bytes = std::filesystem::file_size(file, ec);
  const Json summary = {{"file", file},
                        {"samples", contents.samples.size()},
                        {"chunks", contents.chunks},
                        {"bytes", ec ? 0 : bytes},
                        {"end", end}};
  out.record("recording", summary,
             {{"file", file},
              {"samples", std::to_string(contents.samples.size())},
              {"chunks", std::to_string(contents.chunks)},
              {"bytes", std::to_string(ec ? 0 : bytes)},
              {"end", end}});
  // The laser went silent or the connection ended under the recording: the file holds less than
  // was asked for.
  const std::string trouble = RecordingTroubleText(c.RecordingTrouble());
  if (!trouble.empty()) {
    std::cerr << trouble << std::endl;
    return kNoLaser;
  }
  if (!contents.error.empty()) {
    std::cerr << file << ": " << contents.error << std::endl;
    return kFailure;
  }
  return kOk;
}

// export's status when the recording could be read only in part (damaged bytes skipped, or the
// file ends inside a chunk): what could be read was printed, standard error says what was not.
constexpr int kPartlyRead = 4;

int cmdExport(const std::string& file, bool csv, bool wide, int64_t intervalMs) {
  const ParamFileContents contents = readParamFile(file);
  if (!contents.opened) {
    std::cerr << file << ": " << (contents.error.empty() ? "cannot be read" : contents.error)
              << std::endl;
    return kFailure;
  }
  if (wide && intervalMs > 0) {
    constexpr int64_t kMaxRows = 10'000'000;
    const int64_t rows = resampledRows(contents.samples, intervalMs);
    if (rows > kMaxRows) {
      std::cerr << "An interval of " << intervalMs << " ms makes " << rows
                << " rows of this recording; choose a longer one." << std::endl;
      return kFailure;
    }
    writeWideCsv(std::cout, contents.samples, intervalMs);
  } else if (wide) {
    writeWideCsv(std::cout, contents.samples);
  } else if (csv) {
    writeLongCsv(std::cout, contents);
  } else {
    writeParamFileJson(std::cout, contents);  // as Output::value writes a document, streamed
    std::cout << std::endl;
  }
  if (!contents.error.empty()) {
    std::cerr << file << ": " << contents.error << std::endl;
    return kPartlyRead;
  }
  return kOk;
}

// --- ports / catalogue -----------------------------------------------------------------------

// probe false: the list alone, from the port enumeration; no port is opened (a shell's
// completion runs this, and must never touch another instrument's line).
int cmdPorts(const Globals& g, bool probe) {
  Output out(g.json);
  TSerialPortItems items;
  ListSerialPorts(items, "no", "", probe);
  Json list = Json::array();
  std::vector<std::pair<std::string, std::string>> rows;
  size_t width = 0;
  for (const TSerialPortItem& i : items) {
    Json j = {{"text", cp1252ToUtf8(i.Text)}};
    j["port"] = i.Number ? Json(*i.Number) : Json(nullptr);
    // The device the number stands for on this machine, and where a ports folder's link leads.
    std::string device = i.Number ? devicePathForPort(*i.Number) : std::string();
    std::error_code ec;
    std::string target;
    if (!device.empty() && std::filesystem::is_symlink(device, ec))
      target = std::filesystem::read_symlink(device, ec).string();
    j["device"] = device.empty() ? Json(nullptr) : Json(device);
    if (!target.empty()) j["target"] = target;
    rows.push_back({j["text"].get<std::string>(),
                    device.empty() ? "" : device + (target.empty() ? "" : " -> " + target)});
    width = std::max(width, rows.back().first.size());
    list.push_back(std::move(j));
  }
  if (g.json) {
    out.value(list);
    return kOk;
  }
  for (const auto& [text, device] : rows)
    std::cout << text << (device.empty() ? "" : std::string(width - text.size() + 2, ' ') + device)
              << "\n";
  std::cout.flush();
  return kOk;
}

int cmdCatalogue(const Globals& g, int generation, const std::string& variant) {
  TCommandList list;
  BuildCommandCatalogue(list, generation);
  if (variant == "branches") {
    AddBranchCommands(list, generation, false);
  } else if (variant == "single") {
    AddSingleBranchCommands(list, generation, false);
  } else if (variant == "picker") {
    AddBranchCommands(list, generation, false);
    AddPickerRegulatorCommands(list, generation, false);
  }
  Json entries = Json::array();
  for (int i = 0; i < list.Count(); ++i) {
    const TCommandSyntaxPtr e = list.Items(i);
    entries.push_back({{"index", i},
                       {"command", LaserCommandName(e->Command)},
                       {"subid", e->SubID},
                       {"cmd", cp1252ToUtf8(e->CmdStr)},
                       {"pattern", cp1252ToUtf8(e->Pattern)},
                       {"groups", e->Groups},
                       {"line_count", e->LineCount},
                       {"description", cp1252ToUtf8(e->Description)}});
  }
  Output out(g.json);
  if (g.json) {
    out.value(entries);
  } else {
    for (const auto& e : entries) {
      std::cout << e["index"].get<int>() << "\t" << e["command"].get<std::string>() << "\t"
                << e["subid"].get<int>() << "\t" << e["cmd"].get<std::string>() << "\t"
                << e["description"].get<std::string>() << "\n";
    }
  }
  return kOk;
}

const char* const kCommands[] = {"identify", "watch",  "send",   "set",   "clear-error", "reset",
                                 "save-settings", "record", "export", "ports", "catalogue"};

// The first word that is neither an option nor an option's value, when it names no command:
// said by name (CLI11 would only say that an argument was not expected).
std::optional<std::string> unknownCommand(const std::vector<std::string>& args) {
  for (size_t i = 0; i < args.size(); ++i) {
    const std::string& a = args[i];
    if (a == "--port" || a == "--extensions" || a == "--timeout") {
      ++i;
      continue;
    }
    if (a.rfind("-", 0) == 0) continue;
    for (const char* c : kCommands)
      if (a == c) return std::nullopt;
    return a;
  }
  return std::nullopt;
}

// Seconds from 0 (until interrupted) to a million (eleven days and a half).
const CLI::Validator kSeconds(
    [](std::string& text) -> std::string {
      const auto v = parseDecimal(text);
      if (v && *v >= 0 && *v <= 1e6) return "";
      return "\"" + text + "\" is not a number of seconds from 0 (until interrupted) to 1000000";
    },
    "SECONDS");

int run(int argc, char** argv) {
  CLI::App app{"The Quorvane Laser Control console without a window.", "qvlaser-cli"};
  app.footer(
      "Run 'qvlaser-cli COMMAND --help' for a command's options.\n"
      "Settings: the tool reads the window's settings file QVLaserControlv4.ini, for the default "
      "port and for the seeder frequency of older pulse-picker lasers; it never writes it. "
      "Installed (in a bin folder, under /usr or /opt), it is "
      "$XDG_CONFIG_HOME/QVLaserControl/QVLaserControlv4.ini (defaults: "
      "/etc/xdg/QVLaserControl/), and extension files come from "
      "$XDG_DATA_HOME/QVLaserControl/extensions and /usr/share/QVLaserControl/extensions; "
      "run from its build tree or a folder of the user's own, both lie beside the program.\n"
      "Exit status: 0 success, 1 failure, 2 the port cannot be opened, 3 no laser answered or it "
      "was lost, 4 export read the recording only in part, 64 wrong usage; 128+N after signal N "
      "ended a command that is not open-ended.");
  app.set_version_flag("--version", "qvlaser-cli " QV_VERSION_TEXT, "print the version and exit");
  app.require_subcommand(1);
  app.fallthrough();
  app.option_defaults()->always_capture_default();
  app.failure_message([](const CLI::App*, const CLI::Error& e) {
    return std::string("qvlaser-cli: ") + e.what() +
           "\nRun 'qvlaser-cli --help' for the commands and options.\n";
  });
  Globals g;
  app.add_option("--port", g.port,
                 "COM port number (default: the window's -PORT:n, else the port in the window's "
                 "settings file QVLaserControlv4.ini, else 1)")
      ->check(CLI::Range(1, 256));
  app.add_flag("--json", g.json, "print JSON: one object a line, each with \"event\" and \"time\"");
  app.add_option("--extensions", g.extensionsDir,
                 "folder of the extension files (default: the folders the window reads them from)")
      ->check(CLI::ExistingDirectory);
  app.add_option("--timeout", g.timeoutMs, "longest identification, ms")
      ->check(CLI::Range(100, 600000));

  auto* identify = app.add_subcommand("identify", "identify the laser and print what was found");

  double watchSeconds = 20;
  int detectInterval = 1000, reconnectWait = 5000;
  bool watchAll = false;
  auto* watch = app.add_subcommand(
      "watch", "identify, then print what changes (JSON and --all: every console event)");
  watch->add_flag("--all", watchAll, "print every event, also values that did not change");
  watch->add_option("--seconds", watchSeconds, "how long to watch; 0: until interrupted")
      ->check(kSeconds);
  watch->add_option("--detect-interval", detectInterval,
                    "automatic detection period, ms (also while the first identification is tried)")
      ->check(CLI::Range(10, 600000));
  watch->add_option("--reconnect-wait", reconnectWait,
                    "how long automatic detection may take to bring a lost laser back, ms")
      ->check(CLI::Range(0, 3600000));

  std::string sendLine;
  bool sendAsIs = false;
  auto* send = app.add_subcommand(
      "send",
      "terminal only: send a \"|\"-separated command line as typed (letters in lower case)");
  send->add_option("line", sendLine, "the command line")->required();
  send->add_flag("--as-is", sendAsIs, "send the line as it stands, as pasted text (Ctrl+Alt+V)");

  SetRequest setRequest;
  bool verbose = false;
  auto* set = app.add_subcommand(
      "set", "identify, do what the operator's control does, print the value read back");
  set->add_flag("--verbose", verbose, "also print every console event");
  set->add_option("what", setRequest.what,
                  "current, all-currents, frequency, trigger, laser, regulator, "
                  "regulator-level, pulse-rate, clear-error, reset, save-settings")
      ->required();
  set->add_option("args", setRequest.args, "the values");
  auto* clearError = app.add_subcommand("clear-error", "identify, then clear the laser's errors");
  auto* reset = app.add_subcommand("reset", "identify, then reset the controller");
  auto* saveSettings =
      app.add_subcommand("save-settings", "identify, then save the laser's settings");
  for (CLI::App* sub : {clearError, reset, saveSettings})
    sub->add_flag("--verbose", verbose, "also print every console event");

  std::string recordFile;
  double recordSeconds = 10;
  bool recordForce = false;
  auto* record = app.add_subcommand("record", "identify and record the laser's parameters");
  record->add_option("file", recordFile, "the recording file (.qlp)")->required();
  record->add_option("--seconds", recordSeconds, "how long to record; 0: until interrupted")
      ->check(kSeconds);
  record->add_flag("--force", recordForce, "overwrite the file when it exists");

  std::string exportFile;
  bool exportCsv = false, exportWide = false;
  int64_t exportInterval = 0;
  auto* exportCmd = app.add_subcommand("export", "print a recording file (JSON by default)");
  exportCmd->add_option("file", exportFile, "the recording file")->required();
  auto* csvFlag = exportCmd->add_flag("--csv", exportCsv, "CSV, one line per sample");
  auto* wideFlag = exportCmd->add_flag(
      "--wide", exportWide,
      "CSV with one column per recorded quantity and one row per polling cycle");
  exportCmd
      ->add_option("--interval", exportInterval,
                   "with --wide: one row every MS ms instead, each value the last one known")
      ->check(CLI::Range(int64_t(1), int64_t(86'400'000)))
      ->needs(wideFlag);
  csvFlag->excludes(wideFlag);

  bool probe = true;
  auto* ports = app.add_subcommand(
      "ports", "list the serial ports, the device each stands for, and what answers on them");
  ports->add_flag("!--no-probe", probe,
                  "list only; open no port (what a shell's completion asks for)");

  int generation = 3;
  std::string variant;
  auto* catalogue = app.add_subcommand("catalogue", "print the command catalogue");
  catalogue->add_option("--generation", generation, "controller generation")
      ->required()
      ->check(CLI::IsMember({2, 3}));
  catalogue->add_option("--variant", variant, "catalogue variant")
      ->check(CLI::IsMember({"branches", "single", "picker"}));

  // The window's own forms ("-PORT:7", "/port:7", "-MemLeaks") are taken out before CLI11 sees them.
  std::vector<std::string> args(argv + 1, argv + argc);
  g.consoleForms = extractCommandLineOverrides(args);
  if (g.consoleForms.memLeaks) enableLeakReport();
  if (const auto unknown = unknownCommand(args)) {
    std::string list;
    for (const char* c : kCommands) list += (list.empty() ? "" : ", ") + std::string(c);
    std::cerr << "qvlaser-cli: unknown command \"" << *unknown << "\"; the commands are " << list
              << ".\nRun 'qvlaser-cli --help' for the commands and options." << std::endl;
    return kUsage;
  }
  std::reverse(args.begin(), args.end());  // CLI11 takes a vector in reverse order
  try {
    app.parse(args);
  } catch (const CLI::CallForHelp& e) {
    return app.exit(e);
  } catch (const CLI::CallForAllHelp& e) {
    return app.exit(e);
  } catch (const CLI::CallForVersion& e) {
    return app.exit(e);
  } catch (const CLI::ParseError& e) {
    app.exit(e);
    return kUsage;
  }

  if (*exportCmd) return cmdExport(exportFile, exportCsv, exportWide, exportInterval);
  if (*ports) return cmdPorts(g, probe);
  if (*catalogue) return cmdCatalogue(g, generation, variant);
  // The commands that hold the laser end as their normal end does on an interrupt.
  installSignalHandlers();
  if (*identify) return cmdIdentify(g);
  if (*watch) return cmdWatch(g, watchSeconds, detectInterval, reconnectWait, watchAll);
  if (*send) return cmdSend(g, sendLine, sendAsIs);
  if (*set) return cmdSet(g, setRequest, verbose);
  if (*clearError) return cmdSet(g, {"clear-error", {}}, verbose);
  if (*reset) return cmdSet(g, {"reset", {}}, verbose);
  if (*saveSettings) return cmdSet(g, {"save-settings", {}}, verbose);
  if (*record) return cmdRecord(g, recordFile, recordSeconds, recordForce);
  return kUsage;
}

}  // namespace
}  // namespace qv::cli

int main(int argc, char** argv) {
  int rc = qv::cli::kFailure;
  try {
    rc = qv::cli::run(argc, argv);
  } catch (const std::exception& e) {
    std::cerr << "qvlaser-cli: " << e.what() << std::endl;
  }
  qv::reportLeaksIfEnabled();  // "-MemLeaks", where the build has a leak checker
  return rc;
}
