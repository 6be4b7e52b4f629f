#include "Framework/HoSpineAtlasResource.h"

#include <cstring>

#include "Engine/System/KLog.h"
#include "Engine/System/KSystem.h"
#include "Framework/FileBuffer.h"
#include "Framework/HoEngine.h"
#include "Framework/HoResourceManager.h"
#include "Framework/HoTexture.h"
#include "Platform/Spine/SpineSkeletonJson.h"

namespace {

// A skeleton export larger than this is not a skeleton file.
constexpr uint32_t kSpineFileMaxSize = 64u << 20;

// Through the core's error report when it has one (which logs too), else
// straight to the log.
void reportSpineError(const std::string& text)
{
    HoEngine::reportOrLog(text.c_str());
}

bool isUnreadable(const std::string& error)
{
    return error.rfind("Unable to read", 0) == 0;
}

} // namespace

bool spineReadFile(const std::string& path, std::vector<char>& out)
{
    FileBuffer buffer;
    if (!buffer.readFile(path.c_str(), kSpineFileMaxSize))
        return false;
    out.assign(buffer.data, buffer.data + buffer.size);
    return true;
}

void HoSpineAtlasResource::release()
{
    // Skeleton data points into the atlas: it goes first.
    m_skeletonData.reset();
    m_atlas.reset();
}

void HoSpineAtlasResource::load()
{
    release();
    m_lastError.clear();
    const std::string base = name() != nullptr ? name() : "";
    HoResourceManager* manager = m_manager;
    auto pageLoader = [manager](platform::spine::AtlasPage& page) {
        HoTexture* texture = manager != nullptr ? manager->getTexture(page.path.c_str(), 0, true) : nullptr;
        page.rendererObject = texture;
        // A page without "size:" takes its picture's size (loaded once to
        // learn it), so its regions get their texture coordinates.
        if (texture != nullptr && (page.width <= 0 || page.height <= 0)) {
            manager->retain(texture);
            page.width = roundToInt(texture->width());
            page.height = roundToInt(texture->height());
            manager->release(texture);
        }
    };

    std::string error;
    std::string atlasPath = base + ".atlas";
    m_atlas = platform::spine::Atlas::readFile(atlasPath, spineReadFile, pageLoader, error);
    if (!m_atlas) {
        if (!isUnreadable(error))
            logMessage("Spine: atlas %s cannot be read: %s", atlasPath.c_str(), error.c_str());
        error.clear();
        atlasPath = base + "0.5.atlas";
        m_atlas = platform::spine::Atlas::readFile(atlasPath, spineReadFile, pageLoader, error);
        if (!m_atlas) {
            if (!isUnreadable(error))
                logMessage("Spine: atlas %s cannot be read: %s", atlasPath.c_str(), error.c_str());
            setStoredTime(0);
            return;
        }
    }

    const std::string jsonPath = base + ".json";
    platform::spine::SkeletonJson reader(m_atlas.get(), 1.0f);
    m_skeletonData = reader.readFile(jsonPath, spineReadFile);
    if (!m_skeletonData) {
        m_lastError = reader.error();
        if (!m_lastError.empty())
            reportSpineError("Error parsing animation: " + jsonPath + " (" + m_lastError + ")");
        release();
        setStoredTime(0);
        return;
    }
    for (const std::string& warning : m_skeletonData->warnings)
        logMessage("Spine: %s: %s", jsonPath.c_str(), warning.c_str());
}
