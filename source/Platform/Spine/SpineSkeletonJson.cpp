/*
 * Turns Spine skeleton JSON text into a SkeletonData with bones, IK constraints, slots, skins,
 * events and animations. SkeletonJson parses the text and hands the tree to a Reader, which walks
 * the sections in an order where names can be resolved at once to the indices or pointers of
 * things already read. Problems come in two grades: a broken root, bone, IK constraint or slot
 * throws Failure and ends the load with an error text, while a bad attachment or timeline is
 * dropped, in many cases with a warning, and reading goes on. Lengths are multiplied by the
 * loader's scale as they are read, so the result needs no later scaling.
 */
#include "Platform/Spine/SpineSkeletonJson.h"

#include <algorithm>
#include <cmath>

#include "Platform/Spine/SpineJson.h"

namespace platform::spine {

namespace {

// Vertex indices are stored in 16 bits.
constexpr std::size_t kMaxMeshVertices = 65535;

// Thrown inside Reader for faults that leave no usable skeleton, and caught in SkeletonJson::read,
// which copies the reason into its error text. It must not escape from there, since callers expect
// a null result instead.
struct Failure {
    std::string reason;
};

// Reads two hex digits of either case, or returns -1 when one is not a hex digit. The caller must
// make sure that both positions exist. For example "1f" gives 1 * 16 + 15 = 31.
int hexByte(const std::string& s, std::size_t at)
{
    int value = 0;
    for (std::size_t i = at; i < at + 2; ++i) {
        char c = s[i];
        int d = c >= '0' && c <= '9' ? c - '0' : c >= 'a' && c <= 'f' ? c - 'a' + 10 : c >= 'A' && c <= 'F' ? c - 'A' + 10 : -1;
        if (d < 0)
            return -1;
        value = value * 16 + d;
    }
    return value;
}

// "rrggbbaa" (or "rrggbb") into 0..1 channels; false leaves them unchanged.
bool readColor(const JsonValue& map, const char* key, float& r, float& g, float& b, float& a)
{
    std::string text = map.getString(key);
    if (text.size() != 8 && text.size() != 6)
        return false;
    // Alpha starts at 255 so that the six-digit form comes out opaque: "ff8000" gives 1, about
    // 0.5, 0 and 1.
    int c[4] = {0, 0, 0, 255};
    // All digits are parsed into a local array before any output is written, which is how a bad
    // digit late in the text still leaves the caller's defaults untouched.
    for (std::size_t i = 0; i < text.size() / 2; ++i)
        if ((c[i] = hexByte(text, i * 2)) < 0)
            return false;
    r = c[0] / 255.0f, g = c[1] / 255.0f, b = c[2] / 255.0f, a = c[3] / 255.0f;
    return true;
}

// Builds the easing between a key and the next. A missing or unrecognised "curve" member is no
// error and yields a default-constructed Curve.
Curve readCurve(const JsonValue& key)
{
    Curve curve;
    const JsonValue* v = key.get("curve");
    if (v == nullptr)
        return curve;
    if (v->isString() && v->text == "stepped") {
        curve.kind = Curve::Kind::Stepped;
    } else if (v->isArray() && v->items.size() == 4 &&
               std::all_of(v->items.begin(), v->items.end(), [](const JsonValue& i) { return i.isNumber(); })) {
        curve.kind = Curve::Kind::Bezier;
        // Control x outside 0..1 would make the curve fold back on itself.
        curve.cx1 = std::clamp(static_cast<float>(v->items[0].number), 0.0f, 1.0f);
        // The y controls are not clamped, so a curve may overshoot its end values; only x has to
        // stay within the key interval.
        curve.cy1 = static_cast<float>(v->items[1].number);
        curve.cx2 = std::clamp(static_cast<float>(v->items[2].number), 0.0f, 1.0f);
        curve.cy2 = static_cast<float>(v->items[3].number);
    }
    return curve;
}

// A list of numbers; false when the member is missing or holds anything else.
bool readFloats(const JsonValue& map, const char* key, float scale, std::vector<float>& out)
{
    const JsonValue* v = map.get(key);
    if (v == nullptr || !v->isArray())
        return false;
    // On failure the output may hold the numbers read before the bad item, so callers must discard
    // it when the result is false.
    out.clear();
    out.reserve(v->items.size());
    for (const JsonValue& item : v->items) {
        if (!item.isNumber())
            return false;
        out.push_back(static_cast<float>(item.number) * scale);
    }
    return true;
}

// Both bounds are inclusive, and NaN fails the comparisons. Callers run this check before casting
// a JSON double to an integer type, so the cast can't overflow or drop a fraction.
bool isWholeNumber(const JsonValue& v, double lo, double hi)
{
    return v.isNumber() && v.number >= lo && v.number <= hi && v.number == std::floor(v.number);
}

// The sort is stable, so keys with equal times keep their file order. The comparison needs times
// that are not NaN, which keyTime provides.
template <typename Key>
void sortKeys(std::vector<Key>& keys)
{
    std::stable_sort(keys.begin(), keys.end(), [](const Key& a, const Key& b) { return a.time < b.time; });
}

// A missing time counts as 0, and so does an infinite or NaN one; a NaN would break the ordering
// that sortKeys relies on.
float keyTime(const JsonValue& key)
{
    float t = key.getFloat("time", 0);
    return std::isfinite(t) ? t : 0;
}

// Holds the state of one load: the data built so far, which the section readers both extend and
// search. The atlas is borrowed, and attachments keep pointers to its pages, so it must outlive
// the skeleton data that read returns.
class Reader {
public:
    Reader(const Atlas* atlas, float scale) : m_atlas(atlas), m_scale(scale) {}

    std::unique_ptr<SkeletonData> read(const JsonValue& root)
    {
        m_data = std::make_unique<SkeletonData>();
        if (!root.isObject())
            throw Failure{"The skeleton file is not a JSON object"};
        if (const JsonValue* skeleton = root.get("skeleton")) {
            m_data->hash = skeleton->getString("hash");
            m_data->version = skeleton->getString("spine");
            m_data->width = skeleton->getFloat("width", 0);
            m_data->height = skeleton->getFloat("height", 0);
        }
        // The order matters. IK and slots look up bones, skins look up slots and check weights
        // against the bone count, and animations refer to everything before them. Moving a section
        // up would make its lookups fail.
        readBones(root);
        readIk(root);
        readSlots(root);
        readSkins(root);
        readEvents(root);
        // Animations are optional, and a value that is not an object is treated like a missing
        // one.
        if (const JsonValue* animations = root.get("animations"); animations && animations->isObject())
            for (const auto& [name, map] : animations->members)
                readAnimation(name, map);
        // The explicit move is needed because m_data is a member, which a return statement would
        // not move by itself. It leaves m_data null, so warn must not be called after this point.
        return std::move(m_data);
    }

private:
    void warn(std::string line) { m_data->warnings.push_back(std::move(line)); }

    // Appends bones in file order. A parent is searched among the bones stored so far, so it must
    // be listed before its children; as a result a parent's index is lower than its child's and no
    // cycle can arise.
    void readBones(const JsonValue& root)
    {
        const JsonValue* bones = root.get("bones");
        if (bones == nullptr || !bones->isArray())
            return;
        for (const JsonValue& map : bones->items) {
            BoneData bone;
            bone.name = map.getString("name");
            if (bone.name.empty())
                throw Failure{"A bone has no name"};
            if (const JsonValue* parent = map.get("parent")) {
                // A parent member that is not a string also ends in the failure below, because no
                // bone is ever stored without a name.
                bone.parent = m_data->findBone(parent->isString() ? parent->text : std::string());
                if (bone.parent < 0)
                    throw Failure{"Parent bone not found: " + map.getString("parent")};
            }
            // Only lengths and positions take the load scale. Rotation is an angle and the scale
            // factors are ratios, so they stay as written.
            bone.length = map.getFloat("length", 0) * m_scale;
            bone.x = map.getFloat("x", 0) * m_scale;
            bone.y = map.getFloat("y", 0) * m_scale;
            bone.rotation = map.getFloat("rotation", 0);
            bone.scaleX = map.getFloat("scaleX", 1);
            bone.scaleY = map.getFloat("scaleY", 1);
            bone.flipX = map.getBool("flipX", false);
            bone.flipY = map.getBool("flipY", false);
            bone.inheritScale = map.getBool("inheritScale", true);
            bone.inheritRotation = map.getBool("inheritRotation", true);
            m_data->bones.push_back(std::move(bone));
        }
    }

    // Resolves a bone reference that the skeleton can't do without. The second argument is the
    // start of the error message, to which the name is added if there is a string to show.
    int requireBone(const JsonValue* name, const char* what)
    {
        int index = name && name->isString() ? m_data->findBone(name->text) : -1;
        if (index < 0)
            throw Failure{std::string(what) + (name && name->isString() ? name->text : std::string())};
        return index;
    }

    void readIk(const JsonValue& root)
    {
        const JsonValue* list = root.get("ik");
        if (list == nullptr || !list->isArray())
            return;
        for (const JsonValue& map : list->items) {
            IkConstraintData ik;
            ik.name = map.getString("name");
            const JsonValue* bones = map.get("bones");
            // The count is checked first, so the parent test below may index both entries when
            // there are two.
            if (bones == nullptr || !bones->isArray() || bones->items.empty() || bones->items.size() > 2)
                throw Failure{"IK constraint needs one or two bones: " + ik.name};
            for (const JsonValue& b : bones->items)
                ik.bones.push_back(requireBone(&b, "IK bone not found: "));
            // Two-bone IK needs a direct chain, listed parent first and child second; the same
            // pair in reverse order is rejected.
            if (ik.bones.size() == 2 && m_data->bones[ik.bones[1]].parent != ik.bones[0])
                throw Failure{"IK bones are not parent and child: " + ik.name};
            ik.target = requireBone(map.get("target"), "Target bone not found: ");
            // The flag becomes a sign, 1 or -1, the same form that the IK timeline keys use.
            ik.bendDirection = map.getBool("bendPositive", true) ? 1 : -1;
            ik.mix = map.getFloat("mix", 1);
            m_data->ikConstraints.push_back(std::move(ik));
        }
    }

    void readSlots(const JsonValue& root)
    {
        const JsonValue* slots = root.get("slots");
        if (slots == nullptr || !slots->isArray())
            return;
        for (const JsonValue& map : slots->items) {
            SlotData slot;
            slot.name = map.getString("name");
            if (slot.name.empty())
                throw Failure{"A slot has no name"};
            slot.bone = requireBone(map.get("bone"), "Slot bone not found: ");
            // The result is ignored on purpose: with no readable colour the slot keeps the
            // defaults of SlotData.
            readColor(map, "color", slot.r, slot.g, slot.b, slot.a);
            slot.attachmentName = map.getString("attachment");
            // The "additive" flag wins over whatever "blend" says. An unknown blend name leaves
            // the default mode of SlotData in place.
            std::string blend = map.getString("blend");
            if (map.getBool("additive", false) || blend == "additive")
                slot.blendMode = BlendMode::Additive;
            else if (blend == "multiply")
                slot.blendMode = BlendMode::Multiply;
            else if (blend == "screen")
                slot.blendMode = BlendMode::Screen;
            m_data->slots.push_back(std::move(slot));
        }
    }

    // Builds each skin from a map of slot name to attachment name to attachment. An unknown slot
    // or a bad attachment costs only itself and a warning; the rest of the skin is kept.
    void readSkins(const JsonValue& root)
    {
        const JsonValue* skins = root.get("skins");
        if (skins == nullptr || !skins->isObject())
            return;
        for (const auto& [skinName, slotsMap] : skins->members) {
            auto skin = std::make_unique<Skin>();
            skin->name = skinName;
            for (const auto& [slotName, attachments] : slotsMap.members) {
                int slot = m_data->findSlot(slotName);
                if (slot < 0) {
                    warn("Skin " + skinName + ": slot not found: " + slotName);
                    continue;
                }
                for (const auto& [attachmentName, map] : attachments.members) {
                    // Must start empty for each attachment, since the readers below take a
                    // non-empty reason after the region lookup as a sign of failure.
                    std::string reason;
                    std::unique_ptr<Attachment> attachment = readAttachment(attachmentName, map, reason);
                    if (!attachment) {
                        warn("Attachment " + attachmentName + " of skin " + skinName + " dropped: " + reason);
                        continue;
                    }
                    // The entry is filed under its key in the skin map, which may differ from the
                    // name stored in the attachment itself when the JSON has a "name" member.
                    skin->entries.push_back({slot, attachmentName, std::move(attachment)});
                }
            }
            // This pointer does not own the skin. It stays valid after the move below because
            // moving a unique_ptr does not move the object it points to.
            if (skin->name == "default")
                m_data->defaultSkin = skin.get();
            m_data->skins.push_back(std::move(skin));
        }
    }

    // Null has two meanings, told apart by the reason: without an atlas it stays empty and the
    // attachment is kept without a page, while a name missing from the atlas sets it and the
    // attachment is dropped.
    const AtlasRegion* findRegion(const std::string& path, std::string& reason)
    {
        if (m_atlas == nullptr)
            return nullptr;
        const AtlasRegion* region = m_atlas->findRegion(path);
        if (region == nullptr)
            reason = "region not found: " + path;
        return region;
    }

    // Builds one attachment of the type named in the JSON, "region" if none is given. A null
    // result comes with a reason, which readSkins puts into its warning.
    std::unique_ptr<Attachment> readAttachment(const std::string& key, const JsonValue& map, std::string& reason)
    {
        if (!map.isObject()) {
            reason = "not an object";
            return nullptr;
        }
        // The fallbacks form a chain: the name defaults to the key in the skin, and the path to
        // that name. Key "hand" with name "left/hand" and no path therefore looks up the region
        // "left/hand".
        std::string name = map.getString("name", key);
        std::string path = map.getString("path", name);
        std::string type = map.getString("type", "region");
        std::unique_ptr<Attachment> result;
        if (type == "region") {
            auto region = std::make_unique<RegionAttachment>();
            region->path = path;
            region->x = map.getFloat("x", 0) * m_scale;
            region->y = map.getFloat("y", 0) * m_scale;
            region->scaleX = map.getFloat("scaleX", 1);
            region->scaleY = map.getFloat("scaleY", 1);
            region->rotation = map.getFloat("rotation", 0);
            region->width = map.getFloat("width", 32) * m_scale;
            region->height = map.getFloat("height", 32) * m_scale;
            readColor(map, "color", region->r, region->g, region->b, region->a);
            const AtlasRegion* atlasRegion = findRegion(path, reason);
            // The reason is tested rather than the pointer, because a null region is acceptable
            // when there is no atlas.
            if (!reason.empty())
                return nullptr;
            if (atlasRegion != nullptr) {
                region->page = &m_atlas->pages()[atlasRegion->page];
                region->setUVs(atlasRegion->u, atlasRegion->v, atlasRegion->u2, atlasRegion->v2, atlasRegion->rotate);
                region->regionOffsetX = static_cast<float>(atlasRegion->offsetX);
                region->regionOffsetY = static_cast<float>(atlasRegion->offsetY);
                region->regionWidth = static_cast<float>(atlasRegion->width);
                region->regionHeight = static_cast<float>(atlasRegion->height);
                region->regionOriginalWidth = static_cast<float>(atlasRegion->originalWidth);
                region->regionOriginalHeight = static_cast<float>(atlasRegion->originalHeight);
            } else {
                // With no atlas the region covers the full 0..1 texture range, has no page
                // assigned here and keeps the default region sizes.
                region->setUVs(0, 0, 1, 1, false);
            }
            // Comes last, once the placement, the size and the atlas fields have their final
            // values.
            region->updateOffset();
            result = std::move(region);
        } else if (type == "boundingbox") {
            auto box = std::make_unique<BoundingBoxAttachment>();
            // Vertices are x, y pairs, so an odd count can't be a valid outline.
            if (!readFloats(map, "vertices", m_scale, box->vertices) || box->vertices.size() % 2 != 0) {
                reason = "bad vertex list";
                return nullptr;
            }
            result = std::move(box);
        } else if (type == "mesh" || type == "skinnedmesh") {
            result = readMesh(type == "skinnedmesh", path, map, reason);
        } else {
            reason = "unknown type " + type;
        }
        // Sets the name in one place for all types. A failed mesh or an unknown type arrives here
        // as null with its reason already set.
        if (result)
            result->name = name;
        return result;
    }

    // Reads what both mesh kinds share. The UVs come first because their number defines the vertex
    // count against which triangles and hull are checked.
    bool readMeshBase(MeshBase& mesh, const JsonValue& map, std::string& reason)
    {
        // UVs are plain ratios, hence the factor 1. The limit keeps the highest vertex index at
        // 65534, which fits the 16-bit triangle indices.
        if (!readFloats(map, "uvs", 1, mesh.regionUVs) || mesh.regionUVs.size() % 2 != 0 ||
            mesh.regionUVs.size() / 2 > kMaxMeshVertices) {
            reason = "bad uvs";
            return false;
        }
        std::size_t count = mesh.regionUVs.size() / 2;
        const JsonValue* triangles = map.get("triangles");
        if (triangles == nullptr || !triangles->isArray() || triangles->items.size() % 3 != 0) {
            reason = "bad triangle list";
            return false;
        }
        for (const JsonValue& t : triangles->items) {
            // With no vertices the upper bound is -1 and no index passes, so such a mesh can only
            // have an empty triangle list.
            if (!isWholeNumber(t, 0, static_cast<double>(count) - 1)) {
                reason = "triangle index out of range";
                return false;
            }
            mesh.triangles.push_back(static_cast<uint16_t>(t.number));
        }
        int hull = map.getInt("hull", 0);
        if (hull < 0 || static_cast<std::size_t>(hull) > count) {
            reason = "bad hull length";
            return false;
        }
        // The JSON counts hull vertices, while the stored length counts floats: a hull of 4
        // becomes 8.
        mesh.hullLength = hull * 2;
        // Edges are optional, and an unsuitable entry is skipped without failing the mesh, unlike
        // a bad triangle index.
        if (const JsonValue* edges = map.get("edges"); edges && edges->isArray())
            for (const JsonValue& e : edges->items)
                if (isWholeNumber(e, 0, 2.0 * static_cast<double>(count)))
                    mesh.edges.push_back(static_cast<int>(e.number));
        mesh.width = map.getFloat("width", 0) * m_scale;
        mesh.height = map.getFloat("height", 0) * m_scale;
        readColor(map, "color", mesh.r, mesh.g, mesh.b, mesh.a);
        return true;
    }

    // Reads the shared part first in both branches, because the vertex list that follows is
    // checked against the number of UVs. The atlas lookup comes after that, so a reason set at
    // that point can only be a missing region.
    std::unique_ptr<Attachment> readMesh(bool skinned, const std::string& path, const JsonValue& map,
                                         std::string& reason)
    {
        std::unique_ptr<MeshBase> mesh;
        if (!skinned) {
            auto plain = std::make_unique<MeshAttachment>();
            if (!readMeshBase(*plain, map, reason))
                return nullptr;
            // Both lists hold two floats per vertex, so equal sizes mean equal vertex counts.
            if (!readFloats(map, "vertices", m_scale, plain->vertices) ||
                plain->vertices.size() != plain->regionUVs.size()) {
                reason = "vertex count does not match the uvs";
                return nullptr;
            }
            mesh = std::move(plain);
        } else {
            auto weighted = std::make_unique<SkinnedMeshAttachment>();
            if (!readMeshBase(*weighted, map, reason))
                return nullptr;
            if (!readWeights(*weighted, map, reason))
                return nullptr;
            mesh = std::move(weighted);
        }
        mesh->path = path;
        const AtlasRegion* region = findRegion(path, reason);
        if (!reason.empty())
            return nullptr;
        if (region != nullptr) {
            mesh->page = &m_atlas->pages()[region->page];
            // Maps the mesh's own UVs, given relative to the region, into the place of that region
            // on the atlas page.
            mesh->updateUVs(region->u, region->v, region->u2, region->v2, region->rotate);
        } else {
            mesh->updateUVs(0, 0, 1, 1, false);
        }
        return mesh;
    }

    // Per vertex: a bone count, then per bone its index, x, y and weight.
    bool readWeights(SkinnedMeshAttachment& mesh, const JsonValue& map, std::string& reason)
    {
        const JsonValue* v = map.get("vertices");
        if (v == nullptr || !v->isArray()) {
            reason = "no vertex list";
            return false;
        }
        // The flat list is split in two. A vertex written as 2, 0, x, y, 0.5, 1, x, y, 0.5 adds 2,
        // 0, 1 to the bones and the two x, y, 0.5 triples to the weights, so both must be walked
        // together in the same order.
        const std::vector<JsonValue>& items = v->items;
        const double boneCount = static_cast<double>(m_data->bones.size());
        std::size_t i = 0;
        for (int vertex = 0, n = mesh.vertexCount(); vertex < n; ++vertex) {
            // A vertex may name at most as many influences as there are bones; zero is accepted.
            if (i >= items.size() || !isWholeNumber(items[i], 0, boneCount)) {
                reason = "bad bone count in the vertex list";
                return false;
            }
            std::size_t influences = static_cast<std::size_t>(items[i++].number);
            // Each influence takes four numbers, so 11 left over are enough for 2 but not for 3.
            // Checking here lets the inner loop index up to i + 3 without further tests.
            if ((items.size() - i) / 4 < influences) {
                reason = "vertex list too short";
                return false;
            }
            mesh.bones.push_back(static_cast<int>(influences));
            for (std::size_t k = 0; k < influences; ++k, i += 4) {
                if (!isWholeNumber(items[i], 0, boneCount - 1) || !items[i + 1].isNumber() ||
                    !items[i + 2].isNumber() || !items[i + 3].isNumber()) {
                    reason = "bad bone index or weight in the vertex list";
                    return false;
                }
                mesh.bones.push_back(static_cast<int>(items[i].number));
                // The x and y offsets are lengths and take the load scale; the weight is a ratio
                // and does not.
                mesh.weights.push_back(static_cast<float>(items[i + 1].number) * m_scale);
                mesh.weights.push_back(static_cast<float>(items[i + 2].number) * m_scale);
                mesh.weights.push_back(static_cast<float>(items[i + 3].number));
            }
        }
        // Numbers left over mean that the list and the UVs disagree on the vertex count, so the
        // mesh is refused instead of being cut short.
        if (i != items.size()) {
            reason = "vertex list longer than the uvs say";
            return false;
        }
        return true;
    }

    // The values read here serve as defaults for the event keys of animations, which may override
    // each of them.
    void readEvents(const JsonValue& root)
    {
        const JsonValue* events = root.get("events");
        if (events == nullptr || !events->isObject())
            return;
        for (const auto& [name, map] : events->members) {
            auto event = std::make_unique<EventData>();
            event->name = name;
            event->intValue = map.getInt("int", 0);
            event->floatValue = map.getFloat("float", 0);
            event->stringValue = map.getString("string");
            m_data->events.push_back(std::move(event));
        }
    }

    // Null means that the value is not an array. Callers must test for it before using the keys.
    static const std::vector<JsonValue>* keysOf(const JsonValue& v)
    {
        return v.isArray() ? &v.items : nullptr;
    }

    // Turns one animation into a flat list of timelines. Names are resolved here to indices or
    // pointers, so playback does not have to search for bones, slots or constraints; what can't be
    // resolved is dropped and the other timelines are kept.
    void readAnimation(const std::string& name, const JsonValue& map)
    {
        auto animation = std::make_unique<Animation>();
        animation->name = name;
        std::vector<std::unique_ptr<Timeline>>& timelines = animation->timelines;
        auto dropped = [&](const std::string& what) { warn("Animation " + name + ": " + what + " dropped"); };

        if (const JsonValue* bones = map.get("bones"); bones && bones->isObject()) {
            for (const auto& [boneName, boneMap] : bones->members) {
                int bone = m_data->findBone(boneName);
                if (bone < 0) {
                    dropped("timelines of unknown bone " + boneName);
                    continue;
                }
                for (const auto& [type, list] : boneMap.members) {
                    const std::vector<JsonValue>* keys = keysOf(list);
                    if (keys == nullptr)
                        continue;
                    // Timeline types other than the three handled here are passed over without a
                    // warning.
                    if (type == "rotate") {
                        auto t = std::make_unique<RotateTimeline>();
                        t->bone = bone;
                        for (const JsonValue& k : *keys)
                            t->keys.push_back({keyTime(k), k.getFloat("angle", 0), readCurve(k)});
                        sortKeys(t->keys);
                        timelines.push_back(std::move(t));
                    } else if (type == "translate" || type == "scale") {
                        auto t = std::make_unique<TranslateTimeline>();
                        t->bone = bone;
                        bool scale = type == "scale";
                        t->kind = scale ? TranslateTimeline::Kind::Scale : TranslateTimeline::Kind::Translate;
                        // Translation is a length and takes the load scale, with 0 for a missing
                        // axis. Scale is a ratio, so its factor is 1 and a missing axis means 1.
                        // With a load scale of 0.5, a translate x of 10 is stored as 5 and a scale
                        // x of 2 stays 2.
                        float factor = scale ? 1 : m_scale;
                        float fallback = scale ? 1 : 0;
                        for (const JsonValue& k : *keys)
                            t->keys.push_back({keyTime(k), k.getFloat("x", fallback) * factor,
                                               k.getFloat("y", fallback) * factor, readCurve(k)});
                        sortKeys(t->keys);
                        timelines.push_back(std::move(t));
                    }
                }
            }
        }

        if (const JsonValue* slots = map.get("slots"); slots && slots->isObject()) {
            for (const auto& [slotName, slotMap] : slots->members) {
                int slot = m_data->findSlot(slotName);
                if (slot < 0) {
                    dropped("timelines of unknown slot " + slotName);
                    continue;
                }
                for (const auto& [type, list] : slotMap.members) {
                    const std::vector<JsonValue>* keys = keysOf(list);
                    if (keys == nullptr)
                        continue;
                    if (type == "color") {
                        auto t = std::make_unique<ColorTimeline>();
                        t->slot = slot;
                        for (const JsonValue& k : *keys) {
                            // The key starts as opaque white, which remains if the colour is
                            // missing or unreadable.
                            ColorTimeline::Key key{keyTime(k), 1, 1, 1, 1, readCurve(k)};
                            readColor(k, "color", key.r, key.g, key.b, key.a);
                            t->keys.push_back(key);
                        }
                        sortKeys(t->keys);
                        timelines.push_back(std::move(t));
                    } else if (type == "attachment") {
                        auto t = std::make_unique<AttachmentTimeline>();
                        t->slot = slot;
                        // These keys have no curve, as an attachment can't be blended with the
                        // next one.
                        for (const JsonValue& k : *keys)
                            t->keys.push_back({keyTime(k), k.getString("name")});
                        sortKeys(t->keys);
                        timelines.push_back(std::move(t));
                    }
                }
            }
        }

        if (const JsonValue* ik = map.get("ik"); ik && ik->isObject()) {
            for (const auto& [ikName, list] : ik->members) {
                int constraint = m_data->findIkConstraint(ikName);
                const std::vector<JsonValue>* keys = keysOf(list);
                // An unknown constraint and a value that is not a list of keys share one warning
                // here.
                if (constraint < 0 || keys == nullptr) {
                    dropped("IK timeline " + ikName);
                    continue;
                }
                auto t = std::make_unique<IkTimeline>();
                t->constraint = constraint;
                for (const JsonValue& k : *keys)
                    t->keys.push_back({keyTime(k), k.getFloat("mix", 1), k.getBool("bendPositive", true) ? 1 : -1,
                                       readCurve(k)});
                sortKeys(t->keys);
                timelines.push_back(std::move(t));
            }
        }

        if (const JsonValue* ffd = map.get("ffd"); ffd && ffd->isObject())
            readFfd(*ffd, timelines, dropped);

        // Both spellings of the member are accepted, with "drawOrder" taking precedence.
        const JsonValue* drawOrder = map.get("drawOrder");
        if (drawOrder == nullptr)
            drawOrder = map.get("draworder");
        if (drawOrder != nullptr && drawOrder->isArray())
            readDrawOrder(*drawOrder, timelines, dropped);

        if (const JsonValue* events = map.get("events"); events && events->isArray()) {
            auto t = std::make_unique<EventTimeline>();
            for (const JsonValue& k : events->items) {
                const EventData* data = m_data->findEvent(k.getString("name"));
                if (data == nullptr) {
                    dropped("event key of unknown event " + k.getString("name"));
                    continue;
                }
                Event e;
                e.data = data;
                e.time = keyTime(k);
                // Each value that the key leaves out is taken from the event's definition.
                e.intValue = k.getInt("int", data->intValue);
                e.floatValue = k.getFloat("float", data->floatValue);
                e.stringValue = k.getString("string", data->stringValue);
                t->keys.push_back(std::move(e));
            }
            std::stable_sort(t->keys.begin(), t->keys.end(), [](const Event& a, const Event& b) { return a.time < b.time; });
            // An event timeline without usable keys is not stored, for instance when each of its
            // events was unknown.
            if (!t->keys.empty())
                timelines.push_back(std::move(t));
        }

        // Must follow all the readers above, as the animation lasts as long as its longest
        // timeline.
        for (const auto& t : timelines)
            animation->duration = std::max(animation->duration, t->duration());
        m_data->animations.push_back(std::move(animation));
    }

    // Reads mesh deformation, nested by skin, slot and mesh name. It needs the finished skins,
    // because both the setup vertices and the expected length come from the attachment itself.
    template <typename Dropped>
    void readFfd(const JsonValue& ffd, std::vector<std::unique_ptr<Timeline>>& timelines, Dropped& dropped)
    {
        for (const auto& [skinName, slotsMap] : ffd.members) {
            const Skin* skin = m_data->findSkin(skinName);
            if (skin == nullptr) {
                dropped("deform of unknown skin " + skinName);
                continue;
            }
            for (const auto& [slotName, meshes] : slotsMap.members) {
                int slot = m_data->findSlot(slotName);
                for (const auto& [meshName, list] : meshes.members) {
                    const Attachment* attachment = slot < 0 ? nullptr : skin->find(slot, meshName);
                    const std::vector<JsonValue>* keys = keysOf(list);
                    std::size_t length = 0;
                    // Set for plain meshes only. A skinned mesh has no single list of setup
                    // positions, so it stays null and the keys start from zeros and hold pure
                    // offsets.
                    const std::vector<float>* setup = nullptr;
                    if (attachment && attachment->type == AttachmentType::Mesh) {
                        setup = &static_cast<const MeshAttachment*>(attachment)->vertices;
                        length = setup->size();
                    } else if (attachment && attachment->type == AttachmentType::SkinnedMesh) {
                        length = static_cast<std::size_t>(static_cast<const SkinnedMeshAttachment*>(attachment)->deformLength());
                    } else {
                        dropped("deform of " + slotName + "/" + meshName + " (no such mesh)");
                        continue;
                    }
                    if (keys == nullptr)
                        continue;
                    auto t = std::make_unique<FfdTimeline>();
                    t->slot = slot;
                    // A borrowed pointer: the skin owns the attachment, so skin and animation must
                    // stay together in the same skeleton data.
                    t->attachment = attachment;
                    bool ok = true;
                    for (const JsonValue& k : *keys) {
                        FfdTimeline::Key key{keyTime(k), {}, readCurve(k)};
                        // Keys hold offsets from the setup vertices; stored as full sets.
                        key.vertices = setup ? *setup : std::vector<float>(length, 0);
                        // A key without vertices keeps its starting values, which for a plain mesh
                        // is the undeformed shape.
                        if (k.has("vertices")) {
                            std::vector<float> deltas;
                            int start = k.getInt("offset", 0);
                            // The offset counts floats, not vertices. It is compared with the
                            // length before the subtraction, which would otherwise wrap around as
                            // unsigned. With length 8 and offset 2, up to 6 deltas fit.
                            if (!readFloats(k, "vertices", m_scale, deltas) || start < 0 ||
                                static_cast<std::size_t>(start) > length || deltas.size() > length - start) {
                                ok = false;
                                break;
                            }
                            // Only the listed range changes: offset 2 with 4 deltas alters floats
                            // 2 to 5 and leaves the others as they were.
                            for (std::size_t i = 0; i < deltas.size(); ++i)
                                key.vertices[start + i] += deltas[i];
                        }
                        t->keys.push_back(std::move(key));
                    }
                    // One bad key drops the whole timeline, as playing the remaining keys would
                    // give a different motion.
                    if (!ok) {
                        dropped("deform of " + slotName + "/" + meshName + " (vertex offsets out of range)");
                        continue;
                    }
                    sortKeys(t->keys);
                    timelines.push_back(std::move(t));
                }
            }
        }
    }

    // Turns each key's sparse offsets into a full list of slot indices. With four slots and slot 0
    // moved by 2, place 2 takes slot 0, slots 1, 2 and 3 fill the free places, and the order
    // becomes 1, 2, 0, 3.
    template <typename Dropped>
    void readDrawOrder(const JsonValue& list, std::vector<std::unique_ptr<Timeline>>& timelines, Dropped& dropped)
    {
        auto t = std::make_unique<DrawOrderTimeline>();
        const int slotCount = static_cast<int>(m_data->slots.size());
        for (const JsonValue& k : list.items) {
            DrawOrderTimeline::Key key{keyTime(k), {}};
            const JsonValue* offsets = k.get("offsets");
            if (offsets != nullptr && offsets->isArray()) {
                // Listed slots move by their offset; the others keep their
                // relative order in the places left free.
                std::vector<int> order(slotCount, -1);
                // Collects the slots that have no entry, in ascending order.
                std::vector<int> unchanged;
                int original = 0;
                for (const JsonValue& entry : offsets->items) {
                    int slot = m_data->findSlot(entry.getString("slot"));
                    int target = slot + entry.getInt("offset", 0);
                    // Entries must be sorted by slot index. The first test catches an unknown slot
                    // (-1), a repeated one and one out of order; the others catch a place outside
                    // the list or already taken.
                    if (slot < original || target < 0 || target >= slotCount || order[target] != -1) {
                        dropped("draw order timeline (bad offsets)");
                        // Leaves before anything is added to the timelines, so the keys already
                        // read are discarded too.
                        return;
                    }
                    // Ends because the check above ensured that the slot is not below the running
                    // index.
                    while (original != slot)
                        unchanged.push_back(original++);
                    order[target] = original++;
                }
                while (original < slotCount)
                    unchanged.push_back(original++);
                // Each listed slot took exactly one place, so there are as many free places as
                // unchanged slots and back() is never called on an empty list. Filling from the
                // end while popping from the end keeps their relative order.
                for (int i = slotCount - 1; i >= 0; --i)
                    if (order[i] == -1) {
                        order[i] = unchanged.back();
                        unchanged.pop_back();
                    }
                key.order = std::move(order);
            }
            // A key without an offsets array is stored with an empty order, not with a list of
            // slots.
            t->keys.push_back(std::move(key));
        }
        sortKeys(t->keys);
        timelines.push_back(std::move(t));
    }

    // May be null; attachments are then read without pages.
    const Atlas* m_atlas;
    float m_scale;
    // Created at the start of read and handed over at its end. If a Failure is thrown, it is freed
    // together with the Reader.
    std::unique_ptr<SkeletonData> m_data;
};

} // namespace

// Returns null on failure with the cause in m_error, which is cleared first so that an old message
// does not survive a later success. Warnings are stored in the returned data and are lost with it
// when the load fails.
std::unique_ptr<SkeletonData> SkeletonJson::read(const char* data, std::size_t size)
{
    m_error.clear();
    JsonValue root;
    std::string reason;
    if (!parseJson(data, size, root, reason)) {
        m_error = "Invalid JSON: " + reason;
        return nullptr;
    }
    try {
        Reader reader(m_atlas, m_scale);
        // Only Failure is turned into an error text; other exceptions, such as running out of
        // memory, pass on to the caller.
        return reader.read(root);
    } catch (const Failure& failure) {
        m_error = failure.reason;
        return nullptr;
    }
}

std::unique_ptr<SkeletonData> SkeletonJson::readFile(const std::string& path, const Atlas::ReadFile& readFile)
{
    std::vector<char> bytes;
    // An empty callback is reported like a file that can't be read, since calling an empty
    // std::function would throw.
    if (!readFile || !readFile(path, bytes)) {
        m_error = "Unable to read skeleton file: " + path;
        return nullptr;
    }
    return read(bytes.data(), bytes.size());
}

} // namespace platform::spine
