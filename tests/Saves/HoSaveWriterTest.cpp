#include "Saves/HoSaveWriter.h"

#include <gtest/gtest.h>

#include <future>
#include <optional>

#include "Engine/System/KLog.h"
#include "Platform/System/PlatformSaveFiles.h"
#include "Saves/SaveFile.h"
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
    std::shared_future<void> released = release.get_future().share();
    bool write(File* file, const void* data, std::size_t size) override
    {
        if (!m_entered) {
            m_entered = true;
            entered.set_value();
        }
        released.wait();
        return FaultInjectingSaveFiles::write(file, data, size);
    }

private:
    bool m_entered = false;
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
    EXPECT_EQ(writer.textForLoad(path("a.sav")).value_or(""), "<a2/>\n");
    EXPECT_FALSE(writer.textForLoad(path("d.sav")).has_value());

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

// A loader never waits for the writer: the file being written is served from
// memory at once.
TEST(HoSaveWriterTest, LoaderTakesTheFileBeingWrittenWithoutWaiting)
{
    testsupport::TempDir folder;
    std::string path = (folder / "hall.sav").string();
    GatedFiles gated;
    platform::setSaveFiles(&gated);
    int scene = 0;
    HoSaveWriter writer;
    writer.enqueue(path, "<Scene/>\n", &scene);
    gated.entered.get_future().wait();
    EXPECT_EQ(writer.queuedCount(), 0u);
    EXPECT_TRUE(writer.holds(path));
    EXPECT_TRUE(writer.holdsUnder(folder.str()));
    EXPECT_FALSE(writer.holdsUnder(path.substr(0, path.size() - 4))); // "hall" is no folder of "hall.sav"
    auto loading = std::async(std::launch::async, [&] { return writer.textForLoad(path); });
    ASSERT_EQ(loading.wait_for(std::chrono::seconds(5)), std::future_status::ready);
    EXPECT_EQ(loading.get().value_or(""), "<Scene/>\n");
    EXPECT_LT(writer.longestCallerWait(), 1000);
    gated.release.set_value();
    writer.waitUntilIdle();
    EXPECT_FALSE(writer.holds(path));
    EXPECT_FALSE(writer.holdsUnder(folder.str()));
    EXPECT_FALSE(writer.textForLoad(path).has_value()); // written: read the disk
    EXPECT_EQ(zipText(path), "<Scene/>\n");
    platform::setSaveFiles(nullptr);
}

// Binary files go out in their forms: a saved game kept in turns with its
// backup, a plain file replaced whole.
TEST(HoSaveWriterTest, BinaryFormsAreWrittenInTurnsOrWhole)
{
    testsupport::TempDir folder;
    const std::string game = (folder / "profile_a_main.sav").string();
    const std::string list = (folder / "profiles.sav").string();
    HoSaveWriter writer;
    writer.enqueue(game, "first", nullptr, HoSaveForm::kRotatedBytes);
    writer.waitUntilIdle();
    writer.enqueue(game, "second", nullptr, HoSaveForm::kRotatedBytes);
    writer.enqueue(list, "list", nullptr, HoSaveForm::kPlainBytes);
    writer.waitUntilIdle();
    EXPECT_EQ(testsupport::readFile(game), "second");
    EXPECT_EQ(testsupport::readFile(folder / "profile_a_main.bak"), "first");
    EXPECT_EQ(testsupport::readFile(list), "list");
    EXPECT_FALSE(std::filesystem::exists(folder / "profiles.sav.tmp"));
}

// Binary contents whose source could not make them leave the file on disk
// as it is, so a load reads that file rather than an empty queued one.
TEST(HoSaveWriterTest, BinaryContentsThatCannotBeMadeLoadFromTheDisk)
{
    struct FailingSource : HoSaveSource {
        std::string make() const override { return {}; }
    };
    testsupport::TempDir folder;
    const std::string game = (folder / "profile_a_main.sav").string();
    HoSaveWriter writer;
    writer.enqueue(game, "kept", nullptr, HoSaveForm::kRotatedBytes);
    writer.waitUntilIdle();
    writer.pause();
    writer.enqueue(game, std::make_shared<FailingSource>(), nullptr, HoSaveForm::kRotatedBytes);
    EXPECT_EQ(writer.textForLoad(game), std::nullopt);
    writer.resume();
    writer.waitUntilIdle();
    EXPECT_EQ(testsupport::readFile(game), "kept");
    EXPECT_EQ(writer.textForLoad(game), std::nullopt);
}

// What a caller removes stays removed: queued files under it are dropped, and
// one being written at that moment is removed again once written, through
// the save files' door.
TEST(HoSaveWriterTest, DiscardedFilesNeverComeBack)
{
    testsupport::TempDir folder;
    const std::string kept = (folder / "kept.sav").string();
    const std::string profile = (folder / "profile_a_main").string();
    std::filesystem::create_directories(profile);
    std::filesystem::create_directories(profile + "x");
    GatedFiles gated;
    platform::setSaveFiles(&gated);
    {
        HoSaveWriter writer;
        writer.enqueue(profile + "/global.sav", "<g/>\n", nullptr);
        gated.entered.get_future().wait();
        writer.enqueue(profile + "/hall.sav", "<h/>\n", nullptr);
        writer.enqueue(profile + "x/global.sav", "<x/>\n", nullptr); // a neighbour, not under it
        writer.enqueue(kept, "<k/>\n", nullptr);
        writer.discard({profile});
        EXPECT_EQ(writer.queuedCount(), 2u);
        EXPECT_FALSE(writer.textForLoad(profile + "/global.sav").has_value());
        gated.release.set_value();
    }
    platform::setSaveFiles(nullptr);
    EXPECT_FALSE(std::filesystem::exists(profile));
    // Through the save files' door, as every step in the state folder.
    EXPECT_EQ(gated.calls(Step::kRemoveTree), 1);
    EXPECT_EQ(zipText(kept), "<k/>\n");
    EXPECT_EQ(zipText(profile + "x/global.sav"), "<x/>\n");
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

// A task runs on the writer's thread, paused or not, and waiting for the
// writer to be idle waits for it (a task that prepares memory for the next
// save is done once the writer is idle); without a thread it runs at once.
TEST(HoSaveWriterTest, TasksRunOnTheWriterThreadAndIdleWaitsForThem)
{
    HoSaveWriter writer;
    writer.pause();
    std::promise<std::thread::id> ran;
    std::atomic<bool> finished{false};
    writer.runOnThread([&] {
        ran.set_value(std::this_thread::get_id());
        std::this_thread::sleep_for(std::chrono::milliseconds(50));
        finished = true;
    });
    writer.waitUntilIdle();
    EXPECT_TRUE(finished);
    EXPECT_NE(ran.get_future().get(), std::this_thread::get_id());
    writer.resume();

    HoSaveWriter threadless(false);
    bool inline_ = false;
    threadless.runOnThread([&] { inline_ = true; });
    EXPECT_TRUE(inline_);
}

// A folder's save goes in place as one, together with the files of the
// folder that earlier saves left queued (merged by path: the newest
// contents), while files of other folders stay files of their own. While it
// is written, loaders take each of its files from memory.
TEST(HoSaveWriterTest, AFolderSaveGoesInPlaceAsOneWithTheFolderFilesStillQueued)
{
    testsupport::TempDir root;
    const std::string game = (root / "profile_a_main").string();
    const std::string list = (root / "profiles").string();
    GatedFiles gated;
    platform::setSaveFiles(&gated);
    HoSaveWriter writer;
    writer.pause();
    HoFolderSave first(game);
    first.add(game + "/global.sav", "<g1/>\n", nullptr);
    first.add(game + "/hall.sav", "<h1/>\n", &root);
    writer.enqueue(std::move(first));
    writer.enqueue(list + "/global.sav", "<list/>\n", nullptr);
    HoFolderSave second(game);
    second.add(game + "/global.sav", "<g2/>\n", nullptr);
    second.add(game + "/cellar.sav", "<c2/>\n", &root);
    second.add(list + "/other.sav", "<other/>\n", nullptr); // outside the folder: a file of its own
    writer.enqueue(std::move(second));
    EXPECT_EQ(writer.queuedCount(), 5u);
    writer.resume();
    gated.entered.get_future().wait();
    // The newest file was the one outside; then the list; then the game's
    // three files together.
    for (const char* name : {"/global.sav", "/hall.sav", "/cellar.sav"})
        EXPECT_TRUE(writer.holds(game + name)) << name;
    gated.release.set_value();
    writer.waitUntilIdle();
    platform::setSaveFiles(nullptr);
    const std::string renames = gated.renames();
    EXPECT_EQ(renames.find(game + "/save.commit.tmp>" + game + "/save.commit\n"),
              renames.rfind(game + "/save.commit.tmp>")) << renames;
    const size_t committed = renames.find(game + "/save.commit\n");
    ASSERT_NE(committed, std::string::npos) << renames;
    for (const char* name : {"/global.sav", "/hall.sav", "/cellar.sav"})
        EXPECT_GT(renames.find(game + name + ".tmp>" + game + name + "\n"), committed) << name;
    EXPECT_EQ(zipText(game + "/global.sav"), "<g2/>\n");
    EXPECT_EQ(zipText(game + "/hall.sav"), "<h1/>\n");
    EXPECT_EQ(zipText(game + "/cellar.sav"), "<c2/>\n");
    EXPECT_EQ(zipText(list + "/global.sav"), "<list/>\n");
    EXPECT_EQ(zipText(list + "/other.sav"), "<other/>\n");
    EXPECT_FALSE(std::filesystem::exists(game + "/save.commit"));
}

// A folder's save that does not reach the disk (the disk full at one of its
// files, a rename refused) is not lost to the next one: a later save of only
// what changed since goes in place together with it, so the folder holds
// the newest save whole, never the new global file beside a scene file two
// saves old. Meanwhile loaders read its files from memory; removing the
// folder forgets them.
TEST(HoSaveWriterTest, AFolderSaveThatDoesNotReachTheDiskGoesWithTheNext)
{
    const struct {
        const char* name;
        Step step;
        int nth; // of that step, within the failing save
        platform::SaveTrouble trouble;
    } cases[] = {
        {"the disk full at a file", Step::kWrite, 2, platform::SaveTrouble::kDiskFull},
        {"the rename over a file refused", Step::kRename, 3, platform::SaveTrouble::kNoRight},
    };
    for (const auto& test : cases) {
        SCOPED_TRACE(test.name);
        testsupport::TempDir root;
        const std::string game = (root / "profile_a_main").string();
        HoSaveWriter writer(false);
        auto save = [&](std::vector<std::pair<const char*, const char*>> files) {
            HoFolderSave folderSave(game);
            for (const auto& [name, text] : files)
                folderSave.add(game + "/" + name, text, nullptr);
            writer.enqueue(std::move(folderSave));
            while (writer.writeNext()) {
            }
        };
        save({{"global.sav", "<g1/>\n"}, {"hall.sav", "<h1/>\n"}, {"cellar.sav", "<c1/>\n"}});
        {
            InjectedFiles injected;
            injected.files.failAt(test.step, test.nth, test.trouble);
            save({{"global.sav", "<g2/>\n"}, {"hall.sav", "<h2/>\n"}});
        }
        EXPECT_EQ(writer.textForLoad(game + "/hall.sav"), std::optional<std::string>("<h2/>\n"));
        EXPECT_TRUE(writer.holdsUnder(game));
        save({{"global.sav", "<g3/>\n"}});
        EXPECT_EQ(zipText(game + "/global.sav"), "<g3/>\n");
        EXPECT_EQ(zipText(game + "/hall.sav"), "<h2/>\n");
        EXPECT_EQ(zipText(game + "/cellar.sav"), "<c1/>\n");
        EXPECT_FALSE(writer.holdsUnder(game)) << "written, nothing is kept";

        {
            InjectedFiles injected;
            injected.files.failAt(test.step, test.nth, test.trouble);
            save({{"global.sav", "<g4/>\n"}, {"cellar.sav", "<c4/>\n"}});
        }
        ASSERT_TRUE(writer.holds(game + "/cellar.sav"));
        writer.discard({game});
        EXPECT_FALSE(writer.holdsUnder(game));
        EXPECT_FALSE(writer.textForLoad(game + "/cellar.sav").has_value());
    }
    resetSaveTrouble();
    logReset();
}
