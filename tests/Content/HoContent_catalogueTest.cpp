/*
 * Checks how a content turns its list of scene paths into a catalogue of scenes, and how the later
 * stages bring these to life. The folders of a path decide a scene's parent and its full name,
 * while the start of the last folder's name and the configured path settings decide its kind. The
 * stages run in the order loadCatalogue, loadScenes, initScripts, lockSystemScenes and
 * setupScenesLate; tests either call them one by one after make() or let start() bring the content
 * up. Most expectations read the scenes' fields, and some read the script properties that mirror
 * them.
 */
#include "Content/HoContent.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "ContentTestSupport.h"
#include "Framework/HoEngine.h"
#include "Framework/HoStringTable.h"
#include "Scenes/HoScene.h"
#include "Script/HoScriptContext.h"

using contenttest::ContentFixture;
using contenttest::sceneProperty;
using contenttest::sceneVariable;

namespace {

// Keeps the order of the catalogue, so comparing the result checks the order of the scenes as well
// as which ones exist.
std::vector<std::string> catalogueNames(HoContent& content)
{
    std::vector<std::string> names;
    for (int32_t i = 0; i < content.sceneCount(); ++i)
        names.push_back(content.sceneAt(i)->name);
    return names;
}

// Gives -1 when the property is missing or not a number, so a test can tell a flag that was never
// set up from one that is 0.
float flag(HoScene* scene, const char* variable)
{
    EValue* value = sceneProperty(scene, variable);
    return value != nullptr && value->isNumber() ? value->payload.number : -1.0f;
}

} // namespace

TEST(HoContentCatalogueTest, FoldersMakeATreeOfScenes)
{
    ContentFixture f({{"data/game.cfg", "scenes.paths.gameplay=scenes/\n"},
                      {"data/m/scenes.cfg", "data/m/scenes/a/a\n"
                                            "data/m/scenes/a/zz_b/zz_b\n"
                                            "data/m/scenes/c/c\n"}});
    HoContent& content = f.make("m", "data/m");
    content.loadCatalogue();

    // The system scene "game" comes first although the list does not name it. The nested folder
    // becomes "a_zz_b", its parent's name and its own joined by an underscore, while its local
    // name stays "zz_b".
    EXPECT_EQ(catalogueNames(content), (std::vector<std::string>{"game", "a", "a_zz_b", "c"}));
    HoScene* a = content.findScene("a");
    HoScene* b = content.findScene("a_zz_b");
    HoScene* c = content.findScene("c");
    ASSERT_TRUE(a && b && c);
    EXPECT_EQ(content.getSystemScene(), content.sceneAt(0));
    EXPECT_TRUE(content.getSystemScene()->isSystem);
    EXPECT_EQ(b->parent, a);
    EXPECT_STREQ(b->localName, "zz_b");
    EXPECT_EQ(b->folder, "data/m/scenes/a/zz_b");
    EXPECT_TRUE(b->isZoomZone);
    EXPECT_TRUE(b->isGameplay);
    EXPECT_FALSE(b->isLocation) << "a child is not top-level";
    // The parent's script reaches the child under its local name, as a value that holds the scene.
    EValue* registered = sceneProperty(a, "zz_b");
    ASSERT_NE(registered, nullptr);
    EXPECT_EQ(registered->type, vtScene);
    EXPECT_EQ(registered->payload.object, b);
    EXPECT_EQ(c->parent, nullptr);
    EXPECT_TRUE(a->isLocation);
    EXPECT_TRUE(c->isLocation);
    EXPECT_EQ(flag(b, "is_zoom_zone"), 1.0f);
    EXPECT_EQ(flag(b, "is_gameplay"), 1.0f);
    EXPECT_EQ(flag(b, "is_system"), 0.0f);
    EXPECT_EQ(flag(a, "is_zoom_zone"), 0.0f);
    // Every scene has its own script, run by the content.
    EXPECT_EQ(b->scriptContext->host(), &content);
}

TEST(HoContentCatalogueTest, ChildNamesGiveKindsAndRegistration)
{
    struct Case {
        const char* child;
        const char* variables; // the "is_" flags it sets, space-separated
        bool registered;
    };
    // The kind hangs on the prefix before the underscore or on the whole name: "ho" and "ho_shelf"
    // match, "house" does not. "iho_desk" sets is_iho without is_ho, whereas "mho_tray" sets two
    // flags at once.
    const Case cases[] = {
        {"zz_box", "is_zoom_zone", true}, {"mg_lock", "is_mini_game", true}, {"ho", "is_ho", true},
        {"ho_shelf", "is_ho", true},      {"iho_desk", "is_iho", true}, {"mho_tray", "is_zoom_zone is_ho", true},
        {"kho", "is_kho", true},          {"dia_cook", "is_dia", true},      {"cupboard", "", false},
        {"house", "", false}, // "ho" is a word, not a prefix of any name
    };
    // The room is listed ahead of its children, so their parent comes first in the catalogue.
    std::string list = "data/m/scenes/room/room\n";
    for (const Case& c : cases)
        list += std::string("data/m/scenes/room/") + c.child + "/" + c.child + "\n";
    ContentFixture f({{"data/game.cfg", "scenes.paths.gameplay=scenes/\n"}, {"data/m/scenes.cfg", list}});
    HoContent& content = f.make("m", "data/m");
    content.loadCatalogue();
    HoScene* room = content.findScene("room");
    ASSERT_NE(room, nullptr);
    const char* flags[] = {"is_zoom_zone", "is_mini_game", "is_ho", "is_iho", "is_kho", "is_dia"};
    for (const Case& c : cases) {
        HoScene* child = content.findScene((std::string("room_") + c.child).c_str());
        ASSERT_NE(child, nullptr) << c.child;
        EXPECT_EQ(child->parent, room) << c.child;
        for (const char* variable : flags) {
            // The added spaces make the search match whole flag names. An empty list turns into
            // two spaces, in which no flag is found.
            const bool expected = (" " + std::string(c.variables) + " ").find(std::string(" ") + variable + " ") !=
                                  std::string::npos;
            EXPECT_EQ(flag(child, variable), expected ? 1.0f : 0.0f) << c.child << " " << variable;
        }
        // A child without a known prefix still gets the room as its parent, but the room's script
        // has no property for it.
        EXPECT_EQ(sceneProperty(room, c.child) != nullptr, c.registered) << c.child;
    }
}

TEST(HoContentCatalogueTest, FoldersGiveSystemCutsceneAndPlusScenes)
{
    // The path settings tie folders to kinds: movies/ gives cutscenes and items/ gives plus
    // scenes, while common/ needs no setting to give system scenes. The line without a slash makes
    // no scene, so five names are expected and not six.
    ContentFixture f({{"data/game.cfg", "scenes.paths.gameplay=scenes/\nscenes.paths.cutscenes=movies/\n"
                                        "scenes.paths.inventory=items/\nlazy_load=1\n"},
                      {"data/m/scenes.cfg", "data/m/common/menu/menu\n"
                                            "data/m/movies/intro/intro\n"
                                            "data/m/items/key/key\n"
                                            "data/m/scenes/hall/hall\n"
                                            "no_slash_here\n"}});
    HoContent& content = f.make("m", "data/m");
    content.loadCatalogue();
    EXPECT_EQ(catalogueNames(content), (std::vector<std::string>{"game", "menu", "intro", "key", "hall"}));
    HoScene* menu = content.findScene("menu");
    HoScene* intro = content.findScene("intro");
    HoScene* key = content.findScene("key");
    HoScene* hall = content.findScene("hall");
    EXPECT_TRUE(menu->isSystem);
    EXPECT_FALSE(menu->keepResourcesLocked);
    EXPECT_FALSE(menu->isFamilyMember) << "system scenes are never deferred";
    EXPECT_TRUE(intro->isCutscene && intro->isGameplay);
    EXPECT_EQ(flag(intro, "is_cutscene"), 1.0f);
    EXPECT_TRUE(key->isZoomZone);
    EXPECT_TRUE(key->isInventory);
    EXPECT_EQ(flag(key, "is_plus"), 1.0f);
    EXPECT_FALSE(key->isFamilyMember) << "plus scenes are never deferred";
    EXPECT_FALSE(key->isLocation) << "a zoom zone is not top-level";
    EXPECT_TRUE(hall->isFamilyMember) << "lazy_load defers gameplay scenes";
}

TEST(HoContentCatalogueTest, CustomSystemScenesLockOnlyTheListedOnes)
{
    // The list of system scenes names the folder "data/main/common/hud", without the scene's own
    // name that scenes.cfg repeats at the end. The menu lies under common/ too, but with this
    // setting on it has to be listed to count as a system scene.
    ContentFixture f({{"data/game.cfg", "scenes.custom_system_scenes=1\n"},
                      {"data/systemScenes.cfg", "data/main/common/hud\n"},
                      {"data/main/scenes.cfg", "data/main/common/hud/hud\ndata/main/common/menu/menu\n"}});
    HoContent& content = f.start();
    HoScene* hud = content.findScene("hud");
    HoScene* menu = content.findScene("menu");
    ASSERT_TRUE(hud && menu);
    EXPECT_EQ(content.hudScene, hud);
    EXPECT_TRUE(hud->isSystem);
    EXPECT_TRUE(hud->resourcesLocked);
    EXPECT_FALSE(menu->isSystem);
    EXPECT_TRUE(menu->keepResourcesLocked) << "a common scene that is not listed";
    EXPECT_FALSE(menu->resourcesLocked) << "does not lock at start";
    // Holds although the menu is not locked, since the menu is not a system scene here.
    EXPECT_TRUE(content.systemScenesLocked());
}

TEST(HoContentCatalogueTest, WithoutAListOnlyTheSystemSceneExists)
{
    ContentFixture f({});
    HoContent& content = f.make();
    content.loadCatalogue();
    EXPECT_EQ(catalogueNames(content), (std::vector<std::string>{"game"}));
    // The HUD and particle scenes are optional: without them in the list these pointers stay null
    // and loading the catalogue still succeeds.
    EXPECT_EQ(content.hudScene, nullptr);
    EXPECT_EQ(content.particlesScene, nullptr);
}

TEST(HoContentCatalogueTest, FindSceneNeverAddsNames)
{
    ContentFixture f({{"data/main/scenes.cfg", "data/main/scenes/hall/hall\n"}});
    HoContent& content = f.make();
    content.loadCatalogue();
    EXPECT_EQ(content.findScene(nullptr), nullptr);
    const char* unknown = "a_scene_name_nobody_has_interned";
    EXPECT_EQ(content.findScene(unknown), nullptr);
    EXPECT_EQ(gameStringTable().findStringTableEntry(unknown), nullptr);
    // Index 1, because the system scene takes index 0. The search finds the hall both by a plain
    // text and by the interned pointer.
    EXPECT_EQ(content.findScene("hall"), content.sceneAt(1));
    EXPECT_EQ(content.findScene(gameStringTable().internString("hall")), content.sceneAt(1));
}

TEST(HoContentCatalogueTest, StagesAddTheirSharesOfTheLoadPercentage)
{
    ContentFixture f({{"data/game.cfg", "load_percentage_scene_load=40\nload_percentage_script_load=20\n"
                                        "load_percentage_scene_init=8\nload_percentage_script_pre_init=4\n"
                                        "load_percentage_script_init=6\nload_percentage_lock_resources=12\n"},
                      {"data/main/scenes.cfg", "data/main/scenes/hall/hall\n"
                                               "data/main/common/hud/hud\ndata/main/common/menu/menu\n"}});
    HoContent& content = f.make();
    content.loadCatalogue();
    // Set to zero after the catalogue is loaded, so the sums below count just the stages that
    // follow.
    f.core->setLoadingPercentage(0.0f);
    content.loadScenes();
    // Loading the scenes adds the shares for scene load, script load and scene init: 40 + 20 + 8 =
    // 68. The scripts then add 4 + 6 to reach 78, and locking adds 12 to reach 90.
    EXPECT_NEAR(f.core->getLoadingPercentage(), 68.0f, 1e-3f);
    content.initScripts();
    EXPECT_NEAR(f.core->getLoadingPercentage(), 78.0f, 1e-3f);
    content.lockSystemScenes();
    EXPECT_NEAR(f.core->getLoadingPercentage(), 90.0f, 1e-3f);
    content.setupScenesLate();
    // The shares in this configuration add up to just 90, so the last stage has to set 100
    // outright instead of adding a share.
    EXPECT_EQ(f.core->getLoadingPercentage(), 100.0f);
}

TEST(HoContentCatalogueTest, LoadedScenesRunTheirScriptsAndLazyOnesWait)
{
    // Both passes use the same files apart from lazy_load. The hall's init block sets #ready, so
    // that variable shows whether the hall's script has run.
    for (bool lazy : {false, true}) {
        ContentFixture f({{"data/game.cfg", std::string("scenes.paths.gameplay=scenes/\nlazy_load=") +
                                                (lazy ? "1" : "0") + "\n"},
                          {"data/main/scenes.cfg", "data/main/scenes/hall/hall\n"},
                          {"data/main/scenes/hall/hall.script", "init {\n set #ready 1\n}\n"},
                          {"data/game.script", "fun &on_startup {\n set #started 1\n}\n"}});
        HoContent& content = f.start();
        HoScene* hall = content.findScene("hall");
        ASSERT_NE(hall, nullptr);
        EXPECT_TRUE(content.isInitialised());
        EXPECT_EQ(f.core->getLoadingPercentage(), 100.0f) << lazy;
        EXPECT_EQ(hall->isFamilyLoaded, !lazy);
        EValue* ready = sceneVariable(hall, "#ready");
        // For the lazy pass a missing variable and one that is not 1 are equally good, because the
        // hall's init must not have run yet.
        EXPECT_EQ(ready != nullptr && ready->isNumber() && ready->payload.number == 1.0f, !lazy) << lazy;
        // Checked in both passes: the system scene is not deferred, so its startup function runs
        // even when the hall waits.
        EValue* started = sceneVariable(content.getSystemScene(), "#started");
        ASSERT_NE(started, nullptr) << "the system scene's on_startup ran";
        EXPECT_EQ(started->payload.number, 1.0f);
    }
}

TEST(HoContentCatalogueTest, AGeneratedContentMakesOnlyItsFamilies)
{
    ContentFixture f({{"data/game.cfg", "scenes.paths.gameplay=scenes/\n"},
                      {"data/content.cfg", "main=data/main\ncommon=data/main/common\n"},
                      {"data/main/scenes.cfg", "data/main/common/hud/hud\n"
                                               "data/main/scenes/a/a\ndata/main/scenes/a/zz_b/zz_b\n"
                                               "data/main/scenes/c/c\ndata/main/scenes/d/d\n"}});
    f.start();
    // Describes a content called "gen" that takes its scenes from the folder of "main". The names
    // added next are local ones, "zz_b" and not "a_zz_b".
    auto* generated = new EGeneratedContentInfo{f.core->internString("gen"), f.core->internString("data/main"),
                                                f.core->internString("main"), {}};
    generated->sceneNames.append(f.core->internString("zz_b"));
    generated->sceneNames.append(f.core->internString("d"));
    // The entry has to be in the core's list before the content's catalogue is loaded, since it
    // decides which of the listed scenes are made.
    f.core->generatedContents().append(generated);
    HoContent& content = f.make("gen", "data/main");
    content.loadCatalogue();
    // Naming "zz_b" brings in its parent "a" as well, because a child cannot stand without its
    // family. "d" is named itself, "c" is not and stays out, and the common scene "hud" is made
    // without being named.
    EXPECT_EQ(catalogueNames(content), (std::vector<std::string>{"game", "hud", "a", "a_zz_b", "d"}));
    EXPECT_EQ(content.findScene("a_zz_b")->parent, content.findScene("a"));
}
