// The element's side of saved games: the state a save keeps, taken out and
// put back, and what loading a particle link sets off.

#include "Scenes/ESceneElementSavedState.h"

#include "Scenes/ESceneElement.h"
#include "Scenes/ESceneElementLinks.h"
#include "Scenes/HoParticleSystemInstance.h"
#include "Scenes/HoScenePlayer.h"

// Collects the state by value, but parent, image element and particle owner are plain pointers, so
// those elements must still exist when the state is used.
ESceneElementSavedState ESceneElement::savedState() const
{
    ESceneElementSavedState state;
    // Assigns just the ESceneElementForced base part of the element, so a field added to that base
    // is saved and restored without a line of its own.
    static_cast<ESceneElementForced&>(state) = *this;
    state.animateFrom = animateFrom;
    state.animateTo = animateTo;
    state.animateSpeed = animateSpeed;
    state.currentTime = currentTime;
    state.isAnimating = isAnimating;
    state.animateIsEffect = animateIsEffect;
    state.customAlpha = customAlpha;
    state.parent = parent;
    state.visible = visible;
    state.active = active;
    state.proActive = proActive;
    state.lookable = lookable;
    state.pickable = pickable;
    state.gotoable = gotoable;
    state.movable = movable;
    state.forcedBounder = forcedBounder;
    state.movingType = movingType;
    state.rotatable = rotatable;
    state.clickable = clickable;
    state.slidable = slidable;
    state.takeable = takeable;
    state.pointerIndex = pointerIndex;
    state.noHint = noHint;
    // Only a running instance is recorded; otherwise particleOwner keeps its initial value. An
    // instance without an owner is recorded under this element itself, which gives
    // restartParticlesFrom an owner to start from.
    if (particles != nullptr && particles->isRunning()) {
        ESceneElement* owner = particles->owner();
        state.particleOwner = owner != nullptr ? owner : const_cast<ESceneElement*>(this);
    }
    state.imageElement = imageElement;
    state.hoverSound = hoverSound;
    state.hoverVolume = hoverVolume;
    state.text = text;
    state.textKey = textKey;
    state.textColorR = textColorR;
    state.textColorG = textColorG;
    state.textColorB = textColorB;
    return state;
}

// Writes the saved values back over the element's own. A different parent goes through setParent
// instead of a plain assignment. Particles are not started here: particleOwner is left to
// restartParticlesFrom.
void ESceneElement::restoreSavedState(const ESceneElementSavedState& state)
{
    animateFrom = state.animateFrom;
    animateTo = state.animateTo;
    animateSpeed = state.animateSpeed;
    currentTime = state.currentTime;
    isAnimating = state.isAnimating;
    animateIsEffect = state.animateIsEffect;
    static_cast<ESceneElementForced&>(*this) = state;
    customAlpha = state.customAlpha;
    // A state without a parent keeps the element's own.
    if (state.parent != nullptr && state.parent != parent)
        setParent(state.parent);
    visible = state.visible;
    active = state.active;
    proActive = state.proActive;
    lookable = state.lookable;
    pickable = state.pickable;
    gotoable = state.gotoable;
    movable = state.movable;
    forcedBounder = state.forcedBounder;
    movingType = state.movingType;
    rotatable = state.rotatable;
    clickable = state.clickable;
    slidable = state.slidable;
    takeable = state.takeable;
    pointerIndex = state.pointerIndex;
    noHint = state.noHint;
    hoverSound = state.hoverSound;
    hoverVolume = state.hoverVolume;
    text = state.text;
    textKey = state.textKey;
    textColorR = state.textColorR;
    textColorG = state.textColorG;
    textColorB = state.textColorB;
}

// Replaces the element's particle instance with a new one started for the given owner, which may
// be another element. A null owner leaves the present instance untouched, and the fading instance
// is not affected.
void ESceneElement::restartParticlesFrom(ESceneElement* owner)
{
    if (owner == nullptr)
        return;
    // The old instance goes back before the pointer is overwritten, or it would be lost to the
    // pool; a null pointer is ignored there.
    elementGiveBackParticles(this, particles);
    particles = elementTakeParticles(this);
    if (particles == nullptr)
        return;
    particles->start(owner, true, nullptr, this, 0.0f, 0.0f, HoScenePlayer::kNoLayer);
    // Set only once an instance has been obtained and started; if the pool gives none, the flag
    // keeps its former value.
    hasParticles = true;
}
