/*
 * Checks how script objects are saved to XML stores and loaded from them. A save runs in steps:
 * queueSave copies the object's state, writeNext writes the store that has waited longest, and
 * applyFinished reports the result back to the object. The fixture's manager is made with false,
 * so the tests take these steps by hand; one test makes its own with true and leaves the writing
 * to it. The store version comes from g_version through a function registered by the fixture, and
 * the test of unreadable numbers also resets the shared log and save notice before and after its
 * load.
 */
#include "Saves/HoScriptObjectSaves.h"

#include <cmath>
#include <filesystem>
#include <memory>
#include <string>

#include <gtest/gtest.h>

#include "Engine/System/KLog.h"
#include "Saves/SaveFile.h"
#include "Saves/XMLDataStore.h"
#include "Script/HoScriptObject.h"
#include "Script/ScriptTestSupport.h"
#include "TestSupport.h"

namespace {

using scripttest::intern;
using scripttest::TestHost;
using scripttest::TestScene;

// Lives outside the fixture because the version source is a plain function, which has no object to
// read from.
int g_version = 1;
int testVersion() { return g_version; }

// A host with the scene "hall" (element "door", group "doors") and a scratch
// folder for stores; the save version is set by the test.
class ObjectSavesTest : public ::testing::Test {
protected:
    ObjectSavesTest()
    {
        door = hall.addElement("door");
        hall.addGroup("doors", {door});
        XMLDataStore::setSaveVersionSource(testVersion);
        // Set again for each test, since the variable outlives the fixture and one test raises it
        // to 3.
        g_version = 1;
    }
    // Unregisters the function, so stores used after this fixture do not take their version from
    // it.
    ~ObjectSavesTest() override { XMLDataStore::setSaveVersionSource(nullptr); }

    HoScriptContext* context() { return hall.context(); }
    // Looks without creating, so a property that was not loaded gives null.
    EValue* property(HoScriptObject* object, const char* name) { return object->getProperty(name, false); }
    std::string storeText(const char* name) { return testsupport::readFile(folder / (std::string(name) + "_store.xml")); }

    testsupport::TempDir folder;
    TestHost host;
    TestScene hall{host, "hall"};
    ESceneElement* door = nullptr;
    // With false nothing is written until a test calls writeNext, which lets a test look at the
    // state between queueing and writing.
    HoScriptObjectSaveManager manager{false};
};

TEST_F(ObjectSavesTest, PropertiesRoundTripThroughAStore)
{
    HoScriptObject* chest = context()->getObject("chest");
    HoScriptObject* lid = context()->getObject("lid");
    chest->getProperty("gold", true)->setNumber(12.5f);
    chest->getProperty("word", true)->setText(intern("brass key"));
    chest->getProperty("door", true)->setObject(door, vtElement);
    chest->getProperty("room", true)->setObject(&hall.scene, vtScene);
    chest->getProperty("doors", true)->setObject(hall.scene.findGroup(intern("doors")), vtGroup);
    chest->getProperty("open", true)->setObject(context()->getFunction("open_it"), vtFunction);
    chest->getProperty("when", true)->setTime(1700000000u);
    chest->getProperty("lid", true)->setObject(lid, vtObject);
    // A direct loop. Written out like the lid it would never end, so it is left out of the file
    // and missing after the load.
    chest->getProperty("itself", true)->setObject(chest, vtObject);
    // Must not reach the file, as the expected text shows. The copy gets its own is_loaded from
    // the load.
    chest->getProperty("is_loaded", true)->setNumber(1.0f);
    lid->getProperty("hinge", true)->setNumber(2.0f);
    // Entry 1 gets no value. The file then has list.0 and list.2 with nothing between, and the
    // load must rebuild three entries from the highest index, 2.
    EValueArray* list = context()->newArray();
    for (int i = 0; i < 3; ++i)
        list->append(context()->newValue());
    list->at(0)->setNumber(7.0f);
    // The lid is now reachable in two ways. The file holds no shared references, so its contents
    // are written out in full at both places.
    list->at(2)->setObject(lid, vtObject);
    chest->getProperty("list", true)->setObject(list, vtArray);

    ASSERT_TRUE(manager.queueSave(chest, "chest", folder.str(), false));
    // Queueing sets is_saved to 0. It becomes 1 in applyFinished, after the file has been written.
    EXPECT_FLOAT_EQ(property(chest, "is_saved")->payload.number, 0.0f);
    ASSERT_TRUE(manager.writeNext());
    manager.applyFinished();
    EXPECT_FLOAT_EQ(property(chest, "is_saved")->payload.number, 1.0f);
    // A value is stored as its kind, a bar and its text: 12.5 becomes "1|12.50", while the whole
    // number 2 becomes "1|2". The save_version has no kind in front and is the 1 from g_version;
    // the revision is 0 because the save did not ask for a rise.
    EXPECT_EQ(storeText("chest"), "<?xml version=\"1.0\"?>\n"
                                  "<value>\n"
                                  "\t<gold data=\"1|12.50\" />\n"
                                  "\t<word data=\"2|brass key\" />\n"
                                  "\t<door data=\"4|$hall:door\" />\n"
                                  "\t<room data=\"6|c'hall\" />\n"
                                  "\t<doors data=\"5|$$doors\" />\n"
                                  "\t<open data=\"9|&amp;hall:open_it\" />\n"
                                  "\t<when data=\"21|1700000000\" />\n"
                                  "\t<lid type=\"store\">\n"
                                  "\t\t<hinge data=\"1|2\" />\n"
                                  "\t</lid>\n"
                                  "\t<list.0 data=\"1|7\" />\n"
                                  "\t<list.2 type=\"store\">\n"
                                  "\t\t<hinge data=\"1|2\" />\n"
                                  "\t</list.2>\n"
                                  "\t<save_revision data=\"1|0\" />\n"
                                  "\t<save_version data=\"1\" />\n"
                                  "</value>\n");

    HoScriptObject* copy = context()->getObject("copy");
    ASSERT_TRUE(loadObjectFromStore(copy, "chest", folder.str()));
    EXPECT_FLOAT_EQ(property(copy, "is_loaded")->payload.number, 1.0f);
    EXPECT_FLOAT_EQ(property(copy, "gold")->payload.number, 12.5f);
    EXPECT_STREQ(property(copy, "word")->payload.text, "brass key");
    EXPECT_EQ(property(copy, "door")->payload.object, door);
    EXPECT_EQ(property(copy, "room")->payload.object, &hall.scene);
    EXPECT_EQ(property(copy, "doors")->type, vtGroup);
    EXPECT_EQ(property(copy, "open")->payload.object, context()->getFunction("open_it"));
    EXPECT_EQ(property(copy, "when")->payload.time, 1700000000u);
    HoScriptObject* readLid = property(copy, "lid")->asObject();
    ASSERT_NE(readLid, nullptr);
    EXPECT_NE(readLid, lid) << "a new object";
    EXPECT_FLOAT_EQ(property(readLid, "hinge")->payload.number, 2.0f);
    EValueArray* readList = property(copy, "list")->asArray();
    ASSERT_NE(readList, nullptr);
    ASSERT_EQ(readList->count(), 3);
    EXPECT_FLOAT_EQ(readList->at(0)->payload.number, 7.0f);
    EXPECT_EQ(readList->at(1)->type, vtNone);
    ASSERT_NE(readList->at(2)->asObject(), nullptr);
    EXPECT_EQ(property(copy, "itself"), nullptr) << "a loop is not stored";
    // No array names may be left on the object once the load has ended.
    EXPECT_EQ(copy->loadedArrayNames.count(), 0);
}

// A reference is resolved by name while it is read, and what cannot be found gives an empty value
// instead of an error.
TEST_F(ObjectSavesTest, TypedTextsThatDoNotResolveLoadAsNone)
{
    HoScriptObject* object = context()->getObject("o");
    // The first three fail in different ways: the hall has no "window", the host has no "cellar",
    // and "$hall" names no element at all. Times of 0 and below count as none, and "12" lacks the
    // bar that separates kind from text.
    const char* texts[] = {
        "4|$hall:window", "4|$cellar:door", "4|$hall", "5|$$windows", "6|c'cellar", "7|^key",
        "9|&cellar:f",    "21|0",           "21|-5",   "3|x",         "12",         "",
    };
    for (const char* text : texts)
        EXPECT_EQ(parseStoredValue(object, text).type, vtNone) << text;
    EXPECT_EQ(parseStoredValue(object, "10|@hall:quest").type, vtTask) << "tasks are found or made";
    EXPECT_EQ(parseStoredValue(object, "11|!hall:ring").type, vtSignal);
}

// A failed load has two effects to keep in mind: is_loaded is set to 0, and a store without
// contents is created on disk.
TEST_F(ObjectSavesTest, AMissingStoreLoadsNothingAndIsWrittenEmpty)
{
    HoScriptObject* object = context()->getObject("o");
    EXPECT_FALSE(loadObjectFromStore(object, "nothing", folder.str()));
    EXPECT_FLOAT_EQ(property(object, "is_loaded")->payload.number, 0.0f);
    EXPECT_EQ(storeText("nothing"), "<?xml version=\"1.0\"?>\n<value />\n");
}

TEST_F(ObjectSavesTest, RevisionRisesOnlyWhenAsked)
{
    HoScriptObject* object = context()->getObject("o");
    // Two saves that ask for a rise and one that does not give 1, 2 and 2 again: the last keeps
    // the number instead of resetting it.
    const bool bumps[] = {true, true, false};
    const float expected[] = {1.0f, 2.0f, 2.0f};
    for (int i = 0; i < 3; ++i) {
        manager.queueSave(object, "o", folder.str(), bumps[i]);
        ASSERT_TRUE(manager.writeNext());
        // A new store reads the file each round, so the check covers what is on disk and not only
        // the object's property.
        XMLDataStore store("o", folder.str().c_str());
        ASSERT_TRUE(store.load());
        EXPECT_EQ(store.saveRevision(), static_cast<int>(expected[i])) << i;
        // The object knows its new revision although applyFinished was not called.
        EXPECT_FLOAT_EQ(property(object, "save_revision")->payload.number, expected[i]);
    }
}

TEST_F(ObjectSavesTest, WaitingSavesOfOneStoreMergeAndKeepTheNewestState)
{
    HoScriptObject* a = context()->getObject("a");
    HoScriptObject* b = context()->getObject("b");
    a->getProperty("n", true)->setNumber(1.0f);
    manager.queueSave(a, "shared", folder.str(), false);
    manager.queueSave(b, "other", folder.str(), false);
    a->getProperty("n", true)->setNumber(2.0f);
    // Replaces the state waiting for "shared" but keeps its place in front of "other", so two
    // saves remain and the first file written holds 2.
    manager.queueSave(a, "shared", folder.str(), false);
    EXPECT_EQ(manager.queuedCount(), 2u);
    // The state at queue time is written, not what the object holds later.
    a->getProperty("n", true)->setNumber(3.0f);
    ASSERT_TRUE(manager.writeNext());
    EXPECT_NE(storeText("shared").find("<n data=\"1|2\" />"), std::string::npos);
    EXPECT_FALSE(std::filesystem::exists(folder / "other_store.xml")) << "first in, first out";
    ASSERT_TRUE(manager.writeNext());
    EXPECT_FALSE(manager.writeNext());
}

TEST_F(ObjectSavesTest, DestroyingTheManagerWritesWhatIsQueued)
{
    HoScriptObject* object = context()->getObject("o");
    {
        // Leaving the inner block destroys this manager. The files are checked only afterwards,
        // when its destructor must have finished the writing.
        HoScriptObjectSaveManager threaded(true);
        for (const char* name : {"one", "two", "three"})
            threaded.queueSave(object, name, folder.str(), false);
    }
    for (const char* name : {"one", "two", "three"})
        EXPECT_TRUE(std::filesystem::exists(folder / (std::string(name) + "_store.xml"))) << name;
}

TEST_F(ObjectSavesTest, AnObjectDestroyedBeforeItsSaveEndsIsForgotten)
{
    // Made with new and not by the context, so that the test can delete it itself.
    auto* gone = new HoScriptObject();
    gone->init(context(), intern("gone"));
    gone->getProperty("n", true)->setNumber(1.0f);
    manager.queueSave(gone, "gone", folder.str(), false);
    // Has to come before the delete, or the manager would still hold the pointer when
    // applyFinished runs. The save itself is still written, from the state copied by queueSave.
    manager.forgetObject(gone);
    delete gone;
    ASSERT_TRUE(manager.writeNext());
    manager.applyFinished(); // touches no freed object
    EXPECT_TRUE(std::filesystem::exists(folder / "gone_store.xml"));
}

TEST_F(ObjectSavesTest, AnOlderStoreCallsDeprecatedSave)
{
    HoScriptObject* object = context()->getObject("o");
    manager.queueSave(object, "old", folder.str(), false);
    ASSERT_TRUE(manager.writeNext());
    // The function is defined after the save and before the load, so only the load can have called
    // it. It keeps its arguments in variables for the checks below.
    hall.load("fun deprecated_save %name %from %to {\n set #n %name\n set #f %from\n set #t %to\n}\n");
    // The file was written with version 1 and is now read with 3, so the script must receive 1 as
    // the old and 3 as the new version.
    g_version = 3;
    ASSERT_TRUE(loadObjectFromStore(object, "old", folder.str()));
    // Compares pointers, which works because equal interned texts share one address. The name
    // passed is the object's, "o", and not the store's, "old".
    EXPECT_EQ(context()->getVariable("#n")->value->payload.text, intern("o"));
    EXPECT_FLOAT_EQ(scripttest::numberOf(context(), "#f"), 1.0f);
    EXPECT_FLOAT_EQ(scripttest::numberOf(context(), "#t"), 3.0f);
}

// A number of a store that no save writes (past its kind's range, or a
// time past what a count of seconds holds) is read as 0 (a time as none),
// named in the log with the store's file, also in a sub-store and an
// array, and told once; the rest of the store is read, and "inf", which a
// save writes for a number holding it, stays.
TEST_F(ObjectSavesTest, ANumberNoSaveHoldsReadsAsNothingAndIsTold)
{
    const std::string file = (folder / "room_store.xml").string();
    // The numbers fail for different reasons: 1e999 is beyond even a double, -3.5e38 is just past
    // the range of a float, 1e-50 is too small for one and would silently become 0, and 1e300 fits
    // a double but not a 64-bit count of seconds.
    testsupport::writeFile(file, "<value>\n"
                                 "\t<gold data=\"1|1e999\" />\n"
                                 "\t<when data=\"21|1e300\" />\n"
                                 "\t<list.0 data=\"1|-3.5e38\" />\n"
                                 "\t<lid type=\"store\">\n"
                                 "\t\t<hinge data=\"1|1e-50\" />\n"
                                 "\t</lid>\n"
                                 "\t<far data=\"1|inf\" />\n"
                                 "\t<count data=\"1|7\" />\n"
                                 "</value>\n");
    // Clears what earlier tests may have left, so the notice taken below belongs to this load.
    resetSaveTrouble();
    logReset();
    HoScriptObject* room = context()->getObject("room");
    ASSERT_TRUE(loadObjectFromStore(room, "room", folder.str()));
    EXPECT_TRUE(holdsNumber(property(room, "gold"), 0.0f));
    EXPECT_EQ(property(room, "when")->type, vtNone);
    const EValueArray* list = property(room, "list")->asArray();
    ASSERT_NE(list, nullptr);
    ASSERT_EQ(list->count(), 1);
    EXPECT_TRUE(holdsNumber(list->at(0), 0.0f));
    HoScriptObject* lid = property(room, "lid")->asObject();
    ASSERT_NE(lid, nullptr);
    EXPECT_TRUE(holdsNumber(lid->getProperty("hinge", false), 0.0f));
    EXPECT_TRUE(std::isinf(property(room, "far")->payload.number));
    EXPECT_TRUE(holdsNumber(property(room, "count"), 7.0f));
    for (const char* number : {"1e999", "1e300", "-3.5e38", "1e-50"})
        EXPECT_NE(logEarlyBuffer().find("Store: the data store '" + file + "' holds the number \"" + number + "\""),
                  std::string::npos)
            << number << "\n"
            << logEarlyBuffer();
    // All four numbers are in the log, but the notice names just one, the first in the file.
    std::optional<UnreadSaveNotice> told = takeUnreadSaveToTell();
    ASSERT_TRUE(told.has_value());
    EXPECT_EQ(told->path, file);
    EXPECT_EQ(told->outcome, UnreadSaveNotice::Outcome::kReadAs0);
    EXPECT_EQ(told->problem, "it holds the number \"1e999\", which no save holds");
    // The notice and the log are shared by the whole test program, so they are emptied again for
    // the tests that follow.
    resetSaveTrouble();
    logReset();
}

} // namespace

// Sub-stores nest at most 64 levels (the object's own store the first): a
// longer chain of objects is saved to that depth, and a file nesting far
// deeper loads that much without running out of stack.
TEST_F(ObjectSavesTest, SubStoresNestAtMostSixtyFourLevels)
{
    // Counts the object itself as level 1 and adds one for each link that leads to another object.
    auto depthOf = [](HoScriptObject* object, const char* link) {
        int levels = 1;
        for (EValue* next = object->getProperty(link, false); next != nullptr && next->asObject() != nullptr;
             next = next->asObject()->getProperty(link, false))
            ++levels;
        return levels;
    };
    HoScriptObject* chain = context()->getObject("chain");
    HoScriptObject* at = chain;
    // Starts at 1 because the chain's first object already exists: 69 more make 70, six above the
    // limit.
    for (int level = 1; level < 70; ++level) {
        HoScriptObject* next = context()->createUniqueObject();
        at->getProperty("next", true)->setObject(next, vtObject);
        at = next;
    }
    ASSERT_EQ(depthOf(chain, "next"), 70);
    ASSERT_TRUE(manager.queueSave(chain, "chain", folder.str(), false));
    ASSERT_TRUE(manager.writeNext());
    HoScriptObject* copy = context()->getObject("copy");
    ASSERT_TRUE(loadObjectFromStore(copy, "chain", folder.str()));
    // The save cuts the chain: levels 65 to 70 are dropped, and the save and the load still
    // succeed.
    EXPECT_EQ(depthOf(copy, "next"), 64);

    // Written by hand, because a save stops at the limit and cannot produce such a file. This way
    // the load has to apply the limit itself.
    std::string hostile = "<value>";
    for (int level = 0; level < 100000; ++level)
        hostile += "<a type=\"store\">";
    hostile += "<x data=\"1|1\" />";
    for (int level = 0; level < 100000; ++level)
        hostile += "</a>";
    hostile += "</value>";
    testsupport::writeFile(folder / "deep_store.xml", hostile);
    HoScriptObject* deep = context()->getObject("deep");
    EXPECT_TRUE(loadObjectFromStore(deep, "deep", folder.str()));
    // The outer value is level 1, so 63 of the nested stores are read and the rest, with the
    // number at the bottom, is ignored.
    EXPECT_EQ(depthOf(deep, "a"), 64);
}
