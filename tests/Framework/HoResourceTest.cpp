/*
 * Tests how a resource decides whether to load, from its reload mode and the time of its file. A
 * table takes one resource at a time through four steps; a step may write or remove the file in a
 * temporary folder, then calls loadIfChanged and compares the total of loads. Two more tests look
 * at the stored time and at what init resets. Names are interned first, because init keeps the
 * pointer it is given.
 */
#include "Framework/HoResource.h"

#include <filesystem>
#include <string>

#include <gtest/gtest.h>

#include "DataFolderSupport.h"
#include "Framework/HoStringTable.h"

namespace {

using testsupport::ScopedDataFolder;

class ModeResource : public HoResource {
public:
    explicit ModeResource(int32_t reloadMode) : mode(reloadMode) {}
    int32_t getReloadMode() override { return mode; }
    void load() override { ++loads; }
    void unload() override {}
    int32_t mode;
    int loads = 0;
};

// One step of a load decision: what happens to the file before it, and what
// the decision does.
struct DecisionStep {
    const char* what;
    int fileTime; // seconds after the fixed moment; -1: the file is removed; -2: left as it is
    int loadsAfter;
};

struct DecisionCase {
    const char* name;
    int32_t mode;
    bool fileAtStart;
    DecisionStep steps[4];
};

// In the last case both times start at 0, so the missing file loads nothing. Creating it at 3
// loads, and so does going back to 1: a different time is enough, it need not be newer. In the
// case before, removal turns the time into 0, which differs from the stored one.
const DecisionCase kCases[] = {
    {"never", kReloadNever, true,
     {{"first", -2, 0}, {"touched", 5, 0}, {"again", -2, 0}, {"removed", -1, 0}}},
    {"always", kReloadAlways, false,
     {{"missing file", -2, 1}, {"again", -2, 2}, {"created", 5, 3}, {"again", -2, 4}}},
    {"when changed", kReloadWhenChanged, true,
     {{"first", -2, 1}, {"same time", -2, 1}, {"touched", 7, 2}, {"removed", -1, 3}}},
    {"when changed, missing at first", kReloadWhenChanged, false,
     {{"missing: time 0 as stored", -2, 0}, {"created", 3, 1}, {"same time", -2, 1}, {"older time", 1, 2}}},
};

TEST(HoResourceTest, LoadDecisionFollowsTheReloadModeAndFileTime)
{
    for (const DecisionCase& c : kCases) {
        SCOPED_TRACE(c.name);
        ScopedDataFolder folder;
        if (c.fileAtStart)
            folder.write("data/r.png", "x", 0);
        ModeResource resource(c.mode);
        resource.init(gameStringTable().internString(folder.data("data/r.png").c_str()), kResourceTexture);
        for (const DecisionStep& step : c.steps) {
            SCOPED_TRACE(step.what);
            if (step.fileTime == -1)
                std::filesystem::remove(folder.file("data/r.png"));
            else if (step.fileTime >= 0)
                folder.write("data/r.png", "changed", step.fileTime);
            // The result is the mode whether or not a load took place, so the counter has to show
            // the decision.
            EXPECT_EQ(resource.loadIfChanged(nullptr), c.mode);
            EXPECT_EQ(resource.loads, step.loadsAfter);
        }
    }
}

TEST(HoResourceTest, StoresTheTimeOfTheFileItRead)
{
    ScopedDataFolder folder;
    folder.write("data/t.png", "x", 42);
    ModeResource resource(kReloadWhenChanged);
    resource.init(gameStringTable().internString(folder.data("data/t.png").c_str()), kResourceTexture);
    resource.loadIfChanged(nullptr);
    // The folder adds the 42 seconds to its fixed moment, 1600000000.
    EXPECT_EQ(resource.storedTime(), 1600000000 + 42);
}

TEST(HoResourceTest, InitStartsClean)
{
    ModeResource resource(kReloadAlways);
    const char* name = gameStringTable().internString("data/init.png");
    resource.init(name, kResourceFont);
    // Set between the two inits, so the second one has something to reset.
    resource.setStoredTime(9);
    resource.init(name, kResourceFont);
    EXPECT_EQ(resource.name(), name);
    EXPECT_EQ(resource.path(), name);
    EXPECT_EQ(resource.type(), kResourceFont);
    EXPECT_EQ(resource.referenceCount(), 0);
    EXPECT_EQ(resource.storedTime(), 0);
}

} // namespace
