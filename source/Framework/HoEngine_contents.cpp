// The content loader: builds a content on its own thread while the main
// thread keeps drawing and stepping the current one.

#include "Framework/HoEngine.h"

#include "Engine/System/KLog.h"
#include "Engine/System/KThread.h"
#include "Framework/HoContentDriver.h"
#include "Framework/HoStringTable.h"

namespace {

void contentLoaderMain(void* name, void*)
{
    loadContentByName(static_cast<const char*>(name));
}

// Tells the current content's script that the requested content is ready.
// The main thread steps that script, hence the frame lock.
void raiseContentLoaded(HoEngine* core, HoContentDriver* driver, HoContent* current)
{
    KSysLockAutoRelease hold(core->frameLock());
    driver->signalContentLoaded(current);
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
    HoContentDriver* driver = contentDriver();
    if (name == nullptr || core == nullptr || driver == nullptr)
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
    if (driver->contentName(current) == name) {
        raiseContentLoaded(core, driver, current);
        return;
    }
    HoContent* kept = core->getMainContent();
    if (kept != nullptr && kept != current && driver->contentName(kept) == name) {
        // The kept-aside content comes back as it was.
        raiseContentLoaded(core, driver, current);
        core->setLoadingContent(kept);
        core->setMainContent(nullptr);
        return;
    }
    core->setLoading(true);
    HoContent* content = driver->makeContent(core, folder, name);
    driver->initContent(content);
    raiseContentLoaded(core, driver, current);
    core->setLoadingContent(content);
    core->setLoading(false);
}
