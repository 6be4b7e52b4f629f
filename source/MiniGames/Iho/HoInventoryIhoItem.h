#pragma once

#include <cstdint>

#include "Content/HoInventoryItem.h"
#include "Framework/ENamedArray.h"
#include "Scenes/ESceneElement.h"

class HoSceneIho;

// One entry of an interactive hidden-object scene's row: the picture of an
// element "sil_<name>" of the scene, the pieces to find for it (elements
// "iho_<name>" or "iho_<name>_NN" of the scene and its sub-scenes), a found
// / total counter, growth under the pointer, and the spread and shrink of
// the row's layout. The scene owns its entries, orders and places them; an
// entry can be taken from the row and used like any inventory item.
class HoInventoryIhoItem : public HoInventoryItem {
public:
    static constexpr int32_t kKind = 2;

    struct Piece {
        // The "picked<suffix>" counterpart of the piece when it has a
        // picture, else the piece element itself.
        ESceneElement* shownElement = nullptr;
        ESceneElement* pieceElement = nullptr;
        const char* name = nullptr;
        uint8_t flying = 0;
        uint8_t found = 0;
    };

    // `listElement` is the entry's "sil_" element; the entry's name is the
    // text after its first "_".
    HoInventoryIhoItem(HoSceneIho* scene, ESceneElement* listElement);
    ~HoInventoryIhoItem() override;

    // A piece element: raises "total_count" and, when it or its "picked"
    // counterpart has a picture, adds a piece. False when the element was
    // already a piece.
    bool addPiece(ESceneElement* element);
    Piece* findPiece(const char* pieceName) const { return pieces.findByName(pieceName); }

    // The list element's picture, fitted into a slot.
    void loadPictures() override;
    // The scene steps its entries through updateHover instead.
    void update() override {}
    void draw(float growth) override;
    void collect(int32_t, int32_t) override {}
    // Both start the closing shrink.
    void unpick() override;
    void markUsed() override;
    void markPieceFlying(ESceneElement* element) override;
    void markPieceFound(ESceneElement* element) override;
    void releaseHoverLock() override { hoverLock = 0; }
    // In flight the pieces on their way (into the entry: those flying; back
    // to the row: the found ones) are drawn in the flight's pose; carried,
    // every piece is drawn over the entry's grown box.
    void drawFlyingPieces(bool backToSlot, const HoPickingPose& pose) override;
    void drawCarriedPieces(float x, float y, float scale) override;

    // One tick of the row: shrink, spread, or growth under the pointer,
    // then the place at (a, b) offsets of the slot.
    void updateHover(float a, float b, bool pointerAllowed);
    // Hides the element and gives it the entry's transform.
    void applyTransform(ESceneElement* element) const;

    // The base fields, then the pieces' found flags; false when the saved
    // piece count is not the entry's.
    bool serializeBinaryFields(class HoBinarySaveArchive& archive);
    bool serializeXmlFields(class HoXmlSaveArchive& archive);

    HoSceneIho* scene = nullptr;
    ESceneElement* listElement = nullptr;
    EAbsoluteTransform transform;
    uint8_t hoverLock = 0;
    float shrinkTicks = 0.0f;
    float shrinkElapsed = -1.0f;
    float spreadTicks = 0.0f;
    float spreadElapsed = -1.0f;
    int32_t usedClock = 0;
    uint8_t shownInList = 0;
    float maxUpscale = 1.0f;
    ENamedArray<Piece*> pieces;

private:
    // The transform's size at a fraction of the fitted size.
    void resize(float factor);
    void startShrink();
    void drawElement(ESceneElement* element) const;
    // The element's picture at its animation frame on a quad.
    static void drawElementQuad(ESceneElement* element, const KVector2 corners[4], float alpha);
};
