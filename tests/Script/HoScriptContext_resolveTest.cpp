/*
 * Binds script words to references and checks which storage each one resolves to. A fixture test
 * gets a reference from bindWord, passes it to read or write, and looks at the address or value
 * that comes back. Reading a missing array element or property gives null and creates nothing,
 * while writing makes the array, property or slot on the way. The same reference can be resolved
 * again after a variable or scene has changed, and then shows the new state. The last two tests
 * leave references aside and check the text that formatValueText produces.
 */
#include "Scenes/HoScene.h"
#include <string>

#include <gtest/gtest.h>

#include "ScriptTestSupport.h"

namespace {

using scripttest::intern;
using scripttest::TestHost;
using scripttest::TestScene;

// The scene is built from host and context is taken from office, so the declaration order of these
// members is also the order they must be constructed in.
class ScriptResolveTest : public ::testing::Test {
protected:
    TestHost host;
    TestScene office{host, "office"};
    HoScriptContext* context = office.context();

    // Binds a word at a letter inside a frame with locals, as the binder does.
    EValue bindWord(const char* word, char letter = '*')
    {
        EValue parameter;
        host.currentFrame = &frame;
        context->parseReference(letter, word, &parameter);
        return parameter;
    }
    EValue* read(EValue& reference) { return context->resolveValue(&reference, false); }
    EValue* write(EValue& reference) { return context->resolveValue(&reference, true); }

    ScriptResolveTest() { frame.locals = &locals; }

    HoScriptLocals locals;
    HoScriptBlock frame;
};

TEST_F(ScriptResolveTest, PlainValuesReadThemselvesAndCannotBeWritten)
{
    EValue number = EValue::makeNumber(3.0f);
    // Compares addresses: a plain value resolves to itself, not to a copy. Writing gives null
    // instead, so a caller has to test the result before storing through it.
    EXPECT_EQ(read(number), &number);
    EXPECT_EQ(write(number), nullptr);
    EXPECT_EQ(context->resolveValue(nullptr, false), nullptr);
}

TEST_F(ScriptResolveTest, IndexOfANumberReadsNullAndWritingMakesAnArray)
{
    EValue variable = bindWord("%v", 'v');
    write(variable)->setNumber(7.0f);
    EValue element = bindWord("%v[4]");
    EXPECT_EQ(read(element), nullptr);
    EXPECT_EQ(read(variable)->type, vtNumber) << "reading leaves the variable alone";
    // Writing element 4 replaces the number 7 with an array of count 5, one more than the index.
    // Entries 0 to 3 stay null pointers, and the new slot is vtNone until the caller stores
    // something.
    EValue* slot = write(element);
    ASSERT_NE(slot, nullptr);
    EValueArray* array = read(variable)->asArray();
    ASSERT_NE(array, nullptr);
    EXPECT_EQ(array->count(), 5);
    for (int i = 0; i < 4; ++i)
        EXPECT_EQ((*array)[i], nullptr) << i;
    EXPECT_EQ((*array)[4], slot);
    EXPECT_EQ(slot->type, vtNone);
}

TEST_F(ScriptResolveTest, IndexesRoundHalfAwayFromZero)
{
    bindWord("%list", 'v'); // declares the array
    for (int i = 0; i < 3; ++i) {
        std::string word = "%list[" + std::to_string(i) + "]";
        EValue reference = bindWord(word.c_str());
        write(reference)->setNumber(static_cast<float>(10 * i));
    }
    struct Case {
        const char* word;
        float expected; // -1: null
    };
    // Elements 0, 1 and 2 hold 0, 10 and 20. So 1.6 becomes 2 and reads 20, 0.5 becomes 1 and
    // reads 10, 2.5 becomes 3 and lies past the end, and -0.5 becomes -1, which is absent. A text
    // used as an index counts as 0. The pair 0,1 lands on element 1, which fits ten times the
    // first index plus the second.
    const Case cases[] = {
        {"%list[1.6]", 20.0f}, {"%list[-0.4]", 0.0f}, {"%list[-1]", -1.0f}, {"%list[7]", -1.0f},
        {"%list[0,1]", 10.0f}, {"%list[%text]", 0.0f}, {"%list[0.5]", 10.0f}, {"%list[1.49]", 10.0f},
        {"%list[2.5]", -1.0f}, {"%list[-0.5]", -1.0f},
    };
    EValue text = bindWord("%text", 'v');
    write(text)->setText(intern("abc"));
    for (const Case& c : cases) {
        EValue reference = bindWord(c.word);
        EValue* value = read(reference);
        if (c.expected < 0) {
            EXPECT_EQ(value, nullptr) << c.word;
        } else {
            ASSERT_NE(value, nullptr) << c.word;
            EXPECT_FLOAT_EQ(value->payload.number, c.expected) << c.word;
        }
    }
    // A negative index is absent in write mode too.
    EValue negative = bindWord("%list[-1]");
    EXPECT_EQ(write(negative), nullptr);
    // The double index 1,2 and the single index 12 are the same element.
    EValue twelve = bindWord("%list[12]");
    write(twelve)->setNumber(12.0f);
    EValue pair = bindWord("%list[1,2]");
    EXPECT_EQ(read(pair), read(twelve));
}

TEST_F(ScriptResolveTest, HugeIndexIsAbsentRatherThanAGiantArray)
{
    // The index is above 2147483647, the largest signed 32-bit value. Write mode can therefore
    // give null too, even for an array word.
    EValue reference = bindWord("%big[99999999999]");
    EXPECT_EQ(write(reference), nullptr);
}

TEST_F(ScriptResolveTest, ObjectPropertiesAndIndexedProperties)
{
    EValue object = bindWord("*box");
    ASSERT_EQ(object.type, vtObject);
    auto* box = static_cast<HoScriptObject*>(object.payload.object);
    EValue entry = bindWord("*box.items[0]");
    EXPECT_EQ(read(entry), nullptr);
    EXPECT_EQ(box->properties.values().count(), 0) << "reading creates nothing";
    // One write creates both levels: the property items in the bag, and an array in it whose
    // element 0 is the returned slot.
    EValue* slot = write(entry);
    ASSERT_NE(slot, nullptr);
    slot->setNumber(5.0f);
    EValue* items = box->getProperty("items", false);
    ASSERT_NE(items, nullptr);
    ASSERT_NE(items->asArray(), nullptr);
    EXPECT_EQ((*items->asArray())[0], slot);
    // Read mode gives the constant self value; write mode the value slot,
    // which starts as the self value.
    EXPECT_EQ(read(object), &box->selfValue);
    // Storing through the value slot leaves selfValue as it was, so assigning to an object does
    // not lose its identity.
    EValue* valueSlot = write(object);
    EXPECT_EQ(valueSlot, &box->valueSlot);
    EXPECT_EQ(valueSlot->payload.object, box);
}

TEST_F(ScriptResolveTest, ElementPropertiesUseBuiltInsThenTheBag)
{
    ESceneElement* door = office.addElement("door");
    door->getProperty(intern("x"))->setNumber(12.0f);
    EValue x = bindWord("e'door.x");
    ASSERT_NE(read(x), nullptr);
    EXPECT_FLOAT_EQ(read(x)->payload.number, 12.0f);
    EXPECT_TRUE(door->usedByScript);
    EValue custom = bindWord("e'door.colour");
    EXPECT_EQ(read(custom), nullptr);
    write(custom)->setText(intern("red"));
    ASSERT_NE(read(custom), nullptr);
    EXPECT_STREQ(read(custom)->payload.text, "red");
}

TEST_F(ScriptResolveTest, FunctionSignalAndTaskProperties)
{
    HoScriptFunction* show = context->getFunction("on_show");
    EValue isDefined = bindWord("&on_show.is_defined");
    ASSERT_NE(read(isDefined), nullptr);
    // The property resolves even for a function without a body; the type of the value, not a null
    // pointer, carries the answer.
    EXPECT_EQ(read(isDefined)->type, vtNone);
    EValue functionName = bindWord("&on_show.name");
    EXPECT_EQ(read(functionName)->payload.text, show->name);
    EValue scene = bindWord("!ring.scene");
    EXPECT_EQ(read(scene)->payload.object, &office.scene);
    EValue active = bindWord("!ring.active");
    EXPECT_FLOAT_EQ(read(active)->payload.number, 1.0f);
    EValue enabled = bindWord("@door_task.is_enabled");
    EXPECT_FLOAT_EQ(read(enabled)->payload.number, 0.0f);
    EValue custom = bindWord("@door_task.hint_count");
    write(custom)->setNumber(2.0f);
    EXPECT_FLOAT_EQ(context->getTask("door_task")->properties.findValue(intern("hint_count"), false)->value.payload.number,
                    2.0f);
    EValue numberHolder = bindWord("%n", 'v');
    write(numberHolder)->setNumber(1.0f);
    EValue numberProperty = bindWord("%n.x");
    EXPECT_EQ(read(numberProperty), nullptr) << "numbers have no properties";
}

TEST_F(ScriptResolveTest, SceneObjectElementIsLookedUpEachTime)
{
    TestScene hall(host, "hall");
    EValue lamp = bindWord("hall::lamp", 'e');
    EXPECT_EQ(read(lamp), nullptr);
    ESceneElement* element = hall.addElement("lamp");
    ASSERT_NE(read(lamp), nullptr);
    EXPECT_EQ(read(lamp)->payload.object, element);
    // A signal of another scene is made when first resolved.
    EValue ring = bindWord("hall::!ring");
    EXPECT_EQ(hall.context()->signals().count(), 0);
    // Reading does create here, unlike reading a missing array element: the first resolve adds
    // ring to the signals of hall.
    ASSERT_NE(read(ring), nullptr);
    EXPECT_EQ(hall.context()->signals().count(), 1);
    // A variable holding the name.
    EValue nameHolder = bindWord("%which", 'v');
    write(nameHolder)->setText(intern("lamp"));
    EValue byName = bindWord("hall::$%which");
    ASSERT_NE(read(byName), nullptr);
    EXPECT_EQ(read(byName)->payload.object, element);
}

TEST_F(ScriptResolveTest, GlobalArraysComeFromTheSystemScene)
{
    TestScene system(host, "system");
    host.system = &system.scene;
    EValue global = bindWord("##inventory[3]");
    EValue* slot = write(global);
    ASSERT_NE(slot, nullptr);
    HoScriptVariable* variable = system.context()->getVariable("##inventory");
    ASSERT_NE(variable->value->asArray(), nullptr);
    EXPECT_EQ((*variable->value->asArray())[3], slot);
    EXPECT_EQ(context->variables().findByName(intern("##inventory")), nullptr);
    // The system scene is a local and dies at the end of this test, while the fixture's host lives
    // on, so the pointer is taken back first.
    host.system = nullptr;
}

// --- Text form ----------------------------------------------------------------------

TEST(ScriptValueTextTest, TextForms)
{
    TestHost host;
    TestScene office(host, "office");
    ESceneElement* door = office.addElement("door");
    ESceneGroup* all = office.addGroup("all", {door});
    HoScriptContext* context = office.context();
    HoScriptObject* box = context->getObject("box");
    struct Case {
        EValue value;
        const char* text;
    };
    EValue boxWithValue = EValue::makeObject(box, vtObject);
    // Numbers are rounded to two decimals, and decimals that come out as zero are dropped: 1.999
    // prints as 2, and -0.004 as 0 without a sign. A null object leaves just the prefix of its
    // kind. Elements, functions, tasks and signals name their scene, a group does not.
    const Case cases[] = {
        {EValue(), "?"},
        {EValue::makeNumber(2.5f), "2.50"},
        {EValue::makeNumber(3.0f), "3"},
        {EValue::makeNumber(-0.004f), "0"},
        {EValue::makeNumber(-2.5f), "-2.50"},
        {EValue::makeNumber(1.999f), "2"},
        {EValue::makeText(intern("hello")), "hello"},
        {EValue::makeText(nullptr), ""},
        {EValue::makeObject(door, vtElement), "$office:door"},
        {EValue::makeObject(nullptr, vtElement), "$"},
        {EValue::makeObject(all, vtGroup), "$$all"},
        {EValue::makeObject(&office.scene, vtScene), "c'office"},
        {EValue::makeObject(context->getFunction("f"), vtFunction), "&office:f"},
        {EValue::makeObject(context->getTask("t"), vtTask), "@office:t"},
        {EValue::makeObject(context->getSignal("s"), vtSignal), "!office:s"},
        {EValue::makeObject(nullptr, vtSignal), "!"},
        {boxWithValue, "Object: box"},
        {EValue::makeObject(context->newArray(), vtArray), ""},
    };
    for (const Case& c : cases) {
        std::string text;
        formatValueText(&c.value, text);
        EXPECT_EQ(text, c.text) << c.text;
    }
    EValue time;
    // This is 2 to the power of 32 plus 5, and the text shows its low 32 bits.
    time.setTime(0x100000005ull);
    std::string text;
    formatValueText(&time, text);
    EXPECT_EQ(text, "5");
    box->valueSlot.setNumber(4.0f);
    text.clear();
    formatValueText(&boxWithValue, text);
    EXPECT_EQ(text, "Object: box Value: 4");
}

TEST(ScriptValueTextTest, ObjectsHoldingEachOtherEndTheirText)
{
    TestHost host;
    TestScene office(host, "office");
    HoScriptObject* a = office.context()->getObject("a");
    HoScriptObject* b = office.context()->getObject("b");
    // The two value slots form a ring, so following them without a limit would not end. The checks
    // fix how the text begins and a ceiling on its size, not the depth at which it stops.
    a->valueSlot = b->selfValue;
    b->valueSlot = a->selfValue;
    std::string text;
    formatValueText(&a->selfValue, text);
    EXPECT_EQ(text.rfind("Object: a Value: Object: b Value: Object: a", 0), 0u) << text;
    EXPECT_LT(text.size(), 4000u);
}

} // namespace
