/*
 * Runs one game window on SDL and presents it in the terms of the Windows message model. SDL
 * events are taken from SDL's queue, translated into zero or more window messages and held in a
 * queue of their own until the caller polls them; key and mouse state is asked of SDL directly.
 * Finished frames are copied into the window's surface, in full or by changed rows, and a repaint
 * flag set by events and window changes decides when a full copy is due. The drawing area's size
 * is remembered apart from the window's real size, so pointer positions can be scaled between the
 * two. The inject functions push made-up events into SDL's queue, which then take the same path as
 * real ones. SDL's video subsystem must be running before the window system object is made, and
 * the object shuts it down at its end.
 */
#include "Platform/Window/WindowSystem.h"

#include "Platform/Window/SdlVideo.h"

#include <SDL.h>

#include <algorithm>
#include <array>
#include <bitset>
#include <cmath>
#include <cstring>
#include <deque>

namespace platform {

namespace {

// Frame of a decorated window when the window manager does not tell it
// (before the window exists, or on drivers without decorations).
constexpr WindowFrame kDefaultFrame{8, 31, 8, 8};

// Flag bits of a key message's lParam; they lie above bits 16 to 23, where translate puts the
// scancode.
constexpr int32_t kLParamAltDown = 1 << 29;
constexpr int32_t kLParamRepeat = 1 << 30;

// Reduces a format to the two depths reported to the game: a 24-bit RGB888 mode counts as 32, a
// 15-bit one as 16.
int bitsOf(uint32_t format)
{
    return SDL_BITSPERPIXEL(format) > 16 ? 32 : 16;
}

// Appends the UTF-16 code units of UTF-8 text.
void utf8ToUnits(const char* text, std::deque<uint32_t>& units)
{
    const auto* p = reinterpret_cast<const unsigned char*>(text);
    // The lead byte tells how many continuation bytes follow and which of its own bits belong to
    // the character.
    while (*p) {
        uint32_t c = *p++;
        int more = 0;
        if (c >= 0xF0) {
            c &= 0x07;
            more = 3;
        } else if (c >= 0xE0) {
            c &= 0x0F;
            more = 2;
        } else if (c >= 0xC0) {
            c &= 0x1F;
            more = 1;
        } else if (c >= 0x80) {
            continue; // a stray continuation byte
        }
        bool ok = true;
        for (int i = 0; i < more; ++i) {
            // The terminating zero fails this test too, so text cut off inside a character ends
            // the loop without reading past its end. The incomplete character is dropped, and
            // decoding goes on at the byte that did not fit.
            if ((*p & 0xC0) != 0x80) {
                ok = false;
                break;
            }
            c = (c << 6) | (*p++ & 0x3F);
        }
        if (!ok)
            continue;
        // Characters beyond 16 bits become a surrogate pair: U+1F600 less 0x10000 is 0xF600, which
        // gives 0xD800 + 0x3D = 0xD83D and 0xDC00 + 0x200 = 0xDE00.
        if (c >= 0x10000) {
            c -= 0x10000;
            units.push_back(0xD800 + (c >> 10));
            units.push_back(0xDC00 + (c & 0x3FF));
        } else {
            units.push_back(c);
        }
    }
}

class SdlWindowSystem final : public WindowSystem {
public:
    SdlWindowSystem()
    {
        const char* driver = SDL_GetCurrentVideoDriver();
        // Drivers without a window manager never hand out the focus: a shown
        // window counts as focused there.
        m_headless = driver && (std::strcmp(driver, "dummy") == 0 || std::strcmp(driver, "offscreen") == 0);
    }

    // The window has to go before the video subsystem that it belongs to. The quit balances the
    // successful start in createSdlWindowSystem.
    ~SdlWindowSystem() override
    {
        destroyWindow();
        SDL_QuitSubSystem(SDL_INIT_VIDEO);
    }

    DisplayMode desktopMode() override
    {
        SDL_DisplayMode mode{};
        DisplayMode out;
        // Asks for the first display only; when SDL cannot tell, the caller gets a
        // default-constructed DisplayMode.
        if (SDL_GetCurrentDisplayMode(0, &mode) == 0) {
            out.width = mode.w;
            out.height = mode.h;
            out.refreshRate = mode.refresh_rate;
            out.bitsPerPixel = bitsOf(mode.format);
        }
        return out;
    }

    std::vector<DisplayMode> displayModes() override
    {
        std::vector<DisplayMode> modes;
        const int count = SDL_GetNumDisplayModes(0);
        // SDL reports an error as a negative count, so the loop does not run and the list stays
        // empty. Modes that cannot be read are left out.
        for (int i = 0; i < count; ++i) {
            SDL_DisplayMode mode{};
            if (SDL_GetDisplayMode(0, i, &mode) == 0)
                modes.push_back({mode.w, mode.h, mode.refresh_rate, bitsOf(mode.format)});
        }
        return modes;
    }

    // Thickness of the border on each side, used to turn an outer window position into the
    // position of the drawing area. Only an existing window that is not fullscreen is measured;
    // otherwise the answer is the default frame, or no frame at all on a headless driver.
    WindowFrame windowedFrame() override
    {
        if (m_window && !m_fullscreen) {
            int top = 0, left = 0, bottom = 0, right = 0;
            // SDL hands the borders out as top, left, bottom, right, while WindowFrame is filled
            // as left, top, right, bottom.
            if (SDL_GetWindowBordersSize(m_window, &top, &left, &bottom, &right) == 0)
                return {left, top, right, bottom};
        }
        return m_headless ? WindowFrame{} : kDefaultFrame;
    }

    // Chooses the mode that fullscreen will use. A windowed game, or one without a window yet,
    // only has the choice stored; applyFullscreen uses it later.
    bool changeDisplayMode(int width, int height, int bitsPerPixel) override
    {
        SDL_DisplayMode want{};
        want.w = width;
        want.h = height;
        SDL_DisplayMode got{};
        // SDL may answer with a larger mode when the wanted one does not exist, so the size is
        // compared and anything but an exact match refused. The mode chosen earlier then stays in
        // force.
        if (!SDL_GetClosestDisplayMode(0, &want, &got) || got.w != width || got.h != height)
            return false;
        m_mode = got;
        m_modeSet = true;
        if (m_window && m_fullscreen)
            applyFullscreen();
        return true;
    }

    // Replaces any window there is and leaves the new one hidden until placeWindow, showWindow or
    // restoreWindow shows it. On failure no window exists, as the old one is already gone.
    bool createWindow(const char* titleUtf8, int x, int y, int width, int height, bool fullscreen) override
    {
        destroyWindow();
        // No window exists at this point, so a windowed start gets the default frame, or an empty
        // one when headless.
        const WindowFrame frame = fullscreen ? WindowFrame{} : windowedFrame();
        uint32_t flags = SDL_WINDOW_HIDDEN;
        if (fullscreen)
            flags |= SDL_WINDOW_BORDERLESS;
        // SDL positions the drawing area, while x and y mean the outer corner of the frame. With
        // the default frame, (100, 100) becomes (108, 131).
        m_window = SDL_CreateWindow(titleUtf8 ? titleUtf8 : "", x + frame.left, y + frame.top, width, height, flags);
        if (!m_window)
            return false;
        m_fullscreen = fullscreen;
        m_width = width;
        m_height = height;
        m_minimized = false;
        // A quit posted earlier would otherwise still be reported for the new window.
        m_quit = false;
        m_pending.clear();
        SDL_StartTextInput();
        if (fullscreen)
            applyFullscreen();
        return true;
    }

    // Does nothing without a window, so createWindow and the destructor can call it
    // unconditionally.
    void destroyWindow() override
    {
        if (!m_window)
            return;
        SDL_StopTextInput();
        SDL_SetWindowMouseRect(m_window, nullptr);
        SDL_DestroyWindow(m_window);
        m_window = nullptr;
        // The surface belongs to the window and is gone with it; keeping the pointer would let a
        // later present take it for the current one.
        m_shownSurface = nullptr;
        m_repaint = true;
        m_shown = false;
        // Messages not yet polled were meant for the old window.
        m_pending.clear();
    }

    bool windowExists() const override { return m_window != nullptr; }

    void setTitle(const char* titleUtf8) override
    {
        if (m_window)
            SDL_SetWindowTitle(m_window, titleUtf8 ? titleUtf8 : "");
    }

    // Moves an existing window between windowed and fullscreen and always shows it. The new size
    // also becomes the drawing area's size, against which pointer positions are scaled.
    void placeWindow(bool fullscreen, int x, int y, int width, int height) override
    {
        if (!m_window)
            return;
        // Has to be set before windowedFrame is called below, which measures the borders only when
        // this is false.
        m_fullscreen = fullscreen;
        m_width = width;
        m_height = height;
        if (fullscreen) {
            SDL_SetWindowBordered(m_window, SDL_FALSE);
            SDL_SetWindowSize(m_window, width, height);
            SDL_SetWindowPosition(m_window, x, y);
            applyFullscreen();
        } else {
            // Fullscreen is left first, because the size and position that follow are meant for
            // the ordinary window. The border is put back before windowedFrame measures it.
            SDL_SetWindowFullscreen(m_window, 0);
            SDL_SetWindowBordered(m_window, SDL_TRUE);
            SDL_SetWindowSize(m_window, width, height);
            const WindowFrame frame = windowedFrame();
            SDL_SetWindowPosition(m_window, x + frame.left, y + frame.top);
        }
        SDL_ShowWindow(m_window);
        m_shown = true;
        m_repaint = true;
    }

    void showWindow() override
    {
        if (!m_window)
            return;
        SDL_ShowWindow(m_window);
        SDL_RaiseWindow(m_window);
        m_shown = true;
        m_repaint = true;
        m_minimized = false;
    }

    void minimizeWindow() override
    {
        if (!m_window)
            return;
        SDL_MinimizeWindow(m_window);
        // Recorded at once rather than when SDL's event arrives, since hasFocus on a headless
        // driver relies on this flag.
        m_minimized = true;
    }

    void restoreWindow() override
    {
        if (!m_window)
            return;
        SDL_RestoreWindow(m_window);
        SDL_ShowWindow(m_window);
        m_shown = true;
        m_minimized = false;
    }

    bool isHeadless() const override { return m_headless; }

    bool hasFocus() override
    {
        if (!m_window)
            return false;
        const uint32_t flags = SDL_GetWindowFlags(m_window);
        // Headless drivers are judged by the flags kept here, because SDL's focus flag would never
        // be set on them.
        if (m_headless)
            return m_shown && !m_minimized;
        return (flags & SDL_WINDOW_INPUT_FOCUS) && !(flags & SDL_WINDOW_MINIMIZED);
    }

    void setScreenSaverAllowed(bool allowed) override
    {
        if (allowed)
            SDL_EnableScreenSaver();
        else
            SDL_DisableScreenSaver();
    }

    // Returns the oldest waiting message. On false, nothing is left in either queue and `message`
    // is untouched.
    bool pollMessage(WindowMessage& message) override
    {
        // One SDL event may give no message (a key without a virtual key) or several (a focus
        // change gives two), so events are taken until something is queued.
        while (m_pending.empty()) {
            SDL_Event event;
            if (!SDL_PollEvent(&event))
                return false;
            translate(event);
        }
        message = m_pending.front();
        m_pending.pop_front();
        return true;
    }

    // A negative timeout waits without a limit. False does not prove that the time ran out: the
    // event that ended the wait may have produced no message, so callers that need one must ask
    // again.
    bool waitMessage(WindowMessage& message, int timeoutMs) override
    {
        // Messages already queued here are unknown to SDL, so waiting first could block while one
        // is ready.
        if (pollMessage(message))
            return true;
        SDL_Event event;
        // Without a window manager nothing may ever arrive: waits without a
        // limit come back now and then so the caller can look again.
        const int wait = timeoutMs >= 0 ? timeoutMs : (m_headless ? 100 : -1);
        if (!(wait < 0 ? SDL_WaitEvent(&event) : SDL_WaitEventTimeout(&event, wait)))
            return false;
        // The wait has already removed this event from SDL's queue; without translating it here it
        // would be lost.
        translate(event);
        return pollMessage(message);
    }

    // Only sets a flag: queued messages stay and can still be polled, and the flag holds until the
    // next window is made.
    void postQuit() override { m_quit = true; }
    bool quitPosted() const override { return m_quit; }

    void cursorPosition(int& x, int& y) override
    {
        x = y = 0;
        SDL_GetMouseState(&x, &y);
        // SDL reports window pixels, the game expects drawing-area pixels.
        toDrawingArea(x, y);
    }

    void setCursorPosition(int x, int y) override
    {
        if (!m_window)
            return;
        fromDrawingArea(x, y);
        SDL_WarpMouseInWindow(m_window, x, y);
    }

    void showCursor(bool shown) override { SDL_ShowCursor(shown ? SDL_ENABLE : SDL_DISABLE); }

    // Keeps the pointer inside a rectangle given in drawing-area pixels, or sets it free when
    // `rect` is null.
    void confineCursor(const CursorRect* rect) override
    {
        if (!m_window)
            return;
        if (!rect) {
            SDL_SetWindowMouseRect(m_window, nullptr);
            return;
        }
        // The right and bottom edges count as inside, so one is added before scaling. For 0 to 639
        // in a window twice as wide, 640 becomes 1280 and the whole width is covered; scaling 639
        // would stop at 1278.
        int left = rect->left, top = rect->top, right = rect->right + 1, bottom = rect->bottom + 1;
        fromDrawingArea(left, top);
        fromDrawingArea(right, bottom);
        // A window smaller than the drawing area can bring both edges onto the same pixel; at
        // least one pixel is kept.
        const SDL_Rect r{left, top, std::max(right - left, 1), std::max(bottom - top, 1)};
        SDL_SetWindowMouseRect(m_window, &r);
    }

    bool isKeyDown(int virtualKey) override
    {
        // Mouse buttons have virtual keys too, but SDL keeps them apart from the keyboard state.
        if (virtualKey == kVkLButton || virtualKey == kVkRButton || virtualKey == kVkMButton) {
            const uint32_t buttons = SDL_GetMouseState(nullptr, nullptr);
            const int button = virtualKey == kVkLButton ? SDL_BUTTON_LEFT
                               : virtualKey == kVkRButton ? SDL_BUTTON_RIGHT
                                                          : SDL_BUTTON_MIDDLE;
            return (buttons & SDL_BUTTON(button)) != 0;
        }
        int count = 0;
        const uint8_t* state = SDL_GetKeyboardState(&count);
        // The cache holds 256 virtual keys and SDL_NUM_SCANCODES state bytes. Anything beyond
        // either limit takes the uncached search, which keeps the bit index and the copy below in
        // bounds.
        if (virtualKey < 0 || virtualKey >= 256 || count > SDL_NUM_SCANCODES)
            return scancodeDown(state, count, virtualKey);
        // The game asks for every key each step: the keys that are down are
        // read again only when the keyboard state changed.
        const size_t bytes = static_cast<size_t>(std::max(count, 0));
        if (!m_keysRead || count != m_keysCount || std::memcmp(m_keysSeen.data(), state, bytes) != 0) {
            m_virtualKeysDown.reset();
            for (int sc = 0; sc < count; ++sc) {
                if (!state[sc])
                    continue;
                const int vk = virtualKeyOfScancode(sc);
                if (vk <= 0)
                    continue;
                if (vk < 256)
                    m_virtualKeysDown.set(static_cast<size_t>(vk));
                // A held left Shift sets both 0xA0 and 0x10, so a question for either code finds
                // it.
                const int generic = genericVirtualKey(vk);
                if (generic > 0 && generic < 256)
                    m_virtualKeysDown.set(static_cast<size_t>(generic));
            }
            std::memcpy(m_keysSeen.data(), state, bytes);
            // Clears what a longer earlier state may have left behind the copied bytes.
            std::fill(m_keysSeen.begin() + static_cast<std::ptrdiff_t>(bytes), m_keysSeen.end(), uint8_t{0});
            m_keysCount = count;
            m_keysRead = true;
        }
        return m_virtualKeysDown.test(static_cast<size_t>(virtualKey));
    }

    // The same answer without the cache, found by going through the held keys. Unmapped keys are
    // skipped, so asking for virtual key 0 gives false.
    static bool scancodeDown(const uint8_t* state, int count, int virtualKey)
    {
        for (int sc = 0; sc < count; ++sc) {
            if (!state[sc])
                continue;
            const int vk = virtualKeyOfScancode(sc);
            if (vk != 0 && (vk == virtualKey || genericVirtualKey(vk) == virtualKey))
                return true;
        }
        return false;
    }

    // Num Lock (0x90) and Scroll Lock (0x91) are looked up in SDL's modifier state; any other key
    // answers false.
    bool isKeyToggled(int virtualKey) override
    {
        const SDL_Keymod mods = SDL_GetModState();
        if (virtualKey == 0x90)
            return (mods & KMOD_NUM) != 0;
        if (virtualKey == 0x91)
            return (mods & KMOD_SCROLL) != 0;
        return false;
    }

    bool buttonsSwapped() override { return false; }

    bool clipboardText(std::string& text) override
    {
        if (!SDL_HasClipboardText())
            return false;
        char* got = SDL_GetClipboardText();
        if (!got)
            return false;
        // The text is copied so that SDL's buffer can be given back with SDL_free. An empty
        // clipboard string counts as no text.
        text = got;
        SDL_free(got);
        return !text.empty();
    }

    bool setClipboardImage(const uint32_t*, int, int) override { return false; }

    // Shows a whole frame and, on success, remembers the surface so that presentChangedRows can
    // build on it. `pitch` counts 32-bit words, not bytes, unlike the pitch of an SDL surface.
    bool presentFrame(const uint32_t* pixels, uint32_t width, uint32_t height, uint32_t pitch) override
    {
        // Cleared first, so that each failing return below leaves no surface that passes for a
        // complete picture.
        m_shownSurface = nullptr;
        if (!m_window)
            return false;
        SDL_Surface* target = SDL_GetWindowSurface(m_window);
        if (!target)
            return false;
        int ok = 0;
        const uint32_t format = target->format->format;
        if (target->w == int(width) && target->h == int(height)
            && (format == SDL_PIXELFORMAT_RGB888 || format == SDL_PIXELFORMAT_ARGB8888)) {
            // The window holds 32-bit words of the same layout: copy the rows
            // (the back buffer's alpha is not part of the picture either way).
            ok = SDL_LockSurface(target);
            if (ok == 0) {
                auto* to = static_cast<uint8_t*>(target->pixels);
                for (uint32_t y = 0; y < height; ++y)
                    std::memcpy(to + size_t(y) * size_t(target->pitch), pixels + size_t(y) * pitch, size_t(width) * 4);
                SDL_UnlockSurface(target);
            }
        } else {
            // Wraps the caller's pixels without copying them, so they must stay valid until the
            // surface is freed below. SDL wants the pitch in bytes, hence the factor of 4.
            SDL_Surface* source = SDL_CreateRGBSurfaceWithFormatFrom(const_cast<uint32_t*>(pixels), int(width),
                                                                     int(height), 32, int(pitch * 4),
                                                                     SDL_PIXELFORMAT_ARGB8888);
            if (!source)
                return false;
            // The back buffer's alpha is not part of the picture.
            SDL_SetSurfaceBlendMode(source, SDL_BLENDMODE_NONE);
            // A window of another size than the frame gets the picture stretched to fill it.
            if (target->w == int(width) && target->h == int(height))
                ok = SDL_BlitSurface(source, nullptr, target, nullptr);
            else
                ok = SDL_BlitScaled(source, nullptr, target, nullptr);
            SDL_FreeSurface(source);
        }
        if (ok != 0 || SDL_UpdateWindowSurface(m_window) != 0)
            return false;
        m_shownSurface = target;
        m_repaint = false;
        return true;
    }

    // Copies only the columns that changed, one span per row, so `rows` must hold `height`
    // entries. This works only on top of a complete picture of the same size and layout; otherwise
    // the whole frame is shown.
    bool presentChangedRows(const uint32_t* pixels, uint32_t width, uint32_t height, uint32_t pitch,
                            const D3D9RowSpan* rows) override
    {
        if (!presentSameFrame())
            return presentFrame(pixels, width, height, pitch);
        SDL_Surface* target = m_shownSurface;
        const uint32_t format = target->format->format;
        if (target->w != int(width) || target->h != int(height)
            || (format != SDL_PIXELFORMAT_RGB888 && format != SDL_PIXELFORMAT_ARGB8888))
            return presentFrame(pixels, width, height, pitch);
        if (SDL_LockSurface(target) != 0)
            return false;
        // Rows of equal columns next to each other make one rectangle.
        m_runs.clear();
        auto* to = static_cast<uint8_t*>(target->pixels);
        for (uint32_t y = 0; y < height; ++y) {
            // Each span runs from x0 up to but not including x1. An empty or reversed span means
            // that the row did not change.
            const int x0 = std::clamp(rows[y].x0, 0, int(width)), x1 = std::clamp(rows[y].x1, 0, int(width));
            if (x0 >= x1)
                continue;
            std::memcpy(to + size_t(y) * size_t(target->pitch) + size_t(x0) * 4, pixels + size_t(y) * pitch + x0,
                        size_t(x1 - x0) * 4);
            SDL_Rect* last = m_runs.empty() ? nullptr : &m_runs.back();
            // Rows 10 to 12 that each change columns 5 to 19 make one rectangle {5, 10, 15, 3}. An
            // unchanged row in between starts a new one, since the last rectangle no longer ends
            // at this row.
            if (last && last->y + last->h == int(y) && last->x == x0 && last->w == x1 - x0)
                ++last->h;
            else
                m_runs.push_back({x0, int(y), x1 - x0, 1});
        }
        std::vector<SDL_Rect>& runs = m_runs;
        SDL_UnlockSurface(target);
        // No row changed, so the window already shows the right picture.
        if (runs.empty())
            return true;
        if (SDL_UpdateWindowSurfaceRects(m_window, runs.data(), int(runs.size())) != 0) {
            // What reached the window is uncertain now, so the next present has to be a full one.
            m_shownSurface = nullptr;
            return false;
        }
        return true;
    }

    // The window keeps its picture until it is exposed, resized, shown again
    // or given a new surface.
    bool presentSameFrame() override
    {
        // SDL may hand out a new surface after a change of size; the pointer comparison notices
        // that even before the event has been translated.
        return m_window && !m_repaint && m_shownSurface && SDL_GetWindowSurface(m_window) == m_shownSurface;
    }

private:
    // Changes the display's mode only when the chosen size differs from the desktop's. With a
    // 1920×1080 desktop, a chosen 800×600 switches the mode, while 1920×1080 or no choice covers
    // the desktop as it is.
    void applyFullscreen()
    {
        m_repaint = true;
        SDL_DisplayMode desktop{};
        SDL_GetDesktopDisplayMode(0, &desktop);
        if (m_modeSet && (m_mode.w != desktop.w || m_mode.h != desktop.h)) {
            // The mode is set first because SDL uses it when the window enters fullscreen.
            SDL_SetWindowDisplayMode(m_window, &m_mode);
            SDL_SetWindowFullscreen(m_window, SDL_WINDOW_FULLSCREEN);
        } else {
            SDL_SetWindowFullscreen(m_window, SDL_WINDOW_FULLSCREEN_DESKTOP);
        }
    }

    void push(uint32_t message, uint32_t wParam, int32_t lParam) { m_pending.push_back({message, wParam, lParam}); }

    // A window that something outside the game made larger or smaller than
    // its drawing area (a window manager that ignores the fixed size, a
    // desktop-sized fullscreen window over a smaller back buffer) shows the
    // picture scaled to it: pointer positions are scaled between the
    // window's pixels and the drawing area's, so the pointer stays on what
    // it shows.
    bool windowScale(int& windowWidth, int& windowHeight) const
    {
        // Returns true only when scaling is needed and possible; the false cases leave the
        // caller's coordinates as they are and avoid a division by zero.
        windowWidth = windowHeight = 0;
        if (!m_window || m_width <= 0 || m_height <= 0)
            return false;
        SDL_GetWindowSize(m_window, &windowWidth, &windowHeight);
        return windowWidth > 0 && windowHeight > 0 && (windowWidth != m_width || windowHeight != m_height);
    }
    void toDrawingArea(int& x, int& y) const
    {
        int w, h;
        if (!windowScale(w, h))
            return;
        // Rounding down keeps points left of the window outside: at half scale -1 gives -0.5 and
        // so -1, where cutting off the fraction would give 0. The product is formed as a double,
        // so it cannot overflow an int.
        x = static_cast<int>(std::floor(static_cast<double>(x) * m_width / w));
        y = static_cast<int>(std::floor(static_cast<double>(y) * m_height / h));
    }
    void fromDrawingArea(int& x, int& y) const
    {
        int w, h;
        if (!windowScale(w, h))
            return;
        x = static_cast<int>(std::floor(static_cast<double>(x) * w / m_width));
        y = static_cast<int>(std::floor(static_cast<double>(y) * h / m_height));
    }

    // Drops events meant for another window, such as those SDL still held for one that was
    // destroyed.
    bool ours(uint32_t windowId) const { return m_window && windowId == SDL_GetWindowID(m_window); }

    // Turns one SDL event into queued messages, or just updates the minimized and repaint flags.
    // It does not return anything, so callers look at m_pending afterwards.
    void translate(const SDL_Event& e)
    {
        switch (e.type) {
        case SDL_QUIT:
            // This event carries no window id, so it is enough that a window exists.
            if (m_window)
                push(kWmClose, 0, 0);
            break;
        case SDL_WINDOWEVENT:
            if (!ours(e.window.windowID))
                break;
            switch (e.window.event) {
            case SDL_WINDOWEVENT_FOCUS_GAINED:
                push(kWmActivate, 1, 0);
                push(kWmSetFocus, 0, 0);
                break;
            case SDL_WINDOWEVENT_FOCUS_LOST:
                push(kWmActivate, 0, 0);
                push(kWmKillFocus, 0, 0);
                break;
            case SDL_WINDOWEVENT_LEAVE:
                // Leaving the window is reported as a move outside the drawing area.
                push(kWmNcMouseMove, 0, 0);
                break;
            case SDL_WINDOWEVENT_CLOSE:
                push(kWmClose, 0, 0);
                break;
            case SDL_WINDOWEVENT_MINIMIZED:
                m_minimized = true;
                break;
            case SDL_WINDOWEVENT_RESTORED:
            case SDL_WINDOWEVENT_SHOWN:
                m_minimized = false;
                // The picture may have been lost while the window was hidden, so the next frame is
                // shown in full.
                m_repaint = true;
                break;
            case SDL_WINDOWEVENT_EXPOSED:
            case SDL_WINDOWEVENT_RESIZED:
            case SDL_WINDOWEVENT_SIZE_CHANGED:
            case SDL_WINDOWEVENT_MAXIMIZED:
                m_repaint = true;
                break;
            default:
                break;
            }
            break;
        case SDL_KEYDOWN:
        case SDL_KEYUP: {
            if (!ours(e.key.windowID))
                break;
            const int vk = virtualKeyOfScancode(e.key.keysym.scancode);
            if (vk == 0)
                break;
            const bool alt = (e.key.keysym.mod & KMOD_ALT) != 0;
            const bool down = e.type == SDL_KEYDOWN;
            // Keys with Alt held, Alt itself and F10 are system keys.
            const bool sys = alt || genericVirtualKey(vk) == 0x12 || vk == 0x79;
            int32_t lParam = static_cast<int32_t>((e.key.keysym.scancode & 0xFF) << 16);
            if (alt)
                lParam |= kLParamAltDown;
            if (e.key.repeat)
                lParam |= kLParamRepeat;
            const uint32_t message = down ? (sys ? kWmSysKeyDown : kWmKeyDown) : (sys ? kWmSysKeyUp : kWmKeyUp);
            // The message names the general key, so left and right Shift both arrive as 0x10.
            push(message, static_cast<uint32_t>(genericVirtualKey(vk)), lParam);
            // Keys that type a control character (text input reports none).
            if (down && !sys && !(e.key.keysym.mod & KMOD_CTRL)) {
                if (vk == 0x0D || vk == 0x08 || vk == 0x09 || vk == 0x1B)
                    push(kWmChar, static_cast<uint32_t>(vk), lParam);
            }
            break;
        }
        case SDL_TEXTINPUT: {
            if (!ours(e.text.windowID))
                break;
            std::deque<uint32_t> units;
            utf8ToUnits(e.text.text, units);
            // A character outside the 16-bit range arrives as two messages, high surrogate first.
            for (uint32_t u : units)
                push(kWmChar, u, 1);
            break;
        }
        case SDL_MOUSEMOTION:
            if (ours(e.motion.windowID)) {
                int x = e.motion.x, y = e.motion.y;
                toDrawingArea(x, y);
                push(kWmMouseMove, 0, packPoint(x, y));
            }
            break;
        case SDL_MOUSEBUTTONDOWN:
        case SDL_MOUSEBUTTONUP: {
            if (!ours(e.button.windowID))
                break;
            int base;
            switch (e.button.button) {
            case SDL_BUTTON_LEFT:
                base = kWmLButtonDown;
                break;
            case SDL_BUTTON_RIGHT:
                base = kWmRButtonDown;
                break;
            case SDL_BUTTON_MIDDLE:
                base = kWmMButtonDown;
                break;
            default:
                // Other buttons give no message. This leaves the whole function, as a break would
                // only end the inner switch and go on with `base` unset.
                return;
            }
            uint32_t message;
            // Relies on the message numbers of each button standing in a row: down, up, double
            // click. Clicks 1 to 4 give down, double, down, double, so a fast series alternates.
            if (e.type == SDL_MOUSEBUTTONUP)
                message = base + 1;
            else
                message = (e.button.clicks >= 2 && e.button.clicks % 2 == 0) ? base + 2 : base;
            int x = e.button.x, y = e.button.y;
            toDrawingArea(x, y);
            push(message, 0, packPoint(x, y));
            break;
        }
        case SDL_MOUSEWHEEL: {
            if (!ours(e.wheel.windowID))
                break;
            int notches = e.wheel.y;
            // A flipped direction means that SDL reports the opposite sign, so it is turned back.
            if (e.wheel.direction == SDL_MOUSEWHEEL_FLIPPED)
                notches = -notches;
            if (notches == 0)
                break;
            // One notch is 120 in the upper half of wParam. A notch of -1 gives -120, or 0xFF88 as
            // 16 bits, and so 0xFF880000; the unsigned step keeps the sign from spreading before
            // the shift.
            const auto delta = static_cast<uint16_t>(static_cast<int16_t>(notches * 120));
            int x = 0, y = 0;
            SDL_GetMouseState(&x, &y);
            toDrawingArea(x, y);
            push(kWmMouseWheel, static_cast<uint32_t>(delta) << 16, packPoint(x, y));
            break;
        }
        default:
            break;
        }
    }

    SDL_Window* m_window = nullptr;
    // The surface the last frame was shown on; a frame must be shown in full
    // again while m_repaint is set.
    SDL_Surface* m_shownSurface = nullptr;
    // Kept between calls so that clearing it reuses the memory instead of allocating for every
    // present.
    std::vector<SDL_Rect> m_runs;
    // The keyboard state the virtual keys below were read from.
    std::array<uint8_t, SDL_NUM_SCANCODES> m_keysSeen{};
    std::bitset<256> m_virtualKeysDown;
    int m_keysCount = 0;
    // False until the first read, so the cache is not trusted before it has been filled.
    bool m_keysRead = false;
    bool m_repaint = true;
    bool m_fullscreen = false;
    bool m_headless = false;
    bool m_shown = false;
    bool m_minimized = false;
    bool m_quit = false;
    bool m_modeSet = false;
    // Means something only while m_modeSet is true.
    SDL_DisplayMode m_mode{};
    // Size of the drawing area as the game asked for it, which may differ from the window's real
    // size.
    int m_width = 0, m_height = 0;
    std::deque<WindowMessage> m_pending;
};

} // namespace

namespace {

// Picks the window that made-up events are addressed to. Without one the id is 0, which no window
// has, so window-bound events are dropped in translate.
uint32_t injectionWindowId()
{
    SDL_Window* w = SDL_GetKeyboardFocus();
    if (!w)
        w = SDL_GetMouseFocus();
    if (w)
        return SDL_GetWindowID(w);
    // No focus on headless drivers: the newest window.
    for (uint32_t id = 64; id > 0; --id)
        if (SDL_GetWindowFromID(id))
            return id;
    return 0;
}

} // namespace

// `modifiers` is a sum of 1 for Shift, 2 for Ctrl and 4 for Alt, so 5 means Shift and Alt. Only
// the event is queued: SDL's keyboard state does not change, and isKeyDown does not see the key.
void injectSdlKey(int scancode, bool down, int modifiers, bool repeat)
{
    SDL_Event e{};
    e.type = down ? SDL_KEYDOWN : SDL_KEYUP;
    e.key.windowID = injectionWindowId();
    e.key.state = down ? SDL_PRESSED : SDL_RELEASED;
    e.key.repeat = repeat ? 1 : 0;
    e.key.keysym.scancode = static_cast<SDL_Scancode>(scancode);
    e.key.keysym.sym = SDL_GetKeyFromScancode(e.key.keysym.scancode);
    uint16_t mod = 0;
    if (modifiers & 1)
        mod |= KMOD_LSHIFT;
    if (modifiers & 2)
        mod |= KMOD_LCTRL;
    if (modifiers & 4)
        mod |= KMOD_LALT;
    e.key.keysym.mod = mod;
    SDL_PushEvent(&e);
}

void injectSdlText(const char* utf8)
{
    SDL_Event e{};
    e.type = SDL_TEXTINPUT;
    e.text.windowID = injectionWindowId();
    // Text longer than the event's buffer is cut to fit; a character split by the cut is dropped
    // when it is decoded.
    SDL_strlcpy(e.text.text, utf8, sizeof(e.text.text));
    SDL_PushEvent(&e);
}

// The position is in window pixels and is scaled like a real click. An even `clicks` of 2 or more
// on a press gives a double click.
void injectSdlMouseButton(int button, bool down, int clicks, int x, int y)
{
    SDL_Event e{};
    e.type = down ? SDL_MOUSEBUTTONDOWN : SDL_MOUSEBUTTONUP;
    e.button.windowID = injectionWindowId();
    e.button.button = static_cast<uint8_t>(button);
    e.button.state = down ? SDL_PRESSED : SDL_RELEASED;
    e.button.clicks = static_cast<uint8_t>(clicks);
    e.button.x = x;
    e.button.y = y;
    SDL_PushEvent(&e);
}

void injectSdlMouseMotion(int x, int y)
{
    SDL_Event e{};
    e.type = SDL_MOUSEMOTION;
    e.motion.windowID = injectionWindowId();
    e.motion.x = x;
    e.motion.y = y;
    SDL_PushEvent(&e);
}

// The event carries no position here; translate asks SDL for the pointer, which injected motion
// does not move.
void injectSdlWheel(int notches)
{
    SDL_Event e{};
    e.type = SDL_MOUSEWHEEL;
    e.wheel.windowID = injectionWindowId();
    e.wheel.y = notches;
    e.wheel.direction = SDL_MOUSEWHEEL_NORMAL;
    SDL_PushEvent(&e);
}

// Produces the activation and focus messages only. SDL's window flags stay as they are, and
// hasFocus does not follow.
void injectSdlFocus(bool gained)
{
    SDL_Event e{};
    e.type = SDL_WINDOWEVENT;
    e.window.windowID = injectionWindowId();
    e.window.event = gained ? SDL_WINDOWEVENT_FOCUS_GAINED : SDL_WINDOWEVENT_FOCUS_LOST;
    SDL_PushEvent(&e);
}

void injectSdlClose()
{
    SDL_Event e{};
    e.type = SDL_WINDOWEVENT;
    e.window.windowID = injectionWindowId();
    e.window.event = SDL_WINDOWEVENT_CLOSE;
    SDL_PushEvent(&e);
}

// Gives no message; the next frame is shown in full once the event has been polled.
void injectSdlExpose()
{
    SDL_Event e{};
    e.type = SDL_WINDOWEVENT;
    e.window.windowID = injectionWindowId();
    e.window.event = SDL_WINDOWEVENT_EXPOSED;
    SDL_PushEvent(&e);
}

// Resizes the real window without telling the window system's stored drawing-area size, so the two
// differ and pointer scaling comes into play.
void injectSdlOutsideResize(int width, int height)
{
    if (SDL_Window* w = SDL_GetWindowFromID(injectionWindowId())) {
        SDL_SetWindowSize(w, width, height);
        SDL_Event e{};
        e.type = SDL_WINDOWEVENT;
        e.window.windowID = SDL_GetWindowID(w);
        e.window.event = SDL_WINDOWEVENT_SIZE_CHANGED;
        e.window.data1 = width;
        e.window.data2 = height;
        SDL_PushEvent(&e);
    }
}

// Returns null when the video subsystem cannot start; otherwise the caller owns the window system,
// whose destructor stops the subsystem again.
std::unique_ptr<WindowSystem> createSdlWindowSystem()
{
    // Frames are drawn in software and copied into the window's surface. Left
    // to itself SDL would keep that surface in an OpenGL texture and load the
    // system's OpenGL driver for it, which the game never uses otherwise.
    // The environment can still ask for it.
    SDL_SetHint(SDL_HINT_FRAMEBUFFER_ACCELERATION, "0");
    if (!startSdlVideo())
        return nullptr;
    return std::make_unique<SdlWindowSystem>();
}

} // namespace platform
