#pragma once

// The credits: lines of text that scroll up the screen, read from the file
// "credits.xml" in the scene's folder (CreditsReader.h). The scene file gives
// three template elements: "e_credits_target" (its "cx" is the centre column,
// its "cy" where lines start, its depth the lines' depth), "e_credits_title"
// (the look of bold lines) and "e_credits_text" (the look of the others).
// At most kMaxLines line elements are made; a line that has left the top of
// the screen shows the next row of the file.
//
// Script: "#e_speed" (pixels per logic step, default 1), "#e_paused" (≥ 0.5
// stops the scroll), "#e_vertical_offset", "#e_horizontal_offset" (row and
// column distances), "#e_top_limit" and "#e_bottom_limit" (the visible band),
// "#e_split_num" (names in a run before they are set three to a row); the
// functions "e_on_text_set", "e_on_text_enter", "e_on_text_leave" (each with
// the line element and its text) and "e_on_end_credits" (once per entering,
// when the last row has scrolled away).
//
// Threads: the main thread only, like every scene after loading.

#include <cstdint>
#include <vector>

#include "MiniGames/Credits/CreditsReader.h"
#include "Scenes/HoScene.h"

class HoContent;
class HoScriptFunction;

class ESceneCredits : public HoScene {
public:
    static constexpr int32_t kMaxLines = 50;

    explicit ESceneCredits(HoContent* content = nullptr);
    // Releases the text template's font.
    ~ESceneCredits() override;

    // HoScene::tick, then the scroll.
    void tick() override;
    // Finds the templates and the script functions.
    void setup() override;
    // Reads the file and makes the lines.
    void setupLate() override;
    // Starts the credits again from the first row.
    void onEnter() override;
    // Lets go of the lines, the templates and the font with the scene's
    // elements (a lazily loaded family that goes); the next load makes them
    // again.
    void unload() override;

    // Reads "credits.xml" of the scene's folder into `entries`; false (with a
    // log line) when it cannot be read or is no XML.
    bool loadCredits();
    // Line `index` shows the next entry.
    void assignLine(int32_t index);

    std::vector<CreditsEnty> entries;
    std::vector<ESceneElement*> lines;
    ESceneElement* target = nullptr;
    ESceneElement* title = nullptr;
    ESceneElement* text = nullptr;
    HoScriptFunction* fnEnd = nullptr;
    HoScriptFunction* fnTextEnter = nullptr;
    HoScriptFunction* fnTextLeave = nullptr;
    HoScriptFunction* fnTextSet = nullptr;
    bool lineVisible[kMaxLines] = {};
    EValue* speed = nullptr;
    EValue* paused = nullptr;
    EValue* verticalOffset = nullptr;
    EValue* horizontalOffset = nullptr;
    float topLimit = 0.0f;
    float bottomLimit = 0.0f;
    float recycleLimit = 0.0f;
    int32_t nextEntry = 0;
    int32_t lastLine = 0;
    int32_t lineCount = kMaxLines;

private:
    // Calls a function with (line, its text) as its first two arguments.
    void callWithLine(HoScriptFunction* function, ESceneElement* line);
    // Where lines start: the target's "cy" (its "y" before the first step).
    float startY() const;
    float startX() const;
    // The number of a variable, or the fallback.
    static float numberOf(const EValue* value, float fallback);
    // Lets go of the text template's font when it was taken.
    void releaseFont();
    bool m_fontRetained = false;
    int32_t m_retainedFont = 0;
};
