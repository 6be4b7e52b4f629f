/*
 * Opens an SDL window with a current OpenGL context and wraps the SDL calls made on it. create
 * starts the video subsystem and builds window and context through makeWindow; if that fails and
 * video was not already running, it tries again on x11 (when DISPLAY is set) and then offscreen.
 * Each finished window holds one reference to the subsystem, which its destructor gives back last.
 * The SDL handles live in Impl, which create fills before it hands the window out, so the other
 * methods use them directly.
 */
#include "Platform/GL/GlWindow.h"

#include "Platform/GL/GlApi.h"
#include "Platform/Window/SdlVideo.h"

#include <SDL.h>

#include <dlfcn.h>
#include <link.h>

#include <cstdlib>
#include <cstring>
#include <vector>

namespace platform {

// Plain handles with no destructor of their own: makeWindow releases them when it fails part way,
// and ~GlWindow does so for a finished window.
struct GlWindow::Impl {
    SDL_Window* window = nullptr;
    SDL_GLContext context = nullptr;
    // Set by makeWindow and show(); hasFocus() answers from it on drivers that never report focus.
    bool shown = false;
};

namespace {

// SDL keeps these attributes globally and reads them when it creates the window and the context,
// so they must be set before both. The reset clears whatever an earlier caller left behind.
void setContextAttributes()
{
    SDL_GL_ResetAttributes();
    SDL_GL_SetAttribute(SDL_GL_RED_SIZE, 8);
    SDL_GL_SetAttribute(SDL_GL_GREEN_SIZE, 8);
    SDL_GL_SetAttribute(SDL_GL_BLUE_SIZE, 8);
    SDL_GL_SetAttribute(SDL_GL_ALPHA_SIZE, 8);
    // SDL treats the sizes as minimums, so the driver may give a deeper buffer than 16 bits.
    SDL_GL_SetAttribute(SDL_GL_DEPTH_SIZE, 16);
    SDL_GL_SetAttribute(SDL_GL_STENCIL_SIZE, 8);
    SDL_GL_SetAttribute(SDL_GL_DOUBLEBUFFER, 1);
    // The renderer draws with the fixed-function pipeline and client arrays.
    SDL_GL_SetAttribute(SDL_GL_CONTEXT_PROFILE_MASK, SDL_GL_CONTEXT_PROFILE_COMPATIBILITY);
}

// Keeps the OpenGL driver's libraries loaded for the rest of the process.
// SDL unloads the OpenGL library with the last window, and the driver goes
// with it; loading it again costs tens of milliseconds each time, and the
// memory the driver keeps in its globals would turn into leaks the moment
// its data is unmapped.
void pinDriverLibraries()
{
    // Walks the libraries loaded at this moment, so it has to run after the context exists and the
    // driver has been pulled in. Returning 0 from the callback continues the walk.
    dl_iterate_phdr(
        [](dl_phdr_info* info, size_t, void*) {
            const char* name = info->dlpi_name;
            // The main program is listed with an empty name and has nothing to pin.
            if (!name || !*name)
                return 0;
            // Matched anywhere in the path: a driver under "/usr/lib/dri/" is caught by "/dri/"
            // whatever its file name.
            static const char* const kParts[] = {"/dri/", "libLLVM", "libGL", "libEGL", "glapi", "libgallium"};
            for (const char* part : kParts) {
                if (std::strstr(name, part)) {
                    // A second reference that is never dropped; NODELETE
                    // keeps the library even when every reference goes.
                    dlopen(name, RTLD_NOW | RTLD_NOLOAD | RTLD_NODELETE);
                    // One match is enough; a path that contains several of the parts is still
                    // opened once.
                    break;
                }
            }
            return 0;
        },
        nullptr);
}

// On failure everything made so far is destroyed and the handles in `impl` are null again, so
// create can pass the same Impl to the next driver. On success the context is current on the
// calling thread.
bool makeWindow(const char* title, int width, int height, bool fullscreen, bool shown, GlWindow::Impl& impl,
                std::string& error)
{
    setContextAttributes();
    uint32_t flags = SDL_WINDOW_OPENGL | (shown ? SDL_WINDOW_SHOWN : SDL_WINDOW_HIDDEN);
    if (fullscreen)
        flags |= SDL_WINDOW_FULLSCREEN_DESKTOP;
    impl.window = SDL_CreateWindow(title ? title : "", SDL_WINDOWPOS_CENTERED, SDL_WINDOWPOS_CENTERED, width, height,
                                   flags);
    if (!impl.window) {
        error = SDL_GetError();
        return false;
    }
    impl.context = SDL_GL_CreateContext(impl.window);
    if (!impl.context) {
        error = SDL_GetError();
        SDL_DestroyWindow(impl.window);
        impl.window = nullptr;
        return false;
    }
    // The entry points are looked up only once the context is current, hence the order of the two
    // tests. Either failure gives the same message.
    if (SDL_GL_MakeCurrent(impl.window, impl.context) != 0 || !loadGlFunctions()) {
        error = "OpenGL entry points missing";
        SDL_GL_DeleteContext(impl.context);
        SDL_DestroyWindow(impl.window);
        impl.context = nullptr;
        impl.window = nullptr;
        return false;
    }
    impl.shown = shown;
    pinDriverLibraries();
    return true;
}

// Starts the video subsystem on one driver (nullptr: SDL's own choice).
bool startVideo(const char* driver)
{
    if (!driver)
        return startSdlVideo();
    // Override priority makes the hint win over an SDL_VIDEODRIVER environment variable. It is
    // reset right after the start, so later starts choose freely again.
    SDL_SetHintWithPriority(SDL_HINT_VIDEODRIVER, driver, SDL_HINT_OVERRIDE);
    const bool ok = SDL_InitSubSystem(SDL_INIT_VIDEO) == 0;
    SDL_ResetHint(SDL_HINT_VIDEODRIVER);
    return ok;
}

} // namespace

std::unique_ptr<GlWindow> GlWindow::create(const char* titleUtf8, int width, int height, bool fullscreen, bool shown,
                                           std::string* error)
{
    std::string reason;
    auto impl = std::make_unique<Impl>();
    // Must be read before startVideo, which would make it true. If somebody else already holds the
    // subsystem, dropping our reference does not stop it, so the driver cannot be changed and the
    // fallback is skipped.
    const bool videoWasRunning = SDL_WasInit(SDL_INIT_VIDEO) != 0;
    bool made = false;
    if (startVideo(nullptr)) {
        made = makeWindow(titleUtf8, width, height, fullscreen, shown, *impl, reason);
        // Gives back the reference just taken; with no other holder this shuts video down, which
        // lets the loop below start another driver.
        if (!made)
            SDL_QuitSubSystem(SDL_INIT_VIDEO);
    } else {
        reason = SDL_GetError();
    }
    if (!made && !videoWasRunning) {
        std::vector<const char*> drivers;
        if (std::getenv("DISPLAY"))
            drivers.push_back("x11");
        drivers.push_back("offscreen");
        for (const char* driver : drivers) {
            // A driver that does not start leaves `reason` as it was, so the caller sees the
            // message of the last window attempt, or of the first start if no attempt was made.
            if (!startVideo(driver))
                continue;
            if (makeWindow(titleUtf8, width, height, fullscreen, shown, *impl, reason)) {
                made = true;
                break;
            }
            SDL_QuitSubSystem(SDL_INIT_VIDEO);
        }
    }
    if (!made) {
        if (error)
            *error = reason.empty() ? "no OpenGL context" : reason;
        return nullptr;
    }
    // The constructor is private, so std::make_unique cannot be used here. The window takes over
    // the subsystem reference that is still held.
    std::unique_ptr<GlWindow> window(new GlWindow());
    window->m_impl = std::move(impl);
    return window;
}

GlWindow::~GlWindow()
{
    if (!m_impl)
        return;
    if (m_impl->context) {
        // Detaches the context only if it is the current one, so another window's current context
        // stays in place. Context, window and subsystem then go in that order, since each depends
        // on the next.
        if (SDL_GL_GetCurrentContext() == m_impl->context)
            SDL_GL_MakeCurrent(m_impl->window, nullptr);
        SDL_GL_DeleteContext(m_impl->context);
    }
    if (m_impl->window)
        SDL_DestroyWindow(m_impl->window);
    SDL_QuitSubSystem(SDL_INIT_VIDEO);
}

void GlWindow::makeCurrent()
{
    SDL_GL_MakeCurrent(m_impl->window, m_impl->context);
}

void GlWindow::swapBuffers()
{
    SDL_GL_SwapWindow(m_impl->window);
}

bool GlWindow::setSwapInterval(int interval)
{
    return SDL_GL_SetSwapInterval(interval) == 0;
}

void GlWindow::drawableSize(int& width, int& height) const
{
    SDL_GL_GetDrawableSize(m_impl->window, &width, &height);
}

void GlWindow::setTitle(const char* titleUtf8)
{
    SDL_SetWindowTitle(m_impl->window, titleUtf8 ? titleUtf8 : "");
}

void GlWindow::setSize(int width, int height)
{
    SDL_SetWindowSize(m_impl->window, width, height);
}

bool GlWindow::setFullscreen(bool fullscreen)
{
    return SDL_SetWindowFullscreen(m_impl->window, fullscreen ? SDL_WINDOW_FULLSCREEN_DESKTOP : 0) == 0;
}

void GlWindow::show()
{
    SDL_ShowWindow(m_impl->window);
    SDL_RaiseWindow(m_impl->window);
    m_impl->shown = true;
}

void GlWindow::minimize()
{
    SDL_MinimizeWindow(m_impl->window);
}

void GlWindow::restore()
{
    SDL_RestoreWindow(m_impl->window);
}

bool GlWindow::hasFocus() const
{
    // Minimized is tested first because `shown` stays true after minimize().
    const uint32_t flags = SDL_GetWindowFlags(m_impl->window);
    if (flags & SDL_WINDOW_MINIMIZED)
        return false;
    // Drivers without a window manager never hand out the focus: a shown
    // window counts as focused there.
    const char* driver = SDL_GetCurrentVideoDriver();
    if (driver && (std::strcmp(driver, "offscreen") == 0 || std::strcmp(driver, "dummy") == 0))
        return m_impl->shown;
    return (flags & SDL_WINDOW_INPUT_FOCUS) != 0;
}

// Takes events off SDL's queue until one translates into a GlWindowEvent; those passed over on the
// way are consumed. False means the queue ran empty.
bool GlWindow::pollEvent(GlWindowEvent& event)
{
    const uint32_t id = SDL_GetWindowID(m_impl->window);
    SDL_Event e;
    while (SDL_PollEvent(&e)) {
        // A quit request carries no window id, so it is tested before the id filter and reported
        // as Close.
        if (e.type == SDL_QUIT) {
            event.kind = GlWindowEvent::Close;
            return true;
        }
        if (e.type != SDL_WINDOWEVENT || e.window.windowID != id)
            continue;
        switch (e.window.event) {
        case SDL_WINDOWEVENT_CLOSE:
            event.kind = GlWindowEvent::Close;
            return true;
        case SDL_WINDOWEVENT_FOCUS_GAINED:
            event.kind = GlWindowEvent::FocusGained;
            return true;
        case SDL_WINDOWEVENT_FOCUS_LOST:
            event.kind = GlWindowEvent::FocusLost;
            return true;
        case SDL_WINDOWEVENT_MINIMIZED:
            event.kind = GlWindowEvent::Minimized;
            return true;
        case SDL_WINDOWEVENT_RESTORED:
            event.kind = GlWindowEvent::Restored;
            return true;
        default:
            // Leaves only the switch; the loop goes on with the next event.
            break;
        }
    }
    event.kind = GlWindowEvent::None;
    return false;
}

const char* GlWindow::driverName() const
{
    const char* driver = SDL_GetCurrentVideoDriver();
    return driver ? driver : "";
}

// `text` is left untouched when the result is false.
bool GlWindow::clipboardText(std::string& text) const
{
    if (!SDL_HasClipboardText())
        return false;
    char* data = SDL_GetClipboardText();
    if (!data)
        return false;
    text = data;
    // SDL hands over a buffer of its own allocation, which must go back through SDL_free once
    // copied.
    SDL_free(data);
    return true;
}

bool GlWindow::desktopSize(int& width, int& height, int& refreshRate)
{
    // Does not start video itself: without a running subsystem the answer is false and the outputs
    // keep their values.
    if (!SDL_WasInit(SDL_INIT_VIDEO))
        return false;
    SDL_DisplayMode mode{};
    if (SDL_GetDesktopDisplayMode(0, &mode) != 0)
        return false;
    width = mode.w;
    height = mode.h;
    refreshRate = mode.refresh_rate;
    return true;
}

} // namespace platform
