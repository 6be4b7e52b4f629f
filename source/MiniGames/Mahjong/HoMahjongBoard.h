#pragma once

// The mahjong board: tiles laid out in layers of half-height cells on the
// scene's "table" element. The board takes its pictures from the scene's
// prototype elements ("mj_normal_NN" and "mj_special_NN"), deals a layout
// that grows outwards from the centre in mirror images, and gives the tiles
// kinds in pairs taken from the free tiles only, so that every deal can be
// cleared in the order the pairs were made.
//
// Threads: made, stepped and destroyed by the scene on the main thread.
//
// Ownership: the board owns its base layer, which owns the layers above it
// and every tile (in play, in the pool or removed). Tiles, layer groups and
// face elements are scene elements made with new: they are in the scene's
// element and update lists while they live and take themselves out when
// deleted. Prototypes, "table" and "selection" belong to the scene.

#include <cstdint>
#include <functional>
#include <memory>
#include <string>
#include <vector>

#include "Framework/EArray.h"
#include "Framework/ETree.h"
#include "Scenes/ESceneElement.h"

class HoMahjongBoard;
class HoMahjongLayer;
class HoScene;
class HoScriptFunction;
class EFigure;

// One grid position of a layer. A tile covers two vertically adjacent cells
// of one column.
struct HoMahjongCell {
    EFigure* tile = nullptr;
    int32_t column = 0;
    int32_t row = 0;
    HoMahjongCell* left = nullptr;
    HoMahjongCell* right = nullptr;
    // The cell at the same index of the layer above, null without one.
    HoMahjongCell* above = nullptr;
};

// A tile: a scene element showing one prototype's picture.
class EFigure : public ESceneElement {
public:
    // Takes the tile out of its scene's element and update lists.
    ~EFigure() override;

    HoMahjongCell* upperCell = nullptr;
    HoMahjongCell* lowerCell = nullptr;
    uint8_t assigned = 0;
    uint8_t special = 0;
    int32_t kind = -1;
    HoMahjongLayer* layer = nullptr;
    // Steps until a removed tile is deleted; -1 when not counting.
    int32_t countdown = -1;

};

// The tile lists every layer of a board shares (owned by the base layer).
struct HoMahjongTileLists {
    EArray<EFigure*> inPlay;
    EArray<EFigure*> pool;
    EArray<EFigure*> removed;
};

class HoMahjongLayer {
public:
    // The base layer when `below` is null. Adds its group and face elements
    // to the scene.
    HoMahjongLayer(HoMahjongBoard* board, HoMahjongLayer* below);
    // Deletes the layers above (top down); the base also deletes every tile
    // of the shared lists.
    ~HoMahjongLayer();
    HoMahjongLayer(const HoMahjongLayer&) = delete;
    HoMahjongLayer& operator=(const HoMahjongLayer&) = delete;

    // Places the last pool tile at a cell index (sinking it to the lowest
    // layer whose cell under its upper half is taken). False when the pool
    // is empty, the index is off the grid or the cells are taken.
    bool placeTile(int32_t cellIndex);
    // The cell of an index, or null unless 0 <= index < columns x rows.
    HoMahjongCell* cellAt(int32_t cellIndex);

    HoMahjongBoard* board = nullptr;
    int32_t index = 0;
    HoMahjongLayer* below = nullptr;
    HoMahjongLayer* above = nullptr;
    // Carries the layer's transform; owned.
    ESceneElement* group = nullptr;
    std::vector<HoMahjongCell> cells;
    EArray<EFigure*> tiles;
    HoMahjongTileLists* lists = nullptr;
    // A hidden element of one tile face, for the click test; owned.
    ESceneElement* face = nullptr;

private:
    std::unique_ptr<HoMahjongTileLists> m_ownLists;
};

class HoMahjongBoard {
public:
    // The offsets of a layer against the one below when the scene sets
    // none ("#e_x_offset", "#e_y_offset").
    static constexpr float kDefaultOffsetX = 20.0f;
    static constexpr float kDefaultOffsetY = 10.0f;
    // Layers a deal builds at most before its fallback adds more.
    static constexpr int32_t kDealLayers = 3;
    // Pairing attempts of a new game and of a shuffle.
    static constexpr int32_t kAssignAttempts = 5;

    // Writes a line about the scene's values to the log unless its owner
    // wrote the same line before.
    using LineLogger = std::function<void(const std::string& line)>;

    // Builds the board from the scene's elements and variables. Lines about
    // the scene's values go to `lineLogger` (the scene keeps them over the
    // boards of its games); without one, straight to the log.
    explicit HoMahjongBoard(HoScene* scene, LineLogger lineLogger = {});
    ~HoMahjongBoard();
    HoMahjongBoard(const HoMahjongBoard&) = delete;
    HoMahjongBoard& operator=(const HoMahjongBoard&) = delete;

    // A new layout of `count` tiles (0: as many as are in play; odd counts
    // go up by one, at least 10), growing up to `layerLimit` layers.
    void deal(int32_t count, int32_t layerLimit);
    // Kinds for every tile in play, in pairs of free tiles; `specialPairs`
    // of them special (0: as many as the special tiles in play make).
    void assignKinds(int32_t attempts, int32_t specialPairs);
    // Every tile at once to the position of its cells.
    void layoutTiles();
    // Free while the kinds are given: tiles already given a kind count as
    // gone.
    bool isFreeForDeal(const EFigure* tile) const;
    // Free in play: no tile above either cell, and one side open.
    bool isFree(const EFigure* tile) const;

    // ---- helpers of the board and its scene ----
    // Takes a tile off the board: cells cleared, out of its layer's list and
    // the in-play list (the last entry moved into its place), layer set to
    // the base.
    void takeOffBoard(EFigure* tile);
    // Deletes a tile the board holds no more, forgetting every reference to
    // it first (selection, the content's pointer records).
    void deleteTile(EFigure* tile);
    // A move effect of the tile's "x" and "y" along a straight path over
    // `seconds`.
    void startMove(EFigure* tile, float x, float y, float seconds);
    // Whether a move effect of a tile has not ended yet (it ends in the
    // element step after its last one, when its element lets it go).
    bool tilesMoving() const;
    // An explode effect on a matched tile with the shared parameter set over
    // `seconds`; at its end the tile turns invisible.
    void startExplode(EFigure* tile, float seconds);
    // The "x", "y" and "z" of the tile's resting place.
    float restingX(const EFigure* tile) const;
    float restingY(const EFigure* tile) const;
    float restingZ(const EFigure* tile) const;
    // The topmost layer (the base when there is only one).
    HoMahjongLayer* topLayer() const;
    // Deletes the topmost layer when it is not the base.
    void deleteTopLayer();
    // The pairs of the last assignment, in an order that clears the board
    // (the stacked first special pair is not among them).
    const std::vector<std::pair<EFigure*, EFigure*>>& pairList() const { return m_pairs; }

    // ---- state ----
    HoScene* scene = nullptr;
    EArray<ESceneElement*> normalPrototypes;
    EArray<ESceneElement*> specialPrototypes;
    ESceneElement* table = nullptr;
    float boardWidth = 0.0f;
    float boardHeight = 0.0f;
    float scaleX = 1.0f;
    float scaleY = 1.0f;
    float tileWidth = 0.0f;
    float tileHeight = 0.0f;
    float cellWidth = 0.0f;
    float cellHeight = 0.0f;
    float offsetX = 20.0f;
    float offsetY = 10.0f;
    float shadowX = 0.0f;
    float shadowY = 0.0f;
    int32_t columns = 15;
    int32_t rows = 15;
    bool valid = false;
    std::unique_ptr<HoMahjongLayer> baseLayer;
    EFigure* selected = nullptr;
    bool busy = false;
    ESceneElement* selection = nullptr;
    ETree<ESceneElement> selectionTree;
    HoScriptFunction* onSelect = nullptr;
    HoScriptFunction* onBadSelect = nullptr;
    HoScriptFunction* onMatchNormal = nullptr;
    HoScriptFunction* onMatchSpecial = nullptr;
    HoScriptFunction* onFinish = nullptr;
    bool inputEnabled = false;

    // The parameter set of the matched tiles' explode effect, shared by
    // every board of the run (filled by the first one).
    static HoScriptFunction& explodeParameters();

    HoMahjongTileLists& lists() { return *baseLayer->lists; }
    int32_t inPlayCount() const { return baseLayer ? baseLayer->lists->inPlay.count() : 0; }

private:
    void readGeometryVariables();
    // An offset that is no finite number within half the tile's size, or a
    // shadow that takes offset and shadow beyond it, takes its default, with
    // a line in the log.
    void boundGeometryVariables();
    const char* sceneName() const;
    // A line about the scene's values, through the owner's logger.
    void logOnce(const char* line);
    void collectPrototypes();
    void setUpSelection();
    void fillExplodeParameters();
    // Places at (row, column) on the layer and, when that succeeds, at its
    // three mirror images.
    bool placeMirrored(HoMahjongLayer* layer, int32_t row, int32_t column);
    void shadeFloors();
    // One pairing attempt; true when every tile found its pair.
    bool pairFreeTiles(int32_t startIndex);
    void giveKind(EFigure* tile, int32_t kind, bool isSpecial);

    LineLogger m_logOnce;
    // Work lists of the assignment, kept between calls.
    EArray<EFigure*> m_free;
    EArray<EFigure*> m_blocked;
    std::vector<std::pair<EFigure*, EFigure*>> m_pairs;
};

// Adds an element to the scene's element and update lists / takes it out of
// both (not owned by the scene).
void mahjongAttachElement(HoScene* scene, ESceneElement* element);
void mahjongDetachElement(HoScene* scene, ESceneElement* element);
