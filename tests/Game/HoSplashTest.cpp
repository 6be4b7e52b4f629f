/*
 * Drives a splash sequence by hand-fed frame times and checks its timeline, fades, skipping,
 * placement and choice of logos. A test mounts a package of generated pictures, opens a window and
 * builds the splash, then advances it one frame at a time through step(). The position in the logo
 * list is static in HoSplash, so it outlives a single splash, and a test that builds a second one
 * resets it first.
 */
#include "Game/HoSplash.h"

#include "Game/HoGameTestSupport.h"

#include <gtest/gtest.h>

using testsupport::GameFixture;

namespace {

// The splash over a game with a window; the frame time of every update is
// the test's.
class HoSplashTest : public ::testing::Test {
protected:
    // Logos present in the package: the paths with an ImageMagick size.
    // A small design screen keeps the software device's drawing cheap.
    void start(const std::map<std::string, std::string>& pictures,
               const std::string& gameXml = "<ScreenWidth>512</ScreenWidth><ScreenHeight>384</ScreenHeight>"
                                            "<WideScreen>0</WideScreen>")
    {
        // The order matters: the splash looks for its pictures while it is constructed, so the
        // package and the window have to exist by then.
        fixture.mountPackage({{"game.xml", GameFixture::gameXml(gameXml)}}, pictures);
        HoGame& game = fixture.makeGame();
        game.setOptionNumber(kOptionFullscreen, 0.0f);
        game.createWindow();
        ASSERT_NE(game.window(), nullptr);
        splash = std::make_unique<HoSplash>(&game);
        // The lambda reads the member at each call, so step() only has to store a new value before
        // update().
        splash->setFrameTimeSource([this] { return frameTime; });
    }
    // Advances by `milliseconds` in one frame.
    void step(double milliseconds)
    {
        frameTime = milliseconds;
        splash->update();
    }
    KWindowD3D9* window() { return static_cast<KWindowD3D9*>(fixture.game->window()); }
    // The presented colour at the middle of the window, after a present.
    uint32_t presentedCentre()
    {
        window()->flipBackBuffer(false);
        return fixture.system.lastFrame[fixture.system.frameHeight / 2 * fixture.system.frameWidth +
                                        fixture.system.frameWidth / 2] &
               0xFFFFFF;
    }

    GameFixture fixture;
    // Declared after the fixture so that it is destroyed first: it was built on a pointer to the
    // fixture's game.
    std::unique_ptr<HoSplash> splash;
    double frameTime = 0.0;
};

// The map sorts by path, so its order is not the playing order. The first logo's 2:1 shape gives
// the placement test unequal margins.
const std::map<std::string, std::string> kAllLogos = {
    {"splash/splash.png", "1000x500"},
    {"data/splash/wpx.png", "64x64"},
    {"data/splash/wpx_hd.png", "64x64"},
    {"data/splash/brevane.png", "64x64"},
    {"data/splash/TarvokLogoStatic.png", "64x64"},
};

TEST_F(HoSplashTest, APressSkipsOnlyBetweenTheFades)
{
    start(kAllLogos);
    struct Case {
        double at;
        double after;
    };
    // A press at 500 ms (fade-in) or 3500 ms (fade-out) changes nothing; one at 1500 ms jumps to
    // 3000 ms, where the fade-out begins. The tolerance absorbs the little that a zero-length
    // frame still adds.
    for (Case c : {Case{500, 500}, Case{1500, 3000}, Case{3500, 3500}}) {
        HoSplash::resetLogos();
        splash = std::make_unique<HoSplash>(fixture.game.get());
        splash->setFrameTimeSource([this] { return frameTime; });
        // The button left down by the previous case must be up during the first step, so that the
        // second step sees a new press.
        fixture.system.keysDown.clear();
        step(c.at);
        fixture.system.keysDown.insert(platform::kVkLButton);
        step(0.0);
        EXPECT_NEAR(splash->getElapsed(), c.after, 0.02) << c.at;
    }
}

TEST_F(HoSplashTest, AFrameTimeOfZeroStillAdvances)
{
    start(kAllLogos);
    step(0.0);
    step(-5.0);
    EXPECT_DOUBLE_EQ(splash->getElapsed(), 0.02);
}

TEST_F(HoSplashTest, PictureIsFittedAndCentred)
{
    // The scale is the smaller of 2048/1000 and 1536/500, that is 2.048, giving 2048 x 1024. The
    // spare 512 rows are halved: top 256, bottom 1280.
    start(kAllLogos, "<WideScreen>0</WideScreen>"); // 2048 x 1536
    float x1, y1, x2, y2;
    splash->getPlacement(x1, y1, x2, y2);
    EXPECT_FLOAT_EQ(x1, 0.0f);
    EXPECT_FLOAT_EQ(y1, 256.0f);
    EXPECT_FLOAT_EQ(x2, 2048.0f);
    EXPECT_FLOAT_EQ(y2, 1280.0f);
}

TEST_F(HoSplashTest, TimelineRunsThroughTheLogos)
{
    start(kAllLogos);
    EXPECT_EQ(HoSplash::currentLogo(), 0);
    EXPECT_NE(splash->getPicture(), nullptr);
    for (int logo = 0; logo < 4; ++logo) {
        EXPECT_EQ(HoSplash::currentLogo(), logo);
        // These add up to 3900 ms, just short of a logo's 4000; the further 100 ms completes it.
        for (double time : {1000.0, 1000.0, 1000.0, 900.0})
            step(time);
        EXPECT_EQ(HoSplash::currentLogo(), logo) << "3900 ms";
        step(100.0);
        if (logo < 3) {
            EXPECT_EQ(splash->getElapsed(), 0.0) << "the next logo starts";
        }
    }
    EXPECT_EQ(HoSplash::currentLogo(), 4);
    EXPECT_EQ(splash->getPicture(), nullptr);
    EXPECT_TRUE(splash->isFinished());
}

TEST_F(HoSplashTest, FadeInFullAndFadeOut)
{
    start({{"splash/splash.png", "64x64"}});
    // #c08040 under black of alpha 1 - v.
    struct Case {
        double at;
        uint32_t colour;
    };
    // At 500 ms v is 0.5, so c0 becomes 60; at 3750 ms a quarter of the fade-out is left, so c0
    // becomes 30.
    const Case cases[] = {{500, 0x604020}, {2000, 0xc08040}, {3750, 0x302010}};
    double now = 0.0;
    for (const Case& c : cases) {
        // The cases hold absolute times, while step() takes the difference: 500, 1500, then 1750
        // ms.
        step(c.at - now);
        now = c.at;
        uint32_t colour = presentedCentre();
        for (int shift : {0, 8, 16}) {
            int got = static_cast<int>((colour >> shift) & 0xFF);
            int expected = static_cast<int>((c.colour >> shift) & 0xFF);
            EXPECT_NEAR(got, expected, 2) << c.at << " ms, channel at bit " << shift;
        }
    }
}

TEST_F(HoSplashTest, WithoutThePartnerLogoTheClearColourNeverChanges)
{
    start({{"splash/splash.png", "64x64"}, {"data/splash/brevane.png", "64x64"}});
    uint32_t clear = window()->getClearColor();
    for (int frame = 0; frame < 4; ++frame)
        step(1000.0);
    EXPECT_EQ(HoSplash::currentLogo(), 2) << "the missing logo is skipped";
    step(100.0);
    EXPECT_EQ(window()->getClearColor(), clear);
}

TEST_F(HoSplashTest, ThePartnerLogoTurnsTheClearColourBlueForGood)
{
    start(kAllLogos);
    for (int frame = 0; frame < 4; ++frame)
        step(1000.0);
    ASSERT_EQ(HoSplash::currentLogo(), 1);
    step(100.0);
    EXPECT_EQ(window()->getClearColor() & 0xFFFFFF, 0x003565u);
    // With the 100 ms already spent, the fourth step reaches 4100 ms and moves on to logo 2.
    for (int frame = 0; frame < 4; ++frame)
        step(1000.0);
    ASSERT_EQ(HoSplash::currentLogo(), 2);
    EXPECT_EQ(window()->getClearColor() & 0xFFFFFF, 0x003565u);
}

TEST_F(HoSplashTest, WithoutPicturesTheSplashEndsAfterFourSeconds)
{
    start({});
    // The index is past the last logo from the start, yet the end still waits for the full 4000
    // ms.
    EXPECT_EQ(HoSplash::currentLogo(), 4);
    EXPECT_EQ(splash->getPicture(), nullptr);
    for (double time : {1000.0, 1000.0, 1000.0, 900.0})
        step(time);
    EXPECT_FALSE(splash->isFinished());
    step(100.0);
    EXPECT_TRUE(splash->isFinished());
}

TEST_F(HoSplashTest, BrokenPictureIsSkipped)
{
    // Mounted here because start() supplies only valid pictures. Logo 0 fails to load and logo 1
    // is absent, so the constructor settles on 2.
    fixture.mountPackage({{"game.xml", GameFixture::gameXml("")}, {"splash/splash.png", "not a picture"}},
                         {{"data/splash/brevane.png", "32x32"}});
    HoGame& game = fixture.makeGame();
    game.setOptionNumber(kOptionFullscreen, 0.0f);
    game.createWindow();
    HoSplash broken(&game);
    EXPECT_EQ(HoSplash::currentLogo(), 2);
    EXPECT_NE(broken.getPicture(), nullptr);
}

TEST_F(HoSplashTest, HdListWhenHdPicturesAreOn)
{
    start(kAllLogos);
    EXPECT_STREQ(HoSplash::logoPath(1), "data/splash/wpx_hd.png");
    HoSplash::resetLogos();
    fixture.game->setOptionNumber(kOptionHdGraphics, 0.0f);
    HoSplash standard(fixture.game.get());
    EXPECT_STREQ(HoSplash::logoPath(1), "data/splash/wpx.png");
    EXPECT_STREQ(HoSplash::logoPath(3), "data/splash/TarvokLogoStatic.png");
}

} // namespace
