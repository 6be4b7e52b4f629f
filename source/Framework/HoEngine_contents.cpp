// The content loader: builds a content on its own thread while the main
// thread keeps drawing and stepping the current one.

#include "Framework/HoEngine.h"

#include "Content/HoContent.h"
#include "Engine/System/KLog.h"
#include "Engine/System/KThread.h"
#include "Framework/HoStringTable.h"
#include "Scenes/HoScene.h"
#include "Script/HoScriptContext.h"
#include "Script/HoScriptSignal.h"

namespace {

void contentLoaderMain(void* name, void*)
{
    loadContentByName(static_cast<const char*>(name));
}

// Tells the current content's script that the requested content is ready.
// The main thread steps that script, hence the frame lock.
void raiseContentLoaded(HoEngine* core, HoContent* current)
{
    KSysLockAutoRelease hold(core->frameLock());
    HoScene* active = current->getActiveScene();
    if (active == nullptr || active->scriptContext == nullptr)
        return;
    if (HoScriptSignal* signal = active->scriptContext->getSignal("content_loaded"))
        signal->fired = true;
}

} // namespace

bool HoEngine::startContentLoad(const char* name)
{
    if (name == nullptr)
        return false;
    if (m_loaderThread != nullptr) {
        if (!m_loaderThread->isFinished()) {
            logMessage("Game: content \"%s\" is not loaded, another content is still loading", name);
            return false;
        }
        delete m_loaderThread;
        m_loaderThread = nullptr;
    }
    auto* thread = new KThread(contentLoaderMain, const_cast<char*>(internString(name)));
    if (!thread->isStarted()) {
        delete thread;
        return false;
    }
    m_loaderThread = thread;
    return true;
}

void loadContentByName(const char* name)
{
    HoEngine* core = HoEngine::current();
    if (name == nullptr || core == nullptr)
        return;
    name = core->internString(name);
    const char* folder = nullptr;
    if (EContentInfo* info = core->contentList().findByName(name))
        folder = info->path;
    else if (EGeneratedContentInfo* generated = core->generatedContents().findByName(name))
        folder = generated->path;
    if (folder == nullptr) {
        char text[320];
        std::snprintf(text, sizeof text, "ERROR: The requested content \"%s\" does not exist!", name);
        core->reportError(text);
        return;
    }
    HoContent* current = core->getCurrentContent();
    if (current == nullptr)
        return;
    if (current->name() == name) {
        raiseContentLoaded(core, current);
        return;
    }
    HoContent* kept = core->getMainContent();
    if (kept != nullptr && kept != current && kept->name() == name) {
        // The kept-aside content comes back as it was.
        raiseContentLoaded(core, current);
        core->setLoadingContent(kept);
        core->setMainContent(nullptr);
        return;
    }
    core->setLoading(true);
    auto* content = new HoContent(core, folder, name);
    content->init();
    raiseContentLoaded(core, current);
    core->setLoadingContent(content);
    core->setLoading(false);
}
