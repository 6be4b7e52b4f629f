#pragma once

// Drawing cut to a rectangle of the screen: the game's clip and the window's
// clip rectangle become the bounding box of four scene points (seen through
// the scene's camera) until end puts back the clip that was set before.
// What was queued before begin is drawn first, uncut. Main thread only.

#include "Framework/KVector2.h"

class HoScene;

class HoScreenClip {
public:
    // False, and nothing changed, without a running game.
    bool begin(const KVector2 corners[4], const HoScene* scene);
    // Puts back the clip begin found; nothing when begin did not set one.
    void end();

private:
    bool m_set = false;
    bool m_savedOn = false;
    int m_saved[4] = {0, 0, 0, 0};
};
