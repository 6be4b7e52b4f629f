// Element shaders: the description's lines, and the demo's glow drawn
// through an element's shader on the software device.

#include <cmath>
#include <cstring>
#include <fstream>
#include <sstream>

#include <gtest/gtest.h>

#include "Engine/Graphics/D3D9GraphicsFixture.h"
#include "Engine/Graphics/KGraphicD3D9.h"
#include "Engine/Window/GlTestWindow.h"
#include "Engine/System/KLog.h"
#include "Engine/System/KRandom.h"
#include "Framework/DataFolderSupport.h"
#include "Framework/HoEngine.h"
#include "Framework/HoTexture.h"
#include "Scenes/ESceneElement.h"
#include "Scenes/HoScene.h"
#include "Scenes/HoShader.h"
#include "TestSupport.h"

namespace {

// Each row goes through parseShaderDescription for one renderer, and three results are checked:
// whether the text was accepted, the shader path kept and the number of parameters declared.
// Renderer 0 is Direct3D 9, which reads "pshader"; renderer 1 is OpenGL, which reads "pshader_gl".
TEST(HoShaderTest, DescriptionLines)
{
    struct Case {
        const char* name;
        const char* text;
        int renderer;
        bool ok;
        const char* pixelShader;
        // Counts what the parser adds itself as well: the OpenGL row has a single param line but
        // expects 2, because the sampler is added as a parameter.
        int params;
    };
    const Case cases[] = {
        {"a Direct3D 9 shader", "pshader=a.psh\nparam float2 c=0.5,0.25\n", 0, true, "a.psh", 1},
        {"a key with a space before '=' is no key", "pshader =a.psh\n", 0, false, "", 0},
        {"only the OpenGL path under Direct3D 9", "pshader_gl=a.fsh\n", 0, false, "", 0},
        {"OpenGL adds the sampler", "pshader_gl=a.fsh\nparam time t=3\n", 1, true, "a.fsh", 2},
        {"a key alone has an empty path", "pshader\n", 0, false, "", 0},
        {"unknown types declare nothing", "pshader=x\nparam colour c=1\nparam float f=2\n", 0, true, "x", 1},
        {"CR LF lines", "pshader=x\r\nparam float f=2\r\n", 0, true, "x", 1},
    };
    for (const Case& c : cases) {
        HoShaderDescription d;
        EXPECT_EQ(parseShaderDescription(c.text, c.renderer, d), c.ok) << c.name;
        // The description keeps one path per renderer, so the slot has to match the renderer the
        // text was parsed for. A rejected row expects that slot to be empty.
        EXPECT_EQ(d.pixelShader[c.renderer == 1 ? 1 : 0], c.pixelShader) << c.name;
        EXPECT_EQ(static_cast<int>(d.params.size()), c.params) << c.name;
    }
}

// Pins down how forgiving the number parsing is. Nine param lines are given and eight survive,
// since the unknown type is dropped; the positions used below therefore count without it, which
// puts the time parameter at 4 and the random one at 6.
TEST(HoShaderTest, ParameterValues)
{
    HoShaderDescription d;
    ASSERT_TRUE(parseShaderDescription("pshader=x\n"
                                       "param float2 a=0.5,0.25\n"
                                       "param float2 b=0.5, 0.25\n"
                                       "param float2 c= 1,2\n"
                                       "param float2 n=1,2\n"
                                       "param unknown u=1\n"
                                       "param time t=,\n"
                                       "param float4 f=1,2\n"
                                       "param random r=2,1\n"
                                       "param float noValue\n",
                                       0, d));
    // Fatal, because the checks below index the list up to 7.
    ASSERT_EQ(d.params.size(), 8u);
    float v[4];
    d.params[0].current(v);
    // The array v starts uninitialised, so the 0 expected in v[2] also shows that current() writes
    // past the two numbers of a float2.
    EXPECT_EQ(v[0], 0.5f);
    EXPECT_EQ(v[1], 0.25f);
    EXPECT_EQ(v[2], 0.0f);
    EXPECT_EQ(d.params[0].index, 0);
    EXPECT_EQ(d.params[1].values[1], 0.0f) << "a space after the comma gives 0";
    EXPECT_EQ(d.params[2].values[0], 0.0f) << "a space after '=' gives 0";
    EXPECT_EQ(d.params[3].name, "n=1,2") << "the name runs to the next space";
    // The numbers are still read from behind the '=' although the same text has become part of the
    // name.
    EXPECT_EQ(d.params[3].values[1], 2.0f);
    EXPECT_EQ(d.params[4].index, 4) << "the unknown type used no index";
    EXPECT_EQ(d.params[4].speed, 1.0f) << "a comma alone gives speed 1";
    // A hundred steps of 0.01 at speed 1 add up to 1. The tolerance below absorbs the rounding of
    // the repeated float additions.
    for (int i = 0; i < 100; ++i)
        d.params[4].update(0.01f, nullptr);
    EXPECT_NEAR(d.params[4].values[0], 1.0f, 1e-4f);
    EXPECT_EQ(d.params[5].values[2], -1.0f) << "missing numbers are -1";
    // A fixed seed gives the same random sequence at every run.
    seedRandom(3);
    for (int i = 0; i < 50; ++i) {
        // The bounds were declared with the larger one first (2,1); the values must still lie
        // between 1 and 2.
        d.params[6].current(v);
        EXPECT_TRUE(v[0] >= 1.0f && v[0] <= 2.0f) << v[0];
    }
    EXPECT_EQ(d.params[7].values[0], -1.0f) << "a declaration without '=' has no numbers";
}

std::string demoFile(const char* name)
{
    // Opened as binary so that byte code arrives without line-end conversion. A file that cannot
    // be opened gives an empty string and no failure here, so a test that depends on the content
    // has to check it.
    std::ifstream in(testsupport::sourceDir() / "demo/data/shaders" / name, std::ios::binary);
    std::ostringstream s;
    s << in.rdbuf();
    return s.str();
}

// A texture around a test's 8 x 8 surface.
class Texture : public HoTexture {
public:
    // Detaches the surface before the base destructor runs: the surface belongs to the test, which
    // holds it in its own unique_ptr.
    ~Texture() override { m_surface = nullptr; }
    void adopt(KGraphic* surface)
    {
        m_surface = surface;
        m_width = m_height = surface != nullptr ? 8.0f : 0.0f;
    }
};

// Queues the texture's picture at (0, 0) in the core's batch.
void queuePicture(HoEngine& engine, Texture& texture)
{
    engine.bindBatchTexture(&texture, 0);
    // The first four corners are the part of the picture to take, the last four where it goes on
    // the screen. This only queues the picture; pixels appear once the batch is flushed.
    texture.batchStretchAlphaRectFx(0, 0, 8, 0, 8, 8, 0, 8, 0, 0, 8, 0, 8, 8, 0, 8);
}

// The demo's glow over the picture colour after one second (pulse 2), as
// the shaders work it out: the colour moves toward the tint by its alpha
// times the pulse.
int glowChannel(int picture, double tint)
{
    // With a tint alpha of 0.6 and pulse 2, f is about 0.573. A red of 0x40 (64) with tint 1.0
    // moves from 0.251 to about 0.680, which gives 173.
    const double f = 0.6 * (0.5 + 0.5 * std::sin(2.0));
    return static_cast<int>((picture / 255.0 + (tint - picture / 255.0) * f) * 255.0 + 0.5);
}

class ShaderDraw : public ::testing::Test {
protected:
    void SetUp() override
    {
        // The log's early buffer is bounded: start it empty so that what
        // this test logs is kept whatever ran before.
        logReset();
        ASSERT_TRUE(scene.ok());
        engine = std::make_unique<HoEngine>(nullptr);
        engine->initBatch();
        data.write("data/shaders/glow.psh", demoFile("glow.psh"));
        data.write("data/shaders/glow.fsh", demoFile("glow.fsh"));
        // The description is written here because it must name the shader by its path in the
        // temporary folder. A pulse speed of 2 makes one second of update() give the pulse of 2
        // that glowChannel assumes.
        data.write("data/shaders/glow.shader", "pshader=" + data.data("data/shaders/glow.psh") +
                                                   "\nparam float4 tint=1,0.85,0.5,0.6\nparam time pulse=2\n");
        owner.window = &scene.window();
        element.scene = &owner;
        // 64 pixels fill the 8 x 8 picture whose size Texture::adopt assumes.
        std::vector<uint32_t> pixels(64, kPicture);
        picture = std::make_unique<KGraphicD3D9>();
        ASSERT_TRUE(picture->loadPictureFromPixels(pixels.data(), 8, 8, true, true));
        texture.adopt(picture.get());
    }
    void TearDown() override
    {
        // The batch is emptied here, while the texture, the engine and the device all still exist.
        // Members are destroyed in reverse order of declaration, so the texture would be the first
        // to go.
        texture.adopt(nullptr);
        engine->flushBatch();
    }
    void queue() { queuePicture(*engine, texture); }

    static constexpr uint32_t kPicture = 0xFF4080C0u;
    // Declared first and so destroyed last: the device outlives the engine and the picture that
    // use it.
    gfxtest::D3D9Scene scene{32, 32};
    std::unique_ptr<HoEngine> engine;
    testsupport::ScopedDataFolder data;
    HoScene owner;
    ESceneElement element;
    std::unique_ptr<KGraphicD3D9> picture;
    Texture texture;
};

// Checks both edges of the bracket. Since drawing is batched, begin() must not let the shader
// reach pictures queued earlier, and end() must not let pictures queued inside lose it, even
// though the flush comes later.
TEST_F(ShaderDraw, TheElementsShaderDrawsWhatWasQueuedBetweenBeginAndEnd)
{
    std::unique_ptr<HoShader> shader(makeElementShader(data.data("data/shaders/glow.shader").c_str(), &element));
    ASSERT_NE(shader, nullptr) << logEarlyBuffer();
    shader->update(1.0f); // pulse 2
    // Queued before begin: drawn plainly.
    scene.clear(0xFF000000u);
    queue();
    shader->begin();
    shader->end();
    engine->flushBatch();
    EXPECT_TRUE(gfxtest::near(scene.pixel(4, 4), kPicture, 0)) << std::hex << scene.pixel(4, 4);
    // Queued between begin and end: drawn through the shader.
    scene.clear(0xFF000000u);
    shader->begin();
    queue();
    shader->end();
    engine->flushBatch();
    // The shift picks out red, which the glow raises from 64 to about 173, far enough from the
    // plain colour for the tolerance of 2 not to hide a missing shader.
    EXPECT_NEAR(static_cast<int>((scene.pixel(4, 4) >> 16) & 0xFF), glowChannel(0x40, 1.0), 2)
        << std::hex << scene.pixel(4, 4);
}

TEST_F(ShaderDraw, AMissingOrBrokenDescriptionLeavesTheElementWithout)
{
    EXPECT_EQ(makeElementShader(data.data("data/shaders/none.shader").c_str(), &element), nullptr);
    EXPECT_NE(logEarlyBuffer().find("Cannot parse shader\n"), std::string::npos) << logEarlyBuffer();
    EXPECT_NE(logEarlyBuffer().find("none.shader\n"), std::string::npos) << logEarlyBuffer();
    // This description is well formed; it is the shader file it names that does not exist.
    data.write("data/shaders/broken.shader", "pshader=data/shaders/missing.psh\n");
    EXPECT_EQ(makeElementShader(data.data("data/shaders/broken.shader").c_str(), &element), nullptr);
    data.write("data/shaders/junk.shader", std::string("\x01\xff=\n=\npshader", 12));
    EXPECT_EQ(makeElementShader(data.data("data/shaders/junk.shader").c_str(), &element), nullptr);
}

// The demo's sepia byte code with the 32-bit word at `index` replaced.
std::string shaderSepiaWithWord(size_t index, uint32_t token)
{
    // The index must lie inside the 42 words of the file, as nothing checks it here. In the words
    // the test puts in, the low bits carry the register number that the log then names: 0x28 is
    // r40, 0xC8 is c200, 0x14 is s20.
    std::string code = demoFile("sepia.pso");
    std::memcpy(&code[index * 4], &token, 4);
    return code;
}

// Bytes of no format, the same at every run.
std::string shaderNoiseBytes(size_t count, uint32_t seed)
{
    std::string bytes;
    for (size_t i = 0; i < count; ++i) {
        // The unsigned multiplication wraps by definition, so the sequence is the same on every
        // platform. The byte comes from bits 23 to 30, because the low bits of such a generator
        // repeat after short periods.
        seed = seed * 1103515245u + 12345u;
        bytes += static_cast<char>(seed >> 23);
    }
    return bytes;
}

// Damaged shader files, each in a description like the demo's (byte code
// for Direct3D 9, GLSL for OpenGL): every one is named in the log with what
// is wrong, the damage word once however often the element loads, and the
// element plays on (without its shader when the Direct3D 9 one is damaged).
TEST_F(ShaderDraw, DamagedShaderFilesAreNamedInTheLog)
{
    const std::string sepia = demoFile("sepia.pso");
    // The rows below rely on this size of 42 words: 100 bytes stop after word 25, 164 drop only
    // the last word, and 166 end in the middle of one. It also catches a file that demoFile could
    // not open.
    ASSERT_EQ(sepia.size(), 168u);
    const std::string vertex = demoFile("default_vertex.vsh");
    const std::string fragment = demoFile("sepia.fsh");
    const char* const damage = "Data: the file '";
    const char* const compiler = "D3DX: Shader compilation failed with error: ";
    const char* const refused = "D3D9: pixel shader refused: ";
    // Ends before the hex digits, so a row does not depend on which byte is reported first.
    const char* const binary = "' is damaged: it holds binary data where text is expected (the byte 0x";
    // One row expects one log line. The folder "code-random" appears twice because the same
    // damaged file must produce two lines, the damage word and the compiler's message.
    struct Case {
        const char* folder;
        const char* damaged; // the file of the folder that is damaged
        std::string bytes;
        const char* before;  // the line: before + the file's path + after
        const char* after;
    };
    // sepia.pso: word 15 declares t0, 21 declares s0, 31 writes r1, 33 reads c0.
    const Case cases[] = {
        {"glsl-random", "sepia.fsh", shaderNoiseBytes(359, 1), damage, binary},
        {"vertex-random", "default_vertex.vsh", shaderNoiseBytes(118, 2), damage, binary},
        {"code-random", "sepia.pso", shaderNoiseBytes(168, 3), damage, binary},
        {"code-random", "sepia.pso", shaderNoiseBytes(168, 3), compiler, ": the source holds a NUL character"},
        {"code-cut-in-an-instruction", "sepia.pso", sepia.substr(0, 100), refused,
         ": instruction 66 runs past the end of the byte code"},
        {"code-cut-before-its-end", "sepia.pso", sepia.substr(0, 164), refused, ": byte code has no end token"},
        {"code-cut-in-a-word", "sepia.pso", sepia.substr(0, 166), refused,
         ": shader code is not a whole number of 32-bit words"},
        {"code-cut-to-its-version", "sepia.pso", sepia.substr(0, 4), refused, ": shader code is too short"},
        {"temporary-out-of-range", "sepia.pso", shaderSepiaWithWord(31, 0x800F0028u), refused,
         ": temporary r40 does not exist in ps_2_0"},
        {"constant-out-of-range", "sepia.pso", shaderSepiaWithWord(33, 0xA0E400C8u), refused,
         ": constant c200 does not exist in ps_2_0"},
        {"coordinate-out-of-range", "sepia.pso", shaderSepiaWithWord(15, 0xB00F0009u), refused,
         ": texture coordinate t9 does not exist in ps_2_0"},
        {"sampler-out-of-range", "sepia.pso", shaderSepiaWithWord(21, 0xA00F0814u), refused,
         ": sampler s20 does not exist"},
        {"code-noise-after-its-version", "sepia.pso", sepia.substr(0, 4) + shaderNoiseBytes(164, 4), refused, ": "},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.folder);
        const std::string folder = std::string("data/shaders/") + c.folder + "/";
        // Every folder gets all three files, with only the damaged one replaced, so whatever the
        // log reports comes from that file.
        for (const auto& [name, bytes] : {std::pair{"sepia.pso", sepia}, std::pair{"sepia.fsh", fragment},
                                          std::pair{"default_vertex.vsh", vertex}})
            data.write(folder + name, name == std::string(c.damaged) ? c.bytes : bytes);
        data.write(folder + "sepia.shader",
                   "pshader=" + data.data(folder + "sepia.pso") + "\npshader_gl=" + data.data(folder + "sepia.fsh"));
        // Two entries of its scene: the element plays on each time.
        const bool codeDamaged = std::string(c.damaged) == "sepia.pso";
        for (int entry = 0; entry < 2; ++entry) {
            std::unique_ptr<HoShader> shader(makeElementShader(data.data(folder + "sepia.shader").c_str(), &element));
            // Damaged GLSL must be reported without costing the element its Direct3D 9 shader;
            // only damaged byte code leaves it with none.
            EXPECT_EQ(shader == nullptr, codeDamaged);
        }
        const std::string line = c.before + data.data(folder + c.damaged) + c.after;
        // Comparing the pointers is enough, since the rows store this very pointer. Only the
        // damage word must appear exactly once after two loads; the other messages may repeat.
        if (c.before == damage)
            EXPECT_EQ(gfxtest::logCount(line.c_str()), 1) << line << "\n" << logEarlyBuffer();
        else
            EXPECT_TRUE(gfxtest::logHas(line.c_str())) << line << "\n" << logEarlyBuffer();
    }
}

// The OpenGL renderer: an element whose description names a GLSL shader
// ("pshader_gl") draws its picture through it, uniforms fed by name.
Texture* g_glPicture = nullptr;
// The draw callback is a plain function without a parameter for test data, so the picture and the
// engine reach it through these globals. They point at locals of the test below and are valid only
// while it runs.
HoEngine* g_glEngine = nullptr;

void drawGlPicture(ESceneElement*, float)
{
    queuePicture(*g_glEngine, *g_glPicture);
}

TEST(ShaderDrawGL, AnElementDrawsThroughItsGlslShader)
{
    GlTestWindow window(16, 16);
    REQUIRE_GL_WINDOW(window);
    testsupport::ScopedDataFolder data;
    data.write("data/shaders/glow.fsh", demoFile("glow.fsh"));
    // The vertex shader is taken from the fragment shader's folder.
    data.write("data/shaders/default_vertex.vsh", demoFile("default_vertex.vsh"));
    // The demo's own description, its paths moved into the test's folder.
    std::string description = demoFile("glow.shader");
    // 13 is the length of "data/shaders/". The search resumes behind the inserted path, because
    // that path can contain the searched text itself and would otherwise be found again without
    // end.
    for (size_t at = 0; (at = description.find("data/shaders/", at)) != std::string::npos;) {
        const std::string moved = data.data("data/shaders/");
        description.replace(at, 13, moved);
        at += moved.size();
    }
    data.write("data/shaders/glow.shader", description);
    HoEngine engine(nullptr);
    engine.initBatch();
    HoScene owner;
    owner.window = window.get();
    ESceneElement element;
    element.scene = &owner;
    element.visible = true;
    std::vector<uint32_t> pixels(64, 0xFF4080C0u);
    std::unique_ptr<KGraphic> picture(createGraphic());
    ASSERT_TRUE(picture->loadPictureFromPixels(pixels.data(), 8, 8, true, true));
    Texture texture;
    texture.adopt(picture.get());
    g_glPicture = &texture;
    g_glEngine = &engine;
    element.drawCallback = drawGlPicture;

    std::unique_ptr<HoShader> shader(makeElementShader(data.data("data/shaders/glow.shader").c_str(), &element));
    ASSERT_NE(shader, nullptr) << logEarlyBuffer();
    shader->update(1.0f);
    element.shader = shader.get();
    element.draw(1.0f, false, 1);
    // The element holds a plain pointer and is destroyed after the unique_ptr that owns the
    // shader, so the pointer is cleared before it can dangle.
    element.shader = nullptr;
    // Drawn after the element: the shader is gone again.
    engine.bindBatchTexture(&texture, 0);
    // Goes to the corner from (8, 8) to (16, 16), clear of the element's picture, so one read of
    // the window can compare both.
    texture.batchStretchAlphaRectFx(0, 0, 8, 0, 8, 8, 0, 8, 8, 8, 16, 8, 16, 16, 8, 16);
    // Has to come before the surface is detached, as the queued picture still needs it.
    engine.flushBatch();
    texture.adopt(nullptr);

    const std::vector<uint32_t> drawn = window.read();
    const uint32_t shaded = window.pixel(drawn, 4, 4);
    // All three channels are checked because the tint pulls them differently: red rises from 64 to
    // about 173, green from 128 to about 179, while blue falls from 192 to about 155.
    EXPECT_NEAR(channelR(shaded), glowChannel(0x40, 1.0), 2) << std::hex << shaded;
    EXPECT_NEAR(channelG(shaded), glowChannel(0x80, 0.85), 2) << std::hex << shaded;
    EXPECT_NEAR(channelB(shaded), glowChannel(0xC0, 0.5), 2) << std::hex << shaded;
    EXPECT_LE(colourDistance(window.pixel(drawn, 12, 12), 0xFF4080C0u), 1) << std::hex << window.pixel(drawn, 12, 12);
}

} // namespace
