/*
 * Runs the script commands that show, hide, place, colour, link, clone and label scene elements,
 * and compares the elements afterwards with expected values. A test prepares elements directly in
 * C++, runs script text as the init block of a small scene and reads the same element fields back.
 * State the script depends on must be set before the run, and for linking and unlinking the
 * transforms must be up to date as well, because the expected results come from on-screen
 * positions. Tables of cases build a new scene per row, so one row cannot leave state behind for
 * the next.
 */
#include <cmath>
#include <cstring>
#include <functional>
#include <string>

#include <gtest/gtest.h>

#include "Engine/System/KLog.h"
#include "Scenes/HoScene.h"
#include "Scenes/HoTextEdit.h"
#include "Script/ScriptTestSupport.h"
#include "ScriptCommands/ScriptCommandsElement.h"

namespace {

using scripttest::intern;
using scripttest::TestHost;
using scripttest::TestScene;

// A scene with the elements "lamp", "table" and "chair" and the group "pair"
// (lamp and chair), whose init block is the script under test.
class ElementScene {
public:
    // The group takes pointers to lamp and chair, so it is created after them. The table stays
    // outside the group and serves as the element a group command must not touch.
    ElementScene()
    {
        lamp = scene.addElement("lamp");
        table = scene.addElement("table");
        chair = scene.addElement("chair");
        pair = scene.addGroup("pair", {lamp, chair});
    }
    // Runs the lines once, as the scene's init block.
    void run(const std::string& lines) { scene.load("init {\n" + lines + "\n}\n"); }
    // Reads from the context that run() loaded the script into, so it is called after run().
    float number(const char* variable) { return scripttest::numberOf(scene.context(), variable); }

    TestHost host;
    // The scene is built with a reference to host. Members are constructed in declaration order
    // and destroyed in reverse, so host must stay declared above it.
    TestScene scene{host, "office"};
    ESceneElement* lamp;
    ESceneElement* table;
    ESceneElement* chair;
    ESceneGroup* pair;
};

// Searches the whole log buffer, including messages from earlier work. A test that wants only its
// own messages has to call logReset() first.
bool elementLogHas(const std::string& text)
{
    return logEarlyBuffer().find(text) != std::string::npos;
}

TEST(ScriptCommandsElementTest, ShowAndHideSetVisibilityAndAlpha)
{
    // A show is expected to write alpha 1 while a hide leaves alpha alone. The starting value 0.25
    // differs from both 1 and 0, so an unwanted write in either direction is noticed.
    struct Case {
        const char* name;
        const char* script;
        bool lampVisible;
        float lampAlpha;
        bool chairVisible;
        float chairAlpha;
        bool tableVisible;
    };
    // Before each case: lamp hidden, chair visible, every alpha 0.25.
    const Case cases[] = {
        {"show an element", "show lamp", true, 1.0f, true, 0.25f, true},
        {"hide an element keeps alpha", "hide chair", false, 0.25f, false, 0.25f, true},
        {"show a group sets every member's alpha", "show $$pair", true, 1.0f, true, 1.0f, true},
        {"hide a group keeps alpha", "hide $$pair", false, 0.25f, false, 0.25f, true},
        {"a group in a variable", "set #g $$pair\nhide #g", false, 0.25f, false, 0.25f, true},
        {"no element does nothing", "show ?\nhide #nothing", false, 0.25f, true, 0.25f, true},
    };
    for (const Case& c : cases) {
        ElementScene s;
        // The opposite start states give both commands something to change: showing the pair must
        // turn the lamp on, and hiding it must turn the chair off.
        s.lamp->visible = false;
        for (ESceneElement* element : {s.lamp, s.chair, s.table})
            element->alpha.setNumber(0.25f);
        // Alpha and visibility are set above this call because the init block runs inside it.
        s.run(c.script);
        EXPECT_EQ(s.lamp->visible, c.lampVisible) << c.name;
        // The fallback -1 equals none of the expected alphas, so an alpha that no longer holds a
        // number fails the check.
        EXPECT_FLOAT_EQ(s.lamp->alpha.numberOr(-1.0f), c.lampAlpha) << c.name;
        EXPECT_EQ(s.chair->visible, c.chairVisible) << c.name;
        EXPECT_FLOAT_EQ(s.chair->alpha.numberOr(-1.0f), c.chairAlpha) << c.name;
        EXPECT_EQ(s.table->visible, c.tableVisible) << c.name;
        // A missing element or an unset variable is skipped quietly: the two commands of the last
        // case must not report an error.
        EXPECT_TRUE(s.host.errors.empty()) << c.name;
    }
}

TEST(ScriptCommandsElementTest, ShowAndHideLeaveForcedValuesAndMarkElementsUsed)
{
    // The script hides the lamp and then shows it again through the group, so the forced position
    // has to survive both commands. The chair is reached only as a group member, which shows that
    // the mark is set on members too.
    ElementScene s;
    s.lamp->hasForcedPosition = true;
    s.lamp->forcedX = 3.0f;
    s.run("hide lamp\nshow $$pair");
    EXPECT_TRUE(s.lamp->hasForcedPosition);
    EXPECT_FLOAT_EQ(s.lamp->forcedX, 3.0f);
    EXPECT_TRUE(s.lamp->usedByScript);
    EXPECT_TRUE(s.chair->usedByScript);
    EXPECT_FALSE(s.table->usedByScript);
}

TEST(ScriptCommandsElementTest, IsVisibleWritesOneOrZero)
{
    // The scripts first set #v to 7, so an expected 0 proves that the command wrote its result
    // even when there was no element to ask. The array case overwrites the 5 in #a[2] with 1 and
    // copies that back into #v.
    struct Case {
        const char* name;
        const char* script;
        float expected;
    };
    const Case cases[] = {
        {"visible element", "set #v 7\nis_visible chair #v", 1.0f},
        {"hidden element", "set #v 7\nis_visible lamp #v", 0.0f},
        {"no element", "set #v 7\nis_visible ? #v", 0.0f},
        {"a group is no element", "set #v 7\nis_visible $$pair #v", 0.0f},
        {"into an array entry", "set #v 7\nset #a[2] 5\nis_visible chair #a[2]\nset #v #a[2]", 1.0f},
    };
    for (const Case& c : cases) {
        ElementScene s;
        s.lamp->visible = false;
        s.run(c.script);
        EXPECT_FLOAT_EQ(s.number("#v"), c.expected) << c.name;
    }
}

TEST(ScriptCommandsElementTest, IsVisibleNeverWritesIntoALiteral)
{
    // The chair is visible, so a result written into the second operand would turn the 5 into 1.
    // That would change the parsed script itself, and a later run of the same command would see
    // the new number.
    ElementScene s;
    s.run("is_visible chair 5");
    // The loaded text consists of a single init block, so the first root command is that init and
    // its body is found among its parameters.
    HoScriptCommand* init = s.scene.context()->rootList()->commands[0];
    HoScriptBlock* block = nullptr;
    for (int32_t i = 0; i < init->parameterCount; ++i)
        if (init->parameters[i].type == vtBlock)
            block = static_cast<HoScriptBlock*>(init->parameters[i].payload.object);
    // The checks below dereference the block, so the test stops here if the init command carries
    // none.
    ASSERT_NE(block, nullptr);
    ASSERT_EQ(block->commands.count(), 1);
    // Parameters count from 0: index 0 is chair and index 1 is the literal 5.
    const EValue* literal = block->commands[0]->parameter(1);
    ASSERT_NE(literal, nullptr);
    EXPECT_EQ(literal->type, vtNumber);
    EXPECT_FLOAT_EQ(literal->payload.number, 5.0f);
}

TEST(ScriptCommandsElementTest, TextFieldsFollowShowHideAndClearFocus)
{
    // The two flags are checked apart because they can differ: clear_focus drops focused and
    // leaves active set. Showing a group that contains the field changes neither flag.
    struct Case {
        const char* name;
        const char* script;
        bool startActive;
        bool active;
        bool focused;
        int32_t blink;
    };
    // Before each case the field is focused as given by startActive and
    // its caret is in the hidden half of its blink cycle.
    const Case cases[] = {
        {"show takes the keyboard and turns the caret on", "show $KUIEdit_name", false, true, true, 1},
        {"hide puts the field away", "hide $KUIEdit_name", true, false, false, 70},
        {"show of a group leaves its fields", "show $$fields", false, false, false, 70},
        {"clear_focus keeps the field shown", "clear_focus $KUIEdit_name", true, true, false, 70},
    };
    for (const Case& c : cases) {
        ElementScene s;
        ESceneElement* edit = s.scene.addElement("KUIEdit_name");
        // The text field is looked at only after setup(), and the assert below protects the
        // dereferences that follow it.
        edit->setup();
        ASSERT_NE(edit->textEdit, nullptr) << c.name;
        // The group has to exist before the script runs, since one case names it as $$fields.
        s.scene.addGroup("fields", {edit});
        edit->textEdit->active = c.startActive;
        edit->textEdit->focused = c.startActive;
        // 70 also serves as a marker: show must restart the counter at 1, while the other cases
        // must leave the 70 in place.
        edit->textEdit->blink = 70;
        s.run(c.script);
        EXPECT_EQ(edit->textEdit->active, c.active) << c.name;
        EXPECT_EQ(edit->textEdit->focused, c.focused) << c.name;
        EXPECT_EQ(edit->textEdit->blink, c.blink) << c.name;
    }
}

TEST(ScriptCommandsElementTest, ForcedValuesTable)
{
    // Each command fills a different set of fields, so a row carries its own check function
    // instead of a list of expected values.
    struct Case {
        const char* name;
        const char* script;
        std::function<void(ElementScene&)> check;
    };
    // Scaled colours such as 51 / 255 are not exact in float, hence the small tolerance. The check
    // functions hold this helper by reference, so it must be declared before the table and live as
    // long as it does.
    const auto near = [](float a, float b) { return std::fabs(a - b) < 1e-5f; };
    const Case cases[] = {
        {"move", "move lamp 10 20",
         [&](ElementScene& s) {
             EXPECT_TRUE(s.lamp->hasForcedPosition);
             EXPECT_TRUE(near(s.lamp->forcedX, 10.0f) && near(s.lamp->forcedY, 20.0f));
         }},
        {"move defaults to 0, 0", "move lamp",
         [&](ElementScene& s) {
             EXPECT_TRUE(s.lamp->hasForcedPosition);
             // Missing coordinates become 0 and the position is still forced, so the lamp goes to
             // 0, 0 instead of staying where it was.
             EXPECT_TRUE(near(s.lamp->forcedX, 0.0f) && near(s.lamp->forcedY, 0.0f));
         }},
        {"move a group: the same two numbers for each member", "move $$pair 5 6",
         [&](ElementScene& s) {
             for (ESceneElement* e : {s.lamp, s.chair})
                 EXPECT_TRUE(e->hasForcedPosition && near(e->forcedX, 5.0f) && near(e->forcedY, 6.0f));
             EXPECT_FALSE(s.table->hasForcedPosition);
         }},
        {"set_z", "set_z lamp 7",
         [&](ElementScene& s) { EXPECT_TRUE(s.lamp->hasForcedZ && near(s.lamp->forcedZ, 7.0f)); }},
        {"set_z takes no group", "set_z $$pair 7",
         [&](ElementScene& s) { EXPECT_FALSE(s.lamp->hasForcedZ || s.chair->hasForcedZ); }},
        {"rgba scales 0..255", "rgba lamp 255 0 51 102",
         [&](ElementScene& s) {
             EXPECT_TRUE(s.lamp->hasForcedColor);
             EXPECT_TRUE(near(s.lamp->forcedR, 1.0f) && near(s.lamp->forcedG, 0.0f));
             // Components are divided by 255: 51 / 255 = 0.2 and 102 / 255 = 0.4.
             EXPECT_TRUE(near(s.lamp->forcedB, 0.2f) && near(s.lamp->forcedA, 0.4f));
         }},
        {"rgba with red only keeps g, b and a", "rgba lamp 255",
         [&](ElementScene& s) {
             EXPECT_TRUE(s.lamp->hasForcedColor);
             // Left-out components are filled from the lamp's own values as set before the run:
             // 0.6, 0.7 and 0.8.
             EXPECT_TRUE(near(s.lamp->forcedR, 1.0f) && near(s.lamp->forcedG, 0.6f));
             EXPECT_TRUE(near(s.lamp->forcedB, 0.7f) && near(s.lamp->forcedA, 0.8f)) << "'a', not 'alpha'";
         }},
        {"rgba -1 keeps a component", "rgba lamp -1 255 -1 0",
         [&](ElementScene& s) {
             EXPECT_TRUE(near(s.lamp->forcedR, 0.5f) && near(s.lamp->forcedG, 1.0f));
             // A 0 is a real value and gives alpha 0. It is -1 that means keep, so blue stays at
             // 0.7.
             EXPECT_TRUE(near(s.lamp->forcedB, 0.7f) && near(s.lamp->forcedA, 0.0f));
         }},
        {"rgba a group", "rgba $$pair 0 0 0 255",
         [&](ElementScene& s) {
             EXPECT_TRUE(s.chair->hasForcedColor && near(s.chair->forcedA, 1.0f) && near(s.chair->forcedR, 0.0f));
         }},
        {"rotate", "rotate lamp 45",
         [&](ElementScene& s) { EXPECT_TRUE(s.lamp->hasForcedAngle && near(s.lamp->forcedAngle, 45.0f)); }},
        {"rotate a group", "rotate $$pair 30",
         [&](ElementScene& s) { EXPECT_TRUE(s.chair->hasForcedAngle && near(s.chair->forcedAngle, 30.0f)); }},
        {"blend", "blend lamp 0.5", [&](ElementScene& s) { EXPECT_TRUE(near(s.lamp->customAlpha, 0.5f)); }},
        {"blend defaults to 1", "blend lamp 0.5\nblend lamp",
         [&](ElementScene& s) { EXPECT_TRUE(near(s.lamp->customAlpha, 1.0f)); }},
        {"blend a group", "blend $$pair 0.25",
         [&](ElementScene& s) { EXPECT_TRUE(near(s.chair->customAlpha, 0.25f) && near(s.table->customAlpha, 1.0f)); }},
        {"a text counts as a missing number", "move lamp ~ten 4",
         [&](ElementScene& s) { EXPECT_TRUE(near(s.lamp->forcedX, 0.0f) && near(s.lamp->forcedY, 4.0f)); }},
        {"force_inherit_z", "force_inherit_z table",
         [&](ElementScene& s) { EXPECT_TRUE(s.table->inheritFlags[2]); }},
    };
    for (const Case& c : cases) {
        // The check functions do not know the case name, so the trace adds it to their failure
        // messages.
        SCOPED_TRACE(c.name);
        ElementScene s;
        // The four components differ from one another, so a kept value shows which field it came
        // from. The lamp's alpha is 0.1 while its a is 0.8, which tells those two fields apart in
        // the case with red only.
        s.lamp->r.setNumber(0.5f);
        s.lamp->g.setNumber(0.6f);
        s.lamp->b.setNumber(0.7f);
        s.lamp->a.setNumber(0.8f);
        s.lamp->alpha.setNumber(0.1f);
        // Cleared beforehand so that a true flag after the run can only come from force_inherit_z.
        s.table->inheritFlags[2] = false;
        s.run(c.script);
        c.check(s);
        // Input a command does not take, such as a group for set_z or a text for a coordinate, is
        // ignored or replaced by the default without an error.
        EXPECT_TRUE(s.host.errors.empty());
    }
}

TEST(ScriptCommandsElementTest, ForcedValuesReachTheElementsValuesInItsStep)
{
    ElementScene s;
    s.run("move lamp 10 20\nset_z lamp 3\nrgba lamp 0 255 0 255\nrotate lamp 90");
    // The commands fill the forced fields. This update is the step expected to carry them into x,
    // y, z, the colour and the angle, so the values are read after it.
    s.lamp->updateTransform();
    EXPECT_FLOAT_EQ(s.lamp->x.numberOr(-1.0f), 10.0f);
    EXPECT_FLOAT_EQ(s.lamp->y.numberOr(-1.0f), 20.0f);
    EXPECT_FLOAT_EQ(s.lamp->z.numberOr(-1.0f), 3.0f);
    EXPECT_FLOAT_EQ(s.lamp->g.numberOr(-1.0f), 1.0f);
    EXPECT_FLOAT_EQ(s.lamp->r.numberOr(-1.0f), 0.0f);
    EXPECT_FLOAT_EQ(s.lamp->angle.numberOr(-1.0f), 90.0f);
}

TEST(ScriptCommandsElementTest, SetTooltipKeepsTheKeyOrTheEmptyText)
{
    // In the last two cases a tooltip is set first, so the empty result proves that the second
    // command replaced it and did not just leave the element untouched.
    struct Case {
        const char* name;
        const char* script;
        const char* expected;
    };
    const Case cases[] = {
        {"a word", "set_tooltip lamp tip_lamp", "tip_lamp"},
        {"a text variable", "set #t ~tip_var\nset_tooltip lamp #t", "tip_var"},
        {"a number gives the empty text", "set_tooltip lamp tip_lamp\nset_tooltip lamp 5", ""},
        {"missing gives the empty text", "set_tooltip lamp tip_lamp\nset_tooltip lamp", ""},
    };
    for (const Case& c : cases) {
        ElementScene s;
        s.run(c.script);
        // After the command the tooltip points to a text, and clearing it gives an empty one, not
        // a null pointer.
        ASSERT_NE(s.lamp->tooltip, nullptr) << c.name;
        EXPECT_STREQ(s.lamp->tooltip, c.expected) << c.name;
    }
}

TEST(ScriptCommandsElementTest, SetParentReplacesTheLinkAndMovesTheFamilyToTheEndOfTheOrder)
{
    ElementScene s;
    ESceneElement* shade = s.scene.addElement("shade");
    shade->parent = s.lamp;
    // The order is built once the shade exists and hangs on the lamp, so both already have a place
    // in it when set_parent moves them.
    s.scene.scene.buildUpdateOrder();
    s.lamp->x.setNumber(5.0f);
    s.run("set_parent lamp table");
    EXPECT_EQ(s.lamp->parent, s.table);
    // set_parent changes the link and converts nothing: x stays 5 and from now on counts relative
    // to the table. Keeping the place on screen is the job of link_element.
    EXPECT_FLOAT_EQ(s.lamp->x.numberOr(0.0f), 5.0f) << "relative values stay";
    EArray<ESceneElement*>& order = s.scene.scene.updateOrder;
    ASSERT_GE(order.count(), 2);
    // The lamp comes directly before its child, and neither of the last two places is left for the
    // table. A parent is thus updated before the elements that depend on it.
    EXPECT_EQ(order[order.count() - 2], s.lamp);
    EXPECT_EQ(order[order.count() - 1], shade);

    // This second script runs on the same scene, so the lamp still has the table as its parent
    // when the command clears it.
    s.run("set_parent lamp ?");
    EXPECT_EQ(s.lamp->parent, nullptr) << "no element clears the parent";
}

TEST(ScriptCommandsElementTest, ParentCyclesAreRefused)
{
    // With shade under lamp under table, making shade the parent of table would give the loop
    // table, shade, lamp, table. A walk up the parents would then never reach an element without
    // one.
    struct Case {
        const char* name;
        const char* script;
    };
    // The chain before each case: shade -> lamp -> table (shade's parent is
    // lamp, lamp's parent is table).
    const Case cases[] = {
        {"set_parent to itself", "set_parent lamp lamp"},
        {"set_parent to a child", "set_parent lamp shade"},
        {"set_parent to a grandchild", "set_parent table shade"},
        {"link_element to a child", "link_element lamp shade"},
        {"link_element to a grandchild", "link_element table shade"},
    };
    for (const Case& c : cases) {
        ElementScene s;
        ESceneElement* shade = s.scene.addElement("shade");
        shade->parent = s.lamp;
        s.lamp->parent = s.table;
        // Without the reset, the cycle message of an earlier case would satisfy the log check of
        // this one.
        logReset();
        s.run(c.script);
        // A refused command must leave the old chain whole: the previous parent is neither cleared
        // nor replaced.
        EXPECT_EQ(shade->parent, s.lamp) << c.name;
        EXPECT_EQ(s.lamp->parent, s.table) << c.name;
        EXPECT_EQ(s.table->parent, nullptr) << c.name;
        EXPECT_TRUE(elementLogHas("cycle")) << c.name << ": " << logEarlyBuffer();
    }
}

// Places an element by its values (no parent) and brings its transform up to
// date.
void placeByValues(ESceneElement* element, float x, float y, float scale, float angle)
{
    // If the element already has a parent, as the lamp does in the unlink test, these numbers
    // count relative to it. The parent must then be placed first, because the child's absolute
    // values build on the parent's.
    element->x.setNumber(x);
    element->y.setNumber(y);
    element->sx.setNumber(scale);
    element->sy.setNumber(scale);
    element->angle.setNumber(angle);
    // Comes last because the absolute values are worked out from the fields set above.
    element->updateTransform();
}

TEST(ScriptCommandsElementTest, LinkElementKeepsTheChildsPlaceOnScreen)
{
    // The positions and angles are those on screen before the link. The link must choose relative
    // values that reproduce them under the moved, scaled or turned parent.
    struct Case {
        const char* name;
        float parentX, parentY, parentScale, parentAngle;
        float childX, childY, childScale, childAngle;
    };
    const Case cases[] = {
        {"plain parent", 100, 100, 1, 0, 130, 60, 1, 0},
        {"scaled parent", 100, 100, 2, 0, 120, 80, 1, 10},
        {"turned parent", 200, 150, 1, 90, 210, 150, 0.5f, 0},
        {"turned and scaled parent", 50, 50, 0.5f, 30, 80, 20, 2, 45},
    };
    for (const Case& c : cases) {
        ElementScene s;
        placeByValues(s.table, c.parentX, c.parentY, c.parentScale, c.parentAngle);
        placeByValues(s.lamp, c.childX, c.childY, c.childScale, c.childAngle);
        s.run("link_element lamp table");
        ASSERT_EQ(s.lamp->parent, s.table) << c.name;
        // Recomputes the absolute values from the new relative ones, so the checks below cover the
        // way there and back.
        s.lamp->updateTransform();
        // The position passes through a rotation and a scaling, so it gets a wider tolerance than
        // the scale and the angle.
        EXPECT_NEAR(s.lamp->absolute.x.numberOr(0.0f), c.childX, 0.05f) << c.name;
        EXPECT_NEAR(s.lamp->absolute.y.numberOr(0.0f), c.childY, 0.05f) << c.name;
        EXPECT_NEAR(s.lamp->absolute.scaleX.numberOr(0.0f), c.childScale, 1e-4f) << c.name;
        EXPECT_NEAR(s.lamp->absolute.angle.numberOr(0.0f), c.childAngle, 1e-3f) << c.name;
        // The relative angle is the difference of the two: for the last case 45 - 30 = 15.
        EXPECT_NEAR(s.lamp->angle.numberOr(0.0f), c.childAngle - c.parentAngle, 1e-4f) << c.name;
    }
}

TEST(ScriptCommandsElementTest, LinkElementUpdatesForcedValuesAndInheritedDepth)
{
    ElementScene s;
    placeByValues(s.table, 100, 100, 2, 0);
    placeByValues(s.lamp, 120, 80, 1, 10);
    s.table->z.setNumber(40.0f);
    s.lamp->z.setNumber(15.0f);
    // The forced values repeat the lamp's place and angle on screen. They need the same conversion
    // as x, y and angle, or the next update would bring the old absolute numbers back as relative
    // ones.
    s.lamp->hasForcedPosition = true;
    s.lamp->forcedX = 120.0f;
    s.lamp->forcedY = 80.0f;
    s.lamp->hasForcedAngle = true;
    s.lamp->forcedAngle = 10.0f;
    // The inherit flag must be set before the link, since the depth is converted for an element
    // that inherits it.
    s.run("force_inherit_z lamp\nlink_element lamp table");
    // The distance to the parent is divided by its scale 2: x is (120 - 100) / 2 = 10. For y the
    // sign is turned, (100 - 80) / 2 = 10.
    EXPECT_NEAR(s.lamp->forcedX, 10.0f, 1e-4f);
    EXPECT_NEAR(s.lamp->forcedY, 10.0f, 1e-4f);
    EXPECT_FLOAT_EQ(s.lamp->forcedAngle, 10.0f);
    // With depths 40 and 15 the result is 40 - 15 = 25.
    EXPECT_FLOAT_EQ(s.lamp->z.numberOr(0.0f), 25.0f) << "parent z minus child z";

    // A second scene in which both depths are forced: 50 - 20 = 30 goes into the lamp's forced
    // depth.
    ElementScene forced;
    placeByValues(forced.table, 0, 0, 1, 0);
    forced.table->hasForcedZ = true;
    forced.table->forcedZ = 50.0f;
    forced.lamp->hasForcedZ = true;
    forced.lamp->forcedZ = 20.0f;
    forced.run("force_inherit_z lamp\nlink_element lamp table");
    EXPECT_FLOAT_EQ(forced.lamp->forcedZ, 30.0f) << "the parent's forced depth minus the child's";
}

TEST(ScriptCommandsElementTest, LinkElementNeedsTwoDifferentElementsAndANewParent)
{
    struct Case {
        const char* name;
        const char* script;
        // A pointer to a member, because each case builds its own scene and the table cannot know
        // the element's address in advance. Null means that the lamp must stay without a parent.
        ESceneElement* ElementScene::*expectedParent;
    };
    const Case cases[] = {
        {"no parent element", "link_element lamp ?", nullptr},
        {"no child element", "link_element ? table", nullptr},
        {"itself", "link_element lamp lamp", nullptr},
        {"a group", "link_element lamp $$pair", nullptr},
        {"linked", "link_element lamp table", &ElementScene::table},
    };
    for (const Case& c : cases) {
        ElementScene s;
        placeByValues(s.table, 100, 100, 2, 0);
        placeByValues(s.lamp, 120, 80, 1, 0);
        s.run(c.script);
        EXPECT_EQ(s.lamp->parent, c.expectedParent != nullptr ? s.*c.expectedParent : nullptr) << c.name;
        if (c.expectedParent == nullptr) {
            // A link that went ahead would have turned x into (120 - 100) / 2 = 10, so 120 proves
            // that nothing was converted.
            EXPECT_FLOAT_EQ(s.lamp->x.numberOr(0.0f), 120.0f) << c.name;
        }
    }

    ElementScene twice;
    placeByValues(twice.table, 100, 100, 2, 0);
    placeByValues(twice.lamp, 120, 80, 1, 0);
    // The first link makes x 10 and the script then sets it to 99. A repeated conversion would
    // change the 99, so the second link has to stop when the parent is the same.
    twice.run("link_element lamp table\nset $lamp.x 99\nlink_element lamp table");
    EXPECT_FLOAT_EQ(twice.lamp->x.numberOr(0.0f), 99.0f) << "a second link to the same parent changes nothing";
}

TEST(ScriptCommandsElementTest, UnlinkElementTakesTheAbsoluteValues)
{
    ElementScene s;
    // Set before the table is placed, because placing it also updates the transform that the
    // lamp's absolute depth builds on.
    s.table->z.setNumber(40.0f);
    placeByValues(s.table, 100, 100, 2, 30);
    // The parent and the depth flag come before placing the lamp, so that its absolute values are
    // worked out through the table.
    s.lamp->parent = s.table;
    s.lamp->inheritFlags[2] = true;
    s.lamp->z.setNumber(2.0f);
    placeByValues(s.lamp, 10, 5, 1.5f, 15);
    // Taken before the script runs, since the command overwrites the relative values and cuts the
    // link they depend on.
    const float absX = s.lamp->absolute.x.numberOr(0.0f);
    const float absY = s.lamp->absolute.y.numberOr(0.0f);
    // With these flags set, the forced fields must receive the absolute values too. Otherwise the
    // next update would move the element to stale forced numbers.
    s.lamp->hasForcedPosition = true;
    s.lamp->hasForcedAngle = true;
    s.run("unlink_element lamp");
    EXPECT_EQ(s.lamp->parent, nullptr);
    EXPECT_FLOAT_EQ(s.lamp->x.numberOr(0.0f), absX);
    EXPECT_FLOAT_EQ(s.lamp->y.numberOr(0.0f), absY);
    // Scales multiply, 2 * 1.5 = 3, while angles add up, 30 + 15 = 45. The inherited depth adds up
    // as well, 40 + 2 = 42.
    EXPECT_FLOAT_EQ(s.lamp->sx.numberOr(0.0f), 3.0f);
    EXPECT_FLOAT_EQ(s.lamp->angle.numberOr(0.0f), 45.0f);
    EXPECT_FLOAT_EQ(s.lamp->forcedX, absX);
    EXPECT_FLOAT_EQ(s.lamp->forcedY, absY);
    EXPECT_FLOAT_EQ(s.lamp->forcedAngle, 45.0f);
    EXPECT_FLOAT_EQ(s.lamp->z.numberOr(0.0f), 42.0f) << "the absolute depth";
    s.lamp->updateTransform();
    EXPECT_NEAR(s.lamp->absolute.x.numberOr(0.0f), absX, 1e-4f) << "the element stays where it was";
}

TEST(ScriptCommandsElementTest, UnlinkElementWithoutParentOnlyMarksTheElement)
{
    ElementScene s;
    s.lamp->x.setNumber(7.0f);
    // The absolute x is made to differ from x on purpose: had the command copied it, x would be
    // 70.
    s.lamp->absolute.x.setNumber(70.0f);
    s.run("unlink_element lamp");
    EXPECT_FLOAT_EQ(s.lamp->x.numberOr(0.0f), 7.0f);
    EXPECT_TRUE(s.lamp->usedByScript);
}

TEST(ScriptCommandsElementTest, CloneElementAddsANamedCopyToTheScene)
{
    struct Case {
        const char* name;
        const char* script;
        int added;
    };
    // Longer than the 255 bytes that are used of a name, to check the cut at the end of this test.
    const std::string longName(300, 'n');
    const Case cases[] = {
        {"a copy", "clone_element lamp lamp_copy", 1},
        {"a source in a variable", "set #e $lamp\nclone_element #e lamp_copy", 1},
        {"no source does nothing", "clone_element ? lamp_copy", 0},
        {"a group is no source", "clone_element $$pair lamp_copy", 0},
        {"no name does nothing", "clone_element lamp", 0},
    };
    for (const Case& c : cases) {
        ElementScene s;
        // A value set on the source before the run, by which the copy is recognised as a copy and
        // not a new blank element.
        s.lamp->x.setNumber(33.0f);
        const int32_t before = s.scene.scene.elements.count();
        s.run(c.script);
        EXPECT_EQ(s.scene.scene.elements.count(), before + c.added) << c.name;
        // Cases that add nothing have no copy to look up.
        if (c.added == 0)
            continue;
        ESceneElement* copy = s.scene.scene.findLoadedElement(intern("lamp_copy"));
        ASSERT_NE(copy, nullptr) << c.name;
        EXPECT_NE(copy, s.lamp);
        EXPECT_FLOAT_EQ(copy->x.numberOr(0.0f), 33.0f) << c.name;
        // Being in the element list is not enough: the copy must also be in the update order.
        EXPECT_GE(s.scene.scene.updateOrder.indexOf(copy), 0) << c.name;
    }

    // The copy is found under the first 255 of the 300 characters.
    ElementScene s;
    s.run("clone_element lamp " + longName);
    EXPECT_NE(s.scene.scene.findLoadedElement(intern(longName.substr(0, 255).c_str())), nullptr)
        << "at most 255 bytes of the name are used";
}

TEST(ScriptCommandsElementTest, ElementCopyForSlideArrows)
{
    // Calls the copy function directly, without a script, with a source in one scene and a target
    // in another. The caller is left to rename the copy, which starts with the name of its source.
    ElementScene s;
    s.lamp->z.setNumber(5.0f);
    s.lamp->hasForcedScaleX = true;
    s.lamp->hasForcedScaleY = true;
    TestScene other{s.host, "hall"};
    ESceneElement* copy = addElementCopy(s.lamp, other.context());
    ASSERT_NE(copy, nullptr);
    EXPECT_EQ(copy->scene, &other.scene);
    EXPECT_EQ(copy->name, s.lamp->name) << "named by the caller";
    EXPECT_TRUE(copy->usedByScript);
    // The copy's depth is lowered by 10000: 5 - 10000 = -9995.
    EXPECT_FLOAT_EQ(copy->z.numberOr(0.0f), -9995.0f);
    EXPECT_FALSE(copy->hasForcedScaleX);
    EXPECT_FALSE(copy->hasForcedScaleY);
    EXPECT_TRUE(s.lamp->hasForcedScaleX) << "the source keeps its flags";
    EXPECT_GE(other.scene.elements.indexOf(copy), 0);
    EXPECT_GE(other.scene.updateOrder.indexOf(copy), 0);
    // A null source gives a null result.
    EXPECT_EQ(addElementCopy(nullptr, other.context()), nullptr);
}

} // namespace
