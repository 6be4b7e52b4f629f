#include "Platform/System/PlatformStack.h"

#include <pthread.h>
#include <sys/mman.h>
#include <ucontext.h>
#include <unistd.h>

#include <cstdint>

#if defined(__SANITIZE_ADDRESS__)
#include <sanitizer/asan_interface.h>
#include <sanitizer/common_interface_defs.h>
#define HO_STACK_ASAN 1
#else
#define HO_STACK_ASAN 0
#endif

namespace platform {

__thread const char* tlsStackLimit = nullptr;

namespace {

// Kept free at the low end of a segment, above its guard page.
constexpr size_t kLowMargin = 64 * 1024;
// Kept free at the low end of the thread's own stack: the system's guard gap
// below a growing stack is 1 MB.
constexpr size_t kThreadLowMargin = 1024 * 1024;

struct Segment {
    char* base = nullptr;
    size_t size = 0;
};

// One switch onto a segment and back.
struct Switch {
    void (*function)(void*) = nullptr;
    void* data = nullptr;
    ucontext_t caller;
    ucontext_t callee;
    const void* callerBottom = nullptr;
    size_t callerSize = 0;
};

void unmapSegment(Segment segment);

struct ThreadStack {
    ~ThreadStack() { unmapSegment(spare); }

    bool known = false;
    char* low = nullptr;
    size_t inUse = 0;
    size_t limit = kStackSegmentsLimit;
    // The last segment given back, kept for the next switch: a recursion
    // that goes back and forth over a segment's edge maps nothing anew.
    Segment spare;
    Switch* starting = nullptr;
};

thread_local ThreadStack current;

size_t pageSize()
{
    static const size_t size = [] {
        long value = sysconf(_SC_PAGESIZE);
        return value > 0 ? static_cast<size_t>(value) : size_t(4096);
    }();
    return size;
}

void learnThreadStack(ThreadStack& stack)
{
    stack.known = true;
    pthread_attr_t attributes;
    if (pthread_getattr_np(pthread_self(), &attributes) != 0)
        return;
    void* address = nullptr;
    size_t size = 0;
    if (pthread_attr_getstack(&attributes, &address, &size) == 0 && address != nullptr)
        stack.low = static_cast<char*>(address) + kThreadLowMargin;
    tlsStackLimit = stack.low;
    pthread_attr_destroy(&attributes);
}

Segment mapSegment(size_t size)
{
    void* base = mmap(nullptr, size, PROT_READ | PROT_WRITE, MAP_PRIVATE | MAP_ANONYMOUS | MAP_NORESERVE | MAP_STACK,
                      -1, 0);
    if (base == MAP_FAILED)
        return {};
    // A guard page: running off the segment faults instead of writing over
    // whatever lies below.
    mprotect(base, pageSize(), PROT_NONE);
    return {static_cast<char*>(base), size};
}

void unmapSegment(Segment segment)
{
    if (segment.base != nullptr)
        munmap(segment.base, segment.size);
}

void clearPoison(Segment segment)
{
#if HO_STACK_ASAN
    // Frames that were alive on the segment when it was left keep their red
    // zones in the shadow; memory mapped here later must not inherit them.
    ASAN_UNPOISON_MEMORY_REGION(segment.base + pageSize(), segment.size - pageSize());
#else
    (void)segment;
#endif
}

void segmentEntry()
{
    Switch* running = current.starting;
#if HO_STACK_ASAN
    __sanitizer_finish_switch_fiber(nullptr, &running->callerBottom, &running->callerSize);
#endif
    running->function(running->data);
#if HO_STACK_ASAN
    // This segment's frames end here: no fake stack to keep.
    __sanitizer_start_switch_fiber(nullptr, running->callerBottom, running->callerSize);
#endif
    setcontext(&running->caller);
}

} // namespace

size_t stackRoom()
{
    if (!current.known)
        learnThreadStack(current);
    char* here = static_cast<char*>(__builtin_frame_address(0));
    if (current.low == nullptr)
        return SIZE_MAX;
    return here > current.low ? static_cast<size_t>(here - current.low) : 0;
}

size_t setStackSegmentsLimit(size_t bytes)
{
    size_t previous = current.limit;
    current.limit = bytes;
    return previous;
}

size_t stackSegmentsInUse()
{
    return current.inUse;
}

bool runOnFreshStack(size_t size, void (*function)(void*), void* data)
{
    if (!current.known)
        learnThreadStack(current);
    size_t page = pageSize();
    size = (size + page - 1) / page * page;
    if (size < 4 * page || size > current.limit || current.inUse + size > current.limit)
        return false;
    Segment segment;
    if (current.spare.base != nullptr && current.spare.size == size) {
        segment = current.spare;
        current.spare = {};
    } else {
        segment = mapSegment(size);
        if (segment.base == nullptr)
            return false;
    }

    Switch work;
    work.function = function;
    work.data = data;
    if (getcontext(&work.callee) != 0) {
        unmapSegment(segment);
        return false;
    }
    work.callee.uc_stack.ss_sp = segment.base;
    work.callee.uc_stack.ss_size = segment.size;
    work.callee.uc_link = nullptr;
    makecontext(&work.callee, segmentEntry, 0);

    char* outerLow = current.low;
    Switch* outerStarting = current.starting;
    current.low = segment.base + page + kLowMargin;
    tlsStackLimit = current.low;
    current.inUse += segment.size;
    current.starting = &work;
#if HO_STACK_ASAN
    void* fakeStack = nullptr;
    __sanitizer_start_switch_fiber(&fakeStack, segment.base, segment.size);
#endif
    swapcontext(&work.caller, &work.callee);
#if HO_STACK_ASAN
    __sanitizer_finish_switch_fiber(fakeStack, nullptr, nullptr);
#endif
    current.starting = outerStarting;
    current.inUse -= segment.size;
    current.low = outerLow;
    tlsStackLimit = outerLow;

    clearPoison(segment);
    if (current.spare.base == nullptr)
        current.spare = segment;
    else
        unmapSegment(segment);
    return true;
}

} // namespace platform
