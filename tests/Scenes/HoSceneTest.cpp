/*
 * Builds scenes from short text files in a scratch folder, or element by element, and checks what
 * loading, setup and the later operations leave in them. Loading turns the text into elements,
 * links them to their parents and works out the update order; setup then fills the script
 * variables and pairs elements with their crop and mask elements. Tests that read those results
 * follow this order, except for lazy families, where a lookup does both steps itself. Scenes that
 * depend on each other meet in a content object, which must hold them before the step that needs
 * them.
 */
#include <string>
#include <vector>

#include <gtest/gtest.h>

#include "SceneTestSupport.h"
#include "Scenes/HoScene.h"
#include "Script/HoScriptSignal.h"
#include "Script/HoScriptVariable.h"

namespace {

using scenetest::logHas;
using scenetest::name;
using scenetest::StagedScene;
using testsupport::ScopedDataFolder;

std::string order(const EArray<ESceneElement*>& elements)
{
    std::string names;
    for (ESceneElement* element : elements)
        names += std::string(element->name) + " ";
    return names;
}

// Gives the live value of a script variable, so tests both read it and write through it.
// getVariable also makes a variable that isn't there yet, unlike existingVariable, which answers
// null.
EValue* variable(HoScene& scene, const char* variableName)
{
    return scene.scriptContext->getVariable(variableName)->value;
}

TEST(HoSceneTest, ParentsAndUpdateOrder)
{
    ScopedDataFolder folder;
    folder.write("s/s.scene",
                 "O child\nP parent\n"
                 "O grandchild\nP child\n"
                 "O parent\n"
                 "O self\nP self\n"
                 "O orphan\nP nobody\n"
                 "O ping\nP pong\n"
                 "O pong\nP ping\n");
    // The log is shared between tests, so it is emptied first; the cycle message found below can
    // then come from this load alone.
    logReset();
    StagedScene test("s", folder.data("s"));
    test.scene.load();
    HoScene& scene = test.scene;
    ESceneElement* child = scene.findElement("child");
    EXPECT_EQ(child->parent, scene.findElement("parent"));
    EXPECT_EQ(scene.findElement("self")->parent, nullptr);
    EXPECT_EQ(scene.findElement("orphan")->parent, nullptr);
    // Two elements naming each other go last, in element order; the first
    // loses its link (logged), so the second follows its parent.
    EXPECT_EQ(order(scene.updateOrder), "parent self orphan child grandchild ping pong ");
    EXPECT_EQ(scene.findElement("ping")->parent, nullptr);
    EXPECT_EQ(scene.findElement("pong")->parent, scene.findElement("ping"));
    EXPECT_TRUE(logHas("would close a cycle"));
    logReset();
}

// Here "leaf" is placed ahead of its own parent "b", because nothing on or below a cycle can wait
// for a parent that is done. Cutting the link of "a" is enough to open the ring: b follows c, c
// follows a, and a is now a root.
TEST(HoSceneTest, ElementsOnOrBelowAParentCycleGoLastInElementOrder)
{
    ScopedDataFolder folder;
    // a -> b -> c -> a; "leaf" hangs below the cycle and comes first.
    folder.write("s/s.scene", "O leaf\nP b\nO a\nP b\nO root\nO b\nP c\nO c\nP a\nO kid\nP root\n");
    StagedScene test("s", folder.data("s"));
    test.scene.load();
    HoScene& scene = test.scene;
    EXPECT_EQ(order(scene.updateOrder), "root kid leaf a b c ");
    EXPECT_EQ(scene.findElement("a")->parent, nullptr) << "the cycle's first element in element order";
    EXPECT_EQ(scene.findElement("b")->parent, scene.findElement("c"));
    EXPECT_EQ(scene.findElement("c")->parent, scene.findElement("a"));
    EXPECT_EQ(scene.findElement("leaf")->parent, scene.findElement("b"));
    // Every walk up a chain ends.
    scene.findElement("leaf")->markChanged();
    // The mark climbs from leaf through b and c to a. With the ring still closed this walk would
    // have no end.
    EXPECT_TRUE(scene.findElement("a")->changed);
    logReset();
}

TEST(HoSceneTest, LongParentChainListedChildFirst)
{
    StagedScene test("chain", "data/none");
    std::vector<ESceneElement*> chain;
    for (int i = 0; i < 50; ++i) {
        auto* element = new ESceneElement();
        element->initialize(&test.scene, ("e" + std::to_string(i)).c_str());
        if (i + 1 < 50)
            element->parentName = name(("e" + std::to_string(i + 1)).c_str());
        test.scene.addElement(element);
        chain.push_back(element);
    }
    // Parents are given by name at first. The names must become links before the order is built,
    // since the order puts each parent ahead of its children.
    test.scene.resolveParents();
    test.scene.buildUpdateOrder();
    ASSERT_EQ(test.scene.updateOrder.count(), 50);
    for (int i = 0; i < 50; ++i)
        EXPECT_EQ(test.scene.updateOrder[i], chain[size_t(49 - i)]);

    // Moving an element to the end takes its descendants along.
    test.scene.moveToDrawOrderEnd(chain[47]);
    // Element 47 keeps place 2: elements 46 to 0 all hang below it and move along, so the two that
    // stay, 49 and 48, are still in front. A move without the descendants would put children ahead
    // of their parent.
    EXPECT_EQ(test.scene.updateOrder[0], chain[49]);
    EXPECT_EQ(test.scene.updateOrder[1], chain[48]);
    EXPECT_EQ(test.scene.updateOrder[2], chain[47]);
    EXPECT_EQ(test.scene.updateOrder.count(), 50);
}

// A lookup asks the string table for an existing entry and gives up when there is none, so failed
// searches don't fill the table. The odd names make sure that no other test has interned them
// before.
TEST(HoSceneTest, LookupsNeverAddNames)
{
    StagedScene test("lookups", "data/none");
    EXPECT_EQ(test.scene.findElement("never_interned_name_4711"), nullptr);
    EXPECT_EQ(test.scene.findGroup("never_interned_group_4711"), nullptr);
    EXPECT_EQ(gameStringTable().findStringTableEntry("never_interned_name_4711"), nullptr);
    EXPECT_EQ(test.scene.findElement(nullptr), nullptr);
}

// A child scene's full name is the parent's name, an underscore and its own short name. The
// expected names go through name() because these checks compare addresses, not letters.
TEST(HoSceneTest, NamesAndProperties)
{
    StagedScene parent("hall", "data/hall");
    StagedScene child("desk", "data/hall");
    child.scene.setNames("desk", &parent.scene);
    EXPECT_EQ(child.scene.name, name("hall_desk"));
    EXPECT_EQ(child.scene.localName, name("desk"));
    EValue* local = child.scene.getProperty(name("local_name"));
    ASSERT_NE(local, nullptr);
    EXPECT_EQ(local->payload.text, name("desk"));
    EValue* parentValue = child.scene.getProperty(name("parent_scene"));
    ASSERT_NE(parentValue, nullptr);
    EXPECT_EQ(parentValue->payload.object, &parent.scene);
    EValue* group = child.scene.getProperty(name("main_group"));
    ASSERT_NE(group, nullptr);
    EXPECT_EQ(group->payload.object, &child.scene.rootGroup);
    EXPECT_EQ(child.scene.rootGroup.name, name("*"));
    EXPECT_EQ(child.scene.getProperty(name("no_such_property")), nullptr);
}

// -1 means that no pointer is forced, and a text value counts as that too. A number is cut, not
// rounded: 2.7 gives 2. The inventory is on by default after setup, but a scene without setup
// answers no.
TEST(HoSceneTest, ForcedPointerAndInventorySwitch)
{
    StagedScene test("vars", "data/none");
    test.scene.setup();
    EXPECT_EQ(test.scene.getForcedPointer(), -1);
    variable(test.scene, "#e_forced_pointer")->setNumber(2.7f);
    EXPECT_EQ(test.scene.getForcedPointer(), 2);
    variable(test.scene, "#e_forced_pointer")->setText(name("two"));
    EXPECT_EQ(test.scene.getForcedPointer(), -1);

    EXPECT_TRUE(test.scene.isInventoryEnabled());
    variable(test.scene, "#no_inventory")->setNumber(1.0f);
    EXPECT_FALSE(test.scene.isInventoryEnabled());

    StagedScene unbound("unbound", "data/none");
    EXPECT_FALSE(unbound.scene.isInventoryEnabled());
}

// Values are written before setup to see which survive: "#zoom_scale" keeps its 2, while
// "#open_time" goes from 3 back to 0.5 and "#layer" from 4 to 0. A main menu object appears just
// for the scene with that name.
TEST(HoSceneTest, SetupResetsAndKeepsSceneVariables)
{
    StagedScene test("setup", "data/none");
    variable(test.scene, "#zoom_scale")->setNumber(2.0f);
    variable(test.scene, "#open_time")->setNumber(3.0f);
    variable(test.scene, "#layer")->setNumber(4.0f);
    test.scene.setup();
    EXPECT_EQ(variable(test.scene, "#zoom_scale")->payload.number, 2.0f);
    EXPECT_EQ(variable(test.scene, "#open_time")->payload.number, 0.5f);
    EXPECT_EQ(variable(test.scene, "#close_time")->payload.number, 0.5f);
    EXPECT_EQ(variable(test.scene, "#layer")->payload.number, 0.0f);
    EXPECT_EQ(variable(test.scene, "#background_fade")->payload.number, 1.0f);
    EXPECT_TRUE(test.scene.setupDone);
    EXPECT_NE(test.scene.camera, nullptr);
    EXPECT_NE(test.scene.punishmentFunction, nullptr);
    EXPECT_EQ(test.scene.mainMenu, nullptr);

    StagedScene menu("main_menu", "data/none");
    menu.scene.setup();
    EXPECT_NE(menu.scene.mainMenu, nullptr);
}

// A group pairs its members with the element of the same name, and the prefix decides between crop
// and mask. The group "crop_none" has no such element and comes last on purpose: it must not wipe
// out the pairing that "a" got from "crop_lid". For a mask, naming a picture is enough; the file
// itself isn't written here.
TEST(HoSceneTest, CropAndMaskGroupsPairTheirElements)
{
    ScopedDataFolder folder;
    folder.write("s/s.scene",
                 "O crop_lid\nO mask_glass\nI glass.png\nO mask_empty\nO a\nO b\n"
                 "C crop_lid\nc a\nc b\nC mask_glass\nc a\nC mask_empty\nc b\nC crop_none\nc a\n");
    StagedScene test("s", folder.data("s"));
    test.scene.load();
    test.scene.setup();
    ESceneElement* a = test.scene.findElement("a");
    ESceneElement* b = test.scene.findElement("b");
    EXPECT_EQ(a->cropElement, test.scene.findElement("crop_lid"));
    EXPECT_EQ(b->cropElement, test.scene.findElement("crop_lid"));
    EXPECT_EQ(a->maskElement, test.scene.findElement("mask_glass"));
    // A mask element without a picture pairs nothing.
    EXPECT_EQ(b->maskElement, nullptr);
}

// Each key is a time and a value. Time 150 is past the last key at 100, so the track starts over
// and is read at 50, halfway from 0 to 10. Time 20 lies before the first key at 50 and takes that
// key's value, 1. A field without a track, such as the frame 9, stays untouched.
TEST(HoSceneTest, TracksAreSampledAtTheElementsTime)
{
    ScopedDataFolder folder;
    folder.write("s/s.scene", "O a\nX 2\nK 0 0\nK 100 10\nA 2\nK 0 350\nK 100 10\nO b\nY 2\nK 50 1\nK 100 3\n");
    StagedScene test("s", folder.data("s"));
    test.scene.load();
    ESceneElement* a = test.scene.findElement("a");
    ESceneElement* b = test.scene.findElement("b");
    a->currentTime = 150.0f;
    b->currentTime = 20.0f;
    b->currentFrame.setNumber(9.0f);
    test.scene.updateAllTracks();
    EXPECT_FLOAT_EQ(a->x.payload.number, 5.0f);
    // 350 to 10 passes through 0: halfway is 360 (or 0), not 180.
    EXPECT_FLOAT_EQ(std::fmod(a->angle.payload.number, 360.0f), 0.0f);
    EXPECT_FLOAT_EQ(b->y.payload.number, 1.0f);
    EXPECT_FLOAT_EQ(b->currentFrame.payload.number, 9.0f);
}

TEST(HoSceneTest, StateOperationsFireTheirSignals)
{
    StagedScene test("states", "data/none");
    test.scene.setup();
    HoScene& scene = test.scene;
    // The mark is cleared before each operation, so a signal fired by an earlier one can't make a
    // later check pass.
    auto fires = [&](const char* signalName, void (*operation)(HoScene&)) {
        HoScriptSignal* signal = scene.scriptContext->getSignal(signalName);
        signal->fired = false;
        operation(scene);
        return signal->fired;
    };
    EXPECT_TRUE(fires("enter", [](HoScene& s) { s.onEnter(); }));
    EXPECT_TRUE(fires("entered", [](HoScene& s) { s.onEntered(); }));
    EXPECT_TRUE(fires("leaving", [](HoScene& s) { s.onLeaving(); }));
    EXPECT_TRUE(fires("leave", [](HoScene& s) { s.onLeave(); }));
    EXPECT_TRUE(fires("open", [](HoScene& s) { s.onOpen(); }));
    EXPECT_TRUE(fires("opened", [](HoScene& s) { s.onOpened(); }));
    EXPECT_TRUE(fires("close", [](HoScene& s) { s.onClose(); }));
    EXPECT_TRUE(fires("closed", [](HoScene& s) { s.onClosed(); }));
}

// The size of BACKGROUND picks the scene to merge: 1023.5 and 767.4 round to 1024 and 767, the end
// of the other scene's name. A track with one key becomes a plain value, so one real track
// remains. BACKGROUND_ROOT shifts by 10, 20 and 5: "near" goes from x 1 to 11 and its second key
// from 2 to 12. "child" keeps x 3, since its parent already carries the shift.
TEST(HoSceneTest, ZoomScenesMergeTheirSubScene)
{
    ScopedDataFolder folder;
    folder.write("zoom/zoom.scene", "O BACKGROUND\nW 1023.5\nH 767.4\nO BACKGROUND_ROOT\nX 1\nK 0 10\nY 1\nK 0 20\n"
                                    "Z 1\nK 0 5\nO near\nX 2\nK 0 1\nK 10 2\nZ 1\nK 0 1\nO child\nP near\nX 1\nK 0 3\n");
    folder.write("zz/zz_1024_767.scene", "O merged\nX 1\nK 0 100\n");
    HoContent content(nullptr, "", "main");
    StagedScene sub("zz_1024_767", folder.data("zz"), &content);
    content.addScene(sub.scene.name, &sub.scene);
    StagedScene zoom("zoom", folder.data("zoom"), &content);
    zoom.scene.isZoomZone = true;
    zoom.scene.load();
    ASSERT_NE(zoom.scene.findElement("merged"), nullptr);
    // Elements of the zoom scene itself move by BACKGROUND_ROOT's offsets
    // (x and y only without a parent); merged ones stay.
    EXPECT_FLOAT_EQ(zoom.scene.findElement("near")->x.payload.number, 11.0f);
    EXPECT_FLOAT_EQ(zoom.scene.findElement("near")->z.payload.number, 6.0f);
    EXPECT_FLOAT_EQ(zoom.scene.findElement("child")->x.payload.number, 3.0f);
    EXPECT_FLOAT_EQ(zoom.scene.findElement("merged")->x.payload.number, 100.0f);
    ASSERT_EQ(zoom.scene.tracks.count(), 1);
    EXPECT_FLOAT_EQ(zoom.scene.tracks[0]->keyValues()[1], 12.0f);

    // With a BACKDROP there is no merge.
    folder.write("zoom2/zoom2.scene", "O BACKDROP\nO BACKGROUND\nW 1024\nH 767\n");
    StagedScene zoom2("zoom2", folder.data("zoom2"), &content);
    zoom2.scene.isZoomZone = true;
    zoom2.scene.load();
    EXPECT_EQ(zoom2.scene.findElement("merged"), nullptr);
}

// A parent and its children load, get their setup and unload as one family. The first lookup on
// any member is enough to start this, so reading a field such as the element count directly
// doesn't load anything.
TEST(HoSceneTest, LazyFamiliesLoadOnFirstUse)
{
    ScopedDataFolder folder;
    folder.write("hall/hall.scene", "O door\n");
    folder.write("hall/desk.scene", "O drawer\n");
    HoContent content(nullptr, "", "main");
    content.lazyLoad = true;
    StagedScene hall("hall", folder.data("hall"), &content);
    StagedScene desk("desk", folder.data("hall"), &content);
    desk.scene.setNames("desk", &hall.scene);
    content.addScene(hall.scene.name, &hall.scene);
    content.addScene(desk.scene.name, &desk.scene);
    ASSERT_TRUE(hall.scene.isFamilyMember);
    EXPECT_FALSE(desk.scene.isFamilyLoaded);

    // Asking the child for an element loads the whole family.
    EXPECT_NE(desk.scene.findElement("drawer"), nullptr);
    EXPECT_TRUE(hall.scene.isFamilyLoaded);
    EXPECT_TRUE(hall.scene.setupDone);
    EXPECT_NE(hall.scene.findLoadedElement(name("door")), nullptr);

    // Unloading empties the scene and gives it a new script context: a
    // variable of the old one is gone (the old context's address may be
    // reused by the new one, so it proves nothing).
    hall.scene.scriptContext->getVariable("#lazy_marker")->value->setNumber(1.0f);
    ASSERT_NE(hall.scene.existingVariable("#lazy_marker"), nullptr);
    hall.scene.unloadFamily();
    EXPECT_FALSE(hall.scene.isFamilyLoaded);
    EXPECT_FALSE(desk.scene.isFamilyLoaded);
    EXPECT_EQ(hall.scene.elements.count(), 0);
    ASSERT_NE(hall.scene.scriptContext, nullptr);
    EXPECT_EQ(hall.scene.existingVariable("#lazy_marker"), nullptr);
    // Asking again after the unload brings the family back, so unloading isn't final.
    EXPECT_NE(hall.scene.findElement("door"), nullptr);
}

// Locking a parent reaches its children except for gameplay scenes, and a gameplay scene that is
// also a zoom zone is locked all the same. Opening and closing follow other rules: the keep-locked
// flag or "#lock_on_open" must ask for the lock, and closing gives it back.
TEST(HoSceneTest, LockingFollowsTheScenesFlags)
{
    HoContent content(nullptr, "", "main");
    StagedScene hall("hall", "data/none", &content);
    StagedScene zoom("zoom", "data/none", &content);
    StagedScene gameplay("gameplay", "data/none", &content);
    zoom.scene.setNames("zoom", &hall.scene);
    zoom.scene.isZoomZone = true;
    zoom.scene.isGameplay = true;
    gameplay.scene.setNames("gameplay", &hall.scene);
    gameplay.scene.isGameplay = true;
    for (StagedScene* scene : {&hall, &zoom, &gameplay})
        content.addScene(scene->scene.name, &scene->scene);

    hall.scene.lockResources();
    EXPECT_TRUE(hall.scene.resourcesLocked);
    EXPECT_TRUE(zoom.scene.resourcesLocked);
    EXPECT_FALSE(gameplay.scene.resourcesLocked);
    hall.scene.unlockResources();
    EXPECT_FALSE(hall.scene.resourcesLocked);
    EXPECT_FALSE(zoom.scene.resourcesLocked);

    // Keep-locked scenes lock once on opening and unlock on closing.
    hall.scene.keepResourcesLocked = true;
    hall.scene.lockOnOpen();
    EXPECT_TRUE(hall.scene.lockedByOpening);
    EXPECT_TRUE(hall.scene.resourcesLocked);
    hall.scene.unlockOnClose();
    EXPECT_FALSE(hall.scene.lockedByOpening);
    EXPECT_FALSE(hall.scene.resourcesLocked);

    // Otherwise "#lock_on_open" decides.
    gameplay.scene.lockOnOpen();
    EXPECT_FALSE(gameplay.scene.resourcesLocked);
    variable(gameplay.scene, "#lock_on_open")->setNumber(1.0f);
    gameplay.scene.lockOnOpen();
    EXPECT_TRUE(gameplay.scene.resourcesLocked);
    gameplay.scene.unlockOnClose();
    EXPECT_FALSE(gameplay.scene.resourcesLocked);
}

} // namespace
