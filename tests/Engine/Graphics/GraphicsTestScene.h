#pragma once

// A fixed scene drawn through whichever renderer rendererKind selects, so
// that two renderers can be compared picture for picture. It uses only what
// every renderer must do the same way: unit-scale blits, quarter and half
// turns, zoom 2, every alpha mode, untextured shapes, a render target, a
// batch and a mask, all with nearest-pixel sampling.
//
// drawGraphicsTestScene draws into the current view of
// kGraphicsTestSceneWidth x kGraphicsTestSceneHeight; the caller owns the
// window (Direct3D 9 or OpenGL) and reads the picture back.
// renderGraphicsTestSceneOnSoftwareDevice draws it on the software Direct3D 9
// device, the reference.

#include "D3D9GraphicsFixture.h"
#include "Engine/Graphics/KBatch.h"
#include "Engine/Graphics/KGraphic.h"

#include <cstdint>
#include <memory>
#include <vector>

namespace gfxtest {

constexpr int kGraphicsTestSceneWidth = 128;
constexpr int kGraphicsTestSceneHeight = 96;

// 16 x 16: red across, green down, blue 0x60; alpha falls from 255 at the
// top to 15 at the bottom; the top-left texel is pure white.
inline std::vector<uint32_t> graphicsTestScenePicture()
{
    std::vector<uint32_t> p(16 * 16);
    for (int y = 0; y < 16; ++y)
        for (int x = 0; x < 16; ++x) {
            const uint32_t a = 255 - 16 * y;
            p[y * 16 + x] = (a << 24) | (uint32_t(x * 16 + 8) << 16) | (uint32_t(y * 16 + 8) << 8) | 0x60u;
        }
    p[0] = 0xFFFFFFFFu;
    return p;
}

// The mask: opaque on its left half, transparent on the right.
inline std::vector<uint32_t> graphicsTestSceneMask()
{
    std::vector<uint32_t> m(16 * 16);
    for (int y = 0; y < 16; ++y)
        for (int x = 0; x < 16; ++x)
            m[y * 16 + x] = x < 8 ? 0xFFFFFFFFu : 0x00FFFFFFu;
    return m;
}

// Draws the scene; false when the renderer could not make a surface, a
// target or a batch.
inline bool drawGraphicsTestScene()
{
    std::unique_ptr<KGraphic> pen(createGraphic());
    std::unique_ptr<KGraphic> pic(createGraphic());
    std::unique_ptr<KGraphic> mask(createGraphic());
    std::unique_ptr<KGraphic> target(createGraphic());
    std::unique_ptr<KBatch> batch(createBatch());
    if (!pen || !pic || !mask || !target || !batch)
        return false;
    const auto picture = graphicsTestScenePicture();
    const auto maskPixels = graphicsTestSceneMask();
    if (!pic->loadPictureFromPixels(picture.data(), 16, 16, true, true) ||
        !mask->loadPictureFromPixels(maskPixels.data(), 16, 16, true, true) ||
        !target->makeRenderTarget(32, 32, true, true, false) || !batch->allocate(8))
        return false;

    // Background and untextured shapes.
    pen->fillRect(0, 0, kGraphicsTestSceneWidth, kGraphicsTestSceneHeight, 0.2f, 0.3f, 0.4f, 1);
    pen->fillRect(100, 60, 124, 92, 1, 1, 1, 0.5f);
    pen->fillQuad(104, 64, 120, 64, 120, 72, 104, 72, 0, 0, 0, 1);
    pen->drawLine(104, 80, 120, 80, 1, 1, 0, 1);
    pen->plotPixel(110, 86, 0, 1, 1, 1);

    // Blits: opaque, tinted, a quarter turn, zoom 2.
    pic->blitRect(0, 0, 16, 16, 4, 4);
    pic->setBlitColor(1, 0.5f, 1, 1);
    pic->blitAlphaRect(0, 0, 16, 16, 24, 4, true, false);
    pic->setBlitColor(1, 1, 1, 1);
    pic->blitAlphaRectFx(0, 0, 16, 16, 44, 4, 90, 1, 1);
    pic->blitAlphaRectFxF(0, 0, 16, 16, 76.0f, 12.0f, 0, 2, 1);

    // The alpha modes side by side on the bottom row.
    for (int mode = 0; mode <= 5; ++mode) {
        pic->setAlphaMode(mode);
        pic->blitAlphaRect(0, 0, 16, 16, static_cast<int16_t>(4 + 16 * mode), 76);
    }
    pic->setAlphaMode(KGraphic::kAlphaNormal);

    // A render target: a translucent rectangle and the picture turned half
    // round, shown at (4, 40).
    target->beginRenderToTarget();
    pen->fillRect(0, 0, 32, 32, 1, 0, 0, 0.5f);
    pic->blitAlphaRectFx(0, 0, 16, 16, 8, 8, 180, 1, 1);
    target->endRenderToTarget();
    target->blitAlphaRect(0, 0, 32, 32, 4, 40);

    // A batch: two plain blits and a flipped one.
    batch->beginBatch(pic.get());
    batch->blitRect(0, 0, 8, 8, 40, 44);
    batch->blitRect(8, 8, 16, 16, 52, 44);
    batch->blitRect(0, 0, 8, 8, 40, 56, true, true);
    batch->endBatch();

    // Masked and stretched.
    pic->blitRectWithMask(0, 0, 16, 16, mask.get(), 0, 0, 16, 16, 64, 44, 80, 60);
    pic->stretchAlphaRectFx(0, 0, 16, 16, 84, 44, 116, 52, 1, 0);
    return true;
}

// The scene on the software Direct3D 9 device: ARGB words (alpha 255), row
// after row.
inline std::vector<uint32_t> renderGraphicsTestSceneOnSoftwareDevice()
{
    D3D9Scene scene(kGraphicsTestSceneWidth, kGraphicsTestSceneHeight);
    if (!scene.ok())
        return {};
    scene.clear(0xFF000000u);
    if (!drawGraphicsTestScene())
        return {};
    return scene.backBuffer();
}

} // namespace gfxtest
