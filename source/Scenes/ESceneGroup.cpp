#include "Scenes/ESceneGroup.h"

#include <mutex>
#include <unordered_set>
#include <vector>

#include "Framework/HoStringTable.h"
#include "Framework/TextPrefix.h"
#include "Scenes/ESceneElement.h"
#include "Scenes/HoScene.h"

namespace {

// The groups that took members through join and whose scene has not let
// them go: only these can hold an element that goes before their scene
// does. An element's list of joined groups may name a group that is gone:
// a listed group is read only when it is found here. Made once and never
// destroyed, so that a scene destroyed late in the process still finds
// them.
struct NotedGroups {
    std::mutex lock;
    std::unordered_set<const ESceneGroup*> groups;
};

NotedGroups& notedGroups()
{
    static NotedGroups& noted = *new NotedGroups();
    return noted;
}

// Keeps the items `keep` accepts, in their order, in one pass.
template <typename T, typename Keep>
void keepOnly(EArray<T>& items, Keep keep)
{
    const int32_t count = items.count();
    int32_t kept = 0;
    for (int32_t i = 0; i < count; ++i)
        if (keep(items[i]))
            items[kept++] = items[i];
    while (items.count() > kept)
        items.removeAt(items.count() - 1);
}

bool givesClip(const ESceneGroup* group)
{
    return group->name != nullptr && (startsWith(group->name, "crop_") || startsWith(group->name, "mask_"));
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
    noted.groups.erase(this);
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
    if (!m_noted) {
        m_noted = true;
        noted.groups.insert(this);
    }
    EArray<ESceneGroup*>& joined = element->joinedGroups;
    if (joined.indexOf(this) >= 0)
        return;
    // The groups that went since are dropped as a new one is listed.
    keepOnly(joined, [&](const ESceneGroup* group) { return noted.groups.contains(group); });
    joined.append(this);
}

void ESceneGroup::forgetElement(const ESceneElement* element)
{
    if (element == nullptr || element->joinedGroups.isEmpty())
        return;
    auto* gone = const_cast<ESceneElement*>(element);
    NotedGroups& noted = notedGroups();
    std::lock_guard<std::mutex> hold(noted.lock);
    // Only pointers are compared: the other members are not read.
    for (ESceneGroup* group : gone->joinedGroups)
        if (noted.groups.contains(group))
            keepOnly(group->members, [gone](const ESceneElement* member) { return member != gone; });
    gone->joinedGroups.clear();
}

void ESceneGroup::releaseScene(const HoScene* owner)
{
    if (owner == nullptr)
        return;
    NotedGroups& noted = notedGroups();
    std::lock_guard<std::mutex> hold(noted.lock);

    // The scene's own groups go with it. Only a crop or mask group gives its
    // members an element of its scene; its members are alive (its scene's
    // own, or joined ones, which leave when they go).
    std::unordered_set<const ESceneElement*> own;
    auto letGo = [&](ESceneGroup* group) {
        if (group == nullptr || !group->m_noted || group->scene != owner)
            return;
        group->m_noted = false;
        noted.groups.erase(group);
        if (!givesClip(group))
            return;
        if (own.empty())
            own.insert(owner->elements.begin(), owner->elements.end());
        for (ESceneElement* member : group->members) {
            if (member == nullptr)
                continue;
            if (member->maskElement != nullptr && own.contains(member->maskElement))
                member->maskBy(nullptr);
            if (member->cropElement != nullptr && own.contains(member->cropElement))
                member->cropBy(nullptr);
        }
    };
    letGo(const_cast<ESceneGroup*>(&owner->rootGroup));
    for (ESceneGroup* group : owner->groups)
        letGo(group);

    // The scene's elements leave the groups of other scenes they joined:
    // the groups are gathered, then each is walked once. (An element of
    // another scene that was put in the root group stays: it is alive.)
    std::unordered_set<const ESceneElement*> going;
    std::vector<ESceneGroup*> gathered;
    for (ESceneElement* element : owner->elements) {
        if (element == nullptr || element->scene != owner || element->joinedGroups.isEmpty())
            continue;
        for (ESceneGroup* group : element->joinedGroups) {
            if (!noted.groups.contains(group))
                continue;
            going.insert(element);
            if (!group->m_gathered) {
                group->m_gathered = true;
                gathered.push_back(group);
            }
        }
        element->joinedGroups.clear();
    }
    for (ESceneGroup* group : gathered) {
        group->m_gathered = false;
        keepOnly(group->members, [&](const ESceneElement* member) { return !going.contains(member); });
    }
}
