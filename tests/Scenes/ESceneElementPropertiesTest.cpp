/*
 * Pins down how text names lead to an element's values. Built-in names resolve to pointers into
 * the element itself, so a caller that writes through the result changes the element. Some of
 * those values are prepared during the lookup, and a lookup also flags the element and its
 * ancestors as changed, so reading a property has side effects. Custom properties live in a
 * separate bag that is searched by its own method and grows only on request.
 */
#include <gtest/gtest.h>

#include "Framework/HoStringTable.h"
#include "Framework/StringTableSupport.h"
#include "Scenes/ESceneElement.h"
#include "Scenes/HoScene.h"

namespace {

using testsupport::intern;

class ElementPropertiesTest : public ::testing::Test {
protected:
    void SetUp() override { scene.initialize(intern("hall"), "data/scenes/hall"); }

    ESceneElement* make(const char* text)
    {
        auto* element = new ESceneElement();
        element->initialize(&scene, text);
        return scene.addElement(element);
    }

    // The test framework builds a new fixture for each test, so elements and names added to the
    // scene by one test are not seen by the next.
    HoScene scene;
};

} // namespace

TEST_F(ElementPropertiesTest, BuiltInNamesAnswerTheElementsOwnValues)
{
    ESceneElement* e = make("door.png");
    struct Case {
        const char* name;
        EValue* slot;
    };
    // The table holds addresses rather than values, so the loop proves that each name reaches the
    // exact field and not a copy with an equal value.
    const Case cases[] = {
        {"x", &e->x},
        {"y", &e->y},
        {"angle", &e->angle},
        {"abs_angle", &e->absolute.angle},
        {"alpha", &e->alpha},
        {"sx", &e->sx},
        {"sy", &e->sy},
        {"z", &e->z},
        {"offset_z", &e->offsetZ},
        {"active", &e->active},
        {"no_hint", &e->noHint},
        {"cx", &e->cx},
        {"cy", &e->cy},
        {"index", &e->index},
        {"tooltip_active", &e->tooltipActive},
        {"pro_active", &e->proActive},
        {"text_key", &e->textKey},
        {"text", &e->text},
        {"chars_count", &e->charsCount},
        {"chars_speed", &e->charsSpeed},
        {"text_offset_x", &e->textOffsetX},
        {"text_offset_y", &e->textOffsetY},
        {"text_hover_force", &e->textHoverForce},
        {"inventory", &e->inventory},
        {"scene", &e->sceneValue},
        {"name", &e->nameValue},
        {"abs_x", &e->absolute.x},
        {"abs_y", &e->absolute.y},
        {"w", &e->absolute.width},
        {"h", &e->absolute.height},
        {"current_frame", &e->currentFrame},
        {"flip_x", &e->flipX},
        {"flip_y", &e->flipY},
        {"vspace", &e->vspace},
        {"text_color_r", &e->textColorR},
        {"text_color_g", &e->textColorG},
        {"text_color_b", &e->textColorB},
        {"no_serialize", &e->noSerialize},
        {"r", &e->r},
        {"g", &e->g},
        {"b", &e->b},
        {"a", &e->a},
        {"parent", &e->parentValue},
        {"ignore_camera", &e->ignoreCamera},
        {"highlight", &e->highlight},
    };
    for (const Case& c : cases)
        EXPECT_EQ(e->getProperty(intern(c.name)), c.slot) << c.name;
    // Unknown names and names not interned give nothing.
    EXPECT_EQ(e->getProperty(intern("colour")), nullptr);
    EXPECT_EQ(e->getProperty(nullptr), nullptr);
    // The scene and name values hold what the element is.
    EXPECT_EQ(e->getProperty(intern("scene"))->payload.object, &scene);
    // This compares pointers, not characters: the name must be the interned text. It also shows
    // that "door.png" is stored without its extension.
    EXPECT_EQ(e->getProperty(intern("name"))->payload.text, intern("door"));
}

TEST_F(ElementPropertiesTest, CropPairsAreMadeOnFirstUse)
{
    ESceneElement* e = make("photo.png");
    EXPECT_EQ(e->cropX, nullptr);
    // Asking for one end of the pair creates both: x2 starts at 1 and x1 at 0. The y pair stays
    // null until one of its own names is asked for.
    EValue* x2 = e->getProperty(intern("x2"));
    ASSERT_NE(x2, nullptr);
    EXPECT_FLOAT_EQ(x2->payload.number, 1.0f);
    ASSERT_NE(e->cropX, nullptr);
    EXPECT_EQ(e->getProperty(intern("x1")), &e->cropX[0]);
    EXPECT_FLOAT_EQ(e->cropX[0].payload.number, 0.0f);
    EXPECT_EQ(e->cropY, nullptr);
    EValue* y1 = e->getProperty(intern("y1"));
    EXPECT_EQ(y1, &e->cropY[0]);
    EXPECT_EQ(e->getProperty(intern("y2")), &e->cropY[1]);
    EXPECT_FLOAT_EQ(e->cropY[1].payload.number, 1.0f);
    // The same pair on later lookups.
    x2->setNumber(0.5f);
    EXPECT_FLOAT_EQ(e->getProperty(intern("x2"))->payload.number, 0.5f);
}

TEST_F(ElementPropertiesTest, HoTextPositionNeedsARecordWithAListEntry)
{
    ESceneElement* e = make("ho_cup");
    EXPECT_EQ(e->getProperty(intern("ho_text_x")), nullptr);
    HoSceneElementHoInfo info;
    info.init(e);
    e->hoInfo = &info;
    // A record alone is not enough, because the position comes from its list entry, which is still
    // unset here.
    EXPECT_EQ(e->getProperty(intern("ho_text_y")), nullptr);
    HoSceneHoListEntry entry;
    entry.textX = 120.0f;
    entry.textY = 44.0f;
    info.listEntry = &entry;
    // Both pointers are fetched before either is read, so x and y need separate storage. With one
    // shared slot, x would read 44 instead of 120.
    EValue* x = e->getProperty(intern("ho_text_x"));
    EValue* y = e->getProperty(intern("ho_text_y"));
    ASSERT_NE(x, nullptr);
    ASSERT_NE(y, nullptr);
    EXPECT_FLOAT_EQ(x->payload.number, 120.0f);
    EXPECT_FLOAT_EQ(y->payload.number, 44.0f);
    // The record is a local of this test while the element stays in the scene, which is destroyed
    // later. Clearing the pointer keeps the element from holding an address that is no longer
    // valid.
    e->hoInfo = nullptr;
}

TEST_F(ElementPropertiesTest, EveryLookupMarksTheElementAndItsAncestorsChanged)
{
    ESceneElement* root = make("root");
    ESceneElement* middle = make("middle");
    ESceneElement* leaf = make("leaf");
    middle->setParent(root);
    leaf->setParent(middle);
    // Flags are cleared after the parents are set, so what the checks see comes from the lookup
    // alone.
    root->changed = middle->changed = leaf->changed = false;
    EXPECT_EQ(leaf->getProperty(intern("no_such_property")), nullptr);
    EXPECT_TRUE(leaf->changed);
    EXPECT_TRUE(middle->changed);
    EXPECT_TRUE(root->changed);
    root->changed = middle->changed = leaf->changed = false;
    middle->getProperty(intern("x"));
    // The mark travels upwards only: a lookup on middle reaches root but not its child leaf.
    EXPECT_FALSE(leaf->changed);
    EXPECT_TRUE(middle->changed);
    EXPECT_TRUE(root->changed);
}

TEST_F(ElementPropertiesTest, ParentIsRefreshedOnEveryLookup)
{
    ESceneElement* lamp = make("lamp");
    ESceneElement* shade = make("shade");
    EValue* value = shade->getProperty(intern("parent"));
    ASSERT_NE(value, nullptr);
    EXPECT_EQ(value->type, vtElement);
    // An element without a parent still answers with a value of element type whose object is null,
    // so callers must check the object and not just the returned pointer.
    EXPECT_EQ(value->payload.object, nullptr);
    shade->setParent(lamp);
    EXPECT_EQ(shade->getProperty(intern("parent"))->payload.object, lamp);
}

TEST_F(ElementPropertiesTest, CustomPropertiesAreCreatedOnlyWhenAsked)
{
    ESceneElement* e = make("chest");
    EXPECT_EQ(e->getCustomProperty("force_click", false), nullptr);
    EXPECT_EQ(e->properties.values().count(), 0);
    ENamedValue* made = e->getCustomProperty("force_click", true);
    ASSERT_NE(made, nullptr);
    EXPECT_EQ(made->value.type, vtNone);
    EXPECT_EQ(made->name, intern("force_click"));
    // Plain and interned text find the same value.
    EXPECT_EQ(e->getCustomProperty(intern("force_click"), false), made);
    // The string has its own buffer, at a different address from the interned text, so finding the
    // same entry shows that the lookup goes by content. The count then stays at 1.
    std::string plain = "force_click";
    EXPECT_EQ(e->getCustomProperty(plain.c_str(), false), made);
    EXPECT_EQ(e->properties.values().count(), 1);
    // Built-in names are not in the bag.
    EXPECT_EQ(e->getCustomProperty("x", false), nullptr);
}
