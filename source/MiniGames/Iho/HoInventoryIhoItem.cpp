/*
 * Runs one entry of the row from its first layout to its disappearance. The entry's size starts
 * from loadPictures, which fits the picture into a slot, and updateHover then scales that size
 * each tick and puts the entry in its place, while draw only shows the result. Found pieces arrive
 * through markPieceFound, and once there are enough of them the entry counts as picked and begins
 * to react to the pointer. Shrinking ends an entry: startShrink arms it, updateHover counts it
 * down, marks the entry used and asks the scene to spread the row again. The two serialize
 * functions carry the found flags across a save, matching pieces by name.
 */
#include "MiniGames/Iho/HoInventoryIhoItem.h"

#include <algorithm>
#include <cmath>
#include <cstdio>
#include <cstring>
#include <string>

#include <pugixml.hpp>

#include "Content/HoContent.h"
#include "Content/HoPickingAnimation.h"
#include "Engine/System/KSystem.h"
#include "Engine/Text/KTextEncoding.h"
#include "Engine/Text/KTextFace.h"
#include "Framework/HoConfiguration.h"
#include "Framework/HoEngine.h"
#include "Framework/HoStringTable.h"
#include "MiniGames/Iho/HoSceneIho.h"
#include "Saves/HoBinarySaveArchive.h"
#include "Saves/HoXmlSaveArchive.h"
#include "Scenes/ESceneElementLinks.h"
#include "Scenes/HoParticleSystemInstance.h"
#include "Scenes/HoRenderable.h"
#include "Scenes/HoScene.h"
#include "Script/HoScriptContext.h"
#include "Script/HoScriptFunction.h"

namespace {

const float kNoOutline[4] = {0.0f, 0.0f, 0.0f, 0.0f};
const float kWhite[4] = {1.0f, 1.0f, 1.0f, 1.0f};

// Falls back when the content, the engine or the configuration is missing, so callers need no
// checks of their own.
float setting(const HoContent* content, const char* key, float fallback)
{
    HoEngine* core = content != nullptr ? content->core() : nullptr;
    HoConfiguration* config = core != nullptr ? core->getGameConfig() : nullptr;
    return config != nullptr ? config->getNumber(key, fallback) : fallback;
}

// Gives "lamp" for "sil_lamp" and "lamp_02" for "iho_lamp_02". Text without an underscore comes
// back whole, and null becomes an empty string, so the result is never null.
const char* afterFirstUnderscore(const char* text)
{
    const char* underscore = text != nullptr ? std::strchr(text, '_') : nullptr;
    return underscore != nullptr ? underscore + 1 : (text != nullptr ? text : "");
}

// A picture, loaded or named by the scene file (a source with a file
// extension).
bool hasPicture(const ESceneElement* element)
{
    return element != nullptr && (element->renderable != nullptr ||
                                  (element->sourceName != nullptr && std::strchr(element->sourceName, '.') != nullptr));
}

} // namespace

HoInventoryIhoItem::HoInventoryIhoItem(HoSceneIho* owner, ESceneElement* element)
{
    kind = kKind;
    scene = owner;
    content = owner != nullptr ? owner->content() : nullptr;
    listElement = element;
    name = gameStringTable().internString(afterFirstUnderscore(element != nullptr ? element->name : nullptr));
    nameValue.setText(name);
    HoEngine* core = content != nullptr ? content->core() : nullptr;
    HoConfiguration* config = core != nullptr ? core->getGameConfig() : nullptr;
    // Without the key the hover pointer value stays as the base class left it.
    if (config != nullptr && config->findValue("hud.inventory.item_aparatus.hover_pointer") != nullptr)
        hoverPointerValue.setNumber(config->getNumber("hud.inventory.item_aparatus.hover_pointer", 4.0f));
    // An index this high fails the visible-slot test in updateHover for any row of up to 1000
    // slots, so the entry cannot be hovered before it gets a real index.
    indexValue.setNumber(1000.0f);
    slotPosition = -1.0f;
    stripIndex = -1;
    upscale = 1.0f;
    alpha = targetAlpha = visibility = 1.0f;
    maxCountValue.setNumber(1.0f);
    pieces.setGrowStep(4);
}

HoInventoryIhoItem::~HoInventoryIhoItem()
{
    // The entry owns the Piece records but not the scene elements they point to.
    for (Piece* piece : pieces)
        delete piece;
    pieces.clear();
}

bool HoInventoryIhoItem::addPiece(ESceneElement* element)
{
    if (element == nullptr)
        return false;
    for (Piece* piece : pieces)
        if (piece->pieceElement == element)
            return false;
    // The total rises before the picture test, so it also counts elements that end up without a
    // Piece. The drawn counter and the completion test use pieces.count() instead.
    totalCountValue.setNumber(totalCountValue.numberOr(0.0f) + 1.0f);
    ESceneElement* shown = nullptr;
    // The suffix keeps its underscore: "iho_lamp_02" looks for "picked_lamp_02". The search runs
    // in the element's own scene, which may be a sub-scene. The element's name must not be null
    // here.
    if (const char* underscore = std::strchr(element->name, '_')) {
        const std::string picked = std::string("picked") + underscore;
        ESceneElement* counterpart = element->scene != nullptr ? element->scene->findElement(picked.c_str()) : nullptr;
        if (hasPicture(counterpart))
            shown = counterpart;
    }
    if (shown == nullptr && hasPicture(element))
        shown = element;
    if (shown != nullptr) {
        auto* piece = new Piece();
        piece->shownElement = shown;
        piece->pieceElement = element;
        // The name is borrowed from the element, so the element has to outlive the piece.
        piece->name = element->name;
        pieces.append(piece);
    }
    return true;
}

// ---- layout ----

void HoInventoryIhoItem::resize(float factor)
{
    // width and height keep the fitted size and only the transform changes, so repeated calls do
    // not build up on each other.
    const float w = width * factor;
    const float h = height * factor;
    transform.width.setNumber(w);
    transform.height.setNumber(h);
    const float bw = listElement != nullptr ? listElement->baseWidth : 0.0f;
    const float bh = listElement != nullptr ? listElement->baseHeight : 0.0f;
    // The scale is the picture's own size over the drawn size: a picture 200 wide drawn 100 wide
    // gets 2. A size of zero, as on the first tick of a spread, gives 0 instead of a division by
    // zero.
    transform.scaleX.setNumber(w != 0.0f ? bw / w : 0.0f);
    transform.scaleY.setNumber(h != 0.0f ? bh / h : 0.0f);
}

void HoInventoryIhoItem::loadPictures()
{
    // Set before the check below, so an entry with no scene or list element also counts as loaded.
    picturesLoaded = 1;
    if (scene == nullptr || listElement == nullptr)
        return;
    picture = listElement->renderable != nullptr ? listElement->renderable->getTexture() : nullptr;
    const float sw = scene->slotW;
    const float sh = scene->slotH;
    const float m = scene->padding;
    const float bw = listElement->baseWidth;
    const float bh = listElement->baseHeight;
    if (bw > 0.0f && bh > 0.0f) {
        // The tighter side decides and the aspect ratio is kept. With a 100x80 slot and padding
        // 10, a 200x50 picture becomes 80x20, limited by width, and a 50x100 picture becomes
        // 30x60, limited by height.
        if ((sw - 2.0f * m) / bw > (sh - 2.0f * m) / bh) {
            height = sh - 2.0f * m;
            width = bw * (sh - 2.0f * m) / bh;
        } else {
            width = sw - 2.0f * m;
            height = (sw - 2.0f * m) / bw * bh;
        }
    }
    // Growth may use up the padding but stops at the slot's edge: the 80x20 picture in a 100x80
    // slot may grow by min(1.25, 4) = 1.25.
    maxUpscale = width > 0.0f && height > 0.0f ? std::min(sw / width, sh / height) : 1.0f;
    x = sw / 2.0f;
    y = sh / 2.0f;
    transform.angle.setNumber(listElement->angle.numberOr(0.0f));
    resize(1.0f);
    const float index = indexValue.numberOr(0.0f);
    // A first position taken from the index. updateHover replaces it on the first tick that gets
    // past its shrink branch.
    transform.x.setNumber((index - static_cast<float>(scene->scrollBase)) * sw * 0.5f + scene->listX);
    transform.y.setNumber(sh * 0.5f + scene->listY);
    transform.pivotX.setNumber(0.5f);
    transform.pivotY.setNumber(0.5f);
    hitLeft = transform.x.numberOr(0.0f) - width / 2.0f;
    hitTop = transform.y.numberOr(0.0f) - height / 2.0f;
}

void HoInventoryIhoItem::applyTransform(ESceneElement* element) const
{
    if (element == nullptr)
        return;
    // The element is hidden because the entry draws the picture itself through drawElement.
    element->setVisible(false);
    element->takeTransformNumbers(transform);
}

void HoInventoryIhoItem::updateHover(float a, float b, bool pointerAllowed)
{
    if (isUsed() || scene == nullptr)
        return;
    // Tried again on each tick until the effect exists, and skipped while the particle scene has
    // no "iho_hover" element.
    if (hoverEffect == nullptr && content != nullptr && content->particlesScene != nullptr &&
        content->particlesScene->findElement("iho_hover") != nullptr)
        hoverEffect = content->startParticlesByName("iho_hover", this, true, content->hudScene, 0.0f, 0.0f, false);

    // A negative elapsed time means that no shrink is running. With 20 ticks the factor goes 1.0,
    // 0.95 and so on down to 0.05, and the tick after that marks the entry used. Zero ticks end at
    // once, so the division below never sees a zero. The return leaves the entry where it was when
    // the shrink began.
    if (shrinkElapsed >= 0.0f) {
        if (shrinkElapsed >= shrinkTicks) {
            usedClock = scene->listClock - 1;
            usedValue.setNumber(1.0f);
            scene->spreadPending = 1;
        } else {
            resize(1.0f - shrinkElapsed / shrinkTicks);
            shrinkElapsed += 1.0f;
        }
        return;
    }
    const float sw = scene->slotW;
    const float sh = scene->slotH;
    // With 4 ticks the factors are 0, 0.25, 0.5 and 0.75, and the next tick takes the full size
    // from the other branch. The pointer is ignored until then.
    if (spreadElapsed >= 0.0f) {
        // The newcomer grows in its slot, where it is placed meanwhile.
        resize(spreadTicks > 0.0f ? spreadElapsed / spreadTicks : 1.0f);
        spreadElapsed += 1.0f;
        if (spreadElapsed >= spreadTicks)
            spreadElapsed = -1.0f;
    } else {
        // The setting is in hundredths per tick: 3 adds 0.03, so growing from 1.0 to 1.25 takes 9
        // ticks.
        const float u = setting(content, "hud.inventory_iho.upscale_speed", 3.0f) * 0.01f;
        const int32_t index = truncateToInt(indexValue.numberOr(0.0f), 0);
        // An entry with pieces still to find, or one scrolled out of the visible slots, does not
        // react to the pointer and keeps its current upscale.
        if (isPicked() && index >= 0 && index < scene->visibleSlots) {
            applyTransform(listElement);
            HoScene* active = content != nullptr ? content->getActiveScene() : nullptr;
            bool hovered = false;
            // Besides the entry's own scene, an active scene that has a parent also lets the
            // pointer through. A locked entry stays unhovered until draw or releaseHoverLock
            // clears the lock.
            if (pointerAllowed && content != nullptr && (active == scene || (active != nullptr && active->parent)) &&
                !hoverLock) {
                const float tx = transform.x.numberOr(0.0f);
                const float ty = transform.y.numberOr(0.0f);
                const float hw = transform.width.numberOr(0.0f) / 2.0f;
                const float hh = transform.height.numberOr(0.0f) / 2.0f;
                // The box is where the last tick left it, since the new place is set further down,
                // and it includes the current growth. The left and top edges belong to it but the
                // right and bottom do not, so neighbours sharing an edge are not both hit.
                hovered = content->clickState().pointerX() >= tx - hw && content->clickState().pointerX() < tx + hw &&
                          content->clickState().pointerY() >= ty - hh && content->clickState().pointerY() < ty + hh;
            }
            if (hovered) {
                // Taking needs an empty hand and a press that began in this tick. The entry is set
                // as the taken item before the script function is called, so the script already
                // finds it in the hand.
                if (content->clickState().takenItem() == nullptr && content->clickState().pressedThisTick()) {
                    content->clickState().setTakenItem(this);
                    if (HoScene* system = content->getSystemScene(); system != nullptr && system->scriptContext) {
                        const EValue self = EValue::makeObject(this, vtInventoryItem);
                        system->scriptContext->getFunction("on_take_inventory_item")->callWithArgument(&self);
                    }
                    hoverLock = 1;
                }
                upscale = std::min(upscale + u, maxUpscale);
                hoverEffectOn = 1;
                content->clickState().setHoveredItem(this);
                content->clickState().setPickCandidate(this);
            } else {
                upscale = std::max(upscale - u, 1.0f);
                hoverEffectOn = 0;
            }
        }
        resize(upscale);
    }
    // The offsets give the slot's corner and the transform holds its centre: a slot 100 wide at
    // offset 200 puts x at 250.
    transform.x.setNumber(sw * 0.5f + a);
    transform.y.setNumber(sh * 0.5f + b);
    const float tx = transform.x.numberOr(0.0f);
    const float ty = transform.y.numberOr(0.0f);
    if (hoverEffect != nullptr) {
        hoverEffect->setEmitterPosition(tx, ty);
        hoverEffect->step(hoverEffectOn ? 2 : 1);
    }
    maxCountValue.setNumber(1.0f);
    // These corners use the fitted size without the growth, while xValue and yValue take the
    // centre.
    x = hitLeft = tx - width / 2.0f;
    y = hitTop = ty - height / 2.0f;
    xValue.setNumber(tx);
    yValue.setNumber(ty);
}

// ---- drawing ----

void HoInventoryIhoItem::drawElementQuad(ESceneElement* element, const KVector2 corners[4], float alpha)
{
    if (element == nullptr || element->renderable == nullptr)
        return;
    // The source rectangle follows the element's current animation frame, so animated pictures
    // keep playing in the row.
    HoFrameRect source;
    element->renderable->getFrameRect(elementDrawFrameTime(element), source);
    element->drawPictureQuad(element->renderable, alpha, corners, source);
}

void HoInventoryIhoItem::drawElement(ESceneElement* element) const
{
    KVector2 corners[4];
    transform.corners(corners);
    drawElementQuad(element, corners, 1.0f);
}

void HoInventoryIhoItem::drawFlyingPieces(bool backToSlot, const HoPickingPose& pose)
{
    // The selected pieces share one quad, so they lie over each other like layers of a single
    // picture.
    KVector2 corners[4];
    pose.corners(corners);
    for (Piece* piece : pieces)
        if (backToSlot ? piece->found != 0 : piece->flying != 0)
            drawElementQuad(piece->shownElement, corners, pose.opacity);
}

void HoInventoryIhoItem::drawCarriedPieces(float cx, float cy, float scale)
{
    // The box is built from the fitted size and the caller's scale, so the row's hover growth has
    // no effect on a carried entry.
    const float halfW = width * 0.5f * scale;
    const float halfH = height * 0.5f * scale;
    const KVector2 corners[4] = {{cx - halfW, cy - halfH}, {cx + halfW, cy - halfH}, {cx + halfW, cy + halfH},
                                 {cx - halfW, cy + halfH}};
    for (Piece* piece : pieces)
        drawElementQuad(piece->shownElement, corners, 1.0f);
}

void HoInventoryIhoItem::draw(float)
{
    // A spread still at zero has not had its first tick, and drawing now would show the newcomer
    // at a size left from before.
    if (isUsed() || !shownInList || spreadElapsed == 0.0f || scene == nullptr)
        return;
    HoEngine* core = content != nullptr ? content->core() : nullptr;
    if (hoverEffect != nullptr)
        hoverEffect->render(1.0f, false, false);
    applyTransform(listElement);
    drawElement(listElement);
    if (core != nullptr)
        core->flushBatch();
    // While the entry is in the hand or in flight, its pieces are drawn by drawCarriedPieces or
    // drawFlyingPieces. The slot then shows just the list picture.
    const bool held =
        (hoverLock && pickAnimations > 0) || (content != nullptr && content->clickState().takenItem() == this);
    if (!held) {
        // The lock ends here, on the first draw after the entry is no longer held, which lets
        // updateHover test the pointer again.
        hoverLock = 0;
        for (Piece* piece : pieces) {
            if (!piece->found)
                continue;
            applyTransform(piece->shownElement);
            drawElement(piece->shownElement);
            if (core != nullptr)
                core->flushBatch();
        }
    }
    // An entry with fewer than two pieces gets no counter.
    if (pieces.count() < 2 || core == nullptr)
        return;
    KTextFace* face = core->getFont(truncateToInt(setting(content, "hud.inventory.font", 0.0f), 0));
    if (face == nullptr)
        return;
    char text[32];
    std::snprintf(text, sizeof text, "%1.0f/%d", static_cast<double>(roundToInt(countValue.numberOr(0.0f))),
                  static_cast<int>(pieces.count()));
    // The converted text is this call's own: no buffer is shared between
    // calls.
    const KConvertedText converted = convertUtf8ToEncoding(text, face->getDefaultEncoding());
    // Adding half a slot to the centre reaches the slot's right edge, and 30 steps back from it: a
    // slot 100 wide centred at 250 puts the text at 270, before the configured offset. The y
    // position works the same way from the bottom edge, with 23.
    const float tx = scene->slotW * 0.5f + transform.x.numberOr(0.0f) - 30.0f +
                     setting(content, "hud.inventory.iho.num.counter.x", 0.0f);
    const float ty = scene->slotH * 0.5f + transform.y.numberOr(0.0f) - 23.0f +
                     setting(content, "hud.inventory.iho.num.counter.y", 0.0f);
    core->drawTextOutlined(face, converted.data(), 2, tx, ty, kNoOutline, kWhite);
}

// ---- taking part ----

void HoInventoryIhoItem::startShrink()
{
    // The duration is read once here, so a running shrink keeps its length even if the setting
    // changes. Calling this again during a shrink starts it over.
    shrinkTicks = setting(content, "hud.inventory_iho.shrink_time", 20.0f);
    shrinkElapsed = 0.0f;
    // The hand is emptied at once, not when the shrink ends, so a disappearing entry is no longer
    // carried.
    if (content != nullptr && content->clickState().takenItem() == this)
        content->clickState().setTakenItem(nullptr);
}

void HoInventoryIhoItem::unpick()
{
    startShrink();
}

void HoInventoryIhoItem::markUsed()
{
    startShrink();
}

void HoInventoryIhoItem::markPieceFlying(ESceneElement* element)
{
    // The flag makes drawFlyingPieces show this piece on its way into the entry. markPieceFound
    // clears it on arrival.
    if (Piece* piece = element != nullptr ? findPiece(element->name) : nullptr)
        piece->flying = 1;
}

void HoInventoryIhoItem::markPieceFound(ESceneElement* element)
{
    if (isPicked() || element == nullptr)
        return;
    Piece* piece = findPiece(element->name);
    // A piece reported twice is counted once, which keeps the counter in step with the found
    // flags.
    if (piece == nullptr || piece->found)
        return;
    countValue.setNumber(countValue.numberOr(0.0f) + 1.0f);
    piece->flying = 0;
    piece->found = 1;
    applyTransform(element);
    // Completion is measured against the pieces that have a picture. With three of them, the third
    // find sets the picked value, and that is what opens the entry to hovering and taking in
    // updateHover.
    if (getCount() >= pieces.count())
        pickedValue.setNumber(1.0f);
}

// ---- saved fields ----

bool HoInventoryIhoItem::serializeBinaryFields(HoBinarySaveArchive& archive)
{
    // The shrink's progress is not among the fields written here, so an entry caught in the middle
    // of it is stored as already used.
    if (shrinkElapsed >= 0.0f && !isUsed())
        usedValue.setNumber(1.0f);
    if (!HoInventoryItem::serializeBinaryFields(archive))
        return false;
    int32_t count = pieces.count();
    if (!archive.transferInt(&count))
        return false;
    if (archive.isSaving()) {
        for (Piece* piece : pieces) {
            const char* pieceName = piece->name;
            if (!archive.transferString(&pieceName) || !archive.transferByte(&piece->found))
                return false;
        }
        return true;
    }
    // The base fields have already been read at this point, so a false result leaves the entry
    // partly loaded.
    if (count != pieces.count())
        return false;
    for (int32_t i = 0; i < count; ++i) {
        const char* pieceName = nullptr;
        if (!archive.transferString(&pieceName))
            return false;
        // Matching by name lets the pieces stand in a different order than when they were saved.
        // An unknown name fails the whole load.
        Piece* piece = pieceName != nullptr ? findPiece(pieceName) : nullptr;
        if (piece == nullptr || !archive.transferByte(&piece->found))
            return false;
    }
    return true;
}

bool HoInventoryIhoItem::serializeXmlFields(HoXmlSaveArchive& archive)
{
    if (shrinkElapsed >= 0.0f && !isUsed())
        usedValue.setNumber(1.0f);
    // Kept so that the archive can be put back on this entry's node after the base class and each
    // nested step have moved it.
    HoXmlNode node = archive.currentNode();
    HoInventoryItem::serializeXmlFields(archive);
    if (!node)
        return true;
    archive.setCurrentNode(node);
    int32_t count = pieces.count();
    if (archive.isSaving()) {
        archive.transferInt(&count, "Count");
        HoXmlNode list = node.append_child("PIECES");
        for (Piece* piece : pieces) {
            HoXmlNode entry = list.append_child("Piece");
            // The archive writes into its current node, so it has to point at this entry before
            // the name and flag are transferred.
            archive.setCurrentNode(entry);
            const char* pieceName = piece->name;
            archive.transferString(&pieceName, "PiecesName");
            archive.transferByte(&piece->found, "PieceIsPicked");
        }
        archive.setCurrentNode(node);
        return true;
    }
    archive.setCurrentNode(node.child("Count"));
    archive.transferInt(&count, "Count");
    archive.setCurrentNode(node);
    if (count != pieces.count())
        return false;
    for (pugi::xml_node entry : node.child("PIECES").children("Piece")) {
        archive.setCurrentNode(entry.child("PiecesName"));
        const char* pieceName = nullptr;
        archive.transferString(&pieceName, "PiecesName");
        Piece* piece = pieceName != nullptr ? findPiece(gameStringTable().findInterned(pieceName)) : nullptr;
        // Unlike the binary form, an unknown piece is skipped here and the load goes on. A piece
        // that the file does not list keeps its present flag.
        if (piece != nullptr) {
            archive.setCurrentNode(entry.child("PieceIsPicked"));
            archive.transferByte(&piece->found, "PieceIsPicked");
        }
    }
    archive.setCurrentNode(node);
    return true;
}
