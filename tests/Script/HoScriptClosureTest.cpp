#include <gtest/gtest.h>

#include "Scenes/HoScene.h"
#include "Script/HoScriptClosure.h"
#include "ScriptTestSupport.h"

namespace {

using scripttest::TestHost;
using scripttest::TestScene;

TEST(HoScriptClosureTest, DestroyTakesThePendingClosureOffEveryList)
{
    TestHost host;
    host.lazy = true;
    TestScene own(host, "own");
    TestScene other(host, "other");
    HoScriptTask* task = other.context()->getTask("errand");
    host.setCurrentTask(task);
    // A closure of a task of another family, listed by that scene and by
    // the task, waiting in the timed and in the signal list.
    HoScriptClosure* closure = own.context()->newClosure(nullptr, nullptr, false);
    host.setCurrentTask(nullptr);
    ASSERT_EQ(closure->listedBy, &other.scene);
    own.context()->timedClosures().append(closure);
    own.context()->signalClosures().append(closure);
    ASSERT_GE(task->closures.indexOf(closure), 0);

    HoScriptClosure::destroy(closure);
    EXPECT_EQ(own.context()->timedClosures().count(), 0);
    EXPECT_EQ(own.context()->signalClosures().count(), 0);
    EXPECT_LT(task->closures.indexOf(closure), 0);
    EXPECT_EQ(other.scene.foreignClosures.count(), 0);
    // Nothing runs afterwards, and null is ignored.
    own.context()->tickTimedClosures();
    HoScriptClosure::destroy(nullptr);
}

} // namespace
