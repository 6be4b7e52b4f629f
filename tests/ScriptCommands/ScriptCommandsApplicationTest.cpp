/*
 * Runs the application-level script commands (quitting, links, content changes, exports,
 * screenshots) inside a live engine and checks what they leave behind: engine flags, reported
 * errors, recorded process calls, script variables and files on disk. Each test calls start()
 * first, because the helpers that run lines and read variables reach the script context through
 * the engine it creates. Content loads happen on a loader thread, so a test that needs the loaded
 * content waits for that thread and then collects the result itself. The start scene name and the
 * process spawner are global state, which is set up before and put back after each test.
 */
#include "ScriptCommands/ScriptCommandsApplication.h"

#include <algorithm>
#include <chrono>
#include <filesystem>
#include <map>
#include <memory>
#include <string>
#include <thread>
#include <vector>

#include <gtest/gtest.h>

#include "Content/HoContent.h"
#include "Engine/Archive/KResourceArchive.h"
#include "Engine/Image/ImageBuffer.h"
#include "Engine/Image/KImageHandlerFactory.h"
#include "Engine/System/KSystem.h"
#include "Engine/System/KThread.h"
#include "Framework/HoEngine.h"
#include "Game/HoGame.h"
#include "Game/HoGameTestSupport.h"
#include "Framework/HoStringTable.h"
#include "Platform/System/PlatformLinks.h"
#include "Platform/System/RecordingSpawner.h"
#include "Scenes/HoScene.h"
#include "Script/HoScriptCommand.h"
#include "Script/HoScriptContext.h"
#include "Script/HoScriptFunction.h"
#include "Script/HoScriptSignal.h"
#include "Script/HoScriptVariable.h"
#include "TestSupport.h"

namespace {

using testsupport::GameFixture;

using testsupport::RecordingSpawner;

// A running core over a mounted game whose "main" content has a script in
// its system scene; commands run there. The documents folder is a temporary
// one.
class ScriptCommandsApplicationTest : public ::testing::Test {
protected:
    // The recording spawner is installed before any engine exists, so a command that opens a link
    // adds an entry to a list instead of starting a process.
    void SetUp() override
    {
        startSceneName.clear();
        platform::setProcessSpawner(&spawner);
    }
    void TearDown() override
    {
        // The engine is null when a test ends before start() created it. It is destroyed here,
        // while the game it points to and the error list its callback writes to still exist; left
        // to the member destructors, the list would go first, being declared after the engine.
        if (engine != nullptr)
            engine->destroy();
        engine.reset();
        // The spawner is a member and dies with the test object, so the global pointer to it must
        // not outlive this call.
        platform::setProcessSpawner(nullptr);
        startSceneName.clear();
    }

    // Builds the package in memory, mounts it and brings an engine up to the point where script
    // lines can run. An empty links or mainScenes argument leaves that file out of the package
    // altogether, rather than adding an empty one.
    HoEngine& start(const std::string& contentCfg = "main=data/main\nse=data/se\n", const std::string& links = "",
                    const std::string& mainScenes = "")
    {
        std::map<std::string, std::string> files = {
            {"game.xml", GameFixture::gameXml("<GameName>Keep</GameName><SafeGameName>Keep</SafeGameName>")},
            {"data/game.cfg", ""},
            {"data/content.cfg", contentCfg},
            {"data/se/scenes.cfg", "data/se/scenes/attic/attic\n"}};
        if (!links.empty())
            files["links.cfg"] = links;
        if (!mainScenes.empty())
            files["data/main/scenes.cfg"] = mainScenes;
        // Archives are registered outside this object, so earlier ones are dropped before
        // mounting; otherwise a lookup could find another test's files.
        removeResourceArchives();
        fixture.mountPackage(files);
        HoGame& game = fixture.makeGame();
        game.createWindow();
        engine = std::make_unique<HoEngine>(&game);
        engine->init();
        engine->setStarted(true);
        engine->setActive(true);
        // The lambda captures nothing so that it can serve as a plain function pointer; the list
        // to append to travels as the user data pointer.
        engine->setErrorCallback(
            [](const char* text, void* list) { static_cast<std::vector<std::string>*>(list)->push_back(text); },
            &errors, 0);
        HoContent* main = engine->getCurrentContent();
        // 1 << 30 is 1073741824, far more than the single frame() call a test makes could use up.
        main->setSkipTicks(1 << 30);
        main->setActiveScene(main->getSystemScene());
        return *engine;
    }

    // Looks the content up anew at each call, so once the engine has switched contents the helpers
    // work on the new content's system scene.
    HoScriptContext* script() { return engine->getCurrentContent()->getSystemScene()->scriptContext; }

    // Runs script lines once in the system scene's context.
    void run(const char* lines)
    {
        // The order is fixed: parsing fills the new block, binding resolves the names in it, and
        // only then is it run. The scope object has to live until the run returns.
        HoScriptContext* context = script();
        HoScriptBlock* block = context->newBlock(false);
        context->parseScriptText(lines, block, "lines", false);
        HoScriptBlock::bindNames(block, context);
        HoScriptRunScope scope(context->host());
        HoScriptBlock::run(block, context);
    }
    // Declares script functions in the system scene.
    void declare(const char* text)
    {
        // No block is passed to take commands, so the text should hold declarations only. The two
        // init passes run afterwards, before a test uses the functions.
        script()->parseScriptText(text, nullptr, "declared", false);
        script()->runPreInit();
        script()->runInit();
    }

    // A value that is not a number reads as -1, so -1 cannot be told from a real -1.
    float number(const char* variable) { return script()->getVariable(variable)->value->numberOr(-1.0f); }
    std::string text(const char* variable)
    {
        // A value of another kind and a text without characters both read as "". Tests use this by
        // setting a variable to 0 first: a later "" then means that no text was stored.
        EValue* value = script()->getVariable(variable)->value;
        return value->isText() && value->payload.text ? value->payload.text : "";
    }

    void waitForLoader()
    {
        // Polls up to 5000 times with a sleep of 1 ms, so a stuck loader holds the test for a
        // little over five seconds at least. Taking the content is left to the calling thread,
        // after the loader has finished.
        for (int i = 0; i < 5000 && engine->getLoaderThread() != nullptr && !engine->getLoaderThread()->isFinished();
             ++i)
            std::this_thread::sleep_for(std::chrono::milliseconds(1));
        engine->takeLoadedContent();
    }

    // Reads the mark that the signal is due to fire; no handler has to run for it. The mark stays
    // until something clears it, so a test that checks it twice must reset it in between.
    bool fired(const char* signal) { return script()->getSignal(signal)->fireNext; }

    GameFixture fixture;
    testsupport::TempDir documents;
    // Must stay below the documents member: members are initialized in declaration order, and this
    // one reads the folder's path.
    testsupport::ScopedEnv documentsEnv{"XDG_DOCUMENTS_DIR", documents.str().c_str()};
    RecordingSpawner spawner;
    std::unique_ptr<HoEngine> engine;
    std::vector<std::string> errors;
};

TEST_F(ScriptCommandsApplicationTest, QuitAndRestartSetTheFlagsAndTheSceneToStartIn)
{
    struct Case {
        const char* lines;
        bool restart;
        const char* scene;
    };
    const Case cases[] = {
        {"quit", false, ""},
        {"restart game", true, "game"},
        {"set #scene hall\nrestart #scene", true, "hall"},
        {"restart", true, ""},
    };
    HoEngine& core = start();
    for (const Case& c : cases) {
        // Each case starts from the opposite of what it expects. For "quit" the restart flag is
        // set to true and the scene to "before", so the case passes only if the command clears
        // both.
        startSceneName = "before";
        core.setExitRequested(false);
        core.setRestartRequested(!c.restart);
        run(c.lines);
        EXPECT_TRUE(core.isExitRequested()) << c.lines;
        EXPECT_EQ(core.isRestartRequested(), c.restart) << c.lines;
        EXPECT_EQ(startSceneName, c.scene) << c.lines;
    }
}

TEST_F(ScriptCommandsApplicationTest, LinksOpenOnlyWebAndMailLinksAsOneArgument)
{
    // The site link contains further "=" signs, so only the first one on a line may split the key
    // from the link. The file and option entries exist in the table but must be refused for their
    // form, not for a missing key.
    start("main=data/main\n",
          "site=https://example.org/keep?a=1&b=2\nmail=mailto:team@example.org\nfile=file:///etc/passwd\n"
          "option=--help\nspaced=http://example.org/a b; rm -rf x\nsurvey_link=http://example.org/survey\n"
          "maker_page=https://maker.example.org/\n");
    struct Case {
        const char* lines;
        const char* opened; // null: nothing opened
    };
    const Case cases[] = {
        {"open_link site", "https://example.org/keep?a=1&b=2"},
        {"open_link mail", "mailto:team@example.org"},
        {"open_link file", nullptr},
        {"open_link option", nullptr},
        {"open_link spaced", "http://example.org/a b; rm -rf x"},
        {"open_link unknown", "https://maker.example.org/"},
        {"survey", "http://example.org/survey"},
    };
    for (const Case& c : cases) {
        spawner.calls.clear();
        run(c.lines);
        if (c.opened == nullptr) {
            EXPECT_TRUE(spawner.calls.empty()) << c.lines;
            continue;
        }
        ASSERT_EQ(spawner.calls.size(), 1u) << c.lines;
        // The whole link has to be one element of the argument list. The "spaced" link, with its
        // blanks and semicolon, would show up as extra elements if it were split.
        EXPECT_EQ(spawner.calls[0], (std::vector<std::string>{"xdg-open", c.opened})) << c.lines;
    }
    EXPECT_TRUE(fixture.logHas("no link for \"unknown\", opening the maker's page"));
}

TEST_F(ScriptCommandsApplicationTest, AnUnknownKeyWithoutAMakersPageOpensNothing)
{
    // The same command as in the link table above, but with no maker_page entry, so the fallback
    // has nothing to open.
    start("main=data/main\n", "site=https://example.org/\n");
    run("open_link unknown");
    EXPECT_TRUE(spawner.calls.empty());
    EXPECT_TRUE(fixture.logHas("names no maker_page"));
}

TEST_F(ScriptCommandsApplicationTest, ChangeContentLoadsKnownContentsOnly)
{
    HoEngine& core = start();
    HoContent* main = core.getCurrentContent();

    run("change_content main");
    EXPECT_TRUE(fired("content_loaded")) << "the current content is there already";
    EXPECT_EQ(errors, (std::vector<std::string>{"Error: Warning: You are changing to content you already are in."}));
    EXPECT_EQ(core.getLoaderThread(), nullptr);

    errors.clear();
    run("change_content nowhere");
    EXPECT_EQ(errors, (std::vector<std::string>{"Error: The requested content \"nowhere\" does not exist!"}));
    EXPECT_EQ(core.getLoaderThread(), nullptr);

    // The request for the current content left the mark set. Without this reset the last check
    // would pass even if loading "se" fired nothing.
    script()->getSignal("content_loaded")->fireNext = false;
    run("change_content se");
    EXPECT_STREQ(main->requestedContentName(), "se");
    ASSERT_NE(core.getLoaderThread(), nullptr);
    waitForLoader();
    ASSERT_NE(core.getLoadingContent(), nullptr);
    EXPECT_STREQ(core.getLoadingContent()->name(), "se");
    EXPECT_TRUE(fired("content_loaded"));
}

TEST_F(ScriptCommandsApplicationTest, GeneratedContentsNeedAnOriginalAndScenes)
{
    HoEngine& core = start();
    ENamedArray<EGeneratedContentInfo*>& generated = core.generatedContents();

    // Neither the content nor the list exists here, and the single error names the content: the
    // original is checked before the scenes.
    run("generate_content bonus nowhere #nothing");
    EXPECT_EQ(errors, (std::vector<std::string>{"Error: The requested original content \"nowhere\" does not exist!"}));
    errors.clear();
    // Number entries do not count as scene names, so a list of 1 and 2 amounts to no scene at all.
    run("set #numbers[0] 1\nset #numbers[1] 2\ngenerate_content bonus se #numbers");
    EXPECT_EQ(errors, (std::vector<std::string>{"Error: Minimum one scene must exist!"}));
    EXPECT_EQ(generated.count(), 0);

    errors.clear();
    // Of the three entries the number 3 is passed over, which leaves "attic" and "cellar" as
    // entries 0 and 1.
    run("set #scenes[0] attic\nset #scenes[1] 3\nset #scenes[2] cellar\ngenerate_content bonus se #scenes");
    EXPECT_TRUE(errors.empty());
    ASSERT_EQ(generated.count(), 1);
    EGeneratedContentInfo* entry = generated[0];
    EXPECT_STREQ(entry->name, "bonus");
    EXPECT_STREQ(entry->originalName, "se");
    EXPECT_STREQ(entry->path, "data/se");
    ASSERT_EQ(entry->sceneNames.count(), 2);
    EXPECT_STREQ(entry->sceneNames[0], "attic");
    EXPECT_STREQ(entry->sceneNames[1], "cellar");
    EXPECT_TRUE(core.hasContent("bonus"));

    // Generating it again replaces its scenes; an empty list drops it.
    run("set #one[0] cellar\ngenerate_content bonus se #one");
    ASSERT_EQ(generated.count(), 1);
    ASSERT_EQ(generated[0]->sceneNames.count(), 1);
    EXPECT_STREQ(generated[0]->sceneNames[0], "cellar");
    // Variables outlive a run() call, so #numbers still holds 1 and 2 and again yields no scene
    // name.
    run("generate_content bonus se #numbers");
    EXPECT_EQ(generated.count(), 0);
}

TEST_F(ScriptCommandsApplicationTest, PushAndPopKeepOneContentAside)
{
    HoEngine& core = start();
    HoContent* main = core.getCurrentContent();

    run("pop_content");
    EXPECT_EQ(errors, (std::vector<std::string>{"Error: Pushed content is not exist!"}));
    errors.clear();
    run("push_content #empty");
    EXPECT_EQ(errors, (std::vector<std::string>{"Error: Content name is empty"}));
    EXPECT_EQ(core.getPushedContent(), nullptr);

    errors.clear();
    // The argument names the content to load; what is put aside is the current one, here main.
    run("push_content se");
    EXPECT_EQ(core.getPushedContent(), main);
    run("push_content se");
    EXPECT_EQ(errors, (std::vector<std::string>{"Error: Pushed content exist!"}));
    EXPECT_EQ(core.getPushedContent(), main) << "the first pushed content stays";
    waitForLoader();
    HoContent* se = core.getLoadingContent();
    ASSERT_NE(se, nullptr);

    // Setting the state by hand stands for the end of the old content's part, so that a single
    // frame makes the exchange.
    main->setState(HoContent::kStateSwitching);
    core.frame();
    ASSERT_EQ(core.getCurrentContent(), se);
    // The new current content needs the same preparation that start() gave main, because script()
    // now returns its context.
    se->setSkipTicks(1 << 30);
    se->setActiveScene(se->getSystemScene());
    run("pop_content");
    EXPECT_EQ(core.getLoadingContent(), main) << "the pushed content comes back without a rebuild";
    EXPECT_EQ(core.getPushedContent(), nullptr);
}

// A data-relative folder made for one test (the exports read the data
// folder itself) and removed afterwards.
class ScopedDataFiles {
public:
    // The paths are relative to the data folder and must begin with "CE/", since that folder is
    // all the destructor removes.
    explicit ScopedDataFiles(const std::map<std::string, std::string>& files)
        : m_root(std::filesystem::path(getDataPath()) / "CE")
    {
        EXPECT_FALSE(std::filesystem::exists(m_root)) << "a CE folder is in the way";
        for (const auto& [path, bytes] : files)
            testsupport::writeFile(std::filesystem::path(getDataPath()) / path, bytes);
    }
    ~ScopedDataFiles()
    {
        std::error_code ignored;
        // The overload with an error code reports a failed removal through it instead of throwing
        // out of a destructor.
        std::filesystem::remove_all(m_root, ignored);
    }
    // A copy would delete the folder when it went out of scope, while the first object's test
    // still reads it.
    ScopedDataFiles(const ScopedDataFiles&) = delete;
    ScopedDataFiles& operator=(const ScopedDataFiles&) = delete;

private:
    std::filesystem::path m_root;
};

TEST_F(ScriptCommandsApplicationTest, WallpapersAreCopiedInTheirSizeIntoThePlayerFolder)
{
    start();
    ScopedDataFiles data({{"CE/wallpapers/keep_wallpaper03_1024x768.jpg", "wallpaper bytes"},
                          {"CE/wallpapers/keep_wallpaper01_1920x1080.jpg", "large"}});
    declare("fun &on_wallpaper_saved %path {\n set #saved %path\n}\n");
    const std::filesystem::path folder = documents.path() / "KeepCE";
    std::filesystem::create_directories(folder);
    // An older file of the same name is already there, so the copy must overwrite it.
    testsupport::writeFile(folder / "keep_wallpaper03_1024x768.jpg", "old");

    // Fractions are cut off, not rounded: 3.7 and 2.2 become wallpaper 3 in size 2, which is
    // keep_wallpaper03_1024x768.jpg. Rounding would look for wallpaper 4.
    run("save_wallpapers keep 3.7 2.2");
    EXPECT_EQ(testsupport::readFile(folder / "keep_wallpaper03_1024x768.jpg"), "wallpaper bytes");
    EXPECT_EQ(text("#saved"), (folder / "keep_wallpaper03_1024x768.jpg").string());

    run("set #saved 0\nsave_wallpapers keep 1 6");
    EXPECT_EQ(testsupport::readFile(folder / "keep_wallpaper01_1920x1080.jpg"), "large");
    EXPECT_NE(text("#saved"), "");

    // Size 0, number 0, a size past the table and a missing file save
    // nothing and call nothing.
    for (const char* lines : {"save_wallpapers keep 1 0", "save_wallpapers keep 0 2", "save_wallpapers keep 1 7",
                              "save_wallpapers keep 2 2"}) {
        // Wallpaper 2 in size 2 would be keep_wallpaper02_1024x768.jpg, which the data folder
        // lacks. The reset makes "" mean that the callback was not called.
        run("set #saved 0");
        run(lines);
        EXPECT_EQ(text("#saved"), "") << lines;
    }
    EXPECT_EQ(wallpaperSizeName(1), std::string("800x600"));
    EXPECT_EQ(wallpaperSizeName(0), nullptr);
    EXPECT_EQ(wallpaperSizeName(7), nullptr);
}

TEST_F(ScriptCommandsApplicationTest, TheSoundtrackFilesAreCopied)
{
    start();
    ScopedDataFiles data({{"CE/soundtrack/01 hall.ogg", "hall"},
                          {"CE/soundtrack/02 library.ogg", "library"},
                          {"CE/soundtrack/extras/notes.txt", "not copied"}});
    declare("fun &on_soundtrack_saved %path {\n set #saved %path\n}\n");
    run("save_soundtrack");
    const std::filesystem::path folder = documents.path() / "KeepCE" / "soundtrack";
    EXPECT_EQ(testsupport::readFile(folder / "01 hall.ogg"), "hall");
    EXPECT_EQ(testsupport::readFile(folder / "02 library.ogg"), "library");
    // Only files directly in the soundtrack folder are copied; subfolders are left out.
    EXPECT_FALSE(std::filesystem::exists(folder / "extras"));
    // The callback receives the target folder, not the path of a single file.
    EXPECT_EQ(text("#saved"), folder.string());
}

TEST_F(ScriptCommandsApplicationTest, ScreenshotsArePicturesOfTheScreen)
{
    HoEngine& core = start();
    core.frame();
    const std::filesystem::path folder = documents.path() / "KeepCE";

    run("screenshoot");
    run("screenshoot 1");
    std::vector<std::filesystem::path> shots;
    for (const auto& entry : std::filesystem::directory_iterator(folder))
        shots.push_back(entry.path());
    ASSERT_EQ(shots.size(), 2u);
    // Directory order is unspecified; after sorting, "main_game_" comes before "screenshoot_"
    // whichever was written first.
    std::sort(shots.begin(), shots.end());
    // rfind with position 0 tests for a prefix. The rest of the name is left open.
    EXPECT_EQ(shots[0].filename().string().rfind("main_game_", 0), 0u) << shots[0];
    EXPECT_EQ(shots[1].filename().string().rfind("screenshoot_", 0), 0u) << shots[1];
    for (const auto& shot : shots) {
        EXPECT_EQ(shot.extension(), ".png");
        const std::string bytes = testsupport::readFile(shot);
        ImageBuffer picture;
        ASSERT_TRUE(picture.decode(kImageTypePng, reinterpret_cast<const uint8_t*>(bytes.data()), bytes.size()));
        // The picture's width includes the horizontal offset, while its height is the screen
        // height alone.
        EXPECT_EQ(picture.width, static_cast<int>(screenMetrics.screenWidth + screenMetrics.offsetX));
        EXPECT_EQ(picture.height, static_cast<int>(screenMetrics.screenHeight));
    }
}

TEST_F(ScriptCommandsApplicationTest, PublisherStubsLogOrAnswer)
{
    start();
    // The variable starts at 0, so the 1 read back must come from the command, which writes its
    // answer into its argument.
    run("set #online 0\nios_network_state #online\nwpx_rate 5\nwpx_tell_friend");
    EXPECT_EQ(number("#online"), 1.0f);
    EXPECT_TRUE(fixture.logHas("WPX rate game"));
    EXPECT_TRUE(fixture.logHas("WPX Tell a friend"));
}

} // namespace
