/*
 * Drives KWindowD3D9 through creation, flips and screenshots against a fake window system and a
 * Direct3D 9 device, and reads back present parameters, log lines and the last presented frame.
 * WindowTest builds its windows through make, which plugs in a device factory with adjustable
 * limits and a clock moved by hand, so frame times and sleeps are exact and cost no real time. A
 * test sets the windowed size, creates the game window, then flips or queries it. ScreenshotTest
 * starts from a created window with a known picture in its back buffer, and the last test runs on
 * SDL instead of the fake.
 */
#include "Engine/Window/KWindowD3D9.h"

#include "Engine/Image/ImageBuffer.h"
#include "Engine/Image/KImageHandlerFactory.h"
#include "Engine/System/KLog.h"
#include "FakeWindowSystem.h"
#include "TestSupport.h"

#include <gtest/gtest.h>

#include <cstring>

using namespace platform;
using testsupport::TempDir;

namespace {

// Tests fill this in by position, so the order of the fields matters: make({256}) sets the texture
// limit alone, and make({8192, true}) also makes hardware vertex processing fail.
struct InterfaceSetup {
    uint32_t maxTexture = 8192;
    bool hardwareFails = false;
    uint64_t videoMemory = 0; // 0: the device's default budget
};

class WindowTest : public ::testing::Test {
protected:
    // The early log buffer outlives a single test, so it is emptied on both sides of each one;
    // otherwise logHas could find a line that an earlier test wrote.
    void SetUp() override { logReset(); }
    void TearDown() override { logReset(); }

    std::unique_ptr<KWindowD3D9> make(InterfaceSetup setup = {})
    {
        // setup is captured by value: it is a parameter of make, and a reference would dangle if
        // the factory ran after make returned.
        auto window = std::make_unique<KWindowD3D9>(&system, [setup](uint32_t sdk) {
            auto d3d = createD3D9Interface(sdk);
            if (d3d) {
                d3d->caps().maxTextureWidth = setup.maxTexture;
                d3d->caps().maxTextureHeight = setup.maxTexture;
                d3d->setHardwareVertexProcessingFails(setup.hardwareFails);
            }
            return d3d;
        });
        // The sleep function only moves clock forward. A capped flip therefore finishes at once,
        // and the length of its sleep can be read as the difference between two values of clock.
        window->setFrameClock([this] { return clock; }, [this](int ms) { clock += ms; });
        return window;
    }

    bool logHas(const char* text) { return logEarlyBuffer().find(text) != std::string::npos; }

    FakeWindowSystem system;
    int clock = 1000;
};

TEST_F(WindowTest, WindowedCreationFillsThePresentParameters)
{
    auto w = make();
    w->setWindowedSize(640, 480);
    ASSERT_TRUE(w->createGameWindow(640, 480, 32, true, "Game"));
    const D3D9PresentParameters& p = w->getPresentParameters();
    EXPECT_EQ(p.backBufferWidth, 640u);
    EXPECT_EQ(p.backBufferHeight, 480u);
    EXPECT_EQ(p.backBufferFormat, D3D9Format::X8R8G8B8);
    EXPECT_EQ(p.backBufferCount, 1u);
    EXPECT_EQ(p.swapEffect, D3D9SwapEffect::Discard);
    EXPECT_TRUE(p.windowed);
    EXPECT_TRUE(p.enableAutoDepthStencil);
    EXPECT_EQ(p.autoDepthStencilFormat, D3D9Format::D24S8);
    EXPECT_EQ(p.flags, kD3D9PresentFlagLockableBackBuffer);
    EXPECT_EQ(p.presentationInterval, kD3D9PresentIntervalOne);
    EXPECT_EQ(w->getDepth(), 32);
    EXPECT_EQ(w->getActualWidth(), 640);
    EXPECT_EQ(getGameWindow(), w.get());
    EXPECT_TRUE(w->isSceneBegun());
    EXPECT_TRUE(logHas("D3D9: creating 640x480 game window (windowed mode)"));
    EXPECT_TRUE(logHas("D3D9: device created successfully"));
    EXPECT_TRUE(logHas("D3D9: display adapter uses hardware vertex processing"));
    EXPECT_TRUE(logHas("D3D9: non-square textures are supported"));
    EXPECT_TRUE(logHas("D3D9: display adapter supports 8192x8192 textures"));
    EXPECT_TRUE(logHas("D3D9: DXT5 textures are supported"));
    EXPECT_TRUE(logHas("D3D9: DXT1 render targets are NOT supported"));
    EXPECT_TRUE(logHas("D3D9: game window successfully created, actual size is 640x480"));
    // The two black start-up frames.
    EXPECT_EQ(system.frames, 2);
    ASSERT_FALSE(system.lastFrame.empty());
    EXPECT_EQ(system.lastFrame[0] & 0xFFFFFF, 0u);
    w.reset();
    EXPECT_EQ(getGameWindow(), nullptr);
    EXPECT_TRUE(logHas("D3D9: cleaned up"));
}

TEST_F(WindowTest, FullscreenCreationUsesTheDesktopAndCopySwap)
{
    auto w = make();
    // The requested 1024x768 is the game's size, not the display mode: the back buffer takes the
    // fake desktop's 1920x1080. The pointer rectangle has an inclusive right edge, so a width of
    // 1024 gives 1023.
    ASSERT_TRUE(w->createGameWindow(1024, 768, 32, false, "Game"));
    const D3D9PresentParameters& p = w->getPresentParameters();
    EXPECT_EQ(p.backBufferWidth, 1920u);
    EXPECT_EQ(p.backBufferHeight, 1080u);
    EXPECT_EQ(p.swapEffect, D3D9SwapEffect::Copy);
    EXPECT_FALSE(p.windowed);
    EXPECT_TRUE(logHas("DirectX: switched to fullscreen mode, 1920x1080x32"));
    EXPECT_TRUE(logHas("D3D9: switched to fullscreen mode, 1920x1080x32"));
    EXPECT_TRUE(system.confined);
    EXPECT_EQ(system.confinedRect.right, 1023);
    EXPECT_FALSE(system.screenSaverAllowed);
}

TEST_F(WindowTest, BackBufferFormatChoice)
{
    using F = D3D9Format;
    struct Case {
        int depth;
        std::vector<F> accepted;
        F expected;
    };
    // Depths 32 and 24 prefer their own format and fall back to R5G6B5. Depth 16 does not take
    // X8R8G8B8 even where that is the only format accepted. X1R5G5B5 is the last resort and is
    // returned although the predicate refuses it, so the result is not proof that the adapter
    // accepts the format.
    const Case cases[] = {
        {32, {F::X8R8G8B8, F::R5G6B5}, F::X8R8G8B8},
        {24, {F::R8G8B8, F::R5G6B5}, F::R8G8B8},
        {32, {F::R5G6B5}, F::R5G6B5},
        {32, {}, F::X1R5G5B5},
        {16, {F::X8R8G8B8, F::R5G6B5}, F::R5G6B5},
        {16, {F::X8R8G8B8}, F::X1R5G5B5},
        {-1, {F::R5G6B5}, F::R5G6B5},
    };
    for (const Case& c : cases) {
        const F got = KWindowD3D9::chooseBackBufferFormat(c.depth, [&](F f) {
            return std::find(c.accepted.begin(), c.accepted.end(), f) != c.accepted.end();
        });
        EXPECT_EQ(got, c.expected) << "depth " << c.depth;
    }
}

TEST_F(WindowTest, SmallTexturesFailTheRequirements)
{
    auto w = make({256});
    w->setWindowedSize(320, 240);
    EXPECT_FALSE(w->createGameWindow(320, 240, 32, true, "Game"));
    EXPECT_TRUE(logHas("D3D9: minimum requirement of 512x512 textures not met, ERROR"));
    EXPECT_EQ(getGameWindow(), nullptr);
    EXPECT_FALSE(system.created);

    // A device that reports no limit passes.
    logReset();
    auto w2 = make({0});
    w2->setWindowedSize(320, 240);
    EXPECT_TRUE(w2->createGameWindow(320, 240, 32, true, "Game"));
}

TEST_F(WindowTest, AGameSizeWithoutAreaIsRefused)
{
    // INT_MIN is what a design size that is not a number turns into.
    const int sizes[][2] = {{0, 768}, {1024, 0}, {-1, -1}, {INT32_MIN, INT32_MIN}};
    for (const auto& size : sizes) {
        // Each size starts with an empty log, or the line from the previous size would satisfy the
        // check.
        logReset();
        auto w = make();
        EXPECT_FALSE(w->createGameWindow(size[0], size[1], 32, false, "Game")) << size[0] << "x" << size[1];
        EXPECT_TRUE(logHas("D3D9: invalid game size")) << size[0] << "x" << size[1];
        EXPECT_EQ(getGameWindow(), nullptr);
        EXPECT_FALSE(system.created);
    }
}

TEST_F(WindowTest, TooLittleVideoMemoryFailsTheRequirements)
{
    // The software device has 512 MB.
    auto w = make();
    w->setWindowedSize(320, 240);
    // The second argument is in bytes. 2000000000 / 1048576 is 1907.35, which the log shows
    // rounded up as 1908 MB, well above the 512 MB available.
    w->setMinimumRequirements(512, 2000000000, 0);
    EXPECT_FALSE(w->createGameWindow(320, 240, 32, true, "Game"));
    EXPECT_TRUE(logHas("D3D9: minimum requirement of 1908 MB of VRAM not met, ERROR"));
    EXPECT_EQ(getGameWindow(), nullptr);
}

TEST_F(WindowTest, SoftwareVertexProcessingIsTheFallback)
{
    auto w = make({8192, true});
    w->setWindowedSize(320, 240);
    ASSERT_TRUE(w->createGameWindow(320, 240, 32, true, "Game"));
    EXPECT_TRUE(logHas("D3D9: display adapter uses software vertex processing"));
}

TEST_F(WindowTest, RenderTargetRequirementIsChecked)
{
    auto w = make();
    w->setWindowedSize(320, 240);
    w->setMinimumRequirements(512, 1024, 1);
    ASSERT_TRUE(w->createGameWindow(320, 240, 32, true, "Game"));
    EXPECT_TRUE(logHas("D3D9: render targets are supported"));
}

TEST_F(WindowTest, SmallAccessors)
{
    auto w = make();
    w->setWindowedSize(320, 240);
    ASSERT_TRUE(w->createGameWindow(320, 240, 32, true, "Game"));
    char name[8];
    // The buffer is filled with a letter first, so a zero in name[0] proves that the call wrote
    // it. A size of 1 leaves room for the terminator alone.
    std::memset(name, 'x', sizeof(name));
    w->getAdapterName(name, 1);
    EXPECT_EQ(name[0], '\0');
    // Each channel is scaled by 255 and cut, not rounded: 0.5 gives 127.5 and so 0x7F. The packed
    // order is alpha, red, green, blue from the top byte down.
    w->setClearColor(1.0f, 0.5f, 0.0f, 1.0f);
    EXPECT_EQ(w->getClearColor(), 0xFFFF7F00u);
    w->setClearColor(2.0f, 0.0f, 0.0f, 0.0f); // 510 masked to 8 bits
    EXPECT_EQ(w->getClearColor(), 0x00FE0000u);
    int mw = 0, mh = 0;
    EXPECT_TRUE(w->getMaxTextureSize(&mw, &mh));
    EXPECT_EQ(mw, 8192);
    EXPECT_GT(w->getVideoMemoryKb(), 0);
    const std::string longTitle(300, 'a');
    w->setTitle(longTitle.c_str());
    EXPECT_EQ(std::strlen(w->getTitle()), 255u);
    system.clipboard = "hello";
    ASSERT_NE(w->getClipboardText(), nullptr);
    EXPECT_STREQ(w->getClipboardText(), "hello");
    system.clipboard.clear();
    EXPECT_EQ(w->getClipboardText(), nullptr);
    EXPECT_FALSE(w->isQuitRequested());
    w->quit();
    EXPECT_TRUE(w->isQuitRequested());
    EXPECT_TRUE(system.quit);
}

TEST_F(WindowTest, FrameTimeBeforeAnyFrameAndAfterReset)
{
    auto w = make();
    w->setWindowedSize(64, 48);
    ASSERT_TRUE(w->createGameWindow(64, 48, 32, true, "Game"));
    // With no frame measured the answer is 1000 / 60, the length of a frame at 60 per second.
    EXPECT_DOUBLE_EQ(w->getFrameTime(), 16.666666666666668);
    w->flipBackBuffer(true);
    clock += 10;
    w->flipBackBuffer(true);
    EXPECT_DOUBLE_EQ(w->getFrameTime(), 5.0); // (0 + 10) / 2
    w->resetFrameTime();
    EXPECT_DOUBLE_EQ(w->getFrameTime(), 16.666666666666668);
}

TEST_F(WindowTest, FrameCapAtSixtyCarriesTheFraction)
{
    auto w = make();
    w->setWindowedSize(64, 48);
    ASSERT_TRUE(w->createGameWindow(64, 48, 32, true, "Game"));
    w->setMaxFrameRate(60);
    w->resetFrameTime();
    w->flipBackBuffer(true); // first frame: not capped
    std::vector<int> durations;
    int last = clock;
    for (int i = 0; i < 60; ++i) {
        w->flipBackBuffer(true); // the game draws in no time; the cap sleeps
        durations.push_back(clock - last);
        last = clock;
    }
    const std::vector<int> head(durations.begin(), durations.begin() + 6);
    // A frame at 60 per second lasts 16.67 ms but the clock counts whole milliseconds, so the
    // remainder is carried over. The ideal ends are 16.67, 33.33 and 50, cut to 16, 33 and 50,
    // which gives steps of 16, 17 and 17. Twenty such rounds make exactly 1000 ms.
    EXPECT_EQ(head, (std::vector<int>{16, 17, 17, 16, 17, 17}));
    int total = 0;
    for (int d : durations)
        total += d;
    EXPECT_EQ(total, 1000);
    EXPECT_NEAR(w->getFrameTime(), 16.67, 0.34);
}

TEST_F(WindowTest, FrameClockClampsLongAndBackwardFrames)
{
    auto w = make();
    w->setWindowedSize(64, 48);
    ASSERT_TRUE(w->createGameWindow(64, 48, 32, true, "Game"));
    w->setMaxFrameRate(0);
    w->flipBackBuffer(true);
    clock += 5000;
    w->flipBackBuffer(true); // counts 2000
    clock -= 100;
    w->flipBackBuffer(true); // counts 0
    EXPECT_DOUBLE_EQ(w->getFrameTime(), (0.0 + 2000.0 + 0.0) / 3.0);
}

TEST_F(WindowTest, CapIsOffForZeroAndNegativeRates)
{
    for (int rate : {0, -1}) {
        auto w = make();
        w->setWindowedSize(64, 48);
        ASSERT_TRUE(w->createGameWindow(64, 48, 32, true, "Game"));
        w->setMaxFrameRate(rate);
        w->flipBackBuffer(true);
        const int before = clock;
        // The first flip is not capped, so the second is the one that would show a sleep, as a
        // change of clock.
        w->flipBackBuffer(true);
        EXPECT_EQ(clock, before) << rate;
    }
}

TEST_F(WindowTest, BackBufferPixelConversion)
{
    struct Case {
        D3D9Format format;
        uint32_t pixel;
        uint32_t rgba; // bytes R, G, B, A
    };
    // Red sits in the lowest byte of the result: 0x00123456 has red 0x12, green 0x34 and blue 0x56
    // and becomes 0xFF563412. Alpha comes out as 0xFF whatever the source holds, even for 0x80 in
    // A8R8G8B8. Narrow channels are shifted up with zeros below, so a full 5-bit channel gives
    // 0xF8 and the 6-bit green 0xFC, not 0xFF.
    const Case cases[] = {
        {D3D9Format::X8R8G8B8, 0x00123456u, 0xFF563412u},
        {D3D9Format::A8R8G8B8, 0x80FF0000u, 0xFF0000FFu},
        {D3D9Format::R5G6B5, 0xF800u, 0xFF0000F8u},
        {D3D9Format::R5G6B5, 0x07E0u, 0xFF00FC00u},
        {D3D9Format::R5G6B5, 0x001Fu, 0xFFF80000u},
        {D3D9Format::X1R5G5B5, 0x7C00u, 0xFF0000F8u},
        {D3D9Format::A1R5G5B5, 0x83E0u, 0xFF00F800u},
        {D3D9Format::X1R5G5B5, 0x001Fu, 0xFFF80000u},
    };
    for (const Case& c : cases)
        EXPECT_EQ(backBufferPixelToRgba(c.format, c.pixel), c.rgba) << std::hex << c.pixel;
}

// Prepares the picture by clearing the back buffer and does not flip afterwards: with the Discard
// swap effect, Direct3D 9 does not promise what the back buffer holds after a present, and the
// colour checks need exact pixels.
class ScreenshotTest : public WindowTest {
protected:
    std::unique_ptr<KWindowD3D9> window;

    void SetUp() override
    {
        WindowTest::SetUp();
        window = make();
        window->setWindowedSize(64, 48);
        ASSERT_TRUE(window->createGameWindow(64, 48, 32, true, "Game"));
        // A red picture with a blue top-left pixel.
        D3D9Device* d = window->getDevice();
        d->clear(0, nullptr, kD3D9ClearTarget, 0xFFFF0000u, 1.0f, 0);
        // Right and bottom are exclusive, so this rectangle covers a single pixel. Its different
        // colour reveals a saved picture that is flipped or has red and blue exchanged.
        const D3D9Rect corner{0, 0, 1, 1};
        d->clear(1, &corner, kD3D9ClearTarget, 0xFF0000FFu, 1.0f, 0);
    }
};

TEST_F(ScreenshotTest, EveryFormatIsReadableAndKeepsColours)
{
    TempDir dir;
    struct Case {
        int format;
        const char* name;
        const char* identified; // ImageMagick's name; nullptr: checked by its header
        bool encodes;           // the image codecs have an encoder for it
    };
    const Case cases[] = {
        {0, "shot.bmp", "BMP", true},  {1, "shot.jpg", "JPEG", true},  {2, "shot.tga", "TGA", true},
        {3, "shot.png", "PNG", true},  {4, "shot.gif", "GIF", false},  {5, "shot.dds", "DDS", false},
        {6, "shot.pvr", nullptr, true},
    };
    for (const Case& c : cases) {
        const std::string path = (dir / c.name).string();
        logReset();
        if (!c.encodes) {
            EXPECT_FALSE(window->saveBackBuffer(path.c_str(), c.format, 0, 0)) << c.format;
            EXPECT_TRUE(logHas(("D3D9: failed to encode image in format " + std::to_string(c.format) +
                                " for saveBackBuffer").c_str()));
            EXPECT_FALSE(std::filesystem::exists(path));
            continue;
        }
        ASSERT_TRUE(window->saveBackBuffer(path.c_str(), c.format, 0, 0)) << c.format;
        const std::string bytes = testsupport::readFile(path);
        ASSERT_FALSE(bytes.empty()) << c.format;
        if (c.identified && testsupport::haveTool("/usr/bin/identify")) {
            const std::string out = (dir / (std::string(c.name) + ".txt")).string();
            ASSERT_EQ(testsupport::runCommand("/usr/bin/identify -format '%m %w %h' " + testsupport::shellQuote(path) +
                                              " > " + testsupport::shellQuote(out)),
                      0)
                << c.format;
            const std::string got = testsupport::readFile(out);
            // BMP files are reported as "BMP3".
            EXPECT_EQ(got.substr(0, std::strlen(c.identified)), c.identified) << got;
            EXPECT_NE(got.find(" 64 48"), std::string::npos) << got;
        }
        if (c.format == 6) {
            EXPECT_EQ(bytes.substr(0, 4), std::string("PVR\x03", 4));
        }
    }
    // Indexed by format number, so the order must match. The loop skips 1 because JPEG is lossy,
    // and it reads the files that the first loop left in dir.
    const char* names[] = {"shot.bmp", "shot.jpg", "shot.tga", "shot.png"};
    // Lossless formats give the exact colours back.
    for (int format : {0, 2, 3}) {
        const std::string bytes = testsupport::readFile(dir / names[format]);
        ImageBuffer image;
        ASSERT_TRUE(image.decode(format, reinterpret_cast<const uint8_t*>(bytes.data()), bytes.size()));
        ASSERT_EQ(image.width, 64);
        // Decoded pixels are packed as alpha, red, green, blue, unlike the result of
        // backBufferPixelToRgba, so they equal the clear colours: pixel 0 is the blue corner,
        // while pixel 1 and the last one, 64 * 48 - 1 = 3071, are red.
        EXPECT_EQ(image.pixels[0], 0xFF0000FFu) << format;
        EXPECT_EQ(image.pixels[1], 0xFFFF0000u) << format;
        EXPECT_EQ(image.pixels[64 * 48 - 1], 0xFFFF0000u) << format;
    }
}

TEST_F(ScreenshotTest, ScaledScreenshot)
{
    TempDir dir;
    const std::string path = (dir / "small.png").string();
    ASSERT_TRUE(window->saveBackBuffer(path.c_str(), 3, 32, 24));
    const std::string bytes = testsupport::readFile(path);
    ImageBuffer image;
    ASSERT_TRUE(image.decode(3, reinterpret_cast<const uint8_t*>(bytes.data()), bytes.size()));
    EXPECT_EQ(image.width, 32);
    EXPECT_EQ(image.height, 24);
}

TEST_F(ScreenshotTest, UnknownFormatFails)
{
    TempDir dir;
    const std::string path = (dir / "x.bin").string();
    EXPECT_FALSE(window->saveBackBuffer(path.c_str(), 7, 0, 0));
    EXPECT_TRUE(logHas("D3D9: failed to encode image in format 7 for saveBackBuffer"));
    EXPECT_FALSE(std::filesystem::exists(path));
}

TEST_F(ScreenshotTest, PathThatCannotBeOpenedFailsAndLogs)
{
    TempDir dir;
    // The parent folders do not exist, so the file cannot be opened. Format 3 does have an
    // encoder, which leaves the path as the only reason to fail.
    const std::string path = (dir / "missing" / "folder" / "shot.png").string();
    EXPECT_FALSE(window->saveBackBuffer(path.c_str(), 3, 0, 0));
    EXPECT_TRUE(logHas("for saveBackBuffer, ERROR"));
    EXPECT_FALSE(std::filesystem::exists(path));
}

TEST_F(WindowTest, BrightnessDarkensThePresentedPicture)
{
    auto w = make();
    w->setWindowedSize(32, 32);
    ASSERT_TRUE(w->createGameWindow(32, 32, 32, true, "Game"));
    w->getDevice()->clear(0, nullptr, kD3D9ClearTarget, 0xFFFFFFFFu, 1.0f, 0);
    // Set after the drawing and before the flip, so the darkening has to show in what is
    // presented. White at half brightness is 255 * 0.5 = 127.5, and a tolerance of 2 around 128
    // accepts either rounding.
    w->setBrightness(0.5f);
    w->flipBackBuffer(true);
    ASSERT_EQ(system.lastFrame.size(), 32u * 32u);
    for (uint32_t p : {system.lastFrame[0], system.lastFrame[31 * 32 + 31]}) {
        const uint32_t red = (p >> 16) & 0xFF;
        EXPECT_NEAR(static_cast<int>(red), 128, 2);
    }
}

} // namespace

namespace {

// The real window system on SDL's dummy video driver.
TEST(WindowOverSdlTest, HeadlessWindowRunsFrames)
{
    logReset();
    // Must come before the window is created, because SDL picks its video driver from the
    // environment when video starts.
    setenv("SDL_VIDEODRIVER", "dummy", 1);
    KWindowD3D9 window;
    window.setWindowedSize(64, 48);
    ASSERT_TRUE(window.createGameWindow(64, 48, 32, true, "Game"));
    EXPECT_TRUE(window.hasFocus());
    int events = 0;
    window.setEventCallback([&](KWindowEvent*) {
        ++events;
        return true;
    });
    window.setMaxFrameRate(0);
    for (int i = 0; i < 3; ++i) {
        window.setWorldView(0, 0, 0, 1, true);
        window.flipBackBuffer(true);
    }
    EXPECT_TRUE(window.isSceneBegun());
    injectSdlClose();
    window.processEvents();
    EXPECT_TRUE(window.isQuitRequested());
    EXPECT_EQ(events, 0); // closing makes no record
}

} // namespace
