/*
 * Implements an inventory item that has several state pictures, a frame around them and a close-up
 * scene of its own. The constructor finds the close-up by the item's name; createFrameScene then
 * takes the pictures, locks the scenes and builds the frame figures, and release undoes all of it,
 * with frameReady keeping the two paired. Scripts steer the item through the values getProperty
 * hands out: update turns the state value into the current picture, draw picks the frame from the
 * flags, and openScene checks whether the close-up may open.
 */
#include "Content/HoPlusInventoryItem.h"

#include <algorithm>
#include <cmath>
#include <cstring>
#include <string>

#include "Content/HoContent.h"
#include "Engine/System/KSystem.h"
#include "Framework/HoConfiguration.h"
#include "Framework/HoEngine.h"
#include "Framework/HoResourceManager.h"
#include "Framework/HoStringTable.h"
#include "Scenes/ESceneElement.h"
#include "Scenes/HoFigure.h"
#include "Scenes/HoScene.h"
#include "Script/HoScriptContext.h"
#include "Script/HoScriptFunction.h"
#include "Script/HoScriptVariable.h"

namespace {

// The name without a trailing "_s" and two digits.
std::string withoutStateSuffix(const char* name)
{
    // A null name becomes an empty string. "lamp_s02" gives "lamp", while "lamp_s2" stays as it is
    // because two digits are required.
    std::string text = name != nullptr ? name : "";
    const size_t n = text.size();
    if (n >= 4 && text[n - 4] == '_' && text[n - 3] == 's' && text[n - 2] >= '0' && text[n - 2] <= '9' &&
        text[n - 1] >= '0' && text[n - 1] <= '9')
        text.resize(n - 4);
    return text;
}

HoConfiguration* configOf(const HoContent* content)
{
    HoEngine* core = content != nullptr ? content->core() : nullptr;
    return core != nullptr ? core->getGameConfig() : nullptr;
}

// Pads to at least two digits: 3 gives "_s03" and 12 gives "_s12".
std::string stateSuffix(int32_t state)
{
    char suffix[16];
    std::snprintf(suffix, sizeof suffix, "_s%.2d", static_cast<int>(state));
    return suffix;
}

} // namespace

// The base gets the name without its state suffix, so "lamp_s01" and "lamp_s02" both lead to the
// item name "lamp", which also finds the close-up scene below.
HoPlusInventoryItem::HoPlusInventoryItem(HoContent* owner, const char* itemName)
    : HoInventoryItem(owner, internName(withoutStateSuffix(itemName).c_str()), kKind)
{
    states.setGrowStep(4);
    statePictures.setGrowStep(4);
    nameValue.setText(name);
    HoConfiguration* config = configOf(owner);
    hoverPointerValue.setNumber(config != nullptr ? config->getNumber("hud.inventory.item.hover_pointer", 1.0f) : 1.0f);
    plusScene = owner != nullptr ? owner->findScene(name) : nullptr;
    if (plusScene != nullptr && plusScene->scriptContext != nullptr) {
        alwaysCheck = plusScene->scriptContext->getFunction("always_check");
        // Only the place of the variable's value is kept here; update writes this item into it on
        // each step.
        thisItem = plusScene->scriptContext->getVariable("#this_item")->value;
    }
    isPlusValue.setNumber(1.0f);
    stateValue.setNumber(0.0f);
}

HoPlusInventoryItem::~HoPlusInventoryItem()
{
    HoPlusInventoryItem::release();
}

// States must be added before createFrameScene runs, since it loads one picture per entry.
void HoPlusInventoryItem::addState(int32_t state)
{
    states.append(state);
}

bool HoPlusInventoryItem::templateOff() const
{
    return isNonZeroNumber(&disableTemplateValue);
}

// ---- pictures and template ----

void HoPlusInventoryItem::loadPictures()
{
    // The pictures come with the template (createFrameScene).
    picturesLoaded = 1;
}

void HoPlusInventoryItem::createFrameScene()
{
    // A second run would retain the pictures again and append them twice, so a ready item is left
    // alone.
    if (frameReady || isUsed() || content == nullptr)
        return;
    startHoverEffect();
    HoEngine* core = content->core();
    HoResourceManager* manager = core != nullptr ? core->getResourceManager() : nullptr;
    auto load = [&](const std::string& path) -> HoTexture* {
        HoTexture* texture = core != nullptr ? core->getTexture(internName(path.c_str())) : nullptr;
        // Each reference taken here is given back in release.
        if (manager != nullptr)
            manager->retain(texture);
        return texture;
    };
    // Pictures are numbered 1..N for N state entries.
    for (int32_t i = 1; i <= states.count(); ++i) {
        HoTexture* texture = load(picturePathWith(stateSuffix(i).c_str()));
        // The picture shares the first entry's reference, so it holds none of its own when there
        // are states.
        if (i == 1)
            picture = texture;
        statePictures.append(texture);
    }
    if (states.isEmpty())
        picture = load(picturePathWith(""));
    // Without the template the pictures stay taken until release, which
    // gives them back only for a loaded item: mark it loaded either way.
    frameReady = 1;

    // The close-up's pictures are the item's own, frame or no frame: without
    // them a close-up opened from the bar would show nothing.
    if (plusScene != nullptr) {
        plusScene->lockResources();
        plusSceneLocked = true;
    }
    templateScene = content->findScene("inventory_plus");
    templateRoot = templateScene != nullptr ? templateScene->findElement("ROOT") : nullptr;
    // Leaving before the lock keeps templateRoot null, which tells release that this item holds no
    // lock on the template scene.
    if (templateRoot == nullptr)
        return;
    templateScene->lockResources();
    templateBack = buildFrameFigure(templateScene, templateRoot, "back");
    templateFrontInactive = buildFrameFigure(templateScene, templateRoot, "front_inactive");
    templateFrontActive = buildFrameFigure(templateScene, templateRoot, "front_active");
}

void HoPlusInventoryItem::release()
{
    if (!frameReady)
        return;
    HoEngine* core = content != nullptr ? content->core() : nullptr;
    if (HoResourceManager* manager = core != nullptr ? core->getResourceManager() : nullptr) {
        // Only an item without states holds a reference through picture itself; otherwise the list
        // below covers it, and releasing both would give one back too often.
        if (statePictures.isEmpty())
            manager->release(picture);
        for (HoTexture* texture : statePictures)
            manager->release(texture);
    }
    statePictures.clear();
    if (templateRoot != nullptr) {
        // The template is shared by every plus item: it stays locked while
        // another one still shows it.
        bool shared = false;
        for (HoInventoryItem* other : content->inventoryItems) {
            auto* plus = other != this ? dynamic_cast<HoPlusInventoryItem*>(other) : nullptr;
            shared = shared || (plus != nullptr && plus->frameReady && plus->templateRoot != nullptr);
        }
        if (!shared)
            templateScene->unlockResources();
    }
    // The flag remembers that this item took the lock, so it is undone exactly once.
    if (plusSceneLocked && plusScene != nullptr)
        plusScene->unlockResources();
    plusSceneLocked = false;
    delete templateBack;
    delete templateFrontActive;
    delete templateFrontInactive;
    templateBack = templateFrontActive = templateFrontInactive = nullptr;
    templateScene = nullptr;
    templateRoot = nullptr;
    // With the flag cleared, a repeated release does nothing and createFrameScene may load again.
    frameReady = 0;
}

// ---- the tick ----

void HoPlusInventoryItem::update()
{
    if (isUsed())
        return;
    HoConfiguration* config = configOf(content);
    // A configured pointer wins. Without one, the number follows the script's disable_scene: 4
    // when it is exactly 1, otherwise 1.
    if (config != nullptr && config->findValue("hud.inventory.item.hover_pointer") != nullptr)
        hoverPointerValue.setNumber(config->getNumber("hud.inventory.item.hover_pointer", 1.0f));
    else
        hoverPointerValue.setNumber(disableSceneValue.isNumber() && disableSceneValue.payload.number == 1.0f ? 4.0f
                                                                                                              : 1.0f);
    // Set before the base step and always_check, so scripts run from here find this item in the
    // variable.
    if (thisItem != nullptr)
        thisItem->setObject(this, vtInventoryItem);
    HoInventoryItem::update();
    // Restored each step, because getProperty hands out the value itself and a script could
    // overwrite it.
    isPlusValue.setNumber(1.0f);
    ++tickCount;
    if (!templateOff())
        for (HoFigure* figure : {templateBack, templateFrontActive, templateFrontInactive})
            if (figure != nullptr)
                figure->update();
    if (!statePictures.isEmpty()) {
        const float state = stateValue.isNumber() ? stateValue.payload.number : 0.0f;
        // The state is an index from 0, so state 0 shows the "_s01" picture. Out-of-range values
        // are clamped: with three pictures, 5 gives 2 and -1 gives 0.
        currentState = std::clamp(truncateToInt(state, 0), 0, statePictures.count() - 1);
        picture = statePictures[currentState];
    }
    // The script check runs on every tenth step only.
    if (tickCount % 10 == 0 && alwaysCheck != nullptr)
        alwaysCheck->call(true);
}

// ---- drawing ----

void HoPlusInventoryItem::drawFigure(HoFigure* figure, float scale, float opacity)
{
    if (figure == nullptr)
        return;
    // A negative scale is drawn as 0, and the figure is placed at the item's centre: x 100 with
    // width 60 gives 130.
    figure->setScaleX(std::max(scale, 0.0f));
    figure->setScaleY(std::max(scale, 0.0f));
    figure->setX(x + width / 2.0f);
    figure->setY(y + height / 2.0f);
    figure->render(opacity);
}

void HoPlusInventoryItem::draw(float growth)
{
    if (!frameReady)
        return;
    ESceneElement* background = content != nullptr ? content->inventoryBar().background() : nullptr;
    // Growth 0 gives the normal size; an upscale of 0.2 at growth 0.5 gives 1.1.
    const float s = upscale * growth + 1.0f;
    // The frame fades with the bar's background. Without a background the factor is 1, but a
    // background alpha that is not a number counts as 0.
    const float opacity = visibility * alpha * (background != nullptr ? background->alpha.numberOr(0.0f) : 1.0f);
    const bool framed = !templateOff();
    if (framed)
        drawFigure(templateBack, s, opacity);
    // The back is flushed before the base draws the picture, and the front follows last, so the
    // picture lies between the two.
    if (HoEngine* core = content != nullptr ? content->core() : nullptr)
        core->flushBatch();
    HoInventoryItem::draw(growth);
    if (framed)
        drawFigure(isNonZeroNumber(&markActiveValue) ? templateFrontActive : templateFrontInactive, s, opacity);
}

// ---- the close-up ----

void HoPlusInventoryItem::openScene()
{
    // A disabled close-up returns before the taken item is touched, so a carried item stays in
    // hand.
    if (content == nullptr || isNonZeroNumber(&disableSceneValue))
        return;
    content->clickState().setTakenItem(nullptr);
    if (plusScene == nullptr)
        return;
    // The click handler runs before the close-up opens, so what it changes is already in place
    // when the scene appears.
    if (plusScene->scriptContext != nullptr)
        plusScene->scriptContext->getFunction("on_click_item")->call(true);
    content->sceneStack().openMiniScene(plusScene, nullptr, false);
}

// ---- what the scripts read ----

EValue* HoPlusInventoryItem::getProperty(const char* propertyName)
{
    static const struct {
        const char* key;
        EValue HoPlusInventoryItem::*field;
    } fields[] = {
        {internName("state"), &HoPlusInventoryItem::stateValue},
        {internName("mark_active"), &HoPlusInventoryItem::markActiveValue},
        {internName("is_plus"), &HoPlusInventoryItem::isPlusValue},
        {internName("disable_scene"), &HoPlusInventoryItem::disableSceneValue},
        {internName("disable_template"), &HoPlusInventoryItem::disableTemplateValue},
    };
    // Keys are compared by pointer, so the caller must pass an interned name; names not in the
    // table go to the base class.
    for (const auto& entry : fields)
        if (entry.key == propertyName)
            return &(this->*entry.field);
    return HoInventoryItem::getProperty(propertyName);
}

void HoPlusInventoryItem::collectAssets(EArray<const char*>& assets)
{
    if (states.isEmpty()) {
        HoInventoryItem::collectAssets(assets);
        return;
    }
    for (int32_t state : states) {
        const char* path = internName(picturePathWith(stateSuffix(state).c_str()).c_str());
        // Equal interned paths share one pointer, so a path already in the list is not added
        // again.
        if (assets.indexOf(path) < 0)
            assets.append(path);
    }
}
