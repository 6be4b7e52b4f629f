/*
 * Checks the rules for resource names: case folding and comparison, cleaning up a requested name,
 * listing a folder and spotting names that lead out of an archive. The last two run through tables
 * of names with the expected answer.
 */
#include "Engine/Archive/KResourceNames.h"

#include <gtest/gtest.h>

#include <string>

namespace {

TEST(KResourceNames, FoldingAndComparison)
{
    EXPECT_EQ(foldResourceName("Data/Scenes/ROOM.scene"), "data/scenes/room.scene");
    EXPECT_EQ(foldResourceName("\xC3\x84pfel"), "\xC3\x84pfel"); // only ASCII letters fold
    EXPECT_TRUE(resourceNamesEqual("A/b.PNG", "a/B.png"));
    EXPECT_FALSE(resourceNamesEqual("a/b.png", "a/b.pn"));
    // The two codes, 0x5B and 0x7B, differ by 0x20 just as the two cases of a letter do, so
    // folding by that bit alone would make them equal.
    EXPECT_FALSE(resourceNamesEqual("a[", "a{")); // '[' and '{' are not letters
}

TEST(KResourceNames, RequestedNames)
{
    EXPECT_EQ(requestedResourceName("data\\scenes\\a.png", 259), "data/scenes/a.png");
    EXPECT_EQ(requestedResourceName(std::string(300, 'x').c_str(), 259), std::string(259, 'x'));
    EXPECT_EQ(requestedResourceName(nullptr, 259), "");
}

TEST(KResourceNames, ListingRule)
{
    struct Case {
        const char* folder;
        const char* name;
        const char* rest; // null: not listed
    };
    // The rest is what follows the folder and its slashes. A name is listed when the rest is not
    // empty and has no slash except one at its end: "Sub/" is listed, "sub/b.txt" is not.
    const Case cases[] = {
        {"data", "data/a.txt", "a.txt"},
        {"data/", "data/a.txt", "a.txt"},
        {"DATA/", "data/Sub/", "Sub/"},
        {"data/", "data/sub/b.txt", nullptr},
        {"data/", "data/", nullptr},
        {"data", "data", nullptr},
        {"data", "database.txt", nullptr},
        {"data", "data//a.txt", "a.txt"},
        {"", "top.txt", "top.txt"},
        {"", "data/", "data/"},
        {"", "data/a.txt", nullptr},
        {"data/sub", "data/a.txt", nullptr},
        {"data/sub/", "data/sub//", nullptr},
    };
    for (const Case& c : cases) {
        std::string_view rest;
        const bool listed = resourceListedName(c.folder, c.name, &rest);
        EXPECT_EQ(listed, c.rest != nullptr) << c.folder << " | " << c.name;
        if (listed && c.rest) {
            EXPECT_EQ(rest, c.rest) << c.folder << " | " << c.name;
        }
    }
}

TEST(KResourceNames, NamesThatLeaveTheirArchive)
{
    // A ".." counts when it is a whole part between slashes or backslashes, so "data/.." leaves
    // and "..data" does not. A colon counts as the second character, but not in "data/a:b".
    const struct {
        const char* name;
        bool leaves;
    } cases[] = {
        {"data/x.png", false},  {"data/..x/y", false},   {"..data", false},    {"./data/x", false},
        {"", false},            {"data/a:b", false},     {"../x", true},       {"..", true},
        {"data/../../x", true}, {"data\\..\\x", true},   {"/etc/hosts", true}, {"\\share\\x", true},
        {"C:/game/x", true},    {"c:x", true},           {"data/..", true},
    };
    for (const auto& c : cases)
        EXPECT_EQ(resourceNameLeavesArchive(c.name), c.leaves) << c.name;
}

} // namespace
