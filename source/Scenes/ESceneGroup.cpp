#include "Scenes/ESceneGroup.h"

#include "Framework/HoStringTable.h"

ESceneGroup::ESceneGroup() = default;
ESceneGroup::~ESceneGroup() = default;

void ESceneGroup::initialize(HoScene* owner, const char* groupName)
{
    scene = owner;
    name = gameStringTable().internString(groupName != nullptr ? groupName : "");
    selfValue.setObject(this, vtGroup);
}

