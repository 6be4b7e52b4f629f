/*
 * Checks the search that walks from scene to scene along task records to find the nearest one with
 * pending work. The fixture builds scenes and records by hand, and each test changes states,
 * targets, items or flags and looks at the scene and depth that come back. A record with a target
 * leads on to another scene, while one without is judged by its own state digits and items.
 */
#include <gtest/gtest.h>

#include <cstring>
#include <memory>
#include <string>
#include <vector>

#include "Content/HoInventoryItem.h"
#include "Framework/HoStringTable.h"
#include "Framework/StringTableSupport.h"
#include "MiniGames/Ho/HoSceneHo.h"
#include "Scenes/HoScene.h"

namespace {

using testsupport::name;

// Scenes without content: the task records and the parent links are all
// the search reads.
class ETaskInfoTest : public ::testing::Test {
protected:
    // The fixture owns each scene through a unique_ptr, so the returned pointers stay valid when
    // the vector grows and until the test ends.
    HoScene* scene(const char* sceneName, HoScene* parent = nullptr)
    {
        scenes.push_back(std::make_unique<HoScene>());
        HoScene* s = scenes.back().get();
        s->initialize(name(sceneName), name("data/scenes/test"));
        s->parent = parent;
        return s;
    }
    ETaskInfo* record(HoScene* owner, const char* taskName, const char* states, const char* noHint = nullptr,
                      HoScene* target = nullptr)
    {
        ETaskInfo* info = owner->addTaskInfo(taskName, states);
        // Without a given text, every state digit gets a '0' in noHintText, which holds nothing
        // back from the search.
        info->noHintText = noHint != nullptr ? noHint : std::string(std::strlen(states), '0');
        info->targetScene = target;
        return info;
    }
    static ETaskSearchResult search(HoScene* from, bool topLevelOnly = false)
    {
        // Each call starts from a fresh result at depth 0, so work found in the starting scene
        // itself is reported at depth 1.
        ETaskSearchResult result = ETaskSearchResult::newSearch();
        ETaskInfoList::searchPending(result, from, 0, topLevelOnly);
        return result;
    }

    std::vector<std::unique_ptr<HoScene>> scenes;
};

TEST_F(ETaskInfoTest, SceneRankOrdersRecordsByTheirTarget)
{
    HoScene* hall = scene("hall");
    HoScene* zone = scene("hall_zz_desk", hall);
    ETaskInfo info;
    // A record without a target ranks 1, one leading to a close-up 2 and one leading to a location
    // 3.
    EXPECT_EQ(info.getSceneRank(), 1);
    info.targetScene = zone;
    EXPECT_EQ(info.getSceneRank(), 2);
    info.targetScene = hall;
    EXPECT_EQ(info.getSceneRank(), 3);
}

TEST_F(ETaskInfoTest, RecordsWithoutTargetArePendingByTheirStatesAndNoHintDigits)
{
    struct Case {
        const char* states;
        const char* noHint;
        bool pending;
    };
    // Digit 2 is pending unless the no-hint digit at the same place is 1. In "21" the leading 2 is
    // the task's own and is skipped, leaving a 1, so nothing is pending; "12" is pending through
    // its second digit. In "202" with "001" the last digit is held back. An empty no-hint text
    // holds nothing back.
    const Case cases[] = {
        {"2", "0", true},    {"1", "0", false},  {"4", "0", false},  {"2", "1", false},
        // The task's own digit is skipped when sub-tasks follow.
        {"21", "00", false}, {"12", "00", true}, {"202", "000", true}, {"202", "001", false}, {"2", "", true},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(std::string(c.states) + "/" + c.noHint);
        HoScene* room = scene("room");
        record(room, "t", c.states, c.noHint);
        const ETaskSearchResult found = search(room);
        EXPECT_EQ(found.scene, c.pending ? room : nullptr);
        if (c.pending) {
            EXPECT_EQ(found.depth, 1);
        }
    }
}

TEST_F(ETaskInfoTest, RecordsWithItemsWaitForAPickedUnusedCompleteItem)
{
    struct Case {
        float picked, used, count, maxCount;
        bool pending;
    };
    // The item must be picked, not used, and have a count that reaches max_count; 1.4 out of 1 is
    // enough.
    const Case cases[] = {
        {1, 0, 2, 2, true}, {0, 0, 2, 2, false}, {1, 1, 2, 2, false}, {1, 0, 1, 2, false}, {1, 0, 1.4f, 1, true},
    };
    HoInventoryItem key;
    key.name = name("key");
    for (const Case& c : cases) {
        // Packs the case into one number for the failure message: picked 1, used 1 and count 2
        // give 211.
        SCOPED_TRACE(c.picked + 10 * c.used + 100 * c.count);
        key.getProperty(name("picked"))->setNumber(c.picked);
        key.getProperty(name("used"))->setNumber(c.used);
        key.getProperty(name("count"))->setNumber(c.count);
        key.getProperty(name("max_count"))->setNumber(c.maxCount);
        HoScene* room = scene("room");
        // State "2" would be pending by itself, so a null result here comes from the item alone.
        record(room, "open", "2")->items.append(&key);
        EXPECT_EQ(search(room).scene, c.pending ? room : nullptr);
    }
}

TEST_F(ETaskInfoTest, TheSearchFollowsTargetsAndKeepsTheNearest)
{
    // hall -> (close-up) hall_zz_desk, hall -> library -> cellar; the cellar
    // and the close-up have work.
    HoScene* hall = scene("hall");
    HoScene* desk = scene("hall_zz_desk", hall);
    HoScene* library = scene("library");
    HoScene* cellar = scene("cellar");
    record(hall, "go_library", "2", "0", library);
    record(library, "go_cellar", "2", "0", cellar);
    record(library, "back", "2", "0", hall); // leads back: searched once
    record(cellar, "barrel", "2");
    ETaskSearchResult found = search(hall);
    // hall is depth 1, library 2 and cellar 3. The records that lead on are not reported
    // themselves, and the way back from library to hall must not make the search run in a circle.
    EXPECT_EQ(found.scene, cellar);
    EXPECT_EQ(found.depth, 3);

    // A close-up counts at the depth of its location.
    record(hall, "desk", "2", "0", desk);
    record(desk, "letter", "2");
    found = search(hall);
    EXPECT_EQ(found.scene, desk);
    EXPECT_EQ(found.depth, 1);

    // Top-level targets are not followed when only the location counts.
    desk->taskInfos[0]->stateText = "4";
    EXPECT_EQ(search(hall, true).scene, nullptr);
    EXPECT_EQ(search(hall).scene, cellar);

    // Each search sees every list, however many run in one step.
    EXPECT_EQ(search(hall).scene, cellar);
}

TEST_F(ETaskInfoTest, SkipStartedScenesAndHiddenObjectGamesArePending)
{
    HoScene* hall = scene("hall");
    HoScene* puzzle = scene("hall_mg_puzzle", hall);
    record(hall, "mg_puzzle", "2", "0", puzzle);
    // The puzzle has no records, so there is nothing to find until skipStarted makes the scene
    // itself pending.
    EXPECT_EQ(search(hall).scene, nullptr);
    puzzle->skipStarted = true;
    const ETaskSearchResult found = search(hall);
    EXPECT_EQ(found.scene, puzzle);
    EXPECT_EQ(found.depth, 1);
}

TEST_F(ETaskInfoTest, AHiddenObjectGameIsPendingUntilItIsFinished)
{
    struct Case {
        const char* task;
        bool finished;
        bool pending;
    };
    // The task name decides, not the type of the target: all the cases lead to the same kind of
    // game, but "shelf" is searched like an ordinary scene and has no records.
    const Case cases[] = {
        {"ho", false, true},       {"ho_shelf", false, true}, {"mho_drawer", false, true},
        {"ho_shelf", true, false}, {"shelf", false, false}, // not a game by its name: searched in
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(std::string(c.task) + (c.finished ? " finished" : ""));
        HoScene* hall = scene("hall");
        HoSceneHo game;
        game.initialize(name("hall_ho_shelf"), name("data/scenes/test"));
        game.parent = hall;
        game.finished = c.finished;
        record(hall, c.task, "2", "0", &game);
        const ETaskSearchResult found = search(hall);
        // The result is the scene that owns the record, not the game it leads to.
        EXPECT_EQ(found.scene, c.pending ? hall : nullptr);
        // hall lives on in the fixture after this round, while game is a local object; the record
        // pointing to it has to go first.
        hall->taskInfos.deleteAll();
    }
}

TEST_F(ETaskInfoTest, NearestPendingStartsFromEnabledTopLevelTargets)
{
    HoScene* hall = scene("hall");
    HoScene* library = scene("library");
    HoScene* garden = scene("garden");
    HoScene* shed = scene("shed");
    record(hall, "go_library", "2", "0", library);
    record(hall, "go_garden", "2", "0", garden);
    record(hall, "go_shed", "1", "0", shed); // disabled: not a start
    record(library, "to_shed", "2", "0", shed);
    record(garden, "weed", "2");
    record(shed, "saw", "2");
    // Here depth counts from the target and not from hall, so garden is at 1. The target field
    // tells which of hall's exits to take, and scene tells where the work is.
    ETaskSearchResult found = hall->taskInfos.findNearestPending();
    EXPECT_EQ(found.scene, garden);
    EXPECT_EQ(found.depth, 1);
    EXPECT_EQ(found.target, garden);

    garden->taskInfos[0]->stateText = "4";
    found = hall->taskInfos.findNearestPending();
    // The shed's own record in hall is disabled, so it is reached only through library, which
    // makes its depth 2 and library the exit to take.
    EXPECT_EQ(found.scene, shed);
    EXPECT_EQ(found.depth, 2);
    EXPECT_EQ(found.target, library);
    // Twice in a row (one step): the same answer.
    EXPECT_EQ(hall->taskInfos.findNearestPending().scene, shed);
}

} // namespace
