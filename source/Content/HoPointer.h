#pragma once

#include <cstdint>

class ESceneElement;
class HoClickState;
class HoConfiguration;
class HoEngine;
class HoInventoryItem;
class HoParticleSystemInstance;
class HoScene;
class HoScriptFunction;
class HoTexture;
class KCursorFile;

// The pointer the content draws after its scenes (or the system cursor when
// "##hardware_cursor" is on): one of kShapes shapes chosen at each render by
// what lies under it, with an optional light animation per shape; the
// carried item or element beside it; the pointer tooltip (the name of what
// is under the pointer, typed out letter by letter on a plane) and the item
// tooltip (the name of an item that just arrived in the bar). The content
// owns one (HoContent::pointer()), steps it after the scenes and draws it
// last. Counters are logic steps (10 ms); positions are design coordinates.
// Main thread only.
class HoPointer {
public:
    // Pointer shapes a game may give.
    static constexpr int32_t kShapes = 16;
    // Shapes with a fixed meaning.
    static constexpr int32_t kPlain = 0;
    static constexpr int32_t kLook = 1;
    static constexpr int32_t kPick = 4;
    static constexpr int32_t kUse = 5;
    static constexpr int32_t kPunishment = 14;
    // Steps a tooltip takes to fade out.
    static constexpr int32_t kTooltipFadeSteps = 25;
    // Bytes of the pointer tooltip's text, terminator included.
    static constexpr int32_t kTooltipTextSize = 1024;

    // The content as the pointer sees it: the core and the game's settings,
    // the scenes it asks, what the pointer is over, and the state of the
    // scripts the shape shows.
    class View {
    public:
        // The core object; null in tests without one.
        virtual HoEngine* core() const = 0;
        // "data/game.cfg", or null.
        virtual HoConfiguration* gameConfiguration() = 0;
        virtual HoScene* getSystemScene() const = 0;
        virtual HoScene* getCurrentScene() const = 0;
        virtual HoScene* getActiveScene() const = 0;
        // The item of that interned name, or null.
        virtual HoInventoryItem* findInventoryItem(const char* name) const = 0;
        // The element a click would go to now, or null.
        virtual ESceneElement* findClickTarget() const = 0;
        // The over-click punishment's effect, drawn under the pointer; null
        // without one.
        virtual HoParticleSystemInstance* punishmentParticles() const = 0;
        // "##paused" holds a number of 1 or more.
        virtual bool pausedForPointer() const = 0;
        // The scripts hold the player back while no transition runs.
        virtual bool waitingWhileIdle() const = 0;
        // The system scene's "on_hover_inventory_item" (bound), or null.
        virtual HoScriptFunction* itemHoverFunction() const = 0;

    protected:
        ~View() = default;
    };

    // The pictures the pointer draws (none owned; any may be null): the two
    // sets of tooltip planes ("tooltip_back", "tooltip_left",
    // "tooltip_right"; 0 the pointer tooltip's, 1 the item tooltip's), the
    // sheet of four by four shapes ("pointers"), and the shapes' own
    // elements ("pointer_%.2d") and lights ("pointer_light_%.2d") of the
    // scene "pointers". Bound with the built-in variables.
    struct Pictures {
        HoTexture* tooltips[2][3] = {};
        HoTexture* sheet = nullptr;
        ESceneElement* shapes[kShapes] = {};
        ESceneElement* lights[kShapes] = {};
    };

    // The system cursors of the shapes, read by loadCursors from the data
    // files "cursors\pointer_%.2d.cur" (a missing or unreadable file leaves
    // its shape without one). Owned.
    struct Cursors {
        Cursors() = default;
        Cursors(const Cursors&) = delete;
        Cursors& operator=(const Cursors&) = delete;
        ~Cursors();
        KCursorFile* shapes[kShapes] = {};
    };

    // `content` and `clicks` (what the pointer is over and carries) outlive
    // the pointer. The tooltips' counters are the content's interface
    // counters, which its tick runs: steps since the pointer tooltip's text
    // changed and since the item tooltip started (both count up), the
    // pointer tooltip's fade-out steps left and the steps the item tooltip
    // stays (both count down to 0). They must outlive the pointer.
    HoPointer(View& content, HoClickState& clicks, int32_t& tooltipTyping, int32_t& tooltipFade,
              int32_t& itemTooltipTyping, float& itemTooltipTimer)
        : m_content(content), m_clicks(clicks), m_tooltipTyping(tooltipTyping), m_tooltipFade(tooltipFade),
          m_itemTooltipTyping(itemTooltipTyping), m_itemTooltipTimer(itemTooltipTimer)
    {
    }
    HoPointer(const HoPointer&) = delete;
    HoPointer& operator=(const HoPointer&) = delete;

    // ---- the step and the drawing ----
    // One logic step: the light's timer of the shape shown, and the carried
    // picture's ease out from the pointer ("pointer.element.move.*").
    void update();
    // Draws the pointer after the scenes: the punishment effect, the
    // carried item or element, the shape (the system cursor with
    // "##hardware_cursor") and the pointer tooltip, whose text it updates.
    void draw();
    // The item tooltip of the item that just arrived in the bar, while its
    // timer is above 0 (drawn after the transition's fade).
    void drawItemTooltip();

    // ---- pictures and cursors ----
    Pictures& pictures() { return m_pictures; }
    const Pictures& pictures() const { return m_pictures; }
    // Reads the sixteen cursor files (part of the built-in variables).
    void loadCursors();
    Cursors& cursors() { return m_cursors; }
    // The system cursor of a shape: its own, else shape 0's; null when
    // neither was read.
    const KCursorFile* cursorForShape(int32_t shape) const;

    // ---- the shape ----
    // The shape chosen by the last render (0..kShapes-1, or what a script
    // forced) and its opacity (0..1).
    int32_t shape() const { return m_shape; }
    float opacity() const { return m_opacity; }
    void setShape(int32_t shape, float opacity)
    {
        m_shape = shape;
        m_opacity = opacity;
    }

    // ---- the light ----
    // The shape whose light plays, -1 when none.
    int32_t litShape() const { return m_litShape; }
    // Steps since the last light and the steps between two lights.
    float lightCounter() const { return m_lightCounter; }
    float lightTimeout() const { return m_lightTimeout; }
    // One step of the light's timer with the timeout of now (steps): while
    // no light plays and the timeout is above 0 the counter counts; true
    // when it reached the timeout (it starts again from 0).
    bool stepLightTimer(float timeout);
    // The light of `shape` plays; endLight stops it.
    void startLight(int32_t shape) { m_litShape = shape; }
    void endLight() { m_litShape = -1; }

    // ---- the carried picture ----
    // Where the carried item or element sits relative to the pointer.
    float elementOffsetX() const { return m_elementOffsetX; }
    float elementOffsetY() const { return m_elementOffsetY; }
    void setElementOffset(float x, float y)
    {
        m_elementOffsetX = x;
        m_elementOffsetY = y;
    }

    // ---- the pointer tooltip ----
    // Its text (UTF-8; the last text shown, also while it fades out) and
    // whether it is shown.
    const char* tooltipText() const { return m_tooltipText; }
    bool tooltipShown() const { return m_tooltipShown; }
    // Showing `text` restarts the typing and the fade: it differs from the
    // text shown, or no text is shown.
    bool isNewTooltip(const char* text) const;
    // Shows `text` (cut to kTooltipTextSize - 1 bytes; the caller cuts it
    // at a whole character), restarting the typing and the fade when it is
    // new.
    void showTooltip(const char* text);
    // Hides the tooltip; one that was shown starts its fade-out.
    void hideTooltip();
    int32_t tooltipTyping() const { return m_tooltipTyping; }
    int32_t tooltipFade() const { return m_tooltipFade; }

    // ---- the item tooltip ----
    // The item's interned name (null when none), the steps the tooltip
    // stays and the steps since it started.
    const char* itemTooltipName() const { return m_itemTooltipName; }
    float itemTooltipTimer() const { return m_itemTooltipTimer; }
    int32_t itemTooltipTyping() const { return m_itemTooltipTyping; }
    // The item of that name arrived: its tooltip types from the start and
    // stays `steps` steps.
    void startItemTooltip(const char* itemName, float steps);
    // The item tooltip ends now (its name stays).
    void endItemTooltip() { m_itemTooltipTimer = 0.0f; }

private:
    // The steps of draw(), in order. The shape that what lies under the
    // pointer asks for now, and its opacity, from `current`, the last shape.
    int32_t chooseShape(int32_t current, float& opacity);
    // The chosen shape after the system scene's "##pointer_take" and
    // "##pointers_disabled" and the active scene's forced pointer.
    int32_t applyScriptShape(int32_t shape);
    // The carried item or element beside the pointer at (px, py).
    void drawCarried(float px, float py, float opacity);
    // The text the pointer tooltip shows now into `text` (kTooltipTextSize
    // bytes); false when there is none.
    bool findTooltipText(char* text);
    // The system cursor, or the shape's picture (its light while that
    // plays) at (px, py).
    void drawShape(int32_t shape, float px, float py, float opacity);
    // The pointer tooltip shown or hidden with `text`, then drawn while it
    // shows or fades.
    void updateTooltip(bool haveText, const char* text, float px, float py);
    // The pointer tooltip's plane and typed text at the pointer point (px,
    // py), text offset (offsetX, offsetY); `typing` steps since the text
    // changed, `fade` fade-out steps left.
    void drawTooltip(float px, float py, const char* text, float offsetX, float offsetY, int32_t typing,
                     int32_t fade);

    View& m_content;
    HoClickState& m_clicks;
    Pictures m_pictures;
    Cursors m_cursors;
    int32_t m_shape = 0;
    float m_opacity = 1.0f;
    int32_t m_litShape = -1;
    float m_lightCounter = 0.0f;
    float m_lightTimeout = 0.0f;
    float m_elementOffsetX = 0.0f;
    float m_elementOffsetY = 0.0f;
    char m_tooltipText[kTooltipTextSize] = {};
    bool m_tooltipShown = false;
    const char* m_itemTooltipName = nullptr;
    int32_t& m_tooltipTyping;
    int32_t& m_tooltipFade;
    int32_t& m_itemTooltipTyping;
    float& m_itemTooltipTimer;
};
