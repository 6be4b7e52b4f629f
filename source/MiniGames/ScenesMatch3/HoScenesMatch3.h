#pragma once

// The property-driven match-3 game: the scene variable
// "#mg_match3Properties" (a script object) describes the whole level: a
// board of cols x rows cells laid over the scene element "table", the
// figure kinds with their pictures, colours, flags and drop chances, the
// cells' contents and types, the effect pictures and up to three tutorial
// pictures. The player swaps neighbouring figures by dragging or with two
// clicks; a swap stands only when it makes a match. Matched figures implode,
// large matches turn the moved figure into a special one, figures fall
// (straight or sideways) and new ones drop in from spawning cells; after a
// while of idleness a figure that could make a match shakes as a hint.
//
// Every visible change is a small timed effect on a figure (or on the scene
// for thunderbolts and the table shake); HoScenesMatch3_effects.cpp has the
// effects, the screen placement and the drawing.
//
// The scene decides nothing about winning: it reports selection, moves,
// landings, destruction and clicks to script functions of the scene.
//
// Threads: built by the content loader thread like every scene; ticked,
// drawn and called from scripts on the main thread only.
//
// Ownership: figures are records of the scene's pool (never allocated one by
// one); effects are owned by the list they are on (a chained effect not yet
// started by the effect before it). Elements are the scene's.

#include <cstdint>
#include <functional>
#include <string>
#include <vector>

#include "Framework/EValue.h"
#include "Scenes/HoScene.h"

class ESceneElement;
class HoContent;
class HoParticleSystemInstance;
class HoRenderable;
class HoScriptObject;

class HoScenesMatch3 : public HoScene {
public:
    // Cell type flags.
    static constexpr int32_t kCellSpawning = 1;
    static constexpr int32_t kCellBlocked = 2;
    static constexpr int32_t kCellSeeDropping = 4;

    // Figure type flags.
    static constexpr int32_t kFixed = 0x1;
    static constexpr int32_t kSurvivesBlasts = 0x2;
    static constexpr int32_t kEnterable = 0x4;
    static constexpr int32_t kSpecial = 0x10;
    static constexpr int32_t kBomb = 0x20;
    static constexpr int32_t kThunderbolt = 0x40;
    static constexpr int32_t kImmovable = 0x100;

    static constexpr int32_t kPatternCount = 32;
    // Hint lists by match length (index n = 2..6), entries each.
    static constexpr int32_t kHintListSize = 100;
    // Largest board side the properties may ask for.
    static constexpr int32_t kMaxSide = 64;
    // Steps (a second of play) the board waits for its level before the log
    // says that it has none; a script may fill the level over a few steps.
    static constexpr int32_t kLevelWaitSteps = 100;
    // The tutorial's fixed drop sequence (indexes into the drop table).
    static constexpr int32_t kTutorialDrops[9] = {120, 5, 230, 501, 501, 1, 340, 120, 5};

    struct Figure;
    class Effect;

    // A list of effects in start order; owns them.
    class EffectList {
    public:
        EffectList() = default;
        ~EffectList() { clear(); }
        EffectList(const EffectList&) = delete;
        EffectList& operator=(const EffectList&) = delete;
        void append(Effect* effect);
        // Unlinks without deleting.
        void remove(Effect* effect);
        // Deletes every effect.
        void clear();
        Effect* first() const { return m_first; }
        Effect* last() const { return m_last; }
        int32_t count() const { return m_count; }
        bool empty() const { return m_count == 0; }

    private:
        Effect* m_first = nullptr;
        Effect* m_last = nullptr;
        int32_t m_count = 0;
    };

    // One of a figure's three pictures: 0 the effect picture (selection,
    // explosion, special hint), 1 the background, 2 the foreground.
    struct PictureSlot {
        ESceneElement* element = nullptr;
        HoRenderable* picture = nullptr;
        HoParticleSystemInstance* emitter = nullptr;
        bool visible = false;
        bool animating = false;
        int32_t frameIndex = 0;
        double lastFrameTime = 0.0;
        int32_t updateCount = 0;
        // 0: unlimited.
        int32_t life = 0;
        float x1 = 0.0f, x2 = 0.0f, y1 = 0.0f, y2 = 0.0f;
        float sizeFactorX = 1.0f;
        float sizeFactorY = 1.0f;
        bool emitting = false;
    };

    struct Cell;

    struct Figure {
        bool free = true;
        bool moving = false;
        bool landed = false;
        bool destroying = false;
        Cell* cell = nullptr;
        float x = 0.0f;
        float y = 0.0f;
        float width = 0.0f;
        float height = 0.0f;
        float scaleX = 1.0f;
        float scaleY = 1.0f;
        float rotation = 0.0f;
        int32_t layer = 0;
        int32_t colour = 0;
        int32_t type = 0;
        int32_t kind = -1;
        PictureSlot slots[3];
        EffectList effects;
        // Screen rectangle and centre, from updateScreenPosition.
        float screenLeft = 0.0f, screenTop = 0.0f, screenRight = 0.0f, screenBottom = 0.0f;
        float screenX = 0.0f, screenY = 0.0f;
    };

    struct Cell {
        bool occupied = false;
        Figure* figure = nullptr;
        int32_t col = 0;
        int32_t row = 0;
        float left = 0.0f;
        float top = 0.0f;
        float centreX = 0.0f;
        float centreY = 0.0f;
        int32_t type = 0;
        bool enabled = true;
        // Kind indexes kept as read.
        int32_t bottomKind = -1;
        int32_t topKind = -1;
    };

    struct Kind {
        ESceneElement* background = nullptr;
        ESceneElement* foreground = nullptr;
        int32_t colour = 0;
        int32_t type = 0;
        int32_t dropChance = 0;
    };

    // A move pattern: six steps from the tested cell, each relative to the
    // previous position, then (n, special flag).
    struct Pattern {
        int8_t steps[6][2];
        int8_t length;
        int8_t special;
    };
    static const Pattern kPatterns[kPatternCount];

    // A scene routine an effect calls with its figure when it finishes.
    using Routine = void (*)(HoScenesMatch3* scene, Figure* figure);

    // ---- effects ----
    class Effect {
    public:
        enum Type : int32_t {
            kMove = 1,
            kShake = 3,
            kImplode = 5,
            kExpand = 6,
            kRemove = 7,
            kPingPong = 8,
            kChange = 9,
            kThunderbolt = 10,
            kBomb = 11,
            kTimer = 12,
            kShakeTable = 13,
        };
        Effect(HoScenesMatch3* scene, Figure* figure, int32_t type) : figure(figure), scene(scene), type(type) {}
        // Deletes a chained effect that never started.
        virtual ~Effect();
        Effect(const Effect&) = delete;
        Effect& operator=(const Effect&) = delete;
        virtual void step() {}
        // Calls the routines with the figure, then starts the chained effect
        // on the figure's list.
        virtual void finish();
        // Chains `effect` after this one (owned until started); returns it.
        Effect* then(Effect* effect);
        Effect* withRoutine(Routine routine)
        {
            routines.push_back(routine);
            return this;
        }

        bool finished = false;
        Effect* next = nullptr;
        std::vector<Routine> routines;
        bool nextStarted = false;
        Figure* figure = nullptr;
        HoScenesMatch3* scene = nullptr;
        int32_t stepCount = 0;
        bool firstStep = true;
        int32_t type = 0;
        // Links of the list the effect is on.
        Effect* listPrev = nullptr;
        Effect* listNext = nullptr;
    };

    class EffectMove;
    class EffectShake;
    class EffectImplode;
    class EffectExpand;
    class EffectRemoveFigure;
    class EffectPingPong;
    class EffectChangeFigure;
    class EffectThunderbolt;
    class EffectBomb;
    class EffectTimer;
    class EffectShakeTable;

    // Factories: a new effect of the kind, not yet on a list.
    Effect* makeMove(Figure* figure, float x, float y, float speed);
    Effect* makeShake(Figure* figure, int32_t strength);
    Effect* makeImplode(Figure* figure, float speed);
    Effect* makeExpand(Figure* figure, float target, float step);
    Effect* makeRemove(Figure* figure);
    Effect* makePingPong(Figure* figure, float height, float speed);
    Effect* makeChange(Figure* figure, int32_t kind);
    Effect* makeThunderbolt(Figure* figure, Cell* cell);
    Effect* makeBomb(Figure* figure, Cell* cell);
    Effect* makeTimer(Figure* figure, int32_t steps);
    Effect* makeShakeTable();

    // Appends the effect to the list and starts it (a move, implode, expand
    // or ping-pong ends every effect of a figure's list before it).
    void startEffect(EffectList& list, Effect* effect);
    // Steps a list; for a figure's list (figure given) the walk stops when
    // the figure leaves its cell.
    void stepEffects(EffectList& list, Figure* figure);

    // `content` may be null (tests): the pointer, button and clock then come
    // from the injected sources only.
    explicit HoScenesMatch3(HoContent* content = nullptr);
    ~HoScenesMatch3() override;

    // ---- scene operations ----
    // The plain scene's step, then the game's (step); a reset asked for
    // during the step is done at its end.
    void tick() override;
    void step();
    void setup() override;
    void unload() override;
    void draw(float alpha, ESceneGroup* group, bool applyCamera) override;

    // ---- set-up and properties ----
    void setupGame();
    // Binds the ping-pong variables and the native functions in the scene's
    // script (nothing without one).
    void bindScript();
    void applyPendingReset();
    // Reads "#mg_match3Properties" (or `properties` when given); true when
    // the scene became ready.
    bool readProperties(const EValue* properties = nullptr);
    void resetGame(const EValue* properties);
    void freeGame();

    // ---- figures ----
    // A new figure of the kind from the pool, placed into the cell when
    // (col, row) is on the board; null when the pool is used up or the kind
    // is unknown.
    Figure* newFigure(int32_t kind, int32_t col, int32_t row);
    // Returns the record to the pool: its effects and emitters are deleted
    // and its cell emptied.
    void releaseFigure(Figure* figure);
    void setFigurePicture(Figure* figure, int32_t slot, ESceneElement* element);
    void applyKind(Figure* figure, int32_t kind);

    // ---- board ----
    Cell* cellAt(int32_t col, int32_t row);
    bool onBoard(int32_t col, int32_t row) const { return col >= 0 && row >= 0 && col < m_cols && row < m_rows; }
    // The first matching pattern for `figure` tested at (col, row), or -1.
    int32_t matchPattern(const Figure* figure, int32_t col, int32_t row);
    void destroyMatch(Figure* figure);
    void destroyFigure(Figure* figure, bool special);
    bool dropFigure(Figure* figure);
    bool isFedFromAbove(int32_t col, int32_t row);
    void spawnFigure(Cell* cell);
    // The drop-table entry for a spawn (tutorial sequence or random);
    // -1 when the table is empty.
    int32_t nextDropKind();
    // The hint figure, or null; may reshuffle a board without moves.
    Figure* findHint();
    void updateBoard();
    void updateTutorialCells();
    bool trySwap(Figure* a, Cell* target);
    void updatePointer();
    void updateHover();
    void onPress();
    void dragSwap();
    void onRelease();
    void showSelection();
    void deselect();
    // The cell under the pointer (enabled or not), or null.
    Cell* pointerCell();

    // ---- screen and drawing (HoScenesMatch3_effects.cpp) ----
    void updateScreenPosition(Figure* figure);
    void updatePicture(Figure* figure, PictureSlot& slot);
    void stepSlotParticles(Figure* figure, PictureSlot& slot);
    void drawFigures(float alpha);
    void drawFigure(Figure* figure, float alpha);
    void drawPicture(Figure* figure, PictureSlot& slot, int32_t index, float alpha);
    void shakeTable();

    // ---- script reports ----
    // Calls a scene function that the script declared with the figure's
    // values (type, kind, screen x, screen y, col, row) in its formal
    // parameters; `margins` adds the screen margins to x and y.
    void report(const char* function, const Figure* figure, bool margins = false);
    void reportPlain(const char* function);

    // ---- natives ----
    static void nativeReset(void* context, void* command);
    static void nativeHintPosition(void* context, void* command);
    static void nativeFieldInputEnable(void* context, void* command);
    static void nativeSkipTutorial(void* context, void* command);
    static void nativeChangeFigure(void* context, void* command);

    // ---- injected sources (tests and tools) ----
    struct PointerState {
        float x = 0.0f;
        float y = 0.0f;
        bool down = false;
    };
    // The pointer in game coordinates and the main button; default: the
    // engine's input.
    std::function<PointerState()> pointerSource;
    // Milliseconds; default: the content's clock, else 10 ms a step.
    std::function<double()> clockSource;
    double clock() const;

    // ---- state ----
    bool ready = false;
    ESceneElement* table = nullptr;
    float tableWidth = 0.0f, tableHeight = 0.0f, tableLeft = 0.0f, tableTop = 0.0f;
    float tableScaleX = 1.0f, tableScaleY = 1.0f, tableAngle = 0.0f, tableX = 0.0f, tableY = 0.0f;
    int32_t cols() const { return m_cols; }
    int32_t rows() const { return m_rows; }
    float cellWidth = 0.0f, cellHeight = 0.0f, diagonal = 0.0f, diagonalRatio = 1.0f;
    std::vector<Cell> cells;
    std::vector<Figure> pool;
    std::vector<Kind> kinds;
    std::vector<int32_t> dropTable;
    int32_t dropTotal = 0;
    Figure* thunderboltTemplate = nullptr;
    int32_t selectionKind = -1;
    int32_t explosionKind = -1;
    int32_t specialHintKind = -1;
    Figure* tutorial[3] = {nullptr, nullptr, nullptr};
    bool tutorialActive = false;
    int32_t tutorialDropCounter = 0;
    float movingSpeed = 20.0f;
    float hintTime = 200.0f;
    EValue* pingPongOffset = nullptr;
    EValue* pingPongSpeed = nullptr;
    Figure* firstSelected = nullptr;
    Figure* secondSelected = nullptr;
    Figure* pressedFigure = nullptr;
    Figure* hoverFigure = nullptr;
    float pressX = 0.0f, pressY = 0.0f;
    float pointerX = 0.0f, pointerY = 0.0f, previousPointerX = 0.0f, previousPointerY = 0.0f;
    bool pointerMoved = false;
    bool buttonDown = false;
    bool pressEdge = false;
    bool releaseEdge = false;
    int32_t stepCounter = 0;
    int32_t inputLock = 0;
    int32_t destroyedCount = 0;
    float hintTimer = 0.0f;
    Figure* hintFigure = nullptr;
    EffectList sceneEffects;
    Effect* runningTableShake = nullptr;
    bool pendingReset = false;
    EValue pendingProperties;

private:
    HoScriptObject* propertiesObject(const EValue* properties) const;
    // The scene's own script, where its level is written.
    std::string scriptPath() const;
    // Says once that the level is damaged: `what` names the fault's kind
    // ("cols", "fields", ...), `reason` says what is wrong and what is used.
    void logOnce(const char* what, const std::string& reason);
    // Logs why "#mg_match3Properties" gives no level: no script object, or
    // one not marked created. Other faults of a level have their own lines.
    void reportMissingLevel() const;

    int32_t m_cols = 10;
    int32_t m_rows = 10;
    int32_t m_logged = 0;
    bool m_stepping = false;
};
