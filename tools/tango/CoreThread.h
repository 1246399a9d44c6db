// The one thread the consoles of this server run on: the main thread of the hand-over, so every
// laser event, every console decision and every request of a client runs here, one at a time.
// Tango's request threads never touch a console: they hand a request over with call() and wait
// for the moment it was queued to the laser (or refused), never for the laser's answer.
#pragma once

#include <atomic>
#include <condition_variable>
#include <functional>
#include <memory>
#include <mutex>
#include <thread>
#include <vector>

#include "console/ConsoleTimer.h"

namespace qv::tango {

class CoreThread {
 public:
  CoreThread();
  ~CoreThread();  // stop()
  CoreThread(const CoreThread&) = delete;
  CoreThread& operator=(const CoreThread&) = delete;

  // Runs fn on the core thread and waits for it. False when it had not started within
  // timeoutMs: it then never runs. On the core thread itself it runs at once.
  bool call(const std::function<void()>& fn, int timeoutMs);
  // Runs fn on the core thread later, without waiting.
  void post(std::function<void()> fn);
  // Ends the loop and joins the thread; what is queued by then is dropped.
  void stop();

  // Core thread only: the detection timers its loop fires.
  void addTimer(LoopTimer* timer);
  void removeTimer(LoopTimer* timer);
  // Core thread only: keeps the loop running (hand-overs, timers) for ms milliseconds, as the
  // window's event loop does during the console's pauses.
  void runFor(int ms);
  // Core thread only: runs the loop until done() holds or timeoutMs passed; returns done().
  bool runUntil(const std::function<bool()>& done, int timeoutMs);

 private:
  void loop();
  int nextTimerMs() const;
  void fireTimers();

  std::thread thread_;
  std::atomic<bool> stopping_{false};
  std::vector<LoopTimer*> timers_;  // core thread only
};

}  // namespace qv::tango
