#pragma once

// The visible design screen, in game units. Written by the game shell
// (window creation); read without locking by the drawing and hit-test code of
// the main thread.
struct ScreenMetrics {
    float screenWidth;  // visible design width
    float screenHeight; // visible design height
    float centreX;      // screenWidth / 2
    float centreY;      // screenHeight / 2
    float offsetX;      // where the visible screen starts in the design space;
    float offsetY;      // non-zero only when a wide game runs narrow
    float wideWidth;    // WideScreenWidth of "game.xml"
};
extern ScreenMetrics screenMetrics;

// Size of the font pictures relative to the design: 1 for HD, 0.5 for SD, or
// the FontScale of "game.xml". The core's text drawing scales by its inverse.
extern float textScale;
