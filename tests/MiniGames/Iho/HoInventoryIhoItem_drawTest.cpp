/*
 * Draws an inventory entry made of two half-coloured pieces and reads pixels back to see which
 * pieces were painted and where. The fixture builds a content, a room on it and an entry in the
 * room, in that order, and takes them down in reverse. The tests set flags on the pieces or start
 * a flight, clear the scene to black and then draw, so a black half means that its piece was not
 * drawn.
 */
#include "MiniGames/Iho/HoInventoryIhoItem.h"

#include <memory>

#include <gtest/gtest.h>

#include "Content/HoContent.h"
#include "Content/HoPickingAnimation.h"
#include "Game/HoGame.h"
#include "MiniGames/Iho/HoSceneIho.h"
#include "Scenes/ESceneElement.h"
#include "Scenes/HoSceneImage.h"
#include "Scenes/PictureTestSupport.h"

namespace {

// An entry "vase" of two pieces on the software device: the first piece's
// picture is red on its left half, the second's lime on its right half (the
// other halves clear), so each drawn piece shows on its own half of the box.
class IhoPiecesDrawTest : public picturetest::PictureTest {
protected:
    void SetUp() override
    {
        PictureTest::SetUp();
        if (IsSkipped())
            return;
        savedMetrics = screenMetrics;
        screenMetrics = ScreenMetrics{64.0f, 64.0f, 32.0f, 32.0f, 0.0f, 0.0f, 64.0f};
        makeSplitPicture("left.png", 8, 8, "red", "none");
        makeSplitPicture("right.png", 8, 8, "none", "lime");
        content = std::make_unique<HoContent>(engine.get(), gameStringTable().internString("data/main"),
                                              gameStringTable().internString("main"));
        room = std::make_unique<HoSceneIho>(content.get());
        makePicture("whole.png", 8, 8, "blue");
        silhouette = addElement("sil_vase", "whole.png", &silhouetteImage);
        first = addElement("iho_vase_01", "left.png", &firstImage);
        second = addElement("iho_vase_02", "right.png", &secondImage);
        entry = std::make_unique<HoInventoryIhoItem>(room.get(), silhouette);
        entry->addPiece(first);
        entry->addPiece(second);
        entry->width = 16.0f;
        entry->height = 16.0f;
    }
    void TearDown() override
    {
        // SetUp returns early when the base fixture skips; the pointers are then null and
        // savedMetrics was never filled, so restoring it would overwrite the metrics with an empty
        // value.
        if (!IsSkipped()) {
            // A flight started by a test was given a bare pointer to the entry, so flights are
            // ended before the entry is deleted.
            content->picking().endAll();
            content->picking().recycleAll();
            entry.reset();
            room.reset();
            content.reset();
            screenMetrics = savedMetrics;
        }
        PictureTest::TearDown();
    }

    // The element is handed to the room and not deleted here. A caller that names a file must also
    // pass an image, which is used without a null check; the images are fixture members and so
    // outlive the room.
    ESceneElement* addElement(const char* elementName, const char* file = nullptr, HoSceneImage* image = nullptr)
    {
        auto* element = new ESceneElement();
        element->initialize(room.get(), elementName);
        room->addElement(element);
        if (file != nullptr) {
            image->load(path(file));
            image->lockResources();
            element->renderable = image;
        }
        return element;
    }
    // The colours at the centres of the left and right halves of a 16 × 16
    // box centred on (cx, cy).
    void expectHalves(int cx, int cy, uint32_t left, uint32_t right, const char* what)
    {
        // Each half is 8 pixels wide, so its centre lies 4 from the middle: for cx = 20 the
        // samples are at 16 and 24.
        EXPECT_EQ(scene.pixel(cx - 4, cy), left) << what;
        EXPECT_EQ(scene.pixel(cx + 4, cy), right) << what;
    }

    ScreenMetrics savedMetrics{};
    HoSceneImage silhouetteImage;
    HoSceneImage firstImage;
    HoSceneImage secondImage;
    std::unique_ptr<HoContent> content;
    std::unique_ptr<HoSceneIho> room;
    ESceneElement* silhouette = nullptr;
    ESceneElement* first = nullptr;
    ESceneElement* second = nullptr;
    std::unique_ptr<HoInventoryIhoItem> entry;
};

TEST_F(IhoPiecesDrawTest, AFlightDrawsThePiecesOnTheirWayInItsPose)
{
    constexpr uint32_t black = picturetest::kBlack;
    constexpr uint32_t red = picturetest::kRed;
    constexpr uint32_t lime = picturetest::kGreen;
    struct Case {
        const char* what;
        bool backToSlot;
        bool firstFlying, firstFound, secondFlying, secondFound;
        uint32_t left, right;
    };
    // Towards the row the flying flag decides, back to the slot the found flag does. The third
    // case sets flying on the first piece and found on the second, so red would show if the wrong
    // flag were read.
    const Case cases[] = {
        {"into the row: the flying piece only", false, true, false, false, true, red, black},
        {"into the row: both flying", false, true, false, true, false, red, lime},
        {"back to the row: the found pieces", true, true, false, false, true, black, lime},
        {"nothing on its way", false, false, true, false, true, black, black},
    };
    HoPickingPose pose;
    pose.x = 20.0f;
    pose.y = 30.0f;
    pose.width = 16.0f;
    pose.height = 16.0f;
    for (const Case& c : cases) {
        entry->pieces[0]->flying = c.firstFlying;
        entry->pieces[0]->found = c.firstFound;
        entry->pieces[1]->flying = c.secondFlying;
        entry->pieces[1]->found = c.secondFound;
        scene.clear(black);
        entry->drawFlyingPieces(c.backToSlot, pose);
        flush();
        expectHalves(20, 30, c.left, c.right, c.what);
    }
}

TEST_F(IhoPiecesDrawTest, AnEntryFlyingBackToTheRowShowsItsPiecesNotItsPicture)
{
    entry->pieces[0]->found = 1;
    entry->pieces[1]->found = 1;
    entry->hitLeft = 40.0f;
    entry->hitTop = 40.0f;
    // The entry gets the blue picture so that drawing it instead of the pieces would turn both
    // sampled halves blue.
    entry->picture = silhouetteImage.getTexture();
    content->clickState().setPointer(16.0f, 16.0f);
    content->picking().start(HoPickingAnimation::kBackToSlot, nullptr, entry.get(), nullptr);
    ASSERT_EQ(content->picking().count(), 1);
    scene.clear(picturetest::kBlack);
    content->drawPickingAnimations();
    expectHalves(16, 16, picturetest::kRed, picturetest::kGreen, "at the start of the flight");
}

TEST_F(IhoPiecesDrawTest, ACarriedEntryDrawsEveryPieceOverItsGrownBox)
{
    scene.clear(picturetest::kBlack);
    entry->drawCarriedPieces(30.0f, 30.0f, 1.5f);
    flush();
    // 24 × 24 about (30, 30): from 18 to 42.
    expectHalves(30, 30, picturetest::kRed, picturetest::kGreen, "centre");
    // These samples tell the grown box from the plain one: 19 and 41 lie one pixel inside 18 to 42
    // but outside the ungrown 22 to 38, while 16 and 44 lie two pixels beyond the grown edges.
    EXPECT_EQ(scene.pixel(19, 19), picturetest::kRed);
    EXPECT_EQ(scene.pixel(41, 41), picturetest::kGreen);
    EXPECT_EQ(scene.pixel(16, 30), picturetest::kBlack);
    EXPECT_EQ(scene.pixel(44, 30), picturetest::kBlack);
}

} // namespace
