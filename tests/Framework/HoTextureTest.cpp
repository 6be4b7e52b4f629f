#include "Framework/HoTexture.h"

#include <memory>
#include <string>

#include <gtest/gtest.h>

#include "TestSupport.h"

#include "DataFolderSupport.h"
#include "Engine/Graphics/D3D9GraphicsFixture.h"
#include "Engine/Graphics/KBatch.h"
#include "Engine/Graphics/KGraphic.h"
#include "Engine/System/KLog.h"
#include "Engine/System/KSystem.h"
#include "Framework/HoAtlas.h"
#include "Framework/HoAtlasTexture.h"
#include "Framework/HoConfiguration.h"
#include "Framework/HoResourceManager.h"
#include "Framework/KVector2.h"
#include "TextureTestSupport.h"

using namespace testsupport;
using namespace texturetest;
using gfxtest::D3D9Scene;

namespace {

constexpr uint32_t kBlack = 0xFF000000u;
constexpr uint32_t kRed = 0xFFFF0000u;
constexpr uint32_t kGreen = 0xFF00FF00u;

// Runs a PIL script (Debian's python3) in a folder; the script sees
// `Image` imported.
bool runPil(const std::string& script, const std::filesystem::path& folder)
{
    writeFile(folder / "make.py", "from PIL import Image\n" + script);
    return runCommand("/usr/bin/python3 make.py", folder) == 0;
}

TEST(HoTextureTest, AtlasFormatSetting)
{
    struct Case {
        const char* text;
        int32_t code;
        const char* lowered;
    };
    const Case cases[] = {{"dds", 0, "dds"}, {"PNG", 2, "png"}, {"png", 2, "png"}, {"pvrt", 1, "pvrt"},
                          {"PKM", 3, "pkm"}, {"tga", 4, "tga"}, {"pvr", 0, "pvr"}, {"jpg", 0, "jpg"},
                          {"", 0, ""},       {"Dds ", 0, "dds "}};
    for (const Case& c : cases) {
        std::string text = c.text;
        EXPECT_EQ(atlasFormatSettingCode(text.data()), c.code) << c.text;
        EXPECT_EQ(text, c.lowered); // lower-cased in place
    }
    EXPECT_EQ(atlasFormatSettingCode(nullptr), 0);
}

TEST(HoTextureTest, ChoosesAtlasOrPlainTexture)
{
    HoResourceManager manager;
    EArray<HoAtlas*> atlases;
    auto* atlas = new HoAtlas("ui", &manager);
    atlas->readMapText("pages=1\nin_atlas=0,0,4,4,1\nlisted=4,0,4,4,1\n", "ui.map");
    atlases.append(atlas);
    HoConfiguration* plainOnly = manager.getConfiguration("tests/textures.cfg", false);
    plainOnly->readText("listed=1\n");

    struct Case {
        const char* name;
        bool atlasesOn;
        bool allowAtlas;
        int32_t type;
    };
    const Case cases[] = {
        {"in_atlas", true, true, kResourceAtlasTexture},
        {"in_atlas", false, true, kResourceTexture}, // "textures.atlas" 0: every picture from its own file
        {"in_atlas", true, false, kResourceTexture}, // the request refuses atlases
        {"listed", true, true, kResourceTexture},    // a key of "data/textures.cfg"
        {"elsewhere", true, true, kResourceTexture}, // no atlas holds it
    };
    for (const Case& c : cases) {
        HoTexture* texture = chooseTexture(&manager, &atlases, plainOnly, c.atlasesOn, c.name, c.allowAtlas);
        ASSERT_NE(texture, nullptr) << c.name;
        EXPECT_EQ(texture->type(), c.type) << c.name << " on " << c.atlasesOn << " allow " << c.allowAtlas;
        EXPECT_STREQ(texture->name(), c.name);
        EXPECT_EQ(texture->referenceCount(), 0); // not retained
    }
    EXPECT_EQ(chooseTexture(&manager, &atlases, nullptr, true, "listed", true)->type(), kResourceAtlasTexture);
    EXPECT_EQ(chooseTexture(&manager, nullptr, nullptr, true, "in_atlas", true)->type(), kResourceTexture);
    EXPECT_EQ(chooseTexture(&manager, &atlases, nullptr, true, nullptr, true), nullptr);
    deleteAtlasList(atlases);
}

// A headless window on the software device, a data folder with pictures made
// by PIL, and a manager.
class HoTextureDrawTest : public ::testing::Test {
protected:
    void SetUp() override
    {
        if (!haveTool("/usr/bin/python3"))
            HO_SKIP_WITHOUT_TOOL() << "Debian's python3 missing";
        ASSERT_TRUE(scene.ok());
        ASSERT_TRUE(runPil("Image.new('RGBA', (8, 4), (255, 0, 0, 255)).save('red.png')\n"
                           "Image.new('RGBA', (6, 6), (0, 255, 0, 255)).save('green.png')\n",
                           data.file("")));
        data.setTime("red.png", 0);
        manager = std::make_unique<HoResourceManager>();
    }
    void TearDown() override
    {
        setTextureRenderBatch(nullptr);
        manager.reset();
    }

    HoTexture* texture(const char* file) { return manager->getTexture(data.data(file).c_str()); }

    ScopedDataFolder data;
    D3D9Scene scene{128, 64};
    std::unique_ptr<HoResourceManager> manager;
};

TEST_F(HoTextureDrawTest, LoadsAtFirstReferenceAndFreesAtLast)
{
    HoTexture* red = texture("red.png");
    EXPECT_EQ(red->type(), kResourceTexture);
    EXPECT_EQ(red->getReloadMode(), kReloadWhenChanged);
    EXPECT_EQ(red->surface(), nullptr);
    EXPECT_NE(red->path(), red->name()); // a rewritable copy of the name
    EXPECT_STREQ(red->path(), red->name());

    manager->retain(red);
    ASSERT_NE(red->surface(), nullptr);
    EXPECT_FLOAT_EQ(red->width(), 8.0f);
    EXPECT_FLOAT_EQ(red->height(), 4.0f);
    EXPECT_TRUE(red->surface()->getTextureQuality());
    EXPECT_EQ(red->surface()->getTextureWrap(), KGraphic::kWrapClamp);
    EXPECT_NE(red->storedTime(), 0);

    manager->retain(red);
    manager->release(red);
    EXPECT_NE(red->surface(), nullptr); // one reference left
    manager->release(red);
    EXPECT_EQ(red->surface(), nullptr);
    EXPECT_FLOAT_EQ(red->width(), 0.0f);
    EXPECT_EQ(red->storedTime(), 0);
}

TEST_F(HoTextureDrawTest, BadPictureLeavesNoSurfaceAndIsTriedAgain)
{
    data.write("broken.png", "this is not a picture", 5);
    HoTexture* broken = texture("broken.png");
    manager->retain(broken);
    EXPECT_EQ(broken->surface(), nullptr);
    EXPECT_FLOAT_EQ(broken->width(), 0.0f);
    EXPECT_EQ(broken->storedTime(), 0); // so that the next decision reads the file again

    // Drawing an unloaded texture does nothing.
    broken->setBlendMode(kTextureBlendAdditive);
    broken->stretchAlphaRectFx(0, 0, 1, 1, 0, 0, 1, 1, 1, 0);

    // The file is mended with the same time: the hot reload still reads it.
    std::filesystem::copy_file(data.file("red.png"), data.file("broken.png"),
                               std::filesystem::copy_options::overwrite_existing);
    data.setTime("broken.png", 5);
    manager->reloadChangedFiles();
    ASSERT_NE(broken->surface(), nullptr);
    EXPECT_FLOAT_EQ(broken->width(), 8.0f);
    manager->release(broken);
}

// Whether the log holds a line that begins with `start` and ends with `end`.
bool logHasLine(const std::string& start, const std::string& end)
{
    const std::string log = logEarlyBuffer();
    for (size_t at = 0; at < log.size();) {
        size_t stop = log.find('\n', at);
        if (stop == std::string::npos)
            stop = log.size();
        // Each line begins with its time, "hh:mm:ss: ".
        const std::string line = log.substr(at, stop - at);
        const size_t text = line.find(": ") == std::string::npos ? 0 : line.find(": ") + 2;
        if (line.compare(text, start.size(), start) == 0 && line.size() >= text + start.size() + end.size() &&
            line.compare(line.size() - end.size(), end.size(), end) == 0)
            return true;
        at = stop + 1;
    }
    return false;
}

// Every picture that cannot be shown leaves a line naming its file: missing,
// refused by its decoder (whose own line names the file too), or of a type no
// decoder reads.
TEST_F(HoTextureDrawTest, PicturesThatCannotLoadAreLoggedByName)
{
    // A 4 x 4 TGA header announcing 32-bit pixels, then too few of them.
    const std::string cutTga = std::string("\0\0\2\0\0\0\0\0\0\0\0\0\4\0\4\0\x20\x28", 18) + "abc";
    struct Case {
        const char* file;
        bool exists;
        std::string bytes;
        std::string textureLine; // begins the texture's line, which ends with "'<file>'"
        std::string reasonLine;  // begins the decoder's line, which ends with " in '<file>'"; or a whole line
    };
    const Case cases[] = {
        {"absent.png", false, "", "Resource: missing picture ", ""},
        {"broken.png", true, "this is not a picture", "Resource: cannot load picture ", "PNG: library error: "},
        {"cut.tga", true, cutTga, "Resource: cannot load picture ", "TGA: file is too short"},
        // Decoders without a word of their own, and unknown types.
        {"plain.bmp", true, "XX is no bitmap", "Resource: cannot load picture ", "Image: cannot decode "},
        {"photo.xyz", true, "whatever", "Resource: cannot load picture ", "Image: "},
    };
    for (const Case& c : cases) {
        logReset();
        if (c.exists)
            data.write(c.file, c.bytes, 7);
        HoTexture* picture = texture(c.file);
        manager->retain(picture);
        EXPECT_EQ(picture->surface(), nullptr) << c.file;
        char resolved[kSharedPathSize];
        resolveDataPath(data.data(c.file).c_str(), resolved, sizeof resolved);
        const std::string quoted = "'" + std::string(resolved) + "'";
        EXPECT_TRUE(logHasLine(c.textureLine + quoted, "")) << c.file << "\n" << logEarlyBuffer();
        if (c.reasonLine == "Image: ") {
            EXPECT_TRUE(logHasLine("Image: " + quoted, " is not a picture of a known type")) << logEarlyBuffer();
        } else if (!c.reasonLine.empty()) {
            EXPECT_TRUE(logHasLine(c.reasonLine, quoted)) << c.file << "\n" << logEarlyBuffer();
        }
        manager->release(picture);
    }
}

// Pictures decoded ahead load as their files would: the ones not loaded yet
// and present are decoded (a broken one too, which then fails its load as
// before); a missing file, a loaded texture and a name given twice are
// passed over. A file changed after it was decoded ahead loads anew.
TEST_F(HoTextureDrawTest, PicturesDecodedAheadLoadAsTheirFiles)
{
    data.write("broken.png", "this is not a picture", 5);
    data.write("blue.png", "", 8);
    std::filesystem::copy_file(data.file("green.png"), data.file("blue.png"),
                               std::filesystem::copy_options::overwrite_existing);
    data.setTime("blue.png", 8);
    HoTexture* red = texture("red.png");
    HoTexture* green = texture("green.png");
    HoTexture* broken = texture("broken.png");
    HoTexture* absent = texture("absent.png");
    HoTexture* blue = texture("blue.png");
    HoTexture* loaded = texture("loaded.png");
    std::filesystem::copy_file(data.file("red.png"), data.file("loaded.png"));
    manager->retain(loaded);
    ASSERT_NE(loaded->surface(), nullptr);

    EArray<const char*> names;
    for (HoTexture* t : {red, green, broken, absent, blue, loaded, red})
        names.append(t->name());
    names.append("not a resource");
    EXPECT_EQ(manager->decodePicturesAhead(names), 4); // red, green, broken, blue
    for (HoTexture* t : {red, green, broken, blue})
        EXPECT_TRUE(t->hasDecodedAhead()) << t->name();
    for (HoTexture* t : {absent, loaded})
        EXPECT_FALSE(t->hasDecodedAhead()) << t->name();
    EXPECT_EQ(red->surface(), nullptr); // decoded, not loaded
    EXPECT_EQ(manager->decodePicturesAhead(names), 0); // nothing new to decode

    // The blue file changes after it was decoded: its load reads the new one.
    std::filesystem::copy_file(data.file("red.png"), data.file("blue.png"),
                               std::filesystem::copy_options::overwrite_existing);
    data.setTime("blue.png", 9);

    logReset();
    struct Case {
        HoTexture* texture;
        float width, height;
        uint32_t colour;
    };
    const Case cases[] = {{red, 8, 4, kRed}, {green, 6, 6, kGreen}, {blue, 8, 4, kRed}};
    for (const Case& c : cases) {
        manager->retain(c.texture);
        EXPECT_FALSE(c.texture->hasDecodedAhead()) << c.texture->name();
        ASSERT_NE(c.texture->surface(), nullptr) << c.texture->name();
        EXPECT_FLOAT_EQ(c.texture->width(), c.width) << c.texture->name();
        EXPECT_FLOAT_EQ(c.texture->height(), c.height) << c.texture->name();
        EXPECT_TRUE(c.texture->surface()->getTextureQuality());
        EXPECT_EQ(c.texture->surface()->getTextureWrap(), KGraphic::kWrapClamp);
        scene.clear(kBlack);
        c.texture->stretchAlphaRectFx(0, 0, c.width, c.height, 0, 0, c.width, c.height, 1, 0);
        EXPECT_EQ(scene.pixel(1, 1), c.colour) << c.texture->name();
    }
    manager->retain(broken);
    EXPECT_EQ(broken->surface(), nullptr);
    EXPECT_EQ(broken->storedTime(), 0);
    char resolved[kSharedPathSize];
    resolveDataPath(data.data("broken.png").c_str(), resolved, sizeof resolved);
    EXPECT_TRUE(logHasLine("Resource: cannot load picture '" + std::string(resolved) + "'", ""))
        << logEarlyBuffer();

    // Unloaded again, a texture is decoded ahead again and its load takes the
    // decoded pixels.
    for (HoTexture* t : {red, green, blue, broken, loaded})
        manager->release(t);
    EArray<const char*> again;
    again.append(red->name());
    EXPECT_EQ(manager->decodePicturesAhead(again), 1);
    manager->retain(red);
    manager->release(red);
    EXPECT_FALSE(red->hasDecodedAhead());
}

TEST_F(HoTextureDrawTest, HotReloadReadsOnlyChangedFiles)
{
    HoTexture* red = texture("red.png");
    manager->retain(red);
    KGraphic* first = red->surface();
    ASSERT_NE(first, nullptr);
    manager->reloadChangedFiles();
    EXPECT_EQ(red->surface(), first); // unchanged file: not read again

    std::filesystem::copy_file(data.file("green.png"), data.file("red.png"),
                               std::filesystem::copy_options::overwrite_existing);
    data.setTime("red.png", 60);
    manager->reloadChangedFiles();
    ASSERT_NE(red->surface(), nullptr);
    EXPECT_FLOAT_EQ(red->width(), 6.0f); // the new picture
    manager->release(red);
}

TEST_F(HoTextureDrawTest, BlendModes)
{
    HoTexture* red = texture("red.png");
    manager->retain(red);
    ASSERT_NE(red->surface(), nullptr);
    struct Case {
        int32_t mode;
        int source;
        int dest;
    };
    const Case cases[] = {{0, 4, 5}, {1, 0, 5}, {2, 4, 1}, {3, 2, 3}, {4, 4, 5}, {-1, 4, 5}};
    for (const Case& c : cases) {
        red->setBlendMode(c.mode);
        EXPECT_EQ(red->surface()->getSourceBlend(), c.source) << "mode " << c.mode;
        EXPECT_EQ(red->surface()->getDestBlend(), c.dest) << "mode " << c.mode;
    }
    manager->release(red);
}

TEST_F(HoTextureDrawTest, DrawsThroughItsSurface)
{
    HoTexture* red = texture("red.png");
    manager->retain(red);
    scene.clear(kBlack);
    scene.record(true);
    red->stretchAlphaRectFx(0, 0, 8, 4, 10, 10, 30, 20, 1.0f, 0.0f);
    EXPECT_EQ(scene.count(platform::D3D9Call::DrawPrimitiveUP), 1u);
    scene.record(false);
    EXPECT_EQ(scene.pixel(20, 15), kRed);
    EXPECT_EQ(scene.pixel(10, 10), kRed);
    EXPECT_EQ(scene.pixel(29, 19), kRed);
    EXPECT_EQ(scene.pixel(30, 15), kBlack);
    EXPECT_EQ(scene.pixel(9, 15), kBlack);
    manager->release(red);
}

// Two pictures packed by the atlas tool: "data/ui/framed.png" (100 x 50, red,
// with transparent margins left 2, top 3, right 4, bottom 5) and
// "data/ui/solid.png" (6 x 6 green, nothing to trim).
class HoAtlasDrawTest : public HoTextureDrawTest {
protected:
    void SetUp() override
    {
        HoTextureDrawTest::SetUp();
        if (IsSkipped() || HasFatalFailure())
            return;
        if (!haveTool("zip"))
            HO_SKIP_WITHOUT_TOOL() << "zip missing";
        const auto& dir = package.folder().path();
        ASSERT_TRUE(runPil("import os\n"
                           "os.makedirs('data/ui', exist_ok=True)\n"
                           "a = Image.new('RGBA', (100, 50), (0, 0, 0, 0))\n"
                           "a.paste((255, 0, 0, 255), (2, 3, 96, 45))\n"
                           "a.save('data/ui/framed.png')\n"
                           "Image.new('RGBA', (6, 6), (0, 255, 0, 255)).save('data/ui/solid.png')\n",
                           dir));
        std::string tool = (sourceDir() / "tools/atlasmaker/atlasmaker.py").string();
        ASSERT_EQ(runCommand("/usr/bin/python3 " + shellQuote(tool) +
                                 " --name ui --root . --out data/atlas --page-size 128"
                                 " --list data/atlas/atlas_map.cfg data/ui/framed.png data/ui/solid.png",
                             dir),
                  0);
        ASSERT_TRUE(package.mount());
        loadAtlasList(manager.get(), atlases);
        ASSERT_EQ(atlases.count(), 1);
    }
    void TearDown() override
    {
        if (manager)
            manager->setAtlasList(nullptr);
        deleteAtlasList(atlases);
        HoTextureDrawTest::TearDown();
    }

    TexturePackage package;
    EArray<HoAtlas*> atlases;
};

TEST_F(HoAtlasDrawTest, TheToolsMapDescribesThePacking)
{
    const HoAtlasTextureInfo* framed = findAtlasTextureInfo(&atlases, "data/ui/framed.png");
    ASSERT_NE(framed, nullptr);
    EXPECT_EQ(framed->width, 100);
    EXPECT_EQ(framed->height, 50);
    EXPECT_EQ(framed->leftTrim, 2);
    EXPECT_EQ(framed->topTrim, 3);
    EXPECT_EQ(framed->rightTrim, 4);
    EXPECT_EQ(framed->bottomTrim, 5);
    EXPECT_EQ(framed->page, 1);
    const HoAtlasTextureInfo* solid = findAtlasTextureInfo(&atlases, "data/ui/solid.png");
    ASSERT_NE(solid, nullptr);
    EXPECT_FALSE(solid->hasTrim());
    EXPECT_STREQ(atlases[0]->pageTexture(1)->name(), "data/atlas/ui_01.png");
}

TEST_F(HoAtlasDrawTest, AtlasTexturesShareTheirPageSurface)
{
    HoAtlasTexture* framed = manager->getAtlasTexture("data/ui/framed.png");
    HoAtlasTexture* solid = manager->getAtlasTexture("data/ui/solid.png");
    manager->retain(framed);
    manager->retain(solid);
    HoTexture* page = atlases[0]->pageTexture(1);
    ASSERT_NE(page->surface(), nullptr); // loaded by the first atlas texture
    EXPECT_EQ(framed->surface(), page->surface());
    EXPECT_EQ(solid->surface(), page->surface());
    EXPECT_EQ(page->referenceCount(), 2);
    EXPECT_FLOAT_EQ(page->width(), 128.0f);

    // A hot reload binds to the page's surface again, without a reference
    // more on the page.
    for (int i = 0; i < 3; ++i)
        manager->reloadChangedFiles();
    EXPECT_EQ(page->referenceCount(), 2);
    EXPECT_EQ(framed->surface(), page->surface());

    // The packages change: textures are unloaded, then loaded again.
    manager->unloadTexturesAndFonts();
    EXPECT_EQ(framed->surface(), nullptr);
    EXPECT_EQ(page->surface(), nullptr);
    loadAtlasList(manager.get(), atlases);
    manager->reloadChangedFiles();
    ASSERT_NE(framed->surface(), nullptr);
    EXPECT_EQ(framed->surface(), atlases[0]->pageTexture(1)->surface());
    EXPECT_EQ(atlases[0]->pageTexture(1)->referenceCount(), 2);

    manager->release(framed);
    manager->release(solid);
    EXPECT_EQ(page->referenceCount(), 0);
    EXPECT_EQ(page->surface(), nullptr); // the page goes with its last atlas texture
}

TEST_F(HoAtlasDrawTest, TrimmedPictureDrawsWhereTheWholePictureWould)
{
    HoAtlasTexture* framed = manager->getAtlasTexture("data/ui/framed.png");
    manager->retain(framed);
    ASSERT_NE(framed->surface(), nullptr);

    // The whole 100 x 50 picture at (0, 0): the trims are given back as
    // margins of the destination, so red covers (2, 3)-(96, 45).
    float x1 = 0, y1 = 0, x2 = 100, y2 = 50;
    KVector2 quad[4] = {{0, 0}, {100, 0}, {100, 50}, {0, 50}};
    ASSERT_TRUE(framed->clipToTrim(x1, y1, x2, y2, quad));

    auto check = [&](const char* how) {
        EXPECT_EQ(scene.pixel(2, 3), kRed) << how;
        EXPECT_EQ(scene.pixel(95, 44), kRed) << how;
        EXPECT_EQ(scene.pixel(50, 20), kRed) << how;
        EXPECT_EQ(scene.pixel(1, 20), kBlack) << how;
        EXPECT_EQ(scene.pixel(50, 2), kBlack) << how;
        EXPECT_EQ(scene.pixel(96, 20), kBlack) << how;
        EXPECT_EQ(scene.pixel(50, 45), kBlack) << how;
    };
    // Through the surface: clipToTrim gave page coordinates, so the surface
    // itself draws them.
    scene.clear(kBlack);
    framed->surface()->blitAlphaQuadToQuad(x1, y1, x2, y1, x2, y2, x1, y2, quad[0].x, quad[0].y, quad[1].x,
                                           quad[1].y, quad[2].x, quad[2].y, quad[3].x, quad[3].y);
    check("clipToTrim and the surface");

    // Through the atlas texture's own stretch: the source is in the packed
    // picture's pixels.
    scene.clear(kBlack);
    framed->stretchAlphaRectFx(0, 0, 94, 42, 2, 3, 96, 45, 1.0f, 0.0f);
    check("stretchAlphaRectFx");

    // Through the core's render batch, as scene pictures draw.
    std::unique_ptr<KBatch> batch(createBatch());
    ASSERT_NE(batch, nullptr);
    ASSERT_TRUE(batch->allocate(16));
    setTextureRenderBatch(batch.get());
    scene.clear(kBlack);
    scene.record(true);
    batch->beginBatch(framed->surface());
    framed->batchStretchAlphaRectFx(0, 0, 100, 0, 100, 50, 0, 50, 0, 0, 100, 0, 100, 50, 0, 50);
    batch->endBatch();
    EXPECT_EQ(scene.count(platform::D3D9Call::DrawPrimitive) + scene.count(platform::D3D9Call::DrawPrimitiveUP), 1u);
    scene.record(false);
    check("the render batch");
    setTextureRenderBatch(nullptr);

    manager->release(framed);
}

} // namespace
