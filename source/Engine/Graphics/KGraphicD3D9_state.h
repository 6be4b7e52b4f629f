#pragma once

// The Direct3D 9 renderer's shared state, for the files of KGraphicD3D9
// only: the bound window and device, the device-state cache, the
// render-target stack and the drawing offset the batches use.

#include "Engine/Graphics/KGraphicD3D9.h"

#include <array>
#include <memory>

namespace d3d9renderer {

constexpr int kStackSize = 4;

struct RendererState {
    KWindowD3D9* window = nullptr;
    platform::D3D9Device* device = nullptr;

    // Cache of what was last given to the device; -1 (or a null texture
    // with textureKnown false) means unknown, so the next draw sends it.
    const platform::D3D9Texture* boundTexture = nullptr;
    bool textureKnown = false;
    float boundWidth = 1;
    float boundHeight = 1;
    int filter = -1;
    int address = -1;
    int sourceBlend = -1;
    int destBlend = -1;
    int blending = -1;
    bool worldChanged = false;

    std::array<KGraphicD3D9*, kStackSize> stack{};
    std::shared_ptr<platform::D3D9Surface> savedBackBuffer;

    float offsetX = 0;
    float offsetY = 0;
    float scale = 1;
    bool borders = false;
};

RendererState& state();

// Forgets every cached value.
void emptyCaches();
// Unbinds stage 0's texture (bound size 1 x 1), turns blending off and sets
// the world matrix to identity, keeping the cache in step.
void resetDeviceState();
// The window's drawing offset, scale and borders flag.
void takeWindowOffsets();
// Drops `surface` from the render-target stack (a surface going away).
void forgetTarget(KGraphicD3D9* surface);

// An ARGB word from colour floats: each channel x 255 truncated, low 8 bits.
uint32_t colorWord(float r, float g, float b, float a);

} // namespace d3d9renderer
