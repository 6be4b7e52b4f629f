#include "Scenes/HoScene.h"

bool HoScene::queryHint(EArray<ESceneElement*>& candidates)
{
    // A plain scene has no answer of its own: its tasks' event blocks give
    // the hint targets.
    return false;
}
