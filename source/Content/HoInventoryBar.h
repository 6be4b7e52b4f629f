#pragma once

#include <cstdint>

#include "Content/HoInventoryScroll.h"
#include "Framework/EArray.h"
#include "Framework/ENamedArray.h"

class ESceneElement;
struct EValue;
class HoClickState;
class HoConfiguration;
class HoInventoryItem;
class HoPicking;
class HoScene;
class HoScriptFunction;

// The system scene's functions the inventory calls on its events
// ("on_untake_element", "on_take_inventory_item", ...); null until bound.
struct HoInventoryEvents {
    HoScriptFunction* untakeElement = nullptr;
    HoScriptFunction* takeInventoryItem = nullptr;
    HoScriptFunction* pickInventoryItem = nullptr;
    HoScriptFunction* pickedInventoryItem = nullptr;
    HoScriptFunction* inventoryScrolling = nullptr;
    HoScriptFunction* useInventory = nullptr;
    HoScriptFunction* diaryPicked = nullptr;
    HoScriptFunction* hoverInventoryItem = nullptr;
    HoScriptFunction* scrollInventory = nullptr;
    HoScriptFunction* scrollInventoryBegin = nullptr;
    HoScriptFunction* scrollInventoryEnd = nullptr;
    HoScriptFunction* inventorySlideIn = nullptr;
    HoScriptFunction* inventorySlideOut = nullptr;
};

// The inventory bar of a content: the strip of carried items, its visible
// window and scroll, the page arrows, and the slide of the whole bar in and
// out at the bottom of the screen. The items belong to the content
// (its item list); the strip only points at them. Slots are strip indices,
// times are ticks. The content owns one (HoContent::inventoryBar()), steps
// its scroll in the interface step and its slide in the input step. Main
// thread only.
class HoInventoryBar {
public:
    // The slide states.
    static constexpr int32_t kHidden = 0;
    static constexpr int32_t kSlidingIn = 1;
    static constexpr int32_t kShown = 2;
    static constexpr int32_t kSlidingOut = 3;

    // The content as the bar sees it: the scenes in play, the settings, the
    // script values and functions it reads and calls and the items it
    // empties each tick.
    class View {
    public:
        // The system scene: its script holds the bar's variables
        // ("##inventory_items", "##picked_inventory", ...) and functions.
        virtual HoScene* getSystemScene() const = 0;
        virtual HoScene* getCurrentScene() const = 0;
        virtual HoScene* getActiveScene() const = 0;
        // The "hud" scene, or null; it is in play (the current scene's
        // "#no_hud" bound and not set).
        virtual HoScene* hud() const = 0;
        virtual bool isHudInPlay() const = 0;
        // The system scene "inventory_scene", or null.
        virtual HoScene* inventorySystemScene() const = 0;
        virtual HoConfiguration* gameConfiguration() = 0;
        // Every item of the content.
        virtual ENamedArray<HoInventoryItem*>& items() = 0;
        // The content waits for its scripts (no pointer slides the bar in).
        virtual bool isWaiting() const = 0;
        // The bound script functions of the inventory's events.
        virtual const HoInventoryEvents& inventoryFunctions() const = 0;
        // The bound values of "##inventory_index", "#force_inventory" and
        // "#e_override_inventory_anim" (null until bound).
        virtual EValue* inventoryIndexSlot() const = 0;
        virtual EValue* forceInventorySlot() const = 0;
        virtual EValue* overrideAnimationSlot() const = 0;

    protected:
        ~View() = default;
    };

    // `content`, `clicks` (where the pointer is, what it carries) and
    // `picking` (the flights into the strip) outlive the bar.
    HoInventoryBar(View& content, const HoClickState& clicks, HoPicking& picking)
        : m_content(content), m_clicks(clicks), m_picking(picking)
    {
    }
    HoInventoryBar(const HoInventoryBar&) = delete;
    HoInventoryBar& operator=(const HoInventoryBar&) = delete;

    // ---- the bar's HUD elements (bound with the built-in variables) ----

    // "inventory_background": where the strip lies (the HUD's layer is
    // drawn in its place); null when missing.
    ESceneElement* background() const { return m_background; }
    void setBackground(ESceneElement* background) { m_background = background; }
    // The top-left corner of "inventory_background" at set-up (0 without
    // it): the strip's slots are laid out from there.
    float stripLeft() const { return m_stripLeft; }
    float stripTop() const { return m_stripTop; }
    void setStripCorner(float left, float top)
    {
        m_stripLeft = left;
        m_stripTop = top;
    }
    // "_hud_inventory_background", the panel that slides with the
    // background; null when missing.
    ESceneElement* panel() const { return m_panel; }
    void setPanel(ESceneElement* panel) { m_panel = panel; }
    // The page arrows "_hud_inventory_left" and "_hud_inventory_right";
    // null when missing.
    ESceneElement* leftArrow() const { return m_leftArrow; }
    ESceneElement* rightArrow() const { return m_rightArrow; }
    void setArrows(ESceneElement* left, ESceneElement* right)
    {
        m_leftArrow = left;
        m_rightArrow = right;
    }
    // Unless "#e_override_inventory_anim" is a non-zero number, runs the
    // timelines of the background and the panel (found in the HUD when not
    // bound yet) from `from` to `to` (hundredths of a second) at speed 1.
    void animateBackground(int32_t from, int32_t to);

    // ---- the strip ----

    // The items left to right; item i has stripIndex i.
    const EArray<HoInventoryItem*>& strip() const { return m_strip; }
    // Appends an item (not one already there, a used one or a hidden-object
    // list entry) and restarts the strip's gap-closing slides.
    void add(HoInventoryItem* item);
    // Takes an item out (nothing when it is not there); the window steps
    // back one slot when its end would pass the strip's end.
    void remove(HoInventoryItem* item);
    // Puts an item at the strip's end as it is: its slot, slide and
    // counters stay as set (a strip laid out by hand).
    void appendAsIs(HoInventoryItem* item) { m_strip.append(item); }
    // Empties the strip; the items keep their fields.
    void clear() { m_strip.clear(); }
    // The first strip item whose box holds the point, or null.
    HoInventoryItem* itemAt(float x, float y) const;
    // Adds the elements of `scene` that the strip's items not used up can be
    // used on to `useTargets`, and those of the carried item to `usableNow`.
    void offerUseTargets(HoScene* scene, EArray<ESceneElement*>& useTargets,
                         EArray<ESceneElement*>& usableNow) const;

    // Strip index of the last removed item; -1 once its gap closed.
    int32_t removedIndex() const { return m_removedIndex; }
    // The strip items closed the gap of the last removal.
    void closeRemovedGap() { m_removedIndex = -1; }

    // ---- the visible window ----

    // Slots shown at once ("hud.inventory.visible_items", 8).
    int32_t visibleCount() const { return m_visibleCount; }
    void setVisibleCount(int32_t count) { m_visibleCount = count; }
    // The first slot shown (the scroll's target), the animated first slot
    // and the speed of its scroll.
    HoInventoryScroll& scroll() { return m_scroll; }
    const HoInventoryScroll& scroll() const { return m_scroll; }
    // An item that the window must scroll to (served by the next update);
    // null when none.
    HoInventoryItem* pickedToShow() const { return m_pickedToShow; }
    void showItem(HoInventoryItem* item) { m_pickedToShow = item; }
    // Forgets an item about to be deleted (an interactive hidden-object
    // entry whose room's family unloads): it leaves the strip and is no
    // longer the item to show.
    void forget(HoInventoryItem* item);
    // One tick: in the interactive hidden-object scene its item list steps;
    // else, with a current scene that is no hidden-object scene, the window
    // scrolls to the item to show ("on_pick_inventory_item"), moves
    // ("on_inventory_scrolling", "##inventory_index") and every strip item
    // steps; then "inventory_scene" ticks.
    void update();
    // The page arrows: one slot left or right ("on_scroll_inventory", then
    // "on_scroll_inventory_begin" at the strip's start or
    // "on_scroll_inventory_end" at its end).
    void pageLeft();
    void pageRight();
    // The page arrows of this tick: disabled ("active" 0) and hidden through
    // the system scene's "hide_left_arrow"/"hide_right_arrow", then enabled
    // and shown where the window can scroll. Run by the "hud" scene's input
    // step after its pointer scan.
    void updateArrows();

    // ---- the slide ----

    // kHidden, kSlidingIn, kShown or kSlidingOut.
    int32_t slideState() const { return m_slideState; }
    // Forces the slide state (0 to 3; anything else is ignored).
    void setSlideState(int32_t state)
    {
        if (state >= kHidden && state <= kSlidingOut)
            m_slideState = state;
    }
    // Ticks before a slide-out starts; ticks the bar stays shown after an
    // arrival; ticks it stays shown after the pointer was in range.
    int32_t slideHold() const { return m_slideHold; }
    int32_t slideInHold() const { return m_slideInHold; }
    int32_t slideoutTimer() const { return m_slideoutTimer; }
    // Puts the three counters of the slide in place.
    void setSlideTimers(int32_t hold, int32_t inHold, int32_t outTimer)
    {
        m_slideHold = hold;
        m_slideInHold = inHold;
        m_slideoutTimer = outTimer;
    }
    // A flight that carried an item arrived: the bar stays shown 200 ticks.
    void holdAfterArrival();
    // The pointer lies in the band at the bottom of the screen that keeps
    // the bar shown (taller while the bar is not hidden).
    bool isPointerInRange() const;
    // Whether the strip takes the pointer: the bar is sliding in or shown,
    // or scripts move it ("#e_override_inventory_anim"), and the pointer is
    // on the screen over "inventory_background".
    bool takesPointer() const;
    // The slide's step, run by input: the items' use targets emptied, then
    // the bar shown or hidden by the pointer, the scenes and the scripts.
    void updateSlide();
    // Puts the bar at rest at a scene change: the HUD elements of the scene
    // kind shown, the pickup effects hidden, the bar shown or hidden at once.
    void resetSlide();

private:
    // Whether the bar must be shown this tick; `disabled` tells whether the
    // active scene's "#disable_inventory" keeps it out.
    bool wantsShown(HoScene* active, bool& disabled);
    // The slide states move on: in when shown, out a tick after the pointer
    // left the band and nothing holds the bar, unless `disabled`.
    void stepSlide(bool show, bool disabled);
    void calmComplexItems();
    void restartSlides(const HoInventoryItem* except);
    void countItems();
    // The item to show comes into the window ("on_pick_inventory_item").
    void serveItemToShow(float speed);
    EValue* overrideAnimation() const;
    EValue* forceInventory() const;

    View& m_content;
    const HoClickState& m_clicks;
    HoPicking& m_picking;
    ESceneElement* m_background = nullptr;
    ESceneElement* m_panel = nullptr;
    ESceneElement* m_leftArrow = nullptr;
    ESceneElement* m_rightArrow = nullptr;
    float m_stripLeft = 0.0f;
    float m_stripTop = 0.0f;
    EArray<HoInventoryItem*> m_strip;
    int32_t m_visibleCount = 8;
    HoInventoryScroll m_scroll;
    int32_t m_removedIndex = -1;
    HoInventoryItem* m_pickedToShow = nullptr;
    int32_t m_slideState = kHidden;
    int32_t m_slideHold = 0;
    int32_t m_slideInHold = 0;
    int32_t m_slideoutTimer = 0;
};
