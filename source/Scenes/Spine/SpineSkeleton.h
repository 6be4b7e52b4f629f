#pragma once

// One skeleton instance bound to the atlas and skeleton data that every
// element showing the same export shares through one HoSpineAtlasResource.
//
// The object holds one reference on the resource from its load to its
// destruction (also when the load failed); the skeleton instance is its own.
// Main thread only, except that the content loader thread may build and load
// it while its scene is not current.

#include <memory>
#include <string>

namespace platform::spine {
class Atlas;
class Skeleton;
struct SkeletonData;
} // namespace platform::spine

class HoResourceManager;
class HoSpineAtlasResource;

class SpineSkeleton {
public:
    // `atlasPath` and `skeletonPath` are the ".atlas" and ".json" data paths;
    // `ownerName` names the creator (the scene's full name or an element's
    // name). Without a manager the core's is used.
    SpineSkeleton(std::string atlasPath, std::string skeletonPath, std::string ownerName,
                  HoResourceManager* manager = nullptr);
    virtual ~SpineSkeleton();
    SpineSkeleton(const SpineSkeleton&) = delete;
    SpineSkeleton& operator=(const SpineSkeleton&) = delete;

    // Adds the seconds to the skeleton's time when there is a skeleton.
    virtual void update(float seconds);

    // Finds and retains the resource named by the atlas path up to its first
    // ".atlas" (its first reference loads it) and makes a skeleton instance
    // of its data. False when the resource has no data; the reference is
    // kept until the destructor either way.
    bool load();

    std::string getAtlasPath() const { return m_atlasPath; }
    std::string getSkeletonPath() const { return m_skeletonPath; }
    const std::string& ownerName() const { return m_ownerName; }
    bool isLoaded() const { return m_loaded; }
    HoSpineAtlasResource* atlasResource() const { return m_atlasResource; }
    platform::spine::Skeleton* skeleton() const { return m_skeleton.get(); }
    const platform::spine::SkeletonData* skeletonData() const { return m_skeletonData; }

    // What the element hands over every step: the screen position added to
    // every drawn vertex, the scales and rotation (degrees) applied to the
    // root bone, the own colour multiplied into every attachment.
    float x = 0.0f;
    float y = 0.0f;
    float scaleX = 1.0f;
    float scaleY = 1.0f;
    float rotation = 0.0f;
    float r = 1.0f;
    float g = 1.0f;
    float b = 1.0f;
    float a = 1.0f;

protected:
    HoResourceManager* m_manager = nullptr;
    platform::spine::Atlas* m_atlas = nullptr;
    std::unique_ptr<platform::spine::Skeleton> m_skeleton;
    platform::spine::SkeletonData* m_skeletonData = nullptr;
    HoSpineAtlasResource* m_atlasResource = nullptr;
    std::string m_atlasPath;
    std::string m_skeletonPath;
    std::string m_ownerName;
    bool m_loaded = false;
};
