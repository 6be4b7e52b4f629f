// The HUD layer on the software device: which strip items it draws, in
// which order and with which growth, and what takes the strip's place in
// hidden-object scenes.

#include <memory>
#include <string>
#include <vector>

#include <gtest/gtest.h>

#include "TestSupport.h"

#include "Content/HoContent.h"
#include "Content/HoInventoryItem.h"
#include "Content/HoPickingAnimation.h"
#include "Engine/Graphics/D3D9GraphicsFixture.h"
#include "Engine/Text/KTextEncoding.h"
#include "Engine/Text/KTextFace.h"
#include "Engine/Text/TextTestSupport.h"
#include "Framework/DataFolderSupport.h"
#include "Framework/HoConfiguration.h"
#include "Framework/HoEngine.h"
#include "Framework/HoFont.h"
#include "Framework/HoFontGenerator.h"
#include "Game/HoGame.h"
#include "Framework/HoStringTable.h"
#include "Framework/StringTableSupport.h"
#include "Framework/TextsPackage.h"
#include "Scenes/HoScene.h"

namespace {

using testsupport::intern;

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
        content->inventoryBar().clear();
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
        content->inventoryBar().appendAsIs(item);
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
    content->clickState().setTakenItem(green);
    content->picking().start(HoPickingAnimation::kBackToSlot, nullptr, blue, nullptr);
    ASSERT_NE(content->picking().find(blue), nullptr);
    hud->drawHud();
    EXPECT_EQ(drawnItems, (std::vector<std::string>{"red"}));
    EXPECT_EQ(colourAt(green), "000");
    EXPECT_EQ(colourAt(blue), "000");

    // Landed: the item is in its slot again.
    content->picking().recycleAll();
    content->clickState().setTakenItem(nullptr);
    drawnItems.clear();
    hud->drawHud();
    EXPECT_EQ(drawnItems, (std::vector<std::string>{"red", "green", "blue"}));
    EXPECT_EQ(colourAt(blue), "001");
}

TEST_F(HoSceneHudTest, AnItemFlyingInIsLeftToItsFlightUntilItsFirstPieceArrived)
{
    // Both fly into the bar (flights without a picked element's picture,
    // turned into arrivals); only the green one has a piece counted.
    red->countValue.setNumber(0.0f);
    for (FillItem* item : {red, green}) {
        content->picking().start(HoPickingAnimation::kBackToSlot, nullptr, item, nullptr);
        ASSERT_NE(content->picking().find(item), nullptr);
        content->picking().find(item)->kind = HoPickingAnimation::kIntoInventory;
    }
    hud->drawHud();
    EXPECT_EQ(drawnItems, (std::vector<std::string>{"green", "blue"}));
    EXPECT_EQ(colourAt(red), "000");
    content->picking().recycleAll();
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

// The strip with the bar's font (font 1, made by the font maker): the
// counter of an item of several pieces.
class HudCounterTest : public HoSceneHudTest {
protected:
    void SetUp() override
    {
        if (!testsupport::haveTool(testsupport::kDejaVuSans) || !testsupport::haveTool("zip"))
            HO_SKIP_WITHOUT_TOOL() << "DejaVu fonts or zip missing";
        testsupport::TempDir made;
        ASSERT_EQ(testsupport::runFontMaker(made.path(), "font_1", 12, "32-126", "256x256"), 0);
        package.add("data/texts/font_1.ktext", testsupport::readFile(made / "font_1.ktext"));
        package.add("data/texts/font_1_0.png", testsupport::readFile(made / "font_1_0.png"));
        package.add("data/texts/fonts.cfg", "Arial=24 Serif/30 =1\n");
        ASSERT_TRUE(package.mount());
        HoSceneHudTest::SetUp();
        manager = engine->getResourceManager();
        HoFontGenerator(manager).setup(nullptr, 2, engine->fonts());
        engine->retainFont(1, true);
        face = engine->getFont(1);
        ASSERT_NE(face, nullptr);
        engine->getGameConfig()->readText("hud.inventory.font=1\n");
    }
    void TearDown() override
    {
        if (IsSkipped())
            return;
        engine->retainFont(1, false);
        engine->fonts().clear();
        HoSceneHudTest::TearDown();
        delete textBatch;
        textBatch = nullptr;
    }

    // Every pixel of the display.
    std::vector<uint32_t> picture()
    {
        engine->flushBatch();
        std::vector<uint32_t> pixels;
        for (int y = 0; y < 64; ++y)
            for (int x = 0; x < 64; ++x)
                pixels.push_back(d3d.pixel(x, y));
        return pixels;
    }
    // The strip as the layer should draw it, with `text` at (x, y) when given.
    std::vector<uint32_t> expected(const char* text, float x, float y, float opacity)
    {
        d3d.clear(0xFF000000u);
        for (FillItem* item : {red, green, blue})
            item->draw(0.3f);
        if (text != nullptr) {
            const float none[4] = {0.0f, 0.0f, 0.0f, 0.0f};
            const float white[4] = {1.0f, 1.0f, 1.0f, opacity};
            const KConvertedText converted = convertUtf8ToEncoding(text, face->getDefaultEncoding());
            engine->drawTextOutlined(face, converted.data(), kTextAlignCentered, x, y, none, white);
        }
        return picture();
    }
    std::vector<uint32_t> drawn()
    {
        d3d.clear(0xFF000000u);
        hud->drawHud();
        return picture();
    }

    testsupport::TextsPackage package;
    HoResourceManager* manager = nullptr;
    KTextFace* face = nullptr;
};

TEST_F(HudCounterTest, AnItemOfSeveralPiecesShowsItsCountOverWhatIsLeftAtItsLowerRightCorner)
{
    // Three pieces, one to use already gone, one in the bar: "1/2".
    green->totalCountValue.setNumber(3.0f);
    green->maxCountValue.setNumber(2.0f);
    green->countValue.setNumber(1.0f);
    green->x = 20.4f;
    blue->x = 48.0f; // clear of the counter, whatever order the two reach the display
    const std::vector<uint32_t> withCounter = drawn();
    // round(20.4 + 16 - 3), round(40 + 16 - 23).
    EXPECT_EQ(withCounter, expected("1/2", 33.0f, 33.0f, 1.0f));
    EXPECT_NE(withCounter, expected(nullptr, 0.0f, 0.0f, 0.0f)) << "the counter shows";

    // Moved by the configured offsets, faded with the item and the bar.
    engine->getGameConfig()->readText("hud.inventory.font=1\nhud.inventory.num.counter.x=-5\n"
                                      "hud.inventory.num.counter.y=4\n");
    green->alpha = 0.5f;
    EXPECT_EQ(drawn(), expected("1/2", 28.0f, 37.0f, 0.5f));

    // No counter for an item of one piece, nor for one that is faded out.
    green->totalCountValue.setNumber(1.0f);
    EXPECT_EQ(drawn(), expected(nullptr, 0.0f, 0.0f, 0.0f));
    green->totalCountValue.setNumber(3.0f);
    green->visibility = 0.0f;
    EXPECT_EQ(drawn(), expected(nullptr, 0.0f, 0.0f, 0.0f));
}

TEST_F(HoSceneHudTest, ASceneOfNoContentDrawsNothing)
{
    HoScene lone;
    lone.initialize(intern("lone"), intern("data/hudtest"));
    lone.drawHud();
    EXPECT_TRUE(drawnItems.empty());
}

} // namespace
