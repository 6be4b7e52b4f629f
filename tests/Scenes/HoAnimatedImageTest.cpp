/*
 * Reads animation text files into named lists of frames and checks how a time chooses a frame, how
 * animations are selected and how their textures are locked and drawn. read() writes the text into
 * the scratch folder and loads it from there. getFrameRect() is the call that moves an animation
 * to the frame for a time; getTexture() and draw() then use that frame, and its picture has to be
 * locked before it can be drawn. Problems reach the tests in two ways, through the engine's error
 * callback into errors and through the log.
 */
#include "Scenes/HoAnimatedImage.h"

#include <string>
#include <vector>

#include <gtest/gtest.h>

#include "Engine/Graphics/KGraphic.h"
#include "Engine/System/KLog.h"
#include "Framework/EValue.h"
#include "Framework/HoAtlas.h"
#include "Framework/HoAtlasTexture.h"
#include "Framework/KVector2.h"
#include "PictureTestSupport.h"
#include "Scenes/ESceneElement.h"

using namespace picturetest;

namespace {

void recordError(const char* text, void* userData) { static_cast<std::vector<std::string>*>(userData)->push_back(text); }

class HoAnimatedImageTest : public PictureTest {
protected:
    void SetUp() override
    {
        PictureTest::SetUp();
        // A skip in the base SetUp() ends only that function, so without this check the lines
        // below would still run, on a fixture that was not set up.
        if (IsSkipped())
            return;
        engine->setErrorCallback(recordError, &errors, 0);
        // Clears the log, so that searches in logEarlyBuffer() see only the lines of this test.
        logReset();
    }

    // Reads an animation text as the file "test.anim" of the scratch folder.
    void read(HoAnimatedImage& image, const std::string& text)
    {
        data.write("test.anim", text);
        image.loadAnimationFile(data.name().c_str(), "test.anim");
    }
    // The frame names of an animation, without the scratch folder.
    std::vector<std::string> frameNames(const HoAnimatedImage::Animation* animation)
    {
        std::vector<std::string> names;
        const std::string prefix = data.name() + "/";
        for (HoTexture* frame : animation->frames) {
            std::string name = frame->name();
            // rfind() with position 0 can match only at the start, so this tests for the prefix
            // without searching the whole name. A name outside the scratch folder is kept whole.
            names.push_back(name.rfind(prefix, 0) == 0 ? name.substr(prefix.size()) : name);
        }
        return names;
    }
    // Uses getFrameRect() for its side effect of setting the current frame; the rectangle is
    // thrown away. The image must have a current animation, because current() is null after a file
    // that could not be read.
    int32_t frameAt(HoAnimatedImage& image, int32_t time)
    {
        HoFrameRect rect;
        image.getFrameRect(time, rect);
        return image.current()->frame;
    }

    std::vector<std::string> errors;
};

TEST_F(HoAnimatedImageTest, ReadsNamedAnimationsWithTheirFramesDurationAndLooping)
{
    HoAnimatedImage image;
    EXPECT_EQ(image.kind(), kRenderableAnimation);
    // Lines before the first "Animation=" go to "default", which is always the first animation.
    // All three kinds of line end are mixed on purpose. "Duration" and "Loops" without a value
    // change nothing, so rest keeps a duration of 1 and goes on looping.
    read(image, "still.png\r\n"
                "Duration=2.5\r\n"
                "Animation=door\n"
                "door_xx.png=1:12\n"
                "Loops=0\r"
                "Animation=default\n"
                "door_xx.png=3\n"
                "Animation=rest\n"
                "pause.png=x5\n"
                "sub\\frame.png\n"
                "Duration\n"
                "Loops\n");
    ASSERT_EQ(image.animations().count(), 3);
    // After loading, the first animation is the current one without any selection.
    EXPECT_EQ(image.current(), image.animations()[0]);
    EXPECT_STREQ(image.name(), "test.anim");
    EXPECT_EQ(image.folder(), gameStringTable().internString(data.name().c_str()));

    const HoAnimatedImage::Animation* first = image.animations()[0];
    EXPECT_EQ(first->name, "default");
    EXPECT_FLOAT_EQ(first->duration, 2.5f);
    EXPECT_TRUE(first->loops);
    EXPECT_EQ(frameNames(first), std::vector<std::string>{"still.png"});

    const HoAnimatedImage::Animation* door = image.animations()[1];
    EXPECT_EQ(door->name, "door");
    EXPECT_FLOAT_EQ(door->duration, 1.0f);
    EXPECT_FALSE(door->loops);
    std::vector<std::string> expected;
    // Numbers below 10 are filled to two digits to match the two-letter marker: door_01.png to
    // door_09.png, then door_10.png.
    for (int k = 1; k <= 12; ++k)
        expected.push_back(k < 10 ? "door_0" + std::to_string(k) + ".png" : "door_" + std::to_string(k) + ".png");
    expected.push_back("door_03.png"); // "default" kept filling door
    EXPECT_EQ(frameNames(door), expected);

    const HoAnimatedImage::Animation* rest = image.animations()[2];
    EXPECT_EQ(frameNames(rest), (std::vector<std::string>{"pause.png", "pause.png", "pause.png", "pause.png",
                                                          "pause.png", "sub/frame.png"}));
    EXPECT_EQ(rest->frames[0], rest->frames[4]); // one texture, five frames
    EXPECT_FLOAT_EQ(rest->duration, 1.0f);
    EXPECT_TRUE(rest->loops);
    EXPECT_TRUE(errors.empty());
}

TEST_F(HoAnimatedImageTest, RangeValueForms)
{
    struct Case {
        const char* line;
        std::vector<std::string> frames;
    };
    // Two digits are a minimum, so 99:101 goes on to a_100.png. A missing last number means just
    // the first, while a last number below the first gives no frames, as does a repeat count of 0
    // or less.
    const Case cases[] = {
        {"a_xx.png=3", {"a_03.png"}},
        {"a_xx.png=8:11", {"a_08.png", "a_09.png", "a_10.png", "a_11.png"}},
        {"a_xx.png=99:101", {"a_99.png", "a_100.png", "a_101.png"}},
        {"a_xx.png=5:", {"a_05.png"}},
        {"a_xx.png=5:4", {}},
        {"a_xx.png=-1:4", {"a_xx.png"}}, // a negative first number: the picture itself
        {"a_xx.png=:4", {"a_xx.png"}},   // and a missing one
        {"a.png=x0", {}},
        {"a.png=x-3", {}},
        {"a.png=x2", {"a.png", "a.png"}},
    };
    for (const Case& c : cases) {
        HoAnimatedImage image;
        read(image, c.line);
        EXPECT_EQ(frameNames(image.animations()[0]), c.frames) << c.line;
    }
    // Even the forms that add no frames are accepted without a report.
    EXPECT_TRUE(errors.empty());
}

TEST_F(HoAnimatedImageTest, RangeWithoutMarkerIsReportedAndAddsNothing)
{
    HoAnimatedImage image;
    read(image, "one.png\nplain.png=1:3\ntwo.png\n");
    // Only the faulty line is dropped; the lines before and after it still give their frames.
    EXPECT_EQ(frameNames(image.animations()[0]), (std::vector<std::string>{"one.png", "two.png"}));
    ASSERT_EQ(errors.size(), 1u);
    EXPECT_EQ(errors[0], "ERROR FOR AIMATION DEFINITION IN " + data.name() +
                             "/test.anim: Texture name must have defined xx substring.");
}

TEST_F(HoAnimatedImageTest, MarkerInTheFolderNameIsNotTheFrameNumber)
{
    HoAnimatedImage image;
    // The folder name contains "xx" as well. Replacing the first match in the whole path would
    // change the folder and leave the file name as it was.
    data.write("boxxes/test.anim", "door_xx.png=2\n");
    image.loadAnimationFile(data.data("boxxes").c_str(), "test.anim");
    EXPECT_EQ(frameNames(image.animations()[0]), std::vector<std::string>{"boxxes/door_02.png"});
}

TEST_F(HoAnimatedImageTest, UnreadableFileLeavesNoAnimation)
{
    HoAnimatedImage image;
    image.loadAnimationFile(data.name().c_str(), "missing.anim");
    // Not even the "default" animation exists after a failed read, though the name is still set.
    EXPECT_EQ(image.animations().count(), 0);
    EXPECT_EQ(image.current(), nullptr);
    EXPECT_STREQ(image.name(), "missing.anim");
    // The rectangle starts with ones, and position below with 7, to show that both calls write
    // zeros instead of leaving their arguments untouched.
    HoFrameRect rect{1, 1, 1, 1};
    image.getFrameRect(50, rect);
    EXPECT_FLOAT_EQ(rect.x2, 0.0f);
    int32_t position = 7;
    EXPECT_FALSE(image.getLoopTime(50, position));
    EXPECT_EQ(position, 0);
    EXPECT_EQ(image.getTexture(), nullptr);
    EXPECT_FALSE(image.selectAnimation(0));
    KVector2 quad[4];
    image.draw(nullptr, 1.0f, quad, quad); // draws nothing
    // A missing file does not go to the error callback.
    EXPECT_TRUE(errors.empty());
}

TEST_F(HoAnimatedImageTest, EmptyDefaultIsReportedOnceUntilAnotherIsSelected)
{
    makePicture("walk.png", 4, 4, "red");
    HoAnimatedImage image;
    // The file names no frame before "Animation=walk", so "default" exists but is empty, and it is
    // the current animation.
    read(image, "Animation=walk\nwalk.png\n");
    ASSERT_EQ(image.animations().count(), 2);
    EXPECT_EQ(image.current()->name, "default");
    EXPECT_EQ(image.current()->frames.count(), 0);

    // Called twice on purpose: a picture is asked for its texture again and again, and the second
    // request must not report again.
    EXPECT_EQ(image.getTexture(), nullptr);
    EXPECT_EQ(image.getTexture(), nullptr);
    ASSERT_EQ(errors.size(), 1u) << "reported once while the animation stays current";
    EXPECT_EQ(errors[0], "Error i anim file: test.anim");
    EXPECT_NE(logEarlyBuffer().find("Error i anim file: test.anim"), std::string::npos);

    EXPECT_TRUE(image.selectAnimation("walk"));
    // The lock is needed for the graphic below, which comes from a loaded picture.
    image.lockResources();
    EXPECT_NE(image.getTexture(), nullptr);
    EXPECT_NE(image.getGraphic(), nullptr);
    // Selecting the empty animation again clears the note that it was reported, so the next
    // request reports it a second time.
    EXPECT_TRUE(image.selectAnimation(0));
    EXPECT_EQ(image.getTexture(), nullptr);
    EXPECT_EQ(errors.size(), 2u) << "made current again: reported again";
    image.unlockResources();
}

TEST_F(HoAnimatedImageTest, FrameFollowsTheTimeline)
{
    HoAnimatedImage image;
    read(image, "a.png\nb.png\nc.png\nd.png\n");
    struct Case {
        int32_t time;
        int32_t frame;
    };
    // A duration of 1 is 100 units of time, so each of the four frames lasts 25 and time 100
    // starts over. A negative time counts by its size: -25 shows the same frame as 25.
    const Case cases[] = {{0, 0}, {24, 0}, {25, 1}, {49, 1}, {50, 2}, {75, 3}, {99, 3}, {100, 0}, {124, 0},
                          {-1, 0}, {-25, 1}, {-99, 3}};
    for (const Case& c : cases)
        EXPECT_EQ(frameAt(image, c.time), c.frame) << c.time;

    int32_t position = -1;
    EXPECT_TRUE(image.getLoopTime(130, position));
    // 130 is 30 past one full loop of 100, and -130 gives the same place.
    EXPECT_EQ(position, 30);
    EXPECT_TRUE(image.getLoopTime(-130, position));
    EXPECT_EQ(position, 30);
}

TEST_F(HoAnimatedImageTest, NonLoopingAnimationStopsAtItsLastFrameAndRestartsWhenSelected)
{
    HoAnimatedImage image;
    read(image, "Loops=0\na.png\nb.png\nc.png\nd.png\nAnimation=other\nb.png\n");
    EXPECT_EQ(frameAt(image, 50), 2);
    EXPECT_FALSE(image.current()->finished);
    EXPECT_EQ(frameAt(image, 80), 3);
    // The animation counts as finished as soon as its last frame is reached, here at 80, and not
    // only when its 100 units are over.
    EXPECT_TRUE(image.current()->finished);
    EXPECT_EQ(frameAt(image, 110), 3) << "a finished animation keeps its last frame";
    // Once finished, the frame no longer follows the time, not even back to 10; only a selection
    // starts it again.
    EXPECT_EQ(frameAt(image, 10), 3);

    EXPECT_TRUE(image.selectAnimation(0));
    EXPECT_FALSE(image.current()->finished);
    EXPECT_EQ(frameAt(image, 10), 0);
    // Brings the animation to its end again, so that the check after the next selection has a
    // finished state to clear.
    EXPECT_EQ(frameAt(image, 99), 3);
    EXPECT_TRUE(image.selectAnimation("other"));
    EXPECT_FALSE(image.animations()[0]->finished) << "the animation left restarts too";
    EXPECT_EQ(image.animations()[0]->frame, 0);
}

TEST_F(HoAnimatedImageTest, DurationWithoutLengthShowsTheFirstFrame)
{
    // A duration that rounds to no time (or is negative, or absurd) would
    // divide by zero; such an animation stands still on its first frame.
    for (const char* duration : {"0", "0.004", "-2", "99999999999"}) {
        HoAnimatedImage image;
        read(image, std::string("Duration=") + duration + "\na.png\nb.png\n");
        for (int32_t time : {0, 1, 57, 100, -30}) {
            EXPECT_EQ(frameAt(image, time), 0) << duration << " at " << time;
            int32_t position = -1;
            // The animation still counts as looping, so the call returns true, with the position
            // held at 0.
            EXPECT_TRUE(image.getLoopTime(time, position));
            EXPECT_EQ(position, 0) << duration;
        }
    }
}

TEST_F(HoAnimatedImageTest, SelectsByIndexNameOrScriptValue)
{
    HoAnimatedImage image;
    read(image, "a.png\nAnimation=walk\nb.png\nAnimation=run\nc.png\n");
    struct Case {
        EValue value;
        bool selected;
        const char* current;
    };
    const char* walk = gameStringTable().internString("walk");
    ESceneElement element;
    // The cases run in order on one image, so a refused value must leave the selection of the case
    // before it. 2.7 is cut to index 2, since rounding would give 3, which does not exist. Names
    // are compared with their case, and 1e30 is refused as being beyond any index.
    const Case cases[] = {
        {EValue::makeNumber(2.7f), true, "run"},      {EValue::makeNumber(3.0f), false, "run"},
        {EValue::makeNumber(-1.0f), false, "run"},    {EValue::makeText(walk), true, "walk"},
        {EValue::makeText("Walk"), false, "walk"},    {EValue::makeNumber(0.0f), true, "default"},
        {EValue::makeNumber(1e30f), false, "default"}, {EValue(), false, "default"},
        {EValue::makeObject(&element, vtElement), false, "default"},
    };
    for (const Case& c : cases) {
        EXPECT_EQ(image.selectAnimation(c.value), c.selected);
        EXPECT_EQ(image.current()->name, c.current);
    }
    // The cast picks the overload taking a name; a bare nullptr would not say which one is meant.
    EXPECT_FALSE(image.selectAnimation(static_cast<const char*>(nullptr)));
}

TEST_F(HoAnimatedImageTest, OverlongAnimationNameIsRefusedWithItsFrames)
{
    HoAnimatedImage image;
    const std::string longName(HoAnimatedImage::kMaxNameLength + 1, 'n');
    const std::string longest(HoAnimatedImage::kMaxNameLength, 'm');
    // One name is a single character over the limit and the other exactly at it, so both sides of
    // the limit are covered.
    read(image, "a.png\nAnimation=" + longName + "\nb.png\nDuration=3\nAnimation=" + longest + "\nc.png\n");
    ASSERT_EQ(image.animations().count(), 2);
    // b.png and "Duration=3" belong to the refused animation. They are dropped with it and must
    // not spill into "default", which keeps its one frame and its duration of 1.
    EXPECT_EQ(frameNames(image.animations()[0]), std::vector<std::string>{"a.png"});
    EXPECT_FLOAT_EQ(image.animations()[0]->duration, 1.0f);
    EXPECT_EQ(image.animations()[1]->name, longest);
    EXPECT_NE(logEarlyBuffer().find("is damaged: its animation name '" + std::string(40, 'n') +
                                    "...' is longer than 99 characters; the animation is skipped"),
              std::string::npos);
}

TEST_F(HoAnimatedImageTest, FrameCountsFromTheFileAreCapped)
{
    HoAnimatedImage image;
    read(image, "a_xx.png=0:2000000000\nb.png=x2000000000\nAnimation=more\nc.png\n");
    EXPECT_EQ(image.animations()[0]->frames.count(), HoAnimatedImage::kMaxFrames);
    // The limit counts all the frames of a file together. The first range has used it up, so the
    // second animation exists but gets no frame.
    EXPECT_EQ(image.animations()[1]->frames.count(), 0);
    // The file's first fault is its line.
    EXPECT_NE(logEarlyBuffer().find("its frame range 0-2000000000 of 'a_xx.png' is out of range (at most 4096 "
                                    "frames)"),
              std::string::npos);

    HoAnimatedImage repeated;
    read(repeated, "b.png=x2000000000\n");
    EXPECT_EQ(repeated.animations()[0]->frames.count(), HoAnimatedImage::kMaxFrames);

    // Lines each in range, more than the limit together.
    logReset();
    HoAnimatedImage many;
    read(many, "a_xx.png=1:3000\nAnimation=more\nb_xx.png=1:3000\n");
    EXPECT_EQ(many.animations()[0]->frames.count(), 3000);
    // 4096 - 3000 leaves 1096 frames for the second animation.
    EXPECT_EQ(many.animations()[1]->frames.count(), HoAnimatedImage::kMaxFrames - 3000);
    EXPECT_NE(logEarlyBuffer().find("is damaged: it has more than 4096 frames; the rest are skipped"),
              std::string::npos);
}

TEST_F(HoAnimatedImageTest, LockReferencesEveryFrameAndUnlockGivesThemBack)
{
    makePicture("a.png", 6, 4, "red");
    makePicture("b.png", 2, 2, "lime");
    HoAnimatedImage image;
    read(image, "a.png=x2\nAnimation=b\nb.png\na.png\n");
    HoTexture* a = image.animations()[0]->frames[0];
    HoTexture* b = image.animations()[1]->frames[0];
    EXPECT_EQ(a->referenceCount(), 0);

    image.lockResources();
    // One reference is taken per frame entry, not per texture, and over all the animations instead
    // of only the current one: a.png is listed twice in the first and once in the second.
    EXPECT_EQ(a->referenceCount(), 3);
    EXPECT_EQ(b->referenceCount(), 1);
    ASSERT_NE(a->surface(), nullptr);
    HoFrameRect rect;
    image.getFrameRect(0, rect);
    EXPECT_FLOAT_EQ(rect.x2, 6.0f);
    EXPECT_FLOAT_EQ(rect.y2, 4.0f);

    image.unlockResources();
    EXPECT_EQ(a->referenceCount(), 0);
    EXPECT_EQ(a->surface(), nullptr);
    image.unlockResources(); // not locked: gives nothing back
    // Stands for another user of the texture. An unlock that merely dropped a reference per frame
    // would take this one away.
    manager()->retain(b);
    image.unlockResources();
    EXPECT_EQ(b->referenceCount(), 1) << "another holder's reference is kept";
    manager()->release(b);

    EArray<const char*> assets;
    // The list already holds b, so only a may be added, and only once although three frames use
    // it.
    assets.append(b->name());
    image.collectAssets(assets);
    ASSERT_EQ(assets.count(), 2);
    EXPECT_EQ(assets[0], b->name());
    EXPECT_EQ(assets[1], a->name());
}

TEST_F(HoAnimatedImageTest, AtlasFrameThatDoesNotLoadIsReplacedByThePlainPicture)
{
    makePicture("plain.png", 4, 2, "blue");
    // An atlas whose entry names the picture but whose page file is missing.
    const std::string picture = data.data("plain.png");
    auto* atlas = new HoAtlas(gameStringTable().internString("images_test_no_page"), manager());
    atlas->readMapText(("pages=1\nformat=png\n" + picture + "=0,0,4,2,1\n").c_str(), "images_test_no_page.map");
    engine->atlases().append(atlas);
    manager()->setAtlasList(&engine->atlases());
    // The atlas entry names this picture, so the engine answers with an atlas texture, although
    // its page cannot be loaded.
    HoTexture* chosen = engine->getTexture(gameStringTable().internString(picture.c_str()));
    ASSERT_NE(chosen, nullptr);
    ASSERT_EQ(chosen->type(), kResourceAtlasTexture);

    HoAnimatedImage image;
    read(image, "plain.png\n");
    // Reading the file does not load the page; the failure shows only when the image is locked.
    ASSERT_EQ(image.animations()[0]->frames[0], chosen);
    image.lockResources();
    // Fetched again after the lock, because the entry in the frame list itself was replaced by a
    // plain texture.
    HoTexture* frame = image.animations()[0]->frames[0];
    EXPECT_EQ(frame->type(), kResourceTexture);
    EXPECT_NE(frame->surface(), nullptr);
    // The reference tried on the atlas texture has been given back, so the later unlock has only
    // the plain texture to release.
    EXPECT_EQ(chosen->referenceCount(), 0);
    EXPECT_EQ(frame->referenceCount(), 1);
    image.unlockResources();
    EXPECT_EQ(frame->referenceCount(), 0);
}

TEST_F(HoAnimatedImageTest, DrawsTheCurrentFrame)
{
    makePicture("red.png", 4, 4, "red");
    makePicture("green.png", 4, 4, "lime");
    HoAnimatedImage image;
    read(image, "red.png\ngreen.png\n");
    image.lockResources();
    const KVector2 source[4] = {{0, 0}, {4, 0}, {4, 4}, {0, 4}};
    const KVector2 left[4] = {{0, 0}, {20, 0}, {20, 20}, {0, 20}};
    const KVector2 right[4] = {{30, 0}, {50, 0}, {50, 20}, {30, 20}};
    scene.clear(kBlack);
    HoFrameRect rect;
    // Each draw needs this call first, because it chooses the frame. Two frames share 100 units,
    // so 10 falls in the red one and 60 in the green one.
    image.getFrameRect(10, rect);
    image.draw(nullptr, 1.0f, source, left);
    image.getFrameRect(60, rect);
    image.draw(nullptr, 1.0f, source, right);
    flush();
    EXPECT_EQ(scene.pixel(10, 10), kRed);
    EXPECT_EQ(scene.pixel(40, 10), kGreen);
    // This point lies in the gap between the two quads, 20 to 30, and shows that neither draw
    // reached beyond its own corners.
    EXPECT_EQ(scene.pixel(25, 10), kBlack);
    image.unlockResources();
}

} // namespace
