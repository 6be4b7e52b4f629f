/*
 * Runs the HUD message through its life one tick at a time and compares what the three message
 * elements show with worked-out opacities. A fixture wires an engine, a content and a "hud" scene
 * together; `show` hands a message to the content, `step` advances it, and the tests read the
 * result back from the elements or from the content's message state. The engine's 0.5 s fade
 * equals 50 ticks, so durations here are hundredths of a second. The last two tests build their
 * own content, because they need another configuration or no engine.
 */
#include "Content/HoContent.h"

#include <memory>
#include <string>

#include <gtest/gtest.h>

#include "Framework/HoConfiguration.h"
#include "Framework/HoEngine.h"
#include "Scenes/ESceneElement.h"
#include "Scenes/ElementTestSupport.h"
#include "Scenes/HoScene.h"
#include "Script/HoScriptContext.h"
#include "Script/ScriptTestSupport.h"

namespace {

using elementtest::CountingPicture;
using scripttest::intern;

// A content on a core without a game (fade time 0.5 s: 50 ticks) whose
// "hud" scene holds the three message elements, found as init finds them.
// `minAlpha` is "hud.msg.min_alpha" (absent when null).
class Hud {
public:
    explicit Hud(const char* minAlpha = nullptr)
    {
        core = std::make_unique<HoEngine>(nullptr);
        if (minAlpha != nullptr)
            core->getGameConfig()->addValue("hud.msg.min_alpha")->setText(minAlpha);
        content = std::make_unique<HoContent>(core.get(), "data/main", intern("main"));
        hud = std::make_unique<HoScene>(content.get());
        hud->initialize(intern("hud"), intern("data/test"));
        hud->scriptContext = new HoScriptContext(content.get(), hud.get());
        content->hudScene = hud.get();
        messageBack = element("msg_back");
        messageText = element("msg_text");
        messageFaceIcon = element("face_icon");
        // Comes last, when `hudScene` points at the scene and the scene already holds the three
        // named elements.
        content->bindBuiltins();
    }
    // The scene was given a pointer to the content, and the content one to the engine, so they go
    // in the reverse order of their construction.
    ~Hud()
    {
        hud.reset();
        content.reset();
        core.reset();
    }
    Hud(const Hud&) = delete;
    Hud& operator=(const Hud&) = delete;

    // Also used by tests that need an element outside the message, such as the portrait whose
    // picture the face icon borrows.
    ESceneElement* element(const char* name)
    {
        auto* e = new ESceneElement();
        e->initialize(hud.get(), name);
        return hud->addElement(e);
    }
    void show(const char* text, int32_t ticks, bool top = false)
    {
        const EValue value = EValue::makeText(intern(text));
        content->showHudMessage(&value, ticks, top);
    }
    void step(int ticks)
    {
        for (int i = 0; i < ticks; ++i)
            content->updateHudMessage();
    }
    // The fallback of -1 lies outside the opacity range, so an alpha that was never set to a
    // number fails a comparison instead of passing as 0.
    float alphaOf(ESceneElement* e) const { return e->alpha.numberOr(-1.0f); }
    std::string text() const
    {
        const EValue& t = messageText->text;
        return t.isText() && t.payload.text != nullptr ? t.payload.text : "<none>";
    }

    std::unique_ptr<HoEngine> core;
    std::unique_ptr<HoContent> content;
    std::unique_ptr<HoScene> hud;
    ESceneElement* messageBack = nullptr;
    ESceneElement* messageText = nullptr;
    ESceneElement* messageFaceIcon = nullptr;
};

// Opacity is elapsed / 50 on the way in and remaining / 50 on the way out. Tick 25 gives 25 / 50 =
// 0.5, tick 275 leaves 25 and gives 0.5 again, and tick 299 leaves 1 and gives 0.02. Tick 300 ends
// the message.
TEST(HoContentHudTest, AMessageFadesInStaysAndFadesOut)
{
    struct Case {
        int tick;
        float alpha;
        bool active;
    };
    // 300 ticks with a 50-tick fade.
    const Case cases[] = {
        {1, 0.02f, true},   {25, 0.5f, true},   {50, 1.0f, true},  {150, 1.0f, true},
        {250, 1.0f, true},  {275, 0.5f, true},  {299, 0.02f, true}, {300, 0.0f, false},
        {400, 0.0f, false},
    };
    Hud h("0.25");
    h.show("Hello", 300, true);
    EXPECT_EQ(h.text(), "Hello");
    EXPECT_TRUE(h.content->hudMessage().top());
    int done = 0;
    for (const Case& c : cases) {
        // Case ticks count from `show`, so only the difference is run: from tick 1 to tick 25 that
        // is 24 updates. The table must stay in rising order, since `step` does nothing for a
        // negative count.
        h.step(c.tick - done);
        done = c.tick;
        EXPECT_NEAR(h.alphaOf(h.messageText), c.alpha, 1e-5f) << "tick " << c.tick;
        EXPECT_NEAR(h.alphaOf(h.messageFaceIcon), c.alpha, 1e-5f) << "tick " << c.tick;
        // The floor holds after the end too: at tick 400 the text is at 0 while the back stays at
        // 0.25.
        EXPECT_NEAR(h.alphaOf(h.messageBack), c.alpha > 0.25f ? c.alpha : 0.25f, 1e-5f)
            << "the back never goes below hud.msg.min_alpha, tick " << c.tick;
        EXPECT_EQ(h.content->hudMessage().active(), c.active) << "tick " << c.tick;
    }
    EXPECT_FALSE(h.content->hudMessage().top()) << "the top mark ends with the message";
}

TEST(HoContentHudTest, AShortDurationHidesTheShownMessageSmoothlyAndKeepsItsText)
{
    Hud h;
    h.show("First", 600);
    h.step(100);
    ASSERT_FLOAT_EQ(h.alphaOf(h.messageText), 1.0f);
    // A duration of 50 leaves no time beyond the 50-tick fade, so the call acts as a hide: the new
    // text is dropped and the shown message jumps to the start of its fade-out.
    h.show("Ignored", 50);
    EXPECT_EQ(h.text(), "First");
    h.step(1);
    EXPECT_NEAR(h.alphaOf(h.messageText), 49.0f / 50.0f, 1e-5f) << "fades out from full opacity";
    h.step(24);
    EXPECT_NEAR(h.alphaOf(h.messageText), 0.5f, 1e-5f);
    h.step(25);
    EXPECT_FALSE(h.content->hudMessage().active());
    EXPECT_FLOAT_EQ(h.alphaOf(h.messageText), 0.0f);

    // A hide while nothing is shown shows nothing.
    h.show("Quiet", 0);
    // The text is still that of the finished message, which does no harm because its opacity stays
    // at 0.
    EXPECT_EQ(h.text(), "First");
    h.step(1);
    EXPECT_FLOAT_EQ(h.alphaOf(h.messageText), 0.0f);
    EXPECT_FALSE(h.content->hudMessage().active());
}

TEST(HoContentHudTest, ASecondMessageDuringTheFadeInContinuesFromTheCurrentOpacity)
{
    Hud h;
    h.show("One", 300);
    h.step(20);
    ASSERT_NEAR(h.alphaOf(h.messageText), 0.4f, 1e-5f);
    h.show("Two", 300);
    EXPECT_EQ(h.text(), "Two");
    // The new message takes over the 20 ticks already run instead of starting at 0, which would
    // make the text blink.
    EXPECT_EQ(h.content->hudMessage().elapsed(), 20);
    h.step(1);
    EXPECT_NEAR(h.alphaOf(h.messageText), 21.0f / 50.0f, 1e-5f) << "not restarted at 0";

    // Halfway out of the first message's fade-out, a new one comes in from
    // there too.
    h.step(279 - 21 + 1);
    // Elapsed stood at 21, so 259 more ticks bring it to 280. That leaves 20 of 300, and 20 / 50 =
    // 0.4.
    ASSERT_NEAR(h.alphaOf(h.messageText), 0.4f, 1e-5f);
    h.show("Three", 200);
    // The third message enters its fade-in at the point with the same opacity, tick 20, so one
    // tick later it is at 21 / 50 = 0.42.
    h.step(1);
    EXPECT_NEAR(h.alphaOf(h.messageText), 0.42f, 1e-5f);
}

TEST(HoContentHudTest, TheFaceIconGetsItsOwnPictureBackWhenTheMessageEnds)
{
    Hud h;
    CountingPicture own;
    CountingPicture speaker;
    ESceneElement* face = h.messageFaceIcon;
    face->renderable = &own;
    ESceneElement* portrait = h.element("portrait");
    portrait->renderable = &speaker;

    // Borrowing puts the portrait's picture in `renderable`, keeps the icon's own one in
    // `ownRenderable` and notes the lender in `imageElement`. All three must be undone at the end.
    h.content->borrowElementPicture(face, portrait, false, false);
    EXPECT_EQ(face->renderable, &speaker);
    EXPECT_EQ(face->ownRenderable, &own);
    EXPECT_EQ(face->imageElement, portrait);
    EXPECT_EQ(h.content->animationCount(), 1);
    h.show("Hi", 100, true);
    h.step(99);
    EXPECT_EQ(face->renderable, &speaker);
    h.step(1);
    EXPECT_EQ(face->renderable, &own);
    EXPECT_EQ(face->imageElement, nullptr);
    EXPECT_EQ(face->ownRenderable, nullptr);
    // Adding both counters also catches a lock that was paired with an unlock, which a balance of
    // the two would hide.
    EXPECT_EQ(speaker.locks + speaker.unlocks, 0) << "no locks without run-time loading";
}

TEST(HoContentHudTest, RunTimeLoadingLocksTheBorrowedPictureWhileItIsShown)
{
    Hud h;
    h.hud->scriptContext->getVariable("#runtime_loading")->value->setNumber(1.0f);
    // Stops the test here if the scene variable did not switch the mode on, as the lock checks
    // below depend on it.
    ASSERT_TRUE(HoContent::loadsPicturesOnDemand(h.hud.get()));
    CountingPicture own;
    CountingPicture speaker;
    ESceneElement* face = h.messageFaceIcon;
    face->renderable = &own;
    ESceneElement* portrait = h.element("portrait");
    portrait->renderable = &speaker;
    h.content->borrowElementPicture(face, portrait, true, false);
    EXPECT_EQ(speaker.held(), 1);
    h.show("Hi", 60);
    h.step(60);
    EXPECT_EQ(speaker.held(), 0);
    EXPECT_EQ(own.locks + own.unlocks, 0);
}

// With nothing borrowed there is no saved picture, so putting `ownRenderable` back unchecked would
// leave the icon empty.
TEST(HoContentHudTest, RestoringAnElementThatNeverBorrowedKeepsItsPicture)
{
    Hud h;
    CountingPicture own;
    ESceneElement* face = h.messageFaceIcon;
    face->renderable = &own;
    h.content->restoreElementPicture(face, true);
    EXPECT_EQ(face->renderable, &own);
    EXPECT_EQ(own.unlocks, 0);
}

TEST(HoContentHudTest, TheFadeTimeComesFromTheConfiguration)
{
    struct Case {
        const char* seconds;
        int32_t fade;
        float alphaAfterFive;
        float alphaAtEnd; // one tick before the message ends
    };
    // At 100 ticks a second, 0.2 s is 20 ticks: 5 / 20 = 0.25 after five ticks and 1 / 20 = 0.05
    // with one left. 0.004 s is 0.4 ticks and rounds to 0, where opacity must be 1 without a
    // division by the fade.
    const Case cases[] = {
        {"0.2", 20, 0.25f, 0.05f},
        {"0.125", 13, 5.0f / 13.0f, 1.0f / 13.0f}, // 12.5 ticks round away from zero
        {"0", 0, 1.0f, 1.0f},                     // shown and hidden at once
        {"0.004", 0, 1.0f, 1.0f},
    };
    for (const Case& c : cases) {
        auto core = std::make_unique<HoEngine>(nullptr);
        core->getGameConfig()->addValue("hud.msg.fade_time")->setText(c.seconds);
        auto content = std::make_unique<HoContent>(core.get(), "data/main", intern("main"));
        EXPECT_EQ(content->hudMessageFadeTicks(), c.fade) << c.seconds;
        const EValue text = EValue::makeText(intern("x"));
        content->showHudMessage(&text, 100, false);
        for (int i = 0; i < 5; ++i)
            content->updateHudMessage();
        EXPECT_NEAR(content->hudMessageAlpha(), c.alphaAfterFive, 1e-5f) << c.seconds;
        // Starts at 5 because five updates have run, so the loop stops after 99 of the 100 ticks.
        for (int i = 5; i < 99; ++i)
            content->updateHudMessage();
        EXPECT_NEAR(content->hudMessageAlpha(), c.alphaAtEnd, 1e-5f) << c.seconds;
        content->updateHudMessage();
        EXPECT_FALSE(content->hudMessage().active()) << c.seconds;
        content.reset();
    }
}

// With a null engine and no HUD scene there is nothing to draw on, yet the countdown must still
// end the message.
TEST(HoContentHudTest, WithoutElementsTheMessageStillRuns)
{
    auto content = std::make_unique<HoContent>(nullptr, "data/main", intern("main"));
    const EValue text = EValue::makeText(intern("x"));
    content->showHudMessage(&text, 100, false);
    for (int i = 0; i < 100; ++i)
        content->updateHudMessage();
    EXPECT_FALSE(content->hudMessage().active());
}

} // namespace
