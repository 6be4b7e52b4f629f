#pragma once

// What an element does with its Spine object, in one place: the element's
// own code calls these. Main thread only (the lock may run on the content
// loader thread while the scene is not current).

class ESceneElement;
class SpineAnimation;

// The object for a ".spine" element named `base` ("data/spine/<base>/<base>"
// .atlas and .json), owned by `ownerName`. Not loaded.
SpineAnimation* makeSpineAnimation(const char* base, const char* ownerName);
// The timeline step: position, scales, angle, mirror flags and a forced
// colour handed over, then 0.01 seconds of animation.
void elementStepSpine(ESceneElement* element);
// Position, scales and angle handed over, then an update without time.
void elementUpdateSpineTransform(ESceneElement* element);
// Draws a loaded Spine object with the element's mask at "alpha" x alpha;
// false when the element has none to draw.
bool elementDrawSpine(ESceneElement* element, float alpha);
// Loads the object the first time (a failed load deletes it) and retains its
// page textures.
void elementLockSpine(ESceneElement* element);
void elementUnlockSpine(ESceneElement* element);
// Releases the textures the object holds, deletes it (its pending closures
// with it) and clears the element's Spine fields.
void elementDeleteSpine(ESceneElement* element);
