/*
 * Ties one skeleton instance to an atlas resource obtained from the resource manager. A load looks
 * up and retains the resource, then builds the instance from its data; destruction drops the
 * instance first and the reference after it. Until a load succeeds there is no instance and an
 * update does nothing.
 */
#include "Scenes/Spine/SpineSkeleton.h"

#include <utility>

#include "Framework/HoEngine.h"
#include "Framework/HoResourceManager.h"
#include "Framework/HoSpineAtlasResource.h"
#include "Platform/Spine/SpineSkeleton.h"

SpineSkeleton::SpineSkeleton(std::string atlasPath, std::string skeletonPath, std::string ownerName,
                             HoResourceManager* manager)
    : m_manager(manager)
    , m_atlasPath(std::move(atlasPath))
    , m_skeletonPath(std::move(skeletonPath))
    , m_ownerName(std::move(ownerName))
{
    if (m_manager == nullptr) {
        if (HoEngine* core = HoEngine::current())
            m_manager = core->getResourceManager();
    }
}

SpineSkeleton::~SpineSkeleton()
{
    // The instance was built from the resource's data, so it goes while that data is still held.
    m_skeleton.reset();
    if (m_atlasResource != nullptr && m_manager != nullptr)
        m_manager->release(m_atlasResource);
    m_atlasResource = nullptr;
}

void SpineSkeleton::update(float seconds)
{
    if (m_skeleton)
        m_skeleton->update(seconds);
}

bool SpineSkeleton::load()
{
    if (m_manager == nullptr)
        return false;
    // A repeated load reuses the resource already held and so takes no second reference.
    if (m_atlasResource == nullptr) {
        // For example, "data/spine/a/a.atlas" becomes "data/spine/a/a"; a path without the
        // extension is used whole.
        const size_t cut = m_atlasPath.find(".atlas");
        const std::string base = cut == std::string::npos ? m_atlasPath : m_atlasPath.substr(0, cut);
        m_atlasResource = m_manager->getSpineAtlas(base.c_str());
        if (m_atlasResource == nullptr)
            return false;
        m_manager->retain(m_atlasResource);
    }
    platform::spine::SkeletonData* data = m_atlasResource->skeletonData();
    if (data == nullptr)
        return false;
    m_skeleton = std::make_unique<platform::spine::Skeleton>(*data);
    m_atlas = m_atlasResource->atlas();
    m_skeletonData = data;
    m_loaded = true;
    return true;
}
