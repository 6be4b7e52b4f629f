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
// a group is noted, and a joined element leaves every noted group when it is
// destroyed (forgetElement), so that no group holds an element that is gone.
// The scene file's members are the scene's own and go with it. The notes are
// kept under a lock; the members themselves are main-thread data.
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
    // The element leaves every noted group (its destructor calls this).
    static void forgetElement(const ESceneElement* element);
    // The scene lets its elements and groups go: the members of its noted
    // "crop_" and "mask_" groups lose the crop and mask elements of this
    // scene they were given (a member of another scene outlives them), and
    // its groups are no longer noted.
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
    // The group's stamp, which the values naming it carry (see ESceneElement).
    EObjectStamp m_objectStamp{this};
};
