#include "Framework/HoEngine.h"

#include <cmath>

#include "Content/HoContent.h"
#include "Engine/System/KSystem.h"
#include "Engine/Window/KWindow.h"
#include "Framework/HoGame.h"
#include "Scenes/HoScene.h"
#include "Script/HoScriptCommand.h"
#include "Script/HoScriptCommandTable.h"
#include "Script/HoScriptContext.h"
#include "Script/HoScriptFunction.h"
#include "Script/HoScriptVariable.h"

namespace {

HoGame* gameOfCore()
{
    HoEngine* engine = HoEngine::current();
    return engine != nullptr ? engine->getGame() : nullptr;
}

HoContent* contentOfCore()
{
    HoEngine* engine = HoEngine::current();
    return engine != nullptr ? engine->getCurrentContent() : nullptr;
}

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
    registerCoreCommandTable();
}

void HoEngine::setLoadingPercentageVariable(float percentage)
{
    HoScene* scene = m_currentContent != nullptr ? m_currentContent->getActiveScene() : nullptr;
    if (scene == nullptr || scene->scriptContext == nullptr)
        return;
    HoScriptVariable* variable = scene->scriptContext->getVariable("#e_content_loading_percentage", nullptr);
    if (variable != nullptr && variable->value != nullptr)
        variable->value->setNumber(percentage);
}

void HoEngine::callForcedFullscreenFunction()
{
    if (m_forcedFullscreenFunction != nullptr)
        m_forcedFullscreenFunction->call(true, nullptr);
}

const HoEngine::NativeFunction* HoEngine::nativeFunctions()
{
    return kNativeFunctions;
}

void HoEngine::installNativeFunctions(HoScriptContext* context)
{
    if (context == nullptr)
        return;
    for (const NativeFunction* row = kNativeFunctions; row->name != nullptr; ++row) {
        HoScriptFunction* function = context->getFunction(row->name);
        function->nativeCallback = row->function;
        function->userData = nullptr;
    }
}

void HoEngine::nativeCheckFullscreenMode(void* context, void* command)
{
    if (HoGame* game = gameOfCore())
        game->checkFullscreenMode();
}

void HoEngine::nativeUpdateHardwareCursor(void* context, void* command)
{
    if (HoGame* game = gameOfCore())
        game->applyHardwareCursor();
}

void HoEngine::nativeUpdateAspectRatio(void* context, void* command)
{
    HoGame* game = gameOfCore();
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
    if (HoGame* game = gameOfCore())
        game->setHdGraphics(game->isHdGraphicsOption());
}

void HoEngine::nativeSaveSettings(void* context, void* command)
{
    if (HoGame* game = gameOfCore())
        game->saveOptions();
}

void HoEngine::nativeScrollInventory(void* context, void* command)
{
    HoEngine* engine = current();
    if (engine == nullptr)
        return;
    // The call's arguments are the calling command's parameters from 1 on.
    float number = 0.0f;
    auto* scriptContext = static_cast<HoScriptContext*>(context);
    auto* call = static_cast<HoScriptCommand*>(command);
    EValue* argument = call != nullptr ? call->parameter(1) : nullptr;
    if (scriptContext != nullptr && argument != nullptr) {
        if (EValue* value = scriptContext->resolveValue(argument, false))
            number = value->numberOr(0.0f);
    }
    // A whole number of slots; anything a slot index cannot be is 0.
    int target = 0;
    if (std::isfinite(number) && std::fabs(number) < 2147483520.0f)
        target = static_cast<int>(number);
    engine->scrollInventory(target);
}

void HoEngine::scrollInventory(int target)
{
    HoContent* content = m_currentContent;
    if (content == nullptr)
        return;
    const double distance = static_cast<double>(target) - static_cast<double>(content->inventoryScrollTarget);
    content->inventoryScrollTarget = target;
    content->inventoryScrollSpeed = static_cast<float>(std::fabs(distance) * 0.025);
}

void HoEngine::nativeRequestHint(void* context, void* command)
{
    if (HoContent* content = contentOfCore())
        content->requestHint();
}

void HoEngine::nativeRequestGlitterHint(void* context, void* command)
{
    if (HoContent* content = contentOfCore())
        content->requestGlitterHint();
}

void HoEngine::nativeCheckLocationTasks(void* context, void* command)
{
    if (HoContent* content = contentOfCore())
        content->checkLocationTasks(nullptr, nullptr);
}
