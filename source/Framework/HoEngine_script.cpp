/*
 * Connects the scripts with the core, the game and the content driver. installNativeFunctions
 * hands the driver each row of the name table; when a script calls one of these names, the native
 * function looks up the current core afresh, and through it the game or the content, and does
 * nothing when one of them is missing. Option functions go to the game shell, while hints,
 * location tasks and inventory scrolling go back through the driver. In the other direction the
 * core reports its loading percentage and the forced fullscreen switch to the scripts.
 */
#include "Framework/HoEngine.h"

#include "Engine/System/KSystem.h"
#include "Engine/Window/KWindow.h"
#include "Framework/HoContentDriver.h"
#include "Framework/HoGameShell.h"

namespace {

HoGameShell* gameOfCore()
{
    HoEngine* engine = HoEngine::current();
    return engine != nullptr ? engine->getGame() : nullptr;
}

HoContent* contentOfCore()
{
    HoEngine* engine = HoEngine::current();
    return engine != nullptr ? engine->getCurrentContent() : nullptr;
}

// The row with the null name ends the table. Readers get no count and stop at that row, so new
// functions have to stand before it.
const HoEngine::NativeFunction kNativeFunctions[] = {
    {"check_fullscreen_mode", HoEngine::nativeCheckFullscreenMode},
    {"update_hardware_cursor", HoEngine::nativeUpdateHardwareCursor},
    {"update_aspect_ratio", HoEngine::nativeUpdateAspectRatio},
    {"update_hd_graphics", HoEngine::nativeUpdateHdGraphics},
    {"save_settings", HoEngine::nativeSaveSettings},
    {"scroll_inventory", HoEngine::nativeScrollInventory},
    {"engine_request_hint", HoEngine::nativeRequestHint},
    {"engine_request_glitter_hint", HoEngine::nativeRequestGlitterHint},
    {"check_location_tasks", HoEngine::nativeCheckLocationTasks},
    {nullptr, nullptr},
};

} // namespace

void HoEngine::registerCommandTable()
{
    // Once per process: a restarted core finds the table in place.
    if (HoContentDriver* driver = contentDriver())
        driver->registerCommandTable();
}

void HoEngine::setLoadingPercentageVariable(float percentage)
{
    HoContentDriver* driver = contentDriver();
    // Progress reported before a content is current, or without a driver, is dropped and not kept
    // for later.
    if (m_currentContent != nullptr && driver != nullptr)
        driver->showLoadingPercentage(m_currentContent, percentage);
}

void HoEngine::callForcedFullscreenFunction()
{
    HoContentDriver* driver = contentDriver();
    if (m_forcedFullscreenFunction != nullptr && driver != nullptr)
        driver->callFunction(m_forcedFullscreenFunction);
}

const HoEngine::NativeFunction* HoEngine::nativeFunctions()
{
    return kNativeFunctions;
}

void HoEngine::installNativeFunctions(HoScriptContext* context)
{
    // The driver is needed for each row, so it is tested once here; a missing context or driver
    // installs nothing.
    HoContentDriver* driver = contentDriver();
    if (context == nullptr || driver == nullptr)
        return;
    for (const NativeFunction* row = kNativeFunctions; row->name != nullptr; ++row)
        driver->installNativeFunction(context, row->name, row->function);
}

void HoEngine::nativeCheckFullscreenMode(void* context, void* command)
{
    if (HoGameShell* game = gameOfCore())
        game->checkFullscreenMode();
}

void HoEngine::nativeUpdateHardwareCursor(void* context, void* command)
{
    if (HoGameShell* game = gameOfCore())
        game->applyHardwareCursor();
}

void HoEngine::nativeUpdateAspectRatio(void* context, void* command)
{
    HoGameShell* game = gameOfCore();
    // A null game gives a null window, so the one test below covers both, and the game can be used
    // after it.
    KWindow* window = game != nullptr ? game->window() : nullptr;
    if (window == nullptr)
        return;
    window->setAspectCorrection(game->roundedOption(kOptionFixedAspectRatio) != 0);
    if (game->isFullscreenOption()) {
        // Leaving and entering fullscreen again makes the new setting apply.
        window->toggleFullScreen(false);
        window->toggleFullScreen(true);
    }
}

void HoEngine::nativeUpdateHdGraphics(void* context, void* command)
{
    // The option is the wanted state. HoGame's setHdGraphics compares it with the state in effect
    // and returns early when they agree, so a call without a change remounts nothing.
    if (HoGameShell* game = gameOfCore())
        game->setHdGraphics(game->isHdGraphicsOption());
}

void HoEngine::nativeSaveSettings(void* context, void* command)
{
    if (HoGameShell* game = gameOfCore())
        game->saveOptions();
}

void HoEngine::nativeScrollInventory(void* context, void* command)
{
    HoEngine* engine = current();
    if (engine == nullptr)
        return;
    // The call's arguments are the calling command's parameters from 1 on.
    HoContentDriver* driver = contentDriver();
    // Without a driver the number is 0, and the scroll request that follows is then dropped by
    // scrollInventory, which needs the driver too.
    float number = driver != nullptr ? driver->firstArgument(context, command) : 0.0f;
    // A whole number of slots; anything a slot index cannot be is 0.
    engine->scrollInventory(truncateToInt(number, 0));
}

void HoEngine::scrollInventory(int target)
{
    HoContentDriver* driver = contentDriver();
    if (m_currentContent != nullptr && driver != nullptr)
        driver->scrollInventory(m_currentContent, target);
}

void HoEngine::nativeRequestHint(void* context, void* command)
{
    HoContentDriver* driver = contentDriver();
    if (HoContent* content = contentOfCore(); content != nullptr && driver != nullptr)
        driver->requestHint(content);
}

void HoEngine::nativeRequestGlitterHint(void* context, void* command)
{
    HoContentDriver* driver = contentDriver();
    if (HoContent* content = contentOfCore(); content != nullptr && driver != nullptr)
        driver->requestGlitterHint(content);
}

void HoEngine::nativeCheckLocationTasks(void* context, void* command)
{
    HoContentDriver* driver = contentDriver();
    if (HoContent* content = contentOfCore(); content != nullptr && driver != nullptr)
        driver->checkLocationTasks(content);
}
