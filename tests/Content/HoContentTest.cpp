/*
 * Checks a content from its start to its deletion: the settings it reads, its live particle list,
 * the current scene and the HUD, inventory fades, tasks data, assets and the held element. A test
 * gives ContentFixture pairs of file path and text, then takes a content from it. start() returns
 * one whose scenes, free lists and scripts are ready, while make() returns one on which the test
 * calls the single steps itself. Tests that need scenes without any files build them through
 * TestScenes and addElement. The mouse switch and the cursor speed live outside the content, so a
 * test that changes them has to put them back.
 */
#include "Content/HoContent.h"

#include <gtest/gtest.h>
#include <pugixml.hpp>

#include <chrono>
#include <cstdlib>
#include <filesystem>
#include <memory>
#include <string>
#include <utility>
#include <vector>

#include <unistd.h>

#include "Content/HoInventoryItem.h"
#include "ContentTestSupport.h"
#include "Engine/Input/KInput.h"
#include "Engine/System/KSystem.h"
#include "Framework/HoConfiguration.h"
#include "Framework/HoEngine.h"
#include "Framework/HoStringTable.h"
#include "Scenes/ESceneElement.h"
#include "Scenes/HoParticleSystemInstance.h"
#include "Scenes/HoParticleSystemInstancePool.h"
#include "Scenes/HoScene.h"
#include "Script/HoScriptContext.h"
#include "TestSupport.h"

using contenttest::ContentFixture;
using contenttest::name;
using contenttest::sceneVariable;

namespace {

// Scenes made by a test and shown to the content, which does not own them;
// declared after the fixture, so they go before the content does.
struct TestScenes {
    // initialize has to come before addScene, because the name the content files the scene under
    // is read back from the scene. The caller gets a plain pointer and must not delete it.
    HoScene* add(HoContent& content, const char* sceneName)
    {
        scenes.push_back(std::make_unique<HoScene>(&content));
        HoScene* scene = scenes.back().get();
        scene->initialize(sceneName, "data/none");
        // A scene built by hand is given its script context here. The scenes that createScene and
        // the catalogue make already have one, as the tests on them check.
        scene->scriptContext = new HoScriptContext(&content, scene);
        content.addScene(scene->name, scene);
        return scene;
    }
    // Holds the scenes by pointer, so those handed out by add stay valid when the vector grows.
    std::vector<std::unique_ptr<HoScene>> scenes;
};

// Gives the scene a new element with nothing but a name. Tests go on with the pointer the scene
// returns, not with the one made here.
ESceneElement* addElement(HoScene* scene, const char* elementName)
{
    auto* element = new ESceneElement();
    element->initialize(scene, elementName);
    return scene->addElement(element);
}

} // namespace

// The whole name has to match: "mainx" and the empty name both count as kOther.
TEST(HoContentTest, ContentTypeComesFromTheName)
{
    struct Case {
        const char* name;
        int32_t kind;
    };
    const Case cases[] = {
        {"main", EContentType::kMain},
        {"se", EContentType::kSe},
        {"ce", EContentType::kCe},
        {"bonus", EContentType::kOther},
        {"", EContentType::kOther},
        {"mainx", EContentType::kOther},
        // Cut to 31 characters: a long name can never read as a short one.
        {"se_and_a_name_longer_than_thirty_two_characters", EContentType::kOther},
    };
    for (const Case& c : cases) {
        EContentType type(c.name);
        EXPECT_EQ(type.kind(), c.kind) << c.name;
        // Strictly less, so that the terminating null fits as well: the 47 characters of the last
        // case have to be cut.
        EXPECT_LT(std::strlen(type.name()), size_t(EContentType::kNameSize));
    }
    // The content derives its type from the name it is made with, so no file is needed for this.
    ContentFixture f({});
    EXPECT_EQ(f.make("ce", "data/ce").contentType()->kind(), EContentType::kCe);
}

// A row with an empty configuration fixes the defaults; the others change a few settings and
// expect the rest to stay at those defaults.
TEST(HoContentTest, SettingsOfTheGameConfiguration)
{
    struct Case {
        const char* gameCfg;
        bool lazy;
        bool single;
        bool xml;
        int32_t neighbours;
        float multiplier;
    };
    // The multiplier is held within 0 to 1: 3 becomes 1, -2 becomes 0 and 0.25 stays. A lazy_load
    // of 2 counts as on, and a neighbour count of 0 is taken as written instead of falling back to
    // 1.
    const Case cases[] = {
        {"", false, false, false, 1, 1.0f},
        {"lazy_load=0\nnumber_of_neighbors=0\n", false, false, false, 0, 1.0f},
        {"lazy_load=2\nsingle_scene=1\nnumber_of_neighbors=3\nparticle_multiplier=3\n", true, true, false, 3, 1.0f},
        {"serialization.xml=1\nparticle_multiplier=-2\n", false, false, true, 1, 0.0f},
        {"particle_multiplier=0.25\n", false, false, false, 1, 0.25f},
    };
    for (const Case& c : cases) {
        ContentFixture f({{"data/game.cfg", c.gameCfg}});
        HoContent& content = f.start();
        EXPECT_EQ(content.lazyLoad, c.lazy) << c.gameCfg;
        EXPECT_EQ(content.isSingleScene(), c.single) << c.gameCfg;
        EXPECT_EQ(content.usesXmlSerialization(), c.xml) << c.gameCfg;
        EXPECT_EQ(content.numberOfNeighbors(), c.neighbours) << c.gameCfg;
        EXPECT_EQ(content.particlePool().particleMultiplier, c.multiplier) << c.gameCfg;
        // No row names a camera setting, so these are the defaults: a decay of 1, no amplitude and
        // the bounce switched off.
        EXPECT_EQ(content.cameraBounce().xDecay, 1.0f);
        EXPECT_EQ(content.cameraBounce().yDecay, 1.0f);
        EXPECT_EQ(content.cameraBounce().xAmplitude, 0.0f);
        EXPECT_FALSE(content.cameraBounce().enabled);
        EXPECT_EQ(getCursorSpeed(), 1.0f) << "the game's first content applies it";
    }
}

// The two axes are read on their own: the file gives an x amplitude but no x decay, which
// therefore keeps its default of 1 while the y decay becomes 0.5.
TEST(HoContentTest, BounceAndInputSettingsAreReadAtInit)
{
    ContentFixture f({{"data/game.cfg", "camera_bounce=1\ncamera_bounce_x_amplitude=4\ncamera_bounce_y_decay=0.5\n"
                                        "camera_bounce_y_frequency=2\ndisable_mouse=1\ncursor_speed=1.5\n"}});
    HoContent& content = f.start();
    EXPECT_TRUE(content.cameraBounce().enabled);
    EXPECT_EQ(content.cameraBounce().xAmplitude, 4.0f);
    EXPECT_EQ(content.cameraBounce().xDecay, 1.0f);
    EXPECT_EQ(content.cameraBounce().yDecay, 0.5f);
    EXPECT_EQ(content.cameraBounce().yFrequency, 2.0f);
    EXPECT_FALSE(isMouseEnabled()) << "the game's first content applies them";
    EXPECT_EQ(getCursorSpeed(), 1.5f);
    // Neither value belongs to the content, so both would outlast the fixture. Without this a
    // later test in the same process would begin with the mouse disabled and a faster cursor.
    setMouseEnabled(true);
    setCursorSpeed(1.0f);
}

TEST(HoContentTest, TheBounceIsOnOnlyWhenItsSettingIsOne)
{
    // The value is compared as a number, so "1.0" switches the bounce on. 0.6 must not be rounded
    // up to 1, and 2 leaves it off although lazy_load=2 counts as on. A word such as "on" is no
    // number and leaves it off too.
    const std::pair<const char*, bool> switches[] = {{"camera_bounce=1.0\n", true}, {"camera_bounce=2\n", false},
                                                     {"camera_bounce=0.6\n", false}, {"camera_bounce=-1\n", false},
                                                     {"camera_bounce=on\n", false}};
    for (const auto& [gameCfg, on] : switches) {
        ContentFixture f({{"data/game.cfg", gameCfg}});
        EXPECT_EQ(f.start().cameraBounce().enabled, on) << gameCfg;
    }
}

// The block ends the first fixture before the second one is made, so two never live at once. A
// missing file gives an empty configuration rather than null, which lets callers look up a scene
// without testing the pointer first.
TEST(HoContentTest, UnloadHelperIsRetainedEvenWhenMissing)
{
    {
        ContentFixture f({{"data/main/unload_helper.cfg", "hall=library\n"}});
        HoContent& content = f.make();
        ASSERT_NE(content.unloadHelper(), nullptr);
        EXPECT_STREQ(content.unloadHelper()->getString("hall", ""), "library");
    }
    ContentFixture f({});
    HoContent& content = f.make();
    ASSERT_NE(content.unloadHelper(), nullptr);
    EXPECT_EQ(content.unloadHelper()->values().count(), 0);
}

TEST(HoContentTest, AnOpenBookThatUnlocksAsTheContentGoesMeetsOnlyLiveScenes)
{
    // The book, opened over the room and locked by its opening, gives its
    // pictures back as the content deletes it after the room: looking for
    // its child scenes it must not meet the room already gone.
    ContentFixture f({});
    HoContent& content = f.make();
    HoScene* room = content.createScene("data/main/scenes/room", nullptr, "room", false);
    HoScene* book = content.createScene("data/main/scenes/book", nullptr, "book", false);
    ASSERT_NE(room, nullptr);
    ASSERT_NE(book, nullptr);
    ASSERT_NE(book->scriptContext, nullptr);
    // The script variable has to be set before lockOnOpen, so that opening the book locks its
    // resources. The assertion after the call makes sure of it: with an unlocked book the deletion
    // below would have nothing to give back and would prove nothing.
    book->scriptContext->getVariable("#lock_on_open")->value->setNumber(1.0f);
    book->lockOnOpen();
    ASSERT_TRUE(book->resourcesLocked);
    // This deletion is the test itself. No expectation follows, since a visit to a scene already
    // deleted would show as a crash or a memory checker's report. The fixture and its core are
    // still alive at this point.
    f.content.reset();
}

TEST(HoContentTest, FreeListsAreFilledAtInit)
{
    ContentFixture f({});
    HoContent& content = f.start();
    EXPECT_GE(content.particlePool().freeInstances(), HoContent::kInitialInstances);
    EXPECT_GE(content.particlePool().freeParticles(), HoContent::kInitialParticles);
    // The count of instances made tells reuse from creation: it stays the same when the instance
    // comes from the free list, and would grow by one if the pool had to make another.
    const int32_t made = content.particlePool().instancesMade();
    HoParticleSystemInstance* instance = content.takeParticleSystemInstance();
    ASSERT_NE(instance, nullptr);
    EXPECT_EQ(content.particlePool().instancesMade(), made) << "taken from the free list";
    // The instance was taken directly from the content, so the test hands it back itself.
    content.particlePool().giveBack(instance);
}

TEST(HoContentTest, ClearIntrusiveListUnlinksEveryNode)
{
    EIntrusiveList list;
    EIntrusiveNode nodes[3];
    int owner = 0;
    // Links the nodes as 0, 1, 2 and then null. They live on the stack, so clearing the list may
    // unlink them but must never delete them.
    for (int i = 0; i < 3; ++i) {
        nodes[i].owner = &owner;
        nodes[i].next = i < 2 ? &nodes[i + 1] : nullptr;
    }
    list.head = &nodes[0];
    list.tail = &nodes[2];
    clearIntrusiveList(list);
    EXPECT_EQ(list.head, nullptr);
    EXPECT_EQ(list.tail, nullptr);
    // The owner is cleared along with the link, so a node that left the list no longer points to
    // what it belonged to.
    for (const EIntrusiveNode& node : nodes) {
        EXPECT_EQ(node.owner, nullptr);
        EXPECT_EQ(node.next, nullptr);
    }
    clearIntrusiveList(list); // an empty list stays empty
    EXPECT_EQ(list.head, nullptr);
}

// A removed entry is replaced by the last one, so the live list does not keep the order of
// starting. Walking from the end makes this work: an entry moved into a hole comes from a higher
// index and has been looked at already, so none is skipped.
TEST(HoContentTest, StoppingAnElementsEmittersFillsTheHolesFromTheEnd)
{
    ContentFixture f({});
    HoContent& content = f.make();
    TestScenes made;
    HoScene* scene = made.add(content, "room");
    ESceneElement* fire = addElement(scene, "fire");
    ESceneElement* smoke = addElement(scene, "smoke");
    // The owners are mixed so that fire leaves holes at 0 and 2, one at the front and one in the
    // middle, with smoke at the end to fill them.
    ESceneElement* owners[] = {fire, smoke, fire, smoke, smoke};
    HoParticleSystemInstance* started[5];
    for (int i = 0; i < 5; ++i)
        started[i] = content.startParticles(owners[i], nullptr, true, scene, 0.0f, 0.0f, true, HoContent::kNoLayer);
    ASSERT_EQ(content.liveParticleCount(), 5);
    // Counted after the five starts, so the difference checked below is exactly the two instances
    // that fire gives back.
    const int32_t freeBefore = content.particlePool().freeInstances();
    content.stopParticleEmitters(fire);
    ASSERT_EQ(content.liveParticleCount(), 3);
    // Last to first: index 2 takes the last (4), then index 0 takes the new
    // last (3).
    EXPECT_EQ(content.liveParticleAt(0), started[3]);
    EXPECT_EQ(content.liveParticleAt(1), started[1]);
    EXPECT_EQ(content.liveParticleAt(2), started[4]);
    EXPECT_EQ(content.particlePool().freeInstances(), freeBefore + 2);
    // A null element owns nothing: stopping its emitters leaves the three smoke instances running,
    // and starting particles for it gives null instead of an instance without an owner.
    content.stopParticleEmitters(nullptr);
    EXPECT_EQ(content.liveParticleCount(), 3);
    EXPECT_EQ(content.startParticles(nullptr, nullptr, true, scene, 0.0f, 0.0f, true, HoContent::kNoLayer), nullptr);
}

TEST(HoContentTest, InstancesThatStopRunningGoBackAfterTheirStep)
{
    ContentFixture f({});
    HoContent& content = f.make();
    TestScenes made;
    HoScene* scene = made.add(content, "room");
    // An element without a particle definition: its emitter does not run.
    ESceneElement* element = addElement(scene, "dust");
    content.startParticles(element, nullptr, true, scene, 0.0f, 0.0f, true, HoContent::kNoLayer);
    // The seventh argument decides who holds the instance. With true it joins the live list and
    // the content returns it to the pool; with false the count stays at 1 and the caller has to
    // give it back, as happens after the step.
    HoParticleSystemInstance* kept = content.startParticles(element, nullptr, true, scene, 0, 0, false, 0.0f);
    EXPECT_EQ(content.liveParticleCount(), 1) << "without keep the caller holds the instance";
    // One step is enough: the instance is stepped first and then, as its emitter does not run,
    // taken off the live list.
    content.stepParticles();
    EXPECT_EQ(content.liveParticleCount(), 0);
    content.particlePool().giveBack(kept);
    // releaseAnimationsAndParticles returns every live instance.
    content.startParticles(element, nullptr, true, scene, 0.0f, 0.0f, true, HoContent::kNoLayer);
    content.startParticles(element, nullptr, true, scene, 0.0f, 0.0f, true, HoContent::kNoLayer);
    content.releaseAnimationsAndParticles();
    EXPECT_EQ(content.liveParticleCount(), 0);
}

TEST(HoContentTest, PunishmentParticlesStartOnTheirElement)
{
    ContentFixture f({{"data/main/scenes.cfg", "data/main/common/particles/particles\n"},
                      {"data/main/common/particles/particles.scene", "O ho_punishment\nW 10\nH 10\n"}});
    HoContent& content = f.start();
    ASSERT_NE(content.particlesScene, nullptr);
    EXPECT_TRUE(content.particlesScene->isSystem);
    ASSERT_NE(content.punishmentParticles(), nullptr);
    EXPECT_EQ(content.punishmentParticles()->owner(), content.particlesScene->findLoadedElement(name("ho_punishment")));
    EXPECT_EQ(content.liveParticleCount(), 0) << "the punishment instance is not a live one";
    // An unknown element name gives null and starts nothing. The known name then adds one live
    // instance beside the punishment one, so the count goes from 0 to 1. Both calls pass a null
    // scene.
    EXPECT_EQ(content.startParticlesByName("no_such_element", nullptr, true, nullptr, 0, 0, true), nullptr);
    EXPECT_NE(content.startParticlesByName("ho_punishment", nullptr, true, nullptr, 0, 0, true), nullptr);
    EXPECT_EQ(content.liveParticleCount(), 1);
}

TEST(HoContentTest, CurrentSceneIsMirroredIntoTheSystemScene)
{
    ContentFixture f({{"data/game.cfg", "scenes.paths.gameplay=scenes/\n"},
                      {"data/main/scenes.cfg", "data/main/scenes/hall/hall\ndata/main/scenes/hall/zz_desk/zz_desk\n"}});
    HoContent& content = f.start();
    HoScene* hall = content.findScene("hall");
    HoScene* desk = content.findScene("hall_zz_desk");
    ASSERT_TRUE(hall && desk);
    HoScene* system = content.getSystemScene();
    // Setting the current scene writes two variables of the system scene: ##main_scene gets the
    // scene itself and ##root_scene the scene at the top of its family. For the desk that is its
    // parent, the hall; the hall, having no parent, is its own root.
    content.setCurrentScene(desk);
    EXPECT_EQ(content.getCurrentScene(), desk);
    EXPECT_EQ(sceneVariable(system, "##main_scene")->payload.object, desk);
    EXPECT_EQ(sceneVariable(system, "##main_scene")->type, vtScene);
    EXPECT_EQ(sceneVariable(system, "##root_scene")->payload.object, hall);
    content.setCurrentScene(hall);
    EXPECT_EQ(sceneVariable(system, "##root_scene")->payload.object, hall);
}

TEST(HoContentTest, HudIsInPlayByTheCurrentScenesNoHud)
{
    ContentFixture f({});
    HoContent& content = f.make();
    TestScenes made;
    HoScene* scene = made.add(content, "room");
    EXPECT_FALSE(content.isHudInPlay()) << "no current scene";
    content.setCurrentScene(scene);
    EXPECT_FALSE(content.isHudInPlay()) << "#no_hud not bound";
    EValue noHud;
    // Binds the scene to a local value in place of a script variable, so the loop can change what
    // the content reads without running a script.
    scene->bound.noHud = &noHud;
    struct Case {
        EValue value;
        bool inPlay;
    };
    EValue zero, one, text;
    zero.setNumber(0.0f);
    one.setNumber(1.0f);
    text.setText(name("yes"));
    // The HUD goes out of play for the number 1. A 0 leaves it in, and so does a text, which does
    // not count as a set flag.
    for (const auto& [value, inPlay] : {Case{zero, true}, Case{one, false}, Case{text, true}}) {
        noHud = value;
        EXPECT_EQ(content.isHudInPlay(), inPlay);
    }
    // noHud is destroyed before the scene, which was declared earlier. Unbinding it keeps the
    // scene from holding a pointer to a dead value while it is torn down.
    scene->bound.noHud = nullptr;
}

TEST(HoContentTest, InventoryItemsAreFoundWithoutAddingNames)
{
    ContentFixture f({});
    HoContent& content = f.make();
    auto* key = new HoInventoryItem();
    key->name = name("brass_key");
    content.inventoryItems.append(key);
    EXPECT_EQ(content.findInventoryItem("brass_key"), key);
    EXPECT_EQ(content.findInventoryItem(nullptr), nullptr);
    // This text must not be interned anywhere else, or the table check below would fail although
    // the search added nothing.
    const char* unknown = "an_item_name_nobody_has_interned";
    EXPECT_EQ(content.findInventoryItem(unknown), nullptr);
    EXPECT_EQ(gameStringTable().findStringTableEntry(unknown), nullptr);
}

// The alpha moves by 0.02 a tick towards a target that the picked and used values decide.
TEST(HoContentTest, ItemsFadeInWhilePickedAndOutOnceUsedByAFiftiethATick)
{
    ContentFixture f({});
    HoContent& content = f.make();
    auto* candle = new HoInventoryItem();
    candle->name = name("candle");
    content.inventoryItems.append(candle);

    content.updateItemFades();
    EXPECT_EQ(candle->alpha, 0.0f) << "not picked: stays out";
    candle->pickedValue.setNumber(1.0f);
    // Three ticks of 0.02 give 0.06. Floating point sums are not exact, hence the small tolerance.
    for (int i = 0; i < 3; ++i)
        content.updateItemFades();
    EXPECT_EQ(candle->targetAlpha, 1.0f);
    EXPECT_NEAR(candle->alpha, 0.06f, 1e-6f);
    // Sixty more ticks would bring the sum to 1.26, so the exact 1 afterwards shows that the fade
    // stops at its target.
    for (int i = 0; i < 60; ++i)
        content.updateItemFades();
    EXPECT_EQ(candle->alpha, 1.0f) << "never passes its target";
    // The item stays picked, so being used has to win over being picked. One tick then takes the
    // alpha from 1 to 0.98.
    candle->usedValue.setNumber(1.0f);
    content.updateItemFades();
    EXPECT_EQ(candle->targetAlpha, 0.0f);
    EXPECT_NEAR(candle->alpha, 0.98f, 1e-6f);
}

TEST(HoContentTest, InventoryBackgroundAnimatesUnlessOverridden)
{
    ContentFixture f({{"data/main/scenes.cfg", "data/main/common/hud/hud\n"},
                      {"data/main/common/hud/hud.scene", "O inventory_background\nW 10\nH 10\n"
                                                         "O _hud_inventory_background\nW 10\nH 10\n"}});
    HoContent& content = f.start();
    ESceneElement* background = content.hudScene->findLoadedElement(name("inventory_background"));
    ESceneElement* hudBackground = content.hudScene->findLoadedElement(name("_hud_inventory_background"));
    ASSERT_TRUE(background && hudBackground);
    sceneVariable(content.getSystemScene(), "##main_scene"); // nothing bound yet: fine
    // While this script variable is 1 the call below leaves the background alone, so a script can
    // run its own animation. Once it is 0 again the same call starts both background elements,
    // with the second argument as the frame to run to.
    content.getSystemScene()->scriptContext->getVariable("#e_override_inventory_anim")->value->setNumber(1.0f);
    content.inventoryBar().animateBackground(0, 50);
    EXPECT_FALSE(background->isAnimating);
    content.getSystemScene()->scriptContext->getVariable("#e_override_inventory_anim")->value->setNumber(0.0f);
    content.inventoryBar().animateBackground(0, 50);
    EXPECT_TRUE(background->isAnimating);
    EXPECT_TRUE(hudBackground->isAnimating);
    EXPECT_EQ(background->animateTo, 50);
}

TEST(HoContentTest, XmlContentStartsWithoutProfileOrTasksData)
{
    ContentFixture f({{"data/game.cfg", "serialization.xml=1\n"}});
    HoContent& content = f.start();
    EXPECT_TRUE(content.isInitialised()) << "no profile and no tasks data: init still completes";
    const auto begin = std::chrono::steady_clock::now();
    // The content reference is dead after this line, so nothing below may use it. The limit of two
    // seconds is far above a plain deletion but would catch one that waits on a thread.
    f.core.reset(); // deletes the content, which waits for no thread of saves
    EXPECT_LT(std::chrono::steady_clock::now() - begin, std::chrono::seconds(2));
}

TEST(HoContentTest, TasksDataFallsBackToTheContentsOwnFile)
{
    struct Case {
        const char* file; // null: no file
        bool read;
        const char* log;
    };
    // The three outcomes: a file that parses, one whose tags are never closed, and no file at all.
    // The last two are told apart by the message in the log.
    const Case cases[] = {
        {"<?xml version=\"1.0\"?>\n<Content><Scene name=\"hall\"/></Content>\n", true, nullptr},
        {"<Content><Scene name=\"hall\">", false, "data/main/tasks_data.xml does not parse"},
        {nullptr, false, "cannot read data/main/tasks_data.xml"},
    };
    for (const Case& c : cases) {
        std::map<std::string, std::string> files;
        if (c.file != nullptr)
            files["data/main/tasks_data.xml"] = c.file;
        ContentFixture f(files);
        HoContent& content = f.make();
        EXPECT_EQ(content.readTasksData("Anna"), c.read);
        if (c.read) {
            EXPECT_STREQ(content.tasksData().first_child().first_child().attribute("name").value(), "hall");
        } else {
            // A failed read still leaves a document with a Content root, so code that walks the
            // tasks data finds a valid but empty tree.
            EXPECT_STREQ(content.tasksData().first_child().name(), "Content") << "the empty document stays";
        }
        if (c.log != nullptr) {
            EXPECT_TRUE(f.logHas(c.log)) << c.log;
        }
    }
}

TEST(HoContentTest, AssetsListTheTasksDataFileOnceWhenItExists)
{
    // The file test reads the data folder on disk, as the assets list does.
    const std::string folder = "hotest-content-" + std::to_string(::getpid());
    const std::filesystem::path dir = std::filesystem::path(getDataPath()) / "data" / folder;
    std::filesystem::create_directories(dir);
    // The pass without the file has to come first, because the file written in the second pass
    // stays until the folder is removed at the end.
    for (bool withFile : {false, true}) {
        if (withFile)
            testsupport::writeFile(dir / "tasks_data.xml", "<Content/>");
        ContentFixture f({{"data/game.cfg", "serialization.xml=1\n"}});
        HoContent& content = f.make("main", ("data/" + folder).c_str());
        EArray<const char*> assets;
        const char* path = name(("data/" + folder + "/tasks_data.xml").c_str());
        assets.append(name("already_there.png"));
        // The entry already there has to survive, and collecting twice must not list the file
        // twice. That makes 2 entries with the file and 1 without it.
        content.collectAssets(assets);
        content.collectAssets(assets);
        EXPECT_EQ(assets.count(), withFile ? 2 : 1);
        EXPECT_EQ(assets.indexOf(path) >= 0, withFile);
    }
    std::filesystem::remove_all(dir);
}

// A drop needs a click in this step and a held element that belongs to the scene asking. The steps
// below take these conditions away one at a time.
TEST(HoContentTest, AClickDropsTheHeldElementOnlyForItsOwnScene)
{
    ContentFixture f({});
    HoContent& content = f.make();
    TestScenes made;
    HoScene* room = made.add(content, "room");
    HoScene* other = made.add(content, "other");
    ESceneElement* lamp = addElement(room, "lamp");
    content.clickState().setHeldElement(lamp);
    content.clickState().setClick(false);
    EXPECT_FALSE(content.dropHeldElementForScene(room)) << "no click this step";
    content.clickState().setClick(true);
    EXPECT_FALSE(content.dropHeldElementForScene(other));
    EXPECT_EQ(content.clickState().heldElement(), lamp) << "another scene's element stays held";
    // A refused drop leaves the click set, so the scene that does own the element can still answer
    // it. A successful drop uses up both the element and the click.
    EXPECT_TRUE(content.clickState().click());
    EXPECT_TRUE(content.dropHeldElementForScene(room));
    EXPECT_EQ(content.clickState().heldElement(), nullptr);
    EXPECT_FALSE(content.clickState().click());
    content.clickState().setClick(true);
    EXPECT_FALSE(content.dropHeldElementForScene(room)) << "nothing held";
}
