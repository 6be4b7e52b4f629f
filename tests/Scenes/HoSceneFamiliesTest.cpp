#include <map>
#include <string>
#include <vector>

#include <gtest/gtest.h>

#include "Content/ContentTestSupport.h"
#include "Content/HoContent.h"
#include "Scenes/HoScene.h"
#include "Scenes/HoSceneFamilies.h"
#include "MiniGames/Ho/HoSceneHo.h"
#include "MiniGames/Untangle/HoSceneUntangle.h"
#include "Script/HoScriptContext.h"
#include "Script/HoScriptFunction.h"

namespace {

using contenttest::ContentFixture;
using contenttest::sceneVariable;

// A content of rooms loaded lazily or not: the hall with its desk close-up
// (one family), the cellar, and two rooms of scene kinds that set
// themselves up in the later stages: a string puzzle (after-load: its pins,
// and its settings its init gives) and a hidden-object room (late set-up:
// its counter's place, which its init gives, another on a replay).
std::map<std::string, std::string> familiesTestFiles(bool lazy)
{
    return {
        {"data/game.cfg", std::string("scenes.paths.gameplay=scenes/\nlazy_load=") + (lazy ? "1" : "0") + "\n"},
        {"data/main/scenes.cfg", "data/main/scenes/hall/hall\ndata/main/scenes/hall/zz_desk/zz_desk\n"
                                 "data/main/scenes/mg_untangle/mg_untangle\ndata/main/scenes/ho_attic/ho_attic\n"
                                 "data/main/scenes/cellar/cellar\n"},
        {"data/main/scenes/hall/hall.scene", "O door\n"},
        {"data/main/scenes/hall/hall.script", "init {\n set #progress 0\n}\nfun &greet {\n add #greetings 1\n}\n"},
        {"data/main/scenes/hall/zz_desk/zz_desk.scene", "O letter\n"},
        {"data/main/scenes/hall/zz_desk/hall_zz_desk.script", "init {\n set #opened 0\n}\n"},
        {"data/main/scenes/mg_untangle/mg_untangle.scene", "O untangle_pin_01\nO untangle_pin_02\n"},
        {"data/main/scenes/mg_untangle/mg_untangle.script",
         "init {\n set #UNTANGLE_LOW_ANGLE 30\n new_untangle_string $untangle_pin_01 $untangle_pin_02\n}\n"},
        {"data/main/scenes/ho_attic/ho_attic.scene", "O chest\n"},
        {"data/main/scenes/ho_attic/ho_attic.script", "init {\n set #e_sil_inventory_counter_x 4\n"
                                                      " if #singleplay = 1 {\n  set #e_sil_inventory_counter_x 9\n }\n}\n"},
        {"data/main/scenes/cellar/cellar.scene", "O barrel\n"},
        // The cellar rebuilds the others and calls into the hall through a
        // reference bound when its script was read.
        {"data/main/scenes/cellar/cellar.script",
         "fun &replay_hall {\n goto_clean hall\n}\nfun &replay_puzzle {\n goto_clean mg_untangle\n}\n"
         "fun &replay_attic {\n goto_clean ho_attic\n}\n"
         "fun &greet_hall {\n call &hall:greet\n}\n"},
    };
}

void familiesTestCall(HoScene* scene, const char* function)
{
    ASSERT_NE(scene, nullptr);
    scene->scriptContext->getFunction(function)->call(true);
}

float familiesTestNumber(HoScene* scene, const char* variable)
{
    const EValue* value = sceneVariable(scene, variable);
    return value != nullptr && value->isNumber() ? value->payload.number : -1.0f;
}

} // namespace

// Every caller takes a scene through the load stages in the one order of
// the content's start: its scripts and scene file, its set-up, its
// scripts' init, the after-load, the late set-up. So the string puzzle
// reads the settings its init gave and starts without the strings its init
// made (the after-load comes after the init also when its family loads),
// and a puzzle or hidden-object room rebuilt by "goto_clean" is set up
// again by its after-load and late set-up (its pins, its counter's place).
TEST(HoSceneFamiliesTest, EveryCallerRunsTheLoadStagesInOneOrder)
{
    struct Case {
        const char* name;
        bool lazy;
        bool rebuild;
        float counterX;
    } cases[] = {{"the content's start", false, false, 4.0f},
                 {"their families loading", true, false, 4.0f},
                 {"goto_clean of loaded rooms", false, true, 9.0f},
                 {"goto_clean of rooms whose families are away", true, true, 9.0f}};
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        ContentFixture f(familiesTestFiles(c.lazy));
        HoContent& content = f.start();
        auto* puzzle = dynamic_cast<HoSceneUntangle*>(content.findScene("mg_untangle"));
        auto* attic = dynamic_cast<HoSceneHo*>(content.findScene("ho_attic"));
        ASSERT_NE(puzzle, nullptr);
        ASSERT_NE(attic, nullptr);
        if (c.lazy && !c.rebuild) {
            puzzle->loadFamily();
            attic->loadFamily();
        }
        if (c.rebuild) {
            content.findScene("cellar")->loadFamily();
            ASSERT_EQ(puzzle->isFamilyLoaded, !c.lazy);
            familiesTestCall(content.findScene("cellar"), "replay_puzzle");
            familiesTestCall(content.findScene("cellar"), "replay_attic");
        }
        EXPECT_TRUE(puzzle->isFamilyLoaded);
        EXPECT_TRUE(attic->isFamilyLoaded);
        EXPECT_EQ(puzzle->pins.count(), 2);
        EXPECT_TRUE(puzzle->playing);
        EXPECT_EQ(puzzle->lowAngle, 30.0f);
        EXPECT_EQ(puzzle->strings.count(), 0);
        EXPECT_EQ(attic->counterOffsetX, c.counterX);
    }
}

// "goto_clean" of a room under lazy loading, its family away or loaded:
// the room and its close-up come back as their scripts start them, loaded
// (so that the element look-ups and saves that follow read them, not load
// them again over the rebuilt ones), with "#singleplay" set; what was kept
// of them while away is gone, so a later return of the family brings back
// the rebuilt room, not the old progress; and a reference another room's
// script holds into the rebuilt one calls its new function.
TEST(HoSceneFamiliesTest, GotoCleanRebuildsARoomWhoseFamilyIsAwayOrLoaded)
{
    for (const bool away : {true, false}) {
        SCOPED_TRACE(away ? "the hall's family away" : "the hall's family loaded");
        ContentFixture f(familiesTestFiles(true));
        HoContent& content = f.start();
        HoScene* hall = content.findScene("hall");
        HoScene* desk = content.findScene("hall_zz_desk");
        HoScene* cellar = content.findScene("cellar");
        ASSERT_NE(desk, nullptr);
        cellar->loadFamily();
        hall->loadFamily();
        sceneVariable(hall, "#progress")->setNumber(5.0f);
        sceneVariable(desk, "#opened")->setNumber(1.0f);
        if (away) {
            hall->unloadFamily();
            ASSERT_FALSE(desk->isFamilyLoaded);
            ASSERT_NE(content.families().keptState(*hall), nullptr) << "the hall's progress is kept";
        }

        familiesTestCall(cellar, "replay_hall");
        EXPECT_TRUE(hall->isFamilyLoaded);
        EXPECT_TRUE(desk->isFamilyLoaded);
        EXPECT_EQ(familiesTestNumber(hall, "#progress"), 0.0f);
        EXPECT_EQ(familiesTestNumber(desk, "#opened"), 0.0f);
        EXPECT_EQ(familiesTestNumber(hall, "#singleplay"), 1.0f);
        EXPECT_EQ(familiesTestNumber(desk, "#singleplay"), 1.0f);
        EXPECT_NE(hall->findLoadedElement(testsupport::name("door")), nullptr);
        EXPECT_EQ(content.families().keptState(*hall), nullptr);
        EXPECT_EQ(content.families().keptState(*desk), nullptr);

        familiesTestCall(cellar, "greet_hall");
        EXPECT_EQ(familiesTestNumber(hall, "#greetings"), 1.0f) << "the cellar's call reaches the rebuilt hall";

        // Away and back: the rebuilt hall, with what was done in it since.
        hall->unloadFamily();
        hall->loadFamily();
        EXPECT_EQ(familiesTestNumber(hall, "#progress"), 0.0f);
        EXPECT_EQ(familiesTestNumber(hall, "#greetings"), 1.0f);
        familiesTestCall(cellar, "greet_hall");
        EXPECT_EQ(familiesTestNumber(hall, "#greetings"), 2.0f);
    }
}

// A family reset to its start state (for a game loaded in place of the one
// played): loaded, it comes back as its scripts start it, still loaded;
// away, what it kept is forgotten and it stays away, to load as new.
TEST(HoSceneFamiliesTest, AFamilyResetToItsStartForgetsWhatThePlayerLeftThere)
{
    ContentFixture f(familiesTestFiles(true));
    HoContent& content = f.start();
    HoScene* hall = content.findScene("hall");
    HoScene* desk = content.findScene("hall_zz_desk");
    HoScene* cellar = content.findScene("cellar");
    hall->loadFamily();
    cellar->loadFamily();
    sceneVariable(hall, "#progress")->setNumber(5.0f);
    sceneVariable(desk, "#opened")->setNumber(1.0f);
    content.families().resetToStart(*desk);
    EXPECT_TRUE(hall->isFamilyLoaded);
    EXPECT_TRUE(desk->isFamilyLoaded);
    EXPECT_EQ(familiesTestNumber(hall, "#progress"), 0.0f);
    EXPECT_EQ(familiesTestNumber(desk, "#opened"), 0.0f);
    EXPECT_EQ(familiesTestNumber(hall, "#singleplay"), -1.0f) << "a reset is no replay";
    familiesTestCall(cellar, "greet_hall");
    EXPECT_EQ(familiesTestNumber(hall, "#greetings"), 1.0f) << "references into it are bound again";

    sceneVariable(hall, "#progress")->setNumber(7.0f);
    hall->unloadFamily();
    ASSERT_NE(content.families().keptState(*hall), nullptr);
    content.families().resetToStart(*hall);
    EXPECT_FALSE(hall->isFamilyLoaded) << "a family away stays away";
    EXPECT_EQ(content.families().keptState(*hall), nullptr);
    hall->loadFamily();
    EXPECT_EQ(familiesTestNumber(hall, "#progress"), 0.0f);
}
