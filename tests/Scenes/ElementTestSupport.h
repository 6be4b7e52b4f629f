#pragma once

// Pictures for element tests that need no texture: one that counts its locks
// and records its draws.

#include "Framework/KVector2.h"
#include "Scenes/HoRenderable.h"

namespace elementtest {

// A picture of kind 1 (100 × 50 pixels) that counts its locks and unlocks
// and records its draws.
class CountingPicture : public HoRenderable {
public:
    explicit CountingPicture(int32_t kind = kRenderablePicture) : HoRenderable(kind) {}
    HoTexture* getTexture() override { return nullptr; }
    KGraphic* getGraphic() override { return nullptr; }
    void getFrameRect(int32_t, HoFrameRect& rect) override
    {
        rect.x1 = 0.0f;
        rect.y1 = 0.0f;
        rect.x2 = 100.0f;
        rect.y2 = 50.0f;
    }
    bool getLoopTime(int32_t, int32_t& position) override
    {
        position = 0;
        return false;
    }
    void lockResources() override { ++locks; }
    void unlockResources() override { ++unlocks; }
    void draw(ESceneElement*, float alpha, const KVector2* source, const KVector2* destination) override
    {
        ++draws;
        lastAlpha = alpha;
        // A drawable picture is given no quads.
        for (int i = 0; i < 4 && source != nullptr && destination != nullptr; ++i) {
            lastSource[i] = source[i];
            lastDestination[i] = destination[i];
        }
    }
    void collectAssets(EArray<const char*>&) override {}
    void setName(const char* name) { m_name = name; }
    // Locks not yet matched by an unlock.
    int held() const { return locks - unlocks; }

    int locks = 0;
    int unlocks = 0;
    int draws = 0;
    float lastAlpha = 0.0f;
    KVector2 lastSource[4];
    KVector2 lastDestination[4];
};

} // namespace elementtest
