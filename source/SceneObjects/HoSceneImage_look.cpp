/*
 * Reads an element's colour and flip properties into a look record, one property lookup per field.
 */
#include "SceneObjects/HoSceneImage.h"

#include "Framework/EValue.h"
#include "Framework/HoStringTable.h"
#include "SceneObjects/ESceneElement.h"

namespace {

float numberProperty(ESceneElement* element, const char* name, float fallback)
{
    // Interned first, because getProperty expects an interned property name.
    const EValue* value = element->getProperty(gameStringTable().internString(name));
    return value != nullptr && value->type == vtNumber ? value->payload.number : fallback;
}

} // namespace

HoElementLook HoElementLook::of(ESceneElement* element)
{
    HoElementLook look;
    if (element == nullptr)
        return look;
    look.r = numberProperty(element, "r", 1.0f);
    look.g = numberProperty(element, "g", 1.0f);
    look.b = numberProperty(element, "b", 1.0f);
    // Exactly 1 flips; 0.5 or a missing property does not.
    look.flipX = numberProperty(element, "flip_x", 0.0f) == 1.0f;
    look.flipY = numberProperty(element, "flip_y", 0.0f) == 1.0f;
    return look;
}
