#pragma once

// The ball-chain shooter: a chain of coloured balls rolls along a curved
// path laid through the control-point elements of "#zuma_main_points"; the
// player shoots balls from the element "gun" into the chain; three or more
// touching balls of one colour vanish, gaps close when both sides share a
// colour, slow balls make the chain crawl and bombs blow up their
// neighbours. The scene decides nothing about winning: it reports every
// destroyed ball, every ball that reaches the end and the leading ball's
// progress to the scene script ("onDestroyed", "onBallReachedEnd",
// "have_special", "first_ball_position", "onHit", "onGunFired").
//
// The game is drawn by a stand-in picture on the element "render", so it
// takes that element's place in the scene's draw order.
//
// Threads: main thread only. Ownership: the scene owns every figure (chain,
// dying list, markers, bullet, placeholder) and the stand-in picture.

#include <cstdint>
#include <vector>

#include "Framework/KVector2.h"
#include "Scenes/HoFigure.h"
#include "Scenes/HoPictureStandIn.h"
#include "Scenes/HoScene.h"

class ESceneGroup;
class HoContent;
class HoScriptFunction;
struct EValue;

class HoSceneZuma : public HoScene {
public:
    // Path positions before the entry and after the last enterable point.
    static constexpr int32_t kEntryOffset = 100;
    // Draws of a new bullet kind before the next kind in turn is taken.
    static constexpr int32_t kReloadDraws = 64;

    enum Kind { kNone = 0, kNormal = 1, kSpecial = 2, kSlow = 3, kBomb = 4 };

    class Figure : public HoFigure {
    public:
        Figure(HoSceneZuma* owner, ESceneElement* element);
        // Moves (and, with "#zuma_balls_rotate", turns) the figure onto a path
        // point; the position is kept inside the path.
        void setPathPosition(int32_t position);
        float size() const { return width() * scaleX(); }
        float halfSize() const { return size() * 0.5f; }

        HoSceneZuma* owner = nullptr;
        float previousX = 0.0f;
        float previousY = 0.0f;
        int32_t pathPosition = -1;
        int32_t kind = kNone;
        int32_t colour = 0;
        bool dying = false;
        int32_t removalCountdown = 0;
        int32_t stopCountdown = 0;
        int32_t previousPathPosition = 0;
        float baseAngle = 0.0f;
        bool pulledBack = false;
    };

    explicit HoSceneZuma(HoContent* content = nullptr);
    ~HoSceneZuma() override;

    // HoScene's set-up, then the game's (tunables, callbacks).
    void setup() override;
    void tick() override;
    // The game goes (figures, path, lent pictures, stand-in) before the
    // scene's elements do.
    void unload() override;

    // ---- set-up and binding ----
    void setupGame();
    // Looks up what is still missing; ready once everything is there.
    void bindElements();
    // Deletes every figure and the path; with `setupAgain` the game starts
    // over and binds again.
    void resetGame(bool setupAgain);
    // A place element shows a kind element's picture.
    void showBallKind(ESceneElement* place, ESceneElement* kind);

    // ---- path ----
    void buildPath();
    void resamplePath();
    // The path point at a position kept inside the path ((0, 0) without one).
    KVector2 pathPoint(int32_t position) const;
    float pathAngle(int32_t position) const;
    int32_t pointCount() const { return static_cast<int32_t>(m_points.size()); }
    float pathLength() const { return m_pathLength; }
    int32_t sampleCount() const { return m_sampleCount; }

    // ---- chain ----
    float chainSpeed() const;
    void moveChain();
    void checkMatch(int32_t index);
    void destroyBallAt(int32_t index);
    void updateDying();

    // ---- gun and bullet ----
    void aimGun();
    void fire();
    void swapBullets();
    void reloadGun();
    void updateBullet();
    // The bullet takes the placeholder's slot; the match test runs there.
    void finishInsertion();
    void drawChain(float alpha);

    bool isReady() const { return m_ready; }
    std::vector<Figure*>& chain() { return m_chain; }
    std::vector<Figure*>& dyingList() { return m_dying; }
    std::vector<Figure*>& markers() { return m_markers; }
    Figure* bullet() const { return m_bullet; }
    Figure* placeholder() const { return m_placeholder; }
    int32_t insertIndex() const { return m_insertIndex; }
    int32_t currentIndex() const { return m_currentIndex; }
    int32_t nextIndex() const { return m_nextIndex; }
    float spawnedCount() const { return m_spawned; }
    float slowTimer() const { return m_slowTimer; }
    int32_t normalKindCount() const { return static_cast<int32_t>(m_kinds.size()); }
    ESceneElement* normalKind(int32_t index) const;
    KVector2 bulletVelocity() const { return m_velocity; }
    ESceneElement* renderElement() const { return m_render; }

    // A new ball of a kind element, on the scene.
    Figure* makeBall(ESceneElement* element, int32_t kind, int32_t colour);
    // For tests and tools: puts a ball into the chain at an index.
    void insertBall(int32_t index, Figure* ball);

private:
    struct Tunables {
        EValue* enable = nullptr;
        EValue* specialChance = nullptr;
        EValue* bombRadius = nullptr;
        EValue* slowDuration = nullptr;
        EValue* bombChance = nullptr;
        EValue* slowChance = nullptr;
        EValue* startSpeed = nullptr;
        EValue* normalSpeedAfter = nullptr;
        EValue* normalSpeed = nullptr;
        EValue* backwardSpeed = nullptr;
        EValue* bulletSpeed = nullptr;
        EValue* ballsRotate = nullptr;
        EValue* specialParticle = nullptr;
        EValue* destroyingParticle = nullptr;
        EValue* bombParticle = nullptr;
        EValue* barrierParticle = nullptr;
        EValue* slowParticle = nullptr;
        EValue* clickIgnoreRegion = nullptr;
    };

    EValue* variable(const char* name);
    float tunable(const EValue* value) const;
    void bindCallbacks();
    // Calls a script function of the scene with a figure's kind, colour and
    // position (and `extra` after them).
    void report(const char* function, const Figure* figure, const float* extra = nullptr, int32_t extraCount = 0);
    void destroyFigure(Figure* figure, EValue* particle, int32_t removal, int32_t stop, bool squashX);
    Figure* spawnBall();
    void attachParticle(Figure* figure, EValue* particle);
    void deleteFigures();
    void reportDestroyed(Figure* figure);
    static void nativeReset(void* scene, void* argument);
    static void nativeSwap(void* scene, void* argument);

    bool m_ready = false;
    std::vector<KVector2> m_points;
    std::vector<float> m_angles;
    std::vector<KVector2> m_samples;
    int32_t m_sampleCount = 0;
    float m_pathLength = 0.0f;
    std::vector<ESceneElement*> m_controlPoints;
    bool m_controlPointsBound = false;
    std::vector<ESceneElement*> m_kinds;
    std::vector<ESceneElement*> m_specialKinds;
    std::vector<Figure*> m_chain;
    std::vector<Figure*> m_dying;
    std::vector<Figure*> m_markers;
    Figure* m_placeholder = nullptr;
    bool m_inserting = false;
    int32_t m_insertIndex = -1;
    Figure* m_bullet = nullptr;
    KVector2 m_velocity{1.0f, 1.0f};
    int32_t m_currentIndex = 0;
    int32_t m_nextIndex = 0;
    ESceneElement* m_gun = nullptr;
    ESceneElement* m_render = nullptr;
    ESceneElement* m_place0 = nullptr;
    ESceneElement* m_place1 = nullptr;
    ESceneElement* m_bombPrototype = nullptr;
    ESceneElement* m_slowPrototype = nullptr;
    ESceneGroup* m_barriers = nullptr;
    int32_t m_entryOffset = kEntryOffset;
    float m_spawned = 0.0f;
    float m_slowTimer = 0.0f;
    float m_speedRemainder = 0.0f;
    bool m_destroyedThisStep = false;
    bool m_specialDestroyed = false;
    bool m_resetPending = false;
    Tunables m_tunables;

    // The insertion animation.
    KVector2 m_insertStart;
    int32_t m_insertTotal = 0;
    int32_t m_insertLeft = 0;
    float m_widthStep = 0.0f;

    // The places' lent pictures and the stand-in on "render" (bound once;
    // a reset leaves it there).
    HoPictureLender m_lender;
    HoPictureStandIn m_standIn;
};
