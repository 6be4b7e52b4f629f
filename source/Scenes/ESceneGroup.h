#pragma once

#include <cstdint>
#include <string>

#include "Framework/ENamedArray.h"
#include "Framework/EPropertiesArray.h"
#include "Framework/EProducer.h"
#include "Framework/EValue.h"

class HoScene;
class ESceneElement;

// A named group of elements of one scene: the root group "*" of the scene,
// or a group of the scene file's "C" record. Elements are not owned.
//
// Members that "group_add" or a restored save puts in (join) may belong to
// another scene, or be elements that go before the group's scene does: such
// a group is noted, and the element lists the group (joinedGroups). A joined
// element that is destroyed leaves the groups it lists (forgetElement); a
// scene that lets its elements go takes them out of other scenes' groups all
// at once (releaseScene), each such group walked once. So no group holds an
// element that is gone, and an element's going costs what its groups cost.
// The scene file's members are the scene's own and go with it. The notes
// and the lists are kept under a lock; the members themselves are
// main-thread data.
class ESceneGroup {
public:
    ESceneGroup();
    virtual ~ESceneGroup();
    ESceneGroup(const ESceneGroup&) = delete;
    ESceneGroup& operator=(const ESceneGroup&) = delete;

    void initialize(HoScene* scene, const char* name);
    bool contains(const ESceneElement* element) const { return members.indexOf(const_cast<ESceneElement*>(element)) >= 0; }
    // Puts the element last among the members ("group_add", a restored
    // member) and notes the group.
    void join(ESceneElement* element);
    // The element leaves the groups it joined that are still there (its
    // destructor calls this).
    static void forgetElement(const ESceneElement* element);
    // The scene lets its elements and groups go: its groups are no longer
    // noted, and the members of its "crop_" and "mask_" groups lose the crop
    // and mask elements of this scene they were given (a member of another
    // scene outlives them); then the scene's elements leave the groups of
    // other scenes they joined, in one pass over each such group.
    static void releaseScene(const HoScene* scene);

    const char* name = nullptr;
    HoScene* scene = nullptr;
    // The group as a script value (type group).
    EValue selfValue;
    EArray<ESceneElement*> members;
    // The two integers of the "C" record; kept, read by no scene operation.
    int32_t fileValue1 = 0;
    int32_t fileValue2 = 0;
    // The saved mark: membership changed since loading ("group_add",
    // "group_remove", a restore).
    bool changed = false;
    EPropertiesArray properties;

    // Panning (no operation switches it on; kept for the pan steps).
    bool panEnabled = false;
    float panStepX = 0.0f;
    float panStepY = 0.0f;
    ESceneElement* panElement = nullptr;
    ESceneElement* panTarget = nullptr;
    bool panX = false;
    bool panY = false;
    bool limitX = false;
    bool limitY = false;
    bool fitsX = false;
    bool fitsY = false;

    uint32_t objectStamp() const { return m_objectStamp.value(); }

private:
    bool m_noted = false;
    // Set while releaseScene gathers the groups its elements leave.
    bool m_gathered = false;
    // The group's stamp, which the values naming it carry (see ESceneElement).
    EObjectStamp m_objectStamp{this};
};
