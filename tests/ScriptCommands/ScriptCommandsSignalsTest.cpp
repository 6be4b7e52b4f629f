/*
 * Checks signals, waits, frame triggers and task states by loading scripts and moving them on one
 * logic step at a time. step() runs the stages in a fixed order, and many expectations are really
 * counts of such steps. Clicks are played through a file-wide pointer that the "on_click" handler
 * compares with the current task's element, so a test sets it before a step and clears it when the
 * click is over. Loading a scene already runs its init block, so state can be checked before the
 * first step. The last test uses an engine and a content in place of the test host, to tell
 * start-up from play.
 */
#include <cmath>
#include <memory>
#include <string>
#include <vector>

#include <gtest/gtest.h>

#include "Content/HoContent.h"
#include "Framework/HoEngine.h"
#include "Scenes/HoScene.h"
#include "Script/ScriptTestSupport.h"
#include "ScriptCommands/ScriptCommandsSignals.h"

namespace {

using scripttest::intern;
using scripttest::ScopedHandler;
using scripttest::TestHost;
using scripttest::TestScene;

// The element a test "clicks" in the next steps (null: none).
ESceneElement* clickTarget = nullptr;

// "on_click" shape block: runs the block as a task event when the current
// task's element is the clicked one (state 3, the block, then finishRun).
void testOnClick(HoScriptContext* context, HoScriptCommand* command)
{
    // A null click target matches nothing, because a task without an element has already been
    // turned away.
    HoScriptTask* task = context->host()->currentTask();
    if (task == nullptr || task->element == nullptr || task->element != clickTarget)
        return;
    // The state has to be running before the block starts, so that finishRun() can see whether the
    // block changed it. If it is still running afterwards, an action is enabled again, while a
    // task is completed and one error is reported.
    task->setState(kTaskRunning);
    command->runBlockParameter(context, 1, true);
    task->finishRun();
}

// One logic step of the scripts: each stage over every context before the
// next, as the content runs them.
void step(TestHost& host, const std::vector<HoScriptContext*>& contexts)
{
    // The busy count belongs to a single step, so it starts from 0 each time.
    host.busyCount = 0;
    for (HoScriptContext* context : contexts)
        context->tickTimedClosures();
    // Comes after the timed closures, so a signal raised inside "after" still fires in this step.
    for (HoScriptContext* context : contexts)
        context->tickSignals();
    // Waits resume after the tick, and so in the very step their signal fires, and before any
    // handler of that step runs.
    for (HoScriptContext* context : contexts)
        context->resumeSignalWaits();
    // Comes after the tick, so a signal raised in a handler's body has missed this step's tick and
    // fires in the following one.
    for (HoScriptContext* context : contexts)
        context->evaluateHandlers();
    // Ends the firing once all contexts have run their handlers; otherwise the next step's
    // handlers would see the same signal again.
    for (HoScriptContext* context : contexts)
        context->endTickSignals();
}

// Parses lines into a block of their own and runs it once in the scene's
// context (as a function body would run), leaving the root list alone.
void runLines(TestScene& scene, const char* lines)
{
    HoScriptContext* context = scene.context();
    HoScriptBlock* block = context->newBlock(false);
    context->parseScriptText(lines, block, "more", false);
    HoScriptBlock::bindNames(block, context);
    HoScriptRunScope run(context->host());
    HoScriptBlock::run(block, context);
}

class ScriptCommandsSignalsTest : public ::testing::Test {
protected:
    // The pointer outlives the test while its element goes with the scene, and a failed ASSERT can
    // leave a test before it clears the pointer itself.
    void TearDown() override { clickTarget = nullptr; }

    // The number in a variable after each of `steps` steps of one scene.
    static std::vector<float> numbersPerStep(const std::string& script, const char* variable, int steps)
    {
        TestHost host;
        TestScene scene{host, "office"};
        scene.load(script);
        std::vector<float> seen;
        for (int i = 0; i < steps; ++i) {
            step(host, {scene.context()});
            float value = scripttest::numberOf(scene.context(), variable);
            // A variable never written reads as NaN, which compares unequal even to itself, so it
            // is turned into 0 to fit the tables of expected numbers.
            seen.push_back(std::isnan(value) ? 0.0f : value);
        }
        EXPECT_TRUE(host.errors.empty()) << script << "\n" << (host.errors.empty() ? "" : host.errors[0]);
        return seen;
    }

    // As fixture members these are in place before a test body loads its script, and all three
    // block commands need them there.
    ScopedHandler on{"on", &scripttest::testOn};
    ScopedHandler onClick{"on_click", &testOnClick};
    ScopedHandler after{"after", &scripttest::testAfter};
};

TEST_F(ScriptCommandsSignalsTest, SignalsFireForExactlyOneStep)
{
    struct Case {
        const char* name;
        const char* script;
        std::vector<float> counts; // "#n" after each step
    };
    // One step counts as 0.01 s, so a delay of 0.05 first shows in the fifth number and 0.02 in
    // the second. The counter is never reset, so a repeated number means that the signal did not
    // fire again. The restart case runs for six steps to show that the replaced 0.05 s delay does
    // not fire in step five as well.
    const Case cases[] = {
        {"no delay: the next step", "init {\n signal !s\n}\non !s {\n add #n 1\n}\n", {1, 1, 1}},
        {"0.05 s: the fifth step", "init {\n signal !s 0.05\n}\non !s {\n add #n 1\n}\n", {0, 0, 0, 0, 1, 1}},
        {"below 0.015 s: the next step", "init {\n signal !s 0.014\n}\non !s {\n add #n 1\n}\n", {1, 1}},
        {"negative delay: the next step", "init {\n signal !s -2\n}\non !s {\n add #n 1\n}\n", {1, 1}},
        {"abort cancels a delay", "init {\n signal !s 0.03\n abort !s\n}\non !s {\n add #n 1\n}\n", {0, 0, 0, 0}},
        {"abort keeps a fire already due", "init {\n signal !s\n abort !s\n}\non !s {\n add #n 1\n}\n", {1, 1}},
        {"a second signal restarts the countdown",
         "init {\n signal !s 0.05\n signal !s 0.02\n}\non !s {\n add #n 1\n}\n",
         {0, 1, 1, 1, 1, 1}},
        {"fired by a handler: the following step",
         "init {\n signal !a\n}\non !a {\n signal !b\n}\non !b {\n add #n 1\n}\n",
         {0, 1, 1}},
        {"fired by a timed closure: the same step",
         "init {\n after 0.02 {\n  signal !s\n }\n}\non !s {\n add #n 1\n}\n",
         {0, 1, 1}},
        {"every handler of the signal runs once",
         "init {\n signal !s\n}\non !s {\n add #n 1\n}\non !s {\n add #n 10\n}\n",
         {11, 11}},
        {"a signal of no signal does nothing", "init {\n signal ?\n signal #x\n}\n", {0}},
    };
    // The length of the expected list decides how many steps are run, so a case is made longer by
    // adding numbers to it.
    for (const Case& c : cases)
        EXPECT_EQ(numbersPerStep(c.script, "#n", static_cast<int>(c.counts.size())), c.counts) << c.name;
}

TEST_F(ScriptCommandsSignalsTest, WaitResumesInTheStepTheSignalFires)
{
    TestHost host;
    TestScene office{host, "office"};
    // The wait is made before the signal gets its delay of two steps. The first step therefore
    // shows the wait still pending, and the second shows it resuming.
    office.load("init {\n wait !s {\n  add #w 1\n }\n signal !s 0.02\n}\n");
    HoScriptContext* context = office.context();
    HoScriptSignal* signal = context->getSignal("s");
    EXPECT_TRUE(signal->waitedOn);
    EXPECT_TRUE(context->isBusy()) << "a pending wait keeps the script busy";
    step(host, {context});
    EXPECT_TRUE(std::isnan(scripttest::numberOf(context, "#w")));
    EXPECT_TRUE(context->isBusy());
    EXPECT_EQ(host.busyCount, 0) << "a wait adds nothing to the busy count, so event blocks still run";
    step(host, {context});
    EXPECT_FLOAT_EQ(scripttest::numberOf(context, "#w"), 1.0f);
    EXPECT_FALSE(signal->waitedOn);
    EXPECT_FALSE(context->isBusy());
    step(host, {context});
    EXPECT_FLOAT_EQ(scripttest::numberOf(context, "#w"), 1.0f) << "a wait runs once";
}

TEST_F(ScriptCommandsSignalsTest, APendingWaitKeepsItsTaskCompletedButUnsettled)
{
    TestHost host;
    TestScene office{host, "office"};
    ESceneElement* door = office.addElement("door");
    // The wait keeps the value that %v had when it was made, so the later 6 does not reach its
    // block. "complete" runs in the same click while the wait's closure still hangs on the task,
    // and the task may settle only when that closure is gone.
    office.load("task open $door {\n on_click {\n  set %v 5\n  wait !s {\n   set #seen %v\n  }\n  set %v 6\n"
                "  complete\n }\n}\ninit {\n enable @open\n}\n");
    HoScriptContext* context = office.context();
    HoScriptTask* task = context->getTask("open");
    clickTarget = door;
    step(host, {context});
    clickTarget = nullptr;
    EXPECT_EQ(task->state, kTaskCompleted);
    EXPECT_EQ(task->closures.count(), 1) << "the wait belongs to the task that made it";
    step(host, {context});
    EXPECT_EQ(task->state, kTaskCompleted) << "not settled while its wait is pending";
    // Setting the mark by hand does what a "signal" without a delay does: the signal fires in the
    // next step.
    context->getSignal("s")->fireNext = true;
    step(host, {context});
    EXPECT_FLOAT_EQ(scripttest::numberOf(context, "#seen"), 5.0f) << "the local as it was when the wait was made";
    EXPECT_EQ(task->closures.count(), 0);
    EXPECT_EQ(task->state, kTaskSettled) << "settled in the step its last closure ran";
}

TEST_F(ScriptCommandsSignalsTest, CompleteInAWaitCompletesTheWaitsTask)
{
    TestHost host;
    TestScene office{host, "office"};
    ESceneElement* door = office.addElement("door");
    // "enable" after the wait changes the state during the run, so the task is not completed when
    // its block ends. It stays enabled until the wait's block completes it.
    office.load("task open $door {\n on_click {\n  wait !s {\n   complete\n  }\n  enable\n }\n}\n"
                "init {\n enable @open\n}\n");
    HoScriptTask* task = office.context()->getTask("open");
    clickTarget = door;
    step(host, {office.context()});
    clickTarget = nullptr;
    EXPECT_EQ(task->state, kTaskEnabled);
    office.context()->getSignal("s")->fireNext = true;
    step(host, {office.context()});
    // Completing and settling both fall into this one step, whereas a task completed by a click
    // settles only in the step after.
    EXPECT_EQ(task->state, kTaskSettled) << "'complete' without a task completes the task the wait was made for";
}

TEST_F(ScriptCommandsSignalsTest, SignalsOfOtherScenesFireInTheirOwnContext)
{
    TestHost host;
    TestScene office{host, "office"};
    TestScene hall{host, "hall"};
    hall.load("on !bell {\n add #rang 1\n}\n");
    // The scene prefix chooses the context in which the signal is looked up. It is marked in the
    // hall at once, before any step, and the hall's own handler then answers it.
    office.load("init {\n signal hall::!bell\n}\n");
    EXPECT_TRUE(hall.context()->getSignal("bell")->fireNext);
    step(host, {office.context(), hall.context()});
    EXPECT_FLOAT_EQ(scripttest::numberOf(hall.context(), "#rang"), 1.0f);
}

TEST_F(ScriptCommandsSignalsTest, EventSetsMovesAndRemovesFrameTriggers)
{
    TestHost host;
    TestScene office{host, "office"};
    ESceneElement* door = office.addElement("door");
    // Times become frames at 100 to the second: 2 gives 200 and 0.2 gives 20. A negative time
    // removes the trigger, so "gone" leaves none. A missing time or an unknown element adds
    // nothing, and of the seven commands two triggers remain.
    office.load("init {\n event !open door 1.5\n event !shut door 0.2\n event !open door 2\n event !gone door 1\n"
                "event !gone door -1\n event !missing door\n event !x nowhere 1\n}\n");
    HoScriptContext* context = office.context();
    ASSERT_EQ(door->frameEvents.count(), 2);
    EXPECT_EQ(door->frameEvents[0]->signal, context->getSignal("open"));
    EXPECT_EQ(door->frameEvents[0]->frame, 200) << "a second event for the same signal moves its trigger";
    EXPECT_EQ(door->frameEvents[1]->signal, context->getSignal("shut"));
    EXPECT_EQ(door->frameEvents[1]->frame, 20);

    // Any negative time removes, not just -1. Since the last trigger fills the gap, an index into
    // the list is no longer good after a removal.
    runLines(office, "event !open door -0.5\n");
    ASSERT_EQ(door->frameEvents.count(), 1) << "the last trigger moves into the removed one's place";
    EXPECT_EQ(door->frameEvents[0]->signal, context->getSignal("shut"));
}

// --- Task states -------------------------------------------------------------------

// The task of that name in the scene, or for "name/element" its sub-task of
// that element (null when there is none).
HoScriptTask* findTask(TestScene& scene, const std::string& path)
{
    // Without a slash the position is npos, and the substring up to npos is the whole path, so
    // "open" is looked up as it stands. "keys/key_02" gives the task "keys" and then its sub-task
    // for the element "key_02".
    size_t slash = path.find('/');
    HoScriptTask* task = scene.context()->getTask(path.substr(0, slash).c_str());
    if (slash == std::string::npos)
        return task;
    ESceneElement* element = scene.scene.findElement(path.substr(slash + 1).c_str());
    for (HoScriptTask* sub : task->subTasks)
        if (sub->element == element)
            return sub;
    return nullptr;
}

class TaskStateTest : public ScriptCommandsSignalsTest {
protected:
    // The order of these members matters: the scene is built on the host, and the elements are
    // added to the scene. All of them exist before a test loads its script, so "$door" or "$key"
    // finds them there.
    TestHost host;
    TestScene office{host, "office"};
    ESceneElement* door = office.addElement("door");
    ESceneElement* key1 = office.addElement("key_01");
    ESceneElement* key2 = office.addElement("key_02");
    ESceneElement* lamp = office.addElement("lamp");

    HoScriptTask* taskOf(const std::string& path) { return findTask(office, path); }
};

TEST_F(TaskStateTest, StateCommandsThroughSteps)
{
    struct Case {
        const char* name;
        const char* script;
        // States after a step with a click on "door" and a step without: the
        // task of that name, or "name/element" for a sub-task.
        std::vector<std::pair<const char*, int32_t>> states;
        // Only the case whose block leaves its task running expects an error, so the others can
        // leave this out.
        size_t errors = 0;
    };
    // No element is called "key": "$key" stands for "key_01" and "key_02", and each of them gets a
    // sub-task. The parent has a state of its own, so "enable @keys" leaves both sub-tasks
    // disabled, while "enable" in the task's own init block reaches each sub-task and not the
    // parent.
    const Case cases[] = {
        {"enable, then a click completes and the step after settles",
         "task open $door {\n on_click {\n  complete\n }\n}\ninit {\n enable @open\n}\n",
         {{"open", kTaskSettled}}},
        {"disable", "task open $door {\n}\ninit {\n enable @open\n disable @open\n}\n", {{"open", kTaskDisabled}}},
        {"an action re-arms itself after its block",
         "action look $door {\n on_click {\n  set #looked 1\n }\n}\ninit {\n enable @look\n}\n",
         {{"look", kTaskEnabled}}},
        {"a task left running is completed",
         "task open $door {\n on_click {\n  set #x 1\n }\n}\ninit {\n enable @open\n}\n",
         {{"open", kTaskSettled}},
         1},
        {"complete names a sub-task by its element",
         "task keys $key {\n}\ninit {\n complete @keys key_02\n}\n",
         {{"keys/key_01", kTaskDisabled}, {"keys/key_02", kTaskSettled}, {"keys", kTaskDisabled}}},
        {"an element without sub-task means the task itself (which the runner never settles)",
         "task keys $key {\n}\ninit {\n complete @keys lamp\n}\n",
         {{"keys", kTaskCompleted}, {"keys/key_01", kTaskDisabled}}},
        {"a task's own state is apart from its sub-tasks'",
         "task keys $key {\n}\ninit {\n enable @keys\n}\n",
         {{"keys", kTaskEnabled}, {"keys/key_01", kTaskDisabled}}},
        {"each sub-task is enabled on its own",
         "task keys $key {\n}\ninit {\n enable @keys key_01\n}\n",
         {{"keys/key_01", kTaskEnabled}, {"keys/key_02", kTaskDisabled}}},
        {"the current task inside its own blocks",
         "task keys $key {\n init {\n  enable\n }\n}\n",
         {{"keys/key_01", kTaskEnabled}, {"keys/key_02", kTaskEnabled}, {"keys", kTaskDisabled}}},
    };
    for (const Case& c : cases) {
        // Each case has its own host, because the errors are counted per host, and its own scene,
        // so no task state carries over.
        TestHost caseHost;
        TestScene scene{caseHost, "office"};
        ESceneElement* caseDoor = scene.addElement("door");
        scene.addElement("key_01");
        scene.addElement("key_02");
        scene.addElement("lamp");
        scene.load(c.script);
        // The click lasts for one step only. The second step, without it, gives a completed task
        // the chance to settle before the states are read.
        clickTarget = caseDoor;
        step(caseHost, {scene.context()});
        clickTarget = nullptr;
        step(caseHost, {scene.context()});
        for (const auto& [path, expected] : c.states) {
            HoScriptTask* task = findTask(scene, path);
            // A null task would be read on the next line, so this leaves the whole test and not
            // just the case.
            ASSERT_NE(task, nullptr) << c.name << ": " << path;
            EXPECT_EQ(task->state, expected) << c.name << ": " << path;
        }
        EXPECT_EQ(caseHost.errors.size(), c.errors) << c.name;
    }
}

TEST_F(TaskStateTest, StateCommandsMarkTheSceneChanged)
{
    struct Case {
        const char* line;
        bool changed;
    };
    const Case cases[] = {
        {"enable @open", true},
        {"disable @open", true},
        {"complete @open", true},
        {"enable", true},    // no task at all: still marked
        {"disable", true},   // likewise
        {"complete", false}, // no task and no lazy loading: nothing
    };
    for (const Case& c : cases) {
        TestHost caseHost;
        TestScene scene{caseHost, "office"};
        scene.load(std::string("task open {\n}\ninit {\n ") + c.line + "\n}\n");
        // Read right after the load, without a step, so the mark can come only from the command in
        // the init block. The bare "complete" shows that loading a script does not set the mark by
        // itself.
        EXPECT_EQ(scene.scene.changed, c.changed) << c.line;
    }
}

// Notes the scenes in the order in which they are asked for and saves nothing, so the order can be
// checked as well.
class SaveRecordingHost : public TestHost {
public:
    void requestSceneSave(HoScene* scene) override { saved.push_back(scene); }
    std::vector<HoScene*> saved;
};

TEST_F(TaskStateTest, CompleteUnderLazyLoadingAsksForTheChangedScenes)
{
    SaveRecordingHost lazyHost;
    // Has to be set before the hall is loaded, because "complete" runs during that load.
    lazyHost.lazy = true;
    TestScene hall{lazyHost, "hall"};
    TestScene attic{lazyHost, "attic"};
    TestScene cellar{lazyHost, "cellar"};
    attic.scene.changed = true;
    hall.load("init {\n complete\n}\n");
    // The hall comes first because its script is running, although nothing has marked it as
    // changed. The cellar is neither running nor marked and is left out.
    const std::vector<HoScene*> expected = {&hall.scene, &attic.scene};
    EXPECT_EQ(lazyHost.saved, expected) << "even without a task, the running scene and every changed one";
}

TEST_F(TaskStateTest, TemporaryDisableHoldsBackTasksOrActionsOnly)
{
    // "key_02" is disabled by the script itself before the hold. This shows later that a release
    // brings back only what the hold has switched off.
    office.load("task open $door {\n}\naction look $lamp {\n}\ntask keys $key {\n}\n"
                "init {\n enable @open\n enable @look\n enable @keys key_01\n disable @keys key_02\n"
                " tmp_disable_all_tasks c'office\n}\n");
    HoScriptTask* open = taskOf("open");
    HoScriptTask* look = taskOf("look");
    HoScriptTask* key1Task = taskOf("keys/key_01");
    HoScriptTask* key2Task = taskOf("keys/key_02");
    EXPECT_EQ(open->state, kTaskDisabled);
    // The state itself really becomes disabled, and this mark remembers that the task was enabled.
    // What scripts read and what would be saved still say enabled, so the hold does not pass for a
    // lasting change.
    EXPECT_EQ(open->tmpDisabled, 1);
    EXPECT_FLOAT_EQ(open->isEnabledValue.numberOr(0.0f), 1.0f) << "\"is_enabled\" still reads 1";
    EXPECT_EQ(key1Task->state, kTaskDisabled);
    EXPECT_EQ(key1Task->tmpDisabled, 1);
    EXPECT_EQ(key2Task->tmpDisabled, 0) << "only enabled ones are held back";
    EXPECT_EQ(look->state, kTaskEnabled) << "actions are left alone";
    EXPECT_EQ(open->savedState(), kTaskEnabled);

    // The actions are held first and the tasks released afterwards, so "look" staying disabled
    // shows that releasing tasks leaves held actions alone.
    runLines(office, "tmp_disable_all_actions\nenable_tmp_disabled_tasks c'office\n");
    EXPECT_EQ(open->state, kTaskEnabled);
    EXPECT_EQ(open->tmpDisabled, 0);
    EXPECT_EQ(key1Task->state, kTaskEnabled);
    EXPECT_EQ(key2Task->state, kTaskDisabled);
    EXPECT_EQ(look->state, kTaskDisabled) << "no scene word: the running scene";
    EXPECT_EQ(look->tmpDisabled, 1);
}

TEST_F(TaskStateTest, ReleasingKeepsATaskThatWasChangedMeanwhile)
{
    // All of this happens during the load. The release finds the task completed and no longer
    // disabled, so it clears the mark without enabling the task again. No step has run, which is
    // why the task is completed and not yet settled.
    office.load("task open $door {\n}\ninit {\n enable @open\n tmp_disable_all_tasks\n complete @open\n"
                " enable_tmp_disabled_tasks\n}\n");
    EXPECT_EQ(taskOf("open")->state, kTaskCompleted);
    EXPECT_EQ(taskOf("open")->tmpDisabled, 0);
}

TEST_F(TaskStateTest, TemporaryDisableOfANamedMissingSceneDoesNothing)
{
    // A scene that is named but not there is not replaced by the running one, which is used only
    // when the word is left out.
    office.load("task open $door {\n}\ninit {\n enable @open\n tmp_disable_all_tasks c'nowhere\n}\n");
    EXPECT_EQ(taskOf("open")->state, kTaskEnabled);
}

TEST_F(TaskStateTest, DisabledTasksDoNotRunTheirEventBlocks)
{
    // "enable" at the end of the block arms the task again, so running the block does not complete
    // it.
    office.load("task open $door {\n on_click {\n  add #clicks 1\n  enable\n }\n}\n"
                "init {\n enable @open\n tmp_disable_all_tasks\n}\n");
    // The target stays set for both steps, so the only difference between them is whether the task
    // is held back.
    clickTarget = door;
    step(host, {office.context()});
    EXPECT_TRUE(std::isnan(scripttest::numberOf(office.context(), "#clicks")));
    runLines(office, "enable_tmp_disabled_tasks\n");
    step(host, {office.context()});
    EXPECT_FLOAT_EQ(scripttest::numberOf(office.context(), "#clicks"), 1.0f);
}

TEST_F(TaskStateTest, TaskAddMakesSubTasksFromElementsGroupsAndArrays)
{
    // The group has to exist before the load, because the init block that reads "$$keys" runs
    // during it.
    office.addGroup("keys", {key1, key2});
    // Of the five additions to "one" a single one counts: the plain word and the "?" name no
    // element, and "e'lamp" is the element that "$lamp" has already added. With its own door that
    // makes two sub-tasks. "many" has no element of its own, so it gets just the two of the group.
    office.load("task one $door {\n}\ntask many {\n}\ntask listed {\n}\n"
                "init {\n task_add @one lamp\n task_add @one $lamp\n task_add @one e'lamp\n task_add @many $$keys\n"
                " set %list[0] $door\n set %list[1] 5\n set %list[2] $lamp\n task_add @listed %list\n"
                " task_add @one ?\n}\n");
    HoScriptTask* one = taskOf("one");
    EXPECT_EQ(one->element, nullptr) << "its own element became a sub-task (a plain word is no element)";
    ASSERT_EQ(one->subTasks.count(), 2);
    EXPECT_EQ(one->subTasks[0]->element, door);
    EXPECT_EQ(one->subTasks[1]->element, lamp) << "the same element twice gives one sub-task";
    EXPECT_TRUE(lamp->usedByScript);
    HoScriptTask* many = taskOf("many");
    ASSERT_EQ(many->subTasks.count(), 2);
    EXPECT_EQ(many->subTasks[1]->element, key2);
    HoScriptTask* listed = taskOf("listed");
    ASSERT_EQ(listed->subTasks.count(), 2) << "entries that are not elements are skipped";
    EXPECT_EQ(listed->subTasks[0]->element, door);
    EXPECT_EQ(listed->subTasks[1]->element, lamp);
    EXPECT_EQ(listed->subTasks[0]->state, listed->state) << "a new sub-task starts in its task's state";
}

// A task whose own element became its first sub-task still reads that
// element as its "element", after a second "task_add" too.
TEST_F(TaskStateTest, TheElementPropertyKeepsTheDeclaredElementAfterTaskAdd)
{
    // The property is read after each addition because the first one moves the door into the
    // sub-tasks and leaves the task's own element pointer null. The property therefore can't be
    // answered from that pointer alone.
    office.load("task one $door {\n}\ninit {\n task_add @one $lamp\n set #after_one @one.element\n"
                " task_add @one $key_01\n set #after_two @one.element\n}\n");
    HoScriptTask* one = taskOf("one");
    EXPECT_EQ(one->element, nullptr);
    ASSERT_EQ(one->subTasks.count(), 3);
    EXPECT_EQ(one->subTasks[0]->element, door);
    for (const char* name : {"#after_one", "#after_two"}) {
        const EValue* read = office.context()->getVariable(name)->value;
        ASSERT_NE(read, nullptr) << name;
        EXPECT_EQ(read->type, vtElement) << name;
        EXPECT_EQ(read->payload.object, door) << name;
    }
}

TEST_F(TaskStateTest, GetTasksForSceneListsTasksNotActionsAndAppends)
{
    // Built on the same host as the office, so the office's script can find it by name.
    TestScene hall{host, "hall"};
    hall.load("task a {\n}\naction b {\n}\ntask c {\n}\n");
    // The entry 7 is there first and stays, and each of the two calls adds "a" and "c" behind what
    // the list holds. A target that is the number 5 can't take a list, so the last command changes
    // nothing.
    office.load("init {\n set #list[0] 7\n get_tasks_for_scene #list c'hall\n get_tasks_for_scene #list c'hall\n"
                " get_tasks_for_scene #mine\n get_tasks_for_scene 5 c'hall\n}\n");
    EValueArray* list = office.context()->getVariable("#list")->value->asArray();
    ASSERT_NE(list, nullptr);
    std::vector<std::string> names;
    // An entry that is no task appears as its number, so the 7 can be checked in the same list as
    // the task names.
    for (EValue* entry : *list)
        names.push_back(entry->type == vtTask ? static_cast<HoScriptTask*>(entry->payload.object)->name
                                              : std::to_string(static_cast<int>(entry->numberOr(-1))));
    const std::vector<std::string> expected = {"7", "a", "c", "a", "c"};
    EXPECT_EQ(names, expected);
    EValueArray* mine = office.context()->getVariable("#mine")->value->asArray();
    ASSERT_NE(mine, nullptr) << "the target becomes an array even when the scene has no tasks";
    EXPECT_EQ(mine->count(), 0);
}

// A content on a core without a game with the system scene "game" and the
// scene "hall", whose scripts run both start-up stages when added.
class SignalsTaskContent {
public:
    SignalsTaskContent()
    {
        core = std::make_unique<HoEngine>(nullptr);
        content = std::make_unique<HoContent>(core.get(), "data/main", intern("main"));
        core->setCurrentContent(content.get());
    }
    ~SignalsTaskContent()
    {
        // The core lets go of the content before it is destroyed. The content goes while the
        // scenes it knows by plain pointer still exist, and the core it was built on goes last.
        core->setCurrentContent(nullptr);
        content.reset();
        scenes.clear();
        core.reset();
    }
    SignalsTaskContent(const SignalsTaskContent&) = delete;
    SignalsTaskContent& operator=(const SignalsTaskContent&) = delete;

    HoScene* add(const char* name, const std::string& script)
    {
        auto scene = std::make_unique<HoScene>(content.get());
        // The name has to be set before the scene is added below, since the content files the
        // scene under it.
        scene->initialize(intern(name), intern("data/test"));
        scene->scriptContext = new HoScriptContext(content.get(), scene.get());
        content->addScene(scene->name, scene.get());
        scenes.push_back(std::move(scene));
        // The local pointer is empty after the move, so the scene is taken from the list. Its
        // address stays good when the list grows, because the list holds pointers and not the
        // scenes themselves.
        HoScene* added = scenes.back().get();
        // Without a block of its own the script goes into the context's root list, which the two
        // start-up stages then run. Parsing and setup() therefore have to come first.
        added->scriptContext->parseScriptText(script.c_str(), nullptr, added->name, false);
        added->setup();
        added->scriptContext->runPreInit();
        added->scriptContext->runInit();
        return added;
    }
    // The task names in an array variable of the scene's script.
    static std::vector<std::string> taskNames(HoScene* scene, const char* variable)
    {
        // A variable that holds no array gives an empty list, and an entry that is no task shows
        // up as "?".
        std::vector<std::string> names;
        EValueArray* list = scene->scriptContext->getVariable(intern(variable))->value->asArray();
        if (list != nullptr)
            for (EValue* entry : *list)
                names.push_back(entry->type == vtTask ? static_cast<HoScriptTask*>(entry->payload.object)->name : "?");
        return names;
    }

    // Left to themselves these would be destroyed in reverse order, scenes first, so the
    // destructor resets them one by one instead.
    std::unique_ptr<HoEngine> core;
    std::unique_ptr<HoContent> content;
    std::vector<std::unique_ptr<HoScene>> scenes;
};

TEST(ScriptCommandsSignalsContentTest, GetTasksForSceneWithoutASceneTakesTheContentsActiveScene)
{
    SignalsTaskContent t;
    HoScene* hall = t.add("hall", "task a {\n}\naction b {\n}\ntask c {\n}\n");
    // The hall is made active before the game scene is added, so the game's init block runs while
    // another scene is active. It still gets its own task "g", which shows that the stage's scene
    // comes first during start-up.
    t.content->setActiveScene(hall);
    HoScene* game = t.add("game", "task g {\n}\ninit {\n get_tasks_for_scene #staged\n}\n");
    t.content->setSystemScene(game);
    EXPECT_EQ(SignalsTaskContent::taskNames(game, "#staged"), std::vector<std::string>{"g"})
        << "in a start-up stage the stage's scene is the active one";

    HoScriptContext* context = game->scriptContext;
    // The same block is run twice below, so its variable gathers the results of both runs: first
    // "a" and "c" from the hall, then "g" from the game scene.
    HoScriptBlock* block = context->newBlock(false);
    context->parseScriptText("get_tasks_for_scene #played\n", block, "more", false);
    HoScriptBlock::bindNames(block, context);
    {
        // The braces end this run scope before the list is checked and the active scene is
        // changed, so the second run starts with a scope of its own.
        HoScriptRunScope run(context->host());
        HoScriptBlock::run(block, context);
    }
    const std::vector<std::string> hallTasks = {"a", "c"};
    EXPECT_EQ(SignalsTaskContent::taskNames(game, "#played"), hallTasks)
        << "in play the content's active scene is asked, not the running one";

    t.content->setActiveScene(nullptr);
    {
        HoScriptRunScope run(context->host());
        HoScriptBlock::run(block, context);
    }
    const std::vector<std::string> withOwn = {"a", "c", "g"};
    EXPECT_EQ(SignalsTaskContent::taskNames(game, "#played"), withOwn) << "without an active scene the running one";
}

} // namespace
