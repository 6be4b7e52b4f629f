// The demo's element shaders: the HLSL glow and the sepia byte code draw on
// the Direct3D 9 software device, and their GLSL twins on the OpenGL
// renderer, each matching the colour worked out by hand.

#include "D3D9GraphicsFixture.h"
#include "Engine/Graphics/KGraphicD3D9.h"
#include "Engine/Graphics/KGraphicGL.h"
#include "Engine/Graphics/KPixelShaderD3D9.h"
#include "Engine/Graphics/KPixelShaderGL.h"
#include "Engine/Window/GlTestWindow.h"
#include "Framework/DataFolderSupport.h"
#include "TestSupport.h"

#include <gtest/gtest.h>

#include <cmath>
#include <fstream>
#include <sstream>

namespace {

constexpr uint32_t kPicture = 0xFF4080C0u;
// The description's parameters: tint (1, 0.85, 0.5, 0.6), pulse at time 2.
constexpr float kTint[4] = {1.0f, 0.85f, 0.5f, 0.6f};
constexpr float kPulse = 2.0f;

// Gives the file's bytes unchanged; binary mode matters for the compiled shader. A file that
// cannot be opened gives an empty string and no error here.
std::string demoFile(const char* name)
{
    std::ifstream in(testsupport::sourceDir() / "demo/data/shaders" / name, std::ios::binary);
    std::ostringstream s;
    s << in.rdbuf();
    return s.str();
}

// lerp(picture, tint, tint.a · (0.5 + 0.5 · sin(pulse))) by channel.
uint32_t glowByHand()
{
    // sin(2) is about 0.909, so f is about 0.573. Red then goes from 64 to 64 + (255 - 64) * 0.573
    // = 173; green and blue come to 179 and 155.
    const double f = kTint[3] * (0.5 + 0.5 * std::sin(static_cast<double>(kPulse)));
    auto ch = [&](int shift, double tint) {
        const double p = ((kPicture >> shift) & 0xFF) / 255.0;
        return static_cast<uint32_t>((p + (tint - p) * f) * 255.0 + 0.5) << shift;
    };
    return 0xFF000000u | ch(16, kTint[0]) | ch(8, kTint[1]) | ch(0, kTint[2]);
}

// The sepia byte code: dot with (0.299, 0.587, 0.114) times (1.07, 0.74, 0.43), saturated.
uint32_t sepiaByHand()
{
    // The picture gives y * 255 = 19.1 + 75.1 + 21.9 = 116.2, so the channels come to 124, 86 and
    // 50, and the limit of 1 is not reached.
    const double y = 0.299 * 0x40 / 255.0 + 0.587 * 0x80 / 255.0 + 0.114 * 0xC0 / 255.0;
    auto ch = [&](int shift, double k) {
        const double v = std::min(1.0, y * k);
        return static_cast<uint32_t>(v * 255.0 + 0.5) << shift;
    };
    return 0xFF000000u | ch(16, 1.07) | ch(8, 0.74) | ch(0, 0.43);
}

// Draws the flat 8 x 8 picture over black with the given shader, or with none for null, and reads
// one pixel from its middle. As every texel has the same colour, the result does not depend on
// which one is sampled, and a blit that draws nothing shows as black.
uint32_t drawOnD3D9(gfxtest::D3D9Scene& scene, KPixelShader* shader)
{
    std::vector<uint32_t> pixels(64, kPicture);
    KGraphicD3D9 pic;
    EXPECT_TRUE(pic.loadPictureFromPixels(pixels.data(), 8, 8, true, true));
    scene.clear(0xFF000000u);
    scene.window().setPixelShader(shader);
    // Constant 0 holds the tint and constant 1 the pulse in its first component. They are set on
    // each call, for the sepia and the plain draw too, where the expected colour does not use
    // them.
    scene.window().setPixelShaderConstant(0, kTint[0], kTint[1], kTint[2], kTint[3]);
    scene.window().setPixelShaderConstant(1, kPulse, 0, 0, 0);
    pic.blitRect(0, 0, 8, 8, 0, 0);
    scene.window().setPixelShader(nullptr);
    return scene.pixel(4, 4);
}

TEST(DemoShaderTest, HlslGlowAndSepiaByteCodeDrawOnTheSoftwareDevice)
{
    gfxtest::D3D9Scene scene(32, 32);
    ASSERT_TRUE(scene.ok());
    testsupport::ScopedDataFolder data;
    data.write("data/shaders/glow.psh", demoFile("glow.psh"));
    data.write("data/shaders/sepia.pso", demoFile("sepia.pso"));
    KPixelShaderD3D9 glow, sepia;
    ASSERT_TRUE(glow.compileShaderFile(data.data("data/shaders/glow.psh").c_str())) << logEarlyBuffer();
    ASSERT_TRUE(sepia.loadShader(data.data("data/shaders/sepia.pso").c_str()));
    ASSERT_NE(sepia.deviceObject(), nullptr) << logEarlyBuffer();
    // The draw in the message runs when the check fails, not otherwise. The tolerance of 1 leaves
    // room for rounding to whole steps.
    EXPECT_TRUE(gfxtest::near(drawOnD3D9(scene, &glow), glowByHand(), 1))
        << std::hex << drawOnD3D9(scene, &glow) << " " << glowByHand();
    EXPECT_TRUE(gfxtest::near(drawOnD3D9(scene, &sepia), sepiaByHand(), 1))
        << std::hex << drawOnD3D9(scene, &sepia) << " " << sepiaByHand();
    // Without a shader the picture comes through unchanged.
    EXPECT_TRUE(gfxtest::near(drawOnD3D9(scene, nullptr), kPicture, 0));
}

TEST(DemoShaderTest, GlslTwinsOfTheGlowAndTheSepiaAgreeOnOpenGL)
{
    GlTestWindow window(32, 32);
    if (!window)
        HO_SKIP_WITHOUT_TOOL() << "no OpenGL context on this machine";
    if (!window->getCapabilities().shaders)
        HO_SKIP_WITHOUT_TOOL() << "no shader support";
    testsupport::ScopedDataFolder data;
    data.write("data/shaders/glow.fsh", demoFile("glow.fsh"));
    data.write("data/shaders/default_vertex.vsh", demoFile("default_vertex.vsh"));
    KPixelShaderGL glow;
    ASSERT_TRUE(glow.compileShaderFile(data.data("data/shaders/glow.fsh").c_str()));
    std::vector<uint32_t> pixels(64, kPicture);
    KGraphicGL pic;
    ASSERT_TRUE(pic.loadPictureFromPixels(pixels.data(), 8, 8, true, true));
    window->setWorldView(0, 0, 0, 1, true);
    window->setPixelShader(&glow);
    // The GLSL twin takes its values by name where the HLSL one takes them by constant number. The
    // shader is set first, so that they go to it.
    window->setShaderUniform4ByName("tint", kTint[0], kTint[1], kTint[2], kTint[3]);
    window->setShaderUniform4ByName("pulse", kPulse, 0, 0, 0);
    window->setShaderSamplerByName("texture", 0);
    pic.blitRect(0, 0, 8, 8, 0, 0);
    window->setPixelShader(nullptr);
    const uint32_t p = window.pixel(window.read(), 4, 4);
    EXPECT_LE(colourDistance(p, glowByHand()), 2) << std::hex << p << " " << glowByHand();

    data.write("data/shaders/sepia.fsh", demoFile("sepia.fsh"));
    KPixelShaderGL sepia;
    ASSERT_TRUE(sepia.compileShaderFile(data.data("data/shaders/sepia.fsh").c_str()));
    // The sepia lands on the same place as the glow before it, so the glow's colour would show if
    // this blit drew nothing.
    window->setPixelShader(&sepia);
    window->setShaderSamplerByName("texture", 0);
    pic.blitRect(0, 0, 8, 8, 0, 0);
    window->setPixelShader(nullptr);
    const uint32_t q = window.pixel(window.read(), 4, 4);
    EXPECT_LE(colourDistance(q, sepiaByHand()), 2) << std::hex << q << " " << sepiaByHand();
}

} // namespace
