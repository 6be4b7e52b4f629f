/*
 * Steps, draws and keeps the state of one item of the inventory bar. Collecting an item sets its
 * counters and hands it to the content for the strip; unpicking or using it takes it out again.
 * Loading the pictures marks them wanted, and the next update builds the frame figures and takes
 * the references that release gives back. Each update reads the strip index, the scroll and the
 * click state and turns them into the box, fade, growth and hit corner, from which drawing then
 * works. Scripts reach the same counters and positions through value fields found by interned
 * name.
 */
#include "Content/HoInventoryItem.h"

#include <algorithm>
#include <cmath>
#include <string>

#include "Content/HoContent.h"
#include "Engine/System/KSystem.h"
#include "Engine/Text/KTextFace.h"
#include "Framework/HoConfiguration.h"
#include "Framework/HoEngine.h"
#include "Framework/HoResourceManager.h"
#include "Framework/HoStringTable.h"
#include "Framework/HoTexture.h"
#include "Framework/KVector2.h"
#include "Framework/ScreenMetrics.h"
#include "Scenes/ESceneElement.h"
#include "Scenes/ESceneGroup.h"
#include "Scenes/HoFigure.h"
#include "Scenes/HoParticleSystemInstance.h"
#include "Scenes/HoParticleSystemInstancePool.h"
#include "Scenes/HoScene.h"
#include "Scenes/HoSceneImage.h"
#include "Script/HoScriptCommand.h"
#include "Script/HoScriptFunction.h"
#include "Script/HoScriptSceneModel.h"

namespace {

// Passes a null content on as null, as configOf and managerOf do after it, so an item without a
// content can still update: its settings become the fallback numbers and the resource steps are
// skipped.
HoEngine* coreOf(const HoContent* content)
{
    return content != nullptr ? content->core() : nullptr;
}

HoConfiguration* configOf(const HoContent* content)
{
    HoEngine* core = coreOf(content);
    return core != nullptr ? core->getGameConfig() : nullptr;
}

// Configuration values are read at each use: scripts and option screens may
// change them while the game runs.
float setting(const HoContent* content, const char* key, float fallback)
{
    HoConfiguration* config = configOf(content);
    return config != nullptr ? config->getNumber(key, fallback) : fallback;
}

int32_t integerSetting(const HoContent* content, const char* key, int32_t fallback)
{
    HoConfiguration* config = configOf(content);
    return config != nullptr ? config->getInteger(key, fallback) : fallback;
}

// Moves `value` toward `target` by at most `step` without passing it.
float approach(float value, float target, float step)
{
    // The last step is cut short so that the value lands exactly on the target: 10 toward 12 by 3
    // gives 12, not 13. Later tests compare positions for equality and rely on this.
    if (value < target)
        return std::min(value + step, target);
    if (value > target)
        return std::max(value - step, target);
    return value;
}

// The script function a value holds, when it holds one that can run.
HoScriptFunction* runnable(const EValue& value)
{
    // The type is tested before the payload is read, since only a vtFunction value holds a
    // function object there.
    if (value.type != vtFunction)
        return nullptr;
    auto* function = static_cast<HoScriptFunction*>(value.payload.object);
    return function != nullptr && (function->body != nullptr || function->nativeCallback != nullptr) ? function
                                                                                                    : nullptr;
}

// Runs a function with one argument bound to its first declared parameter
// (a native callback is called without it).
void callWith(HoScriptFunction* function, const EValue& argument)
{
    if (function == nullptr)
        return;
    // A function with a script body takes the argument even when it also has a native callback;
    // the callback path is for functions without a body.
    if (function->body != nullptr)
        function->callWithArgument(&argument);
    else
        function->call(false);
}

// One of the system scene's inventory events, when it can run.
HoScriptFunction* runnable(HoScriptFunction* function)
{
    return function != nullptr && (function->body != nullptr || function->nativeCallback != nullptr) ? function
                                                                                                    : nullptr;
}

// The item's picture paths: "data/<content>/<inventory folder><item><suffix>.png"
// (the suffix "_%.2d" of a piece number, "_s%.2d" of a plus item's state).
std::string picturePath(const HoContent* content, const char* itemName, const char* suffix)
{
    HoConfiguration* config = configOf(content);
    const char* folder = config != nullptr ? config->getString("scenes.paths.inventory", "data/interface/inventory/")
                                           : "data/interface/inventory/";
    std::string path = "data/";
    path += content != nullptr && content->name() != nullptr ? content->name() : "";
    path += "/";
    path += folder != nullptr ? folder : "";
    path += itemName != nullptr ? itemName : "";
    path += suffix;
    path += ".png";
    return path;
}

std::string picturePath(const HoContent* content, const char* itemName, int32_t piece)
{
    // Piece numbers start at 1, and 0 or less stands for the item's own picture with no suffix.
    // Piece 3 gives "_03", piece 12 gives "_12".
    char suffix[16] = "";
    if (piece > 0)
        std::snprintf(suffix, sizeof suffix, "_%.2d", static_cast<int>(piece));
    return picturePath(content, itemName, suffix);
}

HoResourceManager* managerOf(const HoContent* content)
{
    HoEngine* core = coreOf(content);
    return core != nullptr ? core->getResourceManager() : nullptr;
}

// Draws a picture over the box of half size (halfWidth, halfHeight) around
// (cx, cy): white tint, source-alpha blending, the given opacity.
void drawPicture(HoTexture* picture, float cx, float cy, float halfWidth, float halfHeight, float opacity)
{
    // A missing piece picture or one whose surface is not there draws nothing, so callers need not
    // check.
    if (picture == nullptr || picture->surface() == nullptr)
        return;
    const float w = picture->width();
    const float h = picture->height();
    // The source corners are in picture pixels and run in the same order as the destination
    // corners: top left, top right, bottom right, bottom left. Changing the order of one array
    // alone would turn or mirror the picture.
    const KVector2 source[4] = {{0.0f, 0.0f}, {w, 0.0f}, {w, h}, {0.0f, h}};
    const KVector2 destination[4] = {{cx - halfWidth, cy - halfHeight},
                                     {cx + halfWidth, cy - halfHeight},
                                     {cx + halfWidth, cy + halfHeight},
                                     {cx - halfWidth, cy + halfHeight}};
    HoSceneImage::drawTextureQuad(picture, kTextureBlendNormal, 1.0f, 1.0f, 1.0f, opacity, source, destination);
}

void flushBatch(HoEngine* core)
{
    if (core != nullptr)
        core->flushBatch();
}

} // namespace

HoInventoryItem::HoInventoryItem()
{
    // The index reads -1 until an update writes the slot position over it.
    indexValue.setNumber(-1.0f);
    pickedValue.setNumber(0.0f);
    usedValue.setNumber(0.0f);
    countValue.setNumber(0.0f);
    maxCountValue.setNumber(0.0f);
    totalCountValue.setNumber(0.0f);
    hoverPointerValue.setNumber(4.0f);
    // Until an update places it, an item counts as inside the visible window.
    visibility = 1.0f;
}

// The delegated constructor sets the default values first. The update comes last because it needs
// the content: with it the box, the visibility and the values for scripts are in place as soon as
// the item exists.
HoInventoryItem::HoInventoryItem(HoContent* owner, const char* itemName, int32_t itemKind) : HoInventoryItem()
{
    kind = itemKind;
    content = owner;
    name = itemName;
    nameValue.setText(itemName);
    hoverPointerValue.setNumber(setting(owner, "hud.inventory.item.hover_pointer", 4.0f));
    update();
}

HoInventoryItem::~HoInventoryItem()
{
    // The qualified call runs this class's release, which does nothing when no frame was built, so
    // an item already released by markUsed can be destroyed without giving its references back
    // twice.
    HoInventoryItem::release();
    if (hoverEffect != nullptr && content != nullptr)
        content->particlePool().giveBack(hoverEffect);
    hoverEffect = nullptr;
}

// ---- pictures and frame ----

int32_t HoInventoryItem::pieceCount() const
{
    // The total comes from a value that scripts can reach, so it is limited here to the size of
    // the piece arrays. The loops over pieces count on this bound.
    return std::clamp(getTotalCount(), 0, kMaxPieces);
}

// Only looks the textures up; createFrameScene takes the references at the next update. The
// picture pointers must stay unchanged while frameReady is set, or release would give back other
// textures than were retained.
void HoInventoryItem::loadPictures()
{
    picturesLoaded = 1;
    if (content == nullptr)
        return;
    startHoverEffect();

    HoEngine* core = coreOf(content);
    if (core == nullptr)
        return;
    // The item's own picture is piece 0. Pieces are numbered from 1 but stored from 0, so piece 3
    // lies in piecePictures[2].
    picture = core->getTexture(internName(picturePath(content, name, 0).c_str()));
    if (complex)
        for (int32_t piece = 1; piece <= pieceCount(); ++piece)
            piecePictures[piece - 1] = core->getTexture(internName(picturePath(content, name, piece).c_str()));
}

void HoInventoryItem::startHoverEffect()
{
    if (content == nullptr)
        return;
    // The effect is started once, and only when the particles scene has an "inventory_hover"
    // element. It starts at (0, 0) and is moved to the centre of the box just below; a later call
    // only moves it.
    if (hoverEffect == nullptr && content->particlesScene != nullptr &&
        content->particlesScene->findElement("inventory_hover") != nullptr)
        hoverEffect = content->startParticlesByName("inventory_hover", this, true, content->hudScene, 0.0f, 0.0f,
                                                    false);
    if (hoverEffect != nullptr)
        hoverEffect->setEmitterPosition(x + width / 2.0f, y + height / 2.0f);
}

void HoInventoryItem::createFrameScene()
{
    // Release clears frameReady, so an update after a release builds the frame again.
    if (frameReady)
        return;
    // The references are what load the pictures; release gives them back,
    // so they are taken once per frame build, found frame scene or not.
    if (HoResourceManager* manager = managerOf(content)) {
        manager->retain(picture);
        for (HoTexture* piece : piecePictures)
            manager->retain(piece);
    }
    // Set before the scene is looked up: an item without a frame scene does not try again at each
    // update, and release still gives its picture references back.
    frameReady = 1;

    frameScene = content != nullptr ? content->findScene("inventory_frame") : nullptr;
    if (frameScene == nullptr)
        return;
    frameRoot = frameScene->findElement("ROOT");
    if (frameRoot == nullptr)
        return;
    frameScene->lockResources();

    // Either figure may be null when its group is missing; drawing then leaves that part out.
    backFigure = buildFrameFigure(frameScene, frameRoot, "back");
    countFigure = buildFrameFigure(frameScene, frameRoot, "count");
}

// Copies a group of the frame scene into a figure tree scaled to the item's box. The caller owns
// the result, and release deletes it. Null when the scene, the group or the ROOT element is
// missing.
HoFigure* HoInventoryItem::buildFrameFigure(HoScene* scene, ESceneElement* root, const char* groupName) const
{
    ESceneGroup* group = scene != nullptr ? scene->findGroup(groupName) : nullptr;
    if (group == nullptr || root == nullptr)
        return nullptr;
    const float rootWidth = root->baseWidth * root->sx.numberOr(0.0f);
    const float rootHeight = root->baseHeight * root->sy.numberOr(0.0f);
    const float rootX = root->x.numberOr(0.0f);
    const float rootY = root->y.numberOr(0.0f);
    // The ROOT box maps onto the item's box.
    const float fx = rootWidth != 0.0f ? width / rootWidth : 0.0f;
    // A ROOT 110 wide and an item box 55 wide give a factor of 0.5, so a child 20 to the right of
    // ROOT lands 10 to the right of the figure's origin. A ROOT of zero size gives a factor of 0
    // instead of a division by zero.
    const float fy = rootHeight != 0.0f ? height / rootHeight : 0.0f;
    auto* figure = new HoFigure(scene, nullptr, nullptr);
    figure->setWidth(width);
    figure->setHeight(height);
    for (ESceneElement* element : group->members) {
        // Only elements without a parent become direct children of the figure.
        if (element == nullptr || element->parent != nullptr)
            continue;
        auto* child = new HoFigure(scene, element, figure);
        figure->addChild(child);
        child->setX((element->x.numberOr(0.0f) - rootX) * fx);
        child->setY((element->y.numberOr(0.0f) - rootY) * fy);
        child->setWidth(element->baseWidth * element->sx.numberOr(0.0f) * fx);
        child->setHeight(element->baseHeight * element->sy.numberOr(0.0f) * fy);
    }
    return figure;
}

std::string HoInventoryItem::picturePathWith(const char* suffix) const
{
    return picturePath(content, name, suffix);
}

void HoInventoryItem::release()
{
    if (!frameReady)
        return;
    if (HoResourceManager* manager = managerOf(content)) {
        manager->release(picture);
        for (HoTexture* piece : piecePictures)
            manager->release(piece);
    }
    // Every item builds its figures from the one frame scene, whose locks
    // are not counted: while another item still shows the frame, the scene
    // stays locked (and is locked again once this item's figures, which
    // unlock their elements, are gone).
    const bool locked = frameScene != nullptr && frameRoot != nullptr;
    // Asked while frameScene is still set, because the search compares the other items' scenes
    // with it.
    const bool shared = locked && isFrameHeldByOthers();
    delete backFigure;
    delete countFigure;
    if (locked) {
        if (shared)
            frameScene->lockResources();
        else
            frameScene->unlockResources();
    }
    backFigure = nullptr;
    countFigure = nullptr;
    frameScene = nullptr;
    frameRoot = nullptr;
    frameReady = 0;
}

// An item locks the scene only after it has found ROOT, so another item counts as a holder only
// with its frame built, the same scene and a ROOT.
bool HoInventoryItem::isFrameHeldByOthers() const
{
    if (content == nullptr)
        return false;
    for (HoInventoryItem* other : content->inventoryItems)
        if (other != nullptr && other != this && other->frameReady && other->frameScene == frameScene &&
            other->frameRoot != nullptr)
            return true;
    return false;
}

void HoInventoryItem::collectAssets(EArray<const char*>& assets)
{
    auto add = [&](int32_t piece) {
        // Interned paths with the same text are the same pointer, so the search by pointer below
        // finds duplicates that other items have already added.
        const char* path = internName(picturePath(content, name, piece).c_str());
        if (assets.indexOf(path) < 0)
            assets.append(path);
    };
    add(0);
    if (complex)
        for (int32_t piece = 1; piece <= pieceCount(); ++piece)
            add(piece);
}

// ---- the tick ----

void HoInventoryItem::runHoverCallbacks()
{
    if (content == nullptr)
        return;
    const EValue self = EValue::makeObject(this, vtInventoryItem);
    // The first update under the pointer runs "on_hover" and the following ones run "on_hovering".
    // When the pointer leaves while the content waits, hovered stays set: "on_mouse_out" runs once
    // the waiting ends, or not at all if the pointer is back by then, and "on_hover" is not
    // repeated.
    if (content->clickState().hoveredItem() == this) {
        if (hovered) {
            callWith(runnable(onHoveringValue), self);
            return;
        }
        hovered = 1;
        if (HoScriptFunction* onHover = runnable(onHoverValue)) {
            callWith(onHover, self);
            content->pointer().endItemTooltip();
        }
    } else if (hovered && !content->waiting) {
        hovered = 0;
        callWith(runnable(onMouseOutValue), self);
    }
}

void HoInventoryItem::update()
{
    if (picturesLoaded && !frameReady)
        createFrameScene();
    // Runs before the settings, the strip and the scroll are read, so whatever a callback changes
    // there already counts in this update.
    runHoverCallbacks();

    const float w = setting(content, "hud.inventory.w", 76.0f);
    const float h = setting(content, "hud.inventory.h", 76.0f);
    const float dx = setting(content, "hud.inventory.dx", 76.0f);
    const float b1 = setting(content, "hud.inventory.bound1", 10.0f);
    const float b2 = setting(content, "hud.inventory.bound2", 11.0f);
    const float centrePick = setting(content, "hud.inventory.center_pick", 0.0f);
    const int32_t vis = integerSetting(content, "hud.inventory.visible_items", 8);
    const int32_t wob = integerSetting(content, "hud.inventory.wooble", 0);
    const float wi = setting(content, "hud.inventory.wooble_intensity", 10.0f);
    const float us = setting(content, "hud.inventory.upscale_speed", 3.0f);

    ESceneElement* background = content != nullptr ? content->inventoryBar().background() : nullptr;
    float left = 0.0f;
    float top = 0.0f;
    if (background != nullptr) {
        // The background's absolute position is its centre, so half its size is taken off to get
        // the corner. This corner moves with the background, while stripLeft and stripTop keep the
        // one taken at set-up.
        left = background->absolute.x.numberOr(0.0f) - background->absolute.width.numberOr(0.0f) / 2.0f;
        top = background->absolute.y.numberOr(0.0f) - background->absolute.height.numberOr(0.0f) / 2.0f;
    }
    const float scroll = content != nullptr ? content->inventoryBar().scroll().position() : 0.0f;
    const int32_t firstVisible = content != nullptr ? content->inventoryBar().scroll().target() : 0;
    const float stripLeft = content != nullptr ? content->inventoryBar().stripLeft() : 0.0f;
    const float stripTop = content != nullptr ? content->inventoryBar().stripTop() : 0.0f;
    const int32_t stripSize = content != nullptr ? content->inventoryBar().strip().count() : 0;
    HoInventoryItem* hoveredOne = content != nullptr ? content->clickState().hoveredItem() : nullptr;
    const bool overStrip = content != nullptr && content->clickState().pointerOverStrip();

    // The animated strip position.
    slotPosition = approach(slotPosition, static_cast<float>(stripIndex), 0.04f);
    // At 0.04 an update, a move by one slot takes about 25 updates. Scripts read this animated
    // position as "index", so it can be a fraction such as 2.5 while stripIndex is already 3.
    indexValue.setNumber(slotPosition);
    // The place within the visible window: slot 5 with the scroll at 3 gives 2. It is a fraction
    // while the item or the window moves.
    const float f = slotPosition - scroll;

    // The box.
    y = top + b1;
    // With the default settings the box is 76 - 10 - 11 = 55 on each side.
    width = w - b1 - b2;
    height = h - b1 - b2;
    // The hit corner uses the whole strip index and the scroll's target, not the animated values,
    // so the pointer meets the item at its final slot while the picture still travels there. The
    // centred layout below replaces hitLeft with the drawn x.
    hitLeft = static_cast<float>(stripIndex - firstVisible) * dx + stripLeft + b1;
    hitTop = stripTop + b1;

    // The neighbours make way for the hovered item.
    const float wobbleStep = us * 0.1f;
    if (wob == 1) {
        // Items to the right of the hovered one move right up to the wobble intensity, the others
        // move left by as much. With the defaults a step is 0.3, so the full 10 takes 34 updates.
        // wobbleSide remembers the direction, so that the way back stops at 0.
        if (hoveredOne != nullptr && overStrip && hoveredOne != this) {
            if (slotPosition > static_cast<float>(hoveredOne->stripIndex)) {
                wobble = std::min(wi, wobble + wobbleStep);
                wobbleSide = 1;
            } else {
                wobbleSide = 0;
                wobble = std::max(-std::fabs(wi), wobble - wobbleStep);
            }
        } else if (wobbleSide == 1) {
            wobble = std::max(0.0f, wobble - wobbleStep);
        } else {
            wobble = std::min(0.0f, wobble + wobbleStep);
        }
    }

    // The horizontal place.
    const float slot = f * dx + left + b1 + wobble;
    // Without centring, or with more items than the window shows, each item simply sits on its
    // slot.
    if (centrePick == 0.0f || stripSize > vis) {
        x = slot;
    } else if (stripSize == vis) {
        // The strip has just filled the window, so the items pass from the centred layout to the
        // slots. They drift left by at most 3 an update, and one already left of its slot jumps
        // onto it. The item in the last slot is placed there at once.
        x = f == static_cast<float>(vis - 1) ? slot : std::max(x - 3.0f, slot);
    } else {
        const float middle = background != nullptr ? background->x.numberOr(0.0f) : 0.0f;
        if (stripSize == 1) {
            x = middle - width / 2.0f + b2 + wobble;
        } else {
            // Spreads the items around the background's centre. With the defaults half a place is
            // 27.5 + 11 = 38.5, so three items start at -115.5, -39.5 and 36.5 from the centre.
            const float rest = static_cast<float>(stripIndex) * dx + middle -
                               static_cast<float>(stripSize) * (width / 2.0f + b2) + wobble;
            // A change of the strip slides each item by half its width. After a removal at index
            // 1, item 0 moves right and the items from index 1 on move left to close the gap. With
            // no removal the index is -1, so every item moves left to make room for a new one.
            if (slideStart) {
                slideStart = 0;
                const int32_t removed = content != nullptr ? content->inventoryBar().removedIndex() : -1;
                slideFrom = x;
                slideTo = stripIndex >= removed ? x - width / 2.0f : x + width / 2.0f;
                slideDistance = slideTo - slideFrom;
            }
            // The slide runs 3 an update until at most 3 are left, then the item snaps to its
            // computed place. With a width of 55 the way is 27.5, which takes 9 steps and the
            // snap.
            if (slideDistance != 0.0f && !noSlide && std::fabs(slideTo - x) > 3.0f) {
                x = approach(x, slideTo, 3.0f);
            } else {
                // A slideDistance other than 0 means a slide has just ended. The gap is closed
                // only then, since an item at rest passes here at each update and would otherwise
                // wipe the index of a new removal.
                if (slideDistance != 0.0f && content != nullptr)
                    content->inventoryBar().closeRemovedGap();
                slideDistance = 0.0f;
                x = rest;
            }
        }
        hitLeft = x;
    }

    // The fade at the ends of the visible window.
    const float last = static_cast<float>(vis - 1);
    // The fade takes half a slot beyond either end. With 8 visible slots, a place of -0.25 or 7.25
    // gives 0.5, and -0.5 or 7.5 gives 0.
    if (f >= 0.0f && f <= last)
        visibility = 1.0f;
    else if (f >= -0.5f && f < 0.0f)
        visibility = (f + 0.5f) * 2.0f;
    else if (f > last && f <= static_cast<float>(vis) - 0.5f)
        visibility = (static_cast<float>(vis) - 0.5f - f) * 2.0f;
    else
        visibility = 0.0f;

    // Growth under the pointer.
    const float growStep = us * 0.01f;
    // The hovered test comes first, so an item that is both hovered and carried grows and does not
    // pulse. With the defaults growth rises by 0.03 an update and passes the effect's limit of 0.5
    // at the 17th.
    if (hoveredOne == this) {
        upscale = std::min(1.0f, upscale + growStep);
        hoverEffectOn = upscale >= setting(content, "hud.inventory.upscale_ps_factor", 0.5f) ? 1 : 0;
    } else if (content != nullptr && content->clickState().takenItem() == this) {
        // The carried item pulses: it grows to 1, jumps to its smallest size
        // and grows again.
        upscale = std::min(1.0f, upscale + setting(content, "hud.inventory.taken_upscale_speed", 1.0f) * 0.01f);
        // From -1 back to 1 at 0.01 an update, one pulse lasts about 200 updates at the default
        // speed.
        if (upscale >= 1.0f)
            upscale = -1.0f;
    } else {
        hoverEffectOn = 0;
        if (wob != 1) {
            // A negative growth (an item just put back) goes straight to 0.
            upscale = std::max(0.0f, upscale - growStep);
        } else if (overStrip && hoveredOne != nullptr) {
            // The hovered item's neighbours shrink; the others only grow
            // back from a negative growth and keep a positive one.
            const bool neighbour = slotPosition == hoveredOne->slotPosition + 1.0f ||
                                   slotPosition == hoveredOne->slotPosition - 1.0f;
            // The equality holds once both items have come to rest on their slots, one apart. The
            // shrinking stops at -0.6, which with a growth factor of 1 draws the neighbour at 0.4
            // of its size.
            if (neighbour)
                upscale = std::max(-0.6f, upscale - growStep);
            else if (upscale < 0.0f)
                upscale = std::min(0.0f, upscale + growStep);
        } else {
            upscale = approach(upscale, 0.0f, growStep);
        }
    }

    // The hover effect follows the item.
    if (hoverEffect != nullptr) {
        hoverEffect->setEmitterPosition(x + width / 2.0f, y + height / 2.0f);
        hoverEffect->step(hoverEffectOn ? 2 : 1);
    }

    // What the scripts read.
    xValue.setNumber(x + width / 2.0f);
    // Measured from the bottom of the screen and not from y, so scripts read the same height while
    // the bar slides.
    yValue.setNumber(screenMetrics.screenHeight - h / 2.0f);
}

// ---- drawing ----

void HoInventoryItem::draw(float growth)
{
    HoEngine* core = coreOf(content);
    ESceneElement* background = content != nullptr ? content->inventoryBar().background() : nullptr;
    // The scale around the box centre: growth 0.2 with upscale 1 gives 1.2, so a box 55 wide is
    // drawn 66 wide.
    const float s = upscale * growth + 1.0f;
    // The background's alpha is a factor, so the items fade together with the bar. Without a
    // background only the item's own fade and alpha count.
    const float opacity = visibility * alpha * (background != nullptr ? background->alpha.numberOr(0.0f) : 1.0f);
    const float cx = x + width / 2.0f;
    const float cy = y + height / 2.0f;

    if (backFigure != nullptr) {
        backFigure->setScaleX(std::max(s, 0.0f));
        backFigure->setScaleY(std::max(s, 0.0f));
        backFigure->setX(cx);
        backFigure->setY(cy);
        backFigure->render(opacity);
        // Flushing here puts out what the back figure queued before the pictures that belong on
        // top of it.
        flushBatch(core);
    }

    const float halfWidth = width / 2.0f * s;
    const float halfHeight = height / 2.0f * s;
    drawPicture(picture, cx, cy, halfWidth, halfHeight, opacity);
    if (complex)
        for (int32_t i = 0; i < kMaxPieces; ++i)
            if (piecePicked[i])
                drawPicture(piecePictures[i], cx, cy, halfWidth, halfHeight, opacity);

    // Totals are whole numbers held as floats; 1.5 lies between a single item, which shows no
    // count, and two or more.
    if (totalCountValue.numberOr(0.0f) > 1.5f && countFigure != nullptr) {
        int32_t halfLine = 0;
        if (core != nullptr)
            if (KTextFace* font = core->getFont(integerSetting(content, "hud.inventory.font", 0)))
                halfLine = font->getHeight() / 2;
        // The count stays at the lower right corner of the box and is not scaled, so it keeps its
        // size and place while the picture grows.
        countFigure->setX(x + width - 3.0f + setting(content, "hud.inventory.num.counter.x", 0.0f));
        countFigure->setY(y + height - 23.0f + static_cast<float>(halfLine) +
                          setting(content, "hud.inventory.num.counter.y", 0.0f));
        countFigure->render(opacity);
        flushBatch(core);
    }
}

// ---- arrival and departure ----

void HoInventoryItem::restoreCollectedTotal()
{
    // A hidden-object list entry counts its pieces from its scene.
    if (kind == 2 || getTotalCount() >= 1)
        return;
    if (maxCountValue.isNumber() && maxCountValue.payload.number > 0.0f)
        totalCountValue.setNumber(1.0f);
}

void HoInventoryItem::collect(int32_t count, int32_t piece)
{
    // An item without a total is a single one: with a total and a maximum of 1, the count below
    // can reach 1.
    if (getTotalCount() < 1) {
        totalCountValue.setNumber(1.0f);
        maxCountValue.setNumber(1.0f);
    }
    slideStart = 1;
    pickedValue.setNumber(1.0f);

    const int32_t maxCount = roundToInt(maxCountValue.numberOr(0.0f));
    // Summed in 64 bits: a script may hand any count.
    const int64_t sum = static_cast<int64_t>(getCount()) + count;
    // The count stays between 0 and the maximum: 2 plus 3 with a maximum of 4 gives 4, and 2 minus
    // 5 gives 0.
    countValue.setNumber(static_cast<float>(sum < 0 ? 0 : std::min<int64_t>(sum, maxCount)));

    if (complex) {
        // Piece numbers beyond the pieces an item can have mark nothing.
        if (piece > 0 && piece <= kMaxPieces)
            piecePicked[piece - 1] = 1;
        // A full count marks every piece, also when some arrived without a piece number. Marks
        // beyond the pieces that have pictures draw nothing.
        if (getCount() == roundToInt(maxCountValue.numberOr(0.0f)))
            std::fill(std::begin(piecePicked), std::end(piecePicked), uint8_t{1});
    }

    if (content == nullptr)
        return;
    content->addToInventory(this);

    HoScriptFunction* picked = runnable(content->inventoryFunctions().pickedInventoryItem);
    // Without a function that can run for this event the method ends here, and no tooltip is
    // started either.
    if (picked == nullptr)
        return;
    // The function gets the item's place in the window, not its strip index: slot 9 with the
    // scroll at 3 gives 6.
    callWith(picked, EValue::makeNumber(slotPosition - content->inventoryBar().scroll().position()));

    if (setting(content, "item_tooltip.visible", 0.0f) != 0.0f) {
        content->pointer().startItemTooltip(name, setting(content, "item_tooltip.plane.show_time", 2.0f) * 100.0f);
    }
}

// Takes the item out of the bar and off the pointer, but keeps its count, its piece marks and its
// frame, so it can be collected again. markUsed also releases the frame.
void HoInventoryItem::unpick()
{
    pickedValue.setNumber(0.0f);
    if (content == nullptr)
        return;
    content->inventoryBar().remove(this);
    if (content->clickState().takenItem() == this)
        content->clickState().setTakenItem(nullptr);
}

void HoInventoryItem::markUsed()
{
    usedValue.setNumber(1.0f);
    if (content != nullptr) {
        content->inventoryBar().remove(this);
        if (content->clickState().takenItem() == this)
            content->clickState().setTakenItem(nullptr);
        // Called after the removal, so the function gets the number of items left: 4 when one of 5
        // was used.
        if (HoScriptFunction* onUse = runnable(content->inventoryFunctions().useInventory))
            callWith(onUse, EValue::makeNumber(static_cast<float>(content->inventoryBar().strip().count())));
    }
    // Last, so the frame and the picture references are still held while the script function runs.
    release();
}

// ---- what the scripts read ----

EValue* HoInventoryItem::getProperty(const char* propertyName)
{
    // The keys are interned once, at the first call, and compared by pointer. The name passed in
    // must therefore be interned too; the same text at another address is not found.
    static const struct {
        const char* key;
        EValue HoInventoryItem::*field;
    } fields[] = {
        {internName("name"), &HoInventoryItem::nameValue},
        {internName("picked"), &HoInventoryItem::pickedValue},
        {internName("used"), &HoInventoryItem::usedValue},
        {internName("count"), &HoInventoryItem::countValue},
        {internName("max_count"), &HoInventoryItem::maxCountValue},
        {internName("total_count"), &HoInventoryItem::totalCountValue},
        {internName("index"), &HoInventoryItem::indexValue},
        {internName("x"), &HoInventoryItem::xValue},
        {internName("y"), &HoInventoryItem::yValue},
        {internName("on_hovering"), &HoInventoryItem::onHoveringValue},
        {internName("on_hover"), &HoInventoryItem::onHoverValue},
        {internName("on_mouse_out"), &HoInventoryItem::onMouseOutValue},
        {internName("hover_pointer"), &HoInventoryItem::hoverPointerValue},
    };
    if (propertyName == nullptr)
        return nullptr;
    for (const auto& entry : fields)
        if (entry.key == propertyName)
            return &(this->*entry.field);
    return nullptr;
}

EValue* HoInventoryItem::findValue(const char* valueName)
{
    // A name that was never interned cannot match a key, so the lookup ends without adding it to
    // the table. Built-in fields come before the item's own properties, so a property of the same
    // name stays hidden.
    const char* key = valueName != nullptr ? gameStringTable().findInterned(valueName) : nullptr;
    if (key == nullptr)
        return nullptr;
    if (EValue* field = getProperty(key))
        return field;
    ENamedValue* named = properties.findValue(key, false);
    return named != nullptr ? &named->value : nullptr;
}

int32_t HoInventoryItem::getTotalCount() const
{
    // A value that is not a number counts as 0, here and in the other readers below.
    return roundToInt(totalCountValue.numberOr(0.0f));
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
    return roundToInt(countValue.numberOr(0.0f));
}

// ---- as script values see an item -------------------------------------------

namespace {

// Lets the script side handle an item through an untyped pointer. It holds no state, so one object
// serves all items.
class ItemKind final : public HoScriptObjectKind {
public:
    static HoInventoryItem* of(const void* object)
    {
        // The cast is unchecked: the pointer must be the HoInventoryItem that was put into a
        // vtInventoryItem value, as runHoverCallbacks does.
        return static_cast<HoInventoryItem*>(const_cast<void*>(object));
    }
    EPropertiesArray* properties(void* object) override { return &of(object)->properties; }
    EValue* builtInProperty(void* object, const char* name) override { return of(object)->getProperty(name); }
    EValue* selfValue(void*) override { return nullptr; }
    const char* name(const void* object) override { return of(object)->name; }
    HoScene* sceneOf(const void*) override { return nullptr; }
    void markUsedByScript(void*) override {}
};

ItemKind itemKind;

// Registers the kind while static objects are initialised. The constant exists only to make the
// lambda run, and it stands after itemKind, whose address it hands over.
[[maybe_unused]] const bool itemKindInstalled = [] {
    registerScriptObjectKind(vtInventoryItem, &itemKind);
    return true;
}();

} // namespace
