#include "CoreThread.h"

#include <algorithm>

#include "link/QVUtils.h"
#include "platform/Clock.h"

namespace qv::tango {

namespace {

// A request handed over by call(): whoever moves it out of Waiting first decides whether it
// runs (the core thread) or not (the waiter that gave up).
struct Handed {
  enum State { Waiting, Running, Done, Abandoned };
  std::mutex mutex;  // guards state
  std::condition_variable changed;
  State state = Waiting;
};

}  // namespace

CoreThread::CoreThread() {
  std::mutex m;
  std::condition_variable cv;
  bool named = false;
  thread_ = std::thread([&] {
    SetMainThread();
    {
      // Notified under the lock: the waiter's condition variable lives on its stack.
      std::lock_guard lock(m);
      named = true;
      cv.notify_all();
    }
    loop();
  });
  // Nothing may be handed over before this thread is the main thread.
  std::unique_lock lock(m);
  cv.wait(lock, [&] { return named; });
}

CoreThread::~CoreThread() { stop(); }

void CoreThread::stop() {
  if (!thread_.joinable()) return;
  stopping_.store(true);
  ForceQueue([] {});  // wakes the loop
  thread_.join();
}

bool CoreThread::call(const std::function<void()>& fn, int timeoutMs) {
  if (IsMainThread()) {
    fn();
    return true;
  }
  auto handed = std::make_shared<Handed>();
  ForceQueue([handed, fn] {
    {
      std::lock_guard lock(handed->mutex);
      if (handed->state == Handed::Abandoned) return;
      handed->state = Handed::Running;
    }
    fn();
    std::lock_guard lock(handed->mutex);
    handed->state = Handed::Done;
    handed->changed.notify_all();
  });
  std::unique_lock lock(handed->mutex);
  if (handed->changed.wait_for(lock, std::chrono::milliseconds(timeoutMs),
                               [&] { return handed->state != Handed::Waiting; })) {
    // Once started it finishes: the console's operations queue commands and return.
    handed->changed.wait(lock, [&] { return handed->state == Handed::Done; });
    return true;
  }
  handed->state = Handed::Abandoned;
  return false;
}

void CoreThread::post(std::function<void()> fn) { ForceQueue(std::move(fn)); }

void CoreThread::addTimer(LoopTimer* timer) { timers_.push_back(timer); }

void CoreThread::removeTimer(LoopTimer* timer) {
  timers_.erase(std::remove(timers_.begin(), timers_.end(), timer), timers_.end());
}

int CoreThread::nextTimerMs() const {
  int next = -1;
  for (const LoopTimer* t : timers_) {
    const int due = t->dueInMs();
    if (due >= 0 && (next < 0 || due < next)) next = due;
  }
  return next;
}

void CoreThread::fireTimers() {
  // A tick may remove or add timers (a console created or destroyed): walk a copy.
  const std::vector<LoopTimer*> timers = timers_;
  for (LoopTimer* t : timers) {
    if (std::find(timers_.begin(), timers_.end(), t) != timers_.end()) t->poll();
  }
}

bool CoreThread::runUntil(const std::function<bool()>& done, int timeoutMs) {
  const int64_t end = counterNow() + int64_t(timeoutMs) * counterFrequency() / 1000;
  while (!done()) {
    const int64_t left = (end - counterNow()) * 1000 / counterFrequency();
    if (left <= 0 || stopping_.load()) return done();
    int wait = static_cast<int>(std::min<int64_t>(left, 5));
    const int due = nextTimerMs();
    if (due >= 0) wait = std::min(wait, due);
    CheckSynchronize(wait);
    fireTimers();
  }
  return true;
}

void CoreThread::runFor(int ms) {
  runUntil([] { return false; }, ms);
}

void CoreThread::loop() {
  while (!stopping_.load()) {
    // Sleeps until something is handed over or a detection timer is due.
    const int due = nextTimerMs();
    CheckSynchronize(due < 0 ? 1000 : due);
    fireTimers();
  }
  // What was handed over last runs (a request that finds its laser gone refuses itself), so
  // nothing stays queued for a thread that no longer looks.
  CheckSynchronize(0);
}

}  // namespace qv::tango
