// The sleep of one thread that any other thread can end at once (ring) or move to another
// moment without waking the sleeper (setFor): an eventfd and a timerfd under one poll().
//
// For a worker whose next moment is decided elsewhere: the laser's writer sleeps through an
// exchange until its answer or its time-out, and the main thread, handling the answer, moves
// that sleep to the end of the poller's delay instead of waking the writer only for it to start
// that delay.
#pragma once

#include <atomic>
#include <cstdint>

#include "platform/Event.h"  // kInfinite

namespace qv {

class Alarm {
 public:
  Alarm();
  ~Alarm();
  Alarm(const Alarm&) = delete;
  Alarm& operator=(const Alarm&) = delete;

  // Any thread: ends the sleep going on now, or the next one if nobody sleeps (a ring is kept
  // until a sleep takes it, as a set event is).
  void ring();
  // Any thread: the sleep ends at the counter value `due` (qv::counterNow()); a moment already
  // past ends it at once; 0 takes the moment away. A moment stays set until it has ended a
  // sleep or is set again.
  void setFor(int64_t due);

  enum class Why { Rung, Due, TimedOut };
  // The one sleeper: sleeps until a ring, the moment set, or timeoutMs (kInfinite: no limit).
  // A ring that came before the sleep ends it at once. Callers look at their condition again
  // after any return.
  Why sleep(int timeoutMs);

 private:
  int ringFd_ = -1;   // eventfd: written by ring() while the sleeper is (about to be) asleep
  int timerFd_ = -1;  // timerfd on CLOCK_MONOTONIC, the clock of the counter
  // A ring not yet taken by a sleep, and whether the sleeper is in (or entering) poll(): ring
  // writes the eventfd only then, so rings while the sleeper works cost no system call.
  std::atomic<bool> rung_{false};
  std::atomic<bool> sleeping_{false};
};

}  // namespace qv
