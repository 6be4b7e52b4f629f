#pragma once

#include <cstdint>
#include <cstdio>
#include <string>

#include "Framework/EArray.h"
#include "Framework/EPropertiesArray.h"
#include "Framework/EValue.h"

class ESceneElement;
class HoContent;
class HoFigure;
class HoParticleSystemInstance;
class HoScene;
class HoTexture;
struct HoPickingPose;

// An object the player can carry: one per entry of the content's inventory
// list, alive for the whole life of its content, which owns it. It knows its
// counters, its place and animated position on the inventory strip, its
// picture (one per piece for items collected in pieces), an optional frame
// drawn behind it, its hover behaviour and the script callbacks "on_hover",
// "on_hovering" and "on_mouse_out". Kinds other than the plain one derive from
// it and replace some of the virtual operations.
//
// Positions are design coordinates (pixels); "per tick" means one 10 ms logic
// step. Main thread only.
class HoInventoryItem {
public:
    // How many pieces an item collected in pieces can have.
    static constexpr int32_t kMaxPieces = 16;

    // `name` is interned (it is the key in the content's item list); `content`
    // owns the item and may be null in tests. Sets the counters to 0, the
    // strip places to -1 and the hover pointer from the configuration, then
    // runs one update.
    HoInventoryItem(HoContent* content, const char* name, int32_t kind);
    // For kinds that set the content and name themselves.
    HoInventoryItem();
    // Releases the pictures, the frame scene and the figures (release).
    virtual ~HoInventoryItem();
    HoInventoryItem(const HoInventoryItem&) = delete;
    HoInventoryItem& operator=(const HoInventoryItem&) = delete;

    // Takes the picture, the piece pictures and the hover effect.
    virtual void loadPictures();
    // Builds the frame figures from the content's "inventory_frame" scene,
    // once; takes references on the pictures and locks the frame scene.
    virtual void createFrameScene();
    // Gives back what createFrameScene took; nothing unless it ran.
    virtual void release();
    // One tick of the strip layout, wobble, hover growth and hover callbacks;
    // the content calls it for every item in the strip.
    virtual void update();
    // Draws the frame, the picture, the collected pieces and the counter;
    // `growth` is the largest extra scale a hovered item reaches.
    virtual void draw(float growth);
    // The item arrives: `count` is added to "count" (clamped to
    // 0.."max_count"), `piece` (1-based, 0 for none) is marked collected and
    // the item joins the strip.
    virtual void collect(int32_t count, int32_t piece);
    // The item leaves the strip without being used.
    virtual void unpick();
    // The item was used up: it leaves the strip and gives back its pictures.
    virtual void markUsed();
    // An item collected piece by piece from elements of a scene (a
    // hidden-object list entry): a piece's picking animation started or
    // arrived, and the animation that held the item taken ended. Nothing for
    // other items.
    virtual void markPieceFlying(ESceneElement* /*element*/) {}
    virtual void markPieceFound(ESceneElement* /*element*/) {}
    virtual void releaseHoverLock() {}
    // Such an item draws its pieces where others draw their picture: in the
    // pose of a flight (`backToSlot`: a carried item flying back to the
    // strip) and under the pointer while carried (centred on (x, y), its box
    // grown by `scale`). Nothing for other items.
    virtual void drawFlyingPieces(bool /*backToSlot*/, const HoPickingPose& /*pose*/) {}
    virtual void drawCarriedPieces(float /*x*/, float /*y*/, float /*scale*/) {}
    // The field behind a built-in property name (interned), or null; the
    // value resolution then looks in `properties`.
    virtual EValue* getProperty(const char* name);
    // The value a script reads under that name (plain text, need not be
    // interned): the built-in field, else the entry of `properties`; null
    // when it has neither. Nothing is created.
    EValue* findValue(const char* name);
    // Appends the interned paths of the pictures (never twice).
    virtual void collectAssets(EArray<const char*>& assets);

    // Rounded "total_count"; "picked" and "used" non-zero; rounded "count".
    int32_t getTotalCount() const;
    bool isPicked() const;
    bool isUsed() const;
    int32_t getCount() const;

    // The item's saved fields in an XML save archive, under the item's node:
    // "_PickedValue", "_UsedValue", "_CountValue", "_MaxCountValue", then
    // "_ComplexItemsPicked0".."_ComplexItemsPicked15" and "_Loaded". Loading
    // a "_Loaded" of 1 builds the frame again (replacing one already built).
    // Always true.
    //
    // The archive provides: isSaving(), currentNode() / setCurrentNode() (XML
    // nodes), transferValue (address, node name) and transferByte (address,
    // node name), which append a child of the current node when saving and
    // read the current node itself when loading.
    template <typename Archive>
    bool serializeXmlFields(Archive& archive);
    // The same fields in a binary save archive: nothing for version 9 or
    // below; else the four counters as typed values, the sixteen piece flags
    // and the frame flag one byte each. False at the first failed transfer.
    //
    // The archive provides: isSaving(), version(), transferValue (address)
    // and transferByte (address) returning bool.
    template <typename Archive>
    bool serializeBinaryFields(Archive& archive);
    // After the saved fields were read: an item that the game gave whole
    // (collected while no element stood for it, which made its "total_count"
    // 1) gets that count back, as "total_count" is not among the saved
    // fields and no element counts it again. Without it the item would count
    // as never found at the next save.
    void restoreCollectedTotal();

    // 0 plain, 1 apparatus, 2 hidden-object list entry, 3 plus, 4 group.
    int32_t kind = 0;
    HoContent* content = nullptr;
    const char* name = nullptr;
    EValue nameValue;
    // "index": the animated strip position.
    EValue indexValue;
    // The animated strip position (moves toward stripIndex), and the place in
    // the content's strip (-1 outside it).
    float slotPosition = -1.0f;
    int32_t stripIndex = -1;
    // Top-left corner of the picture box.
    float x = 0.0f;
    float y = 0.0f;
    // The gap-closing slide of the centred layout.
    float slideDistance = 0.0f;
    float slideFrom = 0.0f;
    float slideTo = 0.0f;
    // Horizontal wobble offset; 1 when the item last moved right.
    float wobble = 0.0f;
    uint8_t wobbleSide = 0;
    // Picture box size.
    float width = 0.0f;
    float height = 0.0f;
    // "x", "y": the centre of the slot.
    EValue xValue;
    EValue yValue;
    // Top-left corner of the hit box.
    float hitLeft = 0.0f;
    float hitTop = 0.0f;
    // Hover scale factor, -1..1.
    float upscale = 0.0f;
    // The pointer was on the item in the last update.
    uint8_t hovered = 0;
    // Not owned: a reference is taken while the frame is built.
    HoTexture* picture = nullptr;
    // Elements that accept this item, gathered by the "on_use" blocks of each
    // tick's pointer scan and emptied every tick (not owned).
    EArray<ESceneElement*> useTargets;
    // Fade of the item in the strip (0..1) and where it is heading.
    float alpha = 0.0f;
    float targetAlpha = 0.0f;
    // Fade at the ends of the visible window (0..1).
    float visibility = 0.0f;
    // Picking animations of this item still flying.
    int32_t pickAnimations = 0;
    // The "inventory_hover" effect (owned by the content's particle pool), or
    // null; whether it emits.
    HoParticleSystemInstance* hoverEffect = nullptr;
    uint8_t hoverEffectOn = 0;
    // The next update starts a gap-closing slide; the slide is skipped.
    uint8_t slideStart = 0;
    uint8_t noSlide = 0;
    // "picked", "used", "count", "max_count", "total_count" (the number of
    // pieces).
    EValue pickedValue;
    EValue usedValue;
    EValue countValue;
    EValue maxCountValue;
    EValue totalCountValue;
    // Free named values of the scripts.
    EPropertiesArray properties;
    // Collected in pieces (total count above 1); one flag and one picture per
    // piece.
    uint8_t complex = 0;
    uint8_t piecePicked[kMaxPieces] = {};
    HoTexture* piecePictures[kMaxPieces] = {};
    // loadPictures ran; createFrameScene ran.
    uint8_t picturesLoaded = 0;
    uint8_t frameReady = 0;
    // "on_hover", "on_hovering", "on_mouse_out": script functions, of kind
    // none until a script sets them.
    EValue onHoverValue;
    EValue onHoveringValue;
    EValue onMouseOutValue;
    // "hover_pointer": the pointer shape over the item.
    EValue hoverPointerValue;
    // The content's "inventory_frame" scene and its "ROOT" element (not
    // owned), and the figure trees of its groups "back" and "count" (owned).
    HoScene* frameScene = nullptr;
    ESceneElement* frameRoot = nullptr;
    HoFigure* backFigure = nullptr;
    HoFigure* countFigure = nullptr;

protected:
    // A figure tree of the scene's group: the group's top-level elements
    // placed relative to `root`, whose box maps onto the item's box; null
    // without the group.
    HoFigure* buildFrameFigure(HoScene* scene, ESceneElement* root, const char* groupName) const;
    // The "inventory_hover" effect, started once, at the item's centre.
    void startHoverEffect();
    // "data/<content>/<inventory folder><item><suffix>.png".
    std::string picturePathWith(const char* suffix) const;
    // The number of pieces that have pictures and flags: "total_count"
    // rounded, kept within 0..kMaxPieces.
    int32_t pieceCount() const;
    // The hover part of update, after the frame scene is made: "on_hover",
    // "on_hovering" and "on_mouse_out".
    void runHoverCallbacks();
    // Another item of the content shows its frame from the same scene.
    bool isFrameHeldByOthers() const;
    // A save says the frame was built: it is built again, after the frame
    // the item may already show gave back its references, its lock and its
    // figures.
    void rebuildFrame()
    {
        release();
        frameReady = 0;
        createFrameScene();
    }
};

// ---- saved fields ----

template <typename Archive>
bool HoInventoryItem::serializeXmlFields(Archive& archive)
{
    auto node = archive.currentNode();
    if (!node)
        return true;
    const bool saving = archive.isSaving();
    // Loading reads each field from the child of its name; saving appends it.
    auto field = [&](const char* childName, auto transfer) {
        if (saving) {
            transfer();
            return;
        }
        archive.setCurrentNode(node.child(childName));
        transfer();
        archive.setCurrentNode(node);
    };
    field("_PickedValue", [&] { archive.transferValue(&pickedValue, "_PickedValue"); });
    field("_UsedValue", [&] { archive.transferValue(&usedValue, "_UsedValue"); });
    field("_CountValue", [&] { archive.transferValue(&countValue, "_CountValue"); });
    field("_MaxCountValue", [&] { archive.transferValue(&maxCountValue, "_MaxCountValue"); });
    if (!saving)
        restoreCollectedTotal();
    for (int32_t i = 0; i < kMaxPieces; ++i) {
        char pieceName[32];
        std::snprintf(pieceName, sizeof pieceName, "_ComplexItemsPicked%d", static_cast<int>(i));
        field(pieceName, [&] { archive.transferByte(&piecePicked[i], pieceName); });
    }
    uint8_t loaded = frameReady;
    field("_Loaded", [&] { archive.transferByte(&loaded, "_Loaded"); });
    if (!saving && loaded == 1)
        rebuildFrame();
    return true;
}

template <typename Archive>
bool HoInventoryItem::serializeBinaryFields(Archive& archive)
{
    if (archive.version() <= 9)
        return true;
    if (!archive.transferValue(&pickedValue) || !archive.transferValue(&usedValue) ||
        !archive.transferValue(&countValue) || !archive.transferValue(&maxCountValue))
        return false;
    if (!archive.isSaving())
        restoreCollectedTotal();
    for (uint8_t& flag : piecePicked)
        if (!archive.transferByte(&flag))
            return false;
    uint8_t loaded = frameReady;
    if (!archive.transferByte(&loaded))
        return false;
    if (!archive.isSaving() && loaded == 1)
        rebuildFrame();
    return true;
}
