/*
 * Binds one console on one port to the values a device publishes. Every console or laser event
 * ends in refresh, which rebuilds the attribute list from the layout and the values from the
 * laser, compares both with the last snapshot under mutex_, and passes only the difference to
 * onChange. Client writes and commands go through the console's Request functions and end in
 * refresh as well. reported_ records which values the laser has actually sent since it connected;
 * anything not yet sent is published invalid. The accessors read only the snapshot under mutex_,
 * never the console.
 */
#include "LaserUnit.h"

#include <sys/stat.h>

#include <cmath>
#include <cstdio>
#include <iostream>

#include "CoreThread.h"
#include "console/ConsoleTexts.h"
#include "console/QVLaserControl.h"

namespace qv::tango {

namespace {

// An invalid value always carries 0, so two invalid values compare equal and an unchanged invalid
// value is not sent again.
Value number(bool valid, double v) {
  Value x;
  x.valid = valid;
  x.number = valid ? v : 0;
  return x;
}

// Same rule as number(): an invalid text stays empty.
Value text(bool valid, std::string t) {
  Value x;
  x.valid = valid;
  if (valid) x.text = std::move(t);
  return x;
}

// False when stat fails, so a path that does not exist yet counts as a file name.
bool isFolder(const std::string& path) {
  struct stat st {};
  return ::stat(path.c_str(), &st) == 0 && S_ISDIR(st.st_mode);
}

// "current2" -> 2 for the prefix "current"; 0 when the name is not prefix + one digit.
int indexAfter(const std::string& name, const std::string& prefix) {
  // "current2" with prefix "current" gives 2; "current12" fails the size check and "current0" the
  // digit check, both giving 0, which lets write() fall through to the next prefix.
  if (name.size() != prefix.size() + 1 || name.compare(0, prefix.size(), prefix) != 0) return 0;
  const char d = name.back();
  return d >= '1' && d <= '9' ? d - '0' : 0;
}

}  // namespace

// The console's questions: messages go to standard error (the password never reaches a view),
// the save dialog answers with the file the client named, pauses keep the core loop running.
class LaserUnit::View : public TQVLaserControlView {
 public:
  // name_ refers to the unit's own name string; the unit owns this view through view_.
  View(CoreThread& core, const std::string& name) : core_(core), name_(name) {}
  void ShowMessage(const std::string& title, const std::string& message, MessageKind) override {
    std::string line;
    // Carriage returns and line feeds become spaces, so each message stays on one line of standard
    // error.
    for (char c : message) line += c == '\r' ? ' ' : c == '\n' ? ' ' : c;
    std::cerr << name_ << ": " << title << ": " << line << std::endl;
  }
  // pendingFile is used once and then cleared, so a later dialog without a new client request gets
  // an empty answer. A folder gets the proposed name appended: "/data" with "run.csv" gives
  // "/data/run.csv".
  std::optional<std::string> AskRecordingFile(const std::string& proposed) override {
    std::optional<std::string> file = std::move(pendingFile);
    pendingFile.reset();
    if (file && isFolder(*file)) *file += (file->back() == '/' ? "" : "/") + proposed;
    if (file) chosenFile = *file;
    return file;
  }
  // Runs the core loop instead of sleeping, so hand-overs and timers continue during the console's
  // pauses.
  void Pause(int ms) override { core_.runFor(ms); }

  std::optional<std::string> pendingFile;  // StartRecording's file or folder
  std::string chosenFile;                  // the file of the recording in progress

 private:
  CoreThread& core_;
  const std::string& name_;
};

LaserUnit::LaserUnit(CoreThread& core, std::string name, const UnitSettings& settings)
    : core_(core), name_(std::move(name)), settings_(settings) {
  // The view is created before the console, which receives a pointer to it.
  view_ = std::make_unique<View>(core_, name_);
  auto timer = std::make_unique<LoopTimer>();
  // The console takes ownership of the timer; timer_ is a non-owning pointer kept so the core loop
  // can poll it and the destructor can unregister it.
  timer_ = timer.get();
  console_ = std::make_unique<TQVLaserControl>(std::move(timer), view_.get());
  core_.addTimer(timer_);
  console_->Laser().SetPort(static_cast<TPort>(settings_.port));
  console_->Options().Port = static_cast<uint16_t>(settings_.port);
  // Handlers are hooked before detection is configured, so events from the first detection already
  // reach refresh.
  hook();
  auto automation = std::make_unique<TLaserCtrlAutomation>();
  // Created inactive and switched on only after its interval is set, according to the settings.
  automation->SetActive(false);
  console_->SetAutoDetect(std::move(automation));
  console_->AutoDetect()->SetInterval(settings_.detectInterval);
  console_->AutoDetect()->SetActive(settings_.autoDetect);
  // Publishes the first snapshot, usually the unidentified one with only the common attributes.
  refresh();
}

LaserUnit::~LaserUnit() {
  // The timer is unregistered before the console that owns it is destroyed, so the loop never
  // polls a freed timer.
  core_.removeTimer(timer_);
  console_.reset();
}

void LaserUnit::hook() {
  TQVLaserControl& c = *console_;
  // Most events only trigger refresh; events that carry a value also mark it in reported_, since
  // the laser object's stored value is not known to be real until then.
  auto changed = [this](auto&&...) { refresh(); };
  c.OnDisplayChanged = changed;
  c.OnLaserStatusChanged = changed;
  c.OnLaserError = changed;
  c.OnLaserWarning = changed;
  c.OnLaserON = changed;
  c.OnConnectFail = changed;
  c.OnLaserConnectFail = changed;
  c.OnLaserConnected = [this](TObject*) {
    // As the window does when it shows the serial: a pulse-picker laser of generation 2 gets the
    // seeder frequency of the settings.
    ShowLaserSerial(console_->Laser(), settings_.seederFrequency);
    refresh();
  };
  c.OnLaserDisconnected = [this](TObject*) {
    // Clearing reported_ keeps the next laser's values invalid until that laser reports them
    // itself.
    forgetReported();
    refresh();
  };
  c.OnLaserCurrent = [this](TLaser&, uint8_t b, double) {
    // Only branches 1 to 4 are tracked; other branch numbers still trigger refresh.
    if (b >= 1 && b <= 4) reported_.current[b] = true;
    refresh();
  };
  c.OnLaserMaxCurrent = [this](TLaser&, uint8_t b, double) {
    if (b >= 1 && b <= 4) reported_.maxCurrent[b] = true;
    refresh();
  };
  c.OnLaserFrequency = [this](TLaser&, uint8_t b, double) {
    // Any branch other than 1 counts as branch 2.
    reported_.frequency[b == 1 ? 1 : 2] = true;
    refresh();
  };
  c.OnLaserTriggerMode = [this](TLaser&, uint8_t b, TTriggerMode) {
    reported_.trigger[b == 1 ? 1 : 2] = true;
    refresh();
  };
  c.OnLaserPulsePickerCount = [this](TLaser&, double rate) {
    reported_.pulseRate = true;
    // The rate from the event is stored here, and collect publishes this value instead of reading
    // it from the laser.
    reported_.pulseRateValue = rate;
    refresh();
  };
  c.OnLaserNominalRegulatorLevel = [this](TLaser&, double) {
    reported_.regulatorLevel = true;
    refresh();
  };
  c.OnLaserRegualtorState = [this](TLaser&, bool) {
    reported_.regulatorOn = true;
    refresh();
  };
  c.OnRecordingFinished = [this](TQVLaserControl&, const std::string&) {
    // Empties the file name so a finished recording publishes no file.
    view_->chosenFile.clear();
    refresh();
  };
  c.OnNotice = [this](TQVLaserControl&, const std::string& notice) {
    std::cerr << name_ << ": " << notice << std::endl;
    refresh();
  };
  TLaser& l = c.Laser();
  l.OnFirmwareVersion = [this](TLaser&, TFirmwareVersion) {
    reported_.firmware = true;
    refresh();
  };
  // The console refreshes its limits panel with the last limit read; the values are in then.
  auto limit = l.OnProtectionCurrentLimit;
  // The console's earlier handler runs first, so its limits panel already holds the value when
  // refresh reads it.
  l.OnProtectionCurrentLimit = [this, limit](TLaser& s, uint8_t b, uint8_t k, double v) {
    if (limit) limit(s, b, k, v);
    if (b == 2 && k == 3) {
      reported_.protection = true;
      refresh();
    }
  };
}

// Every reported flag returns to false.
void LaserUnit::forgetReported() { reported_ = Reported{}; }

// Produces a value for every attribute a laser may have; refresh keeps only those in the current
// attribute list. up needs an identified laser; state also needs a non-empty status.
std::map<std::string, Value> LaserUnit::collect() const {
  const TQVLaserControl& c = *console_;
  const TLaser& l = c.Laser();
  const TConsoleFacts f = ConsoleFacts(c);
  const bool up = f.setUp;
  const bool state = up && !f.status.Empty();
  std::map<std::string, Value> v;

  v["serialNumber"] = number(up, AdjustSerial(l.SN()));
  v["headSerialNumber"] =
      number(up && l.LHCVersion() == 3 && l.LHCSN() != TLaser::kUnknownLHCSN, AdjustSerial(l.LHCSN()));
  v["generation"] = number(up, l.LHCVersion());
  char fw[64];
  const TFirmwareVersion version = l.FirmwareVersion();
  // Major.minor, then day.month.year zero-padded; snprintf truncates rather than overflowing the
  // 64 bytes.
  std::snprintf(fw, sizeof fw, "%u.%u (%02u.%02u.%04u)", version.Major, version.Minor, version.Day,
                version.Month, version.Year);
  v["firmware"] = text(up && reported_.firmware, fw);
  int branches = 0;
  // Counts branches 1 to 7 of the mask, not only the 4 current attributes.
  for (int b = 1; b <= 7; ++b) branches += l.CurrentMask().Contains(b) ? 1 : 0;
  v["branchCount"] = number(up, branches);
  v["laserOn"] = number(state, MayEmit(f));
  int warm = 0;
  // Warming up wins over warmed up, which wins over merely required: a status holding both warm-up
  // flags gives 2.
  if (f.status.Contains(lsWarmingUp)) warm = 2;
  else if (f.status.Contains(lsWarmedUp)) warm = 3;
  else if (f.warmUpRequired) warm = 1;
  v["warmUp"] = number(state, warm);
  // The lists stand while the state says so; the laser keeps its last list after it cleared.
  for (const bool errors : {true, false}) {
    const bool shown = f.status.Contains(errors ? lsError : lsWarning);
    // Both start as valid empty lists whenever state holds, so a laser without errors publishes a
    // valid empty list rather than an invalid one.
    Value codes = number(state, 0), texts = number(state, 0);
    if (state && shown) {
      for (const TExplainedCode& e : errors ? f.errors : f.warnings) {
        codes.numbers.push_back(e.code);
        // Code 12 with text "x" gives "[12] x"; with empty text just "[12]".
        texts.texts.push_back("[" + std::to_string(e.code) + "]" + (e.text.empty() ? "" : " " + e.text));
      }
    }
    v[errors ? "errorCodes" : "warningCodes"] = codes;
    v[errors ? "errorTexts" : "warningTexts"] = texts;
  }
  // The recording belongs to the console, not the laser, so both recording values are always
  // valid; the file is empty while idle.
  v["recordingState"] = number(true, c.RecordingState());
  v["recordingFile"] = text(true, c.RecordingState() == 0 ? "" : view_->chosenFile);

  for (int b = 1; b <= 4; ++b) {
    const std::string n = std::to_string(b);
    v["current" + n] = number(up && reported_.current[b], l.Current(b));
    v["maxCurrent" + n] = number(up && reported_.maxCurrent[b], l.MaxCurrent(b));
  }
  for (int b = 1; b <= 2; ++b) {
    const std::string n = std::to_string(b);
    v["frequency" + n] = number(up && reported_.frequency[b], l.Frequency(b));
    v["triggerMode" + n] = number(up && reported_.trigger[b], l.TriggerMode(b));
  }
  v["pulseRate"] = number(up && reported_.pulseRate, reported_.pulseRateValue);
  v["regulatorLevel"] = number(up && reported_.regulatorLevel, l.NominalRegulatorLevel());
  v["regulatorOn"] = number(up && reported_.regulatorOn, l.RegulatorOn());
  const bool limits = up && reported_.protection;
  const TPulseLimits p = c.PulseLimits();
  Value ranges = number(limits, 0), rates = number(limits, 0);
  // The limits condition in the loop keeps invalid lists empty; classes run 1 to 3.
  for (int k = 1; k <= 3 && limits; ++k) {
    ranges.numbers.push_back(p.pulseRange[k]);
    rates.texts.push_back(c.Display().protection.rangeText[k]);
  }
  v["protectionPulseRange"] = ranges;
  v["protectionRates"] = rates;
  for (int b = 1; b <= 3; ++b) {
    Value limit = number(limits, 0);
    // Each branch's list runs over the period classes k, so element k-1 is class k's limit for
    // branch b.
    for (int k = 1; k <= 3 && limits; ++k) limit.numbers.push_back(p.currentLimit[k][b]);
    v["protectionCurrentLimit" + std::to_string(b)] = limit;
  }
  return v;
}

// Rebuilds the attribute list from the layout, picks the matching values from collect, then diffs
// against the stored snapshot under mutex_.
void LaserUnit::refresh() {
  const TQVLaserControl& c = *console_;
  const TConsoleFacts facts = ConsoleFacts(c);
  const TConsoleDisplay& d = c.Display();
  std::vector<AttrSpec> specs = commonAttributes();
  for (AttrSpec& a : laserAttributes(shapeOf(d.layout, facts.setUp, d.protectionPanelVisible,
                                             d.protection.column1Visible,
                                             d.protection.column3Visible)))
    specs.push_back(std::move(a));
  std::map<std::string, Value> all = collect();
  std::map<std::string, Value> values;
  // operator[] gives a default invalid Value for a name collect did not fill; names outside the
  // list are not published.
  for (const AttrSpec& a : specs) values[a.name] = std::move(all[a.name]);
  const TConsoleCondition condition = ConsoleCondition(facts);
  const std::string status = ConsoleSentence(facts);

  Change change;
  {
    std::lock_guard lock(mutex_);
    if (facts.setUp) {
      // The clients' set points were chosen for one laser; another laser identified on this
      // port starts from its own values.
      const TLaser& l = c.Laser();
      // A laser is identified by serial, head serial and controller generation; a different tuple,
      // such as another serial on the same port, clears every client set point.
      const std::tuple<int, int, int> laser{l.SN(), l.LHCSN(), l.LHCVersion()};
      if (setPointLaser_ != laser) clientSetPoints_.clear();
      setPointLaser_ = laser;
    }
    // A laser that goes away keeps its attributes (invalid), so that subscriptions outlive an
    // unplugged cable; they change only when another kind of laser is identified.
    if (!facts.setUp && !attributes_.empty()) {
      for (const AttrSpec& a : attributes_) {
        // Laser attributes missing from values while no laser is set up are published as invalid.
        if (!values.count(a.name)) values[a.name] = Value{};
      }
      specs = attributes_;
    }
    // Specs are compared field by field; when they differ the version rises and every value, the
    // State and the Status are sent again, so a rebuilt attribute set starts complete.
    change.attributesChanged = specs != attributes_;
    if (change.attributesChanged) ++attributesVersion_;
    for (const auto& [name, value] : values) {
      auto old = values_.find(name);
      if (change.attributesChanged || old == values_.end() || !(old->second == value))
        change.values.emplace_back(name, value);
    }
    if (condition != condition_ || change.attributesChanged)
      change.values.emplace_back(kStateName, number(true, static_cast<int>(condition)));
    if (status != status_ || change.attributesChanged)
      change.values.emplace_back(kStatusName, text(true, status));
    attributes_ = std::move(specs);
    values_ = std::move(values);
    condition_ = condition;
    status_ = status;
  }
  // Called after the lock is released, so the handler may call the accessors, which take mutex_
  // themselves.
  if (onChange && (change.attributesChanged || !change.values.empty())) onChange(std::move(change));
}

std::vector<AttrSpec> LaserUnit::attributes() const {
  std::lock_guard lock(mutex_);
  return attributes_;
}

uint64_t LaserUnit::attributesVersion() const {
  std::lock_guard lock(mutex_);
  return attributesVersion_;
}

Value LaserUnit::value(const std::string& name) const {
  std::lock_guard lock(mutex_);
  auto it = values_.find(name);
  // An unknown name reads as an invalid Value.
  return it == values_.end() ? Value{} : it->second;
}

TConsoleCondition LaserUnit::condition() const {
  std::lock_guard lock(mutex_);
  return condition_;
}

std::string LaserUnit::status() const {
  std::lock_guard lock(mutex_);
  return status_;
}

// True once a client's write of this attribute was accepted, until another laser is identified.
bool LaserUnit::clientSetPoint(const std::string& name) const {
  std::lock_guard lock(mutex_);
  return clientSetPoints_.count(name) != 0;
}

void LaserUnit::applySettings(const UnitSettings& s) {
  // Equal settings change nothing and skip the refresh.
  if (s == settings_) return;
  TLaser& l = console_->Laser();
  if (s.port != settings_.port) {
    // As a new port chosen in the options: the laser there is looked for anew.
    if (l.Connected()) l.Disconnect();
    l.SetPort(static_cast<TPort>(s.port));
    console_->Options().Port = static_cast<uint16_t>(s.port);
  }
  settings_ = s;
  console_->AutoDetect()->SetInterval(s.detectInterval);
  console_->AutoDetect()->SetActive(s.autoDetect);
  refresh();
}

TRequestRefusal LaserUnit::write(const std::string& name, double value) {
  TQVLaserControl& c = *console_;
  TRequestRefusal r;
  if (int b = indexAfter(name, "current")) {
    r = RequestCurrent(c, b, value);
  } else if (int f = indexAfter(name, "frequency")) {
    r = RequestFrequency(c, f, value);
  } else if (int t = indexAfter(name, "triggerMode")) {
    // A trigger mode arrives as a double and is truncated to its ordinal; regulatorOn treats any
    // nonzero value as true.
    r = RequestTriggerMode(c, t, static_cast<int>(value));
  } else if (name == "pulseRate") {
    r = RequestPulseRate(c, value);
  } else if (name == "regulatorLevel") {
    r = RequestRegulatorLevel(c, value);
  } else if (name == "regulatorOn") {
    r = RequestRegulator(c, value != 0);
  } else {
    r = {TRequestRefusal::NoSuchControl, "The attribute " + name + " cannot be written."};
  }
  // A refusal converts to true, so only an accepted write is remembered as the client's set point.
  if (!r) {
    std::lock_guard lock(mutex_);
    clientSetPoints_.insert(name);
  }
  // Refreshes even after a refusal, so published values follow whatever the console did.
  refresh();
  return r;
}

TRequestRefusal LaserUnit::command(const std::string& name, const std::string& argument) {
  TQVLaserControl& c = *console_;
  TRequestRefusal r;
  if (name == "LaserOn") r = RequestAction(c, TLaserAction::LaserOn);
  else if (name == "LaserOff") r = RequestAction(c, TLaserAction::LaserOff);
  else if (name == "WarmUp") r = RequestAction(c, TLaserAction::WarmUp);
  else if (name == "ClearError") r = RequestAction(c, TLaserAction::ClearError);
  else if (name == "Reset") r = RequestAction(c, TLaserAction::Reset);
  else if (name == "SaveSettings") r = RequestAction(c, TLaserAction::SaveSettings);
  else if (name == "Connect") r = RequestConnect(c);
  else if (name == "Disconnect") r = RequestDisconnect(c);
  else if (name == "StopRecording") r = RequestStopRecording(c);
  else if (name == "StartRecording") {
    // A folder gets the console's proposed name inside it.
    if (!isFolder(argument)) r = CheckRecordingFile(argument);
    if (!r) {
      // Set before RequestRecording because the console asks for the file during that call;
      // cleared on refusal so a later dialog does not reuse it.
      view_->pendingFile = argument;
      r = RequestRecording(c);
      if (r) view_->pendingFile.reset();
    }
  } else if (name == "Send" || name == "ServicePassword") {
    // Raw commands and the service password are refused unless the settings allow raw commands.
    if (!settings_.rawCommands) {
      r = {TRequestRefusal::NoSuchControl,
           "Raw commands are not allowed on this device (its property AllowRawCommands is false)."};
    } else {
      r = name == "Send" ? RequestSend(c, argument) : RequestServicePassword(c, argument);
    }
  } else {
    r = {TRequestRefusal::NoSuchControl, "There is no command " + name + "."};
  }
  refresh();
  return r;
}

void LaserUnit::shutdown(int timeoutMs) {
  TQVLaserControl& c = *console_;
  // No new attempt while the laser is being let go.
  if (c.AutoDetect()) c.AutoDetect()->SetActive(false);
  if (c.RecordingState() == 1 || c.RecordingState() == 2) c.StopRecording();
  core_.runUntil(
      [&] {
        return c.RecordingState() == 0 &&
               (!c.Laser().Connected() || c.Laser().QueuedCommands() == 0);
      },
      timeoutMs);
  if (c.Laser().Connected()) c.Laser().Disconnect();
}

}  // namespace qv::tango
