/*
 * Tests OpenGL pixel shaders of both kinds: GLSL through compileShaderFile and ARB fragment
 * programs through loadShader. The path test and the test without a window need no OpenGL. The
 * others own a 32 x 32 window and skip when the machine cannot give one; they draw a white square
 * with a shader set and read one pixel back, so the colour shows what the shader put out. Failures
 * show in the text on the standard error stream or in the log, and in a program of -1.
 */
#include "Engine/Graphics/KPixelShaderGL.h"

#include "Framework/DataFolderSupport.h"
#include "Engine/Graphics/KGraphicGL.h"
#include "Engine/System/KLog.h"
#include "Engine/Window/GlTestWindow.h"
#include "Platform/GL/GlApi.h"
#include "TestSupport.h"

#include <gtest/gtest.h>

#include <string>

namespace {

using testing::internal::CaptureStderr;
using testing::internal::GetCapturedStderr;

// Places the vertex as the fixed pipeline would and hands on texture coordinate 0 and the colour.
// The tint shader below reads gl_TexCoord[0], so its lookup depends on that line.
const char* const kVertex = "void main() {\n"
                            "  gl_Position = ftransform();\n"
                            "  gl_TexCoord[0] = gl_MultiTexCoord0;\n"
                            "  gl_FrontColor = gl_Color;\n"
                            "}\n";

TEST(KPixelShaderGLTest, DefaultVertexShaderPath)
{
    KPixelShaderGL s;
    // What follows the last slash is replaced by the default name, so a path without a slash gives
    // the bare name and one ending in a slash gets it appended.
    struct Case {
        const char* path;
        const char* expect;
    } cases[] = {
        {"data/shaders/glow.fsh", "data/shaders/default_vertex.vsh"},
        {"glow.fsh", "default_vertex.vsh"},
        {"data/", "data/default_vertex.vsh"},
        {"", "default_vertex.vsh"},
    };
    for (const Case& c : cases)
        EXPECT_EQ(s.getDefaultVertexShaderPath(c.path), c.expect) << c.path;
}

TEST(KPixelShaderGLTest, WithoutAWindowNothingIsMade)
{
    // Stops here if an earlier test left a window open, since the results below hold only without
    // one. The two setters return nothing; they just have to come back.
    ASSERT_EQ(getGLWindow(), nullptr);
    KPixelShaderGL s;
    EXPECT_FALSE(s.loadShader("a.fp"));
    EXPECT_FALSE(s.compileShaderFile("a.fsh"));
    EXPECT_EQ(s.getProgram(), -1);
    s.setLocalParameter(0, 1, 1, 1, 1);
    s.setUniform4ByName("x", 1, 1, 1, 1);
    EXPECT_EQ(s.getUniformLocation("x"), -1);
}

class KPixelShaderGLDrawTest : public testing::Test {
protected:
    void SetUp() override
    {
        if (!m_window)
            HO_SKIP_WITHOUT_TOOL() << "no OpenGL context on this machine";
        if (!m_window->getCapabilities().shaders)
            HO_SKIP_WITHOUT_TOOL() << "no shader support";
        // compileShaderFile takes its vertex shader from the fragment file's own folder, so the
        // GLSL files under sh/ need this one.
        m_data.write("sh/default_vertex.vsh", kVertex);
    }
    // Draws a white 8 x 8 square at (0, 0) with the shader set and reads
    // the pixel (4, 4).
    uint32_t drawWith(KPixelShaderGL* shader, const std::function<void()>& setParameters = {})
    {
        std::vector<uint32_t> white(64, 0xFFFFFFFFu);
        KGraphicGL pic;
        EXPECT_TRUE(pic.loadPictureFromPixels(white.data(), 8, 8, true, true));
        m_window->setWorldView(0, 0, 0, 1, true);
        m_window->setPixelShader(shader);
        // Runs after the shader is set, because the window's parameter calls name no shader and
        // act on the current one.
        if (setParameters)
            setParameters();
        pic.blitRect(0, 0, 8, 8, 0, 0);
        m_window->setPixelShader(nullptr);
        return m_window.pixel(m_window.read(), 4, 4);
    }

    GlTestWindow m_window{32, 32};
    testsupport::ScopedDataFolder m_data;
};

TEST_F(KPixelShaderGLDrawTest, GlslProgramDrawsWithUniformsAndSampler)
{
    m_data.write("sh/tint.fsh", "uniform vec4 tint;\n"
                                "uniform sampler2D picture;\n"
                                "void main() { gl_FragColor = tint * texture2D(picture, gl_TexCoord[0].xy); }\n");
    KPixelShaderGL s;
    ASSERT_TRUE(s.compileShaderFile(m_data.data("sh/tint.fsh").c_str()));
    EXPECT_TRUE(s.isGlsl());
    // A linked program gives locations for the uniforms it uses, and tint is used; an unknown name
    // gives -1.
    EXPECT_GE(s.getUniformLocation("tint"), 0);
    EXPECT_EQ(s.getUniformLocation("nothing"), -1);
    const uint32_t p = drawWith(&s, [&] {
        m_window->setShaderUniform4ByName("tint", 0, 1, 0, 1);
        m_window->setShaderSamplerByName("picture", 0);
    });
    EXPECT_LE(colourDistance(p, 0xFF00FF00u), 1);
    // Without the shader the picture is white again.
    EXPECT_LE(colourDistance(drawWith(nullptr), 0xFFFFFFFFu), 1);
    s.freeShader();
    EXPECT_EQ(s.getProgram(), -1);
}

TEST_F(KPixelShaderGLDrawTest, CompileAndLinkFailuresAreReported)
{
    m_data.write("sh/broken.fsh", "void main() { gl_FragColor = ; }\n");
    // Compiles, but a program without main does not link.
    m_data.write("sh/nomain.fsh", "void helper() { gl_FragColor = vec4(1.0); }\n");
    m_data.write("lone/x.fsh", "void main() { gl_FragColor = vec4(1.0); }\n");
    // lone/ holds no default_vertex.vsh and sh/none.fsh does not exist: whichever half of the pair
    // is missing, the message is the same, as it is for a path leading out of the data.
    struct Case {
        std::string path;
        const char* message;
    } cases[] = {
        {m_data.data("sh/broken.fsh"), "GLSL fragment error"},
        {m_data.data("sh/nomain.fsh"), "GLSL link error"},
        {m_data.data("lone/x.fsh"), "GLSL error\nCannot load vertex and fragment shaders"},
        {m_data.data("sh/none.fsh"), "GLSL error\nCannot load vertex and fragment shaders"},
        {"../sh/x.fsh", "GLSL error\nCannot load vertex and fragment shaders"},
    };
    for (const Case& c : cases) {
        KPixelShaderGL s;
        CaptureStderr();
        EXPECT_FALSE(s.compileShaderFile(c.path.c_str())) << c.path;
        const std::string err = GetCapturedStderr();
        EXPECT_NE(err.find(c.path + ": " + c.message), std::string::npos) << err;
        EXPECT_EQ(s.getProgram(), -1);
    }
    // Binary bytes where the text belongs: the log names the file, once.
    logReset();
    // The length is given because the zero byte would end the literal: "void main() {" is 13
    // characters, so the zero sits at offset 13 and the two bytes after it make 16.
    m_data.write("sh/noise.fsh", std::string("void main() {\0\x07\x01", 16));
    const std::string noise = m_data.data("sh/noise.fsh");
    for (int load = 0; load < 2; ++load) {
        KPixelShaderGL s;
        CaptureStderr();
        EXPECT_FALSE(s.compileShaderFile(noise.c_str()));
        GetCapturedStderr();
    }
    const std::string damaged = "Data: the file '" + noise + "' is damaged: it holds binary data where text is " +
                                "expected (the byte 0x00 at offset 13)\n";
    const std::string log = logEarlyBuffer();
    EXPECT_NE(log.find(damaged), std::string::npos) << log;
    // First and last match at the same place means the line stands there once, although the file
    // was loaded twice.
    EXPECT_EQ(log.find(damaged), log.rfind(damaged)) << log;
    // A failed shader set on the window changes nothing.
    KPixelShaderGL empty;
    EXPECT_LE(colourDistance(drawWith(&empty), 0xFFFFFFFFu), 1);
}

TEST_F(KPixelShaderGLDrawTest, FragmentProgramWithLocalParameter)
{
    // SetUp asked only for shader support; ARB fragment programs are a capability of their own.
    if (!platform::glCapabilities().fragmentPrograms)
        HO_SKIP_WITHOUT_TOOL() << "no ARB fragment programs";
    m_data.write("sh/local.fp", "!!ARBfp1.0\nPARAM c = program.local[2];\nMOV result.color, c;\nEND\n");
    m_data.write("sh/bad.fp", "!!ARBfp1.0\nMOV result.color, nothing;\nEND\n");
    m_data.write("sh/empty.fp", "");
    KPixelShaderGL s;
    ASSERT_TRUE(s.loadShader(m_data.data("sh/local.fp").c_str()));
    EXPECT_FALSE(s.isGlsl());
    // Local parameter 2 becomes (0, 0, 1, 1), which the program copies to its output: opaque blue,
    // 0xFF0000FF.
    const uint32_t p = drawWith(&s, [&] { m_window->setPixelShaderConstant(2, 0, 0, 1, 1); });
    EXPECT_LE(colourDistance(p, 0xFF0000FFu), 1);

    KPixelShaderGL bad;
    CaptureStderr();
    EXPECT_FALSE(bad.loadShader(m_data.data("sh/bad.fp").c_str()));
    EXPECT_NE(GetCapturedStderr().find("fragment program error"), std::string::npos);
    EXPECT_EQ(bad.getProgram(), -1);
    EXPECT_FALSE(bad.loadShader(m_data.data("sh/empty.fp").c_str()));
    EXPECT_FALSE(bad.loadShader("/etc/hostname"));
}

} // namespace
