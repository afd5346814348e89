// The stopwatch over a timer the test moves: elapsed time across the timer's wrap, and the busy
// wait that returns at the first check past the asked time.
#include "mod_time.h"

#include <gtest/gtest.h>

namespace {

// A timer that stands still until the wait gives up its time slice, then moves by `step`.
class FakeTimer : public ::testing::Test {
 protected:
  void SetUp() override {
    previous_ = modTime::SetTimerSource({[this] { return now_; }, [this] {
                                           ++yields_;
                                           now_ += step_;
                                         }});
  }
  void TearDown() override { modTime::SetTimerSource(previous_); }
  DWORD now_ = 0;
  DWORD step_ = 1;
  int yields_ = 0;
  modTime::TimerSource previous_;
};

TEST_F(FakeTimer, ElapsedIsTheTimeSinceTheStartAcrossTheWrap) {
  struct Case {
    DWORD start, now;
    double elapsed;
  } cases[] = {
      {1000, 1250, 250},
      {0x7FFFFFF0u, 0x80000010u, 32},
      {0xFFFFFF00u, 0x40u, 320},
      {5, 5, 0},
  };
  for (const Case& c : cases) {
    now_ = c.start;
    modTime::StartTiming();
    EXPECT_EQ(modTime::g_StartTime, c.start);
    now_ = c.now;
    EXPECT_EQ(modTime::ElapsedMilliseconds(), c.elapsed) << c.start;
  }
}

TEST_F(FakeTimer, WaitReturnsAtTheFirstCheckStrictlyPastTheAskedTime) {
  struct Case {
    LONG wait;
    DWORD step;
    int yields;
    double elapsed;
  } cases[] = {
      {0, 1, 1, 1},     // as soon as the timer has moved at all
      {10, 1, 11, 11},  // 10 ms is not yet more than 10
      {10, 4, 3, 12},
      {10, 30, 1, 30},
      {-5, 1, 0, 0},
  };
  for (const Case& c : cases) {
    now_ = 0xFFFFFFF8u;  // across the wrap too
    step_ = c.step;
    yields_ = 0;
    modTime::WaitMilliseconds(c.wait);
    EXPECT_EQ(yields_, c.yields) << c.wait << " by " << c.step;
    EXPECT_EQ(modTime::ElapsedMilliseconds(), c.elapsed) << c.wait << " by " << c.step;
  }
}

TEST_F(FakeTimer, AWaitRestartsTheOneStopwatch) {
  now_ = 100;
  modTime::StartTiming();
  now_ = 600;
  step_ = 2;
  modTime::WaitMilliseconds(3);
  EXPECT_EQ(modTime::g_StartTime, 600u);
  EXPECT_EQ(modTime::ElapsedMilliseconds(), 4);
}

TEST(SystemTimer, AShortWaitTakesAtLeastItsTime) {
  modTime::StartTiming();
  modTime::WaitMilliseconds(2);
  EXPECT_GT(modTime::ElapsedMilliseconds(), 2);
}

}  // namespace
