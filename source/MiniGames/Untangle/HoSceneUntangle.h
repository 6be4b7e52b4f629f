#pragma once

// The untangle puzzle: pins (elements named "untangle_pin_...", moved by the
// player through the element behaviour and by the scene script) are joined by
// strings that the script makes with "new_untangle_string". Every logic step
// marks the strings that cross another string, or meet another one at a pin
// under the minimum angle, as tangled; once none is, the scene calls the
// script function "on_untangle_game_over" and the puzzle ends.
//
// Strings are drawn with two template elements of the scene,
// "untangle_string" (a loose string) and "untangle_string_tangled", at the
// depth of the first: a string is a row of pieces of the template's picture
// laid from pin to pin, or one stretched piece.
//
// Threads: the main thread only, like every scene after loading.
//
// Ownership: the scene owns its strings and their figures; pins belong to
// the scene's element pool.

#include <cstdint>

#include "Framework/EArray.h"
#include "Framework/KVector2.h"
#include "Scenes/HoScene.h"

class HoContent;
class HoFigure;

class HoSceneUntangle : public HoScene {
public:
    // Minimum angle in degrees between two strings at a shared pin.
    static constexpr float kDefaultLowAngle = 10.0f;
    // The result of crossing() when two strings do not cross.
    static constexpr float kNoCrossing = -1.0f;

    struct UntangleString {
        ESceneElement* pinA = nullptr;
        ESceneElement* pinB = nullptr;
        HoScene* scene = nullptr;
        HoFigure* normalFigure = nullptr;
        HoFigure* tangledFigure = nullptr;
        bool tangled = false;
        bool stretch = false;

        UntangleString() = default;
        UntangleString(const UntangleString&) = delete;
        UntangleString& operator=(const UntangleString&) = delete;
        // Deletes both figures.
        ~UntangleString();
        // Both pins are there: only such a string is checked and drawn.
        bool hasPins() const { return pinA != nullptr && pinB != nullptr; }
    };

    explicit HoSceneUntangle(HoContent* content = nullptr);
    // Deletes the strings.
    ~HoSceneUntangle() override;

    // ---- scene operations ----
    // HoScene::tick, then the check while the puzzle plays.
    void tick() override;
    // Empties the strings and pins, collects the pins and reads the
    // "#UNTANGLE_" settings. A scene without pins is reported and never
    // plays.
    void afterLoad() override;
    // The strings and the pins go with the elements they join (an unloaded
    // family keeps no pointer into its freed pools) and the puzzle stops
    // until afterLoad sets it up again; then HoScene::unload.
    void unload() override;
    // The base draw, always through the camera.
    void draw(float alpha, ESceneGroup* group, bool applyCamera) override;
    // Draws the strings before the element at the strings' depth.
    void drawBeforeElement(ESceneElement* element, float alpha) override;
    // The base state, then the strings by their pins' names. `archive` is a
    // HoBinarySaveArchive / HoXmlSaveArchive.
    bool serializeBinary(HoBinarySaveArchive& archive) override;
    bool serializeXml(HoXmlSaveArchive& archive) override;

    // ---- strings ----
    // A new string between two pins (either may be null: such a string is
    // kept but left out of the check and the drawing). Reported and not made
    // when the scene lacks a template element. Returns the string or null.
    UntangleString* addString(ESceneElement* pinA, ESceneElement* pinB);
    // Deletes every string.
    void clearStrings();
    // The check of one logic step: marks the tangled strings; true when one
    // is.
    bool checkTangles();
    // Draws every string with both pins (nothing once the puzzle ended,
    // unless the strings are kept).
    void drawStrings();

    // ---- geometry ----
    // A string as the crossing test sees it: the line from pin A to pin B,
    // shortened by one unit at both ends so that strings that only meet at a
    // pin do not cross.
    struct Segment {
        KVector2 from;
        KVector2 to;
    };
    static Segment segmentOf(KVector2 a, KVector2 b);
    // The segment of a string's pins ("x", "y").
    static Segment segmentOf(const UntangleString& string);
    // Where two strings' segments cross; (-1, -1) when they do not.
    // Collinear segments that overlap cross at the middle of the first. The
    // check works every string's segment out once a step and asks this of
    // each pair.
    static KVector2 crossing(const Segment& first, const Segment& second);
    // The angle in degrees at the pin two strings share, from the triangle of
    // the three pins; 1000 when they share none. A string of length 0 at the
    // shared pin makes the angle 0.
    static float angleAtSharedPin(const UntangleString& first, const UntangleString& second);
    // The pin's "x" and "y".
    static KVector2 pinPosition(const ESceneElement* pin);

    // ---- state ----
    float stringDepth = 0.0f;
    bool playing = false;
    bool keepStrings = false;
    bool stretchStrings = false;
    EArray<ESceneElement*> pins;
    EArray<UntangleString*> strings;
    float lowAngle = kDefaultLowAngle;

private:
    // Hands the text to the engine's error report, or logs it when the
    // engine reports no errors.
    static void report(const char* text);
    // Whether "#UNTANGLE_BLOCK_CHECK" is the number 1.
    bool checkBlocked() const;
    // Guards against drawing the strings again from inside their own draw.
    bool m_drawingStrings = false;
    // Counts the scene's draws; the strings remember the draw they were
    // drawn in.
    uint32_t m_drawSerial = 0;
    uint32_t m_stringsDrawnAt = 0xffffffffu;
};
