#include <gtest/gtest.h>

#include "ScriptTestSupport.h"

namespace {

using scripttest::intern;
using scripttest::TestHost;
using scripttest::TestScene;

class HoScriptTaskTest : public ::testing::Test {
protected:
    TestHost host;
    TestScene office{host, "office"};
    HoScriptContext* context = office.context();
};

TEST_F(HoScriptTaskTest, SetStateKeepsTheValuesAndTheStateText)
{
    HoScriptTask* task = context->getTask("open");
    task->taskInfo = office.scene.addTaskInfo("open", "000");
    task->setState(kTaskCompleted);
    EXPECT_FLOAT_EQ(task->isCompletedValue.payload.number, 1.0f);
    EXPECT_FLOAT_EQ(task->isEnabledValue.payload.number, 0.0f);
    task->setState(kTaskEnabled);
    EXPECT_FLOAT_EQ(task->isEnabledValue.payload.number, 1.0f);
    EXPECT_FLOAT_EQ(task->isCompletedValue.payload.number, 1.0f) << "completion is never cleared";
    EXPECT_EQ(task->taskInfo->stateText, "200");
}

TEST_F(HoScriptTaskTest, SubTasksWriteTheirDigitAndGrowAShortText)
{
    ESceneElement* a = office.addElement("a");
    ESceneElement* b = office.addElement("b");
    ESceneElement* c = office.addElement("c");
    HoScriptTask* task = context->getTask("keys");
    task->taskInfo = office.scene.addTaskInfo("keys", "00");
    HoScriptTask* subA = task->findOrAddSubTask(a);
    HoScriptTask* subB = task->findOrAddSubTask(b);
    HoScriptTask* subC = task->findOrAddSubTask(c);
    EXPECT_NE(subA, task);
    EXPECT_EQ(task->findOrAddSubTask(nullptr), task) << "the own element, null, is the task itself";
    subB->setState(kTaskEnabled);
    subC->setState(kTaskCompleted);
    EXPECT_EQ(task->taskInfo->stateText.size(), 4u);
    EXPECT_EQ(task->taskInfo->stateText[2], '2');
    EXPECT_EQ(task->taskInfo->stateText[3], '4');
}

TEST_F(HoScriptTaskTest, SecondElementTurnsTheOwnElementIntoASubTask)
{
    ESceneElement* first = office.addElement("first");
    ESceneElement* second = office.addElement("second");
    HoScriptTask* task = context->getTask("pair");
    task->element = first;
    EXPECT_EQ(task->findOrAddSubTask(first), task);
    HoScriptTask* sub = task->findOrAddSubTask(second);
    EXPECT_EQ(task->element, nullptr);
    ASSERT_EQ(task->subTasks.count(), 2);
    EXPECT_EQ(task->subTasks[0]->element, first);
    EXPECT_EQ(task->subTasks[1], sub);
    EXPECT_EQ(sub->nameValue.type, vtNone);
    EXPECT_EQ(task->findOrAddSubTask(second), sub);
}

TEST_F(HoScriptTaskTest, FinishRun)
{
    HoScriptTask* action = context->getTask("look");
    action->state = kTaskRunning;
    action->finishRun();
    EXPECT_EQ(action->state, kTaskEnabled);
    EXPECT_TRUE(host.errors.empty());

    HoScriptTask* task = context->getTask("fix");
    task->isTask = 1;
    task->state = kTaskRunning;
    task->finishRun();
    EXPECT_EQ(task->state, kTaskCompleted);
    ASSERT_EQ(host.errors.size(), 1u);
    EXPECT_EQ(host.errors[0], "Error: State of task fix in script office is invalid!");
}

TEST_F(HoScriptTaskTest, Properties)
{
    HoScriptTask* task = context->getTask("t");
    EXPECT_EQ(task->getProperty(intern("name")), &task->nameValue);
    EXPECT_EQ(task->getProperty(intern("scene"))->payload.object, &office.scene);
    EXPECT_EQ(task->getProperty(intern("is_enabled")), &task->isEnabledValue);
    EXPECT_EQ(task->getProperty(intern("unknown")), nullptr);
}

} // namespace
