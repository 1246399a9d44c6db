// The console as qvlaser-cli runs it: a TQVLaserControl with a loop timer, a view that answers
// the console's questions from the command line, identification with its result, the console's
// events as stream events, and the end of a command that holds the laser (what was asked goes
// out, then the port closes), which a first interrupt does not cut short.
#pragma once

#include <functional>
#include <memory>
#include <optional>
#include <string>
#include <unordered_map>
#include <vector>

#include "platform/Text.h"
#include "CliStream.h"
#include "console/QVLaserControl.h"
#include "extensions/ExtensionManager.h"

namespace qv::cli {

// Exit statuses of the tool. An interrupted command that is not open-ended exits with 128 plus
// the signal's number, as a shell reports it.
enum ExitCode : int { kOk = 0, kFailure = 1, kPortFailed = 2, kNoLaser = 3, kUsage = 64 };

// INT, TERM and HUP (a closed terminal or SSH session) end a command as its normal end does; a
// second one ends the program at once, by that signal.
void installSignalHandlers();
bool interrupted();
int interruptedExit();  // 128 + the first signal's number

// The longest the end of a command may take: the texts it queued, the recording's last chunk.
constexpr int kFinishMs = 5000;

class CliView : public TQVLaserControlView {
 public:
  void ShowMessage(const std::string& title, const std::string& text, MessageKind kind) override;
  void ShowConversionError(const std::string& text) override;
  std::optional<std::string> AskRecordingFile(const std::string& proposedName) override;
  bool ConfirmStopRecording(const std::string& question) override;

  // Prints a text for the person on stderr, but not twice in a row: the console tells some things
  // both in a box and as a notice.
  void say(const std::string& text, const std::string& title = {});

  std::optional<std::string> recordingFile;  // the answer to the save dialog
  std::string proposedFile;                  // what the console proposed

 private:
  std::string lastSaid_;
};

class Session {
 public:
  // extensionsDir: the folder whose "*.ext" files describe extension windows; empty = the
  // folders the window reads them from (extensionFolders).
  Session(int port, Output& out, const std::string& extensionsDir);
  ~Session();

  TQVLaserControl& console() { return *console_; }
  TLaser& laser() { return console_->Laser(); }
  CliView& view() { return view_; }
  Output& out() { return out_; }

  // Runs the console's loop until done() holds (true), the time is up or an interrupt (false).
  // timeoutMs < 0: no limit.
  bool runUntil(const std::function<bool()>& done, int timeoutMs, int lookMs = 5);
  // The same, but a first interrupt does not end it (the end of a command that is stopping).
  bool finishUntil(const std::function<bool()>& done, int timeoutMs);
  void runFor(int ms);
  // Runs until every command queued so far has had its exchange (the queue ran empty) or the
  // laser is gone; false when that took longer than timeoutMs. Background reads join the queue
  // only when it is empty, so they never keep it from running empty.
  bool runUntilQueueEmpty(int timeoutMs);

  // Connects as the connect button does and waits for the whole setup: kOk, kPortFailed or
  // kNoLaser with the reason on stderr, or interruptedExit(). With retryMs > 0 it connects as
  // automatic detection does, and keeps trying at that interval until timeoutMs.
  int identify(int timeoutMs, int retryMs = 0);
  // The identification (after identify): its JSON fields and the lines for a person.
  Json identityFields();
  std::vector<std::pair<std::string, std::string>> identityLines();
  // Prints the identification, then the events held since streamEvents.
  void printIdentity();

  ExtensionManager& extensions() { return *extensions_; }
  // Prints the console's events from now on: every event in JSON or with `all`, else what a
  // person watching wants to read (ChangeFilter). They are held until printIdentity (or
  // releaseEvents), so that what happened during identification follows the identity.
  void streamEvents(bool all = true);
  void releaseEvents();
  // While events are not printed: command failures are said on stderr.
  bool sayFailures = false;

  // The end of a command that holds the laser: what it queued goes out (at most kFinishMs,
  // which a first interrupt does not cut short), then the port closes as with the connect
  // button (no automatic detection afterwards).
  void finish();
  void disconnect();
  // Why the connection ended when this tool did not end it ("its port hung up"); "" otherwise.
  const std::string& lostReason() const { return lostReason_; }

  // Counters of what the console reported, for the commands' end conditions.
  int connectedCount = 0;
  int disconnectedCount = 0;
  int statusChanges = 0;
  int commandFailures = 0;
  int recordingsFinished = 0;
  int reseted = 0;
  int clearedError = 0;
  bool connectFailed = false;
  bool laserConnectFailed = false;
  bool firmwareRead = false;
  int64_t lastActivity = 0;  // counter value of the last terminal traffic

 private:
  void emit(Event&& e);
  void hookLaser();
  bool maxCurrentReadable(int branch) const;
  std::string portText();

  Output& out_;
  CliView view_;
  LoopTimer* timer_ = nullptr;  // owned by the console
  std::unique_ptr<TQVLaserControl> console_;
  std::unique_ptr<ExtensionManager> extensions_;  // its windows belong to the console
  bool streaming_ = false;
  bool streamAll_ = true;
  bool holding_ = false;
  std::vector<Event> held_;
  ChangeFilter filter_;
  bool maxCurrentSeen_[8] = {};
  // The fields and line of the "answer" event of each (command, sub-id), made once per
  // connection.
  struct Answer {
    std::string fields, plain;
  };
  std::unordered_map<uint16_t, Answer> answers_;
  bool closing_ = false;  // this tool is closing the port
  std::string lostReason_;
};

// The seeder frequency the console's settings file gives pulse-picker lasers of generation 2.
double settingsSeederFrequency();

// "12.50 A", "20.00 kHz": a read-out with its unit (the read-out's prefix goes to the unit).
std::string withUnit(const std::string& readout, const std::string& unit);

}  // namespace qv::cli
