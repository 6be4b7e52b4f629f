#include "Content/HoContent.h"

#include "Engine/Input/KInput.h"
#include "Framework/HoEngine.h"
#include "Framework/HoGame.h"
#include "Framework/HoResourceManager.h"
#include "Framework/HoSound.h"

HoContent::HoContent(HoEngine* core, const char* path, const char* name)
    : m_core(core), m_path(path), m_name(name)
{
}

HoContent::~HoContent()
{
    m_scenes.deleteAll();
}

void HoContent::init()
{
    ++initCount;
    if (m_core != nullptr && m_core->getGame() != nullptr)
        m_core->setWindowFullscreen(m_core->getGame()->isFullscreenOption());
}

void HoContent::addScene(const char* name, HoScene* scene)
{
    m_scenes.append(new SceneEntry{name, scene});
}

HoScene* HoContent::sceneAt(int32_t index) const
{
    SceneEntry* entry = m_scenes.at(index);
    return entry != nullptr ? entry->scene : nullptr;
}

HoScene* HoContent::findScene(const char* name)
{
    if (name == nullptr)
        return nullptr;
    SceneEntry* entry = m_scenes.findByName(name);
    return entry != nullptr ? entry->scene : nullptr;
}

void HoContent::gotoScene(HoScene* scene)
{
    ++gotoCount;
    gotoTarget = scene;
}

void HoContent::requestHint()
{
    ++hintRequests;
}

void HoContent::requestGlitterHint()
{
    ++glitterHintRequests;
}

void HoContent::checkLocationTasks(HoScene* location, void* output)
{
    ++locationTaskChecks;
}
