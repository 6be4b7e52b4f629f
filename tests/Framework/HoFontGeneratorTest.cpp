/*
 * Checks how HoFontGenerator turns a fonts list into numbered fonts, aliases and a table of HoFont
 * resources. The parsing tests need no resource manager: they read a list from a string and
 * compare the entries or the logged messages. The set-up tests mount a package holding the list,
 * run the generator over a resource manager and look at the table it fills. That table is indexed
 * by font number, so which words take a number matters in both groups.
 */
#include "Framework/HoFontGenerator.h"

#include <memory>
#include <string>
#include <vector>

#include <gtest/gtest.h>

#include "TestSupport.h"

#include "Engine/System/KLog.h"
#include "Framework/HoConfiguration.h"
#include "Framework/HoFont.h"
#include "Framework/HoResourceManager.h"
#include "Framework/HoStringTable.h"
#include "TextsPackage.h"

namespace {

using testsupport::TextsPackage;

// One entry as the tests write it: number, name, size value, spacing,
// alias-of.
struct Entry {
    int number;
    std::string name;
    int size;
    int spacing;
    int aliasOf;
    // Compares all fields, which lets whole lists be checked with one EXPECT_EQ.
    bool operator==(const Entry&) const = default;
};

// GoogleTest finds this by argument-dependent lookup when a comparison fails, so it has to stay in
// the namespace of Entry.
void PrintTo(const Entry& e, std::ostream* out)
{
    *out << "{" << e.number << ", " << e.name << ", size " << e.size << ", spacing " << e.spacing << ", alias of "
         << e.aliasOf << "}";
}

std::vector<Entry> entriesOf(const HoFontGenerator& generator)
{
    std::vector<Entry> result;
    // Keeps the generator's own order, which is not sorted by number: resolved aliases come after
    // the fonts.
    for (const HoFontGenerator::FontData* font : generator.fonts())
        result.push_back({font->number, font->name, font->sizeValue, font->lineSpacing, font->aliasOf});
    return result;
}

struct ListCase {
    // Becomes part of the test's name, so it must be unique and use only letters, digits and
    // underscores.
    const char* name;
    const char* list;
    std::vector<Entry> expected;
};

class HoFontGeneratorListTest : public ::testing::TestWithParam<ListCase> {};

TEST_P(HoFontGeneratorListTest, ReadsTheList)
{
    // Reading a list from text works without a resource manager.
    HoFontGenerator generator(nullptr);
    generator.readFontListText(GetParam().list, "fonts.cfg");
    EXPECT_EQ(entriesOf(generator), GetParam().expected);
}

// Unset values are size 10, spacing 0 and alias -1. In "Arial=24 Serif/30 =1" the third word
// repeats font 1 under number 3. A malformed alias such as "=x" takes no number, but "=7" does
// even if there is no font 7, so in "A =7 B" the B is font 3. In "A B=20 =2 =3" the last alias
// points at 3, itself an alias, and is resolved to 2. Spacing reads leading digits, so "/12px"
// gives 12, while a size that is no number leaves 10.
INSTANTIATE_TEST_SUITE_P(
    Lists, HoFontGeneratorListTest,
    ::testing::Values(
        ListCase{"sizes_spacing_and_alias",
                 "Arial=24 Serif/30 =1",
                 {{1, "Arial", 24, 0, -1}, {2, "Serif", 10, 30, -1}, {3, "Arial", 24, 0, 1}}},
        ListCase{"one_per_line_with_tabs_and_crlf",
                 "Title=40\r\n\tBody\t=1\r\n\r\nSmall=12/2\r\n",
                 {{1, "Title", 40, 0, -1}, {2, "Body", 10, 0, -1}, {4, "Small", 12, 2, -1}, {3, "Title", 40, 0, 1}}},
        ListCase{"alias_without_number_takes_no_number", "A =x =1x = B", {{1, "A", 10, 0, -1}, {2, "B", 10, 0, -1}}},
        ListCase{"comment_word_takes_no_number", ";comment A", {{1, "A", 10, 0, -1}}},
        ListCase{"comment_with_a_space_makes_the_word_a_font", "; comment A",
                 {{1, "comment", 10, 0, -1}, {2, "A", 10, 0, -1}}},
        ListCase{"size_must_be_digits", "A=big B= C=-4 D=007",
                 {{1, "A", 10, 0, -1}, {2, "B", 10, 0, -1}, {3, "C", 10, 0, -1}, {4, "D", 7, 0, -1}}},
        ListCase{"size_and_spacing_in_either_order", "A=24/30 B/30=24 C/x D/12px",
                 {{1, "A", 24, 30, -1}, {2, "B", 24, 30, -1}, {3, "C", 10, 0, -1}, {4, "D", 10, 12, -1}}},
        ListCase{"aliases_of_aliases_use_the_first_files", "A B=20 =2 =3",
                 {{1, "A", 10, 0, -1}, {2, "B", 20, 0, -1}, {3, "B", 20, 0, 2}, {4, "B", 20, 0, 2}}},
        ListCase{"alias_of_a_missing_font_makes_nothing", "A =7 B", {{1, "A", 10, 0, -1}, {3, "B", 10, 0, -1}}},
        ListCase{"empty_list", " \n\n ; ;; \n", {}}),
    [](const ::testing::TestParamInfo<ListCase>& info) { return std::string(info.param.name); });

TEST(HoFontGeneratorLogTest, SkippedTokensAndMissingFontsAreLogged)
{
    // The messages are read from the log's early buffer, which is global, so it is emptied before
    // and after.
    logReset();
    HoFontGenerator generator(nullptr);
    generator.readFontListText("A\n=x\n=9\n", "data/texts/fonts.cfg");
    const std::string log = logEarlyBuffer();
    EXPECT_NE(log.find("Fonts: skipped '=x' in data/texts/fonts.cfg, line 2: an alias is '=' and a font number"),
              std::string::npos)
        << log;
    EXPECT_NE(log.find("Fonts: font 2 of data/texts/fonts.cfg is an alias of 9, which is no font"), std::string::npos)
        << log;
    // An alias whose target does not exist stays in this list with the number it asked for.
    ASSERT_EQ(generator.aliases().count(), 1);
    EXPECT_EQ(generator.aliases()[0]->number, 2);
    EXPECT_EQ(generator.aliases()[0]->aliasOf, 9);
    logReset();
}

TEST(HoFontGeneratorLogTest, ReadingAgainEmptiesTheList)
{
    HoFontGenerator generator(nullptr);
    generator.readFontListText("A B =1", "first");
    // Numbering starts again: C is font 1, not 4 after the three entries of the first list.
    generator.readFontListText("C", "second");
    EXPECT_EQ(entriesOf(generator), (std::vector<Entry>{{1, "C", 10, 0, -1}}));
    EXPECT_EQ(generator.aliases().count(), 0);
    // A null text counts as an empty list and still clears what was read before.
    generator.readFontListText(nullptr, "none");
    EXPECT_EQ(generator.fonts().count(), 0);
}

TEST(HoFontGeneratorExtensionTest, PagePicturesFollowTheAtlasFormatCode)
{
    // Codes of "textures.atlas_format": 0 dds, 1 pvrt, 2 png, 3 pkm, 4 tga.
    const std::pair<int, const char*> cases[] = {{0, "dds"}, {1, "tga"}, {2, "png"}, {3, "tga"}, {4, "tga"}, {-1, "tga"}};
    for (const auto& [code, extension] : cases)
        EXPECT_STREQ(HoFontGenerator::pagePictureExtension(code), extension) << code;
}

// The set-up over a mounted fonts list, with a resource manager.
class HoFontGeneratorSetupTest : public ::testing::Test {
protected:
    void SetUp() override
    {
        if (!testsupport::haveTool("zip"))
            HO_SKIP_WITHOUT_TOOL() << "zip is not installed";
        logReset();
    }
    void TearDown() override
    {
        // The manager goes before the log is reset, so anything it logs on its way out is not left
        // for the next test.
        manager.reset();
        logReset();
    }

    // Called by the tests themselves, unlike SetUp. A null list mounts a package without
    // fonts.cfg, and a null gameCfg passes no configuration to the generator.
    void setUp(const char* list, const char* gameCfg, int atlasFormatCode)
    {
        if (list != nullptr)
            package.add("data/texts/fonts.cfg", list);
        ASSERT_TRUE(package.mount());
        manager = std::make_unique<HoResourceManager>();
        HoConfiguration* game = nullptr;
        if (gameCfg != nullptr) {
            game = manager->getConfiguration("hoFontGeneratorTest/game.cfg", false);
            game->readText(gameCfg);
        }
        // The generator lives only for this call. The fonts in the table stay valid after it
        // because they are resources of the manager.
        HoFontGenerator generator(manager.get());
        generator.setup(game, atlasFormatCode, table);
    }

    TextsPackage package;
    std::unique_ptr<HoResourceManager> manager;
    EArray<HoFont*> table;
};

TEST_F(HoFontGeneratorSetupTest, EveryNumberGetsTheFontOfItsFiles)
{
    setUp("Arial=24 Serif/30 =1", "font.use_atlas=1\n", 2);
    // Three numbers plus slot 0, which stays null because numbers start at 1 and serve directly as
    // the index.
    ASSERT_EQ(table.count(), 4);
    EXPECT_EQ(table[0], nullptr);

    HoFont* arial = table[1];
    ASSERT_NE(arial, nullptr);
    EXPECT_STREQ(arial->name(), "data/texts/font_1.ktext");
    EXPECT_EQ(arial->type(), kResourceFont);
    EXPECT_STREQ(arial->pagePictureName(), "data/texts/font_1_0.png");
    // Compares addresses, not letters: the name has to be the very string held by the string
    // table. The same goes for the font name below.
    EXPECT_EQ(arial->pagePictureName(), gameStringTable().internString("data/texts/font_1_0.png"));
    EXPECT_EQ(arial->fontName(), gameStringTable().internString("Arial"));
    EXPECT_EQ(arial->sizeValue(), 24);
    EXPECT_EQ(arial->lineSpacing(), 0);
    EXPECT_TRUE(arial->usesAtlas());

    HoFont* serif = table[2];
    ASSERT_NE(serif, nullptr);
    EXPECT_STREQ(serif->name(), "data/texts/font_2.ktext");
    EXPECT_STREQ(serif->pagePictureName(), "data/texts/font_2_0.png");
    // "Serif/30" sets only the spacing, so the size is the default 10.
    EXPECT_EQ(serif->sizeValue(), 10);
    EXPECT_EQ(serif->lineSpacing(), 30);

    // The alias is the very resource of the font it repeats.
    EXPECT_EQ(table[3], arial);
    // Asking the manager by name returns the same object, and no resource was made under the
    // alias's own number.
    EXPECT_EQ(getFont(manager.get(), "data/texts/font_1.ktext"), arial);
    EXPECT_EQ(manager->findResource("data/texts/font_3.ktext"), nullptr);

    // Nothing is retained, so nothing is loaded.
    EXPECT_EQ(arial->referenceCount(), 0);
    EXPECT_EQ(arial->textFace(), nullptr);
}

TEST_F(HoFontGeneratorSetupTest, UseAtlasSetting)
{
    // The atlas is used unless the setting is 0: without a configuration, without the key, and for
    // 2 it stays on.
    const std::pair<const char*, bool> cases[] = {{nullptr, true}, {"", true}, {"font.use_atlas=0\n", false},
                                                  {"font.use_atlas=2\n", true}};
    for (const auto& [gameCfg, expected] : cases) {
        SCOPED_TRACE(gameCfg ? gameCfg : "no configuration");
        // Every case mounts its own package and uses its own manager, so no font or setting of the
        // case before is found again.
        TextsPackage own;
        own.add("data/texts/fonts.cfg", "A");
        ASSERT_TRUE(own.mount());
        auto localManager = std::make_unique<HoResourceManager>();
        HoConfiguration* game = nullptr;
        if (gameCfg != nullptr) {
            game = localManager->getConfiguration("hoFontGeneratorTest/atlas.cfg", false);
            game->readText(gameCfg);
        }
        EArray<HoFont*> fonts;
        HoFontGenerator(localManager.get()).setup(game, 0, fonts);
        ASSERT_EQ(fonts.count(), 2);
        EXPECT_EQ(fonts[1]->usesAtlas(), expected);
        EXPECT_STREQ(fonts[1]->pagePictureName(), "data/texts/font_1_0.dds");
        localManager.reset();
    }
}

TEST_F(HoFontGeneratorSetupTest, AMissingListLeavesTheTableEmpty)
{
    setUp(nullptr, nullptr, 0);
    // Without a list not even the unused slot 0 is made, and a lookup by number has to cope with
    // the empty table.
    EXPECT_EQ(table.count(), 0);
    EXPECT_NE(logEarlyBuffer().find("Fonts: cannot read data/texts/fonts.cfg"), std::string::npos) << logEarlyBuffer();
    EXPECT_EQ(findFontByNumber(table, 1), nullptr);
}

TEST_F(HoFontGeneratorSetupTest, ANumberLeftEmptyGivesNoFont)
{
    // Font 2 is an alias of nothing: the table has a hole there.
    setUp("A =5 B", nullptr, 4);
    ASSERT_EQ(table.count(), 4);
    EXPECT_NE(table[1], nullptr);
    EXPECT_EQ(table[2], nullptr);
    ASSERT_NE(table[3], nullptr);
    EXPECT_STREQ(table[3]->pagePictureName(), "data/texts/font_3_0.tga");
    // A lookup gives null for the hole just as for a number outside the table, so callers have one
    // case to handle.
    EXPECT_EQ(findFontByNumber(table, 2), nullptr);
}

} // namespace
