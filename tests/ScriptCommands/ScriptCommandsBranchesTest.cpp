/*
 * Checks the script commands that choose between a then-block and an optional else-block, by a
 * value's kind, an element's parent, a collision or a hit test, and calls the collision function
 * directly as well. The lines run as the init block of a test scene, and the results are read back
 * from script variables. By convention 1 marks the then-block and 2 the else-block, while a
 * variable that reads as NaN shows that neither ran. The geometry tests write the elements'
 * computed rectangles by hand and build the sine tables first.
 */
#include <cmath>
#include <string>

#include <gtest/gtest.h>

#include "Framework/HoEngine.h"
#include "Scenes/HoScene.h"
#include "Script/ScriptTestSupport.h"
#include "ScriptCommands/ScriptCommandsBranches.h"

namespace {

using scripttest::TestHost;
using scripttest::TestScene;

class ScriptCommandsBranchesTest : public ::testing::Test {
protected:
    TestHost host;
    // The order of these members matters: the scene is built on the host, and the context is taken
    // from the scene.
    TestScene office{host, "office"};
    HoScriptContext* context = office.context();

    // Runs the lines as the scene's init block, after the declarations.
    void run(const std::string& lines, const std::string& declarations = "")
    {
        // Declarations stand outside the init block, so a function can be declared there and
        // called from the lines.
        office.load(declarations + "init {\n" + lines + "\n}\n");
    }
    EValue* value(const char* name) { return context->getVariable(name)->value; }
    float number(const char* name) { return scripttest::numberOf(context, name); }
};

// Places an element's computed rectangle.
void place(ESceneElement* element, float x, float y, float w, float h, float angle = 0.0f, float px = 0.5f,
           float py = 0.5f)
{
    // The rectangle hangs on its pivot: x and y give the pivot's position, and the pivot is a
    // fraction of the size. With the default 0.5, place(a, 10, 10, 20, 20) covers 0 to 20 both
    // ways.
    element->absolute.x.setNumber(x);
    element->absolute.y.setNumber(y);
    element->absolute.width.setNumber(w);
    element->absolute.height.setNumber(h);
    element->absolute.angle.setNumber(angle);
    element->absolute.pivotX.setNumber(px);
    element->absolute.pivotY.setNumber(py);
}

// Each line sets #r to 1 (then-block) or 2 (else-block).
TEST_F(ScriptCommandsBranchesTest, KindTestsTable)
{
    ESceneElement* door = office.addElement("door");
    ESceneElement* plain = office.addElement("plain");
    ESceneElement* parent = office.addElement("frame");
    office.addGroup("doors", {door});
    // The door gets particles, a parent and a video while "plain" gets none of them, so each of
    // these tests has an element for either outcome.
    door->hasParticles = true;
    door->setParent(parent);
    // Only the pointer is compared: no sound or video is played.
    static int token = 0;
    door->video = reinterpret_cast<HoVideo*>(&token);
    value("#sound")->setObject(&token, vtSound);
    // The type alone is not enough: a sound value without an object must take the else-block.
    value("#nullSound")->setObject(nullptr, vtSound);

    struct Case {
        const char* test;
        float expected;
    };
    // The prefix decides the kind: "door" without e' is just a word, and &quest is a function but
    // no task. Elements, groups and scenes must also exist, as the "nowhere", "nothing" and
    // "attic" cases show. Nothing here sets #scene, which nevertheless holds a scene.
    const Case cases[] = {
        {"if_number #never", 2},
        {"if_number 0", 1},
        {"if_number abc", 2},
        {"if_element e'door", 1},
        {"if_element e'nowhere", 2},
        {"if_element door", 2},
        {"if_element 3", 2},
        {"if_group $$doors", 1},
        {"if_group $$nothing", 2},
        {"if_group e'door", 2},
        {"if_task @quest", 1},
        {"if_task &quest", 2},
        {"if_function &quest", 1},
        {"if_signal !bell", 1},
        {"if_signal @bell", 2},
        {"if_scene c'office", 1},
        {"if_scene c'attic", 2},
        {"if_scene #scene", 1},
        {"if_array #list", 1},
        {"if_array #never", 2},
        {"if_sound #sound", 1},
        {"if_sound #nullSound", 2},
        {"if_particle e'door", 1},
        {"if_particle e'plain", 2},
        {"if_video e'door", 1},
        {"if_video e'plain", 2},
        {"if_linked e'door", 1},
        {"if_linked e'plain", 2},
        {"if_linked #list", 2},
    };
    (void)plain;
    std::string lines = "set #list[0] 1\n";
    // All cases go into one script, each with its own result variable: case 0 sets #r0, case 1
    // sets #r1. A wrong branch can thus be traced to its case.
    for (size_t i = 0; i < std::size(cases); ++i)
        lines += std::string(cases[i].test) + " {\n set #r" + std::to_string(i) + " 1\n} else {\n set #r" +
                 std::to_string(i) + " 2\n}\n";
    run(lines);
    for (size_t i = 0; i < std::size(cases); ++i)
        EXPECT_EQ(number(("#r" + std::to_string(i)).c_str()), cases[i].expected) << cases[i].test;
    EXPECT_TRUE(host.errors.empty()) << host.errors.front();
}

TEST_F(ScriptCommandsBranchesTest, KindTestsNeedAThenBlockAndMayGoWithoutElse)
{
    // In the first line a word stands where the then-block belongs; the command does nothing and
    // reports no error.
    run("if_number 1 x\nset #a 0\nif_number abc {\n set #a 1\n}\nif_number 5 {\n set #b 1\n}");
    EXPECT_EQ(number("#a"), 0.0f) << "no else-block: nothing runs";
    EXPECT_EQ(number("#b"), 1.0f);
    EXPECT_TRUE(host.errors.empty());
}

TEST_F(ScriptCommandsBranchesTest, BlocksRunInTheCallersLocalFrame)
{
    // The block adds 1 to the function's own %x, 4 + 1 = 5. With a local frame of its own the
    // block would leave %x at 4.
    run("call &f", "fun &f {\n set %x 4\n if_number %x {\n  add %x 1\n }\n set #seen %x\n}\n");
    EXPECT_EQ(number("#seen"), 5.0f);
}

TEST_F(ScriptCommandsBranchesTest, IfParentGivesTheParentOrNone)
{
    ESceneElement* child = office.addElement("child");
    ESceneElement* parent = office.addElement("frame");
    office.addElement("loose");
    child->setParent(parent);
    // The variables #q, #u, #w and #v start at 7 so that one emptied by the command can be told
    // from one it left alone.
    run("if_parent #p e'child {\n set #r 1\n} else {\n set #r 2\n}\n"
        "set #q 7\nif_parent #q e'loose {\n set #s 1\n} else {\n set #s 2\n}\n"
        "set #u 7\nif_parent #u e'loose {\n set #t 1\n}\n"
        "set #w 7\nif_parent #w e'child x\n"
        "set #v 7\nif_parent #v 5 {\n set #n 1\n} else {\n set #n 2\n}\n");
    ASSERT_EQ(value("#p")->type, vtElement);
    EXPECT_EQ(value("#p")->payload.object, parent);
    EXPECT_EQ(number("#r"), 1.0f);
    EXPECT_EQ(value("#q")->type, vtNone) << "emptied before the else-block";
    EXPECT_EQ(number("#s"), 2.0f);
    EXPECT_EQ(number("#u"), 7.0f) << "without an else-block the variable stays";
    EXPECT_TRUE(std::isnan(number("#t")));
    EXPECT_EQ(number("#w"), 7.0f) << "no then-block: nothing happens";
    EXPECT_EQ(value("#v")->type, vtNone) << "a value that is no element has no parent";
    EXPECT_EQ(number("#n"), 2.0f);
}

TEST_F(ScriptCommandsBranchesTest, IfTypeComparesTheKindNumberAndLeavesTheValue)
{
    office.addElement("door");
    // The kind numbers seen here are 1 for a number, 2 for a word and 4 for an element. An unset
    // variable's kind is not above 0, and #x fails ">= 14" because its kind 1 is compared, not its
    // value 2.5.
    run("set #x 2.5\nif_type #x = 1 {\n set #a 1\n} else {\n set #a 2\n}\n"
        "if_type e'door == 4 {\n set #b 1\n}\n"
        "if_type #never > 0 {\n set #c 1\n} else {\n set #c 2\n}\n"
        "if_type word <> 2 {\n set #d 1\n} else {\n set #d 2\n}\n"
        "if_type #x >= 14 {\n set #e 1\n} else {\n set #e 2\n}\n");
    EXPECT_EQ(number("#x"), 2.5f) << "the tested value is not changed";
    EXPECT_EQ(number("#a"), 1.0f);
    EXPECT_EQ(number("#b"), 1.0f);
    EXPECT_EQ(number("#c"), 2.0f);
    EXPECT_EQ(number("#d"), 2.0f);
    EXPECT_EQ(number("#e"), 2.0f);
}

TEST(ElementsCollide, RectanglesTable)
{
    buildSineTables();
    struct Case {
        const char* what;
        float a[5]; // x, y, w, h, angle (pivot at the centre)
        float b[5];
        bool expected;
    };
    // Two 40 by 40 squares have half-diagonals of about 28.3, so centres 41 apart pass a check by
    // radius, yet the edges lie at 120 and 121. The diamond of side 20 reaches 14.1 to the left of
    // 130, to 115.9, inside the edge at 120; the one of side 10 reaches 7.1 from 127.5 and stops
    // at 120.4. The order of the arguments counts: a small rectangle inside a large one is found
    // only when it is b.
    const Case cases[] = {
        {"equal rectangles at the same place", {100, 100, 40, 20, 0}, {100, 100, 40, 20, 0}, true},
        {"overlapping corners", {100, 100, 40, 40, 0}, {130, 130, 40, 40, 0}, true},
        {"apart", {100, 100, 40, 40, 0}, {200, 100, 40, 40, 0}, false},
        {"within the diagonals but apart", {100, 100, 40, 40, 0}, {141, 100, 40, 40, 0}, false},
        {"touching edges", {100, 100, 40, 40, 0}, {140, 100, 40, 40, 0}, true},
        {"inner rectangle as b", {100, 100, 100, 100, 0}, {100, 100, 10, 10, 0}, true},
        {"inner rectangle as a", {100, 100, 10, 10, 0}, {100, 100, 100, 100, 0}, false},
        {"a cross: edges only", {100, 100, 100, 10, 0}, {100, 100, 10, 100, 0}, true},
        {"turned diamond reaching in", {100, 100, 40, 40, 0}, {130, 100, 20, 20, 45}, true},
        {"turned diamond just outside", {100, 100, 40, 40, 0}, {127.5f, 100, 10, 10, 45}, false},
        {"both turned, crossing", {100, 100, 80, 8, 30}, {100, 100, 80, 8, -60}, true},
    };
    TestHost host;
    TestScene scene{host, "geometry"};
    ESceneElement* a = scene.addElement("a");
    ESceneElement* b = scene.addElement("b");
    for (const Case& c : cases) {
        // The same two elements serve all cases; place() writes every field the cases vary, so
        // nothing carries over.
        place(a, c.a[0], c.a[1], c.a[2], c.a[3], c.a[4]);
        place(b, c.b[0], c.b[1], c.b[2], c.b[3], c.b[4]);
        EXPECT_EQ(elementsCollide(a, b), c.expected) << c.what;
    }
}

TEST(ElementsCollide, PivotsPlaceTheRectangle)
{
    buildSineTables();
    TestHost host;
    TestScene scene{host, "geometry"};
    ESceneElement* a = scene.addElement("a");
    ESceneElement* b = scene.addElement("b");
    // Pivot at the top-left: a covers 100..140; b with its pivot at the
    // bottom-right covers 60..99.
    place(a, 100, 100, 40, 40, 0, 0.0f, 0.0f);
    place(b, 99, 99, 39, 39, 0, 1.0f, 1.0f);
    EXPECT_FALSE(elementsCollide(a, b));
    // Moving the pivot by 2 shifts b to 62..101, which now overlaps a's start at 100.
    place(b, 101, 101, 39, 39, 0, 1.0f, 1.0f);
    EXPECT_TRUE(elementsCollide(a, b));
}

TEST_F(ScriptCommandsBranchesTest, IsCollidedRunsTheMatchingBlock)
{
    buildSineTables();
    ESceneElement* a = office.addElement("a");
    ESceneElement* b = office.addElement("b");
    ESceneElement* far = office.addElement("far");
    // With centred pivots a covers 0..20 and b 10..30 on both axes, while "far" begins at 490.
    place(a, 10, 10, 20, 20);
    place(b, 20, 20, 20, 20);
    place(far, 500, 500, 20, 20);
    run("is_collided e'a e'b {\n set #hit 1\n} else {\n set #hit 2\n}\n"
        "is_collided e'a e'far {\n set #miss 1\n} else {\n set #miss 2\n}\n"
        "is_collided e'a e'nothing {\n set #none 1\n} else {\n set #none 2\n}\n");
    EXPECT_EQ(number("#hit"), 1.0f);
    EXPECT_EQ(number("#miss"), 2.0f);
    // A missing element runs neither block, unlike a plain miss, which runs the else-block.
    EXPECT_TRUE(std::isnan(number("#none"))) << "both must be elements";
}

TEST_F(ScriptCommandsBranchesTest, InElementUsesTheElementsHitTest)
{
    buildSineTables();
    ESceneElement* panel = office.addElement("panel");
    // The panel covers 80..120 across and 90..110 down, so the point 110, 105 is inside and 130,
    // 100 lies past the right edge.
    place(panel, 100, 100, 40, 20);
    panel->ignoreCamera.setNumber(1.0f);
    run("in_element e'panel 110 105 {\n set #inside 1\n} else {\n set #inside 2\n}\n"
        "in_element e'panel 130 100 {\n set #outside 1\n} else {\n set #outside 2\n}\n"
        "in_element e'panel abc 100 {\n set #word 1\n} else {\n set #word 2\n}\n"
        "in_element e'nothing 100 100 {\n set #none 1\n} else {\n set #none 2\n}\n");
    EXPECT_EQ(number("#inside"), 1.0f);
    EXPECT_EQ(number("#outside"), 2.0f);
    EXPECT_TRUE(std::isnan(number("#word"))) << "the point needs two numbers";
    EXPECT_TRUE(std::isnan(number("#none")));
}

} // namespace
