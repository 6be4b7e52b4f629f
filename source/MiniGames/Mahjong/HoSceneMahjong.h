#pragma once

// The mahjong scene: one board of stacked tiles; the player clicks free
// tiles and removes equal pairs. A stuck board is gathered and dealt again,
// matched tiles explode and go, the scene script hears of selections, matches
// and the end through "e_mj_on_..." functions, and the board's state is
// mirrored into "#e_mahjong_private_saved" after every match. Played in the
// place of a hidden-object scene, the deal follows the objects still to
// find there and every special pair matched finds one of them.
//
// Threads: main thread only (built by the content loader like every scene).
//
// Ownership: the scene owns its board (HoMahjongBoard.h).

#include <cstdint>
#include <memory>
#include <set>
#include <string>

#include "Framework/EArray.h"
#include "Scenes/HoScene.h"

class EFigure;
class HoContent;
class HoMahjongBoard;
struct HoMahjongCell;

class HoSceneMahjong : public HoScene {
public:
    // Pairs of a game started without a count outside hidden-object play.
    static constexpr int32_t kDefaultPairs = 12;
    // Seconds of a tile's move and of a matched tile's explode effect;
    // steps a matched tile stays after its match.
    static constexpr float kMoveSeconds = 0.3f;
    static constexpr float kExplodeSeconds = 0.98f;
    static constexpr int32_t kRemovalSteps = 100;
    // "highlight" of a selected tile without a selection element, and of
    // the blocked tiles after a click on one of them.
    static constexpr float kSelectedHighlight = 0.4f;
    static constexpr float kBlockedHighlight = -0.7f;

    explicit HoSceneMahjong(HoContent* content = nullptr);
    ~HoSceneMahjong() override;

    // ---- scene operations ----
    // The scene's step, then the board's.
    void tick() override;
    // HoScene's set-up; "is_gameplay" 1; binds "e_mahjong_reset".
    void setup() override;
    // The board goes before the scene's elements do.
    void unload() override;
    void unlockResources() override;
    // The hint pair: the first two "mj_normal_" prototypes mark a free
    // pair. False without a board or a free pair.
    bool queryHint(EArray<ESceneElement*>& candidates) override;
    // A new game with the default count.
    void onEnter() override;
    void onOpen() override;
    // Input of the board on.
    void onEntered() override;
    void onOpened() override;
    // The board's state lives in the script variable: nothing else to save.
    bool serializeBinary(HoBinarySaveArchive&) override { return true; }
    bool serializeXml(HoXmlSaveArchive&) override { return true; }

    // ---- play ----
    // A new board of `pairs` x 6 tiles (pairs 0: the objects still to find
    // in hidden-object play, else 12); a count given marks the game as the
    // script's, whose input is on at once.
    void newGame(int32_t pairs);
    // The board's step, after the scene's (which runs the tiles' effects):
    // the end of a gather or spread, removed tiles, stuck test, the End
    // key, the click, the refill of hidden-object play and the selection's
    // pulse.
    void stepBoard();
    // A click at a point in game coordinates: the topmost tile there.
    void clickAt(float x, float y);
    // The player chose this tile (free or not).
    void selectTile(EFigure* tile, bool free);
    // The first free pair (last free tile against the others from the
    // front), or false.
    bool findFreePair(EFigure*& first, EFigure*& second) const;
    // Gathers every tile at the board's centre, then deals them again.
    void shuffle();
    // Moves every tile to the place of its cells.
    void spread();
    // Writes "#e_mahjong_private_saved".
    void saveState();

    HoMahjongBoard* board() const { return m_board.get(); }

    // Logs a line about the scene's own values unless this scene logged the
    // same line before (a board is built at every new game).
    void logOnce(const std::string& line);

    // "e_mahjong_reset" (the function's context, the calling command).
    static void nativeReset(void* context, void* command);

private:
    enum class Motion { None, Gathering, Spreading };

    // Runs the follow-up of a gather or a spread once its moves ended.
    void stepMotions();
    void removeMatched(EFigure* tile);
    void showSelection(EFigure* tile);
    // The two stacked tiles left: the upper one slides aside.
    void slideLastPair();
    // The scene whose script holds the saved state and whose round a game
    // in its place serves: the content's current scene (this one without a
    // content).
    HoScene* currentScene() const;
    // The current scene when it is a hidden-object scene, else null.
    HoScene* hiddenObjectScene() const;

    std::unique_ptr<HoMahjongBoard> m_board;
    // A board replaced while its own step ran (a script started a new game
    // from a callback): deleted at the end of the step.
    std::unique_ptr<HoMahjongBoard> m_retired;
    Motion m_motion = Motion::None;
    // The cells a sliding tile takes beside the board.
    std::unique_ptr<HoMahjongCell[]> m_slideCells;
    std::set<std::string> m_loggedLines;
};
