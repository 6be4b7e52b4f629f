#pragma once

// Elements and pictures for the tests of effects, masks and the mesh warp:
// an element of a given screen box, and a picture that records the quads it
// is asked to draw.

#include <memory>
#include <vector>

#include "Engine/Graphics/KGraphic.h"
#include "Framework/HoEngine.h"
#include "Scenes/ESceneElement.h"
#include "Scenes/HoRenderable.h"

namespace effecttest {

// A picture of a given size that records the quads it is asked to draw; it
// reports a surface so that the effects take it for a drawable picture.
class RecordingPicture : public HoRenderable {
public:
    RecordingPicture(float width, float height) : HoRenderable(kRenderablePicture), m_width(width), m_height(height)
    {
        m_graphic.reset(createGraphic(0));
    }
    HoTexture* getTexture() override { return nullptr; }
    KGraphic* getGraphic() override { return m_graphic.get(); }
    void getFrameRect(int32_t, HoFrameRect& rect) override { rect = HoFrameRect{0.0f, 0.0f, m_width, m_height}; }
    bool getLoopTime(int32_t, int32_t&) override { return false; }
    void lockResources() override {}
    void unlockResources() override {}
    void draw(ESceneElement*, float, const KVector2* source, const KVector2* destination) override
    {
        sources.push_back(std::vector<KVector2>(source, source + 4));
        destinations.push_back(std::vector<KVector2>(destination, destination + 4));
    }
    void collectAssets(EArray<const char*>&) override {}

    std::vector<std::vector<KVector2>> sources;
    std::vector<std::vector<KVector2>> destinations;

private:
    float m_width;
    float m_height;
    std::unique_ptr<KGraphic> m_graphic;
};

// An element of the given screen box (pivot in the middle, unturned).
inline std::unique_ptr<ESceneElement> box(float x, float y, float width, float height)
{
    buildSineTables();
    auto element = std::make_unique<ESceneElement>();
    element->x.setNumber(x);
    element->y.setNumber(y);
    element->absolute.x.setNumber(x);
    element->absolute.y.setNumber(y);
    element->absolute.width.setNumber(width);
    element->absolute.height.setNumber(height);
    element->absolute.scaleX.setNumber(1.0f);
    element->absolute.scaleY.setNumber(1.0f);
    element->baseWidth = width;
    element->baseHeight = height;
    element->sx.setNumber(1.0f);
    element->sy.setNumber(1.0f);
    return element;
}

} // namespace effecttest
