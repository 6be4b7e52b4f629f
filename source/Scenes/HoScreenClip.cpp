/*
 * Narrows drawing to the screen box around four scene points and later restores the earlier clip.
 * begin moves the points through the scene's camera, takes their bounds, saves the game's clip and
 * sets the new one on the game and its window; end puts the saved values back on both. One object
 * holds one saved clip, so a second begin before end would overwrite it.
 */
#include "Scenes/HoScreenClip.h"

#include <algorithm>
#include <cmath>

#include "Engine/Window/KWindow.h"
#include "Framework/HoGameShell.h"
#include "Scenes/HoEffect.h"
#include "Scenes/HoScene.h"
#include "Scenes/HoSceneCamera.h"

bool HoScreenClip::begin(const KVector2 corners[4], const HoScene* scene)
{
    m_set = false;
    float zoom = 1.0f;
    float offsetX = 0.0f;
    float offsetY = 0.0f;
    if (scene != nullptr && scene->camera != nullptr) {
        const HoCameraView& view = scene->camera->view();
        if (view.scale != 0.0f) {
            zoom = view.scale;
            offsetX = view.x;
            offsetY = view.y;
        }
    }
    float left = INFINITY, top = INFINITY, right = -INFINITY, bottom = -INFINITY;
    for (int i = 0; i < 4; ++i) {
        const float x = corners[i].x * zoom + offsetX;
        const float y = corners[i].y * zoom + offsetY;
        left = std::fmin(left, x);
        right = std::fmax(right, x);
        top = std::fmin(top, y);
        bottom = std::fmax(bottom, y);
    }
    flushCoreBatch();
    HoGameShell* game = HoGameShell::instance();
    if (game == nullptr)
        return false;
    m_savedOn = game->isClipEnabled();
    game->getClip(m_saved[0], m_saved[1], m_saved[2], m_saved[3]);
    // The game takes whole numbers: a bound that is not finite becomes 0, and the clamp to ±1e9
    // keeps the cast inside int's range.
    auto whole = [](float v) { return std::isfinite(v) ? static_cast<int>(std::clamp(v, -1e9f, 1e9f)) : 0; };
    game->setClip(true, whole(left), whole(top), whole(right), whole(bottom));
    if (KWindow* window = game->window())
        window->setClipRect(true, left, top, right, bottom);
    m_set = true;
    return true;
}

void HoScreenClip::end()
{
    HoGameShell* game = HoGameShell::instance();
    if (!m_set || game == nullptr)
        return;
    m_set = false;
    // Flushed while the clip is still set, so what was queued since begin is cut by it.
    flushCoreBatch();
    game->setClip(m_savedOn, m_saved[0], m_saved[1], m_saved[2], m_saved[3]);
    if (KWindow* window = game->window())
        window->setClipRect(m_savedOn, static_cast<float>(m_saved[0]), static_cast<float>(m_saved[1]),
                            static_cast<float>(m_saved[2]), static_cast<float>(m_saved[3]));
}
