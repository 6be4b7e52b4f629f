#include "MiniGames/Ho/HoSceneHo.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "MiniGames/Ho/HoRoomSupport.h"
#include "Saves/HoBinarySaveArchive.h"
#include "Saves/HoHostSaveLinks.h"
#include "Saves/HoXmlSaveArchive.h"
#include "Scenes/ESceneElement.h"
#include "TestSupport.h"

namespace {

using hotest::HoRoom;
using hotest::RoomPlan;

RoomPlan roundRoom()
{
    RoomPlan plan;
    // "clutter" is no hidden object: it is saved without a record.
    for (const char* name : {"ho_a", "clutter", "ho_b", "ho_c"})
        plan.elements.push_back(name);
    plan.script = "fun start {\n call ho_do_init 1 12\n}\n";
    return plan;
}

// A round of three objects with "ho_a" taken and its disappearing done.
void playRound(HoRoom& room)
{
    room.call("start");
    room.ticks(3);
    ASSERT_EQ(room.scene->objects.count(), 3);
    room.var("#e_override_ho_pick")->setNumber(3.0f);
    room.element("ho_a")->pick();
    room.ticks(100);
}

// Bytes of the room's state, read back up to the scene's own entries.
std::vector<uint8_t> savedBinary(HoRoom& room, HoHostSaveLinks& links, int32_t version)
{
    HoBinarySaveArchive archive(&links);
    archive.beginWrite(version);
    EXPECT_TRUE(room.scene->serializeBinary(archive));
    return archive.bytes();
}

bool loadBinary(HoRoom& room, HoHostSaveLinks& links, const std::vector<uint8_t>& bytes)
{
    HoBinarySaveArchive archive(&links);
    return archive.openForReadBytes(std::string(bytes.begin(), bytes.end())) && room.scene->serializeBinary(archive);
}

void expectRestored(HoRoom& room)
{
    ASSERT_EQ(room.scene->objects.count(), 3);
    HoSceneHOItem* a = room.scene->findObject("ho_a");
    ASSERT_NE(a, nullptr);
    EXPECT_EQ(a->takenCount, 1);
    ASSERT_EQ(a->elements.count(), 1);
    ESceneElement* taken = room.element("ho_a");
    EXPECT_FALSE(taken->visible) << "a taken instance stays hidden";
    ASSERT_NE(taken->hoInfo, nullptr);
    EXPECT_TRUE(taken->hoInfo->found || taken->hoInfo->pickStarted);
    EXPECT_EQ(taken->hoInfo->listEntry, a);
    EXPECT_TRUE(room.element("ho_b")->visible);
    EXPECT_TRUE(room.scene->started);
}

} // namespace

TEST(HoSceneHoSaveTest, ARoundInPlayRoundTripsInBothForms)
{
    HoRoom played(roundRoom());
    playRound(played);
    HoHostSaveLinks links(*played.content);
    const std::vector<uint8_t> bytes = savedBinary(played, links, HoBinarySaveArchive::kFormatVersion);
    HoXmlSaveArchive writer(&links, nullptr);
    writer.openForSave("unused");
    writer.setCurrentNode(writer.globalRoot().append_child("Scene"));
    ASSERT_TRUE(played.scene->serializeXml(writer));

    played.scene->resetObjects();
    for (const char* name : {"ho_a", "ho_b", "ho_c"})
        played.element(name)->visible = true;
    ASSERT_TRUE(loadBinary(played, links, bytes));
    expectRestored(played);

    played.scene->resetObjects();
    played.element("ho_a")->visible = true;
    HoXmlSaveArchive reader(&links, nullptr);
    reader.openForLoad("/nonexistent", false);
    ASSERT_TRUE(reader.globalDocument().load_string(writer.globalText().c_str()));
    reader.setCurrentNode(reader.globalDocument().child("Scene"));
    ASSERT_TRUE(played.scene->serializeXml(reader));
    expectRestored(played);
}

TEST(HoSceneHoSaveTest, RecordsOfElementsThatAreGoneKeepTheRestInStep)
{
    HoRoom played(roundRoom());
    playRound(played);
    // Only the hidden-object records are saved: the scene's own element
    // entries would name "ho_a" too, and an element missing there fails the
    // whole load.
    for (const char* name : {"ho_a", "ho_b", "ho_c"})
        played.element(name)->stateTouched = false;
    HoHostSaveLinks links(*played.content);
    const std::vector<uint8_t> bytes = savedBinary(played, links, HoBinarySaveArchive::kFormatVersion);
    // The room of a newer game file lacks "ho_a": its record is read and
    // dropped, the others still load.
    played.scene->resetObjects();
    played.element("ho_a")->name = "ho_gone";
    played.element("clutter")->name = "clutter_gone";
    ASSERT_TRUE(loadBinary(played, links, bytes));
    EXPECT_EQ(played.scene->findObject("ho_b")->elements.count(), 1);

    std::vector<uint8_t> cut(bytes.begin(), bytes.end() - 4);
    EXPECT_FALSE(loadBinary(played, links, cut)) << "an input that ends early fails";
}

// Older binary formats: each is written as its version holds it and read
// back the same way. Before version 24 the header has no object count (the
// objects are placed as a list of 0 places: one column), before 32 no
// "total_items", before 13 the records end before the take and last-round
// flags.
TEST(HoSceneHoSaveTest, OlderBinaryVersionsRoundTripWithWhatTheyHold)
{
    struct Case {
        int32_t version;
        bool count;
        bool totals;
        bool flags;
    };
    const Case cases[] = {{12, false, false, false},
                          {23, false, false, true},
                          {31, true, false, true},
                          {HoBinarySaveArchive::kFormatVersion, true, true, true}};
    for (const Case& c : cases) {
        SCOPED_TRACE(c.version);
        HoRoom played(roundRoom());
        playRound(played);
        played.element("ho_b")->hoInfo->pickStarted = true;
        HoHostSaveLinks links(*played.content);
        const std::vector<uint8_t> bytes = savedBinary(played, links, c.version);

        played.scene->resetObjects();
        played.scene->totalItemsValue.setNumber(99.0f);
        played.element("ho_b")->hoInfo->pickStarted = false;
        played.element("ho_b")->visible = true;
        ASSERT_TRUE(loadBinary(played, links, bytes));
        ASSERT_EQ(played.scene->objects.count(), 3);
        // Place 1 is the second column of a list of three places, or the
        // second row of the single column.
        HoSceneHOItem* second = played.scene->objects[1];
        EXPECT_EQ(second->index, 1);
        EXPECT_FLOAT_EQ(second->x, c.count ? 512.0f + 84.0f : 512.0f);
        EXPECT_FLOAT_EQ(second->y, c.count ? 711.0f + 11.5f : 711.0f - 11.5f - 23.0f);
        EXPECT_FLOAT_EQ(played.scene->totalItemsValue.numberOr(0.0f), c.totals ? 3.0f : 99.0f);
        EXPECT_EQ(played.element("ho_b")->hoInfo->pickStarted, c.flags);
        EXPECT_EQ(played.element("ho_b")->visible, !c.flags) << "a triggered take stays hidden";
        EXPECT_FALSE(played.element("ho_a")->visible);
    }
}

// A game saved while a strike-out runs goes on from the saved length.
TEST(HoSceneHoSaveTest, AStrikeOutGoesOnFromWhereItWasSaved)
{
    RoomPlan plan = roundRoom();
    plan.font = true;
    if (!HoRoom::fontAvailable())
        HO_SKIP_WITHOUT_TOOL() << "DejaVu fonts missing";
    HoRoom played(plan);
    played.call("start");
    played.ticks(3);
    played.var("#e_override_ho_pick")->setNumber(3.0f);
    ESceneElement* taken = played.element("ho_a");
    taken->pick();
    // 70 ticks of the disappear animation, then five of the strike.
    played.ticks(75);
    ASSERT_TRUE(taken->hoInfo->strikingOut);
    const float saved = taken->hoInfo->strikeWidth;
    ASSERT_GT(saved, 0.0f);
    HoHostSaveLinks links(*played.content);
    const std::vector<uint8_t> bytes = savedBinary(played, links, HoBinarySaveArchive::kFormatVersion);

    played.ticks(200);
    ASSERT_TRUE(played.scene->findObject("ho_a")->isDone());
    played.scene->resetObjects();
    ASSERT_TRUE(loadBinary(played, links, bytes));
    HoSceneHOItem* object = played.scene->findObject("ho_a");
    ASSERT_NE(object, nullptr);
    EXPECT_FALSE(object->isDone());
    EXPECT_TRUE(taken->hoInfo->strikingOut);
    EXPECT_FLOAT_EQ(taken->hoInfo->strikeWidth, saved);
    EXPECT_FALSE(taken->visible);
    played.ticks(1);
    EXPECT_FLOAT_EQ(taken->hoInfo->strikeWidth, saved + 2.0f);
    played.ticks(200);
    EXPECT_TRUE(object->isDone());
}


// A round that lists some of its objects at a time: a saved game puts the
// shown places back where the round showed them, not spread over a list of
// every object.
TEST(HoSceneHoSaveTest, TheShownPlacesKeepTheirLayoutInBothForms)
{
    RoomPlan plan;
    for (const char* name : {"ho_a", "ho_b", "ho_c", "ho_d", "ho_e"})
        plan.elements.push_back(name);
    // All five forced, three shown at once: none is cut from the round.
    plan.script = "fun start {\n set #ho_forced_object_01 a\n set #ho_forced_object_02 b\n"
                  " set #ho_forced_object_03 c\n set #ho_forced_object_04 d\n set #ho_forced_object_05 e\n"
                  " call ho_do_init 0 3\n}\n";
    HoRoom played(plan);
    played.call("start");
    played.ticks(3);
    ASSERT_EQ(played.scene->objects.count(), 5);
    ASSERT_EQ(played.scene->slots, 3);
    struct Place {
        int index;
        float x, y;
    };
    std::vector<Place> shown;
    for (HoSceneHOItem* object : played.scene->objects)
        shown.push_back({object->index, object->x, object->y});

    HoHostSaveLinks links(*played.content);
    const std::vector<uint8_t> bytes = savedBinary(played, links, HoBinarySaveArchive::kFormatVersion);
    HoXmlSaveArchive writer(&links, nullptr);
    writer.openForSave("unused");
    writer.setCurrentNode(writer.globalRoot().append_child("Scene"));
    ASSERT_TRUE(played.scene->serializeXml(writer));

    for (const char* form : {"binary", "xml"}) {
        SCOPED_TRACE(form);
        played.scene->resetObjects();
        if (std::string(form) == "binary") {
            ASSERT_TRUE(loadBinary(played, links, bytes));
        } else {
            HoXmlSaveArchive reader(&links, nullptr);
            reader.openForLoad("/nonexistent", false);
            ASSERT_TRUE(reader.globalDocument().load_string(writer.globalText().c_str()));
            reader.setCurrentNode(reader.globalDocument().child("Scene"));
            ASSERT_TRUE(played.scene->serializeXml(reader));
        }
        ASSERT_EQ(played.scene->objects.count(), 5);
        for (int i = 0; i < 5; ++i) {
            const HoSceneHOItem* object = played.scene->objects[i];
            EXPECT_EQ(object->index, shown[size_t(i)].index) << i;
            EXPECT_FLOAT_EQ(object->x, shown[size_t(i)].x) << i;
            EXPECT_FLOAT_EQ(object->y, shown[size_t(i)].y) << i;
        }
    }
}
