#include "Content/HoInventoryItem.h"

#include "Framework/HoStringTable.h"
#include "Script/HoScriptCommand.h"

namespace {

const char* interned(const char* text)
{
    return gameStringTable().internString(text);
}

} // namespace

HoInventoryItem::HoInventoryItem()
{
    indexValue.setNumber(-1.0f);
    pickedValue.setNumber(0.0f);
    usedValue.setNumber(0.0f);
    countValue.setNumber(0.0f);
    maxCountValue.setNumber(0.0f);
    totalCountValue.setNumber(0.0f);
    hoverPointerValue.setNumber(4.0f);
    // Until an update places it, an item counts as fully inside the window.
    visibility = 1.0f;
}

HoInventoryItem::HoInventoryItem(HoContent* owner, const char* itemName, int32_t itemKind) : HoInventoryItem()
{
    kind = itemKind;
    content = owner;
    name = itemName;
    nameValue.setText(itemName);
    update();
}

HoInventoryItem::~HoInventoryItem()
{
    HoInventoryItem::release();
}

void HoInventoryItem::loadPictures()
{
    picturesLoaded = 1;
}

void HoInventoryItem::createFrameScene()
{
    frameReady = 1;
}

void HoInventoryItem::release()
{
    frameReady = 0;
}

void HoInventoryItem::update()
{
}

void HoInventoryItem::draw(float growth)
{
}

void HoInventoryItem::collect(int32_t count, int32_t piece)
{
}

void HoInventoryItem::unpick()
{
    pickedValue.setNumber(0.0f);
}

void HoInventoryItem::markUsed()
{
    usedValue.setNumber(1.0f);
}

EValue* HoInventoryItem::getProperty(const char* propertyName)
{
    static const struct {
        const char* key;
        EValue HoInventoryItem::*field;
    } fields[] = {
        {interned("name"), &HoInventoryItem::nameValue},
        {interned("picked"), &HoInventoryItem::pickedValue},
        {interned("used"), &HoInventoryItem::usedValue},
        {interned("count"), &HoInventoryItem::countValue},
        {interned("max_count"), &HoInventoryItem::maxCountValue},
        {interned("total_count"), &HoInventoryItem::totalCountValue},
        {interned("index"), &HoInventoryItem::indexValue},
        {interned("x"), &HoInventoryItem::xValue},
        {interned("y"), &HoInventoryItem::yValue},
        {interned("on_hovering"), &HoInventoryItem::onHoveringValue},
        {interned("on_hover"), &HoInventoryItem::onHoverValue},
        {interned("on_mouse_out"), &HoInventoryItem::onMouseOutValue},
        {interned("hover_pointer"), &HoInventoryItem::hoverPointerValue},
    };
    if (propertyName == nullptr)
        return nullptr;
    for (const auto& entry : fields)
        if (entry.key == propertyName)
            return &(this->*entry.field);
    return nullptr;
}

void HoInventoryItem::collectAssets(EArray<const char*>& assets)
{
}

int32_t HoInventoryItem::getTotalCount() const
{
    return roundScriptNumber(totalCountValue.numberOr(0.0f));
}

bool HoInventoryItem::isPicked() const
{
    return pickedValue.numberOr(0.0f) != 0.0f;
}

bool HoInventoryItem::isUsed() const
{
    return usedValue.numberOr(0.0f) != 0.0f;
}

int32_t HoInventoryItem::getCount() const
{
    return roundScriptNumber(countValue.numberOr(0.0f));
}
