#pragma once

// Two helpers of the mini games that draw into a scene element's place.
//
// HoPictureLender lends elements the pictures of other elements (a gun's
// loaded ball shows the ball kind's picture) and gives every element its own
// picture back when asked or when it goes.
//
// HoPictureStandIn puts a picture on an element that draws through a
// function instead: the element keeps its place in the scene's draw order,
// what it draws is the game. The element's own picture comes back when the
// stand-in goes.
//
// Main thread only. Neither owns the elements; both must go before them.

#include <functional>
#include <vector>

class ESceneElement;
class HoFigure;
class HoRenderable;

// The elements of a figure's tree whose pictures are locked now, and the
// locking of those that are no longer.
std::vector<ESceneElement*> lockedElementsOf(const HoFigure* figure);
void lockAgain(const std::vector<ESceneElement*>& elements);

// Deletes a figure (of its own class) whose elements other figures still
// show: a figure going unlocks its elements' pictures, which are locked
// again here when they were locked before.
template <class Figure>
void deleteSharedFigure(Figure* figure)
{
    if (figure == nullptr)
        return;
    const std::vector<ESceneElement*> locked = lockedElementsOf(figure);
    delete figure;
    lockAgain(locked);
}

class HoPictureLender {
public:
    HoPictureLender() = default;
    HoPictureLender(const HoPictureLender&) = delete;
    HoPictureLender& operator=(const HoPictureLender&) = delete;
    ~HoPictureLender() { giveBack(); }

    // `place` shows the picture of `source` (its picture source becomes
    // `source`); with `lockFirst` the picture's resources are locked first
    // (and unlocked by giveBack).
    void lend(ESceneElement* place, ESceneElement* source, bool lockFirst);
    // Every element that was lent a picture shows its own again.
    void giveBack();

private:
    struct Kept {
        ESceneElement* element;
        HoRenderable* picture;
        ESceneElement* source;
    };
    std::vector<Kept> m_kept;
    std::vector<HoRenderable*> m_locked;
};

class HoPictureStandIn {
public:
    using DrawFunction = std::function<void(float alpha)>;

    HoPictureStandIn() = default;
    HoPictureStandIn(const HoPictureStandIn&) = delete;
    HoPictureStandIn& operator=(const HoPictureStandIn&) = delete;
    ~HoPictureStandIn() { unbind(); }

    // When the element has a picture: the stand-in loads the same picture
    // file, locks it and takes the picture's place; the element's own
    // picture is unlocked. False without an element, a picture, or when one
    // is bound already.
    bool bind(ESceneElement* element, DrawFunction draw);
    // The element gets its own picture back; the stand-in goes.
    void unbind();
    bool isBound() const { return m_picture != nullptr; }

private:
    ESceneElement* m_element = nullptr;
    HoRenderable* m_own = nullptr;
    HoRenderable* m_picture = nullptr;
};
