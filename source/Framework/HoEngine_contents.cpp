// The content loader: builds a content on its own thread while the main
// thread keeps drawing and stepping the current one, and the swap that puts
// the finished content in place.
//
// The loader thread only constructs and initialises the new content; all
// that touches the playing content (its script's signal, the pushed
// content's profile list and music) runs on the main thread.

#include "Framework/HoEngine.h"

#include <cstdio>
#include <cstring>

#include "Engine/System/KLog.h"
#include "Engine/System/KThread.h"
#include "Framework/ENotificationCenter.h"
#include "Framework/HoConfiguration.h"
#include "Framework/HoContentDriver.h"
#include "Framework/HoStringTable.h"

namespace {

// What the loader thread builds; owned by the thread's routine.
struct ContentBuild {
    HoEngine* core;
    const char* folder;
    const char* name;
};

void contentLoaderMain(void* argument, void*)
{
    auto* build = static_cast<ContentBuild*>(argument);
    if (HoContentDriver* driver = contentDriver()) {
        HoContent* content = driver->makeContent(build->core, build->folder, build->name);
        driver->initContent(content);
        build->core->handOverBuiltContent(content);
    }
    delete build;
}

// Tells the current content's script that the requested content is ready
// (main thread). The signal fires at the script's next signal pass, so a
// handler sees it whatever point of the step asked.
void raiseContentLoaded(HoContent* current)
{
    if (HoContentDriver* driver = contentDriver(); driver != nullptr && current != nullptr)
        driver->signalContentLoaded(current);
}

} // namespace

const char* HoEngine::contentFolder(const char* name)
{
    if (EContentInfo* info = m_contentList.findByName(name))
        return info->path;
    if (EGeneratedContentInfo* generated = m_generatedContents.findByName(name))
        return generated->path;
    return nullptr;
}

bool HoEngine::hasContent(const char* name)
{
    if (name == nullptr)
        return false;
    name = internString(name);
    if (contentFolder(name) != nullptr)
        return true;
    char text[320];
    std::snprintf(text, sizeof text, "ERROR: The requested content \"%s\" does not exist!", name);
    reportError(text);
    return false;
}

bool HoEngine::isLoadBusy() const
{
    return isLoading() || getBuiltContent() != nullptr || m_loadingContent != nullptr ||
           (m_loaderThread != nullptr && !m_loaderThread->isFinished());
}

void HoEngine::handOverBuiltContent(HoContent* content)
{
    m_builtContent.store(content, std::memory_order_release);
}

bool HoEngine::startContentLoad(const char* name)
{
    return requestContent(name, true);
}

void loadContentByName(const char* name)
{
    if (HoEngine* core = HoEngine::current())
        core->requestContent(name, false);
}

bool HoEngine::requestContent(const char* name, bool onLoaderThread)
{
    if (name == nullptr)
        return false;
    name = internString(name);
    if (!hasContent(name))
        return false;
    HoContent* current = m_currentContent;
    HoContentDriver* driver = contentDriver();
    if (current == nullptr || driver == nullptr)
        return false;
    const bool fades = onLoaderThread && m_gameConfig != nullptr &&
                       m_gameConfig->getInteger("scenes.transition.on_content_change", 0) == 1;

    // The playing content and the pushed one build nothing: they are
    // answered whatever else is loading.
    if (driver->contentName(current) == name) {
        if (fades)
            driver->startContentFade(current);
        raiseContentLoaded(current);
        return true;
    }
    if (m_pushedContent != nullptr && m_pushedContent != current && driver->contentName(m_pushedContent) == name) {
        if (isLoading() && getBuiltContent() == nullptr) {
            // The build would put its content in the slot afterwards.
            logMessage("Game: content \"%s\" is not brought back, another content is still loading", name);
            return false;
        }
        // A content built and waiting to be switched to was asked for before
        // this: it goes, and the pushed content takes its place.
        if (getBuiltContent() != nullptr)
            finishContentLoader();
        if (HoContent* waiting = m_loadingContent) {
            logMessage("Game: content \"%s\" comes back; content \"%s\" waiting to be switched to is let go",
                       name, driver->contentName(waiting));
            discardLoadingContent();
        }
        if (fades)
            driver->startContentFade(current);
        // The pushed content comes back as it was left.
        HoContent* pushed = m_pushedContent;
        raiseContentLoaded(current);
        m_loadingContent = pushed;
        driver->resumePushedContent(pushed);
        m_pushedContent = nullptr;
        return true;
    }
    if (isLoadBusy()) {
        // A second build beside the first would replace its result.
        logMessage("Game: content \"%s\" is not loaded, another content is still loading", name);
        return false;
    }
    if (fades)
        driver->startContentFade(current);

    const char* folder = contentFolder(name);
    setLoadingPercentage(0.0f);
    setLoading(true);
    if (!onLoaderThread) {
        HoContent* content = driver->makeContent(this, folder, name);
        driver->initContent(content);
        handOverBuiltContent(content);
        takeLoadedContent();
        return true;
    }
    if (m_loaderThread != nullptr) {
        delete m_loaderThread; // finished: isLoadBusy said so
        m_loaderThread = nullptr;
    }
    auto* thread = new KThread(contentLoaderMain, new ContentBuild{this, folder, name});
    if (!thread->isStarted()) {
        logMessage("Game: the content loader for \"%s\" could not start", name);
        delete thread;
        setLoading(false);
        return false;
    }
    m_loaderThread = thread;
    return true;
}

bool HoEngine::pushContent(const char* name)
{
    if (name == nullptr || !hasContent(name))
        return false;
    HoContent* before = m_pushedContent;
    m_pushedContent = m_currentContent;
    if (!startContentLoad(name)) {
        m_pushedContent = before;
        return false;
    }
    return true;
}

void HoEngine::takeLoadedContent()
{
    HoContent* built = m_builtContent.exchange(nullptr, std::memory_order_acq_rel);
    if (built == nullptr)
        return;
    m_loadingContent = built;
    setLoading(false);
    raiseContentLoaded(m_currentContent);
}

void HoEngine::finishContentLoader()
{
    if (m_loaderThread != nullptr) {
        delete m_loaderThread; // waits for the routine to end
        m_loaderThread = nullptr;
    }
    takeLoadedContent();
}

void HoEngine::discardLoadingContent()
{
    HoContent* loading = m_loadingContent;
    HoContentDriver* driver = contentDriver();
    if (loading == nullptr || driver == nullptr || loading == m_currentContent)
        return;
    m_loadingContent = nullptr;
    if (loading == m_pushedContent)
        m_pushedContent = nullptr;
    driver->deleteContent(loading);
}

void HoEngine::swapLoadedContent()
{
    HoContentDriver* driver = contentDriver();
    HoContent* loaded = m_loadingContent;
    if (driver == nullptr || loaded == nullptr || m_currentContent == nullptr || !driver->isSwitching(m_currentContent))
        return;
    driver->setSwitching(loaded);
    HoContent* old = m_currentContent;
    const bool keptOld = old == m_pushedContent;
    if (!keptOld)
        driver->deleteContent(old);
    m_currentContent = loaded;
    m_loadingContent = nullptr;
    const char* loadedName = driver->contentName(loaded);
    if (!keptOld && loadedName != nullptr && std::strcmp(loadedName, "se") == 0)
        ENotificationCenter::getInstance()->postName("data_se_content_loaded");
}
