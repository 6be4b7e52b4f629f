#pragma once

#include <cstdint>
#include <memory>
#include <string>
#include <string_view>
#include <vector>

// Shared, read-only skeleton data: what a skeleton file describes. Many
// skeleton instances (SpineSkeleton.h) may be made from one SkeletonData; the
// data must outlive them. Angles are in degrees, lengths in skeleton units.

namespace platform::spine {

class Skeleton;
struct Event;
struct AtlasPage;

struct BoneData {
    std::string name;
    int parent = -1; // index of the parent bone, always below this bone's own
    float length = 0;
    float x = 0, y = 0, rotation = 0, scaleX = 1, scaleY = 1;
    bool flipX = false, flipY = false;
    bool inheritScale = true, inheritRotation = true;
};

enum class BlendMode { Normal, Additive, Multiply, Screen };

struct SlotData {
    std::string name;
    int bone = 0;
    float r = 1, g = 1, b = 1, a = 1;
    std::string attachmentName; // empty: no attachment in the setup pose
    BlendMode blendMode = BlendMode::Normal;
};

struct IkConstraintData {
    std::string name;
    std::vector<int> bones; // one or two bones, parent first
    int target = 0;
    int bendDirection = 1;  // 1 or -1
    float mix = 1;
};

// Kinds in the order the game layer numbers them.
enum class AttachmentType { Region = 0, BoundingBox = 1, Mesh = 2, SkinnedMesh = 3 };

struct Attachment {
    explicit Attachment(AttachmentType t) : type(t) {}
    virtual ~Attachment() = default;
    std::string name;
    AttachmentType type;
};

struct RegionAttachment : Attachment {
    RegionAttachment() : Attachment(AttachmentType::Region) {}
    std::string path;
    float x = 0, y = 0, scaleX = 1, scaleY = 1, rotation = 0, width = 0, height = 0;
    float r = 1, g = 1, b = 1, a = 1;
    const AtlasPage* page = nullptr; // null when loaded without an atlas
    // Corners in the order bottom-left, top-left, top-right, bottom-right, as
    // x, y pairs: local positions relative to the bone, and texture
    // coordinates (0..1 of the page).
    float offset[8] = {};
    float uvs[8] = {};
    // Places the corners from the fields above and the atlas region's trim
    // (`regionOffset*`, `regionWidth`, ... in pixels).
    void updateOffset();
    void setUVs(float u, float v, float u2, float v2, bool rotate);
    float regionOffsetX = 0, regionOffsetY = 0, regionWidth = 0, regionHeight = 0;
    float regionOriginalWidth = 0, regionOriginalHeight = 0;
    // World positions of the four corners (8 floats) from the slot's bone.
    void computeWorldVertices(const Skeleton& skeleton, int slotIndex, float out[8]) const;
};

struct BoundingBoxAttachment : Attachment {
    BoundingBoxAttachment() : Attachment(AttachmentType::BoundingBox) {}
    std::vector<float> vertices; // x, y pairs relative to the bone
    void computeWorldVertices(const Skeleton& skeleton, int slotIndex, std::vector<float>& out) const;
};

// Mesh and skinned mesh: common texture data.
struct MeshBase : Attachment {
    using Attachment::Attachment;
    std::string path;
    std::vector<float> regionUVs;   // x, y pairs, 0..1 of the region
    std::vector<float> uvs;         // x, y pairs, 0..1 of the page
    std::vector<uint16_t> triangles; // three vertex indices per triangle, each below vertexCount()
    int hullLength = 0;
    std::vector<int> edges;
    float width = 0, height = 0;
    float r = 1, g = 1, b = 1, a = 1;
    const AtlasPage* page = nullptr;
    int vertexCount() const { return static_cast<int>(regionUVs.size() / 2); }
    // Maps regionUVs into the page through the atlas region's coordinates.
    void updateUVs(float u, float v, float u2, float v2, bool rotate);
};

struct MeshAttachment : MeshBase {
    MeshAttachment() : MeshBase(AttachmentType::Mesh) {}
    std::vector<float> vertices; // x, y pairs relative to the bone, one per vertex
    // Writes vertexCount() x, y pairs of world positions; the slot's deformed
    // vertices replace the setup ones when it holds a full set.
    void computeWorldVertices(const Skeleton& skeleton, int slotIndex, float* out) const;
};

struct SkinnedMeshAttachment : MeshBase {
    SkinnedMeshAttachment() : MeshBase(AttachmentType::SkinnedMesh) {}
    // Per vertex: the count of bones, then that many bone indices.
    std::vector<int> bones;
    // Per influence: x, y relative to its bone, then the weight.
    std::vector<float> weights;
    // Number of deformable values (two per influence).
    int deformLength() const { return static_cast<int>(weights.size() / 3 * 2); }
    void computeWorldVertices(const Skeleton& skeleton, int slotIndex, float* out) const;
};

struct Skin {
    std::string name;
    struct Entry {
        int slot;
        std::string name;
        std::unique_ptr<Attachment> attachment;
    };
    std::vector<Entry> entries;
    Attachment* find(int slot, std::string_view name) const;
};

struct EventData {
    std::string name;
    int intValue = 0;
    float floatValue = 0;
    std::string stringValue;
};

struct Event {
    const EventData* data = nullptr;
    float time = 0;
    int intValue = 0;
    float floatValue = 0;
    std::string stringValue;
};

// Interpolation between one key and the next.
struct Curve {
    enum class Kind : uint8_t { Linear, Stepped, Bezier };
    Kind kind = Kind::Linear;
    float cx1 = 0, cy1 = 0, cx2 = 1, cy2 = 1;
    // Eased progress for a linear progress `percent` in 0..1.
    float apply(float percent) const;
};

class Timeline {
public:
    virtual ~Timeline() = default;
    // Poses the skeleton for `time`, blended by `alpha` (1: fully); appends the
    // events keyed in (lastTime, time] to `events` when it is not null.
    virtual void apply(Skeleton& skeleton, float lastTime, float time, std::vector<Event>* events,
                       float alpha) const = 0;
    virtual float duration() const = 0;
};

struct RotateTimeline : Timeline {
    int bone = 0;
    struct Key { float time, angle; Curve curve; };
    std::vector<Key> keys;
    void apply(Skeleton&, float, float, std::vector<Event>*, float) const override;
    float duration() const override { return keys.empty() ? 0 : keys.back().time; }
};

struct TranslateTimeline : Timeline {
    enum class Kind { Translate, Scale } kind = Kind::Translate;
    int bone = 0;
    struct Key { float time, x, y; Curve curve; };
    std::vector<Key> keys;
    void apply(Skeleton&, float, float, std::vector<Event>*, float) const override;
    float duration() const override { return keys.empty() ? 0 : keys.back().time; }
};

struct ColorTimeline : Timeline {
    int slot = 0;
    struct Key { float time, r, g, b, a; Curve curve; };
    std::vector<Key> keys;
    void apply(Skeleton&, float, float, std::vector<Event>*, float) const override;
    float duration() const override { return keys.empty() ? 0 : keys.back().time; }
};

struct AttachmentTimeline : Timeline {
    int slot = 0;
    struct Key { float time; std::string name; }; // empty name: no attachment
    std::vector<Key> keys;
    void apply(Skeleton&, float, float, std::vector<Event>*, float) const override;
    float duration() const override { return keys.empty() ? 0 : keys.back().time; }
};

struct EventTimeline : Timeline {
    std::vector<Event> keys; // in time order
    void apply(Skeleton&, float, float, std::vector<Event>*, float) const override;
    float duration() const override { return keys.empty() ? 0 : keys.back().time; }
};

struct DrawOrderTimeline : Timeline {
    // Per key: slot indices in drawing order; empty: the setup order.
    struct Key { float time; std::vector<int> order; };
    std::vector<Key> keys;
    void apply(Skeleton&, float, float, std::vector<Event>*, float) const override;
    float duration() const override { return keys.empty() ? 0 : keys.back().time; }
};

// Deforms a mesh's vertices (or a skinned mesh's influence offsets).
struct FfdTimeline : Timeline {
    int slot = 0;
    const Attachment* attachment = nullptr;
    struct Key { float time; std::vector<float> vertices; Curve curve; }; // full sets
    std::vector<Key> keys;
    void apply(Skeleton&, float, float, std::vector<Event>*, float) const override;
    float duration() const override { return keys.empty() ? 0 : keys.back().time; }
};

struct IkTimeline : Timeline {
    int constraint = 0;
    struct Key { float time, mix; int bendDirection; Curve curve; };
    std::vector<Key> keys;
    void apply(Skeleton&, float, float, std::vector<Event>*, float) const override;
    float duration() const override { return keys.empty() ? 0 : keys.back().time; }
};

struct Animation {
    std::string name;
    float duration = 0;
    std::vector<std::unique_ptr<Timeline>> timelines;
    // Poses the skeleton at `time` (wrapped into the duration when looping),
    // collecting the events passed since `lastTime`.
    void apply(Skeleton& skeleton, float lastTime, float time, bool loop, std::vector<Event>* events) const
    {
        mix(skeleton, lastTime, time, loop, events, 1);
    }
    void mix(Skeleton& skeleton, float lastTime, float time, bool loop, std::vector<Event>* events,
             float alpha) const;
};

struct SkeletonData {
    std::string hash, version;
    float width = 0, height = 0;
    std::vector<BoneData> bones;
    std::vector<SlotData> slots;
    std::vector<std::unique_ptr<Skin>> skins; // in file order
    Skin* defaultSkin = nullptr;              // the skin named "default", when there is one
    std::vector<std::unique_ptr<EventData>> events;
    std::vector<std::unique_ptr<Animation>> animations; // in file order
    std::vector<IkConstraintData> ikConstraints;
    // Attachments and timelines that were dropped as malformed while loading,
    // one English line each.
    std::vector<std::string> warnings;

    int findBone(std::string_view name) const;
    int findSlot(std::string_view name) const;
    int findIkConstraint(std::string_view name) const;
    Skin* findSkin(std::string_view name) const;
    const EventData* findEvent(std::string_view name) const;
    const Animation* findAnimation(std::string_view name) const;
};

} // namespace platform::spine
