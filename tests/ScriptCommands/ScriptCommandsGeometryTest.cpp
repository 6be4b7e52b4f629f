/*
 * Checks the geometry, math, lookup and camera script commands by running short scripts and
 * reading back the variables and error messages they leave. The fixture places two elements with
 * known centres in a test scene, wraps the script lines in an init block and loads it, so results
 * can be read as soon as the load returns. Table-driven tests build a new host and scene for each
 * row, which keeps variables and errors from carrying over. Many scripts first set an output to
 * 99, so a command that writes nothing can be told from one that writes 0. The last test swaps the
 * test host for a real engine and content.
 */
#include <cmath>
#include <memory>
#include <string>
#include <vector>

#include <gtest/gtest.h>

#include "Content/HoContent.h"
#include "Framework/HoEngine.h"
#include "Scenes/HoScene.h"
#include "Scenes/HoSceneCamera.h"
#include "Script/ScriptTestSupport.h"
#include "ScriptCommands/ScriptCommandsGeometry.h"

namespace {

using scripttest::TestHost;
using scripttest::TestScene;

// An element whose drawn centre a test places by hand.
class PlacedElement : public ESceneElement {
public:
    // Names are compared by interned pointer, not by characters, so the same letters at another
    // address would fall through to the base class. The returned pointer refers to this element's
    // own member, so a later setNumber shows through it.
    EValue* getProperty(const char* name) override
    {
        if (name == scripttest::intern("cx"))
            return &centreX;
        if (name == scripttest::intern("cy"))
            return &centreY;
        return ESceneElement::getProperty(name);
    }
    EValue centreX = EValue::makeNumber(0.0f);
    EValue centreY = EValue::makeNumber(0.0f);
};

// A host that reports a transition state.
class StateHost : public TestHost {
public:
    // The state is read at call time, so a test must set it before the scene loads and its init
    // block runs.
    int32_t transitionState() override { return state; }
    int32_t state = 0;
};

class ScriptCommandsGeometryTest : public ::testing::Test {
protected:
    // Runs before each fixture test, so the tables exist before a script is loaded.
    void SetUp() override { buildSineTables(); }

    // Sets the element up and gives it its centre before the scene receives it. Nothing here
    // deletes the element; the returned pointer is for the test to inspect.
    PlacedElement* place(TestScene& scene, const char* name, float cx, float cy)
    {
        auto* element = new PlacedElement();
        element->initialize(&scene.scene, name);
        element->centreX.setNumber(cx);
        element->centreY.setNumber(cy);
        scene.scene.addElement(element);
        return element;
    }
    // Adds the elements every case may use, then runs the lines as the
    // scene's init block.
    void run(TestScene& scene, const std::string& lines)
    {
        // The elements must be in the scene before the load, because the init block that refers to
        // $a and $b runs during it.
        prepare(scene);
        scene.load("init {\n" + lines + "\n}\n");
    }
    // Returns the variable's own value rather than a copy, or null when the context yields no
    // variable.
    const EValue* value(TestScene& scene, const char* name)
    {
        HoScriptVariable* variable = scene.context()->getVariable(name);
        return variable != nullptr ? variable->value : nullptr;
    }
    // Adds the elements every case may use: "a" at (0, 0), "b" at (3, 4).
    void prepare(TestScene& scene)
    {
        // The two centres form a 3-4-5 triangle, so the distance between them is exactly 5.
        a = place(scene, "a", 0.0f, 0.0f);
        b = place(scene, "b", 3.0f, 4.0f);
    }

    // Both pointers are replaced by each prepare call, so in a table loop they belong to the
    // current row's scene.
    PlacedElement* a = nullptr;
    PlacedElement* b = nullptr;
};

// A script and the number #x must hold once it has run.
struct NumberCase {
    const char* script;
    float expected;
};

TEST_F(ScriptCommandsGeometryTest, MathFollowsPrecedence)
{
    // Equal operators group from the left: 10 - 8 / 2 / 2 is 10 - 2 = 8, while grouping from the
    // right would give 10 - 8 = 2. Products are finished before sums, so 10 - 2 * 3 + 1 * 2 is 10
    // - 6 + 2 = 6. The rows expecting 99 are rejected as a whole: 2 + 3 abc does not store the 5
    // it had reached.
    const NumberCase cases[] = {
        {"math #x 2 + 3 * 4", 14.0f},
        {"math #x 10 - 2 * 3 - 1", 3.0f},
        {"math #x 8 / 2 - 1", 3.0f},
        {"math #x 2 * 3 - 4", 2.0f},
        {"math #x 5 - 2 * 3 * 4", -19.0f},
        {"math #x 100 / 10 / 2", 5.0f},
        {"math #x 10 - 8 / 2 / 2", 8.0f},
        {"math #x 10 - 2 * 3 + 1 * 2", 6.0f},
        {"math #x 7.5 % 2", 1.5f},
        {"math #x 1 - 2 - 3", -4.0f},
        {"set #y 6\nmath #x #y * #y - 1", 35.0f},
        {"math #x 1 + 1 + 1 + 1 + 1 + 1 + 1 + 1 + 1 + 1", 10.0f},
        {"math #x 2 x 3", 99.0f}, // an unknown operator writes nothing
        {"math #x 2 +", 99.0f},
        {"math #x 5", 99.0f},
        {"math #x 2 + abc", 99.0f},
        {"math #x 2 + 3 abc", 99.0f}, // ends with an operator
    };
    for (const NumberCase& c : cases) {
        TestHost host;
        TestScene scene{host, "geometry"};
        run(scene, std::string("set #x 99\n") + c.script);
        EXPECT_FLOAT_EQ(scripttest::numberOf(scene.context(), "#x"), c.expected) << c.script;
    }
}

TEST_F(ScriptCommandsGeometryTest, MathReportsAnUnknownOperator)
{
    TestHost host;
    TestScene scene{host, "geometry"};
    // The valid 2 + 3 in front of the bad operator must not leak out as 5, and the operator is
    // reported once.
    run(scene, "set #x 99\nmath #x 2 + 3 ^ 4");
    EXPECT_FLOAT_EQ(scripttest::numberOf(scene.context(), "#x"), 99.0f);
    ASSERT_EQ(host.errors.size(), 1u);
    EXPECT_EQ(host.errors[0], "Error: Invalid math operand \"^\"");
}

TEST_F(ScriptCommandsGeometryTest, MathWithoutOutOrWithTooFewTermsIsSilent)
{
    TestHost host;
    TestScene scene{host, "geometry"};
    // An output of ? is passed over silently here, unlike in the distance, angle and radius
    // commands, which report it.
    run(scene, "math ? 1 + 2\nmath #x 2 -\nmath #x 4");
    EXPECT_TRUE(host.errors.empty());
}

TEST_F(ScriptCommandsGeometryTest, TextToNumberReadsTheLeadingDecimal)
{
    struct Case {
        const char* text;
        float expected;
    };
    // Reading stops at the first character that cannot continue a decimal number: 12.5kg gives
    // 12.5, and 0x1A gives 0 because the x ends it. An exponent is accepted, and 1e99, too large
    // for a float, becomes infinity.
    const Case cases[] = {
        {"12.5kg", 12.5f}, {"  \t-3", -3.0f}, {"+4", 4.0f},  {"2e3", 2000.0f}, {"abc", 0.0f},
        {"", 0.0f},        {"0x1A", 0.0f},    {"+-1", 0.0f}, {".5", 0.5f},     {"1e99", INFINITY},
    };
    for (const Case& c : cases) {
        TestHost host;
        TestScene scene{host, "case"};
        // The text goes straight into the variable, so blanks, a tab or an empty string reach the
        // command without passing through the script parser. This has to happen before the load,
        // which runs the command.
        scene.context()->getVariable("#t")->value->setText(scripttest::intern(c.text));
        scene.load("init {\n text_to_number #t #x\n}\n");
        EXPECT_FLOAT_EQ(scripttest::numberOf(scene.context(), "#x"), c.expected) << '"' << c.text << '"';
    }
}

TEST_F(ScriptCommandsGeometryTest, TextToNumberOfANonTextWritesNothing)
{
    TestHost host;
    TestScene scene{host, "geometry"};
    // #n holds the number 5, not text, so #x keeps 99 instead of receiving 5.
    run(scene, "set #x 99\nset #n 5\ntext_to_number #n #x");
    EXPECT_FLOAT_EQ(scripttest::numberOf(scene.context(), "#x"), 99.0f);
}

TEST_F(ScriptCommandsGeometryTest, HashMakesANewTableEachTime)
{
    TestHost host;
    TestScene scene{host, "geometry"};
    // The same key gets a different colour in each table. With a shared table the second write
    // would replace the first, and #c1 would read blue.
    run(scene, "hash #h\nhash #k\nset #h.colour red\nset #k.colour blue\n"
               "set #c1 #h.colour\nset #c2 #k.colour");
    const EValue* h = value(scene, "#h");
    const EValue* k = value(scene, "#k");
    ASSERT_TRUE(h != nullptr && k != nullptr);
    // A table is a function object, and the casts below are valid only for this type, so a
    // mismatch ends the test here.
    ASSERT_EQ(h->type, vtFunction);
    ASSERT_EQ(k->type, vtFunction);
    EXPECT_NE(h->payload.object, k->payload.object);
    auto* first = static_cast<HoScriptFunction*>(h->payload.object);
    auto* second = static_cast<HoScriptFunction*>(k->payload.object);
    // rfind with position 0 can match only at the start, which makes this a prefix test. The
    // prefix is 8 characters long, hence the + 8 used to reach the number after it.
    EXPECT_EQ(std::string(first->name).rfind("__hash__", 0), 0u);
    // Consecutive uses count up by one.
    int firstNumber = std::stoi(first->name + 8);
    // Only the step between the two numbers is checked, so tables made earlier in the same process
    // do not matter.
    EXPECT_EQ(std::stoi(second->name + 8), firstNumber + 1);
    EXPECT_STREQ(value(scene, "#c1")->payload.text, "red");
    EXPECT_STREQ(value(scene, "#c2")->payload.text, "blue");
    EXPECT_TRUE(host.errors.empty());
}

TEST_F(ScriptCommandsGeometryTest, PointFormsOfDistanceAngleAndRadius)
{
    // Each point is either one element or two numbers, so the second point's position depends on
    // the form of the first. Angles are degrees from 0 up to 360: from $b to $a, atan2(-4, -3) is
    // about -126.87, and adding 360 gives 233.13. A radius of 5 accepts the distance 5, while 4.9
    // does not.
    const NumberCase cases[] = {
        {"get_distance #x 0 0 3 4", 5.0f},
        {"get_distance #x $a $b", 5.0f},
        {"get_distance #x $a 6 8", 10.0f},     // element, then two numbers
        {"get_distance #x 6 8 $b", 5.0f},      // numbers, then an element at k + 2
        {"get_distance #x 1 1 4 5", 5.0f},
        {"get_distance #x abc 0 3 4", 5.0f},   // not a number reads 0
        {"get_at_angle #x 0 0 0 10", 90.0f},   // y grows downwards
        {"get_at_angle #x 0 0 10 0", 0.0f},
        {"get_at_angle #x 0 0 -10 0", 180.0f},
        {"get_at_angle #x 0 0 0 -10", 270.0f},
        {"get_at_angle #x $b $a", std::atan2(-4.0f, -3.0f) * 57.295776f + 360.0f},
        {"in_radius #x 5 $a $b", 1.0f},        // the radius is inclusive
        {"in_radius #x 4.9 $a $b", 0.0f},
        {"in_radius #x 5 0 0 3 4", 1.0f},
        {"in_radius #x 1 $b 3 5", 1.0f},
        {"in_radius #x abc 0 0 0 0", 1.0f},    // a radius that is no number is 0
        {"in_radius #x abc 0 0 0 1", 0.0f},
    };
    for (const NumberCase& c : cases) {
        TestHost host;
        TestScene scene{host, "geometry"};
        run(scene, std::string("set #x 99\n") + c.script);
        // The absolute tolerance leaves room for float rounding in the conversion to degrees.
        EXPECT_NEAR(scripttest::numberOf(scene.context(), "#x"), c.expected, 1e-4f) << c.script;
        EXPECT_TRUE(host.errors.empty()) << c.script;
    }
}

TEST_F(ScriptCommandsGeometryTest, ElementsUsedAsPointsAreMarked)
{
    TestHost host;
    TestScene scene{host, "geometry"};
    // Only $a is named in the script, so b, which sits in the same scene, must stay unmarked.
    run(scene, "get_distance #x $a 1 1");
    EXPECT_TRUE(a->usedByScript);
    EXPECT_FALSE(b->usedByScript);
}

TEST_F(ScriptCommandsGeometryTest, MissingOutOrRadiusIsReported)
{
    // The first row ends before the radius, the next three give ? as the output, and the last puts
    // a plain number where a variable belongs.
    const char* scripts[] = {"in_radius #x", "in_radius ? 5 0 0 1 1", "get_distance ? 0 0 1 1",
                             "get_at_angle ? 0 0 1 1", "in_radius 3 5 0 0 1 1"};
    for (const char* script : scripts) {
        TestHost host;
        TestScene scene{host, "geometry"};
        run(scene, script);
        ASSERT_EQ(host.errors.size(), 1u) << script;
        EXPECT_EQ(host.errors[0], "Error: ERROR: Make sure you entered the correct parameters");
    }
}

TEST_F(ScriptCommandsGeometryTest, LinesIntersect)
{
    struct Case {
        const char* a;
        const char* b;
        bool meets;
        float x;
        float y;
    };
    // For 0 0 4 4 and 6 0 10 -4 the lines y = x and y = 6 - x cross at (3, 3), which is on the
    // first segment but left of the second, whose x starts at 6. In the last row the crossing (5,
    // 0) lies outside the second segment's y range of 1 to 5.
    const Case cases[] = {
        {"0 0 10 10", "0 10 10 0", true, 5.0f, 5.0f},
        {"0 0 10 10", "10 10 20 0", true, 10.0f, 10.0f}, // meeting at an end point
        {"10 10 0 0", "10 0 0 10", true, 5.0f, 5.0f},    // ends in either order
        {"0 0 10 0", "5 -5 5 5", true, 5.0f, 0.0f},
        {"0 0 10 10", "0 1 10 11", false, 0, 0},          // parallel
        {"0 0 10 10", "0 0 10 10", false, 0, 0},          // the same line
        {"0 0 4 4", "6 0 10 -4", false, 0, 0},            // the lines cross beyond the ends
        {"0 0 10 0", "5 1 5 5", false, 0, 0},
    };
    for (const Case& c : cases) {
        TestHost host;
        std::string script = "set #x 99\nset #y 99\n";
        const char* names[2] = {"#sa", "#sb"};
        const char* coordinates[2] = {c.a, c.b};
        // Turns each coordinate string into four assignments, such as set #sa[0] 0, giving arrays
        // indexed from 0 to 3.
        for (int s = 0; s < 2; ++s) {
            std::string text = coordinates[s];
            size_t start = 0;
            for (int i = 0; i < 4; ++i) {
                // For the fourth number find returns npos, so substr takes the rest of the string.
                // The next start then wraps to 0, which is harmless because the loop ends there.
                size_t end = text.find(' ', start);
                script += std::string("set ") + names[s] + "[" + std::to_string(i) + "] " +
                          text.substr(start, end - start) + "\n";
                start = end + 1;
            }
        }
        script += "lines_intersect #x #y #sa #sb";
        TestScene scene{host, "geometry"};
        run(scene, script);
        float x = scripttest::numberOf(scene.context(), "#x");
        float y = scripttest::numberOf(scene.context(), "#y");
        if (c.meets) {
            EXPECT_NEAR(x, c.x, 1e-5f) << c.a << " / " << c.b;
            EXPECT_NEAR(y, c.y, 1e-5f) << c.a << " / " << c.b;
        } else {
            // A miss must leave both outputs untouched, so the comparison with 99 is exact.
            EXPECT_EQ(x, 99.0f) << c.a << " / " << c.b;
            EXPECT_EQ(y, 99.0f) << c.a << " / " << c.b;
        }
        EXPECT_TRUE(host.errors.empty()) << c.a << " / " << c.b;
    }
}

TEST_F(ScriptCommandsGeometryTest, LinesIntersectReportsBadSegmentsAndMissingOuts)
{
    struct Case {
        const char* script;
        const char* message; // null: nothing reported
    };
    // The first two messages ask for an array of 4 coordinates (2 points) starting at index 0.
    // Their "first" and "second" count the segments, not the command's arguments, so they refer to
    // the third and fourth arguments.
    const char* kFirst = "Error: Prvi parametar mora biti niz od 4 koordinate (2 tacke) sa pocetnim indexom 0";
    const char* kSecond = "Error: Drugi parametar mora biti niz od 4 koordinate (2 tacke) sa pocetnim indexom 0";
    const char* kOuts = "Error: Prva dva parametra moraju biti tipa: %var, #var, &fun.var, $elem.var";
    // #se has only index 0 and #sc only index 4, so neither is a full segment. When both segments
    // are bad, only the first is reported, and a plain 5 is passed over silently. Bad outputs are
    // reported only once an intersection has been found, which is why the last row is silent.
    const Case cases[] = {
        {"set #se[0] 0\nlines_intersect #x #y #se #sb", kFirst},
        {"set #se[0] 0\nlines_intersect #x #y #se #se", kFirst},
        {"set #se[0] 0\nlines_intersect #x #y #sb #se", kSecond},
        {"set #sc[4] 0\nlines_intersect #x #y #sa #sc", kSecond},
        {"lines_intersect #x #y #sa 5", nullptr},
        {"lines_intersect ? #y #sa #sb", kOuts},
        {"lines_intersect #x ? #sa #sb", kOuts},
        {"lines_intersect ? ? #sa #sd", nullptr}, // no intersection, no message
    };
    for (const Case& c : cases) {
        TestHost host;
        TestScene scene{host, "geometry"};
        // #sa and #sb cross at (5, 5). #sd runs along y = 0 from x = 20 to 30, so it never meets
        // #sa.
        run(scene, std::string("set #sa[0] 0\nset #sa[1] 0\nset #sa[2] 10\nset #sa[3] 10\n"
                               "set #sb[0] 0\nset #sb[1] 10\nset #sb[2] 10\nset #sb[3] 0\n"
                               "set #sd[0] 20\nset #sd[1] 0\nset #sd[2] 30\nset #sd[3] 0\n") +
                       c.script);
        if (c.message == nullptr) {
            EXPECT_TRUE(host.errors.empty()) << c.script;
        } else {
            ASSERT_EQ(host.errors.size(), 1u) << c.script;
            EXPECT_EQ(host.errors[0], c.message);
        }
    }
}

TEST_F(ScriptCommandsGeometryTest, CamTransformWithoutZoomKeepsTheCentre)
{
    TestHost host;
    TestScene scene{host, "geometry"};
    // Neither the ? output nor the 5 in place of an element may lead to a write: #u stays 99
    // through both calls, and #y keeps the 4 from the first.
    run(scene, "set #x 99\nset #y 99\ncam_transform #x #y $b\n"
               "set #u 99\ncam_transform #u ? $b\ncam_transform #u #y 5");
    EXPECT_FLOAT_EQ(scripttest::numberOf(scene.context(), "#x"), 3.0f);
    EXPECT_FLOAT_EQ(scripttest::numberOf(scene.context(), "#y"), 4.0f);
    EXPECT_FLOAT_EQ(scripttest::numberOf(scene.context(), "#u"), 99.0f);
    EXPECT_TRUE(b->usedByScript);
}

TEST_F(ScriptCommandsGeometryTest, CamTransformFollowsTheSceneCameraZoom)
{
    TestHost host;
    TestScene scene{host, "geometry"};
    // The camera must be in place before run, because the command executes while the scene loads.
    scene.scene.camera = std::make_unique<HoSceneCamera>(&scene.scene);
    // Zoom 2 about (100, 50): a centre at (3, 4) moves to
    // ((3 - 100) * 2 + 100, (4 - 50) * 2 + 50).
    scene.scene.camera->setZoom(2.0f, 100.0f, 50.0f);
    run(scene, "cam_transform #x #y $b");
    EXPECT_FLOAT_EQ(scripttest::numberOf(scene.context(), "#x"), -94.0f);
    EXPECT_FLOAT_EQ(scripttest::numberOf(scene.context(), "#y"), -42.0f);
}

TEST_F(ScriptCommandsGeometryTest, GetGroupFindsTheScenesGroup)
{
    TestHost host;
    TestScene scene{host, "rooms"};
    ESceneGroup* doors = scene.addGroup("doors", {});
    // The scene has no group called windows, so #h keeps its 7; a failed lookup neither clears nor
    // replaces the variable.
    scene.load("init {\n get_group #g doors\n set #h 7\n get_group #h windows\n}\n");
    const EValue* g = value(scene, "#g");
    ASSERT_EQ(g->type, vtGroup);
    EXPECT_EQ(g->payload.object, doors);
    EXPECT_FLOAT_EQ(scripttest::numberOf(scene.context(), "#h"), 7.0f);
}

TEST_F(ScriptCommandsGeometryTest, GetSceneByNameOrMinusOne)
{
    TestHost host;
    // Both scenes share one host, and that lets the garden script find office by name.
    TestScene office{host, "office"};
    TestScene garden{host, "garden"};
    garden.load("init {\n get_scene #s office\n get_scene #t cellar\n get_scene #u 5\n}\n");
    const EValue* s = value(garden, "#s");
    ASSERT_EQ(s->type, vtScene);
    EXPECT_EQ(s->payload.object, &office.scene);
    // Unlike get_group, a failed lookup here does write: both an unknown name and a plain number
    // give -1.
    EXPECT_FLOAT_EQ(scripttest::numberOf(garden.context(), "#t"), -1.0f);
    EXPECT_FLOAT_EQ(scripttest::numberOf(garden.context(), "#u"), -1.0f);
}

TEST_F(ScriptCommandsGeometryTest, GetSceneStateReadsTheTransition)
{
    for (int32_t state : {0, 1, 2, 3}) {
        StateHost host;
        host.state = state;
        TestScene scene{host, "geometry"};
        run(scene, "get_scene_state #x");
        EXPECT_FLOAT_EQ(scripttest::numberOf(scene.context(), "#x"), static_cast<float>(state));
    }
}

// Stands outside the fixture and assembles engine, content and scene by hand, so the command reads
// the state of a real HoContent.
TEST(ScriptCommandsGeometryContentTest, GetSceneStateReadsTheContentsTransition)
{
    auto core = std::make_unique<HoEngine>(nullptr);
    auto content = std::make_unique<HoContent>(core.get(), "data/main", scripttest::intern("main"));
    core->setCurrentContent(content.get());
    auto hall = std::make_unique<HoScene>(content.get());
    hall->initialize(scripttest::intern("hall"), scripttest::intern("data/test"));
    hall->scriptContext = new HoScriptContext(content.get(), hall.get());
    content->addScene(hall->name, hall.get());
    hall->setup();
    HoScriptContext* context = hall->scriptContext;
    // The block is parsed and its names are bound once, before the first run. The loop then reuses
    // it, so each pass shows that the state is read afresh at run time.
    HoScriptBlock* block = context->newBlock(false);
    context->parseScriptText("get_scene_state #x\n", block, "lines", false);
    HoScriptBlock::bindNames(block, context);
    for (int32_t state : {HoContent::kStateLeaving, HoContent::kStateSwitching, HoContent::kStateEntering,
                          HoContent::kStateContentFade, HoContent::kStateIdle}) {
        content->setState(state);
        // The scope lasts until the end of the loop body, so it covers the block's run and closes
        // before the next state is set.
        HoScriptRunScope run(context->host());
        HoScriptBlock::run(block, context);
        EXPECT_FLOAT_EQ(scripttest::numberOf(context, "#x"), static_cast<float>(state));
    }
    // The engine lets go of the content before it is destroyed, so it is not left with a dangling
    // pointer. The content then goes before the scene, whose raw pointer it was given in addScene;
    // leaving this to the end of the function would destroy the scene first.
    core->setCurrentContent(nullptr);
    content.reset();
    hall.reset();
}

} // namespace
