// Reads arbitrary bytes as skeleton JSON (over a small fixed atlas), then
// poses a skeleton of every skin, plays every animation through an animation
// state with mixing, and computes the world vertices of every attachment into
// buffers of exactly their size.

#include <cstddef>
#include <cstdint>
#include <cstring>
#include <string>
#include <vector>

#include "Platform/Spine/SpineAnimationState.h"
#include "Platform/Spine/SpineSkeleton.h"
#include "Platform/Spine/SpineSkeletonJson.h"

using namespace platform::spine;

namespace {

// The arm entry covers the harder region case: it is rotated, and its 8 by 32 area sits at offset
// 1,1 in a 10 by 34 original, leaving a border of one on each side.
const char kAtlas[] = "p.png\nsize: 64,64\nhead\n  xy: 0,0\n  size: 16,16\narm\n  rotate: true\n  xy: 16,0\n"
                      "  size: 8,32\n  orig: 10,34\n  offset: 1,1\n";

// Expects a skeleton already posed by its caller; the world transforms are refreshed first because
// the vertex computations below read them.
void drawAll(Skeleton& skeleton)
{
    skeleton.updateWorldTransform();
    std::vector<float> out;
    for (std::size_t i = 0; i < skeleton.slots().size(); ++i) {
        const Attachment* a = skeleton.slots()[i].attachment;
        if (a == nullptr)
            continue;
        int slot = static_cast<int>(i);
        switch (a->type) {
        case AttachmentType::Region: {
            float quad[8];
            static_cast<const RegionAttachment*>(a)->computeWorldVertices(skeleton, slot, quad);
            break;
        }
        case AttachmentType::BoundingBox:
            static_cast<const BoundingBoxAttachment*>(a)->computeWorldVertices(skeleton, slot, out);
            break;
        case AttachmentType::Mesh:
        case AttachmentType::SkinnedMesh: {
            auto* mesh = static_cast<const MeshBase*>(a);
            // The mesh calls get a bare pointer and cannot grow the buffer, so it is sized here to
            // an x and a y per vertex: 5 vertices give 10 floats.
            out.assign(static_cast<std::size_t>(mesh->vertexCount()) * 2, 0);
            if (a->type == AttachmentType::Mesh)
                static_cast<const MeshAttachment*>(a)->computeWorldVertices(skeleton, slot, out.data());
            else
                static_cast<const SkinnedMeshAttachment*>(a)->computeWorldVertices(skeleton, slot, out.data());
            // An accepted mesh may only name vertices it has: with 4 vertices, index 3 passes and
            // 4 traps.
            for (uint16_t index : mesh->triangles)
                if (index >= mesh->vertexCount())
                    __builtin_trap();
            break;
        }
        }
    }
}

} // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size)
{
    std::string error;
    // Parsed on the first input only and kept for later ones.
    static auto atlas = Atlas::read(kAtlas, std::strlen(kAtlas), "", nullptr, error);
    SkeletonJson json(atlas.get());
    auto skeletonData = json.read(reinterpret_cast<const char*>(data), size);
    if (!skeletonData) {
        // A refusal must come with a message.
        if (json.error().empty())
            __builtin_trap();
        return 0;
    }
    Skeleton skeleton(*skeletonData);
    for (const auto& skin : skeletonData->skins) {
        skeleton.setSkin(skin.get());
        skeleton.setToSetupPose();
        drawAll(skeleton);
    }
    AnimationStateData stateData(*skeletonData);
    stateData.defaultMix = 0.1f;
    AnimationState state(stateData);
    int events = 0;
    state.setListener([&](AnimationState&, int, EventType, const Event*, int) { ++events; });
    // At most 8 animations of 12 frames each, so one input poses the skeleton no more than 96
    // times here.
    std::size_t count = skeletonData->animations.size() < 8 ? skeletonData->animations.size() : 8;
    for (std::size_t i = 0; i < count; ++i) {
        // All animations share track 0, so each one after the first replaces its predecessor and
        // mixes from it. With steps of 0.07, the 0.1 mix is still partial after one step and
        // complete after two. Even indices loop, odd ones play once.
        state.setAnimation(0, skeletonData->animations[i].get(), i % 2 == 0);
        for (int frame = 0; frame < 12; ++frame) {
            state.update(0.07f);
            state.apply(skeleton);
            drawAll(skeleton);
        }
    }
    return 0;
}
