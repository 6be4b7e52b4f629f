/*
 * Keeps the strip of carried items, scrolls it and slides the bar that shows it in and out. Adding
 * and removing keep each item's stripIndex equal to its place in the strip, and the scroll target
 * is the index of the first visible slot, which picking, paging and the arrows all work from. The
 * slide is a separate state machine: updateSlide counts its timers down, wantsShown decides
 * whether the bar should be out, and stepSlide moves between hidden, sliding in, shown and sliding
 * out. Script handlers are told of these changes where the system scene has them.
 */
#include "Content/HoInventoryBar.h"

#include <algorithm>
#include <cmath>

#include "Content/HoInventoryItem.h"
#include "Content/HoPicking.h"
#include "Framework/HoConfiguration.h"
#include "Framework/HoEngine.h"
#include "Framework/HoStringTable.h"
#include "Framework/ScreenMetrics.h"
#include "Scenes/ESceneElement.h"
#include "Scenes/HoClickState.h"
#include "Scenes/HoScene.h"
#include "Script/HoScriptContext.h"
#include "Script/HoScriptFunction.h"
#include "Script/HoScriptVariable.h"

namespace {

// The bar stays shown this many steps after a flight that carried an item.
constexpr int32_t kSlideInHoldTicks = 200;

// A variable of the scene's script, made when missing; null without a script.
EValue* barVariableOf(HoScene* scene, const char* name)
{
    if (scene == nullptr || scene->scriptContext == nullptr)
        return nullptr;
    return scene->scriptContext->getVariable(name)->value;
}

// A script function of the scene that exists and can run (declared or
// served by a native callback), found without creating it; else null.
HoScriptFunction* runnableFunction(HoScene* scene, HoScriptFunction* bound, const char* name)
{
    HoScriptFunction* function = bound;
    if (function == nullptr && scene != nullptr && scene->scriptContext != nullptr) {
        // A name the string table does not hold gives null, and the search is skipped.
        if (const char* key = gameStringTable().findInterned(name))
            function = scene->scriptContext->functions().findByName(key);
    }
    // A bound function must pass this test too: one with neither a body nor a callback gives null,
    // without a second search by name.
    return function != nullptr && (function->body != nullptr || function->nativeCallback != nullptr) ? function
                                                                                                       : nullptr;
}

void callBarFunction(HoScriptFunction* function)
{
    if (function != nullptr)
        function->call(true);
}

void callWithNumber(HoScriptFunction* function, float number)
{
    if (function == nullptr)
        return;
    const EValue argument = EValue::makeNumber(number);
    function->callWithArgument(&argument);
}

// Runs the system scene's function of that name, made when missing (a
// function no script declared does nothing).
void runSystemFunction(HoScene* system, const char* name)
{
    if (system != nullptr && system->scriptContext != nullptr)
        system->scriptContext->getFunction(name)->call(true);
}

// A value the content keeps bound, else the scene's existing variable.
EValue* boundOrExisting(EValue* bound, HoScene* scene, const char* name)
{
    if (bound != nullptr)
        return bound;
    return scene != nullptr ? scene->existingVariable(name) : nullptr;
}

bool isHiddenObjectScene(const HoScene* scene)
{
    return scene != nullptr && scene->isHo;
}

float settingOr(HoConfiguration* config, const char* key, float fallback)
{
    return config != nullptr ? config->getNumber(key, fallback) : fallback;
}

int32_t integerSettingOr(HoConfiguration* config, const char* key, int32_t fallback)
{
    return config != nullptr ? config->getInteger(key, fallback) : fallback;
}

} // namespace

// ---- the HUD elements ----

void HoInventoryBar::animateBackground(int32_t from, int32_t to)
{
    // A non-zero number in the override variable stops the bar's own animation, before the HUD
    // elements are even looked up. A value that is not a number does not stop it.
    EValue* overrideValue = m_content.overrideAnimationSlot();
    if (overrideValue == nullptr)
        overrideValue = barVariableOf(m_content.getSystemScene(), "#e_override_inventory_anim");
    if (overrideValue != nullptr && overrideValue->isNumber() && overrideValue->payload.number != 0.0f)
        return;
    if (HoScene* hud = m_content.hud()) {
        // Looked up on first use and then kept. stepSlide tests the kept background without
        // searching for it, so until a call here has found it the bar changes state without a
        // slide.
        if (m_background == nullptr)
            m_background = hud->findLoadedElement(gameStringTable().findInterned("inventory_background"));
        if (m_panel == nullptr)
            m_panel = hud->findLoadedElement(gameStringTable().findInterned("_hud_inventory_background"));
    }
    if (m_background != nullptr)
        m_background->startAnimation(from, to, true, nullptr, 1.0f);
    if (m_panel != nullptr)
        m_panel->startAnimation(from, to, true, nullptr, 1.0f);
}

// ---- the strip ----

void HoInventoryBar::add(HoInventoryItem* item)
{
    if (item == nullptr)
        return;
    // An item already in the strip, a used one and one of kind 2 are refused: the strip, its
    // indexes and the published count stay as they are.
    if (m_strip.indexOf(item) >= 0 || item->isUsed() || item->kind == 2) {
        calmComplexItems();
        return;
    }
    m_strip.append(item);
    // The index is taken after the append, and slotPosition starts on that same slot. In a strip
    // of three, the new item gets 3 for both.
    item->stripIndex = m_strip.count() - 1;
    item->slotPosition = static_cast<float>(item->stripIndex);
    restartSlides(item);
    // Set after restartSlides, which leaves this item out. Only a complex item that already has
    // pieces gets 0: a total count of 2 gives 0, a count of 0 gives 1, and an item that is not
    // complex gets 1.
    item->noSlide = item->complex ? (item->getTotalCount() < 1 ? 1 : 0) : 1;
    item->update();
    countItems();
}

void HoInventoryBar::forget(HoInventoryItem* item)
{
    if (item == nullptr)
        return;
    // A pick still waiting for serveItemToShow is dropped even when the item is not in the strip,
    // so the next update does not work with a forgotten item. A plain remove leaves the pick
    // waiting.
    if (m_pickedToShow == item)
        m_pickedToShow = nullptr;
    remove(item);
}

void HoInventoryBar::remove(HoInventoryItem* item)
{
    const int32_t index = item != nullptr ? m_strip.indexOf(item) : -1;
    if (index < 0)
        return;
    m_strip.removeAt(index);
    m_removedIndex = index;
    // The items behind the gap move down one place, so their indexes must follow: with index 2
    // removed, the item that had 3 now has 2.
    for (int32_t i = index; i < m_strip.count(); ++i)
        if (m_strip[i] != nullptr)
            m_strip[i]->stripIndex = i;
    if (m_visibleCount + index > m_strip.count() && m_scroll.target() > 0)
        m_scroll.setTarget(m_scroll.target() - 1);
    // The value -1 marks an item outside the strip; serveItemToShow reads it to tell that there is
    // no slot to scroll to.
    item->stripIndex = -1;
    restartSlides(nullptr);
    countItems();
}

// A refused add: every complex item with pieces stops its slide.
void HoInventoryBar::calmComplexItems()
{
    for (HoInventoryItem* other : m_strip) {
        if (other != nullptr && other->complex && other->getTotalCount() > 0) {
            other->noSlide = 0;
            other->slideStart = 0;
        }
    }
}

// Every strip item but `except` slides to its slot again.
void HoInventoryBar::restartSlides(const HoInventoryItem* except)
{
    for (HoInventoryItem* other : m_strip) {
        if (other != nullptr && other != except) {
            other->slideStart = 1;
            other->noSlide = 0;
        }
    }
}

// "##inventory_items": the strip's size.
void HoInventoryBar::countItems()
{
    if (EValue* size = barVariableOf(m_content.getSystemScene(), "##inventory_items"))
        size->setNumber(static_cast<float>(m_strip.count()));
}

HoInventoryItem* HoInventoryBar::itemAt(float x, float y) const
{
    for (HoInventoryItem* item : m_strip) {
        if (item == nullptr)
            continue;
        // The left and top edges belong to an item, the right and bottom ones do not, so
        // neighbours that touch never both match: with x 100 and width 50, a point at 150 misses.
        // Where items overlap, the first in strip order wins.
        if (x < item->x || x >= item->x + item->width || y < item->y || y >= item->y + item->height)
            continue;
        return item;
    }
    return nullptr;
}

void HoInventoryBar::offerUseTargets(HoScene* scene, EArray<ESceneElement*>& useTargets,
                                     EArray<ESceneElement*>& usableNow) const
{
    // Collects what the strip's unused items can be used on in the given scene; the targets of the
    // item now taken go into the second list as well. Both lists are added to, not emptied, and a
    // target shared by several items is entered once.
    for (HoInventoryItem* item : m_strip) {
        if (item == nullptr || item->isUsed())
            continue;
        for (ESceneElement* target : item->useTargets) {
            if (target != nullptr && target->scene == scene) {
                useTargets.addUnique(target);
                if (item == m_clicks.takenItem())
                    usableNow.addUnique(target);
            }
        }
    }
}

// ---- scrolling ----

void HoInventoryBar::update()
{
    HoScene* current = m_content.getCurrentScene();
    // A scene with isIho set updates its own item list instead, and neither the strip nor the
    // inventory scene below is stepped. In a hidden-object scene, or with no current scene, only
    // the strip is skipped.
    if (current != nullptr && current->isIho) {
        current->updateItemList();
        return;
    }
    if (current != nullptr && !isHiddenObjectScene(current)) {
        const float speed = settingOr(m_content.gameConfiguration(), "hud.inventory.scroll_speed", 0.04f);
        // Served before the scroll steps, so a new target already counts in this tick.
        serveItemToShow(speed);

        HoScene* system = m_content.getSystemScene();
        m_scroll.step(speed);
        const float scrollPosition = m_scroll.position();
        // Asked after the step, so the handler hears of a position only while the scroll is still
        // moving. The index variable below gets the position in each of these ticks, moving or
        // not.
        if (m_scroll.isMoving())
            callWithNumber(runnableFunction(system, m_content.inventoryFunctions().inventoryScrolling,
                                            "on_inventory_scrolling"),
                           scrollPosition);

        EValue* index = m_content.inventoryIndexSlot();
        if (index == nullptr)
            index = barVariableOf(system, "##inventory_index");
        if (index != nullptr)
            index->setNumber(scrollPosition);
        // By index: an item's hover callbacks may change the strip.
        for (int32_t i = 0; i < m_strip.count(); ++i)
            if (m_strip[i] != nullptr)
                m_strip[i]->update();
    }
    if (HoScene* inventory = m_content.inventorySystemScene()) {
        inventory->updateAllTracks();
        inventory->tick();
    }
}

void HoInventoryBar::serveItemToShow(float speed)
{
    HoInventoryItem* shown = m_pickedToShow;
    if (shown == nullptr)
        return;
    // Cleared before the handler runs, so a pick made from inside it is kept for the next tick.
    m_pickedToShow = nullptr;
    const int32_t index = shown->stripIndex;
    // An item that left the strip again before this tick has no slot to
    // scroll to.
    if (index >= 0) {
        const int32_t first = m_scroll.target();
        int32_t target = first;
        // Scrolls only as far as needed. With five visible slots and the target at 3, index 6
        // changes nothing, index 1 makes the target 1, and index 9 makes it 9 - 5 + 1 = 5, which
        // puts the item in the last visible slot.
        if (index < first)
            target = index;
        else if (index >= first + m_visibleCount)
            target = index - m_visibleCount + 1;
        if (target != first)
            m_scroll.bringIntoView(target, speed > 0.0f);
    }
    HoScene* system = m_content.getSystemScene();
    // Runs even for an item that has left the strip; only the scrolling above needs a valid index.
    if (HoScriptFunction* picked =
            runnableFunction(system, m_content.inventoryFunctions().pickInventoryItem, "on_pick_inventory_item")) {
        EValue* pickedValue = barVariableOf(system, "##picked_inventory");
        // The variable holds the item just for the length of the call and is cleared afterwards.
        if (pickedValue != nullptr)
            pickedValue->setObject(shown, vtInventoryItem);
        // The slot is counted from the first one visible once the scroll has arrived, not from
        // where it is now: slot position 7 with the target at 5 gives 2.
        callWithNumber(picked, shown->slotPosition - static_cast<float>(m_scroll.target()));
        if (pickedValue != nullptr)
            pickedValue->clear();
    }
}

void HoInventoryBar::pageLeft()
{
    HoScene* system = m_content.getSystemScene();
    callBarFunction(runnableFunction(system, nullptr, "on_scroll_inventory"));
    // Moves by one slot and stops at 0. Both handlers also run when the strip already stands at
    // its beginning.
    m_scroll.setTarget(std::max(0, m_scroll.target() - 1));
    if (m_scroll.target() == 0)
        callBarFunction(runnableFunction(system, nullptr, "on_scroll_inventory_begin"));
}

void HoInventoryBar::pageRight()
{
    HoScene* system = m_content.getSystemScene();
    const int32_t size = m_strip.count();
    callBarFunction(runnableFunction(system, nullptr, "on_scroll_inventory"));
    // The last start that fills the view is size - m_visibleCount: with eight items and five
    // visible slots the target stops at 3. With three items that limit is -2, and the outer max
    // keeps the target at 0.
    m_scroll.setTarget(std::max(0, std::min(size - m_visibleCount, m_scroll.target() + 1)));
    if (m_scroll.target() + m_visibleCount == size)
        callBarFunction(runnableFunction(system, nullptr, "on_scroll_inventory_end"));
}

// ---- the page arrows ----

void HoInventoryBar::updateArrows()
{
    HoScene* system = m_content.getSystemScene();
    // Both arrows are hidden first and shown again only where they apply, so the early return
    // below leaves them hidden. Each arrow is switched twice, as an element and through a system
    // script function, and either may be absent.
    if (m_leftArrow != nullptr)
        m_leftArrow->setActive(false);
    if (m_rightArrow != nullptr)
        m_rightArrow->setActive(false);
    runSystemFunction(system, "hide_left_arrow");
    runSystemFunction(system, "hide_right_arrow");

    HoScene* current = m_content.getCurrentScene();
    if (m_scroll.isMoving() || !m_content.isHudInPlay() || isHiddenObjectScene(current) ||
        !current->isInventoryEnabled())
        return;
    const int32_t firstVisible = m_scroll.target();
    if (firstVisible > 0) {
        if (m_leftArrow != nullptr)
            m_leftArrow->setActive(true);
        runSystemFunction(system, "show_left_arrow");
    }
    // With eight items and five visible slots, a target of 2 shows this arrow (7 < 8) and a target
    // of 3 does not.
    if (firstVisible + m_visibleCount < m_strip.count()) {
        if (m_rightArrow != nullptr)
            m_rightArrow->setActive(true);
        runSystemFunction(system, "show_right_arrow");
    }
}

// ---- the slide ----

EValue* HoInventoryBar::overrideAnimation() const
{
    // Reads the variable without making it, so the result may be null; animateBackground makes it
    // when missing.
    return boundOrExisting(m_content.overrideAnimationSlot(), m_content.getSystemScene(),
                           "#e_override_inventory_anim");
}

EValue* HoInventoryBar::forceInventory() const
{
    return boundOrExisting(m_content.forceInventorySlot(), m_content.getSystemScene(), "#force_inventory");
}

bool HoInventoryBar::isPointerInRange() const
{
    HoConfiguration* config = m_content.gameConfiguration();
    const float xIn = settingOr(config, "hud.inventory.x_range_in", 0.0f);
    const float xOut = settingOr(config, "hud.inventory.x_range_out", 0.0f);
    float xRange = settingOr(config, "hud.inventory.x_range", 150.0f);
    const float yIn = settingOr(config, "hud.inventory.y_range_in", 40.0f);
    const float yOut = settingOr(config, "hud.inventory.y_range_out", 140.0f);
    // The in and out ranges replace the single x range only when both are above 0; otherwise the
    // same margin holds in every slide state.
    if (xIn > 0.0f && xOut > 0.0f)
        xRange = m_slideState != kHidden ? xOut : xIn;
    const float fullWidth = std::fmax(screenMetrics.wideWidth, screenMetrics.screenWidth);
    const float height = screenMetrics.screenHeight;
    // The band is narrow while the bar is hidden and wider otherwise, so a pointer near its edge
    // does not make the bar flicker. On a screen 768 high the defaults need y of at least 728 to
    // bring the bar out, but only 628 to keep it.
    const float band = m_slideState != kHidden ? yOut : yIn;
    const float x = m_clicks.pointerX();
    const float y = m_clicks.pointerY();
    return xRange < x && x <= fullWidth - xRange && height - band <= y && y < height;
}

bool HoInventoryBar::takesPointer() const
{
    // A bar sliding out no longer takes the pointer. A non-zero override counts as shown whatever
    // the slide state is, and the null argument makes the script's own variable count beside the
    // bound one.
    const bool barShown = m_slideState == kSlidingIn || m_slideState == kShown ||
                          isNonZeroNumber(m_content.overrideAnimationSlot()) ||
                          isNonZeroNumber(boundOrExisting(nullptr, m_content.getSystemScene(),
                                                          "#e_override_inventory_anim"));
    const float x = m_clicks.pointerX();
    const float y = m_clicks.pointerY();
    if (!barShown || !isPointOnScreen(x, y))
        return false;
    return m_background != nullptr && m_background->hitTest(KVector2(x, y), nullptr);
}

void HoInventoryBar::holdAfterArrival()
{
    // Starts the hold anew instead of adding to it. updateSlide counts it down, but not while the
    // override variable is set.
    m_slideInHold = kSlideInHoldTicks;
}

bool HoInventoryBar::wantsShown(HoScene* active, bool& disabled)
{
    HoScene* current = m_content.getCurrentScene();
    const EValue* disableValue = active->existingVariable("#disable_inventory");
    // Worked out before any choice is made, because stepSlide needs it in every case.
    disabled = disableValue != nullptr && disableValue->isNumber() && disableValue->payload.number > 0.0f;
    bool show = false;
    if (current != nullptr && (current->isHo || current->isIho)) {
        show = true;
    } else {
        const bool switchesOpen = m_content.isHudInPlay() && active->isInventoryEnabled();
        // The timer is refilled while the pointer is in range and runs on after it leaves: a
        // timeout of 1.0 gives 100 steps. Disabling the inventory or waiting only stops the
        // refill, so a timer already running still counts out.
        if (switchesOpen && !disabled && !m_content.isWaiting() && isPointerInRange()) {
            const float timeout = settingOr(m_content.gameConfiguration(), "hud.inventory.slideout_timeout", 1.0f);
            m_slideoutTimer = roundToInt(timeout * 100.0f);
        }
        show = switchesOpen && m_slideoutTimer > 0;
    }
    // These reasons show the bar whatever the HUD, the scene's inventory switch or the disable
    // variable say.
    return show || m_picking.isItemFlightRunning() || roundedNumberOr(forceInventory(), 0) > 0 ||
           m_slideInHold > 0;
}

void HoInventoryBar::updateSlide()
{
    // Done before any return below, so offerUseTargets finds only targets that were added since
    // the latest call, even while the slide itself is overridden.
    for (HoInventoryItem* item : m_content.items())
        if (item != nullptr)
            item->useTargets.clear();

    if (isNonZeroNumber(overrideAnimation()))
        return;
    // Counted down before wantsShown runs, so a slide-out timer refilled in this tick keeps its
    // full length.
    if (m_slideInHold > 0)
        --m_slideInHold;
    if (m_slideoutTimer > 0)
        --m_slideoutTimer;
    HoScene* active = m_content.getActiveScene();
    if (active == nullptr)
        return;

    bool disabled = false;
    const bool show = wantsShown(active, disabled);
    stepSlide(show, disabled);
}

void HoInventoryBar::stepSlide(bool show, bool disabled)
{
    HoConfiguration* config = m_content.gameConfiguration();
    const int32_t from = integerSettingOr(config, "hud.inventory.animate_from", 70);
    const int32_t to = integerSettingOr(config, "hud.inventory.animate_to", 0);
    ESceneElement* background = m_background;
    HoScene* system = m_content.getSystemScene();

    // The steps below run in order on the same state, so one call can pass through several of
    // them. A bar on its way out is not turned round: it has to reach hidden before it can slide
    // in again.
    if (m_slideState == kHidden && show) {
        m_slideState = kSlidingIn;
        callBarFunction(
            runnableFunction(system, m_content.inventoryFunctions().inventorySlideIn, "on_inventory_slidein"));
        // With the default settings this runs from -70 to 0, and the slide-out runs the same way
        // back. Without a background there is no animation to wait for, so the state moves on at
        // once.
        if (background != nullptr)
            animateBackground(-from, -to);
        else
            m_slideState = kShown;
    }
    if (m_slideState == kSlidingIn && background != nullptr && !background->isAnimating)
        m_slideState = kShown;
    // The hold of 1 is used up just below in the same call, so the slide-out starts in this tick
    // unless the pointer is in range.
    if (m_slideState == kShown && !show && m_slideHold == 0)
        m_slideHold = 1;
    if (m_slideHold > 0) {
        if (isPointerInRange()) {
            // The pointer over the bar cancels the slide-out; the next call tries again if the bar
            // is still not wanted.
            m_slideHold = 0;
        } else if (--m_slideHold == 0 && !disabled) {
            m_slideState = kSlidingOut;
            callBarFunction(
                runnableFunction(system, m_content.inventoryFunctions().inventorySlideOut, "on_inventory_slideout"));
            if (background != nullptr)
                animateBackground(-to, -from);
            else
                m_slideState = kHidden;
        }
    }
    // Comes after the check for a hidden bar, so a bar wanted again starts to slide in with the
    // next call.
    if (m_slideState == kSlidingOut && background != nullptr && !background->isAnimating)
        m_slideState = kHidden;
}

void HoInventoryBar::resetSlide()
{
    HoScene* hud = m_content.hud();
    if (hud == nullptr)
        return;
    HoScene* current = m_content.getCurrentScene();
    if (current != nullptr) {
        const bool hiddenObject = isHiddenObjectScene(current);
        for (ESceneElement* element : hud->elements) {
            if (element == nullptr)
                continue;
            // Elements marked inHoHud show only in hidden-object scenes, those marked inHud only
            // in the others. With both marks the first decides, and an element with neither keeps
            // its visibility.
            if (element->inHoHud)
                element->setVisible(hiddenObject);
            else if (element->inHud)
                element->setVisible(!hiddenObject);
        }
    }
    m_picking.hidePickupEffects();

    // The override protects only the slide; element visibility and pickup effects above are reset
    // in either case.
    if (isNonZeroNumber(overrideAnimation()))
        return;
    const bool shown = isHiddenObjectScene(current) || roundedNumberOr(forceInventory(), 0) > 0;
    // Puts the bar straight into its end state without a slide or its handlers, and clears the
    // timers so that none of them carries over.
    m_slideState = shown ? kShown : kHidden;
    m_slideHold = 0;
    m_slideInHold = 0;
    m_slideoutTimer = 0;
    HoConfiguration* config = m_content.gameConfiguration();
    const int32_t position = shown ? -integerSettingOr(config, "hud.inventory.animate_to", 0)
                                   : -integerSettingOr(config, "hud.inventory.animate_from", 70);
    // The same start and end leaves nothing to travel: 0 for a shown bar and -70 for a hidden one
    // by default.
    animateBackground(position, position);
}
