/*
 * Finds an inventory item's built-in properties by name and gives its count as a whole number.
 */
#include "Script/ScriptSceneStandIns.h"

#include <cmath>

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


int32_t HoInventoryItem::getCount()
{
    static const char* const countKey = gameStringTable().internString("count");
    EValue* count = getProperty(countKey);
    if (count == nullptr || !count->isNumber())
        return 0;
    // Rounds to the nearest whole number, halves away from zero: 2.4 gives 2, 2.5 gives 3, where a
    // plain cast would give 2 for both.
    return static_cast<int32_t>(std::lround(count->payload.number));
}
