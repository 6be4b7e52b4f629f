/*
 * Loads small scripts into a scene and drives its context by hand, one logic step at a time, to
 * check when signals, timed closures, handlers and tasks run. Script commands are bound to test
 * handlers that leave their results in script variables or statics, which the tests read between
 * steps. The order inside step matters: timed closures run before signals are ticked, so a signal
 * from a closure is handled in the same step, while one raised by a handler has to wait for the
 * next.
 */
#include "Scenes/HoScene.h"
#include <string>
#include <vector>

#include <gtest/gtest.h>

#include "ScriptTestSupport.h"

namespace {

using scripttest::intern;
using scripttest::numberOf;
using scripttest::ScopedHandler;
using scripttest::TestHost;
using scripttest::TestScene;

class ScriptRunTest : public ::testing::Test {
protected:
    TestHost host;
    TestScene office{host, "office"};
    HoScriptContext* context = office.context();
    ScopedHandler set{"set", &scripttest::testSet};
    ScopedHandler add{"add", &scripttest::testAdd};
    ScopedHandler on{"on", &scripttest::testOn};
    ScopedHandler signal{"signal", &scripttest::testSignal};
    ScopedHandler wait{"wait", &scripttest::testWait};
    ScopedHandler after{"after", &scripttest::testAfter};
    ScopedHandler call{"call", &scripttest::testCall};

    // One logic step of the content for this scene.
    void step()
    {
        context->tickTimedClosures();
        context->tickSignals();
        context->resumeSignalWaits();
        context->evaluateHandlers();
        // Comes last, so that the waits and handlers above still see the signals that fired in
        // this step.
        context->endTickSignals();
    }
    float number(const char* name) { return numberOf(context, name); }
};

TEST_F(ScriptRunTest, SignalFromAHandlerRunsWaitsAndHandlersInTheNextStepOnce)
{
    office.load("init {\n wait !s {\n  add #waited 1\n }\n}\n"
                "on !go {\n signal !s\n}\n"
                "on !s {\n add #handled 1\n}\n");
    context->getSignal("go")->fireNext = true;
    step(); // !go fires, its handler signals !s
    // Rules out the 1 that a run would leave, without relying on how a variable reads before its
    // first write.
    EXPECT_NE(number("#waited"), 1.0f);
    EXPECT_TRUE(context->isBusy());
    step(); // !s fires: the wait resumes and the handler runs
    EXPECT_FLOAT_EQ(number("#waited"), 1.0f);
    EXPECT_FLOAT_EQ(number("#handled"), 1.0f);
    step();
    EXPECT_FLOAT_EQ(number("#handled"), 1.0f) << "a signal fires for one step";
    EXPECT_FALSE(context->isBusy());
}

TEST_F(ScriptRunTest, SignalFromATimedClosureRunsInTheSameStep)
{
    office.load("init {\n after 0.01 {\n  signal !s\n }\n}\non !s {\n add #handled 1\n}\n");
    // A delay of 0.01 is one step, so the closure is due in the first tickTimedClosures. Its
    // signal is then picked up by tickSignals and handled before the step ends.
    step();
    EXPECT_FLOAT_EQ(number("#handled"), 1.0f);
}

TEST_F(ScriptRunTest, DelayedSignalCountsDownInSteps)
{
    office.load("on !s {\n add #handled 1\n}\ninit {\n signal !s 0.5\n}\n");
    // Delays are counted in hundredths: 0.5 becomes 50 steps. After 49 steps one is left, and the
    // fiftieth fires the signal.
    EXPECT_EQ(context->getSignal("s")->countdown, 50);
    for (int i = 0; i < 49; ++i)
        step();
    EXPECT_NE(number("#handled"), 1.0f);
    step();
    EXPECT_FLOAT_EQ(number("#handled"), 1.0f);
}

TEST_F(ScriptRunTest, WaitingSkipsPlainCommandsButNotSignalHandlers)
{
    office.load("on !s {\n add #handled 1\n}\ntask @t {\n}\n");
    context->getSignal("s")->fireNext = true;
    host.waiting = true;
    step();
    EXPECT_FLOAT_EQ(number("#handled"), 1.0f);
    HoScriptHost::DispatchScope query(host, HoScriptHost::DispatchScope::HintQuery);
    context->getSignal("s")->fireNext = true;
    step();
    EXPECT_FLOAT_EQ(number("#handled"), 1.0f) << "hint queries do not run signal handlers";
}

TEST_F(ScriptRunTest, EventBlocksRunOnlyForEnabledTasks)
{
    office.addElement("door");
    // A lambda that captures nothing converts to a plain function pointer, so the counter has to
    // be static. It is reset because a static keeps its value if the test is repeated.
    static int clicks;
    clicks = 0;
    ScopedHandler click("on_click", [](HoScriptContext*, HoScriptCommand*) { ++clicks; });
    office.load("task @open $door {\n on_click {\n }\n}\n");
    step();
    EXPECT_EQ(clicks, 0);
    context->getTask("open")->setState(kTaskEnabled);
    step();
    EXPECT_EQ(clicks, 1);
    host.waiting = true;
    step();
    EXPECT_EQ(clicks, 1) << "blocking work holds event blocks back";
}

TEST_F(ScriptRunTest, CompletedTaskSettlesWhenNoClosureIsPending)
{
    office.addElement("door");
    office.load("task @open $door {\n}\n");
    HoScriptTask* task = context->getTask("open");
    task->setState(kTaskCompleted);
    {
        // During a pointer scan the step leaves the completed task alone and still counts it as
        // running. The inner braces end the scope, so that the step after them can settle the
        // task.
        HoScriptHost::DispatchScope scan(host, HoScriptHost::DispatchScope::PointerScan);
        step();
        EXPECT_EQ(task->state, kTaskCompleted);
        EXPECT_EQ(host.runningTaskCount, 1);
    }
    step();
    EXPECT_EQ(task->state, kTaskSettled);
}

TEST_F(ScriptRunTest, ClosuresRestoreTheirCapturedLocals)
{
    office.load("fun &f %a %b %c {\n after 0.02 {\n  set #seen_a %a\n  set #seen_c %c\n }\n}\n");
    HoScriptFunction* f = context->getFunction("f");
    f->formalParameterValue(1)->setNumber(1.0f);
    f->formalParameterValue(2)->setNumber(2.0f);
    f->formalParameterValue(3)->setNumber(3.0f);
    // Passing false keeps the locals. With true the three numbers just stored would be cleared
    // before the body could capture them.
    f->call(false);
    ASSERT_EQ(context->timedClosures().count(), 1);
    // The frame's own values change before the closure runs.
    f->formalParameterValue(1)->setNumber(10.0f);
    f->formalParameterValue(3)->setNumber(30.0f);
    // The delay of 0.02 takes two steps. The closure then sees the captured 1 and 3, and
    // afterwards the frame holds 10 and 30 again.
    step();
    step();
    EXPECT_FLOAT_EQ(number("#seen_a"), 1.0f);
    EXPECT_FLOAT_EQ(number("#seen_c"), 3.0f);
    EXPECT_FLOAT_EQ(f->formalParameterValue(1)->payload.number, 10.0f) << "the frame's values come back";
    EXPECT_FLOAT_EQ(f->formalParameterValue(3)->payload.number, 30.0f);
}

TEST_F(ScriptRunTest, BlockingClosuresCountAsBusyAndJoinTheirTask)
{
    office.addElement("door");
    office.load("task @open $door {\n init {\n  after 0.05 {\n  }\n }\n}\n");
    HoScriptTask* task = context->getTask("open");
    EXPECT_EQ(task->closures.count(), 1);
    EXPECT_TRUE(context->isBusy());
    host.busyCount = 0;
    context->tickTimedClosures();
    EXPECT_EQ(host.busyCount, 1);
    // The delay of 0.05 is five ticks. With the tick above this makes six, so the closure has run
    // and left its task by the end.
    for (int i = 0; i < 5; ++i)
        context->tickTimedClosures();
    EXPECT_EQ(task->closures.count(), 0);
    EXPECT_FALSE(context->isBusy());
}

TEST_F(ScriptRunTest, FlushOrderIsByStepsLeft)
{
    static std::vector<float> ran;
    ran.clear();
    ScopedHandler print("print", [](HoScriptContext* c, HoScriptCommand* command) {
        EValue* value = c->resolveValue(command->parameter(0), false);
        ran.push_back(value != nullptr ? value->numberOr(-1.0f) : -1.0f);
    });
    // The closures are created in the order 3, 1, 2, with 30000000, 50 and 10000000 steps left. A
    // flush runs them without waiting, but by steps left, so that the effects come in the order
    // normal ticking would give.
    office.load("init {\n after 300000 {\n  print 3\n }\n after 0.5 {\n  print 1\n }\n after 100000 {\n  print 2\n }\n}\n");
    ASSERT_EQ(context->timedClosures().count(), 3);
    context->flushTimedClosures();
    EXPECT_EQ(context->timedClosures().count(), 0);
    EXPECT_EQ(ran, (std::vector<float>{1.0f, 2.0f, 3.0f}));
}

TEST_F(ScriptRunTest, EndlessLoopIsStoppedAndReported)
{
    ScopedHandler loop("while", &scripttest::testEndlessWhile);
    office.load("fun &spin {\n add #before 1\n while 1 = 1 {\n  add #inside 1\n }\n add #after 1\n}\n", "spinner");
    context->getFunction("spin")->call(true);
    ASSERT_EQ(host.errors.size(), 1u);
    EXPECT_EQ(host.errors[0].rfind("Error in script spinner, line ", 0), 0u) << host.errors[0];
    EXPECT_NE(host.errors[0].find("endless loop"), std::string::npos);
    EXPECT_NE(number("#after"), 1.0f) << "the rest of the run stops";
    // The next run has a fresh budget.
    host.errors.clear();
    office.context()->parseScriptText("fun &ok {\n add #ok 1\n}\n", nullptr, "other", false);
    office.context()->runPreInit();
    context->getFunction("ok")->call(true);
    EXPECT_FLOAT_EQ(number("#ok"), 1.0f);
}

TEST_F(ScriptRunTest, CurrentTaskIsMirroredIntoTheSystemScene)
{
    TestScene system(host, "system");
    host.system = &system.scene;
    ESceneElement* door = office.addElement("door");
    office.load("task @open $door {\n fun .go {\n  set #during ##dummy\n }\n}\n");
    HoScriptTask* task = context->getTask("open");
    HoScriptFunction* go = context->getFunction("@open.go");
    static HoScriptTask* seenTask;
    static ESceneElement* seenElement;
    seenTask = nullptr;
    // Takes over the set command, because the mirrored task and element can only be seen while the
    // function runs; after the call the variable #@ is vtNone again.
    ScopedHandler probe("set", [](HoScriptContext* c, HoScriptCommand*) {
        HoScriptContext* system = c->systemContext();
        seenTask = static_cast<HoScriptTask*>(system->getVariable("#@")->value->payload.object);
        seenElement = static_cast<ESceneElement*>(system->getVariable("#$")->value->payload.object);
    });
    go->call(true);
    EXPECT_EQ(seenTask, task);
    EXPECT_EQ(seenElement, door);
    EXPECT_EQ(system.context()->getVariable("#@")->value->type, vtNone);
    host.system = nullptr;
}

} // namespace
