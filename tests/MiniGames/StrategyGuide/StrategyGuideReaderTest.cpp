/*
 * Checks the reader of the strategy guide against one small XML guide held in the code and a few
 * texts that are no guide. The tests parse a text into a book of chapters, pages, steps and images
 * and compare what was kept with what the text holds. Limits are tried by two routes, given to the
 * reader or applied afterwards to a book read whole, and both must agree. The last test feeds
 * picture names to the path check, where an empty message means that the name is accepted.
 */
#include "MiniGames/StrategyGuide/StrategyGuideReader.h"

#include <string>
#include <vector>

#include <gtest/gtest.h>

namespace {

// Chapter A: pages of 2 and 1 steps (the first with three screenshots) and
// a page without steps; chapter B: one page of 2 steps; chapter C: only a
// page without steps. Contents of four entries.
const char* const kGuideXml = R"(<?xml version="1.0" encoding="utf-8"?>
<xml>
 <guide>
  <chapter><h2>The Hall</h2>
   <page><ul><li>Take the key.</li><li>Open the door.</li></ul>
    <img src="hall1.png"/><img src="hall2.png"/><img/></page>
   <page><ul><li>Light the candle.</li></ul><img src="hall3.png"/></page>
   <page><ul></ul><img src="dropped.png"/></page>
  </chapter>
  <chapter><h2>The Library</h2>
   <page><ul><li>Read the red book.</li><li></li></ul></page>
  </chapter>
  <chapter><h2>Nothing</h2><page><img src="x.png"/></page></chapter>
 </guide>
 <toc><h2>Contents</h2><ul><li>The Hall</li><li>The Library</li><li>Nothing</li><li>More</li></ul></toc>
</xml>
)";

// The defaults of -1 ask for everything. A failed read is reported but does not stop the test, so
// the caller then gets the book as the reader left it.
StrategyGuideBook read(int32_t steps = -1, int32_t images = -1, const std::string& text = kGuideXml)
{
    StrategyGuideBook book;
    EXPECT_TRUE(readStrategyGuide(text.data(), text.size(), steps, images, book));
    return book;
}

// Flattens the chapters into one list in reading order, so a dropped page or chapter shows as a
// missing number. The whole sample guide gives 2, 1, 2.
std::vector<size_t> stepsPerPage(const StrategyGuideBook& book)
{
    std::vector<size_t> out;
    for (const StrategyGuideChapter& chapter : book.chapters)
        for (const StrategyGuidePage& page : chapter.pages)
            out.push_back(page.steps.size());
    return out;
}

TEST(StrategyGuideReader, ChaptersPagesAndContents)
{
    const StrategyGuideBook book = read();
    ASSERT_EQ(book.chapters.size(), 2u) << "a chapter without pages is dropped";
    EXPECT_EQ(book.chapters[0].title, "The Hall");
    ASSERT_EQ(book.chapters[0].pages.size(), 2u) << "a page without steps is dropped";
    EXPECT_EQ(book.chapters[0].pages[0].steps, (std::vector<std::string>{"Take the key.", "Open the door."}));
    // The img without a src keeps its place as an empty name instead of being passed over.
    EXPECT_EQ(book.chapters[0].pages[0].images, (std::vector<std::string>{"hall1.png", "hall2.png", ""}));
    // An empty li likewise stays as an empty step.
    EXPECT_EQ(book.chapters[1].pages[0].steps, (std::vector<std::string>{"Read the red book.", ""}));
    ASSERT_TRUE(book.hasContents);
    EXPECT_EQ(book.contents.title, "Contents");
    // One entry per kept chapter.
    EXPECT_EQ(book.contents.pages[0].steps, (std::vector<std::string>{"The Hall", "The Library"}));

    std::vector<std::string> screens;
    const std::string text = kGuideXml;
    // The screens are listed from the XML text and not from the book, so the pictures of dropped
    // pages and chapters are named too.
    ASSERT_TRUE(listStrategyGuideScreens(text.data(), text.size(), screens));
    EXPECT_EQ(screens, (std::vector<std::string>{"hall1.png", "hall2.png", "", "hall3.png", "dropped.png", "x.png"}));
}

TEST(StrategyGuideReader, LimitsOfStepsAndScreenshots)
{
    struct Case {
        const char* what;
        int32_t steps;
        int32_t images;
        std::vector<size_t> stepsPerPage;
        std::vector<size_t> imagesPerPage;
    };
    // A limit of zero or below means none. Both limits run across the whole guide, not per page.
    // Running out of steps removes the pages that follow, while running out of screenshots only
    // empties their image lists: with two screenshots the pages hold 2, 0 and 0 and keep their
    // steps.
    const Case cases[] = {
        {"no limits", 0, -5, {2, 1, 2}, {3, 1, 0}},
        // Two steps on the first page: the second keeps one, nothing after.
        {"three steps", 3, 0, {2, 1}, {3, 1}},
        {"two steps", 2, 0, {2}, {3}},
        {"two screenshots", 0, 2, {2, 1, 2}, {2, 0, 0}},
        {"four screenshots", 0, 4, {2, 1, 2}, {3, 1, 0}},
    };
    for (const Case& c : cases) {
        StrategyGuideBook book = read(c.steps, c.images);
        EXPECT_EQ(stepsPerPage(book), c.stepsPerPage) << c.what;
        std::vector<size_t> images;
        for (const StrategyGuideChapter& chapter : book.chapters)
            for (const StrategyGuidePage& page : chapter.pages)
                images.push_back(page.images.size());
        EXPECT_EQ(images, c.imagesPerPage) << c.what;

        // Cutting a guide read without limits gives the same guide.
        StrategyGuideBook cut = read();
        const int32_t kept = applyStrategyGuideLimits(cut, c.steps, c.images);
        EXPECT_EQ(stepsPerPage(cut), c.stepsPerPage) << c.what;
        // With a step limit the result is the number of chapters left; without one it is -1, even
        // when screenshots were cut.
        if (c.steps > 0)
            EXPECT_EQ(kept, static_cast<int32_t>(book.chapters.size())) << c.what;
        else
            EXPECT_EQ(kept, -1) << c.what;
    }
}

TEST(StrategyGuideReader, WhatIsNoGuide)
{
    // One book goes through all three failing reads, and each must leave it empty.
    StrategyGuideBook book;
    for (const std::string& text : {std::string("<xml><guide>"), std::string("<html/>"), std::string("")}) {
        EXPECT_FALSE(readStrategyGuide(text.data(), text.size(), -1, -1, book)) << text;
        EXPECT_TRUE(book.chapters.empty());
        EXPECT_FALSE(book.hasContents);
    }
    // An "xml" root without guide or contents is an empty guide.
    const StrategyGuideBook empty = read(-1, -1, "<xml/>");
    EXPECT_TRUE(empty.chapters.empty());
    EXPECT_FALSE(empty.hasContents);
}

// Screenshot names that name no picture of "data/strategy_guide/screens/".
TEST(StrategyGuideReader, ScreenNamesOutsideTheirFolder)
{
    // The screenshots lie three folders below the game folder, and that decides the message. Three
    // steps up still end in the game folder, a fourth leaves it, and a/b followed by six steps up
    // comes to the same four. A step up that only undoes a folder named before it is allowed.
    // Backslashes separate folders just as slashes do.
    const struct {
        std::string name;
        std::string problem;
    } cases[] = {
        {"hall.png", ""},
        {"rooms/hall.png", ""},
        {"rooms/../hall.png", ""},
        {"./hall.png", ""},
        {"", "one of its pictures has an empty name"},
        {"../hall.png", "its picture '../hall.png' leaves the folder of the screenshots"},
        {"rooms/../../hall.png", "its picture 'rooms/../../hall.png' leaves the folder of the screenshots"},
        {"..\\..\\..\\hall.png", "its picture '..\\..\\..\\hall.png' leaves the folder of the screenshots"},
        {"../../../../hall.png", "its picture '../../../../hall.png' leaves the game folder"},
        {"a/b/../../../../../../hall.png", "its picture 'a/b/../../../../../../hall.png' leaves the game folder"},
        {"/etc/passwd", "its picture '/etc/passwd' leaves the game folder (an absolute path)"},
        {"\\shots\\hall.png", "its picture '\\shots\\hall.png' leaves the game folder (an absolute path)"},
        {"C:/shots/hall.png", "its picture 'C:/shots/hall.png' leaves the game folder (an absolute path)"},
    };
    for (const auto& c : cases)
        EXPECT_EQ(strategyGuideScreenProblem(c.name), c.problem) << c.name;
}

} // namespace
