/*
 * Copies groups of fields between elements, passes particle instances between an element and its
 * pool, and changes an element's values for one step. The copies are plain assignments, so a whole
 * group must be taken over together to match. Taking and giving back particles are a pair: the
 * first stores the pointer and sets hasParticles, the second returns both instances and clears all
 * three fields.
 */
#include <algorithm>

#include "Scenes/ESceneElement.h"
#include "Scenes/ESceneElementLinks.h"

void ESceneElement::copySizeAndScaleFrom(const ESceneElement& other)
{
    baseWidth = other.baseWidth;
    baseHeight = other.baseHeight;
    sx = other.sx;
    sy = other.sy;
}

void ESceneElement::copyTextStyleFrom(const ESceneElement& other)
{
    textColorR = other.textColorR;
    textColorG = other.textColorG;
    textColorB = other.textColorB;
    fontIndex = other.fontIndex;
    textCentred = other.textCentred;
    textOutlineSize = other.textOutlineSize;
    textOutlineMode = other.textOutlineMode;
    textQuadOnly = other.textQuadOnly;
    textOffsetX = other.textOffsetX;
    textOffsetY = other.textOffsetY;
}

void ESceneElement::copyTextLayoutFrom(const ESceneElement& other)
{
    textRotates = other.textRotates;
    textScales = other.textScales;
    textQuadFlag = other.textQuadFlag;
    textBlockFlag = other.textBlockFlag;
    vspace = other.vspace;
}

HoSceneElementHoInfo* ESceneElement::ensureHoInfo()
{
    if (hoInfo == nullptr)
        hoInfo = elementNewHoInfo(this);
    return hoInfo;
}

HoParticleSystemInstance* ESceneElement::takePooledParticles()
{
    hasParticles = true;
    // The pointer is simply overwritten, so an instance held before must already have been given
    // back.
    particles = elementTakeParticles(this);
    return particles;
}

void ESceneElement::giveBackPooledParticles()
{
    elementGiveBackParticles(this, particles);
    particles = nullptr;
    elementGiveBackParticles(this, fadingParticles);
    fadingParticles = nullptr;
    hasParticles = false;
}

void ESceneElement::tickDisplaced(float dx, float dy, float scaleX, float scaleY, float angleAdded)
{
    // Only these five values are put back afterwards; with x at 100 and dx 5, both calls see 105
    // and x ends at 100, whatever tick did to it.
    const EValue saved[5] = {x, y, sx, sy, angle};
    if (x.isNumber())
        x.payload.number += dx;
    if (y.isNumber())
        y.payload.number += dy;
    if (sx.isNumber())
        sx.payload.number *= scaleX;
    if (sy.isNumber())
        sy.payload.number *= scaleY;
    if (angle.isNumber())
        angle.payload.number += angleAdded;
    updateAppearance();
    tick();
    x = saved[0];
    y = saved[1];
    sx = saved[2];
    sy = saved[3];
    angle = saved[4];
}

void ESceneElement::raiseOpacity(float step, float limit)
{
    // A value at or above the limit stays as it is, so this cannot lower it; 0.5 with step 0.2 and
    // limit 0.6 stops at 0.6.
    if (a.isNumber() && a.payload.number < limit)
        a.payload.number = std::min(limit, a.payload.number + step);
}
