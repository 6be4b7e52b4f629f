#pragma once

#include <string_view>
#include <vector>

#include "Platform/Spine/SpineData.h"

// A posed instance of skeleton data: bones with local and world transforms,
// slots with colours and attachments, the draw order and a skin.

namespace platform::spine {

struct Bone {
    const BoneData* data = nullptr;
    int parent = -1;
    float x = 0, y = 0, rotation = 0, scaleX = 1, scaleY = 1;
    bool flipX = false, flipY = false;
    float rotationIK = 0; // the rotation after inverse kinematics, what the world transform uses
    // World transform: position, rotation (degrees), scales and the 2x2 matrix.
    float worldX = 0, worldY = 0, worldRotation = 0, worldScaleX = 1, worldScaleY = 1;
    bool worldFlipX = false, worldFlipY = false;
    float m00 = 1, m01 = 0, m10 = 0, m11 = 1;
    void setToSetupPose();
};

struct Slot {
    const SlotData* data = nullptr;
    int bone = 0;
    float r = 1, g = 1, b = 1, a = 1;
    const Attachment* attachment = nullptr;
    float attachmentTime = 0; // skeleton time when the attachment was set
    // Deformed vertices of the current mesh attachment; cleared whenever the
    // attachment changes.
    std::vector<float> attachmentVertices;
};

struct IkConstraint {
    const IkConstraintData* data = nullptr;
    int bendDirection = 1;
    float mix = 1;
};

class Skeleton {
public:
    explicit Skeleton(const SkeletonData& data);

    const SkeletonData& data() const { return *m_data; }
    std::vector<Bone>& bones() { return m_bones; }
    const std::vector<Bone>& bones() const { return m_bones; }
    std::vector<Slot>& slots() { return m_slots; }
    const std::vector<Slot>& slots() const { return m_slots; }
    std::vector<IkConstraint>& ikConstraints() { return m_ik; }
    // Slot indices in drawing order, back to front.
    std::vector<int>& drawOrder() { return m_drawOrder; }
    const std::vector<int>& drawOrder() const { return m_drawOrder; }
    Bone* rootBone() { return m_bones.empty() ? nullptr : &m_bones[0]; }
    const Skin* skin() const { return m_skin; }

    float r = 1, g = 1, b = 1, a = 1;
    bool flipX = false, flipY = false;
    float x = 0, y = 0;   // added to the root bone's position
    float time = 0;       // seconds; advanced by update()
    // World y grows downward (screen coordinates) instead of upward.
    bool yDown = false;

    void update(float seconds) { time += seconds; }
    // Computes every bone's world transform, applying the IK constraints.
    void updateWorldTransform();
    void setToSetupPose();
    void setBonesToSetupPose();
    void setSlotsToSetupPose();

    int findBone(std::string_view name) const { return m_data->findBone(name); }
    int findSlot(std::string_view name) const { return m_data->findSlot(name); }
    // Switches skin (null: none). Attachments of the old skin that the slots
    // show are replaced by the new skin's of the same name; without an old
    // skin, the slots' setup attachments come from the new one.
    void setSkin(const Skin* skin);
    bool setSkin(std::string_view name);
    // The attachment of that name for a slot: from the skin, else the default
    // skin. Null when neither has it.
    const Attachment* getAttachment(int slot, std::string_view name) const;
    // Sets a slot's attachment by name (empty: none); false when either name
    // is unknown.
    bool setAttachment(std::string_view slotName, std::string_view attachmentName);
    void setSlotAttachment(Slot& slot, const Attachment* attachment);

private:
    void updateBone(Bone& bone);
    void applyIk(IkConstraint& constraint);
    void worldToParentLocal(const Bone& bone, float wx, float wy, float& lx, float& ly) const;

    const SkeletonData* m_data;
    std::vector<Bone> m_bones;
    std::vector<Slot> m_slots;
    std::vector<IkConstraint> m_ik;
    std::vector<int> m_drawOrder;
    const Skin* m_skin = nullptr;
};

} // namespace platform::spine
