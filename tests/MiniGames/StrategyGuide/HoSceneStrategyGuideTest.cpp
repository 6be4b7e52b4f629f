/*
 * Drives the strategy guide scene against a small made-up set of data files and checks which page
 * it stands on, what its elements show and what it logs. guideFiles builds the file set, and the
 * Guide wrapper starts a content from it and looks up the scene. The tests then turn pages through
 * script functions or call the scene directly, and compare its fields, its script variables and
 * the log. A test makes its own Guide, so no page position carries over from one test to the next.
 * The scene pointer has to be checked before use, because the lookup can yield null.
 */
#include "MiniGames/StrategyGuide/HoSceneStrategyGuide.h"

#include <map>
#include <string>

#include <gtest/gtest.h>

#include "Content/ContentTestSupport.h"
#include "Engine/System/KLog.h"
#include "Framework/FileBuffer.h"
#include "Framework/HoConfiguration.h"
#include "Scenes/ESceneElement.h"
#include "Script/HoScriptContext.h"
#include "Script/HoScriptFunction.h"

namespace {

// Chapter 0 of two pages, chapter 1 of one, chapter 2 of three; contents of
// four entries (one more than there are chapters).
const char* const kGuide = R"(<xml><guide>
 <chapter><h2>Hall</h2>
  <page><ul><li>Take the key.</li><li>Open the door.</li></ul><img src="h1.png"/><img src="h2.png"/></page>
  <page><ul><li>Light the candle.</li></ul></page></chapter>
 <chapter><h2>Library</h2><page><ul><li>Read.</li></ul><img src="l1.png"/></page></chapter>
 <chapter><h2>Cellar</h2>
  <page><ul><li>One.</li></ul></page><page><ul><li>Two.</li></ul></page>
  <page><ul><li>Three.</li></ul><img src="a.png"/><img src="b.png"/><img src="c.png"/><img src="d.png"/>
   <img src="e.png"/><img src="f.png"/><img src="g.png"/></page></chapter>
</guide>
<toc><h2>Contents</h2><ul><li>Hall</li><li>Library</li><li>Cellar</li><li>Attic</li></ul></toc></xml>
)";

// Builds the file set as path to text. The templates.cfg line ties the scene "guide" to its class,
// and `script` is appended after the four page-turning functions, so a test can add an init block.
// With `allTemplates` false one picture element is left out.
std::map<std::string, std::string> guideFiles(const std::string& guide, bool allTemplates = true,
                                              const std::string& script = "")
{
    std::map<std::string, std::string> files;
    files["data/game.cfg"] = "scenes.paths.gameplay=scenes/\n";
    files["data/templates.cfg"] = "guide=HoSceneStrategyGuide\n";
    files["data/main/scenes.cfg"] = "data/main/scenes/guide/guide\n";
    // An empty guide leaves the file out altogether, which is a different case from a file that is
    // present but damaged.
    if (!guide.empty())
        files["data/strategy_guide/guide.xml"] = guide;
    std::string records;
    // Appends one element record to the scene text. The elements differ only in name and position;
    // the depth of 20 is the value a later test expects the contents entries to take over.
    auto element = [&](const std::string& name, int x, int y) {
        records += "O " + name + "\nW 300\nH 40\nR 1\nK 0 1\nS 1\nK 0 1\nX 1\nK 0 " + std::to_string(x) +
                   "\nY 1\nK 0 " + std::to_string(y) + "\nZ 1\nK 0 20\n";
    };
    element("sg_title", 300, 100);
    element("sg_text", 300, 300);
    element("sg_toc_title", 512, 100);
    element("sg_toc_text", 512, 200);
    // Four text elements and five pictures make the nine templates; stopping at 4 drops
    // sg_image_05 and leaves eight.
    for (int i = 1; i <= (allTemplates ? 5 : 4); ++i)
        element("sg_image_0" + std::to_string(i), 700, 100 * i);
    files["data/main/scenes/guide/guide.scene"] = records;
    // Thin script wrappers around the guide's own script functions, so the tests take the same
    // route as a scene script would.
    files["data/main/scenes/guide/guide.script"] = "fun go %c %p {\n call e_sg_goto_page %c %p\n}\n"
                                                   "fun next {\n call e_sg_next_page\n}\n"
                                                   "fun prev {\n call e_sg_prev_page\n}\n"
                                                   "fun toc {\n call e_sg_goto_toc\n}\n" +
                                                   script;
    return files;
}

// Starts the content in its constructor, so the scene can be inspected as soon as the object
// exists. `content` and `scene` are plain pointers into what the fixture runs and must not be used
// after the Guide is gone.
class Guide {
public:
    explicit Guide(std::map<std::string, std::string> files) : fixture(std::move(files))
    {
        content = &fixture.start();
        // Null when there is no scene of that name or it is of another class, hence the ASSERT_NE
        // that opens the tests.
        scene = dynamic_cast<HoSceneStrategyGuide*>(content->findScene("guide"));
    }
    // Reads a script variable. A missing or non-numeric one gives -99, which cannot be mistaken
    // for the -1 that stands for the contents page.
    float number(const char* name)
    {
        EValue* value = contenttest::sceneVariable(scene, name);
        return value != nullptr && value->isNumber() ? value->payload.number : -99.0f;
    }
    void call(const char* function) { scene->scriptContext->getFunction(function)->call(true); }
    void go(float chapter, float page)
    {
        // The arguments are put on formal parameters 1 and 2, matching %c and %p of the script's
        // go, before the call is made.
        HoScriptFunction* function = scene->scriptContext->getFunction("go");
        function->formalParameterValue(1)->setNumber(chapter);
        function->formalParameterValue(2)->setNumber(page);
        function->call(false);
    }
    // Where the guide is: chapter and page.
    std::pair<int, int> at() const { return {scene->currentChapter, scene->currentPage}; }

    contenttest::ContentFixture fixture;
    HoContent* content = nullptr;
    HoSceneStrategyGuide* scene = nullptr;
};

// Chapters and pages count from 0 in the scene and in go, but the script variables count pages
// from 1: go(0, 0) reports page 1 of 2, and the contents report -1.
TEST(HoSceneStrategyGuide, ContentsAndPagesAreShown)
{
    Guide guide(guideFiles(kGuide));
    ASSERT_NE(guide.scene, nullptr);
    ASSERT_TRUE(guide.scene->ready);
    ASSERT_EQ(guide.scene->book.chapters.size(), 3u);
    // Entries beyond the chapters are not made.
    ASSERT_EQ(guide.scene->contentsEntries.count(), 3);
    // Entry names and the index field count from 1 while contentsEntries counts from 0, so
    // e_sg_toc_02 is contentsEntries[1].
    ESceneElement* first = guide.scene->findElement(contenttest::name("e_sg_toc_01"));
    ASSERT_NE(first, nullptr);
    EXPECT_STREQ(first->text.payload.text, "Hall");
    EXPECT_EQ(first->index.numberOr(0.0f), 1.0f);
    EXPECT_EQ(contenttest::sceneVariable(guide.scene, "$e_sg_toc_02")->payload.object,
              guide.scene->contentsEntries[1]);

    guide.scene->showCurrent();
    EXPECT_EQ(guide.number("#e_sg_chapter_current_page"), -1.0f);
    EXPECT_TRUE(guide.scene->contentsTitleElement->visible);
    EXPECT_STREQ(guide.scene->contentsTitleElement->text.payload.text, "Contents");
    EXPECT_FALSE(guide.scene->titleElement->visible);

    guide.go(0, 0);
    EXPECT_EQ(guide.number("#e_sg_chapter_current_page"), 1.0f);
    EXPECT_EQ(guide.number("#e_sg_chapter_total_pages"), 2.0f);
    EXPECT_STREQ(guide.scene->titleElement->text.payload.text, "Hall");
    // Every list item ends in a line break, the last one too.
    EXPECT_STREQ(guide.scene->textElement->text.payload.text, "Take the key.\nOpen the door.\n");
    // The page has two pictures, so frames 0 and 1 show and frame 2 is hidden.
    EXPECT_TRUE(guide.scene->imageElements[1]->visible);
    EXPECT_FALSE(guide.scene->imageElements[2]->visible);
    EXPECT_FALSE(guide.scene->contentsTitleElement->visible);

    // Seven screenshots on a page: five frames show five.
    guide.go(2, 2);
    for (ESceneElement* frame : guide.scene->imageElements)
        EXPECT_TRUE(frame->visible);
}

TEST(HoSceneStrategyGuide, ContentsEntriesTakeTheTemplatesLookButNotItsOpacity)
{
    // The contents text is drawn see-through and inactive; its entries take
    // its depth, width, scale, colour, font and offsets, not its opacity.
    std::map<std::string, std::string> files = guideFiles(kGuide);
    std::string& records = files["data/main/scenes/guide/guide.scene"];
    const std::string templ = "O sg_toc_text\n";
    // The search text includes the line break, so it matches the whole name line. The new lines go
    // in directly behind it and thus belong to this element's record.
    const size_t at = records.find(templ);
    ASSERT_NE(at, std::string::npos);
    records.insert(at + templ.size(), "B 1\nK 0 0\n");
    Guide guide(files);
    ASSERT_NE(guide.scene, nullptr);
    ASSERT_EQ(guide.scene->contentsEntries.count(), 3);
    ESceneElement* text = guide.scene->contentsTextElement;
    ASSERT_NE(text, nullptr);
    // Confirms that the inserted record took effect; without it, an opacity of 1 on the entries
    // would prove nothing. The fallback of -1 differs from both 0 and 1, so a value that is no
    // number fails as well.
    EXPECT_EQ(text->a.numberOr(-1.0f), 0.0f);
    for (ESceneElement* entry : guide.scene->contentsEntries) {
        EXPECT_EQ(entry->a.numberOr(-1.0f), 1.0f) << entry->name;
        EXPECT_EQ(entry->alpha.numberOr(-1.0f), 1.0f) << entry->name;
        EXPECT_EQ(entry->active.numberOr(-1.0f), 1.0f) << entry->name;
        EXPECT_EQ(entry->z.numberOr(0.0f), 20.0f) << entry->name;
        EXPECT_EQ(entry->baseWidth, text->baseWidth) << entry->name;
    }
}

// The rows run in order on one Guide, and each starts where the one before ended. Moving, adding
// or removing a row can therefore change what later rows must expect.
TEST(HoSceneStrategyGuide, PageTurns)
{
    Guide guide(guideFiles(kGuide));
    ASSERT_NE(guide.scene, nullptr);
    struct Step {
        const char* what;
        const char* function; // or null: go(chapter, page)
        float chapter;
        float page;
        std::pair<int, int> expected;
    };
    // Going to the contents sets the chapter to -1 but keeps the page: {2, 2} becomes {-1, 2}, and
    // a step back then gives {-1, 1}. At page 0 of the contents, a step back stays at {-1, 0}. The
    // fractions 2.9 and 2.7 both become 2.
    const Step steps[] = {
        {"back on the first page of all", "prev", 0, 0, {-1, 0}},
        {"next from the contents opens the first chapter", "next", 0, 0, {0, 0}},
        {"back on the first page of all", "prev", 0, 0, {0, 0}},
        {"next page", "next", 0, 0, {0, 1}},
        {"next chapter", "next", 0, 0, {1, 0}},
        {"back over a chapter to its last page", "prev", 0, 0, {0, 1}},
        {"a page beyond the chapter's is its first", nullptr, 1, 99, {1, 0}},
        {"a chapter below 0 changes nothing", nullptr, -1, 0, {1, 0}},
        {"a chapter beyond the last changes nothing", nullptr, 3, 0, {1, 0}},
        {"numbers are truncated", nullptr, 2.9f, 2.7f, {2, 2}},
        {"next on the last page of all", "next", 0, 0, {2, 2}},
        {"the contents", "toc", 0, 0, {-1, 2}},
        {"back while the contents show", "prev", 0, 0, {-1, 1}},
    };
    for (const Step& step : steps) {
        if (step.function != nullptr)
            guide.call(step.function);
        else
            guide.go(step.chapter, step.page);
        EXPECT_EQ(guide.at(), step.expected) << step.what;
    }
}

TEST(HoSceneStrategyGuide, ScreenshotsAreRegisteredInMemoryOnly)
{
    Guide guide(guideFiles(kGuide));
    ASSERT_NE(guide.scene, nullptr);
    HoConfiguration* textures = guide.fixture.core->getTexturesConfig();
    ASSERT_NE(textures, nullptr);
    // h1.png is the first picture of the guide, g.png the seventh on its page. The second shows
    // that pictures beyond the five frames are registered too.
    for (const char* name : {"data/strategy_guide/screens/h1.png", "data/strategy_guide/screens/g.png"}) {
        HoConfigurationValue* value = textures->findValue(contenttest::name(name));
        ASSERT_NE(value, nullptr) << name;
        EXPECT_STREQ(value->getText(), "file");
    }
    // Registered once, however often the scene is set up.
    const int32_t count = textures->values().count();
    guide.scene->registerScreens(textures);
    EXPECT_EQ(textures->values().count(), count);
    FileBuffer written;
    // guideFiles supplies no textures.cfg, so a successful read could only mean that the
    // registration had been written out.
    EXPECT_FALSE(written.readFile("data/textures.cfg")) << "the data folder is not written";
}

// The first chapter has 2 + 1 = 3 list items and uses up the limit of 3 steps, so both its pages
// stay and the later chapters go. The picture limit cuts its first page from two pictures to one.
TEST(HoSceneStrategyGuide, LimitsCutTheGuide)
{
    Guide guide(guideFiles(kGuide, true, "init {\n set #e_limit_guide_steps 3\n set #e_limit_guide_imgs 1\n}\n"));
    ASSERT_NE(guide.scene, nullptr);
    ASSERT_EQ(guide.scene->book.chapters.size(), 1u);
    EXPECT_EQ(guide.scene->book.chapters[0].pages.size(), 2u);
    EXPECT_EQ(guide.scene->book.chapters[0].pages[0].images.size(), 1u);
    EXPECT_EQ(guide.scene->contentsShown, 1);
    guide.scene->showCurrent();
    EXPECT_TRUE(guide.scene->contentsEntries[0]->visible);
    // The entry object still exists beyond contentsShown; it is hidden, not removed.
    EXPECT_FALSE(guide.scene->contentsEntries[1]->visible);
}

// A damaged guide file is named with what is wrong with it.
TEST(HoSceneStrategyGuide, DamagedGuideFilesAreNamedWithTheirFault)
{
    const std::string guide = kGuide;
    struct Case {
        const char* what;
        std::string file;
        // A fragment the log has to contain, not the whole message.
        std::string logged;
    };
    // The first two rows use the same file and check the text before and after the line number,
    // which is left open. The binary row passes its length of 8, since the string would otherwise
    // end at the zero byte; that byte follows the five characters of "<xml>", hence offset 5. The
    // last row is well-formed and fails by size alone: 9u << 20 spaces are 9 MB against a limit of
    // 8.
    const Case cases[] = {
        {"cut short", guide.substr(0, guide.size() / 2),
         "Data: the file 'data/strategy_guide/guide.xml' is damaged: it is no guide (XML with an \"xml\" root): it "
         "is not well-formed XML (Start-end tags mismatch at line "},
        {"cut short, said so", guide.substr(0, guide.size() / 2),
         "; the file ends there, so it was probably cut short)\n"},
        {"another root", "<html><body/></html>",
         "Data: the file 'data/strategy_guide/guide.xml' is damaged: it is no guide (XML with an \"xml\" root): it "
         "is XML whose root is \"html\" instead of \"xml\"\n"},
        {"binary", std::string("<xml>\0\x01\x02", 8),
         "Data: the file 'data/strategy_guide/guide.xml' is damaged: it holds binary data where text is expected "
         "(the byte 0x00 at offset 5)\n"},
        {"too large", guide + "<!--" + std::string(9u << 20, ' ') + "-->",
         "Data: the file 'data/strategy_guide/guide.xml' is damaged: it is 9.0 MB, more than the 8.0 MB a guide may "
         "have\n"},
    };
    for (const Case& c : cases) {
        Guide damaged(guideFiles(c.file));
        ASSERT_NE(damaged.scene, nullptr) << c.what;
        // A further opening on top of the fixture's start, to show that the fault is not logged
        // again.
        damaged.scene->onOpen();
        EXPECT_TRUE(damaged.fixture.logHas(c.logged)) << c.what;
        const std::string log = logEarlyBuffer();
        // First and last occurrence coincide only if the text appears once. This needs a log that
        // holds the messages of the current case alone.
        EXPECT_EQ(log.find("is damaged"), log.rfind("is damaged")) << c.what << ": said once, opened twice";
        EXPECT_TRUE(damaged.scene->book.chapters.empty()) << c.what;
        // With no chapters there is nothing to turn to or show; these calls just have to return.
        damaged.call("next");
        damaged.scene->showCurrent();
    }
}

// Each block has its own scope, so one Guide is torn down before the next one starts.
TEST(HoSceneStrategyGuide, MissingPartsShowNothing)
{
    {
        Guide guide(guideFiles(""));
        ASSERT_NE(guide.scene, nullptr);
        EXPECT_TRUE(guide.fixture.logHas("Strategy guide: cannot read data/strategy_guide/guide.xml"));
        EXPECT_TRUE(guide.scene->book.chapters.empty());
        guide.call("next");
        guide.go(0, 0);
        // Without chapters neither next nor go leaves the starting position, the contents at page
        // 0.
        EXPECT_EQ(guide.at(), (std::pair<int, int>{-1, 0}));
    }
    {
        Guide guide(guideFiles("<xml><guide>"));
        ASSERT_NE(guide.scene, nullptr);
        EXPECT_TRUE(guide.fixture.logHas("is no guide"));
        guide.scene->showCurrent();
    }
    {
        // Eight of the nine templates: the guide text is fine, but the scene does not become
        // ready.
        Guide guide(guideFiles(kGuide, false));
        ASSERT_NE(guide.scene, nullptr);
        EXPECT_FALSE(guide.scene->ready);
        EXPECT_TRUE(guide.fixture.logHas("lacks one of its nine template elements"));
        guide.scene->showCurrent();
        // In a ready guide showCurrent hides the title while the contents show; here it has to
        // leave the element as it was.
        EXPECT_TRUE(guide.scene->titleElement->visible) << "the templates keep their own state";
        guide.scene->onEnter();
        guide.scene->onLeave();
    }
}

} // namespace
