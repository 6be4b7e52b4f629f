#pragma once

// Drawing inside another element, its mask: a convex piece (a picture quad,
// a skeleton's triangle) is cut to the mask element's turned rectangle and
// drawn with the mask picture's alpha multiplied in. Screen coordinates.
// Main thread only.

#include "Framework/KVector2.h"
#include "Scenes/HoRenderable.h"

class ESceneElement;
class KGraphic;
class HoScene;
class KWindow;

// One corner of a piece: screen position, picture pixel, and place inside
// the mask (0..1 across, 0..1 down).
struct MaskVertex {
    float x, y, u, v, s, t;
};

// The mask element's picture and its rectangle on the screen.
struct MaskClip {
    KGraphic* graphic = nullptr;
    float originX = 0, originY = 0;
    float acrossX = 0, acrossY = 0; // top-left to top-right
    float downX = 0, downY = 0;     // top-left to bottom-left
    float determinant = 0;
    HoFrameRect source;

    // The mask's frame in its surface's pixels (an atlas entry's frame in
    // its page) and its rectangle on the screen (an atlas entry's shrunk by
    // the margins cut off when packing). False (nothing may be drawn through
    // it) for a mask without a picture, a surface or an area, or whose frame
    // lies wholly in the cut margins.
    bool set(ESceneElement* mask);
    // Fills the vertex's place inside the mask.
    void place(MaskVertex& vertex) const;
    // The mask picture's pixel under a vertex that was placed.
    KVector2 maskPoint(const MaskVertex& vertex) const;
};

// Cuts a convex polygon (at most 8 corners, room for 8) to the inside of the
// mask rectangle; corners on its edges count as inside. At most 8 corners
// come out of a quad. Returns the count (0: nothing left).
int clipToMask(MaskVertex* polygon, int count);

// Draws a picture quad (source rectangle in the graphic's pixels, corners
// top-left, top-right, bottom-right, bottom-left on the screen) cut to the
// mask with its alpha. False when nothing was drawn.
bool drawQuadThroughMask(KGraphic* graphic, const HoFrameRect& source, const KVector2 corners[4], ESceneElement* mask);

// Stencil masking: from now on only pixels inside the quad (four corners in
// order along its edge, screen coordinates) are drawn on the window, until
// the caller turns the stencil test off (KWindow::disableStencilTest). The
// stencil is cleared first. Nothing happens without a window.
void beginStencilMask(KWindow* window, const KVector2 corners[4]);
// The same with the element's turned rectangle, on its scene's window (the
// game window when the scene has none).
void beginStencilMaskFromElement(ESceneElement* element);

// Crop elements: while an element with a crop element draws, the stencil
// holds that element's rectangle. One crop element is in use for the whole
// program; switching to another (or to none) draws the core's batch first,
// then fills the stencil from the new one and marks the scene's stencil as
// used, or, for none, turns a used stencil off.
void switchCropElement(ESceneElement* crop, HoScene* scene);
// Forgets the crop element in use (the scene's draw ended its stencil, or
// the element goes away), so that the next element with a crop fills the
// stencil again. Null forgets whatever is in use.
void forgetCropElement(const ESceneElement* element);
