// The element's named properties: the built-in names answered by fields of
// the element, and the bag of custom properties that scripts create.

#include <cstring>

#include "Framework/HoStringTable.h"
#include "Scenes/ESceneElement.h"
#include "Scenes/HoScene.h"

namespace {

// The built-in names, interned once (the table keeps them for the life of the
// process, so the pointers stay valid).
struct BuiltInNames {
    const char* x;
    const char* y;
    const char* angle;
    const char* absAngle;
    const char* alpha;
    const char* sx;
    const char* sy;
    const char* z;
    const char* offsetZ;
    const char* active;
    const char* noHint;
    const char* cx;
    const char* cy;
    const char* index;
    const char* tooltipActive;
    const char* proActive;
    const char* textKey;
    const char* text;
    const char* charsCount;
    const char* charsSpeed;
    const char* textOffsetX;
    const char* textOffsetY;
    const char* textHoverForce;
    const char* inventory;
    const char* scene;
    const char* name;
    const char* absX;
    const char* absY;
    const char* w;
    const char* h;
    const char* currentFrame;
    const char* flipX;
    const char* flipY;
    const char* vspace;
    const char* textColorR;
    const char* textColorG;
    const char* textColorB;
    const char* x1;
    const char* x2;
    const char* y1;
    const char* y2;
    const char* noSerialize;
    const char* hoTextX;
    const char* hoTextY;
    const char* r;
    const char* b;
    const char* g;
    const char* a;
    const char* parent;
    const char* ignoreCamera;
    const char* highlight;

    BuiltInNames()
    {
        // The names must come from the same table that interns the callers' keys, because
        // getProperty compares pointers and not characters.
        HoStringTable& t = gameStringTable();
        x = t.internString("x");
        y = t.internString("y");
        angle = t.internString("angle");
        absAngle = t.internString("abs_angle");
        alpha = t.internString("alpha");
        sx = t.internString("sx");
        sy = t.internString("sy");
        z = t.internString("z");
        offsetZ = t.internString("offset_z");
        active = t.internString("active");
        noHint = t.internString("no_hint");
        cx = t.internString("cx");
        cy = t.internString("cy");
        index = t.internString("index");
        tooltipActive = t.internString("tooltip_active");
        proActive = t.internString("pro_active");
        textKey = t.internString("text_key");
        text = t.internString("text");
        charsCount = t.internString("chars_count");
        charsSpeed = t.internString("chars_speed");
        textOffsetX = t.internString("text_offset_x");
        textOffsetY = t.internString("text_offset_y");
        textHoverForce = t.internString("text_hover_force");
        inventory = t.internString("inventory");
        scene = t.internString("scene");
        name = t.internString("name");
        absX = t.internString("abs_x");
        absY = t.internString("abs_y");
        w = t.internString("w");
        h = t.internString("h");
        currentFrame = t.internString("current_frame");
        flipX = t.internString("flip_x");
        flipY = t.internString("flip_y");
        vspace = t.internString("vspace");
        textColorR = t.internString("text_color_r");
        textColorG = t.internString("text_color_g");
        textColorB = t.internString("text_color_b");
        x1 = t.internString("x1");
        x2 = t.internString("x2");
        y1 = t.internString("y1");
        y2 = t.internString("y2");
        noSerialize = t.internString("no_serialize");
        hoTextX = t.internString("ho_text_x");
        hoTextY = t.internString("ho_text_y");
        r = t.internString("r");
        b = t.internString("b");
        g = t.internString("g");
        a = t.internString("a");
        parent = t.internString("parent");
        ignoreCamera = t.internString("ignore_camera");
        highlight = t.internString("highlight");
    }
};

const BuiltInNames& builtInNames()
{
    // Built on the first call and kept from then on, so later lookups cost no interning; the
    // string table must be usable by that first call.
    static const BuiltInNames names;
    return names;
}

// Two consecutive values from the scene's value pool (or from the element's
// own storage when it has no scene), set to 0 and 1.
EValue* makeCropPair(HoScene* scene)
{
    // Without a scene there is no pool to take from, and the result is null, just as when the pool
    // gives nothing. Callers have to check for it.
    EValue* pair = scene != nullptr ? scene->valuePool.allocateArray(2) : nullptr;
    if (pair == nullptr)
        return nullptr;
    // Both values are set before the pair is handed out, so a script that writes one of them finds
    // the other at its default.
    pair[0].setNumber(0.0f);
    pair[1].setNumber(1.0f);
    return pair;
}

} // namespace

EValue* ESceneElement::cropPairX()
{
    // The pair is made on the first request, even one that just reads, and reused afterwards, so
    // pointers to its values stay the same. When nothing could be made the field stays null and
    // the next request tries again.
    if (cropX == nullptr)
        cropX = makeCropPair(scene);
    return cropX;
}

EValue* ESceneElement::cropPairY()
{
    // Made on demand like the x pair, but independent of it: asking for "y1" leaves cropX as it
    // was.
    if (cropY == nullptr)
        cropY = makeCropPair(scene);
    return cropY;
}

// Finds a built-in property by comparing the key's address with the interned names, so the key
// must itself be interned in the game's string table; the same text held elsewhere matches nothing
// and gives null. The result points into the element or its crop pairs, so writing through it
// changes the property directly. Custom properties are not searched here; getCustomProperty does
// that.
EValue* ESceneElement::getProperty(const char* key)
{
    // The caller gets a writable pointer and may store through it later without a further call, so
    // the element is marked as changed up front, even if the value is just read or the key turns
    // out to be unknown.
    markChanged();
    if (key == nullptr)
        return nullptr;
    const BuiltInNames& n = builtInNames();
    if (key == n.x)
        return &x;
    if (key == n.y)
        return &y;
    if (key == n.angle)
        return &angle;
    // The "abs_" names, and "w" and "h" below, lead to the fields of absolute, not to the
    // element's own values: "abs_x" gives absolute.x while "x" gives x.
    if (key == n.absAngle)
        return &absolute.angle;
    // "alpha" and "a" are two separate properties with a field each; writing one leaves the other
    // alone.
    if (key == n.alpha)
        return &alpha;
    if (key == n.sx)
        return &sx;
    if (key == n.sy)
        return &sy;
    if (key == n.z)
        return &z;
    if (key == n.offsetZ)
        return &offsetZ;
    if (key == n.active)
        return &active;
    if (key == n.noHint)
        return &noHint;
    if (key == n.cx)
        return &cx;
    if (key == n.cy)
        return &cy;
    if (key == n.index)
        return &index;
    if (key == n.tooltipActive)
        return &tooltipActive;
    if (key == n.proActive)
        return &proActive;
    if (key == n.textKey)
        return &textKey;
    if (key == n.text)
        return &text;
    if (key == n.charsCount)
        return &charsCount;
    if (key == n.charsSpeed)
        return &charsSpeed;
    if (key == n.textOffsetX)
        return &textOffsetX;
    if (key == n.textOffsetY)
        return &textOffsetY;
    if (key == n.textHoverForce)
        return &textHoverForce;
    if (key == n.inventory)
        return &inventory;
    if (key == n.scene)
        return &sceneValue;
    if (key == n.name)
        return &nameValue;
    if (key == n.absX)
        return &absolute.x;
    if (key == n.absY)
        return &absolute.y;
    if (key == n.w)
        return &absolute.width;
    if (key == n.h)
        return &absolute.height;
    if (key == n.currentFrame)
        return &currentFrame;
    if (key == n.flipX)
        return &flipX;
    if (key == n.flipY)
        return &flipY;
    if (key == n.vspace)
        return &vspace;
    if (key == n.textColorR)
        return &textColorR;
    if (key == n.textColorG)
        return &textColorG;
    if (key == n.textColorB)
        return &textColorB;
    if (key == n.x1 || key == n.x2) {
        // Either name creates the whole pair, and the name then picks the entry: "x1" the first,
        // starting at 0, "x2" the second, starting at 1. The pair can be null, so it is tested
        // before indexing.
        EValue* pair = cropPairX();
        return pair != nullptr ? (key == n.x1 ? &pair[0] : &pair[1]) : nullptr;
    }
    if (key == n.y1 || key == n.y2) {
        // Same scheme for the vertical pair: "y1" is entry 0 and "y2" entry 1, or null when no
        // pair could be made.
        EValue* pair = cropPairY();
        return pair != nullptr ? (key == n.y1 ? &pair[0] : &pair[1]) : nullptr;
    }
    if (key == n.noSerialize)
        return &noSerialize;
    // The key is tested first, so the position is refreshed only for these two names. When there
    // is no list entry to read from, the condition fails, no later name matches and the result is
    // null.
    if ((key == n.hoTextX || key == n.hoTextY) && hoTextPosition())
        return key == n.hoTextX ? &hoTextX : &hoTextY;
    if (key == n.r)
        return &r;
    if (key == n.b)
        return &b;
    if (key == n.g)
        return &g;
    if (key == n.a)
        return &a;
    if (key == n.parent) {
        // Rebuilt from the parent pointer on each request, so it follows a change of parent.
        // Storing something in the returned value does not change the parent, and the next request
        // overwrites it.
        parentValue.setObject(parent, vtElement);
        return &parentValue;
    }
    if (key == n.ignoreCamera)
        return &ignoreCamera;
    if (key == n.highlight)
        return &highlight;
    return nullptr;
}

// Refreshes hoTextX and hoTextY from the element's hidden-object list entry and tells whether
// there was one; on false both keep their former values.
bool ESceneElement::hoTextPosition()
{
    if (hoInfo == nullptr || hoInfo->listEntry == nullptr)
        return false;
    // These are copies: a script that writes "ho_text_x" changes the element's value but not the
    // list entry, and the next lookup of either name replaces both.
    hoTextX.setNumber(hoInfo->listEntry->textX);
    hoTextY.setNumber(hoInfo->listEntry->textY);
    return true;
}

// Looks a property up in the custom bag, with create passed on to say whether a missing one should
// be added. Unlike getProperty it interns the key itself, so any text will do, and it neither
// checks the built-in names nor marks the element as changed.
ENamedValue* ESceneElement::getCustomProperty(const char* key, bool create)
{
    if (key == nullptr)
        return nullptr;
    // The bag is searched with the interned pointer, so equal texts from different buffers reach
    // the same entry.
    const char* interned = gameStringTable().internString(key);
    if (interned == nullptr)
        return nullptr;
    return properties.findValue(interned, create);
}
