// The HUD layer: what the "hud" scene draws in place of its element
// "inventory_background": the object list of a hidden-object scene, or the
// content's inventory strip with its counters, then the picking animations.

#include "Scenes/HoScene.h"

#include "Framework/HoEngine.h"
#include "Scenes/HoScenePlayer.h"

void HoScene::drawHud()
{
    HoScenePlayer* content = m_player;
    HoEngine* core = HoEngine::current();
    if (content == nullptr || core == nullptr)
        return;
    core->flushBatch();

    HoScene* current = content->getCurrentScene();
    if (current != nullptr && current->isHo) {
        // The flag alone does not make the kind: only a hidden-object scene
        // has a list to draw.
        current->drawItemList();
        return;
    }
    if (current != nullptr && current->isIho) {
        content->drawIhoItemList(current);
        content->drawPickingAnimations();
        return;
    }

    content->drawInventoryStrip();
    content->drawPickingAnimations();
}
