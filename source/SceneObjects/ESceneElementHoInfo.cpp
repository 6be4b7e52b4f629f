/*
 * Resets the record first, since that would wipe the owner link.
 */
#include "SceneObjects/ESceneElement.h"

void HoSceneElementHoInfo::init(ESceneElement* owner)
{
    *this = HoSceneElementHoInfo();
    element = owner;
}
