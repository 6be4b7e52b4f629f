#include <cmath>
#include <optional>
#include <string>
#include <vector>

#include <gtest/gtest.h>

#include "Platform/System/PlatformStack.h"
#include "Scenes/ESceneElement.h"
#include "Scenes/HoScene.h"
#include "Script/ScriptTestSupport.h"
#include "ScriptCommands/ScriptCommandsControl.h"

namespace {

using scripttest::ScopedHandler;
using scripttest::TestHost;
using scripttest::TestScene;

class ScriptCommandsControlTest : public ::testing::Test {
protected:
    TestHost host;
    TestScene office{host, "office"};
    HoScriptContext* context = office.context();

    // Runs the lines as the scene's init block.
    void run(const std::string& lines, const std::string& declarations = "", const char* scriptName = "test")
    {
        office.load(declarations + "init {\n" + lines + "\n}\n", scriptName);
    }
    float number(const char* name) { return scripttest::numberOf(context, name); }
    const EValue* value(const char* name)
    {
        HoScriptVariable* variable = context->getVariable(name);
        return variable != nullptr ? variable->value : nullptr;
    }
};

TEST(CompareValues, FollowsTheNumberTextAndIdentityRules)
{
    EValue three = EValue::makeNumber(3.0f);
    EValue nearThree = EValue::makeNumber(3.00005f);
    EValue four = EValue::makeNumber(4.0f);
    EValue textThree = EValue::makeText("3");
    EValue abc = EValue::makeText("abc");
    EValue abd = EValue::makeText("abd");
    EValue none;
    ESceneElement objectA;
    ESceneElement objectB;
    EValue elementA = EValue::makeObject(&objectA, vtElement);
    EValue elementB = EValue::makeObject(&objectB, vtElement);
    struct Case {
        const EValue* left;
        const char* op;
        const EValue* right;
        bool expected;
    };
    const Case cases[] = {
        {&nearThree, "==", &three, true},
        {&textThree, "=", &three, false}, // the text side counts as 0
        {&three, "<", &four, true},
        {&three, "<", &nearThree, false},
        {&three, "<=", &nearThree, true},
        {&three, "<>", &four, true},
        {&four, ">", &three, true},
        {&four, ">=", &four, true},
        {&four, ">x", &three, false},
        {&four, "<x", &three, false},
        {&four, "!", &three, false},
        {&three, nullptr, &three, false},
        {&abc, "=", &abc, true},
        {&abc, "<", &abd, true},
        {&abc, "<", &abc, false},
        {&abc, ">=", &abd, true},
        {&elementA, "<>", &none, true},
        {&none, "<>", &none, false},
        {&elementA, "=", &none, false},
        {&none, "=", nullptr, true},
        {&elementA, "=", &elementA, true},
        {&elementA, "=", &elementB, false},
        {&elementA, ">", &elementB, true},
    };
    for (const Case& c : cases)
        EXPECT_EQ(compareValues(c.left, c.op, c.right), c.expected)
            << (c.op != nullptr ? c.op : "(null)") << " case";
}

TEST_F(ScriptCommandsControlTest, IfChainsCombineLeftToRight)
{
    struct Case {
        const char* script;
        float expected;
    };
    const Case cases[] = {
        {"set #n 3\nif #n == 3 {\n set #r 1\n} else {\n set #r 2\n}", 1.0f},
        {"set #n 4\nif #n == 3 {\n set #r 1\n} else {\n set #r 2\n}", 2.0f},
        {"set #a 1\nset #c 9\nif2 #a = 1 | #b = 2 {\n set #r 1\n} else {\n set #r 2\n}", 1.0f},
        {"set #a 1\nset #c 9\nif3 #a = 1 | #b = 2 & #c = 3 {\n set #r 1\n} else {\n set #r 2\n}", 1.0f},
        {"set #a 0\nset #b 2\nset #c 9\nif3 #a = 1 | #b = 2 & #c = 3 {\n set #r 1\n} else {\n set #r 2\n}", 2.0f},
        {"set #a 1\nset #b 2\nif2 #a = 1 & #b = 2 {\n set #r 1\n} else {\n set #r 2\n}", 1.0f},
        {"set #a 1\nif4 #a = 1 & #a = 1 & #a = 1 & #a = 2 {\n set #r 1\n} else {\n set #r 2\n}", 2.0f},
    };
    for (const Case& c : cases) {
        TestHost caseHost;
        TestScene scene{caseHost, "case"};
        scene.load(std::string("init {\n") + c.script + "\n}\n");
        EXPECT_FLOAT_EQ(scripttest::numberOf(scene.context(), "#r"), c.expected) << c.script;
    }
}

// Binding gives "if" and "while" a form made for the shapes of their sides
// (a number, a variable, an array entry) and their operator. Each statement
// of the table runs from the same start through that form and through the
// general handler, first with the values the forms expect, then with the
// variables holding a text, none and a number where an array was.
TEST_F(ScriptCommandsControlTest, ShapedIfAndWhileDecideAsTheGeneralHandlers)
{
    const char* const sides[] = {"#n", "#a[0]", "#a[9]", "3", "#t", "#z", "3.00005", "#a[1]"};
    const char* const operators[] = {"=", "==", "<", "<=", "<>", ">", ">=", "!"};
    std::string probe = "fun &probe {\n";
    for (const char* left : sides)
        for (const char* op : operators)
            for (const char* right : sides)
                probe += std::string(" if ") + left + " " + op + " " + right +
                         " {\n  set #r 1\n } else {\n  set #r 2\n }\n";
    // Loops that end: a counter or an entry moves towards the other side.
    for (const char* op : operators) {
        probe += std::string(" while #i ") + op + " 4 {\n  add #i 1\n  add #c 1\n }\n";
        probe += std::string(" while #i ") + op + " #n {\n  add #i 1\n  add #c 1\n }\n";
        probe += std::string(" while #a[1] ") + op + " 6 {\n  add #a[1] 1\n  add #c 1\n }\n";
        probe += std::string(" while #t ") + op + " #z {\n  set #t 0\n  add #c 1\n }\n";
    }
    probe += "}\n";
    const std::string start = "set #a #nothing\nset #n 3\nset #t abc\nset #z #nothing\nset #a[0] 3.00005\nset #a[1] 4\n"
                              "set #i 0\nset #c 0\nset #r 0\n";
    office.load("fun &expected {\n" + start + "}\nfun &retyped {\n" + start +
                "set #n abc\nset #a 5\nset #i #nothing\n}\n" + probe);
    ASSERT_TRUE(host.errors.empty()) << host.errors.front();
    HoScriptBlock* statements = scripttest::functionBodyBlock(context, "probe");
    ASSERT_NE(statements, nullptr);
    // Some loops never end ("<=" once both sides are 0): both ways must stop
    // them alike, with the same report.
    host.whileBudget = 1000;
    int shaped = 0;
    for (const char* setUp : {"expected", "retyped"}) {
        for (HoScriptCommand* statement : statements->commands) {
            HoScriptCommandHandler general = statement->description->handler;
            ASSERT_TRUE(general == &cmdIf || general == &cmdWhile);
            std::string states[2];
            for (int way = 0; way < 2; ++way) {
                context->getFunction(setUp)->call(true);
                const size_t errorsBefore = host.errors.size();
                {
                    HoScriptRunScope run(&host);
                    context->setCurrentCommand(statement);
                    (way == 0 ? statement->handler : general)(context, statement);
                }
                states[way] = scripttest::variablesText(context, {"#r", "#i", "#c", "#n", "#t", "#z", "#a"});
                for (size_t e = errorsBefore; e < host.errors.size(); ++e)
                    states[way] += host.errors[e];
            }
            EXPECT_EQ(states[0], states[1]) << statement->name() << " line " << statement->line << " after "
                                            << setUp;
            shaped += statement->handler != general ? 1 : 0;
        }
    }
    // Every statement has a form: number, variable and entry sides are
    // common, the others take the general reads inside the form.
    EXPECT_EQ(shaped, 2 * statements->commands.count());
}

TEST_F(ScriptCommandsControlTest, UnknownLogicOperandIsReportedAndSkipped)
{
    run("set #a 1\nif2 #a = 1 ^ #a = 2 {\n set #r 1\n} else {\n set #r 2\n}");
    EXPECT_FLOAT_EQ(number("#r"), 1.0f);
    ASSERT_FALSE(host.errors.empty());
    EXPECT_NE(host.errors.back().find("Unknown logic operand \"^\""), std::string::npos);
}

TEST_F(ScriptCommandsControlTest, WhileLoopsUntilTheComparisonFails)
{
    run("set #i 0\nwhile #i < 5 {\n add #i 1\n add #rounds 1\n}");
    EXPECT_FLOAT_EQ(number("#i"), 5.0f);
    EXPECT_FLOAT_EQ(number("#rounds"), 5.0f);
    EXPECT_TRUE(host.errors.empty());
}

TEST_F(ScriptCommandsControlTest, WhileComparesByTheOperandsTypesOfEachRound)
{
    // The number comparison of the first rounds gives way to the general
    // rules once the variable holds a text (a text side counts as 0).
    run("set #v 1\nwhile #v <> 0 {\n add #n 1\n if #n = 3 {\n  set #v done\n }\n}");
    EXPECT_FLOAT_EQ(number("#n"), 3.0f);
    EXPECT_TRUE(host.errors.empty());
}

TEST_F(ScriptCommandsControlTest, EndlessWhileStopsWithAnErrorNamingScriptAndLine)
{
    run("set #i 0\nwhile #i < 5 {\n add #j 1\n}\nset #after 1");
    ASSERT_FALSE(host.errors.empty());
    EXPECT_NE(host.errors.front().find("Error in script test, line 3"), std::string::npos) << host.errors.front();
    EXPECT_EQ(host.errors.size(), 1u);
}

TEST_F(ScriptCommandsControlTest, OnlyWhileHasARunawayGuard)
{
    // Far more rounds than a "while" may do: a "for" runs them all.
    run("for #i 1 1100000 {\n add #n 1\n}\nset #after 1");
    EXPECT_FLOAT_EQ(number("#n"), 1100000.0f);
    EXPECT_FLOAT_EQ(number("#after"), 1.0f);
    EXPECT_TRUE(host.errors.empty()) << host.errors.front();
}

TEST_F(ScriptCommandsControlTest, EmptyForRoundsCountAgainstAHarnessWorkLimit)
{
    // A harness that must end every input sets a work limit: a "for" of two
    // billion empty rounds stops at it instead of running for minutes.
    host.workLimit = host.workDone + 100000;
    run("for #k 0 2000000000 {\n}\nset #after 1");
    EXPECT_TRUE(std::isnan(number("#after")));
    host.workLimit = INT64_MAX;
}

TEST_F(ScriptCommandsControlTest, WhileThatMakesNamesStopsAfterBoundedWork)
{
    // Each "hash" makes a function: the loop ends long before the table is
    // large, with the loop guard's error.
    int32_t before = context->functions().count();
    run("while 1 == 1 {\n hash #t\n}\nset #after 1");
    ASSERT_EQ(host.errors.size(), 1u);
    EXPECT_NE(host.errors[0].find("endless loop"), std::string::npos) << host.errors[0];
    EXPECT_GT(context->functions().count() - before, 1000);
    EXPECT_LE(context->functions().count() - before, kScriptCommandBudget / kScriptNamedRecordWork);
    EXPECT_TRUE(std::isnan(number("#after")));
    // The tables still find every name they hold.
    HoScriptFunction* made = context->functions()[context->functions().count() - 1];
    EXPECT_EQ(context->getFunction(made->name), made);
    EXPECT_EQ(context->findFunction(made->name), made);
}

TEST_F(ScriptCommandsControlTest, ForCountsAndRestoresTheVariable)
{
    struct Case {
        const char* range;
        const char* expected;
    };
    const Case cases[] = {
        {"1 3", "123"}, {"3 1 -1", "321"}, {"1 3 0", ""}, {"1 6 2", "135"}, {"0.5 2.4", "12"}, {"abc 2", "12"},
    };
    for (const Case& c : cases) {
        TestHost caseHost;
        TestScene scene{caseHost, "case"};
        scene.load(std::string("init {\n set #i keep\n for #i ") + c.range +
                   " {\n  set #seen #i\n  mul #sum 10\n  add #sum #i\n  set #i 100\n }\n}\n");
        HoScriptContext* ctx = scene.context();
        float sum = scripttest::numberOf(ctx, "#sum");
        std::string digits = std::isnan(sum) ? "" : std::to_string(static_cast<int>(sum));
        EXPECT_EQ(digits, c.expected) << c.range;
        const EValue* i = ctx->getVariable("#i")->value;
        ASSERT_EQ(i->type, vtText) << c.range;
        EXPECT_STREQ(i->payload.text, "keep");
    }
}

TEST_F(ScriptCommandsControlTest, ForEachWalksGroupsAndArrays)
{
    ESceneElement* a = office.addElement("a");
    ESceneElement* b = office.addElement("b");
    office.addGroup("pair", {a, b});
    run("for_each #e $$pair {\n add #count 1\n set #last #e\n}\n"
        "set #list[0] 4\nset #list[2] 6\nfor_each #v #list {\n add #sum #v\n if #v = ? {\n  add #empty 1\n }\n}");
    EXPECT_FLOAT_EQ(number("#count"), 2.0f);
    EXPECT_EQ(value("#e")->type, vtNone) << "restored after the loop";
    EXPECT_EQ(value("#last")->type, vtElement);
    EXPECT_EQ(value("#last")->payload.object, b);
    EXPECT_FLOAT_EQ(number("#sum"), 10.0f);
}

TEST_F(ScriptCommandsControlTest, CallBindsArgumentsAndRestoresFormals)
{
    run("call &f 1 2\ncall &g 5 7",
        "fun &f %a {\n set #got %a\n set #second %b\n}\n"
        "fun &g %x %y {\n set #sum %x\n add #sum %y\n}\n");
    EXPECT_FLOAT_EQ(number("#got"), 1.0f);
    EXPECT_FLOAT_EQ(number("#sum"), 12.0f);
    HoScriptFunction* f = context->getFunction("f");
    ASSERT_NE(f->formalParameterValue(1), nullptr);
    EXPECT_EQ(f->formalParameterValue(1)->type, vtNone);
}

TEST_F(ScriptCommandsControlTest, CallRunAgainPassesEachArgumentToItsOwnFormal)
{
    // One call statement run in a loop, with an empty argument between two
    // given ones; the arguments are read anew each round.
    run("set #i 0\nwhile #i < 3 {\n add #i 1\n set #y x\n call &g #i ? 7\n}",
        "fun &g %x %y %z {\n add #sx %x\n set #y %y\n add #sz %z\n}\n");
    EXPECT_FLOAT_EQ(number("#sx"), 6.0f);
    EXPECT_FLOAT_EQ(number("#sz"), 21.0f);
    EXPECT_EQ(value("#y")->type, vtNone) << "a formal without an argument is empty";
}

void nativeRecorder(void* userData, void* argument)
{
    auto* seen = static_cast<std::vector<HoScriptCommand*>*>(userData);
    seen->push_back(static_cast<HoScriptCommand*>(argument));
}

TEST_F(ScriptCommandsControlTest, CallReachesANativeCallbackWithTheCommand)
{
    std::vector<HoScriptCommand*> seen;
    HoScriptFunction* native = context->getFunction("native");
    native->nativeCallback = &nativeRecorder;
    native->userData = &seen;
    run("call &native 3");
    ASSERT_EQ(seen.size(), 1u);
    EXPECT_STREQ(seen[0]->name(), "call");
}

TEST_F(ScriptCommandsControlTest, RecursiveCallsClearTheCallersLocalsFormalsIncluded)
{
    // A call clears the body's locals, then keeps each formal's (cleared)
    // value and gives it back after the call: once an inner call of the same
    // function has returned, the caller's formals and other locals are none.
    run("set #afterN x\nset #afterKeep x\nset #afterM x\ncall &f 2",
        "fun &f %n {\n if %n = 0 {\n  set #innermostN %n\n }\n if %n = 2 {\n  set %keep 5\n }\n if %n > 0 {\n  set %m %n\n  sub %m 1\n"
        "  call &f %m\n  set #afterN %n\n  set #afterKeep %keep\n  set #afterM %m\n }\n}\n");
    EXPECT_FLOAT_EQ(number("#innermostN"), 0.0f) << "each call sees its own argument";
    EXPECT_EQ(value("#afterN")->type, vtNone);
    EXPECT_EQ(value("#afterKeep")->type, vtNone);
    EXPECT_EQ(value("#afterM")->type, vtNone);
}

TEST_F(ScriptCommandsControlTest, DeepRecursionRunsToTheEnd)
{
    // Calls nested as deep as the limit allows: the outermost call and
    // kScriptCallDepthLimit - 1 inside it.
    run("call &down " + std::to_string(kScriptCallDepthLimit - 1) + "\nset #after 1",
        "fun &down %n {\n add #calls 1\n if %n > 0 {\n  set %m %n\n  sub %m 1\n  call &down %m\n }\n"
        " add #returns 1\n}\n");
    EXPECT_FLOAT_EQ(number("#calls"), float(kScriptCallDepthLimit));
    EXPECT_FLOAT_EQ(number("#returns"), float(kScriptCallDepthLimit));
    EXPECT_FLOAT_EQ(number("#after"), 1.0f);
    EXPECT_TRUE(host.errors.empty()) << host.errors.front();
    EXPECT_EQ(platform::stackSegmentsInUse(), 0u);
}

// A native function that calls the script function "bounce" of the context
// it is given, as game code calls script functions.
void controlCallBounce(void* userData, void*)
{
    static_cast<HoScriptContext*>(userData)->getFunction("bounce")->call(false);
}

TEST_F(ScriptCommandsControlTest, RunawayRecursionStopsOnlyItsCallChain)
{
    // The first call past the depth limit is refused with the script's line,
    // whether the chain nests through "call" alone or through game code that
    // calls the script back; each chain ends where it is and its caller goes
    // on.
    HoScriptFunction* native = context->getFunction("native_bounce");
    native->nativeCallback = &controlCallBounce;
    native->userData = context;
    run("call &forever\nset #after 1\ncall &bounce\nset #afterBounce 1\ncall &once",
        "fun &forever {\n add #calls 1\n call &forever\n add #unwound 1\n}\n"
        "fun &bounce {\n add #bounces 1\n call &native_bounce\n add #unwound 1\n}\n"
        "fun &once {\n add #once 1\n}\n",
        "runaway");
    const std::string tooDeep = "Function calls nested too deeply (" + std::to_string(kScriptCallDepthLimit) + " levels): ";
    ASSERT_EQ(host.errors.size(), 2u);
    EXPECT_EQ(host.errors[0], "Error in script runaway, line 3: " + tooDeep + "forever");
    EXPECT_EQ(host.errors[1], "Error in script runaway, line 8: " + tooDeep + "bounce");
    EXPECT_FLOAT_EQ(number("#calls"), float(kScriptCallDepthLimit));
    EXPECT_FLOAT_EQ(number("#bounces"), float(kScriptCallDepthLimit / 2)) << "a native call between two levels";
    EXPECT_TRUE(std::isnan(number("#unwound"))) << "the calls in the chain end where they are";
    EXPECT_FLOAT_EQ(number("#after"), 1.0f) << "the caller of the chain goes on";
    EXPECT_FLOAT_EQ(number("#afterBounce"), 1.0f);
    EXPECT_FLOAT_EQ(number("#once"), 1.0f) << "and calls again";
    EXPECT_FALSE(host.callChainBroken);
    EXPECT_EQ(host.callDepth, 0);
    EXPECT_EQ(platform::stackSegmentsInUse(), 0u);
}

// What a "call" keeps from one run to the next (the body's formals and
// block, the handlers of its statements) follows every change made between
// the runs; the arguments, the work count and the stop checks behave as in
// any other run.
TEST_F(ScriptCommandsControlTest, CallsFollowChangesBetweenRunsAndStopWhereAnyRunStops)
{
    enum class Between { kNothing, kRedefine, kInstallSet, kWorkLimit };
    struct Case {
        const char* name;
        const char* declarations;
        Between between;
        // "&caller" runs once, then (unless kNothing) again after the change.
        const char* expected;
        const char* error; // the start of the one error expected, or null
    };
    const Case cases[] = {
        {"redefined with other formals",
         "fun &f %a {\n set #got %a\n}\nfun &caller {\n call &f 1 2\n}\n", Between::kRedefine,
         "#got=1:2; #after=0:?; ", nullptr},
        {"handler installed after binding",
         "fun &f %a {\n add #got %a\n add #after 1\n}\nfun &caller {\n call &f 1\n}\n", Between::kInstallSet,
         "#got=1:1; #after=1:1; ", nullptr},
        {"nested calls keep each body's formals",
         "fun &inner %a {\n set #after %a\n}\nfun &outer %a {\n call &inner 5\n set #got %a\n}\n"
         "fun &caller {\n call &outer 3\n}\n",
         Between::kNothing, "#got=1:3; #after=1:5; ", nullptr},
        {"all eight arguments",
         "fun &f %a %b %c %d %e %g %h %i {\n set #got %i\n add #after %a\n}\n"
         "fun &caller {\n call &f 1 2 3 4 5 6 7 8\n}\n",
         Between::kNothing, "#got=1:8; #after=1:1; ", nullptr},
        {"arguments to a body without formals",
         "fun &f {\n add #got 1\n}\nfun &caller {\n call &f 1 2 3\n}\n", Between::kNothing,
         "#got=1:1; #after=0:?; ", nullptr},
        {"work limit reached inside the body",
         "fun &f {\n add #got 1\n add #got 1\n}\nfun &caller {\n call &f\n call &f\n add #after 1\n}\n",
         Between::kWorkLimit, "#got=1:2; #after=0:?; ",
         "Error in script calls, line 7: Script stopped: the run's work limit is reached"},
        {"endless loop inside the body",
         "fun &f {\n while 1 = 1 {\n  add #n 1\n }\n add #got 1\n}\n"
         "fun &caller {\n call &f\n add #after 1\n}\n",
         Between::kNothing, "#got=0:?; #after=0:?; ", "Error in script calls, line 2: Script stopped after"},
    };
    for (const Case& c : cases) {
        TestHost caseHost;
        TestScene scene{caseHost, "case"};
        scene.load(c.declarations, "calls");
        HoScriptContext* ctx = scene.context();
        std::optional<ScopedHandler> replaced;
        if (c.between == Between::kWorkLimit)
            caseHost.workLimit = caseHost.workDone + 3;
        ctx->getFunction("caller")->call(true);
        switch (c.between) {
        case Between::kNothing:
        case Between::kWorkLimit:
            break;
        case Between::kRedefine:
            scene.load("fun &f %x %y {\n set #got %y\n}\n", "calls");
            break;
        case Between::kInstallSet:
            replaced.emplace("add", &scripttest::testSet);
            break;
        }
        if (c.between == Between::kRedefine || c.between == Between::kInstallSet)
            ctx->getFunction("caller")->call(true);
        EXPECT_EQ(scripttest::variablesText(ctx, {"#got", "#after"}), c.expected) << c.name;
        if (c.error == nullptr) {
            EXPECT_TRUE(caseHost.errors.empty()) << c.name << ": " << caseHost.errors.front();
        } else {
            ASSERT_EQ(caseHost.errors.size(), 1u) << c.name;
            EXPECT_EQ(caseHost.errors[0].rfind(c.error, 0), 0u) << c.name << ": " << caseHost.errors[0];
        }
        EXPECT_EQ(caseHost.callDepth, 0) << c.name;
        EXPECT_FALSE(caseHost.isStopping()) << c.name;
    }
}

} // namespace
