/*
 * Runs short scripts through the parser and both start-up stages, then checks what they leave
 * behind: a variable's number, a group's members, an element's crop and mask links, or the texts
 * the host collected. Single-variable cases go through runFor. Group and array cases keep their
 * own scene, so that they can look at it afterwards or run a second script in the same context.
 */
#include <cmath>
#include <string>

#include <gtest/gtest.h>

#include "Script/ScriptCommandsVariables.h"
#include "ScriptTestSupport.h"

namespace {

using scripttest::TestHost;
using scripttest::TestScene;

// Puts the lines inside an init block, runs it and reads the variable, giving NaN if it is missing
// or not a number. The scene dies on return while host.scenes still points to it, so callers may
// use only host.errors afterwards.
float runFor(const std::string& lines, const char* name, TestHost& host)
{
    TestScene scene{host, "case"};
    scene.load("init {\n" + lines + "\n}\n");
    return scripttest::numberOf(scene.context(), name);
}

TEST(ScriptCommandsVariables, ArithmeticTable)
{
    struct Case {
        const char* script;
        float expected;
    };
    // Text counts as 0 in add, so "word" plus 1 gives 1, while div by text leaves 5 as it was. The
    // cos row expects the cosine of one degree for text, but sin expects 0. Halves round away from
    // zero in set_int, and modulo keeps the sign of the left side: -7 by 3 gives -1.
    const Case cases[] = {
        {"set #x 5\ndiv #x 0", 0.0f},
        {"set #x 5\ndiv #x abc", 5.0f},
        {"set #x word\nadd #x 1", 1.0f},
        {"set #x 4\nsub #x 1.5", 2.5f},
        {"set #x 4\nmul #x 2", 8.0f},
        {"abs #x -3", 3.0f},
        {"sqrt #x 9", 3.0f},
        {"pow #x 2 10", 1024.0f},
        {"cos #x abc", std::cos(3.14159265f / 180.0f)},
        {"sin #x abc", 0.0f},
        {"sin #x 90", 1.0f},
        {"atan #x 1 0", 90.0f},
        {"floor #x -2.5", -3.0f},
        {"set_int #x -2.5", -3.0f},
        {"set_int #x 2.5", 3.0f},
        {"set #x -7\nmodulo #x 3", -1.0f},
        {"set #x 7\nmodulo #x 0.5", 7.0f},
    };
    for (const Case& c : cases) {
        TestHost host;
        EXPECT_NEAR(runFor(c.script, "#x", host), c.expected, 1e-4f) << c.script;
    }
}

TEST(ScriptCommandsVariables, ModuloByZeroIsReported)
{
    TestHost host;
    EXPECT_FLOAT_EQ(runFor("set #x 7\nmodulo #x 0", "#x", host), 7.0f);
    ASSERT_EQ(host.errors.size(), 1u);
    EXPECT_NE(host.errors[0].find("line 3"), std::string::npos);
}

TEST(ScriptCommandsVariables, SetRandomStaysInRange)
{
    // The result is random, so one draw would prove little; both bounds are allowed results.
    for (int i = 0; i < 200; ++i) {
        TestHost host;
        float r = runFor("set_random #x 1 6", "#x", host);
        EXPECT_GE(r, 1.0f);
        EXPECT_LE(r, 6.0f);
    }
}

TEST(ScriptCommandsVariables, ShufflesKeepEveryEntry)
{
    TestHost host;
    TestScene scene{host, "case"};
    scene.load("init {\n for #i 0 9 {\n  set #a[#i] #i\n }\n shuffle_array #a\n shuffle_array_a #a 3 4\n"
               " shuffle_array_a #a 1 2 0 -1\n for #i 0 9 {\n  add #sum #a[#i]\n }\n}\n");
    // The entries are 0 to 9, whose sum is 45 in any order; losing a nonzero entry would change
    // it.
    EXPECT_FLOAT_EQ(scripttest::numberOf(scene.context(), "#sum"), 45.0f);
    EXPECT_TRUE(host.errors.empty());
}

TEST(ScriptCommandsVariables, GroupAddAndRemove)
{
    TestHost host;
    TestScene scene{host, "case"};
    ESceneElement* a = scene.addElement("a");
    ESceneElement* b = scene.addElement("b");
    ESceneGroup* group = scene.addGroup("g", {a});
    scene.load("init {\n group_add $a $$g\n}\n");
    EXPECT_FALSE(group->changed) << "already a member";
    TestScene other{host, "other"};
    (void)b;
    scene.context()->parseScriptText("init {\n group_add $b $$g\n group_remove $a $$g\n}\n", nullptr, "more", false);
    scene.context()->runPreInit();
    scene.context()->runInit();
    ASSERT_EQ(group->members.count(), 1);
    EXPECT_EQ(group->members[0], b);
    EXPECT_TRUE(group->changed);
}

TEST(ScriptCommandsVariables, CropAndMaskGroupsClipTheirMembersByTheElementOfTheirName)
{
    TestHost host;
    TestScene scene{host, "office"};
    ESceneElement* frame = scene.addElement("crop_window");
    ESceneElement* stencil = scene.addElement("mask_window");
    ESceneElement* a = scene.addElement("a");
    ESceneElement* b = scene.addElement("b");
    scene.addGroup("crop_window", {a});
    scene.addGroup("mask_window", {});
    scene.addGroup("plain", {});
    scene.load("init {\n group_add $b $$crop_window\n group_add $b $$mask_window\n group_add $a $$plain\n}\n");
    // addGroup put this element straight into the member list, so its link can only come from the
    // later group_add of the other element.
    EXPECT_EQ(a->cropElement, frame) << "every member, not only the one added";
    EXPECT_EQ(b->cropElement, frame);
    EXPECT_EQ(b->maskElement, stencil);
    EXPECT_EQ(a->maskElement, nullptr);
    scene.context()->parseScriptText("init {\n group_remove $b $$crop_window\n group_remove $a $$plain\n}\n", nullptr,
                                     "more", false);
    scene.context()->runPreInit();
    scene.context()->runInit();
    EXPECT_EQ(b->cropElement, nullptr);
    EXPECT_EQ(b->maskElement, stencil) << "only the crop group was left";
    EXPECT_EQ(a->cropElement, frame);
}

TEST(ScriptCommandsVariables, PrintJoinsTextsWithSpaces)
{
    TestHost host;
    runFor("print hello 3 2.5", "#x", host);
    // Print output reaches the host through deliverError, so it is counted among the errors.
    ASSERT_EQ(host.errors.size(), 1u);
    EXPECT_EQ(host.errors[0], "hello 3 2.50");
}

} // namespace
