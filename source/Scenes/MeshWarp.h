#pragma once

// The mesh warp: an element whose warp settings ask for more than one
// column or row is drawn as a grid of small quads whose picture coordinates
// and screen positions ripple with the scene's step counter, optionally
// tinted where the grid is squeezed. Main thread only.

#include <cstdint>

#include "Framework/KVector2.h"
#include "Scenes/HoRenderable.h"

class ESceneElement;
struct ESceneElementWarp;

struct MeshWarpGrid {
    static constexpr int kMax = 10;
    int columns = 1;
    int rows = 1;
    // Vertex (i, j) at [j][i]: picture pixel and screen point.
    KVector2 source[kMax + 1][kMax + 1];
    KVector2 destination[kMax + 1][kMax + 1];
    float columnShade[kMax + 1][kMax + 1];
    float rowShade[kMax + 1][kMax + 1];
};

// Whether the settings warp at all (more than one column or row).
bool meshWarps(const ESceneElementWarp& warp);

// The grid of a quad (top-left, top-right, bottom-right, bottom-left) and a
// source rectangle at a step of the scene's counter; the shades are
// computed for shading modes 2 and above (1 elsewhere).
void meshWarpGrid(const ESceneElementWarp& warp, int32_t time, const KVector2 quad[4], const HoFrameRect& source,
                  MeshWarpGrid& grid);

// Draws the element's picture warped through the core's batch.
void meshWarpDraw(ESceneElement* element, const KVector2 quad[4], float alpha, const HoFrameRect& source);
