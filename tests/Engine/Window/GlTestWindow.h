#pragma once

// An OpenGL game window for the tests of the OpenGL renderer: made with a
// context on whatever driver can give one (Xvfb's display, or Mesa without
// a display), with the renderer bound to it and the renderer setting 1. A
// test that gets no window skips, or fails under CI=true.

#include "Engine/Graphics/KGraphic.h"
#include "Engine/Graphics/KGraphicGL.h"
#include "Engine/Window/KWindowGL.h"
#include "TestSupport.h"

#include <gtest/gtest.h>

#include <cstdint>
#include <memory>
#include <vector>

class GlTestWindow {
public:
    GlTestWindow(int width, int height)
    {
        m_previousKind = rendererKind;
        rendererKind = 1;
        m_window = std::make_unique<KWindowGL>();
        if (!m_window->createGameWindow(width, height, 32, true, "gl test")) {
            m_window.reset();
            return;
        }
        bindGLRendererToWindow(m_window.get());
        m_window->setClearColor(0, 0, 0, 1);
        m_window->setWorldView(0, 0, 0, 1, true);
    }
    ~GlTestWindow()
    {
        m_window.reset();
        rendererKind = m_previousKind;
    }

    explicit operator bool() const { return m_window != nullptr; }
    KWindowGL* operator->() const { return m_window.get(); }
    KWindowGL* get() const { return m_window.get(); }

    // The drawn area, top row first, as ARGB words.
    std::vector<uint32_t> read() const
    {
        std::vector<uint32_t> pixels;
        int w = 0, h = 0;
        m_window->readDrawnArea(pixels, w, h);
        return pixels;
    }
    uint32_t pixel(const std::vector<uint32_t>& pixels, int x, int y) const
    {
        return pixels[static_cast<size_t>(y) * static_cast<size_t>(m_window->getActualWidth()) +
                      static_cast<size_t>(x)];
    }

private:
    std::unique_ptr<KWindowGL> m_window;
    int m_previousKind = -1;
};

// Skips the test when no OpenGL window can be made here (fails under CI=true).
#define REQUIRE_GL_WINDOW(window)                                                                                 \
    do {                                                                                                          \
        if (!(window))                                                                                            \
            HO_SKIP_WITHOUT_TOOL() << "no OpenGL context on this machine";                                        \
    } while (0)

// Channels of an ARGB word.
inline int channelA(uint32_t p) { return int(p >> 24); }
inline int channelR(uint32_t p) { return int((p >> 16) & 0xFF); }
inline int channelG(uint32_t p) { return int((p >> 8) & 0xFF); }
inline int channelB(uint32_t p) { return int(p & 0xFF); }
// The largest difference of the colour channels (alpha left out).
inline int colourDistance(uint32_t a, uint32_t b)
{
    int d = 0;
    for (int shift = 0; shift < 24; shift += 8) {
        const int x = int((a >> shift) & 0xFF), y = int((b >> shift) & 0xFF);
        d = std::max(d, x > y ? x - y : y - x);
    }
    return d;
}
// Whether a pixel has the wanted colour, each channel within tolerance.
inline bool isColour(uint32_t p, uint32_t want, int tolerance = 2)
{
    return colourDistance(p, want) <= tolerance;
}
