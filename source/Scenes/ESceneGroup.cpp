#include "Scenes/ESceneGroup.h"

#include <algorithm>
#include <mutex>
#include <vector>

#include "Framework/HoStringTable.h"
#include "Framework/TextPrefix.h"
#include "Scenes/ESceneElement.h"
#include "Scenes/HoScene.h"

namespace {

// The groups that took members through join: only these can hold an element
// that goes before their scene does. Made once and never destroyed, so that
// a scene destroyed late in the process still finds them.
struct NotedGroups {
    std::mutex lock;
    std::vector<ESceneGroup*> groups;
};

NotedGroups& notedGroups()
{
    static NotedGroups& noted = *new NotedGroups();
    return noted;
}

void removeEvery(EArray<ESceneElement*>& members, ESceneElement* element)
{
    for (int32_t i = members.indexOf(element); i >= 0; i = members.indexOf(element))
        members.removeAt(i);
}

// Values naming an element or a group carry its stamp (EValue::setObject).
[[maybe_unused]] const bool stampReadersInstalled = [] {
    installObjectStampReader(vtElement, [](const void* object) {
        return static_cast<const ESceneElement*>(object)->objectStamp();
    });
    installObjectStampReader(vtGroup, [](const void* object) {
        return static_cast<const ESceneGroup*>(object)->objectStamp();
    });
    return true;
}();

} // namespace

ESceneGroup::ESceneGroup() = default;

ESceneGroup::~ESceneGroup()
{
    if (!m_noted)
        return;
    NotedGroups& noted = notedGroups();
    std::lock_guard<std::mutex> hold(noted.lock);
    noted.groups.erase(std::remove(noted.groups.begin(), noted.groups.end(), this), noted.groups.end());
}

void ESceneGroup::initialize(HoScene* owner, const char* groupName)
{
    scene = owner;
    name = gameStringTable().internString(groupName != nullptr ? groupName : "");
    selfValue.setObject(this, vtGroup);
}

void ESceneGroup::join(ESceneElement* element)
{
    if (element == nullptr)
        return;
    NotedGroups& noted = notedGroups();
    std::lock_guard<std::mutex> hold(noted.lock);
    members.append(element);
    element->joinedGroup = true;
    if (!m_noted) {
        m_noted = true;
        noted.groups.push_back(this);
    }
}

void ESceneGroup::forgetElement(const ESceneElement* element)
{
    if (element == nullptr || !element->joinedGroup)
        return;
    // Only pointers are compared: the other members are not read.
    auto* gone = const_cast<ESceneElement*>(element);
    NotedGroups& noted = notedGroups();
    std::lock_guard<std::mutex> hold(noted.lock);
    for (ESceneGroup* group : noted.groups)
        removeEvery(group->members, gone);
}

void ESceneGroup::releaseScene(const HoScene* owner)
{
    if (owner == nullptr)
        return;
    NotedGroups& noted = notedGroups();
    std::lock_guard<std::mutex> hold(noted.lock);
    const EArray<ESceneElement*>& own = owner->elements;
    auto ownElement = [&](ESceneElement* element) {
        return element != nullptr && own.indexOf(element) >= 0;
    };
    for (ESceneGroup* group : noted.groups) {
        if (group->scene != owner)
            continue;
        group->m_noted = false;
        // Only a crop or mask group gives its members an element of its
        // scene; its members are alive (its scene's own, or joined ones,
        // which leave when they go).
        if (group->name == nullptr || (!startsWith(group->name, "crop_") && !startsWith(group->name, "mask_")))
            continue;
        for (ESceneElement* member : group->members) {
            if (member == nullptr)
                continue;
            if (ownElement(member->maskElement))
                member->maskBy(nullptr);
            if (ownElement(member->cropElement))
                member->cropBy(nullptr);
        }
    }
    noted.groups.erase(std::remove_if(noted.groups.begin(), noted.groups.end(),
                                      [owner](const ESceneGroup* group) { return group->scene == owner; }),
                       noted.groups.end());
}
