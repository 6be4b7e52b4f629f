#pragma once

#include <cstdint>

#include "Engine/System/KObjectListable.h"
#include "Scenes/HoRenderable.h"

class HoConfiguration;
class HoResourceManager;

// The mirror flags, colour and hover state that a picture reads from the
// element it draws for.
struct HoElementLook {
    float r = 1.0f;
    float g = 1.0f;
    float b = 1.0f;
    bool flipX = false;
    bool flipY = false;
    // 0..1; the hover picture is drawn over the picture while above 0.
    float hoverGlow = 0.0f;
    // The element's timeline position, hundredths of a second.
    float currentTime = 0.0f;

    // The look of an element; a null element looks plain (white, not
    // mirrored, no glow, time 0).
    static HoElementLook of(ESceneElement* element);
};

// A picture or sprite sheet shown by an element (renderable kind 1).
//
// The scene reader makes it, names it with load and sets the sheet's grid,
// start cell, speed and delay from the element's records. The picture's
// texture (plain or atlas) and its hover picture are found when it is named
// and loaded when it is locked. Every picture is linked into one
// process-wide list while it exists (see liveCount).
//
// Threads: the scene reader builds pictures on the content loader thread
// while the main thread draws others; the list of live pictures is locked.
// Everything else of one picture is used from one thread at a time.
class HoSceneImage : public HoRenderable, public KObjectListable {
public:
    HoSceneImage();
    // Unlinks from the list of live pictures. The textures are not released:
    // unlockResources does that.
    ~HoSceneImage() override;

    // Resets the blend mode, the grid (1 x 1), start cell, speed, delay and
    // both textures, then takes the (interned) picture name, relative to the
    // data folder, and finds its texture and hover texture through the
    // current core; null or no core leaves the picture without textures.
    // The hover picture is the name with "_h" before its last '.' (a name
    // without '.' is its own hover picture); when "data/hover.cfg" has any
    // entry, only names whose entry is a number above 0 get one.
    void load(const char* name);

    HoTexture* getTexture() override { return m_texture; }
    KGraphic* getGraphic() override;
    // The whole picture, or the sheet's cell at the time (see the .cpp).
    void getFrameRect(int32_t time, HoFrameRect& rect) override;
    // A timed sheet (speed above 0, delay not negative) runs in a loop of
    // delay + cells × 100 / speed hundredths.
    bool getLoopTime(int32_t time, int32_t& position) override;
    void lockResources() override;
    void unlockResources() override;
    // Draws the quad through the core's render batch, then the hover picture
    // over it at alpha × the element's hover glow.
    void draw(ESceneElement* element, float alpha, const KVector2* source, const KVector2* destination) override;
    // draw for an element's look (figures and tests draw without an element).
    void drawWith(const HoElementLook& look, float alpha, const KVector2* source, const KVector2* destination);
    // The texture's and the hover texture's names (duplicates allowed).
    void collectAssets(EArray<const char*>& assets) override;

    HoTexture* hoverTexture() const { return m_hoverTexture; }

    // Sprite-sheet grid; a product of 1 or less (or a count below 1) is a
    // plain picture.
    int8_t columns() const { return m_columns; }
    int8_t rows() const { return m_rows; }
    void setGrid(int8_t columns, int8_t rows)
    {
        m_columns = columns;
        m_rows = rows;
    }
    // Added to the computed cell number.
    int8_t startFrame() const { return m_startFrame; }
    void setStartFrame(int8_t frame) { m_startFrame = frame; }
    // Cells per second; 0 or less shows a static cell.
    float framesPerSecond() const { return m_framesPerSecond; }
    void setFramesPerSecond(float speed) { m_framesPerSecond = speed; }
    // Hundredths of a second the first cell shows before each run of the
    // sheet; negative shows the start cell only.
    int16_t startDelay() const { return m_startDelay; }
    void setStartDelay(int16_t delay) { m_startDelay = delay; }

    // Pictures alive now, and the oldest of them (walk on with next()).
    static int liveCount();
    static HoSceneImage* firstLive();
    static HoSceneImage* next(const HoSceneImage* image);

    // Mirrors a source quad (4 corners) for an element's flags: flip x swaps
    // the left and right corners, flip y the top and bottom ones.
    static void mirrorQuad(const HoElementLook& look, const KVector2* source, KVector2* mirrored);
    // Binds a texture's surface to the core's render batch with a blend
    // mode, sets the colour and adds the quad. Nothing without a core or a
    // surface.
    static void drawTextureQuad(HoTexture* texture, int blendMode, float r, float g, float b, float a,
                                const KVector2* source, const KVector2* destination);

    // The hover picture's name for a picture name ("_h" before the last '.').
    static const char* hoverName(const char* name);
    // Whether a picture gets a hover picture under a hover list: every
    // picture when the list is missing or empty, else those whose entry is a
    // number above 0.
    static bool hasHoverPicture(const HoConfiguration* hoverList, const char* name);

private:
    HoResourceManager* m_manager = nullptr;
    HoTexture* m_texture = nullptr;
    HoTexture* m_hoverTexture = nullptr;
    int8_t m_columns = 1;
    int8_t m_rows = 1;
    int8_t m_startFrame = 0;
    float m_framesPerSecond = 0.0f;
    int16_t m_startDelay = 0;
    // Locks not yet matched by an unlock: an unlock without a lock gives back
    // nothing, so it cannot drop a reference that another holder owns.
    int32_t m_lockCount = 0;
};
