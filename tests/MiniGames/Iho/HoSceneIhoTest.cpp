/*
 * Builds small hidden-object rooms from text files made in memory and checks how their entries
 * bind pieces, move along the row, are completed and used, get saved, and lock scenes beneath
 * them. IhoRoom writes the files, starts the content and looks up the room. Tests then call the
 * row update a fixed number of times, so animation is measured in updates and not in real time.
 * The room's script counts its finishing calls in a scene variable, which shows both that the room
 * ended and that it ended once.
 */
#include "MiniGames/Iho/HoSceneIho.h"

#include <map>
#include <string>
#include <vector>

#include <gtest/gtest.h>

#include "Content/ContentTestSupport.h"
#include "Saves/HoBinarySaveArchive.h"
#include "Saves/HoHostSaveLinks.h"
#include "Saves/HoXmlSaveArchive.h"
#include "Scenes/ESceneElement.h"
#include "Script/HoScriptContext.h"
#include "Script/HoScriptFunction.h"
#include "Script/HoScriptTask.h"

namespace {

using contenttest::name;

// A content whose start scene is the interactive hidden-object scene
// "iho_room": one "sil_" element per entry name (with a picture), the piece
// elements given, and a script counting "iho_finished".
class IhoRoom {
public:
    // The files are made before the fixture starts, because the scene is created from them. The
    // cast leaves scene null if the content made another kind of scene, so tests assert it before
    // use.
    IhoRoom(const std::vector<std::string>& entryNames, const std::vector<std::string>& pieceRecords,
            const std::string& gameConfig = "")
        : fixture(files(entryNames, pieceRecords, gameConfig))
    {
        content = &fixture.start();
        scene = dynamic_cast<HoSceneIho*>(content->findScene("iho_room"));
    }
    // A missing variable and one that is not a number both read as 0, so a 0 from here does not
    // prove that the variable was set.
    float number(const char* variable)
    {
        EValue* value = contenttest::sceneVariable(scene, variable);
        return value != nullptr && value->isNumber() ? value->payload.number : 0.0f;
    }
    HoInventoryIhoItem* entry(const char* entryName) { return scene->findEntry(name(entryName)); }
    void rows(int count)
    {
        for (int i = 0; i < count; ++i)
            scene->updateItemList();
    }
    // Finds every piece of the entry.
    void findAll(HoInventoryIhoItem* item)
    {
        for (HoInventoryIhoItem::Piece* piece : item->pieces)
            item->markPieceFound(piece->pieceElement);
    }

    // The fixture holds what the two bare pointers below refer to; they are good only as long as
    // this object lives.
    contenttest::ContentFixture fixture;
    HoContent* content = nullptr;
    HoSceneIho* scene = nullptr;

private:
    static std::map<std::string, std::string> files(const std::vector<std::string>& entryNames,
                                                    const std::vector<std::string>& pieceRecords,
                                                    const std::string& gameConfig)
    {
        std::map<std::string, std::string> made;
        // A row 500 wide and 100 high gives five slots of 100 x 100. The caller's extra
        // configuration is appended after these lines.
        made["data/game.cfg"] = "scenes.paths.gameplay=scenes/\nhud.inventory_iho.w=500\nhud.inventory_iho.h=100\n"
                                "hud.inventory_iho.padding=10\n" +
                                gameConfig;
        // The room has one scene of its own under it, "iho_room_closeup".
        made["data/main/scenes.cfg"] = "data/main/scenes/iho_room/iho_room\ndata/main/scenes/iho_room/closeup/closeup\n";
        made["data/main/scenes/iho_room/closeup/closeup.scene"] = "O lens\nW 10\nH 10\n";
        std::string records;
        // The counter runs on from the entries into the pieces, so no two records share a number:
        // three entries take 10 to 12 and the first piece gets 13.
        int z = 10;
        for (const std::string& entryName : entryNames)
            records += "O sil_" + entryName + ":" + entryName + ".png\nW 40\nH 20\nZ 1\nK 0 " + std::to_string(z++) +
                       "\n";
        // A record is an element name, optionally followed by a colon and a picture file; a name
        // alone gives an element without a picture.
        for (const std::string& record : pieceRecords)
            records += "O " + record + "\nW 10\nH 10\nZ 1\nK 0 " + std::to_string(z++) + "\n";
        made["data/main/scenes/iho_room/iho_room.scene"] = records;
        // The function adds to the variable where it could have set it, so a second call would
        // show as 2.
        made["data/main/scenes/iho_room/iho_room.script"] = "fun iho_finished {\n add #finished 1\n}\n";
        return made;
    }
};

TEST(HoSceneIho, EntriesComeFromSilhouettesAndPiecesFromIhoElements)
{
    // The records cover each way a piece can bind: the vase has two pictured pieces, the key's
    // piece has a picture only under its "picked_" name, the coin's has none at all, and
    // "iho_ghost" has no silhouette and so no entry.
    IhoRoom room({"vase", "key", "coin"},
                 {"iho_vase_01:v1.png", "iho_vase_02:v2.png", "iho_key", "picked_key:pk.png", "iho_coin_01",
                  "iho_ghost:g.png"});
    ASSERT_NE(room.scene, nullptr);
    EXPECT_STREQ(room.scene->kindName, "HoSceneIho");
    ASSERT_EQ(room.scene->entries.count(), 3);
    HoInventoryIhoItem* vase = room.entry("vase");
    ASSERT_NE(vase, nullptr);
    EXPECT_EQ(vase->kind, 2);
    EXPECT_FALSE(room.scene->findElement("sil_vase")->visible);
    ASSERT_EQ(vase->pieces.count(), 2);
    EXPECT_EQ(vase->getTotalCount(), 2);
    ESceneElement* second = room.scene->findElement("iho_vase_02");
    EXPECT_EQ(second->inventory.payload.object, vase);
    // Both pieces answer to the one task "iho_vase", a sub-task each: the
    // task is not declared twice, which would leave the second piece out.
    HoScriptTask* vaseTask = room.scene->scriptContext->tasks().findByName(name("iho_vase"));
    ASSERT_NE(vaseTask, nullptr);
    ASSERT_EQ(vaseTask->subTasks.count(), 2);
    EXPECT_EQ(vaseTask->subTasks[0]->element, room.scene->findElement("iho_vase_01"));
    EXPECT_EQ(vaseTask->subTasks[1]->element, second);
    // A piece without picture shows its "picked" counterpart.
    HoInventoryIhoItem* key = room.entry("key");
    ASSERT_EQ(key->pieces.count(), 1);
    EXPECT_EQ(key->pieces[0]->shownElement, room.scene->findElement("picked_key"));
    // Without either picture the piece is counted but not listed.
    HoInventoryIhoItem* coin = room.entry("coin");
    EXPECT_EQ(coin->getTotalCount(), 1);
    EXPECT_EQ(coin->pieces.count(), 0);
    EXPECT_EQ(room.scene->findInventoryItem("key"), key);
    EXPECT_EQ(room.scene->findInventoryItem("ghost"), nullptr);

    // The entries fit their slots (100 x 100 less the padding, 40 x 20).
    EXPECT_FLOAT_EQ(vase->width, 80.0f);
    // Padding of 10 on each side leaves 80 x 80. The 40 x 20 picture is limited by its width, 80 /
    // 40 = 2, where its height would allow 4, so both sides double and the entry is 80 x 40.
    EXPECT_FLOAT_EQ(vase->height, 40.0f);
    // The growth limit is the full slot over the fitted width: 100 / 80 = 1.25.
    EXPECT_FLOAT_EQ(vase->maxUpscale, 1.25f);
}

// The room's family unloaded (lazy loading) deletes its entries: the bar
// keeps none of them, not even the one its flight just brought in.
TEST(HoSceneIho, AnUnloadedRoomLeavesNoEntryInTheBar)
{
    IhoRoom room({"vase", "key"}, {"iho_vase_01:v1.png", "iho_key:k.png"});
    ASSERT_NE(room.scene, nullptr);
    HoInventoryIhoItem* key = room.entry("key");
    ASSERT_NE(key, nullptr);
    HoInventoryBar& bar = room.content->inventoryBar();
    // The key is held as the item to show and the vase sits in the strip, so both places where the
    // bar keeps entries are checked after the unload.
    bar.showItem(key);
    bar.appendAsIs(room.entry("vase"));
    room.scene->unload();
    EXPECT_EQ(bar.pickedToShow(), nullptr);
    EXPECT_EQ(bar.strip().count(), 0);
    EXPECT_EQ(room.scene->entries.count(), 0);
}

TEST(HoSceneIho, APieceNameThatIsNoScriptNameWritesNoTask)
{
    IhoRoom room({"vase"}, {});
    ASSERT_NE(room.scene, nullptr);
    // An entry and a piece whose names carry script text.
    const std::string evil = "x} fun evil {\n set #injected 1\n} task t $y {";
    auto* silhouette = new ESceneElement();
    silhouette->initialize(room.scene, ("sil_" + evil).c_str());
    room.scene->addElement(silhouette);
    room.scene->entries.append(new HoInventoryIhoItem(room.scene, silhouette));
    auto* piece = new ESceneElement();
    piece->initialize(room.scene, ("iho_" + evil).c_str());
    room.scene->addElement(piece);
    // Binding is run again by hand because the silhouette and the piece were added after the scene
    // had loaded. The new entry is entries[1], behind the vase.
    room.scene->bindIhoPieces(room.scene);
    EXPECT_EQ(piece->inventory.payload.object, room.scene->entries[1]) << "still the entry's piece";
    // The lookup does not add the name to the string table. A null result already means that no
    // function can carry it, so either outcome passes.
    const char* key = gameStringTable().findInterned("evil");
    EXPECT_TRUE(key == nullptr || room.scene->scriptContext->functions().findByName(key) == nullptr);
}

TEST(HoSceneIho, ARoomWithoutEntriesFinishesAtItsFirstRowUpdate)
{
    IhoRoom room({}, {});
    ASSERT_NE(room.scene, nullptr);
    room.rows(3);
    EXPECT_EQ(room.scene->finished, 1);
    EXPECT_EQ(room.number("#finished"), 1.0f);
}

TEST(HoSceneIho, AUsedEntryShrinksItsNeighboursSlideAndTheSixthSpreadsIn)
{
    // Eight entries for five slots: "a" to "e" are shown, while "f", "g" and "h" wait.
    IhoRoom room({"a", "b", "c", "d", "e", "f", "g", "h"}, {});
    ASSERT_NE(room.scene, nullptr);
    const float slot = room.scene->slotW;
    EXPECT_FLOAT_EQ(slot, 100.0f);
    room.rows(2);
    std::vector<float> before;
    for (HoInventoryIhoItem* item : room.scene->entries)
        before.push_back(item->xValue.numberOr(0.0f));
    EXPECT_FLOAT_EQ(before[1] - before[0], slot);
    EXPECT_EQ(room.entry("f")->shownInList, 0);

    room.entry("b")->markUsed();
    // The entry first shrinks, and only then do its neighbours slide. These 21 updates cover the
    // shrinking; the next 10 stop about half-way through the slide and the last 12 finish it.
    room.rows(21);
    EXPECT_TRUE(room.entry("b")->isUsed());
    room.rows(10);
    // Half-way through the slide.
    const float c = room.entry("c")->xValue.numberOr(0.0f);
    EXPECT_LT(c, before[2]);
    EXPECT_GT(c, before[1]);
    room.rows(12);
    EXPECT_FLOAT_EQ(room.entry("c")->xValue.numberOr(0.0f), before[1]);
    // One freed slot moves the later entries up by one place: "c" ends where "b" was and "f" where
    // "e" was. Only one place opened, so "g" stays hidden.
    EXPECT_FLOAT_EQ(room.entry("f")->xValue.numberOr(0.0f), before[4]);
    EXPECT_EQ(room.entry("f")->shownInList, 1);
    EXPECT_GE(room.entry("f")->spreadElapsed, 0.0f) << "the newcomer spreads into the last slot";
    EXPECT_EQ(room.entry("g")->shownInList, 0);
}

TEST(HoSceneIho, AShortRowMovesToTheMiddleOverTheScrollTime)
{
    IhoRoom room({"a", "b", "c"}, {});
    ASSERT_NE(room.scene, nullptr);
    room.rows(1);
    // Two of the five slots are empty, so the row must move 2 x 50 = 100. It does so evenly over
    // 20 updates, which makes the first step 5.
    EXPECT_FLOAT_EQ(room.scene->centreOffset, 100.0f / 20.0f);
    room.rows(19);
    EXPECT_NEAR(room.scene->centreOffset, 100.0f, 0.01f) << "half a slot per missing entry";
    room.rows(5);
    EXPECT_NEAR(room.scene->centreOffset, 100.0f, 0.01f);
    // An entry's x is the centre of its slot, hence the extra 50 on top of the row's left edge and
    // the offset.
    EXPECT_FLOAT_EQ(room.entry("a")->xValue.numberOr(0.0f), room.scene->listX + 100.0f + 50.0f);
}

TEST(HoSceneIho, FoundPiecesCompleteTheEntryWhichThePointerThenTakes)
{
    IhoRoom room({"vase"}, {"iho_vase_01:v1.png", "iho_vase_02:v2.png"});
    ASSERT_NE(room.scene, nullptr);
    HoInventoryIhoItem* vase = room.entry("vase");
    room.content->setActiveScene(room.scene);
    room.rows(25);
    ESceneElement* first = room.scene->findElement("iho_vase_01");
    vase->markPieceFound(first);
    vase->markPieceFound(first);
    EXPECT_EQ(vase->getCount(), 1) << "a piece counts once";
    EXPECT_FALSE(vase->isPicked());
    // Finding a piece hides its element in the room at once, before the entry is complete.
    EXPECT_FALSE(first->visible);
    vase->markPieceFound(room.scene->findElement("iho_vase_02"));
    EXPECT_TRUE(vase->isPicked());

    // Under the pointer the entry grows up to its slot and a press takes it.
    room.content->clickState().setPointer(vase->xValue.numberOr(0.0f), vase->yValue.numberOr(0.0f));
    // 200 updates are far more than the growth needs, so this also shows that it stops at the
    // limit: 80 x 1.25 = 100, exactly the slot width.
    room.rows(200);
    EXPECT_FLOAT_EQ(vase->upscale, vase->maxUpscale);
    EXPECT_LE(vase->transform.width.numberOr(0.0f), room.scene->slotW);
    // The press is raised for a single update and then cleared, so that later updates do not see a
    // new press.
    room.content->clickState().setPressedThisTick(true);
    room.rows(1);
    room.content->clickState().setPressedThisTick(false);
    EXPECT_EQ(room.content->clickState().takenItem(), vase);
    EXPECT_EQ(vase->hoverLock, 1);
    // Away from the pointer it shrinks back, never below its fitted size.
    room.content->clickState().setPointer(-500.0f, room.content->clickState().pointerY());
    // The press left this lock set; it is cleared by hand so that the entry can shrink once the
    // pointer is away.
    vase->hoverLock = 0;
    room.rows(200);
    EXPECT_FLOAT_EQ(vase->upscale, 1.0f);

    // Used: it shrinks away, the taken item is put back and the room ends.
    vase->markUsed();
    // The taken item is released by markUsed itself, before any row update runs.
    EXPECT_EQ(room.content->clickState().takenItem(), nullptr);
    room.rows(22);
    EXPECT_EQ(room.number("#finished"), 1.0f);
    room.rows(5);
    EXPECT_EQ(room.number("#finished"), 1.0f) << "once";
}

TEST(HoSceneIho, SavesKeepFoundPiecesAndRefuseAnotherRow)
{
    IhoRoom room({"vase", "key"}, {"iho_vase_01:v1.png", "iho_vase_02:v2.png"});
    ASSERT_NE(room.scene, nullptr);
    HoInventoryIhoItem* vase = room.entry("vase");
    // The second piece is found and the first is not, so a load that restored only the count, or
    // marked the wrong piece, would fail below.
    vase->markPieceFound(room.scene->findElement("iho_vase_02"));
    room.entry("key")->markUsed();  // still shrinking: saved as used

    HoHostSaveLinks links(*room.content);
    HoBinarySaveArchive writer(&links);
    ASSERT_TRUE(writer.beginWrite());
    // The same method writes and reads; the archive's mode decides which. The bytes are copied
    // out, so the later readers do not depend on the writer.
    ASSERT_TRUE(room.scene->serializeBinary(writer));
    const std::vector<uint8_t> bytes = writer.bytes();
    HoXmlSaveArchive xml(nullptr, nullptr);
    ASSERT_TRUE(xml.openForSave(""));
    ASSERT_TRUE(room.scene->serializeXml(xml));
    // The XML text is parsed into a document declared outside the loop, because the loader walks
    // its nodes.
    pugi::xml_document savedXml;
    ASSERT_TRUE(savedXml.load_string(xml.globalText().c_str()));

    // Each format is loaded into a freshly built room with the same entries and pieces, in which
    // nothing has been found or used yet.
    for (bool binary : {true, false}) {
        SCOPED_TRACE(binary ? "binary" : "xml");
        IhoRoom other({"vase", "key"}, {"iho_vase_01:v1.png", "iho_vase_02:v2.png"});
        ASSERT_NE(other.scene, nullptr);
        if (binary) {
            HoHostSaveLinks otherLinks(*other.content);
            HoBinarySaveArchive reader(&otherLinks);
            ASSERT_TRUE(reader.openForReadBytes(std::string(bytes.begin(), bytes.end())));
            ASSERT_TRUE(other.scene->serializeBinary(reader));
        } else {
            HoXmlSaveArchive loader(nullptr, nullptr);
            loader.setCurrentNode(HoXmlNode(savedXml));
            ASSERT_TRUE(other.scene->serializeXml(loader));
        }
        HoInventoryIhoItem* copy = other.entry("vase");
        EXPECT_EQ(copy->getCount(), 1);
        EXPECT_EQ(copy->findPiece(name("iho_vase_02"))->found, 1);
        EXPECT_EQ(copy->findPiece(name("iho_vase_01"))->found, 0);
        EXPECT_TRUE(other.entry("key")->isUsed());
    }

    // A row of another size, or an entry with other pieces, does not load.
    IhoRoom bigger({"vase", "key", "coin"}, {"iho_vase_01:v1.png", "iho_vase_02:v2.png"});
    HoHostSaveLinks biggerLinks(*bigger.content);
    HoBinarySaveArchive reader(&biggerLinks);
    ASSERT_TRUE(reader.openForReadBytes(std::string(bytes.begin(), bytes.end())));
    EXPECT_FALSE(bigger.scene->serializeBinary(reader));
    // Here the row size matches, but the vase has one piece where two were saved, so the refusal
    // has to come from comparing the pieces.
    IhoRoom fewer({"vase", "key"}, {"iho_vase_01:v1.png"});
    HoHostSaveLinks fewerLinks(*fewer.content);
    HoBinarySaveArchive fewerReader(&fewerLinks);
    ASSERT_TRUE(fewerReader.openForReadBytes(std::string(bytes.begin(), bytes.end())));
    EXPECT_FALSE(fewer.scene->serializeBinary(fewerReader));
}

} // namespace

// The room locks and unlocks with itself the scenes under it that are
// inventory scenes (close-ups of its entries) or not gameplay; zoom zones
// come with any scene; another gameplay scene under it does not.
TEST(HoSceneIho, TheRoomLocksItsInventoryAndNonGameplayScenesWithItself)
{
    IhoRoom room({"gear"}, {});
    HoScene* closeup = room.content->findScene("iho_room_closeup");
    ASSERT_NE(closeup, nullptr);
    ASSERT_EQ(closeup->parent, room.scene);
    struct Case {
        const char* what;
        bool gameplay;
        bool inventory;
        bool zoom;
        bool locked;
    };
    // The last two rows differ only in the zoom flag, which shows that this flag alone makes a
    // gameplay scene lock with the room.
    const Case cases[] = {{"inventory scene", true, true, false, true},
                          {"not gameplay", false, false, false, true},
                          {"zoom zone", true, false, true, true},
                          {"other gameplay scene", true, false, false, false}};
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        // Both scenes are unlocked before the flags change; a lock left from the start or from the
        // previous case would otherwise pass for one made by this case.
        room.scene->unlockResources();
        closeup->unlockResources();
        closeup->isGameplay = c.gameplay;
        closeup->isInventory = c.inventory;
        closeup->isZoomZone = c.zoom;
        room.scene->lockResources();
        EXPECT_EQ(closeup->resourcesLocked, c.locked);
        room.scene->unlockResources();
        EXPECT_FALSE(closeup->resourcesLocked);
    }
}

