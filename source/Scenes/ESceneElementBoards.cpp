// Changes the board kinds make to their elements that take more than a value
// or two.

#include "Scenes/ESceneElement.h"

void ESceneElement::reinitializeInPlace(HoScene* owner, const char* text)
{
    const EValue keptX = x;
    const EValue keptY = y;
    initialize(owner, text);
    x = keptX;
    y = keptY;
}

void ESceneElement::takeTransformNumbers(const EAbsoluteTransform& from)
{
    EValue EAbsoluteTransform::* const fields[] = {
        &EAbsoluteTransform::x,      &EAbsoluteTransform::y,      &EAbsoluteTransform::width,
        &EAbsoluteTransform::height, &EAbsoluteTransform::scaleX, &EAbsoluteTransform::scaleY,
        &EAbsoluteTransform::pivotX, &EAbsoluteTransform::pivotY, &EAbsoluteTransform::angle};
    for (auto field : fields)
        (absolute.*field).setNumber((from.*field).numberOr(0.0f));
}
