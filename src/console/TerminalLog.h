// The terminal's log as a model the view renders (commands red, answers blue, answers at the tab
// stop) and its command history.
#pragma once

#include <cstddef>
#include <cstdint>
#include <deque>
#include <functional>
#include <string>
#include <string_view>
#include <vector>

namespace qv {

enum class LogColour { Sent, Received };  // red (255,0,0) and blue (0,0,255)

// "14:41:37.123 ": the local time of a logged line, with milliseconds and a blank after it.
std::string terminalTimestamp(int64_t unixMs);
// Received bytes as two hex digits each, a blank after each ("4F 4B 0D 0A "), so control
// characters and bytes above 127 can be seen.
std::string hexBytes(std::string_view bytes);

// One coloured run of the log's text.
struct LogRun {
  std::string text;
  LogColour colour;
};

// One edit of the log: remove `removed` positions at `position`, then insert `text` there in
// `colour`. Positions count as a text document does: every character is one position and so is
// every line break, which an edit's text writes as a single "\n".
struct LogEdit {
  size_t position = 0;
  size_t removed = 0;
  std::string text;
  LogColour colour = LogColour::Received;
};

// The log keeps at most kMaxLines lines and kMaxChars positions: when either is exceeded, the
// oldest lines go, whole and in one edit, until nine tenths of both are left. No line grows past
// kMaxLineChars: received text that would make it longer goes on in a new line at the tab stop,
// so a stream without line ends still makes lines a view lays out quickly. Every edit costs the
// same however much was logged before.
//
// What a view does: start from an empty document (or, when it comes later, from Runs(), each
// "\r\n" in them written as one paragraph break) and apply every OnEdit in order: put the cursor
// at `position`, select `removed` positions to the right, replace them with `text` in `colour`
// (each "\n" a paragraph break). Edits only ever touch the end of the log (the last line and
// what follows it) or, when old lines are dropped, remove text at position 0 with nothing
// inserted. Clear is one edit that removes everything. The view then holds exactly Length()
// positions and needs no bound of its own. A view that must not stall under a flood gathers the
// edits in a LogEditBatch and applies them once a tick.
class TerminalLog {
 public:
  static constexpr size_t kMaxLines = 10000;
  static constexpr size_t kMaxChars = size_t{1} << 20;
  static constexpr size_t kMaxLineChars = 1024;

  // A command was written (without its carriage return). Hidden commands leave no trace.
  void Sent(const std::string& text);
  // A chunk of raw characters was read. A carriage return, a line feed, or the two together
  // (also when a chunk ends between them) make one line break; the lines of one answer start at
  // the tab stop.
  void Received(const std::string& chunk);
  void Clear();

  // Each line the log begins from now on starts with its local time (terminalTimestamp).
  void SetTimestamps(bool on) { timestamps_ = on; }
  bool Timestamps() const { return timestamps_; }
  // Received bytes are logged from now on as hex (hexBytes); a carriage return and line feed
  // still end the line after their own digits.
  void SetHexView(bool on) { hexView_ = on; }
  bool HexView() const { return hexView_; }
  // The clock of the timestamps, Unix ms (the system clock unless a test sets another).
  std::function<int64_t()> Now;

  // The whole log with its line breaks as "\r\n", and its coloured runs the same way. Both are
  // put together on each call: for tests and for a view that starts late, not for every edit.
  std::string Text() const;
  std::vector<LogRun> Runs() const;
  // Positions in the log (a line break counts one); lines (at least 1 unless the log is empty).
  size_t Length() const { return length_; }
  size_t LineCount() const { return lines_.size(); }
  // Called after every edit, so a view can apply it instead of redrawing.
  std::function<void(const LogEdit&)> OnEdit;

 private:
  struct Segment {
    LogColour colour;
    size_t length;
  };
  struct Line {
    std::string text;
    std::vector<Segment> segments;                // the colours of text, in order
    LogColour breakColour = LogColour::Received;  // of the line break that ends it
  };

  // Appends text (line breaks written "\n") in one colour at the end of the log.
  void append(const std::string& text, LogColour colour);
  void dropOldest();
  void publish(const LogEdit& edit);

  std::deque<Line> lines_;  // empty, or the lines with the last one open
  size_t length_ = 0;       // positions: every character and every line break
  // The last received character was a carriage return that ended a line: a line feed right
  // after it belongs to the same break.
  bool afterCarriageReturn_ = false;
  bool timestamps_ = false;
  bool hexView_ = false;
  std::string stamp() const;  // the timestamp of a line begun now, or "" while they are off
};

// The edits of a log gathered between two refreshes of a view, merged into the few that bring
// the view from what it shows to what the log holds: the end it no longer has cut off, the
// oldest lines dropped, and what was written since, one edit per run of one colour. However many
// edits arrive, a view applies them once a tick, and never lays out more than maxInsert new
// positions at once: when more came since the last refresh (a flood), the view lets go of all it
// held and gets the newest maxInsert positions of the log. The view thus always holds the newest
// part of the log, and all of it unless a flood came; Hidden() says how much it lacks.
// It relies on the log's promise that an edit touches only the end or removes at the start.
class LogEditBatch {
 public:
  // What a text box lays out in a few tens of milliseconds.
  static constexpr size_t kMaxInsert = 64 * 1024;

  void Add(const LogEdit& edit);
  bool Empty() const { return !pending_; }
  // The merged edits, to be applied in order as OnEdit's are; the batch is empty afterwards.
  std::vector<LogEdit> Take(size_t maxInsert = kMaxInsert);
  // The log's oldest positions that the view does not hold.
  size_t Hidden() const { return hidden_; }

 private:
  void cutAdded(size_t keep);
  void dropAdded(size_t drop);

  // The log as the batch knows it: hidden_ positions the view lacks, the view's positions
  // [keepFrom_, keepTo_), then added_.
  size_t hidden_ = 0;
  size_t shown_ = 0;  // positions the view holds
  size_t keepFrom_ = 0;
  size_t keepTo_ = 0;
  std::deque<LogRun> added_;  // line breaks as "\n"
  size_t addedLength_ = 0;
  bool pending_ = false;
};

// Command lines sent before, oldest first; an entry is added once (compared without case).
class CommandHistory {
 public:
  void Add(const std::string& entry);
  void Clear() { entries_.clear(); }
  const std::vector<std::string>& Entries() const { return entries_; }

 private:
  std::vector<std::string> entries_;
};

// The command line's Enter: the line is sent when the key goes up, and only for an Enter that
// also went down in it. The key-up of an Enter pressed elsewhere (the one that closed the
// password prompt, the options dialog or a message box, after which the line had the focus)
// sends nothing.
class CommandLineEnter {
 public:
  void Pressed(bool autoRepeat) {
    if (!autoRepeat) down_ = true;
  }
  // True when the line is to be sent.
  bool Released(bool autoRepeat) {
    if (autoRepeat || !down_) return false;
    down_ = false;
    return true;
  }
  // The line lost the focus: an Enter held meanwhile goes up elsewhere.
  void FocusLost() { down_ = false; }

 private:
  bool down_ = false;
};

}  // namespace qv
