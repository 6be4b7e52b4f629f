#include "Platform/GL/GlWindow.h"

#include "Platform/GL/GlApi.h"
#include "TestSupport.h"

#include <gtest/gtest.h>

#include <string>

namespace {

TEST(GlWindowTest, MakesAContextAndLoadsTheTable)
{
    std::string error;
    auto window = platform::GlWindow::create("gl", 48, 32, false, true, &error);
    if (!window)
        HO_SKIP_WITHOUT_TOOL() << "no OpenGL context: " << error;
    int w = 0, h = 0;
    window->drawableSize(w, h);
    EXPECT_EQ(w, 48);
    EXPECT_EQ(h, 32);
    EXPECT_NE(std::string(window->driverName()), "dummy");
    const platform::gl::Api& api = platform::glApi();
    ASSERT_NE(api.Clear, nullptr);
    ASSERT_NE(api.DrawArrays, nullptr);
    EXPECT_NE(api.GetString(platform::gl::VERSION), nullptr);
    // Without a window manager (Xvfb) no window gets the focus; without a
    // display a shown window counts as focused.
    if (std::string(window->driverName()) == "offscreen") {
        EXPECT_TRUE(window->hasFocus());
    }

    // Draw, read back, swap.
    api.ClearColor(1, 0, 0, 1);
    api.Clear(platform::gl::COLOR_BUFFER_BIT);
    uint32_t pixel = 0;
    api.ReadPixels(0, 0, 1, 1, platform::gl::BGRA, platform::gl::UNSIGNED_INT_8_8_8_8_REV, &pixel);
    EXPECT_EQ(pixel, 0xFFFF0000u);
    window->swapBuffers();
    platform::GlWindowEvent event;
    while (window->pollEvent(event)) {
    }
    EXPECT_EQ(event.kind, platform::GlWindowEvent::None);
}

TEST(GlWindowTest, ExtensionNamesMatchWholeWords)
{
    auto window = platform::GlWindow::create("gl", 16, 16, false, false);
    if (!window)
        HO_SKIP_WITHOUT_TOOL() << "no OpenGL context";
    EXPECT_TRUE(platform::glHasExtension("GL_ARB_multitexture"));
    // A prefix of a listed name is not a name.
    EXPECT_FALSE(platform::glHasExtension("GL_ARB_multi"));
    EXPECT_FALSE(platform::glHasExtension(""));
    EXPECT_FALSE(platform::glHasExtension(nullptr));
    const auto& caps = platform::glCapabilities();
    EXPECT_TRUE(caps.framebufferObjects);
    EXPECT_TRUE(caps.glsl);
    EXPECT_GE(caps.stencilBits, 8);
}

TEST(GlWindowTest, WithoutAContextTheTableStaysEmpty)
{
    // No window: nothing is current on this thread.
    EXPECT_FALSE(platform::loadGlFunctions());
    EXPECT_EQ(platform::glApi().Clear, nullptr);
}

} // namespace
