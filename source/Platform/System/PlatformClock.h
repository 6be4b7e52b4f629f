#pragma once

#include <cstdint>

namespace platform {

// Milliseconds of a monotonic clock: it never jumps with the wall clock and
// its origin is arbitrary, so only differences mean anything. Safe from any
// thread.
int64_t monotonicMilliseconds();

// True when the clock reads finer than a millisecond (it always does on the
// systems we build for; the engine logs which clock it uses).
bool hasHighResolutionClock();

// Tests replace the clock with their own source; nullptr restores the real
// one. The source must be safe to call from any thread that reads the clock.
using ClockSource = int64_t (*)();
void setClockSource(ClockSource source);

} // namespace platform
