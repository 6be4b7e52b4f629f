#include "Saves/HoSaveWriter.h"

#include <gtest/gtest.h>

#include <future>

#include "Engine/System/KLog.h"
#include "Platform/System/PlatformSaveFiles.h"
#include "Saves/SaveZipFile.h"
#include "TestSupport.h"

using Step = platform::FaultInjectingSaveFiles::Step;

namespace {

struct InjectedFiles {
    platform::FaultInjectingSaveFiles files;
    InjectedFiles() { platform::setSaveFiles(&files); }
    ~InjectedFiles() { platform::setSaveFiles(nullptr); }
};

std::string zipText(const std::string& path)
{
    std::string text;
    EXPECT_TRUE(readSaveZip(path, text)) << path;
    return text;
}

// Holds every write until released, so a test can look at a file being written.
class GatedFiles : public platform::FaultInjectingSaveFiles {
public:
    std::promise<void> entered;
    std::promise<void> release;
    bool write(File* file, const void* data, std::size_t size) override
    {
        entered.set_value();
        release.get_future().wait();
        return FaultInjectingSaveFiles::write(file, data, size);
    }
};

} // namespace

TEST(HoSaveWriterTest, NewestFileFirstAndRepeatedPathsMerged)
{
    testsupport::TempDir folder;
    auto path = [&](const char* name) { return (folder / name).string(); };
    InjectedFiles injected;
    HoSaveWriter writer;
    writer.pause();
    writer.enqueue(path("a.sav"), "<a/>\n", nullptr);
    writer.enqueue(path("b.sav"), "<b/>\n", &folder);
    writer.enqueue(path("c.sav"), "<c/>\n", nullptr);
    writer.enqueue(path("a.sav"), "<a2/>\n", &folder); // keeps its place and owner
    EXPECT_EQ(writer.queuedCount(), 3u);
    // A loader reads the queued text, not the disk.
    EXPECT_EQ(writer.textForLoad(path("a.sav"), "a").value_or(""), "<a2/>\n");
    EXPECT_FALSE(writer.textForLoad(path("d.sav"), "d").has_value());

    writer.resume();
    writer.waitUntilIdle();
    EXPECT_EQ(injected.files.renames(), path("c.sav") + ".tmp>" + path("c.sav") + "\n" + path("b.sav") + ".tmp>" +
                                            path("b.sav") + "\n" + path("a.sav") + ".tmp>" + path("a.sav") + "\n");
    EXPECT_EQ(zipText(path("a.sav")), "<a2/>\n");
    if (testsupport::haveTool("unzip")) {
        for (const char* name : {"a.sav", "b.sav", "c.sav"})
            EXPECT_EQ(testsupport::runCommand("unzip -tq " + testsupport::shellQuote(path(name))), 0) << name;
    }
}

TEST(HoSaveWriterTest, EndingTheWriterWritesEverythingQueued)
{
    testsupport::TempDir folder;
    {
        HoSaveWriter writer;
        for (int i = 0; i < 20; ++i)
            writer.enqueue((folder / (std::to_string(i) + ".sav")).string(), "<x/>\n", nullptr);
    }
    for (int i = 0; i < 20; ++i)
        EXPECT_TRUE(std::filesystem::exists(folder / (std::to_string(i) + ".sav"))) << i;
}

TEST(HoSaveWriterTest, LoaderWaitsWhileItsFileIsWritten)
{
    testsupport::TempDir folder;
    std::string path = (folder / "hall.sav").string();
    GatedFiles gated;
    platform::setSaveFiles(&gated);
    int scene = 0;
    HoSaveWriter writer;
    writer.enqueue(path, "<Scene/>\n", &scene);
    gated.entered.get_future().wait();
    EXPECT_TRUE(writer.isWriting(&scene));
    EXPECT_FALSE(writer.isWriting(nullptr));
    logReset();
    auto loading = std::async(std::launch::async, [&] { return writer.textForLoad(path, "hall"); });
    EXPECT_EQ(loading.wait_for(std::chrono::milliseconds(50)), std::future_status::timeout);
    gated.release.set_value();
    EXPECT_FALSE(loading.get().has_value()); // written: read the disk
    EXPECT_FALSE(writer.isWriting(&scene));
    EXPECT_NE(logEarlyBuffer().find("Tryed loading while saving: hall"), std::string::npos);
    EXPECT_EQ(zipText(path), "<Scene/>\n");
    writer.waitUntilIdle();
    platform::setSaveFiles(nullptr);
    logReset();
}

TEST(HoSaveWriterTest, AFailedWriteKeepsThePreviousFile)
{
    const Step steps[] = {Step::kCreate, Step::kWrite, Step::kFlush, Step::kSync, Step::kClose, Step::kRename};
    for (Step step : steps) {
        SCOPED_TRACE(static_cast<int>(step));
        testsupport::TempDir folder;
        std::string path = (folder / "global.sav").string();
        ASSERT_TRUE(writeSaveZip(path, "<old/>\n"));
        InjectedFiles injected;
        injected.files.failAt(step, 1);
        {
            HoSaveWriter writer;
            writer.enqueue(path, "<new/>\n", nullptr);
        }
        EXPECT_EQ(zipText(path), "<old/>\n");
    }
    logReset();
}
