#pragma once

#include <cstddef>

namespace platform {

// Deep recursion on the calling thread. A recursive runner asks how much room
// is left below the current frame and, when too little, continues on a fresh
// stack segment of its own: the function runs on that segment, on the same
// thread, and the call returns when it has. Segments nest; together they never
// exceed a limit (kStackSegmentsLimit unless set).

// Bytes left on the current stack (or segment) below the caller's frame.
size_t stackRoom();

// The lowest address the running stack (or segment) may use; null until the
// thread's stack is known. Read by hasStackRoom only.
extern __thread const char* tlsStackLimit;

// Whether at least `bytes` are left below the caller's frame (stackRoom,
// cheaply).
inline bool hasStackRoom(size_t bytes)
{
    const char* limit = tlsStackLimit;
    if (limit == nullptr)
        return stackRoom() >= bytes;
    const char* here = static_cast<const char*>(__builtin_frame_address(0));
    return here > limit && static_cast<size_t>(here - limit) >= bytes;
}

// Runs `function(data)` on a fresh stack segment of `size` bytes. False (and
// nothing runs) when no segment can be made: the segments already in use
// plus this one would pass the limit, or the system refuses the
// memory. The function must return normally (no exception may leave it).
bool runOnFreshStack(size_t size, void (*function)(void*), void* data);

// The most address space all nested segments of one thread may take, unless
// set otherwise.
constexpr size_t kStackSegmentsLimit = size_t(1) << 30;
// Sets that limit for the calling thread (tests); gives the previous one.
size_t setStackSegmentsLimit(size_t bytes);

// Bytes of the segments of this thread in use now (for tests).
size_t stackSegmentsInUse();

} // namespace platform
