/*
 * Checks how a texture cut from an atlas page finds its entry, keeps its page referenced and turns
 * coordinates of the full picture into coordinates on the page. The fixture reads one small atlas
 * from a map text and hands it to a resource manager; a test then takes a texture by name, and its
 * first retain binds it to the entry. Rectangles go through clipToTrim, and quads for drawing go
 * through batchStretchAlphaRectFx into a recording batch. The atlas has to be attached before a
 * texture is bound and detached before it is deleted.
 */
#include "Framework/HoAtlasTexture.h"

#include <array>
#include <cmath>
#include <memory>
#include <string>

#include <gtest/gtest.h>

#include "Engine/System/KLog.h"
#include "Engine/System/KSystem.h"
#include "Framework/HoAtlas.h"
#include "Framework/HoResourceManager.h"
#include "Framework/HoStringTable.h"
#include "Framework/KVector2.h"
#include "TextureTestSupport.h"

using namespace testsupport;
using namespace texturetest;

namespace {

// The entry of the worked examples: full size 100 x 50, trims left 2, top 3,
// right 4, bottom 5, packed at (10, 20) on page 1; "plain" has no trims;
// "nopage" names page 0 and "farpage" a page the atlas does not have. No page
// file exists, so the textures bind without a surface.
class HoAtlasTextureTest : public ::testing::Test {
protected:
    void SetUp() override { useMap("scale=1\n"); }

    // Replaces the atlas with one read from the common entries, with the extra lines put in front
    // of them. A texture bound earlier would still refer to the old atlas, so a test that needs
    // another map calls this before bound().
    void useMap(const std::string& extra)
    {
        // The manager keeps a pointer to the list, so it has to let go of it before the atlases
        // are deleted.
        if (manager)
            manager->setAtlasList(nullptr);
        deleteAtlasList(atlases);
        auto* atlas = new HoAtlas(gameStringTable().internString("test"), manager.get());
        atlas->readMapText(("pages=1\nformat=png\n" + extra +
                            "trimmed=10,20,94,42,1:2,3,4,5\n"
                            "plain=30,40,16,8,1\n"
                            "nopage=0,0,4,4,0\n"
                            "farpage=0,0,4,4,7\n")
                               .c_str(),
                           "test.map");
        atlases.append(atlas);
        manager->setAtlasList(&atlases);
    }

    void TearDown() override
    {
        // A test may leave a batch installed that lived on its own stack; taking it out here keeps
        // later tests from drawing into it.
        setTextureRenderBatch(nullptr);
        manager->setAtlasList(nullptr);
        deleteAtlasList(atlases);
    }

    // Returns the texture with one reference taken, which the test gives back with release. The
    // retain is the step that binds it to its entry and page.
    HoAtlasTexture* bound(const char* name)
    {
        HoAtlasTexture* texture = manager->getAtlasTexture(name);
        manager->retain(texture);
        return texture;
    }

    std::unique_ptr<HoResourceManager> manager = std::make_unique<HoResourceManager>();
    EArray<HoAtlas*> atlases;
};

TEST_F(HoAtlasTextureTest, BindsToItsEntryAndPage)
{
    // The log is emptied first so that the missing picture line looked for below can only come
    // from this binding.
    logReset();
    HoAtlasTexture* texture = manager->getAtlasTexture("trimmed");
    EXPECT_EQ(texture->type(), kResourceAtlasTexture);
    EXPECT_EQ(texture->getReloadMode(), kReloadAlways);
    EXPECT_EQ(texture->info(), nullptr); // made unbound
    EXPECT_STREQ(texture->path(), "trimmed");
    EXPECT_NE(texture->path(), texture->name()); // a rewritable copy

    manager->retain(texture);
    ASSERT_NE(texture->info(), nullptr);
    EXPECT_EQ(texture->info(), atlases[0]->entries()[0]);
    // The position is that of the packed part, but the size is put together again with the trims:
    // 94 + 2 + 4 = 100 wide and 42 + 3 + 5 = 50 high.
    EXPECT_FLOAT_EQ(texture->x(), 10.0f);
    EXPECT_FLOAT_EQ(texture->y(), 20.0f);
    EXPECT_FLOAT_EQ(texture->width(), 100.0f); // the full, untrimmed size
    EXPECT_FLOAT_EQ(texture->height(), 50.0f);
    HoTexture* page = atlases[0]->pageTexture(1);
    EXPECT_EQ(texture->pageTexture(), page);
    EXPECT_EQ(page->referenceCount(), 1);
    EXPECT_EQ(texture->surface(), nullptr); // the page file is missing, and the log says which
    char pagePath[kSharedPathSize];
    // The page file is named after the atlas, the page number in two digits and the format in the
    // map: "test", page 1 and png give test_01.png.
    resolveDataPath("data/atlas/test_01.png", pagePath, sizeof pagePath);
    EXPECT_NE(logEarlyBuffer().find("Resource: missing picture '" + std::string(pagePath) + "'\n"),
              std::string::npos)
        << logEarlyBuffer();

    // The last release undoes the binding: the entry is forgotten, the sizes read as 0 and the
    // page gets its reference back.
    manager->release(texture);
    EXPECT_EQ(texture->info(), nullptr);
    EXPECT_EQ(texture->pageTexture(), nullptr);
    EXPECT_FLOAT_EQ(texture->width(), 0.0f);
    EXPECT_FLOAT_EQ(texture->x(), 0.0f);
    EXPECT_EQ(page->referenceCount(), 0);
}

TEST_F(HoAtlasTextureTest, EveryReloadKeepsOnePageReference)
{
    HoAtlasTexture* a = bound("trimmed");
    HoAtlasTexture* b = bound("plain");
    HoTexture* page = atlases[0]->pageTexture(1);
    EXPECT_EQ(page->referenceCount(), 2);
    // Atlas textures have the mode kReloadAlways, so each pass binds both of them again. A binding
    // that took a page reference without giving back the old one would raise the count from 2 to 4
    // in the first pass.
    for (int reload = 0; reload < 3; ++reload) {
        manager->reloadChangedFiles();
        EXPECT_EQ(page->referenceCount(), 2) << "after reload " << reload + 1;
        EXPECT_EQ(a->pageTexture(), page);
    }
    manager->release(a);
    manager->release(b);
    EXPECT_EQ(page->referenceCount(), 0); // the page unloads with its last atlas texture
}

TEST_F(HoAtlasTextureTest, PagesOutOfRangeAndUnknownNames)
{
    logReset();
    HoAtlasTexture* far = bound("farpage");
    ASSERT_NE(far->info(), nullptr); // bound to its entry, without a page
    EXPECT_EQ(far->pageTexture(), nullptr);
    EXPECT_EQ(far->surface(), nullptr);
    manager->release(far);
    // The entry was found, so the log must blame the page and not the entry: page 7 lies past the
    // single page the map declares.
    EXPECT_FALSE(logEarlyBuffer().find("No AtlasInfo for texture: farpage") != std::string::npos);
    EXPECT_NE(logEarlyBuffer().find("Resource: atlas texture 'farpage' is on page 7, which atlas 'test' does not "
                                    "have\n"),
              std::string::npos);

    // Page 0 is reported with the same message as a name that is in no atlas.
    HoAtlasTexture* noPage = bound("nopage");
    manager->release(noPage);
    EXPECT_NE(logEarlyBuffer().find("No AtlasInfo for texture: nopage"), std::string::npos);

    HoAtlasTexture* unknown = bound("not-in-any-atlas");
    EXPECT_EQ(unknown->info(), nullptr);
    EXPECT_EQ(unknown->surface(), nullptr);
    float x1 = 0, y1 = 0, x2 = 10, y2 = 10;
    // A texture without an entry has nothing to draw, and the call must say so without touching
    // the null quad.
    EXPECT_FALSE(unknown->clipToTrim(x1, y1, x2, y2, nullptr));
    manager->release(unknown);
    EXPECT_NE(logEarlyBuffer().find("No AtlasInfo for texture: not-in-any-atlas"), std::string::npos);
    logReset();
}

// One call of clipToTrim. The source is in pixels of the full picture, the mapped source in pixels
// of the page; the mapped values are not looked at when nothing is drawn.
struct RectCase {
    const char* what;
    std::array<float, 4> source;  // x1, y1, x2, y2
    std::array<float, 8> quad;    // corners TL, TR, BR, BL as x, y
    bool drawn;
    std::array<float, 4> mappedSource;
    std::array<float, 8> mappedQuad;
};

TEST_F(HoAtlasTextureTest, TrimMappingOfRectangles)
{
    // The packed part covers x 2 to 96 and y 3 to 45 of the full picture, and a point in it lies
    // on the page at x - 2 + 10 and y - 3 + 20. The whole picture is therefore cut to 2..96 and
    // read from 10..104. In the right half only 4 pixels are lost on the right, so the quad ends
    // at 46 and not at 50.
    const RectCase cases[] = {
        {"whole picture", {0, 0, 100, 50}, {0, 0, 100, 0, 100, 50, 0, 50}, true,
         {10, 20, 104, 62}, {2, 3, 96, 3, 96, 45, 2, 45}},
        {"upper half", {0, 0, 100, 25}, {0, 0, 100, 0, 100, 25, 0, 25}, true,
         {10, 20, 104, 42}, {2, 3, 96, 3, 96, 25, 2, 25}},
        {"inside the packed part", {10, 10, 20, 20}, {0, 0, 10, 0, 10, 10, 0, 10}, true,
         {18, 27, 28, 37}, {0, 0, 10, 0, 10, 10, 0, 10}},
        {"right half, into the right margin", {50, 0, 100, 50}, {0, 0, 50, 0, 50, 50, 0, 50}, true,
         {58, 20, 104, 62}, {0, 3, 46, 3, 46, 45, 0, 45}},
        {"wholly in the left trim", {0, 0, 1, 50}, {0, 0, 1, 0, 1, 50, 0, 50}, false, {}, {}},
        {"wholly in the top trim", {0, 0, 100, 2}, {0, 0, 100, 0, 100, 2, 0, 2}, false, {}, {}},
        {"wholly in the right trim", {97, 0, 100, 50}, {0, 0, 3, 0, 3, 50, 0, 50}, false, {}, {}},
        {"wholly in the bottom trim", {0, 46, 100, 50}, {0, 0, 100, 0, 100, 4, 0, 4}, false, {}, {}},
    };
    HoAtlasTexture* texture = bound("trimmed");
    for (const RectCase& c : cases) {
        // clipToTrim changes its four floats and the quad in place, so each case starts from fresh
        // copies.
        float x1 = c.source[0], y1 = c.source[1], x2 = c.source[2], y2 = c.source[3];
        KVector2 quad[4];
        for (int i = 0; i < 4; ++i)
            quad[i] = KVector2(c.quad[size_t(2 * i)], c.quad[size_t(2 * i + 1)]);
        ASSERT_EQ(texture->clipToTrim(x1, y1, x2, y2, quad), c.drawn) << c.what;
        if (!c.drawn)
            continue;
        EXPECT_FLOAT_EQ(x1, c.mappedSource[0]) << c.what;
        EXPECT_FLOAT_EQ(y1, c.mappedSource[1]) << c.what;
        EXPECT_FLOAT_EQ(x2, c.mappedSource[2]) << c.what;
        EXPECT_FLOAT_EQ(y2, c.mappedSource[3]) << c.what;
        for (int i = 0; i < 4; ++i) {
            EXPECT_FLOAT_EQ(quad[i].x, c.mappedQuad[size_t(2 * i)]) << c.what << " corner " << i;
            EXPECT_FLOAT_EQ(quad[i].y, c.mappedQuad[size_t(2 * i + 1)]) << c.what << " corner " << i;
        }
    }
    manager->release(texture);
}

TEST_F(HoAtlasTextureTest, WholePictureTrimsShrinkByTheScale)
{
    useMap("scale=2\n");
    HoAtlasTexture* texture = bound("trimmed");
    float x1 = 0, y1 = 0, x2 = 100, y2 = 50;
    // The quad is half the size of the source, as the scale of 2 asks. The source is cut in full
    // pixels, but the corners move by half the trims: left 2 / 2 = 1, top 3 / 2 = 1.5, right 50 -
    // 4 / 2 = 48, bottom 25 - 5 / 2 = 22.5.
    KVector2 quad[4] = {{0, 0}, {50, 0}, {50, 25}, {0, 25}};
    ASSERT_TRUE(texture->clipToTrim(x1, y1, x2, y2, quad));
    EXPECT_FLOAT_EQ(x2, 104.0f);
    EXPECT_FLOAT_EQ(y2, 62.0f);
    EXPECT_FLOAT_EQ(quad[0].x, 1.0f);
    EXPECT_FLOAT_EQ(quad[0].y, 1.5f);
    EXPECT_FLOAT_EQ(quad[2].x, 48.0f);
    EXPECT_FLOAT_EQ(quad[2].y, 22.5f);
    manager->release(texture);
}

TEST_F(HoAtlasTextureTest, PlainTexturesNeedNoMapping)
{
    HoTexture* plain = manager->getTexture("data/picture.png");
    float x1 = 1, y1 = 2, x2 = 3, y2 = 4;
    KVector2 quad[4] = {{5, 6}, {7, 6}, {7, 8}, {5, 8}};
    // A texture that is a whole file has no trims: the call reports something to draw and leaves
    // the rectangle and the quad as they were.
    EXPECT_TRUE(plain->clipToTrim(x1, y1, x2, y2, quad));
    EXPECT_EQ(x1, 1);
    EXPECT_EQ(y2, 4);
    EXPECT_EQ(quad[0].x, 5);

    QuadToQuadRecorder batch;
    setTextureRenderBatch(&batch);
    plain->batchStretchAlphaRectFx(0, 0, 8, 0, 8, 8, 0, 8, 1, 2, 3, 4, 5, 6, 7, 8);
    ASSERT_EQ(batch.quads.size(), 1u);
    EXPECT_EQ(batch.quads[0], (std::array<float, 16>{0, 0, 8, 0, 8, 8, 0, 8, 1, 2, 3, 4, 5, 6, 7, 8}));
}

// One quad as the batch receives it: eight source values, then eight destination values. An entry
// that draws nothing must add no quad at all.
struct QuadCase {
    const char* what;
    const char* entry;
    std::array<float, 16> in;  // source corners then destination corners (TL, TR, BR, BL)
    bool drawn;
    std::array<float, 16> out;
};

TEST_F(HoAtlasTextureTest, TrimMappingOfQuadsForTheBatch)
{
    // The trimmed rows give the same numbers as the rectangle test, written out per corner. The
    // plain entry is only moved by its place on the page, (30, 40), and its destination stays the
    // same.
    const QuadCase cases[] = {
        {"whole picture", "trimmed",
         {0, 0, 100, 0, 100, 50, 0, 50, 0, 0, 100, 0, 100, 50, 0, 50}, true,
         {10, 20, 104, 20, 104, 62, 10, 62, 2, 3, 96, 3, 96, 45, 2, 45}},
        {"upper half", "trimmed",
         {0, 0, 100, 0, 100, 25, 0, 25, 0, 0, 100, 0, 100, 25, 0, 25}, true,
         {10, 20, 104, 20, 104, 42, 10, 42, 2, 3, 96, 3, 96, 25, 2, 25}},
        {"untrimmed entry: offset only", "plain",
         {0, 0, 16, 0, 16, 8, 0, 8, 5, 5, 21, 5, 21, 13, 5, 13}, true,
         {30, 40, 46, 40, 46, 48, 30, 48, 5, 5, 21, 5, 21, 13, 5, 13}},
        {"left trim only", "trimmed",
         {0, 0, 1, 0, 1, 50, 0, 50, 0, 0, 1, 0, 1, 50, 0, 50}, false, {}},
        {"bottom trim only", "trimmed",
         {0, 46, 100, 46, 100, 50, 0, 50, 0, 0, 100, 0, 100, 4, 0, 4}, false, {}},
        {"no entry", "not-in-any-atlas",
         {0, 0, 1, 0, 1, 1, 0, 1, 0, 0, 1, 0, 1, 1, 0, 1}, false, {}},
    };
    for (const QuadCase& c : cases) {
        HoAtlasTexture* texture = bound(c.entry);
        QuadToQuadRecorder batch;
        setTextureRenderBatch(&batch);
        const auto& v = c.in;
        texture->batchStretchAlphaRectFx(v[0], v[1], v[2], v[3], v[4], v[5], v[6], v[7], v[8], v[9], v[10], v[11],
                                         v[12], v[13], v[14], v[15]);
        // The recorder belongs to this pass of the loop, so it is taken out before it goes out of
        // scope.
        setTextureRenderBatch(nullptr);
        ASSERT_EQ(batch.quads.size(), c.drawn ? 1u : 0u) << c.what;
        if (c.drawn) {
            for (size_t i = 0; i < 16; ++i)
                EXPECT_FLOAT_EQ(batch.quads[0][i], c.out[i]) << c.what << " value " << i;
        }
        manager->release(texture);
    }
}

TEST_F(HoAtlasTextureTest, DegenerateSourceQuadsStayFinite)
{
    // The top edge of the source has no width while the bottom edge reaches
    // into the picture: the moved corner must stay a number.
    HoAtlasTexture* texture = bound("trimmed");
    QuadToQuadRecorder batch;
    setTextureRenderBatch(&batch);
    // The top edge runs from x = 1 to x = 1, left of the trim at 2, so a share of its length would
    // be divided by 1 - 1 = 0. The test asks only for finite values and not for particular ones.
    texture->batchStretchAlphaRectFx(1, 10, 1, 10, 60, 30, 0, 30, 0, 0, 10, 0, 10, 10, 0, 10);
    ASSERT_EQ(batch.quads.size(), 1u);
    for (float value : batch.quads[0])
        EXPECT_TRUE(std::isfinite(value)) << "the mapped quad must stay finite";
    manager->release(texture);
}

} // namespace
