/*
 * Parses small texture atlases from memory and checks the pages, the regions and the texture
 * coordinates worked out from them. A loader callback can attach a texture to a page and supply
 * its size, and a read hook replaces the disk for whole files. Failed reads return null and put
 * the reason in the error string.
 */
#include <gtest/gtest.h>

#include <cstring>
#include <map>
#include <string>
#include <vector>

#include "Platform/Spine/SpineAtlas.h"
#include "SpineFixtures.h"

using namespace platform::spine;

TEST(SpineAtlas, ReadsPagesAndRegions)
{
    std::vector<std::string> loaded;
    int texture = 0;
    std::string error;
    auto atlas = Atlas::read(spinefixtures::kAtlas, std::strlen(spinefixtures::kAtlas), "data/spine",
                             [&](AtlasPage& page) {
                                 loaded.push_back(page.path);
                                 // Only the identity of the pointer is checked, so the address of
                                 // a local is enough.
                                 page.rendererObject = &texture;
                             },
                             error);
    ASSERT_TRUE(atlas) << error;
    ASSERT_EQ(atlas->pages().size(), 1u);
    const AtlasPage& page = atlas->pages()[0];
    // The page path is the given directory, a slash and the page name.
    EXPECT_EQ(loaded, std::vector<std::string>{"data/spine/parts.png"});
    EXPECT_EQ(page.rendererObject, &texture);
    EXPECT_EQ(page.width, 64);
    EXPECT_EQ(page.height, 32);
    EXPECT_EQ(page.minFilter, AtlasFilter::Linear);
    EXPECT_EQ(page.magFilter, AtlasFilter::MipMapLinearLinear);
    // The fixture repeats along x only, so the other direction falls back to clamping.
    EXPECT_EQ(page.uWrap, AtlasWrap::Repeat);
    EXPECT_EQ(page.vWrap, AtlasWrap::ClampToEdge);

    const AtlasRegion* head = atlas->findRegion("head");
    ASSERT_NE(head, nullptr);
    EXPECT_EQ(head->width, 16);
    // The packed size is 16 × 8 while the untrimmed size is 20 × 10; the offsets place one inside
    // the other.
    EXPECT_EQ(head->originalWidth, 20);
    EXPECT_EQ(head->offsetX, 2);
    EXPECT_EQ(head->offsetY, 1);
    // Coordinates are fractions of the page: 16 / 64 and 8 / 32 both give 0.25.
    EXPECT_FLOAT_EQ(head->u2, 0.25f);
    EXPECT_FLOAT_EQ(head->v2, 0.25f);

    const AtlasRegion* arm = atlas->findRegion("arm");
    ASSERT_NE(arm, nullptr);
    EXPECT_TRUE(arm->rotate);
    EXPECT_EQ(arm->index, 3);
    // Turned: 16 pixels across, 8 down.
    EXPECT_FLOAT_EQ(arm->u, 0.5f);
    // The region starts at x 32 and its unturned height of 16 runs across the page: (32 + 16) / 64
    // = 0.75.
    EXPECT_FLOAT_EQ(arm->u2, 0.75f);
    EXPECT_FLOAT_EQ(arm->v2, 0.25f);
    EXPECT_EQ(atlas->findRegion("leg"), nullptr);
}

TEST(SpineAtlas, PagesWithoutSizeTakeItFromTheLoaderAndBlankLinesSeparatePages)
{
    const std::string text = "a.png\nformat: RGBA8888\none\n  xy: 8, 8\n  size: 8, 8\n\nb.png\ntwo\n  xy: 0, 0\n  size: 4, 4\n";
    std::string error;
    // The text gives no page sizes, so the coordinates depend on what the loader sets: 8 / 16 for
    // "one" and 4 / 8 for "two" both come to 0.5. The empty directory leaves the path equal to the
    // name, with no leading slash.
    auto atlas = Atlas::read(text.data(), text.size(), "",
                             [](AtlasPage& page) { page.width = page.height = page.name == "a.png" ? 16 : 8; }, error);
    ASSERT_TRUE(atlas) << error;
    ASSERT_EQ(atlas->pages().size(), 2u);
    EXPECT_EQ(atlas->pages()[1].path, "b.png");
    // The page is stored as an index into pages(), not as a pointer.
    EXPECT_EQ(atlas->findRegion("two")->page, 1);
    EXPECT_FLOAT_EQ(atlas->findRegion("one")->u, 0.5f);
    EXPECT_FLOAT_EQ(atlas->findRegion("two")->u2, 0.5f);
    // Untrimmed regions take their packed size as original size.
    EXPECT_EQ(atlas->findRegion("one")->originalWidth, 8);
}

TEST(SpineAtlas, BadFilesGiveAnError)
{
    // In order: no text, only blank lines, half a size, letters for numbers, a negative size, and
    // a number with a trailing letter.
    const char* cases[] = {
        "",
        "\n\n",
        "p.png\nsize: 64\n",
        "p.png\nr\n  xy: a, b\n",
        "p.png\nr\n  size: -4, 4\n",
        "p.png\nr\n  index: 1x\n",
    };
    for (const char* text : cases) {
        std::string error;
        // The copy has no terminating zero, so the parser has to stop by the given length.
        std::vector<char> block(text, text + std::strlen(text));
        EXPECT_FALSE(Atlas::read(block.data(), block.size(), "", nullptr, error)) << text;
        EXPECT_FALSE(error.empty()) << text;
    }
}

TEST(SpineAtlas, ReadsFilesThroughTheHook)
{
    std::map<std::string, std::string> files = {{"data/x/hero.atlas", "hero.png\nsize: 4,4\nr\n  xy: 0,0\n  size: 4,4\n"}};
    Atlas::ReadFile read = [&](const std::string& path, std::vector<char>& out) {
        auto it = files.find(path);
        if (it == files.end())
            return false;
        out.assign(it->second.begin(), it->second.end());
        return true;
    };
    std::string error;
    // The loader may be null when the text states the page size. The page's directory comes from
    // the atlas path.
    auto atlas = Atlas::readFile("data/x/hero.atlas", read, nullptr, error);
    ASSERT_TRUE(atlas) << error;
    EXPECT_EQ(atlas->pages()[0].path, "data/x/hero.png");
    EXPECT_FALSE(Atlas::readFile("data/x/none.atlas", read, nullptr, error));
    EXPECT_EQ(error, "Unable to read atlas file: data/x/none.atlas");
}
