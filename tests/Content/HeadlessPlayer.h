#pragma once

// The whole game played headless, frame by frame, for end-to-end tests: the
// real game shell, core and content over a scripted window system and the
// software Direct3D 9 device, with an injected frame clock, seeded random
// numbers, scripted pointer and key input, and read-back of the scene
// variables, the log and the presented pictures.
//
// Every run with the same seed, clock and input is the same run: the clock
// moves only when the player moves it, and both random generators (the
// engine's MT19937 and the game's 15-bit one) are seeded at construction.
//
// Main thread only. One player at a time per process (the game shell, the
// core and the input state are process-wide).

#include "Game/HoGameTestSupport.h"

#include <cstdint>
#include <cstdlib>
#include <filesystem>
#include <functional>
#include <string>
#include <vector>

class ESceneElement;
struct EValue;
class HoContent;
class HoEngine;
class HoGame;
class HoScene;
class KWindowD3D9;

namespace testsupport {

// A picture read back from the game window: 32-bit ARGB words, top row
// first.
struct PlayerPicture {
    int width = 0;
    int height = 0;
    std::vector<uint32_t> pixels;

    uint32_t at(int x, int y) const { return pixels[static_cast<size_t>(y) * width + x]; }
    bool empty() const { return pixels.empty(); }
    // The mean of the red, green and blue levels (0..255) over a rectangle:
    // left and top inside, right and bottom outside.
    double meanLevel(int left, int top, int right, int bottom) const
    {
        double sum = 0.0;
        for (int y = top; y < bottom; ++y)
            for (int x = left; x < right; ++x)
                for (int shift = 0; shift < 24; shift += 8)
                    sum += double((at(x, y) >> shift) & 0xFF);
        const int count = (right - left) * (bottom - top);
        return count > 0 ? sum / (3.0 * count) : 0.0;
    }
    // How many pixels of a rectangle (as above) lie within the tolerance of
    // the colour (0xRRGGBB) in every channel.
    int countNear(int left, int top, int right, int bottom, uint32_t colour, int tolerance) const
    {
        int count = 0;
        for (int y = top; y < bottom; ++y)
            for (int x = left; x < right; ++x)
                count += channelsWithin(at(x, y), colour, tolerance) ? 1 : 0;
        return count;
    }
    // How many pixels of a rectangle (as above) differ from the same pixels
    // of the other picture by more than the tolerance in some channel.
    int countDiffering(const PlayerPicture& other, int left, int top, int right, int bottom, int tolerance) const
    {
        int count = 0;
        for (int y = top; y < bottom; ++y)
            for (int x = left; x < right; ++x)
                count += channelsWithin(at(x, y), other.at(x, y), tolerance) ? 0 : 1;
        return count;
    }

private:
    static bool channelsWithin(uint32_t a, uint32_t b, int tolerance)
    {
        for (int shift = 0; shift < 24; shift += 8)
            if (std::abs(int((a >> shift) & 0xFF) - int((b >> shift) & 0xFF)) > tolerance)
                return false;
        return true;
    }
};

class HeadlessPlayer {
public:
    // The frame length the 60 Hz frame cap paces by default (16.67 ms on
    // average: frames of 16 and 17 ms).
    static constexpr int kPacedFrames = 0;

    // Plays the game whose folder holds "game.xml" and "data/" (the demo
    // game by default, as demoFolder gives it). The state folder goes to a temporary folder; the
    // game folder is only read: start packs it into a tar package there and
    // mounts it, as the game mounts its data package.
    explicit HeadlessPlayer(std::filesystem::path gameFolder = demoFolder(), uint32_t seed = 1);
    ~HeadlessPlayer();
    HeadlessPlayer(const HeadlessPlayer&) = delete;
    HeadlessPlayer& operator=(const HeadlessPlayer&) = delete;

    // Starts the game windowed, runs through the splash in whole seconds of
    // frame time and stops after the first frame of the core (the content's
    // first logic step). False, with the reason in failure(), when the game
    // could not start.
    bool start();
    const std::string& failure() const { return m_failure; }

    // ---- time ----
    // Milliseconds each frame adds to the clock; kPacedFrames lets the 60 Hz
    // cap pace the frames. Any other length switches the cap off, so a frame
    // lasts exactly that long.
    void setFrameMilliseconds(int milliseconds);
    // Runs frames; false when the game ended (its window quit).
    bool frame();
    bool frames(int count);
    // Runs frames until at least that much frame time passed.
    bool runFor(int milliseconds);
    // The clock the window reads, in milliseconds.
    int clock() const { return m_clock; }
    int framesRun() const { return m_framesRun; }

    // ---- input (game coordinates; the window's view maps them) ----
    void movePointer(float x, float y);
    void pressButton();
    void releaseButton();
    void pressRightButton();
    void releaseRightButton();
    // Moves there, presses for one frame, releases and runs one more frame.
    bool click(float x, float y);
    // Clicks the centre of an element's "x", "y" position in the current
    // scene (or the named scene); false when there is no such element.
    bool clickElement(const char* element, const char* scene = nullptr);
    // Virtual keys (0x1B Escape, 0x0D Return, 'A'...): down until released.
    void pressKey(int virtualKey);
    void releaseKey(int virtualKey);
    // Down for one frame, then up for one frame.
    bool tapKey(int virtualKey);
    // A character typed (for text entry).
    void typeCharacter(char16_t character);
    // Types the text, one character a frame (ASCII).
    bool typeText(const std::string& text);
    // Wheel notches (120 per notch, positive away from the player).
    void turnWheel(int notches);

    // ---- idleness ----
    // Whether the content is idle: nothing keeps it busy (its waiting and
    // blocked flags are clear), no transition runs and no content loads.
    bool isIdle() const;
    // Runs frames until the content is idle for two frames in a row, at most
    // maxFrames; false when it never was.
    bool waitUntilIdle(int maxFrames = 600);
    // Runs frames until the predicate holds (checked after every frame), at
    // most maxFrames; false when it never did.
    bool runUntil(const std::function<bool()>& predicate, int maxFrames = 600);

    // ---- the game's state ----
    HoGame& game() { return *m_fixture.game; }
    HoEngine* core() const;
    HoContent* content() const;
    KWindowD3D9* window() const;
    HoScene* currentScene() const;
    HoScene* activeScene() const;
    // The name of the current (active) scene, or "" when there is none.
    std::string currentSceneName() const;
    std::string activeSceneName() const;
    // A scene of the current content by its name, or null.
    HoScene* scene(const char* name) const;
    // A variable of a scene's script ("#visits", "##paused" ...; the scene
    // defaults to the current one); null when the scene or the variable
    // does not exist. Nothing is created.
    const EValue* variable(const char* name, const char* sceneName = nullptr) const;
    // The variable as a number; NaN when it is missing or not a number.
    float number(const char* name, const char* sceneName = nullptr) const;
    // The variable as a text; "" when it is missing or not a text.
    std::string text(const char* name, const char* sceneName = nullptr) const;
    // The name of the element or scene the variable holds; "" when it holds
    // neither.
    std::string objectName(const char* name, const char* sceneName = nullptr) const;
    // An element of a scene by its name (the current scene by default), or
    // null.
    ESceneElement* element(const char* name, const char* sceneName = nullptr) const;
    // Loads the family of a lazily loaded scene that is not loaded yet
    // (HoScene::loadFamily, as the game's own element look-up does); nothing
    // for a content that loads every scene at start. For a look into a room
    // the player has not been to.
    void loadFamily(const char* sceneName);
    // The state of a task of a scene's script; -1 when there is no such
    // task.
    int taskState(const char* sceneName, const char* task) const;

    // ---- the interface ----
    // The names of the items in the inventory bar, left to right.
    std::vector<std::string> stripItems() const;
    // Moves the pointer onto the item in the bar, waits for the bar to slide
    // in and clicks the centre of the item's box; false when the item is not
    // in the bar or the bar never came in.
    bool clickStripItem(const char* item);
    // Clicks the HUD's hint button and runs frames until the content is
    // idle again; false when there is no hint button.
    bool askForHint();

    // ---- log ----
    // The whole log of the run so far (the log file of the state folder).
    std::string log() const;
    bool logHas(const std::string& text) const;
    // Lines holding the text.
    std::vector<std::string> logLines(const std::string& text) const;

    // ---- pictures ----
    // The last picture the window presented.
    PlayerPicture picture() const;
    // What the device's back buffer holds now, read back through the
    // window (the frame being drawn, or the last one after its present).
    PlayerPicture backBuffer() const;
    // Writes a picture as PNG; false when it cannot be written.
    static bool savePicture(const PlayerPicture& picture, const std::filesystem::path& path);
    // Reads a PNG; an empty picture when it cannot be read.
    static PlayerPicture loadPicture(const std::filesystem::path& path);

    // The scripted window system and the game's fixture (state folder,
    // recorded message boxes).
    FakeWindowSystem& windowSystem() { return m_fixture.system; }
    GameFixture& fixture() { return m_fixture; }

private:
    void clientPoint(float x, float y, int& clientX, int& clientY) const;
    static int32_t pointParameter(int x, int y);

    GameFixture m_fixture;
    std::filesystem::path m_gameFolder;
    std::string m_failure;
    int m_clock = 1000;
    int m_frameMilliseconds = kPacedFrames;
    int m_framesRun = 0;
    float m_pointerX = 0.0f;
    float m_pointerY = 0.0f;
};

} // namespace testsupport
