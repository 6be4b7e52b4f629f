#pragma once

// A top-level window with an OpenGL context (double-buffered RGBA, a depth
// and a stencil buffer), over SDL's video subsystem. The context is made
// current on creation and the entry-point table (GlApi.h) is loaded from it.
//
// When the process's video driver cannot make OpenGL contexts (SDL's dummy
// driver, which headless runs select) and no other window holds the video
// subsystem, the window starts it again on a driver that can: X11 when a
// display is named, then the offscreen driver, which draws with Mesa without
// any display.
//
// Threads: main thread only. The platform layer does not log: failures come
// back as results with SDL's message.

#include <memory>
#include <string>

namespace platform {

struct GlWindowEvent {
    enum Kind { None, Close, FocusGained, FocusLost, Minimized, Restored };
    Kind kind = None;
};

class GlWindow {
public:
    // Null on failure; `error` (when given) receives the reason. Hidden
    // windows still draw into their back buffer.
    static std::unique_ptr<GlWindow> create(const char* titleUtf8, int width, int height, bool fullscreen, bool shown,
                                            std::string* error = nullptr);
    ~GlWindow();
    GlWindow(const GlWindow&) = delete;
    GlWindow& operator=(const GlWindow&) = delete;

    void makeCurrent();
    void swapBuffers();
    // 0 no vertical sync, 1 vertical sync; false when the driver refuses.
    bool setSwapInterval(int interval);
    // Pixels of the drawable (the back buffer).
    void drawableSize(int& width, int& height) const;
    void setTitle(const char* titleUtf8);
    void setSize(int width, int height);
    bool setFullscreen(bool fullscreen);
    void show();
    void minimize();
    void restore();
    bool hasFocus() const;
    // The next pending event of this window, without waiting.
    bool pollEvent(GlWindowEvent& event);
    // The name of the video driver in use ("x11", "offscreen", ...).
    const char* driverName() const;
    // Plain text on the clipboard; false when there is none.
    bool clipboardText(std::string& text) const;

    // The desktop of the default display; false when unknown.
    static bool desktopSize(int& width, int& height, int& refreshRate);

    // The SDL window and context (defined in the implementation).
    struct Impl;

private:
    GlWindow() = default;
    std::unique_ptr<Impl> m_impl;
};

} // namespace platform
