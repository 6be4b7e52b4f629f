#pragma once

// Element pictures made at run time instead of read as a texture: a
// drawable picture (a copy of the element's picture in memory whose alpha
// the player rubs away) and a render-target picture (what the "render"
// command drew of a group of elements). Both own a surface of their own for
// the current renderer. Main thread only.

#include <cstdint>
#include <memory>
#include <vector>

#include "Scenes/HoRenderable.h"

class ESceneElement;
class HoScene;

class HoDrawableImage : public HoRenderable {
public:
    HoDrawableImage();
    ~HoDrawableImage() override;

    HoTexture* getTexture() override { return nullptr; }
    KGraphic* getGraphic() override { return m_surface; }
    void getFrameRect(int32_t, HoFrameRect&) override {}
    bool getLoopTime(int32_t, int32_t&) override { return false; }
    // Uploads the pixels again when they exist, else builds them anew from
    // the element's kept picture.
    void lockResources() override;
    // Throws the surface and the pixels away (the erased state is lost).
    void unlockResources() override;
    // The whole picture stretched onto the element's unturned box; the quads
    // given are not used.
    void draw(ESceneElement* element, float alpha, const KVector2* source, const KVector2* destination) override;
    void collectAssets(EArray<const char*>& assets) override;

    // Builds the pixels from the element's picture (`source`, which the
    // element no longer shows once the drawable replaces it).
    void initFromElement(ESceneElement* element, HoRenderable* source);
    // Erases a round brush stroke at (x, y) (element units from the top-left
    // of its box): the full strength (0..255) inside radius × hardness, then
    // falling to 0 at the radius.
    void erase(float x, float y, float radius, float strength, float hardness);
    // Every alpha back as it was made.
    void restore();

    uint32_t alphaTotal() const { return m_totals[3]; }
    int32_t pixelWidth() const { return m_width; }
    int32_t pixelHeight() const { return m_height; }
    const std::vector<uint32_t>& pixels() const { return m_pixels; }
    HoRenderable* source() const { return m_source; }

private:
    void upload();

    KGraphic* m_surface = nullptr;
    bool m_changed = false;
    ESceneElement* m_element = nullptr;
    HoRenderable* m_source = nullptr;
    std::vector<uint32_t> m_pixels;
    std::vector<uint8_t> m_savedAlpha;
    int32_t m_width = 0;
    int32_t m_height = 0;
    // Sums of the third, second and first byte and of the alpha.
    uint32_t m_totals[4] = {0, 0, 0, 0};
};

class HoCustomImage : public HoRenderable {
public:
    HoCustomImage();
    ~HoCustomImage() override;

    HoTexture* getTexture() override { return nullptr; }
    KGraphic* getGraphic() override { return m_surface; }
    void getFrameRect(int32_t, HoFrameRect& rect) override { rect = HoFrameRect{0.0f, 0.0f, width, height}; }
    bool getLoopTime(int32_t, int32_t&) override { return false; }
    void lockResources() override;
    void unlockResources() override;
    // The source quad, moved by the offsets, onto the destination quad. A
    // target whose contents the device lost shows the kept pixels again.
    void draw(ESceneElement* element, float alpha, const KVector2* source, const KVector2* destination) override;
    void collectAssets(EArray<const char*>&) override {}
    // Keeps a copy of what the target holds now, for when the device loses
    // it.
    void keepPixels();

    float offsetX = 0.0f, offsetY = 0.0f;
    float width = 0.0f, height = 0.0f;

private:
    KGraphic* m_surface = nullptr;
    std::unique_ptr<uint32_t[]> m_pixels;
    int m_pixelsWidth = 0;
    int m_pixelsHeight = 0;
};

// The drawable and render-target pictures belong to the element they were
// made for and go with it.
HoDrawableImage* newElementDrawable(ESceneElement* element);
HoCustomImage* newElementCustomImage(ESceneElement* element);
void releaseElementPictures(ESceneElement* element);
