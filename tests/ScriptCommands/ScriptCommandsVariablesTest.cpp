#include <clocale>
#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <memory>
#include <string>

#include <gtest/gtest.h>

#include "Scenes/ESceneElement.h"
#include "Scenes/ESceneGroup.h"
#include "Scenes/HoScene.h"
#include "Script/ScriptTestSupport.h"
#include "ScriptCommands/ScriptCommandsVariables.h"
#include "TestSupport.h"

namespace {

using scripttest::TestHost;
using scripttest::TestScene;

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

// Binding gives "add" a form made for the shapes of its target and operand;
// each statement of the table runs from the same start through that form and
// through cmdAdd, with the values the form expects and with retyped ones (an
// entry to make, a text, none, a number where an array was, a fractional or
// negative index).
TEST(ScriptCommandsVariables, ShapedAddAddsAsTheGeneralHandler)
{
    TestHost host;
    TestScene scene{host, "case"};
    HoScriptContext* context = scene.context();
    const char* const targets[] = {"#n", "#a[0]", "#a[9]", "#a[#k]", "#t", "#z"};
    const char* const operands[] = {"1", "2.5", "#n", "#t", "#z", "#a[1]", "#a[#k]", "%local"};
    std::string probe = "fun &probe %local {\n";
    for (const char* target : targets)
        for (const char* operand : operands)
            probe += std::string(" add ") + target + " " + operand + "\n";
    probe += "}\n";
    const std::string start =
        "set #a #nothing\nset #n 3\nset #t abc\nset #z #nothing\nset #a[0] 1\nset #a[1] 4\nset #k 1\n";
    scene.load("fun &expected {\n" + start + "}\nfun &retyped {\n" + start +
               "set #n abc\nset #a 5\nset #k 0.5\n}\nfun &negative {\n" + start + "set #k -1\n}\n" + probe);
    ASSERT_TRUE(host.errors.empty()) << host.errors.front();
    HoScriptBlock* statements = scripttest::functionBodyBlock(context, "probe");
    ASSERT_NE(statements, nullptr);
    int shaped = 0;
    for (const char* setUp : {"expected", "retyped", "negative"}) {
        for (HoScriptCommand* statement : statements->commands) {
            ASSERT_EQ(statement->description->handler, &cmdAdd);
            std::string states[2];
            for (int way = 0; way < 2; ++way) {
                context->getFunction(setUp)->call(true);
                (way == 0 ? statement->handler : &cmdAdd)(context, statement);
                states[way] = scripttest::variablesText(context, {"#n", "#t", "#z", "#a", "#k"});
            }
            EXPECT_EQ(states[0], states[1]) << "line " << statement->line << " after " << setUp;
            shaped += statement->handler != &cmdAdd ? 1 : 0;
        }
    }
    EXPECT_TRUE(host.errors.empty());
    // Variables and entries of one index, with a number or a variable to
    // add, have a form.
    EXPECT_GT(shaped, 0);
}

TEST(ScriptCommandsVariables, ModuloByZeroIsReported)
{
    TestHost host;
    EXPECT_FLOAT_EQ(runFor("set #x 7\nmodulo #x 0", "#x", host), 7.0f);
    ASSERT_EQ(host.errors.size(), 1u);
    EXPECT_EQ(host.errors[0], "Error: modulo by zero");
}

TEST(ScriptCommandsVariables, SetRandomStaysInRange)
{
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
    scene.scene.changed = false;
    scene.context()->parseScriptText("init {\n group_add $b $$g\n group_remove $a $$g\n}\n", nullptr, "more", false);
    scene.context()->runPreInit();
    scene.context()->runInit();
    ASSERT_EQ(group->members.count(), 1);
    EXPECT_EQ(group->members[0], b);
    EXPECT_TRUE(group->changed);
    EXPECT_FALSE(scene.scene.changed) << "only the group's mark, never the scene's changed flag";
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

// A HUD element put in an office's groups by "group_add" (a crop, a mask and
// a plain group). When the HUD goes, unloaded or destroyed, the element
// leaves every group, and the groups are drawn and commanded without it;
// when the office goes, the element keeps no crop or mask element of it and
// draws on.
TEST(ScriptCommandsVariables, AMemberOfAnotherSceneNeverOutlivesEitherScene)
{
    struct Case {
        bool hudGoes; // else the office goes
        bool destroyed; // else unloaded
    };
    for (const Case test : {Case{true, false}, Case{true, true}, Case{false, false}, Case{false, true}}) {
        SCOPED_TRACE(std::string(test.hudGoes ? "the HUD " : "the office ") +
                     (test.destroyed ? "destroyed" : "unloaded"));
        TestHost host;
        auto office = std::make_unique<TestScene>(host, "office");
        auto hud = std::make_unique<TestScene>(host, "hud");
        ESceneElement* frame = office->addElement("crop_window");
        ESceneElement* stencil = office->addElement("mask_window");
        ESceneElement* a = office->addElement("a");
        ESceneGroup* crop = office->addGroup("crop_window", {a});
        ESceneGroup* mask = office->addGroup("mask_window", {});
        ESceneGroup* plain = office->addGroup("plain", {a});
        ESceneElement* bag = hud->addElement("bag");
        office->context()->getVariable(testsupport::name("#bag"))->value->setObject(bag, vtElement);
        // The variable lets the element go: a later load runs this block
        // again.
        office->load("init {\n group_add #bag $$crop_window\n group_add #bag $$mask_window\n"
                     " group_add #bag $$plain\n set #bag 0\n}\n");
        ASSERT_EQ(plain->members.count(), 2);
        ASSERT_EQ(bag->cropElement, frame);
        ASSERT_EQ(bag->maskElement, stencil);

        std::unique_ptr<TestScene>& going = test.hudGoes ? hud : office;
        if (test.destroyed) {
            std::erase(host.scenes, &going->scene);
            going.reset();
        } else {
            going->scene.unload();
        }

        if (test.hudGoes) {
            EXPECT_EQ(crop->members.count(), 1);
            EXPECT_EQ(mask->members.count(), 0);
            ASSERT_EQ(plain->members.count(), 1);
            EXPECT_EQ(plain->members[0], a);
            for (ESceneGroup* group : {crop, mask, plain})
                office->scene.draw(1.0f, group, false);
            office->load("init {\n hide $$plain\n for_each #e $$crop_window {\n  add #seen 1\n }\n}\n", "later");
            EXPECT_FALSE(a->visible);
            EXPECT_FLOAT_EQ(scripttest::numberOf(office->context(), "#seen"), 1.0f);
        } else {
            EXPECT_EQ(bag->cropElement, nullptr);
            EXPECT_EQ(bag->maskElement, nullptr);
            hud->scene.render(1.0f);
        }
    }
}

// A locale made for the test by localedef, numbers only: a comma before the
// decimals and a narrow no-break space (three bytes in UTF-8) between groups
// of three digits. Named "xx_NUMBERS" in the folder, for LOCPATH.
bool makeNumberLocale(const testsupport::TempDir& folder)
{
    if (!testsupport::haveTool("localedef"))
        return false;
    testsupport::writeFile(folder / "numbers.src", "LC_NUMERIC\ndecimal_point \",\"\nthousands_sep \"<U202F>\"\n"
                                                   "grouping 3;3\nEND LC_NUMERIC\n");
    testsupport::writeFile(folder / "numbers.map", "<code_set_name> NUMBERS\n<comment_char> %\n<escape_char> /\n"
                                                   "<mb_cur_max> 3\n<mb_cur_min> 1\nCHARMAP\n<U002C> /x2c COMMA\n"
                                                   "<U202F> /xe2/x80/xaf NARROW NO-BREAK SPACE\nEND CHARMAP\n");
    // localedef warns about the categories left out and exits with 1; the
    // numbers are written all the same.
    // The output is a path, never a bare name: a bare name would go into the
    // system's locale archive.
    testsupport::runCommand("localedef --no-archive -c -i numbers.src -f numbers.map " +
                                testsupport::shellQuote((folder / "xx_NUMBERS").string()) + " >/dev/null 2>&1",
                            folder.path());
    return std::filesystem::exists(folder / "xx_NUMBERS" / "LC_NUMERIC");
}

TEST(ScriptCommandsVariables, GetLocalNumberFormatsForTheUserWhileFilesStayInC)
{
    testsupport::TempDir folder;
    if (!makeNumberLocale(folder))
        HO_SKIP_WITHOUT_TOOL() << "localedef cannot make a locale here";
    testsupport::ScopedEnv path("LOCPATH", folder.str().c_str());
    testsupport::ScopedEnv all("LC_ALL", nullptr);
    testsupport::ScopedEnv numeric("LC_NUMERIC", "xx_NUMBERS");

    TestHost host;
    TestScene scene{host, "case"};
    scene.load("init {\n get_local_number 1234567.5 #a\n get_local_number 1234 #b\n get_local_number -12.345 #c\n"
               " get_local_number -0.001 #d\n get_local_number 999 #e\n get_local_number word #f\n"
               " get_local_number 5\n set #g 2.5\n}\n");
    const char* gap = "\u202f";
    const std::pair<const char*, std::string> expected[] = {
        {"#a", std::string("1") + gap + "234" + gap + "567,50"},
        {"#b", std::string("1") + gap + "234"},
        {"#c", "-12,35"},
        {"#d", "0,00"},
        {"#e", "999"},
        {"#f", "0"},
    };
    for (const auto& [name, text] : expected) {
        EValue* value = scene.context()->getVariable(name)->value;
        ASSERT_EQ(value->type, vtText) << name;
        EXPECT_EQ(std::string(value->payload.text), text) << name;
        EXPECT_EQ(value->payload.text, scripttest::intern(text.c_str())) << "interned: " << name;
    }
    ASSERT_EQ(host.errors.size(), 1u);
    EXPECT_EQ(host.errors[0], "Error: Parameter 2 has to exist.");

    // The process keeps the C locale: script numbers and the readers and
    // writers of files still use the point.
    EXPECT_FLOAT_EQ(scripttest::numberOf(scene.context(), "#g"), 2.5f);
    EXPECT_STREQ(std::setlocale(LC_NUMERIC, nullptr), "C");
    EXPECT_EQ(std::strtod("2.5", nullptr), 2.5);
    char written[16];
    std::snprintf(written, sizeof(written), "%.1f", 2.5);
    EXPECT_STREQ(written, "2.5");
}

// The C locale, or a locale the machine does not have, gives the plain form.
TEST(ScriptCommandsVariables, GetLocalNumberWithoutRegionalSettingsUsesThePoint)
{
    for (const char* locale : {"C", "xx_NOWHERE.UTF-8"}) {
        testsupport::ScopedEnv all("LC_ALL", locale);
        TestHost host;
        TestScene scene{host, "case"};
        scene.load("init {\n get_local_number 1234567.5 #a\n get_local_number -3 #b\n}\n");
        EXPECT_STREQ(scene.context()->getVariable("#a")->value->payload.text, "1234567.50") << locale;
        EXPECT_STREQ(scene.context()->getVariable("#b")->value->payload.text, "-3") << locale;
        EXPECT_TRUE(host.errors.empty()) << locale;
    }
}

TEST(ScriptCommandsVariables, PrintJoinsTextsWithSpaces)
{
    TestHost host;
    runFor("print hello 3 2.5", "#x", host);
    ASSERT_EQ(host.errors.size(), 1u);
    EXPECT_EQ(host.errors[0], "hello 3 2.50");
}

} // namespace
