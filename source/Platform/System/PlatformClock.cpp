/*
 * Reads milliseconds from the installed source, or from the steady clock when none is set. The
 * source pointer is atomic, so it can be swapped while other threads read.
 */
#include "Platform/System/PlatformClock.h"

#include <atomic>
#include <chrono>
#include <ratio>

namespace platform {

namespace {

std::atomic<ClockSource> injectedSource{nullptr};

} // namespace

int64_t monotonicMilliseconds()
{
    if (ClockSource source = injectedSource.load(std::memory_order_acquire))
        return source();
    auto now = std::chrono::steady_clock::now().time_since_epoch();
    // The cast drops the fraction: 1,999,999 ns give 1 ms.
    return std::chrono::duration_cast<std::chrono::milliseconds>(now).count();
}

bool hasHighResolutionClock()
{
    return std::ratio_less_equal_v<std::chrono::steady_clock::period, std::micro>;
}

void setClockSource(ClockSource source)
{
    injectedSource.store(source, std::memory_order_release);
}

} // namespace platform
