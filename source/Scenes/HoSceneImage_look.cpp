#include "Scenes/HoSceneImage.h"

#include "Framework/EValue.h"
#include "Scenes/ESceneElement.h"

// Read straight from the fields: asking the element's properties by name
// would mark it changed on every draw.
HoElementLook HoElementLook::of(ESceneElement* element)
{
    HoElementLook look;
    if (element == nullptr)
        return look;
    look.r = element->r.payload.number;
    look.g = element->g.payload.number;
    look.b = element->b.payload.number;
    look.flipX = element->flipX.type == vtNumber && element->flipX.payload.number == 1.0f;
    look.flipY = element->flipY.type == vtNumber && element->flipY.payload.number == 1.0f;
    look.hoverGlow = element->hoverGlow;
    look.currentTime = element->currentTime;
    return look;
}
