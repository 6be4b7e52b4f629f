#include "MiniGames/Ho/HoSceneHo.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "MiniGames/Ho/HoRoomSupport.h"
#include "Saves/HoBinarySaveArchive.h"
#include "Saves/HoHostSaveLinks.h"
#include "Saves/HoXmlSaveArchive.h"
#include "Scenes/ESceneElement.h"

namespace {

using hotest::HoRoom;
using hotest::RoomPlan;

RoomPlan roundRoom()
{
    RoomPlan plan;
    for (const char* name : {"ho_a", "ho_b", "ho_c"})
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
    EXPECT_TRUE(room.scene->serializeBinary(&archive));
    return archive.bytes();
}

bool loadBinary(HoRoom& room, HoHostSaveLinks& links, const std::vector<uint8_t>& bytes)
{
    HoBinarySaveArchive archive(&links);
    return archive.openForReadBytes(std::string(bytes.begin(), bytes.end())) && room.scene->serializeBinary(&archive);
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
    ASSERT_TRUE(played.scene->serializeXml(&writer));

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
    ASSERT_TRUE(played.scene->serializeXml(&reader));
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
    ASSERT_TRUE(loadBinary(played, links, bytes));
    EXPECT_EQ(played.scene->findObject("ho_b")->elements.count(), 1);

    std::vector<uint8_t> cut(bytes.begin(), bytes.end() - 4);
    EXPECT_FALSE(loadBinary(played, links, cut)) << "an input that ends early fails";
}
