// Picking flights: the flight of a picked object's picture into its slot of
// the inventory strip or into the journal, and of a carried item back to its
// slot, with the element's shrink before it, the particle trails, the
// arrival (the item counted in) and the pickup effects after it.

#include "Content/HoPicking.h"

#include <algorithm>
#include <cctype>
#include <cmath>
#include <cstring>
#include <string>

#include "Content/HoInventoryItem.h"
#include "Engine/System/KSystem.h"
#include "Framework/HoConfiguration.h"
#include "Framework/HoEngine.h"
#include "Framework/HoResourceManager.h"
#include "Framework/HoStringTable.h"
#include "Framework/HoTexture.h"
#include "Framework/ScreenMetrics.h"
#include "Scenes/ESceneElement.h"
#include "Scenes/HoClickState.h"
#include "Scenes/HoParticleSystemInstance.h"
#include "Scenes/HoParticleSystemInstancePool.h"
#include "Scenes/HoRenderable.h"
#include "Scenes/HoScene.h"
#include "Scenes/HoSceneCamera.h"
#include "Scenes/HoSceneImage.h"
#include "Script/HoScriptContext.h"
#include "Script/HoScriptFunction.h"
#include "Script/HoScriptSignal.h"

namespace {

// The arrival's pickup effects run this many steps.
constexpr int32_t kArrivalTicks = 79;
// "pickup_back" starts this many steps behind "pickup_front".
constexpr int32_t kPickupBackDelay = 25;
// The trails stop emitting this many steps before the end of the flight.
constexpr int32_t kTrailStopTicks = 5;
// The element hides once its shrink reached this share of its scale.
constexpr float kShrinkHideRatio = 0.2f;
// The arc's height at the middle is a quarter of this.
constexpr float kLift = 400.0f;
// Flights other than kind 1 fade over the last 15 percent.
constexpr float kFadeFactor = 6.6666665f;

constexpr const char* kTrailNames[HoPickingAnimation::kTrailEffects] = {"object_found", "object_found2",
                                                                       "object_found3", "object_found4"};

float setting(HoEngine* core, const char* key, float fallback)
{
    HoConfiguration* config = core != nullptr ? core->getGameConfig() : nullptr;
    return config != nullptr ? config->getNumber(key, fallback) : fallback;
}

const char* settingText(HoEngine* core, const char* key, const char* fallback)
{
    HoConfiguration* config = core != nullptr ? core->getGameConfig() : nullptr;
    return config != nullptr ? config->getString(key, fallback) : fallback;
}

// The function of the system scene's script: the bound one, else found or
// created by name (calling an undeclared one does nothing).
HoScriptFunction* systemFunction(HoScene* system, HoScriptFunction* bound, const char* name)
{
    if (bound != nullptr)
        return bound;
    return system != nullptr && system->scriptContext != nullptr ? system->scriptContext->getFunction(name) : nullptr;
}

// The piece number of a picked element: the two digits of a name longer
// than 3 that ends in "_" and two digits, else 0.
int32_t pieceNumber(const ESceneElement* element)
{
    const char* name = element != nullptr ? element->name : nullptr;
    const size_t length = name != nullptr ? std::strlen(name) : 0;
    if (length <= 3 || name[length - 3] != '_' || !std::isdigit(static_cast<unsigned char>(name[length - 2])) ||
        !std::isdigit(static_cast<unsigned char>(name[length - 1])))
        return 0;
    return (name[length - 2] - '0') * 10 + (name[length - 1] - '0');
}

bool hasLiveParticles(const HoParticleSystemInstance* instance)
{
    if (instance->particles().count() > 0)
        return true;
    for (const HoParticleSystemInstance* child : instance->children())
        if (child != nullptr && hasLiveParticles(child))
            return true;
    return false;
}

// An effect ended: it stopped running, can never run, or was told to stop
// emitting and its last particle died (a looping emitter never stops by
// itself).
bool effectEnded(const HoParticleSystemInstance* instance, bool stopped)
{
    return !instance->isRunning() || !instance->hasValidDefinition() || (stopped && !hasLiveParticles(instance));
}

void drawTexturePose(HoTexture* texture, const HoPickingPose& pose)
{
    if (texture == nullptr || texture->surface() == nullptr)
        return;
    KVector2 corners[4];
    pose.corners(corners);
    const float w = texture->width();
    const float h = texture->height();
    const KVector2 source[4] = {{0.0f, 0.0f}, {w, 0.0f}, {w, h}, {0.0f, h}};
    HoSceneImage::drawTextureQuad(texture, kTextureBlendNormal, 1.0f, 1.0f, 1.0f, pose.opacity, source, corners);
}

// The centre of the item's hit box in the strip.
float hitCentreX(const HoInventoryItem* item)
{
    return item->hitLeft + item->width * 0.5f;
}

float hitCentreY(const HoInventoryItem* item)
{
    return item->hitTop + item->height * 0.5f;
}

// A piece flying into its entry of an interactive hidden-object room's row
// does not hold back the player's clicks: the room is searched piece after
// piece, and a click on the next piece during a flight of 2.3 seconds must
// not be lost. It still counts as a running animation, so a scene change
// waits for it to land.
bool holdsClicksBack(const HoPickingAnimation* record)
{
    return !(record->kind == HoPickingAnimation::kIntoInventory && record->item != nullptr &&
             record->item->kind == 2);
}

// What a scene element drawn in `scene` must lose to stand where it is seen
// on the screen: the scene camera's zoom about its centre and its scroll.
void screenOffset(const HoScene* scene, float& offsetX, float& offsetY)
{
    offsetX = 0.0f;
    offsetY = 0.0f;
    if (scene == nullptr)
        return;
    const float w2 = screenMetrics.centreX;
    const float h2 = screenMetrics.centreY;
    const float x0 = screenMetrics.offsetX;
    const float wideWidth = std::fmax(screenMetrics.wideWidth, screenMetrics.screenWidth);
    float zoom = 1.0f;
    float centreX = w2;
    float centreY = h2;
    ESceneElement* cameraElement = nullptr;
    if (scene->camera != nullptr) {
        zoom = scene->camera->zoom();
        centreX = scene->camera->zoomCentreX();
        centreY = scene->camera->zoomCentreY();
        cameraElement = scene->camera->element();
    }
    if (zoom == 0.0f)
        zoom = 1.0f;
    offsetX = (centreX - w2) / zoom + w2 - (x0 + w2) / zoom;
    offsetY = (centreY - h2) / zoom + h2 - h2 / zoom;
    if (cameraElement != nullptr) {
        const float cameraScale = cameraElement->sx.numberOr(1.0f);
        if (cameraScale != 0.0f)
            offsetX += cameraElement->cx.numberOr(0.0f) - (wideWidth * 0.5f) / cameraScale;
    }
}

} // namespace

// ---- the record ----

void HoPickingPose::corners(KVector2 out[4]) const
{
    EAbsoluteTransform box;
    box.x.setNumber(x);
    box.y.setNumber(y);
    box.width.setNumber(width);
    box.height.setNumber(height);
    box.pivotX.setNumber(pivotX);
    box.pivotY.setNumber(pivotY);
    box.angle.setNumber(angle);
    box.corners(out);
}

HoPickingPose HoPickingAnimation::poseAt(float t) const
{
    HoPickingPose pose;
    const float arc = t - t * t;
    pose.x = startX + (endX - startX) * t;
    pose.y = startY + (endY - startY) * t - kLift * arc;
    if (startWidth >= startHeight) {
        pose.width = startWidth + (endWidth - startWidth) * t;
        pose.height = startWidth != 0.0f ? pose.width * startHeight / startWidth : 0.0f;
    } else {
        pose.height = startHeight + (endHeight - startHeight) * t;
        pose.width = pose.height * startWidth / startHeight;
    }
    if (kind != kBackToSlot) {
        pose.width *= 1.0f + 4.0f * arc;
        pose.height *= 1.0f + 4.0f * arc;
    }
    const float g = 2.0f * t - t * t;
    pose.pivotX = startPivotX + (endPivotX - startPivotX) * g;
    pose.pivotY = startPivotY + (endPivotY - startPivotY) * g;
    pose.angle = startAngle + (endAngle - startAngle) * g;
    pose.opacity = kind == kIntoInventory ? 1.0f : std::min(1.0f, std::max(0.0f, (1.0f - t) * kFadeFactor));
    return pose;
}

// ---- the running records ----

HoPickingAnimation* HoPicking::find(const HoInventoryItem* item) const
{
    for (HoPickingAnimation* record : m_records)
        if (record != nullptr && record->item == item && record->kind != HoPickingAnimation::kFinished)
            return record;
    return nullptr;
}

bool HoPicking::isItemFlightRunning() const
{
    for (const HoPickingAnimation* flight : m_records)
        if (flight != nullptr && flight->item != nullptr && flight->kind != HoPickingAnimation::kFinished)
            return true;
    return false;
}

// ---- start ----

void HoPicking::start(int32_t kind, ESceneElement* element, HoInventoryItem* item, HoScriptSignal* signal)
{
    // A content flies only its own items: the flight counts the item into
    // this content's strip and keeps a pointer to it until it is recycled.
    if (item != nullptr && !m_content.ownsItem(item))
        item = nullptr;
    HoPickingAnimation* record = m_records.take();
    record->duration = roundToInt(setting(m_content.core(), "hud.inventory.picking_anim_time", 1.5f) * 100.0f);
    record->kind = kind;
    record->item = item;
    record->signal = signal;
    record->element = element;

    // The item is counted in (a used item is not).
    const bool itemUsed = item != nullptr && item->isUsed();
    if (item != nullptr && !itemUsed) {
        if (item->kind == 2 && element != nullptr)
            item->markPieceFlying(element);
        record->collected = 0;
        ++item->pickAnimations;
        m_content.showFlyingItem(item, kind != HoPickingAnimation::kBackToSlot);
    } else if (itemUsed) {
        // A used item is neither counted in nor was its flight count raised.
        record->collected = 1;
        record->countReleased = 1;
    }

    if (!itemUsed && element != nullptr && element->renderable != nullptr) {
        startFromElement(record);
        return;
    }
    // Only an item going back to its slot flies without an element.
    if (kind != HoPickingAnimation::kBackToSlot || item == nullptr) {
        end(record);
        return;
    }
    startBackToSlot(record);
}

HoTexture* HoPicking::flyingPicture(HoPickingAnimation* record, bool scaleMode, bool& tookItemPicture)
{
    ESceneElement* element = record->element;
    HoInventoryItem* item = record->item;
    HoScene* scene = element->scene;
    HoEngine* core = m_content.core();
    HoResourceManager* manager = m_content.resourceManager();
    HoTexture* picture = nullptr;
    tookItemPicture = false;
    // The element's "_picked" picture, when the scene has one.
    if (scene != nullptr && element->name != nullptr) {
        const std::string pickedName = std::string(element->name) + "_picked";
        if (scene->findElement(pickedName.c_str()) != nullptr)
            picture = scene->getElementTexture(pickedName.c_str());
    }
    // Scaled picks shrink the element first.
    if (scaleMode) {
        record->shrinkTotal =
            static_cast<int32_t>(std::floor(setting(core, "hud_inventory_scale_anim_time", 0.2f) * 100.0f));
        record->shrinkLeft = record->shrinkTotal;
        record->elementScaleX = element->sx.numberOr(1.0f);
        record->elementScaleY = element->sy.numberOr(1.0f);
        if (picture == nullptr && item != nullptr && item->getTotalCount() < 2 && core != nullptr &&
            element->name != nullptr) {
            const char* contentName = m_content.name();
            const std::string path = std::string("data/") + (contentName != nullptr ? contentName : "") + "/" +
                                     settingText(core, "scenes.paths.inventory", "data/inventory/") +
                                     element->name + ".png";
            HoTexture* inventoryPicture = core->getTexture(gameStringTable().internString(path.c_str()));
            // The texture has a surface only once loaded: the retain that
            // keeps it for the flight loads it.
            if (inventoryPicture != nullptr && manager != nullptr) {
                manager->retain(inventoryPicture);
                if (inventoryPicture->surface() != nullptr) {
                    record->picture = inventoryPicture;
                } else {
                    manager->release(inventoryPicture);
                    inventoryPicture = nullptr;
                }
            }
            picture = inventoryPicture != nullptr ? inventoryPicture : item->picture;
            tookItemPicture = true;
        }
    }
    // Else the element's own picture.
    if (picture == nullptr)
        picture = element->renderable->getTexture();
    return picture;
}

void HoPicking::startFromElement(HoPickingAnimation* record)
{
    ESceneElement* element = record->element;
    HoInventoryItem* item = record->item;
    const int32_t kind = record->kind;
    HoEngine* core = m_content.core();
    const float scaleAllowed = setting(core, "inventory.pickup.scale.allowed", 0.0f);
    const bool scaleMode = kind != HoPickingAnimation::kIntoJournal && kind != HoPickingAnimation::kBackToSlot &&
                           scaleAllowed == 1.0f;

    // The picture that flies, held while it flies.
    bool tookItemPicture = false;
    HoTexture* picture = flyingPicture(record, scaleMode, tookItemPicture);
    if (record->picture == nullptr && picture != nullptr) {
        if (HoResourceManager* manager = m_content.resourceManager())
            manager->retain(picture);
        record->picture = picture;
    }
    // The start on the screen.
    float offsetX = 0.0f;
    float offsetY = 0.0f;
    screenOffset(element->scene, offsetX, offsetY);
    record->startX = element->absolute.x.numberOr(0.0f) - offsetX;
    record->startY = element->absolute.y.numberOr(0.0f) - offsetY;
    // The click effect of a scaled pick.
    if (scaleMode) {
        record->clickEffect = m_content.startHudParticles("object_pick_click", false, false);
        if (record->clickEffect != nullptr)
            record->clickEffect->setEmitterPosition(record->startX, record->startY);
    }
    // The start size.
    if ((item != nullptr && item->kind == 2) || tookItemPicture) {
        record->startWidth = item->width;
        record->startHeight = item->height;
    } else {
        record->startWidth = element->absolute.width.numberOr(0.0f);
        record->startHeight = element->absolute.height.numberOr(0.0f);
    }
    record->startPivotX = element->absolute.pivotX.numberOr(0.5f);
    record->startPivotY = element->absolute.pivotY.numberOr(0.5f);
    record->startAngle =
        scaleAllowed != 0.0f && scaleAllowed != 1.0f ? element->absolute.angle.numberOr(0.0f) : 0.0f;
    // The end: the slot of the item, or the journal.
    record->endPivotX = 0.5f;
    record->endPivotY = 0.5f;
    record->endAngle = record->startAngle;
    if (kind == HoPickingAnimation::kIntoInventory && item != nullptr) {
        record->endX = hitCentreX(item);
        record->endY = hitCentreY(item);
        record->endWidth = item->width;
        record->endHeight = item->height;
    } else if (kind == HoPickingAnimation::kIntoJournal) {
        record->endX = setting(core, "journal.pick_to_x", 60.0f);
        record->endY = setting(core, "journal.pick_to_y", 673.0f);
        record->endWidth = 60.0f;
        record->endHeight = 60.0f;
        if (HoScriptFunction* diary =
                systemFunction(m_content.getSystemScene(), m_content.diaryPickedFunction(), "on_diary_picked"))
            diary->call(true);
    }
    startFlying(record);
}

void HoPicking::startFlying(HoPickingAnimation* record)
{
    record->phase = HoPickingAnimation::kPhaseFlying;
    record->elapsed = 0;
    for (int32_t i = 0; i < HoPickingAnimation::kTrailEffects; ++i) {
        HoParticleSystemInstance* trail = m_content.startHudParticles(kTrailNames[i], true, false);
        if (trail != nullptr)
            trail->setEmitterPosition(record->startX, record->startY);
        record->trailEffects[i] = trail;
    }
    if (record->item != nullptr && record->item->kind == 2) {
        record->ihoEffect = m_content.startHudParticles("iho_start_pick", false, false);
        if (record->ihoEffect != nullptr)
            record->ihoEffect->setEmitterPosition(record->startX, record->startY);
    }
    record->trailMode = 0;
    m_content.countRunningFlight(holdsClicksBack(record));
}

void HoPicking::startBackToSlot(HoPickingAnimation* record)
{
    HoInventoryItem* item = record->item;
    record->picture = item->picture;
    if (record->picture != nullptr)
        if (HoResourceManager* manager = m_content.resourceManager())
            manager->retain(record->picture);
    record->startX = m_clicks.pointerX();
    record->startY = m_clicks.pointerY();
    record->startWidth = item->width;
    record->startHeight = item->height;
    record->startPivotX = record->startPivotY = 0.5f;
    record->endPivotX = record->endPivotY = 0.5f;
    record->startAngle = record->endAngle = 0.0f;
    record->endX = hitCentreX(item);
    record->endY = hitCentreY(item);
    record->endWidth = item->width;
    record->endHeight = item->height;
    record->phase = HoPickingAnimation::kPhaseFlying;
    record->elapsed = 0;
}

// ---- the logic step ----

void HoPicking::update()
{
    // A record's steps may run scripts (the item's arrival) that start new
    // flights: the list is read by index each time.
    for (int32_t i = 0; i < m_records.count(); ++i)
        if (HoPickingAnimation* record = m_records.at(i))
            stepRecord(record);

    // Finished records go back.
    for (int32_t i = 0; i < m_records.count();) {
        HoPickingAnimation* record = m_records.at(i);
        if (record != nullptr && (record->kind != HoPickingAnimation::kFinished || record->trailEffects[0] != nullptr)) {
            ++i;
            continue;
        }
        m_records.removeAt(i);
        if (record != nullptr) {
            giveEffectsBack(record);
            m_records.recycle(record);
        }
    }
}

void HoPicking::stepShrink(HoPickingAnimation* record)
{
    --record->shrinkLeft;
    ESceneElement* element = record->element;
    const float ratio = record->shrinkTotal > 0
                            ? static_cast<float>(record->shrinkLeft) / static_cast<float>(record->shrinkTotal)
                            : 0.0f;
    if (element != nullptr) {
        element->setVisible(true);
        element->setScale(record->elementScaleX * ratio, record->elementScaleY * ratio);
    }
    if (ratio <= kShrinkHideRatio) {
        if (element != nullptr)
            element->setVisible(false);
        record->shrinkLeft = 0;
    }
    if (record->clickEffect != nullptr)
        record->clickEffect->step(2);
}

void HoPicking::stepRecord(HoPickingAnimation* record)
{
    // The shrink before the flight.
    if (record->shrinkLeft > 0) {
        stepShrink(record);
        return;
    }

    // The item's slot may have moved.
    if (record->kind == HoPickingAnimation::kIntoInventory && record->item != nullptr) {
        record->endX = hitCentreX(record->item);
        record->endY = hitCentreY(record->item);
        record->endWidth = record->item->width;
        record->endHeight = record->item->height;
    }

    // The flight, then the arrival.
    if (record->phase == HoPickingAnimation::kPhaseFlying) {
        ++record->elapsed;
        if (record->elapsed < record->duration) {
            if (record->duration - record->elapsed <= kTrailStopTicks)
                record->trailsStopped = 1;
            m_content.countRunningFlight(holdsClicksBack(record));
        } else if (record->kind == HoPickingAnimation::kIntoInventory) {
            arrive(record);
        } else {
            end(record);
        }
    } else if (record->phase == HoPickingAnimation::kPhaseArrival) {
        if (record->elapsed + 1 < record->duration) {
            ++record->elapsed;
            if (m_pickupBack != nullptr && m_pickupBack->currentTime >= 0.0f)
                m_pickupBack->setVisible(true);
            m_content.countRunningFlight(holdsClicksBack(record));
        } else {
            end(record);
        }
    }

    stepEffects(record);
}

void HoPicking::arrive(HoPickingAnimation* record)
{
    if (record->signal != nullptr) {
        record->signal->fireNext = true;
        record->signal = nullptr;
    }
    if (record->clickEffect != nullptr) {
        m_content.particlePool().giveBack(record->clickEffect);
        record->clickEffect = nullptr;
    }
    deliver(record);
    record->phase = HoPickingAnimation::kPhaseArrival;
    record->elapsed = 0;
    record->duration = kArrivalTicks;
    if (record->item != nullptr)
        showPickupEffects(record->item);
}

void HoPicking::giveEffectsBack(HoPickingAnimation* record)
{
    HoParticleSystemInstancePool& pool = m_content.particlePool();
    for (HoParticleSystemInstance*& trail : record->trailEffects) {
        pool.giveBack(trail);
        trail = nullptr;
    }
    pool.giveBack(record->ihoEffect);
    pool.giveBack(record->clickEffect);
    record->ihoEffect = record->clickEffect = nullptr;
}

void HoPicking::stepEffects(HoPickingAnimation* record)
{
    HoParticleSystemInstancePool& pool = m_content.particlePool();
    for (HoParticleSystemInstance*& trail : record->trailEffects) {
        if (trail == nullptr)
            continue;
        if (trail->isRunning())
            trail->step(record->trailsStopped != 0 ? 1 : record->trailMode);
        if (effectEnded(trail, record->trailsStopped != 0)) {
            pool.giveBack(trail);
            trail = nullptr;
        }
    }
    // The click effect belongs to the element's shrink, which steps it; it
    // stays as the shrink left it until the flight arrives.
    if (record->ihoEffect != nullptr) {
        record->ihoEffect->step(2);
        if (effectEnded(record->ihoEffect, false)) {
            pool.giveBack(record->ihoEffect);
            record->ihoEffect = nullptr;
        }
    }
}

void HoPicking::showPickupEffects(HoInventoryItem* item)
{
    const float x = item->x + item->width * 0.5f;
    const float y = item->y + item->height * 0.5f;
    if (m_pickupBack != nullptr) {
        m_pickupBack->setPosition(x, y);
        m_pickupBack->setVisible(false);
        m_pickupBack->startAnimation(-kPickupBackDelay, std::max(m_pickupBack->timelineLength, 0), true, nullptr,
                                     1.0f);
    }
    if (m_pickupFront != nullptr) {
        m_pickupFront->setPosition(x, y);
        m_pickupFront->setVisible(true);
        m_pickupFront->startAnimation(0, std::max(m_pickupFront->timelineLength, 0), true, nullptr, 1.0f);
    }
}

void HoPicking::hidePickupEffects()
{
    if (m_pickupBack != nullptr)
        m_pickupBack->setVisible(false);
    if (m_pickupFront != nullptr)
        m_pickupFront->setVisible(false);
}

// ---- end and arrival ----

void HoPicking::end(HoPickingAnimation* record)
{
    if (record == nullptr || record->kind == HoPickingAnimation::kFinished)
        return;
    // A flight ended while its element still shrank: the element was
    // picked, so it ends hidden rather than half shrunk.
    if (record->shrinkLeft > 0) {
        record->shrinkLeft = 0;
        if (record->element != nullptr)
            record->element->setVisible(false);
    }
    if (record->picture != nullptr) {
        if (HoResourceManager* manager = m_content.resourceManager())
            manager->release(record->picture);
        record->picture = nullptr;
    }
    deliver(record);
    record->phase = HoPickingAnimation::kPhaseNone;
    if (record->item != nullptr)
        m_content.holdStripAfterArrival();
    hidePickupEffects();
    record->kind = HoPickingAnimation::kFinished;
    record->item = nullptr;
}

void HoPicking::deliver(HoPickingAnimation* record)
{
    if (record == nullptr || record->delivered != 0)
        return;
    record->delivered = 1;
    HoInventoryItem* item = record->item;

    // The item is collected, and its flight count released.
    if (item != nullptr) {
        if (record->collected == 0 && record->kind != HoPickingAnimation::kBackToSlot) {
            if (item->kind == 2)
                item->markPieceFound(record->element);
            else
                item->collect(1, pieceNumber(record->element));
        }
        record->collected = 1;
        if (record->countReleased == 0) {
            --item->pickAnimations;
            if (item->kind == 2)
                item->releaseHoverLock();
            record->countReleased = 1;
        }
    }

    record->trailsStopped = 1;

    // The arrival effect at the slot.
    if (item != nullptr && record->kind != HoPickingAnimation::kBackToSlot) {
        if (HoParticleSystemInstance* arrival = m_content.startHudParticles("item_in_inventory", false, true))
            arrival->setEmitterPosition(item->x + item->width * 0.5f, item->y + item->height * 0.5f);
    }

    // The waiting script goes on.
    if (record->signal != nullptr) {
        record->signal->fireNext = true;
        record->signal = nullptr;
    }
}

void HoPicking::endAll()
{
    for (int32_t i = 0; i < m_records.count(); ++i)
        end(m_records.at(i));
}

void HoPicking::recycleAll()
{
    // Ending a flight may start another (a script called on the arrival):
    // each record leaves the list before it ends.
    while (m_records.count() > 0) {
        HoPickingAnimation* record = m_records.removeAt(m_records.count() - 1);
        if (record == nullptr)
            continue;
        end(record);
        giveEffectsBack(record);
        m_records.recycle(record);
    }
}

// ---- drawing ----

void HoPicking::draw()
{
    for (HoPickingAnimation* record : m_records)
        if (record != nullptr)
            drawRecord(record);
    if (HoEngine* core = m_content.core())
        core->flushBatch();
}

void HoPicking::drawRecord(HoPickingAnimation* record)
{
    // A shrinking element shows only its click effect.
    if (record->shrinkLeft > 0) {
        if (record->clickEffect != nullptr)
            record->clickEffect->render(1.0f, false, false);
        return;
    }
    // The trails and the flying picture.
    for (HoParticleSystemInstance* trail : record->trailEffects)
        if (trail != nullptr)
            trail->render(1.0f, false, false);
    if (record->kind != HoPickingAnimation::kFinished && record->phase == HoPickingAnimation::kPhaseFlying &&
        record->picture != nullptr) {
        const float t = record->duration > 0
                            ? static_cast<float>(record->elapsed) / static_cast<float>(record->duration)
                            : 1.0f;
        const HoPickingPose pose = record->poseAt(t);
        HoInventoryItem* item = record->item;
        if (item != nullptr && item->kind == 2) {
            item->drawFlyingPieces(record->kind == HoPickingAnimation::kBackToSlot, pose);
        } else {
            drawTexturePose(record->picture, pose);
            if (item != nullptr && item->complex != 0 && record->kind == HoPickingAnimation::kBackToSlot) {
                for (int32_t n = 0; n < HoInventoryItem::kMaxPieces; ++n)
                    if (item->piecePicked[n] != 0)
                        drawTexturePose(item->piecePictures[n], pose);
            }
        }
        for (HoParticleSystemInstance* trail : record->trailEffects)
            if (trail != nullptr)
                trail->setEmitterPosition(pose.x, pose.y);
        record->trailMode = 2;
    }
    // The start effect of an interactive hidden-object piece (the click
    // effect shows only while the element shrinks).
    if (record->ihoEffect != nullptr && record->ihoEffect->isRunning())
        record->ihoEffect->render(1.0f, false, false);
}
