#pragma once

// The OpenGL renderer's shared state, for the OpenGL surfaces and batches
// only. Main thread only.

#include "Platform/GL/GlApi.h"

class KGraphicGL;

namespace glrenderer {

constexpr int kTargetStackSize = 4;
// Vertices of the largest primitive the surfaces draw (a polygon of 8).
constexpr int kStaticVertices = 8;

struct State {
    int boundTexture = -1;        // texture name bound on unit 0, -1 none
    platform::gl::Enum boundTarget = 0;
    float boundWidth = 1, boundHeight = 1; // divisors of texture coordinates
    int sourceBlend = -1, destBlend = -1;  // KGraphic codes last sent
    int blending = -1;                     // -1 unknown, 0 off, 1 on
    bool colorKnown = false;
    float color[4] = {1, 1, 1, 1};
    KGraphicGL* targets[kTargetStackSize] = {}; // the current target first
    float positions[kStaticVertices * 2] = {};
    float texCoords[kStaticVertices * 2] = {};
    const void* arraysOwner = nullptr;
};

State& state();
const platform::gl::Api& api();
// Whether the OpenGL window and its context exist.
bool ready();
platform::gl::Enum blendFactor(int code);
void installStaticArrays();
void ensureStaticArrays();
void setBlending(bool on);

} // namespace glrenderer
