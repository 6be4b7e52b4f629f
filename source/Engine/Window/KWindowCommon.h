#pragma once

// Internal to the windows of this folder: the frame cap, the frame-time
// average and the screenshot write that every renderer's window shares.

#include <array>
#include <functional>

struct ImageBuffer;

namespace kwindow {

// Waits until the frame started at `lastFrameTime` has lasted its share of
// `maxFrameRate` (no wait when the cap is off or no frame came before).
// The carry is kept in double precision so a cap of 60 gives the steady
// 16, 17, 17 ms pattern (float sums drift by a frame). Sleeps through
// `sleep` when set (a millisecond at a time), else on the thread (most of the
// wait in one sleep); returns the time the frame ends.
int capFrameRate(int current, int lastFrameTime, int maxFrameRate, double& frameCarry,
                 const std::function<void(int)>& sleep, const std::function<int()>& now);

// Records the frame ending at `current` (lasting since `lastFrameTime`,
// clamped to 0..2000 ms) in the last eight and returns their average.
double recordFrameTime(int current, int& lastFrameTime, std::array<double, 8>& history,
                       int& historyCount);

// Encodes `image` in `format` (0..6) and writes it to `path`; failures are
// logged with `who` ahead of the message.
bool writeImageFile(ImageBuffer& image, const char* path, int format, const char* who);

} // namespace kwindow
