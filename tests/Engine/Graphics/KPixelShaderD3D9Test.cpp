/*
 * Tests Direct3D 9 pixel shaders from file to device object: loading byte code, compiling HLSL,
 * losing and remaking the object around a device reset, and the log lines of failures. Each test
 * opens its own scene, whose options say whether the device claims shader support, and writes its
 * shader files into a scoped data folder. A shader keeps its byte code apart from its device
 * object, so the code can be there without the object.
 */
#include "Engine/Graphics/KPixelShaderD3D9.h"

#include "D3D9GraphicsFixture.h"
#include "Framework/DataFolderSupport.h"
#include "Engine/System/KLog.h"

#include <gtest/gtest.h>

namespace {

using gfxtest::D3D9Scene;
using gfxtest::logCount;
using gfxtest::logHas;

gfxtest::DeviceOptions withShaders(bool on)
{
    gfxtest::DeviceOptions options;
    // The lambda copies the flag, because it runs after this function has returned. A version of 0
    // reports no pixel shaders.
    options.setup = [on](platform::D3D9Interface& d3d) { d3d.caps().pixelShaderVersion = on ? 0xFFFF0200u : 0; };
    return options;
}

// ps_2_0 byte code: def c0 = (1, 1, 1, 1); mov oC0, c0.
std::string whiteByteCode()
{
    const uint32_t tokens[] = {0xFFFF0200u, 0x05000051u, 0xA00F0000u, 0x3F800000u, 0x3F800000u, 0x3F800000u,
                               0x3F800000u, 0x02000001u, 0x800F0800u, 0xA0E40000u, 0x0000FFFFu};
    // The size is passed because the code holds zero bytes: the first token is stored as 00 02 FF
    // FF, so a plain C string would end at once. The 11 tokens give 44 bytes.
    return std::string(reinterpret_cast<const char*>(tokens), sizeof tokens);
}

TEST(KPixelShaderD3D9Test, LoadsByteCodeAndLogsSupportOnce)
{
    D3D9Scene scene(32, 32, withShaders(true));
    ASSERT_TRUE(scene.ok());
    testsupport::ScopedDataFolder data;
    data.write("ps/a.pso", whiteByteCode());
    logReset();
    // An earlier test may already have used up the once-only line; without this the count below
    // could be 0.
    KPixelShaderD3D9::resetSupportLine();
    KPixelShaderD3D9 a, b;
    EXPECT_TRUE(a.loadShader(data.data("ps/a.pso").c_str()));
    EXPECT_TRUE(b.loadShader(data.data("ps/a.pso").c_str()));
    EXPECT_NE(a.deviceObject(), nullptr);
    EXPECT_EQ(pixelShaderDeviceObject(&a), a.deviceObject());
    EXPECT_EQ(logCount("D3D9: pixel shaders are supported"), 1);

    // The window sets the device object on the device.
    scene.window().setPixelShader(&a);
    EXPECT_EQ(scene.device().getPixelShader(), a.deviceObject());
    scene.window().setPixelShader(nullptr);

    // A device reset: the object goes and comes back from the kept code.
    releasePixelShaders();
    // Releasing drops the object and keeps the code; freeShader further down drops both, which
    // leaves nothing to recreate from.
    EXPECT_EQ(a.deviceObject(), nullptr);
    recreatePixelShaders();
    EXPECT_NE(a.deviceObject(), nullptr);
    a.freeShader();
    EXPECT_EQ(a.deviceObject(), nullptr);
    EXPECT_FALSE(a.hasByteCode());
}

TEST(KPixelShaderD3D9Test, EmptyMissingAndRefusedFilesFail)
{
    D3D9Scene scene(32, 32, withShaders(true));
    ASSERT_TRUE(scene.ok());
    testsupport::ScopedDataFolder data;
    data.write("ps/empty.pso", "");
    KPixelShaderD3D9 s;
    // The device supports shaders here, so the failures come from the file: empty, absent, or
    // reached by a path out of the data folder.
    EXPECT_FALSE(s.loadShader(data.data("ps/empty.pso").c_str()));
    EXPECT_FALSE(s.loadShader(data.data("ps/none.pso").c_str()));
    EXPECT_FALSE(s.loadShader("../outside.pso"));
    EXPECT_EQ(s.deviceObject(), nullptr);
}

TEST(KPixelShaderD3D9Test, CompiledHlslComesBackAfterADeviceReset)
{
    D3D9Scene scene(32, 32, withShaders(true));
    ASSERT_TRUE(scene.ok());
    testsupport::ScopedDataFolder data;
    data.write("ps/glow.fx", "float4 tint; float4 main(float4 c : COLOR0) : COLOR { return c * tint; }");
    KPixelShaderD3D9 s;
    ASSERT_TRUE(s.compileShaderFile(data.data("ps/glow.fx").c_str())) << logEarlyBuffer();
    ASSERT_NE(s.deviceObject(), nullptr);
    releasePixelShaders();
    EXPECT_EQ(s.deviceObject(), nullptr);
    recreatePixelShaders();
    EXPECT_NE(s.deviceObject(), nullptr);
}

TEST(KPixelShaderD3D9Test, CompilingAFileOfByteCodeTakesItAsItIs)
{
    D3D9Scene scene(32, 32, withShaders(true));
    ASSERT_TRUE(scene.ok());
    testsupport::ScopedDataFolder data;
    data.write("ps/white.pso", whiteByteCode());
    std::string ps30 = whiteByteCode();
    // Tokens are stored low byte first, so byte 1 is the 02 of 0xFFFF0200; the rest of the code
    // stays as it was.
    ps30[1] = 3; // version token 0xFFFF0300
    data.write("ps/ps30.pso", ps30);
    KPixelShaderD3D9 s;
    ASSERT_TRUE(s.compileShaderFile(data.data("ps/white.pso").c_str())) << logEarlyBuffer();
    EXPECT_NE(s.deviceObject(), nullptr);
    releasePixelShaders();
    recreatePixelShaders();
    EXPECT_NE(s.deviceObject(), nullptr);
    // The device refuses what ps_2_0 does not allow; the compiler never sees it.
    logReset();
    EXPECT_FALSE(s.compileShaderFile(data.data("ps/ps30.pso").c_str()));
    // The shader still held the object made from white.pso before this call, so a failed compile
    // must drop the old object too.
    EXPECT_EQ(s.deviceObject(), nullptr);
    EXPECT_TRUE(logHas("D3D9: CreatePixelShader returned 0x8876086C, ERROR"));
    EXPECT_FALSE(logHas("D3DX: Shader compilation failed"));
}

TEST(KPixelShaderD3D9Test, RefusedCodeIsLoggedWithItsReason)
{
    D3D9Scene scene(32, 32, withShaders(true));
    ASSERT_TRUE(scene.ok());
    testsupport::ScopedDataFolder data;
    // The loop's end is a value set at run time, so the loop cannot be unrolled. Compiling passes
    // and the device refuses, which gives two log lines: the return code, then the file with the
    // reason.
    data.write("ps/loop.fx",
               "float n; float4 main() : COLOR { float4 c = 0; for (int i = 0; i < n; ++i) c += 0.1; return c; }");
    logReset();
    KPixelShaderD3D9 s;
    EXPECT_FALSE(s.compileShaderFile(data.data("ps/loop.fx").c_str()));
    EXPECT_TRUE(logHas("D3D9: CreatePixelShader returned 0x8876086C, ERROR")) << logEarlyBuffer();
    const std::string refused =
        "D3D9: pixel shader refused: " + data.data("ps/loop.fx") + ": loops are not allowed in ps_2_0";
    EXPECT_TRUE(logHas(refused.c_str())) << logEarlyBuffer();
    EXPECT_EQ(s.deviceObject(), nullptr);
}

TEST(KPixelShaderD3D9Test, ADeviceWithoutShadersKeepsTheCodeAndLogs)
{
    D3D9Scene scene(32, 32, withShaders(false));
    ASSERT_TRUE(scene.ok());
    testsupport::ScopedDataFolder data;
    data.write("ps/a.pso", "code");
    logReset();
    KPixelShaderD3D9 s;
    // Loading succeeds though no object was made: true means here that the code was kept. Whether
    // the shader can be used shows in deviceObject.
    EXPECT_TRUE(s.loadShader(data.data("ps/a.pso").c_str()));
    EXPECT_TRUE(logHas("D3D9: CreatePixelShader returned 0x8876086A, ERROR"));
    EXPECT_EQ(s.deviceObject(), nullptr);
    EXPECT_TRUE(s.hasByteCode());
}

TEST(KPixelShaderD3D9Test, CompilingFailsThroughItsLoggedPath)
{
    D3D9Scene scene(32, 32, withShaders(true));
    ASSERT_TRUE(scene.ok());
    testsupport::ScopedDataFolder data;
    data.write("ps/a.fx", "float4 main() : COLOR { return nothing; }");
    struct Case {
        std::string path;
        const char* message;
    } cases[] = {
        {data.data("ps/none.fx"), "D3DX: Shader compilation failed with error: cannot read"},
        {"../../etc/passwd", "D3DX: Shader compilation failed with error: refused shader path ../../etc/passwd"},
        {"/etc/passwd", "D3DX: Shader compilation failed with error: refused shader path /etc/passwd"},
        {data.data("ps/a.fx"), "unknown variable"},
    };
    for (const Case& c : cases) {
        // Cleared for each case, so a message left by the one before cannot pass the check.
        logReset();
        KPixelShaderD3D9 s;
        EXPECT_FALSE(s.compileShaderFile(c.path.c_str())) << c.path;
        EXPECT_TRUE(logHas(c.message)) << c.path << "\n" << logEarlyBuffer();
        EXPECT_EQ(s.deviceObject(), nullptr);
    }
}

} // namespace
