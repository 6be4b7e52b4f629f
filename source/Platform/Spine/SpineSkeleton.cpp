/*
 * Holds the working side of the skeleton: look-ups by name, placing of attachment corners and
 * vertices, the setup pose, skins, and the step from local bone poses to world matrices. A
 * Skeleton points into its SkeletonData and keeps the changing state in its own bones, slots and
 * constraints. Callers change the local pose first, then call updateWorldTransform, which computes
 * every bone's matrix and applies the IK constraints. The computeWorldVertices methods read those
 * matrices, so their results are only as current as the last update. Bones refer to parents by
 * index and rely on parents coming first.
 */
#include "Platform/Spine/SpineSkeleton.h"

#include <cmath>
#include <numbers>

#include "Platform/Spine/SpineAtlas.h"

namespace platform::spine {

namespace {

constexpr float kDegToRad = std::numbers::pi_v<float> / 180;
constexpr float kRadToDeg = 180 / std::numbers::pi_v<float>;

// The angle brought into [-180, 180).
float wrapDegrees(float angle)
{
    // fmod keeps the sign of its argument, hence the correction for negative results. 270 becomes
    // 90 - 180 = -90, and -200 becomes -20 + 360 - 180 = 160.
    angle = std::fmod(angle + 180, 360.0f);
    if (angle < 0)
        angle += 360;
    return angle - 180;
}

// Applies the bone's 2x2 matrix and then its world position. Child bones, attachments and IK all
// use it, so they agree on what a bone's local space is.
void transformPoint(const Bone& bone, float lx, float ly, float& wx, float& wy)
{
    wx = lx * bone.m00 + ly * bone.m01 + bone.worldX;
    wy = lx * bone.m10 + ly * bone.m11 + bone.worldY;
}

} // namespace

// --- data look-ups ---------------------------------------------------------

Attachment* Skin::find(int slot, std::string_view name) const
{
    // The name alone is not enough: the same name may be entered under several slots, so both
    // parts must match.
    for (const Entry& e : entries)
        if (e.slot == slot && e.name == name)
            return e.attachment.get();
    return nullptr;
}

int SkeletonData::findBone(std::string_view name) const
{
    // Returns the index, not a pointer, because bones, slots and constraints refer to each other
    // by index; -1 means not found.
    for (std::size_t i = 0; i < bones.size(); ++i)
        if (bones[i].name == name)
            return static_cast<int>(i);
    return -1;
}

int SkeletonData::findSlot(std::string_view name) const
{
    for (std::size_t i = 0; i < slots.size(); ++i)
        if (slots[i].name == name)
            return static_cast<int>(i);
    return -1;
}

int SkeletonData::findIkConstraint(std::string_view name) const
{
    for (std::size_t i = 0; i < ikConstraints.size(); ++i)
        if (ikConstraints[i].name == name)
            return static_cast<int>(i);
    return -1;
}

Skin* SkeletonData::findSkin(std::string_view name) const
{
    for (const auto& s : skins)
        if (s->name == name)
            return s.get();
    return nullptr;
}

const EventData* SkeletonData::findEvent(std::string_view name) const
{
    for (const auto& e : events)
        if (e->name == name)
            return e.get();
    return nullptr;
}

const Animation* SkeletonData::findAnimation(std::string_view name) const
{
    for (const auto& a : animations)
        if (a->name == name)
            return a.get();
    return nullptr;
}

// --- attachments -----------------------------------------------------------

void RegionAttachment::updateOffset()
{
    // An original size of 0 means there is no trim data; the attachment's own size then stands in
    // for both the original and the packed size, and the scale below comes out as plain scaleX and
    // scaleY.
    float originalWidth = regionOriginalWidth > 0 ? regionOriginalWidth : width;
    float originalHeight = regionOriginalHeight > 0 ? regionOriginalHeight : height;
    float packedWidth = regionOriginalWidth > 0 ? regionWidth : width;
    float packedHeight = regionOriginalHeight > 0 ? regionHeight : height;
    float regionScaleX = originalWidth != 0 ? width / originalWidth * scaleX : scaleX;
    float regionScaleY = originalHeight != 0 ? height / originalHeight * scaleY : scaleY;
    // The untrimmed picture is centred on the attachment, and the trimmed part is placed inside
    // it. With width 100, original width 200, packed width 120, offset 40 and scaleX 1, the scale
    // is 0.5, left is -50 + 20 = -30 and right is -30 + 60 = 30.
    float left = -width / 2 * scaleX + regionOffsetX * regionScaleX;
    float bottom = -height / 2 * scaleY + regionOffsetY * regionScaleY;
    float right = left + packedWidth * regionScaleX;
    float top = bottom + packedHeight * regionScaleY;
    float c = std::cos(rotation * kDegToRad), s = std::sin(rotation * kDegToRad);
    const float corners[8] = {left, bottom, left, top, right, top, right, bottom};
    // Each corner is turned about the attachment's centre first and moved by x, y afterwards; the
    // other order would swing it around the bone's origin.
    for (int i = 0; i < 8; i += 2) {
        offset[i] = corners[i] * c - corners[i + 1] * s + x;
        offset[i + 1] = corners[i] * s + corners[i + 1] * c + y;
    }
}

void RegionAttachment::setUVs(float u, float v, float u2, float v2, bool rotate)
{
    // Texture v grows downward: the bottom corners take v2.
    const float straight[8] = {u, v2, u, v, u2, v, u2, v2};
    // A turned region lies with the picture's top edge down its left side.
    const float turned[8] = {u2, v2, u, v2, u, v, u2, v};
    // Both tables list the corners in the same order as offset, so position i and texture
    // coordinate i belong to the same corner.
    const float* src = rotate ? turned : straight;
    for (int i = 0; i < 8; ++i)
        uvs[i] = src[i];
}

void RegionAttachment::computeWorldVertices(const Skeleton& skeleton, int slotIndex, float out[8]) const
{
    // The bone comes from the slot, not from the attachment, so one attachment can be shared by
    // many skeletons.
    const Bone& bone = skeleton.bones()[skeleton.slots()[slotIndex].bone];
    for (int i = 0; i < 8; i += 2)
        transformPoint(bone, offset[i], offset[i + 1], out[i], out[i + 1]);
}

void BoundingBoxAttachment::computeWorldVertices(const Skeleton& skeleton, int slotIndex,
                                                 std::vector<float>& out) const
{
    const Bone& bone = skeleton.bones()[skeleton.slots()[slotIndex].bone];
    // Sized to match the box, so the caller may reuse one vector for boxes with different numbers
    // of corners.
    out.resize(vertices.size());
    for (std::size_t i = 0; i + 1 < vertices.size(); i += 2)
        transformPoint(bone, vertices[i], vertices[i + 1], out[i], out[i + 1]);
}

void MeshBase::updateUVs(float u, float v, float u2, float v2, bool rotate)
{
    float w = u2 - u, h = v2 - v;
    uvs.resize(regionUVs.size());
    for (std::size_t i = 0; i + 1 < regionUVs.size(); i += 2) {
        // In a turned region the picture's x runs up the page and its y runs across it. The
        // picture's top left (0, 0) lands on (u, v2) and its top right (1, 0) on (u, v), which
        // matches the turned table in RegionAttachment::setUVs.
        if (rotate) {
            uvs[i] = u + regionUVs[i + 1] * w;
            uvs[i + 1] = v + h - regionUVs[i] * h;
        } else {
            uvs[i] = u + regionUVs[i] * w;
            uvs[i + 1] = v + regionUVs[i + 1] * h;
        }
    }
}

void MeshAttachment::computeWorldVertices(const Skeleton& skeleton, int slotIndex, float* out) const
{
    const Slot& slot = skeleton.slots()[slotIndex];
    const Bone& bone = skeleton.bones()[slot.bone];
    // Deformed vertices count only when the set is exactly as long as the setup one; an empty or
    // partial set falls back to the setup shape. They replace the positions here, whereas the
    // skinned mesh adds them as offsets.
    const std::vector<float>& source =
        slot.attachmentVertices.size() == vertices.size() ? slot.attachmentVertices : vertices;
    for (std::size_t i = 0; i + 1 < source.size(); i += 2)
        transformPoint(bone, source[i], source[i + 1], out[i], out[i + 1]);
}

void SkinnedMeshAttachment::computeWorldVertices(const Skeleton& skeleton, int slotIndex, float* out) const
{
    const Slot& slot = skeleton.slots()[slotIndex];
    const std::vector<Bone>& skeletonBones = skeleton.bones();
    const bool deformed = slot.attachmentVertices.size() == static_cast<std::size_t>(deformLength());
    // Three cursors walk the packed arrays together: b through bone counts and indices, w through
    // weights in steps of 3, f through deform offsets in steps of 2. They run on across vertices,
    // so a wrong count for one vertex would shift the reading of all later ones.
    std::size_t b = 0, w = 0, f = 0;
    for (int v = 0, n = vertexCount(); v < n; ++v) {
        float wx = 0, wy = 0;
        int count = bones[b++];
        for (int k = 0; k < count; ++k, w += 3, f += 2) {
            const Bone& bone = skeletonBones[bones[b++]];
            float vx = weights[w], vy = weights[w + 1];
            if (deformed) {
                vx += slot.attachmentVertices[f];
                vy += slot.attachmentVertices[f + 1];
            }
            float px, py;
            transformPoint(bone, vx, vy, px, py);
            // The result is the weighted sum of where each bone would put the vertex. Weights are
            // used as given, without normalising: two bones at 0.5 that put it at x 10 and 20 give
            // 15.
            wx += px * weights[w + 2];
            wy += py * weights[w + 2];
        }
        out[v * 2] = wx;
        out[v * 2 + 1] = wy;
    }
}

// --- skeleton --------------------------------------------------------------

void Bone::setToSetupPose()
{
    x = data->x;
    y = data->y;
    rotation = data->rotation;
    // rotationIK is what updateBone reads, so it starts out equal to the plain rotation.
    rotationIK = rotation;
    scaleX = data->scaleX;
    scaleY = data->scaleY;
    flipX = data->flipX;
    flipY = data->flipY;
}

Skeleton::Skeleton(const SkeletonData& data) : m_data(&data)
{
    m_bones.resize(data.bones.size());
    for (std::size_t i = 0; i < data.bones.size(); ++i) {
        // These pointers lead into the vectors of the data, so adding or removing entries there
        // while a skeleton exists could leave them dangling.
        m_bones[i].data = &data.bones[i];
        m_bones[i].parent = data.bones[i].parent;
    }
    m_slots.resize(data.slots.size());
    for (std::size_t i = 0; i < data.slots.size(); ++i) {
        m_slots[i].data = &data.slots[i];
        m_slots[i].bone = data.slots[i].bone;
    }
    m_ik.resize(data.ikConstraints.size());
    for (std::size_t i = 0; i < data.ikConstraints.size(); ++i)
        m_ik[i].data = &data.ikConstraints[i];
    // Needs the data pointers set above. It fills in the local pose only; world matrices come from
    // updateWorldTransform.
    setToSetupPose();
}

void Skeleton::setToSetupPose()
{
    setBonesToSetupPose();
    setSlotsToSetupPose();
}

void Skeleton::setBonesToSetupPose()
{
    for (Bone& bone : m_bones)
        bone.setToSetupPose();
    // Constraint settings can be animated like bones, so they return to their setup values along
    // with them.
    for (IkConstraint& ik : m_ik) {
        ik.bendDirection = ik.data->bendDirection;
        ik.mix = ik.data->mix;
    }
}

void Skeleton::setSlotsToSetupPose()
{
    m_drawOrder.resize(m_slots.size());
    for (std::size_t i = 0; i < m_slots.size(); ++i) {
        Slot& slot = m_slots[i];
        // The setup drawing order is simply the slot order, which undoes any reordering.
        m_drawOrder[i] = static_cast<int>(i);
        slot.r = slot.data->r;
        slot.g = slot.data->g;
        slot.b = slot.data->b;
        slot.a = slot.data->a;
        // The name is resolved through the current skin, so the same setup pose can show different
        // attachments after setSkin. A name found in no skin leaves the slot empty.
        const Attachment* attachment = nullptr;
        if (!slot.data->attachmentName.empty())
            attachment = getAttachment(static_cast<int>(i), slot.data->attachmentName);
        setSlotAttachment(slot, attachment);
    }
}

void Skeleton::setSlotAttachment(Slot& slot, const Attachment* attachment)
{
    slot.attachment = attachment;
    // Records the skeleton time at which the attachment was set, even when it is the one already
    // shown.
    slot.attachmentTime = time;
    // Deformed vertices belong to the attachment they were made for. If kept, a set that happened
    // to have the right length would distort the new mesh.
    slot.attachmentVertices.clear();
}

const Attachment* Skeleton::getAttachment(int slot, std::string_view name) const
{
    // The chosen skin goes first and the default skin fills its gaps, so a skin need only hold
    // what differs.
    if (m_skin != nullptr)
        if (const Attachment* a = m_skin->find(slot, name))
            return a;
    if (m_data->defaultSkin != nullptr)
        return m_data->defaultSkin->find(slot, name);
    return nullptr;
}

bool Skeleton::setAttachment(std::string_view slotName, std::string_view attachmentName)
{
    int slot = findSlot(slotName);
    if (slot < 0)
        return false;
    // An empty name is a request to clear the slot and succeeds, while an unknown name returns
    // false and leaves the slot as it was.
    if (attachmentName.empty()) {
        setSlotAttachment(m_slots[slot], nullptr);
        return true;
    }
    const Attachment* attachment = getAttachment(slot, attachmentName);
    if (attachment == nullptr)
        return false;
    setSlotAttachment(m_slots[slot], attachment);
    return true;
}

void Skeleton::setSkin(const Skin* skin)
{
    if (skin != nullptr) {
        if (m_skin != nullptr) {
            // Only slots still showing an attachment of the old skin are switched, to the entry of
            // the same name in the new one. Slots that were cleared or show something else stay
            // untouched, and so does a slot for which the new skin has no match.
            for (const Skin::Entry& e : m_skin->entries) {
                Slot& slot = m_slots[e.slot];
                if (slot.attachment == e.attachment.get())
                    if (const Attachment* replacement = skin->find(e.slot, e.name))
                        setSlotAttachment(slot, replacement);
            }
        } else {
            // With no previous skin to compare against, the setup names decide: each slot whose
            // setup attachment exists in the new skin gets it, whatever it shows at the moment.
            for (std::size_t i = 0; i < m_slots.size(); ++i) {
                const std::string& name = m_slots[i].data->attachmentName;
                if (name.empty())
                    continue;
                if (const Attachment* a = skin->find(static_cast<int>(i), name))
                    setSlotAttachment(m_slots[i], a);
            }
        }
    }
    // Set last, because the loop above needs the old skin. Passing null drops the skin but leaves
    // the slots showing what they had.
    m_skin = skin;
}

bool Skeleton::setSkin(std::string_view name)
{
    const Skin* skin = m_data->findSkin(name);
    if (skin == nullptr)
        return false;
    setSkin(skin);
    return true;
}

// Computes one bone's world values from its local pose and its parent's world values, so the
// parent must have been updated before. The matrix is built anew from the world rotation and
// scale, not multiplied with the parent's.
void Skeleton::updateBone(Bone& bone)
{
    const BoneData& data = *bone.data;
    if (bone.parent >= 0) {
        const Bone& parent = m_bones[bone.parent];
        transformPoint(parent, bone.x, bone.y, bone.worldX, bone.worldY);
        bone.worldScaleX = data.inheritScale ? parent.worldScaleX * bone.scaleX : bone.scaleX;
        bone.worldScaleY = data.inheritScale ? parent.worldScaleY * bone.scaleY : bone.scaleY;
        bone.worldRotation = data.inheritRotation ? parent.worldRotation + bone.rotationIK : bone.rotationIK;
        // Flips combine by exclusive or: a flipped bone under a flipped parent is back to normal.
        bone.worldFlipX = parent.worldFlipX != bone.flipX;
        bone.worldFlipY = parent.worldFlipY != bone.flipY;
    } else {
        // A root bone has the skeleton itself as parent, so the skeleton's position and flips take
        // the place of the parent's. yDown turns the y axis over in the same way as flipY, and the
        // two together cancel out.
        bone.worldX = (flipX ? -bone.x : bone.x) + x;
        bone.worldY = ((flipY != yDown) ? -bone.y : bone.y) + y;
        bone.worldScaleX = bone.scaleX;
        bone.worldScaleY = bone.scaleY;
        bone.worldRotation = bone.rotationIK;
        bone.worldFlipX = flipX != bone.flipX;
        bone.worldFlipY = flipY != bone.flipY;
    }
    float c = std::cos(bone.worldRotation * kDegToRad), s = std::sin(bone.worldRotation * kDegToRad);
    bone.m00 = c * bone.worldScaleX;
    bone.m01 = -s * bone.worldScaleY;
    bone.m10 = s * bone.worldScaleX;
    bone.m11 = c * bone.worldScaleY;
    if (bone.worldFlipX) {
        bone.m00 = -bone.m00;
        bone.m01 = -bone.m01;
    }
    // yDown enters the matrix here but stays out of worldFlipY. Children take over worldFlipY and
    // test yDown themselves, so including it there would apply it twice.
    if (bone.worldFlipY != yDown) {
        bone.m10 = -bone.m10;
        bone.m11 = -bone.m11;
    }
}

// Brings a world point into the frame in which the bone's local position and
// rotation are given.
void Skeleton::worldToParentLocal(const Bone& bone, float wx, float wy, float& lx, float& ly) const
{
    if (bone.parent < 0 || !bone.data->inheritRotation) {
        bool fx = bone.parent < 0 ? flipX : m_bones[bone.parent].worldFlipX;
        bool fy = bone.parent < 0 ? flipY : m_bones[bone.parent].worldFlipY;
        float ox = bone.parent < 0 ? x : m_bones[bone.parent].worldX;
        float oy = bone.parent < 0 ? y : m_bones[bone.parent].worldY;
        lx = (wx - ox) * (fx ? -1 : 1);
        ly = (wy - oy) * ((fy != yDown) ? -1 : 1);
        if (bone.parent >= 0) {
            // The bone turns in unrotated axes but sits where its parent's
            // matrix puts it: measure the direction from there.
            float bx, by;
            transformPoint(m_bones[bone.parent], bone.x, bone.y, bx, by);
            lx = (wx - bx) * (fx ? -1 : 1) + bone.x;
            ly = (wy - by) * ((fy != yDown) ? -1 : 1) + bone.y;
        }
        return;
    }
    const Bone& p = m_bones[bone.parent];
    // The general case inverts the parent's 2x2 matrix. A zero determinant, for instance from a
    // parent scaled to 0, has no inverse, and (0, 0) is returned instead of dividing by zero.
    float det = p.m00 * p.m11 - p.m01 * p.m10;
    if (det == 0) {
        lx = ly = 0;
        return;
    }
    float dx = wx - p.worldX, dy = wy - p.worldY;
    lx = (dx * p.m11 - dy * p.m01) / det;
    ly = (dy * p.m00 - dx * p.m10) / det;
}

void Skeleton::applyIk(IkConstraint& constraint)
{
    const IkConstraintData& data = *constraint.data;
    const Bone& target = m_bones[data.target];
    float mix = constraint.mix;
    if (data.bones.size() == 1) {
        Bone& bone = m_bones[data.bones[0]];
        float tx, ty;
        worldToParentLocal(bone, target.worldX, target.worldY, tx, ty);
        // Both points are now in the frame of bone.rotation, so the direction from bone to target
        // can be compared with it directly.
        float angle = std::atan2(ty - bone.y, tx - bone.x) * kRadToDeg;
        // The mix moves along the shorter way round. From 170 to -170 the difference -340 wraps to
        // 20, so a mix of 0.5 gives 180; unwrapped it would give 0, facing the opposite way.
        bone.rotationIK = bone.rotation + wrapDegrees(angle - bone.rotation) * mix;
        return;
    }
    Bone& parent = m_bones[data.bones[0]];
    Bone& child = m_bones[data.bones[1]];
    float tx, ty, cx, cy;
    // Target and child origin are both brought into the frame that holds the parent bone, so
    // lengths and angles below share one set of axes. This reads world positions, which must be up
    // to date.
    worldToParentLocal(parent, target.worldX, target.worldY, tx, ty);
    worldToParentLocal(parent, child.worldX, child.worldY, cx, cy);
    // The first segment runs from the parent's origin to the child's origin, which need not lie at
    // the parent's tip; the second is the child's own scaled length.
    float l1 = std::hypot(cx - parent.x, cy - parent.y);
    float l2 = child.data->length * child.scaleX * (child.data->inheritScale ? parent.scaleX : 1);
    // Angle at which the child's origin lies as seen from the parent's axis. It is 0 for a child
    // placed straight along the parent, and otherwise corrects both angles below.
    float childOffset = std::atan2(child.y * parent.scaleY, child.x * parent.scaleX) * kRadToDeg;
    float dx = tx - parent.x, dy = ty - parent.y;
    float parentAngle, childAngle;
    // Without two real segments there is no triangle to solve, and the division below could be by
    // zero. The parent alone is aimed at the target and the child keeps its rotation.
    if (l1 <= 0 || l2 <= 0) {
        parentAngle = std::atan2(dy, dx) * kRadToDeg - childOffset;
        childAngle = child.rotation;
    } else {
        // Law of cosines for the bend between the segments. With lengths 3 and 4 and a target 5
        // away, (25 - 9 - 16) / 24 = 0, a bend of 90 degrees.
        float cosBend = (dx * dx + dy * dy - l1 * l1 - l2 * l2) / (2 * l1 * l2);
        // A target out of reach gives a value outside acos's range. At distance 10 the same
        // segments give 3.125, which becomes 1: bend 0, the chain stretched straight toward the
        // target. A target too close gives -1, the chain folded back.
        cosBend = cosBend < -1 ? -1 : cosBend > 1 ? 1 : cosBend;
        float bend = std::acos(cosBend) * static_cast<float>(constraint.bendDirection >= 0 ? 1 : -1);
        // The direction to the target, less the angle between the first segment and that line. In
        // the 3, 4, 5 case this takes off atan2(4, 3), about 53 degrees.
        float first = std::atan2(dy, dx) - std::atan2(l2 * std::sin(bend), l1 + l2 * std::cos(bend));
        parentAngle = first * kRadToDeg - childOffset;
        childAngle = bend * kRadToDeg + childOffset;
    }
    parent.rotationIK = parent.rotation + wrapDegrees(parentAngle - parent.rotation) * mix;
    child.rotationIK = child.rotation + wrapDegrees(childAngle - child.rotation) * mix;
}

// Must run after changes to the local pose and before world positions are read.
void Skeleton::updateWorldTransform()
{
    // Clears the results of the previous update; otherwise a constraint whose mix has dropped to 0
    // would leave its last angle in the bones.
    for (Bone& bone : m_bones)
        bone.rotationIK = bone.rotation;
    // A full pass comes before any constraint, because applyIk reads the world positions of the
    // target and the chain.
    for (Bone& bone : m_bones)
        updateBone(bone);
    // Constraints run in stored order, and each one sees the bones as the earlier ones left them.
    for (IkConstraint& ik : m_ik) {
        // A mix of 0 would give back the plain rotation, so the work is skipped.
        if (ik.mix == 0)
            continue;
        applyIk(ik);
        // Bones are stored parents first: redoing everything from the first
        // constrained bone on updates the chain and all that hangs below it.
        for (std::size_t i = static_cast<std::size_t>(ik.data->bones[0]); i < m_bones.size(); ++i)
            updateBone(m_bones[i]);
    }
}

} // namespace platform::spine
