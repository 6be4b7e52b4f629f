#pragma once

#include <cstdint>
#include <string>

#include "Framework/EArray.h"
#include "Scenes/HoRenderable.h"

class HoResourceManager;
struct HoElementLook;
struct EValue;

// A frame animation shown by an element (renderable kind 2): one picture
// after another, from a ".anim" text file of named animations.
//
// The file's lines are "key=value" (tokens end at '=' and at characters
// below 32; lines end with CR, LF or CR LF):
//   Animation=name   starts the animation `name` ("default" keeps filling
//                    the current one)
//   Duration=seconds one run through all frames (no value: 1.0)
//   Loops=1          repeats (no value: true; any other number: plays once)
//   picture          one frame
//   picture=xN       the picture as N consecutive frames
//   pic_xx.png=A[:B] the frames pic_A.png .. pic_B.png, numbers in at least
//                    two digits
// Picture names are relative to the file's folder. The element's timeline
// position picks the frame; scripts switch animations by index or name.
//
// Threads: built on the content loader thread, then locked and drawn on the
// main thread; no lock of its own.
class HoAnimatedImage : public HoRenderable {
public:
    // Longest animation name; a longer "Animation" line is refused with a
    // log line and the frames under it are skipped.
    static constexpr int32_t kMaxNameLength = 99;
    // Most frames one file gives all its animations together; lines that
    // would add more are cut with a log line (a count or range in the file
    // is otherwise unbounded).
    static constexpr int32_t kMaxFrames = 4096;

    struct Animation {
        std::string name;
        // Seconds for one run through all frames.
        float duration = 1.0f;
        bool loops = true;
        // A non-looping animation has shown its last frame.
        bool finished = false;
        // Index into frames of the frame shown.
        int32_t frame = 0;
        // Frame textures in order (one may appear several times); not
        // retained except while the animation is locked.
        EArray<HoTexture*> frames;
        // "Error i anim file" has been reported for this animation since it
        // was last made current.
        bool errorReported = false;
    };

    // No animations, none current.
    HoAnimatedImage();
    // Deletes the animations. The frame textures are not released:
    // unlockResources does that.
    ~HoAnimatedImage() override;

    // Reads "folder/file" (a data path) and builds the animations; the first,
    // "default", becomes current. A file that cannot be read leaves no
    // animation and none current. Animations read before are replaced.
    //
    // A damaged file (empty, binary bytes, a count, range, duration or loop
    // value out of range, a name too long, more frames than the limit) is
    // read all the same, and its first fault logged once in the damaged-file
    // line naming the file.
    void loadAnimationFile(const char* folder, const char* file);
    // The same from the file's text (`path` names it in error reports).
    void readAnimationText(const char* folder, const char* file, const char* path, const char* text);

    // Makes another animation current; the old and the new one restart
    // (frame 0, not finished). False (nothing changes) for an index out of
    // range or a name no animation has (names compare exactly).
    bool selectAnimation(int32_t index);
    bool selectAnimation(const char* name);
    // A script value's choice: a number selects by index (truncated), a text
    // by name; any other kind selects nothing and gives false.
    bool selectAnimation(const EValue& value);

    // The current frame's texture; for an animation without frames, reports
    // "Error i anim file: <file>" (once while it stays current) and gives
    // null.
    HoTexture* getTexture() override;
    KGraphic* getGraphic() override;
    // Picks the frame for the time: a looping animation (or one not yet
    // finished) runs through its frames once per duration; a finished
    // non-looping one keeps its last frame. The rectangle is the whole frame
    // picture; empty without a frame.
    void getFrameRect(int32_t time, HoFrameRect& rect) override;
    // True with the time's place in the run, with a current animation.
    bool getLoopTime(int32_t time, int32_t& position) override;
    // References every frame texture; an atlas frame that did not load is
    // given back and replaced by the plain texture of its name.
    void lockResources() override;
    void unlockResources() override;
    // The current frame, mirrored by the element's flags; no hover pass.
    void draw(ESceneElement* element, float alpha, const KVector2* source, const KVector2* destination) override;
    // draw for an element's look (HoSceneImage.h).
    void drawWith(const HoElementLook& look, float alpha, const KVector2* source, const KVector2* destination);
    // Every frame texture's name that the list does not hold yet.
    void collectAssets(EArray<const char*>& assets) override;

    const char* folder() const { return m_folder; }
    const EArray<Animation*>& animations() const { return m_animations; }
    Animation* current() const { return m_current; }

private:
    // readAnimationText with the fault found in the file's bytes (or empty).
    void readText(const char* folder, const char* file, const char* path, const char* text,
                  const std::string& problem);
    void clearAnimations();
    HoTexture* currentFrameTexture() const;

    const char* m_folder = nullptr;
    EArray<Animation*> m_animations;
    Animation* m_current = nullptr;
    HoResourceManager* m_manager = nullptr;
    // Locks not yet matched by an unlock.
    int32_t m_lockCount = 0;
};
