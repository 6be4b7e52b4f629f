#pragma once

// Shared steps of the tests that play the demo's games from the library.

#include <cstring>
#include <filesystem>
#include <functional>
#include <string>

#include <gtest/gtest.h>

#include "Content/HeadlessPlayer.h"
#include "Engine/Text/KTextEncoding.h"
#include "Framework/HoEngine.h"
#include "MiniGames/Iho/HoInventoryIhoItem.h"
#include "MiniGames/Iho/HoSceneIho.h"
#include "Saves/HoProfileFiles.h"
#include "Saves/HoSaveWriter.h"
#include "Scenes/ESceneElement.h"
#include "TestSupport.h"

namespace demogame {

// From the hall through the door into the library, then a click on the
// element that opens a game; each step waits until the game is idle.
inline bool openFromLibrary(testsupport::HeadlessPlayer& player, const char* opener)
{
    return player.clickElement("door") && player.waitUntilIdle() && player.clickElement(opener) &&
           player.waitUntilIdle();
}

// Clicks the centre of an entry of the workshop's row: it becomes the
// taken item. False when the workshop has no such entry.
inline bool takeWorkshopEntry(testsupport::HeadlessPlayer& player, const char* name)
{
    auto* room = dynamic_cast<HoSceneIho*>(player.scene("iho_workshop"));
    if (room != nullptr)
        for (HoInventoryIhoItem* entry : room->entries)
            if (entry->name != nullptr && std::strcmp(entry->name, name) == 0)
                return player.click(entry->xValue.numberOr(0.0f), entry->yValue.numberOr(0.0f));
    return false;
}

// The pieces of the workshop's row found, the player standing in the
// workshop: the gear's two halves and the oil can fly into their entries.
inline bool findWorkshopPieces(testsupport::HeadlessPlayer& player)
{
    for (const char* piece : {"iho_gear_01", "iho_gear_02", "iho_oilcan_01"})
        if (!player.frames(5) || !player.clickElement(piece) || !player.waitUntilIdle())
            return false;
    return true;
}

// The workshop's row played to its end, the player standing in the
// workshop: the gear's halves and the oil can found, the gear used on the
// clock and the oil can on the cart; the room gives the music box and its
// crank.
inline bool playWorkshopRow(testsupport::HeadlessPlayer& player)
{
    return player.scene("iho_workshop") != nullptr && findWorkshopPieces(player) &&
           takeWorkshopEntry(player, "gear") && player.clickElement("clock") && player.waitUntilIdle() &&
           takeWorkshopEntry(player, "oilcan") && player.clickElement("cart") && player.runFor(1000) &&
           player.waitUntilIdle();
}

// The workshop behind the library's sign played to its end, from the hall
// (see playWorkshopRow). The player stands in the workshop afterwards.
inline bool finishWorkshop(testsupport::HeadlessPlayer& player)
{
    return openFromLibrary(player, "workshop_sign") && player.currentSceneName() == "iho_workshop" &&
           playWorkshopRow(player);
}

// The demo copied, saving in XML when asked, with a state folder of its
// own that outlives each run.
struct RestartedDemo {
    explicit RestartedDemo(bool xml)
    {
        testsupport::copyDemo(game.path() / "demo");
        if (xml)
            testsupport::writeFile(gameFolder() / "data/game.cfg",
                                   testsupport::readFile(gameFolder() / "data/game.cfg") + "\nserialization.xml=1\n");
        HoProfileFiles::setStateFolderOverride(state.str());
    }
    ~RestartedDemo() { HoProfileFiles::setStateFolderOverride(""); }
    RestartedDemo(const RestartedDemo&) = delete;
    RestartedDemo& operator=(const RestartedDemo&) = delete;
    std::filesystem::path gameFolder() const { return game.path() / "demo"; }

    // The state folder as the saves left it, while the game still runs: the
    // next engine starts from it, so what it takes up was saved by the room
    // changes, not by closing the game.
    void keepStateOfNow()
    {
        HoSaveWriter::shared()->waitUntilIdle();
        std::filesystem::copy(state.path(), saved.path(), std::filesystem::copy_options::recursive);
        HoProfileFiles::setStateFolderOverride(saved.str());
    }

    testsupport::TempDir game;
    testsupport::TempDir state;
    testsupport::TempDir saved;
};

// The music box opened from the bar, the crank taken from the bar and
// fitted in its slot; the box's close-up stays open.
inline void fitTheCrankFromTheBar(testsupport::HeadlessPlayer& player)
{
    ASSERT_TRUE(player.clickStripItem("music_box"));
    ASSERT_TRUE(player.waitUntilIdle());
    ASSERT_EQ(player.activeSceneName(), "music_box");
    ASSERT_TRUE(player.clickStripItem("crank"));
    ASSERT_TRUE(player.clickElement("crank_slot", "music_box"));
    ASSERT_TRUE(player.waitUntilIdle());
    ASSERT_EQ(player.number("#crank_fitted", "music_box"), 1.0f);
}

// Drags a pin of the string puzzle (library_zz_untangle) from where it
// stands to (x, y) in a few pointer steps.
inline void dragUntanglePin(testsupport::HeadlessPlayer& player, const char* pin, float x, float y)
{
    const ESceneElement* element = player.element(pin, "library_zz_untangle");
    ASSERT_NE(element, nullptr) << pin;
    const float fromX = element->x.numberOr(0.0f);
    const float fromY = element->y.numberOr(0.0f);
    player.movePointer(fromX, fromY);
    ASSERT_TRUE(player.frames(2));
    player.pressButton();
    ASSERT_TRUE(player.frames(2));
    for (int step = 1; step <= 4; ++step) {
        player.movePointer(fromX + (x - fromX) * float(step) / 4.0f, fromY + (y - fromY) * float(step) / 4.0f);
        ASSERT_TRUE(player.frames(2));
    }
    player.releaseButton();
    ASSERT_TRUE(player.frames(2));
}

// The words an element of the current scene shows: its text key looked up
// in the game's texts; "" when it has none.
inline std::string shownWords(const testsupport::HeadlessPlayer& player, const char* name)
{
    const ESceneElement* element = player.element(name);
    const char* text = element != nullptr && element->textKey.isText()
                           ? player.core()->getLocalizedText(element->textKey.payload.text, kTextEncodingUtf8)
                           : nullptr;
    return std::string(text != nullptr ? text : "");
}

// The banner of a won shooter game (the marble run, the bubble board) and
// its two lines of words are shown.
inline void expectWonBannerShown(const testsupport::HeadlessPlayer& player)
{
    for (const char* shown : {"banner", "banner_title", "banner_line"}) {
        const ESceneElement* element = player.element(shown);
        ASSERT_NE(element, nullptr) << shown;
        EXPECT_TRUE(element->visible) << shown;
    }
}

// Pixels near the ink of a shooter game's rules in the band at the bottom of
// the screen where they stand (y 726 down; nothing else of the games is
// drawn there in that ink).
inline int rulesInkShown(const testsupport::PlayerPicture& shot, uint32_t ink)
{
    return shot.countNear(0, 726, 1024, 768, ink, 24);
}

// A shooter game's rules under it, while it plays: the element "rules" of
// the current scene shows those words, and they are seen.
inline void expectRulesShown(const testsupport::HeadlessPlayer& player, uint32_t ink, const char* words)
{
    const ESceneElement* rules = player.element("rules");
    ASSERT_NE(rules, nullptr);
    EXPECT_TRUE(rules->visible);
    EXPECT_EQ(shownWords(player, "rules"), words);
    const testsupport::PlayerPicture shot = player.picture();
    ASSERT_FALSE(shot.empty());
    EXPECT_GT(rulesInkShown(shot, ink), 300) << "the rules are seen under the game";
}

// A won shooter game shows no rules: the element is hidden, and no words of
// that ink stand under the banner (the background holds none).
inline void expectRulesGone(const testsupport::HeadlessPlayer& player, uint32_t ink)
{
    const ESceneElement* rules = player.element("rules");
    ASSERT_NE(rules, nullptr);
    EXPECT_FALSE(rules->visible) << "the rules of a game won";
    const testsupport::PlayerPicture shot = player.picture();
    ASSERT_FALSE(shot.empty());
    EXPECT_EQ(rulesInkShown(shot, ink), 0) << "the rules still seen under the banner";
}

// A shooter game just won: a click at (x, y) at once (meant as one more
// shot) keeps the game in sight; a second later a click there leads back
// to the library.
inline void expectWonGameLeftAMomentAfterTheWin(testsupport::HeadlessPlayer& player, const char* game, float x, float y)
{
    ASSERT_TRUE(player.click(x, y));
    // A click that led away would keep the game busy until the library.
    ASSERT_TRUE(player.waitUntilIdle());
    EXPECT_EQ(player.currentSceneName(), game) << "a click at the win leaves the game in sight";
    ASSERT_TRUE(player.runFor(1000));
    ASSERT_TRUE(player.click(x, y));
    ASSERT_TRUE(player.waitUntilIdle());
    EXPECT_EQ(player.currentSceneName(), "library");
}

// A won shooter game entered again, first by the start that stands the
// player in it, then from the library's opener: each time, the pointer at
// (x, y) and the game looked at for a moment, what it shows is checked and
// a click there leads back to the library at once.
inline void expectWonGameEnteredAgainLeadsBack(testsupport::HeadlessPlayer& player, const char* game,
                                               const char* opener, float x, float y,
                                               const std::function<void()>& check)
{
    ASSERT_EQ(player.currentSceneName(), game) << "the start goes on where the win was saved";
    for (int visit = 0; visit < 2; ++visit) {
        SCOPED_TRACE(visit == 0 ? "after the start" : "entered again from the library");
        player.movePointer(x, y);
        ASSERT_TRUE(player.runFor(500));
        ASSERT_NO_FATAL_FAILURE(check());
        ASSERT_NO_FATAL_FAILURE(expectWonBannerShown(player));
        ASSERT_TRUE(player.click(x, y));
        ASSERT_TRUE(player.waitUntilIdle());
        ASSERT_EQ(player.currentSceneName(), "library") << "a click leads back at once";
        ASSERT_TRUE(player.clickElement(opener));
        ASSERT_TRUE(player.waitUntilIdle());
        ASSERT_EQ(player.currentSceneName(), game);
    }
}

// Every "Error in script" line of the log fails the test.
inline void expectNoScriptErrors(const testsupport::HeadlessPlayer& player)
{
    for (const std::string& line : player.logLines("Error in script"))
        ADD_FAILURE() << line;
}

} // namespace demogame
