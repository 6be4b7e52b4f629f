#pragma once

#include <cstdint>

#include "Content/HoPickingAnimation.h"
#include "Content/HoPickingRecords.h"

class ESceneElement;
class HoClickState;
class HoEngine;
class HoInventoryItem;
class HoParticleSystemInstance;
class HoParticleSystemInstancePool;
class HoResourceManager;
class HoScene;
class HoScriptFunction;
class HoScriptSignal;
class HoTexture;

// The picking flights of a content: a picked scene object's picture flying
// into its slot of the inventory strip or into the journal, and a carried
// item flying back to its slot, with the element's shrink before the flight,
// the particle trails, the arrival (the item counted in) and the pickup
// effects after it. The records are taken from a free list or a pool,
// running in start order, recycled when they and their trails ended
// (HoPickingRecords). The content owns one (HoContent::picking()), steps it
// in its interface step and draws it from the HUD layer, after the strip.
// Main thread only.
class HoPicking {
public:
    // The content as the flights see it: the core and its resources, the
    // particles they start, the strip they fly to and the busy accounting
    // they add to.
    class View {
    public:
        // The core object; null in tests without one.
        virtual HoEngine* core() const = 0;
        // The content's name (its data folder under "data/").
        virtual const char* name() const = 0;
        virtual HoResourceManager* resourceManager() = 0;
        virtual HoScene* getSystemScene() const = 0;
        // The system scene's "on_diary_picked" (bound), or null.
        virtual HoScriptFunction* diaryPickedFunction() const = 0;
        // The item belongs to this content.
        virtual bool ownsItem(const HoInventoryItem* item) const = 0;
        // An effect of the "particles" scene started on the HUD (null
        // without that scene or effect): `start` makes it loop; with `keep`
        // the content steps and returns it, else the flight does.
        virtual HoParticleSystemInstance* startHudParticles(const char* name, bool start, bool keep) = 0;
        virtual HoParticleSystemInstancePool& particlePool() = 0;
        // A flight of the item started: it joins the strip unless `join` is
        // false, and the strip scrolls to show it.
        virtual void showFlyingItem(HoInventoryItem* item, bool join) = 0;
        // A flight that carried an item ended: the bar stays shown a while.
        virtual void holdStripAfterArrival() = 0;
        // A flight runs this tick; one that `holdsClicks` keeps the player's
        // clicks back.
        virtual void countRunningFlight(bool holdsClicks) = 0;

    protected:
        ~View() = default;
    };

    // `content` and `clicks` (where the pointer is) outlive the flights.
    HoPicking(View& content, const HoClickState& clicks) : m_content(content), m_clicks(clicks) {}
    HoPicking(const HoPicking&) = delete;
    HoPicking& operator=(const HoPicking&) = delete;

    // Starts a flight: kind 1 a scene element into its item's slot, kind 3
    // an element without item into the journal, kind 4 the carried `item`
    // back to its slot from the pointer (no element). `signal` (may be null)
    // fires when the flight arrives. A flight that has nothing to show ends
    // at once (its arrival still counts the item in).
    void start(int32_t kind, ESceneElement* element, HoInventoryItem* item, HoScriptSignal* signal);
    // One logic step of every running flight (the interface step).
    void update();
    // Ends one flight at once: its picture reference goes, it arrives (once)
    // and it no longer counts as running. Nothing for a finished record.
    void end(HoPickingAnimation* record);
    // The arrival: the item counted in, the trails stopped, the arrival
    // effect started and the signal fired; at most once per record.
    void deliver(HoPickingAnimation* record);
    // Draws the running flights.
    void draw();
    // Ends every running flight (before a profile is saved).
    void endAll();
    // Ends every flight, gives every effect back and puts every record on
    // the free list (scene transitions and the content's end).
    void recycleAll();

    // The running records in start order (finished ones may still be
    // listed while their trails fade).
    int32_t count() const { return m_records.count(); }
    HoPickingAnimation* at(int32_t index) const { return m_records.at(index); }
    // The first record in the list that flies `item` and has not finished,
    // or null.
    HoPickingAnimation* find(const HoInventoryItem* item) const;
    // A flight that carries an item has not finished.
    bool isItemFlightRunning() const;

    // The HUD's "pickup_back" and "pickup_front", shown on the item's slot
    // after an arrival (bound with the built-in variables; either may be
    // null).
    void setPickupElements(ESceneElement* back, ESceneElement* front)
    {
        m_pickupBack = back;
        m_pickupFront = front;
    }
    ESceneElement* pickupBack() const { return m_pickupBack; }
    ESceneElement* pickupFront() const { return m_pickupFront; }
    // Hides both pickup effects.
    void hidePickupEffects();

private:
    // The steps of start() for a flight from a scene element: the picture
    // that flies (an element shrinking first in a scaled pick), where it
    // starts on the screen and ends, then the flight with its effects.
    void startFromElement(HoPickingAnimation* record);
    HoTexture* flyingPicture(HoPickingAnimation* record, bool scaleMode, bool& tookItemPicture);
    void startFlying(HoPickingAnimation* record);
    // The carried item's flight from the pointer back to its slot.
    void startBackToSlot(HoPickingAnimation* record);
    // One step of a record: its shrink, or its flight and arrival, then its
    // effects.
    void stepRecord(HoPickingAnimation* record);
    void stepShrink(HoPickingAnimation* record);
    // A flight into the strip reached its slot: it is delivered and the
    // pickup effects play.
    void arrive(HoPickingAnimation* record);
    // Gives the record's trails, hidden-object effect and click effect back
    // to the particle pool.
    void giveEffectsBack(HoPickingAnimation* record);
    // Steps or gives back the effects of one record.
    void stepEffects(HoPickingAnimation* record);
    // Puts pickup_back and pickup_front on the item's centre (the arrival).
    void showPickupEffects(HoInventoryItem* item);
    void drawRecord(HoPickingAnimation* record);

    View& m_content;
    const HoClickState& m_clicks;
    HoPickingRecords m_records;
    ESceneElement* m_pickupBack = nullptr;
    ESceneElement* m_pickupFront = nullptr;
};
