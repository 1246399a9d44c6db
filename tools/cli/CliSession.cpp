/*
 * Runs the laser console without its window for the command-line tool. A Session owns the console
 * control, its loop timer and a text-only view. hookLaser turns every console and laser event into
 * counters and, once streaming is on, into Events. These go through emit, which holds them until
 * printIdentity has written the identity. identify connects and waits for the setup's reads,
 * runUntil and finishUntil drive the console's loop, and finish drains the command queue before
 * disconnect closes the port. A first SIGINT, SIGTERM or SIGHUP only sets a flag that the loops
 * poll, and a second one ends the program.
 */
#include "CliSession.h"

#include <pthread.h>

#include <algorithm>
#include <atomic>
#include <csignal>
#include <cstdio>
#include <iostream>

#include "console/ConsoleTexts.h"
#include "link/QVUtils.h"
#include "platform/Clock.h"
#include "platform/IniStore.h"
#include "recording/ParamQuantity.h"
#include "shell/SettingsFile.h"

namespace qv::cli {

namespace {

// The number of the first interrupt received; 0 means none yet.
std::atomic<int> gSignal{0};

void onSignal(int sig) {
  int none = 0;
  // Succeeds only while nothing is recorded, so the first signal is stored and the handler
  // returns, leaving the main loop to notice it through interrupted().
  if (gSignal.compare_exchange_strong(none, sig)) return;
  // A second interrupt: the program ends at once, by the signal's own default action (delivered
  // as soon as this handler returns).
  std::signal(sig, SIG_DFL);
  std::raise(sig);
}

constexpr int kInterrupts[] = {SIGINT, SIGTERM, SIGHUP};

// Blocks the interrupts on this thread while it lives, so that the threads started meanwhile
// (the laser's, the recorder's) never take them: only the main thread's loop sees them.
class InterruptsBlocked {
 public:
  // The previous mask is saved so the destructor restores exactly it, not an unblocked mask.
  InterruptsBlocked() {
    sigset_t set;
    sigemptyset(&set);
    for (int s : kInterrupts) sigaddset(&set, s);
    pthread_sigmask(SIG_BLOCK, &set, &previous_);
  }
  ~InterruptsBlocked() { pthread_sigmask(SIG_SETMASK, &previous_, nullptr); }

 private:
  sigset_t previous_;
};

Json maskJson(TBranchMask mask) {
  Json a = Json::array();
  // Branches 1..7 in ascending order: a mask holding 1 and 3 gives [1, 3], and maskText gives "1,
  // 3".
  for (int b = 1; b <= 7; ++b) {
    if (mask.Contains(b)) a.push_back(b);
  }
  return a;
}

std::string maskText(TBranchMask mask) {
  std::string text;
  for (int b = 1; b <= 7; ++b) {
    if (mask.Contains(b)) text += (text.empty() ? "" : ", ") + std::to_string(b);
  }
  return text.empty() ? "none" : text;
}

std::string joined(const std::vector<std::string>& words) {
  std::string text;
  for (const std::string& w : words) text += (text.empty() ? "" : ", ") + w;
  return text;
}

// Wraps a laser event the console already handles, so the tool also sees it afterwards.
template <typename Fn, typename Extra>
void chain(Fn& event, Extra extra) {
  // The previous handler is copied into the new lambda, so it is still called (first) after event
  // is overwritten.
  Fn previous = event;
  event = [previous, extra](auto&&... args) {
    if (previous) previous(args...);
    extra(args...);
  };
}

// A file name as the file system gives it: UTF-8 on this system, so kept when it is valid UTF-8;
// anything else is taken as Windows-1252, like the texts inside the file.
std::string fileNameText(const std::string& name) {
  size_t i = 0;
  while (i < name.size()) {
    const unsigned char c = static_cast<unsigned char>(name[i]);
    const int len = c < 0x80 ? 1 : (c >> 5) == 6 ? 2 : (c >> 4) == 14 ? 3 : (c >> 3) == 30 ? 4 : 0;
    // Leads 0xC0 and 0xC1 would only start overlong two-byte forms, and a sequence cut off by the
    // end also fails. Any failure reconverts the whole name, not just the bad byte.
    if (len == 0 || (len > 1 && c < 0xC2) || i + static_cast<size_t>(len) > name.size())
      return cp1252ToUtf8(name);
    for (int k = 1; k < len; ++k)
      if ((static_cast<unsigned char>(name[i + static_cast<size_t>(k)]) & 0xC0) != 0x80)
        return cp1252ToUtf8(name);
    i += static_cast<size_t>(len);
  }
  return name;
}

// An error or warning list: the JSON array of {code, text} and the line a person reads.
Event codeListEvent(const char* name, const char* title, const std::vector<TExplainedCode>& codes) {
  Json list = Json::array();
  std::string plain;
  for (const TExplainedCode& c : codes) {
    list.push_back({{"code", c.code}, {"text", c.text}});
    // Code 3 with text T and code 7 with no text give "title: [3] T; [7]", and an empty list gives
    // "title: none".
    plain += (plain.empty() ? "" : "; ") + ("[" + std::to_string(c.code) + "]") +
             (c.text.empty() ? "" : " " + c.text);
  }
  Event e(name);
  e.json(name, list).text(std::string(title) + ": " + (plain.empty() ? "none" : plain));
  return e;
}

}  // namespace

void installSignalHandlers() {
  struct sigaction sa {};
  sa.sa_handler = onSignal;
  sigemptyset(&sa.sa_mask);
  // All three interrupts are blocked while the handler runs, so a different one cannot nest inside
  // it.
  for (int s : kInterrupts) sigaddset(&sa.sa_mask, s);
  // System calls that a signal interrupts resume instead of failing with EINTR.
  sa.sa_flags = SA_RESTART;
  for (int s : kInterrupts) sigaction(s, &sa, nullptr);
}

bool interrupted() { return gSignal.load() != 0; }

// The shell convention of 128 plus the signal number: SIGINT (2) gives 130.
int interruptedExit() { return 128 + gSignal.load(); }

std::string withUnit(const std::string& readout, const std::string& unit) {
  // A trailing k or M prefix moves next to the unit: "1.5k" with "Hz" gives "1.5 kHz", and "3.2"
  // with "A" gives "3.2 A".
  if (!readout.empty() && (readout.back() == 'k' || readout.back() == 'M'))
    return readout.substr(0, readout.size() - 1) + " " + readout.back() + unit;
  return readout + " " + unit;
}

// --- CliView ----------------------------------------------------------------------------------

void CliView::say(const std::string& text, const std::string& title) {
  // Only an immediate repeat is dropped, since lastSaid_ holds just the last text.
  if (text == lastSaid_) return;
  lastSaid_ = text;
  // The console's texts use CR LF; a terminal wants LF.
  std::string t;
  for (char c : text) {
    if (c != '\r') t += c;
  }
  std::cerr << (title.empty() ? "" : title + ": ") << t << std::endl;
}

void CliView::ShowMessage(const std::string& title, const std::string& text, MessageKind) {
  say(text, title);
}

void CliView::ShowConversionError(const std::string& text) {
  say(text);
}

std::optional<std::string> CliView::AskRecordingFile(const std::string& proposedName) {
  // Nothing is asked: the proposed name is kept for the caller, and the preset recordingFile is
  // the answer.
  proposedFile = proposedName;
  return recordingFile;
}

bool CliView::ConfirmStopRecording(const std::string&) { return true; }

// --- Session ----------------------------------------------------------------------------------

Session::Session(int port, Output& out, const std::string& extensionsDir) : out_(out) {
  // Threads started by the console or extensions in this constructor inherit the blocked mask; the
  // mask is restored when the constructor ends.
  const InterruptsBlocked blocked;
  auto timer = std::make_unique<LoopTimer>();
  // A non-owning pointer, taken before the timer's ownership moves into the console;
  // runConsoleLoop drives it.
  timer_ = timer.get();
  console_ = std::make_unique<TQVLaserControl>(std::move(timer), &view_);
  auto automation = std::make_unique<TLaserCtrlAutomation>();
  // Detection stays off until identify turns it on with a retry interval.
  automation->SetActive(false);
  console_->SetAutoDetect(std::move(automation));
  laser().SetPort(static_cast<TPort>(port));
  console_->Options().Port = static_cast<uint16_t>(port);
  // The events are hooked before any extension is loaded.
  hookLaser();
  extensions_ = std::make_unique<ExtensionManager>(*console_);
  extensions_->OnCaptionChange = [this](TExtensionTab& t) {
    const std::string file = fileNameText(t.FileName);
    const std::string caption = cp1252ToUtf8(t.Window ? t.Window->Caption : std::string());
    Event e("extension_caption");
    e.string("file", file).string("caption", caption).subject(file);
    emit(std::move(e.text("extension " + file + ": caption " + caption)));
  };
  extensions_->OnLabelChange = [this](TExtensionTab& t) {
    const std::string file = fileNameText(t.FileName);
    const std::string text = cp1252ToUtf8(t.DisplayLabelText());
    Event e("extension_label");
    e.string("file", file).string("text", text).subject(file);
    emit(std::move(e.text("extension " + file + ": label " + text)));
  };
  // An explicit folder replaces the default folders found from the executable's location.
  if (!extensionsDir.empty())
    extensions_->loadFolder(extensionsDir);
  else
    extensions_->loadFolders(extensionFolders(executableFolder()));
}

Session::~Session() {
  // The console is destroyed before the other members, and the output is flushed afterwards, so
  // what it emits while closing is written.
  console_.reset();
  out_.flush();
}

std::string Session::portText() { return "COM" + std::to_string(laser().Port()); }

void Session::hookLaser() {
  TQVLaserControl& c = *console_;
  TLaser& l = laser();
  c.OnConnectFail = [this](TQVLaserControl&) {
    // The last attempt's outcome: automatic detection may try again and again.
    connectFailed = true;
    // Each failure handler sets its own flag and clears the other, so together they describe only
    // the last attempt.
    laserConnectFailed = false;
    if (!streaming_) return;
    Event e("port_failed");
    e.integer("port", laser().Port()).string("device", laser().DevicePath());
    emit(std::move(e.text("cannot open " + portText() + " (" +
                          (laser().DevicePath().empty() ? "no device" : laser().DevicePath()) +
                          ")")));
  };
  c.OnLaserConnectFail = [this](TQVLaserControl&) {
    laserConnectFailed = true;
    connectFailed = false;
    if (!streaming_) return;
    Event e("no_laser");
    emit(std::move(e.integer("port", laser().Port()).text("no laser answered on " + portText())));
  };
  c.OnLaserConnected = [this](TObject*) {
    ++connectedCount;
    // The console drops its parameter subscribers at every disconnection; subscribe again.
    console_->OnLaserParam = [this](TLaser&, TLaserCommand cmd, uint8_t sub) {
      // One for every answer, and shown only in the full stream: not even built otherwise.
      if (!streaming_ || (!out_.json() && !streamAll_)) return;
      // The same few reads come again and again: their fields are made once per connection.
      auto [at, added] = answers_.try_emplace(uint16_t(cmd) << 8 | sub);
      if (added) {
        const TCommandList& list = laser().CommandList();
        const TCommandSyntaxPtr entry = list.TryItem(list.IndexOfCommand(cmd, sub));
        // A command missing from the laser's catalogue falls back to its built-in name.
        const std::string command = entry ? cp1252ToUtf8(entry->CmdStr) : LaserCommandName(cmd);
        Event fields("answer");
        fields.string("command", command);
        at->second.plain = "answer to " + command;
        if (const auto q = paramQuantity(cmd, sub)) {
          fields.string("quantity", q->name);
          at->second.plain += " (" + q->name + ")";
        }
        at->second.fields = fields.fields();
      }
      Event e("answer");
      e.raw(at->second.fields);
      // JSON output carries only the cached fields; the plain line is added for a person.
      if (!out_.json()) e.text(at->second.plain);
      emit(std::move(e));
    };
    // This runs even when not streaming, so the cache never outlives the connection whose
    // catalogue built it.
    answers_.clear();  // the catalogue was rebuilt for this laser
    if (!streaming_) return;
    const std::string label = console_->Display().serialLabel;
    Event e("connected");
    e.string("serial_label", label)
        .string("caption", CaptionText(ShowLaserSerial(laser(), settingsSeederFrequency())));
    emit(std::move(e.text("connected: " + label + " on " + portText())));
  };
  c.OnLaserDisconnected = [this](TObject*) {
    ++disconnectedCount;
    // closing_ is set only by disconnect, so a deliberate close reads "closed". Otherwise a
    // hung-up port is told apart from failed commands.
    const char* reason = closing_ ? "closed" : laser().Lost() ? "port hung up" : "commands failed";
    if (!closing_) {
      // lostReason_ keeps the last unplanned loss for identify's message, and the tool's own close
      // does not overwrite it.
      lostReason_ = laser().Lost() ? "its port hung up"
                                   : "its commands failed (no answer, or answers that did not fit)";
    }
    if (!streaming_) return;
    Event e("disconnected");
    emit(std::move(e.string("reason", reason).text(std::string("disconnected: ") + reason)));
  };
  c.OnLaserStatusChanged = [this](TQVLaserControl&, TQVLaserStatus s) {
    ++statusChanges;
    if (!streaming_) return;
    const std::vector<std::string> words = LaserStatusWords(s);
    Event e("status");
    emit(std::move(
        e.json("status", words).text("status: " + (words.empty() ? "none" : joined(words)))));
  };
  c.OnLaserError = [this](TQVLaserControl& k) {
    if (streaming_) emit(codeListEvent("errors", "errors", k.ExplainedCodes(true)));
  };
  c.OnLaserWarning = [this](TQVLaserControl& k) {
    if (streaming_) emit(codeListEvent("warnings", "warnings", k.ExplainedCodes(false)));
  };
  c.OnLaserErrorDismissed = [this](TQVLaserControl&) {
    if (streaming_) emit(std::move(Event("errors_cleared").text("errors cleared")));
  };
  c.OnLaserWarningDismissed = [this](TQVLaserControl&) {
    if (streaming_) emit(std::move(Event("warnings_cleared").text("warnings cleared")));
  };
  c.OnLaserON = [this](TLaser&, bool on) {
    if (!streaming_) return;
    Event e("laser");
    emit(std::move(e.boolean("on", on).text(on ? "laser: on" : "laser: off")));
  };
  c.OnLaserSN = [this](TLaser&, int32_t v) {
    if (!streaming_) return;
    Event e("serial");
    emit(std::move(e.integer("serial", v).text("serial: " + std::to_string(v))));
  };
  c.OnLaserCurrent = [this](TLaser&, uint8_t b, double v) {
    if (!streaming_) return;
    const std::string n = std::to_string(b);
    Event e("current");
    e.integer("branch", b).number("value", v).subject(n);
    if (!out_.json()) {  // a line a poll: made only for a person
      // Branches 1..4 use the console's displayed readout; any other branch is formatted from the
      // raw value.
      const std::string shown =
          b >= 1 && b <= 4 ? console_->Display().nomCurrent[b] : ShowValue(v);
      e.text("current " + n + ": " + withUnit(shown, "A"));
    }
    emit(std::move(e));
  };
  c.OnLaserMaxCurrent = [this](TLaser&, uint8_t b, double v) {
    if (!streaming_) return;
    const std::string n = std::to_string(b);
    Event e("max_current");
    e.integer("branch", b).number("value", v).subject(n);
    if (!out_.json()) {
      const std::string shown =
          b >= 1 && b <= 4 ? console_->Display().maxCurrent[b] : ShowValue(v);
      e.text("maximum current " + n + ": " + withUnit(shown, "A"));
    }
    emit(std::move(e));
  };
  c.OnLaserFrequency = [this](TLaser&, uint8_t b, double v) {
    if (!streaming_) return;
    const std::string n = std::to_string(b);
    Event e("frequency");
    e.integer("branch", b).number("value", v).subject(n);
    if (!out_.json())
      e.text("frequency " + n + ": " +
             withUnit(console_->Display().actFrequency[b == 1 ? 1 : 2], "Hz"));
    emit(std::move(e));
  };
  c.OnLaserTriggerMode = [this](TLaser&, uint8_t b, TTriggerMode m) {
    if (!streaming_) return;
    const std::string n = std::to_string(b);
    // Values past tmError are named as tmError, so the name lookup never sees a value out of
    // range.
    const std::string mode = TriggerModeName(m <= tmError ? int(m) : int(tmError));
    Event e("trigger_mode");
    e.integer("branch", b).string("mode", mode).subject(n);
    emit(std::move(e.text("trigger mode " + n + ": " + mode)));
  };
  c.OnLaserPulsePickerCount = [this](TLaser&, double v) {
    if (!streaming_) return;
    Event e("pulse_rate");
    emit(std::move(e.number("value", v).text(
        "pulse rate: " + withUnit(console_->Display().actFrequency[2], "Hz"))));
  };
  c.OnLaserPulsePickerNumber = [this](TLaser&, double v) {
    if (!streaming_) return;
    Event e("pulses_per_shot");
    char shown[32];
    // %g drops trailing zeros: 10.0 prints as "10" and 0.5 as "0.5".
    std::snprintf(shown, sizeof shown, "%g", v);
    emit(std::move(e.number("value", v).text(std::string("pulses per shot: ") + shown)));
  };
  c.OnLaserNominalRegulatorLevel = [this](TLaser&, double v) {
    if (!streaming_) return;
    Event e("regulator_level");
    emit(std::move(e.number("value", v).text("regulator level: " +
                                              console_->Display().regulatorLevel + " %")));
  };
  c.OnLaserRegualtorState = [this](TLaser&, bool on) {
    if (!streaming_) return;
    Event e("regulator");
    emit(std::move(e.boolean("on", on).text(on ? "regulator: on" : "regulator: off")));
  };
  // Shared by refusals and time-outs. The counter rises even when not streaming, and the message
  // goes to stderr only when no event stream would carry it.
  const auto failed = [this](const std::string& cmd, bool timeout) {
    ++commandFailures;
    const std::string text = cp1252ToUtf8(cmd);
    const std::string said =
        text + (timeout ? ": the laser did not answer" : ": the laser answered ERROR");
    if (sayFailures && !streaming_) std::cerr << said << std::endl;
    if (!streaming_) return;
    Event e("command_failed");
    e.string("command", text).string("reason", timeout ? "no answer" : "refused");
    emit(std::move(e.text(said)));
  };
  c.OnLaserCommandError = [failed](TLaser&, TLaserCommand, uint8_t, const std::string& s) {
    failed(s, false);
  };
  c.OnLaserCommandTimeout = [failed](TLaser&, TLaserCommand, uint8_t, const std::string& s) {
    failed(s, true);
  };
  c.OnNotice = [this](TQVLaserControl&, const std::string& text) {
    view_.say(text);
    if (streaming_) emit(std::move(Event("notice").string("text", text).text(text)));
  };
  c.OnRecordingFinished = [this](TQVLaserControl&, const std::string& file) {
    ++recordingsFinished;
    if (streaming_)
      emit(std::move(
          Event("recording_finished").string("file", file).text("recording finished: " + file)));
  };
  c.OnTerminalSent = [this](TQVLaserControl&, const std::string&) {
    // Traffic in either direction updates lastActivity.
    lastActivity = counterNow();
  };
  c.OnTerminalReceived = [this](TQVLaserControl&, const std::string&) {
    lastActivity = counterNow();
  };

  // Events the console leaves to others.
  l.OnFirmwareVersion = [this](TLaser&, TFirmwareVersion) { firmwareRead = true; };
  // Seen, not printed: they are the laser's events, not the console's.
  l.OnClearedError = [this](TObject*) { ++clearedError; };
  // chain keeps the console's own handlers for these two events and calls them first.
  chain(l.OnReseted, [this](TObject*) { ++reseted; });
  chain(l.OnMaxCurrent, [this](TLaser&, uint8_t b, double) {
    // Only branch numbers below 8 are recorded, covering the 1..7 range the waits check.
    if (b < 8) maxCurrentSeen_[b] = true;
  });
}

bool Session::maxCurrentReadable(int branch) const {
  // The console shows a maximum only where the laser can be asked for it.
  return branch >= 1 && branch <= 4 && console_->Display().layout.maxCurrent[branch];
}

void Session::emit(Event&& e) {
  // Events are dropped when not streaming. While holding, they queue unfiltered, and the filter
  // applies only to plain output without streamAll_.
  if (!streaming_) return;
  if (holding_) {
    held_.push_back(std::move(e));
    return;
  }
  if (!out_.json() && !streamAll_ && !filter_.shows(e)) return;
  out_.event(e);
}

void Session::streamEvents(bool all) {
  streaming_ = true;
  streamAll_ = all;
  // Holding starts at once, so events from the connection stay queued until printIdentity has
  // written the identity.
  holding_ = true;
}

void Session::releaseEvents() {
  holding_ = false;
  // The queue is moved out and cleared, so held_ is empty before the held events pass through emit
  // again.
  std::vector<Event> held = std::move(held_);
  held_.clear();
  for (Event& e : held) emit(std::move(e));
  out_.flush();
}

bool Session::runUntil(const std::function<bool()>& done, int timeoutMs, int lookMs) {
  // True only when done held before the time-out and no interrupt came; an interrupt also ends the
  // wait early.
  const bool held = runConsoleLoop(
                        timer_,
                        [&] {
                          out_.flushSoon();  // what the hand-overs printed, a few writes a second
                          return interrupted() || done();
                        },
                        timeoutMs, lookMs) &&
                    !interrupted();
  // What the last hand-over left for afterwards (a message the console opens once an event has
  // been handled) runs before the command goes on, even when the condition held at once.
  CheckSynchronize(0);
  out_.flush();
  return held;
}

bool Session::finishUntil(const std::function<bool()>& done, int timeoutMs) {
  // Interrupts do not end this wait, so a finish after an interrupt still drains what was queued.
  const bool held = runConsoleLoop(
      timer_,
      [&] {
        out_.flushSoon();
        return done();
      },
      timeoutMs, 5);
  CheckSynchronize(0);
  out_.flush();
  return held;
}

bool Session::runUntilQueueEmpty(int timeoutMs) {
  // A lost connection also ends the wait, since its queue would never drain.
  return runUntil([&] { return !laser().Connected() || laser().QueuedCommands() == 0; }, timeoutMs);
}

void Session::runFor(int ms) {
  runUntil([] { return false; }, ms);
}

int Session::identify(int timeoutMs, int retryMs) {
  // The deadline in counter ticks: 2000 ms with a counter of 10,000,000 ticks a second is
  // 20,000,000 ticks after now. left() never goes below 0.
  const int64_t end = counterNow() + int64_t(timeoutMs) * counterFrequency() / 1000;
  const auto left = [&] { return std::max(0, int(counterMs(counterNow(), end))); };
  connectFailed = laserConnectFailed = false;
  if (retryMs > 0) {
    // As automatic detection: a port that cannot be opened, a laser that does not answer or a
    // port lost in the middle are tried again at the interval, until the time-out.
    console_->AutoDetect()->SetInterval(retryMs);
    console_->AutoDetect()->SetActive(true);
    console_->DetectionTimerTick();
  } else {
    console_->ConnectLaserClick();
  }
  for (;;) {
    // Cleared for each attempt, so maximum currents read on an earlier connection do not count.
    for (bool& seen : maxCurrentSeen_) seen = false;
    const int connections = connectedCount;
    runUntil(
        [&] {
          // With retries, a failure does not end the wait, because detection tries again; only a
          // new connection or the time-out does.
          return connectedCount > connections ||
                 (retryMs <= 0 && (connectFailed || laserConnectFailed));
        },
        left());
    // No new connection: the cause is chosen from interrupt, port failure, silent laser or
    // time-out, in that order.
    if (connectedCount == connections) {
      if (interrupted()) return interruptedExit();
      if (retryMs > 0 && connectFailed) {
        // The console says this in a box only for the operator's own attempts.
        view_.say(PortMessage(laser().Port(),
                              OpenFailureHint(laser().LastOpenError(), laser().DevicePath())),
                  "Error");
        return kPortFailed;
      }
      // In single-attempt mode the console has already reported the port failure itself.
      if (connectFailed) return kPortFailed;
      if (laserConnectFailed)
        std::cerr << "No laser answered on " << portText() << "." << std::endl;
      else
        std::cerr << "No laser identified itself on " << portText() << " in time." << std::endl;
      return kNoLaser;
    }
    // The setup queued the maximum currents; the identity shows them, so wait for the answers
    // of those the catalogue has.
    const TBranchMask mask = laser().CurrentMask();
    runUntil(
        [&] {
          // A lost laser ends the wait; the check after the extensions' wait handles it.
          if (!laser().Connected()) return true;
          for (int b = 1; b <= 7; ++b) {
            if (mask.Contains(b) && maxCurrentReadable(b) && !maxCurrentSeen_[b]) return false;
          }
          return true;
        },
        3000);
    // The extension windows' captions as they stand after the replies to their start-up
    // commands.
    if (laser().Connected() && !interrupted() && !extensions_->openWindows().empty())
      extensions_->waitForStartupReplies(3000);
    if (interrupted()) return interruptedExit();
    if (laser().Connected()) return kOk;
    // Lost during the setup's reads: automatic detection brings it back while there is time.
    if (retryMs > 0 && left() > 0) continue;
    std::cerr << "The laser on " << portText() << " was lost during its identification: "
              << (lostReason_.empty() ? "the connection ended" : lostReason_) << "." << std::endl;
    return kNoLaser;
  }
}

Json Session::identityFields() {
  TLaser& l = laser();
  Json j;
  j["port"] = l.Port();
  j["device"] = l.DevicePath();
  j["serial"] = l.SN();
  j["head_serial"] = l.LHCSN();
  j["generation"] = l.LHCVersion();
  // The firmware is shown only if its event arrived; otherwise it is null.
  if (firmwareRead) {
    const TFirmwareVersion fw = l.FirmwareVersion();
    char date[16];
    std::snprintf(date, sizeof date, "%04d-%02d-%02d", fw.Year, fw.Month, fw.Day);
    j["firmware"] = {{"version", std::to_string(fw.Major) + "." + std::to_string(fw.Minor)},
                     {"date", date}};
  } else {
    j["firmware"] = nullptr;
  }
  j["branches"] = maskJson(l.CurrentMask());
  j["trigger_branches"] = maskJson(l.TriggerMask());
  j["frequency_branches"] = maskJson(l.FrequencyMask());
  j["pulse_picker"] = l.HasPulsePicker();
  j["regulator"] = l.HasRegulator();
  Json max = Json::object();
  for (int b = 1; b <= 4; ++b) {
    if (!l.CurrentMask().Contains(b)) continue;
    // A branch whose maximum was never answered gives null rather than a stale value.
    max[std::to_string(b)] = maxCurrentSeen_[b] ? Json(l.MaxCurrent(b)) : Json(nullptr);
  }
  j["max_current"] = max;
  j["serial_label"] = console_->Display().serialLabel;
  j["caption"] = CaptionText(CaptionSerial(l.LHCVersion(), l.LHCSN(), l.SN()));
  j["tabs"] = console_->Display().layout.tabs;
  Json ext = Json::array();
  for (const ExtensionManager::WindowInfo& w : extensions_->openWindows())
    ext.push_back({{"file", fileNameText(w.file)}, {"name", cp1252ToUtf8(w.name)},
                   {"caption", cp1252ToUtf8(w.caption)}});
  j["extensions"] = ext;
  return j;
}

std::vector<std::pair<std::string, std::string>> Session::identityLines() {
  TLaser& l = laser();
  std::vector<std::pair<std::string, std::string>> lines;
  // "COM" plus the port number, followed by the device path in parentheses when one is known.
  lines.push_back({"port", portText() + (l.DevicePath().empty() ? "" : " (" + l.DevicePath() + ")")});
  lines.push_back({"serial", console_->Display().serialLabel});
  lines.push_back({"power supply serial", std::to_string(l.SN())});
  // A negative head serial means no head and prints "none".
  lines.push_back({"head serial", l.LHCSN() < 0 ? "none" : std::to_string(l.LHCSN())});
  lines.push_back({"controller generation", std::to_string(l.LHCVersion())});
  if (firmwareRead) {
    const TFirmwareVersion fw = l.FirmwareVersion();
    char text[64];
    std::snprintf(text, sizeof text, "%d.%d of %04d-%02d-%02d", fw.Major, fw.Minor, fw.Year,
                  fw.Month, fw.Day);
    lines.push_back({"firmware", text});
  } else {
    lines.push_back({"firmware", "not read"});
  }
  lines.push_back({"branches", maskText(l.CurrentMask())});
  lines.push_back({"trigger groups", maskText(l.TriggerMask())});
  lines.push_back({"frequencies", maskText(l.FrequencyMask())});
  lines.push_back({"pulse picker", l.HasPulsePicker() ? "yes" : "no"});
  lines.push_back({"regulator", l.HasRegulator() ? "yes" : "no"});
  for (int b = 1; b <= 4; ++b) {
    if (!l.CurrentMask().Contains(b) || !maxCurrentReadable(b)) continue;
    lines.push_back({"maximum current " + std::to_string(b),
                     maxCurrentSeen_[b] ? withUnit(console_->Display().maxCurrent[b], "A")
                                        : std::string("not read")});
  }
  lines.push_back({"tabs", joined(console_->Display().layout.tabs)});
  lines.push_back({"caption", CaptionText(CaptionSerial(l.LHCVersion(), l.LHCSN(), l.SN()))});
  for (const ExtensionManager::WindowInfo& w : extensions_->openWindows())
    lines.push_back({"extension " + fileNameText(w.file), cp1252ToUtf8(w.caption)});
  return lines;
}

void Session::printIdentity() {
  out_.record("identity", identityFields(), identityLines());
  // The identity is written before the queued events, so the output always starts with it.
  releaseEvents();
}

void Session::finish() {
  // What was asked goes out before the port closes ("w29 0" of a recording's stop, a setting).
  finishUntil([&] { return !laser().Connected() || laser().QueuedCommands() == 0; }, kFinishMs);
  // disconnect runs after the drain, even when the drain timed out.
  disconnect();
}

void Session::disconnect() {
  // No automatic attempt after this; a laser still connecting ignores the connect button, so
  // the port is closed directly.
  closing_ = true;
  // The automation may be absent; when present, it is stopped so it cannot reopen the port.
  if (console_->AutoDetect()) console_->AutoDetect()->SetActive(false);
  if (laser().Connected()) laser().Disconnect();
  // Pending hand-overs run now, so the disconnection's event is emitted before the flush.
  CheckSynchronize(0);
  out_.flush();
}

double settingsSeederFrequency() {
  // The window's file, not one named after this tool.
  return readSeederFrequency(consoleSettings());
}

}  // namespace qv::cli
