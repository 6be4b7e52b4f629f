#include "Framework/HoFont.h"

#include <filesystem>
#include <memory>
#include <string>

#include <gtest/gtest.h>

#include "TestSupport.h"

#include "Engine/Graphics/D3D9GraphicsFixture.h"
#include "Engine/Graphics/KBatch.h"
#include "Engine/System/KLog.h"
#include "Engine/System/KSystem.h"
#include "Engine/Text/KTrueText.h"
#include "Framework/HoFontGenerator.h"
#include "Framework/HoResourceManager.h"
#include "TextsPackage.h"

namespace {

using testsupport::TextsPackage;

// Makes <folder>/<stem>.ktext and its PNG pages with the font maker from
// DejaVu Sans; the tool's exit status.
int makeFont(const std::filesystem::path& folder, const std::string& stem, int size, const std::string& chars = "32-126",
             const std::string& page = "256x256")
{
    using testsupport::shellQuote;
    return testsupport::runCommand(shellQuote(testsupport::fontmakerPath()) +
                                   " --font /usr/share/fonts/truetype/dejavu/DejaVuSans.ttf --size " +
                                   std::to_string(size) + " --out " + shellQuote((folder / stem).string()) +
                                   " --chars " + shellQuote(chars) + " --page " + shellQuote(page));
}

// A comment is one token: "; fonts" would make "fonts" a font.
constexpr const char* kFontList = ";fonts_of_the_tests\nSans/7\nLetters=30\n=1\nPageless\nMissing\n";

// Fonts made by the font maker, listed in "data/texts/fonts.cfg" inside a
// mounted package, set up into a font table over a headless display.
class HoFontTest : public ::testing::Test {
protected:
    void SetUp() override
    {
        if (!testsupport::haveTool("zip"))
            HO_SKIP_WITHOUT_TOOL() << "zip is not installed";
        ASSERT_TRUE(display.ok()) << logEarlyBuffer();
        logReset();
        ASSERT_EQ(makeFont(fonts.path(), "font_1", 16), 0);
        // Small pages spread the capitals over several pictures.
        ASSERT_EQ(makeFont(fonts.path(), "font_2", 30, "65-90", "64x64"), 0);
        for (const auto& entry : std::filesystem::directory_iterator(fonts.path())) {
            const std::string file = entry.path().filename().string();
            package.add("data/texts/" + file, testsupport::readFile(entry.path()));
        }
        // "%ktext 2 <pages> <glyphs>"
        letterPages = std::stoi(testsupport::readFile(fonts / "font_2.ktext").substr(9));
        ASSERT_GT(letterPages, 1);
        // Font 4 has its description but no page picture; font 5 has no files.
        package.add("data/texts/font_4.ktext", testsupport::readFile(fonts / "font_1.ktext"));
        package.add("data/texts/fonts.cfg", kFontList);
        ASSERT_TRUE(package.mount("2024-01-02 03:04:00"));
        manager = std::make_unique<HoResourceManager>();
        // The font maker writes PNG pages: the atlas format code of "png".
        HoFontGenerator(manager.get()).setup(nullptr, 2, table);
        ASSERT_EQ(table.count(), 6);
    }
    void TearDown() override
    {
        manager.reset();
        // The faces made the shared text batch on this display's device.
        delete textBatch;
        textBatch = nullptr;
        logReset();
    }

    KTrueText* face(int number) { return static_cast<KTrueText*>(getFontFace(table, number)); }

    static std::string resolved(const char* dataPath)
    {
        char path[kSharedPathSize];
        resolveDataPath(dataPath, path, sizeof path);
        return path;
    }
    static bool logHas(const std::string& text) { return logEarlyBuffer().find(text) != std::string::npos; }

    // The package starts the system before the display opens its window.
    TextsPackage package;
    gfxtest::D3D9Scene display{640, 480};
    testsupport::TempDir fonts;
    std::unique_ptr<HoResourceManager> manager;
    EArray<HoFont*> table;
    int letterPages = 0;
};

TEST_F(HoFontTest, TheFirstReferenceLoadsTheFaceAndTheLastUnloadsIt)
{
    EXPECT_EQ(face(1), nullptr);
    retainFontByNumber(manager.get(), table, 1, true);
    KTrueText* sans = face(1);
    ASSERT_NE(sans, nullptr);
    EXPECT_EQ(sans->getGlyphCount(), 95);
    EXPECT_EQ(sans->getLineSpacing(), 7.0f);
    ASSERT_NE(sans->getPage(0), nullptr);
    EXPECT_EQ(sans->getPage(0)->getWidth(), 256.0f);
    EXPECT_GT(sans->getStringWidth("Hello", 0, 1.0f, kTextEncodingUtf8), 0.0f);

    // A second reference keeps the same face.
    retainFontByNumber(manager.get(), table, 1, true);
    EXPECT_EQ(face(1), sans);
    retainFontByNumber(manager.get(), table, 1, false);
    EXPECT_EQ(face(1), sans);
    retainFontByNumber(manager.get(), table, 1, false);
    EXPECT_EQ(face(1), nullptr);
    EXPECT_EQ(table[1]->referenceCount(), 0);
}

TEST_F(HoFontTest, EveryPageOfTheFontIsLoaded)
{
    retainFontByNumber(manager.get(), table, 2, true);
    KTrueText* letters = face(2);
    ASSERT_NE(letters, nullptr);
    EXPECT_EQ(letters->getGlyphCount(), 26);
    EXPECT_EQ(letters->getLineSpacing(), 0.0f);
    EXPECT_EQ(table[2]->sizeValue(), 30);
    for (int page = 0; page < letterPages; ++page)
        EXPECT_NE(letters->getPage(page), nullptr) << page;
    EXPECT_EQ(letters->getPage(letterPages), nullptr);
    retainFontByNumber(manager.get(), table, 2, false);
}

TEST_F(HoFontTest, AnAliasSharesTheFontItRepeats)
{
    retainFontByNumber(manager.get(), table, 3, true);
    ASSERT_NE(face(3), nullptr);
    EXPECT_EQ(face(3), face(1));
    EXPECT_EQ(table[3]->referenceCount(), 1);
    retainFontByNumber(manager.get(), table, 1, false);
    EXPECT_EQ(face(3), nullptr);
}

TEST_F(HoFontTest, FontNumbers)
{
    retainFontByNumber(manager.get(), table, 1, true);
    struct Case {
        int number;
        HoFont* expected;
    };
    const Case cases[] = {{0, table[1]}, {1, table[1]}, {2, table[2]}, {3, table[1]}, {4, table[4]},
                          {5, table[5]},  {6, nullptr},  {-1, nullptr}, {1000, nullptr}};
    for (const Case& c : cases)
        EXPECT_EQ(findFontByNumber(table, c.number), c.expected) << c.number;
    EXPECT_EQ(getFontFace(table, 0), face(1));
    EXPECT_EQ(getFontFace(table, -3), nullptr);
    // Unknown numbers and a missing manager are ignored.
    retainFontByNumber(manager.get(), table, 77, true);
    retainFontByNumber(nullptr, table, 2, true);
    EXPECT_EQ(table[2]->referenceCount(), 0);
    retainFontByNumber(manager.get(), table, 0, false);
    EXPECT_EQ(table[1]->referenceCount(), 0);
}

TEST_F(HoFontTest, AFontWithoutItsPagePictureHasGlyphsButNoPicture)
{
    retainFontByNumber(manager.get(), table, 4, true);
    KTrueText* pageless = face(4);
    ASSERT_NE(pageless, nullptr);
    EXPECT_EQ(pageless->getGlyphCount(), 95);
    // The page's graphic stays in its slot without a picture.
    ASSERT_NE(pageless->getPage(0), nullptr);
    EXPECT_EQ(pageless->getPage(0)->getWidth(), 0.0f);
    // The failed load clears the stored time: the next decision tries again.
    EXPECT_EQ(table[4]->storedTime(), 0);
    // The log names the page that is missing, and the font.
    EXPECT_TRUE(logHas("Font: cannot load page picture '" + resolved("data/texts/font_4_0.png") + "' of '" +
                       resolved("data/texts/font_4.ktext") + "', ERROR\n"))
        << logEarlyBuffer();
    retainFontByNumber(manager.get(), table, 4, false);
}

TEST_F(HoFontTest, AFontWithoutFilesHasNoFace)
{
    // Without a description there is nothing to load: text in this font is
    // not drawn, and references stay balanced.
    retainFontByNumber(manager.get(), table, 5, true);
    EXPECT_EQ(face(5), nullptr);
    EXPECT_EQ(table[5]->referenceCount(), 1);
    EXPECT_TRUE(logHas("Font: cannot read '" + resolved("data/texts/font_5.ktext") + "', ERROR\n"))
        << logEarlyBuffer();
    retainFontByNumber(manager.get(), table, 5, false);
    EXPECT_EQ(table[5]->referenceCount(), 0);
}

TEST_F(HoFontTest, TheHotReloadReadsAChangedDescription)
{
    retainFontByNumber(manager.get(), table, 1, true);
    ASSERT_EQ(face(1)->getGlyphCount(), 95);

    // Same time: nothing is read again.
    manager->reloadChangedFiles();
    EXPECT_EQ(face(1)->getGlyphCount(), 95);

    // A newer package whose font 1 covers the digits only.
    ASSERT_EQ(makeFont(fonts.path(), "font_1", 16, "48-57"), 0);
    package.add("data/texts/font_1.ktext", testsupport::readFile(fonts / "font_1.ktext"));
    package.add("data/texts/font_1_0.png", testsupport::readFile(fonts / "font_1_0.png"));
    package.unmount();
    ASSERT_TRUE(package.mount("2024-05-06 07:08:00"));
    manager->reloadChangedFiles();
    ASSERT_NE(face(1), nullptr);
    EXPECT_EQ(face(1)->getGlyphCount(), 10);
    // The line spacing of the list survives the reload.
    EXPECT_EQ(face(1)->getLineSpacing(), 7.0f);
    retainFontByNumber(manager.get(), table, 1, false);
}

TEST_F(HoFontTest, GettingAFontTwiceGivesTheSameResource)
{
    HoFont* again = getFont(manager.get(), "data/texts/font_1.ktext");
    EXPECT_EQ(again, table[1]);
    EXPECT_EQ(getFont(nullptr, "data/texts/font_1.ktext"), nullptr);
    EXPECT_EQ(getFont(manager.get(), nullptr), nullptr);
    // A configuration of the same name stays a configuration, and the font
    // getter makes a font beside it.
    HoConfiguration* configuration = manager->getConfiguration("data/texts/fonts.cfg", false);
    HoFont* font = getFont(manager.get(), "data/texts/fonts.cfg");
    ASSERT_NE(font, nullptr);
    EXPECT_NE(static_cast<HoResource*>(font), static_cast<HoResource*>(configuration));
    EXPECT_EQ(font->type(), kResourceFont);
}

} // namespace
