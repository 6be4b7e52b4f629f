#pragma once

#include <memory>
#include <string>
#include <vector>

#include "Framework/HoResource.h"
#include "Platform/Spine/SpineAtlas.h"
#include "Platform/Spine/SpineData.h"

class HoResourceManager;

// One skeleton export shared by every element that shows it: its texture
// atlas and its skeleton data. A resource of type code 8.
//
// The name is the export's base path without extension
// ("data/spine/hero/hero"); the files read are that path with ".atlas" (or,
// when missing, "0.5.atlas", a half-resolution atlas) and ".json" appended.
// Each atlas page's renderer object is the manager's HoTexture of the page
// picture (the atlas file's folder followed by the page name); the resource
// neither retains nor releases those textures.
//
// Made only by HoResourceManager::getSpineAtlas, unloaded until its first
// reference. A missing atlas leaves it empty without a message; a missing or
// malformed skeleton file is reported ("Error parsing animation: ...") and
// leaves it empty; an atlas that exists but does not parse, and attachments
// or timelines the skeleton reader dropped, are logged.
//
// Threads: load and unload run under the resource-reload lock; the loaded
// atlas and data are read on the main thread only.
class HoSpineAtlasResource : public HoResource {
public:
    HoSpineAtlasResource() = default;
    ~HoSpineAtlasResource() override = default;

    // The manager whose textures the pages use (set by the getter).
    void setUp(HoResourceManager* manager) { m_manager = manager; }

    void release() override;
    int32_t getReloadMode() override { return kReloadAlways; }
    void load() override;
    void unload() override { release(); }

    // Null while not loaded (or when the load failed).
    platform::spine::Atlas* atlas() const { return m_atlas.get(); }
    platform::spine::SkeletonData* skeletonData() const { return m_skeletonData.get(); }
    // The reader's error of the last failed skeleton read (empty otherwise).
    const std::string& lastError() const { return m_lastError; }

private:
    HoResourceManager* m_manager = nullptr;
    std::unique_ptr<platform::spine::Atlas> m_atlas;
    std::unique_ptr<platform::spine::SkeletonData> m_skeletonData;
    std::string m_lastError;
};

// The runtime's file reading: the whole data file through the mounted
// packages and the data folder (FileBuffer), its exact bytes in `out`. False
// when the file cannot be read (`out` untouched).
bool spineReadFile(const std::string& path, std::vector<char>& out);
