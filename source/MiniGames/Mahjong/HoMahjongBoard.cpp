// The mahjong board: construction from the scene, layers and cells, tile
// placement, the deal and the assignment of kinds in pairs.

#include "MiniGames/Mahjong/HoMahjongBoard.h"

#include <algorithm>
#include <cmath>
#include <cstdio>
#include <cstring>
#include <string>
#include <utility>

#include "Content/HoContent.h"
#include "Engine/System/KLog.h"
#include "Engine/System/KRandom.h"
#include "Framework/HoStringTable.h"
#include "Framework/TextPrefix.h"
#include "Scenes/HoEffectBreak.h"
#include "Scenes/HoEffectTransform.h"
#include "Scenes/HoScene.h"
#include "Script/HoScriptContext.h"
#include "Script/HoScriptFunction.h"

namespace {

// Tiles a deal makes at most: far beyond any board the grid can show, low
// enough that a script's wild count cannot exhaust memory.
constexpr int32_t kMaxTiles = 600;
// Deals the assignment tries before it pairs the tiles as they lie.
constexpr int32_t kMaxRedeals = 40;
// Random places the fallback of a deal tries (adding a layer after every
// hundred) before it lets the remaining tiles go.
constexpr int32_t kMaxFallbackMisses = 20000;

// The number a scene variable holds (not-a-number included), or `fallback`
// when it holds no number.
float heldNumber(const HoScene* scene, const char* name, float fallback)
{
    // A held not-a-number is passed on as it is, so boundGeometryVariables() can report it;
    // numberVariable() is the one that replaces it.
    const EValue* value = scene != nullptr ? scene->existingVariable(name) : nullptr;
    return value != nullptr && value->isNumber() ? value->payload.number : fallback;
}

float numberVariable(const HoScene* scene, const char* name, float fallback)
{
    const float value = heldNumber(scene, name, fallback);
    return std::isnan(value) ? fallback : value;
}

// "#e_cols_count" and "#e_rows_count": clamped to 1..20, truncated.
int32_t gridVariable(const HoScene* scene, const char* name)
{
    const float value = numberVariable(scene, name, 15.0f);
    // The clamp comes before the cast because casting a float beyond the integer's range is
    // undefined. A not-a-number would pass through the clamp, so numberVariable() has to remove it
    // first. 15.9 gives 15, 0.4 gives 1 and 500 gives 20.
    return static_cast<int32_t>(std::clamp(value, 1.0f, 20.0f));
}

// Stable insertion sort by a number of each entry.
template <typename T, typename Key>
void stableSortBy(EArray<T>& list, Key key)
{
    for (int32_t i = 1; i < list.count(); ++i) {
        T moving = list[i];
        const float value = key(moving);
        int32_t j = i - 1;
        // Only a strictly larger key moves, which keeps equal entries in their old order.
        while (j >= 0 && key(list[j]) > value) {
            list[j + 1] = list[j];
            --j;
        }
        list[j + 1] = moving;
    }
}

// The prototypes by their "index" (0 when not a number).
void sortByIndex(EArray<ESceneElement*>& list)
{
    // The order decides more than looks: the first normal picture sets the tile size, and a tile's
    // kind is a position in one of these lists.
    stableSortBy(list, [](const ESceneElement* element) { return element->index.numberOr(0.0f); });
}

// A layer's tiles by "z", ascending.
void sortByZ(EArray<EFigure*>& list)
{
    stableSortBy(list, [](const EFigure* figure) { return figure->z.numberOr(0.0f); });
}

// Removes one entry, moving the last one into its place.
template <typename T>
void removeUnordered(EArray<T*>& list, T* item)
{
    // An item that is not in the list is ignored. The order of the others may change, so positions
    // in the list must not be kept across a call.
    const int32_t at = list.indexOf(item);
    if (at >= 0)
        list.removeAtUnordered(at);
}

void buildTree(HoScene* scene, ETree<ESceneElement>* node, ESceneElement* element, int32_t depth)
{
    // Parent links are cycle-free (setParent refuses cycles); the depth
    // bound only guards against a scene that built one by hand.
    if (depth > 64)
        return;
    // Rebuilds the hierarchy from the parent links alone, with one pass over the scene's elements
    // for each node.
    for (ESceneElement* child : scene->elements)
        if (child != nullptr && child->parent == element && child != element)
            buildTree(scene, node->addChild(child), child, depth + 1);
}

// Null is an ordinary argument: a cell on the top layer has nothing above it.
bool holdsTile(const HoMahjongCell* cell)
{
    return cell != nullptr && cell->tile != nullptr;
}

// During the assignment, only tiles not yet given a kind are present.
bool holdsUnassignedTile(const HoMahjongCell* cell)
{
    return cell != nullptr && cell->tile != nullptr && cell->tile->assigned == 0;
}

// A tile is free when nothing lies on either of its halves and at least one side is open along
// both. A neighbour shifted by one row touches only one half, but closes that side all the same.
// `present` decides which tiles count, so the same rule serves play and the deal. A tile that is
// off the board has no cells and is never free.
template <typename Present>
bool freeBy(const EFigure* tile, Present present)
{
    const HoMahjongCell* upper = tile->upperCell;
    const HoMahjongCell* lower = tile->lowerCell;
    if (upper == nullptr || lower == nullptr)
        return false;
    if (present(upper->above) || present(lower->above))
        return false;
    // Both halves lie in the same column, so testing the upper cell for the grid's edge answers
    // for the lower one too. The edge counts as open.
    const bool leftOpen = upper->left == nullptr || (!present(upper->left) && !present(lower->left));
    const bool rightOpen = upper->right == nullptr || (!present(upper->right) && !present(lower->right));
    return leftOpen || rightOpen;
}

} // namespace

// ---- scene elements that the board makes ----

void mahjongAttachElement(HoScene* scene, ESceneElement* element)
{
    if (scene == nullptr || element == nullptr)
        return;
    // Appends without looking for an earlier entry, so an element that may already be listed has
    // to be detached first, as placeTile() does.
    scene->elements.append(element);
    scene->updateOrder.append(element);
}

void mahjongDetachElement(HoScene* scene, ESceneElement* element)
{
    if (scene == nullptr || element == nullptr)
        return;
    const int32_t listed = scene->elements.indexOf(element);
    // removeAt() rather than the unordered form, so the scene's other elements keep their order.
    if (listed >= 0)
        scene->elements.removeAt(listed);
    const int32_t ordered = scene->updateOrder.indexOf(element);
    if (ordered >= 0)
        scene->updateOrder.removeAt(ordered);
}

EFigure::~EFigure()
{
    // Keeps the scene from holding a pointer to a deleted tile. A tile without a scene is ignored
    // by the call.
    mahjongDetachElement(scene, this);
}

// ---- layers ----

HoMahjongLayer::HoMahjongLayer(HoMahjongBoard* owner, HoMahjongLayer* lower) : board(owner), below(lower)
{
    // A new layer links itself into the layer below, which then owns it, so callers may drop the
    // result of new. Only the base layer makes the tile lists; the others point to the same ones.
    HoScene* scene = board->scene;
    ESceneElement* table = board->table;
    group = new ESceneElement();
    group->initialize(scene, "");
    if (below == nullptr) {
        m_ownLists = std::make_unique<HoMahjongTileLists>();
        lists = m_ownLists.get();
        index = 0;
        // Puts the group's origin at the table's top left corner, moved by one layer offset. With
        // a pivot of 0.5 and a table of 800x600 the corner is at (-400, 300), y pointing up.
        group->setPosition(-(table->absolute.pivotX.numberOr(0.5f) * table->baseWidth) - board->offsetX * board->scaleX,
                           table->absolute.pivotY.numberOr(0.5f) * table->baseHeight + board->offsetY * board->scaleY);
        group->setScale(board->scaleX, board->scaleY);
        group->setParent(table);
    } else {
        lists = below->lists;
        index = below->index + 1;
        below->above = this;
        // The group hangs on the one below, so the offsets add up from layer to layer, and the
        // table's scale, already applied by the base group, must not be applied again.
        group->setPosition(-board->offsetX, board->offsetY);
        group->setScale(1.0f, 1.0f);
        group->setParent(below->group);
    }
    group->setVisible(false);
    group->anchorTopLeft();
    group->setBaseSize(board->boardWidth, board->boardHeight);
    // Each layer lies one whole unit before the one below, which leaves room for the fractions
    // that restingZ() subtracts for its tiles.
    group->setZ(table->z.numberOr(0.0f) - static_cast<float>(index) - 1.0f);

    const int32_t columns = board->columns;
    const int32_t rows = board->rows;
    // The cells point at each other and the layer below points into this vector, so it must not be
    // resized after this.
    cells.resize(static_cast<size_t>(columns) * static_cast<size_t>(rows));
    for (int32_t row = 0; row < rows; ++row) {
        for (int32_t column = 0; column < columns; ++column) {
            const int32_t at = columns * row + column;
            HoMahjongCell& cell = cells[static_cast<size_t>(at)];
            cell.column = column;
            cell.row = row;
            // Null marks the edge of the grid, which freeBy() reads as an open side.
            cell.left = column > 0 ? &cells[static_cast<size_t>(at - 1)] : nullptr;
            cell.right = column + 1 < columns ? &cells[static_cast<size_t>(at + 1)] : nullptr;
            if (below != nullptr)
                below->cells[static_cast<size_t>(at)].above = &cell;
        }
    }
    mahjongAttachElement(scene, group);

    // A hidden copy of the first normal picture, sized like a tile's face: one column wide and two
    // rows high.
    face = new ESceneElement(*board->normalPrototypes[0]);
    face->setParent(group);
    face->setBaseSize(board->boardWidth / static_cast<float>(columns),
                      board->boardHeight / static_cast<float>(rows) * 2.0f);
    face->setVisible(false);
    face->markChanged();
    mahjongAttachElement(scene, face);
    group->markChanged();
}

HoMahjongLayer::~HoMahjongLayer()
{
    // The order matters: the base layer first deletes all tiles, then each layer deletes the one
    // above it, and only then its own group. The shared lists stay valid throughout, for they are
    // a member of the base layer and go after its destructor body.
    HoScene* scene = board->scene;
    if (m_ownLists) {
        // Tiles first: they hang below the groups.
        for (EArray<EFigure*>* list : {&m_ownLists->inPlay, &m_ownLists->pool, &m_ownLists->removed}) {
            // Goes through deleteTile() so that the selection and the click state forget the tile
            // too. The tiles' cells still point at them here, but go with their layers.
            for (EFigure* tile : *list)
                board->deleteTile(tile);
            list->clear();
        }
    }
    delete above;
    above = nullptr;
    if (below != nullptr) {
        // Tiles that left this layer (matched ones fading, pool tiles where
        // they last lay) hang on below it from now on.
        for (EArray<EFigure*>* list : {&lists->inPlay, &lists->pool, &lists->removed})
            for (EFigure* tile : *list)
                if (tile->parent == group)
                    tile->setParent(below->group);
        below->above = nullptr;
        // freeBy() follows these links, which would otherwise lead into the deleted layer's cells.
        for (HoMahjongCell& cell : below->cells)
            cell.above = nullptr;
    }
    mahjongDetachElement(scene, face);
    delete face;
    mahjongDetachElement(scene, group);
    delete group;
}

HoMahjongCell* HoMahjongLayer::cellAt(int32_t cellIndex)
{
    // placeTile() relies on null here when it asks for the row before the first or after the last.
    if (cellIndex < 0 || cellIndex >= static_cast<int32_t>(cells.size()))
        return nullptr;
    return &cells[static_cast<size_t>(cellIndex)];
}

bool HoMahjongLayer::placeTile(int32_t cellIndex)
{
    // Lays the last tile of the pool on the given cell and the one in the next row. If that one is
    // taken or off the grid, the cell in the row before is used instead. A false result changes
    // nothing, because the pool is touched only after a place has been found.
    HoMahjongLayer* layer = this;
    const int32_t columns = board->columns;
    HoMahjongCell* upper = nullptr;
    HoMahjongCell* lower = nullptr;
    // Sinks layer by layer instead of recursing: a fallback deal may stack
    // many layers.
    for (;;) {
        // Checked before the search, so a place that is found always has a tile to fill it.
        if (lists->pool.isEmpty())
            return false;
        HoMahjongCell* cell = layer->cellAt(cellIndex);
        if (cell == nullptr || cell->tile != nullptr)
            return false;
        // With 15 columns and 15 rows, cell 112 on an empty layer pairs with 127. Cell 217 lies in
        // the last row, so it becomes the lower half, with 202 above it.
        HoMahjongCell* down = layer->cellAt(cellIndex + columns);
        if (down != nullptr && down->tile == nullptr) {
            upper = cell;
            lower = down;
        } else {
            HoMahjongCell* up = layer->cellAt(cellIndex - columns);
            if (up == nullptr || up->tile != nullptr)
                return false;
            upper = up;
            lower = cell;
        }
        const int32_t upperIndex = columns * upper->row + upper->column;
        // Only the cell under the upper half decides whether the tile sinks. On the lower layer
        // the two cells are chosen anew, and if neither neighbour is open there the whole placing
        // fails. All layers have the same grid, so the index is valid in each.
        if (layer->below != nullptr && layer->below->cellAt(upperIndex)->tile == nullptr) {
            layer = layer->below;
            cellIndex = upperIndex;
            continue;
        }
        break;
    }

    EFigure* tile = lists->pool.removeAt(lists->pool.count() - 1);
    lists->inPlay.append(tile);
    layer->tiles.append(tile);
    // Comes before the settings below, which are made on the reinitialized element.
    tile->reinitializeInPlace(board->scene, "");
    tile->keepOwnDepth();
    tile->setVisible(true);
    tile->setParent(layer->group);
    tile->setBaseSize(board->tileWidth, board->tileHeight);
    tile->setScale(1.0f, 1.0f);
    tile->anchorTopLeft();
    tile->upperCell = upper;
    tile->lowerCell = lower;
    tile->layer = layer;
    // Both cells point to the same tile, and takeOffBoard() has to clear both.
    upper->tile = tile;
    lower->tile = tile;
    // Needs the cells and the layer, which restingZ() reads.
    tile->setZ(board->restingZ(tile));
    // A tile dealt again is still listed from its last placing.
    mahjongDetachElement(board->scene, tile);
    mahjongAttachElement(board->scene, tile);
    return true;
}

// ---- the board ----

HoScriptFunction& HoMahjongBoard::explodeParameters()
{
    // One object shared by all boards, made at the first call and kept until the program ends;
    // fillExplodeParameters() gives it its values.
    static HoScriptFunction parameters;
    return parameters;
}

// Works in an order that later steps depend on: raw numbers, pictures, tile size, checked numbers,
// cell size, and last the base layer, which reads them all. Without a table or either sort of
// picture `valid` stays false, no layer is made, and deal(), assignKinds() and layoutTiles()
// return at once.
HoMahjongBoard::HoMahjongBoard(HoScene* owner, LineLogger lineLogger)
    : scene(owner), m_logOnce(std::move(lineLogger))
{
    readGeometryVariables();
    table = scene != nullptr ? scene->findLoadedElement(internName("table")) : nullptr;
    selection = scene != nullptr ? scene->findLoadedElement(internName("selection")) : nullptr;
    if (scene != nullptr && scene->scriptContext != nullptr) {
        HoScriptContext* script = scene->scriptContext;
        onSelect = script->getFunction("e_mj_on_select");
        onBadSelect = script->getFunction("e_mj_on_bad_select");
        onMatchNormal = script->getFunction("e_mj_on_match_normal");
        onMatchSpecial = script->getFunction("e_mj_on_match_special");
        onFinish = script->getFunction("e_mj_on_finish");
    }
    if (table != nullptr)
        collectPrototypes();
    valid = table != nullptr && !normalPrototypes.isEmpty() && !specialPrototypes.isEmpty();
    if (!normalPrototypes.isEmpty()) {
        ESceneElement* first = normalPrototypes[0];
        // The first normal picture, at the scale it has in the scene, sets the size of all tiles.
        tileWidth = first->baseWidth * first->sx.numberOr(0.0f);
        tileHeight = first->baseHeight * first->sy.numberOr(0.0f);
    }
    boundGeometryVariables();
    if (!valid) {
        logMessage("Mahjong: scene %s has no %s; the board stays empty",
                   scene != nullptr && scene->name != nullptr ? scene->name : "",
                   table == nullptr                 ? "\"table\" element"
                   : normalPrototypes.isEmpty()     ? "\"mj_normal_\" tile picture"
                                                    : "\"mj_special\" tile picture");
    } else {
        // A cell is the tile without its raised edge and shadow, and half as high as that face. A
        // tile of 80x100 with offsets 8 and 10 and shadows 2 and 4 gives cells of 70x43.
        cellWidth = tileWidth - offsetX - shadowX;
        cellHeight = (tileHeight - offsetY - shadowY) * 0.5f;
        // Written as a negated comparison so that a not-a-number is caught as well.
        if (!(cellWidth > 0.0f) || !(cellHeight > 0.0f) || !std::isfinite(cellWidth) || !std::isfinite(cellHeight)) {
            // Offsets and shadows as large as the tile leave no face to lay
            // out: the tile's own size stands in for the cell.
            char line[192];
            std::snprintf(line, sizeof line,
                          "Mahjong: tile %gx%g leaves no face after offsets and shadows; cells take the tile's size",
                          double(tileWidth), double(tileHeight));
            logOnce(line);
            cellWidth = tileWidth > 0.0f && std::isfinite(tileWidth) ? tileWidth : 1.0f;
            cellHeight = tileHeight > 0.0f && std::isfinite(tileHeight) ? tileHeight * 0.5f : 1.0f;
        }
        boardWidth = static_cast<float>(columns) * cellWidth;
        boardHeight = static_cast<float>(rows) * cellHeight;
        // Fits the grid to the table whatever the cell size: 15 cells of 70 make 1050, which a
        // table 800 wide shows at about 0.76.
        scaleX = table->baseWidth / boardWidth;
        scaleY = table->baseHeight / boardHeight;
        baseLayer = std::make_unique<HoMahjongLayer>(this, nullptr);
        if (selection != nullptr)
            setUpSelection();
    }
    inputEnabled = false;
    // Looked up for the scripts that set it; the board keeps nothing of it.
    if (scene != nullptr)
        (void)scene->existingVariable("#e_mj_save_var");
    fillExplodeParameters();
}

HoMahjongBoard::~HoMahjongBoard()
{
    // The selection mark belongs to the scene and outlives the board, but it may hang on a tile,
    // so it is let go before the tiles are deleted.
    if (selection != nullptr)
        selection->setParent(nullptr);
    baseLayer.reset();
    selected = nullptr;
}

void HoMahjongBoard::readGeometryVariables()
{
    // Checked against the tile's size once the pictures are known
    // (boundGeometryVariables).
    offsetX = heldNumber(scene, "#e_x_offset", kDefaultOffsetX);
    offsetY = heldNumber(scene, "#e_y_offset", kDefaultOffsetY);
    shadowX = heldNumber(scene, "#e_x_shadow", 0.0f);
    shadowY = heldNumber(scene, "#e_y_shadow", 0.0f);
    columns = gridVariable(scene, "#e_cols_count");
    rows = gridVariable(scene, "#e_rows_count");
    if (rows < 2) {
        // A tile covers two rows: a one-row grid could hold no tile, and a
        // deal would add layers for ever.
        char line[192];
        std::snprintf(line, sizeof line,
                      "Mahjong: scene %s sets \"#e_rows_count\" to %g: %d row cannot hold a tile; the board takes 2",
                      sceneName(), double(heldNumber(scene, "#e_rows_count", 15.0f)), rows);
        logOnce(line);
        rows = 2;
    }
}

void HoMahjongBoard::boundGeometryVariables()
{
    // A tile's raised edge and shadow are a part of its picture, never most
    // of it. An offset beyond half the tile, or an offset and a shadow that
    // together go beyond it, shrink the cells towards nothing (the table's
    // scale then blows the tiles up) or push the layers off the table: such
    // a number counts as unset, and the scene's log says so once. A shadow
    // is checked against its offset once the offset has been checked.
    struct Bound {
        // The value is a reference, so an assignment through the const row still changes the
        // board's own member.
        const char* name;
        float& value;
        float fallback;
        float tileSize;
        const char* side;
        const float* offset; // the offset a shadow adds to; null for an offset
    };
    const Bound bounds[] = {{"#e_x_offset", offsetX, kDefaultOffsetX, tileWidth, "width", nullptr},
                            {"#e_y_offset", offsetY, kDefaultOffsetY, tileHeight, "height", nullptr},
                            {"#e_x_shadow", shadowX, 0.0f, tileWidth, "width", &offsetX},
                            {"#e_y_shadow", shadowY, 0.0f, tileHeight, "height", &offsetY}};
    for (const Bound& bound : bounds) {
        // A not-a-number equals nothing, so it goes on to the range test, fails both comparisons
        // there and is replaced.
        if (bound.value == bound.fallback)
            continue; // unset, or set to what an unset one gives
        const bool sized = std::isfinite(bound.tileSize) && bound.tileSize > 0.0f;
        const float half = bound.tileSize * 0.5f;
        const float less = bound.offset != nullptr ? *bound.offset : 0.0f;
        // For a tile 80 wide an offset may lie between -40 and 40. With an offset of 30 the shadow
        // may lie between -70 and 10, which keeps the sum of the two within the same half tile.
        const float low = -half - less;
        const float high = half - less;
        // Without a usable tile size there is no range to compare with, and only finiteness is
        // asked for.
        if (sized ? bound.value >= low && bound.value <= high : std::isfinite(bound.value))
            continue;
        char range[128];
        if (!sized)
            std::snprintf(range, sizeof range, "a finite number");
        else if (bound.offset == nullptr)
            std::snprintf(range, sizeof range, "%g to %g, half the tile's %s", double(low), double(high), bound.side);
        else
            std::snprintf(range, sizeof range, "%g to %g, half the tile's %s less the offset", double(low),
                          double(high), bound.side);
        char line[320];
        std::snprintf(line, sizeof line, "Mahjong: scene %s sets \"%s\" to %g, out of range (%s); %g is used",
                      sceneName(), bound.name, double(bound.value), range, double(bound.fallback));
        logOnce(line);
        bound.value = bound.fallback;
    }
}

const char* HoMahjongBoard::sceneName() const
{
    return scene != nullptr && scene->name != nullptr ? scene->name : "";
}

void HoMahjongBoard::logOnce(const char* line)
{
    // Whether a repeated line is dropped is up to the logger the owner passed in. Without one,
    // each call is logged.
    if (m_logOnce)
        m_logOnce(line);
    else
        logMessage("%s", line);
}

void HoMahjongBoard::collectPrototypes()
{
    for (ESceneElement* element : scene->elements) {
        if (element == nullptr)
            continue;
        // Anything that begins with "mj_special" counts, with or without a further underscore,
        // while a normal picture needs the full "mj_normal_".
        if (startsWith(element->name, "mj_normal_"))
            normalPrototypes.append(element);
        else if (startsWith(element->name, "mj_special"))
            specialPrototypes.append(element);
    }
    sortByIndex(normalPrototypes);
    sortByIndex(specialPrototypes);
}

void HoMahjongBoard::setUpSelection()
{
    // Starts on the table, with the size of a tile's face: one column and two rows.
    selection->setParent(table);
    selection->setBaseSize(cellWidth, cellHeight * 2.0f);
    selection->setScale(1.0f, 1.0f);
    // Offsets the mark by its pivot, so that its top left corner lies on the parent's origin. With
    // pivots of 0.5 and cells of 70x43 that is (35, -43).
    selection->setPosition(selection->absolute.pivotX.numberOr(0.5f) * cellWidth,
                           -(selection->absolute.pivotY.numberOr(0.5f) * cellHeight * 2.0f));
    selection->markChanged();
    ETree<ESceneElement>* root = selectionTree.addChild(selection);
    // Includes the elements that hang below the mark, so the tree holds all of it.
    buildTree(scene, root, selection, 0);
}

void HoMahjongBoard::fillExplodeParameters()
{
    HoScriptFunction& parameters = explodeParameters();
    const char* initialized = internName("initialized");
    // The marker makes this run once per program. The values come from the first board built;
    // later boards, even with another table, find the marker and leave them alone.
    if (parameters.properties.findValue(initialized, false) != nullptr)
        return;
    parameters.properties.findValue(initialized, true);
    const float tableWidth = table != nullptr ? table->baseWidth : 0.0f;
    const float tableHeight = table != nullptr ? table->baseHeight : 0.0f;
    const struct {
        const char* name;
        // The two explosion offsets are half a table cell: a table 800 wide with 15 columns gives
        // about 26.7.
        float value;
    } kValues[] = {{"offset_explode_x", tableWidth / static_cast<float>(columns) * 0.5f},
                   {"offset_explode_y", tableHeight / static_cast<float>(rows) * 0.5f},
                   {"parts", 10.0f},
                   {"min_speed", 0.1f},
                   {"max_speed", 0.5f},
                   {"air_friction_min", 0.98f},
                   {"air_friction_max", 0.95f}};
    for (const auto& entry : kValues)
        parameters.properties.findValue(internName(entry.name), true)->value.setNumber(entry.value);
}

HoMahjongLayer* HoMahjongBoard::topLayer() const
{
    // Gives null on a board that has no base layer.
    HoMahjongLayer* layer = baseLayer.get();
    while (layer != nullptr && layer->above != nullptr)
        layer = layer->above;
    return layer;
}

void HoMahjongBoard::deleteTopLayer()
{
    HoMahjongLayer* top = topLayer();
    // The base layer is left alone: it holds the shared tile lists and belongs to the unique_ptr.
    if (top == nullptr || top == baseLayer.get())
        return;
    // The layer's destructor unlinks it from the one below, so nothing else has to be reset.
    delete top;
}

float HoMahjongBoard::restingX(const EFigure* tile) const
{
    // Relative to the layer's group, not to the screen: column 3 with cells 70 wide gives 210.
    return static_cast<float>(tile->upperCell->column) * cellWidth;
}

float HoMahjongBoard::restingY(const EFigure* tile) const
{
    // Rows count downwards while y points up, hence the sign: row 2 with cells 43 high gives -86.
    return -(static_cast<float>(tile->upperCell->row) * cellHeight);
}

float HoMahjongBoard::restingZ(const EFigure* tile) const
{
    const HoMahjongCell* upper = tile->upperCell;
    const float cellsCount = static_cast<float>(columns * rows);
    // The fraction stays below 1, so a tile never reaches the depth of the next layer's group. It
    // grows by column first and by row within a column: on a 15x15 grid, column 2 and row 3 take
    // off 33/225.
    return tile->layer->group->z.numberOr(0.0f) - static_cast<float>(upper->column * rows + upper->row) / cellsCount;
}

void HoMahjongBoard::takeOffBoard(EFigure* tile)
{
    // Afterwards the tile is in no list at all, and the caller has to put it into the pool or
    // among the removed ones, or it would be lost.
    if (tile->upperCell != nullptr)
        tile->upperCell->tile = nullptr;
    if (tile->lowerCell != nullptr)
        tile->lowerCell->tile = nullptr;
    tile->upperCell = nullptr;
    tile->lowerCell = nullptr;
    if (tile->layer != nullptr)
        removeUnordered(tile->layer->tiles, tile);
    removeUnordered(lists().inPlay, tile);
    // The old layer may be deleted while the tile waits elsewhere; the base layer lasts as long as
    // the board's tiles.
    tile->layer = baseLayer.get();
}

void HoMahjongBoard::deleteTile(EFigure* tile)
{
    if (tile == nullptr)
        return;
    // Clears what may still point at the tile, but neither its cells nor the lists. The caller
    // takes it out of its list, and a tile in play needs takeOffBoard() first unless the whole
    // board is going.
    if (selected == tile)
        selected = nullptr;
    if (selection != nullptr && selection->parent == tile)
        selection->setParent(nullptr);
    if (HoContent* content = scene != nullptr ? scene->content() : nullptr) {
        content->clickState().forgetElement(tile);
    }
    delete tile;
}

void HoMahjongBoard::startMove(EFigure* tile, float x, float y, float seconds)
{
    attachElementEffect(new HoEffectMove(tile, x, y, 0.0f, effectStepsOf(seconds)));
}

bool HoMahjongBoard::tilesMoving() const
{
    if (!baseLayer)
        return false;
    const HoMahjongTileLists& shared = *baseLayer->lists;
    // Pool tiles are not looked at. Removed ones are, since a tile may still be moving after it
    // has left its cells.
    for (const EArray<EFigure*>* list : {&shared.inPlay, &shared.removed})
        for (const EFigure* tile : *list)
            for (const HoEffect* effect : tile->effects)
                if (effect != nullptr && effect->type == kEffectMove && !effect->removed)
                    return true;
    return false;
}

void HoMahjongBoard::startExplode(EFigure* tile, float seconds)
{
    // The parameters are read from the shared set at the start, so a later change there does not
    // alter them here.
    HoExplosionParameters parameters;
    parameters.read(&explodeParameters());
    auto* explode = new HoEffectExplode(tile, parameters, seconds);
    explode->finishCallback.kind = HoEffectCallback::kNative;
    // Captures nothing and takes the tile from the effect. The tile is hidden at the end, not
    // deleted: it stays in its list.
    explode->finishCallback.native = [](HoEffect* effect) {
        effect->element->setVisible(false);
        effect->element->markChanged();
    };
    attachElementEffect(explode);
}

// ---- placing ----

bool HoMahjongBoard::placeMirrored(HoMahjongLayer* layer, int32_t row, int32_t column)
{
    // Only the first place decides the result. The three mirrored ones may fail singly, and then
    // the board is simply less even. On a 15x15 grid, row 5 and column 4 are mirrored to (9, 10),
    // (5, 10) and (9, 4).
    if (!layer->placeTile(columns * row + column))
        return false;
    layer->placeTile(columns * (rows - row - 1) + (columns - column - 1));
    layer->placeTile(columns * row + (columns - column - 1));
    layer->placeTile(columns * (rows - row - 1) + column);
    return true;
}

void HoMahjongBoard::deal(int32_t count, int32_t layerLimit)
{
    // Gathers the tiles in the pool, lays a few seeds, lets the board grow around them, and falls
    // back on random places when growth stops. Kinds and positions are not set here; assignKinds()
    // and layoutTiles() do that afterwards.
    if (!valid)
        return;
    HoMahjongTileLists& shared = lists();
    // A count of zero means the number now in play, which is how assignKinds() asks for a new deal
    // of the same board.
    if (count == 0) {
        count = shared.inPlay.count();
        if (count == 0)
            return;
    }
    if (count > kMaxTiles) {
        logMessage("Mahjong: a deal of %d tiles is cut to %d", count, kMaxTiles);
        count = kMaxTiles;
    }
    // Tiles go in pairs, so an odd count is rounded up: 31 becomes 32, and 7 becomes 8 and then
    // the minimum of 10. The cap above is even, so rounding cannot exceed it.
    if (count % 2 != 0)
        ++count;
    count = std::max(count, 10);

    // Surplus tiles go.
    while (shared.inPlay.count() + shared.pool.count() > count && !shared.pool.isEmpty()) {
        // Only pool tiles are dropped; those in play go back to the pool below.
        deleteTile(shared.pool.removeAt(shared.pool.count() - 1));
    }
    // Everything back to the pool.
    while (!shared.inPlay.isEmpty()) {
        // takeOffBoard() removes the tile from this list, so the first entry is a different one
        // each time.
        EFigure* tile = shared.inPlay[0];
        takeOffBoard(tile);
        tile->countdown = -1;
        shared.pool.append(tile);
    }
    // New tiles up to the count.
    while (shared.pool.count() < count)
        shared.pool.append(new EFigure());

    // The shift between layers and the growth pattern.
    const int32_t shiftX = hoRand() % 3 - 1;
    const int32_t shiftY = hoRand() % 5 - 2;
    bool pattern[9] = {};
    int32_t chosen = 0;
    // Each direction is open with a chance of two in five, and the draw is repeated until at least
    // two of the nine are. Entry 4, the tile's own place, counts here but has no row in
    // kNeighbours.
    while (chosen < 2) {
        chosen = 0;
        for (bool& entry : pattern) {
            entry = hoRand() % 5 > 2;
            chosen += entry ? 1 : 0;
        }
    }

    // Three layers to start with.
    if (baseLayer->above == nullptr) {
        // Each new layer is kept by the one below it, so the results need no owner here. These
        // first layers are made whatever the limit says.
        new HoMahjongLayer(this, baseLayer.get());
        new HoMahjongLayer(this, baseLayer->above);
    }

    // The stacked seeds at the centre.
    const int32_t centre = columns * (rows / 2) + columns / 2;
    baseLayer->placeTile(centre);
    // The cell beneath has just been filled, so this tile stays on the second layer.
    baseLayer->above->placeTile(centre);

    // Seeds at random, mirrored.
    const int32_t seeds = (hoRand() % (count + 1)) / 10;
    for (int32_t i = 0; i < seeds; ++i) {
        // Stays between the middle and about a third of the grid before it, 3 to 7 for 15 rows;
        // the mirroring fills the other side.
        const int32_t row = rows / 2 - (hoRand() % rows) / 3;
        const int32_t column = columns / 2 - (hoRand() % columns) / 3;
        placeMirrored(baseLayer.get(), row, column);
    }

    // Growth around the tiles in play.
    static const int32_t kNeighbours[8][3] = {{-1, -1, 0}, {0, -1, 1}, {1, -1, 2}, {-1, 0, 3},
                                              {1, 0, 5},   {-1, 1, 6}, {0, 1, 7},  {1, 1, 8}};
    while (!shared.pool.isEmpty()) {
        const int32_t poolBefore = shared.pool.count();
        // Fixed at the start of the pass, so tiles laid during it become starting points only in
        // the next one.
        const int32_t passTiles = shared.inPlay.count();
        for (int32_t t = 0; t < passTiles && t < shared.inPlay.count() && !shared.pool.isEmpty(); ++t) {
            EFigure* tile = shared.inPlay[t];
            HoMahjongLayer* layer = tile->layer;
            const int32_t column = tile->upperCell->column;
            const int32_t row = tile->upperCell->row;
            for (const auto& neighbour : kNeighbours) {
                if (!pattern[neighbour[2]])
                    continue;
                const int32_t c = column + neighbour[0];
                const int32_t r = row + neighbour[1];
                if (c < 0 || c >= columns || r < 0 || r >= rows)
                    continue;
                placeMirrored(layer, r, c);
            }
            // The limit is a number of layers: with 4, the highest index growth may add is 3.
            if (layer->above == nullptr && layer->index < layerLimit - 1)
                new HoMahjongLayer(this, layer);
            if (layer->above != nullptr)
                placeMirrored(layer->above, row + shiftY, column + shiftX);
        }
        // As long as a pass has placed something, another may find new neighbours to fill.
        if (shared.pool.count() != poolBefore)
            continue;
        // Nothing fitted: random places on the top layer, with a new layer
        // after every hundred misses.
        int32_t misses = 0;
        const int32_t before = shared.pool.count();
        // Ends with the first tile placed, after which growth gets another try from the new spot.
        while (!shared.pool.isEmpty() && shared.pool.count() == before) {
            // Draws from the first half of rows and columns only; the mirrored places cover the
            // rest.
            placeMirrored(topLayer(), (hoRand() % rows) / 2, (hoRand() % columns) / 2);
            if (shared.pool.count() != before)
                break;
            // A fresh layer gives the tiles new cells to land on. Layers added here ignore the
            // limit, and those that stay empty at the top are deleted after the deal.
            if (++misses % 100 == 0)
                new HoMahjongLayer(this, topLayer());
            if (misses >= kMaxFallbackMisses) {
                logMessage("Mahjong: %d of %d tiles found no place; the deal goes without them",
                           shared.pool.count(), count);
                // Emptying the pool ends both loops.
                while (!shared.pool.isEmpty())
                    deleteTile(shared.pool.removeAt(shared.pool.count() - 1));
            }
        }
    }

    // Empty top layers go.
    while (topLayer() != baseLayer.get() && topLayer()->tiles.isEmpty())
        deleteTopLayer();

    shadeFloors();
    selected = nullptr;
}

void HoMahjongBoard::shadeFloors()
{
    const float shade = std::clamp(numberVariable(scene, "mj_floor_shadow", 0.3f), 0.0f, 1.0f);
    const int32_t top = topLayer()->index;
    for (HoMahjongLayer* layer = baseLayer.get(); layer != nullptr; layer = layer->above) {
        // Done even without a shade, because assignKinds() takes the last tile of a layer in this
        // order.
        sortByZ(layer->tiles);
        if (!(shade > 0.0f))
            continue;
        // The top layer keeps full brightness and each lower one is darker by an equal step. A
        // shade of 0.3 over three layers gives 0.8, 0.9 and 1.0.
        const float level =
            static_cast<float>(layer->index + 1) * shade / static_cast<float>(top + 1) + 1.0f - shade;
        for (EFigure* tile : layer->tiles) {
            tile->setTint(level, level, level);
            tile->setHighlight(0.0f);
        }
    }
}

// ---- kinds ----

bool HoMahjongBoard::isFreeForDeal(const EFigure* tile) const
{
    // Tiles that have a kind count as gone, so pairFreeTiles() can play the board through without
    // moving anything.
    return tile != nullptr && freeBy(tile, holdsUnassignedTile);
}

bool HoMahjongBoard::isFree(const EFigure* tile) const
{
    return tile != nullptr && freeBy(tile, holdsTile);
}

void HoMahjongBoard::giveKind(EFigure* tile, int32_t kind, bool isSpecial)
{
    const EArray<ESceneElement*>& prototypes = isSpecial ? specialPrototypes : normalPrototypes;
    // The kind has to be a valid position in the chosen list; nothing checks it here.
    ESceneElement* prototype = prototypes[kind];
    tile->kind = kind;
    // This flag is what opens the neighbours for isFreeForDeal().
    tile->assigned = 1;
    tile->special = isSpecial ? 1 : 0;
    tile->showPictureOf(prototype);
}

// Plays the game in advance: it pairs two free tiles, treats them as gone, and goes on with those
// that this has freed. In a row of four, the outer two are paired first and then the inner two,
// giving true. Two tiles stacked on each other leave only one free at a time, giving false. Tiles
// before startIndex are not paired, but still block others.
bool HoMahjongBoard::pairFreeTiles(int32_t startIndex)
{
    HoMahjongTileLists& shared = lists();
    m_free.clear();
    m_blocked.clear();
    m_pairs.clear();
    for (EFigure* tile : shared.inPlay) {
        // Reset for all tiles, the skipped ones too, so that marks from an earlier try do not open
        // any places.
        tile->assigned = 0;
        tile->special = 0;
    }
    for (int32_t i = startIndex; i < shared.inPlay.count(); ++i) {
        EFigure* tile = shared.inPlay[i];
        (isFreeForDeal(tile) ? m_free : m_blocked).append(tile);
    }
    while (m_free.count() > 1) {
        EFigure* first = m_free.removeAtUnordered(hoRand() % m_free.count());
        // The first tile is already out of the list, so the two are always different.
        EFigure* second = m_free.removeAtUnordered(hoRand() % m_free.count());
        m_pairs.emplace_back(first, second);
        const int32_t kind = hoRand() % normalPrototypes.count();
        giveKind(first, kind, false);
        giveKind(second, kind, false);
        // The index stands still after a removal, because the last entry has moved into that place
        // and must be tested too.
        for (int32_t i = 0; i < m_blocked.count();) {
            if (isFreeForDeal(m_blocked[i]))
                m_free.append(m_blocked.removeAtUnordered(i));
            else
                ++i;
        }
    }
    // A single free tile or blocked ones left over mean that this order of play got stuck.
    return m_free.isEmpty() && m_blocked.isEmpty();
}

void HoMahjongBoard::assignKinds(int32_t attempts, int32_t specialPairs)
{
    // Repeats the pairing until it works out. A failed try costs one attempt, and when attempts
    // fall below zero the tiles are dealt anew. A caller can thus force a new deal by passing a
    // negative number.
    if (!valid)
        return;
    HoMahjongTileLists& shared = lists();
    int32_t redeals = 0;
    for (;;) {
        if (attempts < 0) {
            // Keeps the number of tiles and allows one layer more than there are now: a top index
            // of 2 gives a limit of 4 layers.
            deal(0, topLayer()->index + 2);
            attempts = kAssignAttempts;
            ++redeals;
        }
        if (shared.inPlay.isEmpty())
            return;

        int32_t pairsWanted = specialPairs;
        HoContent* content = scene != nullptr ? scene->content() : nullptr;
        HoScene* current = content != nullptr ? content->getCurrentScene() : nullptr;
        // In a hidden-object scene the objects still to be found set the number of special pairs,
        // and the caller's number is not used.
        if (current != nullptr && current->isHo) {
            pairsWanted = current->objectsLeftToFind();
        } else if (pairsWanted == 0) {
            int32_t specials = 0;
            for (EFigure* tile : shared.inPlay)
                specials += tile->special != 0 ? 1 : 0;
            pairsWanted = specials / 2;
        }
        // Nothing asked for gives 12 special pairs, or as many pairs as there are when fewer than
        // 25 tiles are in play: 20 tiles give 10.
        if (pairsWanted == 0)
            pairsWanted = shared.inPlay.count() < 25 ? shared.inPlay.count() / 2 : 12;

        // An odd tile could never be matched, so one from the highest layer that has any is moved
        // to the removed ones.
        if (shared.inPlay.count() % 2 != 0) {
            for (HoMahjongLayer* layer = topLayer(); layer != nullptr; layer = layer->below) {
                if (layer->tiles.isEmpty())
                    continue;
                EFigure* tile = layer->tiles[layer->tiles.count() - 1];
                takeOffBoard(tile);
                tile->countdown = 0;
                shared.removed.append(tile);
                break;
            }
        }

        // When special pairs are wanted, the first two tiles in play are held back from the
        // pairing and become a special pair below.
        bool paired = pairFreeTiles(pairsWanted > 0 ? 2 : 0);
        if (!paired && redeals >= kMaxRedeals) {
            // No clearable deal came out of many tries (a grid too small for
            // its tiles): what is left is paired as it lies, and the stuck
            // test shuffles the board when play runs out of moves.
            logMessage("Mahjong: no clearable deal of %d tiles after %d deals; the rest are paired as they lie",
                       shared.inPlay.count(), redeals);
            for (EFigure* tile : m_blocked)
                m_free.append(tile);
            m_blocked.clear();
            while (m_free.count() > 1) {
                // Takes entry 0 twice, which is a different tile each time because the first call
                // has removed one.
                EFigure* first = m_free.removeAtUnordered(0);
                EFigure* second = m_free.removeAtUnordered(0);
                m_pairs.emplace_back(first, second);
                const int32_t kind = hoRand() % normalPrototypes.count();
                giveKind(first, kind, false);
                giveKind(second, kind, false);
            }
            paired = true;
        }
        if (!paired) {
            // The next round tries the same layout with new random pairs until the attempts are
            // used up.
            --attempts;
            continue;
        }

        if (pairsWanted > 0 && shared.inPlay.count() >= 2) {
            --pairsWanted;
            // The pair held back gets special kind 0. It is not in m_pairs, so the draw below
            // cannot change it.
            giveKind(shared.inPlay[0], 0, true);
            giveKind(shared.inPlay[1], 0, true);
        }
        // Only pairs still plain can become special: asking for more than
        // there are would search for ever.
        int32_t plainPairs = 0;
        for (const auto& pair : m_pairs)
            plainPairs += pair.first->special == 0 ? 1 : 0;
        pairsWanted = std::min(pairsWanted, plainPairs);
        const int32_t specialKinds = specialPrototypes.count();
        while (pairsWanted > 0) {
            auto& pair = m_pairs[static_cast<size_t>(hoRand()) % m_pairs.size()];
            // Both tiles of a pair change together, so the first one answers for both. A pair that
            // is already special is drawn again, which ends because at least pairsWanted plain
            // ones are left.
            if (pair.first->special != 0)
                continue;
            // With one special picture every special pair shows it.
            const int32_t kind = specialKinds > 1 ? hoRand() % (specialKinds - 1) + 1 : 0;
            // With several special pictures, kind 0 stays with the pair held back above: four of
            // them give kinds 1 to 3 here.
            giveKind(pair.first, kind, true);
            giveKind(pair.second, kind, true);
            --pairsWanted;
        }
        return;
    }
}

void HoMahjongBoard::layoutTiles()
{
    // Sets tiles to their resting places at once, without a move effect. Only tiles listed in a
    // layer are touched, so pool and removed ones stay where they are.
    if (!valid)
        return;
    for (HoMahjongLayer* layer = baseLayer.get(); layer != nullptr; layer = layer->above) {
        for (EFigure* tile : layer->tiles) {
            tile->setPosition(restingX(tile), restingY(tile));
            tile->setZ(restingZ(tile));
            tile->markChanged();
        }
    }
}
