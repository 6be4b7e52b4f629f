/*
 * Checks where HoEngine puts text, how it stacks window transforms, and when its shared batch
 * draws. The text tests hand the engine a face that draws nothing and records its calls, then
 * compare operation, coordinates, alpha and transform depth with worked values. They share the
 * global textScale, which each fixture run puts back to 1 at its end. The batch tests run an
 * engine without a game against a recorded Direct3D 9 scene and count DrawPrimitive calls, because
 * a batch is visible only by when it reaches the device.
 */
#include "Framework/HoEngine.h"

#include "Engine/Text/KTextFace.h"
#include "Engine/Window/KWindowD3D9.h"
#include "Engine/Graphics/D3D9GraphicsFixture.h"
#include "Engine/Graphics/KBatch.h"
#include "Framework/DataFolderSupport.h"
#include "Game/HoGameTestSupport.h"
#include "Framework/HoResourceManager.h"
#include "Framework/HoTexture.h"

#include <gtest/gtest.h>

#include "TestSupport.h"

#include <string>
#include <vector>

using testsupport::GameFixture;

namespace {

// One drawing call a face received: the operation, its coordinates, the
// colour set before it and the window's transform depth at that moment.
struct TextCall {
    std::string operation;
    // Numbers in the order the recording method lists them. Integer arguments are converted to
    // float, which is exact for the small whole numbers used here, so whole vectors can be
    // compared with ==.
    std::vector<float> values;
    // Only the alpha of the colour is kept; it is what tells an outline draw (0.5) from the text
    // itself (1).
    float alpha;
    int transformDepth;
};

// Gives -1 when there is no window or it is of another type, since dynamic_cast yields null in
// both cases. A real depth of 0 thus stays distinct from a missing window.
int currentTransformDepth()
{
    auto* window = dynamic_cast<KWindowD3D9*>(getGameWindow());
    return window != nullptr ? window->getTransformDepth() : -1;
}

class RecordingFace : public KTextFace {
public:
    std::vector<TextCall> calls;
    // Last colour given to setBlitColor. It starts at zero, so a draw made before any colour is
    // set is recorded with alpha 0.
    float colour[4] = {0, 0, 0, 0};
    // Answer of getMultilineHeight; a test changes it to steer where a vertically centred block
    // lands.
    int multilineHeight = 40;

    void record(const char* operation, std::vector<float> values)
    {
        // Alpha and depth are read at the moment of the call, because the engine has already
        // popped its transforms by the time a test looks at the record.
        calls.push_back({operation, std::move(values), colour[3], currentTransformDepth()});
    }

    int getDefaultEncoding() override { return 1; }
    bool hasGlyph(uint32_t) override { return true; }
    int getHeight() override { return 20; }
    float getStringWidth(const char*, float, float, int) override { return 0; }
    float getCharactersWidth(const char*, int32_t, float, float) override { return 0; }
    float getCharacterWidth(uint32_t, float) override { return 0; }
    float reserved7(uint32_t) override { return 0; }
    // Ignored on purpose of the record: the alpha comes from setBlitColor alone, so a colour
    // passed through here would not show up in calls.
    void setColor(float r, float g, float b, float a) override {}
    void setBlitColor(float r, float g, float b, float a) override
    {
        colour[0] = r;
        colour[1] = g;
        colour[2] = b;
        colour[3] = a;
    }
    void setOpacity(float) override {}
    void setAlphaMode(int) override {}
    void drawStringOnQuad(const char*, float x1, float y1, float x2, float y2, float x3, float y3, float x4,
                          float y4, float spacing, int, bool, bool, bool) override
    {
        record("quad", {x1, y1, x2, y2, x3, y3, x4, y4, spacing});
    }
    void drawNumberFromLeft(int32_t, int32_t, int32_t, float) override {}
    void drawStringFromLeft(const char*, int32_t x, int32_t y, float spacing, int) override
    {
        record("left", {float(x), float(y), spacing});
    }
    void drawNumberFromRight(int32_t, int32_t, int32_t, float) override {}
    void drawStringFromRight(const char*, int32_t, int32_t, float) override {}
    void drawNumberCentered(int32_t, int32_t, int32_t, int32_t, float) override {}
    void drawStringCentered(const char*, int32_t x1, int32_t x2, int32_t y, float spacing) override
    {
        record("centred", {float(x1), float(x2), float(y), spacing});
    }
    void drawTextBox(const char*, int32_t, int32_t, int32_t, int32_t, int32_t, int32_t, float, int32_t,
                     KTextCaretCallback, void*, int) override
    {
    }
    bool getCharacterPosition(const char*, int32_t, int32_t, int32_t, float, int32_t, int32_t&, int32_t&,
                              int) override
    {
        return false;
    }
    int32_t getCharacterAt(const char*, int32_t, int32_t, int32_t, float, int32_t, bool, int) override { return -1; }
    void drawNumberFromLeftF(int32_t, float, float, float, float) override {}
    void drawStringFromLeftF(const char*, float, float, float, float, int) override {}
    void drawNumberFromRightF(int32_t, float, float, float) override {}
    void drawStringFromRightF(const char*, float, float, float) override {}
    void drawNumberCenteredF(int32_t, float, float, float, float) override {}
    void drawStringCenteredF(const char*, float, float, float, float) override {}
    void drawTextBoxF(const char*, float x1, float y1, float x2, float y2, float dx, float dy, float spacing,
                      int32_t caretIndex, KTextCaretCallback callback, void* userData, int) override
    {
        // The caret index is stored as a float beside the coordinates, while the two pointers go
        // to their own fields so that a test can compare them by identity. The callback is kept
        // but not called.
        record("box", {x1, y1, x2, y2, dx, dy, spacing, float(caretIndex)});
        caretUser = userData;
        caretCallback = callback;
    }
    bool getCharacterPositionF(const char*, float, float, float, float, int32_t, float&, float&, int) override
    {
        return false;
    }
    int32_t getCharacterAtF(const char*, float, float, float, float, float, bool, int) override { return -1; }
    bool hasCharacter(uint32_t) override { return true; }
    float getLineSpacing() override { return 0; }
    void setLineSpacing(float) override {}
    void setSpaceWidth(float) override {}
    void drawMultiline(const char*, int32_t shown, float left, float right, float top, int mode, float spacing,
                       float lineHeight) override
    {
        record("multiline", {float(shown), left, right, top, float(mode), spacing, lineHeight});
    }
    void drawMultiline2(const char*, int32_t shown, float left, float right, float top, int mode, float spacing,
                        float lineHeight) override
    {
        record("multiline2", {float(shown), left, right, top, float(mode), spacing, lineHeight});
    }
    int32_t getMultilineWidth(const char*, int32_t, int32_t, int32_t, int32_t, int, float, float) override
    {
        return 0;
    }
    int32_t getMultilineHeight(const char*, int32_t shown, int32_t left, int32_t right, int32_t top, int mode,
                               float spacing, float lineHeight) override
    {
        // Measuring is recorded as well, so it counts in calls.size() and its order relative to
        // the drawing can be checked.
        record("height", {float(shown), float(left), float(right), float(top), float(mode), spacing, lineHeight});
        return multilineHeight;
    }
    void drawMultilineRange(const char*, int32_t, int32_t, int32_t, int32_t, int32_t, int, int32_t, int32_t, float,
                            int32_t, KTextCaretCallback, void*, float) override
    {
    }
    bool getMultilineCharacterRect(const char*, int32_t, int32_t, int32_t, int32_t, int32_t, int, int32_t, int32_t,
                                   float, int32_t, int32_t&, int32_t&, int32_t&, int32_t&, float) override
    {
        return false;
    }
    int32_t getMultilineCharacterAt(const char*, int32_t, int32_t, int32_t, int32_t, int32_t, int, int32_t,
                                    int32_t, float, int32_t, int32_t, float) override
    {
        return -1;
    }

    void* caretUser = nullptr;
    KTextCaretCallback caretCallback = nullptr;
};

// Does nothing; only its address matters, to show that the callback reaches the face unchanged.
void caretHook(KTextFace*, void*, int, float, float, float, float) {}

const float kWhite[4] = {1, 1, 1, 1};
// Half transparent, so that its alpha differs from that of kWhite in the record.
const float kBlackOutline[4] = {0, 0, 0, 0.5f};
// Alpha 0: the engine is expected to leave out a draw in this colour.
const float kHidden[4] = {1, 1, 1, 0};

// A core over a game with its window, default design 2560 × 1536 (wide).
class HoEngineDrawTest : public ::testing::Test {
protected:
    void SetUp() override
    {
        // The package has to be mounted before the game is made, and the window created before the
        // engine is used, since the transforms are pushed on that window.
        fixture.mountPackage({{"game.xml", GameFixture::gameXml("<GameName>Draw</GameName>")},
                              {"data/content.cfg", "main=data/main\n"}});
        HoGame& game = fixture.makeGame();
        game.createWindow();
        engine = std::make_unique<HoEngine>(&game);
        window = dynamic_cast<KWindowD3D9*>(game.window());
        ASSERT_NE(window, nullptr);
        // Expected positions are written relative to W and H, so they hold for whatever design
        // size the game reports.
        W = game.getInfo().wideScreenWidth;
        H = game.getInfo().screenHeight;
    }
    void TearDown() override
    {
        // The engine was given a pointer to the fixture's game, so it goes first, while that game
        // still exists.
        engine.reset();
        // A global: a test that leaves it at 0.5 would otherwise change the expected coordinates
        // of the tests run after it.
        textScale = 1.0f;
    }

    GameFixture fixture;
    std::unique_ptr<HoEngine> engine;
    KWindowD3D9* window = nullptr;
    float W = 0, H = 0;
    RecordingFace face;
};

// ---- transform groups ----

TEST_F(HoEngineDrawTest, TransformGroupsPopTogether)
{
    // Depths are compared with the one found at the start, so the test does not depend on what the
    // window had pushed already.
    const int base = window->getTransformDepth();
    engine->pushTranslation(10, 20);
    engine->pushRotation(30);
    engine->pushScaling(2, 2);
    EXPECT_EQ(window->getTransformDepth(), base + 3);
    EXPECT_EQ(engine->transformGroupCount(), 3);
    // One pop removes one group. Each push above opened a group of its own with one transform, so
    // the depth goes from base + 3 to base + 2.
    engine->popTransforms();
    EXPECT_EQ(window->getTransformDepth(), base + 2);
    engine->popTransforms();
    engine->popTransforms();
    EXPECT_EQ(window->getTransformDepth(), base);
    // Nothing left: popping does nothing.
    engine->popTransforms();
    EXPECT_EQ(window->getTransformDepth(), base);
    EXPECT_EQ(engine->transformGroupCount(), 0);
}

TEST_F(HoEngineDrawTest, TextScaleTransformMapsFontPixelsToDesignPixels)
{
    textScale = 0.5f;
    const int base = window->getTransformDepth();
    engine->pushTextScale();
    // The text scale takes three window transforms, and the single popTextScale below has to
    // remove all three.
    EXPECT_EQ(window->getTransformDepth(), base + 3);
    // A face position under the three transforms lands where the design
    // position lands without them: (W/2 + 50) in font pixels shows at
    // W/2 + 100. The window keeps its matrices with y pointing up.
    auto apply = [](const Matrix4& m, float x, float y, float& outX, float& outY) {
        // Row vector times matrix, with y negated on the way in because the matrices have y
        // pointing up; row 3 holds the translation.
        outX = x * m.m[0][0] - y * m.m[1][0] + m.m[3][0];
        outY = x * m.m[0][1] - y * m.m[1][1] + m.m[3][1];
    };
    float faceX, faceY, designX, designY;
    // The top entry is compared with the one at base, so any transform already in the base entry
    // acts on both points and cancels out. With scale 0.5, an offset of 50 from the centre becomes
    // 50 / 0.5 = 100, and 20 becomes 40.
    apply(window->getTransformEntry(window->getTransformDepth()), W / 2 + 50, H / 2 + 20, faceX, faceY);
    apply(window->getTransformEntry(base), W / 2 + 100, H / 2 + 40, designX, designY);
    // The two points come through different chains of float products, so a hundredth of a pixel of
    // rounding is allowed.
    EXPECT_NEAR(faceX, designX, 1e-2f);
    EXPECT_NEAR(faceY, designY, 1e-2f);
    engine->popTextScale();
    EXPECT_EQ(window->getTransformDepth(), base);
}

// ---- text ----

TEST_F(HoEngineDrawTest, TextAtScaleOneIsDrawnWhereAsked)
{
    textScale = 1.0f;
    // The face takes whole pixels here, and the fractions show the rounding to nearest: 100.4
    // becomes 100 and 200.5 becomes 201. The recorded third value is the spacing, 0.
    engine->drawText(&face, "hello", 100.4f, 200.5f, kWhite);
    ASSERT_EQ(face.calls.size(), 1u);
    EXPECT_EQ(face.calls[0].operation, "left");
    EXPECT_EQ(face.calls[0].values, (std::vector<float>{100, 201, 0}));
    EXPECT_EQ(face.calls[0].transformDepth, 0) << "no transform at text scale 1";
    // With alpha 0 the face gets no call, so the count stays at 1.
    engine->drawText(&face, "hidden", 1, 1, kHidden);
    EXPECT_EQ(face.calls.size(), 1u);
}

TEST_F(HoEngineDrawTest, TextAtHalfScaleIsMappedAroundTheCentre)
{
    textScale = 0.5f;
    // Only the distance from the screen centre is scaled: 100 * 0.5 = 50 to the right of it, while
    // y lies on the centre and stays. For a width of 2560 that is 1380 becoming 1330.
    engine->drawText(&face, "hello", W / 2 + 100, H / 2, kWhite);
    ASSERT_EQ(face.calls.size(), 1u);
    EXPECT_EQ(face.calls[0].values[0], W / 2 + 50);
    EXPECT_EQ(face.calls[0].values[1], H / 2);
    // The three transforms were active during the draw and are gone after it; a missing pop would
    // shift whatever is drawn next.
    EXPECT_EQ(face.calls[0].transformDepth, 3);
    EXPECT_EQ(window->getTransformDepth(), 0);
    EXPECT_EQ(engine->transformGroupCount(), 0);
}

TEST_F(HoEngineDrawTest, OutlinedTextDrawsTheDiagonalNeighboursFirst)
{
    // Alignment 0 is left. The outline is four copies moved by one pixel along both axes, and the
    // text comes last so that it lies on top of them.
    engine->drawTextOutlined(&face, "hi", 0, 100, 50, kBlackOutline, kWhite);
    ASSERT_EQ(face.calls.size(), 5u);
    const float expected[5][2] = {{99, 49}, {99, 51}, {101, 49}, {101, 51}, {100, 50}};
    for (int i = 0; i < 5; ++i) {
        EXPECT_EQ(face.calls[i].operation, "left");
        EXPECT_EQ(face.calls[i].values[0], expected[i][0]) << i;
        EXPECT_EQ(face.calls[i].values[1], expected[i][1]) << i;
        EXPECT_FLOAT_EQ(face.calls[i].alpha, i < 4 ? 0.5f : 1.0f);
    }

    face.calls.clear();
    // Alignment 2 is centred: the single x is passed as both edges of the span, 300 and 300, so
    // the text is centred on that point.
    engine->drawTextOutlined(&face, "hi", 2, 300, 50, kHidden, kWhite);
    ASSERT_EQ(face.calls.size(), 1u) << "an invisible outline is skipped";
    EXPECT_EQ(face.calls[0].operation, "centred");
    EXPECT_EQ(face.calls[0].values, (std::vector<float>{300, 300, 50, 0}));

    face.calls.clear();
    engine->drawTextOutlined(&face, "hi", 1, 300, 50, kBlackOutline, kWhite);
    EXPECT_TRUE(face.calls.empty()) << "only left and centred exist";
}

TEST_F(HoEngineDrawTest, BlockOutlineCoversEveryOffset)
{
    struct Case {
        int width;
        size_t outlineDraws;
    };
    // A width n draws the outline at every offset from -n to n on both axes, the middle included,
    // which is (2n + 1) squared: 9 for 1 and 25 for 2. Width 0 is raised to 1 and gives 9 too.
    const Case cases[] = {{0, 9}, {1, 9}, {2, 25}};
    for (const Case& c : cases) {
        face.calls.clear();
        engine->drawTextBlockOutlined(&face, "block", -1, 10, 210, 30, kBlackOutline, kWhite, 2.0f, c.width, true);
        // One more than the outline draws, for the text itself. The assertion also guarantees that
        // front() and back() below have something to return.
        ASSERT_EQ(face.calls.size(), c.outlineDraws + 1) << c.width;
        const TextCall& first = face.calls.front();
        const float n = c.width < 1 ? 1.0f : float(c.width);
        // Drawing starts at the top left offset. For width 2 the block 10 to 210 at height 30 is
        // first drawn from 8 to 208 at 28; both edges move together, so the line width and the
        // wrapping stay the same.
        EXPECT_EQ(first.values, (std::vector<float>{-1, 10 - n, 210 - n, 30 - n, 1, 2, -1}));
        const TextCall& text = face.calls.back();
        EXPECT_EQ(text.values, (std::vector<float>{-1, 10, 210, 30, 1, 2, -1}));
        EXPECT_FLOAT_EQ(text.alpha, 1.0f);
    }
}

TEST_F(HoEngineDrawTest, CentredBlockIsPlacedAroundItsMiddle)
{
    face.multilineHeight = 60;
    // The y given is the middle of the block: with a height of 60, the top is 300 - 60 / 2 = 270.
    // The hidden outline adds no draws, which leaves one measuring call and one drawing call.
    engine->drawTextBlockCentered(&face, "block", 7, 100, 500, 300, kHidden, kWhite, 1.0f, 1);
    ASSERT_EQ(face.calls.size(), 2u);
    EXPECT_EQ(face.calls[0].operation, "height");
    // Measured with -1 characters shown although only 7 are drawn, so the block keeps its place
    // while more of the text is revealed. Only the width matters here, hence 0 to 500 - 100 = 400.
    EXPECT_EQ(face.calls[0].values, (std::vector<float>{-1, 0, 400, 0, 2, 0, -1}));
    EXPECT_EQ(face.calls[1].operation, "multiline2");
    EXPECT_EQ(face.calls[1].values, (std::vector<float>{7, 100, 500, 270, 2, 1, -1}));
}

TEST_F(HoEngineDrawTest, QuadAndCaretTextAreMappedWithTheTextScale)
{
    textScale = 0.5f;
    // Corners as x, y pairs, starting at the screen centre. Under scale 0.5 the centre stays
    // fixed, the offset 200 becomes 100 and 100 becomes 50; the letter spacing shrinks as well,
    // from 4 to 2.
    const float corners[8] = {W / 2, H / 2, W / 2 + 200, H / 2, W / 2 + 200, H / 2 + 100, W / 2, H / 2 + 100};
    engine->drawTextOnQuad(&face, "quad", corners, 4.0f, false, true, false);
    ASSERT_EQ(face.calls.size(), 1u);
    EXPECT_EQ(face.calls[0].values, (std::vector<float>{W / 2, H / 2, W / 2 + 100, H / 2, W / 2 + 100, H / 2 + 50,
                                                        W / 2, H / 2 + 50, 2}));
    EXPECT_EQ(face.calls[0].transformDepth, 3);

    int field = 0;
    face.calls.clear();
    // The box is mapped around the centre like the quad, but 10 and 4 are plain distances and are
    // only multiplied by the scale, giving 5 and 2. The caret index 3 is a character position and
    // must stay unscaled.
    drawTextWithCaret(&face, "edit", W / 2 - 100, H / 2, W / 2 + 100, H / 2 + 40, 10, 4, 0, 3, caretHook, &field);
    ASSERT_EQ(face.calls.size(), 1u);
    EXPECT_EQ(face.calls[0].values,
              (std::vector<float>{W / 2 - 50, H / 2, W / 2 + 50, H / 2 + 20, 5, 2, 0, 3}));
    EXPECT_EQ(face.caretUser, &field);
    EXPECT_EQ(face.caretCallback, caretHook);
    EXPECT_EQ(window->getTransformDepth(), 0);
}

} // namespace

// ---- the shared batch, through the software device ----

namespace batchtest {

class HoEngineBatchTest : public ::testing::Test {
protected:
    void SetUp() override
    {
        // The pictures are made with this tool, so without it the tests are skipped. TearDown
        // still runs after a skip; resetting the empty engine pointer is harmless then.
        if (!testsupport::haveTool("/usr/bin/convert"))
            HO_SKIP_WITHOUT_TOOL() << "ImageMagick missing";
        ASSERT_TRUE(scene.ok());
        // Two separate pictures are needed, because a change of texture is one of the things that
        // closes a batch.
        ASSERT_EQ(testsupport::runCommand("/usr/bin/convert -size 8x4 xc:red red.png && "
                                          "/usr/bin/convert -size 6x6 xc:lime green.png",
                                          data.file("")),
                  0);
        // No game is needed for textures and the batch, but initBatch has to come before anything
        // is bound.
        engine = std::make_unique<HoEngine>(nullptr);
        engine->initBatch();
        ASSERT_NE(engine->getBatch(), nullptr);
        red = engine->getTexture(data.data("red.png").c_str());
        green = engine->getTexture(data.data("green.png").c_str());
        // Both are retained before their surfaces are checked, as binding works on the surface and
        // ignores a texture without one.
        engine->getResourceManager()->retain(red);
        engine->getResourceManager()->retain(green);
        ASSERT_NE(red->surface(), nullptr);
        ASSERT_NE(green->surface(), nullptr);
        // Recording starts last, so draws made during the set-up do not enter the counts.
        scene.record(true);
    }
    void TearDown() override
    {
        scene.record(false);
        engine.reset();
    }

    // Draw calls the batch sent to the device so far.
    size_t draws() { return scene.count(platform::D3D9Call::DrawPrimitive); }
    // Adds to whatever is bound; a texture has to be bound first. Position and size play no part
    // in the checks.
    void addQuad() { engine->getBatch()->blitRect(0, 0, 4, 4, 10, 10); }

    testsupport::ScopedDataFolder data;
    gfxtest::D3D9Scene scene{64, 64};
    std::unique_ptr<HoEngine> engine;
    HoTexture* red = nullptr;
    HoTexture* green = nullptr;
};

TEST_F(HoEngineBatchTest, SameTextureAndModeKeepOneBatch)
{
    engine->bindBatchTexture(red, 0);
    addQuad();
    engine->bindBatchTexture(red, 0);
    addQuad();
    EXPECT_EQ(draws(), 0u) << "nothing is drawn while the batch stays open";
    engine->flushBatch();
    ASSERT_EQ(draws(), 1u);
    // Argument 2 of DrawPrimitive is the number of primitives, here two triangles for each quad.
    EXPECT_EQ(scene.calls(platform::D3D9Call::DrawPrimitive)[0].args.at(2), 4u) << "two quads, four triangles";
    // A flush also unbinds, so a texture must be bound again before more quads are added.
    EXPECT_EQ(engine->getBoundSurface(), nullptr);
    engine->flushBatch();
    EXPECT_EQ(draws(), 1u) << "flushing an unbound batch draws nothing";
}

TEST_F(HoEngineBatchTest, AnotherTextureOrModeDrawsWhatTheBatchHolds)
{
    engine->bindBatchTexture(red, 0);
    addQuad();
    // Binding green first draws the one red quad, because a draw call can use only the texture
    // that is set at that moment.
    engine->bindBatchTexture(green, 0);
    EXPECT_EQ(draws(), 1u);
    EXPECT_EQ(engine->getBoundSurface(), green->surface());
    addQuad();
    // Only the mode changes: the quads added for the old factors are drawn
    // with them before the new factors are set.
    engine->bindBatchTexture(green, 2);
    EXPECT_EQ(draws(), 2u);
    EXPECT_EQ(engine->getBoundBlendMode(), 2);
    addQuad();
    engine->flushBatch();
    EXPECT_EQ(draws(), 3u);
}

TEST_F(HoEngineBatchTest, BindingSetsTheBlendModeFactors)
{
    struct Case {
        int mode;
        int source;
        int dest;
    };
    // Mode 7 is expected to give the same factors as mode 0, so a mode outside the known ones
    // falls back to that pair.
    const Case cases[] = {{0, 4, 5}, {1, 0, 5}, {2, 4, 1}, {3, 2, 3}, {7, 4, 5}};
    for (const Case& c : cases) {
        engine->bindBatchTexture(red, c.mode);
        // The factors are set on the surface itself, which the batch draws with. They are read
        // before the flush ends the binding.
        EXPECT_EQ(red->surface()->getSourceBlend(), c.source) << c.mode;
        EXPECT_EQ(red->surface()->getDestBlend(), c.dest) << c.mode;
        engine->flushBatch();
    }
}

TEST_F(HoEngineBatchTest, TexturesWithoutSurfaceAreNotBound)
{
    HoTexture* missing = engine->getTexture(data.data("missing.png").c_str());
    engine->getResourceManager()->retain(missing);
    engine->bindBatchTexture(red, 0);
    addQuad();
    // Neither a texture without a surface nor a null pointer disturbs the open batch: red stays
    // bound, its quad is kept and is drawn only by the flush below.
    engine->bindBatchTexture(missing, 0);
    engine->bindBatchTexture(nullptr, 0);
    EXPECT_EQ(draws(), 0u);
    EXPECT_EQ(engine->getBoundSurface(), red->surface());
    engine->flushBatch();
    EXPECT_EQ(draws(), 1u);
}

} // namespace batchtest
