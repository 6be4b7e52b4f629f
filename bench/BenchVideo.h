#pragma once

// SDL's video driver for the benchmarks. Without a display they use the
// dummy driver; with one (xvfb-run) every benchmark keeps the real driver,
// so the OpenGL benchmarks can make their context whatever ran before them,
// and processes started from a benchmark inherit no forced driver.

#include <cstdlib>

namespace benchsupport {

inline void useDummyVideoWithoutDisplay()
{
    if (!std::getenv("DISPLAY") && !std::getenv("WAYLAND_DISPLAY"))
        setenv("SDL_VIDEODRIVER", "dummy", 0);
}

} // namespace benchsupport
