#include "platform/Alarm.h"

#include <gtest/gtest.h>

#include <atomic>
#include <chrono>
#include <thread>

#include "platform/Clock.h"

namespace qv {
namespace {

int64_t inMs(int ms) {
  return counterNow() + int64_t(ms) * counterFrequency() / 1000;
}

TEST(AlarmTest, RingIsKeptUntilASleepTakesIt) {
  Alarm a;
  EXPECT_EQ(a.sleep(0), Alarm::Why::TimedOut);
  a.ring();
  a.ring();  // rings do not add up
  EXPECT_EQ(a.sleep(kInfinite), Alarm::Why::Rung);
  EXPECT_EQ(a.sleep(5), Alarm::Why::TimedOut);
}

TEST(AlarmTest, MomentEndsTheSleepAndIsUsedUp) {
  Alarm a;
  a.setFor(inMs(-5));  // already past: at once
  EXPECT_EQ(a.sleep(kInfinite), Alarm::Why::Due);
  EXPECT_EQ(a.sleep(5), Alarm::Why::TimedOut);
  a.setFor(inMs(10'000));
  a.setFor(0);  // taken away
  EXPECT_EQ(a.sleep(20), Alarm::Why::TimedOut);
}

// The writer's case: another thread moves a sleep that would last for an hour to a moment close
// by, and the sleeper wakes at that moment without being rung.
TEST(AlarmTest, AnotherThreadMovesASleepWithoutRinging) {
  Alarm a;
  a.setFor(inMs(3'600'000));
  std::atomic<bool> asleep{false};
  Alarm::Why why = Alarm::Why::TimedOut;
  std::thread sleeper([&] {
    asleep = true;
    why = a.sleep(kInfinite);
  });
  while (!asleep) std::this_thread::yield();
  std::this_thread::sleep_for(std::chrono::milliseconds(20));
  a.setFor(inMs(10));
  sleeper.join();
  EXPECT_EQ(why, Alarm::Why::Due);
}

// Rings from another thread racing with the sleeper's own loop: each ring ends a sleep (or is
// seen before one); a lost one leaves the sleeper asleep for the whole time-out.
TEST(AlarmTest, NoRingIsLost) {
  constexpr int kRounds = 5000;
  Alarm a;
  std::atomic<int> posted{0}, taken{0};
  std::atomic<bool> lost{false};
  std::thread sleeper([&] {
    while (taken < kRounds) {
      if (posted.load() > taken.load()) {
        taken++;
        continue;
      }
      const int64_t t0 = counterNow();
      if (a.sleep(2000) == Alarm::Why::TimedOut && counterMs(t0, counterNow()) >= 1900) {
        lost = true;
        return;
      }
    }
  });
  for (int i = 0; i < kRounds && !lost; ++i) {
    posted++;
    a.ring();
    while (taken.load() < posted.load() && !lost) std::this_thread::yield();
  }
  sleeper.join();
  EXPECT_FALSE(lost.load());
  EXPECT_EQ(taken.load(), kRounds);
}

}  // namespace
}  // namespace qv
