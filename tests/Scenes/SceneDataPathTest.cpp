/*
 * Runs two path functions over tables: one accepts or refuses a path as it stands, the other joins
 * a relative path to a folder and says whether that worked. Slash and backslash count alike in
 * both.
 */
#include <string>

#include <gtest/gtest.h>

#include "Scenes/SceneDataPath.h"

namespace {

TEST(SceneDataPathTest, PathsStayInsideTheDataFolder)
{
    struct Case {
        const char* path;
        bool allowed;
    };
    // A ".." counts only as a whole path part: "data/..hidden/x.png" passes, while
    // "data/scenes/../x.png" is refused although it would end below data.
    const Case cases[] = {
        {"data/scenes/office/lamp.png", true},
        {"data/scenes/../x.png", false},
        {"..", false},
        {"/etc/passwd", false},
        {"\\windows\\x", false},
        {"c:/x.png", false},
        {"", false},
        {"data\\scenes\\..\\..\\x", false},
        {"data/..hidden/x.png", true},
    };
    for (const Case& c : cases)
        EXPECT_EQ(isSceneDataPathAllowed(c.path), c.allowed) << c.path;
}

TEST(SceneDataPathTest, JoinsRemoveOneFolderPerParentStep)
{
    struct Case {
        const char* folder;
        const char* relative;
        bool ok;
        const char* joined;
    };
    // "data" has one folder to give up, so one step up leaves "x" and a second step fails.
    const Case cases[] = {
        {"data/scenes/office", "sub/extra.scene", true, "data/scenes/office/sub/extra.scene"},
        {"data/scenes/office", "../hall/hall.scene", true, "data/scenes/hall/hall.scene"},
        {"data/scenes/office", "./a/./b", true, "data/scenes/office/a/b"},
        {"data/scenes", "../../../etc/passwd", false, ""},
        {"data", "../x", true, "x"},
        {"data", "../../x", false, ""},
        {"data/scenes", "/etc/passwd", false, ""},
        {"data\\scenes", "a\\b", true, "data/scenes/a/b"},
    };
    for (const Case& c : cases) {
        // The marker shows that a refused join leaves the output alone rather than emptying it.
        std::string out = "untouched";
        EXPECT_EQ(joinSceneDataPath(c.folder, c.relative, out), c.ok) << c.folder << " + " << c.relative;
        EXPECT_EQ(out, c.ok ? std::string(c.joined) : std::string("untouched"));
    }
}

} // namespace
