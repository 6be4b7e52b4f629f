// The mahjong scene: new games, the board's step, clicks, selection and
// matches, shuffles, hints and the saved state.

#include "MiniGames/Mahjong/HoSceneMahjong.h"

#include <algorithm>
#include <cmath>
#include <new>

#include "Content/HoContent.h"
#include "Engine/Input/KInput.h"
#include "Engine/System/KLog.h"
#include "Framework/HoStringTable.h"
#include "MiniGames/Mahjong/HoMahjongBoard.h"
#include "Scenes/SceneTypeResolver.h"
#include "Script/HoScriptCommand.h"
#include "Script/HoScriptContext.h"
#include "Script/HoScriptFunction.h"
#include "Script/HoScriptVariable.h"

namespace {

[[maybe_unused]] const SceneKindRegistration registration("HoSceneMahjong", &makeSceneOfKind<HoSceneMahjong>);

// The virtual key that gathers and deals the board again while held.
constexpr int kVirtualKeyEnd = 0x23;
// Pairs a script may ask for: 6 tiles a pair stays far inside the deal's
// own limit.
constexpr double kMaxScriptPairs = 100.0;

void callScript(HoScriptFunction* function)
{
    if (function != nullptr)
        function->call(true);
}

// The pulse of a selected tile without a selection element; one for the
// whole program.
float g_selectionPhase = 0.0f;

} // namespace

HoSceneMahjong::HoSceneMahjong(HoContent* content) : HoScene(content), m_slideCells(new HoMahjongCell[2])
{
    kindName = "HoSceneMahjong";
}

HoSceneMahjong::~HoSceneMahjong()
{
    m_board.reset();
    m_retired.reset();
}

// ---- scene operations ----

void HoSceneMahjong::tick()
{
    HoScene::tick();
    stepBoard();
    m_retired.reset();
}

void HoSceneMahjong::setup()
{
    HoScene::setup();
    properties.findValue(gameStringTable().internString("is_gameplay"), true)->value.setNumber(1.0f);
    if (scriptContext != nullptr) {
        HoScriptFunction* reset = scriptContext->getFunction("e_mahjong_reset");
        reset->nativeCallback = nativeReset;
        // The callback then receives the function's own context.
        reset->userData = nullptr;
    }
}

void HoSceneMahjong::unload()
{
    m_board.reset();
    m_retired.reset();
    m_motion = Motion::None;
    HoScene::unload();
}

void HoSceneMahjong::unlockResources()
{
    m_board.reset();
    m_retired.reset();
    m_motion = Motion::None;
    HoScene::unlockResources();
}

void HoSceneMahjong::onEnter()
{
    HoScene::onEnter();
    newGame(0);
}

void HoSceneMahjong::onOpen()
{
    HoScene::onOpen();
    newGame(0);
}

void HoSceneMahjong::onEntered()
{
    HoScene::onEntered();
    if (m_board)
        m_board->inputEnabled = true;
}

void HoSceneMahjong::onOpened()
{
    HoScene::onOpened();
    if (m_board)
        m_board->inputEnabled = true;
}

void HoSceneMahjong::logOnce(const std::string& line)
{
    if (m_loggedLines.insert(line).second)
        logMessage("%s", line.c_str());
}

HoScene* HoSceneMahjong::currentScene() const
{
    HoContent* game = content();
    if (game == nullptr)
        return const_cast<HoSceneMahjong*>(this);
    return game->getCurrentScene();
}

HoScene* HoSceneMahjong::hiddenObjectScene() const
{
    HoContent* game = content();
    HoScene* current = game != nullptr ? game->getCurrentScene() : nullptr;
    return current != nullptr && current->isHo ? current : nullptr;
}

// ---- new games ----

void HoSceneMahjong::nativeReset(void* context, void* command)
{
    auto* script = static_cast<HoScriptContext*>(context);
    auto* scene = script != nullptr ? dynamic_cast<HoSceneMahjong*>(script->scene()) : nullptr;
    if (scene == nullptr)
        return;
    int32_t pairs = 0;
    auto* call = static_cast<HoScriptCommand*>(command);
    EValue* parameter = call != nullptr ? call->parameter(1) : nullptr;
    const EValue* value = parameter != nullptr && parameter->type != vtNone ? script->resolveValue(parameter, false)
                                                                            : nullptr;
    if (value != nullptr && value->isNumber() && !std::isnan(value->payload.number)) {
        const double wanted = std::trunc(static_cast<double>(value->payload.number));
        if (std::fabs(wanted) > kMaxScriptPairs)
            logMessage("Mahjong: e_mahjong_reset with %g pairs; %g are dealt", wanted,
                       std::copysign(kMaxScriptPairs, wanted));
        pairs = static_cast<int32_t>(std::clamp(wanted, -kMaxScriptPairs, kMaxScriptPairs));
    }
    scene->newGame(pairs);
}

void HoSceneMahjong::newGame(int32_t pairs)
{
    const bool byScript = pairs != 0;
    if (pairs == 0) {
        HoScene* hidden = hiddenObjectScene();
        pairs = hidden != nullptr ? hidden->objectsLeftToFind() : kDefaultPairs;
    }
    // The old board may be the one whose step called the script that
    // started this game: it goes once that step is over.
    if (m_board) {
        m_retired = std::move(m_board);
        m_retired->inputEnabled = false;
    }
    m_motion = Motion::None;
    m_board = std::make_unique<HoMahjongBoard>(this, [this](const std::string& line) { logOnce(line); });
    m_board->deal(pairs != 0 ? pairs * 6 : 10, HoMahjongBoard::kDealLayers);
    m_board->assignKinds(HoMahjongBoard::kAssignAttempts, pairs);
    m_board->layoutTiles();
    if (byScript)
        m_board->inputEnabled = true;
}

// ---- the board's step ----

void HoSceneMahjong::stepBoard()
{
    HoMahjongBoard* board = m_board.get();
    if (board == nullptr || !board->valid)
        return;
    HoMahjongTileLists& lists = board->lists();

    // The moves of a gather or a spread ran in the scene's step: the last
    // one ended there.
    stepMotions();
    // No selection: the selection element rests.
    if (board->selection != nullptr && board->selected == nullptr) {
        board->selection->setParent(nullptr);
        board->selection->setVisible(false);
    }
    // Matched tiles go after their countdown.
    for (int32_t i = 0; i < lists.removed.count();) {
        EFigure* tile = lists.removed[i];
        if (--tile->countdown < 0) {
            lists.removed.removeAtUnordered(i);
            board->deleteTile(tile);
        } else {
            ++i;
        }
    }

    // A stuck board.
    EFigure* first = nullptr;
    EFigure* second = nullptr;
    if (!lists.inPlay.isEmpty() && lists.removed.isEmpty() && !board->busy && !findFreePair(first, second)) {
        if (lists.inPlay.count() == 2)
            slideLastPair();
        else
            shuffle();
    }
    // The End key deals again.
    if (!board->busy && isVirtualKeyDown(kVirtualKeyEnd))
        shuffle();
    // The click.
    HoContent* game = content();
    if (board->inputEnabled && game != nullptr && game->clickState().click() &&
        game->clickState().heldElement() == nullptr && game->clickState().takenItem() == nullptr)
        clickAt(game->clickState().pointerX(), game->clickState().pointerY());
    if (m_board.get() != board)
        return;
    // Hidden-object play goes on while objects are left.
    if (lists.inPlay.isEmpty() && lists.removed.isEmpty()) {
        if (HoScene* hidden = hiddenObjectScene()) {
            const int32_t left = hidden->objectsLeftToFind();
            if (left != 0) {
                board->deal(left * 6, HoMahjongBoard::kDealLayers);
                board->assignKinds(HoMahjongBoard::kAssignAttempts, 0);
                board->layoutTiles();
            }
        }
    }
    // The selected tile pulses without a selection element.
    if (board->selected != nullptr && board->selection == nullptr) {
        g_selectionPhase += 0.03f;
        board->selected->setHighlight(std::fabs(std::sin(g_selectionPhase) * kSelectedHighlight));
    }
}

void HoSceneMahjong::stepMotions()
{
    HoMahjongBoard* board = m_board.get();
    if (m_motion == Motion::None || board->tilesMoving())
        return;
    const Motion ended = m_motion;
    m_motion = Motion::None;
    if (ended == Motion::Gathering) {
        board->deal(0, HoMahjongBoard::kDealLayers);
        board->assignKinds(HoMahjongBoard::kAssignAttempts, 0);
        spread();
    } else {
        board->busy = false;
    }
}

// ---- clicks and selection ----

void HoSceneMahjong::clickAt(float x, float y)
{
    HoMahjongBoard* board = m_board.get();
    if (board == nullptr || !board->valid)
        return;
    const KVector2 point(x, y);
    for (HoMahjongLayer* layer = board->topLayer(); layer != nullptr; layer = layer->below) {
        const float faceWidth = layer->face->absolute.width.numberOr(0.0f);
        const float faceHeight = layer->face->absolute.height.numberOr(0.0f);
        for (EFigure* tile : layer->tiles) {
            KVector2 local;
            if (!tile->hitTest(point, &local) || local.x > faceWidth || local.y > faceHeight)
                continue;
            selectTile(tile, board->isFree(tile));
            return;
        }
    }
    if (board->selected != nullptr)
        board->selected->setHighlight(0.0f);
    board->selected = nullptr;
}

void HoSceneMahjong::showSelection(EFigure* tile)
{
    HoMahjongBoard* board = m_board.get();
    ESceneElement* selection = board->selection;
    if (selection == nullptr) {
        tile->setHighlight(kSelectedHighlight);
        return;
    }
    struct Show {
        static void node(ETree<ESceneElement>& tree)
        {
            if (ESceneElement* element = tree.value()) {
                element->showFromStart();
                element->markChanged();
            }
            for (ETree<ESceneElement>* child : tree.children())
                node(*child);
        }
    };
    Show::node(board->selectionTree);
    selection->setZ(tile->depth - 0.01f);
    selection->setParent(tile);
    // Its transform follows the tile's in the same step.
    moveToDrawOrderEnd(selection);
    selection->markChanged();
}

void HoSceneMahjong::selectTile(EFigure* tile, bool free)
{
    HoMahjongBoard* board = m_board.get();
    if (board == nullptr || tile == nullptr)
        return;
    HoMahjongTileLists& lists = board->lists();
    if (!free) {
        for (EFigure* other : lists.inPlay)
            if (!board->isFree(other))
                other->setHighlight(kBlockedHighlight);
        if (board->selected != nullptr)
            board->selected->setHighlight(0.0f);
        board->selected = nullptr;
        callScript(board->onBadSelect);
        return;
    }
    for (EFigure* other : lists.inPlay)
        if (!board->isFree(other))
            other->setHighlight(0.0f);
    EFigure* selected = board->selected;
    if (selected == nullptr) {
        board->selected = tile;
        showSelection(tile);
        callScript(board->onSelect);
        return;
    }
    if (selected == tile) {
        tile->setHighlight(0.0f);
        board->selected = nullptr;
        return;
    }
    if (selected->kind != tile->kind || selected->special != tile->special) {
        selected->setHighlight(0.0f);
        board->selected = tile;
        showSelection(tile);
        callScript(board->onSelect);
        return;
    }
    // A match.
    board->selected = nullptr;
    const bool special = tile->special != 0;
    removeMatched(selected);
    removeMatched(tile);
    saveState();
    if (special) {
        if (HoScene* hidden = hiddenObjectScene())
            hidden->findRemainingObject();
    }
    const bool finished = lists.inPlay.isEmpty();
    HoScriptFunction* onMatch = special ? board->onMatchSpecial : board->onMatchNormal;
    HoScriptFunction* onFinish = board->onFinish;
    callScript(onMatch);
    // The match callback may have started a new game: this board's end is
    // then no longer the player's.
    if (finished && m_board.get() == board)
        callScript(onFinish);
}

void HoSceneMahjong::removeMatched(EFigure* tile)
{
    HoMahjongBoard* board = m_board.get();
    board->takeOffBoard(tile);
    tile->setHighlight(0.0f);
    tile->countdown = kRemovalSteps;
    board->lists().removed.append(tile);
    board->startExplode(tile, kExplodeSeconds);
}

bool HoSceneMahjong::findFreePair(EFigure*& first, EFigure*& second) const
{
    first = second = nullptr;
    HoMahjongBoard* board = m_board.get();
    if (board == nullptr || !board->valid)
        return false;
    std::vector<EFigure*> free;
    for (EFigure* tile : board->lists().inPlay)
        if (board->isFree(tile))
            free.push_back(tile);
    while (!free.empty()) {
        EFigure* last = free.back();
        free.pop_back();
        for (EFigure* other : free) {
            if (other->kind == last->kind && other->special == last->special) {
                first = last;
                second = other;
                return true;
            }
        }
    }
    return false;
}

// ---- shuffles ----

void HoSceneMahjong::shuffle()
{
    HoMahjongBoard* board = m_board.get();
    if (board == nullptr || !board->valid)
        return;
    board->busy = true;
    m_motion = Motion::Gathering;
    const float centreX = board->boardWidth * 0.5f;
    const float centreY = board->boardHeight * -0.5f;
    for (HoMahjongLayer* layer = board->baseLayer.get(); layer != nullptr; layer = layer->above)
        for (EFigure* tile : layer->tiles)
            board->startMove(tile, centreX, centreY, kMoveSeconds);
}

void HoSceneMahjong::spread()
{
    HoMahjongBoard* board = m_board.get();
    board->busy = true;
    m_motion = Motion::Spreading;
    for (HoMahjongLayer* layer = board->baseLayer.get(); layer != nullptr; layer = layer->above) {
        for (EFigure* tile : layer->tiles) {
            tile->setZ(board->restingZ(tile));
            board->startMove(tile, board->restingX(tile), board->restingY(tile), kMoveSeconds);
        }
    }
}

void HoSceneMahjong::slideLastPair()
{
    HoMahjongBoard* board = m_board.get();
    EFigure* tile = board->lists().inPlay[1];
    HoMahjongCell* upper = tile->upperCell;
    HoMahjongCell* lower = tile->lowerCell;
    upper->tile = nullptr;
    lower->tile = nullptr;
    // Two columns aside, in cells of their own that nothing covers or
    // flanks: also at the right edge of the grid the tile comes free.
    for (int32_t i = 0; i < 2; ++i) {
        HoMahjongCell& cell = m_slideCells[i];
        cell = HoMahjongCell();
        cell.column = upper->column + 2;
        cell.row = upper->row + i;
    }
    tile->upperCell = &m_slideCells[0];
    tile->lowerCell = &m_slideCells[1];
    spread();
}

// ---- hints and the saved state ----

bool HoSceneMahjong::queryHint(EArray<ESceneElement*>& candidates)
{
    HoMahjongBoard* board = m_board.get();
    EFigure* first = nullptr;
    EFigure* second = nullptr;
    if (board == nullptr || !findFreePair(first, second))
        return false;
    ESceneElement* markerOne = board->normalPrototypes[0];
    // With one normal picture the hint shows the first tile alone.
    ESceneElement* markerTwo = board->normalPrototypes.count() > 1 ? board->normalPrototypes[1] : nullptr;
    auto mark = [board](ESceneElement* marker, EFigure* tile) {
        const float w = tile->absolute.width.numberOr(0.0f);
        const float h = tile->absolute.height.numberOr(0.0f);
        marker->setPosition(tile->absolute.x.numberOr(0.0f) - board->offsetX + w * 0.5f,
                            tile->absolute.y.numberOr(0.0f) - board->offsetY + h * 0.5f);
        marker->setBaseSize(w, h);
        marker->setVisible(false);
        marker->tick();
        marker->updateTransform();
    };
    mark(markerOne, first);
    if (markerTwo != nullptr) {
        mark(markerTwo, second);
        if (HoContent* game = content())
            game->offerUse(markerOne, markerTwo);
    }
    candidates.append(markerOne);
    return true;
}

void HoSceneMahjong::saveState()
{
    HoMahjongBoard* board = m_board.get();
    HoMahjongTileLists& lists = board->lists();
    if (lists.inPlay.isEmpty())
        return;
    HoScene* target = currentScene();
    HoScriptContext* script = target != nullptr ? target->scriptContext : nullptr;
    if (script == nullptr)
        return;
    EValue* slot = script->getVariable("#e_mahjong_private_saved")->value;
    EValueArray* array = slot->asArray();
    if (array == nullptr) {
        array = script->newArray();
        slot->setObject(array, vtArray);
    }
    const int32_t tiles = lists.inPlay.count();
    const int32_t wanted = 3 + 4 * tiles;
    while (array->count() > wanted)
        array->removeAt(array->count() - 1);
    while (array->count() < wanted)
        array->append(nullptr);
    auto put = [&](int32_t at, float number) {
        EValue* entry = (*array)[at];
        if (entry == nullptr) {
            entry = script->newValue();
            (*array)[at] = entry;
        }
        entry->setNumber(number);
    };
    put(0, static_cast<float>(tiles));
    put(1, static_cast<float>(board->columns));
    put(2, static_cast<float>(board->rows));
    for (int32_t i = 0; i < tiles; ++i) {
        const EFigure* tile = lists.inPlay[i];
        const int32_t at = 3 + 4 * i;
        put(at, static_cast<float>(tile->layer != nullptr ? tile->layer->index : 0));
        put(at + 1, static_cast<float>(board->columns * tile->upperCell->row + tile->upperCell->column));
        put(at + 2, static_cast<float>(tile->kind));
        put(at + 3, tile->special != 0 ? 1.0f : 0.0f);
    }
}
