// The mahjong scene's play: selection and matches with their script calls,
// the removal of matched tiles, the saved state, the stuck board's shuffle,
// the reset function, hints and hidden-object play.

#include "MahjongTableSupport.h"

#include <gtest/gtest.h>

#include "Content/HoContent.h"
#include "Scenes/HoEffectBreak.h"
#include "Scenes/HoEffectTransform.h"

using mjtest::MahjongTable;
using mjtest::TablePlan;

namespace {

// Two free tiles of one kind and flag, and a blocked tile, of the board.
struct Picks {
    EFigure* first = nullptr;
    EFigure* second = nullptr;
    EFigure* blocked = nullptr;
};

Picks picksOf(MahjongTable& table)
{
    Picks picks;
    table.scene->findFreePair(picks.first, picks.second);
    for (EFigure* tile : table.lists().inPlay)
        if (!table.board()->isFree(tile)) {
            picks.blocked = tile;
            break;
        }
    return picks;
}

TEST(HoSceneMahjongTest, SelectionMatchAndBadSelectCallTheScript)
{
    MahjongTable table;
    table.newGame(12, 5);
    Picks picks = picksOf(table);
    ASSERT_NE(picks.first, nullptr);
    ASSERT_NE(picks.blocked, nullptr);
    HoSceneMahjong* scene = table.scene;

    // A blocked tile darkens every blocked tile and calls the bad select.
    scene->selectTile(picks.first, true);
    EXPECT_EQ(table.board()->selected, picks.first);
    EXPECT_FLOAT_EQ(picks.first->highlight.numberOr(0.0f), 0.4f);
    scene->selectTile(picks.blocked, false);
    EXPECT_EQ(table.board()->selected, nullptr);
    EXPECT_EQ(table.number("#bad_calls"), 1.0f);
    for (EFigure* tile : table.lists().inPlay)
        EXPECT_FLOAT_EQ(tile->highlight.numberOr(0.0f), table.board()->isFree(tile) ? 0.0f : -0.7f);
    // A free tile undoes the darkening; the same tile again deselects
    // without a call.
    scene->selectTile(picks.first, true);
    EXPECT_FLOAT_EQ(picks.blocked->highlight.numberOr(0.0f), 0.0f);
    scene->selectTile(picks.first, true);
    EXPECT_EQ(table.board()->selected, nullptr);
    EXPECT_EQ(table.number("#select_calls"), 2.0f);

    // The pair matches: both leave play, the state is saved.
    const int before = table.board()->inPlayCount();
    scene->selectTile(picks.first, true);
    scene->selectTile(picks.second, true);
    EXPECT_EQ(table.board()->inPlayCount(), before - 2);
    EXPECT_EQ(table.number(picks.first->special ? "#special_calls" : "#normal_calls"), 1.0f);
    EXPECT_EQ(table.board()->selected, nullptr);
    EValueArray* saved = table.var("#e_mahjong_private_saved")->asArray();
    ASSERT_NE(saved, nullptr);
    ASSERT_EQ(saved->count(), 3 + 4 * (before - 2));
    EXPECT_EQ((*saved)[0]->numberOr(0), float(before - 2));
    EXPECT_EQ((*saved)[1]->numberOr(0), 15.0f);
    EFigure* head = table.lists().inPlay[0];
    EXPECT_EQ((*saved)[4]->numberOr(-1), float(15 * head->upperCell->row + head->upperCell->column));
    EXPECT_EQ((*saved)[5]->numberOr(-1), float(head->kind));
    EXPECT_EQ((*saved)[6]->numberOr(-1), 1.0f) << "the first tile is a special seed";
}

TEST(HoSceneMahjongTest, EqualKindsMatchOnlyWithEqualFlags)
{
    MahjongTable table;
    table.newGame(12, 9);
    Picks picks = picksOf(table);
    ASSERT_NE(picks.first, nullptr);
    // The second tile made special of the same kind: it becomes the
    // selection instead of matching.
    picks.second->special = picks.first->special ? 0 : 1;
    table.scene->selectTile(picks.first, true);
    table.scene->selectTile(picks.second, true);
    EXPECT_EQ(table.board()->selected, picks.second);
    EXPECT_EQ(table.number("#select_calls"), 2.0f);
    EXPECT_TRUE(table.lists().removed.isEmpty());
}

// The effects of one kind on a tile.
template <typename Effect>
std::vector<Effect*> mjEffectsOf(const EFigure* tile, int32_t type)
{
    std::vector<Effect*> found;
    for (HoEffect* effect : tile->effects)
        if (effect != nullptr && effect->type == type && !effect->removed)
            found.push_back(dynamic_cast<Effect*>(effect));
    return found;
}

TEST(HoSceneMahjongTest, AMatchedTileExplodesAndIsDeletedAfterItsCountdown)
{
    MahjongTable table;
    table.newGame(12, 13);
    table.ticks(1); // transforms
    Picks picks = picksOf(table);
    const float width = picks.first->absolute.width.numberOr(0.0f);
    ASSERT_GT(width, 0.0f);
    table.scene->selectTile(picks.first, true);
    table.scene->selectTile(picks.second, true);
    ASSERT_EQ(table.lists().removed.count(), 2);
    EXPECT_EQ(picks.first->countdown, 100);
    const int elements = table.scene->elements.count();

    // One explode effect of 0.98 s on each tile, read from the board's
    // parameter set: 10 x 10 pieces, slow and speeding up.
    ASSERT_EQ(picks.first->effects.count(), 1);
    const auto explosions = mjEffectsOf<HoEffectExplode>(picks.first, kEffectExplode);
    ASSERT_EQ(explosions.size(), 1u) << "the tile explodes";
    HoEffectExplode* explode = explosions[0];
    ASSERT_NE(explode, nullptr);
    EXPECT_EQ(mjEffectsOf<HoEffectExplode>(picks.second, kEffectExplode).size(), 1u);
    EXPECT_EQ(explode->stepTotal, 98u);
    EXPECT_TRUE(explode->drawsElement);
    EXPECT_EQ(explode->pieces.size(), 100u);
    EXPECT_FLOAT_EQ(explode->pieceWidth, width / 10.0f);
    EXPECT_FLOAT_EQ(explode->parameters.minSpeed, 0.1f);
    EXPECT_FLOAT_EQ(explode->parameters.maxSpeed, 0.5f);
    EXPECT_FLOAT_EQ(explode->parameters.frictionMin, 0.98f);
    const KVector2 start = explode->pieces[0].centre;

    // The pieces fly while the effect draws the tile; the tile's own alpha
    // and scale stay as they are (no fade, no swelling).
    table.ticks(50);
    EXPECT_EQ(picks.first->renderEffect, explode);
    EXPECT_TRUE(explode->pieces[0].centre.x != start.x || explode->pieces[0].centre.y != start.y);
    EXPECT_FLOAT_EQ(picks.first->alpha.numberOr(-1.0f), 1.0f);
    EXPECT_FLOAT_EQ(picks.first->sx.numberOr(-1.0f), 1.0f);
    table.ticks(48);
    EXPECT_TRUE(picks.first->visible) << "the effect ends with its 98th step, its end follows";
    table.ticks(1);
    EXPECT_FALSE(picks.first->visible) << "invisible once its explosion ended";
    EXPECT_TRUE(picks.first->effects.isEmpty());
    EXPECT_EQ(picks.first->renderEffect, nullptr);
    EXPECT_EQ(table.scene->elements.count(), elements) << "still in the scene";
    table.ticks(2);
    EXPECT_TRUE(table.lists().removed.isEmpty());
    EXPECT_EQ(table.scene->elements.count(), elements - 2);
}

TEST(HoSceneMahjongTest, AStuckBoardIsGatheredAndDealtAgain)
{
    MahjongTable table;
    table.newGame(12, 17);
    const int tiles = table.board()->inPlayCount();
    const int specials = table.specialTiles();
    // Every tile of its own kind: no free pair is left.
    int kind = 100;
    for (EFigure* tile : table.lists().inPlay)
        tile->kind = kind++;
    table.ticks(1);
    EXPECT_TRUE(table.board()->busy);
    // Every tile gathers at the board's centre with a straight move of 0.3 s.
    const float centreX = table.board()->boardWidth * 0.5f;
    const float centreY = table.board()->boardHeight * -0.5f;
    for (EFigure* tile : table.lists().inPlay) {
        const auto moves = mjEffectsOf<HoEffectMove>(tile, kEffectMove);
        ASSERT_EQ(moves.size(), 1u);
        ASSERT_NE(moves[0], nullptr);
        EXPECT_EQ(moves[0]->stepTotal, 30u);
        EXPECT_FLOAT_EQ(moves[0]->endX, centreX);
        EXPECT_FLOAT_EQ(moves[0]->endY, centreY);
        EXPECT_FLOAT_EQ(moves[0]->controlX, (moves[0]->startX + centreX) * 0.5f) << "a straight path";
    }
    // The moves end in the 31st step after the gather: the deal follows.
    table.ticks(30);
    EFigure* a = nullptr;
    EFigure* b = nullptr;
    EXPECT_FALSE(table.scene->findFreePair(a, b)) << "still gathering";
    EXPECT_FLOAT_EQ(table.lists().inPlay[0]->x.numberOr(-1), centreX);
    table.ticks(1);
    EXPECT_TRUE(table.scene->findFreePair(a, b)) << "dealt again after the gather";
    EXPECT_EQ(table.board()->inPlayCount(), tiles);
    EXPECT_EQ(table.specialTiles(), specials) << "a shuffle keeps the special pairs";
    EXPECT_EQ(mjEffectsOf<HoEffectMove>(table.lists().inPlay[0], kEffectMove).size(), 1u) << "spreading";
    table.ticks(30);
    EXPECT_TRUE(table.board()->busy);
    table.ticks(1);
    EXPECT_FALSE(table.board()->busy);
    for (EFigure* tile : table.lists().inPlay) {
        EXPECT_FLOAT_EQ(tile->x.numberOr(-1), table.board()->restingX(tile));
        EXPECT_FLOAT_EQ(tile->y.numberOr(-1), table.board()->restingY(tile));
        EXPECT_TRUE(tile->effects.isEmpty());
    }
    std::string why;
    EXPECT_TRUE(mjtest::boardConsistent(table.board(), why)) << why;
}

TEST(HoSceneMahjongTest, TheResetFunctionDealsAndTheLastMatchFinishes)
{
    MahjongTable table;
    struct Case {
        const char* function;
        int tiles;
        bool input;
    };
    for (const Case& c : {Case{"reset_4", 24, true}, Case{"reset_plain", 72, false}, Case{"reset_text", 72, false},
                          Case{"reset_huge", 600, true}}) {
        table.call(c.function);
        EXPECT_EQ(table.board()->inPlayCount(), c.tiles) << c.function;
        EXPECT_EQ(table.board()->inputEnabled, c.input) << c.function;
    }
    // A board played to its end calls the finish once.
    table.call("reset_2");
    HoMahjongBoard* board = table.board();
    for (const auto& [first, second] : std::vector(board->pairList())) {
        table.scene->selectTile(first, true);
        table.scene->selectTile(second, true);
    }
    // The matched tiles go first; then the stuck seeds slide apart.
    table.steps(102);
    EFigure* a = nullptr;
    EFigure* b = nullptr;
    ASSERT_TRUE(table.scene->findFreePair(a, b));
    table.scene->selectTile(a, true);
    table.scene->selectTile(b, true);
    EXPECT_EQ(board->inPlayCount(), 0);
    EXPECT_EQ(table.number("#finish_calls"), 1.0f);
    EXPECT_TRUE(table.fixture.logHas("e_mahjong_reset with 1e+09 pairs"));
}

TEST(HoSceneMahjongTest, AClickSelectsTheTopmostTileUnderThePointer)
{
    TablePlan plan;
    plan.selection = true;
    MahjongTable table(plan);
    table.newGame(12, 21);
    HoSceneMahjong* scene = table.scene;
    scene->tick(); // transforms
    EFigure* top = table.lists().inPlay[1];
    const float x = top->absolute.x.numberOr(0) + 10.0f;
    const float y = top->absolute.y.numberOr(0) + 10.0f;
    scene->clickAt(x, y);
    const bool free = table.board()->isFree(top);
    EXPECT_EQ(table.board()->selected, free ? top : nullptr);
    if (free) {
        ESceneElement* selection = table.board()->selection;
        EXPECT_EQ(selection->parent, top);
        EXPECT_TRUE(selection->visible);
        EXPECT_FLOAT_EQ(selection->z.numberOr(0), top->depth - 0.01f);
    }
    // A click beside the board drops the selection; the next step puts the
    // selection element away.
    scene->clickAt(2.0f, 2.0f);
    EXPECT_EQ(table.board()->selected, nullptr);
    table.steps(1);
    EXPECT_EQ(table.board()->selection->parent, nullptr);
    EXPECT_FALSE(table.board()->selection->visible);
}

TEST(HoSceneMahjongTest, TheHintMarksAFreePair)
{
    MahjongTable table;
    EArray<ESceneElement*> hints;
    table.newGame(12, 23);
    table.scene->tick();
    ASSERT_TRUE(table.scene->queryHint(hints));
    ASSERT_EQ(hints.count(), 1);
    ESceneElement* marker = hints[0];
    EXPECT_EQ(marker, table.board()->normalPrototypes[0]);
    EFigure* a = nullptr;
    EFigure* b = nullptr;
    table.scene->findFreePair(a, b);
    EXPECT_FLOAT_EQ(marker->x.numberOr(0), a->absolute.x.numberOr(0) - 20.0f + a->absolute.width.numberOr(0) * 0.5f);
    EXPECT_FLOAT_EQ(marker->baseWidth, a->absolute.width.numberOr(0));
    EXPECT_FALSE(marker->visible);
    EXPECT_EQ(table.content->useOnTargetOf(marker), table.board()->normalPrototypes[1]);
}

// A scene that stands for a hidden-object scene with objects left.
class FakeRound : public HoScene {
public:
    explicit FakeRound(HoContent* content) : HoScene(content) { isHo = true; }
    int32_t objectsLeftToFind() const override { return left; }
    void findRemainingObject() override
    {
        ++found;
        --left;
    }
    int32_t left = 3;
    int found = 0;
};

TEST(HoSceneMahjongTest, InPlaceOfAHiddenObjectSceneSpecialPairsFindItsObjects)
{
    MahjongTable table;
    FakeRound round(table.content);
    table.content->setCurrentScene(&round);
    struct Restore {
        HoContent* content;
        ~Restore() { content->setCurrentScene(nullptr); }
    } restore{table.content};
    table.newGame(0, 31);
    EXPECT_EQ(table.board()->inPlayCount(), 18) << "3 objects left: 3 x 6 tiles";
    EXPECT_EQ(table.specialTiles(), 6);
    EXPECT_FALSE(table.board()->inputEnabled) << "input waits for the scene's entry";
    // Special pairs matched find objects; the board ends and is dealt
    // again while objects are left.
    const auto pairs = table.board()->pairList();
    for (const auto& [first, second] : pairs) {
        table.scene->selectTile(first, true);
        table.scene->selectTile(second, true);
    }
    // The matched tiles go first; then the stuck seeds slide apart.
    table.steps(102);
    EFigure* a = nullptr;
    EFigure* b = nullptr;
    ASSERT_TRUE(table.scene->findFreePair(a, b));
    table.scene->selectTile(a, true);
    table.scene->selectTile(b, true);
    EXPECT_EQ(round.found, 3);
    round.left = 1;
    table.steps(101);
    EXPECT_EQ(table.board()->inPlayCount(), 10) << "one object left: a deal of 6, raised to 10";
}

} // namespace

namespace {

// A layer that goes while matched tiles of it still explode: they hang on the
// layer below, and the scene's step never reaches the layer's group again.
TEST(HoSceneMahjongTest, TilesOfALayerThatGoesHangOnTheLayerBelow)
{
    MahjongTable table;
    table.newGame(12, 41);
    HoMahjongBoard* board = table.board();
    HoMahjongLayer* top = board->topLayer();
    ASSERT_GT(top->index, 0);
    HoMahjongLayer* below = top->below;
    std::vector<EFigure*> fading(top->tiles.begin(), top->tiles.end());
    for (EFigure* tile : fading) {
        board->takeOffBoard(tile);
        tile->countdown = HoSceneMahjong::kRemovalSteps;
        table.lists().removed.append(tile);
        board->startExplode(tile, HoSceneMahjong::kExplodeSeconds);
    }
    board->deleteTopLayer();
    EXPECT_EQ(board->topLayer(), below);
    for (EFigure* tile : fading)
        EXPECT_EQ(tile->parent, below->group);
    table.scene->tick();
    table.scene->tick();
}

} // namespace
