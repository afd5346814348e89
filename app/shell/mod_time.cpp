#include "mod_time.h"

#include <utility>

#include "kernel.h"

namespace modTime {

DWORD g_StartTime = 0;

namespace {

TimerSource& Source() {
  static TimerSource source;
  return source;
}

DWORD Now() {
  const TimerSource& s = Source();
  return s.now ? s.now() : GetTickCount();
}

}  // namespace

TimerSource SetTimerSource(TimerSource source) { return std::exchange(Source(), std::move(source)); }

void StartTiming() { g_StartTime = Now(); }

double ElapsedMilliseconds() {
  // Unsigned difference: a count that wrapped since the start still gives the time passed.
  return static_cast<double>(static_cast<DWORD>(Now() - g_StartTime));
}

void WaitMilliseconds(LONG milliseconds) {
  StartTiming();
  while (ElapsedMilliseconds() <= static_cast<double>(milliseconds)) {
    const TimerSource& s = Source();
    if (s.yield)
      s.yield();
    else
      Sleep(0);
  }
}

}  // namespace modTime
