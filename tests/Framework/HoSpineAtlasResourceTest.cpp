/*
 * Checks that a Spine atlas resource loads with its first reference, empties with its last, and
 * stays empty or partly usable when its files are bad. Each test writes files into its own
 * ScopedDataFolder through data.file, then asks a fresh HoResourceManager for the same place
 * through data.data, by a base path without an extension. Getting the resource reads nothing;
 * retain triggers the load and release undoes it, so what it holds is inspected between the two.
 */
#include "Framework/HoSpineAtlasResource.h"

#include <string>

#include <gtest/gtest.h>

#include "DataFolderSupport.h"
#include "Engine/System/KLog.h"
#include "Engine/System/LogSupport.h"
#include "Framework/HoResourceManager.h"
#include "Framework/HoTexture.h"
#include "Scenes/Spine/SpineTestSupport.h"

using testsupport::ScopedDataFolder;

namespace {

using testsupport::logHolds;

TEST(HoSpineAtlasResourceTest, LoadsAtItsFirstReferenceAndIsSharedByName)
{
    ScopedDataFolder data;
    ASSERT_TRUE(spinetest::writePuppet(data.file("puppet"), "puppet"));
    HoResourceManager manager;
    const std::string base = data.data("puppet/puppet");

    HoSpineAtlasResource* resource = manager.getSpineAtlas(base.c_str());
    ASSERT_NE(resource, nullptr);
    EXPECT_EQ(resource->type(), kResourceSpineAtlas);
    EXPECT_EQ(manager.getSpineAtlas(base.c_str()), resource);
    EXPECT_EQ(resource->skeletonData(), nullptr); // nothing loaded before the first reference

    manager.retain(resource);
    ASSERT_NE(resource->atlas(), nullptr);
    ASSERT_NE(resource->skeletonData(), nullptr);
    EXPECT_EQ(resource->skeletonData()->animations.size(), 2u);
    // The page's texture is the manager's plain texture of the page picture,
    // not retained by the resource.
    ASSERT_EQ(resource->atlas()->pages().size(), 1u);
    HoTexture* page = manager.getTexture(data.data("puppet/puppet.png").c_str(), 0, true);
    EXPECT_EQ(resource->atlas()->pages()[0].rendererObject, page);
    EXPECT_EQ(page->referenceCount(), 0);

    // This drops the only reference taken above, so the contents go while the resource object
    // itself can still be queried.
    manager.release(resource);
    EXPECT_EQ(resource->atlas(), nullptr);
    EXPECT_EQ(resource->skeletonData(), nullptr);
}

TEST(HoSpineAtlasResourceTest, AHalfResolutionAtlasStandsInForAMissingOne)
{
    ScopedDataFolder data;
    ASSERT_TRUE(spinetest::writePuppet(data.file("puppet"), "puppet"));
    // Only the atlas is renamed and the requested base path stays the same, so a loaded atlas can
    // come only from the 0.5 file.
    std::filesystem::rename(data.file("puppet/puppet.atlas"), data.file("puppet/puppet0.5.atlas"));
    HoResourceManager manager;
    HoSpineAtlasResource* resource = manager.getSpineAtlas(data.data("puppet/puppet").c_str());
    manager.retain(resource);
    EXPECT_NE(resource->atlas(), nullptr);
    EXPECT_NE(resource->skeletonData(), nullptr);
    manager.release(resource);
}

TEST(HoSpineAtlasResourceTest, BadFilesLeaveItEmptyWithALogLine)
{
    // A mesh whose triangle names a vertex it does not have.
    std::string badMesh = spinetest::kSkeleton;
    // Must match the text in kSkeleton exactly: if find returned npos, replace would throw
    // std::out_of_range.
    const std::string small = R"("small": { "path": "hand", "width": 4, "height": 4 })";
    badMesh.replace(badMesh.find(small), small.size(),
                    R"("small": { "type": "mesh", "path": "hand", "uvs": [0,0, 1,0, 0,1],
                                  "triangles": [0,1,7], "vertices": [0,0, 4,0, 0,4], "hull": 3 })");
    struct Case {
        const char* name;
        const char* atlas; // null: no atlas file
        std::string skeleton; // empty: no skeleton file
        // Expected for atlas and skeleton data alike: a good atlas beside an unreadable skeleton
        // still leaves both null.
        bool loaded;
        const char* logged; // null: no line about Spine
    };
    // The last case differs from the others: its three vertices allow indices 0 to 2, so index 7
    // is logged under the attachment's name, yet the skeleton still loads.
    const Case cases[] = {
        {"no atlas", nullptr, spinetest::kSkeleton, false, nullptr},
        {"broken atlas", "page.png\nsize: wide, tall\n", spinetest::kSkeleton, false, "cannot be read: Bad value"},
        {"no skeleton file", spinetest::kAtlas, "", false, "Unable to read skeleton file: "},
        {"skeleton not JSON", spinetest::kAtlas, "{ \"bones\": [", false, "Error parsing animation: "},
        {"mesh past its vertices", spinetest::kAtlas, badMesh, true, "small"},
    };
    for (const Case& c : cases) {
        ScopedDataFolder data;
        // The log outlives each case; a line left from an earlier one could satisfy logHolds or
        // fail the checks for silence.
        logReset();
        std::filesystem::create_directories(data.file("p"));
        if (c.atlas != nullptr)
            testsupport::writeFile(data.file("p/p.atlas"), c.atlas);
        if (!c.skeleton.empty())
            testsupport::writeFile(data.file("p/p.json"), c.skeleton);
        HoResourceManager manager;
        HoSpineAtlasResource* resource = manager.getSpineAtlas(data.data("p/p").c_str());
        manager.retain(resource);
        EXPECT_EQ(resource->skeletonData() != nullptr, c.loaded) << c.name;
        EXPECT_EQ(resource->atlas() != nullptr, c.loaded) << c.name;
        if (c.logged != nullptr) {
            EXPECT_TRUE(logHolds(c.logged)) << c.name << "\n" << logEarlyBuffer();
            // A parse error may come without the "Spine: " prefix, but then it has to name the
            // skeleton file.
            EXPECT_TRUE(logHolds("Spine: ") || logHolds("Error parsing animation: " + data.data("p/p.json")))
                << c.name;
        } else {
            EXPECT_FALSE(logHolds("Spine")) << c.name << "\n" << logEarlyBuffer();
            EXPECT_FALSE(logHolds("Error parsing")) << c.name;
        }
        manager.release(resource);
    }
    logReset();
}

} // namespace
