#pragma once
// The application's one stopwatch: a millisecond count of the system timer taken at the start,
// and a busy wait that restarts it. The timer and the yield are replaceable so tests can drive
// time without sleeping.
#include <functional>

#include "com_types.h"

namespace modTime {

// Started by StartTiming and by every WaitMilliseconds.
extern DWORD g_StartTime;

void StartTiming();
// Milliseconds since the last start; the timer's count wraps at 2^32 and the difference with it.
double ElapsedMilliseconds();
// Gives up its time slice again and again until strictly more than `milliseconds` have passed
// since it started. Window messages are not handled meanwhile.
void WaitMilliseconds(LONG milliseconds);

struct TimerSource {
  std::function<DWORD()> now;     // the timer's count in milliseconds
  std::function<void()> yield;    // gives up the rest of the time slice
};
// Replaces the timer (an empty member: the system's); answers the one in use before.
TimerSource SetTimerSource(TimerSource source);

}  // namespace modTime
