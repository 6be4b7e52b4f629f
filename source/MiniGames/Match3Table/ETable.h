#pragma once

// One match-3 table: a grid of fields laid over a scene element, whose
// figures the player swaps by dragging or with two clicks. Figures fall in
// the table's drop side, spawners refill the board, a stuck board is
// shuffled, an idle player gets a hint arrow. The scene script decides at
// every turn through the "e_m3_on_..." events (Match3Events.h) and reads
// and sets the table's values through its function value ("drop_side",
// "drop_speed", "hint_time", "hint_duration", "hint_down_arrow_time",
// "required_distance", "disable_input"; "columns_count", "rows_count" and
// "index" read only).
//
// Threads: main thread only.
//
// Ownership: the scene owns its tables; a table owns its fields, its figure
// pool, its events record and its renderer (the element's picture while the
// table lives).

#include <cstdint>
#include <memory>
#include <vector>

#include "Framework/EValue.h"
#include "MiniGames/Match3Table/Match3Elements.h"
#include "MiniGames/Match3Table/Match3Events.h"
#include "Scenes/HoSceneImage.h"

class ESceneElement;
class HoScriptFunction;

namespace NSMatch3 {

class EMatch3;
struct EInfoTable;

class ETable : public EElement {
public:
    // Steps a detached figure lives before it is recycled.
    static constexpr int32_t kDetachedSteps = 1000;
    // Idle steps before the hint search runs.
    static constexpr int32_t kHintSearchIdle = 100;
    static constexpr int32_t kMaxHints = 20;
    // A swap that would match holds its fields this many steps.
    static constexpr int32_t kPendingSwap = 200;

    // The element's picture while the table lives: draws the element's own
    // picture, then the table.
    class ERenderer : public HoSceneImage {
    public:
        ERenderer(ETable* table, HoRenderable* own) : table(table), own(own) {}
        void lockResources() override;
        void unlockResources() override;
        void collectAssets(EArray<const char*>& assets) override;
        // The element's own picture answers for the frame and the texture.
        HoTexture* getTexture() override;
        KGraphic* getGraphic() override;
        void getFrameRect(int32_t time, HoFrameRect& rect) override;
        bool getLoopTime(int32_t time, int32_t& position) override;
        void draw(ESceneElement* element, float alpha, const KVector2* source, const KVector2* destination) override;
        ETable* table;
        HoRenderable* own;
    };

    struct EDetachedFigure {
        EFigure* figure = nullptr;
        int32_t step = 0;
    };

    struct EHint {
        // Candidates of one table are never used by another.
        const ETable* owner = nullptr;
        EField* field = nullptr;
        EField* other = nullptr;
        int32_t count = 0;
        int32_t direction = 0;
    };

    ETable(EMatch3* scene, ESceneElement* element);
    ~ETable() override;

    // ---- set-up (ETable.cpp) ----
    // Joins the scene's script under the element's name; follows the element.
    void bind();
    void followElement();
    void reset();
    void setupFromLevel(const EInfoTable& level);
    void start();
    void draw(float alpha) override;

    // ---- play (ETable_play.cpp) ----
    // A drop side from a number: its whole part as a remainder of 4, a
    // negative one (or one that is not finite) side 0.
    static int32_t sideOf(float number);
    void step() override;
    EField* field(int32_t column, int32_t row) const;
    // The neighbour at a drop-side-relative offset, or null.
    EField* neighbour(const EField* field, int32_t a, int32_t b) const;
    int32_t relativeDirection(int32_t screenDirection) const;
    bool canGive(const EField* field) const;
    bool canReceive(const EField* field) const;
    bool selectable(const EField* field) const;
    bool matchable(const EField* field) const;
    bool canBeFilledLater(const EField* field);
    bool findMatches(EField* field, std::vector<EField*>& list, EField* partner, bool loose);
    void trySwap(EField* a, EField* b);
    bool evaluateSwap(EField* a, EField* b);
    void shuffle();
    void applyGravity();
    void updateHint();
    void searchHints();
    void processInput();
    // Input at a point in table space (x, y from the top-left corner) with
    // the button state; the pointer's hit test decides `inside`.
    void pointerAt(float localX, float localY, bool inside, bool down);
    void clickField(EField* field);
    void dragField(EField* field, int32_t direction);
    // A field without a figure lets it go and recycles it.
    void releaseFigureOf(EField* field);
    // No field that exists in the level lies below the field.
    bool onBorder(const EField* field) const;
    // The figures as an array lent to the script for this step: the array
    // comes from the scene script's pool (it outlives any reference the
    // script keeps), its values from the table's recycler.
    EValue lendArray(const std::vector<EField*>& fields);
    EValue lendFigures(const std::vector<EFigure*>& figures);
    // Takes back the arrays lent in the last step.
    void takeBackArrays();

    // ---- figures ----
    EFigure* newFigure();
    void recycleFigure(EFigure* figure);
    // A figure of the prototype slot in the field, or null.
    EFigure* createFigure(int32_t slot, EField* into);
    void addToDrawing(EFigure* figure);
    void removeFromDrawing(EFigure* figure);
    void detachFigure(EFigure* figure, float sleepSeconds);
    // Pushes every other figure within the radius (half the table's diagonal
    // when not positive) away from the field.
    void pulse(EField* at, float strength, float radius);
    void resetIdle() { idle = 0; }

    // The table's values (in its function's property bag when the scene has
    // a script, else its own).
    EValue* value(const char* name);
    // The same by a name of names() (already interned: no look-up in the
    // string table, for the values read every step).
    EValue* valueOf(const char* interned);
    float valueNumber(const char* interned, float fallback);

    EMatch3* scene;
    ESceneElement* element;
    HoScriptFunction* function = nullptr;
    int32_t columns = 0;
    int32_t rows = 0;
    int32_t dropSide = 2;
    std::vector<std::unique_ptr<EField>> fields;
    std::vector<EFigure*> prototypes;
    std::vector<EFigure*> drawing;
    std::vector<std::unique_ptr<EFigure[]>> pool;
    int32_t poolUsed = 0;
    std::vector<EFigure*> freeFigures;
    std::vector<EField*> releaseList;
    std::vector<EField*> landed;
    std::vector<EDetachedFigure> detached;
    std::vector<EValueArray*> lentArrays;
    std::vector<EValueArray*> ownArrays;
    std::vector<EValue*> freeValues;
    std::vector<std::unique_ptr<EValue[]>> valueBlocks;

    EField* selectedField = nullptr;
    EFigure* selectedFigure = nullptr;
    bool swapping = false;
    bool pressed = false;
    EField* pressedField = nullptr;
    float pressX = 0.0f;
    float pressY = 0.0f;
    EField* hovered = nullptr;
    float hoverFade = 1.0f;

    EFigure* selectionMarker = nullptr;
    EFigure* hintMarker = nullptr;
    EFigure* pattern = nullptr;

    // Answers worked out by canBeFilledLater (not taken from its memo).
    int64_t fillQueries = 0;
    int32_t stepCount = 0;
    int32_t idle = 0;
    bool started = false;
    std::unique_ptr<EEvents> events;
    std::unique_ptr<ERenderer> renderer;

    // Shared by every table: the last hint search's candidates.
    static std::vector<EHint>& hints();

private:
    EValue m_own[10];
    // The memo of canBeFilledLater for one gravity pass (per field: 0
    // unknown, 1 no, 2 yes, 3 being asked).
    std::vector<uint8_t> m_fillMemo;
    bool m_memoActive = false;
    void drawFigures(float alpha);
};

} // namespace NSMatch3
