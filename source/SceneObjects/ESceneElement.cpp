/*
 * Gives a scene element its scene, its interned name and a self value pointing back at it, and
 * answers built-in properties from the element's own bag, with null for a name the bag lacks.
 */
#include "SceneObjects/ESceneElement.h"

#include "Framework/HoStringTable.h"

namespace {

EValue* builtInOf(EPropertiesArray& bag, const char* name)
{
    ENamedValue* value = bag.findValue(name, false);
    return value != nullptr ? &value->value : nullptr;
}

} // namespace

ESceneElement::ESceneElement() = default;
ESceneElement::~ESceneElement()
{
    frameEvents.deleteAll();
}

void ESceneElement::initialize(HoScene* owner, const char* elementName)
{
    scene = owner;
    name = gameStringTable().internString(elementName != nullptr ? elementName : "");
    selfValue.setObject(this, vtElement);
}

EValue* ESceneElement::getProperty(const char* propertyName)
{
    return builtInOf(builtIns, propertyName);
}

