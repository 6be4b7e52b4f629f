// The demo game's rooms read by the real scene reader, with their scripts
// loaded and their init blocks run, from a copy of demo/data.

#include <gtest/gtest.h>

#include <filesystem>
#include <string>

#include "Framework/DataFolderSupport.h"
#include "Scenes/SceneTestSupport.h"
#include "TestSupport.h"

namespace {

struct DemoRoom {
    const char* folder;  // below data/main/scenes
    const char* name;
    int elements;
    const char* variable;  // set by the room's init block
    float value;
};

TEST(DemoScenesTest, EachRoomLoadsItsElementsAndRunsItsInitBlock)
{
    testsupport::ScopedDataFolder data;
    std::filesystem::copy(testsupport::sourceDir() / "demo" / "data", data.file("data"),
                          std::filesystem::copy_options::recursive);
    const DemoRoom rooms[] = {
        {"hall", "hall", 4, "#letter_read", 0.0f},
        {"hall/zz_desk", "zz_desk", 2, "#letter_seen", 0.0f},
        {"library", "library", 4, "#books_left", 1.0f},
    };
    for (const DemoRoom& room : rooms) {
        SCOPED_TRACE(room.name);
        scenetest::TestScene test(room.name, data.data(std::string("data/main/scenes/") + room.folder));
        test.loadFile();
        EXPECT_EQ(test.scene.elements.count(), room.elements);
        for (ESceneElement* element : test.scene.elements)
            EXPECT_NE(element->renderable, nullptr) << element->name;
        test.scene.scriptContext->loadScripts();
        test.scene.scriptContext->runPreInit();
        test.scene.scriptContext->runInit();
        EXPECT_TRUE(test.host.errors.empty()) << test.host.errors.front();
        HoScriptVariable* variable = test.scene.scriptContext->getVariable(room.variable);
        ASSERT_NE(variable, nullptr);
        ASSERT_TRUE(variable->value->isNumber());
        EXPECT_EQ(variable->value->payload.number, room.value);
    }
}

TEST(DemoScenesTest, TheHallKeepsItsDoorPolygonCandleTrackAndFurnitureGroup)
{
    testsupport::ScopedDataFolder data;
    std::filesystem::copy(testsupport::sourceDir() / "demo" / "data", data.file("data"),
                          std::filesystem::copy_options::recursive);
    scenetest::TestScene test("hall", data.data("data/main/scenes/hall"));
    test.loadFile();
    ESceneElement* door = test.scene.findElement("door");
    ASSERT_NE(door, nullptr);
    EXPECT_EQ(door->hotspotCount, 1);
    EXPECT_EQ(door->x.payload.number, 870.0f);
    ESceneGroup* furniture = test.scene.findGroup("furniture");
    ASSERT_NE(furniture, nullptr);
    EXPECT_EQ(furniture->members.count(), 2);
    EXPECT_EQ(test.scene.tracks.count(), 1);  // the candle's swing
}

} // namespace
