#include "platform/Alarm.h"

#include <poll.h>
#include <sys/eventfd.h>
#include <sys/timerfd.h>
#include <unistd.h>

#include <cerrno>
#include <system_error>

#include "platform/Clock.h"

namespace qv {

Alarm::Alarm() {
  ringFd_ = ::eventfd(0, EFD_NONBLOCK | EFD_CLOEXEC);
  timerFd_ = ::timerfd_create(CLOCK_MONOTONIC, TFD_NONBLOCK | TFD_CLOEXEC);
  if (ringFd_ < 0 || timerFd_ < 0) {
    const int err = errno;
    if (ringFd_ >= 0) ::close(ringFd_);
    if (timerFd_ >= 0) ::close(timerFd_);
    throw std::system_error(err, std::generic_category(), "alarm descriptors");
  }
}

Alarm::~Alarm() {
  ::close(ringFd_);
  ::close(timerFd_);
}

// rung_ is stored before sleeping_ is looked at, and the sleeper stores sleeping_ before it
// looks at rung_ (both sequentially consistent): either the sleeper sees the ring before it
// polls, or the ring sees the sleeper and writes the eventfd, which ends its poll.
void Alarm::ring() {
  rung_.store(true);
  if (sleeping_.load()) {
    const uint64_t one = 1;
    (void)!::write(ringFd_, &one, sizeof one);
  }
}

void Alarm::setFor(int64_t due) {
  itimerspec when{};
  if (due > 0) {
    const int64_t perSecond = counterFrequency();
    when.it_value.tv_sec = static_cast<time_t>(due / perSecond);
    when.it_value.tv_nsec = static_cast<long>((due % perSecond) * 1'000'000'000 / perSecond);
    if (when.it_value.tv_sec == 0 && when.it_value.tv_nsec == 0) when.it_value.tv_nsec = 1;
  }
  (void)::timerfd_settime(timerFd_, due > 0 ? TFD_TIMER_ABSTIME : 0, &when, nullptr);
}

Alarm::Why Alarm::sleep(int timeoutMs) {
  sleeping_.store(true);
  if (rung_.exchange(false)) {
    sleeping_.store(false);
    return Why::Rung;
  }
  pollfd fds[2] = {{ringFd_, POLLIN, 0}, {timerFd_, POLLIN, 0}};
  int rc;
  do {
    rc = ::poll(fds, 2, timeoutMs < 0 ? -1 : timeoutMs);
  } while (rc < 0 && errno == EINTR);
  sleeping_.store(false);
  uint64_t count = 0;
  // A ring written after the poll ended stays in the eventfd and ends the next sleep early:
  // one look more for the caller, never a lost ring.
  if (rc > 0 && (fds[0].revents & POLLIN)) (void)!::read(ringFd_, &count, sizeof count);
  const bool due = rc > 0 && (fds[1].revents & POLLIN) &&
                   ::read(timerFd_, &count, sizeof count) == static_cast<ssize_t>(sizeof count);
  if (rung_.exchange(false)) return Why::Rung;
  return due ? Why::Due : Why::TimedOut;
}

}  // namespace qv
