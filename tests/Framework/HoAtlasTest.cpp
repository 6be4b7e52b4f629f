/*
 * Checks how atlas maps are read from text and how picture names are found in them. readMapText
 * goes through a map line by line: pages, format and scale set up the atlas, and other lines with
 * a name and numbers become entries that lie on a numbered page. findAtlasTextureInfo searches a
 * list of atlases in order, and loadAtlasList builds such a list from atlas_map.cfg and registers
 * it with the manager. The manager then holds the address of the caller's list, so a test that
 * loads one calls setAtlasList(nullptr) before the list goes away.
 */
#include "Framework/HoAtlas.h"

#include <cstring>
#include <string>

#include <gtest/gtest.h>

#include "TestSupport.h"

#include "Engine/Image/ImageBuffer.h"
#include "Engine/Image/ImageTestSupport.h"
#include "Engine/Image/KImageHandlerFactory.h"
#include "Engine/System/KLog.h"
#include "Framework/HoAtlasTexture.h"
#include "Framework/HoResourceManager.h"
#include "Framework/HoStringTable.h"
#include "TextureTestSupport.h"

using namespace testsupport;
using namespace texturetest;

namespace {

// Uses the game's own string table, so the result can be compared by address with names that the
// atlas code interned.
const char* interned(const char* text)
{
    return gameStringTable().internString(text);
}

// Looks for the exact text anywhere in the collected log. Tests call logReset beforehand, so that
// an older message cannot satisfy the check.
bool logHas(const std::string& text)
{
    return logEarlyBuffer().find(text) != std::string::npos;
}

TEST(HoAtlasTest, FormatNamesAndCodes)
{
    struct Case {
        const char* name;
        int32_t code;
    };
    // Valid codes run from 0 to 6 and names match with case, hence -1 for "PNG". The way back from
    // code to name is checked for valid rows here; -1 and 7 below are the codes just outside the
    // range.
    const Case cases[] = {{"dds", 0}, {"pvr", 1}, {"png", 2}, {"pkm", 3}, {"tga", 4},
                          {"jpg", 5}, {"bid", 6}, {"PNG", -1}, {"pvrt", -1}, {"", -1}};
    for (const Case& c : cases) {
        EXPECT_EQ(atlasFormatCode(c.name), c.code) << c.name;
        if (c.code >= 0) {
            EXPECT_STREQ(atlasFormatName(c.code), c.name);
            EXPECT_EQ(atlasFormatName(c.code), interned(c.name)); // the interned extension
        }
    }
    EXPECT_EQ(atlasFormatCode(nullptr), -1);
    EXPECT_EQ(atlasFormatName(-1), nullptr);
    EXPECT_EQ(atlasFormatName(7), nullptr);
}

TEST(HoAtlasTest, EntryLines)
{
    struct Case {
        const char* line;
        int32_t x, y, width, height, page, left, top, right, bottom;
    };
    // The numbers are x, y, width, height and page, then after ':' the left, top, right and bottom
    // trims. Trims are added to the size: the second row is 30 + 1 + 3 = 34 wide and 40 + 2 + 4 =
    // 46 high. In the row with two ':' the last trim is 1 * 100 + 10 * 10 + 7 = 207, so the height
    // is 4 + 1 + 207 = 212.
    const Case cases[] = {
        {"icon=10,20,30,40,2", 10, 20, 30, 40, 2, 0, 0, 0, 0},
        {"icon=10,20,30,40,2:1,2,3,4", 10, 20, 34, 46, 2, 1, 2, 3, 4},
        {"icon=1,2", 1, 2, 0, 0, 0, 0, 0, 0, 0},               // missing numbers read 0
        {"icon=1,2,3,4,1:5", 1, 2, 8, 4, 1, 5, 0, 0, 0},       // missing trims read 0
        {"icon=1,2,3,4,1,9", 1, 2, 3, 4, 1, 0, 0, 0, 0},       // extra numbers are ignored
        // Split at the first ':'; a later ':' is read as a digit would be
        // (':' is 10 above '0'): "1:7" reads 207.
        {"icon=1,2,3,4,1:1,1,1,1:7", 1, 2, 5, 212, 1, 1, 1, 1, 207},
        {"icon=-5,7,10,10,1", -5, 7, 10, 10, 1, 0, 0, 0, 0},
        {"icon=", 0, 0, 0, 0, 0, 0, 0, 0, 0},
        {"icon=a,b", 49, 50, 0, 0, 0, 0, 0, 0, 0}, // no digit check: each character adds its distance from '0'
    };
    HoResourceManager manager;
    for (const Case& c : cases) {
        // A new atlas for each row, since reading adds to the entries and the row is expected at
        // index 0.
        HoAtlas atlas(interned("ui"), &manager);
        atlas.readMapText(c.line, "ui.map");
        ASSERT_EQ(atlas.entries().count(), 1) << c.line;
        const HoAtlasTextureInfo* e = atlas.entries()[0];
        // Compared by address: entry names are interned.
        EXPECT_EQ(e->name, interned("icon"));
        EXPECT_EQ(e->x, c.x) << c.line;
        EXPECT_EQ(e->y, c.y) << c.line;
        EXPECT_EQ(e->width, c.width) << c.line;
        EXPECT_EQ(e->height, c.height) << c.line;
        EXPECT_EQ(e->page, c.page) << c.line;
        EXPECT_EQ(e->leftTrim, c.left) << c.line;
        EXPECT_EQ(e->topTrim, c.top) << c.line;
        EXPECT_EQ(e->rightTrim, c.right) << c.line;
        EXPECT_EQ(e->bottomTrim, c.bottom) << c.line;
        EXPECT_EQ(e->atlas, &atlas);
    }
}

TEST(HoAtlasTest, LinesAreTakenAsTheyStand)
{
    HoResourceManager manager;
    HoAtlas atlas(interned("ui"), &manager);
    // Seven lines give five entries: the line without '=' and the blank one add none, while both
    // lines named dup are kept. Lines may end in "\r\n" or "\n", even mixed in one map.
    atlas.readMapText("no equals sign here\r\n"
                      " spaced = 1,2,3,4,1\r\n"
                      "a=b=1,2,3,4,1\n"
                      "dup=1,1,1,1,1\n"
                      "dup=2,2,2,2,1\n"
                      "\n"
                      "last=5,6,7,8,1",
                      "ui.map");
    ASSERT_EQ(atlas.entries().count(), 5);
    EXPECT_STREQ(atlas.entries()[0]->name, " spaced "); // nothing trimmed
    EXPECT_EQ(atlas.entries()[0]->x, 0);                // " 1" ends at the space
    EXPECT_STREQ(atlas.entries()[1]->name, "a");        // split at the first '='
    EXPECT_STREQ(atlas.entries()[4]->name, "last");     // a last line without line end
    EXPECT_EQ(atlas.entries()[4]->x, 5);

    // Entries stay in file order; look-ups find the first of a name.
    ASSERT_NE(atlas.findEntry("dup"), nullptr);
    EXPECT_EQ(atlas.findEntry("dup"), atlas.entries()[2]);
    EXPECT_EQ(atlas.findEntry("dup")->x, 1);
    EXPECT_EQ(atlas.findEntry("DUP"), nullptr); // with case
    EXPECT_EQ(atlas.findEntry(nullptr), nullptr);
}

TEST(HoAtlasTest, PagesAndFormats)
{
    struct Case {
        const char* map;
        int32_t pages;
        std::vector<int32_t> formats;
        std::vector<const char*> files;
    };
    // A format line fills the pages that exist by then, so it has an effect only after the pages
    // line; otherwise pages stay dds, code 0. Names beyond the page count are dropped: jpg,bid,pvr
    // on two pages gives 5 and 6. Where the last column is empty, the row does not check file
    // names.
    const Case cases[] = {
        {"pages=3\nformat=png\n", 3, {2, 2, 2}, {"data/atlas/ui_01.png", "data/atlas/ui_02.png", "data/atlas/ui_03.png"}},
        {"pages=2\n", 2, {0, 0}, {"data/atlas/ui_01.dds", "data/atlas/ui_02.dds"}},
        {"format=png\npages=2\n", 2, {0, 0}, {"data/atlas/ui_01.dds", "data/atlas/ui_02.dds"}}, // format first: unused
        {"pages=4\nformat=png,tga\n", 4, {2, 4, 4, 4}, {}}, // a short list repeats its last name
        {"pages=2\nformat=jpg,bid,pvr\n", 2, {5, 6}, {"data/atlas/ui_01.jpg", "data/atlas/ui_02.bid"}},
        {"pages=0\nformat=png\n", 0, {}, {}},
        {"pages=-3\n", 0, {}, {}},
        {"pages=12\nformat=pkm\n", 12, std::vector<int32_t>(12, 3), {}},
    };
    for (const Case& c : cases) {
        HoResourceManager manager;
        HoAtlas atlas(interned("ui"), &manager);
        atlas.readMapText(c.map, "ui.map");
        ASSERT_EQ(atlas.pageCount(), c.pages) << c.map;
        ASSERT_EQ(atlas.pages().count(), c.pages) << c.map;
        // Page numbers start at 1 while the expected columns start at 0, hence the shifts by one.
        for (int32_t page = 1; page <= c.pages; ++page) {
            EXPECT_EQ(atlas.pageFormat(page), c.formats[size_t(page - 1)]) << c.map << " page " << page;
            HoTexture* texture = atlas.pageTexture(page);
            ASSERT_NE(texture, nullptr);
            EXPECT_EQ(texture->type(), kResourceTexture);
            EXPECT_EQ(texture->referenceCount(), 0); // fetched, not retained: loaded only when used
            EXPECT_EQ(texture->surface(), nullptr);
        }
        for (size_t i = 0; i < c.files.size(); ++i)
            EXPECT_STREQ(atlas.pageTexture(int32_t(i) + 1)->name(), c.files[i]);
        // Both neighbours of the valid range 1 to pages give null, also when there are no pages at
        // all and the second call asks for page 1.
        EXPECT_EQ(atlas.pageTexture(0), nullptr);
        EXPECT_EQ(atlas.pageTexture(c.pages + 1), nullptr);
        EXPECT_EQ(atlas.pageFormat(c.pages + 1), -1);
    }
    HoResourceManager manager;
    // Page numbers in file names are padded to two digits, so page 1 gives _01 and page 10 gets no
    // further zero.
    HoAtlas twelve(interned("ui"), &manager);
    twelve.readMapText("pages=12\n", "ui.map");
    EXPECT_STREQ(twelve.pageTexture(10)->name(), "data/atlas/ui_10.dds");
}

TEST(HoAtlasTest, BadMapValuesAreLoggedAndCannotHurt)
{
    logReset();
    HoResourceManager manager;
    HoAtlas huge(interned("huge"), &manager);
    // Too large a page count is dropped as a whole and not cut down to 999. Reading goes on after
    // it, so the icon line still makes an entry, though its page does not exist.
    huge.readMapText("pages=2147483647\nformat=png\nicon=1,2,3,4,1\n", "data/atlas/huge.map");
    EXPECT_EQ(huge.pageCount(), 0); // no two billion page resources
    EXPECT_EQ(huge.pages().count(), 0);
    EXPECT_EQ(huge.entries().count(), 1);
    EXPECT_TRUE(logHas("Resource: atlas map data/atlas/huge.map has 2147483647 pages, more than 999, ERROR"));

    HoAtlas odd(interned("odd"), &manager);
    // An unknown format keeps its place in the list: page 1 falls back to dds and png still
    // belongs to page 2. A scale of 0 leaves the default in place.
    odd.readMapText("pages=2\nformat=webp,png\nscale=0\n", "data/atlas/odd.map");
    EXPECT_EQ(odd.pageFormat(1), kAtlasFormatDds);
    EXPECT_EQ(odd.pageFormat(2), kAtlasFormatPng);
    EXPECT_STREQ(odd.pageTexture(1)->name(), "data/atlas/odd_01.dds");
    EXPECT_FLOAT_EQ(odd.scale(), 1.0f);
    EXPECT_TRUE(logHas("Resource: atlas map data/atlas/odd.map names the unknown page format \"webp\", WARNING"));
    EXPECT_TRUE(logHas("Resource: atlas map data/atlas/odd.map has the scale 0, kept 1, WARNING"));

    HoAtlas wide(interned("wide"), &manager);
    // The width is 2147483647 plus a left and a right trim of the same size, 6442450941 in all.
    // Less 2^32 that is 2147483645, or 0x7FFFFFFD.
    wide.readMapText("icon=2147483647,0,2147483647,2147483647,1:2147483647,1,2147483647,1\n", "wide.map");
    ASSERT_EQ(wide.entries().count(), 1);
    EXPECT_EQ(wide.entries()[0]->width, int32_t(0x7FFFFFFDu)); // wraps as 32-bit sums do
    // Clears the messages provoked here, so they do not show up in the log of a later test.
    logReset();
}

TEST(HoAtlasTest, Scale)
{
    HoResourceManager manager;
    HoAtlas atlas(interned("ui"), &manager);
    // A map without a scale line keeps this value.
    EXPECT_FLOAT_EQ(atlas.scale(), 1.0f);
    atlas.readMapText("scale=0.5\n", "ui.map");
    EXPECT_FLOAT_EQ(atlas.scale(), 0.5f);
}

TEST(HoAtlasTest, FirstListedAtlasAnswers)
{
    HoResourceManager manager;
    // Made with new because deleteAtlasList takes them at the end; an atlas on the stack must not
    // go into such a list.
    auto* first = new HoAtlas(interned("first"), &manager);
    auto* second = new HoAtlas(interned("second"), &manager);
    first->readMapText("shared=1,1,1,1,1\nonly_first=2,2,2,2,1\n", "first.map");
    second->readMapText("shared=9,9,9,9,1\nonly_second=3,3,3,3,1\n", "second.map");
    EArray<HoAtlas*> list;
    list.append(first);
    list.append(second);

    // Both atlases have an entry named shared, and the position in the list decides between them.
    EXPECT_EQ(findAtlasTextureInfo(&list, "shared"), first->entries()[0]);
    EXPECT_EQ(findAtlasTextureInfo(&list, "only_second"), second->entries()[1]);
    // The look-up goes by characters: copy has a buffer of its own, so its address matches no
    // entry name.
    std::string copy = "only_first"; // an uninterned text of the same characters
    EXPECT_EQ(findAtlasTextureInfo(&list, copy.c_str()), first->entries()[1]);
    EXPECT_EQ(findAtlasTextureInfo(&list, "Shared"), nullptr);
    EXPECT_EQ(findAtlasTextureInfo(&list, "never-seen-name"), nullptr);
    EXPECT_EQ(findAtlasTextureInfo(nullptr, "shared"), nullptr);
    EXPECT_EQ(findAtlasTextureInfo(&list, nullptr), nullptr);

    deleteAtlasList(list);
    EXPECT_EQ(list.count(), 0);
}

TEST(HoAtlasTest, NameIndexAgreesWithAScanInFileOrder)
{
    HoResourceManager manager;
    EArray<HoAtlas*> list;
    std::string maps[2];
    // Spreads 300 entries over 37 names, even i into the first map and odd i into the second, with
    // i as x. As 37 is odd, each name lands in both maps: name5 comes from i = 5 in the second and
    // i = 42 in the first. The first map is listed first, so the look-up must give the entry with
    // x 42.
    for (int i = 0; i < 300; ++i) {
        // Names repeat within a map and across the two maps.
        maps[i % 2] += "name" + std::to_string(i % 37) + "=" + std::to_string(i) + ",0,1,1,1\n";
    }
    for (const std::string& map : maps) {
        auto* atlas = new HoAtlas(interned("scan"), &manager);
        atlas->readMapText(map.c_str(), "scan.map");
        list.append(atlas);
    }
    // A plain search to compare with: atlases in list order, entries in file order, first equal
    // text wins. The look-up has to return the same entry, not just one of the same name.
    auto scan = [&](const char* name) -> HoAtlasTextureInfo* {
        for (HoAtlas* atlas : list)
            for (HoAtlasTextureInfo* entry : atlas->entries())
                if (std::strcmp(entry->name, name) == 0)
                    return entry;
        return nullptr;
    };
    // Goes past the last name on purpose: name37 to name39 are in neither map, and both searches
    // must give null.
    for (int i = 0; i < 40; ++i) {
        std::string name = "name" + std::to_string(i);
        EXPECT_EQ(findAtlasTextureInfo(&list, name.c_str()), scan(name.c_str())) << name;
    }
    deleteAtlasList(list);
}

TEST(HoAtlasTest, ListFileNamesTheAtlases)
{
    if (!haveTool("zip"))
        HO_SKIP_WITHOUT_TOOL() << "zip missing";
    TexturePackage package;
    // An empty line, a missing map and an empty map are all dropped.
    package.write("data/atlas/atlas_map.cfg", "items\r\n\r\nmissing\r\nempty\r\nui");
    package.write("data/atlas/items.map", "pages=1\r\nformat=png\r\nkey=0,0,16,16,1\r\nshared=16,0,8,8,1\r\n");
    package.write("data/atlas/empty.map", "pages=1\r\n");
    package.write("data/atlas/ui.map", "pages=2\r\nshared=0,0,4,4,2\r\nbutton=4,0,4,4,1\r\n");
    ASSERT_TRUE(package.mount());

    HoResourceManager manager;
    EArray<HoAtlas*> atlases;
    logReset();
    loadAtlasList(&manager, atlases);
    // Five lines lead to two atlases. empty.map is found but holds only a pages line, and a map
    // without entries is dropped with no message.
    ASSERT_EQ(atlases.count(), 2);
    // Only the missing map is logged: the blank line names none.
    EXPECT_TRUE(logHas("Resource: missing atlas map 'data/atlas/missing.map'\n")) << logEarlyBuffer();
    EXPECT_FALSE(logHas("missing atlas map 'data/atlas/.map'"));
    EXPECT_FALSE(logHas("missing atlas map 'data/atlas/empty.map'"));
    EXPECT_EQ(atlases[0]->name(), interned("items"));
    EXPECT_EQ(atlases[1]->name(), interned("ui"));
    // The manager refers to the caller's own list, so a later change to the list is seen through
    // the manager as well.
    EXPECT_EQ(manager.atlasList(), &atlases);
    // shared is in both maps; items comes first in the list file and so answers.
    EXPECT_EQ(findAtlasTextureInfo(&atlases, "shared")->atlas, atlases[0]);
    EXPECT_EQ(findAtlasTextureInfo(&atlases, "button")->atlas, atlases[1]);
    EXPECT_STREQ(atlases[1]->pageTexture(2)->name(), "data/atlas/ui_02.dds");

    // Building again replaces the list.
    loadAtlasList(&manager, atlases);
    // A count of 4 would mean that the second load had added to the old atlases.
    EXPECT_EQ(atlases.count(), 2);

    // The manager lets go first, so it no longer refers to the atlases when they are deleted.
    manager.setAtlasList(nullptr);
    deleteAtlasList(atlases);
}

// Pages are looked at when the map is read, since a page is loaded only when
// a picture on it is drawn: only a PNG page cut short is told then. A whole
// one (bytes after its end chunk are harmless), a missing one and one of
// another kind are left to their load.
TEST(HoAtlasTest, APngPageCutShortIsToldWhenTheMapIsRead)
{
    if (!haveTool("zip"))
        HO_SKIP_WITHOUT_TOOL() << "zip missing";
    const std::string png = imagetest::smallPng(0xFF000000u, 0xFFFFFFFFu, 0xFF808080u, 0xFF202020u);
    ASSERT_GT(png.size(), 40u);
    // Page 1 is whole with extra bytes behind it, page 2 is not written at all, page 3 is a cut
    // file of another kind and page 4 lacks its last byte. The icon line is needed too, since an
    // atlas without entries would not stay in the list.
    TexturePackage package;
    package.write("data/atlas/atlas_map.cfg", "ui\r\n");
    package.write("data/atlas/ui.map", "pages=4\r\nformat=png,png,dds,png\r\nicon=0,0,2,2,1\r\n");
    package.write("data/atlas/ui_01.png", png + "trailing bytes");
    package.write("data/atlas/ui_03.dds", "DDS cut");
    package.write("data/atlas/ui_04.png", png.substr(0, png.size() - 1));
    ASSERT_TRUE(package.mount());

    HoResourceManager manager;
    EArray<HoAtlas*> atlases;
    logReset();
    loadAtlasList(&manager, atlases);
    ASSERT_EQ(atlases.count(), 1);
    const std::string log = logEarlyBuffer();
    EXPECT_NE(log.find("Data: the file 'data/atlas/ui_04.png' is damaged: it is cut short\n"), std::string::npos)
        << log;
    // The first and the last hit are at the same place, so exactly one page was reported.
    EXPECT_EQ(log.find("is damaged"), log.rfind("is damaged")) << log;
    manager.setAtlasList(nullptr);
    deleteAtlasList(atlases);
}

TEST(HoAtlasTest, MissingListGivesNoAtlases)
{
    TexturePackage package; // nothing mounted
    HoResourceManager manager;
    EArray<HoAtlas*> atlases;
    atlases.append(new HoAtlas(interned("old"), &manager)); // the old list goes
    // With no list file to read, the list is emptied all the same, so look-ups give null and not
    // entries of the old atlas.
    loadAtlasList(&manager, atlases);
    EXPECT_EQ(atlases.count(), 0);
    EXPECT_EQ(findAtlasTextureInfo(&atlases, "anything"), nullptr);
    // atlases is declared after manager and so is destroyed before it; the manager must not keep
    // its address until then. The list is already empty, which leaves nothing to delete.
    manager.setAtlasList(nullptr);
}

TEST(HoAtlasTest, RebuildingUnderBoundAtlasTexturesBindsThemAgain)
{
    if (!haveTool("zip"))
        HO_SKIP_WITHOUT_TOOL() << "zip missing";
    TexturePackage package;
    package.write("data/atlas/atlas_map.cfg", "ui\n");
    package.write("data/atlas/ui.map", "pages=1\nformat=png\nicon=1,2,3,4,1\n");
    ASSERT_TRUE(package.mount());

    HoResourceManager manager;
    EArray<HoAtlas*> atlases;
    loadAtlasList(&manager, atlases);
    HoAtlasTexture* icon = manager.getAtlasTexture("icon");
    // The test never retains the page itself, so the page's count shows just what the icon holds.
    manager.retain(icon);
    ASSERT_NE(icon->info(), nullptr);
    HoTexture* page = icon->pageTexture();
    ASSERT_NE(page, nullptr);
    EXPECT_EQ(page->referenceCount(), 1);

    // The old entries are deleted; the texture must not keep pointing at
    // them, and its page keeps exactly one reference.
    loadAtlasList(&manager, atlases);
    ASSERT_NE(icon->info(), nullptr);
    // Checked against the entry of the rebuilt atlas, because a pointer that is merely not null
    // could still be the deleted one.
    EXPECT_EQ(icon->info(), atlases[0]->entries()[0]);
    EXPECT_EQ(icon->pageTexture(), page); // same page resource (same name)
    // A count of 2 would mean that binding again took a reference without giving the old one back;
    // 0 would mean that the page was released and not taken again.
    EXPECT_EQ(page->referenceCount(), 1);

    // Releasing the icon also gives back its page, which brings the count from 1 to 0. This is
    // done while the atlases still exist, before the list is taken from the manager and deleted.
    manager.release(icon);
    EXPECT_EQ(page->referenceCount(), 0);
    manager.setAtlasList(nullptr);
    deleteAtlasList(atlases);
}

} // namespace
