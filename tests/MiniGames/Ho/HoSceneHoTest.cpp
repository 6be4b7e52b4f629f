/*
 * Drives a hidden-object scene through whole rounds and checks what the player, the script and the
 * list would see. Apart from the first test, which asks the scene resolver, and the last, which
 * checks text conversion, each test fills a RoomPlan, builds a HoRoom from it and starts a round
 * by calling a script function that runs the ho_do_init native. It then picks elements directly,
 * moves time on with ticks and reads the scene's fields and the script's "#" variables. A pick
 * counts as taken at once, while the found count follows only after the flight and the strike-out,
 * so the number of ticks between steps matters. Variables that shape the list, such as forced,
 * ignored or reward objects, are set before the start.
 */
#include "MiniGames/Ho/HoSceneHo.h"

#include <gtest/gtest.h>

#include "TestSupport.h"

#include <algorithm>
#include <cstring>
#include <string>
#include <vector>

#include "Engine/System/KRandom.h"
#include "MiniGames/Ho/HoRoomSupport.h"
#include "Scenes/ESceneElement.h"
#include "Scenes/SceneTypeResolver.h"
#include "Script/HoScriptSignal.h"

namespace {

using hotest::HoRoom;
using hotest::RoomPlan;

// Names run from the prefix plus 'a' upward, so letters(3) gives ho_a, ho_b and ho_c. A count
// above 26 would run past 'z' into other characters.
std::vector<std::string> letters(int count, const char* prefix = "ho_")
{
    std::vector<std::string> names;
    for (int i = 0; i < count; ++i)
        names.push_back(std::string(prefix) + char('a' + i));
    return names;
}

bool contains(const std::vector<std::string>& list, const std::string& name)
{
    return std::find(list.begin(), list.end(), name) != list.end();
}

// Takes every instance of the object and ticks until its strike-outs and
// a short iteration delay are over: the quickest disappear type (3: 70
// ticks), no list font (a strike-out then ends at once).
void takeAndSettle(HoRoom& room, const char* objectName)
{
    HoSceneHOItem* object = room.scene->findObject(objectName);
    // A failed ASSERT leaves this helper but not the test that called it, which goes on with its
    // next line.
    ASSERT_NE(object, nullptr) << objectName;
    // The variable stays set, so later picks in the same room use type 3 too.
    room.var("#e_override_ho_pick")->setNumber(3.0f);
    for (ESceneElement* instance : object->elements)
        instance->pick();
    // 100 ticks cover the 70 of the flight, the few of the strike-out and a delay of 20 between
    // iterations.
    room.ticks(100);
}

TEST(HoSceneHoTest, TheFactoryMakesTheHiddenObjectKind)
{
    SceneTypeResolver resolver(static_cast<HoConfiguration*>(nullptr));
    // The kind is chosen by "ho" or "mho", either as the whole name or followed by an underscore.
    for (const char* name : {"ho", "mho", "ho_cellar", "mho_attic"}) {
        std::unique_ptr<HoScene> scene(resolver.resolve(name, nullptr));
        auto* ho = dynamic_cast<HoSceneHo*>(scene.get());
        ASSERT_NE(ho, nullptr) << name;
        EXPECT_TRUE(ho->isHo);
        EXPECT_STREQ(ho->kindName, "HoSceneHo");
    }
    // "hovel" begins with "ho" but has no underscore after it, so it must not become a
    // hidden-object scene.
    std::unique_ptr<HoScene> plain(resolver.resolve("hovel", nullptr));
    EXPECT_EQ(dynamic_cast<HoSceneHo*>(plain.get()), nullptr);
}

TEST(HoSceneHoTest, ARoomWithOrWithoutAParentSceneListsItsObjects)
{
    // The localization key of an object is "<parent scene>_<name>", the name
    // alone in a room without parent scene.
    for (const bool topLevel : {false, true}) {
        SCOPED_TRACE(topLevel ? "no parent scene" : "below the hall");
        const std::string prefix = topLevel ? "" : "hall_";
        RoomPlan plan;
        plan.topLevel = topLevel;
        plan.elements = {"ho_a", "ho_b", "target_ho_a", "floor"};
        // Just one of the two objects gets a text, so the log must name the other one and stay
        // silent about this one.
        plan.texts = {{prefix + "ho_a", "apple"}};
        plan.script = "fun start {\n call ho_do_init 0 5\n}\n";
        HoRoom room(plan);
        ASSERT_NE(room.scene, nullptr);
        EXPECT_EQ(room.scene->parent == nullptr, topLevel);
        EXPECT_NE(room.element("ho_a")->hoInfo, nullptr);
        // A target element gets a record as well, yet it does not appear in the list as an object
        // of its own, as the comparison further down shows.
        EXPECT_NE(room.element("target_ho_a")->hoInfo, nullptr);
        EXPECT_EQ(room.element("floor")->hoInfo, nullptr);
        EXPECT_TRUE(room.fixture.logHas("Missing localization for " + prefix + "ho_b"));
        EXPECT_FALSE(room.fixture.logHas("Missing localization for " + prefix + "ho_a"));

        room.call("start");
        std::vector<std::string> list = room.list();
        // The start shuffles the list, so it is sorted before it is compared.
        std::sort(list.begin(), list.end());
        EXPECT_EQ(list, (std::vector<std::string>{"ho_a", "ho_b"}));
        room.ticks(2);
        EXPECT_FALSE(room.scene->finished);
        // number() gives -1 for a variable that holds no number, so a counter that was not touched
        // reads -1 and not 0.
        EXPECT_EQ(room.number("#finished_calls"), -1.0f) << "never finished";
    }
}

// Fourteen objects; the groups hold a, b, c (1), d, e (2), f, g (3), h (4).
RoomPlan iterationRoom()
{
    RoomPlan plan;
    // ho_i to ho_n belong to no group, so they can be listed in a round without iterations but not
    // in one with them.
    plan.elements = letters(14);
    plan.sceneRecords = "C ho_iteration_1 0 0\nc ho_a\nc ho_b\nc ho_c\n"
                        "C ho_iteration_2 0 0\nc ho_d\nc ho_e\n"
                        "C ho_iteration_3 0 0\nc ho_f\nc ho_g\n"
                        "C ho_iteration_4 0 0\nc ho_h\n";
    // The arguments are the debug mode, the number of objects, and then the iterations. A third
    // argument alone is the total and starts at iteration 1; with a fourth, the third is the
    // current iteration and the fourth the total.
    plan.script = "fun start_plain {\n call ho_do_init\n}\n"
                  "fun start_five {\n call ho_do_init 0 5\n}\n"
                  "fun start_second_of_four {\n call ho_do_init 0 5 2 4\n}\n"
                  "fun start_three {\n call ho_do_init 0 5 3\n}\n"
                  "fun start_debug {\n call ho_do_init 1 5\n}\n"
                  "fun start_rounded {\n call ho_do_init 0.4 4.5\n}\n";
    return plan;
}

TEST(HoSceneHoTest, RoundsAndIterationsFromTheInitArguments)
{
    struct Case {
        const char* function;
        int slots;
        int objects;
        int totalIterations;
        int currentIteration;
        float debugMode;
        float numObjects;
        std::vector<std::string> only; // the listed objects when fixed
    };
    // The slots shrink to the size of a small group: group 2 holds two objects, so five wanted
    // places become 2, while #NUM_OBJECTS keeps the 5 that was asked for. In the last row 0.4
    // rounds to debug mode 0 and 4.5 rounds to 5 objects. Without arguments the round has 12
    // places.
    const Case cases[] = {
        {"start_plain", 12, 12, 0, 0, 0, 12, {}},
        {"start_five", 5, 14, 0, 0, 0, 5, {}},
        {"start_second_of_four", 2, 2, 4, 2, 0, 5, {"ho_d", "ho_e"}},
        {"start_three", 3, 3, 3, 1, 0, 5, {"ho_a", "ho_b", "ho_c"}},
        {"start_debug", 5, 14, 0, 0, 1, 5, {}},
        {"start_rounded", 5, 14, 0, 0, 0, 5, {}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.function);
        HoRoom room(iterationRoom());
        ASSERT_NE(room.scene, nullptr);
        // Seeding just before the start makes the shuffle and the cut the same on each run.
        seedRandom(7);
        room.call(c.function);
        EXPECT_TRUE(room.scene->started);
        EXPECT_FALSE(room.scene->finished);
        EXPECT_EQ(room.scene->slots, c.slots);
        EXPECT_EQ(room.scene->totalIterations, c.totalIterations);
        EXPECT_EQ(room.scene->currentIteration, c.currentIteration);
        EXPECT_EQ(room.number("#DEBUG_MODE"), c.debugMode);
        EXPECT_EQ(room.number("#NUM_OBJECTS"), c.numObjects);
        EXPECT_EQ(room.number("#TOTAL_ITERATIONS"), float(c.totalIterations));
        EXPECT_TRUE(room.scene->scriptContext->getSignal("ho_init")->fired);
        const int listed = std::min(c.slots, c.objects);
        // For these two rows the objects column holds the 14 elements of the room, before the cut
        // to five. The other rows hold the final count, which is 14 in debug mode because nothing
        // is cut there.
        if (std::strcmp(c.function, "start_five") == 0 || std::strcmp(c.function, "start_rounded") == 0)
            EXPECT_EQ(room.scene->objects.count(), 5) << "cut to the slots";
        else
            EXPECT_EQ(room.scene->objects.count(), c.objects);
        if (!c.only.empty()) {
            std::vector<std::string> names = room.list();
            std::sort(names.begin(), names.end());
            EXPECT_EQ(names, c.only);
        }
        // The index must match the position in the list, and each instance must lead back to its
        // object. In the debug row this also holds for the objects behind the five visible places.
        for (int i = 0; i < room.scene->objects.count(); ++i) {
            HoSceneHOItem* object = room.scene->objects[i];
            EXPECT_EQ(object->index, i);
            EXPECT_TRUE(object->listed);
            for (ESceneElement* instance : object->elements) {
                EXPECT_EQ(HoSceneHo::ownerOf(instance), object);
                EXPECT_TRUE(instance->hoInfo->wasInLastRound);
            }
        }
        (void)listed;
        // #total_ho_items counts instances, not objects, so an object with two instances adds 2.
        float instances = 0;
        for (HoSceneHOItem* object : room.scene->objects)
            instances += float(object->instanceCount());
        EXPECT_EQ(room.number("#total_ho_items"), instances);
    }
}

TEST(HoSceneHoTest, TheTotalCountsEveryIterationOnce)
{
    HoRoom room(iterationRoom());
    room.call("start_second_of_four");
    // Iterations 1..4 hold 3 + 2 + 2 + 1 instances.
    EXPECT_EQ(room.scene->getProperty(contenttest::name("total_items"))->payload.number, 8.0f);
    EXPECT_EQ(room.scene->getProperty(contenttest::name("current_iteration"))->payload.number, 2.0f);
    // A second start after the reset must leave the total at 8; adding the groups again would give
    // 16.
    room.scene->resetObjects();
    room.call("start_second_of_four");
    EXPECT_EQ(room.scene->getProperty(contenttest::name("total_items"))->payload.number, 8.0f)
        << "counted once in the scene's life";
}

TEST(HoSceneHoTest, InstancesSharingABaseNameFormOneObject)
{
    RoomPlan plan;
    // The part before "|" is the base name, so the first two elements are instances of ho_cup and
    // the list has two objects for three elements.
    plan.elements = {"ho_cup|1", "ho_cup|2", "ho_key"};
    plan.script = "fun start {\n call ho_do_init 0 5\n}\n";
    HoRoom room(plan);
    room.var("#e_override_ho_pick")->setNumber(3.0f);
    room.call("start");
    ASSERT_EQ(room.scene->objects.count(), 2);
    HoSceneHOItem* cup = room.scene->findObject("ho_cup");
    ASSERT_NE(cup, nullptr);
    EXPECT_EQ(cup->instanceCount(), 2);
    // The number in brackets is that of the instances left: "cup (2)", then "cup (1)", and no
    // brackets once none is left. With no localized text, the name without "ho_" is shown.
    EXPECT_EQ(room.scene->listText(cup), "cup (2)");
    EXPECT_EQ(room.number("#total_ho_items"), 3.0f);

    room.ticks(3);
    cup->elements[0]->pick();
    // takenCount rises with the pick itself; foundCount follows when the strike-out is over, hence
    // the 80 ticks before it is checked.
    EXPECT_EQ(cup->takenCount, 1);
    EXPECT_EQ(cup->elements[0]->hoInfo->foundOrder, 1);
    room.ticks(80);
    EXPECT_EQ(cup->foundCount, 1);
    EXPECT_FALSE(cup->isDone());
    EXPECT_EQ(room.scene->listText(cup), "cup (1)");
    // An object with an instance still to find counts as one left, so after the first cup both
    // ho_cup and ho_key remain.
    EXPECT_EQ(room.scene->countObjectsLeft(), 2);
    cup->elements[1]->pick();
    room.ticks(80);
    EXPECT_TRUE(cup->isDone());
    EXPECT_EQ(room.scene->listText(cup), "cup");
    EXPECT_EQ(cup->alpha, 0.0f);
    EXPECT_EQ(room.scene->countObjectsLeft(), 1);
    // ho_found runs for each instance taken, so the two cups make two calls although they are one
    // object.
    EXPECT_EQ(room.number("#found_calls"), 2.0f);
}

TEST(HoSceneHoTest, ALongNameIsKeptWhole)
{
    // Longer than the 63 bytes the list entries of old held: two names that
    // differ only after byte 63 stay two objects.
    const std::string stem = "ho_" + std::string(70, 'x');
    RoomPlan plan;
    plan.elements = {stem + "1", stem + "2"};
    // Debug mode is on, so the list is not cut.
    plan.script = "fun start {\n call ho_do_init 1 5\n}\n";
    HoRoom room(plan);
    room.call("start");
    ASSERT_EQ(room.scene->objects.count(), 2);
    ASSERT_NE(room.scene->findObject((stem + "1").c_str()), nullptr);
    EXPECT_EQ(room.scene->findObject((stem + "1").c_str())->name, stem + "1");
    // Each name must lead to its own element. Had the names been shortened on the way, both
    // lookups would end at the same object.
    EXPECT_EQ(room.scene->findObject((stem + "2").c_str())->elements[0]->name, stem + "2");
}

TEST(HoSceneHoTest, ForcedObjectsStayAndKeepTheirOrder)
{
    RoomPlan plan;
    plan.elements = letters(14);
    plan.script = "fun start {\n call ho_do_init 0 5\n}\n";
    for (uint32_t seed : {1u, 2u, 3u, 99u}) {
        SCOPED_TRACE(seed);
        HoRoom room(plan);
        // The number in the variable name sets the place, not the order of assignment, so 02 is
        // set before 01 here. The value may leave out the "ho_" prefix.
        room.setText("#ho_forced_object_02", "k");
        room.setText("#ho_forced_object_01", "m");
        room.setText("#ho_forced_object_03", "ho_c"); // by the full element name
        seedRandom(seed);
        room.call("start");
        std::vector<std::string> list = room.list();
        // Three of the five places are fixed; the other two depend on the seed, so their names are
        // not compared.
        ASSERT_EQ(list.size(), 5u);
        EXPECT_EQ(list[0], "ho_m");
        EXPECT_EQ(list[1], "ho_k");
        EXPECT_EQ(list[2], "ho_c");
        EXPECT_TRUE(room.scene->objects[0]->forced);
        // forcedIndex is the number from the variable name, 1 for "_01", while the position in the
        // list is 0.
        EXPECT_EQ(room.scene->objects[0]->forcedIndex, 1);
    }
}

TEST(HoSceneHoTest, TheShuffleAndTheCutFollowTheSeed)
{
    RoomPlan plan;
    plan.elements = letters(14);
    plan.script = "fun start {\n call ho_do_init 0 6\n}\n";
    HoRoom first(plan);
    HoRoom second(plan);
    // Both rooms are built before the first seeding, so their loading cannot use up random
    // numbers. The second seeding is needed because the first start has moved the generator on.
    seedRandom(4242);
    first.call("start");
    seedRandom(4242);
    second.call("start");
    EXPECT_EQ(first.list(), second.list());
    EXPECT_EQ(first.list().size(), 6u);
}

TEST(HoSceneHoTest, IgnoredObjectsAreNotListedButShown)
{
    RoomPlan plan;
    plan.elements = letters(4);
    plan.script = "fun start {\n call ho_do_init 0 5\n}\n";
    HoRoom room(plan);
    // The numbers need not start at 01 or be without gaps: 07 works alone.
    room.setText("#ho_ignore_object_07", "b");
    // Hidden beforehand, so the last check proves that the start itself shows an ignored object
    // again.
    room.element("ho_b")->visible = false;
    room.call("start");
    EXPECT_FALSE(contains(room.list(), "ho_b"));
    EXPECT_EQ(room.list().size(), 3u);
    EXPECT_TRUE(room.element("ho_b")->visible);
}

TEST(HoSceneHoTest, InteractiveObjectsAreForcedUpToTheLimit)
{
    RoomPlan plan;
    plan.elements = letters(8);
    // Each target belongs to the object whose name follows "target_", which makes ho_a, ho_b and
    // ho_c interactive.
    plan.elements.push_back("target_ho_a");
    plan.elements.push_back("target_ho_b");
    plan.elements.push_back("target_ho_c");
    plan.script = "fun start {\n call ho_do_init 0 4\n}\n";
    HoRoom room(plan);
    seedRandom(5);
    room.call("start");
    std::vector<std::string> list = room.list();
    EXPECT_EQ(list.size(), 4u);
    int interactive = 0;
    for (HoSceneHOItem* object : room.scene->objects)
        if (object->hasTarget) {
            ++interactive;
            EXPECT_TRUE(object->forced);
        }
    // Of the four places, two go to interactive objects and the other two to plain ones from ho_d
    // to ho_h. Since the interactive ones are forced, the cut cannot remove them.
    EXPECT_EQ(interactive, 2) << "two by default; the third is dropped";
    HoSceneHOItem* withTarget = room.scene->objects[0]->hasTarget ? room.scene->objects[0] : nullptr;
    for (HoSceneHOItem* object : room.scene->objects)
        if (object->hasTarget)
            withTarget = object;
    ASSERT_NE(withTarget, nullptr);
    ESceneElement* instance = withTarget->elements[0];
    // The link runs both ways: the instance knows its target, and the target's record points back
    // to the instance.
    ASSERT_NE(instance->hoInfo->placementTarget, nullptr);
    EXPECT_EQ(instance->hoInfo->placementTarget->hoInfo->targetOf, instance);
}

TEST(HoSceneHoTest, TakeStrikeOutAndRefill)
{
    RoomPlan plan;
    plan.elements = letters(7);
    // Debug: no cut, so two objects wait behind the five places.
    plan.script = "fun start {\n call ho_do_init 1 5\n}\n";
    HoRoom room(plan);
    seedRandom(11);
    room.call("start");
    ASSERT_EQ(room.scene->objects.count(), 7);
    EXPECT_EQ(room.scene->slots, 5);
    room.ticks(3);
    HoSceneHOItem* first = room.scene->objects[0];
    // The position is kept now because the object that later takes this place must stand exactly
    // here.
    const float firstX = first->x, firstY = first->y;
    EXPECT_EQ(first->alpha, 1.0f) << "listed objects show from the third tick";
    ESceneElement* element = first->elements[0];
    element->pick();
    HoSceneElementHoInfo* info = element->hoInfo;
    EXPECT_TRUE(info->found);
    EXPECT_TRUE(info->pickStarted);
    EXPECT_EQ(first->takenCount, 1);
    EXPECT_TRUE(info->flying);
    // The step starts at -70 and holds the sweep back for 70 ticks, so after 69 of them the
    // progress is still 0.
    EXPECT_EQ(info->flyStep, -70);
    // The script hears of the find at the pick, before the flight and the strike-out, and can read
    // the element from #ho_found_object.
    EXPECT_EQ(room.number("#found_calls"), 1.0f);
    EXPECT_EQ(room.var("#ho_found_object")->payload.object, element);

    // Type 1 by default: the sweep starts 70 ticks after the take and runs
    // until it has crossed the picture.
    room.ticks(69);
    EXPECT_TRUE(info->flying);
    EXPECT_EQ(info->flyProgress, 0.0f);
    int ticks = 0;
    // The bound of 500 turns a flight that does not end into a failed check instead of an endless
    // loop.
    while (info->flying && ticks < 500) {
        room.ticks(1);
        ++ticks;
    }
    EXPECT_FALSE(element->visible);
    EXPECT_FALSE(info->flying);
    EXPECT_TRUE(info->strikingOut);
    room.ticks(2);
    EXPECT_EQ(first->foundCount, 1) << "without a list font the strike-out ends at once";
    EXPECT_TRUE(first->isDone());
    // Refill: the done object gave its place to one behind the visible
    // places.
    EXPECT_NE(room.scene->objects[0], first);
    EXPECT_EQ(room.scene->objects[0]->index, 0);
    EXPECT_EQ(room.scene->objects[0]->x, firstX);
    EXPECT_EQ(room.scene->objects[0]->y, firstY);
    // The five places have the indexes 0 to 4, so a done object that was swapped out must now be
    // at 5 or 6.
    EXPECT_GE(first->index, 5);
}

TEST(HoSceneHoTest, TheStrikeGrowsTickByTickUntilItPassesTheText)
{
    RoomPlan plan;
    plan.elements = letters(3);
    plan.font = true;
    plan.script = "fun start {\n call ho_do_init 0 5\n}\n";
    // The length of the strike comes from the text width in the list font, so without a font there
    // is nothing to measure.
    if (!HoRoom::fontAvailable())
        HO_SKIP_WITHOUT_TOOL() << "DejaVu fonts missing";
    HoRoom room(plan);
    room.var("#e_override_ho_pick")->setNumber(3.0f);
    // The strike grows by 4 per tick, the step that the loop below checks.
    room.var("#e_ho_strikeout_speed")->setNumber(4.0f);
    room.call("start");
    room.ticks(3);
    HoSceneHOItem* object = room.scene->objects[0];
    ESceneElement* element = object->elements[0];
    element->pick();
    room.ticks(70);
    EXPECT_TRUE(element->hoInfo->strikingOut);
    EXPECT_TRUE(element->visible) << "type 3 leaves the picture";
    const float width = HoSceneHo::textWidth(HoSceneHo::listFont(), room.scene->listText(object).c_str());
    ASSERT_GT(width, 0.0f);
    float previous = element->hoInfo->strikeWidth;
    int ticks = 0;
    while (element->hoInfo->strikingOut && ticks < 1000) {
        room.ticks(1);
        ++ticks;
        // The width is compared while the strike still runs, so the tick that ends it is left out
        // and previous keeps the last width reached.
        if (element->hoInfo->strikingOut && element->hoInfo->strikeWidth >= 0) {
            EXPECT_EQ(element->hoInfo->strikeWidth, previous + 4.0f);
            previous = element->hoInfo->strikeWidth;
        }
    }
    EXPECT_EQ(object->foundCount, 1);
    // The strike ends at the first step that reaches the text width plus 20. With steps of 0, 4, 8
    // and so on, a text 30 wide has its limit at 50 and stops at 52, as 48 is still short.
    EXPECT_GE(previous, width + 20.0f);
    EXPECT_LT(previous - 4.0f, width + 20.0f);
    EXPECT_NEAR(ticks, (width + 20.0f) / 4.0f + 2.0f, 2.0f);
}

TEST(HoSceneHoTest, DisappearTypesTwoAndThree)
{
    struct Case {
        float type;
        bool pictureVisibleAfter;
    };
    // Type 2 hides the picture at the end of the flight and type 3 leaves it visible. Both last 70
    // ticks: still flying after 1 + 68, over with one more.
    for (const Case& c : {Case{2.0f, false}, Case{3.0f, true}}) {
        SCOPED_TRACE(c.type);
        RoomPlan plan;
        plan.elements = {"ho_a", "picked_ho_a", "ho_b"};
        plan.script = "fun start {\n call ho_do_init 0 5\n}\n";
        HoRoom room(plan);
        room.var("#e_override_ho_pick")->setNumber(c.type);
        room.call("start");
        room.ticks(3);
        ESceneElement* a = room.element("ho_a");
        ESceneElement* picked = room.element("picked_ho_a");
        EXPECT_FALSE(picked->visible) << "picked copies wait hidden";
        // When a "picked_" element exists, it flies in place of the object's own picture, so the
        // flight is read from its record below.
        EXPECT_EQ(a->hoInfo->flyCopy, picked);
        a->pick();
        EXPECT_TRUE(picked->visible) << "the picked copy fades in";
        room.ticks(1);
        EXPECT_EQ(picked->hoInfo->mode, int(c.type));
        room.ticks(68);
        EXPECT_TRUE(picked->hoInfo->flying);
        room.ticks(1);
        EXPECT_FALSE(picked->hoInfo->flying);
        EXPECT_EQ(picked->visible, c.pictureVisibleAfter);
        if (c.type == 2.0f) {
            EXPECT_FALSE(picked->hasForcedZ) << "the z pin ends with the animation";
        }
        room.ticks(2);
        EXPECT_TRUE(room.scene->findObject("ho_a")->isDone());
    }
}

TEST(HoSceneHoTest, FinishingRaisesItsEventsOnce)
{
    RoomPlan plan;
    plan.elements = letters(2);
    plan.script = "fun start {\n call ho_do_init 0 5\n}\n";
    HoRoom room(plan);
    room.call("start");
    room.ticks(3);
    takeAndSettle(room, "ho_a");
    EXPECT_TRUE(room.scene->started);
    room.scene->findObject("ho_b")->elements[0]->pick();
    // Taken, not yet struck out: the content stays busy.
    room.ticks(1);
    // started must stay true while the last object is being struck out, or the scene would count
    // as idle too early.
    EXPECT_TRUE(room.scene->started);
    room.ticks(80);
    EXPECT_FALSE(room.scene->started);
    EXPECT_TRUE(room.scene->finished);
    EXPECT_TRUE(room.scene->scriptContext->getSignal("ho_finish")->fired);
    EXPECT_EQ(room.number("#finished_calls"), 1.0f);
    // More ticks on a finished scene must not raise the event a second time.
    room.ticks(10);
    EXPECT_EQ(room.number("#finished_calls"), 1.0f);
}

TEST(HoSceneHoTest, IterationsFollowEachOtherAfterTheDelay)
{
    HoRoom room(iterationRoom());
    // The delay must fit, with the flight and the strike-out, into the 100 ticks of takeAndSettle,
    // since the next list is read straight after it.
    room.var("#ho_iterations_delay")->setNumber(20.0f);
    room.call("start_three");
    room.ticks(3);
    ASSERT_EQ(room.scene->objects.count(), 3);
    EXPECT_EQ(room.number("#iteration_seen"), 1.0f);
    // The next iteration begins after all three are struck out, so the delay runs within the last
    // of these calls.
    for (const char* name : {"ho_a", "ho_b", "ho_c"})
        takeAndSettle(room, name);
    EXPECT_EQ(room.scene->currentIteration, 2) << "the delay of 20 ticks has passed";
    EXPECT_EQ(room.number("#iteration_seen"), 2.0f);
    std::vector<std::string> names = room.list();
    std::sort(names.begin(), names.end());
    EXPECT_EQ(names, (std::vector<std::string>{"ho_d", "ho_e"}));
    // The round flag stays set on an object of an earlier iteration, while its link to a list
    // entry is gone.
    EXPECT_TRUE(room.element("ho_a")->hoInfo->wasInLastRound);
    EXPECT_EQ(HoSceneHo::ownerOf(room.element("ho_a")), nullptr) << "not listed again";
    takeAndSettle(room, "ho_d");
    takeAndSettle(room, "ho_e");
    // ho_f and ho_g can be looked up here because the third iteration has begun during the ticks
    // after ho_e. The total is 3, so group 4 with ho_h does not come up.
    takeAndSettle(room, "ho_f");
    takeAndSettle(room, "ho_g");
    EXPECT_EQ(room.scene->currentIteration, 3);
    EXPECT_TRUE(room.scene->finished);
    EXPECT_EQ(room.number("#finished_calls"), 1.0f);
}

TEST(HoSceneHoTest, TheRiddleRewardComesLast)
{
    RoomPlan plan;
    plan.elements = {"ho_a", "ho_b", "ho_key"};
    plan.script = "fun start {\n call ho_do_init 0 5\n}\n";
    HoRoom room(plan);
    // Both variables must be set before the start, which keeps the reward off the list but leaves
    // its picture visible.
    room.var("#ho_is_riddle")->setNumber(1.0f);
    room.setText("#reward", "ho_key");
    room.call("start");
    EXPECT_FALSE(contains(room.list(), "ho_key"));
    EXPECT_TRUE(room.element("ho_key")->visible);
    room.ticks(3);
    takeAndSettle(room, "ho_a");
    takeAndSettle(room, "ho_b");
    // The reward enters the list once the others are struck out. The riddle event comes with it,
    // and the scene goes on until the reward is taken too.
    EXPECT_EQ(room.list(), std::vector<std::string>{"ho_key"});
    EXPECT_EQ(room.number("#riddle_calls"), 1.0f);
    EXPECT_TRUE(room.scene->isRiddle());
    EXPECT_TRUE(room.scene->started);
    takeAndSettle(room, "ho_key");
    EXPECT_TRUE(room.scene->finished);
    EXPECT_EQ(room.number("#finished_calls"), 1.0f);
}

TEST(HoSceneHoTest, ARiddleRewardWithoutARecordGetsOneAndCanBeTaken)
{
    RoomPlan plan;
    // "key" has no "ho_" prefix, so loading gives it no record. The record and its list entry must
    // exist by the time the reward is listed, or it could not be picked.
    plan.elements = {"ho_a", "key"};
    plan.script = "fun start {\n call ho_do_init 0 5\n}\n";
    HoRoom room(plan);
    ASSERT_EQ(room.element("key")->hoInfo, nullptr) << "only hidden objects and targets have records";
    room.var("#ho_is_riddle")->setNumber(1.0f);
    room.setText("#reward", "key");
    room.call("start");
    room.ticks(3);
    takeAndSettle(room, "ho_a");
    EXPECT_EQ(room.list(), std::vector<std::string>{"key"});
    ASSERT_NE(room.element("key")->hoInfo, nullptr);
    EXPECT_NE(room.element("key")->hoInfo->listEntry, nullptr);
    takeAndSettle(room, "key");
    EXPECT_TRUE(room.scene->finished);
    EXPECT_EQ(room.number("#finished_calls"), 1.0f);
}

TEST(HoSceneHoTest, TheHintChoosesAmongTheObjectsLeft)
{
    RoomPlan plan;
    plan.elements = letters(4);
    plan.script = "fun start {\n call ho_do_init 0 5\n}\nfun hint {\n call ho_find_random_item\n}\n";
    HoRoom room(plan);
    room.call("start");
    room.ticks(3);
    // Four candidates: rand() mod 3 of the 15-bit generator.
    hoSrand(3);
    const int expected = hoRand() % 3;
    // Seeding again repeats the number just drawn, so the choice can be predicted without knowing
    // the sequence.
    hoSrand(3);
    EXPECT_EQ(room.scene->chooseHintObject(), room.scene->objects[expected]);
    // Two candidates always give the first.
    room.scene->objects[0]->elements[0]->pick();
    room.scene->objects[1]->elements[0]->pick();
    for (uint32_t seed : {1u, 2u, 5u, 77u}) {
        hoSrand(seed);
        EXPECT_EQ(room.scene->chooseHintObject(), room.scene->objects[2]);
    }
    room.call("hint");
    EXPECT_TRUE(room.scene->objects[2]->elements[0]->hoInfo->found) << "the hint takes it";
    // An object whose instances are all hidden is shown to the script.
    room.scene->objects[3]->elements[0]->visible = false;
    room.call("hint");
    // One call after two hints: the first hint took its object without this event, the second
    // raised it and left the hidden object untaken.
    EXPECT_EQ(room.number("#hint_calls"), 1.0f);
    EXPECT_EQ(room.var("#ho_found_object")->payload.object, room.scene->objects[3]->elements[0]);
    room.scene->objects[3]->elements[0]->pick();
    EXPECT_EQ(room.scene->chooseHintObject(), nullptr);
}

TEST(HoSceneHoTest, PickNextTakesInListOrder)
{
    RoomPlan plan;
    plan.elements = {"ho_a|1", "ho_a|2", "ho_b"};
    plan.script = "fun start {\n call ho_do_init 1 5\n}\nfun next {\n call ho_pick_next_item\n}\n";
    HoRoom room(plan);
    room.call("start");
    // A count other than 0 is needed to see that the native clears it.
    room.content->clickState().setOverClickCount(3);
    HoSceneHOItem* first = room.scene->objects[0];
    room.call("next");
    EXPECT_TRUE(first->elements[0]->hoInfo->found);
    EXPECT_TRUE(first->elements[0]->hoInfo->autoTaken);
    EXPECT_EQ(room.content->clickState().overClickCount(), 0);
    EXPECT_EQ(room.number("#hint_calls"), 1.0f);
    room.call("next");
    // The shuffle decides which object is first. If it is ho_a, its second instance must be taken
    // before ho_b gets its turn.
    if (first->instanceCount() == 2) {
        EXPECT_TRUE(first->elements[1]->hoInfo->found);
    }
    room.call("next");
    for (HoSceneHOItem* object : room.scene->objects)
        EXPECT_TRUE(object->isTaken()) << object->name;
}

TEST(HoSceneHoTest, DisablingTheListAndResetting)
{
    RoomPlan plan;
    plan.elements = letters(3);
    // ho_reset clears the round and starts a new one at once, here without debug mode and with two
    // places.
    plan.script = "fun start {\n call ho_do_init 0 5\n}\nfun restart {\n call ho_reset 0 2\n}\n";
    HoRoom room(plan);
    room.call("start");
    room.var("#e_ho_disable_items")->setNumber(1.0f);
    room.ticks(3);
    for (HoSceneHOItem* object : room.scene->objects) {
        EXPECT_FALSE(object->listed);
        EXPECT_TRUE(object->disabled);
    }
    room.var("#e_ho_disable_items")->setNumber(0.0f);
    // The variable is read again while ticking, so one tick brings the objects back without a new
    // start.
    room.ticks(1);
    for (HoSceneHOItem* object : room.scene->objects)
        EXPECT_TRUE(object->listed);

    room.call("restart");
    EXPECT_EQ(room.scene->slots, 2);
    EXPECT_EQ(room.scene->objects.count(), 2);
    int owned = 0;
    // Each object has one instance here, so two listed objects mean two owned elements; a link
    // left from the first round would make it three.
    for (ESceneElement* element : room.scene->elements)
        if (HoSceneHo::ownerOf(element) != nullptr)
            ++owned;
    EXPECT_EQ(owned, 2) << "the reset unlinked the old round";
}

TEST(HoSceneHoTest, NativesDoNothingOutsideAHiddenObjectScene)
{
    RoomPlan plan;
    plan.elements = letters(3);
    plan.script = "fun start {\n call ho_do_init 0 5\n}\n";
    HoRoom room(plan);
    // The scene keeps its class and its script, so it is this flag alone that stops the native.
    room.scene->isHo = false;
    room.call("start");
    EXPECT_FALSE(room.scene->started);
    EXPECT_EQ(room.scene->objects.count(), 0);
}

TEST(HoSceneHoTest, EncodedPrefixesHaveBuffersOfTheirOwn)
{
    KConvertedText first = encodeTextPrefix("hello", 3, kTextEncodingUtf16);
    KConvertedText second = encodeTextPrefix("world", 2, kTextEncodingUtf16);
    ASSERT_NE(first.data(), nullptr);
    EXPECT_NE(first.data(), second.data()) << "no buffer shared between calls";
    EXPECT_EQ(first.lengthInUnits(), 3);
    EXPECT_EQ(reinterpret_cast<const char16_t*>(first.data())[0], u'h');
    // Three units of "hello" are kept, and a zero unit follows them at index 3.
    EXPECT_EQ(reinterpret_cast<const char16_t*>(first.data())[3], 0);
    EXPECT_EQ(reinterpret_cast<const char16_t*>(second.data())[1], u'o');

    const char* text = "whole";
    // Whole text that needs no conversion comes back as the caller's own pointer, so the result is
    // valid only as long as that text. A prefix needs a copy, because the zero must come earlier.
    EXPECT_EQ(encodeTextPrefix(text, kConversionAllCharacters, kTextEncodingUtf8).data(), text);
    EXPECT_STREQ(encodeTextPrefix(text, 2, kTextEncodingUtf8).data(), "wh");
    EXPECT_EQ(encodeTextPrefix(nullptr, 3, kTextEncodingUtf8).data(), nullptr);
    // An encoding number that is not known gives an empty text and not a null pointer, unlike a
    // null input.
    KConvertedText unknown = encodeTextPrefix(text, 3, 6);
    ASSERT_NE(unknown.data(), nullptr);
    EXPECT_EQ(unknown.lengthInUnits(), 0);
    // A long text is not cut at any fixed buffer size.
    const std::string longText(5000, 'x');
    EXPECT_EQ(encodeTextPrefix(longText.c_str(), 4000, kTextEncodingBytes).lengthInUnits(), 4000);
}

} // namespace
