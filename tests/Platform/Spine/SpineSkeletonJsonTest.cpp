/*
 * Reads skeleton exports and checks the resulting data, the mapping of attachments onto atlas
 * regions, and two levels of failure. Broken structure, such as an unknown parent bone, makes the
 * read return null with a message in error(). A bad attachment or deform key is dropped with a
 * warning while the rest of the skeleton loads. The tests read through readExact, and those that
 * need texture coordinates pass the fixture atlas to the reader first.
 */
#include <gtest/gtest.h>

#include <cstring>
#include <memory>
#include <string>
#include <vector>

#include "Platform/Spine/SpineSkeletonJson.h"
#include "SpineFixtures.h"

using namespace platform::spine;

namespace {

// Returns null if the fixture fails to parse, and the message is lost. Attachments point to the
// atlas's pages, so callers keep the atlas in a local declared before the reader and the data.
std::unique_ptr<Atlas> fixtureAtlas()
{
    std::string error;
    return Atlas::read(spinefixtures::kAtlas, std::strlen(spinefixtures::kAtlas), "", nullptr, error);
}

// The text block is freed on return, so the data must not refer back to it. The reader is passed
// by reference to let the caller ask for error() afterwards.
std::unique_ptr<SkeletonData> readExact(SkeletonJson& json, const std::string& text)
{
    std::vector<char> block(text.begin(), text.end());
    return json.read(block.data(), block.size());
}

} // namespace

TEST(SpineSkeletonJson, ReadsBonesSlotsSkinsEventsAndAnimations)
{
    auto atlas = fixtureAtlas();
    SkeletonJson json(atlas.get());
    auto data = readExact(json, spinefixtures::kAnimated);
    ASSERT_TRUE(data) << json.error();
    EXPECT_TRUE(data->warnings.empty());
    ASSERT_EQ(data->slots.size(), 3u);
    EXPECT_EQ(data->slots[0].attachmentName, "box");
    // Skins and animations keep the file's order.
    ASSERT_EQ(data->skins.size(), 2u);
    EXPECT_EQ(data->skins[0]->name, "red");
    // The default skin is found by its name, although it is listed second.
    EXPECT_EQ(data->defaultSkin, data->skins[1].get());
    ASSERT_EQ(data->animations.size(), 2u);
    EXPECT_EQ(data->animations[0]->name, "walk");
    // A duration is the time of the last key: 1 for walk and 0.5 for jump.
    EXPECT_FLOAT_EQ(data->findAnimation("walk")->duration, 1);
    EXPECT_FLOAT_EQ(data->findAnimation("jump")->duration, 0.5f);
    const EventData* land = data->findEvent("land");
    ASSERT_NE(land, nullptr);
    EXPECT_EQ(land->intValue, 7);
    EXPECT_EQ(land->stringValue, "dust");
    EXPECT_FLOAT_EQ(data->findEvent("step")->floatValue, 1.5f);

    // The cast relies on the fixture making this a region; the type tag is checked just below,
    // before any region field is read.
    auto* red = static_cast<const RegionAttachment*>(data->skins[0]->find(0, "box"));
    ASSERT_NE(red, nullptr);
    EXPECT_EQ(red->type, AttachmentType::Region);
    // The red skin's colour is ff0000ff, so its green part is zero.
    EXPECT_FLOAT_EQ(red->g, 0);
}

TEST(SpineSkeletonJson, MapsAttachmentsOntoTheAtlas)
{
    auto atlas = fixtureAtlas();
    SkeletonJson json(atlas.get());
    auto data = readExact(json, spinefixtures::kOneBone);
    ASSERT_TRUE(data) << json.error();
    auto* head = static_cast<const RegionAttachment*>(data->defaultSkin->find(0, "head"));
    ASSERT_NE(head, nullptr);
    // The attachment points at the atlas's own page and not at a copy.
    EXPECT_EQ(head->page, &atlas->pages()[0]);
    // The trimmed picture covers (-8, -4) to (8, 4) of the 20 × 10 box.
    const float corners[8] = {-8, -4, -8, 4, 8, 4, 8, -4};
    // Corners run bottom-left, top-left, top-right, bottom-right. Atlas v grows downwards, so the
    // bottom corners have 0.25 and the top ones 0. For the positions, the left edge is -10 + 2 =
    // -8 and the bottom is -5 + 1 = -4.
    const float uvs[8] = {0, 0.25f, 0, 0, 0.25f, 0, 0.25f, 0.25f};
    for (int i = 0; i < 8; ++i) {
        EXPECT_FLOAT_EQ(head->offset[i], corners[i]) << i;
        EXPECT_FLOAT_EQ(head->uvs[i], uvs[i]) << i;
    }
    // The slot colour is ff800080, whose second byte is 80 in hexadecimal, or 128.
    EXPECT_FLOAT_EQ(data->slots[0].g, 128 / 255.0f);

    auto meshes = readExact(json, spinefixtures::kMeshes);
    ASSERT_TRUE(meshes) << json.error();
    auto* mesh = static_cast<const MeshAttachment*>(meshes->defaultSkin->find(0, "arm"));
    ASSERT_NE(mesh, nullptr);
    // The turned region: u along the picture's y, v back along its x.
    EXPECT_EQ(mesh->uvs, (std::vector<float>{0.5f, 0.25f, 0.5f, 0, 0.75f, 0.25f}));
    auto* skinned = static_cast<const SkinnedMeshAttachment*>(meshes->defaultSkin->find(1, "weighted"));
    ASSERT_NE(skinned, nullptr);
    // A flat list with, for each vertex, a bone count and then that many bone indices: (1: 2), (2:
    // 2, 3), (1: 3).
    EXPECT_EQ(skinned->bones, (std::vector<int>{1, 2, 2, 2, 3, 1, 3}));
    // A skinned mesh deforms per influence, not per vertex: 1 + 2 + 1 influences with two
    // coordinates each make 8.
    EXPECT_EQ(skinned->deformLength(), 8);
}

TEST(SpineSkeletonJson, DropsMalformedAttachmentsAndKeepsTheRest)
{
    struct Case {
        const char* attachment;
        const char* reason;
    };
    // Each attachment breaks one rule, and the reason is a piece of the expected warning. With
    // three vertices the highest valid triangle index is 2. In the skinned cases the vertex list
    // is a stream of counts and influences, so a count can run past the end, the stream can stop
    // before the last vertex, or values can be left over.
    const Case cases[] = {
        {R"({"type": "mesh", "uvs": [0,0, 1,0, 0,1], "triangles": [0,1,3], "vertices": [0,0, 1,0, 0,1]})", "out of range"},
        {R"({"type": "mesh", "uvs": [0,0, 1,0, 0,1], "triangles": [0,1,-1], "vertices": [0,0, 1,0, 0,1]})", "out of range"},
        {R"({"type": "mesh", "uvs": [0,0, 1,0, 0,1], "triangles": [0,1,1.5], "vertices": [0,0, 1,0, 0,1]})", "out of range"},
        {R"({"type": "mesh", "uvs": [0,0, 1,0, 0,1], "triangles": [0,1], "vertices": [0,0, 1,0, 0,1]})", "triangle list"},
        {R"({"type": "mesh", "uvs": [0,0, 1,0, 0,1], "triangles": [0,1,2], "vertices": [0,0, 1,0]})", "vertex count"},
        {R"({"type": "mesh", "uvs": [0,0, 1], "triangles": [], "vertices": [0,0, 1]})", "uvs"},
        {R"({"type": "mesh", "uvs": [0,0, 1,0, 0,1], "triangles": [0,1,2], "vertices": [0,0, 1,0, 0,1], "hull": 9})", "hull"},
        {R"({"type": "skinnedmesh", "uvs": [0,0], "triangles": [], "vertices": [1, 5,0,0,1]})", "bone index"},
        {R"({"type": "skinnedmesh", "uvs": [0,0], "triangles": [], "vertices": [3, 0,0,0,1]})", "bone count"},
        {R"({"type": "skinnedmesh", "uvs": [0,0, 1,1], "triangles": [], "vertices": [1, 0,0,0,1]})", "bone count"},
        {R"({"type": "skinnedmesh", "uvs": [0,0], "triangles": [], "vertices": [1, 0,0,0,1, 7]})", "longer"},
        {R"({"type": "boundingbox", "vertices": [1, 2, 3]})", "vertex list"},
        {R"({"type": "region", "path": "missing"})", "region not found"},
        {R"({"type": "curve"})", "unknown type"},
    };
    auto atlas = fixtureAtlas();
    SkeletonJson json(atlas.get());
    for (const Case& c : cases) {
        // The bad attachment comes before a good one in the same slot, so the reader has to carry
        // on after dropping it.
        std::string text = std::string(R"({"bones": [{"name": "root"}], "slots": [{"name": "s", "bone": "root"}],
            "skins": {"default": {"s": {"bad": )") + c.attachment + R"(, "good": {"path": "head"}}}}})";
        auto data = readExact(json, text);
        ASSERT_TRUE(data) << c.attachment << ": " << json.error();
        EXPECT_EQ(data->defaultSkin->find(0, "bad"), nullptr) << c.attachment;
        EXPECT_NE(data->defaultSkin->find(0, "good"), nullptr) << c.attachment;
        // Exactly one warning shows that the fault is reported once and spoils nothing else.
        ASSERT_EQ(data->warnings.size(), 1u) << c.attachment;
        EXPECT_NE(data->warnings[0].find(c.reason), std::string::npos) << data->warnings[0];
    }
}

TEST(SpineSkeletonJson, DropsDeformKeysOutsideTheMesh)
{
    std::string text = spinefixtures::kMeshes;
    // The 11 is the length of the replaced text. The mesh has three vertices, so six floats; two
    // values from offset 2 fit, but from offset 5 they would end at 7.
    text.replace(text.find("\"offset\": 2"), 11, "\"offset\": 5");
    SkeletonJson json(nullptr);
    auto data = readExact(json, text);
    ASSERT_TRUE(data) << json.error();
    // One bad key drops the whole timeline, including its valid first key, but the animation
    // itself remains.
    EXPECT_TRUE(data->findAnimation("bend")->timelines.empty());
    ASSERT_EQ(data->warnings.size(), 1u);
    EXPECT_NE(data->warnings[0].find("out of range"), std::string::npos);
}

TEST(SpineSkeletonJson, BadStructureFailsTheRead)
{
    struct Case {
        const char* text;
        const char* error;
    };
    // The two roots in the constraint case both exist, so only their lack of a parent and child
    // relation can fail it.
    const Case cases[] = {
        {"{\"bones\": [", "Invalid JSON"},
        {"[1, 2]", "not a JSON object"},
        {R"({"bones": [{"name": "a", "parent": "nobody"}]})", "Parent bone not found: nobody"},
        {R"({"bones": [{"x": 1}]})", "no name"},
        {R"({"bones": [{"name": "a"}], "slots": [{"name": "s", "bone": "b"}]})", "Slot bone not found: b"},
        {R"({"bones": [{"name": "a"}, {"name": "b"}], "ik": [{"name": "k", "bones": ["a", "b"], "target": "a"}]})",
         "not parent and child"},
        {R"({"bones": [{"name": "a"}], "ik": [{"name": "k", "bones": ["a"], "target": "z"}]})", "Target bone not found: z"},
    };
    // One reader serves all the cases, so each failure has to replace the message of the one
    // before.
    SkeletonJson json(nullptr);
    for (const Case& c : cases) {
        EXPECT_FALSE(readExact(json, c.text)) << c.text;
        EXPECT_NE(json.error().find(c.error), std::string::npos) << json.error();
    }
}

TEST(SpineSkeletonJson, EveryTruncationOfAFileIsRefusedSafely)
{
    const std::string full = spinefixtures::kAnimated;
    auto atlas = fixtureAtlas();
    SkeletonJson json(atlas.get());
    // The last character is the closing brace of the outer object, so no shorter prefix is
    // complete. The lengths start at zero, which covers empty input.
    for (std::size_t n = 0; n < full.size(); ++n)
        EXPECT_FALSE(readExact(json, full.substr(0, n))) << n;
    // The full text still loads after all the failures, so a refused read leaves nothing behind
    // that spoils the next.
    EXPECT_TRUE(readExact(json, full));
}

TEST(SpineSkeletonJson, ReadsFilesThroughTheHook)
{
    SkeletonJson json(nullptr);
    // A hook that returns false means the file could not be read, and the message then names the
    // path.
    Atlas::ReadFile none = [](const std::string&, std::vector<char>&) { return false; };
    EXPECT_FALSE(json.readFile("data/hero.json", none));
    EXPECT_EQ(json.error(), "Unable to read skeleton file: data/hero.json");
    // This hook ignores the path and always supplies the same text.
    Atlas::ReadFile one = [](const std::string&, std::vector<char>& out) {
        std::string text = spinefixtures::kIk;
        out.assign(text.begin(), text.end());
        return true;
    };
    // The same reader is used again after its failed read.
    auto data = json.readFile("data/ik.json", one);
    ASSERT_TRUE(data) << json.error();
    EXPECT_EQ(data->ikConstraints.size(), 1u);
}
