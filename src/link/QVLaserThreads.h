// The four worker threads of TLaser: the writer sends the head of the command queue and waits
// for its outcome, the reader moves received bytes into the receive text, the parser cuts lines
// and matches them against the catalogue, and the inner timer runs the timed phases.
#pragma once

#include <condition_variable>
#include <cstdint>
#include <exception>
#include <functional>
#include <memory>
#include <mutex>
#include <string>

#include "link/ComPort.h"
#include "link/QVLaser.h"
#include "link/QVUtils.h"
#include "platform/Alarm.h"
#include "platform/Event.h"

// A worker of one laser; a failure that ends its loop goes to the laser's OnMointorError.
class TLaserMonitorThread : public TMonitorThread {
 public:
  explicit TLaserMonitorThread(TLaser& laser) : Laser(laser) {}
  // "<class> failed with error <code>: <message>", raised on the main thread.
  void ReportError() override;
  virtual const char* ClassName() const = 0;

  TLaser& Laser;
};

class TOutputMonitor : public TLaserMonitorThread {
 public:
  explicit TOutputMonitor(TLaser& laser) : TLaserMonitorThread(laser) {}
  ~TOutputMonitor() override { Shutdown(); }
  void Activate() override;  // also rings the alarm
  void Shutdown() override;  // also releases an exchange wait
  const char* ClassName() const override { return "TOutputMonitor"; }

  std::string LastCmd;  // writer thread only
  // The writer's one sleep, for work and for an exchange's outcome alike: rung by activation,
  // an outcome, a disconnection and the end; set to the response deadline of each exchange and
  // to the end of the poller's delay.
  qv::Alarm Alarm;

 protected:
  void Execute() override;

 private:
  void Park(const std::function<bool()>& workAgain);
  // How long to spin for the outcome of the exchange just sent before sleeping (counter
  // ticks): on a link that answers within microseconds, a burst of commands would otherwise pay
  // a wake-up of this thread per command. 0: sleep at once.
  std::int64_t SpinBudget() const;
  void LearnAnswerTime(TLaser::TOutcome outcome, std::int64_t sentAt);
  // Sleeps until activated; while the poller's delay is armed, only until it ends, and then
  // feeds the background read itself. False once the end is requested.
  bool WaitForWork();

  // Spinning ends after twice the link's answer time and never lasts longer than this.
  static constexpr std::int64_t kSpinLimitUs = 250;
  bool CanSpin_ = false;          // more than one processor (writer thread only)
  std::int64_t AnswerTime_ = 0;   // from a command to its outcome, a running mean in counter
                                  // ticks; 0 until the first (writer thread only)
};

class TInputMonitor : public TLaserMonitorThread {
 public:
  explicit TInputMonitor(TLaser& laser) : TLaserMonitorThread(laser) {}
  ~TInputMonitor() override { Shutdown(); }
  void Activate() override;
  void Deactivate() override;
  void Shutdown() override;
  const char* ClassName() const override { return "TInputMonitor"; }

 protected:
  void Execute() override;

 private:
  friend class TReceivePathProbe;  // feeds reads without a port (fuzz/)
  void Append(const char* bytes, std::uint32_t count);

  char ReadBuf[128];
};

class TBufferMonitor : public TLaserMonitorThread {
 public:
  explicit TBufferMonitor(TLaser& laser) : TLaserMonitorThread(laser) {}
  ~TBufferMonitor() override { Shutdown(); }
  void Activate() override;  // the reader: there is input to look at
  void Shutdown() override;
  const char* ClassName() const override { return "TBufferMonitor"; }

 protected:
  void Execute() override;

 private:
  class Lines;
  // Matches the answer made of the first `length` bytes of the receive text; on success the
  // bytes are consumed and, when the answer is handed to the main thread, handed is set (the
  // hand-over then ends this look, see Hand).
  bool MatchAnswer(const TCommandSyntax& entry, const TLaser::TPending* pending,
                   const std::string& answer, std::size_t length, bool& handed);
  // The pending exchange has no catalogue entry: a bare "OK" or "ERROR" is its outcome.
  bool MatchRawOutcome(const TLaser::TPending& pending, const std::string& answer);
  // Reads an error (or warning) code list for the pending exchange; false when it did not
  // complete before the deadline.
  bool ReadCodeList(bool errorList, std::uint64_t seq);
  void CapPartialLine();
  // A copy of the receive text; what is appended after it counts as new input.
  std::string Snapshot();
  void Consume(std::size_t count);  // drops count bytes from the front of the receive text

  // Runs fn on the main thread (after the dialogue logged so far is raised) and waits until it
  // has run. With WaitForInput the hand-over is the last step of a look, and the wait goes on
  // until there is input to look at (or the end): the parser then sleeps once per answer,
  // not once for the hand-over and again for the next input.
  enum class TAfterHand { Return, WaitForInput };
  void Hand(const std::function<void()>& fn, TAfterHand after = TAfterHand::Return);
  // Sleeps until no hand-over is outstanding and there is input (true), or until the end is
  // requested or timeoutMs passed (false).
  bool WaitForInput(int timeoutMs);
  void RestIfIdleLocked();  // GateLock_ held: nothing to do, so not Active

  // How long reads without a complete line wait for more before OnReceive reports them.
  static constexpr int kReceiveBatchMs = 5;
  static constexpr std::size_t kReceiveBatchReads = 64;

  friend class TReceivePathProbe;  // hands over whole reads, so it needs no second look (fuzz/)
  // The time the later lines of a reply get to arrive before the parser looks once more.
  std::atomic<int> SecondLookMs_{10};

  THandOver HandOver_;
  std::mutex GateLock_;  // guards Input_, Handing_ and HandError_
  std::condition_variable Gate_;
  bool Input_ = false;            // the reader appended since the last snapshot
  bool Handing_ = false;          // a hand-over of this thread waits for the main thread
  std::exception_ptr HandError_;  // what the last hand-over's work threw
};

// One-shot timer for the WAIT delay, error clearing and reset. Start cuts a running delay short
// and starts over; Deactivate cancels it.
class TInnerTimer : public TLaserMonitorThread {
 public:
  explicit TInnerTimer(TLaser& laser) : TLaserMonitorThread(laser) {}
  ~TInnerTimer() override { Shutdown(); }
  void Deactivate() override;
  void Shutdown() override;
  const char* ClassName() const override { return "TInnerTimer"; }

  // Main thread: the handler to run when the delay ends, and the start of a delay of ms
  // (0: keep the last interval).
  void SetOnElapsed(void (TLaser::*handler)());
  void Start(std::uint32_t ms);
  std::uint32_t Interval() const;

 protected:
  void Execute() override;

 private:
  qv::Event WakeEvent{qv::Event::Reset::Auto};
  mutable std::mutex Mutex;  // guards Interval_, OnElapsed_ and Generation_
  std::uint32_t Interval_ = 1000;
  void (TLaser::*OnElapsed_)() = nullptr;
  std::uint64_t Generation_ = 0;  // bumped by Start and Deactivate: a stale firing is dropped
};
