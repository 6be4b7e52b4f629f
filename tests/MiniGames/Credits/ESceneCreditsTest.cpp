/*
 * Starts a content whose credits scene reads credits.xml, and checks how a limited number of line
 * elements scrolls through the sheet's rows. creditsFiles writes the files, sheetOf the sheet, and
 * Credits starts the content and finds the scene. The tests then tick the scene, steer it through
 * script variables such as #e_speed and #e_paused, and compare element fields. The script in
 * kEvents counts the scene's events in variables, so that a test can read how often each one came.
 */
#include "MiniGames/Credits/ESceneCredits.h"

#include <map>
#include <string>

#include <gtest/gtest.h>

#include "Content/ContentTestSupport.h"
#include "Scenes/ESceneElement.h"
#include "Script/HoScriptContext.h"

namespace {

// No handler gives its counter a starting value. Credits::number reads a missing variable as 0, so
// a count of 0 stands for an event that has not come.
const char* kEvents = "fun e_on_text_set %line %text {\n add #set_calls 1\n set #last_text %text\n}\n"
                      "fun e_on_text_enter %line %text {\n add #enter_calls 1\n}\n"
                      "fun e_on_text_leave %line %text {\n add #leave_calls 1\n}\n"
                      "fun e_on_end_credits {\n add #end_calls 1\n}\n";

// A content with the scene "credits" (made an ESceneCredits by the
// templates file) whose folder holds `xml` as credits.xml.
std::map<std::string, std::string> creditsFiles(const std::string& xml, bool withTemplates = true)
{
    std::map<std::string, std::string> files;
    files["data/game.cfg"] = "scenes.paths.gameplay=scenes/\n";
    files["data/templates.cfg"] = "credits=ESceneCredits\n";
    files["data/main/scenes.cfg"] = "data/main/scenes/credits/credits\n";
    std::string records;
    auto element = [&](const std::string& name, int w, int h, int x, int y, int z) {
        records += "O " + name + "\nW " + std::to_string(w) + "\nH " + std::to_string(h) +
                   "\nR 1\nK 0 1\nS 1\nK 0 1\nX 1\nK 0 " + std::to_string(x) + "\nY 1\nK 0 " + std::to_string(y) +
                   "\nZ 1\nK 0 " + std::to_string(z) + "\n";
    };
    // The target differs from the templates in x (512 against -500) and in depth (30 against 40),
    // so a test can tell which of them a line took its place from. Its y of 800 lies beyond the
    // background's height of 768.
    element("e_credits_target", 10, 10, 512, 800, 30);
    if (withTemplates) {
        element("e_credits_title", 600, 30, -500, -500, 40);
        element("e_credits_text", 600, 20, -500, -500, 40);
    }
    element("background", 1024, 768, 512, 384, 100);
    files["data/main/scenes/credits/credits.scene"] = records;
    files["data/main/scenes/credits/credits.script"] = kEvents;
    // An empty xml writes no file at all, which is how a test asks for a missing credits.xml.
    if (!xml.empty())
        files["data/main/scenes/credits/credits.xml"] = xml;
    return files;
}

std::string sheetOf(int rows)
{
    std::string xml = "<?xml version=\"1.0\"?>\n<Workbook xmlns:ss=\"urn:schemas-microsoft-com:office:spreadsheet\">"
                      "<Styles><Style ss:ID=\"h\"><Alignment ss:Horizontal=\"Center\"/><Font ss:Bold=\"1\"/></Style>"
                      "<Style ss:ID=\"n\"/></Styles><Worksheet><Table>\n";
    for (int i = 0; i < rows; ++i)
        xml += std::string("<Row><Cell ss:StyleID=\"") + (i % 8 == 0 ? "h" : "n") + "\"><Data>Line " +
               std::to_string(i + 1) + "</Data></Cell></Row>\n";
    return xml + "</Table></Worksheet></Workbook>\n";
}

// Holds a running content for one test. content and scene are plain pointers to what the fixture
// started, so they may not be used after this object is gone. scene is null if "credits" is
// missing or of another class; number, set and ticks do not check for that, so a test asserts it
// first.
class Credits {
public:
    explicit Credits(std::map<std::string, std::string> files) : fixture(std::move(files))
    {
        content = &fixture.start();
        scene = dynamic_cast<ESceneCredits*>(content->findScene("credits"));
    }
    // A variable that is missing or holds no number also gives 0, so a check for 0 cannot tell
    // these apart.
    float number(const char* name)
    {
        EValue* value = contenttest::sceneVariable(scene, name);
        return value != nullptr && value->isNumber() ? value->payload.number : 0.0f;
    }
    // Writes straight into the scene's script context, so that a test steers the scene as its
    // script would.
    void set(const char* name, float value)
    {
        scene->scriptContext->getVariable(contenttest::name(name))->value->setNumber(value);
    }
    // Ticks the scene itself and not the content, so the count is exactly the number of scene
    // ticks.
    void ticks(int count)
    {
        for (int i = 0; i < count; ++i)
            scene->tick();
    }

    contenttest::ContentFixture fixture;
    HoContent* content = nullptr;
    ESceneCredits* scene = nullptr;
};

TEST(ESceneCredits, EightyRowsScrollThroughFiftyLines)
{
    Credits credits(creditsFiles(sheetOf(80)));
    ASSERT_NE(credits.scene, nullptr);
    ASSERT_EQ(credits.scene->entries.size(), 80u);
    // Fifty lines serve eighty rows. nextEntry is the index of the next row to be shown, so 50
    // below means that rows 1 to 50 are on lines and index 50, row 51, comes next. The script has
    // had one set event for each of the fifty.
    EXPECT_EQ(credits.scene->lineCount, 50);
    EXPECT_NE(credits.scene->findElement(contenttest::name("e_credits_01")), nullptr);
    EXPECT_NE(credits.scene->findElement(contenttest::name("e_credits_50")), nullptr);
    EXPECT_EQ(credits.scene->findElement(contenttest::name("e_credits_51")), nullptr);
    EXPECT_EQ(credits.number("#set_calls"), 50.0f);
    EXPECT_EQ(credits.scene->nextEntry, 50);
    // The pointer is kept for the whole scroll, because a line that leaves the top is used again
    // for a later row instead of being replaced.
    ESceneElement* first = credits.scene->lines[0];
    EXPECT_EQ(first->x.numberOr(0.0f), 512.0f);
    EXPECT_EQ(first->z.numberOr(0.0f), 30.0f);
    EXPECT_STREQ(first->text.payload.text, "Line 1");
    // Rows follow each other 10 pixels apart (templates without a font).
    EXPECT_EQ(credits.scene->lines[1]->y.numberOr(0.0f) - first->y.numberOr(0.0f), 10.0f);

    credits.set("#e_speed", 4.0f);
    const float before = first->y.numberOr(0.0f);
    credits.ticks(1);
    // Scrolling lowers y by #e_speed for each tick.
    EXPECT_EQ(first->y.numberOr(0.0f), before - 4.0f);
    // Scrolled until the first line is above the top: it shows row 51.
    credits.ticks(210);
    // By now there have been 211 ticks of 4 pixels, 844 in all, which is more than the target's y
    // of 800.
    EXPECT_GT(credits.scene->nextEntry, 50);
    EXPECT_GT(credits.number("#enter_calls"), 0.0f);
    EXPECT_GT(credits.number("#leave_calls"), 0.0f);
    EXPECT_EQ(credits.number("#end_calls"), 0.0f);

    // Paused: nothing moves and no event comes.
    credits.set("#e_paused", 1.0f);
    const float enters = credits.number("#enter_calls");
    const float at = first->y.numberOr(0.0f);
    credits.ticks(20);
    EXPECT_EQ(first->y.numberOr(0.0f), at);
    EXPECT_EQ(credits.number("#enter_calls"), enters);

    credits.set("#e_paused", 0.0f);
    credits.ticks(400);
    // 80 is the number of entries, so no row is left to show. The 80 set events are the 50 at the
    // start and 30 from lines used again: each row was set once.
    EXPECT_EQ(credits.scene->nextEntry, 80);
    EXPECT_EQ(credits.number("#end_calls"), 1.0f);
    EXPECT_EQ(credits.number("#set_calls"), 80.0f);
    credits.ticks(50);
    EXPECT_EQ(credits.number("#end_calls"), 1.0f) << "the end is announced once";

    // Entering again starts from the first row and announces the end anew.
    credits.scene->onEnter();
    EXPECT_STREQ(credits.scene->lines[0]->text.payload.text, "Line 1");
    EXPECT_EQ(credits.scene->nextEntry, 50);
    // The first pass reached its end within 1 + 210 + 400 = 611 moving ticks, so 700 are enough
    // for a second one.
    credits.ticks(700);
    EXPECT_EQ(credits.number("#end_calls"), 2.0f);
}

TEST(ESceneCredits, ShortCreditsMakeOneLinePerRow)
{
    Credits credits(creditsFiles(sheetOf(3)));
    ASSERT_NE(credits.scene, nullptr);
    EXPECT_EQ(credits.scene->lineCount, 3);
    EXPECT_EQ(credits.scene->findElement(contenttest::name("e_credits_04")), nullptr);
    credits.set("#e_speed", 5.0f);
    // 400 ticks of 5 pixels are 2000, ample for three rows that start near y 800.
    credits.ticks(400);
    EXPECT_EQ(credits.number("#end_calls"), 1.0f);
}

TEST(ESceneCredits, ALineTakesItsTemplatesLookButKeepsItsOwnOpacity)
{
    // The line copies size, scale, text colour, font, text switches and
    // offsets from its template, its depth from the target; not the
    // template's opacity or activity. A line the script faded keeps that
    // when it shows another row.
    Credits credits(creditsFiles(sheetOf(3)));
    ASSERT_NE(credits.scene, nullptr);
    ESceneElement* templ = credits.scene->text;
    ASSERT_NE(templ, nullptr);
    // These values are changed on the template after the scene has started, and reach the lines
    // only when onEnter sets their rows again.
    templ->alpha.setNumber(0.0f);
    templ->a.setNumber(0.0f);
    templ->active.setNumber(0.0f);
    templ->sx.setNumber(1.5f);
    credits.scene->onEnter();
    // Row 1 of sheetOf is a heading, so lines[1] is the first to show a plain row and use the text
    // template.
    ESceneElement* plain = credits.scene->lines[1];
    ASSERT_NE(plain, nullptr);
    EXPECT_STREQ(plain->text.payload.text, "Line 2");
    EXPECT_EQ(plain->sx.numberOr(0.0f), 1.5f) << "the template's look";
    // The fallback of -1 is none of the expected values, so a field that holds no number fails the
    // check instead of passing by chance.
    EXPECT_EQ(plain->alpha.numberOr(-1.0f), 1.0f);
    EXPECT_EQ(plain->a.numberOr(-1.0f), 1.0f);
    EXPECT_EQ(plain->active.numberOr(-1.0f), 1.0f);

    plain->alpha.setNumber(0.3f);
    credits.scene->onEnter();
    EXPECT_EQ(plain->alpha.numberOr(-1.0f), 0.3f) << "the script's fade stays";
}

// Whatever part is missing, the scene itself must still exist, log the reason and stay without
// lines.
TEST(ESceneCredits, MissingOrBadPartsLeaveAStillScene)
{
    struct Case {
        const char* what;
        std::string xml;
        bool templates;
        const char* logged;
    };
    const std::string sheet = sheetOf(40);
    // Well-formed XML with five rows, followed by a comment of 9 x 1048576 spaces. Only its size
    // can be the reason for refusing it, and the log gives that as 9.0 MB.
    const std::string tooLarge = sheetOf(5) + "<!--" + std::string(9u << 20, ' ') + "-->";
    // The two cases cut short play the same half sheet. One checks the start of the message and
    // the other its end, so the details in between are not tied to a fixed wording.
    const Case cases[] = {
        {"no credits.xml", "", true, "Credits: cannot read data/main/scenes/credits/credits.xml\n"},
        {"not XML", "<Workbook><Row>", true, "is no XML spreadsheet"},
        {"cut short", sheet.substr(0, sheet.size() / 2), true,
         "Credits: data/main/scenes/credits/credits.xml is no XML spreadsheet: it is not well-formed XML ("},
        {"cut short, said so", sheet.substr(0, sheet.size() / 2), true,
         "; the file ends there, so it was probably cut short)\n"},
        {"too large", tooLarge, true,
         "Credits: cannot read data/main/scenes/credits/credits.xml: it is 9.0 MB, more than the 8.0 MB a credits "
         "sheet may have\n"},
        {"no templates", sheetOf(5), false, "lacks e_credits_target, e_credits_title or e_credits_text"},
    };
    for (const Case& c : cases) {
        Credits credits(creditsFiles(c.xml, c.templates));
        ASSERT_NE(credits.scene, nullptr) << c.what;
        EXPECT_TRUE(credits.fixture.logHas(c.logged)) << c.what;
        EXPECT_TRUE(credits.scene->lines.empty()) << c.what;
        // Ticking and entering again must both work with no lines. Credits that never showed a row
        // do not announce an end either, so #end_calls stays 0.
        credits.ticks(100);
        credits.scene->onEnter();
        EXPECT_EQ(credits.number("#end_calls"), 0.0f) << c.what;
        EXPECT_EQ(credits.number("#set_calls"), 0.0f) << c.what;
    }
}

} // namespace
