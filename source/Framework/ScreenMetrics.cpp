/*
 * Holds the shared design-screen globals, starting at 2048 by 1536 units, unshifted.
 */
#include "Framework/ScreenMetrics.h"

ScreenMetrics screenMetrics = {2048.0f, 1536.0f, 1024.0f, 768.0f, 0.0f, 0.0f, 2560.0f};
float textScale = 1.0f;
