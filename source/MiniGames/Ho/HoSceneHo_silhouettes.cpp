// The hidden-object silhouette panel: the mode switch, filling the row by
// pages or by the refresh count, the row layout and motion, the found
// effects (sand and "ho_siluete_found"), the pulse of a silhouette whose
// instance disappears, and the drawing.

#include <algorithm>
#include <cmath>
#include <cstdio>
#include <string>

#include "Content/HoContent.h"
#include "Engine/System/KSystem.h"
#include "Engine/Text/KTextFace.h"
#include "Framework/HoConfiguration.h"
#include "Framework/HoEngine.h"
#include "Framework/HoStringTable.h"
#include "MiniGames/Ho/HoSceneHo.h"
#include "Scenes/ESceneElement.h"
#include "Scenes/ESceneElementLinks.h"
#include "Scenes/HoEffect.h"
#include "Scenes/HoEffectBreak.h"
#include "Scenes/HoParticleSystemInstance.h"
#include "Scenes/Spine/SpineElement.h"
#include "Script/HoScriptFunction.h"

namespace {

// Runs a row of silhouettes in place of the names. Each tick updateSilhouettes() works out the
// cell size and centre, then fills the row, slides its members to their slots and starts the
// effects of found ones. The order matters because fitting a silhouette reads the cell size that
// silhouetteGeometry() stores. The `silhouettes` array is shared by filling, motion, particles and
// drawing, and the sand effect's callback removes from it as well. updateSilhouetteMode() checks
// whether the row can be used at all, and drawItemList() calls the drawing.
constexpr int kSandColumns = 50;
constexpr int kSandRows = 30;
constexpr float kSandSeconds = 1.5f;
const float kBlackOutline[4] = {0.0f, 0.0f, 0.0f, 1.0f};
const float kWhiteText[4] = {1.0f, 1.0f, 1.0f, 1.0f};

HoConfiguration* panelConfig()
{
    HoEngine* core = HoEngine::current();
    return core != nullptr ? core->getGameConfig() : nullptr;
}

float panelNumber(const char* key, float fallback)
{
    HoConfiguration* config = panelConfig();
    return config != nullptr ? config->getNumber(key, fallback) : fallback;
}

int32_t panelInteger(const char* key, int32_t fallback)
{
    HoConfiguration* config = panelConfig();
    return config != nullptr ? config->getInteger(key, fallback) : fallback;
}

// The variable's number when it holds a finite one.
bool panelVariable(const HoScene* scene, const char* name, float& out)
{
    const EValue* value = scene->existingVariable(name);
    if (value == nullptr || !value->isNumber() || !std::isfinite(value->payload.number))
        return false;
    out = value->payload.number;
    return true;
}

// A number as a count, saturated (the variables come from scripts).
int32_t panelCount(float value)
{
    // Bounds are tested before the cast because converting a float outside the integer range is
    // undefined. The negated comparison also catches NaN, which becomes the lower bound.
    if (!(value > -1.0e9f))
        return value > 0.0f ? 1000000000 : -1000000000;
    if (value > 1.0e9f)
        return 1000000000;
    return static_cast<int32_t>(value);
}

bool hasSandEffect(const ESceneElement* element)
{
    // Effects already marked as removed do not count, so a finished one does not hold its
    // silhouette in the row.
    for (HoEffect* effect : element->effects)
        if (effect != nullptr && effect->type == kEffectSand && !effect->removed)
            return true;
    return false;
}

// The particle instance is still one of the content's live instances and
// still carries the marker it was started with.
bool particleAlive(HoContent* content, HoParticleSystemInstance* instance, const void* marker)
{
    if (content == nullptr || instance == nullptr)
        return false;
    // The pointer is compared with the live instances before it is read, so one that has been
    // freed is not dereferenced. The marker then rules out a new instance at the same address.
    for (int32_t i = 0; i < content->liveParticleCount(); ++i)
        if (content->liveParticleAt(i) == instance)
            return instance->extraReference() == marker && instance->ownDefinition() != nullptr;
    return false;
}

} // namespace

// ---- switch ----

void HoSceneHo::updateSilhouetteMode()
{
    if (silhouetteMode) {
        // While the switch stays nonzero the row is kept. Once it is zero the objects return to
        // their list cells, since the row has moved their x and y.
        if (isNonZeroNumber(silhouetteSwitch))
            return;
        for (HoSceneHOItem* object : objects) {
            object->x = object->homeX;
            object->y = object->homeY;
            object->listed = true;
        }
        return;
    }
    if (!holdsNumber(silhouetteSwitch, 1.0f))
        return;
    // Clearing `listed` lets updateSilhouettes() call the enable function once for each object as
    // it enters the row. One object without a silhouette is enough to refuse the mode.
    bool complete = true;
    for (HoSceneHOItem* object : objects) {
        object->listed = false;
        if (object->silhouette == nullptr)
            complete = false;
    }
    if (complete)
        return;
    // An object without its "sil_" element could never be shown: the text
    // list stays.
    silhouetteSwitch->setNumber(0.0f);
    for (HoSceneHOItem* object : objects)
        object->listed = true;
}

// ---- filling ----

int32_t HoSceneHo::silhouetteSlots() const
{
    float visible = 0.0f;
    if (!panelVariable(this, "#e_ho_siluete_visible_items_count", visible))
        visible = static_cast<float>(panelInteger(
            isInventory ? "hud.inventory_mho.sil_visible_items" : "hud.inventory_ho.sil_visible_items", 5));
    // At least one slot, because the page calculation and the inventory cell width divide by this
    // number.
    return std::max(panelCount(visible), 1);
}

void HoSceneHo::fitSilhouette(HoSceneHOItem* object)
{
    ESceneElement* shape = object->silhouette;
    if (shape == nullptr)
        return;
    const float width = shape->baseWidth;
    const float height = shape->baseHeight;
    // Written as negated tests so that NaN is refused along with zero and negative sizes before
    // the divisions.
    if (!(width > 0.0f) || !(height > 0.0f))
        return;
    // The tighter side decides, which keeps the proportions: in a 300 by 300 cell, 200 by 400
    // becomes 150 by 300, and 100 by 50 becomes 300 by 150. The base size is overwritten, so
    // fitting again to the same cell changes nothing.
    if (silhouetteCellW / width > silhouetteCellH / height)
        shape->setBaseSize(width * silhouetteCellH / height, silhouetteCellH);
    else
        shape->setBaseSize(silhouetteCellW, height * silhouetteCellW / width);
    // The drawn size is derived again from the new base size, so the element's own scale still
    // applies.
    shape->setDrawnSize(shape->baseWidth * shape->absolute.scaleX.numberOr(1.0f),
                        shape->baseHeight * shape->absolute.scaleY.numberOr(1.0f));
    shape->markChanged();
}

void HoSceneHo::fillSilhouettes()
{
    const int32_t visible = silhouetteSlots();
    float refresh = 0.0f;
    if (!panelVariable(this, "#sil_refresh_after", refresh))
        refresh = static_cast<float>(panelInteger("hud.inventory_ho.sil_refresh_after", 0));
    const int32_t refill = std::max(panelCount(refresh), 0);

    // A positive count tops up the row in play: with 5 slots and a count of 2, nothing happens
    // until at most 3 silhouettes remain, and then all free slots are filled.
    if (refill > 0) {
        if (visible - silhouettes.count() < refill)
            return;
        for (HoSceneHOItem* object : objects) {
            if (silhouettes.count() >= visible)
                break;
            // Objects without a silhouette are passed over here, while the page mode below gives
            // up the row for them.
            if (object->isDone() || object->silhouette == nullptr || silhouettes.indexOf(object) >= 0)
                continue;
            silhouettes.append(object);
            fitSilhouette(object);
        }
        return;
    }

    // Without a refresh count the objects come in pages, and the next page waits until the row is
    // empty.
    if (!silhouettes.isEmpty())
        return;
    int32_t first = -1;
    for (int32_t i = 0; i < objects.count() && first < 0; ++i)
        if (!objects[i]->isDone())
            first = i;
    if (first < 0)
        return;
    // Integer division rounds down to the page's first object: with 5 per page, a first unfinished
    // object at 7 starts the page at 5.
    const int32_t pageStart = first / visible * visible;
    float delay = 0.0f;
    // The pause applies between pages, so the first page appears at once.
    if (pageStart > 0 && panelVariable(this, "#ho_next_slot_delay", delay) && delay > 0.0f) {
        // Zero stands for no timer running. A delay of 60 set at frame 100 stores 160, and the
        // page is filled at frame 161.
        if (silhouetteRefreshAt == 0) {
            silhouetteRefreshAt = frameCounter + panelCount(delay);
            return;
        }
        if (frameCounter <= silhouetteRefreshAt)
            return;
        silhouetteRefreshAt = 0;
    }
    const int32_t pageEnd = std::min(pageStart + visible, objects.count());
    for (int32_t i = pageStart; i < pageEnd; ++i) {
        HoSceneHOItem* object = objects[i];
        if (object->isDone())
            continue;
        // A page that cannot be shown completely is dropped and the switch is cleared, which sends
        // the panel back to the text list.
        if (object->silhouette == nullptr) {
            silhouettes.clear();
            if (silhouetteSwitch != nullptr)
                silhouetteSwitch->setNumber(0.0f);
            return;
        }
        silhouettes.append(object);
        fitSilhouette(object);
    }
}

// ---- row ----

bool HoSceneHo::silhouetteGeometry(float& centreX, float& centreY, float& gap, float& speed)
{
    const int32_t visible = silhouetteSlots();
    // The gap comes from the configuration first and is then replaced by the script variable if
    // that holds a finite number.
    gap = panelNumber(isInventory ? "hud.inventory_mho.sil_dist" : "hud.inventory_ho.sil_dist", 0.0f);
    if (float distance = 0.0f; panelVariable(this, "#e_ho_siluete_distance", distance))
        gap = distance;
    speed = isInventory ? panelNumber("hud.inventory_mho.scroll_speed", 10.0f)
                        : panelNumber("hud.inventory_ho.scroll_speed", 1.0f);
    // A speed of zero or less would keep silhouettes from ever reaching their slots.
    speed = std::max(speed, 0.1f);
    if (!isInventory) {
        centreX = panelNumber("hud.inventory_ho.sil_x", 650.0f);
        centreY = panelNumber("hud.inventory_ho.sil_y", 512.0f);
        silhouetteCellW = panelNumber("hud.inventory_ho.sil_w", 300.0f);
        silhouetteCellH = panelNumber("hud.inventory_ho.sil_h", 300.0f);
        return true;
    }
    ESceneElement* background = findElement("inventory_mho_background");
    if (background == nullptr) {
        if (HoEngine* core = HoEngine::current()) {
            const std::string text = std::string("Missing element \"inventory_mho_background\" in scene ") +
                                     (name != nullptr ? name : "");
            core->reportError(text.c_str());
        }
        // The caller stops for this tick, so the row is neither filled nor moved without a
        // background.
        return false;
    }
    const float sx = background->sx.numberOr(1.0f);
    const float sy = background->sy.numberOr(1.0f);
    // The slots share 90 percent of the background's width after the gaps are taken off: 1000 wide
    // with 5 slots and a gap of 10 gives (900 - 40) / 5 = 172. The height is 80 percent of the
    // background's.
    silhouetteCellW =
        (background->baseWidth * sx * 0.9f - static_cast<float>(visible - 1) * gap) / static_cast<float>(visible);
    silhouetteCellH = background->baseHeight * sy - background->baseHeight * sy * 0.2f;
    centreX = background->absolute.x.numberOr(0.0f);
    centreY = background->absolute.y.numberOr(0.0f);
    return true;
}

void HoSceneHo::updateSilhouettes()
{
    if (holdsNumber(disableItems, 1.0f))
        return;
    float centreX = 0.0f, centreY = 0.0f, gap = 0.0f, speed = 1.0f;
    if (!silhouetteGeometry(centreX, centreY, gap, speed))
        return;
    fillSilhouettes();

    const float slotW = silhouetteCellW;
    const int32_t shown = silhouettes.count();
    // Left edge of a row centred by its present count, not by the slot count: 3 cells of 100 with
    // a gap of 10 around 500 start at 340, with slot centres at 390, 500 and 610.
    float left = centreX - static_cast<float>(shown) * slotW / 2.0f;
    if (shown > 1)
        left -= static_cast<float>(shown - 1) * gap / 2.0f;

    // By index: the enable function may run script that ends the round.
    for (int32_t p = 0; p < silhouettes.count(); ++p) {
        HoSceneHOItem* object = silhouettes[p];
        if (!object->listed) {
            // Set before the call, so the function is not called twice for the same object.
            object->listed = true;
            if (fnEnableItem != nullptr) {
                EValue argument;
                argument.setText(gameStringTable().internString(object->name.c_str()));
                fnEnableItem->callWithArgument(&argument);
                // The script may have changed the row, so the entry is checked again before the
                // object is used.
                if (p >= silhouettes.count() || silhouettes[p] != object)
                    return;
            }
        }
        const float slotX = static_cast<float>(p) * slotW + left + slotW / 2.0f + static_cast<float>(p) * gap;
        const float distance = slotX - object->x;
        // Moves by at most `speed` a tick and snaps when closer, so it cannot overshoot: a
        // distance of 25 at speed 10 is covered in steps of 10, 10 and 5. The height is set at
        // once.
        object->x = std::fabs(distance) <= speed ? slotX : object->x + (distance > 0.0f ? speed : -speed);
        object->y = centreY;

        ESceneElement* shape = object->silhouette;
        if (shape == nullptr)
            continue;
        if (!shape->visible) {
            // Hidden: pinned, so its own transform keeps it in the slot.
            shape->forcePosition(object->x, object->y);
        }
        shape->setDrawnPosition(object->x, object->y);

        if (object->isDone()) {
            // The counter lets the effects start on the first tick after the object is done and
            // not again.
            if (object->revealedOnFound == 0) {
                auto* sand = new HoEffectSand(shape, kSandSeconds, kSandColumns, kSandRows);
                sand->scriptContext = scriptContext;
                sand->finishCallback.kind = HoEffectCallback::kNative;
                sand->finishCallback.native = &HoSceneHo::onSilhouetteSandFinished;
                // Hidden because the sand effect now draws the picture; from the next tick the
                // pinning above holds its place.
                shape->setVisible(false);
                attachElementEffect(sand);
                if (HoParticleSystemInstance* found = startParticles("ho_siluete_found", shape, this, &silhouetteParticles))
                    silhouetteParticles.append(found);
            }
            ++object->revealedOnFound;
            // The object keeps its slot until the sand has gone. Stepping p back makes the loop
            // visit the entry that moves into the freed position.
            if (!hasSandEffect(shape)) {
                silhouettes.removeAt(p);
                --p;
            }
            continue;
        }

        // The pulse while an instance disappears: period 35 ticks, at most
        // about 17 percent.
        const HoSceneElementHoInfo* disappearing = nullptr;
        // Looks for a flying copy, or failing that a flying linked element. An instance that flies
        // by itself is skipped here.
        for (ESceneElement* instance : object->elements) {
            const HoSceneElementHoInfo* own = instance != nullptr ? instance->hoInfo : nullptr;
            if (own != nullptr && own->flying)
                continue;
            const HoSceneElementHoInfo* record = nullptr;
            if (own != nullptr && own->flyCopy != nullptr)
                record = own->flyCopy->hoInfo;
            else if (object->linkedElement != nullptr)
                record = object->linkedElement->hoInfo;
            if (record != nullptr && record->flying) {
                disappearing = record;
                break;
            }
        }
        // When nothing else was found, the last instance may still be flying as itself.
        if (disappearing == nullptr && object->instanceCount() > 0) {
            const ESceneElement* last = object->elements[object->instanceCount() - 1];
            if (last != nullptr && last->hoInfo != nullptr && last->hoInfo->flying)
                disappearing = last->hoInfo;
        }
        // The size is set from the fitted picture every tick, so a pulse
        // lasts one frame.
        float factor = 1.0f;
        if (disappearing != nullptr) {
            const float t = static_cast<float>(disappearing->flyStep) + 71.0f;
            // A triangle wave over 35 ticks, turned into 0 to 10 degrees: step -71 gives a factor
            // of 1, and the peak at d = 17.5 gives 1 + sin(10 degrees), about 1.174.
            const float d = std::fmod(t, 35.0f);
            const float degrees = (d > 17.5f ? 35.0f - d : d) * 0.5714286f;
            factor = 1.0f + std::sin(degrees * 3.14159265f / 180.0f);
        }
        shape->setDrawnSize(shape->baseWidth * shape->absolute.scaleX.numberOr(1.0f) * factor,
                            shape->baseHeight * shape->absolute.scaleY.numberOr(1.0f) * factor);
    }
    // Runs after the removals above, so particles of silhouettes that have just left the row are
    // stopped in the same tick.
    updateSilhouetteParticles();
}

void HoSceneHo::onSilhouetteSandFinished(HoEffect* effect)
{
    ESceneElement* shape = effect != nullptr ? effect->element : nullptr;
    auto* scene = dynamic_cast<HoSceneHo*>(shape != nullptr ? shape->scene : nullptr);
    if (scene == nullptr)
        return;
    // The row loop may have removed the object already; then nothing matches and nothing changes.
    for (int32_t i = 0; i < scene->silhouettes.count(); ++i) {
        if (scene->silhouettes[i]->silhouette == shape) {
            scene->silhouettes.removeAt(i);
            return;
        }
    }
}

// ---- particles ----

void HoSceneHo::updateSilhouetteParticles()
{
    HoContent* game = content();
    // Goes backwards so that a removal does not shift entries still to be visited.
    for (int32_t i = silhouetteParticles.count() - 1; i >= 0; --i) {
        HoParticleSystemInstance* instance = silhouetteParticles[i];
        if (!particleAlive(game, instance, &silhouetteParticles)) {
            silhouetteParticles.removeAt(i);
            continue;
        }
        bool inRow = false;
        for (HoSceneHOItem* object : silhouettes)
            if (object->silhouette != nullptr && object->silhouette == instance->owner())
                inRow = true;
        // The stopped instance stays in the array until it is no longer alive, so it can still be
        // drawn meanwhile.
        if (!inRow)
            stopParticles(instance, &silhouetteParticles);
    }
}

void HoSceneHo::emptySilhouettePanel()
{
    silhouettes.clear();
    // The instances are stopped before the array is cleared, since afterwards no pointer to them
    // would be left here.
    for (HoParticleSystemInstance* instance : silhouetteParticles)
        stopParticles(instance, &silhouetteParticles);
    silhouetteParticles.clear();
    silhouetteRefreshAt = 0;
    silhouetteMode = false;
}

// ---- drawing ----

void HoSceneHo::drawSilhouettes()
{
    HoEngine* core = HoEngine::current();
    if (core == nullptr)
        return;
    const bool loadOnDraw = runtimeLoading || holdsNumber(existingVariable("#runtime_loading"), 1.0f);
    // With runtime loading the resources are locked just before they are drawn, and the flag keeps
    // them from being locked again each frame.
    if (loadOnDraw)
        for (HoSceneHOItem* object : silhouettes)
            if (object->silhouette != nullptr && !object->silhouette->resourcesLocked)
                object->silhouette->lockResources();
    core->flushBatch();
    // Drawn before the silhouettes, so the found particles lie beneath them.
    for (HoParticleSystemInstance* instance : silhouetteParticles)
        if (instance != nullptr)
            instance->render(1.0f, false, false);

    KTextFace* face = core->getFont(panelInteger("hud.inventory.font", 0));
    for (HoSceneHOItem* object : silhouettes) {
        ESceneElement* shape = object->silhouette;
        if (shape == nullptr)
            continue;
        // A silhouette whose sand effect runs is drawn by the effect, in
        // grains; drawn whole here it would hide its own dissolve.
        if (shape->renderEffect == nullptr) {
            // A skeleton takes precedence over a plain picture; the picture uses the frame for the
            // element's current time.
            if (shape->spine != nullptr) {
                elementDrawSpine(shape, 1.0f);
            } else if (shape->renderable != nullptr) {
                KVector2 corners[4];
                shape->absolute.corners(corners);
                HoFrameRect source;
                shape->renderable->getFrameRect(elementDrawFrameTime(shape), source);
                shape->drawPictureQuad(shape->renderable, 1.0f, corners, source);
            }
        }
        core->flushBatch();
        // The counter shows found over total, such as "1/3", and is left out for objects with one
        // instance.
        if (object->instanceCount() > 1 && face != nullptr) {
            char text[32];
            std::snprintf(text, sizeof text, "%d/%d", static_cast<int>(object->foundCount),
                          static_cast<int>(object->instanceCount()));
            const KConvertedText converted = convertUtf8ToEncoding(text, face->getDefaultEncoding());
            // Placed right of the centre by a fifth of a cell: a cell of 300 at x = 500 gives 560,
            // and at y = 400 gives 400 + 150 - 27 = 523, before the offsets.
            const float tx = shape->absolute.x.numberOr(0.0f) + 0.2f * silhouetteCellW + counterOffsetX;
            const float ty = shape->absolute.y.numberOr(0.0f) + 0.5f * silhouetteCellH - 27.0f + counterOffsetY;
            core->drawTextOutlined(face, converted.data(), 2, tx, ty, kBlackOutline, kWhiteText);
        }
        // The element's own particles come last, over both the silhouette and its counter.
        if (shape->particles != nullptr) {
            shape->particles->render(1.0f, false, false);
            core->flushBatch();
        }
    }
}
