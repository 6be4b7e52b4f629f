/*
 * Calls script functions directly and checks what a call does with the body, the locals, the
 * argument and the current task. Functions come from loaded script text or from getFunction, which
 * also gives an object for a name that no script has declared. Results are read from script
 * variables written by the set and add handlers, or from statics filled by callbacks.
 */
#include <gtest/gtest.h>

#include "ScriptTestSupport.h"

namespace {

using scripttest::intern;
using scripttest::numberOf;
using scripttest::ScopedHandler;
using scripttest::TestHost;
using scripttest::TestScene;

class HoScriptFunctionTest : public ::testing::Test {
protected:
    TestHost host;
    TestScene office{host, "office"};
    HoScriptContext* context = office.context();
    ScopedHandler set{"set", &scripttest::testSet};
    ScopedHandler add{"add", &scripttest::testAdd};
};

TEST_F(HoScriptFunctionTest, UndeclaredFunctionDoesNothing)
{
    HoScriptFunction* show = context->getFunction("on_show");
    EXPECT_EQ(show->body, nullptr);
    EXPECT_EQ(show->definedValue.type, vtNone);
    show->call(true);
    show->callWithArgument(nullptr);
    EXPECT_TRUE(host.errors.empty());
}

TEST_F(HoScriptFunctionTest, ClearFlagDecidesWhetherLocalsSurviveCalls)
{
    office.load("fun &count %n {\n add %n 1\n set #last %n\n}\n");
    HoScriptFunction* count = context->getFunction("count");
    // The first call clears %n and counts to 1. The second keeps that 1 and reaches 2, and the
    // third clears again, so #last is back at 1.
    count->call(true);
    count->call(false);
    EXPECT_FLOAT_EQ(numberOf(context, "#last"), 2.0f);
    count->call(true);
    EXPECT_FLOAT_EQ(numberOf(context, "#last"), 1.0f);
}

TEST_F(HoScriptFunctionTest, CallWithArgumentBindsTheFirstFormalForTheCall)
{
    office.load("fun &show %what %other {\n set #got %what\n}\n");
    HoScriptFunction* show = context->getFunction("show");
    EValue* formal = show->formalParameterValue(1);
    formal->setNumber(9.0f);
    EValue argument = EValue::makeNumber(4.0f);
    show->callWithArgument(&argument);
    EXPECT_FLOAT_EQ(numberOf(context, "#got"), 4.0f);
    EXPECT_FLOAT_EQ(formal->payload.number, 9.0f) << "the previous value comes back";
    // A null argument still replaces the formal for the call: the body sees vtNone, not the 9 left
    // in the frame.
    show->callWithArgument(nullptr);
    EXPECT_EQ(context->getVariable("#got")->value->type, vtNone);
}

TEST_F(HoScriptFunctionTest, NativeCallbackGetsContextOrUserDataAndArgument)
{
    static void* seenUser;
    static void* seenArgument;
    HoScriptFunction* native = context->getFunction("scroll_inventory");
    native->nativeCallback = [](void* user, void* argument) {
        seenUser = user;
        seenArgument = argument;
    };
    int marker = 0;
    // While userData is null the callback receives the context as its first argument. Once
    // userData is set, as below, it receives that pointer instead. The second argument is passed
    // through unchanged in both cases.
    native->call(true, &marker);
    EXPECT_EQ(seenUser, context);
    EXPECT_EQ(seenArgument, &marker);
    native->userData = &marker;
    native->call(false, nullptr);
    EXPECT_EQ(seenUser, &marker);
    // A function with only a native callback takes no argument value.
    seenUser = nullptr;
    EValue argument = EValue::makeNumber(1.0f);
    native->callWithArgument(&argument);
    EXPECT_EQ(seenUser, nullptr);
}

TEST_F(HoScriptFunctionTest, TaskOfTheFunctionIsCurrentDuringTheCall)
{
    office.addElement("door");
    office.load("task @open $door {\n fun .go {\n  set #x 1\n }\n}\n");
    static HoScriptTask* during;
    during = nullptr;
    // The probe replaces set, so it runs from inside the body and records the host's current task
    // at that moment; after the call there is none.
    ScopedHandler probe("set", [](HoScriptContext* c, HoScriptCommand*) { during = c->host()->currentTask(); });
    context->getFunction("@open.go")->call(true);
    EXPECT_EQ(during, context->getTask("open"));
    EXPECT_EQ(host.currentTask(), nullptr);
}

TEST_F(HoScriptFunctionTest, BuiltInProperties)
{
    HoScriptFunction* f = context->getFunction("f");
    EXPECT_EQ(f->getProperty(intern("name"))->payload.text, intern("f"));
    EXPECT_EQ(f->getProperty(intern("scene"))->payload.object, &office.scene);
    EXPECT_EQ(f->getProperty(intern("is_defined")), &f->definedValue);
    EXPECT_EQ(f->getProperty(intern("other")), nullptr);
}

} // namespace
