// The hidden-object list panel: cell layout, list drawing with the
// strike-out, the end of a strike-out, the disappear animation of taken
// instances and the list background of inventory scenes.

#include <algorithm>
#include <cmath>
#include <cstdio>
#include <cstring>
#include <string>

#include "Content/HoContent.h"
#include "Engine/Graphics/KGraphic.h"
#include "Engine/System/KSystem.h"
#include "Engine/Text/KTextFace.h"
#include "Framework/HoConfiguration.h"
#include "Framework/HoEngine.h"
#include "Framework/HoTexture.h"
#include "Framework/ScreenMetrics.h"
#include "MiniGames/Ho/HoSceneHo.h"
#include "Scenes/ESceneElement.h"
#include "Scenes/HoParticleSystemInstance.h"

// Places the names of the sought objects in a grid, draws them and animates the pictures of found
// ones away. place() and layoutList() give each object its cell centre, which drawing and the
// found particles then read. updateDisappearing() counts flyStep up to zero and beyond, and its
// end sets strikingOut on the picture's record. The strike itself is kept as strikeWidth on the
// instance's own record: updateStrikeLimits() turns a completed width into -1, and drawItemList()
// reads a negative width as a full strike. Both of these clear and refill shownInList, so its
// value holds within one pass.
bool HoSceneHo::alternativeHudList = false;

namespace {

// Entry k is started into info->dissolve[k], so the length of five has to match the loops in
// updateDisappearing().
const char* const kDissolveParticles[5] = {"ho_dissolve", "ho_dissolve2", "ho_dissolve3", "ho_dissolve4",
                                           "ho_dissolve5"};
const float kNoOutline[4] = {0.0f, 0.0f, 0.0f, 0.0f};

HoConfiguration* gameConfig()
{
    HoEngine* core = HoEngine::current();
    return core != nullptr ? core->getGameConfig() : nullptr;
}

// Without an engine or a configuration the fallback is used, so layout and drawing still get
// usable numbers.
float configNumber(const char* key, float fallback)
{
    HoConfiguration* config = gameConfig();
    return config != nullptr ? config->getNumber(key, fallback) : fallback;
}

int32_t configInteger(const char* key, int32_t fallback)
{
    HoConfiguration* config = gameConfig();
    return config != nullptr ? config->getInteger(key, fallback) : fallback;
}

// A "#" variable's number when it holds one.
bool numberOf(const HoScene* scene, const char* name, float& out)
{
    // On failure `out` is left alone, which lets callers chain several names and then assign a
    // configured default.
    const EValue* value = scene != nullptr ? scene->existingVariable(name) : nullptr;
    if (value == nullptr || !value->isNumber())
        return false;
    out = value->payload.number;
    return true;
}

// Columns of a list of `visible` places.
int32_t columnsFor(int32_t visible)
{
    // The steps keep the block compact: 4 places make 2 by 2, 9 make 3 by 3, and 10 move to 4
    // columns with 3 rows.
    if (visible <= 1)
        return 1;
    if (visible <= 4)
        return 2;
    if (visible < 10)
        return 3;
    return 4;
}

int32_t rowsFor(int32_t visible, int32_t columns)
{
    // Rounds up, so a partly filled last row counts: 7 places in 3 columns give (7 + 2) / 3 = 3
    // rows.
    return visible > 0 ? (visible + columns - 1) / columns : 0;
}

// A custom property's number, when the element has it as a number.
bool customNumber(ESceneElement* element, const char* name, float& out)
{
    ENamedValue* property = element != nullptr ? element->getCustomProperty(name, false) : nullptr;
    if (property == nullptr || !property->value.isNumber())
        return false;
    out = property->value.payload.number;
    return true;
}

void drawListBackgroundHook(ESceneElement* element, float)
{
    // The cast gives null for a missing scene or one of another type, and then nothing is drawn.
    if (auto* scene = dynamic_cast<HoSceneHo*>(element != nullptr ? element->scene : nullptr))
        scene->drawItemList();
}

} // namespace

// Measuring and drawing both convert through here, so a measured width belongs to the same
// characters that are drawn. The count also lets the strike-out redraw just the start of a name.
KConvertedText encodeTextPrefix(const char* text, int32_t count, int encoding)
{
    // Encodings above 5 write nothing: the empty text.
    if (text != nullptr && encoding > kTextEncodingUtf32)
        return convertUtf8PrefixToEncoding(text, 0, kTextEncodingBytes);
    return convertUtf8PrefixToEncoding(text, count, encoding);
}

// ---- layout ----

void HoSceneHOItem::place(int32_t placeIndex, int32_t visible)
{
    listed = true;
    index = placeIndex;
    const int32_t columns = columnsFor(visible);
    // The cap at 3 affects only the vertical centring. With 13 places the fourth row still gets
    // its own y, one cell below the centred block of three.
    const int32_t rows = std::min(rowsFor(visible, columns), 3);
    float width = 0.0f;
    // Script variables win over the configuration, and the second name is tried only if the first
    // holds no number.
    if (!numberOf(scene, "#e_inventory_ho_w", width) && !numberOf(scene, "#e_inventory_ho_dw", width))
        width = configNumber("hud.inventory_ho.w", 168.0f);
    cellW = width;
    cellH = configNumber("hud.inventory_ho.h", 23.0f);
    float centreX = configNumber("hud.inventory_ho.x", 512.0f);
    float centreY = configNumber("hud.inventory_ho.y", 711.0f);
    bool positioned = true;
    // Inventory scenes centre the list on their background element instead of the configured
    // point.
    if (scene != nullptr && scene->isInventory) {
        ESceneElement* background = scene->findElement("inventory_mho_background");
        if (background != nullptr) {
            centreX = background->cx.numberOr(0.0f);
            centreY = background->cy.numberOr(0.0f);
        } else {
            // With no background to centre on, x, y and the home position keep their earlier
            // values, while the index and the cell size are still updated.
            positioned = false;
        }
    }
    if (positioned) {
        // Centres the columns on centreX: 3 columns of 168 around 512 give 344, 512 and 680. An
        // incomplete last row is not centred by itself; it fills from the left.
        x = centreX - static_cast<float>(columns - 1) * cellW / 2.0f + static_cast<float>(placeIndex % columns) * cellW;
        // The first row has the largest y and later rows go down by cellH: 3 rows of 23 around 711
        // give 734, 711 and 688.
        y = centreY + static_cast<float>(rows - 1) * cellH / 2.0f - static_cast<float>(placeIndex / columns) * cellH;
        // The home position is what updateSilhouetteMode() restores after the silhouette row has
        // moved x and y.
        homeX = x;
        homeY = y;
    }
    if (scene != nullptr) {
        // Tries the full name first, then the name less its first three characters: "ho_lamp"
        // looks for "sil_ho_lamp" and then "sil_lamp". The length test avoids a search for a bare
        // "sil_". The pointer may stay null, which the silhouette code checks for.
        silhouette = scene->findElement(("sil_" + name).c_str());
        if (silhouette == nullptr && name.size() > 3)
            silhouette = scene->findElement(("sil_" + name.substr(3)).c_str());
    }
}

void HoSceneHo::layoutList()
{
    HoContent* game = content();
    // The HUD list applies only when the flag is set and the HUD scene has the element; otherwise
    // control falls through to the inventory layout.
    ESceneElement* list = alternativeHudList && game != nullptr && game->hudScene != nullptr
                              ? game->hudScene->findElement("_ho_hud_list")
                              : nullptr;
    if (list != nullptr) {
        for (HoSceneHOItem* object : objects) {
            // The HUD list is a fixed grid of 6 columns and 2 rows, whatever the number of
            // objects.
            object->cellW = list->absolute.width.numberOr(0.0f) / 6.0f;
            object->cellH = list->absolute.height.numberOr(0.0f) / 2.0f;
            // Column 0 lies 2.5 cells left of the centre and column 5 lies 2.5 cells right: a list
            // 600 wide has cells of 100 and centres from cx - 250 to cx + 250.
            object->x = static_cast<float>(object->index % 6) * object->cellW + list->cx.numberOr(0.0f) -
                        2.5f * object->cellW;
            // Index 0 to 5 sits half a cell above the centre and 6 to 11 half a cell below. The
            // home position is not touched in this branch.
            object->y = list->cy.numberOr(0.0f) + object->cellH / 2.0f -
                        static_cast<float>(object->index / 6) * object->cellH;
        }
        return;
    }
    // Other scenes keep the cells that place() gave them; inventory scenes are laid out again here
    // from the current centre of their background.
    if (!isInventory || listBackground == nullptr)
        return;
    const int32_t n = objects.count();
    const int32_t columns = columnsFor(n);
    const int32_t rows = rowsFor(n, columns);
    const float w = configNumber("hud.inventory_ho.w", 168.0f);
    const float h = configNumber("hud.inventory_ho.h", 23.0f);
    const float cx = listBackground->cx.numberOr(0.0f);
    const float cy = listBackground->cy.numberOr(0.0f);
    // Cells follow the position in `objects`, not the stored index, and the home position moves
    // along with them.
    for (int32_t i = 0; i < n; ++i) {
        HoSceneHOItem* object = objects[i];
        object->x = object->homeX = static_cast<float>(i % columns) * w + cx - static_cast<float>(columns - 1) * w / 2.0f;
        object->y = object->homeY =
            static_cast<float>(std::min(rows, 3) - 1) * h / 2.0f + cy - static_cast<float>(i / columns) * h;
    }
}

void HoSceneHo::bindListBackground()
{
    if (!isInventory)
        return;
    listBackground = findElement("inventory_mho_background");
    if (listBackground != nullptr) {
        // Hangs the list on the drawing of the background, so the names are drawn as part of that
        // element.
        listBackground->setDrawCallback(drawListBackgroundHook);
        return;
    }
    // The missing element is reported and listBackground stays null, which makes layoutList()
    // leave the cells alone and drawItemList() use plain cell text.
    if (HoEngine* core = HoEngine::current()) {
        const std::string text =
            std::string("Missing element \"inventory_mho_background\" in scene ") + (name != nullptr ? name : "");
        core->reportError(text.c_str());
    }
}

// ---- texts ----

KTextFace* HoSceneHo::listFont()
{
    HoEngine* core = HoEngine::current();
    return core != nullptr ? core->getFont(configInteger("hud.ho.inventory_font", 0)) : nullptr;
}

std::string HoSceneHo::listText(const HoSceneHOItem* object) const
{
    // The text key carries the parent scene's name when there is one, so the same object name can
    // have a different text in each parent.
    const std::string key =
        parent != nullptr && parent->name != nullptr ? std::string(parent->name) + "_" + object->name : object->name;
    HoEngine* core = HoEngine::current();
    const char* localized = core != nullptr ? core->getLocalizedText(key.c_str(), -1) : nullptr;
    std::string text;
    // Without a localized text the object name itself is shown, less a leading "ho_".
    if (localized != nullptr)
        text = localized;
    else
        text = object->name.compare(0, 3, "ho_") == 0 ? object->name.substr(3) : object->name;
    // The suffix counts what is still to be found: 3 instances with 1 found add " (2)". It
    // vanishes once all are found, so the measured width of the name changes at that moment.
    if (object->instanceCount() > 1 && object->foundCount < object->instanceCount())
        text += " (" + std::to_string(object->instanceCount() - object->foundCount) + ")";
    return text;
}

float HoSceneHo::textWidth(KTextFace* face, const char* text)
{
    // Zero width is a valid result here; drawItemList() tests for it before dividing.
    if (face == nullptr || text == nullptr)
        return 0.0f;
    const int encoding = face->getDefaultEncoding();
    KConvertedText converted = encodeTextPrefix(text, kConversionAllCharacters, encoding);
    return face->getStringWidth(converted.data(), 0.0f, 1.0f, encoding) / textScale;
}

void HoSceneHo::instanceColour(const HoSceneHOItem* object, ESceneElement* instance, bool subzoneAlways,
                               float colour[3]) const
{
    HoEngine* core = HoEngine::current();
    static const float kWhite[12] = {1, 1, 1, 1, 1, 1, 1, 1, 1, 1, 1, 1};
    // The table holds four rows of three floats, and the white fallback has the same twelve
    // entries so that the indexing below stays in range.
    const float* table = core != nullptr ? core->getHighlightColors() : kWhite;
    // normal, complex, hidden, subzone
    float number = 0.0f;
    const bool subzone = customNumber(instance, "subzone", number) && number > 0.0f;
    const bool hasSubzone = instance != nullptr && instance->getCustomProperty("subzone", false) != nullptr;
    int32_t which = 0;
    // With subzoneAlways the mere presence of the property is enough, even at zero. Without it the
    // property must be a number above zero.
    if (subzoneAlways && hasSubzone) {
        which = 3;
    } else if (object->hasTarget) {
        // A target outranks "concealed", which is looked at only for objects without one.
        which = subzone ? 3 : 1;
    } else {
        float concealed = 0.0f;
        if (customNumber(instance, "concealed", concealed) && concealed > 0.0f)
            which = 2;
        else
            which = subzone ? 3 : 0;
    }
    // Row 3 reads entries 9 to 11. Just three components are written, so callers that pass four
    // keep the alpha they set.
    colour[0] = table[which * 3];
    colour[1] = table[which * 3 + 1];
    colour[2] = table[which * 3 + 2];
}

// ---- per tick ----

void HoSceneHo::updateStrikeLimits()
{
    KTextFace* face = listFont();
    const bool riddle = isRiddle();
    // Cleared first because the loop below marks one element per object as the one that stands for
    // its name.
    for (HoSceneHOItem* object : objects)
        object->shownInList = false;
    for (ESceneElement* element : elements) {
        HoSceneHOItem* owner = ownerOf(element);
        // Objects whose index is beyond the panel's slots have no visible cell and need no strike.
        if (owner == nullptr || owner->index >= slots)
            continue;
        HoSceneElementHoInfo* info = element->hoInfo;
        // The flags of the animation live on the flying copy when there is one, while strikeWidth
        // stays on the element's own record, so both records are needed.
        const HoSceneElementHoInfo* picked = info->flyCopy != nullptr ? info->flyCopy->hoInfo : info;
        // Without a font there is no text width to compare with, so a strike that has begun is
        // completed at once.
        if (face == nullptr) {
            if (picked != nullptr && picked->strikingOut)
                info->strikeWidth = -1.0f;
            continue;
        }
        if (riddle && !silhouetteMode)
            continue;
        const float width = textWidth(face, listText(owner).c_str());
        // Before anything is taken the first element stands for the object; later it is the one
        // whose foundOrder equals takenCount.
        if (!silhouetteMode && !owner->shownInList && (owner->takenCount == 0 || info->foundOrder == owner->takenCount))
            owner->shownInList = true;
        // The limit is the text plus 20: a name 180 wide is fully struck at 200. The value -1 then
        // keeps the strike full even if the text width changes later.
        if (width + 20.0f <= info->strikeWidth)
            info->strikeWidth = -1.0f;
    }
}

void HoSceneHo::updateDisappearing()
{
    // A nonzero override wins over the configuration. Types 2 and 3 have their own branch, and any
    // other number runs as type 1.
    const int32_t type = isNonZeroNumber(disappearTypeOverride)
                             ? static_cast<int32_t>(disappearTypeOverride->payload.number)
                             : static_cast<int32_t>(configNumber("hud.ho.disappear_type", 1.0f));
    float speed = 0.0f;
    if (!numberOf(this, "#e_ho_disappear_speed", speed))
        speed = configNumber("hud.ho.disappear_speed", 1.0f);
    const float phase = configNumber("hud.ho.disappear_phase", 1.0f);
    const float scale = configNumber("hud.ho.disappear_scale", 0.2f);
    const float minX = configNumber("hud.ho.disappear_min_x", 0.0f);
    const float clampStart = configNumber("hud.ho.disappear_clamp_start", 23.0f);
    const float clampFactor = configNumber("hud.ho.disappear_clamp_factor", 2.0f);
    HoContent* game = content();

    // A damped swing around a slightly enlarged size. At f = 0 the guard supplies the limit of
    // sin(f)/f, so with scale 0.2 the factor starts at 1.22 * 0.2 + 1 = 1.244 and settles near
    // 1.044.
    auto pulse = [scale](float f) {
        const float ratio = f != 0.0f ? std::sin(f) / f : 1.0f;
        return (ratio + 0.22f) * scale + 1.0f;
    };
    auto resize = [](ESceneElement* picture, float factor) {
        picture->setDrawnSize(picture->absolute.width.numberOr(0.0f) * factor,
                              picture->absolute.height.numberOr(0.0f) * factor);
        // The size is made from the picture again next tick.
        picture->markChanged();
    };
    auto stopDissolve = [this](HoSceneElementHoInfo* info) {
        // Taken by reference so that the slots themselves become null; the emitter loop at the end
        // of the tick then skips them.
        for (HoParticleSystemInstance*& instance : info->dissolve) {
            stopParticles(instance, info);
            instance = nullptr;
        }
    };
    auto endAnimation = [](ESceneElement* element, ESceneElement* picture, HoSceneElementHoInfo* pictureInfo) {
        // The order to sort by is stored on the original element, even when the picture is its
        // copy.
        picture->endForcedZ(element->flyCopyZ);
        picture->setVisible(false);
        // Flying ends exactly where striking out begins, so one record is not in both phases after
        // this call.
        pictureInfo->flying = false;
        pictureInfo->strikingOut = true;
    };

    for (int32_t e = 0; e < elements.count(); ++e) {
        ESceneElement* element = elements[e];
        HoSceneHOItem* owner = ownerOf(element);
        if (owner == nullptr)
            continue;
        HoSceneElementHoInfo* info = element->hoInfo;
        // The copy is what the player sees moving, and its record holds the step and progress. The
        // particles, however, are kept on the original's record.
        ESceneElement* picture = info->flyCopy != nullptr ? info->flyCopy : element;
        HoSceneElementHoInfo* pictureInfo = picture->hoInfo;
        if (pictureInfo == nullptr)
            continue;
        // The original is hidden or faded only once its copy is fully opaque, so the object does
        // not blink out between the two.
        const bool pictureOpaque = picture->alpha.numberOr(0.0f) == 1.0f;

        if (type == 3 || type == 2) {
            if (!pictureInfo->flying)
                continue;
            // The step runs up from a negative value, and zero marks the end for types 2 and 3.
            ++pictureInfo->flyStep;
            pictureInfo->mode = type;
            if (picture != element && pictureOpaque)
                element->setVisible(false);
            if (type == 3) {
                // Type 3 scales nothing and simply waits for the count. It sets the two flags
                // itself and leaves visibility and forced order unchanged.
                if (pictureInfo->flyStep >= 0) {
                    pictureInfo->flying = false;
                    pictureInfo->strikingOut = true;
                }
                continue;
            }
            const float t = static_cast<float>(pictureInfo->flyStep);
            // Grows from 1.0 at step -50 to 1.3 at step -30, then shrinks by 1/30 a step: -40
            // gives 1.15, -15 gives 0.8 and 0 gives 0.3. The two pieces meet at -30, so there is
            // no jump.
            float factor = 1.0f;
            if (t > -30.0f)
                factor = 1.3f - (t + 30.0f) / 30.0f;
            else if (t > -50.0f)
                factor = 1.0f + (t + 50.0f) * 0.05f * 0.3f;
            resize(picture, factor);
            // The equality makes this happen on a single step, since the count passes each value
            // once.
            if (pictureInfo->flyStep == -69)
                for (int32_t k = 0; k < 5; ++k)
                    info->dissolve[k] = startParticles(kDissolveParticles[k], picture, this, info);
            if (pictureInfo->flyStep >= 0) {
                stopDissolve(info);
                endAnimation(element, picture, pictureInfo);
            }
            continue;
        }

        // Type 1: the picture pulses, then the dissolve sweeps over it from
        // left to right while the element draw crops it.
        if (pictureInfo->flying) {
            ++pictureInfo->flyStep;
            pictureInfo->mode = 1;
            const float t = static_cast<float>(pictureInfo->flyStep);
            // Step -70 maps to minX, and each later step adds `phase`, so with the defaults step 0
            // gives f = 70.
            const float f = (t + 70.0f) * phase + minX;
            float g = pulse(f);
            // From clampStart on, the swing is faded out towards its value at that point. With 23
            // and a factor of 2 the remainder reaches zero at f = 23.5, after which the size holds
            // still for the sweep.
            if (f >= clampStart) {
                const float g0 = pulse(clampStart);
                g = (g - g0) * std::max(0.0f, 1.0f - (f - clampStart) * clampFactor) + g0;
            }
            resize(picture, g);
            // The tests for visibility and for a running fade keep the 20-tick fade from being
            // started again on every step.
            if (picture != element && pictureOpaque && element->visible && element->fadeLength == 0)
                element->startFade(false, 20, true, nullptr);
            // Here the dissolve begins only at step 0, after the pulse, whereas type 2 runs it
            // alongside the scaling.
            if (pictureInfo->flyStep == 0)
                for (int32_t k = 0; k < 5; ++k)
                    info->dissolve[k] = startParticles(kDissolveParticles[k], nullptr, this, info);
        }
        KVector2 corners[4];
        picture->absolute.corners(corners);
        // The corners of a turned or mirrored picture come in no fixed order, so the box is taken
        // from the minimum and maximum.
        float x1 = corners[0].x, x2 = corners[0].x, y1 = corners[0].y, y2 = corners[0].y;
        for (const KVector2& corner : corners) {
            x1 = std::min(x1, corner.x);
            x2 = std::max(x2, corner.x);
            y1 = std::min(y1, corner.y);
            y2 = std::max(y2, corner.y);
        }
        pictureInfo->flyStart = x1;
        pictureInfo->flyEnd = x2;
        pictureInfo->boundsMinY = y1;
        pictureInfo->boundsMaxY = y2;
        // At speed 1 a step uncovers one hundredth of the picture's width: for a width of 200,
        // step 50 gives 100. The end is measured against the box, so a turned picture with a wider
        // box takes longer.
        if (pictureInfo->flying && pictureInfo->flyStep >= 0) {
            pictureInfo->flyProgress =
                static_cast<float>(pictureInfo->flyStep) * 0.01f * speed * picture->absolute.width.numberOr(0.0f);
            if (pictureInfo->flyProgress >= x2 - x1) {
                stopDissolve(info);
                endAnimation(element, picture, pictureInfo);
                // The found particle belongs to the panel, so it is started in the HUD scene and
                // only for objects with a visible cell. A previous one is stopped first because
                // its pointer is about to be overwritten.
                if (owner->index < slots && game != nullptr) {
                    stopParticles(info->strikeParticle, info);
                    info->strikeParticle = startParticles("ho_found", nullptr, game->hudScene, info);
                    // Starts 10 inside the left edge of the cell: a centre of 512 and a width of
                    // 168 give 438.
                    if (info->strikeParticle != nullptr)
                        info->strikeParticle->setEmitterPosition(owner->x - owner->cellW / 2.0f + 10.0f, owner->y);
                }
            }
        }
        for (HoParticleSystemInstance* instance : info->dissolve) {
            if (instance == nullptr)
                continue;
            // The emitters ride on the dissolve edge at mid-height, with their extent tied to the
            // box.
            instance->setEmitterPosition(x1 + pictureInfo->flyProgress, (y1 + y2) / 2.0f);
            instance->setLimits(instance->limitX(), (x2 - x1) / 2.0f);
            // The scale grows with the root of the height: 80 gives 3.5 * sqrt(16) = 14.
            instance->setScale(3.5f * std::sqrt(std::max(0.0f, 0.2f * (y2 - y1))));
        }
    }
}

// ---- drawing ----

void HoSceneHo::drawItemList()
{
    if (holdsNumber(disableItems, 1.0f))
        return;
    // The panel shows no names, but the found particles still follow the
    // strike-outs, from the silhouettes' places.
    if (silhouetteMode)
        drawSilhouettes();
    // Cleared before the font test, so the flags are reset even when no text can be drawn.
    for (HoSceneHOItem* object : objects)
        object->shownInList = false;
    KTextFace* face = listFont();
    if (face == nullptr)
        return;
    HoEngine* core = HoEngine::current();
    const bool riddle = isRiddle();
    // Blocking suppresses the names and the strike line, but the particles further down still get
    // their positions.
    const bool blocked = isNonZeroNumber(blockListRender);
    const int encoding = face->getDefaultEncoding();
    const float foundGrey = configNumber("hud.ho.found_alpha", 0.5f);
    const float strikeOffsetY = configNumber("hud.ho.strikeout_offset_y", 0.0f);

    for (int32_t e = 0; e < elements.count(); ++e) {
        ESceneElement* element = elements[e];
        HoSceneHOItem* owner = ownerOf(element);
        if (owner == nullptr || owner->index >= slots)
            continue;
        HoSceneElementHoInfo* info = element->hoInfo;
        const std::string text = listText(owner);
        const float width = textWidth(face, text.c_str());
        const float tx = static_cast<float>(roundToInt(owner->x - width / 2.0f));
        const float ty = owner->y - 10.0f;

        // A riddle is one centred block of text per object, drawn for its first instance only. It
        // skips the strike-out completely.
        if (riddle && !silhouetteMode) {
            if (owner->instanceCount() == 0 || owner->elements[0] != element)
                continue;
            KTextFace* riddleFace =
                core != nullptr
                    ? core->getFont(configInteger("hud.ho_riddle.inventory_font", configInteger("hud.ho.inventory_font", 0)))
                    : nullptr;
            if (riddleFace == nullptr || core == nullptr)
                continue;
            // With the defaults the block spans 512 - 300 to 512 + 300, at y = 711 - 30 = 681. The
            // scripted left edge replaces only the left side.
            const float centreX = configNumber("hud.inventory_ho.x", 512.0f);
            const float centreY = configNumber("hud.inventory_ho.y", 711.0f);
            float dx = 0.0f, dy = 0.0f, left = 0.0f;
            if (!numberOf(this, "#e_inventory_ho_dx", dx))
                dx = configNumber("hud.inventory_ho.dx", 300.0f);
            if (!numberOf(this, "#e_inventory_ho_dy", dy))
                dy = configNumber("hud.inventory_ho.dy", 30.0f);
            if (!numberOf(this, "#e_inventory_ho_x", left))
                left = centreX - dx;
            float colour[4] = {1.0f, 1.0f, 1.0f, 1.0f};
            instanceColour(owner, element, false, colour);
            KConvertedText converted = encodeTextPrefix(text.c_str(), kConversionAllCharacters,
                                                        riddleFace->getDefaultEncoding());
            core->drawTextBlockCentered(riddleFace, converted.data(), -1, left, centreX + dx, centreY - dy, kNoOutline,
                                        colour, 0.0f, 0);
            continue;
        }

        KConvertedText converted = encodeTextPrefix(text.c_str(), kConversionAllCharacters, encoding);
        // The same choice as in updateStrikeLimits(), so a name with several instances is drawn
        // once.
        if (!silhouetteMode && !owner->shownInList &&
            (owner->takenCount == 0 || info->foundOrder == owner->takenCount)) {
            if (owner->alpha > 0.0f && !blocked && core != nullptr) {
                float colour[4] = {1.0f, 1.0f, 1.0f, owner->alpha};
                instanceColour(owner, element, true, colour);
                // A single object in an inventory scene is centred across the whole background
                // rather than in a list cell.
                if (isInventory && objects.count() == 1 && listBackground != nullptr) {
                    const float bx = listBackground->absolute.x.numberOr(0.0f);
                    const float bw = listBackground->absolute.width.numberOr(0.0f);
                    core->drawTextBlockCentered(face, converted.data(), -1, bx - bw / 2.0f, bx + bw / 2.0f,
                                                listBackground->absolute.y.numberOr(0.0f), kNoOutline, colour, 0.0f,
                                                0);
                } else {
                    core->drawTextOutlined(face, converted.data(), 0, tx, ty, kNoOutline, colour);
                }
            }
            // Set even if alpha or blocking kept the text from being drawn, so no later instance
            // draws it instead.
            owner->shownInList = true;
        }

        const float full = width + 20.0f;
        // A negative width means the strike is complete, as updateStrikeLimits() leaves it.
        const float strike = info->strikeWidth < 0.0f ? full : info->strikeWidth;
        // Follows the front of the strike: for a full width of 200 around 512, a strike of 50 puts
        // the emitter at 462. This comes before the next test because silhouette mode needs it
        // too.
        if (info->strikeParticle != nullptr)
            info->strikeParticle->setEmitterPosition(owner->x - full / 2.0f + strike, owner->y);
        // Only the instance found last strikes the name, so an object with several instances stays
        // unstruck until all are found.
        if (silhouetteMode || info->foundOrder != owner->instanceCount() || strike <= 0.0f || blocked ||
            core == nullptr)
            continue;
        const int32_t characters = encoding <= kTextEncodingUtf32 ? countCharacters(converted.data(), encoding) : 0;
        // Turns the strike into a number of characters, less the 10 of lead-in: with 12 characters
        // over 180, a strike of 100 gives 90 * 12 / 180 = 6. Below 10 the result is negative and
        // above the text it is too large, hence the clamp.
        int32_t shown = width > 0.0f ? static_cast<int32_t>((strike - 10.0f) * static_cast<float>(characters) / width)
                                     : characters;
        shown = std::clamp(shown, 0, characters);
        KConvertedText prefix = encodeTextPrefix(text.c_str(), shown, encoding);
        // The configured value is used as the grey level; the alpha stays 1 so that the prefix
        // covers the coloured name beneath it.
        const float grey[4] = {foundGrey, foundGrey, foundGrey, 1.0f};
        core->drawTextOutlined(face, prefix.data(), 0, tx, ty, kNoOutline, grey);

        HoContent* game = content();
        HoTexture* line = game != nullptr && game->hudScene != nullptr ? game->hudScene->getElementTexture("ho_strikeout")
                                                                         : nullptr;
        KGraphic* surface = line != nullptr ? line->surface() : nullptr;
        // Without the line texture the greyed prefix alone shows the strike.
        if (surface == nullptr)
            continue;
        // The line is blitted directly, so the batched text has to go out first for the line to
        // land on top.
        core->flushBatch();
        surface->setBlitColor(1.0f, 1.0f, 1.0f, 1.0f);
        surface->setBlendingFactors(4, 5);
        const float top = ty + strikeOffsetY;
        // The whole texture is stretched to the current strike width, so the line lengthens to the
        // right from the start of the text.
        line->stretchAlphaRectFx(0.0f, 0.0f, line->width(), line->height(), tx, top, tx + strike, top + line->height(),
                                 1.0f, 0.0f);
    }
}
