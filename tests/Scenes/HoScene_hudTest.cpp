// The HUD layer on the software device: which strip items it draws, in
// which order and with which growth, and what takes the strip's place in
// hidden-object scenes.

#include <memory>
#include <string>
#include <vector>

#include <gtest/gtest.h>

#include "Content/HoContent.h"
#include "Content/HoInventoryItem.h"
#include "Content/HoPickingAnimation.h"
#include "Engine/Graphics/D3D9GraphicsFixture.h"
#include "Framework/DataFolderSupport.h"
#include "Framework/HoEngine.h"
#include "Framework/HoGame.h"
#include "Framework/HoStringTable.h"
#include "Scenes/HoScene.h"

namespace {

const char* intern(const char* text)
{
    return gameStringTable().internString(text);
}

// The names of the items drawn and the growth each was given.
std::vector<std::string> drawnItems;
std::vector<float> drawnGrowths;

// An item that fills its picture box with one colour: the layer's choice of
// items shows in the picture.
class FillItem : public HoInventoryItem {
public:
    FillItem(HoContent* owner, const char* itemName, float red, float green, float blue, float left) :
        HoInventoryItem(owner, intern(itemName), 0), m_colour{red, green, blue}
    {
        x = left;
        y = 40.0f;
        width = 16.0f;
        height = 16.0f;
        visibility = 1.0f;
        alpha = 1.0f;
        pickedValue.setNumber(1.0f);
        countValue.setNumber(1.0f);
        maxCountValue.setNumber(1.0f);
        totalCountValue.setNumber(1.0f);
    }
    void draw(float growth) override
    {
        drawnItems.emplace_back(name);
        drawnGrowths.push_back(growth);
        KGraphicD3D9 g;
        g.fillRect(x, y, x + width, y + height, m_colour[0], m_colour[1], m_colour[2], 1.0f);
    }

private:
    float m_colour[3];
};

class HoSceneHudTest : public ::testing::Test {
protected:
    void SetUp() override
    {
        m_savedMetrics = screenMetrics;
        screenMetrics = {64, 64, 32, 32, 0, 0, 64};
        ASSERT_TRUE(d3d.ok());
        engine = std::make_unique<HoEngine>(nullptr);
        engine->initBatch();
        content = std::make_unique<HoContent>(engine.get(), intern("data/hudtest"), intern("hudtest"));
        hud = std::make_unique<HoScene>(content.get());
        hud->initialize(intern("hud"), intern("data/hudtest"));
        room = std::make_unique<HoScene>(content.get());
        room->initialize(intern("room"), intern("data/hudtest"));
        content->hudScene = hud.get();
        content->setCurrentScene(room.get());
        red = addItem("red", 1, 0, 0, 0);
        green = addItem("green", 0, 1, 0, 20);
        blue = addItem("blue", 0, 0, 1, 40);
        drawnItems.clear();
        drawnGrowths.clear();
        d3d.clear(0xFF000000u);
    }
    void TearDown() override
    {
        content->strip.clear();
        content.reset();
        hud.reset();
        room.reset();
        engine.reset();
        screenMetrics = m_savedMetrics;
    }

    FillItem* addItem(const char* itemName, float r, float g, float b, float left)
    {
        auto* item = new FillItem(content.get(), itemName, r, g, b, left);
        content->inventoryItems.append(item);
        content->strip.append(item);
        return item;
    }
    // The colour channels at the centre of an item's box, each 0 or 1.
    std::string colourAt(const FillItem* item)
    {
        const uint32_t pixel = d3d.pixel(int(item->x) + 8, 48);
        std::string channels;
        for (int shift : {16, 8, 0})
            channels += ((pixel >> shift) & 0xFF) > 128 ? '1' : '0';
        return channels;
    }

    gfxtest::D3D9Scene d3d{64, 64};
    std::unique_ptr<HoEngine> engine;
    std::unique_ptr<HoContent> content;
    std::unique_ptr<HoScene> hud;
    std::unique_ptr<HoScene> room;
    FillItem* red = nullptr;
    FillItem* green = nullptr;
    FillItem* blue = nullptr;

private:
    ScreenMetrics m_savedMetrics{};
};

TEST_F(HoSceneHudTest, TheStripIsDrawnInOrderWithTheGrowthOfTheBar)
{
    hud->drawHud();
    EXPECT_EQ(drawnItems, (std::vector<std::string>{"red", "green", "blue"}));
    EXPECT_EQ(drawnGrowths, (std::vector<float>{0.3f, 0.3f, 0.3f}));
    EXPECT_EQ(colourAt(red), "100");
    EXPECT_EQ(colourAt(green), "010");
    EXPECT_EQ(colourAt(blue), "001");
}

TEST_F(HoSceneHudTest, TheTakenItemAndAnItemFlyingBackAreLeftToThePointerAndTheFlight)
{
    content->takenItem = green;
    content->startPickingAnimation(HoPickingAnimation::kBackToSlot, nullptr, blue, nullptr);
    ASSERT_NE(content->findPickingAnimation(blue), nullptr);
    hud->drawHud();
    EXPECT_EQ(drawnItems, (std::vector<std::string>{"red"}));
    EXPECT_EQ(colourAt(green), "000");
    EXPECT_EQ(colourAt(blue), "000");

    // Landed: the item is in its slot again.
    content->recyclePickingAnimations();
    content->takenItem = nullptr;
    drawnItems.clear();
    hud->drawHud();
    EXPECT_EQ(drawnItems, (std::vector<std::string>{"red", "green", "blue"}));
    EXPECT_EQ(colourAt(blue), "001");
}

TEST_F(HoSceneHudTest, HiddenObjectScenesShowTheirOwnListInsteadOfTheStrip)
{
    for (bool interactive : {false, true}) {
        SCOPED_TRACE(interactive);
        room->isHo = !interactive;
        room->isIho = interactive;
        hud->drawHud();
        EXPECT_TRUE(drawnItems.empty());
        EXPECT_EQ(colourAt(red), "000");
    }
    // Without a current scene the strip is drawn.
    content->setCurrentScene(nullptr);
    hud->drawHud();
    EXPECT_EQ(drawnItems.size(), 3u);
}

TEST_F(HoSceneHudTest, ASceneOfNoContentDrawsNothing)
{
    HoScene lone;
    lone.initialize(intern("lone"), intern("data/hudtest"));
    lone.drawHud();
    EXPECT_TRUE(drawnItems.empty());
}

} // namespace
