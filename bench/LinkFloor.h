// Floors of the link's cost per exchange, shared by the link benchmarks: what a console pays for
// the line's I/O and its threads' wake-ups alone, with no framing, matching or dispatch.
#pragma once

#include <fcntl.h>
#include <poll.h>
#include <linux/futex.h>
#include <sys/resource.h>
#include <sys/syscall.h>
#include <sys/timerfd.h>
#include <termios.h>
#include <time.h>
#include <unistd.h>

#include <atomic>
#include <chrono>
#include <condition_variable>
#include <cstdint>
#include <mutex>
#include <string>
#include <thread>

#include "platform/Clock.h"

namespace qv::bench {

inline double now() {
  return double(qv::counterNow()) / double(qv::counterFrequency());
}

inline double cpuSeconds() {
  rusage u{};
  getrusage(RUSAGE_SELF, &u);
  return double(u.ru_utime.tv_sec + u.ru_stime.tv_sec) +
         double(u.ru_utime.tv_usec + u.ru_stime.tv_usec) / 1e6;
}

// A flag that wakes its one waiter: on a mutex and a condition variable signalled after the lock
// is released (as the console's events do), or on a bare futex that is only called into when
// the other side has to sleep or be woken.
struct Flag {
  explicit Flag(bool futex = false) : futex_(futex) {}
  void raise() {
    if (futex_) {
      word_.store(1);
      if (sleepers_.load() != 0) ::syscall(SYS_futex, &word_, FUTEX_WAKE_PRIVATE, 1, nullptr);
      return;
    }
    {
      std::lock_guard lk(m_);
      set_ = true;
    }
    cv_.notify_one();
  }
  // Waits until raised (and lowers it again) or until the deadline; false at the deadline.
  bool take(std::chrono::steady_clock::time_point until) {
    if (futex_) {
      for (;;) {
        int one = 1;
        if (word_.compare_exchange_strong(one, 0)) return true;
        const auto left = until - std::chrono::steady_clock::now();
        if (left <= std::chrono::steady_clock::duration::zero()) return false;
        const auto ns = std::chrono::duration_cast<std::chrono::nanoseconds>(left).count();
        timespec ts{static_cast<time_t>(ns / 1'000'000'000), static_cast<long>(ns % 1'000'000'000)};
        sleepers_.fetch_add(1);
        ::syscall(SYS_futex, &word_, FUTEX_WAIT_PRIVATE, 0, &ts);
        sleepers_.fetch_sub(1);
      }
    }
    std::unique_lock lk(m_);
    if (!cv_.wait_until(lk, until, [&] { return set_; })) return false;
    set_ = false;
    return true;
  }
  void take() { take(std::chrono::steady_clock::now() + std::chrono::hours(1)); }

 private:
  const bool futex_;
  std::atomic<int> word_{0}, sleepers_{0};
  std::mutex m_;
  std::condition_variable cv_;
  bool set_ = false;
};

struct Floor {
  double reads = 0, cpu = 0, wall = 0;
  long switches = 0;
};

// The floors a console cannot go below, against the same simulator and command with the same
// delay between an answer and the next command (10 ms when polling, none back to back), doing
// nothing but the line's I/O and the wake-ups:
// - one thread: sleep out the delay, write, wait for the answer on the line, read it;
// - the console's design: a writer that waits for the answer and then for the delay, a reader
//   waiting on the line, a parser it hands each read to, and a main thread that the parser hands
//   each answer to and waits for (the synchronous hand-over), which then releases the writer.
// - the same with a writer that wakes once per read: the main thread, releasing it, sets a
//   timer to the end of the delay instead of waking it.
// - the design with its events on bare futexes.
enum class FloorKind { OneThread, Design, DesignTimer, DesignFutex };

inline long processSwitchesSoFar() {  // of every thread, also of those that ended
  rusage u{};
  getrusage(RUSAGE_SELF, &u);
  return u.ru_nvcsw + u.ru_nivcsw;
}

inline Floor pollingFloor(const std::string& device, const std::string& command, FloorKind kind,
                          int delayMs, double seconds, long maxReads = -1) {
  using SteadyClock = std::chrono::steady_clock;
  Floor r;
  const int fd = ::open(device.c_str(), O_RDWR | O_NOCTTY | O_NONBLOCK);
  if (fd < 0) return r;
  termios t{};
  if (tcgetattr(fd, &t) == 0) {
    cfmakeraw(&t);
    (void)tcsetattr(fd, TCSANOW, &t);
  }
  const std::string out = command + "\r";
  const auto delay = std::chrono::milliseconds(delayMs);

  std::atomic<bool> stop{false};
  std::atomic<long> reads{0};
  auto readAnswer = [&](std::string& got) {
    char buf[256];
    const ssize_t n = ::read(fd, buf, sizeof buf);
    if (n > 0) got.append(buf, std::size_t(n));
    return got.find('\n') != std::string::npos;
  };
  const bool timer = kind == FloorKind::DesignTimer;
  const int tfd = timer ? ::timerfd_create(CLOCK_MONOTONIC, TFD_CLOEXEC) : -1;
  const long x0 = processSwitchesSoFar();
  const double c0 = cpuSeconds(), t0 = now();
  auto more = [&](long done) {
    return (maxReads < 0 || done < maxReads) && now() - t0 < seconds;
  };
  if (kind == FloorKind::OneThread) {
    while (more(reads)) {
      if (delayMs > 0) std::this_thread::sleep_for(delay);
      (void)!::write(fd, out.data(), out.size());
      std::string got;
      do {
        pollfd p{fd, POLLIN, 0};
        if (::poll(&p, 1, 1000) <= 0) break;
      } while (!readAnswer(got));
      ++reads;
    }
  } else {
    const bool futex = kind == FloorKind::DesignFutex;
    Flag parserRun(futex), handOver(futex), handedOver(futex), answered(futex);
    std::mutex textLock;
    std::string text;
    std::thread writer([&] {
      while (!stop) {
        (void)!::write(fd, out.data(), out.size());
        if (timer) {
          pollfd p{tfd, POLLIN, 0};
          std::uint64_t expired = 0;
          if (::poll(&p, 1, 800) > 0) (void)!::read(tfd, &expired, sizeof expired);
        } else if (answered.take(SteadyClock::now() + std::chrono::milliseconds(800)) &&
                   delayMs > 0) {
          std::this_thread::sleep_for(delay);
        }
      }
    });
    std::thread reader([&] {
      while (!stop) {
        pollfd p{fd, POLLIN, 0};
        if (::poll(&p, 1, 100) <= 0) continue;
        char buf[256];
        const ssize_t n = ::read(fd, buf, sizeof buf);
        if (n <= 0) continue;
        {
          std::lock_guard lk(textLock);
          text.append(buf, std::size_t(n));
        }
        parserRun.raise();
      }
    });
    std::thread parser([&] {
      while (!stop) {
        if (!parserRun.take(SteadyClock::now() + std::chrono::milliseconds(100))) continue;
        std::string line;
        {
          std::lock_guard lk(textLock);
          const std::size_t e = text.find('\n');
          if (e == std::string::npos) continue;
          line = text.substr(0, e + 1);
          text.erase(0, e + 1);
        }
        handOver.raise();
        handedOver.take();
      }
    });
    while (more(reads)) {
      if (!handOver.take(SteadyClock::now() + std::chrono::milliseconds(100))) continue;
      ++reads;
      if (timer) {
        itimerspec due{};
        due.it_value.tv_nsec = delayMs > 0 ? long(delayMs) * 1'000'000 : 1;
        (void)::timerfd_settime(tfd, 0, &due, nullptr);
      } else {
        answered.raise();
      }
      handedOver.raise();
    }
    stop = true;
    if (timer) {
      itimerspec soon{};
      soon.it_value.tv_nsec = 1;
      (void)::timerfd_settime(tfd, 0, &soon, nullptr);
    }
    answered.raise();
    handedOver.raise();
    writer.join();
    reader.join();
    parser.join();
  }
  r.wall = now() - t0;
  r.cpu = cpuSeconds() - c0;
  r.switches = processSwitchesSoFar() - x0;
  r.reads = double(reads);
  ::close(fd);
  if (tfd >= 0) ::close(tfd);
  return r;
}


}  // namespace qv::bench
