/*
 * Drives a laser console: it binds the TLaser's events to handlers that fill Display_ and pass
 * each event on to the owner's callbacks, and it turns operator actions into laser commands.
 * Identification is a chain of event handlers: LaserLaserConnected starts CountCurrents,
 * LaserCurrentCounted starts the pulse-picker check or the trigger count, LaserPSLaserChecked
 * starts CountTriggerModes, LaserTriggerCounted starts CountFrequencies, and LaserFrequencyCounted
 * arranges the panels and starts background polling. RecordingState_ goes 0 (idle), 1 (running
 * time asked for), 2 (file open), 3 (stopping), then back to 0 in RecordingFinished. Dialogs
 * raised from laser or recorder threads are queued through afterHandOver and dropped once Shutdown
 * has reset Alive_.
 */
#include "console/QVLaserControl.h"

#include <algorithm>
#include <cmath>
#include <cstdio>
#include <ctime>

#include "console/ConsoleTexts.h"
#include "link/QVUtils.h"
#include "platform/Clock.h"
#include "recording/QVLaserParam.h"
#include "recording/QVLaserParam_Bin.h"

namespace {

// The update timer's interval until automatic detection supplies its own through
// ArmDetectionTimer.
constexpr int kTimerDefaultInterval = 500;
// The top four bits of a frequency tag are masked off before the branch is read. For example, tag
// 0x10000001 gives 1 and so field 1; any other result selects field 2.
constexpr uint32_t kFreeTextTagBits = 0xF0000000u;
constexpr const char* kStopRecordingQuestion =
    "Do you want to stop recording the laser's parameters?\r\n\r\nClick Yes to stop it.\r\nClick "
    "No to go on recording.";

bool inMask(TBranchMask mask, int b) { return mask.Contains(b); }

// A preset's value as the operator would have typed it, for the refusal's text.
std::string presetText(double value) {
  // "%g" keeps six significant digits, so -0.5 reads "-0.5" and -1234567 reads "-1.23457e+06" in
  // the refusal.
  char buf[64];
  std::snprintf(buf, sizeof buf, "%g", value);
  return buf;
}

}  // namespace

void TQVLaserControlView::Pause(int ms) { qv::sleepMs(ms); }

// With no timer supplied, a LoopTimer drives both automatic detection and the re-arming after a
// lost connection.
TQVLaserControl::TQVLaserControl(std::unique_ptr<qv::ConsoleTimer> timer,
                                 TQVLaserControlView* view)
    : Laser_(std::make_unique<TLaser>()),
      UpdateTimer_(timer ? std::move(timer) : std::make_unique<qv::LoopTimer>()),
      ParamBuffer_(std::make_unique<TLaserParamBuffer>()),
      View_(view) {
  // The timer starts disabled. Only ArmDetectionTimer, a failed connect and a disconnect with
  // auto-reconnect switch it on.
  UpdateTimer_->setEnabled(false);
  UpdateTimer_->setInterval(kTimerDefaultInterval);
  // failureRule measures the laser's error counts against this figure. With 2, the second error of
  // various commands reaches the limit, and a timeout reaches it once CommandErrors is 3.
  Laser_->SetAllowedErrors(2);
  bindLaserEvents();
  ParamBuffer_->OnFinished = [this](TObject*) { RecordingFinished(); };
  ParamBuffer_->OnWriteError = [this](TObject*, const std::string& why) {
    // A recording the disk ended stops on the laser's side as a stop would: the normal polling
    // set is back (the wide one would fail on and end the connection) and the stop texts go out.
    if (RecordingState_ == 2) {
      endRecordingOnLaser();
      // State 3 makes a later StopRecording return at once. The buffer's OnFinished then brings
      // the state back to 0 through RecordingFinished.
      RecordingState_ = 3;
    }
    // The recorder thread waits for this handler: the box opens after it has gone on.
    const std::string text = "The recording stopped: " + why;
    showMessageAfterHandOver("Error", text, TQVLaserControlView::MessageKind::Error);
    if (OnNotice) OnNotice(*this, text);
  };
  // A placeholder until LaserFrequencyCounted selects the first tab of the arranged layout.
  Display_.selectedTab = "Current";
}

TQVLaserControl::~TQVLaserControl() {
  // Shutdown runs first. It clears the laser's OnDisconnect and resets Alive_, so the teardown
  // below neither runs LaserDisconnect nor opens queued dialogs.
  Shutdown();
  // The buffer's destruction writes what a stop left pending; its finish has nobody to tell.
  ParamBuffer_->OnFinished = nullptr;
  ParamBuffer_->OnWriteError = nullptr;
  ParamBuffer_.reset();
  // Runs the calls that were queued for this thread while the buffer closed. Anything queued
  // through afterHandOver finds Alive_ expired and does nothing.
  CheckSynchronize(0);
  AutoDetect_.reset();
  for (auto& wnd : CustomizedWnds_) wnd->Close();
  CustomizedWnds_.clear();
  // The laser goes last because every handler bound in bindLaserEvents captures this and may fire
  // until the laser is destroyed.
  Laser_.reset();
}

void TQVLaserControl::bindLaserEvents() {
  // Each handler updates the display fields it owns, calls displayChanged, and then calls the
  // owner's matching callback if one is set. The owner therefore always sees a display that is
  // already up to date.
  TLaser& l = *Laser_;
  l.OnConnect = [this](TObject*) { LaserConnect(); };
  l.OnDisconnect = [this](TObject*) { LaserDisconnect(); };
  l.OnConnectFail = [this](TObject*) { LaserConnectFail(); };
  l.OnConnectLaserFail = [this](TObject*) { LaserConnectLaserFail(); };
  l.OnLaserConnected = [this](TObject*) { LaserLaserConnected(); };
  l.OnCurrentCounted = [this](TLaser&, TBranchMask b) { LaserCurrentCounted(b); };
  l.OnPSLaserChecked = [this](TObject*) { LaserPSLaserChecked(); };
  l.OnTriggerCounted = [this](TLaser&, TBranchMask b) { LaserTriggerCounted(b); };
  l.OnFrequencyCounted = [this](TLaser&, TBranchMask b) { LaserFrequencyCounted(b); };
  l.OnSN = [this](TLaser& s, int32_t v) {
    if (OnLaserSN) OnLaserSN(s, v);
  };
  l.OnLHCSN = nullptr;  // LaserLHCSN does nothing
  // Bound from the start; TabSet1Change detaches them while the Advanced panel is open.
  attachFailureHandlers(true);
  l.OnCurrent = [this](TLaser& s, uint8_t b, double v) {
    // A branch outside 1..4 still redraws and reaches the owner's callback, but leaves the
    // read-outs unchanged.
    if (b >= 1 && b <= 4) Display_.nomCurrent[b] = ShowValue(v);
    displayChanged();
    if (OnLaserCurrent) OnLaserCurrent(s, b, v);
  };
  l.OnMaxCurrent = [this](TLaser& s, uint8_t b, double v) {
    if (b >= 1 && b <= 4) {
      Display_.maxCurrent[b] = ShowValue(v);
      // Only a reported maximum may clip a preset in SetAllCurrents or match a current in
      // PulseLimits.
      MaxCurrentKnown_[b] = true;
    }
    displayChanged();
    if (OnLaserMaxCurrent) OnLaserMaxCurrent(s, b, v);
  };
  l.OnFrequency = [this](TLaser& s, uint8_t b, double v) {
    // Branch 1 fills read-out 1; every other branch number lands in read-out 2.
    Display_.actFrequency[b == 1 ? 1 : 2] = ShowValue(v);
    displayChanged();
    if (OnLaserFrequency) OnLaserFrequency(s, b, v);
  };
  l.OnTriggerMode = [this](TLaser& s, uint8_t b, TTriggerMode m) {
    Display_.triggerMode[b == 1 ? 1 : 2] = TriggerModeName(m);
    displayChanged();
    if (OnLaserTriggerMode) OnLaserTriggerMode(s, b, m);
  };
  l.OnPulsePickerCount = [this](TLaser& s, double v) {
    // The read-out shows the output pulse rate: the seeder frequency over the division count.
    if (v != 0) v = s.SeederFrequency() / v;
    Display_.actFrequency[2] = ShowValue(v);
    displayChanged();
    if (OnLaserPulsePickerCount) OnLaserPulsePickerCount(s, v);
  };
  l.OnPulsePickerNumber = [this](TLaser& s, double v) {
    if (OnLaserPulsePickerNumber) OnLaserPulsePickerNumber(s, v);
  };
  l.OnNominalRegulatorLevel = [this](TLaser& s, double v) {
    Display_.regulatorLevel = FormatFixed2(v);
    displayChanged();
    if (OnLaserNominalRegulatorLevel) OnLaserNominalRegulatorLevel(s, v);
  };
  l.OnRegualtorState = [this](TLaser& s, bool on) {
    Display_.regulatorOn = on;
    displayChanged();
    if (OnLaserRegualtorState) OnLaserRegualtorState(s, on);
  };
  l.OnLaserState = [this](TLaser&, int32_t v) { LaserLaserState(v); };
  l.OnLaserON = [this](TLaser&, bool on) { LaserLaserON(on); };
  l.OnLaserError = [this](TObject*) { LaserLaserError(); };
  l.OnLaserWarning = [this](TObject*) { LaserLaserWarning(); };
  l.OnReseted = [this](TObject*) { LaserReseted(); };
  l.OnClearedError = nullptr;  // LaserClearedError does nothing
  l.OnRunningTime = [this](TLaser&, uint32_t v) { LaserRunningTime(v); };
  l.OnLaserParam = [this](TLaser&, TLaserCommand c, uint8_t s) { LaserLaserParam(c, s); };
  l.OnProtectionCurrentLimit = [this](TLaser&, uint8_t b, uint8_t k, double v) {
    LaserProtectionCurrentLimit(b, k, v);
  };
}

void TQVLaserControl::attachFailureHandlers(bool on) {
  // While off, command errors and timeouts reach neither failureRule nor the owner's callbacks, so
  // nothing typed in the terminal can end the connection.
  if (on) {
    Laser_->OnCommandError = [this](TLaser&, TLaserCommand c, uint8_t s, const std::string& t) {
      LaserCommandError(c, s, t);
    };
    Laser_->OnCommandTimeout = [this](TLaser&, TLaserCommand c, uint8_t s, const std::string& t) {
      LaserCommandTimeout(c, s, t);
    };
  } else {
    Laser_->OnCommandError = nullptr;
    Laser_->OnCommandTimeout = nullptr;
  }
}

void TQVLaserControl::attachTerminalHandlers(bool on) {
  // Bound only while the terminal is shown, so Log_ fills only then.
  if (on) {
    Laser_->OnReceive = [this](TLaser&, const std::string& t) { LaserReceive(t); };
    Laser_->OnSend = [this](TLaser&, const std::string& t) { LaserSend(t); };
  } else {
    Laser_->OnReceive = nullptr;
    Laser_->OnSend = nullptr;
  }
}

void TQVLaserControl::pause(int ms) {
  // Goes through the view when there is one, otherwise blocks this thread for ms.
  if (View_) View_->Pause(ms);
  else qv::sleepMs(ms);
}

void TQVLaserControl::afterHandOver(std::function<void()> fn) {
  // The weak_ptr is taken now and locked when the queued call runs. After Shutdown resets Alive_,
  // lock() yields null and fn is skipped.
  ForceQueue([alive = std::weak_ptr<bool>(Alive_), fn = std::move(fn)] {
    if (alive.lock()) fn();
  });
}

void TQVLaserControl::showMessageAfterHandOver(const std::string& title, const std::string& text,
                                               TQVLaserControlView::MessageKind kind) {
  // Nothing is queued without a view. View_ is checked again when the call runs.
  if (!View_) return;
  afterHandOver([this, title, text, kind] {
    if (View_) View_->ShowMessage(title, text, kind);
  });
}

void TQVLaserControl::displayChanged() {
  if (OnDisplayChanged) OnDisplayChanged(*this);
}

void TQVLaserControl::conversionError(const std::string& text) {
  // For example, "abc" gives "'abc' is not a valid floating point value".
  if (View_) View_->ShowConversionError("'" + text + "' is not a valid floating point value");
}

// --- Automatic detection ----------------------------------------------------------------------

void TQVLaserControl::SetAutoDetect(std::unique_ptr<TLaserCtrlAutomation> value) {
  // Null drops the automation. Passing the object already held does nothing. The first one is
  // taken over, and its OnChange re-arms the timer. Later ones are copied into the held object
  // with Assign, so the OnChange binding survives.
  if (!value) {
    AutoDetect_.reset();
    return;
  }
  if (value.get() == AutoDetect_.get()) return;
  if (!AutoDetect_) {
    AutoDetect_ = std::move(value);
    AutoDetect_->OnChange = [this](TLaserCtrlAutomation&) { ArmDetectionTimer(); };
    ArmDetectionTimer();
    return;
  }
  AutoDetect_->Assign(*value);
}

void TQVLaserControl::SetAutoDetect(const TLaserCtrlAutomation& value) {
  // Copies the settings instead of taking the object, through the owning overload when none is
  // held yet.
  if (&value == AutoDetect_.get()) return;
  if (!AutoDetect_) {
    auto copy = std::make_unique<TLaserCtrlAutomation>();
    copy->Assign(value);
    SetAutoDetect(std::move(copy));
    return;
  }
  AutoDetect_->Assign(value);
}

void TQVLaserControl::ArmDetectionTimer() {
  // Does nothing while connected: the timer then belongs to nothing else, and a connect would only
  // disturb the open link. The timer runs only when the automation is Active.
  if (Laser_->Connected() || !AutoDetect_) return;
  UpdateTimer_->setInterval(AutoDetect_->Interval());
  UpdateTimer_->onTimer = [this] { DetectionTimerTick(); };
  UpdateTimer_->setEnabled(AutoDetect_->Active());
}

void TQVLaserControl::DetectionTimerTick() {
  if (Laser_->Connected()) return;
  // Disabled before Connect so that no second tick starts another attempt. The fail handlers
  // switch it on again.
  UpdateTimer_->setEnabled(false);
  AutoReconnect_ = true;
  // Marks the attempt as automatic: a port that fails to open shows no message box, and a laser
  // that does not identify re-arms detection.
  UserConnect_ = false;
  Laser_->Connect();
}

// --- Connection -------------------------------------------------------------------------------

void TQVLaserControl::ConnectLaserClick() {
  // A click while connecting or detecting is ignored; otherwise the button toggles the connection.
  if (Laser_->Connecting() || Laser_->Detecting()) return;
  if (Laser_->Connected()) {
    // A disconnect the operator chose does not re-arm detection in LaserDisconnect.
    AutoReconnect_ = false;
    Laser_->Disconnect();
    return;
  }
  UserConnect_ = true;
  Laser_->Connect();
}

void TQVLaserControl::ChangeOptionsClick() {
  // BeforeChangeOption is called even when there is no view. AfterChangeOption is called only when
  // the editor reports a change.
  if (BeforeChangeOption) BeforeChangeOption(*this);
  const bool changed = View_ && View_->EditOptions(*this);
  if (changed && AfterChangeOption) AfterChangeOption(*this);
}

void TQVLaserControl::LaserConnect() {
  // The port is open: detection stops and the terminal-only button is hidden. Identification goes
  // on in LaserLaserConnected.
  Display_.terminalOnlyButton = false;
  UpdateTimer_->setEnabled(false);
  Laser_->BuildCommandCatalogue();
  displayChanged();
}

void TQVLaserControl::LaserConnectFail() {
  if (OnConnectFail) OnConnectFail(*this);
  // Only a connect the operator asked for explains the failure. Automatic attempts fail silently
  // and retry.
  if (UserConnect_) {
    showMessageAfterHandOver("Error",
                             PortMessage(Laser_->Port(), OpenFailureHint(Laser_->LastOpenError(), Laser_->DevicePath())),
                             TQVLaserControlView::MessageKind::Warning);
  }
  // Unlike a failed identification, a port that does not open re-arms detection whether or not
  // AutoReconnect_ is set.
  if (AutoDetect_ && AutoDetect_->Active()) UpdateTimer_->setEnabled(true);
}

void TQVLaserControl::LaserConnectLaserFail() {
  if (OnLaserConnectFail) OnLaserConnectFail(*this);
  // Detection is re-armed only for an attempt that was automatic, or that followed a connection
  // which had completed.
  if (AutoDetect_ && AutoDetect_->Active() && AutoReconnect_) UpdateTimer_->setEnabled(true);
  Display_.serialLabel = kNoSerialLabel;
  displayChanged();
}

void TQVLaserControl::LaserLaserConnected() {
  TLaser& l = *Laser_;
  const int psSerial = AdjustSerial(l.SN());
  // Entries and known maxima from a previous laser must not survive into this one's panels.
  for (int b = 1; b <= 4; ++b) Display_.currentField[b].clear();
  for (bool& known : MaxCurrentKnown_) known = false;
  l.BuildCommandCatalogue();
  int headSerial = -1;
  if (l.LHCVersion() == 3) {
    headSerial = AdjustSerial(l.LHCSN());
    // When the head serial and the power supply serial agree, one number is shown; otherwise both
    // are.
    Display_.serialLabel =
        headSerial == psSerial ? SerialLabel(headSerial) : SerialLabel(headSerial, psSerial);
    ErrorExplanations_.LoadGeneration3Errors();
    WarningExplanations_.LoadGeneration3Warnings();
  } else {
    Display_.serialLabel = SerialLabel(psSerial);
    // An older controller has no head serial, so it never reaches the pulse-picker check that
    // would load its table: it gets its texts now, as it is identified.
    ErrorExplanations_.LoadOlderGenerationErrors();
  }
  displayChanged();
  // Only a positive head serial starts the branch count. Otherwise the chain goes straight to its
  // last step with an empty frequency mask.
  if (headSerial > 0) {
    l.CountCurrents(false);
  } else {
    LaserFrequencyCounted(TBranchMask{});
  }
}

void TQVLaserControl::LaserCurrentCounted(TBranchMask branches) {
  // The chain stops if the connection ended while the count was pending.
  if (!Laser_->Connected()) return;
  // A laser whose only branch is 2 skips the pulse-picker check and goes straight to the trigger
  // count.
  if (branches == TBranchMask::Of({2})) {
    Laser_->AddSingleBranchCommands();
    ErrorExplanations_.LoadSingleBranchErrors();
    Laser_->CountTriggerModes(false);
  } else {
    Laser_->CheckPulsePicker();
  }
}

void TQVLaserControl::LaserPSLaserChecked() {
  TLaser& l = *Laser_;
  l.AddBranchCommands();
  // Generation 2 gets its older error texts here; other older controllers got them in
  // LaserLaserConnected.
  if (l.LHCVersion() == 2) ErrorExplanations_.LoadOlderGenerationErrors();
  if (l.HasPulsePicker() || l.HasRegulator()) l.AddPickerRegulatorCommands();
  l.CountTriggerModes(false);
}

void TQVLaserControl::LaserTriggerCounted(TBranchMask) { Laser_->CountFrequencies(false); }

void TQVLaserControl::LaserFrequencyCounted(TBranchMask branches) {
  TLaser& l = *Laser_;
  const TBranchMask currents = l.CurrentMask();
  // Branches 1..7 are asked for their maxima. The answers set MaxCurrentKnown_, which
  // SetAllCurrents and PulseLimits depend on.
  for (int b = 1; b <= 7; ++b) {
    if (inMask(currents, b)) l.ReadMaxCurrent(static_cast<uint8_t>(b));
  }
  // The layout is decided once per identification from the masks and from what the command
  // catalogue can actually send.
  Display_.layout = ArrangePanels(currents.Bits, branches.Bits, l.TriggerMask().Bits,
                                  l.HasPulsePicker(), l.HasRegulator(), l.LHCVersion(),
                                  OfferedCommands(l.CommandList()));
  if (l.HasRegulator()) l.ReadRegulatorState();
  Display_.connectedGlyph = true;
  Display_.selectedTab.clear();
  // front() needs the arranged tab row to hold at least one tab.
  TabSet1Change(Display_.layout.tabs.front());

  // Customized windows are matched on the head serial from generation 3 on, and on the power
  // supply serial before it.
  const int32_t key = l.LHCVersion() > 2 ? l.LHCSN() : l.SN();
  for (auto& wnd : CustomizedWnds_) {
    if (wnd->ServesLaser(key)) wnd->OpenFor(*this);
  }

  registerBackgroundQueries();
  l.SetBkQueryEnabled(true);
  // From here on, a lost connection re-arms automatic detection.
  AutoReconnect_ = true;
  if (OnLaserConnected) OnLaserConnected(&l);
  // The protection panel exists only for generation 3 and later with a pulse picker.
  if (l.HasPulsePicker() && l.LHCVersion() >= 3) protectionReadsAtSetup();
  // The cover comes back if the connection ended while this chain ran.
  Display_.coverShown = !l.Connected();
  displayChanged();
}

// The background read set of a connected laser: the state, then the head serial while none is
// known, else the current of every branch. An older controller is one that answered the
// head-serial read "ERROR" at identification: it is not asked again at every pass.
void TQVLaserControl::registerBackgroundQueries() {
  TLaser& l = *Laser_;
  // The reads made between BeginBackgroundQueries and EndBackgroundQueries form the set that is
  // polled.
  l.BeginBackgroundQueries();
  l.ReadState();
  if (l.LHCSN() < 0 && l.LHCVersion() >= 3) {
    l.ReadLHCSN();
  } else {
    for (int b = 1; b <= 7; ++b) {
      if (inMask(l.CurrentMask(), b)) l.ReadCurrent(static_cast<uint8_t>(b));
    }
  }
  // The poller inserts the error and warning code reads before its second item: a set that is
  // the state alone (no head serial to ask for, no branch found) holds it twice, so that the
  // codes a state announces are still read.
  if (l.BkgrndPool().Count() == 1) l.ReadState();
  l.EndBackgroundQueries();
}

void TQVLaserControl::LaserDisconnect() {
  // The trouble is noted before StopRecording changes the state; it is what RecordingTroubleText
  // reports.
  if (RecordingState_ == 1 || RecordingState_ == 2) {
    RecordingTrouble_.connectionEnded = true;
    RecordingTrouble_.portHungUp = Laser_->Lost();
    RecordingTrouble_.endedAtMs = qv::unixTimeMs();
  }
  StopRecording();
  LaserStatus_ = TQVLaserStatus{};
  for (bool& known : MaxCurrentKnown_) known = false;
  // The owner's parameter callback is dropped on every disconnect and has to be set again for the
  // next connection.
  OnLaserParam = nullptr;
  Display_.coverShown = true;
  ClickNotDrag_ = true;
  for (auto& wnd : CustomizedWnds_) wnd->Close();
  Display_.closeAdvancedEnabled = true;
  UpdateTimer_->setEnabled(false);
  ErrorExplanations_.Clear();
  WarningExplanations_.Clear();
  ResetStatusDisplay(Display_.status);
  Display_.protectionPanelVisible = false;
  Display_.connectedGlyph = false;
  Display_.serialLabel = kNoSerialLabel;
  Log_.Clear();
  History_.Clear();
  if (Display_.advancedOpen) {
    Display_.advancedOpen = false;
    Display_.advancedSlides = false;
    Display_.warnSymbolVisible = true;
  }
  Display_.terminalOnlyMode = false;
  // Re-armed only when the connection was not ended by the operator's own disconnect and detection
  // is active.
  if (AutoReconnect_ && AutoDetect_ && AutoDetect_->Active()) {
    UpdateTimer_->setInterval(AutoDetect_->Interval());
    UpdateTimer_->onTimer = [this] { DetectionTimerTick(); };
    UpdateTimer_->setEnabled(true);
  }
  Display_.terminalOnlyButton = true;
  displayChanged();
  if (OnLaserDisconnected) OnLaserDisconnected(Laser_.get());
  if (OnLaserStatusChanged) OnLaserStatusChanged(*this, TQVLaserStatus{});
}

// --- Failure rule -----------------------------------------------------------------------------

void TQVLaserControl::failureRule(bool timeout, TLaserCommand command, uint8_t subId,
                                  const std::string& cmdStr) {
  TLaser& l = *Laser_;
  // While the Advanced panel is open, errors from typed commands are forgotten and never counted
  // toward a disconnect.
  if (Display_.advancedOpen) {
    l.ResetCommandErrors();
    return;
  }
  const bool limit = l.VariousCommandErrors() >= l.AllowedErrors() ||
                     (timeout && l.CommandErrors() > l.AllowedErrors());
  // Idle and over the limit, the connection ends and the owner hears nothing of this failure.
  if (RecordingState_ == 0 && limit) {
    l.Disconnect();
    return;
  }
  // A recording keeps the connection; it remembers that the laser went silent under it (answers
  // that fail are answers: the laser is there).
  TRecordingTrouble& t = RecordingTrouble_;
  if (RecordingState_ == 2 && timeout && limit && t.silentSinceMs == 0)
    t.silentSinceMs = std::max(t.lastAnswerMs, t.startMs);
  // The owner's callbacks get at most 255 characters of the command.
  const std::string text = cmdStr.substr(0, 255);
  if (timeout) {
    if (OnLaserCommandTimeout) OnLaserCommandTimeout(l, command, subId, text);
  } else if (OnLaserCommandError) {
    OnLaserCommandError(l, command, subId, text);
  }
}

void TQVLaserControl::LaserCommandError(TLaserCommand c, uint8_t s, const std::string& t) {
  failureRule(false, c, s, t);
}

void TQVLaserControl::LaserCommandTimeout(TLaserCommand c, uint8_t s, const std::string& t) {
  failureRule(true, c, s, t);
}

// --- Status, errors and warnings -------------------------------------------------------------

std::optional<std::string> TQVLaserControl::explanation(bool errors, int code) const {
  const TExplanationList& list = errors ? ErrorExplanations_ : WarningExplanations_;
  // The code is narrowed to int16_t for the lookup. A code with no entry yields nullopt.
  if (const TErrorCodeExplanation* e = list.FindExplanation(static_cast<int16_t>(code))) {
    return e->Explanation;
  }
  return std::nullopt;
}

std::string TQVLaserControl::explainedList(bool errors) const {
  const TExplainFn explain = [this, errors](int code) { return explanation(errors, code); };
  return errors ? ErrorListText(Laser_->ErrorCodes(), explain)
                : WarningListText(Laser_->WarningCodes(), explain);
}

std::vector<TExplainedCode> TQVLaserControl::ExplainedCodes(bool errors) const {
  std::vector<TExplainedCode> list;
  for (uint16_t code : errors ? Laser_->ErrorCodes() : Laser_->WarningCodes())
    list.push_back({code, explanation(errors, code).value_or("")});
  return list;
}

void TQVLaserControl::LaserLaserState(int32_t value) {
  const TQVLaserStatus next =
      StatusFromState(static_cast<uint32_t>(value), !Laser_->ErrorCodes().empty());
  const TQVLaserStatus previous = LaserStatus_;
  const TStatusChange change =
      ApplyStatus(Display_.status, previous, next, Laser_->WarmUpRequired());
  // When ApplyStatus reports no change, LaserStatus_ keeps its old value and no callback runs.
  if (!change.changed) return;
  displayChanged();
  if (change.errorDismissed && OnLaserErrorDismissed) OnLaserErrorDismissed(*this);
  if (change.warningDismissed && OnLaserWarningDismissed) OnLaserWarningDismissed(*this);
  // Stored only after the dismissal callbacks, so those still see the previous status.
  LaserStatus_ = next;
  if (OnLaserStatusChanged) OnLaserStatusChanged(*this, next);
}

void TQVLaserControl::LaserLaserON(bool isOn) {
  // The display is always redrawn; OnLaserON is called only when ApplyOnOff says the change is to
  // be passed on.
  const bool passOn = ApplyOnOff(Display_.status, LaserStatus_, isOn, Laser_->IsErrorFree());
  displayChanged();
  if (passOn && OnLaserON) OnLaserON(*Laser_, isOn);
}

void TQVLaserControl::LaserLaserError() {
  TStatusDisplay& d = Display_.status;
  if (Laser_->IsErrorFree()) {
    // Only an error symbol that is showing is cleared. If the timer is not running, the status is
    // read at once to bring the symbol up to date.
    if (d.symbol == kSymbolError) {
      d.symbolHint.clear();
      if (!UpdateTimer_->enabled()) Laser_->ReadStatus();
    }
  } else {
    d.symbol = kSymbolError;
    d.caption = kCaptionNone;
    // The laser-on caption names a warm-up when the laser requires one.
    d.laserOnCaption = Laser_->WarmUpRequired() ? kWarmUpCaption : kLaserOnCaption;
    d.symbolHint = explainedList(true);
  }
  displayChanged();
  if (OnLaserError) OnLaserError(*this);
}

void TQVLaserControl::LaserLaserWarning() {
  if (Laser_->IsWarningFree()) {
    Display_.status.badgeVisible = false;
  } else {
    Display_.status.badgeHint = explainedList(false);
  }
  displayChanged();
  if (OnLaserWarning) OnLaserWarning(*this);
}

void TQVLaserControl::LaserReseted() {
  // A reset may have changed any value: every shown read-out is read again, and each open
  // customized window sends its startup commands anew.
  RequestAllValues();
  for (auto& wnd : CustomizedWnds_) {
    if (wnd->IsOpen()) wnd->SendStartupCommands();
  }
}

void TQVLaserControl::LaserWarnSymbolClick() {
  if (!Display_.status.symbolHint.empty() && View_) {
    View_->ShowMessage("Laser Error", Display_.status.symbolHint,
                       TQVLaserControlView::MessageKind::Error);
  }
}

void TQVLaserControl::IconLaserWarningClick() {
  if (View_) {
    View_->ShowMessage("Laser Warning", Display_.status.badgeHint,
                       TQVLaserControlView::MessageKind::Warning);
  }
}

void TQVLaserControl::ClearErrorClick() { Laser_->ClearError(); }
void TQVLaserControl::ResetClick() { Laser_->Reset(); }
void TQVLaserControl::SaveSettingsClick() { Laser_->SaveSettings(); }

// --- Tabs and the terminal -------------------------------------------------------------------

bool TQVLaserControl::SelectTab(const std::string& caption, bool ctrlDown) {
  // Returns false for a caption not in the tab row. Selecting the tab already selected changes
  // nothing.
  for (const std::string& tab : Display_.layout.tabs) {
    if (tab == caption) {
      if (Display_.selectedTab != caption) TabSet1Change(caption, ctrlDown);
      return true;
    }
  }
  return false;
}

void TQVLaserControl::TabSet1Change(const std::string& rawCaption, bool ctrlDown) {
  // Captions are trimmed, so " Advanced " opens the Advanced panel.
  const std::string caption = qv::trimBlanks(rawCaption);
  if (caption == "Advanced" && ctrlDown && View_) {
    // Ctrl with Advanced asks for the service password. It is sent as it is typed, and the 200
    // pause comes before the panel opens.
    if (auto password = View_->PasswordQuery("Service", "Please input the service password")) {
      Laser_->Send(PasswordCommand(*password), -1);
      pause(200);
    }
  }
  Display_.selectedTab = caption;
  if (caption == "Advanced") {
    // A recording keeps its background set running under the terminal; without one, polling stops
    // so the terminal shows only what is typed.
    if (RecordingState_ == 0) Laser_->SetBkQueryEnabled(false);
    Display_.advancedOpen = true;
    Display_.advancedSlides = true;
    Display_.warnSymbolVisible = false;
    // Failure handlers go off before the panel shows, and terminal handlers come on after the 50
    // pause. No failure counts while the panel opens.
    attachFailureHandlers(false);
    displayChanged();
    pause(50);
    attachTerminalHandlers(true);
  } else {
    if (Display_.advancedOpen) {
      Display_.advancedOpen = false;
      Display_.advancedSlides = true;
      Display_.warnSymbolVisible = true;
    }
    attachTerminalHandlers(false);
    // Leaving the terminal always restores polling and the failure rule.
    Laser_->SetBkQueryEnabled(true);
    attachFailureHandlers(true);
    displayChanged();
  }
}

std::string TQVLaserControl::NomCurrentClick(int branch) {
  // Returns the name of the entry field to focus, for example "Current3" for branch 3. It returns
  // "" for a drag, a missing tab, or a branch whose entry is not shown.
  if (!ClickNotDrag_ || !SelectTab("Current")) return "";
  if (branch < 1 || branch > 4 || !Display_.layout.currentEntry[branch]) return "";
  return "Current" + std::to_string(branch);
}

std::string TQVLaserControl::ActFrequencyClick(int tag) {
  if (!ClickNotDrag_ || !SelectTab("Frequency")) return "";
  // Tag 1 selects field 1; every other tag selects field 2.
  const int field = tag == 1 ? 1 : 2;
  return Display_.layout.frequencyField[field] ? "Frequency" + std::to_string(field) : "";
}

void TQVLaserControl::TriggerModeClick() {
  if (ClickNotDrag_) SelectTab("Trigger");
}

std::string TQVLaserControl::NomRegulatorLevelClick() {
  if (!ClickNotDrag_ || !SelectTab("Regulator")) return "";
  return "PowerRegulator";
}

void TQVLaserControl::CloseAdvancedPanelClick() {
  // Disabled in terminal-only mode, where no identification took place and there is no layout to
  // return to.
  if (!Display_.closeAdvancedEnabled) return;
  Display_.advancedOpen = false;
  Display_.advancedSlides = true;
  Display_.warnSymbolVisible = true;
  // Values may have been changed through the terminal, so every shown read-out is read again.
  RequestAllValues();
  if (!Display_.layout.tabs.empty()) TabSet1Change(Display_.layout.tabs.front());
}

void TQVLaserControl::TerminalOnlyClick() {
  // Needs only an open port: the laser is not identified, and the close button stays disabled
  // until LaserDisconnect enables it again.
  if (!Laser_->Open()) return;
  UpdateTimer_->setEnabled(false);
  Display_.advancedOpen = true;
  Display_.advancedSlides = false;
  Display_.terminalOnlyMode = true;
  Display_.warnSymbolVisible = false;
  attachFailureHandlers(false);
  attachTerminalHandlers(true);
  Display_.coverShown = false;
  Display_.closeAdvancedEnabled = false;
  Display_.connectedGlyph = true;
  displayChanged();
}

void TQVLaserControl::SendCmdClick() {
  const std::string text = qv::trimBlanks(Display_.cmdBox);
  SendCommandLine(text);
  Display_.cmdBox.clear();
  displayChanged();
}

void TQVLaserControl::CmdBoxEnterUp(bool autoRepeat) {
  if (CmdEnter_.Released(autoRepeat)) SendCmdClick();
}

void TQVLaserControl::SendCommandLine(const std::string& text) {
  if (text.empty()) return;
  std::string entry;
  // Every part is sent, but only parts that show in the terminal join the history entry, separated
  // by "|". For example, parts a, p, b with p hidden give "a|b".
  for (const std::string& part : SplitCommandList(text)) {
    Laser_->Send(part, -1);
    if (ShowsInTerminal(part)) entry += (entry.empty() ? "" : "|") + part;
  }
  const size_t before = History_.Entries().size();
  History_.Add(entry);
  // History_ may keep its size on Add, and then nothing is redrawn.
  if (History_.Entries().size() != before) displayChanged();
}

void TQVLaserControl::SendCommandList(const std::string& text) {
  for (const std::string& part : SplitCommandList(text)) Laser_->Send(part, -1);
}

void TQVLaserControl::CmdHistoryClick(int index) {
  const auto& entries = History_.Entries();
  // A click copies an entry only into an empty box, so nothing being typed is overwritten.
  if (index < 0 || index >= static_cast<int>(entries.size()) || !Display_.cmdBox.empty()) return;
  Display_.cmdBox = entries[index];
  displayChanged();
}

void TQVLaserControl::CmdHistoryDblClick(int index) {
  const auto& entries = History_.Entries();
  if (index < 0 || index >= static_cast<int>(entries.size())) return;
  const std::string entry = entries[index];
  // A double click sends at once, without adding to the history again. The box is cleared only if
  // it held this same entry.
  SendCommandList(entry);
  if (qv::trimBlanks(Display_.cmdBox) == entry) {
    Display_.cmdBox.clear();
    displayChanged();
  }
}

void TQVLaserControl::ClearRcvBufferClick() { Log_.Clear(); }

void TQVLaserControl::LaserSend(const std::string& text) {
  // Empty texts and texts hidden from the terminal are not logged.
  if (text.empty() || !ShowsInTerminal(text)) return;
  Log_.Sent(text);
  if (OnTerminalSent) OnTerminalSent(*this, text);
}

void TQVLaserControl::LaserReceive(const std::string& text) {
  Log_.Received(text);
  if (OnTerminalReceived) OnTerminalReceived(*this, text);
}

// --- Parameter entry --------------------------------------------------------------------------

bool TQVLaserControl::ApplyCurrent(int branch) {
  // Only branches 1..4 have entry fields.
  if (branch < 1 || branch > 4) return false;
  return ApplyCurrent(branch, Display_.currentField[branch]);
}

bool TQVLaserControl::ApplyCurrent(int branch, const std::string& text) {
  // 1..255 is the range the uint8_t branch can carry.
  if (branch < 1 || branch > 255) return false;
  const TCurrentText current = ParseCurrentText(text);
  if (current.kind == TCurrentText::Negative) {
    if (View_) View_->ShowConversionError(NegativeCurrentText(text));
    return false;
  }
  // Only a Negative text shows a message. Any other kind that is not a value returns false without
  // sending.
  if (current.kind != TCurrentText::Value) return false;
  return ApplyCurrentValue(branch, current.value);
}

bool TQVLaserControl::ApplyCurrentValue(int branch, double value) {
  // A negative current is never sent (and never replaced by 0 A).
  if (branch < 1 || branch > 255 || !(value >= 0)) return false;
  // The value is read back at once so the read-out shows what the laser took.
  Laser_->SetCurrent(static_cast<uint8_t>(branch), value + 0.0);  // "-0" goes out as 0.00
  Laser_->ReadCurrent(static_cast<uint8_t>(branch));
  return true;
}

bool TQVLaserControl::SetAllCurrents(double value) {
  if (!(value >= 0)) {
    if (View_) View_->ShowConversionError(NegativeCurrentText(presetText(value)));
    return false;
  }
  value += 0.0;  // "-0" goes out as 0.00
  for (int b = 1; b <= 4; ++b) {
    // Only branches whose entry the layout shows get the preset.
    if (!Display_.layout.currentEntry[b]) continue;
    // Clipped only to a maximum this laser has reported: an unknown one is no reason to send
    // another value than the one asked for (the laser refuses what it does not allow).
    const double max = Laser_->MaxCurrent(b);
    // For example, with a reported maximum of 8 A a preset of 10 A sends 8 A; with no reported
    // maximum it sends 10 A.
    Laser_->SetCurrent(static_cast<uint8_t>(b), MaxCurrentKnown_[b] && value > max ? max : value);
    Laser_->ReadCurrent(static_cast<uint8_t>(b));
  }
  return true;
}

bool TQVLaserControl::ApplyFrequency(uint32_t tag) {
  const uint32_t b = tag & ~kFreeTextTagBits;
  // Reads the frequency field selected by the tag, as in the overload below.
  return ApplyFrequency(tag, Display_.frequencyField[b == 1 ? 1 : 2]);
}

bool TQVLaserControl::ApplyFrequency(uint32_t tag, const std::string& text) {
  const uint32_t b = tag & ~kFreeTextTagBits;
  const TFrequencyText f = ParseFrequencyText(text);
  // An empty field sends nothing and counts as success.
  if (f.kind == TFrequencyText::Empty) return true;
  if (f.kind == TFrequencyText::Invalid) {
    conversionError(qv::trimBlanks(text));
    return false;
  }
  return ApplyFrequencyValue(b == 1 ? 1 : 2, f.value);
}

bool TQVLaserControl::ApplyFrequencyValue(int field, double hertz) {
  if (field == 1) {
    Laser_->SetFrequency(1, hertz);
    Laser_->ReadFrequency(1);
  } else if (Laser_->HasPulsePicker()) {
    // A pulse rate the laser does not allow is refused like a number that does not convert.
    const std::string why = SetPulseRate(hertz);
    // SetPulseRate returns an empty string both when it sent the rate and when its plan was empty.
    if (!why.empty()) {
      if (View_) View_->ShowConversionError(why);
      return false;
    }
  } else {
    Laser_->SetFrequency(2, hertz);
    Laser_->ReadFrequency(2);
  }
  return true;
}

bool TQVLaserControl::SetRegulatorLevel(const std::string& text) {
  const auto value = qv::parseDecimal(text);
  // A text that does not parse is refused with the conversion message. A parsed level is sent
  // without a range check here.
  if (!value) {
    conversionError(text);
    return false;
  }
  SetRegulatorLevelValue(*value);
  return true;
}

void TQVLaserControl::SetRegulatorLevelValue(double percent) {
  Laser_->SetRegulatorLevel(percent);
  Laser_->ReadRegulatorLevel();
}

void TQVLaserControl::ActivateRegulatorClick(int tag) {
  Laser_->SetRegulator(tag != 0);
  Laser_->ReadRegulatorState();
}

bool TQVLaserControl::TriggerClick(int tag) {
  // The tag packs the mode in its low byte and the branch in the next. For example, 0x0201 means
  // mode 1 on branch 2.
  const int mode = tag & 0xFF;
  const auto branch = static_cast<uint8_t>((tag >> 8) & 0xFF);
  const TPanelLayout& v = Display_.layout;
  // Only a button the panel offers acts: "HV On" where "w71" means something else, a mode
  // without a button or a branch without buttons would send what no button names.
  const bool offered = branch == 0 ? mode == tmInternal && (v.offersTriggerButton(1, mode) ||
                                                             v.offersTriggerButton(2, mode))
                                   : v.offersTriggerButton(branch, mode);
  if (!offered) {
    if (OnNotice) OnNotice(*this, "This laser has no such trigger button; nothing was sent.");
    return false;
  }
  Laser_->SetTriggerMode(static_cast<TTriggerMode>(mode), branch);
  // A single branch is read back alone. A whole-laser setting with no shown mode reads branch 0.
  if (branch != 0 || (!v.triggerMode[1] && !v.triggerMode[2])) {
    Laser_->ReadTriggerMode(branch);
  } else {
    // A setting of the whole laser ("w70 1") changes every branch: each shown mode is read back.
    for (uint8_t b = 1; b <= 2; ++b) {
      if (v.triggerMode[b]) Laser_->ReadTriggerMode(b);
    }
  }
  return true;
}

void TQVLaserControl::LaserOffClick(int tag) {
  Laser_->SetLaserOn(tag != 0);
  // The status is read after 200 only when the timer is not running.
  if (!UpdateTimer_->enabled()) {
    pause(200);
    Laser_->ReadStatus();
  }
}

bool TQVLaserControl::LaserOnMeansWarmUp() const {
  // A warm-up is due only when the laser requires one and the last status does not already hold
  // lsWarmedUp.
  return Laser_->WarmUpRequired() && !LaserStatus_.Contains(lsWarmedUp);
}

void TQVLaserControl::LaserOnClick(int tag) {
  // The off action always switches off, also while a warm-up is due: only the on action starts
  // the warm-up in its place.
  if (tag != 0 && LaserOnMeansWarmUp()) {
    Laser_->WarmUp();
  } else {
    LaserOffClick(tag);
  }
}

void TQVLaserControl::RequestAllValues() {
  TLaser& l = *Laser_;
  const TPanelLayout& v = Display_.layout;
  // Only what the layout shows is read, so no read-out is asked for something the laser would
  // refuse.
  for (int b = 1; b <= 4; ++b) {
    if (v.nomCurrent[b]) l.ReadCurrent(static_cast<uint8_t>(b));
  }
  for (int b = 1; b <= 4; ++b) {
    if (v.maxCurrent[b]) l.ReadMaxCurrent(static_cast<uint8_t>(b));
  }
  if (v.actFrequency[1]) l.ReadFrequency(1);
  // With a pulse picker, the rate comes from the pulse number and count, not from frequency 2.
  if (l.HasPulsePicker()) {
    l.ReadPulseNumber();
    l.ReadPulseCount();
    if (l.LHCVersion() == 3) {
      const bool first = PulseLimits().firstBranchLimits;
      for (uint8_t k = 1; k <= 3; ++k) l.ReadProtectionPulseRange(k);
      if (first) {
        for (uint8_t k = 1; k <= 3; ++k) l.ReadProtectionCurrentLimit(1, k);
      }
      for (uint8_t k = 1; k <= 3; ++k) l.ReadProtectionCurrentLimit(2, k);
      if (v.nomCurrent[3]) {
        for (uint8_t k = 1; k <= 3; ++k) l.ReadProtectionCurrentLimit(3, k);
      }
    }
  } else if (v.actFrequency[2]) {
    l.ReadFrequency(2);
  }
  if (l.HasRegulator()) {
    l.ReadRegulatorState();
    l.ReadRegulatorLevel();
  }
  if (v.triggerMode[1]) l.ReadTriggerMode(1);
  if (v.triggerMode[2]) l.ReadTriggerMode(2);
}

// --- Pulse rate and protection limits --------------------------------------------------------

TPulseLimits TQVLaserControl::PulseLimits() const {
  const TLaser& l = *Laser_;
  TPulseLimits p;
  // A snapshot of the laser's last reported values. PlanPulseRate and RefreshProtectionPanel
  // compute on it without touching the laser.
  p.seederFrequency = l.SeederFrequency();
  for (int k = 1; k <= 3; ++k) {
    p.pulseRange[k] = l.ProtectionPulseRange(k);
    for (int b = 1; b <= 3; ++b) p.currentLimit[k][b] = l.ProtectionCurrentLimit(k, b);
  }
  for (int b = 1; b <= 3; ++b) {
    p.current[b] = l.Current(b);
    // An unreported maximum matches no current: nothing is raised to a limit because it "stood
    // at" a maximum of 0 the laser never reported.
    p.maxCurrent[b] = MaxCurrentKnown_[b] ? l.MaxCurrent(b) : std::nan("");
  }
  p.currentMask = l.CurrentMask().Bits;
  p.hasPulsePicker = l.HasPulsePicker();
  p.lhcVersion = l.LHCVersion();
  const TFirmwareVersion fw = l.FirmwareVersion();
  // The firmware date and the serial decide whether branch 1, and so branch 3, have protection
  // limits.
  p.firstBranchLimits = FirstBranchLimits(fw.Year, fw.Month, fw.Day, l.SN());
  return p;
}

std::string TQVLaserControl::SetPulseRate(double rate) {
  const TPulsePlan plan = PlanPulseRate(rate, PulseLimits());
  TLaser& l = *Laser_;
  // Steps go out in plan order: currents are lowered before the count changes and raised only
  // after it.
  for (const TPulseStep& s : plan.steps) {
    const auto b = static_cast<uint8_t>(s.branch);
    switch (s.kind) {
      case TPulseStep::SetCurrent: l.SetCurrent(b, s.value); break;
      // Counts travel in TPulseStep's double value and are narrowed back to int32_t here.
      case TPulseStep::SetPulseNumber: l.SetPulseNumber(static_cast<int32_t>(s.value)); break;
      case TPulseStep::ReadPulseNumber: l.ReadPulseNumber(); break;
      case TPulseStep::SetPulseCount: l.SetPulseCount(static_cast<int32_t>(s.value)); break;
      case TPulseStep::ReadPulseCount: l.ReadPulseCount(); break;
      case TPulseStep::ReadMaxCurrent: l.ReadMaxCurrent(b); break;
    }
  }
  // Empty when the rate went out. The refusal paths of the plan hold no steps, so nothing was sent
  // in those cases.
  return plan.refusal;
}

void TQVLaserControl::protectionReadsAtSetup() {
  TLaser& l = *Laser_;
  // The panel becomes visible at once; its texts arrive through refreshProtectionPanel.
  Display_.protectionPanelVisible = true;
  for (uint8_t k = 1; k <= 3; ++k) l.ReadProtectionPulseRange(k);
  if (PulseLimits().firstBranchLimits) {
    for (uint8_t k = 1; k <= 3; ++k) l.ReadProtectionCurrentLimit(1, k);
    if (l.CurrentMask().Contains(3)) {
      for (uint8_t k = 1; k <= 3; ++k) l.ReadProtectionCurrentLimit(3, k);
    }
  }
  // Branch 2's limits are read last: the answer for its class 3 is what redraws the panel.
  for (uint8_t k = 1; k <= 3; ++k) l.ReadProtectionCurrentLimit(2, k);
}

void TQVLaserControl::LaserProtectionCurrentLimit(uint8_t branch, uint8_t category, double) {
  // Branch 2, class 3 is the last limit read at setup, so the panel is redrawn once the whole set
  // has arrived.
  if (branch == 2 && category == 3) refreshProtectionPanel();
}

void TQVLaserControl::refreshProtectionPanel() {
  Display_.protection = RefreshProtectionPanel(PulseLimits());
  displayChanged();
}

// --- Recording --------------------------------------------------------------------------------

void TQVLaserControl::RecordParamClick() {
  // From idle, a click requests the running time and shows a steady lamp until a file is chosen.
  // In any other state, it asks before stopping.
  if (RecordingState_ == 0) {
    RequestRecording();
    Display_.recordingLampBlinking = false;
    Display_.recordingLampVisible = true;
    displayChanged();
    return;
  }
  if (View_ && View_->ConfirmStopRecording(kStopRecordingQuestion)) StopRecording();
}

void TQVLaserControl::RequestRecording() {
  if (RecordingState_ != 0) return;
  // State 1 waits for the running-time answer that opens the save dialog.
  RecordingState_ = 1;
  RecordingTrouble_ = TRecordingTrouble{};
  Laser_->SendCommand(lcReadLDRunningTime, 1);
  Laser_->SendCommand(lcReadLDRunningTime, 2);
  Laser_->ReadRunningTime();
}

void TQVLaserControl::LaserRunningTime(uint32_t) {
  // Several running-time answers can arrive, but only the first one queues a dialog.
  if (RecordingState_ != 1 || RecordingDialogQueued_) return;
  // The answer's hand-over holds the parser thread: the save dialog opens after it has returned.
  RecordingDialogQueued_ = true;
  afterHandOver([this] { startRecording(); });
}

void TQVLaserControl::startRecording() {
  TLaser& l = *Laser_;
  std::optional<std::string> file;
  if (RecordingState_ == 1 && View_) {
    const std::time_t now = std::time(nullptr);
    std::tm local{};
    localtime_r(&now, &local);
    // The suggested name is built from the head serial and the local time. The dialog returns
    // nullopt when cancelled.
    file = View_->AskRecordingFile(RecordingFileName(l.LHCSN(), local));
  }
  RecordingDialogQueued_ = false;
  // Stopped, or the laser gone, while the dialog was open: that stop stands.
  if (RecordingState_ != 1) return;
  // A cancelled dialog returns the console to idle with the lamp off.
  if (!file) {
    RecordingState_ = 0;
    Display_.recordingLampVisible = false;
    displayChanged();
    return;
  }
  Display_.recordingLampBlinking = true;
  displayChanged();
  // The recording replaces the background set with the wide one below, which is built between
  // these two calls.
  l.BeginBackgroundQueries();
  std::string why;
  const int64_t startMs = qv::unixTimeMs();
  // Start writes the header with the start time; a failure is explained in why.
  if (!ParamBuffer_->Start(*file, qv::paramFileHeader(l, startMs), &why)) {
    // No file: the normal background set comes back and the console is idle again.
    l.EndBackgroundQueries();
    registerBackgroundQueries();
    RecordingState_ = 0;
    Display_.recordingLampBlinking = false;
    Display_.recordingLampVisible = false;
    displayChanged();
    const std::string text = "Cannot record into " + *file + ": " + why;
    if (View_) View_->ShowMessage("Error", text, TQVLaserControlView::MessageKind::Error);
    if (OnNotice) OnNotice(*this, text);
    return;
  }
  RecordingFile_ = *file;
  RecordingState_ = 2;
  // startMs marks the recording as started; RecordingTroubleText measures every time from it.
  RecordingTrouble_.startMs = startMs;
  l.ReadState();
  for (uint8_t b = 1; b <= 4; ++b) {
    l.ReadCurrent(b);
    l.SendCommand(lcReadCurrentMonitor, b);
    l.SendCommand(lcReadCurrentDA, b);
    l.SendCommand(lcReadVoltageMonitor, b);
  }
  l.ReadTriggerMode(1);
  l.ReadFrequency(1);
  for (uint8_t o = 1; o <= 3; ++o) {
    l.SendCommand(lcReadOvenTemperature, o);
    l.SendCommand(lcReadActualOvenTemperature, o);
    l.SendCommand(lcReadOvenTempError, o);
    l.ReadOvenHeatingValue(o);
  }
  for (uint8_t t = 0; t <= 4; ++t) l.ReadTemperature(t);
  for (uint8_t h = 1; h <= 5; ++h) l.SendCommand(lcReadHumidity, h);
  l.SendCommand(lcReadFlowRate);
  l.ReadPulseCount();
  l.ReadPulseNumber();
  l.SendCommand(lcReadActualSeederFrequency);
  l.ReadRegulatorLevel();
  l.ReadActualRegulatorLevel();
  l.SendCommand(lcReadFreeTriggerMode);
  l.SendCommand(lcReadFreeTriggerPPB);
  l.SendCommand(lcReadPower);
  l.EndBackgroundQueries();
}

void TQVLaserControl::LaserLaserParam(TLaserCommand command, uint8_t subId) {
  // Every parameter answer passes through here: it is written only in state 2, and turned into
  // trend samples and passed to the owner in any state.
  if (RecordingState_ == 2) recordParameter(command, subId);
  if (OnTrendSample) {
    for (const qv::TrendSample& s : qv::trendSamples(*Laser_, command, subId, qv::unixTimeMs()))
      OnTrendSample(s);
  }
  if (OnLaserParam) OnLaserParam(*Laser_, command, subId);
}

void TQVLaserControl::recordParameter(TLaserCommand command, uint8_t subId) {
  const int64_t now = qv::unixTimeMs();
  TRecordingTrouble& t = RecordingTrouble_;
  // Each answer moves lastAnswerMs. The first answer after a silence dates the end of the gap,
  // once.
  t.lastAnswerMs = now;
  if (t.silentSinceMs != 0 && t.answeredAgainMs == 0) t.answeredAgainMs = now;
  for (const qv::ParamSample& s : qv::makeParamSamples(*Laser_, command, subId, now)) {
    ParamBuffer_->AddSample(s.Code, s.Value, s.Time);
  }
}

void TQVLaserControl::StopRecording() {
  // Idle or already stopping: nothing to do.
  if (RecordingState_ == 0 || RecordingState_ == 3) return;
  const bool fileOpen = RecordingState_ == 2;
  endRecordingOnLaser();
  RecordingState_ = 3;
  // With a file open, the buffer's OnFinished calls RecordingFinished once the file is closed.
  ParamBuffer_->Stop();
  // Stopped before the running time arrived: no file was opened, so no finish will come.
  if (!fileOpen) RecordingFinished();
}

void TQVLaserControl::endRecordingOnLaser() {
  TLaser& l = *Laser_;
  registerBackgroundQueries();
  // The wide set asks for much that this laser answers "ERROR"; those failures were the
  // recording's. One of its reads may still be in flight: with the count of its predecessors
  // it would trip the failure rule and end the connection just after the recording stopped.
  l.ResetCommandErrors();
  l.Send("w9 0", -1);
  l.Send("w19 0", -1);
  l.Send("w29 0", -1);
}

void TQVLaserControl::Shutdown() {
  // Runs once: the destructor calls it again after an explicit call.
  if (ShutDown_) return;
  ShutDown_ = true;
  Alive_.reset();  // nothing queued for the operator opens any more
  if (AutoDetect_) AutoDetect_->SetActive(false);
  UpdateTimer_->setEnabled(false);
  TLaser& l = *Laser_;
  l.SetBkQueryEnabled(false);
  if (RecordingState_ != 0) {
    StopRecording();
    // The stop texts reach the laser and the recorder closes its file: each stop text is
    // answered or times out (800 ms), so this ends after a few seconds at most. Without a
    // recording the port closes at once, as it always did.
    constexpr int kShutdownWaitMs = 5000;
    const int64_t end =
        qv::counterNow() + int64_t(kShutdownWaitMs) * qv::counterFrequency() / 1000;
    // Waits for both the file to close (state 0) and the laser's queued commands to drain, or for
    // the deadline.
    while ((RecordingState_ != 0 || (l.Connected() && l.QueuedCommands() > 0)) &&
           qv::counterNow() < end) {
      CheckSynchronize(10);
    }
  }
  // Cleared so that this disconnect neither re-arms detection nor calls the owner's handlers.
  l.OnDisconnect = nullptr;
  l.Disconnect();
  CheckSynchronize(0);
  for (auto& wnd : CustomizedWnds_) wnd->Close();
}

void TQVLaserControl::RecordingFinished() {
  RecordingState_ = 0;
  Display_.recordingLampBlinking = false;
  Display_.recordingLampVisible = false;
  displayChanged();
  // The callback gets the file's path. After a stop in state 1 no file was opened and the path is
  // empty.
  const std::string file = std::move(RecordingFile_);
  RecordingFile_.clear();
  if (OnRecordingFinished) OnRecordingFinished(*this, file);
}

std::string RecordingTroubleText(const TRecordingTrouble& t) {
  // A recording that never opened its file has nothing to report.
  if (t.startMs == 0) return {};
  // Times are given in seconds since the start, to one decimal, and never below 0. For example, a
  // start at 1000 ms and a silence at 13500 ms give "12.5 s".
  const auto into = [&](int64_t ms) {
    char buf[64];
    std::snprintf(buf, sizeof buf, "%.1f s", double(std::max<int64_t>(ms - t.startMs, 0)) / 1000.0);
    return std::string(buf);
  };
  std::string text;
  if (t.silentSinceMs != 0) {
    text = t.answeredAgainMs != 0
               ? "The laser did not answer from " + into(t.silentSinceMs) + " to " +
                     into(t.answeredAgainMs) + " into the recording; the recording has a gap."
               : "The laser stopped answering " + into(t.silentSinceMs) +
                     " into the recording; nothing was recorded after that.";
  }
  if (t.connectionEnded) {
    // When both apply, the connection text follows the silence text after a space.
    text += std::string(text.empty() ? "" : " ") + "The connection to the laser ended " +
            into(t.endedAtMs) + " into the recording" +
            (t.portHungUp ? " (its port hung up)" : "") +
            "; the recording holds what came before.";
  }
  return text;
}

// --- Caption ----------------------------------------------------------------------------------

uint16_t ShowLaserSerial(TLaser& laser, double settingsSeederFrequency) {
  // An older controller with a pulse picker takes its seeder frequency from the settings. The
  // count read that follows is shown as a rate divided by that frequency in OnPulsePickerCount.
  if (laser.LHCVersion() != 3 && laser.HasPulsePicker()) {
    laser.StoreSeederFrequency(settingsSeederFrequency);
    laser.ReadPulseCount();
  }
  return CaptionSerial(laser.LHCVersion(), laser.LHCSN(), laser.SN());
}
