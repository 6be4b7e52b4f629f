// The demo game's rooms read by the real scene reader, with their scripts
// loaded and their init blocks run, from a copy of demo/data.

#include <gtest/gtest.h>

#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <string>
#include <string_view>
#include <vector>

#include "Engine/Graphics/D3D9GraphicsFixture.h"
#include "Framework/DataFolderSupport.h"
#include "Framework/HoEngine.h"
#include "Game/HoGame.h"
#include "Scenes/HoScene.h"
#include "Scenes/ReferencePictureSupport.h"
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
        {"hall", "hall", 11, "#letter_read", 0.0f},
        {"hall/zz_desk", "zz_desk", 4, "#letter_seen", 0.0f},
        {"library", "library", 16, "#books_left", 1.0f},
        {"match3_gems", "match3_gems", 16, "#gems_cleared", 0.0f},
    };
    for (const DemoRoom& room : rooms) {
        SCOPED_TRACE(room.name);
        scenetest::StagedScene test(room.name, data.data(std::string("data/main/scenes/") + room.folder));
        test.loadFile();
        EXPECT_EQ(test.scene.elements.count(), room.elements);
        // Every element shows a picture, a skeleton (the library's puppet) or
        // a video (its crystal ball; without a core there is no resource).
        for (ESceneElement* element : test.scene.elements)
            EXPECT_TRUE(element->renderable != nullptr || element->spine != nullptr ||
                        std::string_view(element->sourceName).ends_with(".ogv"))
                << element->name;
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
    scenetest::StagedScene test("hall", data.data("data/main/scenes/hall"));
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

// The demo's hall, read through the real reader, set up with its scripts
// and resources, on a 1024 x 768 software device with the design screen of
// the demo game.
class DemoHall {
public:
    // With a content, the content is the scripts' host (the element event
    // blocks read its click state through it).
    explicit DemoHall(HoContent* content = nullptr) : scene(content)
    {
        m_savedMetrics = screenMetrics;
        screenMetrics = {1024, 768, 512, 384, 0, 0, 1024};
        engine = std::make_unique<HoEngine>(nullptr);
        engine->initBatch();
        std::filesystem::copy(testsupport::sourceDir() / "demo" / "data", data.file("data"),
                              std::filesystem::copy_options::recursive);
        scene.initialize("hall", data.data("data/main/scenes/hall").c_str());
        HoScriptHost* scriptHost = content != nullptr ? static_cast<HoScriptHost*>(content) : &host;
        scene.scriptContext = new HoScriptContext(scriptHost, &scene);
        host.scenes.push_back(&scene);
        if (content != nullptr)
            content->setCurrentScene(&scene);
        scene.window = &d3d.window();
        scene.scriptContext->loadScripts();
        scene.load();
        scene.setup();
        scene.scriptContext->runPreInit();
        scene.scriptContext->runInit();
        scene.lockResources();
        scene.tick();
    }
    ~DemoHall()
    {
        if (HoContent* content = scene.content())
            content->setCurrentScene(nullptr);
        scene.unlockResources();
        engine->flushBatch();
        screenMetrics = m_savedMetrics;
    }

    std::vector<uint32_t> draw()
    {
        d3d.clear(0xFF000000u);
        scene.render(1.0f);
        engine->flushBatch();
        return d3d.backBuffer();
    }

    testsupport::ScopedDataFolder data;
    gfxtest::D3D9Scene d3d{1024, 768};
    std::unique_ptr<HoEngine> engine;
    scripttest::TestHost host;
    HoScene scene;

private:
    ScreenMetrics m_savedMetrics{};
};

TEST(DemoScenesTest, TheHallDrawsItsReferencePicture)
{
    if (!testsupport::haveTool("/usr/bin/convert"))
        HO_SKIP_WITHOUT_TOOL() << "ImageMagick missing";
    DemoHall hall;
    ASSERT_TRUE(hall.d3d.ok());
    const std::vector<uint32_t> actual = hall.draw();
    refpicture::expectReference(actual, 1024, 768, "tests/Scenes/data/hall.png");
}

// Hovering and clicking the hall's elements as the content's input step does:
// the scene's pointer scan and input step fill the click state, then the
// handler list runs in dispatch mode.
TEST(DemoScenesTest, HoveringAndClickingTheHallRunItsBlocks)
{
    HoContent content(nullptr, "", "main");
    DemoHall hall(&content);
    HoScene& scene = hall.scene;
    auto step = [&](float x, float y, bool click) {
        content.clickState().targets() = HoContent::ClickTargets();
        content.clickState().setHoveredElement(nullptr);
        content.clickState().setPointer(x, y);
        content.clickState().setClick(click);
        const bool taken = scene.processInput();
        HoScriptRunScope scope(scene.scriptContext->host());
        scene.scriptContext->evaluateHandlers();
        return taken;
    };
    auto number = [&](const char* name) { return scenetest::number(*scene.scriptContext->getVariable(name)->value); };

    // Over the candle: it takes the pointer; nothing runs yet.
    EXPECT_TRUE(step(350, 360, false));
    EXPECT_EQ(content.clickState().hoveredElement(), scene.findElement("candle"));
    EXPECT_EQ(number("#candle_lit"), "0");
    // A click lights it.
    EXPECT_TRUE(step(350, 360, true));
    EXPECT_EQ(content.clickState().targets().clickTarget, scene.findElement("candle"));
    EXPECT_EQ(number("#candle_lit"), "1");
    // The door is hit through its polygon.
    EXPECT_TRUE(step(870, 400, false));
    EXPECT_EQ(content.clickState().hoveredElement(), scene.findElement("door"));
    // The wall beside the furniture is only the background.
    EXPECT_FALSE(step(100, 100, true));
    EXPECT_EQ(content.clickState().hoveredElement(), nullptr);
}

} // namespace
