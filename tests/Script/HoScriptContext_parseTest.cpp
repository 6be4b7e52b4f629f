/*
 * Checks the way from script text to bound commands, in two steps. Reading splits the text into
 * statements and blocks and keeps most words as they were written; runPreInit then binds those
 * words to numbers, variables, elements and other values. Errors do not stop a test but gather in
 * the host, so the tests compare messages as well as the resulting tree. The last part reads real
 * files from a scratch folder to check how includes find their files and where they stop.
 */
#include <cmath>
#include <string>

#include <gtest/gtest.h>

#include "Engine/System/KLog.h"
#include "Framework/HoConfiguration.h"
#include "Scenes/HoScene.h"
#include "ScriptTestSupport.h"

namespace {

using scripttest::intern;
using scripttest::ScopedHandler;
using scripttest::ScopedScriptFolder;
using scripttest::TestHost;
using scripttest::TestScene;

class ScriptParseTest : public ::testing::Test {
protected:
    // The order of the members matters: the scene is built on the host, and the context is taken
    // from the scene.
    TestHost host;
    TestScene office{host, "office", "data/scenes/office"};
    HoScriptContext* context = office.context();

    HoScriptBlock* root() { return context->rootList(); }
    void parse(const std::string& text, const char* name = "office")
    {
        // This only reads the text. Tests that need bound parameters have to call runPreInit
        // afterwards.
        context->parseScriptText(text.c_str(), nullptr, name, false);
    }
};

TEST_F(ScriptParseTest, IfElseOnTheirOwnLines)
{
    parse("init {\n if %a == 1 {\n  set %b 1\n } else {\n  set %b 2\n }\n}\n");
    EXPECT_TRUE(host.errors.empty()) << host.errors[0];
    ASSERT_EQ(root()->commands.count(), 1);
    HoScriptCommand* init = root()->commands[0];
    ASSERT_EQ(init->parameter(0)->type, vtBlock);
    auto* body = static_cast<HoScriptBlock*>(init->parameter(0)->payload.object);
    ASSERT_EQ(body->commands.count(), 1);
    HoScriptCommand* command = body->commands[0];
    EXPECT_STREQ(command->name(), "if");
    EXPECT_EQ(command->line, 2);
    EXPECT_EQ(command->scriptName, intern("office"));
    EXPECT_EQ(command->parameter(0)->type, vtName);
    EXPECT_STREQ(command->parameter(0)->payload.text, "%a");
    EXPECT_EQ(command->parameter(1)->type, vtName);
    // Before binding, a number is still the word "1". The positions follow the signature "*x*bxb":
    // %a, ==, 1, block, else, block.
    EXPECT_STREQ(command->parameter(2)->payload.text, "1");
    EXPECT_EQ(command->parameter(3)->type, vtBlock);
    EXPECT_STREQ(command->parameter(4)->payload.text, "else");
    EXPECT_EQ(command->parameter(5)->type, vtBlock);
}

TEST_F(ScriptParseTest, BlockOnTheNextLineIsNotTheStatementsBlock)
{
    parse("init\n{\n set %a 1\n}\n");
    // The stray "}" stops the reading with one report, which names the
    // script.
    ASSERT_EQ(host.errors.size(), 2u);
    EXPECT_EQ(host.errors[0], "Error in script office, line 2: Unknown command");
    EXPECT_EQ(host.errors[1], "Error in script office, line 4: Found } without matching {");
    // "init" without a block, then "set" at the root.
    ASSERT_EQ(root()->commands.count(), 2);
    EXPECT_EQ(root()->commands[0]->parameter(0)->type, vtNone);
    EXPECT_STREQ(root()->commands[1]->name(), "set");
}

TEST_F(ScriptParseTest, CommentsAndWordsWithSemicolons)
{
    // A semicolon starts a comment only where a word could start. Inside "a;b" it is part of the
    // word.
    parse("; a comment line\ninit { ; trailing\n set %a a;b ; comment\n}\n");
    EXPECT_TRUE(host.errors.empty());
    auto* body = static_cast<HoScriptBlock*>(root()->commands[0]->parameter(0)->payload.object);
    ASSERT_EQ(body->commands.count(), 1);
    EXPECT_STREQ(body->commands[0]->parameter(1)->payload.text, "a;b");
}

TEST_F(ScriptParseTest, ErrorsNameScriptAndLine)
{
    struct Case {
        const char* text;
        const char* error;
    };
    const Case cases[] = {
        {"init {\n frobnicate 1 2\n}\n", "Error in script office, line 2: Unknown command"},
        {"init {\n quit now\n}\n", "Error in script office, line 2: Too many parameters"},
        {"init {\n set %a { }\n}\n", "Error in script office, line 2: Block is not expected here"},
        {"init {\n set %a 1\n", "Error in script office, line 2: Expected }"},
    };
    for (const Case& c : cases) {
        // The first message and the error flag are checked, so each case needs a host that has
        // reported nothing yet.
        TestHost caseHost;
        TestScene scene(caseHost, "office");
        scene.context()->parseScriptText(c.text, nullptr, "office", false);
        ASSERT_FALSE(caseHost.errors.empty()) << c.text;
        EXPECT_EQ(caseHost.errors[0], c.error) << c.text;
        EXPECT_TRUE(caseHost.scriptError);
    }
}

TEST_F(ScriptParseTest, QuestionMarkAndOnCompletedAreSilent)
{
    // Both statements are dropped together with their blocks, leaving neither a command nor a
    // message, although neither word is in the command table.
    parse("? 1 2 { }\non_completed { }\n");
    EXPECT_TRUE(host.errors.empty());
    EXPECT_EQ(root()->commands.count(), 0);
}

TEST_F(ScriptParseTest, BlockErrorsInsideAnUnexpectedBlockStillReported)
{
    // The refused block is still read to its end. That is why the unknown word in it gets its own
    // message, and why the outer "}" still closes "init".
    parse("init {\n set %a {\n  bogus\n }\n}\n");
    ASSERT_EQ(host.errors.size(), 2u);
    EXPECT_EQ(host.errors[0], "Error in script office, line 2: Block is not expected here");
    EXPECT_EQ(host.errors[1], "Error in script office, line 3: Unknown command");
}

TEST_F(ScriptParseTest, XPositionsKeepTheWordAsWritten)
{
    parse("fun &f %a %b {\n}\n");
    HoScriptCommand* fun = root()->commands[0];
    EXPECT_EQ(fun->parameter(1)->type, vtText);
    // At these positions "%a" stays text and does not become a variable, since it only gives the
    // name of a formal parameter.
    EXPECT_STREQ(fun->parameter(1)->payload.text, "%a");
    EXPECT_EQ(fun->parameter(9)->type, vtBlock);
    // The block of a function carries a table of locals, which "%" words in its body need.
    EXPECT_NE(static_cast<HoScriptBlock*>(fun->parameter(9)->payload.object)->locals, nullptr);
}

TEST_F(ScriptParseTest, InsertAtFrontPutsNewStatementsFirst)
{
    parse("init { }\n");
    // Without the last argument being true, the new statements would go after "init", as they do
    // in the other tests.
    context->parseScriptText("fun &a {\n}\nfun &b {\n}\n", nullptr, "inline", true);
    ASSERT_EQ(root()->commands.count(), 3);
    EXPECT_STREQ(root()->commands[0]->name(), "fun");
    EXPECT_STREQ(root()->commands[2]->name(), "init");
}

TEST_F(ScriptParseTest, DeepBlockNestingIsRefusedWithoutRecursingForEver)
{
    // The 5000 levels are meant to go well past the limit, so that a reader recursing once per
    // level has to refuse them.
    std::string text = "init {\n";
    for (int i = 0; i < 5000; ++i)
        text += "if 1 = 1 {\n";
    // The closing brackets match the opening ones, so the end of the refused block can be found
    // and reading can go on with "fun".
    for (int i = 0; i < 5000; ++i)
        text += "}\n";
    text += "}\nfun &after {\n}\n";
    parse(text);
    ASSERT_FALSE(host.errors.empty());
    // rfind with position 0 tests how the message starts. The line number and the limit itself are
    // left open.
    EXPECT_EQ(host.errors[0].rfind("Error in script office, line ", 0), 0u);
    EXPECT_NE(host.errors[0].find("Blocks nested deeper than"), std::string::npos);
    // The text after the deep block is still read.
    EXPECT_STREQ(root()->commands[root()->commands.count() - 1]->name(), "fun");
}

// --- Numbers --------------------------------------------------------------------

TEST(ScriptNumberTest, WordsThatAreNumbers)
{
    struct Case {
        const char* word;
        bool number;
        float value;
    };
    // Some accepted words are not plain decimals: "5f" gives 0.5, "25t" gives 0.25, and a minus at
    // the end also counts, so "3-" is -3. A minus alone before a letter does not make a number.
    const Case cases[] = {
        {"-5", true, -5.0f},     {"2.25", true, 2.25f}, {"5f", true, 0.5f},  {"25t", true, 0.25f},
        {"1.5", true, 1.5f},     {"0", true, 0.0f},     {"-x", false, 0.0f}, {"abc", false, 0.0f},
        {"3-", true, -3.0f},     {"", false, 0.0f},
    };
    for (const Case& c : cases) {
        EXPECT_EQ(looksLikeNumber(c.word), c.number) << c.word;
        if (c.number) {
            EXPECT_NEAR(parseScriptNumber(c.word), c.value, 1e-6) << c.word;
        }
    }
}

// --- Binding --------------------------------------------------------------------

class ScriptBindTest : public ScriptParseTest {
protected:
    // Parses "init { <statement> }", binds it and returns the statement.
    HoScriptCommand* bind(const std::string& statement)
    {
        // Statements are added at the end, so the count before reading is the index of the new
        // "init". This lets one test call bind several times on the same context.
        size_t before = root()->commands.count();
        parse("init {\n" + statement + "\n}\n");
        context->runPreInit();
        HoScriptCommand* init = root()->commands[static_cast<int32_t>(before)];
        auto* body = static_cast<HoScriptBlock*>(init->parameter(0)->payload.object);
        // The result is null when the reader dropped the statement, so callers that are not sure
        // of it have to check.
        return body->commands.count() > 0 ? body->commands[0] : nullptr;
    }
};

TEST_F(ScriptBindTest, PropertyAndIndexChains)
{
    // A chain is nested from the outside in, with its last step outermost. "a.b[1]" becomes an
    // indexing by 1 whose base is the property b of the text "a".
    HoScriptCommand* command = bind("set %x a.b[1]");
    EValue* p = command->parameter(1);
    ASSERT_EQ(p->type, vtIndexing);
    auto* indexing = static_cast<EValueIndexing*>(p->payload.object);
    EXPECT_EQ(indexing->first.type, vtNumber);
    EXPECT_FLOAT_EQ(indexing->first.payload.number, 1.0f);
    ASSERT_EQ(indexing->base.type, vtProperty);
    auto* property = static_cast<EValueProperty*>(indexing->base.payload.object);
    EXPECT_EQ(property->name, intern("b"));
    EXPECT_EQ(property->object.type, vtText);

    // With the steps swapped the nesting is swapped too: the property b is now outermost and its
    // object is the indexing.
    command = bind("set %x a[1].b");
    p = command->parameter(1);
    ASSERT_EQ(p->type, vtProperty);
    property = static_cast<EValueProperty*>(p->payload.object);
    EXPECT_EQ(property->name, intern("b"));
    EXPECT_EQ(property->object.type, vtIndexing);

    // The dot of a number does not start a property, so the whole word is bound as 1.5.
    command = bind("set %x 1.5");
    EXPECT_EQ(command->parameter(1)->type, vtNumber);
    EXPECT_FLOAT_EQ(command->parameter(1)->payload.number, 1.5f);

    // Reads as (a.b).c, with c outermost and b as its object.
    command = bind("set %x a.b.c");
    property = static_cast<EValueProperty*>(command->parameter(1)->payload.object);
    EXPECT_EQ(property->name, intern("c"));
    ASSERT_EQ(property->object.type, vtProperty);
    EXPECT_EQ(static_cast<EValueProperty*>(property->object.payload.object)->name, intern("b"));
}

TEST_F(ScriptBindTest, DoubleIndexAndMissingBracket)
{
    HoScriptCommand* command = bind("set %x %a[1,2]");
    auto* indexing = static_cast<EValueIndexing*>(command->parameter(1)->payload.object);
    // The second index is held by pointer, so it is checked before it is used.
    ASSERT_NE(indexing->second, nullptr);
    EXPECT_FLOAT_EQ(indexing->second->payload.number, 2.0f);
    EXPECT_EQ(indexing->base.type, vtVariable);

    // After the report the parameter falls back to text instead of being left empty.
    command = bind("set %x a]");
    EXPECT_EQ(command->parameter(1)->type, vtText);
    EXPECT_EQ(host.errors.back(), "Error: Invalid indexing - missing [");
}

TEST_F(ScriptBindTest, SigilsChooseTheKind)
{
    // The element has to exist first, because "e'door" is bound straight to it.
    ESceneElement* door = office.addElement("door");
    struct Case {
        const char* word;
        int32_t type;
    };
    // The kind depends on the prefix alone: "$$nothing" is a group although no element fits it,
    // and "$door" is bound as a variable although an element of that name exists.
    const Case cases[] = {
        {"!opened", vtSignal}, {"&helper", vtFunction}, {"@find_key", vtTask}, {"*store", vtObject},
        {"~text", vtText},     {"$$nothing", vtGroup},  {"#var", vtVariable}, {"$door", vtVariable},
        {"e'door", vtElement}, {"c'office", vtScene},   {"?", vtNone},        {"plain", vtText},
    };
    for (const Case& c : cases) {
        HoScriptCommand* command = bind(std::string("set %x ") + c.word);
        ASSERT_NE(command, nullptr) << c.word;
        EXPECT_EQ(command->parameter(1)->type, c.type) << c.word;
    }
    HoScriptCommand* command = bind("set %x e'door");
    EXPECT_EQ(command->parameter(1)->payload.object, door);
    command = bind("set %x $door");
    // The element behind "$door" appears only when the variable is resolved, unlike "e'door"
    // above, which holds it already.
    EXPECT_EQ(context->resolveValue(command->parameter(1), false)->payload.object, door);
    command = bind("set %x c'office");
    EXPECT_EQ(command->parameter(1)->payload.object, &office.scene);
}

TEST_F(ScriptBindTest, VariableWordsMustHaveAPrefix)
{
    HoScriptCommand* command = bind("set plain 1");
    // The refused word leaves the parameter empty, while the command itself stays in the block.
    EXPECT_EQ(command->parameter(0)->type, vtNone);
    EXPECT_EQ(host.errors.back(), "Error: Variable reference must start with % or $ or # - plain");
}

TEST_F(ScriptBindTest, LongWordsReachTheMessageWhole)
{
    // Messages were printed into 100 characters; a long word is kept whole.
    std::string word(900, 'w');
    HoScriptCommand* command = bind("set " + word + " 1");
    EXPECT_EQ(command->parameter(0)->type, vtNone);
    // The whole message is compared, so a single one of the 900 characters cut off would show.
    EXPECT_EQ(host.errors.back(), "Error: Variable reference must start with % or $ or # - " + word);
}

TEST_F(ScriptBindTest, LocalOutsideABlockWithLocals)
{
    parse("task @t {\n}\n");
    context->runPreInit();
    // A "%" word bound where no frame is current.
    EValue parameter;
    // Called directly with the letter 'v', because a text run through bind would have the "init"
    // block around it.
    context->parseParameter('v', "%loose", &parameter);
    EXPECT_EQ(parameter.type, vtNone);
    EXPECT_EQ(host.errors.back(), "Error: Local variable outside special block - %loose");
}

TEST_F(ScriptBindTest, SceneObjectReferences)
{
    TestScene hall(host, "hall");
    ESceneElement* lamp = hall.addElement("lamp");
    struct Case {
        const char* statement;
        int32_t kind;
    };
    // The prefix after "::" picks the kind, and the parameter keeps a scene-object value instead
    // of the object itself. "$lamp" is a variable, whereas "$%which" is an element.
    const Case cases[] = {
        {"set %x hall::!ring", vtSignal},  {"set %x hall::#count", vtVariable}, {"set %x hall::$$all", vtGroup},
        {"set %x hall::&helper", vtFunction}, {"set %x hall::@task", vtTask},   {"set %x hall::$lamp", vtVariable},
        {"set %x hall::$%which", vtElement},
    };
    for (const Case& c : cases) {
        HoScriptCommand* command = bind(c.statement);
        ASSERT_EQ(command->parameter(1)->type, vtSceneObject) << c.statement;
        EXPECT_EQ(static_cast<EValueSceneObject*>(command->parameter(1)->payload.object)->kind, c.kind)
            << c.statement;
    }
    // With no sigil the letter decides: 'v' at the target of "set".
    HoScriptCommand* command = bind("set hall::counter 1");
    // "counter" has no prefix, yet it is accepted here, while a plain word without a scene is
    // refused at the same position.
    EXPECT_EQ(static_cast<EValueSceneObject*>(command->parameter(0)->payload.object)->kind, vtVariable);
    // An element of another scene, looked up when resolved.
    command = bind("show hall::lamp");
    EValue* resolved = context->resolveValue(command->parameter(0), false);
    ASSERT_NE(resolved, nullptr);
    EXPECT_EQ(resolved->payload.object, lamp);
    command = bind("set %x hall::!ring");
    resolved = context->resolveValue(command->parameter(1), false);
    ASSERT_NE(resolved, nullptr);
    // getSignal returns the existing signal for a known name, so equal pointers show that the
    // reference led to the other scene's context.
    EXPECT_EQ(resolved->payload.object, hall.context()->getSignal("ring"));
    // A letter without a scene-object kind.
    command = bind("msg hall::thing");
    EXPECT_EQ(host.errors.back(), "Error: Invalid scene object type");
}

TEST_F(ScriptBindTest, ConfigurationWordsBindTheValueAtPreInit)
{
    // Gives the context a configuration to read from, held by the host so that the test can change
    // it later.
    class ConfigHost : public TestHost {
    public:
        HoConfiguration* gameConfiguration() override { return &configuration; }
        HoConfiguration configuration;
    };
    ConfigHost configHost;
    // Has to come before runPreInit, which takes the values over while binding.
    configHost.configuration.readText("intro.speed=2.5\nintro.name=fast\nintro.empty=\n");
    TestScene scene(configHost, "office");
    scene.context()->parseScriptText("init {\nset %a #!intro.speed\nset %b #?intro.name\nset %c #!intro.empty\n"
                                     "set %d #!missing\n}\n",
                                     nullptr, "office", false);
    scene.context()->runPreInit();
    auto* body = static_cast<HoScriptBlock*>(scene.context()->rootList()->commands[0]->parameter(0)->payload.object);
    EValue* a = body->commands[0]->parameter(1);
    // The text "2.5" looks like a number and is bound as one, while "fast" stays text.
    ASSERT_EQ(a->type, vtNumber);
    EXPECT_FLOAT_EQ(a->payload.number, 2.5f);
    EXPECT_EQ(body->commands[1]->parameter(1)->type, vtText);
    EXPECT_STREQ(body->commands[1]->parameter(1)->payload.text, "fast");
    // A key with an empty value and a key that does not exist give the same result, an empty
    // parameter without a type.
    EXPECT_EQ(body->commands[2]->parameter(1)->type, vtNone);
    EXPECT_EQ(body->commands[3]->parameter(1)->type, vtNone);
    // Later changes of the configuration do not reach the bound parameter.
    configHost.configuration.readText("intro.speed=9\n");
    EXPECT_FLOAT_EQ(a->payload.number, 2.5f);
}

TEST_F(ScriptBindTest, CommandNameUsedAsFunctionName)
{
    parse("fun &set {\n}\n");
    context->runPreInit();
    EXPECT_EQ(host.errors.back(), "Error: Command name used as name of function - office:set");
    // The name clash is reported, but the function is declared all the same.
    EXPECT_EQ(context->getFunction("set")->definedValue.type, vtNumber);
}

TEST_F(ScriptBindTest, FormalParametersMustStartWithPercent)
{
    parse("fun &f %a b {\n}\n");
    context->runPreInit();
    EXPECT_EQ(host.errors.back(), "Error: Formal function parameters must start with % - b");
    HoScriptFunction* f = context->getFunction("f");
    // Formal parameters are counted from 1. "%a" before the bad word is kept, and "b" leaves
    // position 2 without a value.
    EXPECT_NE(f->formalParameterValue(1), nullptr);
    EXPECT_EQ(f->formalParameterValue(2), nullptr);
}

// --- Files and includes ---------------------------------------------------------------

TEST(ScriptIncludeTest, IncludePathsFollowTheFolderRules)
{
    // Declared before the scene, so the files are there for as long as the scene exists.
    ScopedScriptFolder folder;
    TestHost host;
    // A scene whose own script sits in the scratch folder.
    TestScene scene(host, "office", ("data/" + folder.name()).c_str());
    folder.write("office.script",
                 "include " + folder.relative("sub/a.script") + "\n"  // has "/": data/...
                 "include local.script\n");                           // has ".": the file's folder
    // "b.script" is named without a folder and lies next to a.script in "sub", so it is found only
    // if the path starts from the including file and not from office.script.
    folder.write("sub/a.script", "fun &from_a {\n}\ninclude b.script\n");
    folder.write("sub/b.script", "fun &from_b {\n}\n");
    folder.write("local.script", "fun &from_local {\n}\n");
    scene.context()->loadScripts();
    scene.context()->runPreInit();
    EXPECT_TRUE(host.errors.empty()) << host.errors[0];
    // A file that cannot be read is not a script error, so the empty error list is not enough. The
    // declared functions prove that each file was read.
    for (const char* name : {"from_a", "from_b", "from_local"})
        EXPECT_EQ(scene.context()->getFunction(name)->definedValue.type, vtNumber) << name;
}

TEST(ScriptIncludeTest, IncludeInsideABlockAddsToThatBlock)
{
    ScopedScriptFolder folder;
    TestHost host;
    TestScene scene(host, "office", ("data/" + folder.name()).c_str());
    folder.write("office.script", "init {\n include part.script\n}\n");
    folder.write("part.script", "set %a 1\nset %b 2\n");
    scene.context()->loadScripts();
    // The include leaves no command of its own: the root holds just "init", and the two "set"
    // statements sit in its block.
    ASSERT_EQ(scene.context()->rootList()->commands.count(), 1);
    auto* body = static_cast<HoScriptBlock*>(scene.context()->rootList()->commands[0]->parameter(0)->payload.object);
    EXPECT_EQ(body->commands.count(), 2);
    // Included commands keep the name and the line count of their own file, so a message about
    // them points to part.script and not to the include.
    EXPECT_EQ(body->commands[1]->scriptName, intern("part.script"));
    EXPECT_EQ(body->commands[1]->line, 2);
}

TEST(ScriptIncludeTest, IncludeCycleIsRefused)
{
    ScopedScriptFolder folder;
    TestHost host;
    TestScene scene(host, "office", ("data/" + folder.name()).c_str());
    folder.write("office.script", "include a.script\n");
    folder.write("a.script", "fun &in_a {\n}\ninclude b.script\n");
    // "A.script" differs from "a.script" only in case and still has to count as the same file, or
    // the cycle would go round once more.
    folder.write("b.script", "fun &in_b {\n}\ninclude A.script\n");
    scene.context()->loadScripts();
    ASSERT_EQ(host.errors.size(), 1u);
    EXPECT_EQ(host.errors[0].rfind("Error in script b.script, line 3: Include of a file that is already being read", 0),
              0u)
        << host.errors[0];
    // Each function was read once and the refused include added nothing, which gives 1 + 1 = 2
    // commands.
    EXPECT_EQ(scene.context()->rootList()->commands.count(), 2);
}

TEST(ScriptIncludeTest, SelfIncludeAndDeepChainsStop)
{
    ScopedScriptFolder folder;
    TestHost host;
    TestScene scene(host, "office", ("data/" + folder.name()).c_str());
    // A chain of 40 distinct files each including the next.
    folder.write("office.script", "include f0.script\n");
    // Writes f0 to f39, each naming the next. f40 does not exist, but a missing file gives no
    // script error, so the one error below has to come from the depth limit.
    for (int i = 0; i < 40; ++i)
        folder.write("f" + std::to_string(i) + ".script", "include f" + std::to_string(i + 1) + ".script\n");
    scene.context()->loadScripts();
    ASSERT_EQ(host.errors.size(), 1u);
    EXPECT_NE(host.errors[0].find("Includes nested deeper than"), std::string::npos) << host.errors[0];
    // The number of the file is left open, so the limit can change without breaking this test.
    EXPECT_EQ(host.errors[0].rfind("Error in script f", 0), 0u);
}

// A missing include is no script error, but the log names the file and the
// line that asked for it; missing common scripts stay unmentioned.
TEST(ScriptIncludeTest, MissingIncludesAreLoggedNotReported)
{
    ScopedScriptFolder folder;
    TestHost host;
    TestScene scene(host, "office", ("data/" + folder.name()).c_str());
    // The first name has a "." and is looked for in the including file's folder. The second has
    // neither "." nor "/", so it becomes data/scripts/nothing.script.
    folder.write("office.script", "include nowhere.script\ninclude nothing\n");
    // Clears what earlier tests logged, since the whole buffer is searched below.
    logReset();
    scene.context()->loadScripts();
    EXPECT_TRUE(host.errors.empty());
    const std::string log = logEarlyBuffer();
    EXPECT_NE(log.find("Script: cannot read the include 'data/" + folder.name() +
                       "/nowhere.script' (script office, line 1)\n"),
              std::string::npos)
        << log;
    EXPECT_NE(log.find("Script: cannot read the include 'data/scripts/nothing.script' (script office, line 2)\n"),
              std::string::npos)
        << log;
    EXPECT_EQ(log.find("common_"), std::string::npos) << log;
    // Leaves an empty buffer for the tests that follow.
    logReset();
}

} // namespace
