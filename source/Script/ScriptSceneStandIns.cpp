#include "Script/ScriptSceneStandIns.h"

#include "Framework/HoStringTable.h"

namespace {

EValue* builtInOf(EPropertiesArray& bag, const char* name)
{
    ENamedValue* value = bag.findValue(name, false);
    return value != nullptr ? &value->value : nullptr;
}

} // namespace

HoInventoryItem::HoInventoryItem() = default;
HoInventoryItem::~HoInventoryItem() = default;

EValue* HoInventoryItem::getProperty(const char* propertyName)
{
    return builtInOf(builtIns, propertyName);
}

