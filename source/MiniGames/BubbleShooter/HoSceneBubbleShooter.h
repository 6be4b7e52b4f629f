#pragma once

// The bubble shooter: a hexagonally packed field of coloured bubbles fills
// the table element "#_table" from the top; the player aims the element
// "gun" at the pointer and shoots the bubble shown on "place_00". A shot
// flies straight, bounces off the side walls (and off the ceiling unless it
// is sticky), sticks beside the bubble it reaches, and three or more
// connected bubbles of its kind burst; bubbles no longer hanging from the top
// row fall. New rows come in from the top after a number of shots; a bubble
// past the limit line starts the reset. Kind elements may carry the
// properties "cannonball", "bomb", "square", "nodrop", "nosticky", "god",
// "chance" and "gunshot_disable". Layouts come from ";###" blocks of the
// scene's own script (BubbleLayouts.h); "#_combination" picks one (never
// written, it picks layout 0), else the field starts with random rows. A
// block that is plainly damaged gets one log line naming the script.
// Results go to script functions; the script decides about winning.
//
// Threads: main thread only. Ownership: the scene owns its slots, bubbles,
// bullet, layouts and the stand-in picture on "render".

#include <cstdint>
#include <memory>
#include <string>
#include <vector>

#include "Framework/KVector2.h"
#include "MiniGames/BubbleShooter/BubbleLayouts.h"
#include "Scenes/HoFigure.h"
#include "Scenes/HoPictureStandIn.h"
#include "Scenes/HoScene.h"

class HoContent;
struct EValue;

class HoSceneBubbleShooter : public HoScene {
public:
    class Figure;

    // One place of the field.
    struct Field {
        float x = 0.0f;
        float y = 0.0f;
        Figure* bubble = nullptr;
        int32_t row = 0;
        int32_t col = 0;
        bool outside = false;
    };

    class Figure : public HoFigure {
    public:
        Figure(HoSceneBubbleShooter* owner, ESceneElement* element, int32_t kindIndex);
        void moveTo(float x, float y)
        {
            setX(x);
            setY(y);
        }
        int32_t kindIndex = 0;
        int32_t mark = 0;
        Field* slot = nullptr;
        float distance = 0.0f;
        bool god = false;
        bool nodrop = false;
        bool nosticky = false;
        bool square = false;
        bool announced = false;
        // The connectivity walk's generation.
        uint32_t visit = 0;
    };

    // Steps a bullet may fly before it is taken away.
    static constexpr int32_t kBulletLifetime = 500;
    // Draws of a gun kind before the first kind the gun may take is used.
    static constexpr int32_t kGunDraws = 64;

    explicit HoSceneBubbleShooter(HoContent* content = nullptr);
    ~HoSceneBubbleShooter() override;

    void setup() override;
    // Reads the layouts once the init blocks have run, so a damaged layout
    // is named as the game starts, not only when the board is first played.
    void setupLate() override;
    void tick() override;
    // Deletes every bubble, the bullet and the layouts.
    void unload() override;

    // ---- set-up and binding ----
    void setupGame();
    void bindElements();
    void readLayouts();
    void fillField();
    void addRandomRows(int32_t count, bool pushing);

    // ---- play ----
    void aim();
    void swapBubbles();
    void fire();
    void flyBullet();
    // The hit test at a point: true when the bullet stuck.
    bool hitField(KVector2 point);
    void testCombination(Figure* bubble);
    void dropLoose();
    void updateBursting();
    void updateFalling();
    void reloadGun();
    void pushRow();
    void checkLimit();
    // Starts the reset sequence.
    void startReset();

    // ---- drawing ----
    void drawField(float alpha);

    // ---- state ----
    bool isReady() const { return m_ready; }
    int32_t cols() const { return m_cols; }
    int32_t rows() const { return m_rows; }
    float diameter() const { return m_diameter; }
    float tableLeft() const { return m_left; }
    float tableTop() const { return m_top; }
    // The slot at (col, row), or null.
    Field* slotAt(int32_t col, int32_t row) const;
    // Whether a row is a shifted one now.
    bool isShiftedRow(int32_t row) const;
    bool parity() const { return m_parity; }
    std::vector<Figure*>& field() { return m_field; }
    std::vector<Figure*>& destroyList() { return m_destroy; }
    std::vector<Figure*>& falling() { return m_falling; }
    Figure* bullet() const { return m_bullet; }
    int32_t busy() const { return m_busy; }
    int32_t cooldown() const { return m_cooldown; }
    int32_t currentKind() const { return m_currentKind; }
    int32_t nextKind() const { return m_nextKind; }
    int32_t shots() const { return m_shots; }
    int32_t limitIndex() const { return m_limitIndex; }
    int32_t layoutCursor() const { return m_layoutCursor; }
    int32_t kindCount() const { return static_cast<int32_t>(m_kinds.size()); }
    const BubbleLayout* layout(int32_t index) const;
    KVector2 aimPoint() const { return m_aim; }
    KVector2 direction() const { return m_direction; }

    // A new bubble of a kind on a slot of the field (tests and tools).
    Figure* placeBubble(int32_t kindIndex, Field* slot);

private:
    EValue* variable(const char* name);
    // The scene's script, which holds the layouts.
    std::string scriptPath() const;
    // The layout "#_combination" names, or none (its index truncated; a
    // variable never written reads 0).
    const BubbleLayout* chosenLayout(int32_t* index = nullptr);
    // The bubble kinds "$bubble" names: its first entry's array and its
    // second's when the first is an array, else its own entries.
    void collectKinds(std::vector<ESceneElement*>& kinds);
    // Names the script as damaged when the layout in play has cells that are
    // neither empty nor one of `kindCount` kinds.
    void reportCellsOutOfRange(int32_t kindCount);
    float kindProperty(int32_t kindIndex, const char* property) const;
    ESceneElement* kindElement(int32_t kindIndex) const;
    void bindCallbacks();
    void call(const char* function);
    void callWith(const char* function, const Figure* bubble);
    void showKind(ESceneElement* place, int32_t kindIndex);
    void deleteAll();
    void makeSlots();
    Field* nearestFreeSlot(KVector2 point) const;
    void neighbours(const Field* slot, Field* out[6]) const;
    void removeFromField(Figure* bubble);
    void burst(Figure* bubble);
    void bombAt(Figure* bullet, KVector2 point);
    void bounceOff(const Figure* bubble, KVector2 point);
    void newRowRule();
    void setDirection(float degrees);
    int32_t randomRowKind();
    int32_t drawGunKind();
    static void nativeReset(void* scene, void* argument);
    static void nativeSwitch(void* scene, void* argument);
    static void nativeNewRow(void* scene, void* argument);
    static void nativeEffectReset(void* scene, void* argument);

    bool m_ready = false;
    ESceneElement* m_gun = nullptr;
    ESceneElement* m_place0 = nullptr;
    ESceneElement* m_place1 = nullptr;
    ESceneElement* m_render = nullptr;
    ESceneElement* m_table = nullptr;
    std::vector<ESceneElement*> m_kinds;
    float m_left = 0.0f;
    float m_top = 0.0f;
    float m_right = 0.0f;
    float m_bottom = 0.0f;
    float m_diameter = 2.0f;
    float m_radius = 1.0f;
    float m_rowHeight = 0.0f;
    int32_t m_cols = 0;
    int32_t m_rows = 0;
    std::vector<std::unique_ptr<Field>> m_slots;
    std::vector<Figure*> m_field;
    std::vector<Figure*> m_destroy;
    std::vector<Figure*> m_falling;
    Figure* m_bullet = nullptr;
    KVector2 m_direction{0.0f, -1.0f};
    float m_angle = 180.0f;
    bool m_cannonball = false;
    KVector2 m_aim{0.0f, 0.0f};
    int32_t m_currentKind = 0;
    int32_t m_nextKind = 0;
    int32_t m_busy = 0;
    int32_t m_cooldown = 0;
    int32_t m_shots = 0;
    int32_t m_limitIndex = 0;
    int32_t m_resetTime = 0;
    bool m_parity = true;
    int32_t m_layoutCursor = 0;
    int32_t m_randomRows = 0;
    int32_t m_specialPosition = -1;
    int32_t m_lastNostickyContact = -10;
    uint32_t m_generation = 0;
    int32_t m_disabledRowModifier = 0;
    bool m_layoutsRead = false;
    bool m_resetPending = false;
    bool m_effectResetPending = false;
    BubbleLayoutTable m_layouts;

    EValue* m_bulletSpeed = nullptr;
    EValue* m_dropSpeed = nullptr;
    EValue* m_stickyCeiling = nullptr;
    EValue* m_newBubblesAfter = nullptr;
    EValue* m_startRandomRows = nullptr;
    EValue* m_specialChance = nullptr;
    EValue* m_specialRow = nullptr;
    EValue* m_special = nullptr;

    HoPictureLender m_lender;
    HoPictureStandIn m_standIn;
};
