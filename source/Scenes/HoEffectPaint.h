#pragma once

// Effects that replace the element's picture with one of their own making:
// a two-colour vertical gradient over the element's quad, and the brush
// that erases the element's picture wherever another element lies over it.

#include <cstdint>
#include <memory>
#include <vector>

#include "Framework/KVector2.h"
#include "Scenes/HoEffect.h"

class HoTexture;
class KGraphic;

class HoEffectGradient : public HoEffect {
public:
    // Colours r, g, b, a (0..1): the first at the top edge, the second at the
    // bottom edge.
    HoEffectGradient(ESceneElement* element, const float top[4], const float bottom[4]);
    ~HoEffectGradient() override;
    void tick() override;
    void render(float alpha) override;

    KVector2 quad[4];
    float colours[16];

private:
    std::unique_ptr<HoTexture> m_texture;
};

class HoEffectBrush : public HoEffect {
public:
    // Null when either picture cannot be read.
    static HoEffectBrush* create(ESceneElement* element, ESceneElement* brush);
    ~HoEffectBrush() override;
    void tick() override;
    void render(float alpha) override;

    // Where a brush lies over a picture: both quads (corners from the
    // top-left), the picture's and the brush's size on the screen and in
    // pixels.
    struct Overlap {
        KVector2 picture[4];
        KVector2 brush[4];
        float pictureWidth, pictureHeight;
        float brushWidth, brushHeight;
    };
    // `working` becomes `pixels` (width x height) with the brush pixels'
    // alpha taken out where the brush covers them.
    static void erase(const std::vector<uint32_t>& pixels, int32_t width, int32_t height,
                      const std::vector<uint32_t>& brushPixels, int32_t brushWidth, int32_t brushHeight,
                      const Overlap& overlap, std::vector<uint32_t>& working);

    ESceneElement* brush = nullptr;
    bool dirty = false;
    // Element pixels with the brush's alpha taken out.
    std::vector<uint32_t> working;
    int32_t width = 0, height = 0;

private:
    HoEffectBrush(ESceneElement* element, ESceneElement* brush);
    void observe(int slot);
    void compose();

    bool m_usable = false;
    std::vector<uint32_t> m_elementPixels;
    std::vector<uint32_t> m_brushPixels;
    int32_t m_brushWidth = 0, m_brushHeight = 0;
    KGraphic* m_surface = nullptr;
    KVector2 m_quad[4];
    float m_history[2][8] = {};
    int m_slot = 0;
};
