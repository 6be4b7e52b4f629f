#include "Scenes/HoPictureStandIn.h"

#include <algorithm>
#include <utility>

#include "Scenes/ESceneElement.h"
#include "Scenes/HoFigure.h"
#include "Scenes/HoSceneImage.h"

namespace {

// A picture that draws through a function and ignores the placement it is
// given.
class StandInImage : public HoSceneImage {
public:
    explicit StandInImage(HoPictureStandIn::DrawFunction draw) : m_draw(std::move(draw)) {}
    void draw(ESceneElement*, float alpha, const KVector2*, const KVector2*) override
    {
        if (m_draw)
            m_draw(alpha);
    }

private:
    HoPictureStandIn::DrawFunction m_draw;
};

} // namespace

namespace {

void collectLockedElements(const HoFigure* figure, std::vector<ESceneElement*>& out)
{
    if (figure->element() != nullptr && figure->element()->resourcesLocked)
        out.push_back(figure->element());
    for (const HoFigure* child : figure->children())
        if (child != nullptr)
            collectLockedElements(child, out);
}

} // namespace

std::vector<ESceneElement*> lockedElementsOf(const HoFigure* figure)
{
    std::vector<ESceneElement*> locked;
    if (figure != nullptr)
        collectLockedElements(figure, locked);
    return locked;
}

void lockAgain(const std::vector<ESceneElement*>& elements)
{
    // The flag is tested again so that an element still locked does not take a second lock.
    for (ESceneElement* element : elements)
        if (!element->resourcesLocked)
            element->lockResources();
}

void HoPictureLender::lend(ESceneElement* place, ESceneElement* source, bool lockFirst)
{
    if (place == nullptr || source == nullptr)
        return;
    const bool kept =
        std::any_of(m_kept.begin(), m_kept.end(), [place](const Kept& entry) { return entry.element == place; });
    // Only the first loan is recorded: an element showing P1 that is lent P2 and then P3 still
    // gets P1 back.
    if (!kept)
        m_kept.push_back(Kept{place, place->renderable, place->imageElement});
    if (lockFirst && source->renderable != nullptr) {
        source->renderable->lockResources();
        // Each locking loan adds an entry, so a picture lent twice is unlocked twice.
        m_locked.push_back(source->renderable);
    }
    place->renderable = source->renderable;
    place->imageElement = source;
    place->markChanged();
}

void HoPictureLender::giveBack()
{
    for (const Kept& entry : m_kept) {
        entry.element->renderable = entry.picture;
        entry.element->imageElement = entry.source;
    }
    // With both lists emptied, a second call, such as the destructor's, does nothing.
    m_kept.clear();
    for (HoRenderable* picture : m_locked)
        picture->unlockResources();
    m_locked.clear();
}

bool HoPictureStandIn::bind(ESceneElement* element, DrawFunction draw)
{
    if (m_picture != nullptr || element == nullptr || element->renderable == nullptr)
        return false;
    m_element = element;
    m_own = element->renderable;
    m_own->unlockResources();
    auto* picture = new StandInImage(std::move(draw));
    if (m_own->name() != nullptr)
        picture->load(m_own->name());
    picture->lockResources();
    m_picture = picture;
    element->renderable = picture;
    return true;
}

void HoPictureStandIn::unbind()
{
    if (m_picture == nullptr)
        return;
    // A picture that other code has put on the element since bind is left in place.
    if (m_element != nullptr && m_element->renderable == m_picture)
        m_element->renderable = m_own;
    m_picture->unlockResources();
    delete m_picture;
    m_picture = nullptr;
    m_element = nullptr;
    m_own = nullptr;
}
