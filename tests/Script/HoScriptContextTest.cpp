/*
 * Checks how a script context finds or creates its named objects, and how parsed declarations
 * become functions, tasks and sub-tasks. Reading a text only builds the command tree; the
 * declarations take effect in runPreInit, which the tests call directly or leave to the scene
 * helper's load. Each test has its own host, which collects the error messages and must be built
 * before the scenes that use it. The last tests follow values that change from outside, such as
 * the active scene and function references between two scenes.
 */
#include <set>
#include <string>

#include <gtest/gtest.h>

#include "Engine/System/KRandom.h"
#include "Scenes/HoScene.h"
#include "ScriptTestSupport.h"

namespace {

using scripttest::intern;
using scripttest::ScopedHandler;
using scripttest::TestHost;
using scripttest::TestScene;

TEST(HoScriptContextTest, NewContextHasSceneVariableAndFixedFunctions)
{
    TestHost host;
    TestScene office(host, "office");
    HoScriptContext* context = office.context();
    HoScriptVariable* scene = context->getVariable("#scene");
    // The variable holds the context's own value object and not a copy, so both show the same
    // scene.
    EXPECT_EQ(scene->value, context->sceneValue());
    EXPECT_EQ(scene->value->payload.object, &office.scene);
    EXPECT_EQ(context->escapeFunction(), context->getFunction("on_escape"));
    EXPECT_EQ(context->dummyClickFunction(), context->getFunction("on_dummy_click"));
}

TEST(HoScriptContextTest, FindOrCreateByName)
{
    TestHost host;
    TestScene office(host, "office");
    HoScriptContext* context = office.context();
    // The temporary string has a different address from the literal, so this shows that names are
    // matched by their text.
    EXPECT_EQ(context->getFunction("f"), context->getFunction(std::string("f").c_str()));
    EXPECT_EQ(context->getTask("t"), context->getTask("t"));
    EXPECT_EQ(context->getSignal("s"), context->getSignal("s"));
    EXPECT_EQ(context->getObject("o"), context->getObject("o"));
    // A null name matches nothing that exists: each call makes a new function.
    EXPECT_NE(context->getFunction(nullptr), context->getFunction(nullptr));
    HoScriptVariable* a = context->getVariable("#a");
    EXPECT_EQ(a, context->getVariable("#a"));
    EXPECT_TRUE(a->saved);
    EXPECT_EQ(a->value->type, vtNone);
    EValue given = EValue::makeNumber(4.0f);
    // The variable uses the given EValue itself, as the comparison of addresses shows.
    EXPECT_EQ(context->getVariable("#b", &given)->value, &given);
    // A local name without a frame has no variable.
    EXPECT_EQ(context->getVariable("%loose"), nullptr);
}

TEST(HoScriptContextTest, ArrayElementNamesFillTheBaseArray)
{
    TestHost host;
    TestScene office(host, "office");
    HoScriptContext* context = office.context();
    HoScriptVariable* twelve = context->getVariable("#count_12");
    HoScriptVariable* base = context->getVariable("#count");
    EValueArray* array = base->value->asArray();
    ASSERT_NE(array, nullptr);
    // Index 12 needs 12 + 1 = 13 slots, although only the last one was asked for by name.
    EXPECT_EQ(array->count(), 13);
    EXPECT_EQ((*array)[12], twelve->value);
    // Found again, it is stored again at its index (the base may have been
    // replaced meanwhile).
    base->value->setNumber(1.0f);
    EXPECT_EQ(context->getVariable("#count_12"), twelve);
    ASSERT_NE(base->value->asArray(), nullptr);
    EXPECT_EQ((*base->value->asArray())[12], twelve->value);
    // A long base name is fine (no fixed buffer).
    std::string longName = "#" + std::string(200, 'x') + "_03";
    HoScriptVariable* longElement = context->getVariable(longName.c_str());
    HoScriptVariable* longBase = context->getVariable(("#" + std::string(200, 'x')).c_str());
    ASSERT_NE(longBase->value->asArray(), nullptr);
    EXPECT_EQ((*longBase->value->asArray())[3], longElement->value);
}

TEST(HoScriptContextTest, UniqueObjectsGetEightRandomCharacters)
{
    TestHost host;
    TestScene office(host, "office");
    // A fixed seed makes the drawn names repeatable, which the end of this test relies on.
    hoSrand(7);
    HoScriptObject* a = office.context()->createUniqueObject();
    // An empty name asks for a unique object too, and the draws go on from the first one, so the
    // two differ.
    HoScriptObject* b = office.context()->getObject("");
    ASSERT_NE(a, nullptr);
    ASSERT_NE(b, nullptr);
    EXPECT_NE(a, b);
    // The name is "o_" followed by the eight drawn characters, 2 + 8 = 10.
    EXPECT_EQ(std::string(a->name).size(), 10u);
    EXPECT_EQ(std::string(a->name).rfind("o_", 0), 0u);
    // The same draws again give the existing object.
    hoSrand(7);
    EXPECT_EQ(office.context()->createUniqueObject(), a);
}

TEST(HoScriptContextTest, FunctionDeclaredTwiceKeepsTheLastBody)
{
    TestHost host;
    TestScene office(host, "office");
    office.context()->parseScriptText("fun &f {\n}\n", nullptr, "a", false);
    office.context()->parseScriptText("fun &f {\n}\n", nullptr, "b", false);
    // Both texts are only read up to here. This call carries out the declarations in order, and
    // the second body replaces the first in the same function object.
    office.context()->runPreInit();
    HoScriptFunction* f = office.context()->getFunction("f");
    ASSERT_NE(f->body, nullptr);
    // The two bodies are equal as text, so the script name is what tells them apart.
    EXPECT_EQ(f->body->scriptName, intern("b"));
    EXPECT_FLOAT_EQ(f->definedValue.payload.number, 1.0f);
}

TEST(HoScriptContextTest, DeclarationErrors)
{
    struct Case {
        const char* text;
        const char* error;
    };
    const Case cases[] = {
        {"set %a 1\n", "Error: set cannot be used as root command"},
        {"on_click {\n}\n", "Error: on_click outside of task/action block"},
        {"task @t {\n set %a 1\n}\n", "Error: set cannot be used as root command"},
        {"task @t {\n}\ntask @t {\n}\n", "Error: Duplicate task declaration: office:t"},
        {"fun 5 {\n}\n", "Error: Invalid function declaration"},
        {"fun @t. {\n}\n", "Error: Invalid property of task-function"},
        {"task @t {\n fun @t.go {\n }\n}\n", "Error: Task-function inside task should be named .function-name"},
        {"fun &plain.go {\n}\n", "Error: Invalid task of task-function"},
    };
    for (const Case& c : cases) {
        // A new host and scene for each case keep declarations and errors of one text away from
        // the next. The duplicate task case would otherwise depend on what ran before.
        TestHost caseHost;
        TestScene scene(caseHost, "office");
        scene.context()->parseScriptText(c.text, nullptr, "office", false);
        scene.context()->runPreInit();
        ASSERT_FALSE(caseHost.errors.empty()) << c.text;
        // These messages come without a script line, unlike those for errors found while reading.
        // Only the last one is compared.
        EXPECT_EQ(caseHost.errors.back(), c.error) << c.text;
    }
}

TEST(HoScriptContextTest, TaskFunctions)
{
    TestHost host;
    TestScene office(host, "office");
    // Inside the task block the short form ".go" is enough, while outside it the task has to be
    // named. Both end up under the full name "@task.function".
    office.load("task @open_door {\n fun .go {\n }\n}\nfun @open_door.stop {\n}\n");
    // The streamed part is evaluated only when the expectation fails, so errors[0] is not touched
    // while the list is empty.
    EXPECT_TRUE(host.errors.empty()) << host.errors[0];
    HoScriptTask* task = office.context()->getTask("open_door");
    HoScriptFunction* go = office.context()->getFunction("@open_door.go");
    HoScriptFunction* stop = office.context()->getFunction("@open_door.stop");
    EXPECT_EQ(go->task, task);
    EXPECT_EQ(stop->task, task);
    ENamedValue* property = task->properties.findValue(intern("go"), false);
    ASSERT_NE(property, nullptr);
    // The task also lists the function as a property under its short name, pointing to the same
    // function object.
    EXPECT_EQ(property->value.payload.object, go);
    EXPECT_NE(task->properties.findValue(intern("stop"), false), nullptr);
}

TEST(HoScriptContextTest, TaskDeclarationsWithElementsAndArrays)
{
    TestHost host;
    TestScene office(host, "office");
    ESceneElement* door = office.addElement("door");
    ESceneElement* key1 = office.addElement("key_01");
    ESceneElement* key2 = office.addElement("key_02");
    ESceneElement* key3 = office.addElement("key_03");
    (void)key3;
    // "$door" names one existing element, which goes straight to its task. No element is called
    // "key", but key_01 to key_03 exist, so that action gets one sub-task for each of them and no
    // element of its own.
    office.load("task @open_door $door {\n}\naction @take_key $key {\n}\ntask @loose {\n}\n");
    EXPECT_TRUE(host.errors.empty()) << host.errors[0];
    HoScriptTask* open = office.context()->getTask("open_door");
    EXPECT_EQ(open->element, door);
    EXPECT_EQ(open->isTask, 1);
    EXPECT_EQ(open->state, kTaskDisabled);
    HoScriptTask* take = office.context()->getTask("take_key");
    EXPECT_EQ(take->isTask, 0);
    EXPECT_EQ(take->element, nullptr);
    ASSERT_EQ(take->subTasks.count(), 3);
    EXPECT_EQ(take->subTasks[0]->element, key1);
    EXPECT_EQ(take->subTasks[1]->element, key2);
    // The readable name joins the task's and the element's name: "take_key" + "_" + "key_01". It
    // is kept only in nameValue, as the name field of a sub-task stays empty.
    EXPECT_STREQ(take->subTasks[0]->nameValue.payload.text, "take_key_key_01");
    EXPECT_STREQ(take->subTasks[0]->name, "");
    EXPECT_EQ(take->subTasks[0]->parent, take);
    EXPECT_EQ(take->subTasks[0]->state, kTaskDisabled);
}

TEST(HoScriptContextTest, InitBlocksRunOncePerSubTask)
{
    TestHost host;
    TestScene office(host, "office");
    ScopedHandler add("add", &scripttest::testAdd);
    office.addElement("key_01");
    office.addElement("key_02");
    office.load("init {\n add #inits 1\n}\naction @take_key $key {\n init {\n  add #per_task 1\n }\n}\n");
    EXPECT_FLOAT_EQ(scripttest::numberOf(office.context(), "#inits"), 1.0f);
    // The block inside the action runs once for each sub-task, and the two elements make two of
    // those, so 1 + 1 = 2. The block at the root runs once.
    EXPECT_FLOAT_EQ(scripttest::numberOf(office.context(), "#per_task"), 2.0f);
    // The task itself has no element although its declaration named one.
    EXPECT_EQ(office.context()->getTask("take_key")->state, kTaskDisabled);
}

TEST(HoScriptContextTest, InitLinksTasksToTheSceneTaskRecords)
{
    TestHost host;
    TestScene office(host, "office");
    // The record has to be there before the script is loaded, because loading looks it up by the
    // task's name and links the two.
    ETaskInfo* info = office.scene.addTaskInfo("open_door", "0");
    office.load("task @open_door {\n}\n");
    HoScriptTask* task = office.context()->getTask("open_door");
    EXPECT_EQ(task->taskInfo, info);
    task->setState(kTaskEnabled);
    // A change of state is written through to the linked record as text, replacing the "0" it
    // started with.
    EXPECT_EQ(info->stateText, "2");
}

TEST(HoScriptContextTest, StagesSetAndClearTheSceneValues)
{
    TestHost host;
    TestScene office(host, "office");
    HoScene* seen = nullptr;
    // The handler is a plain function, so the lambda cannot capture the local variable and reaches
    // it through this static pointer.
    static HoScene** seenSlot;
    seenSlot = &seen;
    ScopedHandler set("print", [](HoScriptContext* context, HoScriptCommand*) {
        *seenSlot = context->host()->stageScene;
    });
    office.load("init {\n print\n}\n");
    // The scene is set on the host while its init block runs and is null again once loading is
    // over.
    EXPECT_EQ(seen, &office.scene);
    EXPECT_EQ(host.stageScene, nullptr);
    HoScriptVariable* active = office.context()->getVariable("##active_scene");
    // Clearing keeps the type, so a script still sees a scene value, only without an object.
    EXPECT_EQ(active->value->type, vtScene);
    EXPECT_EQ(active->value->payload.object, nullptr);
}

TEST(HoScriptContextTest, DetachedFunctionReferencesAreBoundAgain)
{
    TestHost host;
    TestScene office(host, "office");
    TestScene cellar(host, "cellar");
    office.load("fun &call_cellar {\n call cellar:helper\n}\n");
    HoScriptFunction* before = cellar.context()->getFunction("helper");
    // "fun" takes its name at 0 and up to eight formal parameters at 1 to 8, so its block is at 9
    // however many were written.
    auto* body = static_cast<HoScriptBlock*>(
        office.context()->getFunction("call_cellar")->body->parameter(9)->payload.object);
    EValue* parameter = body->commands[0]->parameter(0);
    ASSERT_EQ(parameter->payload.object, before);
    // Walks the commands of the other scene and turns each reference to a function of this context
    // into the number 0. The scene records what was there, so that no parameter keeps a pointer to
    // the function in the meantime.
    cellar.context()->detachFunctionReferences(office.context()->rootList(), &office.scene);
    EXPECT_EQ(parameter->type, vtNumber);
    EXPECT_FLOAT_EQ(parameter->payload.number, 0.0f);
    ASSERT_EQ(office.scene.functionFixups.count(), 1);
    // Looks the recorded functions up again, puts them back into the same parameters and empties
    // the list.
    cellar.context()->reattachFunctionReferences();
    EXPECT_EQ(parameter->type, vtFunction);
    EXPECT_EQ(parameter->payload.object, before);
    EXPECT_EQ(office.scene.functionFixups.count(), 0);
}

} // namespace
