/*
 * Paces frames, averages their length and writes screenshots, as free functions that keep no state
 * of their own. The caller owns the last frame time, the carry and the history and passes them by
 * reference. capFrameRate has to come first in a frame, as the end time it returns is what
 * recordFrameTime stores as the next start.
 */
#include "Engine/Window/KWindowCommon.h"

#include "Engine/Image/ImageBuffer.h"
#include "Engine/System/KLog.h"
#include "Engine/System/KSystem.h"

#include <algorithm>
#include <chrono>
#include <cstdio>
#include <thread>

namespace kwindow {

int capFrameRate(int current, int lastFrameTime, int maxFrameRate, double& frameCarry,
                 const std::function<void(int)>& sleep, const std::function<int()>& now)
{
    if (maxFrameRate <= 0 || lastFrameTime == -1)
        return current;
    const double period = 1000.0 / static_cast<double>(maxFrameRate);
    // At a cap of 60 the period is 16.67: the first target is 16 and leaves a carry of 0.67, the
    // next is 17.33, cut to 17, and leaves 0.33.
    const int target = static_cast<int>(frameCarry + period);
    int elapsed;
    for (;;) {
        elapsed = std::max(1, current - lastFrameTime);
        if (elapsed >= target)
            break;
        if (sleep) {
            sleep(1);
        } else {
            // One sleep to a millisecond short of the target, then steps of
            // one: the frame still ends at the first reading at or past the
            // target, with two or three wake-ups instead of one a millisecond.
            std::this_thread::sleep_for(std::chrono::milliseconds(std::max(1, target - elapsed - 1)));
        }
        current = now();
    }
    // An overlong frame makes the carry negative, which shortens the following targets until the
    // lost time is made up.
    frameCarry += period - static_cast<double>(elapsed);
    return current;
}

double recordFrameTime(int current, int& lastFrameTime, std::array<double, 8>& history,
                       int& historyCount)
{
    double duration = 0.0;
    if (lastFrameTime != -1)
        duration = std::clamp(current - lastFrameTime, 0, 2000);
    lastFrameTime = current;
    std::copy(history.begin() + 1, history.end(), history.begin());
    history[7] = duration;
    historyCount = std::min(historyCount + 1, 8);
    double sum = 0.0;
    // The history fills from its end: after two frames only entries 6 and 7 count.
    for (int i = 8 - historyCount; i < 8; ++i)
        sum += history[static_cast<size_t>(i)];
    return sum / historyCount;
}

bool writeImageFile(ImageBuffer& image, const char* path, int format, const char* who)
{
    uint8_t* data = nullptr;
    size_t size = 0;
    if (format < 0 || format > 6 || !image.encode(data, size, format) || !data || size == 0) {
        delete[] data;
        logMessage("%s: failed to encode image in format %d for saveBackBuffer", who, format);
        return false;
    }
    std::FILE* file = path ? openFileUtf8(path, "wb") : nullptr;
    if (!file) {
        delete[] data;
        logMessage("%s: couldn't open %s for saveBackBuffer, ERROR", who, path ? path : "(null)");
        return false;
    }
    const bool written = std::fwrite(data, 1, size, file) == size;
    // Buffered bytes may reach the disk only on closing, so a failed fclose counts as a failed
    // write.
    const bool closed = std::fclose(file) == 0;
    delete[] data;
    if (!written || !closed) {
        logMessage("%s: couldn't write %s for saveBackBuffer, ERROR", who, path);
        return false;
    }
    return true;
}

} // namespace kwindow
