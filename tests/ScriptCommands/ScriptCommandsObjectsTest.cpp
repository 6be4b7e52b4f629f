/*
 * Runs short scripts against a test host and reads back what the object commands left behind: new
 * script objects, store requests, dump lines and time stamps. A test builds a host, then a scene
 * on it, prepares objects directly through the scene's context where it needs them, and loads an
 * init block that runs during the load. Results are read from script variables, object properties
 * or the host's list of error lines, which is where dump output ends up. The store commands reach
 * a recorder that replaces the global store while it lives, so it must exist before the script is
 * loaded.
 */
#include <cstdlib>
#include <ctime>
#include <string>

#include <gtest/gtest.h>

#include "Script/HoScriptObject.h"
#include "Script/ScriptTestSupport.h"
#include "ScriptCommands/ScriptCommandsObjects.h"

namespace {

using scripttest::intern;
using scripttest::TestHost;
using scripttest::TestScene;

HoScriptObject* objectOf(HoScriptContext* context, const char* variable)
{
    return context->getVariable(variable)->value->asObject();
}

// Each entry holds its own index, so a dump line such as "[3]: 3" shows both that the order is
// kept and that the right entry was read.
EValueArray* fiveNumbers(HoScriptContext* context)
{
    EValueArray* array = context->newArray();
    for (int i = 0; i < 5; ++i) {
        EValue* entry = context->newValue();
        entry->setNumber(static_cast<float>(i));
        array->append(entry);
    }
    return array;
}

// Records what the store commands ask for.
class RecordingStore : public HoScriptObjectStore {
public:
    // The old store is read before this one takes its place, so the destructor can put it back and
    // later tests see the store they would have seen anyway.
    RecordingStore() : m_previous(scriptObjectStore()) { setScriptObjectStore(this); }
    ~RecordingStore() override { setScriptObjectStore(m_previous); }
    bool queueSave(HoScriptObject* object, const char* name, const std::string& folder, bool bump) override
    {
        calls.push_back(std::string("save ") + object->name + " " + name + " [" + folder + "] " + (bump ? "bump" : "keep"));
        return true;
    }
    bool loadFromStore(HoScriptObject* object, const char* name, const std::string& folder) override
    {
        // The request is noted first and the answer is false for every load, so the test sees what
        // was asked for and the object gets no data from here.
        calls.push_back(std::string("load ") + object->name + " " + name + " [" + folder + "]");
        return false;
    }
    std::vector<std::string> calls;

private:
    HoScriptObjectStore* m_previous;
};

} // namespace

TEST(ScriptCommandsObjects, NewObjectMakesADistinctObjectEachTime)
{
    TestHost host;
    TestScene scene{host, "case"};
    scene.load("init {\n new_object #a\n new_object #b\n}\n");
    HoScriptObject* a = objectOf(scene.context(), "#a");
    HoScriptObject* b = objectOf(scene.context(), "#b");
    ASSERT_NE(a, nullptr);
    ASSERT_NE(b, nullptr);
    EXPECT_NE(a, b);
    // The generated name has ten characters, and the context finds the object under it like one
    // named in a script.
    EXPECT_EQ(std::string(a->name).size(), 10u);
    EXPECT_EQ(scene.context()->getObject(a->name), a);
}

TEST(ScriptCommandsObjects, StoreCommandsPassNameFolderAndRevisionFlag)
{
    TestHost host;
    TestScene scene{host, "case", "data/scenes/case"};
    RecordingStore store;
    // For a save the first number is the revision flag and the second chooses the scene's folder;
    // for a load the only number chooses the folder. A missing or zero folder flag gives an empty
    // folder. Six commands make four calls: "*o 5" has no name and "3 save" has no object, so
    // neither reaches the store.
    scene.load("init {\n obj_to_store *o save 0 1\n obj_to_store *o save 1 0\n obj_to_store *o 5\n"
               " store_to_obj *o save 1\n store_to_obj *o save\n store_to_obj 3 save\n}\n");
    const std::vector<std::string> expected = {
        "save o save [data/scenes/case] keep",
        "save o save [] bump",
        "load o save [data/scenes/case]",
        "load o save []",
    };
    EXPECT_EQ(store.calls, expected);
}

TEST(ScriptCommandsObjects, ResetEmptiesNestedObjectsAndArrays)
{
    TestHost host;
    TestScene scene{host, "case"};
    HoScriptContext* context = scene.context();
    HoScriptObject* outer = context->getObject("outer");
    HoScriptObject* inner = context->getObject("inner");
    outer->getProperty("gold", true)->setNumber(3.0f);
    outer->getProperty("inner", true)->setObject(inner, vtObject);
    outer->getProperty("self", true)->setObject(outer, vtObject); // must not loop
    EValueArray* list = fiveNumbers(context);
    outer->getProperty("list", true)->setObject(list, vtArray);
    inner->getProperty("x", true)->setNumber(1.0f);
    scene.load("init {\n reset_obj *outer\n}\n");
    // The reset follows the property "inner" and empties that object as well, while both objects
    // themselves stay usable.
    EXPECT_EQ(outer->properties.values().count(), 0);
    EXPECT_EQ(inner->properties.values().count(), 0);
    for (int i = 0; i < list->count(); ++i)
        EXPECT_EQ((*list)[i]->type, vtNone);
    // The bag works again afterwards.
    outer->getProperty("gold", true)->setNumber(4.0f);
    // After the reset the same name makes one fresh property, not a second beside a leftover.
    EXPECT_FLOAT_EQ(outer->getProperty("gold", false)->payload.number, 4.0f);
    EXPECT_EQ(outer->properties.values().count(), 1);
}

TEST(ScriptCommandsObjects, DumpPrintsPropertiesNestedObjectsAndArrays)
{
    TestHost host;
    TestScene scene{host, "case"};
    HoScriptContext* context = scene.context();
    HoScriptObject* box = context->getObject("box");
    HoScriptObject* lid = context->getObject("lid");
    box->getProperty("gold", true)->setNumber(12.0f);
    box->getProperty("items", true)->setObject(fiveNumbers(context), vtArray);
    box->getProperty("lid", true)->setObject(lid, vtObject);
    box->getProperty("me", true)->setObject(box, vtObject);
    // "open" is added before "box" and is printed before it, so properties come out in the order
    // they were added.
    lid->getProperty("open", true)->setText(intern("yes"));
    lid->getProperty("box", true)->setObject(box, vtObject);
    EValueArray* mixed = context->newArray();
    mixed->append(context->newValue()); // empty: skipped
    EValue* objectEntry = context->newValue();
    objectEntry->setObject(lid, vtObject);
    mixed->append(objectEntry);
    EValue* arrayEntry = context->newValue();
    arrayEntry->setObject(mixed, vtArray); // the array holds itself
    mixed->append(arrayEntry);
    box->getProperty("mixed", true)->setObject(mixed, vtArray);

    scene.load("init {\n dump *box\n}\n");
    // The number after "Array" is the last index, not the count: five entries give 4, three give
    // 2. References back to box print one line and are not entered again, and the entry that is
    // the array itself prints nothing, so only index 1 of "mixed" appears.
    const std::vector<std::string> expected = {
        "Dumping object: box (properties: 5) Value: ?",
        " - gold : 12",
        " - items : Array (4)",
        " - -  [0]: 0",
        " - -  [1]: 1",
        " - -  [2]: 2",
        " - -  [3]: 3",
        " - -  [4]: 4",
        " - lid : Object: lid",
        " - - open : yes",
        " - - box : Object: box",
        " - me : Object: box",
        " - mixed : Array (2)",
        " - -  [1] Object:\tlid",
    };
    EXPECT_EQ(host.errors, expected);
}

TEST(ScriptCommandsObjects, DumpCutsLongLines)
{
    TestHost host;
    TestScene scene{host, "case"};
    HoScriptObject* box = scene.context()->getObject("box");
    box->getProperty("long", true)->setText(intern(std::string(600, 'x').c_str()));
    scene.load("init {\n dump *box\n}\n");
    ASSERT_EQ(host.errors.size(), 2u);
    // The prefix has ten characters and 398 of the 600 follow it, so the line ends up 408
    // characters long.
    EXPECT_EQ(host.errors[1], " - long : " + std::string(398, 'x'));
}

TEST(ScriptCommandsObjects, TimestampsAndElapsedSeconds)
{
    TestHost host;
    TestScene scene{host, "case"};
    // Taken before the script runs, so the stamp can't be smaller; the upper bound leaves two
    // seconds for a slow run.
    const long long before = static_cast<long long>(std::time(nullptr));
    scene.load("init {\n get_timestamp #t 0\n get_timestamp_local #u\n get_time_sec #d #t\n"
               " set #e 7\n get_time_sec_local #e 0\n get_time_sec #f 100\n}\n");
    HoScriptContext* context = scene.context();
    EValue* t = context->getVariable("#t")->value;
    ASSERT_EQ(t->type, vtText);
    // Interning the text again must give the very same pointer, which a plain copy of the
    // characters would not.
    EXPECT_EQ(t->payload.text, intern(t->payload.text)) << "interned";
    const long long stamp = std::atoll(t->payload.text);
    EXPECT_GE(stamp, before);
    EXPECT_LE(stamp, before + 2);
    EXPECT_EQ(context->getVariable("#u")->value->type, vtText);
    const float elapsed = scripttest::numberOf(context, "#d");
    // The clock may pass a whole second between the two commands, so 1 is as right as 0.
    EXPECT_TRUE(elapsed == 0.0f || elapsed == 1.0f) << elapsed;
    EXPECT_FLOAT_EQ(scripttest::numberOf(context, "#e"), 7.0f) << "a zero stamp changes nothing";
    EXPECT_EQ(context->getVariable("#f")->value->type, vtNone) << "a number is no time stamp text";
}
