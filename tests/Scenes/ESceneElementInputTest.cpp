/*
 * Checks how scene elements answer a point, a pick, a take and their script set-up, by state and
 * without drawing. hitTest() brings a point through the camera into the element's own frame, where
 * hotspot polygons, a bit mask or the plain box decide; a panned sub-scene can rule the hit out.
 * HitTest keeps an "office" scene on a test script host and also covers picking and the generated
 * task scripts. TakeTest adds a HoContent, whose click state remembers the held element while that
 * element's picture stays locked.
 */
#include <gtest/gtest.h>

#include <cstring>
#include <memory>
#include <string>

#include "Engine/System/KLog.h"
#include "Framework/DataFolderSupport.h"
#include "Game/HoGame.h"
#include "Framework/HoStringTable.h"
#include "Framework/StringTableSupport.h"
#include "Scenes/ESceneElement.h"
#include "Scenes/HoRenderable.h"
#include "Scenes/HoScene.h"
#include "Scenes/HoSceneCamera.h"
#include "Scenes/SceneTestSupport.h"
#include "Scenes/ElementTestSupport.h"
#include "Script/ScriptTestSupport.h"

namespace {

using scripttest::TestHost;
using scripttest::TestScene;
using testsupport::ScopedDataFolder;

using testsupport::intern;

// A named picture of kind 1 that does nothing else.
class NamedPicture : public HoRenderable {
public:
    // The name doubles as the picture's path: the mask tests let it end in ".png" and put the mask
    // under the same name with ".hit".
    explicit NamedPicture(const char* name) : HoRenderable(kRenderablePicture) { m_name = name; }
    HoTexture* getTexture() override { return nullptr; }
    KGraphic* getGraphic() override { return nullptr; }
    void getFrameRect(int32_t, HoFrameRect&) override {}
    bool getLoopTime(int32_t, int32_t& position) override
    {
        position = 0;
        return false;
    }
    void lockResources() override {}
    void unlockResources() override {}
    void draw(ESceneElement*, float, const KVector2*, const KVector2*) override {}
    void collectAssets(EArray<const char*>&) override {}
};

// Builds a mask file: width and height as 32-bit numbers with the low byte first, then the bits. A
// width of 3 becomes the bytes 03 00 00 00, whatever the byte order of the machine.
std::string hitFile(uint32_t width, uint32_t height, const std::string& bits)
{
    std::string bytes;
    for (uint32_t value : {width, height})
        for (int i = 0; i < 4; ++i)
            bytes += static_cast<char>((value >> (8 * i)) & 0xFF);
    return bytes + bits;
}

class HitTest : public ::testing::Test {
protected:
    // The log buffer is shared between tests, so it is emptied before and after each; otherwise a
    // search could find another test's message.
    void SetUp() override { logReset(); }
    void TearDown() override { logReset(); }

    // An element of 40 x 20 whose pivot stands at (100, 200).
    ESceneElement* box(const char* name = "box")
    {
        ESceneElement* e = office.addElement(name);
        e->x.setNumber(100.0f);
        e->y.setNumber(200.0f);
        e->sx.setNumber(1.0f);
        e->sy.setNumber(1.0f);
        e->baseWidth = 40.0f;
        e->baseHeight = 20.0f;
        // hitTest() works from the computed transform, so tests that change position or angle
        // later call this again. The box then covers (80, 190)-(120, 210).
        e->updateTransform();
        return e;
    }

    // Declared before the scene that is built on it, so it is destroyed after that scene.
    TestHost host;
    TestScene office{host, intern("office")};
};

} // namespace

TEST_F(HitTest, BoxGivesLocalCoordinatesFromTheTopLeftCorner)
{
    ESceneElement* e = box();
    KVector2 local;
    EXPECT_TRUE(e->hitTest(KVector2(100.0f, 200.0f), &local));
    // Measured from the corner and not from the pivot: 100 - 80 = 20 and 200 - 190 = 10.
    EXPECT_FLOAT_EQ(local.x, 20.0f);
    EXPECT_FLOAT_EQ(local.y, 10.0f);
    // The top left corner itself is inside. A null second argument is allowed when the local point
    // is not wanted.
    EXPECT_TRUE(e->hitTest(KVector2(80.0f, 190.0f), nullptr));
    // The right and bottom edges are outside.
    EXPECT_FALSE(e->hitTest(KVector2(120.0f, 200.0f), nullptr));
    EXPECT_FALSE(e->hitTest(KVector2(100.0f, 210.0f), nullptr));
    EXPECT_FALSE(e->hitTest(KVector2(79.0f, 200.0f), nullptr));
}

TEST_F(HitTest, TurnedElementsAreHitInTheirOwnFrame)
{
    ESceneElement* e = box();
    e->angle.setNumber(90.0f);
    e->updateTransform();
    // Turned by 90 degrees the box stands 20 wide and 40 high.
    EXPECT_TRUE(e->hitTest(KVector2(100.0f, 215.0f), nullptr));
    // 15 above the pivot is a miss for the unturned box, which reaches just 10, but a hit once its
    // long side stands upright.
    EXPECT_TRUE(e->hitTest(KVector2(100.0f, 185.0f), nullptr));
    // 15 to the right was inside the unturned box; turned, the box ends at x 110.
    EXPECT_FALSE(e->hitTest(KVector2(115.0f, 200.0f), nullptr));
}

TEST_F(HitTest, PolygonsDecideWhenOneHasThreePoints)
{
    ESceneElement* e = box();
    // A triangle right of the pivot: (0,0) (10,0) (0,-10) in local units;
    // with screen y down the edge test wants counter-clockwise order.
    KVector2 triangle[4] = {{0, 0}, {10, 0}, {0, -10}, {}};
    KVector2 line[3] = {{-20, -10}, {20, 10}, {}};
    // The counts leave out the last slot of each array, which takes the copy of the first point
    // that closes the outline.
    ESceneElementHotspot polygons[2] = {{line, 2}, {triangle, 3}};
    e->hotspots = polygons;
    e->hotspotCount = 2;
    triangle[3] = triangle[0];
    line[2] = line[0];

    // In local units this is (2, -2), inside the triangle whose slanted side runs from (10, 0) to
    // (0, -10).
    EXPECT_TRUE(e->hitTest(KVector2(102.0f, 198.0f), nullptr));
    // A point on an edge is inside.
    EXPECT_TRUE(e->hitTest(KVector2(105.0f, 200.0f), nullptr));
    // In the box but outside the triangle: not hit.
    EXPECT_FALSE(e->hitTest(KVector2(90.0f, 205.0f), nullptr));

    // Only the 2-point polygon: the box decides.
    e->hotspotCount = 1;
    EXPECT_TRUE(e->hitTest(KVector2(90.0f, 205.0f), nullptr));
}

TEST_F(HitTest, MaskRowsThatAreNotWholeBytesShareBytes)
{
    ScopedDataFolder folder;
    // 3 x 3 mask, bits row after row: 101 / 010 / 111 -> 1010 1011 1(000 0000).
    folder.write("pics/door.hit", hitFile(3, 3, std::string("\xAB\x80", 2)));
    NamedPicture picture(intern(folder.data("pics/door.png").c_str()));
    ESceneElement* e = box();
    e->baseWidth = 30.0f;
    e->baseHeight = 30.0f;
    e->updateTransform();
    e->renderable = &picture;
    // Locking the element loads the mask that lies beside its picture.
    e->lockResources();
    ASSERT_FALSE(e->hitMask.empty());
    EXPECT_EQ(e->hitMask.width, 3);
    EXPECT_EQ(e->hitMask.height, 3);
    const char* expected[3] = {"101", "010", "111"};
    // Each mask cell covers 10 × 10 of the 30 × 30 box, whose corner is at (85, 185), and the
    // points are the cell centres. Row 1, column 1 is bit 1 * 3 + 1 = 4, still in the first byte.
    // Rows starting on whole bytes would read row 1 from 0x80 as 100 instead of 010.
    for (int row = 0; row < 3; ++row) {
        for (int column = 0; column < 3; ++column) {
            const KVector2 point(85.0f + 10.0f * column + 5.0f, 185.0f + 10.0f * row + 5.0f);
            EXPECT_EQ(e->hitTest(point, nullptr), expected[row][column] == '1') << row << "," << column;
        }
    }
    // Unlocking drops the mask. The picture is local, so the link to it is cut as well before the
    // test ends.
    e->unlockResources();
    EXPECT_TRUE(e->hitMask.empty());
    e->renderable = nullptr;
}

TEST_F(HitTest, ShortOrHugeMaskFilesGiveNoMask)
{
    ScopedDataFolder folder;
    struct Case {
        const char* file;
        std::string bytes;
    };
    // The 32 bytes of the first row are one short of 256 / 8 + 1. In the second, 65536 * 65536
    // wraps to 0 in 32 bits, so a narrow product would ask for 1 byte and accept the 64 given. The
    // third width is -1 when read as a signed number, and the last file ends inside the 8-byte
    // header.
    const Case cases[] = {
        // 16 x 16 needs 33 bytes of bits.
        {"pics/short.hit", hitFile(16, 16, std::string(32, '\xFF'))},
        // The product overflows 32 bits: 65536 x 65536 / 8 + 1 bytes.
        {"pics/huge.hit", hitFile(65536, 65536, std::string(64, '\xFF'))},
        {"pics/negative.hit", hitFile(0xFFFFFFFFu, 2, std::string(64, '\xFF'))},
        {"pics/header.hit", std::string("\x10\0\0", 3)},
    };
    for (const Case& c : cases) {
        folder.write(c.file, c.bytes);
        std::string name = folder.data(c.file);
        // The picture gets the ".png" name, and the loader has to find its way back to the ".hit"
        // file.
        name.replace(name.size() - 4, 4, ".png");
        NamedPicture picture(intern(name.c_str()));
        ESceneElement* e = box();
        e->renderable = &picture;
        e->loadHitMask();
        EXPECT_TRUE(e->hitMask.empty()) << c.file;
        // Hits then use the box.
        EXPECT_TRUE(e->hitTest(KVector2(100.0f, 200.0f), nullptr)) << c.file;
        // The picture ends with this pass of the loop, while the element stays in the scene.
        e->renderable = nullptr;
    }
    EXPECT_NE(logEarlyBuffer().find("is shorter than its"), std::string::npos);
    // A picture without a ".hit" file or without an extension: no mask, no
    // complaint.
    NamedPicture missing(intern(folder.data("pics/none.png").c_str()));
    NamedPicture bare(intern("pics/noextension"));
    ESceneElement* e = box();
    for (NamedPicture* picture : {&missing, &bare}) {
        e->renderable = picture;
        e->loadHitMask();
        EXPECT_TRUE(e->hitMask.empty());
    }
    e->renderable = nullptr;
}

TEST_F(HitTest, AMaskSmallerThanItClaimsIsReportedAndMisses)
{
    ESceneElement* e = box();
    // The mask is filled in by hand, which goes round the length check of loadHitMask(). Eight
    // columns by two rows need two bytes, and there is one.
    e->hitMask.width = 8;
    e->hitMask.height = 2;
    e->hitMask.bits = {0xFF};
    EXPECT_TRUE(e->hitTest(KVector2(100.0f, 195.0f), nullptr));
    // y 205 falls into row 1, whose bits would start in the second byte. The read has to stop at
    // the end of the data, count as a miss and report element and scene.
    EXPECT_FALSE(e->hitTest(KVector2(100.0f, 205.0f), nullptr));
    EXPECT_NE(logEarlyBuffer().find("REPORT THIS PROBLEM TO THE DEVELOPERS: Element - box, Scene - office"),
              std::string::npos);
}

TEST_F(HitTest, TheCameraElementMovesTheHitUnlessTheElementIgnoresIt)
{
    ESceneElement* e = box();
    ESceneElement* camera = office.addElement("CAMERA");
    // The camera stands at the centre of the view, where it leaves points unchanged.
    camera->x.setNumber(screenMetrics.centreX);
    camera->y.setNumber(screenMetrics.centreY);
    camera->sx.setNumber(1.0f);
    camera->sy.setNumber(1.0f);
    camera->updateTransform();
    // A camera at the view centre with scale 1 changes nothing.
    EXPECT_TRUE(e->hitTest(KVector2(100.0f, 200.0f), nullptr));
    // Moved right by 50, the camera shows the scene 50 further right.
    camera->x.setNumber(screenMetrics.centreX + 50.0f);
    camera->updateTransform();
    EXPECT_FALSE(e->hitTest(KVector2(100.0f, 200.0f), nullptr));
    // The camera adds its shift of 50 to the point: 55 becomes 105, inside 80-120, while 100
    // becomes 150 and misses.
    EXPECT_TRUE(e->hitTest(KVector2(55.0f, 200.0f), nullptr));
    e->ignoreCamera.setNumber(1.0f);
    EXPECT_TRUE(e->hitTest(KVector2(100.0f, 200.0f), nullptr));
    EXPECT_FALSE(e->hitTest(KVector2(55.0f, 200.0f), nullptr));
    // An invisible camera is not used.
    e->ignoreCamera.setNumber(0.0f);
    // The camera element is still 50 to the right, so a hit at the plain position shows that it is
    // left out.
    camera->visible = false;
    EXPECT_TRUE(e->hitTest(KVector2(100.0f, 200.0f), nullptr));
    // Once set-up made the camera record, the record's element is used.
    camera->visible = true;
    office.scene.camera = std::make_unique<HoSceneCamera>(&office.scene);
    office.scene.camera->bind();
    // bind() has to find the element named CAMERA, or the checks below would not test the record's
    // way to it.
    ASSERT_EQ(office.scene.camera->element(), camera);
    EXPECT_TRUE(e->hitTest(KVector2(55.0f, 200.0f), nullptr));
    EXPECT_FALSE(e->hitTest(KVector2(100.0f, 200.0f), nullptr));
    // The record was given a pointer to the scene, so it goes first.
    office.scene.camera.reset();
}

TEST_F(HitTest, APannedSubSceneHidesElementsOutsideItsBackground)
{
    TestScene zoom(host, intern("office_zz_desk"));
    zoom.scene.isZoomZone = true;
    ESceneElement* background = zoom.addElement("BACKGROUND");
    background->x.setNumber(100.0f);
    background->y.setNumber(100.0f);
    background->sx.setNumber(1.0f);
    background->sy.setNumber(1.0f);
    // The background covers (50, 50)-(150, 150), and the pen at (400, 400) lies well outside it.
    background->baseWidth = 100.0f;
    background->baseHeight = 100.0f;
    background->updateTransform();
    ESceneElement* outside = zoom.addElement("pen");
    outside->x.setNumber(400.0f);
    outside->y.setNumber(400.0f);
    outside->sx.setNumber(1.0f);
    outside->sy.setNumber(1.0f);
    outside->baseWidth = 10.0f;
    outside->baseHeight = 10.0f;
    outside->updateTransform();

    // The same point is tried before panning starts, so the variable set next is the one thing
    // that changes the answer.
    EXPECT_TRUE(outside->hitTest(KVector2(400.0f, 400.0f), nullptr));
    zoom.context()->getVariable("#e_is_panning")->value->setNumber(1.0f);
    EXPECT_FALSE(outside->hitTest(KVector2(400.0f, 400.0f), nullptr));
    // The first such test made "force_click"; the number 1 lets it through.
    ENamedValue* force = outside->getCustomProperty("force_click", false);
    // With false as its second argument getCustomProperty() does not create a missing property, so
    // it was hitTest() that made this one.
    ASSERT_NE(force, nullptr);
    force->value.setNumber(1.0f);
    EXPECT_TRUE(outside->hitTest(KVector2(400.0f, 400.0f), nullptr));
    // The background itself is never hidden.
    EXPECT_TRUE(background->hitTest(KVector2(100.0f, 100.0f), nullptr));
}

// ---- picking ----

TEST_F(HitTest, PickFindsAnItemOnceAndStartsTheFlight)
{
    ESceneElement* cup = office.addElement("ho_cup");
    ESceneElement* fly = office.addElement("ho_cup_fly");
    HoSceneHoListEntry entry;
    // The records are filled in by hand instead of by generateTaskScripts(), so the test decides
    // which item has a list entry and a flying copy.
    HoSceneElementHoInfo info;
    info.init(cup);
    info.listEntry = &entry;
    info.flyCopy = fly;
    HoSceneElementHoInfo flyInfo;
    flyInfo.init(fly);
    cup->hoInfo = &info;
    fly->hoInfo = &flyInfo;
    fly->visible = false;
    fly->z.setNumber(7.0f);
    // Bounds measured by an earlier disappearance.
    flyInfo.flyStart = 30.0f;
    flyInfo.boundsMinY = 40.0f;
    flyInfo.flyEnd = 90.0f;
    flyInfo.boundsMaxY = 80.0f;

    cup->pick();
    EXPECT_TRUE(info.pickStarted);
    EXPECT_TRUE(info.found);
    EXPECT_EQ(entry.foundCounter, 1);
    EXPECT_EQ(info.foundOrder, 1);
    EXPECT_TRUE(fly->visible);
    EXPECT_EQ(fly->fadeLength, 20);
    EXPECT_TRUE(fly->fadeIsEffect);
    EXPECT_TRUE(flyInfo.flying);
    EXPECT_EQ(flyInfo.flyStep, -70);
    // The bounds start over as the whole visible design area.
    EXPECT_FLOAT_EQ(flyInfo.flyStart, 0.0f);
    EXPECT_FLOAT_EQ(flyInfo.boundsMinY, 0.0f);
    EXPECT_FLOAT_EQ(flyInfo.flyEnd, screenMetrics.screenWidth);
    EXPECT_FLOAT_EQ(flyInfo.boundsMaxY, screenMetrics.screenHeight);
    // The item keeps the 7 that its flying copy had before the flight forced another value on it.
    EXPECT_FLOAT_EQ(cup->flyCopyZ, 7.0f);
    EXPECT_TRUE(fly->hasForcedZ);

    // Found already: a second pick changes nothing.
    cup->pick();
    EXPECT_EQ(entry.foundCounter, 1);
    // The records are local, while the elements stay in the scene until the fixture ends, so the
    // links are cut here.
    cup->hoInfo = nullptr;
    fly->hoInfo = nullptr;
}

TEST_F(HitTest, PickOntoAVisiblePlacementTargetOnlyPlacesTheItem)
{
    ESceneElement* vase = office.addElement("ho_vase");
    ESceneElement* target = office.addElement("target_vase");
    HoSceneHoListEntry entry;
    HoSceneElementHoInfo info;
    info.init(vase);
    info.listEntry = &entry;
    info.placementTarget = target;
    vase->hoInfo = &info;
    vase->pick();
    EXPECT_TRUE(info.pickStarted);
    // The item is hidden and its pick has started, but it does not count as found: neither the
    // flag nor the list entry's counter moves.
    EXPECT_FALSE(info.found);
    EXPECT_FALSE(vase->visible);
    EXPECT_EQ(entry.foundCounter, 0);
    vase->hoInfo = nullptr;
}

TEST_F(HitTest, EndMoveRunsTheElementsBlocksOnly)
{
    ESceneElement* door = office.addElement("door");
    office.addElement("window");
    // The script's "set" is served by the test's own handler for as long as this object lives.
    scripttest::ScopedHandler set("set", &scripttest::testSet);
    office.load("task @t_door $door {\n on_end_move {\n set ##moved 1\n }\n}\n"
                "task @t_window $window {\n on_end_move {\n set ##other 1\n }\n}\n");
    door->fireEndMove();
    EValue* moved = office.context()->getVariable("##moved")->value;
    EXPECT_TRUE(moved->isNumber());
    EXPECT_FLOAT_EQ(moved->numberOr(0.0f), 1.0f);
    // The window's block has the same event name, so a number here would mean that the event was
    // not limited to the door.
    EXPECT_FALSE(office.context()->getVariable("##other")->value->isNumber());
    // Running the blocks must not leave one of their tasks behind as the current one.
    EXPECT_EQ(host.currentTask(), nullptr);
}

// ---- generated task scripts ----

TEST_F(HitTest, PortalsPointAtTheirSceneWithTheSourcesPointer)
{
    // Made on the same host before the portal is set up, because the portal looks its target up by
    // name.
    TestScene hall(host, intern("hall"));
    office.scene.isGameplay = true;
    ESceneElement* portal = office.addElement("portal_hall:back");
    portal->generateTaskScripts();
    // "portal_hall:back" is read in two parts: the word after "portal_" names the scene, and the
    // word after the colon chooses the pointer.
    EXPECT_EQ(portal->portalScene, &hall.scene);
    ENamedValue* target = portal->getCustomProperty("portal_scene", false);
    ASSERT_NE(target, nullptr);
    EXPECT_EQ(target->value.type, vtScene);
    EXPECT_EQ(target->value.payload.object, &hall.scene);
    ENamedValue* pointer = portal->getCustomProperty("pointer_index", false);
    ASSERT_NE(pointer, nullptr);
    EXPECT_FLOAT_EQ(pointer->value.numberOr(0.0f), 7.0f);
    EXPECT_TRUE(portal->isBackPortal);
    // The action was parsed into the scene's scripts and is linked to hall.
    HoScriptTask* task = office.context()->tasks().findByName(intern("portal_hall"));
    // The task carries the element's name without the part after the colon.
    ASSERT_NE(task, nullptr);
    ENamedValue* link = task->properties.findValue(intern("scene"), false);
    ASSERT_NE(link, nullptr);
    EXPECT_EQ(link->value.payload.object, &hall.scene);

    // No scene is called "attic", so there is neither a link nor a pointer property.
    ESceneElement* nowhere = office.addElement("portal_attic:up");
    nowhere->generateTaskScripts();
    EXPECT_EQ(nowhere->portalScene, nullptr);
    EXPECT_EQ(nowhere->getCustomProperty("pointer_index", false), nullptr);
}

TEST_F(HitTest, SubScenesGetTheirTaskAndVariables)
{
    // A sub-scene is found by the parent's name, an underscore and the element's plain name:
    // "office" and "ho_desk:ho" give "office_ho_desk".
    TestScene ho(host, intern("office_ho_desk"));
    TestScene zoom(host, intern("office_zz_shelf"));
    ESceneElement* desk = office.addElement("ho_desk:ho");
    desk->generateTaskScripts();
    EXPECT_EQ(desk->hoScene, &ho.scene);
    HoScriptTask* deskTask = office.context()->tasks().findByName(intern("ho_desk"));
    ASSERT_NE(deskTask, nullptr);
    // The link runs both ways: the element knows its sub-scene, and a variable in the sub-scene's
    // context knows the task that opens it.
    EValue* hoTask = ho.context()->getVariable("#ho_task")->value;
    EXPECT_EQ(hoTask->type, vtTask);
    EXPECT_EQ(hoTask->payload.object, deskTask);

    ESceneElement* shelf = office.addElement("zz_shelf");
    shelf->generateTaskScripts();
    EXPECT_EQ(shelf->zoomScene, &zoom.scene);
    EXPECT_EQ(shelf->getCustomProperty("zz_scene", false)->value.payload.object, &zoom.scene);
    EXPECT_EQ(zoom.context()->getVariable("#zz_task")->value->payload.object,
              office.context()->tasks().findByName(intern("zz_shelf")));
    EXPECT_TRUE(host.errors.empty()) << (host.errors.empty() ? "" : host.errors[0]);
}

TEST_F(HitTest, NamesThatAreNotPlainWordsGetNoScript)
{
    // A brace opens a block in the script language, so this name put into generated text would
    // upset its structure.
    TestScene zoom(host, intern("office_zz_a{b"));
    ESceneElement* odd = office.addElement("zz_a{b");
    const int32_t before = office.context()->rootList()->commands.count();
    odd->generateTaskScripts();
    EXPECT_EQ(office.context()->rootList()->commands.count(), before);
    EXPECT_NE(logEarlyBuffer().find("no task script for zz_a{b in office"), std::string::npos);
    // The links that need no script text are still made.
    EXPECT_EQ(odd->zoomScene, &zoom.scene);
}

// The generated declarations go before the scene's own statements, so a
// handler of the scene's script that follows an action leaving the scene
// still sees that step's signals; each element's declaration goes before
// those of the elements set up earlier.
TEST_F(HitTest, GeneratedDeclarationsGoBeforeTheScenesOwnStatements)
{
    // The scene's own script is parsed first, so the generated declarations have to be put in
    // front of it and cannot simply be appended.
    office.context()->parseScriptText("on !leaving {\n}\n", nullptr, "office", false);
    for (const char* name : {"dialog_a", "dialog_b"})
        office.addElement(name)->generateTaskScripts();
    const auto& commands = office.context()->rootList()->commands;
    ASSERT_EQ(commands.count(), 3);
    const char* expected[] = {"dialog_b", "dialog_a"};
    for (int i = 0; i < 2; ++i) {
        EXPECT_EQ(commands[i]->scriptName, intern("inline task_dialog")) << i;
        // Script strings are interned, so equal text means the same pointer and the comparison of
        // addresses is enough.
        EXPECT_EQ(commands[i]->parameter(0)->payload.object, intern(expected[i])) << i;
    }
    EXPECT_EQ(commands[2]->scriptName, intern("office"));
}

TEST_F(HitTest, HiddenObjectSubScenesGiveRecordsToTheirItems)
{
    TestScene ho(host, intern("office_ho_desk"));
    // In a scene marked like this the "ho_" names are items to find. In the office above, the same
    // prefix led to a sub-scene.
    ho.scene.isHo = true;
    ho.scene.parent = &office.scene;
    ESceneElement* cup = ho.addElement("ho_cup");
    ESceneElement* picked = ho.addElement("picked_ho_cup");
    ESceneElement* lamp = ho.addElement("lamp");
    for (ESceneElement* e : {cup, picked, lamp})
        e->generateTaskScripts();
    ASSERT_NE(cup->hoInfo, nullptr);
    EXPECT_EQ(cup->hoInfo->element, cup);
    EXPECT_NE(picked->hoInfo, nullptr);
    // An element whose name has neither item prefix gets no record, and code that uses hoInfo has
    // to allow for null.
    EXPECT_EQ(lamp->hoInfo, nullptr);
}

TEST_F(HitTest, InventoryNamesLongerThanTheItemBufferAreRefused)
{
    // One character over the limit even before "_01" is added. The name is refused as a whole, not
    // cut to fit, so the element gets no inventory value.
    const std::string longName = std::string(kInventoryItemNameMax + 1, 'k') + "_01";
    ESceneElement* e = office.addElement((longName + ":inventory").c_str());
    e->generateTaskScripts();
    EXPECT_EQ(e->inventory.type, vtNone);
    EXPECT_NE(logEarlyBuffer().find("is longer than 63 characters"), std::string::npos);
}

TEST_F(HitTest, TheCameraZoomScalesAboutItsCentreUnlessTheElementIgnoresIt)
{
    // The expected numbers below depend on the view's centre, so the global is set to known values
    // and put back at the end.
    const ScreenMetrics saved = screenMetrics;
    screenMetrics.screenWidth = 800.0f;
    screenMetrics.screenHeight = 600.0f;
    screenMetrics.centreX = 400.0f;
    screenMetrics.centreY = 300.0f;
    screenMetrics.offsetX = 0.0f;
    screenMetrics.offsetY = 0.0f;
    ESceneElement* e = box();
    // There is no CAMERA element here and bind() is not called: the zoom works from the record
    // alone.
    office.scene.camera = std::make_unique<HoSceneCamera>(&office.scene);
    EXPECT_TRUE(e->hitTest(KVector2(100.0f, 200.0f), nullptr)) << "zoom 1 changes nothing";

    // Zoom 2 about the view centre: the box's pivot shows at (-200, 100).
    office.scene.camera->setZoom(2.0f, 400.0f, 300.0f);
    KVector2 local;
    // From the centre, 400 + (100 - 400) * 2 = -200 and 300 + (200 - 300) * 2 = 100. The local
    // point comes back in the element's own unscaled units.
    EXPECT_TRUE(e->hitTest(KVector2(-200.0f, 100.0f), &local));
    EXPECT_FLOAT_EQ(local.x, 20.0f);
    EXPECT_FLOAT_EQ(local.y, 10.0f);
    EXPECT_FALSE(e->hitTest(KVector2(100.0f, 200.0f), nullptr));
    // Twice as large on the screen: the right edge lies 40 pixels right of
    // the pivot.
    EXPECT_TRUE(e->hitTest(KVector2(-200.0f + 38.0f, 100.0f), nullptr));
    // Half the width, 20, doubles to 40, so 38 to the right is inside and 42 is outside.
    EXPECT_FALSE(e->hitTest(KVector2(-200.0f + 42.0f, 100.0f), nullptr));
    // About the pivot itself, the pivot stays where it is.
    office.scene.camera->setZoom(2.0f, 100.0f, 200.0f);
    EXPECT_TRUE(e->hitTest(KVector2(100.0f, 200.0f), nullptr));

    office.scene.camera->setZoom(2.0f, 400.0f, 300.0f);
    e->ignoreCamera.setNumber(1.0f);
    // With the same zoom in force, an element that ignores the camera is hit at its plain
    // position.
    EXPECT_TRUE(e->hitTest(KVector2(100.0f, 200.0f), nullptr));
    EXPECT_FALSE(e->hitTest(KVector2(-200.0f, 100.0f), nullptr));
    office.scene.camera.reset();
    screenMetrics = saved;
}

// ---- taking and putting back ----

namespace {

using elementtest::CountingPicture;

// A content with a room and a system scene, each with its script context.
class TakeTest : public ::testing::Test {
protected:
    void SetUp() override
    {
        logReset();
        // The system scene is given to the content separately, since its script is the one told
        // when an element is put back.
        content.setSystemScene(&system.scene);
        content.addScene(system.scene.name, &system.scene);
        content.addScene(room.scene.name, &room.scene);
    }
    void TearDown() override
    {
        // The held picture's reference is dropped before the pictures go.
        if (content.clickState().heldElement() != nullptr)
            content.clickState().heldElement()->untake();
        logReset();
    }
    ESceneElement* make(const char* name, CountingPicture* picture)
    {
        auto* element = new ESceneElement();
        element->initialize(&room.scene, name);
        element->renderable = picture;
        return room.scene.addElement(element);
    }
    // Parses script text into a scene and runs its start-up stages.
    void load(scenetest::StagedScene& scene, const char* text)
    {
        // The text has to be parsed before the start-up stages run, and the two stages run in this
        // order.
        scene.scene.scriptContext->parseScriptText(text, nullptr, "test", false);
        scene.scene.scriptContext->runPreInit();
        scene.scene.scriptContext->runInit();
    }
    float number(scenetest::StagedScene& scene, const char* name)
    {
        return scripttest::numberOf(scene.scene.scriptContext, name);
    }

    scripttest::ScopedHandler set{"set", &scripttest::testSet};
    // Declared before the scenes, which get its address, so it is destroyed after them.
    HoContent content{nullptr, "data/main", intern("main")};
    scenetest::StagedScene system{"system", "data/main/system", &content};
    scenetest::StagedScene room{"room", "data/main/room", &content};
};

} // namespace

TEST_F(TakeTest, TakingHoldsTheElementAndPutsBackTheOneHeldBefore)
{
    CountingPicture keyPicture;
    CountingPicture coinPicture;
    ESceneElement* key = make("key", &keyPicture);
    ESceneElement* coin = make("coin", &coinPicture);
    // A function that leaves a mark, so the test can see that putting an element back calls it.
    load(system, "fun &on_untake_element {\n set ##untaken 1\n}\n");

    // A pick still waiting must not go on once an element is held, so take() has to clear this.
    content.clickState().setPendingPick(true);
    key->take();
    EXPECT_FALSE(content.clickState().pendingPick());
    EXPECT_EQ(content.clickState().heldElement(), key);
    EXPECT_EQ(keyPicture.held(), 1) << "the held element's picture stays loaded";
    EXPECT_EQ(key->fadeLength, 5);
    EXPECT_FALSE(key->fadeToVisible);
    EXPECT_TRUE(key->fadeIsEffect) << "taking does not keep the scene busy";

    // The click state has room for one element, so taking the coin first puts the key back with
    // all that untake() does, including the call into the system script.
    coin->take();
    EXPECT_EQ(content.clickState().heldElement(), coin);
    EXPECT_TRUE(key->fadeToVisible) << "the key was put back";
    EXPECT_EQ(keyPicture.held(), 0);
    EXPECT_EQ(coinPicture.held(), 1);
    EXPECT_FLOAT_EQ(number(system, "##untaken"), 1.0f);

    // Cleared so that the next 1 must come from the direct call to untake() and not from the
    // exchange above.
    system.scene.scriptContext->getVariable("##untaken")->value->setNumber(0.0f);
    coin->untake();
    EXPECT_EQ(content.clickState().heldElement(), nullptr);
    EXPECT_EQ(coinPicture.held(), 0);
    EXPECT_TRUE(coin->fadeToVisible);
    EXPECT_EQ(coin->fadeLength, 5);
    EXPECT_FLOAT_EQ(number(system, "##untaken"), 1.0f);
}

TEST_F(TakeTest, EachContentLocksItsOwnHeldPictureAndUnlocksItAtItsEnd)
{
    CountingPicture keyPicture;
    ESceneElement* key = make("key", &keyPicture);
    key->take();
    ASSERT_EQ(keyPicture.held(), 1);

    // A content built beside the playing one (a content switch) holds an
    // element of its own and goes while holding it.
    CountingPicture lampPicture;
    {
        // The content is made before its scene and so ends after it. At the closing brace the lamp
        // is still held, and nobody calls untake() for it.
        auto other = std::make_unique<HoContent>(nullptr, "data/other", intern("other"));
        scenetest::StagedScene hall{"hall", "data/other/hall", other.get()};
        other->addScene(hall.scene.name, &hall.scene);
        auto* lamp = new ESceneElement();
        lamp->initialize(&hall.scene, "lamp");
        lamp->renderable = &lampPicture;
        hall.scene.addElement(lamp)->take();
        EXPECT_EQ(other->clickState().heldElement(), lamp);
        EXPECT_EQ(lampPicture.held(), 1) << "not kept out by the other content's held picture";
        EXPECT_EQ(keyPicture.held(), 1);
    }
    EXPECT_EQ(lampPicture.held(), 0) << "the content's end gives its held picture back";
    EXPECT_EQ(keyPicture.held(), 1);

    key->untake();
    EXPECT_EQ(keyPicture.held(), 0);
    // With nothing held this must not lock the key's picture again, though it was the last one
    // held.
    content.retainHeldElementPicture();
    EXPECT_EQ(keyPicture.held(), 0) << "nothing held, nothing locked";
}

TEST_F(TakeTest, HiddenObjectItemsAreTakenOnlyWhenTheyMustBeTakenFirst)
{
    room.scene.isHo = true;
    load(room, "fun &ho_take {\n set #took 1\n}\nfun &ho_untake {\n set #back 1\n}\n");
    CountingPicture vasePicture;
    CountingPicture cupPicture;
    ESceneElement* vase = make("ho_vase", &vasePicture);
    ESceneElement* cup = make("ho_cup", &cupPicture);
    ESceneElement* target = make("target_vase", nullptr);
    HoSceneHoListEntry entry;
    HoSceneElementHoInfo vaseInfo;
    vaseInfo.init(vase);
    vaseInfo.placementTarget = target;
    vase->hoInfo = &vaseInfo;
    // A count other than zero shows whether a call went through: the refused ones leave 3, the
    // accepted one resets it to 0.
    content.clickState().setOverClickCount(3);

    // No list entry, then an entry that does not ask for taking: nothing.
    vase->takeHoItem();
    vaseInfo.listEntry = &entry;
    vase->takeHoItem();
    EXPECT_EQ(content.clickState().heldElement(), nullptr);
    EXPECT_EQ(content.clickState().overClickCount(), 3);
    EXPECT_EQ(vase->fadeLength, 0);

    // With a placement target the item goes to the pointer.
    entry.takeFirst = true;
    vase->takeHoItem();
    EXPECT_EQ(content.clickState().overClickCount(), 0);
    EXPECT_EQ(content.clickState().heldElement(), vase);
    EXPECT_EQ(vasePicture.held(), 1);
    EXPECT_FALSE(vase->fadeToVisible);
    EXPECT_FLOAT_EQ(number(room, "#took"), 1.0f);
    // The scene's script learns which item was taken from this variable. The item is in the
    // player's hand but not yet found.
    EValue* found = room.scene.scriptContext->getVariable("#ho_found_object")->value;
    EXPECT_EQ(found->type, vtElement);
    EXPECT_EQ(found->payload.object, vase);
    EXPECT_FALSE(vaseInfo.found);

    // Putting it back fades it in and tells the scene.
    vase->untake();
    EXPECT_EQ(content.clickState().heldElement(), nullptr);
    EXPECT_EQ(vasePicture.held(), 0);
    EXPECT_TRUE(vase->fadeToVisible);
    EXPECT_FLOAT_EQ(number(room, "#back"), 1.0f);

    // Without a placement target the item is found at once.
    HoSceneElementHoInfo cupInfo;
    cupInfo.init(cup);
    cupInfo.listEntry = &entry;
    cup->hoInfo = &cupInfo;
    cup->takeHoItem();
    EXPECT_TRUE(cupInfo.found);
    EXPECT_EQ(content.clickState().heldElement(), nullptr);
    // The vase uses the same entry, so a count of 1 also shows that taking it and putting it back
    // added nothing.
    EXPECT_EQ(entry.foundCounter, 1);
    // Both records are local and the elements outlive the test body, so the links are cut.
    vase->hoInfo = nullptr;
    cup->hoInfo = nullptr;
}
